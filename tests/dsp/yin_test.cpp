/*
 * Tests the YIN pitch estimator. yin_estimate fills a YinState's cmndf buffer and returns a
 * YinResult holding found, frequency_hz and clarity. The tests also cover its helpers
 * yin_fallback_min and yin_difference. The sine and estimate helpers build synthetic windows at
 * the decimated rate and run each one through its own state sized for 200 lags. The tests check
 * how sines are read and folded, that unreadable windows and noise are rejected, and that the lag
 * range is capped. They also check that the normalised difference and each SIMD kernel match plain
 * scalar loops bit for bit when summed in the same order.
 */
#include "plugins/common/dsp/yin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

// The note follower's analysis at 48 kHz: 403 decimated samples at 6000 Hz, 30..500 Hz.
constexpr float kRate = 6000.0f;
// With 200 lags, the integration length is 403 - 200 - 1 = 202 samples, two more than the
// 401-sample minimum.
constexpr size_t kWindow = 403;
constexpr float kMinHz = 30.0f;
constexpr float kMaxHz = 500.0f;
// ceil(6000 / 30) = 200, so the state covers the period of the lowest frequency exactly.
constexpr size_t kLongestLag = 200;

std::vector<float> sine(float freq_hz, float amplitude = 0.5f, size_t length = kWindow) {
    std::vector<float> x(length);
    for (size_t k = 0; k < length; ++k) {
        // The sine is computed in double and narrowed per sample, with zero phase, so x[0] is 0.
        x[k] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq_hz * k / kRate));
    }
    return x;
}

dsp::YinResult estimate(const std::vector<float>& x) {
    // A new state per call means no cmndf values carry over between cases.
    dsp::YinState state(kLongestLag);
    return dsp::yin_estimate(state, x, kRate, kMinHz, kMaxHz);
}

TEST(Yin, StateHoldsLagsUpToLongestPlusOne) {
    dsp::YinState state(200);
    // Index 0 plus lags 1 through 201 give 202 entries.
    EXPECT_EQ(state.cmndf.size(), 202u);
    EXPECT_FLOAT_EQ(state.threshold, 0.15f);
}

TEST(Yin, SinesReadAtTheirPeriodOrFoldIntoTheLagRange) {
    struct Case {
        const char* name;
        float freq_hz;
        float expected_hz;
        float tolerance_hz;
        float min_clarity;
    };
    // The shortest lag is 6000 / 500 = 12. A 540 Hz period of 11.1 samples falls below it yet is
    // refined to about 541.6 Hz. At 560 Hz (10.7 samples) and 600 Hz (10 samples), the dip is read
    // at twice the period: 21.4 and 20 samples, about 280 and 300 Hz.
    const Case cases[] = {
        {"55 Hz", 55.0f, 55.0f, 0.05f, 0.99f},
        {"110 Hz", 110.0f, 110.0f, 0.1f, 0.99f},
        {"500 Hz, shortest lag", 500.0f, 501.5f, 0.3f, 0.9f},
        {"540 Hz, refined below the shortest lag", 540.0f, 541.6f, 0.3f, 0.85f},
        {"560 Hz folds to its double period", 560.0f, 280.2f, 0.3f, 0.9f},
        {"600 Hz folds to 300 Hz", 600.0f, 300.32f, 0.05f, 0.9f},
    };
    for (const Case& c : cases) {
        const dsp::YinResult r = estimate(sine(c.freq_hz));
        ASSERT_TRUE(r.found) << c.name;
        EXPECT_NEAR(r.frequency_hz, c.expected_hz, c.tolerance_hz) << c.name;
        EXPECT_GE(r.clarity, c.min_clarity) << c.name;
        EXPECT_LE(r.clarity, 1.0f) << c.name;
    }
}

TEST(Yin, UnreadableWindowsAreNotFound) {
    // The mean square of a sine is A^2 / 2 = 4.5e-10.
    std::vector<float> quiet = sine(55.0f, 0.00003f);  // mean square below 1e-9
    std::vector<float> poisoned = sine(55.0f);
    poisoned[10] = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> infinite = sine(55.0f);
    infinite[3] = std::numeric_limits<float>::infinity();
    // Squaring samples near 3e38 overflows float, so the sums become infinite.
    std::vector<float> huge = sine(55.0f, 3e38f);
    struct Case {
        const char* name;
        std::vector<float> window;
    };
    const Case cases[] = {
        {"zeros", std::vector<float>(kWindow, 0.0f)},
        {"below the silence level", quiet},
        {"shorter than last + 2", sine(55.0f, 0.5f, 201)},
        {"integration shorter than last", sine(55.0f, 0.5f, 400)},
        {"empty", {}},
        {"NaN sample", poisoned},
        {"infinite sample", infinite},
    };
    // Expected lengths: 201 is under last + 2 = 202. 400 leaves 400 - 201 = 199 integration
    // samples, under 200.
    for (const Case& c : cases) {
        EXPECT_FALSE(estimate(c.window).found) << c.name;
    }
    // Overflowing sums must not turn into a NaN frequency.
    const dsp::YinResult r = estimate(huge);
    if (r.found) {
        EXPECT_TRUE(std::isfinite(r.frequency_hz));
        EXPECT_GE(r.clarity, 0.0f);
        EXPECT_LE(r.clarity, 1.0f);
    }
}

