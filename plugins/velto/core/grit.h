#pragma once
// The grit burst: uniform noise (variance 1) through a Butterworth high-pass at `tone` times the
// note, scaled to the input's running RMS level and placed inside each enabled cycle by a
// sine-squared window:
//
//   r = (t - position / 100) mod 1,  L = length / 100,  w = sin^2(pi r / L) for r < L, else 0
//   grit = 10^(grit_level / 20) * sqrt(envelope) * w * highpass(noise) * engage
//
// The noise and the filter run on every enabled sample, inside the window or not, so the filter
// has settled when the window opens.

#include "plugins/common/dsp/filters.h"
#include "plugins/velto/core/settings.h"

#include <cstddef>
#include <cstdint>
#include <limits>

namespace velto {

// The filter is redesigned every this many enabled samples.
inline constexpr uint64_t GRIT_REFRESH_INTERVAL = 16;

// What the grit burst keeps from sample to sample; the Texture owns one.
struct GritState {
    uint64_t noise_counter = 0;  // noise samples drawn since the onset
    dsp::SvfCoefficients filter = {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};  // pass-through until designed
    float ic1eq = 0.0f;          // high-pass state
    float ic2eq = 0.0f;
    uint64_t refresh = 0;        // countdown to the next design; 0 designs at the next enabled sample
    // The cutoff `filter` was designed for, NaN for the pass-through: a design for the same cutoff
    // would give the same coefficients and can be skipped.
    float designed_cutoff_hz = std::numeric_limits<float>::quiet_NaN();

    // At a note onset: the noise starts over and the filter is redesigned at once; the filter
    // state carries on.
    void restart() {
        noise_counter = 0;
        refresh = 0;
    }
    // At a reset of the Texture: as at an onset, and the filter state is cleared. The last design
    // stays until the next enabled sample replaces it.
    void reset() {
        restart();
        ic1eq = 0.0f;
        ic2eq = 0.0f;
    }
};

// What one sample of the Texture hands to the grit step.
struct GritInput {
    float sample_rate;
    uint64_t random_key;  // the current note's key
    float envelope;       // the smoothed mean square of the mono input, before this sample's update
    float engage;         // the smoothed 0..1 flag that a note is engaged
    float freq_hz;        // the delayed note frequency, 0 without a note
    float phase;          // position in the current cycle at the start of the sample, 0..1
    size_t step;          // the current pattern step
};

// One sample of grit to add to the shaped signal. Disabled (0, and the state untouched) without a
// frequency, at a grit level of -60 dB or below, or when the step's grit switch is off.
float grit_step(GritState& state, const Settings& settings, const GritInput& in);

}  // namespace velto
