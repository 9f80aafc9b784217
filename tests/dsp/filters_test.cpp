/*
 * Checks the state-variable and biquad filter designers and the K-weighting and crossover filters
 * built from them. Coefficients are compared with the closed-form formulas, and clamping of
 * frequency and Q is checked by exact equality. One-sample steps are traced by hand, and
 * steady-state sine gains are measured with `sine_gain`. `running` wraps a designed filter and its
 * own state into a callable. A callable keeps its state between calls, so each measurement builds
 * a fresh one.
 */
#include "plugins/common/dsp/filters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

using dsp::Biquad;
using dsp::SvfCoefficients;

// Sample rate passed to every designer, and assumed by `sine_gain` when it turns a frequency into
// samples per period.
constexpr float kRate = 48000.0f;
// 1/√2 in float. At this Q a second-order lowpass or highpass is 0.70710678 (−3 dB) at its cutoff,
// which the gain cases expect.
constexpr float kButterworthQ = 0.70710677f;

// Exact comparison, because the clamping tests need designs from a clamped input to be
// bit-identical to designs from the bound itself.
void expect_same(const SvfCoefficients& a, const SvfCoefficients& b, const std::string& name) {
    EXPECT_EQ(a.a1, b.a1) << name;
    EXPECT_EQ(a.a2, b.a2) << name;
    EXPECT_EQ(a.a3, b.a3) << name;
    EXPECT_EQ(a.m0, b.m0) << name;
    EXPECT_EQ(a.m1, b.m1) << name;
    EXPECT_EQ(a.m2, b.m2) << name;
}

// Also compares the states `s1` and `s2`. A freshly designed section must therefore come with zero
// state to match a literal with trailing zeros.
void expect_same(const Biquad& a, const Biquad& b, const std::string& name) {
    EXPECT_EQ(a.b0, b.b0) << name;
    EXPECT_EQ(a.b1, b.b1) << name;
    EXPECT_EQ(a.b2, b.b2) << name;
    EXPECT_EQ(a.a1, b.a1) << name;
    EXPECT_EQ(a.a2, b.a2) << name;
    EXPECT_EQ(a.s1, b.s1) << name;
    EXPECT_EQ(a.s2, b.s2) << name;
}

// Steady-state amplitude of a filter's answer to a unit sine, read by correlation over whole
// periods after the filter has settled.
double sine_gain(const std::function<float(float)>& filter, double freq_hz) {
    // Forty whole periods, rounded to samples. At 1000 Hz this is 40·48000/1000 = 1920 samples.
    // Where the count is not whole, the small leftover falls within the tolerances.
    const int period_count = 40;
    const int samples = int(std::lround(period_count * kRate / freq_hz));
    const double w = 2.0 * std::numbers::pi * freq_hz / kRate;
    // Four measuring lengths of warm-up let the start-up transient die away before anything is
    // read.
    for (int n = 0; n < 4 * samples; ++n) filter(float(std::sin(w * n)));
    double re = 0.0, im = 0.0;
    for (int n = 0; n < samples; ++n) {
        // The time index continues from the warm-up, so the sine stays phase-continuous with what
        // the filter has already seen.
        const double y = filter(float(std::sin(w * (n + 4 * samples))));
        re += y * std::sin(w * (n + 4 * samples));
        im += y * std::cos(w * (n + 4 * samples));
    }
    // For y = A·sin(wn+φ), the sums approach A·N/2·cos φ and A·N/2·sin φ. Their hypotenuse times
    // 2/N gives A, whatever the phase shift.
    return 2.0 * std::hypot(re, im) / samples;
}

std::function<float(float)> running(SvfCoefficients c) {
    // The two integrator states sit behind a `shared_ptr`. This lets the lambda's const call
    // operator change them, and every copy of the `std::function` shares one running state.
    auto state = std::make_shared<std::pair<float, float>>(0.0f, 0.0f);
    return [c, state](float x) { return dsp::svf_process(c, state->first, state->second, x); };
}

std::function<float(float)> running(Biquad b) {
    // The section is held by pointer because `process` updates `s1`/`s2`, which a const lambda
    // could not do to a by-value capture.
    auto section = std::make_shared<Biquad>(b);
    return [section](float x) { return section->process(x); };
}

double db_to_amplitude(double db) { return std::pow(10.0, db / 20.0); }

