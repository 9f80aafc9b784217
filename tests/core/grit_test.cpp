/*
 * Checks grit_step, the per-sample noise burst, against the pieces it is built from: the highpass
 * it designs with dsp::svf_highpass, the noise it draws with grit_noise, and the window it opens
 * over the cycle's phase. Each test starts from default Settings and a GritInput at 48 kHz and 100
 * Hz and changes one thing. It then compares the returned value and the GritState fields, exactly
 * or within a small tolerance. warmed_state gives a state with a nonzero history, so that a state
 * left unchanged can be told apart from one that never ran.
 */
#include "plugins/velto/core/grit.h"

#include "plugins/velto/core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace {

using velto::GritInput;
using velto::GritState;
using velto::Settings;

constexpr float kRate = 48000.0f;
// The Q that every expected filter is designed with; the comparisons are exact, so grit_step has
// to use this same value.
constexpr float kQ = 0.70710677f;

// Phase is the fraction of the current cycle. Envelope 0.25 and engage 1 are the baseline that the
// level tests scale from, and random key 0 fixes the noise sequence.
GritInput input(float phase, size_t step = 0) {
    return {.sample_rate = kRate, .random_key = 0, .envelope = 0.25f, .engage = 1.0f,
            .freq_hz = 100.0f, .phase = phase, .step = step};
}

bool same_filter(const dsp::SvfCoefficients& a, const dsp::SvfCoefficients& b) {
    return a.a1 == b.a1 && a.a2 == b.a2 && a.a3 == b.a3 && a.m0 == b.m0 && a.m1 == b.m1 && a.m2 == b.m2;
}

bool same_state(const GritState& a, const GritState& b) {
    return a.noise_counter == b.noise_counter && same_filter(a.filter, b.filter) &&
           a.ic1eq == b.ic1eq && a.ic2eq == b.ic2eq && a.refresh == b.refresh;
}

// A state that has run for a while, so that "unchanged" means something.
GritState warmed_state(const Settings& s) {
    GritState state;
    // At 100 Hz a cycle is 480 samples, so phase n/480 covers its first 21 samples, which is past
    // the first redesign on the 17th.
    for (int n = 0; n < 21; ++n) velto::grit_step(state, s, input(float(n) / 480.0f));
    return state;
}

TEST(GritStep, IsOffAndLeavesTheStateWhenDisabled) {
    struct Case {
        const char* name;
        std::function<void(Settings&, GritInput&)> change;
    };
    // Each case turns the burst off in a different way: no frequency, a level at or below the −60
    // dB floor, or the current step's pattern switch set off.
    const Case cases[] = {
        {"no frequency", [](Settings&, GritInput& in) { in.freq_hz = 0.0f; }},
        {"grit level -60", [](Settings& s, GritInput&) { s.grit_level = -60.0f; }},
        {"grit level below -60", [](Settings& s, GritInput&) { s.grit_level = -70.0f; }},
        {"switch off", [](Settings& s, GritInput& in) { s.grit[5] = false; in.step = 5; }},
    };
    for (const Case& c : cases) {
        Settings s = Settings::defaults();
        GritInput in = input(0.15f);
        const GritState before = warmed_state(s);
        c.change(s, in);
        GritState state = before;
        EXPECT_EQ(velto::grit_step(state, s, in), 0.0f) << c.name;
        EXPECT_TRUE(same_state(state, before)) << c.name;
    }
}

TEST(GritStep, FirstSampleDesignsTheFilterAndDrawsNoiseOne) {
    Settings s = Settings::defaults();
    s.position = 0.0f;
    s.length = 50.0f;
    s.grit_level = -6.0f;
    GritState state;
    GritInput in = input(0.25f);
    in.random_key = 7;
    in.engage = 0.5f;
    // Traced: the default tone gives a cutoff of 12 × 100 Hz = 1200 Hz. The result is level ×
    // engage × √envelope × window × filtered noise = 10^(−6/20) × 0.5 × 0.5 × 1 × y.
    const float g = velto::grit_step(state, s, in);

    const dsp::SvfCoefficients filter = dsp::svf_highpass(kRate, 12.0f * 100.0f, kQ);
    EXPECT_TRUE(same_filter(state.filter, filter));
    // After the first sample, 15 enabled samples remain before the next redesign, and the first
    // noise draw is number 1, not 0.
    EXPECT_EQ(state.refresh, 15u);
    EXPECT_EQ(state.noise_counter, 1u);
    float ic1eq = 0.0f, ic2eq = 0.0f;
    const float y = dsp::svf_process(filter, ic1eq, ic2eq, velto::grit_noise(7, 1));
    EXPECT_EQ(state.ic1eq, ic1eq);
    EXPECT_EQ(state.ic2eq, ic2eq);
    // A quarter cycle into a half-cycle window is its peak, w = 1.
    const float level = std::pow(10.0f, -6.0f / 20.0f);
    EXPECT_FLOAT_EQ(g, level * 0.5f * y * 0.5f);
}

