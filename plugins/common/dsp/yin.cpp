#include "plugins/common/dsp/yin.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace dsp {

namespace {

// Maps a float's bits onto a signed integer whose order is the IEEE total order
// (-NaN < -inf < ... < -0 < +0 < ... < +inf < +NaN).
int32_t total_order_key(float value) {
    const auto bits = std::bit_cast<int32_t>(value);
    return bits < 0 ? static_cast<int32_t>(bits ^ 0x7fffffff) : bits;
}

bool total_order_less(float a, float b) { return total_order_key(a) < total_order_key(b); }

constexpr float kFallbackLimit = 0.35f;
constexpr float kSilencePerSample = 0.000000001f;

using Lanes = float __attribute__((vector_size(16)));
constexpr size_t kLanes = 4;
constexpr size_t kBlockRegisters = 8;
constexpr size_t kBlockLags = kLanes * kBlockRegisters;

// d(tau) = sum over k < w of (x[k] - x[k + tau])^2 for lags first..first + kBlockLags - 1. Each lag
// keeps its own sum in the order of k, exactly as one lag at a time would; running 32 lags side by
// side only fills the vector lanes and hides the adder's latency.
void difference_block(const float* x, size_t w, size_t first, float* d) {
    Lanes sums[kBlockRegisters] = {};
    for (size_t k = 0; k < w; ++k) {
        const Lanes xk = {x[k], x[k], x[k], x[k]};
        const float* shifted = x + k + first;
        for (size_t r = 0; r < kBlockRegisters; ++r) {
            Lanes y;
            std::memcpy(&y, shifted + kLanes * r, sizeof y);
            const Lanes diff = xk - y;
            sums[r] = sums[r] + diff * diff;
        }
    }
    std::memcpy(d + first, sums, sizeof sums);
}

// d(tau) into d[1..last_lag]. The last block is moved back to end at last_lag: the lags it
// repeats come out the same.
void difference(const float* x, size_t w, size_t last_lag, float* d) {
    if (last_lag < kBlockLags) {
        for (size_t tau = 1; tau <= last_lag; ++tau) {
            float sum = 0.0f;
            for (size_t k = 0; k < w; ++k) {
                const float diff = x[k] - x[k + tau];
                sum = sum + diff * diff;
            }
            d[tau] = sum;
        }
        return;
    }
    for (size_t first = 1; first <= last_lag; first += kBlockLags) {
        if (first + kBlockLags > last_lag + 1) {
            difference_block(x, w, last_lag + 1 - kBlockLags, d);
            return;
        }
        difference_block(x, w, first, d);
    }
}

}  // namespace

YinState::YinState(size_t longest_lag) : cmndf(longest_lag + 2, 0.0f) {}

YinMinimum yin_fallback_min(std::span<const float> cmndf, size_t from_lag, size_t to_lag,
                            YinMinimum start) {
    YinMinimum best = start;
    const size_t end = std::min(to_lag, cmndf.size());
    for (size_t lag = from_lag; lag < end; ++lag) {
        if (total_order_less(cmndf[lag], best.value)) {
            best = {lag, cmndf[lag]};
        }
    }
    return best;
}

YinResult yin_estimate(YinState& state, std::span<const float> window, float sample_rate,
                       float min_hz, float max_hz) {
    std::vector<float>& cmndf = state.cmndf;
    const size_t n = window.size();
    const float* x = window.data();

    // Lag range, capped by the buffer.
    const size_t usable = cmndf.size() >= 2 ? cmndf.size() - 2 : 0;
    const size_t last = std::min(saturating_cast<size_t>(std::ceil(sample_rate / min_hz)), usable);
    const size_t first = std::max(saturating_cast<size_t>(std::floor(sample_rate / max_hz)),
                                  size_t{2});
    if (last <= first || last - first <= 2 || n < last + 2) {
        return {};
    }

    // Integration length: every x[k + tau] below stays inside the window.
    const size_t w = n - last - 1;
    if (w < last) {
        return {};
    }

    float energy = 0.0f;
    for (size_t k = 0; k < w; ++k) {
        energy = energy + x[k] * x[k];
    }
    if (energy < static_cast<float>(w) * kSilencePerSample) {
        return {};
    }

    difference(x, w, last + 1, cmndf.data());
    cmndf[0] = 1.0f;
    float running_sum = 0.0f;
    for (size_t tau = 1; tau <= last + 1; ++tau) {
        const float d = cmndf[tau];
        running_sum = running_sum + d;
        cmndf[tau] = running_sum > 0.0f ? d * static_cast<float>(tau) / running_sum : 1.0f;
    }

    // First lag under the threshold, then down its slope to the local minimum.
    size_t tau = last;
    for (size_t lag = first; lag < last; ++lag) {
        if (cmndf[lag] < state.threshold) {
            tau = lag;
            break;
        }
    }
    if (tau < last) {
        while (tau + 1 < last && cmndf[tau + 1] < cmndf[tau]) {
            ++tau;
        }
    } else {
        const YinMinimum best = yin_fallback_min(cmndf, first + 1, last, {first, cmndf[first]});
        // A NaN minimum is no period either.
        if (!(best.value <= kFallbackLimit)) {
            return {};
        }
        tau = best.lag;
    }

    const float a = cmndf[tau - 1];
    const float b = cmndf[tau];
    const float c = cmndf[tau + 1];
    const float den = a - 2.0f * b + c;
    float shift = 0.0f;
    if (std::fabs(den) > 1e-12f) {
        const float raw = (a - c) * 0.5f / den;
        // An overflowed neighbour leaves the unrefined lag rather than a NaN frequency.
        if (!std::isnan(raw)) {
            shift = std::clamp(raw, -1.0f, 1.0f);
        }
    }

    YinResult result;
    result.found = true;
    result.frequency_hz = sample_rate / (static_cast<float>(tau) + shift);
    result.clarity = std::clamp(1.0f - b, 0.0f, 1.0f);
    return result;
}

}  // namespace dsp