// The first part checks the three state coefficients within 1e-6, since the designer works in
// float. The table then checks the exact output-mix weights `m0`–`m2` for each response at k = 2.
TEST(SvfDesigners, MatchTheirFormulas) {
    // g = tan(pi * 1000 / 48000), k = 1 / 0.5, computed in double as the reference.
    const double g = std::tan(std::numbers::pi * 1000.0 / 48000.0);
    // k = 1/Q with Q = 0.5.
    const double k = 2.0;
    const double a1 = 1.0 / (1.0 + g * (g + k));
    const SvfCoefficients lp = dsp::svf_lowpass(kRate, 1000.0f, 0.5f);
    EXPECT_NEAR(lp.a1, a1, 1e-6);
    EXPECT_NEAR(lp.a2, g * a1, 1e-6);
    EXPECT_NEAR(lp.a3, g * g * a1, 1e-6);

    struct Case {
        const char* name;
        SvfCoefficients c;
        float m0, m1, m2;
    };
    // With k = 2, the highpass mix is 1, −k, −1 and the allpass mix is 1, −2k, 0. A shelf or bell
    // at 0 dB reduces to the plain input, 1, 0, 0.
    const Case cases[] = {
        {"lowpass", lp, 0.0f, 0.0f, 1.0f},
        {"highpass", dsp::svf_highpass(kRate, 1000.0f, 0.5f), 1.0f, -2.0f, -1.0f},
        {"allpass", dsp::svf_allpass(kRate, 1000.0f, 0.5f), 1.0f, -4.0f, 0.0f},
        {"shelf at 0 dB", dsp::svf_high_shelf(kRate, 1000.0f, 0.5f, 0.0f), 1.0f, 0.0f, 0.0f},
        {"bell at 0 dB", dsp::svf_bell(kRate, 1000.0f, 0.5f, 0.0f), 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.c.m0, c.m0) << c.name;
        EXPECT_EQ(c.c.m1, c.m1) << c.name;
        EXPECT_EQ(c.c.m2, c.m2) << c.name;
    }
}

TEST(SvfDesigners, ShelfAndBellUseTheGainTheirWay) {
    // A = 10^(dB/40). For 12 dB this is 10^0.3 ≈ 1.995, so A² is the full 12 dB amplitude ratio.
    const float a = std::pow(10.0f, 12.0f / 40.0f);
    const SvfCoefficients shelf = dsp::svf_high_shelf(kRate, 1000.0f, 0.5f, 12.0f);
    // Exact equality holds only while the designer evaluates these same float expressions in the
    // same order. Reordering its arithmetic can change the last bit and fail the test.
    EXPECT_EQ(shelf.m0, a * a);
    EXPECT_EQ(shelf.m1, 2.0f * (1.0f - a) * a);
    EXPECT_EQ(shelf.m2, 1.0f - a * a);
    // The shelf scales g by √A and keeps k = 2 from Q = 0.5. The ratio 1000/kRate is formed first,
    // as a float, before multiplying by π.
    const float g_shelf = std::tan(std::numbers::pi_v<float> * (1000.0f / kRate)) * std::sqrt(a);
    EXPECT_EQ(shelf.a1, 1.0f / (1.0f + g_shelf * (g_shelf + 2.0f)));

    const SvfCoefficients bell = dsp::svf_bell(kRate, 1000.0f, 0.5f, 12.0f);
    // The bell folds the gain into the damping instead, k = 1/(Q·A), and puts it only on the band
    // output through m1 = k(A²−1).
    const float k_bell = 1.0f / (0.5f * a);
    EXPECT_EQ(bell.m0, 1.0f);
    EXPECT_EQ(bell.m1, k_bell * (a * a - 1.0f));
    EXPECT_EQ(bell.m2, 0.0f);
}