TEST(GritStep, RedesignsEverySixteenEnabledSamplesKeepingTheFilterState) {
    Settings s = Settings::defaults();
    GritState state;
    velto::grit_step(state, s, input(0.0f));
    const dsp::SvfCoefficients first = state.filter;
    s.tone = 40.0f;
    // Samples 1 to 15 keep the first design even though the tone is now 40, and they count refresh
    // down from 15 to 0.
    for (int n = 1; n < 16; ++n) {
        velto::grit_step(state, s, input(float(n) / 480.0f));
        ASSERT_TRUE(same_filter(state.filter, first)) << "sample " << n;
    }
    EXPECT_EQ(state.refresh, 0u);
    // Disabled samples do not count toward the interval.
    s.grit_level = -60.0f;
    // A disabled sample changes no state, so it neither counts down nor draws noise.
    velto::grit_step(state, s, input(0.1f));
    s.grit_level = -9.0f;
    EXPECT_TRUE(same_filter(state.filter, first));

    float ic1eq = state.ic1eq, ic2eq = state.ic2eq;
    const dsp::SvfCoefficients redesign = dsp::svf_highpass(kRate, 4000.0f, kQ);
    // The next enabled sample redesigns at 40 × 100 = 4000 Hz and draws noise 17 (1 on the first
    // sample, then 15, then this one). It runs that noise through the existing integrator state,
    // not a cleared one.
    dsp::svf_process(redesign, ic1eq, ic2eq, velto::grit_noise(0, 17));
    velto::grit_step(state, s, input(0.5f));
    EXPECT_TRUE(same_filter(state.filter, redesign));
    EXPECT_EQ(state.refresh, 15u);
    EXPECT_EQ(state.ic1eq, ic1eq);
    EXPECT_EQ(state.ic2eq, ic2eq);
}

TEST(GritStep, LimitsTheCutoffToJustBelowNyquist) {
    Settings s = Settings::defaults();
    s.tone = 64.0f;
    GritState state;
    GritInput in = input(0.5f);
    in.freq_hz = 400.0f;  // asks for 25600 Hz
    velto::grit_step(state, s, in);
    // 64 × 400 Hz asks for 25600 Hz, which is above the 24 kHz Nyquist, so the design is clamped
    // to 21600 Hz, 0.45 of the rate.
    EXPECT_TRUE(same_filter(state.filter, dsp::svf_highpass(kRate, 21600.0f, kQ)));
}

TEST(GritStep, SoundsOnlyInsideItsWindow) {
    struct Case {
        const char* name;
        float position, length, phase;
        float window;  // expected w; 0 outside
    };
    // Position and length are percent of a cycle. 0 and 50 open the window from phase 0 to 0.5
    // with its peak at 0.25. 90 and 20 open it from 0.9 across the wrap to 0.1, with its peak at
    // phase 0. The default burst, 10 and 12, spans 0.10 to 0.22 and peaks at 0.16.
    const Case cases[] = {
        {"start of window", 0.0f, 50.0f, 0.0f, 0.0f},
        {"peak at a quarter cycle", 0.0f, 50.0f, 0.25f, 1.0f},
        {"an eighth", 0.0f, 50.0f, 0.125f, 0.5f},
        {"end of half window", 0.0f, 50.0f, 0.5f, 0.0f},
        {"second half", 0.0f, 50.0f, 0.75f, 0.0f},
        {"wrapping, before the boundary", 90.0f, 20.0f, 0.95f, 0.5f},
        {"wrapping, at the boundary", 90.0f, 20.0f, 0.0f, 1.0f},
        {"wrapping, after the boundary", 90.0f, 20.0f, 0.05f, 0.5f},
        {"wrapping, past the end", 90.0f, 20.0f, 0.15f, 0.0f},
        {"wrapping, before the start", 90.0f, 20.0f, 0.85f, 0.0f},
        {"default burst middle", 10.0f, 12.0f, 0.16f, 1.0f},
    };
    for (const Case& c : cases) {
        Settings s = Settings::defaults();
        s.position = c.position;
        s.length = c.length;
        // 0 dB and envelope 1 make the level factor 1, so g is just the window times the filtered
        // noise.
        s.grit_level = 0.0f;
        GritState state;
        GritInput in = input(c.phase);
        in.envelope = 1.0f;
        const float g = velto::grit_step(state, s, in);
        // The filter and the noise run whether or not the window is open.
        EXPECT_EQ(state.noise_counter, 1u) << c.name;
        float ic1eq = 0.0f, ic2eq = 0.0f;
        const float y = dsp::svf_process(state.filter, ic1eq, ic2eq, velto::grit_noise(0, 1));
        EXPECT_NEAR(g, c.window * y, 1e-5f) << c.name;
        if (c.window == 0.0f) {
            EXPECT_EQ(g, 0.0f) << c.name;
        }
    }
}