TEST(Yin, ShortestUsableWindowIsRead) {
    // n = 2 * last + 1 is the least that leaves an integration length of last.
    EXPECT_TRUE(estimate(sine(55.0f, 0.5f, 401)).found);
}

TEST(Yin, LagRangeIsCappedByTheBuffer) {
    // The shortest period held is 100 samples, so the lowest reachable frequency is 6000 / 100 =
    // 60 Hz.
    dsp::YinState small(100);  // lags up to 100: nothing below 60 Hz is reachable
    const dsp::YinResult r = dsp::yin_estimate(small, sine(40.0f), kRate, kMinHz, kMaxHz);
    if (r.found) {
        // The bound uses lag 101 because refinement may read the extra neighbour one past the
        // longest lag.
        EXPECT_GE(r.frequency_hz, kRate / 101.0f);
    }
    // A default-constructed state must yield no reading.
    dsp::YinState empty;
    EXPECT_FALSE(dsp::yin_estimate(empty, sine(55.0f), kRate, kMinHz, kMaxHz).found);
    dsp::YinState state(kLongestLag);
    // A zero lowest frequency asks for every lag the buffer holds; a zero highest for none.
    EXPECT_TRUE(dsp::yin_estimate(state, sine(55.0f), kRate, 0.0f, kMaxHz).found);
    EXPECT_FALSE(dsp::yin_estimate(state, sine(55.0f), kRate, kMinHz, 0.0f).found);
    // A NaN sample rate must be rejected rather than produce a reading.
    EXPECT_FALSE(dsp::yin_estimate(state, sine(55.0f), std::numeric_limits<float>::quiet_NaN(),
                                   kMinHz, kMaxHz)
                     .found);
}

TEST(Yin, NoiseIsNotFoundAndNoisyToneHasLowClarity) {
    // A minimum between the threshold and 0.35 is still found, through the fallback search.
    std::vector<float> noise(kWindow);
    // This is a fixed-seed linear congruential generator, so the noise is the same on every run.
    uint32_t state = 12345u;
    for (float& v : noise) {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits divided by 2^24 give [0, 1), shifted to [-0.5, 0.5).
        v = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    EXPECT_FALSE(estimate(noise).found);

    std::vector<float> noisy = sine(55.0f);
    for (size_t k = 0; k < kWindow; ++k) {
        // Noise up to ±0.4 is added to a tone of amplitude 0.5.
        noisy[k] += 0.8f * noise[k];
    }
    const dsp::YinResult r = estimate(noisy);
    ASSERT_TRUE(r.found);
    EXPECT_NEAR(r.frequency_hz, 55.0f, 4.0f);
    EXPECT_LT(r.clarity, 0.85f);
    EXPECT_GE(r.clarity, 0.65f);
}

TEST(Yin, FallingRunStopsBeforeTheLastLag) {
    // Period 200.6 samples lies just beyond the longest lag: the walk down the dip stops at 199.
    const dsp::YinResult r = estimate(sine(kRate / 200.6f));
    ASSERT_TRUE(r.found);
    EXPECT_GE(r.frequency_hz, kRate / 200.0f);
    EXPECT_LE(r.frequency_hz, kRate / 198.0f);
}

TEST(Yin, FallbackMinimumKeepsTheEarlierLagOnTies) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        std::vector<float> buffer;
        size_t from, to;
        dsp::YinMinimum start;
        size_t lag;
    };
    // Only lags from..to-1 are scanned against start. Ties, -0 against +0, and NaN comparisons all
    // fail a strict less-than, so the earlier lag stays. A range past the end reads only up to the
    // buffer size: index 3 of 4 here.
    const Case cases[] = {
        {"plain minimum", {1, 0.5f, 0.3f, 0.4f, 0.2f, 0.9f}, 3, 6, {2, 0.3f}, 4},
        {"tie keeps the start", {1, 1, 0.3f, 0.3f, 0.3f}, 3, 5, {2, 0.3f}, 2},
        {"tie keeps the earlier scanned lag", {1, 1, 0.5f, 0.3f, 0.3f}, 3, 5, {2, 0.5f}, 3},
        {"+0 is above -0", {1, 1, -0.0f, 0.0f}, 3, 4, {2, -0.0f}, 2},
        {"positive NaN never wins", {1, 1, 0.9f, nan}, 3, 4, {2, 0.9f}, 2},
        {"range beyond the buffer", {1, 1, 0.5f, 0.1f}, 3, 100, {2, 0.5f}, 3},
    };
    for (const Case& c : cases) {
        const dsp::YinMinimum m = dsp::yin_fallback_min(c.buffer, c.from, c.to, c.start);
        EXPECT_EQ(m.lag, c.lag) << c.name;
    }
}

