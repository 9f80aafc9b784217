// The eight sounds of the note-follower corpus. Each is one pass over the sample indices; the
// order of every float operation is part of the recipe, so the same rate always gives the same
// samples (within last-unit differences of the platform's sine, tanh and pow).

#include "plugins/common/dsp/test_signals.h"

#include <algorithm>
#include <optional>

namespace dsp {

namespace {

// sin(k * pi * t) rates, each k * pi a single float constant.
constexpr float SIX_PI = 18.849556f;       // 3 Hz
constexpr float TWELVE_PI = 37.699112f;    // 6 Hz
constexpr float THREE_PI = 9.424778f;      // 1.5 Hz
constexpr float FOUR_PI = 12.566371f;      // 2 Hz
constexpr float WOBBLE_RATE = 29.321531f;  // 2 pi 14/3: about 4.667 Hz

constexpr float WOBBLE_HZ = 48.999424f;   // note 31
constexpr float FORMANT_HZ = 41.20344f;   // note 28
constexpr float LAYERED_HZ = 43.65353f;   // note 29
constexpr float CENTS_UP_6 = 1.0034717f;  // 2^(6/1200)
constexpr float CENTS_DOWN_6 = 0.99654025f;

// The Q shared by every fixed-resonance lowpass in these recipes, including the smoothing stage of
// the wobble.
constexpr float FIXED_Q = 0.7f;

}  // namespace

// FM growl. A modulator at twice the note frequency, with depth swinging between 0 and 6 at 3 Hz,
// drives the carrier's phase. The result is saturated by tanh(2.5x), halved, and shaped by each
// segment's fade. Outside every segment the output is 0 and neither phase advances.
std::vector<float> render_growl(float sample_rate, std::span<const NoteSegment> score,
                                size_t length) {
    std::vector<float> out;
    out.reserve(length);
    PhaseAccumulator pc;
    PhaseAccumulator pm;
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            out.push_back(0.0f);
            continue;
        }
        const float f = note_frequency(segment->note);
        pc.advance(f / sample_rate);
        pm.advance((2.0f * f) / sample_rate);
        const float index = 3.0f * std::sin(SIX_PI * t) + 3.0f;
        const float x = std::sin(sine_of_phase(pm.p) * index + TWO_PI * pc.p);
        out.push_back(std::tanh(2.5f * x) * 0.5f *
                      segment_fade(t, segment->start_s, segment->end_s));
    }
    return out;
}

// Hard growl. Both operators run at the note frequency, with an index from 2 to 12 at 6 Hz and a
// harder tanh(4x). A peaking filter follows, its centre riding the same 6 Hz sine between 200 and
// 2000 Hz.
std::vector<float> render_hard_growl(float sample_rate, std::span<const NoteSegment> score,
                                     size_t length) {
    std::vector<float> out;
    out.reserve(length);
    PhaseAccumulator pa;
    PhaseAccumulator pb;
    Biquad peak{};
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            out.push_back(0.0f);
            continue;
        }
        const float s = std::sin(TWELVE_PI * t);
        // Redesigns happen only at absolute indices that are multiples of SWEEP_INTERVAL and fall
        // inside a segment. Samples before the first such index pass through the value-initialised
        // filter.
        if (i % SWEEP_INTERVAL == 0) {
            redesign(peak,
                     biquad_peaking(sample_rate, (0.5f * s + 0.5f) * 1800.0f + 200.0f, 3.0f, 12.0f));
        }
        const float f = note_frequency(segment->note);
        pa.advance(f / sample_rate);
        pb.advance(f / sample_rate);
        const float index = 5.0f * s + 7.0f;
        const float x = std::sin(sine_of_phase(pb.p) * index + TWO_PI * pa.p);
        const float y = std::tanh(4.0f * x);
        out.push_back(peak.process(y) * 0.15f *
                      segment_fade(t, segment->start_s, segment->end_s));
    }
    return out;
}