TEST(GritStep, FollowsTheInputLevelAndEngage) {
    struct Case {
        const char* name;
        float envelope, engage, grit_level;
        float scale;  // relative to envelope 1, engage 1, 0 dB
    };
    // The envelope is a power, and its square root scales the level, so 0.25 gives 0.5.
    const Case cases[] = {
        {"silence", 0.0f, 1.0f, 0.0f, 0.0f},
        {"quarter power is half level", 0.25f, 1.0f, 0.0f, 0.5f},
        {"disengaged", 1.0f, 0.0f, 0.0f, 0.0f},
        {"half engaged", 1.0f, 0.5f, 0.0f, 0.5f},
        {"-20 dB", 1.0f, 1.0f, -20.0f, 0.1f},
    };
    Settings reference_settings = Settings::defaults();
    reference_settings.grit_level = 0.0f;
    GritState reference_state;
    GritInput reference_in = input(0.16f);
    reference_in.envelope = 1.0f;
    // Phase 0.16 is the peak of the default window, so the reference is the full burst for this
    // noise draw.
    const float reference = velto::grit_step(reference_state, reference_settings, reference_in);
    ASSERT_NE(reference, 0.0f);
    for (const Case& c : cases) {
        Settings s = Settings::defaults();
        s.grit_level = c.grit_level;
        GritState state;
        GritInput in = input(0.16f);
        in.envelope = c.envelope;
        in.engage = c.engage;
        EXPECT_NEAR(velto::grit_step(state, s, in), c.scale * reference, 1e-6f) << c.name;
        EXPECT_EQ(state.noise_counter, 1u) << c.name;
    }
}

TEST(GritStep, SameKeyGivesTheSameBurstAndOtherKeysDiffer) {
    Settings s = Settings::defaults();
    GritState a, b, c;
    int differing = 0;
    // One 100 Hz cycle. a and b share key 0 and must match exactly. c uses key 1 and must differ
    // in more than 40 samples; the bound is loose because samples outside the window are zero
    // under either key.
    for (int n = 0; n < 480; ++n) {
        GritInput in = input(float(n) / 480.0f);
        const float ga = velto::grit_step(a, s, in);
        ASSERT_EQ(velto::grit_step(b, s, in), ga) << n;
        in.random_key = 1;
        differing += velto::grit_step(c, s, in) != ga;
    }
    EXPECT_GT(differing, 40);
}

TEST(GritState, RestartAndResetClearWhatTheyShould) {
    const GritState warmed = warmed_state(Settings::defaults());
    ASSERT_NE(warmed.ic1eq, 0.0f);
    GritState restarted = warmed;
    // restart sets the noise counter and the refresh countdown back to 0, while the integrators
    // and the coefficients carry on.
    restarted.restart();
    EXPECT_EQ(restarted.noise_counter, 0u);
    EXPECT_EQ(restarted.refresh, 0u);
    EXPECT_EQ(restarted.ic1eq, warmed.ic1eq);
    EXPECT_EQ(restarted.ic2eq, warmed.ic2eq);
    EXPECT_TRUE(same_filter(restarted.filter, warmed.filter));
    GritState reset = warmed;
    // reset also clears the integrators; neither call touches the coefficients.
    reset.reset();
    EXPECT_EQ(reset.noise_counter, 0u);
    EXPECT_EQ(reset.refresh, 0u);
    EXPECT_EQ(reset.ic1eq, 0.0f);
    EXPECT_EQ(reset.ic2eq, 0.0f);
    EXPECT_TRUE(same_filter(reset.filter, warmed.filter));
    // The coefficients a default GritState holds before any design.
    EXPECT_TRUE(same_filter(GritState{}.filter, {1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f}));
}

}  // namespace