TEST(Yin, NormalisedDifferenceEqualsTheLagByLagSum) {
    struct Case {
        size_t window;
        size_t longest_lag;
        float min_hz;
    };
    // Lag counts below, at and between multiples of the 32-lag blocks.
    const Case cases[] = {{403, 200, 30.0f}, {77, 30, 200.0f}, {133, 64, 93.75f},
                          {201, 96, 62.5f}, {537, 267, 22.5f}};
    uint32_t seed = 99u;
    for (const Case& c : cases) {
        std::vector<float> x = sine(61.0f, 0.4f, c.window);
        for (float& v : x) {
            seed = seed * 1664525u + 1013904223u;
            v += 0.05f * (static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        }
        dsp::YinState state(c.longest_lag);
        (void)dsp::yin_estimate(state, x, kRate, c.min_hz, 3000.0f);
        // This mirrors the estimator's lag count: the period of the lowest frequency, capped by
        // the buffer.
        const size_t last = std::min<size_t>(size_t(std::ceil(kRate / c.min_hz)), c.longest_lag);
        // This is the integration length the estimator uses. For 403 samples and 200 lags it is
        // 202.
        const size_t w = c.window - last - 1;
        std::vector<float> want(last + 2, 1.0f);
        float running = 0.0f;
        // The sums run over k in order and the running total grows lag by lag, matching the
        // estimator's rounding. This is why ASSERT_EQ below can demand exact equality. Lag 0 and
        // any zero running total stay 1.
        for (size_t tau = 1; tau <= last + 1; ++tau) {
            float d = 0.0f;
            for (size_t k = 0; k < w; ++k) {
                const float diff = x[k] - x[k + tau];
                d = d + diff * diff;
            }
            running = running + d;
            want[tau] = running > 0.0f ? d * static_cast<float>(tau) / running : 1.0f;
        }
        // The estimate computes the lags as far as its search reads: through the neighbour of
        // the local minimum after the first dip under the threshold, or all of them.
        const size_t first = std::max<size_t>(size_t(kRate / 3000.0f), 2);
        size_t through = last + 1;
        // The search stops before the last lag. After the first value under the threshold, it
        // walks down while the next lag is lower, so the check covers one lag past the minimum.
        for (size_t tau = first; tau < last; ++tau) {
            if (want[tau] < state.threshold) {
                while (tau + 1 < last && want[tau + 1] < want[tau]) ++tau;
                through = tau + 1;
                break;
            }
        }
        for (size_t tau = 1; tau <= through; ++tau) {
            ASSERT_EQ(state.cmndf[tau], want[tau]) << "window " << c.window << " lag " << tau;
        }
    }
}

TEST(Yin, EveryKernelSumsEachLagInOrder) {
    // Lag counts below one block, at block multiples and with every tail of 1 to 8 registers of
    // either width (blocks of 32 lags with 4 lanes, 64 with 8).
    const size_t lag_counts[] = {1,  3,  8,  31, 32, 33, 36,  40,  63,  64,  65,  72,
                                 88, 96, 100, 127, 128, 129, 136, 184, 192, 201, 210, 267};
    const size_t w = 202;
    // Up to 267 lags past the 202 integration samples reads at most index 468, inside the 470
    // samples.
    std::vector<float> x(w + 268);
    uint32_t seed = 4242u;
    for (float& v : x) {
        seed = seed * 1664525u + 1013904223u;
        v = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
    for (const dsp::YinKernel kernel : {dsp::YinKernel::Sse, dsp::YinKernel::Avx}) {
        // Kernels the running CPU cannot execute are skipped.
        if (!dsp::yin_kernel_available(kernel)) {
            continue;
        }
        for (const size_t lags : lag_counts) {
            // Sentinels at index 0 and index lags + 1 catch writes outside lags 1 through lags.
            std::vector<float> d(lags + 2, -1.0f);
            dsp::yin_difference(x, w, lags, d.data(), kernel);
            EXPECT_EQ(d[0], -1.0f) << lags;
            EXPECT_EQ(d[lags + 1], -1.0f) << lags;
            for (size_t tau = 1; tau <= lags; ++tau) {
                float want = 0.0f;
                for (size_t k = 0; k < w; ++k) {
                    const float diff = x[k] - x[k + tau];
                    want = want + diff * diff;
                }
                // Exact equality requires each kernel to add the per-sample terms of a lag in the
                // same order as this scalar loop.
                ASSERT_EQ(d[tau], want) << "kernel " << int(kernel) << ", " << lags << " lags, lag "
                                        << tau;
            }
        }
    }
    // A window too short for the lags is left alone.
    std::vector<float> d(10, -1.0f);
    // 12 integration samples plus 9 lags need 21 samples, but only 20 are given, so d must stay
    // untouched.
    dsp::yin_difference(std::span<const float>(x).first(20), 12, 9, d.data(), dsp::YinKernel::Sse);
    EXPECT_EQ(d[1], -1.0f);
}

}  // namespace
