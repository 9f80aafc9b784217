#include "plugins/velto/core/grit.h"

#include "plugins/velto/core/random.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velto {
namespace {

constexpr float kButterworthQ = 0.70710677f;
constexpr float kMaxCutoffRatio = 0.45f;
constexpr float kGritOffDb = -60.0f;

// Position of the phase inside the burst window, from 0 where the burst starts; the window wraps
// around the cycle boundary.
float window_position(float phase, float position_pct) {
    float r = std::fmod(phase - position_pct * 0.01f, 1.0f);
    if (r < 0.0f) r += 1.0f;
    return r;
}

}  // namespace

float grit_step(GritState& state, const Settings& settings, const GritInput& in) {
    const bool enabled = in.freq_hz > 0.0f && settings.grit_level > kGritOffDb &&
                         in.step < MAX_STEPS && settings.grit[in.step];
    if (!enabled) return 0.0f;

    // Filter refresh: a redesign keeps the filter state.
    if (state.refresh == 0) {
        const float cutoff_hz = std::min(settings.tone * in.freq_hz, kMaxCutoffRatio * in.sample_rate);
        state.filter = dsp::svf_highpass(in.sample_rate, cutoff_hz, kButterworthQ);
        state.designed_cutoff_hz = cutoff_hz;
        state.refresh = GRIT_REFRESH_INTERVAL;
    }
    state.refresh -= 1;

    // Noise: the first sample after an onset draws 1.
    state.noise_counter += 1;
    const float noise = grit_noise(in.random_key, state.noise_counter);

    const float high_passed = dsp::svf_process(state.filter, state.ic1eq, state.ic2eq, noise);

    // Window.
    const float r = window_position(in.phase, settings.position);
    const float length = settings.length * 0.01f;
    if (!(r < length)) return 0.0f;
    const float s = std::sin(std::numbers::pi_v<float> * r / length);
    const float w = s * s;

    const float level = std::pow(10.0f, settings.grit_level / 20.0f);
    return level * std::sqrt(in.envelope) * w * high_passed * in.engage;
}

}  // namespace velto