// Wobble. A saw fixed at WOBBLE_HZ, with the score used only for timing, goes through a Q 6
// lowpass and then a FIXED_Q lowpass at the same cutoff.
std::vector<float> render_wobble(float sample_rate, std::span<const NoteSegment> score,
                                 size_t length) {
    std::vector<float> out;
    out.reserve(length);
    PolyBlepSaw saw{0.0f, WOBBLE_HZ / sample_rate};
    Biquad resonant{};
    Biquad smooth{};
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            out.push_back(0.0f);
            continue;
        }
        if (i % SWEEP_INTERVAL == 0) {
            const float s = 0.5f - 0.5f * std::cos(WOBBLE_RATE * t);
            // s runs from 0 to 1 as a raised cosine, so the cutoff sweeps geometrically from 80 Hz
            // at s = 0 to 80 * 18.75 = 1500 Hz at s = 1.
            const float fc = 80.0f * std::pow(18.75f, s);
            redesign(resonant, biquad_lowpass(sample_rate, fc, 6.0f));
            redesign(smooth, biquad_lowpass(sample_rate, fc, FIXED_Q));
        }
        const float x = saw.step() * 0.3f;
        out.push_back(smooth.process(resonant.process(x)) *
                      segment_fade(t, segment->start_s, segment->end_s));
    }
    return out;
}

// Reese. Two saws detuned 6 cents above and below the segment's note are summed and filtered by
// two identical 900 Hz lowpasses.
std::vector<float> render_reese(float sample_rate, std::span<const NoteSegment> score,
                                size_t length) {
    std::vector<float> out;
    out.reserve(length);
    PolyBlepSaw upper;
    PolyBlepSaw lower;
    std::optional<float> tuned_note;
    Biquad first = biquad_lowpass(sample_rate, 900.0f, FIXED_Q);
    Biquad second = biquad_lowpass(sample_rate, 900.0f, FIXED_Q);
    // One fade from the first segment's start to the second segment's end, so the note change
    // does not dip.
    const float fade_start_s = score.empty() ? 0.0f : score.front().start_s;
    // With no score the fade spans 0..0, and with one segment it uses that segment. A score of
    // three or more segments still ends the fade at the second segment.
    const float fade_end_s = score.size() < 2 ? (score.empty() ? 0.0f : score.front().end_s)
                                              : score[1].end_s;
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            out.push_back(0.0f);
            continue;
        }
        // Both saws are rebuilt at phase 0 only when the note changes, so a new note restarts them
        // together while a held note keeps running.
        if (!tuned_note || *tuned_note != segment->note) {
            const float f = note_frequency(segment->note);
            upper = {0.0f, f * CENTS_UP_6 / sample_rate};
            lower = {0.0f, f * CENTS_DOWN_6 / sample_rate};
            tuned_note = segment->note;
        }
        const float up = upper.step();
        const float down = lower.step();
        const float x = (up + down) * 0.3f;
        out.push_back(second.process(first.process(x)) *
                      segment_fade(t, fade_start_s, fade_end_s));
    }
    return out;
}

// Formant. A saw fixed at FORMANT_HZ passes through two peaking filters whose centres move
// together at 1.5 Hz: the low one from 300 to 800 Hz, the high one from 900 to 1800 Hz. A quiet
// sine at the same frequency, from a separate phase, is added.
std::vector<float> render_formant(float sample_rate, std::span<const NoteSegment> score,
                                  size_t length) {
    std::vector<float> out;
    out.reserve(length);
    PhaseAccumulator ps;
    PolyBlepSaw saw{0.0f, FORMANT_HZ / sample_rate};
    Biquad low_peak{};
    Biquad high_peak{};
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            out.push_back(0.0f);
            continue;
        }
        if (i % SWEEP_INTERVAL == 0) {
            const float s = 0.5f * std::sin(THREE_PI * t) + 0.5f;
            redesign(low_peak, biquad_peaking(sample_rate, s * 500.0f + 300.0f, 4.0f, 18.0f));
            redesign(high_peak, biquad_peaking(sample_rate, s * 900.0f + 900.0f, 4.0f, 18.0f));
        }
        ps.advance(FORMANT_HZ / sample_rate);
        const float x = saw.step() * 0.05f;
        const float y = high_peak.process(low_peak.process(x));
        out.push_back((0.4f * y + 0.06f * sine_of_phase(ps.p)) *
                      segment_fade(t, segment->start_s, segment->end_s));
    }
    return out;
}

