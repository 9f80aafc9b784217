#include "plugins/common/dsp/yin.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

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

using Lanes4 = float __attribute__((vector_size(16)));
using Lanes8 = float __attribute__((vector_size(32)));
// A block holds this many accumulators at most: with the broadcast sample and the difference they
// stay within the sixteen vector registers, so nothing is spilled to the stack (which the Windows
// ABI aligns to 16 bytes only, too little for a 32-byte spill).
constexpr size_t kBlockRegisters = 8;

// One step of the sums of one register's lags: sum += (xk - y)^2 lane by lane.
template <class Lanes>
[[gnu::always_inline]] inline void accumulate(Lanes& sum, float xk, const float* y) {
    Lanes shifted;
    std::memcpy(&shifted, y, sizeof shifted);
    const Lanes diff = xk - shifted;
    sum = sum + diff * diff;
}

// d(tau) = sum over k < w of (x[k] - x[k + tau])^2 for lanes * registers lags from first on. Each
// lag keeps its own sum in the order of k, exactly as one lag at a time would; running many lags
// side by side only fills the vector lanes and hides the adder's latency. The registers are
// spelled out by the index pack, so that the sums stay in registers.
template <class Lanes, size_t... R>
[[gnu::always_inline]] inline void difference_block(const float* x, size_t w, size_t first,
                                                    float* out, std::index_sequence<R...>) {
    constexpr size_t kLanes = sizeof(Lanes) / sizeof(float);
    Lanes sums[sizeof...(R)] = {};
    for (size_t k = 0; k < w; ++k) {
        const float xk = x[k];
        const float* shifted = x + k + first;
        (accumulate(sums[R], xk, shifted + kLanes * R), ...);
    }
    (std::memcpy(out + kLanes * R, &sums[R], sizeof(Lanes)), ...);
}

// The lags that the full blocks leave, at most one block's worth, in as few registers as cover
// them; the sums of lags first.. go to out[0..].
template <class Lanes, size_t kRegisters = kBlockRegisters>
[[gnu::always_inline]] inline void difference_tail(const float* x, size_t w, size_t first,
                                                   size_t registers, float* out) {
    if constexpr (kRegisters > 0) {
        if (registers == kRegisters) {
            difference_block<Lanes>(x, w, first, out, std::make_index_sequence<kRegisters>());
        } else {
            difference_tail<Lanes, kRegisters - 1>(x, w, first, registers, out);
        }
    }
}

// d(tau) into d[1..last_lag], for last_lag of at least one full block. After the full blocks the
// remaining lags are covered by a block that ends at last_lag: the lags it repeats come out the
// same.
template <class Lanes>
[[gnu::always_inline]] inline void difference_blocks(const float* x, size_t w, size_t last_lag,
                                                     float* d) {
    constexpr size_t kLanes = sizeof(Lanes) / sizeof(float);
    constexpr size_t kBlockLags = kLanes * kBlockRegisters;
    size_t first = 1;
    for (; first + kBlockLags <= last_lag + 1; first += kBlockLags) {
        difference_block<Lanes>(x, w, first, d + first,
                                std::make_index_sequence<kBlockRegisters>());
    }
    const size_t remaining = last_lag + 1 - first;
    if (remaining > 0) {
        const size_t registers = (remaining + kLanes - 1) / kLanes;
        const size_t start = last_lag + 1 - registers * kLanes;
        difference_tail<Lanes>(x, w, start, registers, d + start);
    }
}

// d(tau) into d[from..to] alone, for at most one block of lags with to >= one block: a full
// block, or the registers that end at `to`, summed aside so that the lags below `from` that they
// repeat are not written.
template <class Lanes>
[[gnu::always_inline]] inline void difference_range(const float* x, size_t w, size_t from,
                                                    size_t to, float* d) {
    constexpr size_t kLanes = sizeof(Lanes) / sizeof(float);
    constexpr size_t kBlockLags = kLanes * kBlockRegisters;
    const size_t count = to + 1 - from;
    if (count == kBlockLags) {
        difference_block<Lanes>(x, w, from, d + from, std::make_index_sequence<kBlockRegisters>());
        return;
    }
    const size_t registers = (count + kLanes - 1) / kLanes;
    const size_t start = to + 1 - registers * kLanes;
    float sums[kBlockLags];
    difference_tail<Lanes>(x, w, start, registers, sums);
    std::memcpy(d + from, sums + (from - start), count * sizeof(float));
}

