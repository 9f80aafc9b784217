#pragma once
// Synthetic low-register test material for the note follower: eight sounds, each with a score that
// says, per sample, which note a good follower reports, where it should be silent and where it is
// not judged. Everything is computed in single precision, sample times included, so that the same
// sample rate always gives the same samples and labels.

#include "plugins/common/dsp/filters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dsp {

// One entry of a score: the note sounds for start_s <= t < end_s. Where entries overlap, the earlier
// one in the list wins.
struct NoteSegment {
    float start_s = 0.0f;
    float end_s = 0.0f;
    float note = 0.0f;  // MIDI number, 69 = 440 Hz
};

// The expected result for one sample. Only a Note label carries a value.
struct NoteLabel {
    enum Kind : uint32_t {
        Note = 0,     // the follower should report `value`
        Silence = 1,  // the follower should be inactive
        Ignore = 2,   // not judged: a segment's first 30 ms, or a stretch a signal marks so
    };
    Kind kind = Silence;
    float value = 0.0f;

    // Two labels are the same result; the value of a Silence or Ignore label is never read.
    friend bool operator==(const NoteLabel& a, const NoteLabel& b) {
        return a.kind == b.kind && (a.kind != Note || a.value == b.value);
    }
};

// One sound of the corpus; `labels` holds one label per sample.
struct TestSignal {
    std::vector<float> samples;
    std::vector<NoteLabel> labels;
    const char* name = "";
};

// Segments shorter than this many seconds after their start are labelled Ignore.
inline constexpr float SETTLE_S = 0.03f;
// Length of the linear rise and fall of every scored sound.
inline constexpr float FADE_S = 0.005f;
// Swept filters are redesigned on every sample whose index is a multiple of this.
inline constexpr size_t SWEEP_INTERVAL = 32;
inline constexpr float TWO_PI = 6.2831855f;

inline constexpr uint32_t LAYERED_NOISE_SEED = 0x9E3779B9u;
inline constexpr uint32_t RISER_NOISE_SEED = 0x12345678u;

// The largest signal the corpus builds; a longer one (an absurd sample rate) is built empty rather
// than exhausting memory.
inline constexpr size_t MAX_SIGNAL_SAMPLES = size_t{1} << 24;

// Time of sample i: the index is converted to float first, then divided.
inline float sample_time(size_t i, float sample_rate) {
    return static_cast<float>(i) / sample_rate;
}

// trunc(duration_s * sample_rate), the product in float; 0 for a product that is negative, not a
// number, or beyond MAX_SIGNAL_SAMPLES.
size_t signal_length(float duration_s, float sample_rate);

// 440 * 2^((n - 69) / 12).
inline float note_frequency(float note) {
    return 440.0f * std::exp2((note - 69.0f) / 12.0f);
}

// Phase accumulator of the sine and phase-modulation operators: the first advance already reads
// the increment, not 0.
struct PhaseAccumulator {
    float p = 0.0f;

    float advance(float increment) {
        p = p + increment;
        p = p - std::trunc(p);
        return p;
    }
};

inline float sine_of_phase(float p) {
    return std::sin(TWO_PI * p);
}

// A naive sawtooth 2p - 1 with a two-sample polynomial step correction around the wrap.
struct PolyBlepSaw {
    float phase = 0.0f;      // [0, 1)
    float increment = 0.0f;  // frequency / sample rate

    float step() {
        const float p = phase;
        const float d = increment;
        float c = 0.0f;
        if (p < d) {
            const float x = p / d;
            c = 2.0f * x - x * x - 1.0f;
        } else if (p > 1.0f - d) {
            const float x = (p - 1.0f) / d;
            c = x * x + 2.0f * x + 1.0f;
        }
        const float out = 2.0f * p - 1.0f - c;
        phase = p + d;
        if (phase >= 1.0f) {
            phase -= 1.0f;
        }
        return out;
    }
};

// The 32-bit xorshift with shifts 13, 17, 5; the state must not be 0. Returns the new state, which
// is also the raw output.
inline uint32_t xorshift32(uint32_t& state) {
    uint32_t x = state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    state = x;
    return x;
}

// A raw output mapped to [-1, 1]; outputs within 128 of 2^32 round to exactly 1.
inline float noise_value(uint32_t raw) {
    return static_cast<float>(raw) * 0x1p-32f * 2.0f - 1.0f;
}

// A linear 5 ms rise from start_s times a linear 5 ms fall into end_s, each clamped to [0, 1].
float segment_fade(float t, float start_s, float end_s);

// The first segment in list order with start_s <= t < end_s, or nullptr.
const NoteSegment* sounding_segment(std::span<const NoteSegment> score, float t);

// Per sample: Silence outside every segment, Ignore in a segment's first 30 ms, else Note with the
// segment's note. An empty score gives Silence throughout.
std::vector<NoteLabel> note_labels(std::span<const NoteSegment> score, size_t length,
                                   float sample_rate);

// A filter whose coefficients follow a sweep: it starts all zero (silent until its first design)
// and a redesign replaces the coefficients while the state runs on.
inline void redesign(Biquad& section, const Biquad& design) {
    section.b0 = design.b0;
    section.b1 = design.b1;
    section.b2 = design.b2;
    section.a1 = design.a1;
    section.a2 = design.a2;
}

// The recipes. Each starts its state fresh and emits `length` samples; the scored ones emit 0.0 on
// a sample that lies in no segment and advance nothing there.
std::vector<float> render_growl(float sample_rate, std::span<const NoteSegment> score,
                                size_t length);
std::vector<float> render_hard_growl(float sample_rate, std::span<const NoteSegment> score,
                                     size_t length);
std::vector<float> render_wobble(float sample_rate, std::span<const NoteSegment> score,
                                 size_t length);
std::vector<float> render_reese(float sample_rate, std::span<const NoteSegment> score,
                                size_t length);
std::vector<float> render_formant(float sample_rate, std::span<const NoteSegment> score,
                                  size_t length);
std::vector<float> render_layered(float sample_rate, std::span<const NoteSegment> score,
                                  size_t length);
std::vector<float> render_808_slide(float sample_rate, size_t length);
std::vector<float> render_noise_riser(float sample_rate, size_t length);

// The eight sounds with their labels, in a fixed order: "growl", "hard growl", "wobble", "reese",
// "formant", "808 slide", "layered", "noise riser". A zero, negative or not-a-number sample rate
// gives eight empty signals.
std::vector<TestSignal> test_signal_corpus(float sample_rate);

}  // namespace dsp
