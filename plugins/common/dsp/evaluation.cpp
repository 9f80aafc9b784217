/*
 * Scores a TrackerCore against per-sample labels. evaluate_tracker feeds the signal and then
 * latency zeros through a fresh core with an EvaluationSink. It judges each output sample against
 * the label latency samples earlier, then turns the counts into fractions and rates per second.
 * expected_note_starts gives the number of starts the labels call for, and the sink's counted
 * starts are compared with it.
 */
#include "plugins/common/dsp/evaluation.h"

#include <cmath>

namespace dsp {

namespace {

// Half a semitone either side of the expected note is right; exactly 0.5 included.
constexpr float NOTE_TOLERANCE = 0.5f;

}  // namespace

uint64_t expected_note_starts(std::span<const NoteLabel> labels) {
    uint64_t expected = 0;
    bool running = false;
    float current = 0.0f;
    for (const NoteLabel& label : labels) {
        switch (label.kind) {
        case NoteLabel::Note:
            // For example, Note 60, Ignore, Note 60, Silence, Note 60, Note 62 counts 3. The
            // second 60 continues across Ignore, Silence lets the third 60 start again, and 62
            // differs from 60.
            if (!running || label.value != current) {
                ++expected;
            }
            current = label.value;
            running = true;
            break;
        case NoteLabel::Silence:
            running = false;
            break;
        case NoteLabel::Ignore:
            break;
        }
    }
    return expected;
}

Result<TrackerEvaluation> evaluate_tracker(float sample_rate, const TrackerConfig& config,
                                           const TrackerOptions& options,
                                           std::span<const float> signal,
                                           std::span<const NoteLabel> labels) {
    Result<TrackerCore> built = TrackerCore::create(sample_rate, config);
    if (!built) {
        return Error{built.error()};
    }
    TrackerCore& core = *built;
    core.set_options(options);
    const uint64_t latency = core.latency;

    EvaluationSink sink;
    uint64_t judged = 0;
    uint64_t wrong = 0;
    uint64_t missed = 0;
    const uint64_t n = signal.size();
    const uint64_t m = labels.size();
    // The trailing zeros let the last signal samples reach the output. The first latency outputs
    // report on no labelled input and are skipped.
    for (uint64_t i = 0; i < n + latency; ++i) {
        const float x = i < n ? signal[i] : 0.0f;
        core.process_sample(x, sink);
        if (i < latency) {
            continue;
        }
        const uint64_t j = i - latency;
        if (j >= m) {
            continue;
        }
        const bool active = core.active_flag();
        const NoteLabel& label = labels[j];
        switch (label.kind) {
        case NoteLabel::Ignore:
            break;
        case NoteLabel::Silence:
            ++judged;
            wrong += active ? 1 : 0;
            break;
        case NoteLabel::Note:
            ++judged;
            if (!active) {
                ++missed;
            } else if (std::fabs(sink.last_note - label.value) > NOTE_TOLERANCE) {
                ++wrong;
            }
            break;
        }
    }

    TrackerEvaluation result;
    result.seconds = static_cast<float>(n) / sample_rate;
    const uint64_t expected = expected_note_starts(labels);
    // Only starts above the expected count are extra; fewer starts give 0 rather than a negative
    // count.
    const uint64_t extra = sink.starts > expected ? sink.starts - expected : 0;
    result.extra_starts_per_s = m == 0 ? 0.0f : static_cast<float>(extra) / result.seconds;
    result.starts_per_s = static_cast<float>(sink.starts) / result.seconds;
    // When no sample was judged, both fractions stay at 0.
    if (judged > 0) {
        result.wrong_fraction = static_cast<float>(wrong) / static_cast<float>(judged);
        result.missed_fraction = static_cast<float>(missed) / static_cast<float>(judged);
    }
    return result;
}

}  // namespace dsp
