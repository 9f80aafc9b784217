#include "plugins/velto/core/random.h"

#include <algorithm>
#include <cmath>

namespace velto {
namespace {

constexpr uint64_t kKeyMultiplier = 0xBF58476D1CE4E5B9ull;
constexpr uint64_t kLaneMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kCounterMultiplier = 0x534126EC4CC447ACull;
constexpr uint64_t kDrawMultiplier = 0x94D049BB133111EBull;

constexpr float kSqrt3 = 1.7320508f;
constexpr float kUnitScale = 1.0f / 16777216.0f;  // 2^-24
constexpr float kDeviateLimit = 3.0f;

float clamped_deviate(uint64_t key, uint64_t lane, uint64_t cycle) {
    return std::clamp(random_deviate(key, lane, cycle), -kDeviateLimit, kDeviateLimit);
}

}  // namespace

float random_unit(uint64_t key, uint64_t lane, uint64_t counter, uint64_t draw) {
    uint64_t z = key * kKeyMultiplier + lane * kLaneMultiplier + counter * kCounterMultiplier +
                 draw * kDrawMultiplier;
    z = (z ^ (z >> 30)) * kKeyMultiplier;
    z = (z ^ (z >> 27)) * kDrawMultiplier;
    // The finaliser's last step, z ^ (z >> 31), leaves the top 24 bits as they are.
    return float(z >> 40) * kUnitScale;
}

float random_deviate(uint64_t key, uint64_t lane, uint64_t counter) {
    const float u0 = random_unit(key, lane, counter, 0);
    const float u1 = random_unit(key, lane, counter, 1);
    const float u2 = random_unit(key, lane, counter, 2);
    const float u3 = random_unit(key, lane, counter, 3);
    return (((u1 + u0) + u2) + u3 - 2.0f) * kSqrt3;
}

float grit_noise(uint64_t key, uint64_t draw) {
    const float u = random_unit(key, LANE_GRIT_NOISE, 0, draw);
    return (2.0f * u - 1.0f) * kSqrt3;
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
    return {
        level_jitter_factor(key, cycle, settings.level_jitter),
        level_jitter_factor(key, cycle + 1, settings.level_jitter),
        timing_jitter_periods(key, cycle, settings.time_jitter) * period_samples,
        timing_jitter_periods(key, cycle + 1, settings.time_jitter) * period_samples,
    };
}

}  // namespace velto