void difference_plain(const float* x, size_t w, size_t last_lag, float* d) {
    for (size_t tau = 1; tau <= last_lag; ++tau) {
        float sum = 0.0f;
        for (size_t k = 0; k < w; ++k) {
            const float diff = x[k] - x[k + tau];
            sum = sum + diff * diff;
        }
        d[tau] = sum;
    }
}

void difference_sse(const float* x, size_t w, size_t last_lag, float* d) {
    if (last_lag < 4 * kBlockRegisters) {
        difference_plain(x, w, last_lag, d);
        return;
    }
    difference_blocks<Lanes4>(x, w, last_lag, d);
}

// The same sums in 8-lane registers: the single-precision subtractions, products and additions of
// AVX round exactly as their 4-lane forms.
[[gnu::target("avx")]] void difference_avx(const float* x, size_t w, size_t last_lag, float* d) {
    if (last_lag < 8 * kBlockRegisters) {
        difference_sse(x, w, last_lag, d);
        return;
    }
    difference_blocks<Lanes8>(x, w, last_lag, d);
}

void difference_range_sse(const float* x, size_t w, size_t from, size_t to, float* d) {
    difference_range<Lanes4>(x, w, from, to, d);
}

[[gnu::target("avx")]] void difference_range_avx(const float* x, size_t w, size_t from, size_t to,
                                                 float* d) {
    difference_range<Lanes8>(x, w, from, to, d);
}

}  // namespace

YinState::YinState(size_t longest_lag) : cmndf(longest_lag + 2, 0.0f) {}

bool yin_kernel_available(YinKernel kernel) {
    if (kernel != YinKernel::Avx) {
        return true;
    }
    // Checks the processor and that the system saves the wide registers; after the first call
    // it only reads the recorded answer.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx");
}

void yin_difference(std::span<const float> window, size_t w, size_t last_lag, float* d,
                    YinKernel kernel) {
    if (last_lag == 0 || w + last_lag > window.size()) {
        return;
    }
    const float* x = window.data();
    if (kernel == YinKernel::Avx && yin_kernel_available(YinKernel::Avx)) {
        difference_avx(x, w, last_lag, d);
    } else {
        difference_sse(x, w, last_lag, d);
    }
}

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

    // The difference function and its normalisation, block by block of lags, only as far as the
    // search below reads: the first lag under the threshold usually lies well before the last
    // lag. Each lag's sum, and the running sum over the lags in order, are those of the whole
    // function computed at once.
    const size_t lags = last + 1;
    const bool avx = yin_kernel_available(YinKernel::Avx);
    const size_t block = avx ? 64 : 32;
    float* const d = cmndf.data();
    cmndf[0] = 1.0f;
    float running_sum = 0.0f;
    size_t computed = 0;  // lags 1..computed hold their normalised difference
    const auto normalise = [&](size_t from, size_t to) {
        for (size_t lag = from; lag <= to; ++lag) {
            const float dl = cmndf[lag];
            running_sum = running_sum + dl;
            cmndf[lag] = running_sum > 0.0f ? dl * static_cast<float>(lag) / running_sum : 1.0f;
        }
        computed = to;
    };
    const auto compute_through = [&](size_t lag) {
        while (computed < lag) {
            if (lags < block) {
                yin_difference(window, w, lags, d, YinKernel::Sse);
                normalise(1, lags);
                return;
            }
            const size_t from = computed + 1;
            const size_t to = std::min(computed + block, lags);
            if (avx) {
                difference_range_avx(x, w, from, to, d);
            } else {
                difference_range_sse(x, w, from, to, d);
            }
            normalise(from, to);
        }
    };

    // First lag under the threshold, then down its slope to the local minimum.
    size_t tau = last;
    for (size_t lag = first; lag < last; ++lag) {
        compute_through(lag);
        if (cmndf[lag] < state.threshold) {
            tau = lag;
            break;
        }
    }
    if (tau < last) {
        while (tau + 1 < last && (compute_through(tau + 1), cmndf[tau + 1] < cmndf[tau])) {
            ++tau;
        }
        compute_through(tau + 1);
    } else {
        compute_through(lags);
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
