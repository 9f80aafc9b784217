#include "plugins/common/dsp/tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

namespace {

constexpr float kQuietBelowGateDb = 6.0f;
constexpr float kMinClarity = 0.5f;
constexpr float kMinFrequencyHz = 0.001f;

// Rounding half away from zero into a 32-bit signed integer; NaN gives 0, the range saturates.
int32_t round_to_int32(float value) {
    const float rounded = std::round(value);
    if (std::isnan(rounded)) {
        return 0;
    }
    if (rounded >= 2147483648.0f) {
        return std::numeric_limits<int32_t>::max();
    }
    if (rounded < -2147483648.0f) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(rounded);
}

std::span<const int32_t> degrees_of(Scale scale) {
    switch (scale) {
    case Scale::Minor:
        return MINOR_DEGREES;
    case Scale::Major:
        return MAJOR_DEGREES;
    case Scale::RootOnly:
    case Scale::Off:
        break;
    }
    return ROOT_ONLY_DEGREES;
}

}  // namespace

float snap_to_scale(Scale scale, uint8_t root, float note) {
    if (scale == Scale::Off) {
        return note;
    }
    const std::span<const int32_t> degrees = degrees_of(scale);
    const int64_t centre = round_to_int32(note);
    const int64_t root_class = root % 12;
    int64_t best = centre;
    float best_distance = std::numeric_limits<float>::max();
    // Fifteen consecutive numbers hold every pitch class; scanning upward with a strict
    // comparison sends ties to the lower note.
    for (int64_t k = centre - 7; k <= centre + 7; ++k) {
        const int64_t pitch_class = ((k - root_class) % 12 + 12) % 12;
        const bool belongs =
            std::find(degrees.begin(), degrees.end(), pitch_class) != degrees.end();
        const float distance = std::fabs(static_cast<float>(k) - note);
        if (belongs && distance < best_distance) {
            best = k;
            best_distance = distance;
        }
    }
    return static_cast<float>(best);
}

Detection TrackerCore::detect() {
    // The ring in time order: window[0] is the oldest decimated sample.
    const size_t n = ring.size();
    std::copy(ring.begin() + static_cast<std::ptrdiff_t>(ring_write), ring.end(), window.begin());
    std::copy(ring.begin(), ring.begin() + static_cast<std::ptrdiff_t>(ring_write),
              window.begin() + static_cast<std::ptrdiff_t>(n - ring_write));

    // The oldest hop is what the dry delay releases next: judge it against 6 dB below the gate.
    const size_t m = std::min(n, hop);
    float sum = 0.0f;
    for (size_t j = 0; j < m; ++j) {
        sum = sum + window[j] * window[j];
    }
    const float mean_square = sum / static_cast<float>(m);
    const float quiet_level = std::pow(10.0f, (options.gate_db - kQuietBelowGateDb) / 20.0f);
    if (quiet_level * quiet_level > mean_square) {
        return Detection::quiet();
    }

    const YinResult pitch =
        yin_estimate(yin, window, analysis_rate, config.min_hz, config.max_hz);
    if (!pitch.found || !(pitch.clarity >= kMinClarity)) {
        return Detection::unclear();
    }

    const float frequency_hz =
        pitch.frequency_hz > kMinFrequencyHz ? pitch.frequency_hz : kMinFrequencyHz;
    float note = 12.0f * std::log2(frequency_hz / 440.0f) + 69.0f;
    if (options.scale != Scale::Off) {
        note = snap_to_scale(options.scale, options.note, note);
    }
    return Detection::pitched(note);
}

}  // namespace dsp
