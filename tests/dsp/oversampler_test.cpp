/*
 * Tests the oversampler's four half-band stages: tap counts, symmetry, zero even-offset taps and
 * summed gain. It also tests the raw kernel helper, and that `reset` clears state but keeps
 * kernels. The periodic Hann window and the `BandAnalyzer` window length and initial state are
 * checked as well.
 */
#include "plugins/common/dsp/band_analyzer.h"
#include "plugins/common/dsp/hann.h"
#include "plugins/common/dsp/oversampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

struct KernelCase {
    const char* name;
    size_t taps;
    size_t centre;
    float gain;
    float centre_tap;
};

// Centre is (taps − 1)/2. The first two stages sum to 2 and the last two to 1, and each centre tap
// sits close to half its stage's sum.
const KernelCase kKernels[4] = {{"stage 1", 63, 31, 2.0f, 0.999998f},
                                {"stage 2", 23, 11, 2.0f, 0.999990f},
                                {"stage 3", 23, 11, 1.0f, 0.499995f},
                                {"stage 4", 63, 31, 1.0f, 0.499999f}};

TEST(Oversampler, KernelsHaveTheirShapeAndGain) {
    const dsp::Oversampler os;
    for (size_t n = 0; n < 4; ++n) {
        const KernelCase& c = kKernels[n];
        SCOPED_TRACE(c.name);
        const dsp::HalfBandStage& stage = os.stages[n];
        ASSERT_EQ(stage.kernel.size(), c.taps);
        EXPECT_NEAR(stage.kernel[c.centre], c.centre_tap, 2e-6);

        float sum = 0.0f;
        for (size_t i = 0; i < c.taps; ++i) {
            sum += stage.kernel[i];
            EXPECT_EQ(stage.kernel[i], stage.kernel[c.taps - 1 - i]) << "tap " << i;
            const size_t distance = i > c.centre ? i - c.centre : c.centre - i;
            // Half-band property: every tap an even non-zero distance from the centre is zero.
            if (distance != 0 && distance % 2 == 0) {
                EXPECT_LT(std::fabs(stage.kernel[i]), 1e-7f) << "tap " << i;
            }
        }
        EXPECT_NEAR(sum, c.gain, 4e-6f);

        // History holds twice the tap count, all zero at start.
        EXPECT_EQ(stage.history, std::vector<float>(2 * c.taps, 0.0f));
        EXPECT_EQ(stage.history_pos, 0u);
    }
    EXPECT_EQ(os.counter, 0u);

    const std::vector<float>& first = os.stages[0].kernel;
    EXPECT_NEAR(first[30], 0.633814f, 2e-6);
    EXPECT_NEAR(first[0], -1.878e-5f, 2e-8);
}

TEST(Oversampler, RawKernelFollowsTheHalfBandSincAndKaiserWindow) {
    // Asks for taps 29 up to 34 of a kernel centred at 31, so `raw[2]` is the centre and `raw[0]`
    // lies two taps away.
    const std::vector<float> raw = dsp::half_band_kernel(31, dsp::kKaiserI0Of9, 29, 34);
    ASSERT_EQ(raw.size(), 5u);
    EXPECT_NEAR(raw[2], 0.5f, 1e-6);  // centre: I0(9) / I0(9) * 0.5
    EXPECT_NEAR(raw[1], raw[3], 0.0f);
    EXPECT_LT(std::fabs(raw[0]), 1e-7f);
}

TEST(Oversampler, ResetClearsHistoriesAndKeepsKernels) {
    dsp::Oversampler os;
    for (dsp::HalfBandStage& stage : os.stages) {
        std::fill(stage.history.begin(), stage.history.end(), 0.7f);
        stage.history_pos = 5;
    }
    os.counter = 9;
    os.reset();

    const dsp::Oversampler fresh;
    for (size_t n = 0; n < 4; ++n) {
        SCOPED_TRACE(kKernels[n].name);
        // Compared byte for byte, so the kernels must be unchanged to the last bit.
        EXPECT_EQ(std::memcmp(os.stages[n].kernel.data(), fresh.stages[n].kernel.data(),
                              fresh.stages[n].kernel.size() * sizeof(float)),
                  0);
        EXPECT_EQ(os.stages[n].history, fresh.stages[n].history);
        EXPECT_EQ(os.stages[n].history_pos, 0u);
    }
    EXPECT_EQ(os.counter, 0u);
}

TEST(HannWindow, IsPeriodic) {
    // Periodic form: w[N/2] is exactly 1 and there is no closing zero. `hann_window(N, begin,
    // end)` returns entries begin to end − 1, and index N wraps to 0.
    const std::vector<float> w = dsp::hann_window(64, 0, 64);
    ASSERT_EQ(w.size(), 64u);
    EXPECT_EQ(w[0], 0.0f);
    EXPECT_NEAR(w[16], 0.5f, 1e-6);
    EXPECT_EQ(w[32], 1.0f);
    EXPECT_NEAR(w[48], 0.5f, 1e-6);
    EXPECT_EQ(dsp::hann_window(64, 64, 65), std::vector<float>{0.0f});
    EXPECT_EQ(dsp::hann_window(64, 30, 33), (std::vector<float>{w[30], w[31], w[32]}));
}

TEST(BandAnalyzer, WindowLengthFromMilliseconds) {
    const float nan = std::nanf("");
    const struct {
        const char* name;
        float rate;
        float ms;
        size_t length;
    } cases[] = {{"50 ms", 48000.0f, 50.0f, 2400},
                 {"1 ms below the minimum", 48000.0f, 1.0f, 64},
                 {"0 ms", 48000.0f, 0.0f, 64},
                 {"negative", 48000.0f, -20.0f, 64},
                 {"NaN", 48000.0f, nan, 64},
                 {"fraction truncates", 1000.0f, 99.9f, 99},
                 {"huge is bounded", 48000.0f, 1e30f, dsp::BandAnalyzer::kMaxWindow}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dsp::BandAnalyzer a(c.rate, c.ms);
        ASSERT_EQ(a.analysis_window.size(), c.length);
        EXPECT_EQ(a.analysis_window, dsp::hann_window(c.length, 0, c.length));
        EXPECT_EQ(a.input, std::vector<float>(c.length, 0.0f));
        EXPECT_EQ(a.input_pos, 0u);
        EXPECT_EQ(a.sample_rate, c.rate);
        EXPECT_EQ(a.frames_analyzed, 0u);
        for (size_t b = 0; b < dsp::BandAnalyzer::kBands; ++b) {
            EXPECT_EQ(a.band_values[b], 0.0f);
            EXPECT_EQ(a.band_levels_db[b], -120.0f);
        }
    }
}

}  // namespace
