#pragma once
// YIN fundamental-frequency estimate of one window: difference function d(tau), its
// cumulative-mean normalisation d'(tau) = d(tau) * tau / sum_{j<=tau} d(j), the first lag below an
// absolute threshold (walked down to its local minimum), and a parabolic refinement of that lag.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

namespace dsp {

// Float to unsigned integer as the analysis code converts: truncation toward zero, negative and
// NaN values as 0, values beyond the type's range as its largest value.
template <class Int>
Int saturating_cast(float value) {
    static_assert(std::numeric_limits<Int>::is_integer && !std::numeric_limits<Int>::is_signed);
    if (!(value > 0.0f)) {
        return 0;
    }
    constexpr Int kMax = std::numeric_limits<Int>::max();
    // static_cast<float>(kMax) rounds up to a power of two, so >= catches every value beyond it.
    if (value >= static_cast<float>(kMax)) {
        return kMax;
    }
    return static_cast<Int>(value);
}

// Rounding with halves away from zero, then the same saturating conversion.
template <class Int>
Int saturating_round(float value) {
    return saturating_cast<Int>(std::round(value));
}

struct YinState {
    std::vector<float> cmndf;  // normalised difference by lag; usable lags up to size - 2
    float threshold = 0.15f;

    YinState() = default;
    // Room for lags 0..longest_lag + 1.
    explicit YinState(size_t longest_lag);
};

struct YinResult {
    bool found = false;          // when false the other fields carry no meaning
    float frequency_hz = 0.0f;
    float clarity = 0.0f;        // 1 - d' at the chosen lag, in 0..1; 1 is perfectly periodic
};

struct YinMinimum {
    size_t lag = 0;
    float value = 0.0f;
};

// Frequencies between min_hz and max_hz (lags r / max_hz .. r / min_hz) of a window sampled at
// sample_rate. Overwrites the start of state.cmndf; never reads outside the window or the buffer.
YinResult yin_estimate(YinState& state, std::span<const float> window, float sample_rate,
                       float min_hz, float max_hz);

// The vector width of the difference function: Sse everywhere, Avx where the processor and the
// system offer it. Both give the same sums bit for bit.
enum class YinKernel : uint8_t { Sse, Avx };

bool yin_kernel_available(YinKernel kernel);

// d(tau) = sum over k < w of (x[k] - x[k + tau])^2, summed in the order of k, into d[1..last_lag]
// (d needs last_lag + 1 entries). Nothing is written unless w + last_lag <= window.size(). An Avx
// request where Avx is not available runs Sse.
void yin_difference(std::span<const float> window, size_t w, size_t last_lag, float* d,
                    YinKernel kernel);

// The smallest of start and cmndf[from_lag .. to_lag - 1] in the IEEE total order; on ties the
// earlier lag (start counting as the earliest) is kept. Lags beyond the buffer are not read.
YinMinimum yin_fallback_min(std::span<const float> cmndf, size_t from_lag, size_t to_lag,
                            YinMinimum start);

}  // namespace dsp