// 808 slide, ignoring any score. A tanh-saturated sine sounds at note 36 until 1 s, then glides
// linearly down 5 semitones over 0.06 s to note 31. It sits under an exponential decay with time
// constant 2.5 s counted from START_S.
std::vector<float> render_808_slide(float sample_rate, size_t length) {
    constexpr float START_S = 0.1f;
    constexpr float END_S = 3.0f;
    constexpr float GLIDE_START_S = 1.0f;
    constexpr float GLIDE_S = 0.06f;
    std::vector<float> out;
    out.reserve(length);
    PhaseAccumulator p;
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        if (!(START_S <= t && t < END_S)) {
            out.push_back(0.0f);
            continue;
        }
        const float note =
            t < GLIDE_START_S ? 36.0f
                              : 36.0f - 5.0f * std::min((t - GLIDE_START_S) / GLIDE_S, 1.0f);
        p.advance(note_frequency(note) / sample_rate);
        const float y = std::tanh(2.0f * sine_of_phase(p.p));
        out.push_back(std::exp((t - START_S) / -2.5f) * 0.6f * y *
                      segment_fade(t, START_S, END_S));
    }
    return out;
}

// Layered, with the score setting timing only. It mixes a sine at LAYERED_HZ, an FM layer on the
// second harmonic modulated by the third with an index of 0 to 4 at 2 Hz, and xorshift noise.
std::vector<float> render_layered(float sample_rate, std::span<const NoteSegment> score,
                                  size_t length) {
    std::vector<float> out;
    out.reserve(length);
    PhaseAccumulator pa;
    PhaseAccumulator pb;
    PhaseAccumulator pc;
    uint32_t noise = LAYERED_NOISE_SEED;
    const float f = LAYERED_HZ;
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const NoteSegment* segment = sounding_segment(score, t);
        if (segment == nullptr) {
            out.push_back(0.0f);
            continue;
        }
        pa.advance(f / sample_rate);
        pb.advance((2.0f * f) / sample_rate);
        pc.advance((3.0f * f) / sample_rate);
        const float index = 2.0f * std::sin(FOUR_PI * t) + 2.0f;
        const float layer =
            std::tanh(2.0f * std::sin(TWO_PI * pb.p + index * sine_of_phase(pc.p)));
        // The noise state advances only on sounding samples, so the sequence heard depends on how
        // many sounding samples came before.
        const float n = noise_value(xorshift32(noise));
        out.push_back(((0.3f * sine_of_phase(pa.p) + 0.35f * layer) + 0.05f * n) *
                      segment_fade(t, segment->start_s, segment->end_s));
    }
    return out;
}

// Noise riser, with no score, silence or fade. Xorshift noise, advanced on every sample, is scaled
// by t / 3 (0 at t = 0, 0.6 peak at t = 3 s) and passed through two 600 Hz lowpasses.
std::vector<float> render_noise_riser(float sample_rate, size_t length) {
    std::vector<float> out;
    out.reserve(length);
    uint32_t noise = RISER_NOISE_SEED;
    Biquad first = biquad_lowpass(sample_rate, 600.0f, FIXED_Q);
    Biquad second = biquad_lowpass(sample_rate, 600.0f, FIXED_Q);
    for (size_t i = 0; i < length; ++i) {
        const float t = sample_time(i, sample_rate);
        const float n = noise_value(xorshift32(noise));
        const float x = (t / 3.0f) * (n * 0.6f);
        out.push_back(second.process(first.process(x)));
    }
    return out;
}

}  // namespace dsp