TEST(SvfDesigners, ClampTheFrequencyRatioAndTheQ) {
    using Designer = std::function<SvfCoefficients(float hz, float q)>;
    struct Case {
        const char* name;
        Designer design;
    };
    const Case cases[] = {
        {"shelf", [](float hz, float q) { return dsp::svf_high_shelf(kRate, hz, q, 6.0f); }},
        {"bell", [](float hz, float q) { return dsp::svf_bell(kRate, hz, q, -6.0f); }},
        {"allpass", [](float hz, float q) { return dsp::svf_allpass(kRate, hz, q); }},
        {"lowpass", [](float hz, float q) { return dsp::svf_lowpass(kRate, hz, q); }},
        {"highpass", [](float hz, float q) { return dsp::svf_highpass(kRate, hz, q); }},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        // Frequencies clamp to [1e-6·rate, 0.49·rate]; 0.49·48000 = 23520 Hz. Values at or past
        // either end must give the same coefficients as the bound.
        expect_same(c.design(23520.0f, 1.0f), c.design(0.49f * kRate, 1.0f), name + " at 0.49");
        expect_same(c.design(30000.0f, 1.0f), c.design(23520.0f, 1.0f), name + " above 0.49");
        expect_same(c.design(0.0f, 1.0f), c.design(1e-6f * kRate, 1.0f), name + " at 0 Hz");
        expect_same(c.design(-50.0f, 1.0f), c.design(1e-6f * kRate, 1.0f), name + " below 0 Hz");
        // Q clamps up to 0.001, so zero or negative Q designs like Q = 0.001.
        expect_same(c.design(500.0f, 0.0f), c.design(500.0f, 0.001f), name + " at q 0");
        expect_same(c.design(500.0f, -3.0f), c.design(500.0f, 0.001f), name + " at q < 0");
    }
    // Confirms the Q floor numerically: k = 1/0.001 = 1000, and the highpass band weight is −k.
    EXPECT_FLOAT_EQ(dsp::svf_highpass(kRate, 500.0f, 0.0f).m1, -1000.0f);
}

// Two extra filters reuse the highpass state coefficients with masks that pick out only the band
// or only the low output. Their states track the highpass's own, because the masks change nothing
// but the output mix.
TEST(SvfProcess, HighpassIsInputMinusDampedBandMinusLow) {
    const SvfCoefficients hp = dsp::svf_highpass(kRate, 200.0f, kButterworthQ);
    const SvfCoefficients band_only = {hp.a1, hp.a2, hp.a3, 0.0f, 1.0f, 0.0f};
    const SvfCoefficients low_only = {hp.a1, hp.a2, hp.a3, 0.0f, 0.0f, 1.0f};
    float s[3][2] = {};
    const float k = 1.0f / kButterworthQ;
    for (int n = 0; n < 200; ++n) {
        // A slow sine plus an impulse every seventh sample, so the identity is checked through
        // transients as well as steady signal.
        const float x = std::sin(0.05f * float(n)) + (n % 7 == 0 ? 0.5f : 0.0f);
        const float y = dsp::svf_process(hp, s[0][0], s[0][1], x);
        const float band = dsp::svf_process(band_only, s[1][0], s[1][1], x);
        const float low = dsp::svf_process(low_only, s[2][0], s[2][1], x);
        EXPECT_NEAR(y, x - k * band - low, 1e-5f) << "sample " << n;
    }
}

// The state values below are twice the band and low outputs minus the old states, which are zero
// here: 2·0.25 = 0.5 and 2·0.125 = 0.25.
TEST(SvfProcess, FirstStepFromRest) {
    const SvfCoefficients c = {0.5f, 0.25f, 0.125f, 1.0f, 2.0f, 3.0f};
    float ic1eq = 0.0f, ic2eq = 0.0f;
    // d = 1, band = 0.25, low = 0.125; output 1 + 0.5 + 0.375.
    EXPECT_EQ(dsp::svf_process(c, ic1eq, ic2eq, 1.0f), 1.875f);
    EXPECT_EQ(ic1eq, 0.5f);
    EXPECT_EQ(ic2eq, 0.25f);
}

