#pragma once
// The record of a 32-band level analyser: a periodic Hann analysis window of a length given in
// milliseconds and two sets of per-band values. Only construction lives here.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace dsp {

struct BandAnalyzer {
    static constexpr size_t kBands = 32;
    static constexpr size_t kMinWindow = 64;
    // Bounds the window (and its working buffer) so that an absurd length cannot exhaust memory:
    // about 87 s at 48 kHz.
    static constexpr size_t kMaxWindow = size_t(1) << 22;

    std::vector<float> analysis_window;
    std::vector<float> input;  // collected samples, one per window value
    size_t input_pos = 0;
    std::array<float, kBands> band_values{};
    std::array<float, kBands> band_levels_db{};
    float sample_rate = 0.0f;
    uint32_t frames_analyzed = 0;

    BandAnalyzer(float sample_rate, float window_ms);
};

}  // namespace dsp
