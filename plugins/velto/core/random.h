#pragma once
// Counter-based random numbers: a pure function of (key, lane, counter, draw), so any cycle's
// values can be computed at any sample of it, and the next cycle's in advance, with no sequence
// kept. The key is the note's random key, the counter the cycle number (or 0 for grit noise).
//
//   z = key K + lane L + counter C + draw D (mod 2^64), SplitMix64's finaliser, top 24 bits / 2^24
//   deviate = (u1 + u0 + u2 + u3 - 2) * sqrt(3): mean 0, variance 1, within +-2 sqrt(3)

#include "plugins/velto/core/settings.h"

#include <cstdint>

namespace velto {

inline constexpr uint64_t LANE_LEVEL_JITTER = 1;
inline constexpr uint64_t LANE_TIME_JITTER = 2;
inline constexpr uint64_t LANE_GRIT_NOISE = 3;

inline constexpr uint64_t RANDOM_KEY_MULTIPLIER = 0xBF58476D1CE4E5B9ull;
inline constexpr uint64_t RANDOM_LANE_MULTIPLIER = 0x9E3779B97F4A7C15ull;
inline constexpr uint64_t RANDOM_COUNTER_MULTIPLIER = 0x534126EC4CC447ACull;
inline constexpr uint64_t RANDOM_DRAW_MULTIPLIER = 0x94D049BB133111EBull;
inline constexpr float RANDOM_SQRT3 = 1.7320508f;

// In [0, 1), a multiple of 2^-24. Inline: the grit noise draws one every sample.
inline float random_unit(uint64_t key, uint64_t lane, uint64_t counter, uint64_t draw) {
    uint64_t z = key * RANDOM_KEY_MULTIPLIER + lane * RANDOM_LANE_MULTIPLIER +
                 counter * RANDOM_COUNTER_MULTIPLIER + draw * RANDOM_DRAW_MULTIPLIER;
    z = (z ^ (z >> 30)) * RANDOM_KEY_MULTIPLIER;
    z = (z ^ (z >> 27)) * RANDOM_DRAW_MULTIPLIER;
    // The finaliser's last step, z ^ (z >> 31), leaves the top 24 bits as they are.
    return static_cast<float>(z >> 40) * (1.0f / 16777216.0f);
}

// Sum of four units (draws 0..3), centred and scaled to variance 1.
float random_deviate(uint64_t key, uint64_t lane, uint64_t counter);

// Grit noise, uniform in [-sqrt(3), sqrt(3)) with variance 1: (2u - 1) sqrt(3) for the unit of
// lane 3, counter 0 and the given draw (the noise sample's number since the onset, from 1).
inline float grit_noise(uint64_t key, uint64_t draw) {
    const float u = random_unit(key, LANE_GRIT_NOISE, 0, draw);
    return (2.0f * u - 1.0f) * RANDOM_SQRT3;
}

// 10^(level_jitter_db * g / 20) for the cycle's level deviate g, clamped to +-3; exactly 1 when
// level_jitter_db is 0.
float level_jitter_factor(uint64_t key, uint64_t cycle, float level_jitter_db);

// The cycle's timing offset as a fraction of the period: g * time_jitter_pct * 0.01 for its timing
// deviate g, clamped to +-3; exactly 0 when time_jitter_pct is 0. Times the period in samples
// gives the offset in samples, with the same rounding as multiplying all four in that order.
float timing_jitter_periods(uint64_t key, uint64_t cycle, float time_jitter_pct);

// The jitter values of one cycle and of the next, which the Texture crossfades between.
struct CycleJitter {
    float level_current;   // level factor of this cycle
    float level_next;      // level factor of the next cycle
    float offset_current;  // timing offset of this cycle, samples
    float offset_next;     // timing offset of the next cycle, samples
};

// For cycle `cycle` of the note with key `key`; period_samples is sample_rate / frequency, 0
// without a frequency (which makes both offsets 0).
CycleJitter cycle_jitter(uint64_t key, uint64_t cycle, const Settings& settings,
                         float period_samples);

}  // namespace velto