TEST(FilterResponses, HaveTheirDesignedGains) {
    struct Case {
        const char* name;
        std::function<float(float)> filter;
        double freq_hz;
        double gain;
        double tolerance;
    };
    // Each case calls `running` itself, so no two measurements share state. Stop-band, shelf and
    // peaking cases get looser tolerances. The lowpass at Q = 4 is expected to reach gain 4 at its
    // cutoff, and the allpass is measured off its centre to show its unit gain there too.
    const std::vector<Case> cases = {
        {"svf lowpass pass band", running(dsp::svf_lowpass(kRate, 2000.0f, kButterworthQ)), 50.0, 1.0, 1e-3},
        {"svf lowpass at cutoff", running(dsp::svf_lowpass(kRate, 2000.0f, kButterworthQ)), 2000.0, 0.70710678, 1e-3},
        {"svf highpass at cutoff", running(dsp::svf_highpass(kRate, 2000.0f, kButterworthQ)), 2000.0, 0.70710678, 1e-3},
        {"svf highpass stop band", running(dsp::svf_highpass(kRate, 2000.0f, kButterworthQ)), 50.0, 0.0, 2e-3},
        {"svf allpass", running(dsp::svf_allpass(kRate, 1000.0f, 2.0f)), 700.0, 1.0, 1e-3},
        {"svf bell at centre", running(dsp::svf_bell(kRate, 1000.0f, 1.0f, 9.0f)), 1000.0, db_to_amplitude(9.0), 2e-3},
        {"svf shelf high", running(dsp::svf_high_shelf(kRate, 500.0f, kButterworthQ, -6.0f)), 16000.0, db_to_amplitude(-6.0), 2e-3},
        {"svf shelf low", running(dsp::svf_high_shelf(kRate, 500.0f, kButterworthQ, -6.0f)), 20.0, 1.0, 2e-3},
        {"biquad lowpass at cutoff", running(dsp::biquad_lowpass(kRate, 1000.0f, kButterworthQ)), 1000.0, 0.70710678, 1e-3},
        {"biquad lowpass resonance", running(dsp::biquad_lowpass(kRate, 1000.0f, 4.0f)), 1000.0, 4.0, 5e-3},
        {"biquad highpass at cutoff", running(dsp::biquad_highpass(kRate, 1000.0f, kButterworthQ)), 1000.0, 0.70710678, 1e-3},
        {"biquad highpass pass band", running(dsp::biquad_highpass(kRate, 100.0f, kButterworthQ)), 8000.0, 1.0, 1e-3},
        {"biquad peaking at centre", running(dsp::biquad_peaking(kRate, 1000.0f, 1.0f, -12.0f)), 1000.0, db_to_amplitude(-12.0), 2e-3},
        {"biquad peaking far away", running(dsp::biquad_peaking(kRate, 1000.0f, 1.0f, -12.0f)), 20.0, 1.0, 3e-3},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(sine_gain(c.filter, c.freq_hz), c.gain, c.tolerance) << c.name;
    }
}

TEST(BiquadDesigners, MatchTheCookbook) {
    // w0 = 2π·f/fs, alpha = sin(w0)/(2Q). Every coefficient is divided by a0 = 1 + alpha, and the
    // trailing two zeros are the expected empty states.
    const float w0 = 2.0f * std::numbers::pi_v<float> * (1000.0f / kRate);
    const float s = std::sin(w0), c = std::cos(w0);
    const float alpha = s / (2.0f * 0.8f);
    const float a0 = 1.0f + alpha;
    const Biquad lp = dsp::biquad_lowpass(kRate, 1000.0f, 0.8f);
    expect_same(lp, {((1 - c) / 2) / a0, (1 - c) / a0, ((1 - c) / 2) / a0, (-2 * c) / a0, (1 - alpha) / a0, 0, 0}, "lowpass");
    const Biquad hp = dsp::biquad_highpass(kRate, 1000.0f, 0.8f);
    expect_same(hp, {((1 + c) / 2) / a0, -(1 + c) / a0, ((1 + c) / 2) / a0, (-2 * c) / a0, (1 - alpha) / a0, 0, 0}, "highpass");
    // The peaking design uses A = 10^(dB/40) and normalizes by a0 = 1 + alpha/A, not by 1 + alpha.
    const float a = std::pow(10.0f, 6.0f / 40.0f);
    const float pa0 = 1.0f + alpha / a;
    const Biquad pk = dsp::biquad_peaking(kRate, 1000.0f, 0.8f, 6.0f);
    expect_same(pk, {(1 + alpha * a) / pa0, (-2 * c) / pa0, (1 - alpha * a) / pa0, (-2 * c) / pa0, (1 - alpha / a) / pa0, 0, 0}, "peaking");
}

// At 0 dB A is 1, so numerator and denominator coincide. b0 = (1+alpha)/(1+alpha) comes out
// exactly 1, because alpha·1 and alpha/1 are exact in float.
TEST(BiquadDesigners, PeakingAtZeroDecibelsIsAnIdentity) {
    for (const float hz : {30.0f, 1000.0f, 15000.0f}) {
        const Biquad b = dsp::biquad_peaking(kRate, hz, 0.7f, 0.0f);
        EXPECT_EQ(b.b0, 1.0f) << hz;
        EXPECT_EQ(b.b1, b.a1) << hz;
        EXPECT_EQ(b.b2, b.a2) << hz;
    }
}

