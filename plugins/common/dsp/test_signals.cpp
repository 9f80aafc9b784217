/*
 * Builds the labelled note-follower corpus from a table of rows, each pairing a name and duration
 * with a recipe and its score. test_signal_corpus turns the duration into a sample count and
 * renders the samples. It labels every sample from the same score as silence, ignore (within
 * SETTLE_S of a segment start) or the segment's note. The two scoreless recipes are wrapped to fit
 * the common Recipe signature, and the slide row's glide interval is relabelled as ignore
 * afterwards.
 */
#include "plugins/common/dsp/test_signals.h"

#include <iterator>
#include <utility>

namespace dsp {

namespace {

// NaN-safe clamp to [0, 1]: a ramp that cannot be evaluated contributes nothing.
float unit_clamp(float x) {
    // NaN fails x > 0, so it maps to 0 like any negative ramp.
    if (!(x > 0.0f)) {
        return 0.0f;
    }
    return x < 1.0f ? x : 1.0f;
}

constexpr NoteSegment GROWL_SCORE[] = {{0.1f, 1.9f, 29.0f}, {2.0f, 3.9f, 32.0f}};
constexpr NoteSegment HARD_GROWL_SCORE[] = {
    {0.1f, 1.0f, 31.0f}, {1.0f, 2.0f, 34.0f}, {2.1f, 3.9f, 29.0f}};
constexpr NoteSegment WOBBLE_SCORE[] = {{0.1f, 3.9f, 31.0f}};
constexpr NoteSegment REESE_SCORE[] = {{0.1f, 2.0f, 33.0f}, {2.0f, 3.9f, 38.0f}};
constexpr NoteSegment FORMANT_SCORE[] = {{0.1f, 3.9f, 28.0f}};
// These are labels only; render_808_slide produces note 36 before 1 s and note 31 after its glide.
constexpr NoteSegment SLIDE_SCORE[] = {{0.1f, 1.0f, 36.0f}, {1.0f, 3.0f, 31.0f}};
constexpr NoteSegment LAYERED_SCORE[] = {{0.1f, 3.9f, 29.0f}};

// The glide of "808 slide" is not judged.
constexpr float SLIDE_GLIDE_START_S = 1.0f;
// Covers the 0.06 s glide that render_808_slide finishes by 1.06 s.
constexpr float SLIDE_GLIDE_END_S = 1.1f;

using Recipe = std::vector<float> (*)(float, std::span<const NoteSegment>, size_t);

std::vector<float> slide_recipe(float sample_rate, std::span<const NoteSegment>, size_t length) {
    return render_808_slide(sample_rate, length);
}

std::vector<float> riser_recipe(float sample_rate, std::span<const NoteSegment>, size_t length) {
    return render_noise_riser(sample_rate, length);
}

struct CorpusRow {
    const char* name;
    float duration_s;
    Recipe recipe;
    std::span<const NoteSegment> score;
};

const CorpusRow CORPUS[] = {
    {"growl", 4.0f, render_growl, GROWL_SCORE},
    {"hard growl", 4.0f, render_hard_growl, HARD_GROWL_SCORE},
    {"wobble", 4.0f, render_wobble, WOBBLE_SCORE},
    {"reese", 4.0f, render_reese, REESE_SCORE},
    {"formant", 4.0f, render_formant, FORMANT_SCORE},
    {"808 slide", 3.2f, slide_recipe, SLIDE_SCORE},
    {"layered", 4.0f, render_layered, LAYERED_SCORE},
    {"noise riser", 3.0f, riser_recipe, {}},
};

}  // namespace

size_t signal_length(float duration_s, float sample_rate) {
    const float product = duration_s * sample_rate;
    // The negated test turns NaN and non-positive products into 0, and products above
    // MAX_SIGNAL_SAMPLES also give 0 rather than a clamped length. Example: 4 s at 48000 Hz gives
    // 192000.
    if (!(product > 0.0f) || product > static_cast<float>(MAX_SIGNAL_SAMPLES)) {
        return 0;
    }
    return static_cast<size_t>(product);
}

float segment_fade(float t, float start_s, float end_s) {
    // A rise over FADE_S after the start times a fall over FADE_S before the end; both factors are
    // 1 away from the edges and 0 outside the segment.
    return unit_clamp((t - start_s) / FADE_S) * unit_clamp((end_s - t) / FADE_S);
}

const NoteSegment* sounding_segment(std::span<const NoteSegment> score, float t) {
    for (const NoteSegment& segment : score) {
        // Intervals are half-open and the first match wins: in HARD_GROWL_SCORE, t = 1.0 belongs
        // to the second segment.
        if (segment.start_s <= t && t < segment.end_s) {
            return &segment;
        }
    }
    return nullptr;
}

std::vector<NoteLabel> note_labels(std::span<const NoteSegment> score, size_t length,
                                   float sample_rate) {
    std::vector<NoteLabel> labels;
    labels.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            labels.push_back({NoteLabel::Silence, 0.0f});
        } else if (t - segment->start_s < SETTLE_S) {
            labels.push_back({NoteLabel::Ignore, 0.0f});
        } else {
            labels.push_back({NoteLabel::Note, segment->note});
        }
    }
    return labels;
}

std::vector<TestSignal> test_signal_corpus(float sample_rate) {
    std::vector<TestSignal> corpus;
    corpus.reserve(std::size(CORPUS));
    for (const CorpusRow& row : CORPUS) {
        const size_t length = signal_length(row.duration_s, sample_rate);
        TestSignal signal;
        signal.samples = row.recipe(sample_rate, row.score, length);
        signal.labels = note_labels(row.score, length, sample_rate);
        signal.name = row.name;
        // The row is recognised by its function pointer, so only the slide row is relabelled.
        if (row.recipe == slide_recipe) {
            for (size_t i = 0; i < length; ++i) {
                const float t = sample_time(i, sample_rate);
                if (SLIDE_GLIDE_START_S <= t && t < SLIDE_GLIDE_END_S) {
                    signal.labels[i] = {NoteLabel::Ignore, 0.0f};
                }
            }
        }
        corpus.push_back(std::move(signal));
    }
    return corpus;
}

}  // namespace dsp
