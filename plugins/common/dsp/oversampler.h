#pragma once
// Four half-band FIR stages with Kaiser-windowed (beta = 9) kernels, built once at fixed lengths:
// long and short interpolating stages (DC gain 2, for zero-stuffed input) followed by short and
// long decimating ones (DC gain 1). Only construction and reset live here.

#include <array>
#include <cstddef>
#include <vector>

namespace dsp {

// The single-precision value of I0(9), the Kaiser window's normaliser for beta = 9.
inline constexpr float kKaiserI0Of9 = 1093.5884f;

struct HalfBandStage {
    std::vector<float> kernel;   // odd length, symmetric around the centre tap
    std::vector<float> history;  // twice the kernel's length
    size_t history_pos = 0;
};

struct Oversampler {
    std::array<HalfBandStage, 4> stages;
    size_t counter = 0;

    Oversampler();
    // Clears every history and position; kernels and storage stay.
    void reset();
};

// Raw taps for indices [begin, end) around centre c: 0.5 * sinc(x / 2) with x = i - c, times the
// Kaiser window I0(9 * sqrt(1 - (x / c)^2)) / I0(9).
std::vector<float> half_band_kernel(size_t centre, float i0_of_9, size_t begin, size_t end);

}  // namespace dsp
