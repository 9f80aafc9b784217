/*
 * Turns the counter-based units into clamped per-cycle level and timing jitter, computing both the
 * current and the next cycle's values from the cycle number alone.
 */
#include "plugins/velto/core/random.h"

#include <algorithm>
#include <cmath>

namespace velto {
namespace {

constexpr float kDeviateLimit = 3.0f;

float clamped_deviate(uint64_t key, uint64_t lane, uint64_t cycle) {
    // The deviate reaches about plus or minus 3.46, so the clamp trims only the outer tails.
    return std::clamp(random_deviate(key, lane, cycle), -kDeviateLimit, kDeviateLimit);
}

}  // namespace

float random_deviate(uint64_t key, uint64_t lane, uint64_t counter) {
    const float u0 = random_unit(key, lane, counter, 0);
    const float u1 = random_unit(key, lane, counter, 1);
    const float u2 = random_unit(key, lane, counter, 2);
    const float u3 = random_unit(key, lane, counter, 3);
    // Four units have mean 2 and variance 1/3; removing 2 and scaling by sqrt(3) gives variance 1.
    return (((u1 + u0) + u2) + u3 - 2.0f) * RANDOM_SQRT3;
}

float level_jitter_factor(uint64_t key, uint64_t cycle, float level_jitter_db) {
    const float g = clamped_deviate(key, LANE_LEVEL_JITTER, cycle);
    return std::pow(10.0f, level_jitter_db * g / 20.0f);
}

float timing_jitter_periods(uint64_t key, uint64_t cycle, float time_jitter_pct) {
    const float g = clamped_deviate(key, LANE_TIME_JITTER, cycle);
    return g * time_jitter_pct * 0.01f;
}

CycleJitter cycle_jitter(uint64_t key, uint64_t cycle, const Settings& settings,
                         float period_samples) {
    // The next cycle's values use cycle + 1, so they equal what that cycle later computes as its
    // current ones.
    return {
        level_jitter_factor(key, cycle, settings.level_jitter),
        level_jitter_factor(key, cycle + 1, settings.level_jitter),
        timing_jitter_periods(key, cycle, settings.time_jitter) * period_samples,
        timing_jitter_periods(key, cycle + 1, settings.time_jitter) * period_samples,
    };
}

}  // namespace velto