// The biquad lower bound is 1e-5·rate (0.48 Hz), ten times the state-variable designers' lower
// bound. The upper bound is the same 0.49·rate.
TEST(BiquadDesigners, ClampTheFrequencyRatio) {
    using Designer = std::function<Biquad(float hz)>;
    struct Case {
        const char* name;
        Designer design;
    };
    const Case cases[] = {
        {"peaking", [](float hz) { return dsp::biquad_peaking(kRate, hz, 0.7f, 3.0f); }},
        {"lowpass", [](float hz) { return dsp::biquad_lowpass(kRate, hz, 0.7f); }},
        {"highpass", [](float hz) { return dsp::biquad_highpass(kRate, hz, 0.7f); }},
    };
    for (const Case& c : cases) {
        const std::string name = c.name;
        expect_same(c.design(23520.0f), c.design(0.49f * kRate), name + " at 0.49");
        expect_same(c.design(40000.0f), c.design(23520.0f), name + " above 0.49");
        expect_same(c.design(0.0f), c.design(1e-5f * kRate), name + " at 0 Hz");
        expect_same(c.design(-1.0f), c.design(1e-5f * kRate), name + " below 0 Hz");
    }
}

TEST(BiquadProcess, RunsTransposedDirectFormTwo) {
    // Coefficients in the order b0, b1, b2, a1, a2, then the two states, starting at zero.
    Biquad b = {0.5f, 0.25f, 0.125f, -0.5f, 0.25f, 0.0f, 0.0f};
    struct Step {
        float x, y, s1, s2;
    };
    // y = b0 x + s1; s1 = b1 x - a1 y + s2; s2 = b2 x - a2 y.
    const Step steps[] = {
        {1.0f, 0.5f, 0.5f, 0.0f},
        {0.0f, 0.5f, 0.25f, -0.125f},
        {0.0f, 0.25f, 0.0f, -0.0625f},
    };
    // Steps run in order and each starts from the state the last left. For example, step two gives
    // y = 0 + 0.5, s1 = 0 − (−0.5)(0.5) + 0 = 0.25 and s2 = −0.25·0.5 = −0.125.
    for (const Step& s : steps) {
        EXPECT_EQ(b.process(s.x), s.y);
        EXPECT_EQ(b.s1, s.s1);
        EXPECT_EQ(b.s2, s.s2);
    }
}

TEST(KWeightingFilter, HasTheTabulatedCoefficientsAt48k) {
    // Two sections, a shelf then a high-pass, whose coefficients at 48 kHz must match the table
    // within 5e-8 and start with zero state. The high-pass numerator is 1, −2, 1 with no scaling.
    const dsp::KWeightingFilter k(48000.0f);
    struct Case {
        const char* name;
        double value, expected;
    };
    const Case cases[] = {
        {"shelf b0", k.high_shelf.b0, 1.53512486}, {"shelf b1", k.high_shelf.b1, -2.69169619},
        {"shelf b2", k.high_shelf.b2, 1.19839281}, {"shelf a1", k.high_shelf.a1, -1.69065929},
        {"shelf a2", k.high_shelf.a2, 0.73248077}, {"hp b0", k.high_pass.b0, 1.0},
        {"hp b1", k.high_pass.b1, -2.0},           {"hp b2", k.high_pass.b2, 1.0},
        {"hp a1", k.high_pass.a1, -1.99004745},    {"hp a2", k.high_pass.a2, 0.99007225},
        {"shelf s1", k.high_shelf.s1, 0.0},        {"shelf s2", k.high_shelf.s2, 0.0},
        {"hp s1", k.high_pass.s1, 0.0},            {"hp s2", k.high_pass.s2, 0.0},
    };
    for (const Case& c : cases) EXPECT_NEAR(c.value, c.expected, 5e-8) << c.name;
}

TEST(KWeightingFilter, BlocksDcAndLiftsHighFrequencies) {
    dsp::KWeightingFilter k(48000.0f);
    double y = 0.0;
    // One second of DC. The high-pass numerator sums to 1 − 2 + 1 = 0, so the output must settle
    // to zero.
    for (int n = 0; n < 48000; ++n) y = k.process(1.0);
    EXPECT_NEAR(y, 0.0, 1e-6);
    // A second instance, so the DC run's state does not affect the sine measurement.
    dsp::KWeightingFilter lifted(48000.0f);
    const double gain = sine_gain([&](float x) { return float(lifted.process(x)); }, 10000.0);
    EXPECT_NEAR(20.0 * std::log10(gain), 4.0, 0.1);
}

