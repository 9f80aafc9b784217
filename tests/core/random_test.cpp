/*
 * Tests a stateless, counter-based random source. random_unit maps a key, a lane, a counter and a
 * draw index to a float in [0, 1) on a 2^-24 grid. random_deviate sums four such draws into a
 * deviate with mean 0 and variance 1. The CycleJitter tests check that cycle_jitter turns the lane
 * 1 and lane 2 deviates of one cycle, and of the next, into a level factor and a timing offset,
 * each clamped at three deviations. The GritNoise test ties grit_noise to lane 3. Fixed expected
 * values pin the exact output, so any change to the mixing fails here.
 */
#include "plugins/velto/core/random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>

namespace {

using velto::random_deviate;
using velto::random_unit;

// This is 2^24: multiplying a unit value by it turns its 24 fraction bits into a whole number.
constexpr float kTwoTo24 = 16777216.0f;

TEST(RandomUnit, HasTheKnownTopBits) {
    struct Case {
        uint64_t key, lane, counter, draw;
        uint32_t top_bits;
    };
    const Case cases[] = {
        {0, 1, 0, 0, 0xE220A8},
        {0, 3, 0, 1, 0xC3FB4D},
    };
    for (const Case& c : cases) {
        const float u = random_unit(c.key, c.lane, c.counter, c.draw);
        // The truncating cast is exact because every value is a multiple of 2^-24, as the next
        // test checks.
        EXPECT_EQ(uint32_t(u * kTwoTo24), c.top_bits) << c.key << " " << c.lane << " " << c.counter << " " << c.draw;
    }
    // The first case is checked again as a float, through gtest's comparison within four ulps.
    EXPECT_FLOAT_EQ(random_unit(0, 1, 0, 0), 0.8833108f);
}

TEST(RandomUnit, IsAMultipleOfTwoToTheMinus24InTheUnitInterval) {
    for (uint64_t counter = 0; counter < 20000; ++counter) {
        for (uint64_t lane = 1; lane <= 3; ++lane) {
            // Key, counter and draw vary together, with key 7919 times the counter and draw 0 to
            // 4, giving 60000 calls on distinct inputs.
            const float u = random_unit(counter * 7919, lane, counter, counter % 5);
            ASSERT_GE(u, 0.0f);
            ASSERT_LT(u, 1.0f);
            const float scaled = u * kTwoTo24;
            // A product with no fractional part shows that the value lies on the 2^-24 grid.
            ASSERT_EQ(scaled, std::floor(scaled));
        }
    }
}

TEST(RandomUnit, IsAPureFunctionOfItsFourInputs) {
    // Equal inputs must give equal bits, and changing any single one of the four inputs must
    // change the value.
    EXPECT_EQ(random_unit(5, 2, 9, 1), random_unit(5, 2, 9, 1));
    EXPECT_NE(random_unit(5, 2, 9, 1), random_unit(6, 2, 9, 1));
    EXPECT_NE(random_unit(5, 2, 9, 1), random_unit(5, 1, 9, 1));
    EXPECT_NE(random_unit(5, 2, 9, 1), random_unit(5, 2, 8, 1));
    EXPECT_NE(random_unit(5, 2, 9, 1), random_unit(5, 2, 9, 2));
}

TEST(RandomDeviate, HasTheKnownValues) {
    struct Case {
        uint64_t key, lane, counter;
        float value;
    };
    const Case cases[] = {
        {0, 1, 0, 0.089762f}, {0, 1, 1, 1.068103f}, {0, 2, 0, 1.025835f},
        {0, 2, 1, 0.295053f}, {1, 1, 0, -0.900455f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(random_deviate(c.key, c.lane, c.counter), c.value, 2e-6f)
            << c.key << " " << c.lane << " " << c.counter;
    }
}

TEST(RandomDeviate, SumsItsFourDrawsInOrder) {
    const float u[4] = {random_unit(3, 2, 17, 0), random_unit(3, 2, 17, 1), random_unit(3, 2, 17, 2),
                        random_unit(3, 2, 17, 3)};
    // The order of addition (u1, u0, u2, u3) matters, because float addition is not associative
    // and EXPECT_EQ needs identical bits. Four uniforms sum to mean 2 and variance 4/12, so
    // subtracting 2 and scaling by root three gives mean 0 and variance 1.
    EXPECT_EQ(random_deviate(3, 2, 17), (((u[1] + u[0]) + u[2]) + u[3] - 2.0f) * 1.7320508f);
}

TEST(RandomDeviate, HasMeanZeroAndVarianceOneWithinTwoRootThree) {
    const int n = 200000;
    double sum = 0.0, squares = 0.0;
    for (int i = 0; i < n; ++i) {
        const float d = random_deviate(0, 1, uint64_t(i));
        // Each uniform lies in [0, 1), so the centred sum lies in [-2, 2) and the deviate never
        // exceeds 2·√3 ≈ 3.464 in size.
        ASSERT_LE(std::fabs(d), 2.0f * 1.7320508f);
        sum += d;
        squares += double(d) * d;
    }
    const double mean = sum / n;
    EXPECT_NEAR(mean, 0.0, 0.01);
    // The variance is E[d²] minus the squared mean, over 200000 deviates.
    EXPECT_NEAR(squares / n - mean * mean, 1.0, 0.01);
}

// The first cycle whose deviate lies beyond `beyond`, on its side of 0.
std::optional<uint64_t> cycle_beyond(uint64_t key, uint64_t lane, float beyond) {
    // The search stops after five million cycles; a nullopt then makes the caller's ASSERT fail
    // instead of looping forever.
    for (uint64_t c = 0; c < 5000000; ++c) {
        const float d = random_deviate(key, lane, c);
        // The sign of beyond picks the side: 3 asks for d > 3, and -3 asks for d < -3.
        if (beyond > 0 ? d > beyond : d < beyond) return c;
    }
    return std::nullopt;
}

TEST(CycleJitter, ZeroAmountsGiveExactIdentity) {
    velto::Settings s = velto::Settings::defaults();
    s.level_jitter = 0.0f;
    s.time_jitter = 0.0f;
    for (uint64_t cycle = 0; cycle < 1000; ++cycle) {
        const velto::CycleJitter j = velto::cycle_jitter(cycle % 3, cycle, s, 480.0f);
        ASSERT_EQ(j.level_current, 1.0f) << cycle;
        ASSERT_EQ(j.level_next, 1.0f) << cycle;
        ASSERT_EQ(j.offset_current, 0.0f) << cycle;
        // With both amounts at zero, every key and cycle gives a level factor of exactly 10^0 = 1
        // and offsets of exactly 0.
        ASSERT_EQ(j.offset_next, 0.0f) << cycle;
    }
}

TEST(CycleJitter, FollowsTheDeviatesOfThisCycleAndTheNext) {
    velto::Settings s = velto::Settings::defaults();
    s.level_jitter = 2.5f;
    s.time_jitter = 7.0f;
    const float period = 1234.5f;
    for (uint64_t cycle = 0; cycle < 50; ++cycle) {
        const uint64_t key = cycle % 4;
        const velto::CycleJitter j = velto::cycle_jitter(key, cycle, s, period);
        const float level_g = random_deviate(key, 1, cycle);
        const float level_g_next = random_deviate(key, 1, cycle + 1);
        const float time_g = random_deviate(key, 2, cycle);
        const float time_g_next = random_deviate(key, 2, cycle + 1);
        // None of these 200 deviates passes 3, so no clamping is involved.
        EXPECT_EQ(j.level_current, std::pow(10.0f, 2.5f * level_g / 20.0f)) << cycle;
        EXPECT_EQ(j.level_next, std::pow(10.0f, 2.5f * level_g_next / 20.0f)) << cycle;
        EXPECT_EQ(j.offset_current, time_g * 7.0f * 0.01f * period) << cycle;
        EXPECT_EQ(j.offset_next, time_g_next * 7.0f * 0.01f * period) << cycle;
        // This cycle's next values must equal the following cycle's current ones bit for bit, so
        // the crossfades meet at the cycle boundary.
        const velto::CycleJitter following = velto::cycle_jitter(key, cycle + 1, s, period);
        EXPECT_EQ(following.level_current, j.level_next) << cycle;
        EXPECT_EQ(following.offset_current, j.offset_next) << cycle;
    }
    // A period of 0, as used when no note plays, gives zero offsets whatever the deviates are.
    const velto::CycleJitter no_note = velto::cycle_jitter(0, 0, s, 0.0f);
    EXPECT_EQ(no_note.offset_current, 0.0f);
    EXPECT_EQ(no_note.offset_next, 0.0f);
}

TEST(CycleJitter, ClampsDeviatesAtThree) {
    velto::Settings s = velto::Settings::defaults();
    s.level_jitter = 6.0f;
    s.time_jitter = 10.0f;
    const float period = 1600.0f;  // 30 Hz at 48 kHz
    struct Case {
        const char* name;
        uint64_t lane;
        float beyond;
    };
    const Case cases[] = {{"level high", 1, 3.0f}, {"level low", 1, -3.0f},
                          {"time high", 2, 3.0f},  {"time low", 2, -3.0f}};
    for (const Case& c : cases) {
        const std::optional<uint64_t> cycle = cycle_beyond(0, c.lane, c.beyond);
        ASSERT_TRUE(cycle.has_value()) << c.name;
        const velto::CycleJitter j = velto::cycle_jitter(0, *cycle, s, period);
        if (c.lane == 1) {
            // A deviate beyond 3 acts as exactly ±3. Here 6 dB × 3 = 18 dB, so 10^(18/20) ≈ 7.943,
            // and -18 dB gives ≈ 0.1259.
            EXPECT_EQ(j.level_current, std::pow(10.0f, 6.0f * c.beyond / 20.0f)) << c.name;
            EXPECT_NEAR(j.level_current, c.beyond > 0 ? 7.943282f : 0.125893f, 1e-5f) << c.name;
        } else {
            // 3 × 10 % × 1600 samples gives an offset of 480 samples.
            EXPECT_EQ(j.offset_current, c.beyond * 10.0f * 0.01f * period) << c.name;
            EXPECT_NEAR(j.offset_current, c.beyond > 0 ? 480.0f : -480.0f, 1e-3f) << c.name;
        }
    }
}

TEST(CycleJitter, KeyZeroRepeatsAndOtherKeysDiffer) {
    velto::Settings s = velto::Settings::defaults();
    int differing = 0;
    for (uint64_t cycle = 0; cycle < 32; ++cycle) {
        const velto::CycleJitter a = velto::cycle_jitter(0, cycle, s, 480.0f);
        const velto::CycleJitter b = velto::cycle_jitter(0, cycle, s, 480.0f);
        EXPECT_EQ(a.level_current, b.level_current);
        EXPECT_EQ(a.offset_current, b.offset_current);
        const velto::CycleJitter c = velto::cycle_jitter(2, cycle, s, 480.0f);
        differing += (c.level_current != a.level_current) + (c.offset_current != a.offset_current);
    }
    // 64 is 32 cycles × 2 fields, so key 2 must differ from key 0 in both level and offset in
    // every cycle checked.
    EXPECT_EQ(differing, 64);
}

TEST(GritNoise, IsTheCentredScaledUnitOfLaneThree) {
    for (uint64_t draw = 1; draw < 100; ++draw) {
        const float u = random_unit(4, 3, 0, draw);
        // 2u − 1 is uniform on [−1, 1) with variance 1/3, so scaling by root three gives unit
        // variance. The draw comes from lane 3 at counter 0.
        EXPECT_EQ(velto::grit_noise(4, draw), (2.0f * u - 1.0f) * 1.7320508f) << draw;
    }
    // grit_noise(0, 1) draws random_unit(0, 3, 0, 1), whose top bits the first test pins, so the
    // two tests agree.
    EXPECT_NEAR(velto::grit_noise(0, 1), (2.0f * float(0xC3FB4D) / kTwoTo24 - 1.0f) * 1.7320508f, 1e-7f);
}

}  // namespace