TEST(CrossoverFilter, UsesButterworthSectionsOfTheBiquadDesigns) {
    // Each band cascades two identical Butterworth sections, so each band's response is the square
    // of a single section's. The lower-frequency clamp matches the biquad designers'.
    const dsp::CrossoverFilter x(kRate, 250.0f);
    const Biquad lp = dsp::biquad_lowpass(kRate, 250.0f, kButterworthQ);
    const Biquad hp = dsp::biquad_highpass(kRate, 250.0f, kButterworthQ);
    expect_same(x.low[0], lp, "low 0");
    expect_same(x.low[1], lp, "low 1");
    expect_same(x.high[0], hp, "high 0");
    expect_same(x.high[1], hp, "high 1");
    const dsp::CrossoverFilter clamped(kRate, 0.0f);
    expect_same(clamped.low[0], dsp::biquad_lowpass(kRate, 1e-5f * kRate, kButterworthQ), "0 Hz");
}

TEST(CrossoverFilter, BandsAreHalfAtTheSplitAndSumFlat) {
    struct Case {
        double freq_hz;
        double low, high;  // expected band amplitudes; nan: not checked
    };
    // Cascading squares the −3 dB point, 0.7071² = 0.5, so both bands are half amplitude at the
    // 500 Hz split. A NaN entry skips that band's check while the sum is still checked.
    const Case cases[] = {
        {500.0, 0.5, 0.5}, {40.0, 1.0, NAN}, {12000.0, NAN, 1.0}, {150.0, NAN, NAN}, {3000.0, NAN, NAN},
    };
    for (const Case& c : cases) {
        // Three filters because each `sine_gain` run advances the state it uses.
        dsp::CrossoverFilter lo(kRate, 500.0f), hi(kRate, 500.0f), sum(kRate, 500.0f);
        const double low = sine_gain([&](float x) { return lo.process(x).low; }, c.freq_hz);
        const double high = sine_gain([&](float x) { return hi.process(x).high; }, c.freq_hz);
        // Band outputs are added sample by sample before measuring, so the check covers phase as
        // well as magnitude: the sum must stay at unit gain.
        const double both = sine_gain([&](float x) {
            const dsp::CrossoverBands b = sum.process(x);
            return b.low + b.high;
        }, c.freq_hz);
        if (!std::isnan(c.low)) {
            EXPECT_NEAR(low, c.low, 2e-3) << c.freq_hz << " Hz low";
        }
        if (!std::isnan(c.high)) {
            EXPECT_NEAR(high, c.high, 2e-3) << c.freq_hz << " Hz high";
        }
        EXPECT_NEAR(both, 1.0, 2e-3) << c.freq_hz << " Hz sum";
    }
}

TEST(CrossoverFilter, SetFrequencyKeepsStatesAndResetKeepsCoefficients) {
    dsp::CrossoverFilter x(kRate, 300.0f);
    // Runs a sine through first so the states are non-zero, which makes "states kept"
    // distinguishable from "states cleared".
    for (int n = 0; n < 100; ++n) x.process(std::sin(0.01f * float(n)));
    // Copy of the tuned filter taken before retuning, for comparing the states afterwards.
    const dsp::CrossoverFilter before = x;
    // `set_frequency` replaces only the coefficients. `reset` later clears only the states, so the
    // retuned coefficients survive it.
    x.set_frequency(kRate, 1200.0f);
    const Biquad lp = dsp::biquad_lowpass(kRate, 1200.0f, kButterworthQ);
    const Biquad hp = dsp::biquad_highpass(kRate, 1200.0f, kButterworthQ);
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        expect_same(x.low[i], {lp.b0, lp.b1, lp.b2, lp.a1, lp.a2, before.low[i].s1, before.low[i].s2}, "low " + n);
        expect_same(x.high[i], {hp.b0, hp.b1, hp.b2, hp.a1, hp.a2, before.high[i].s1, before.high[i].s2}, "high " + n);
        EXPECT_NE(x.low[i].s1, 0.0f) << n;
    }
    x.reset();
    for (int i = 0; i < 2; ++i) {
        const std::string n = std::to_string(i);
        expect_same(x.low[i], lp, "reset low " + n);
        expect_same(x.high[i], hp, "reset high " + n);
    }
}

}  // namespace
