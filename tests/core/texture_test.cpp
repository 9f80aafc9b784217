/*
 * Tests Texture, a per-sample engine that delays both the audio and the note control by the same
 * base delay D. On the delayed side it follows each note's cycles, applying a step gain pattern,
 * level and timing jitter and grit on a wet path mixed with the dry delayed signal. on_note sets
 * target_hz and an onset flag. process pushes these into a control ring, reads them back D + 1
 * samples later, and advances the phase and cycle count. snapshot reports levels and the scope and
 * clears the level sums. reference_read and reference_process recompute every value per sample, so
 * the last tests can require bit-identical output from the caching implementation.
 */
#include "plugins/velto/core/texture.h"

#include "plugins/velto/core/grit.h"
#include "plugins/velto/core/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using dsp::Frame;
using dsp::NoteChange;
using dsp::NoteChangeKind;
using velto::Settings;
using velto::Texture;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A failed creation records a test failure rather than stopping the test; the value is then moved
// out of the Result.
Texture make_texture(float sample_rate = 48000.0f, size_t channels = 2) {
    dsp::Result<Texture> texture = Texture::create(sample_rate, channels);
    EXPECT_TRUE(texture.ok()) << sample_rate << " Hz, " << channels << " channels";
    return std::move(texture).value();
}

// No jitter, no grit: the wet gain is the step pattern alone.
Settings plain_settings() {
    Settings s = Settings::defaults();
    s.level_jitter = 0.0f;
    s.time_jitter = 0.0f;
    // −60 dB is the lowest grit level that validate allows.
    s.grit_level = -60.0f;
    return s;
}

// The fractional MIDI note of a frequency, for notes that arrive with snap off.
float note_of(float hz) { return 69.0f + 12.0f * std::log2(hz / 440.0f); }

// Both kinds are built with the middle field false; the tests below show that only NewNote
// requests an onset.
NoteChange new_note(float note) { return {NoteChangeKind::NewNote, false, note}; }
NoteChange pitch_update(float note) { return {NoteChangeKind::PitchUpdate, false, note}; }

// Comparing bit patterns makes −0 and +0 differ and lets identical NaNs match, which == does not.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Texture, CreateSizesTheBaseDelayAndRings) {
    struct Case {
        float sample_rate;
        size_t delay;
    };
    // Each expected delay equals the rate divided by 240, rounded up: 8000 / 240 = 33.3 gives 34.
    // The control ring holds D + 2 entries and the audio ring 2D + 4 frames.
    const Case cases[] = {{8000.0f, 34}, {44100.0f, 184}, {48000.0f, 200}, {768000.0f, 3200}};
    for (const Case& c : cases) {
        const Texture t = make_texture(c.sample_rate, 1);
        EXPECT_EQ(t.base_delay, c.delay) << c.sample_rate;
        EXPECT_EQ(t.control_ring.size(), c.delay + 2) << c.sample_rate;
        EXPECT_EQ(t.audio_ring.size(), 2 * c.delay + 4) << c.sample_rate;
        EXPECT_EQ(t.settings, Settings::defaults()) << c.sample_rate;
        // first_settings marks that the next set_settings should jump to its values rather than
        // glide.
        EXPECT_TRUE(t.first_settings) << c.sample_rate;
    }
}

TEST(Texture, CreateRefusesRatesAndChannelCounts) {
    struct Case {
        float sample_rate;
        size_t channels;
        const char* error;
    };
    const char* rate = "unsupported sample rate";
    const char* count = "unsupported channel count";
    // Rates from 8000 to 768000 Hz inclusive, with one or two channels, are accepted, and rates
    // one float step outside are refused. When the rate is bad, the rate error wins even if the
    // channel count is also bad.
    const Case cases[] = {
        {std::nextafter(8000.0f, 0.0f), 2, rate},
        {std::nextafter(768000.0f, kInf), 2, rate},
        {kInf, 2, rate},
        {-kInf, 1, rate},
        {kNaN, 2, rate},
        {kNaN, 0, rate},
        {0.0f, 3, rate},
        {48000.0f, 0, count},
        {48000.0f, 3, count},
        {8000.0f, 1, nullptr},
        {768000.0f, 2, nullptr},
    };
    for (const Case& c : cases) {
        const dsp::Result<Texture> t = Texture::create(c.sample_rate, c.channels);
        if (c.error == nullptr) {
            EXPECT_TRUE(t.ok()) << c.sample_rate << " Hz, " << c.channels;
        } else {
            ASSERT_FALSE(t.ok()) << c.sample_rate << " Hz, " << c.channels;
            EXPECT_STREQ(t.error(), c.error) << c.sample_rate << " Hz, " << c.channels;
        }
    }
}

TEST(Texture, SmoothingCoefficientsAt48kHz) {
    const Texture t = make_texture();
    // These are per-sample one-pole coefficients, and a smaller one moves more slowly. The
    // envelope follower is the slowest, and the mix, gain and bypass smoothing the fastest.
    EXPECT_NEAR(t.engage_coeff, 0.0010411f, 1e-7f);
    EXPECT_NEAR(t.envelope_coeff, 0.00069422f, 1e-8f);
    EXPECT_NEAR(t.smooth_coeff, 0.0020812f, 1e-7f);
}

TEST(Texture, ReadDelayedInterpolatesBetweenWholeDelays) {
    Texture t = make_texture();
    // Input n is (n^2, -n): the newest frame (delay 0) is n = 9.
    for (int n = 0; n < 10; ++n) {
        (void)t.process(float(n * n), float(-n), false);
    }
    // at(n) rebuilds the n-th input, so whole delay d must return at(9 − d).
    const auto at = [](int n) { return Frame{float(n * n), float(-n)}; };
    for (int d = 0; d < 8; ++d) {
        EXPECT_EQ(t.read_delayed(float(d)), at(9 - d)) << "delay " << d;
    }
    for (int i = 1; i < 6; ++i) {
        const Frame p0 = at(9 - (i - 1)), p1 = at(9 - i), p2 = at(9 - (i + 1)), p3 = at(9 - (i + 2));
        const Frame half = t.read_delayed(float(i) + 0.5f);
        // At a fraction of one half, the four-point cubic reduces to (−p0 + 9p1 + 9p2 − p3)/16.
        // Here p0 is one sample nearer and p2, p3 are further away.
        EXPECT_NEAR(half.left, (-p0.left + 9 * p1.left + 9 * p2.left - p3.left) / 16, 1e-4f) << i;
        EXPECT_NEAR(half.right, (-p0.right + 9 * p1.right + 9 * p2.right - p3.right) / 16, 1e-5f)
            << i;
    }
    // At delay 0 the tap before the newest is the newest itself.
    const Frame near_zero = t.read_delayed(0.5f);
    // At delay 0.5, p0 and p1 are both the newest frame (81), with p2 = 64 and p3 = 49; this is
    // the cubic written out for those values.
    EXPECT_NEAR(near_zero.left, 81 + 0.5f * (0.5f * (64 - 81)) +
                                    0.25f * (2 * 64.f + (81 - 2.5f * 81) - 0.5f * 49) +
                                    0.125f * (1.5f * (81 - 64) + 0.5f * (49 - 81)),
                1e-3f);
    for (const float bad : {-3.5f, kNaN, kInf, -kInf}) {
        // A negative or non-finite delay falls back to delay 0, the newest frame.
        EXPECT_EQ(t.read_delayed(bad), at(9)) << bad;
    }
}

TEST(Texture, WithoutANoteTheOutputIsTheInputDelayedByDPlusOne) {
    struct Case {
        size_t channels;
        float mix;
        float output_db;
        bool bypass;
    };
    // The cases cover stereo and mono, mixes of 40 and 100 %, output gain, and bypass with 0 %
    // mix.
    const Case cases[] = {{2, 40.0f, 0.0f, false}, {1, 40.0f, 0.0f, false},
                          {2, 100.0f, -6.0f, false}, {2, 0.0f, 6.0f, true}};
    for (const Case& c : cases) {
        Texture t = make_texture(48000.0f, c.channels);
        Settings s = Settings::defaults();
        s.mix = c.mix;
        s.output = c.output_db;
        s.bypass = c.bypass;
        ASSERT_TRUE(t.set_settings(s).ok());
        // Bypass ignores the output gain; otherwise the gain is 10^(dB/20). These are the first
        // settings, so smoothing starts at the targets and the gain holds from sample 0.
        const float gain = c.bypass ? 1.0f : std::pow(10.0f, c.output_db / 20.0f);
        // process advances the write before reading at D + 1, so the delay is one sample more than
        // the base delay.
        const size_t delay = t.base_delay + 1;
        std::vector<Frame> in;
        for (size_t n = 0; n < 2000; ++n) {
            in.push_back({std::sin(0.01f * float(n)), 0.5f * std::cos(0.013f * float(n))});
            const Frame out = t.process(in[n].left, in[n].right, true);
            // Zeros come out until the first input has crossed the delay.
            const Frame want = n < delay ? Frame{} : in[n - delay];
            EXPECT_NEAR(out.left, want.left * gain, 1e-6f) << c.mix << " sample " << n;
            EXPECT_NEAR(out.right, c.channels == 2 ? want.right * gain : 0.0f, 1e-6f)
                << c.mix << " sample " << n;
            if (c.channels == 1) {
                // A mono texture leaves the right output at exactly zero.
                EXPECT_EQ(out.right, 0.0f);
            }
        }
    }
}

TEST(Texture, OnNoteSetsTheFrequencyWithOrWithoutSnap) {
    struct Case {
        bool snap;
        std::vector<NoteChange> changes;
        float hz;
        bool onset;
    };
    // With snap on, 40.6 rounds to note 41, about 87.307 Hz; the exact frequency uses 40.6 itself.
    const float snapped = 440.0f * std::exp2((41.0f - 69.0f) / 12.0f);
    const float exact = 440.0f * std::exp2((40.6f - 69.0f) / 12.0f);
    // With snap on, a pitch update neither sets a first frequency nor replaces a snapped one. With
    // snap off, it sets the frequency without an onset. NaN, infinite or far-out new notes leave
    // the earlier note in place.
    const std::vector<Case> cases = {
        {true, {new_note(40.6f)}, snapped, true},
        {false, {new_note(40.6f)}, exact, true},
        {true, {new_note(40.6f), pitch_update(45.0f)}, snapped, true},
        {false, {pitch_update(40.6f)}, exact, false},
        {true, {pitch_update(40.6f)}, 0.0f, false},
        {true, {new_note(40.6f), new_note(kNaN), new_note(kInf), new_note(1e9f)}, snapped, true},
    };
    EXPECT_NEAR(snapped, 87.307f, 1e-3f);
    for (size_t i = 0; i < cases.size(); ++i) {
        Texture t = make_texture();
        Settings s = Settings::defaults();
        s.snap = cases[i].snap;
        ASSERT_TRUE(t.set_settings(s).ok());
        for (const NoteChange& change : cases[i].changes) {
            t.on_note(change);
        }
        EXPECT_NEAR(t.target_hz, cases[i].hz, 1e-4f) << "case " << i;
        EXPECT_EQ(t.onset_pending, cases[i].onset) << "case " << i;
    }
}

TEST(Texture, AFirstFrequencyWithoutAnnouncedOnsetStartsACycleAfterDPlusOne) {
    Texture t = make_texture();
    Settings s = plain_settings();
    s.snap = false;
    ASSERT_TRUE(t.set_settings(s).ok());
    // A pitch update alone sets no onset. process raises one itself when current_hz is still 0 and
    // a target appears.
    t.on_note(pitch_update(note_of(100.0f)));
    // The control ring returns each entry D + 1 calls after it was written. Calls 0 to D therefore
    // see no onset, and the next call does.
    for (size_t n = 0; n <= t.base_delay; ++n) {
        (void)t.process(0.0f, 0.0f, true);
        EXPECT_EQ(t.onset_count, 0u) << n;
    }
    (void)t.process(0.0f, 0.0f, true);
    EXPECT_EQ(t.onset_count, 1u);
}

// A steady note, DC input of 1: the output is the wet gain itself.
struct SteadyNote {
    // A DC input of 1, with 100 % mix and 0 dB output, makes the left output equal the wet gain.
    Texture texture = make_texture();

    // Snap is forced off so that note_of's fractional note gives exactly the requested frequency.
    explicit SteadyNote(const Settings& s, float hz = 100.0f) {
        Settings with_bends = s;
        with_bends.snap = false;
        EXPECT_TRUE(texture.set_settings(with_bends).ok());
        texture.on_note(new_note(note_of(hz)));
    }
    // Only left is returned, since both channels carry the same input.
    float step() { return texture.process(1.0f, 1.0f, true).left; }
};

TEST(Texture, FourStepPatternGivesTheStepGainsOnceEngaged) {
    SteadyNote run(plain_settings());
    // One second lets engage settle: with a coefficient of about 0.00104, (1 − 0.00104)^48000 ≈
    // e^−50.
    for (int n = 0; n < 48000; ++n) {
        (void)run.step();
    }
    // These are the default gains as linear values: 10^(0/20), 10^(−14/20), 10^(−5/20) and
    // 10^(−14/20).
    const float want[4] = {1.0f, 0.1995491f, 0.5623538f, 0.1995491f};
    int checked[4] = {};
    for (int n = 0; n < 4 * 480 * 3; ++n) {
        const float t = float(run.texture.phase);
        const uint64_t cycle = run.texture.cycle_count;
        const float wet = run.step();
        // With edge at 15 %, the crossfade starts at phase 0.85; 0.84 leaves a margin.
        if (t < 0.84f) {
            EXPECT_NEAR(wet, want[cycle % 4], 5e-5f) << "cycle " << cycle << " t " << t;
            ++checked[cycle % 4];
        } else {
            // The crossfade toward the next step's level over the last 15 %.
            const float lo = std::min(want[cycle % 4], want[(cycle + 1) % 4]) - 5e-5f;
            const float hi = std::max(want[cycle % 4], want[(cycle + 1) % 4]) + 5e-5f;
            EXPECT_GE(wet, lo) << "cycle " << cycle << " t " << t;
            EXPECT_LE(wet, hi) << "cycle " << cycle << " t " << t;
        }
    }
    for (int s = 0; s < 4; ++s) {
        // The 12 cycles give three per step, each with about 0.84 × 480 ≈ 403 checked samples, so
        // each step gets more than 1200.
        EXPECT_GT(checked[s], 3 * 400) << "step " << s;
    }
    // 100 Hz at 48 kHz: 480 samples a cycle.
    const uint64_t before = run.texture.cycle_count;
    for (int n = 0; n < 4800; ++n) {
        (void)run.step();
    }
    // 4800 / 480 samples a cycle makes exactly 10 cycles.
    EXPECT_EQ(run.texture.cycle_count - before, 10u);
}

TEST(Texture, OnsetResetsTheStepMidCycleAndAPitchUpdateDoesNot) {
    SteadyNote run(plain_settings());
    while (!(run.texture.cycle_count == 6 && run.texture.phase >= 0.5)) {
        (void)run.step();
    }
    // A pitch update changes the cycle length but keeps the count.
    run.texture.on_note(pitch_update(note_of(200.0f)));
    for (size_t n = 0; n < run.texture.base_delay + 2; ++n) {
        (void)run.step();
    }
    // The count is at least 6 because cycles keep counting during the D + 2 samples.
    EXPECT_GE(run.texture.cycle_count, 6u);
    // The D + 2 steps carry the new frequency through the control delay, so the count below runs
    // at 200 Hz.
    EXPECT_NEAR(run.texture.current_hz, 200.0f, 1e-3f);
    const uint64_t before = run.texture.cycle_count;
    for (int n = 0; n < 2400; ++n) {
        (void)run.step();
    }
    // At 200 Hz a cycle is 240 samples, so 2400 samples make 10 cycles.
    EXPECT_EQ(run.texture.cycle_count - before, 10u);

    // Stopping mid-cycle on a step whose count mod 4 is 2 makes a reset visible in both the phase
    // and the count.
    while (!(run.texture.cycle_count % 4 == 2 && run.texture.phase >= 0.5)) {
        (void)run.step();
    }
    run.texture.on_note(new_note(note_of(200.0f)));
    for (size_t n = 0; n <= run.texture.base_delay; ++n) {
        (void)run.step();
        // The phase keeps running until the onset has crossed the D + 1 control delay.
        EXPECT_NE(run.texture.phase, 0.0) << n;
    }
    (void)run.step();
    EXPECT_EQ(run.texture.cycle_count, 0u);
    // On the onset sample, the phase is set to 0 and then advanced once by current_hz / 48000
    // within the same call.
    EXPECT_EQ(run.texture.phase, double(run.texture.current_hz / 48000.0f));
}

TEST(Texture, TimingOffsetIsLimitedToTheBaseDelay) {
    // 30 Hz at 48 kHz with 10 % jitter asks for up to 0.3 * 1600 = 480 samples. Find a cycle whose
    // own and next deviates both ask for more than D, in the same direction.
    const float period = 1600.0f;
    // The offset is scaled by engage. Starting at cycle 5 gives engage about 8000 samples to
    // approach 1 before the chosen cycle.
    uint64_t cycle = 5;
    for (;; ++cycle) {
        const float a = velto::timing_jitter_periods(0, cycle, 10.0f) * period;
        const float b = velto::timing_jitter_periods(0, cycle + 1, 10.0f) * period;
        // The 240-sample threshold lies above D = 200, so the clamp still binds after engage
        // scaling and the blend of the two deviates. Requiring the same sign keeps the blend from
        // crossing zero.
        if (std::min(std::fabs(a), std::fabs(b)) > 240.0f && (a > 0) == (b > 0)) {
            break;
        }
        ASSERT_LT(cycle, 400u);
    }
    Settings s = plain_settings();
    s.time_jitter = 10.0f;
    // Setting every step to 0 dB removes level changes, so the output is the shifted ramp alone.
    s.gains.fill(0.0f);
    Texture t = make_texture();
    Settings free_pitch = s;
    free_pitch.snap = false;
    ASSERT_TRUE(t.set_settings(free_pitch).ok());
    t.on_note(new_note(note_of(30.0f)));
    // A ramp input: the output is the ramp read at the offset position.
    const float D = float(t.base_delay);
    float largest = 0.0f;
    for (int n = 0; t.cycle_count <= cycle; ++n) {
        const uint64_t at = t.cycle_count;
        const Frame out = t.process(float(n), 0.0f, true);
        // The cubic reproduces a ramp exactly, so the output value n − (D + 1) − offset gives the
        // offset back.
        const float offset = float(n) - (D + 1.0f) - out.left;
        // The first 2D + 4 samples are skipped, until the ring no longer holds its initial zeros.
        if (n > int(2 * D + 4)) {
            EXPECT_LE(std::fabs(offset), D + 0.05f) << "sample " << n;
            largest = std::max(largest, std::fabs(offset));
        }
        if (at == cycle) {
            // Both deviates exceed D in the same direction, so the offset stays clamped at D for
            // the whole chosen cycle.
            EXPECT_NEAR(std::fabs(offset), D, 0.05f) << "sample " << n;
        }
    }
    EXPECT_NEAR(largest, D, 0.05f);
}

TEST(Texture, ScopeTurnsToZerosEightCyclesAfterTheNoteEnds) {
    SteadyNote run(plain_settings());
    for (int n = 0; n < 480 * 20; ++n) {
        (void)run.step();
    }
    // A slot counts as empty when all its bins are zero.
    const auto slot_empty = [&](size_t slot) {
        const auto& bins = run.texture.scope[slot];
        return std::all_of(bins.begin(), bins.end(), [](float v) { return v == 0.0f; });
    };
    EXPECT_FALSE(slot_empty(6));
    // The follower's flag drops; its delayed form ends the writing D + 1 samples later.
    uint64_t last = 0;
    // This runs D + 1 inactive samples, recording the cycle count before each. The last of them is
    // the final sample whose delayed active flag is still set.
    for (size_t n = 0; n <= run.texture.base_delay; ++n) {
        last = run.texture.cycle_count;
        (void)run.texture.process(1.0f, 1.0f, false);
    }
    // Each completed cycle rotates the slots by one and clears the newest. After seven cycles, the
    // last written cycle sits in slot 0.
    while (run.texture.cycle_count < last + 7) {
        (void)run.texture.process(1.0f, 1.0f, false);
    }
    EXPECT_FALSE(slot_empty(0)) << "the last written cycle is still shown";
    while (run.texture.cycle_count < last + 8) {
        (void)run.texture.process(1.0f, 1.0f, false);
    }
    // One more cycle rotates it out, leaving all SCOPE_SLOTS slots zero.
    for (size_t slot = 0; slot < velto::SCOPE_SLOTS; ++slot) {
        EXPECT_TRUE(slot_empty(slot)) << "slot " << slot;
    }
    // scope_written stays set even though the slots are empty; only reset clears it.
    EXPECT_TRUE(run.texture.scope_written);
    EXPECT_TRUE(run.texture.snapshot().scope_written);
    run.texture.reset();
    EXPECT_FALSE(run.texture.snapshot().scope_written);
}

TEST(Texture, FirstSettingsAfterCreateOrResetJumpLaterOnesGlide) {
    Texture t = make_texture();
    Settings s = Settings::defaults();
    s.mix = 40.0f;
    s.output = -6.0f;
    s.bypass = true;
    ASSERT_TRUE(t.set_settings(s).ok());
    // The first settings jump: 40 % gives 0.4, −6 dB gives about 0.501, and bypass gives 1.
    EXPECT_FLOAT_EQ(t.mix_smoothed, 0.4f);
    EXPECT_FLOAT_EQ(t.gain_smoothed, std::pow(10.0f, -6.0f / 20.0f));
    EXPECT_EQ(t.bypass_smoothed, 1.0f);

    s.mix = 20.0f;
    ASSERT_TRUE(t.set_settings(s).ok());
    // Later settings move only the targets; the smoothed values change inside process.
    EXPECT_FLOAT_EQ(t.mix_smoothed, 0.4f);
    (void)t.process(0.0f, 0.0f, false);
    // This is one one-pole step: 0.4 + (0.2 − 0.4) × smooth_coeff.
    EXPECT_FLOAT_EQ(t.mix_smoothed, 0.4f + (0.2f - 0.4f) * t.smooth_coeff);

    // reset keeps the settings but re-arms the jump for the next set_settings.
    t.reset();
    EXPECT_EQ(t.settings, s) << "reset keeps the settings";
    s.mix = 70.0f;
    s.bypass = false;
    ASSERT_TRUE(t.set_settings(s).ok());
    EXPECT_FLOAT_EQ(t.mix_smoothed, 0.7f);
    EXPECT_EQ(t.bypass_smoothed, 0.0f);
}

TEST(Texture, RefusedSettingsChangeNothing) {
    struct Case {
        void (*spoil)(Settings&);
        const char* error;
    };
    const Case cases[] = {
        {[](Settings& s) { s.mix = kNaN; }, "non-finite setting"},
        {[](Settings& s) { s.output = kInf; }, "non-finite setting"},
        {[](Settings& s) { s.gains[15] = -kInf; }, "non-finite setting"},
        {[](Settings& s) { s.steps = 0; }, "setting out of range"},
        {[](Settings& s) { s.pitch.note = 11; }, "Note out of range"},
    };
    for (const Case& c : cases) {
        Texture t = make_texture();
        Settings good = Settings::defaults();
        good.mix = 40.0f;
        ASSERT_TRUE(t.set_settings(good).ok());
        Settings bad = good;
        c.spoil(bad);
        const dsp::Status status = t.set_settings(bad);
        ASSERT_FALSE(status.ok()) << c.error;
        EXPECT_STREQ(status.error(), c.error);
        // A refused record leaves both the settings and the derived mix target unchanged.
        EXPECT_EQ(t.settings, good) << c.error;
        EXPECT_FLOAT_EQ(t.mix_target, 0.4f) << c.error;
    }
}

TEST(Texture, SnapshotLevelsAndStep) {
    Texture t = make_texture(48000.0f, 1);
    velto::Snapshot first = t.snapshot();
    // −120 dB is the floor shown before any sample has been measured.
    EXPECT_EQ(first.input_db, -120.0f);
    EXPECT_EQ(first.output_db, -120.0f);
    EXPECT_EQ(first.latency_samples, 0u);
    EXPECT_EQ(first.sample_rate, 48000.0f);
    EXPECT_FALSE(first.note_shown);
    EXPECT_EQ(first.frequency_hz, 0.0f);
    // A full-scale 100 Hz sine over whole periods once the base delay has passed.
    for (int n = 0; n < 48000 + int(t.base_delay) + 1; ++n) {
        const float x = std::sin(2.0f * std::numbers::pi_v<float> * float(n % 480) / 480.0f);
        (void)t.process(x, 0.0f, false);
        // This snapshot clears the sums, so the final one measures exactly the next 48000 samples:
        // delayed inputs 0 to 47999, 100 whole periods.
        if (n == int(t.base_delay)) {
            (void)t.snapshot();
        }
    }
    const velto::Snapshot s = t.snapshot();
    // A full-scale sine has an RMS of 1/√2, or −3.0103 dB. Without a note, the output equals the
    // delayed input.
    EXPECT_NEAR(s.input_db, -3.0103f, 1e-3f);
    EXPECT_NEAR(s.output_db, -3.0103f, 1e-3f);
    // With the sums just cleared, no samples are counted and the floor is shown.
    EXPECT_EQ(t.snapshot().input_db, -120.0f);
}

// Texture::read_delayed as written, from the ring alone: the frame at whole delay d is
// audio_ring[(audio_write + n - d mod n) mod n], p0 the one a delay nearer (the newest at 0).
Frame reference_read(const Texture& t, float delay) {
    const size_t n = t.audio_ring.size();
    // A delay that is not positive or not finite reads as delay 0 with no fraction.
    const float whole = delay > 0.0f && std::isfinite(delay) ? std::floor(delay) : 0.0f;
    const float frac = delay > 0.0f && std::isfinite(delay) ? delay - whole : 0.0f;
    // Whole delays of 2^64 or more saturate at the largest size_t rather than being converted out
    // of range.
    const size_t i = whole >= 18446744073709551616.0f ? std::numeric_limits<size_t>::max()
                                                      : static_cast<size_t>(whole);
    // Delays wrap modulo the ring size, so a delay past the ring indexes it again.
    const auto at = [&](size_t d) { return t.audio_ring[(t.audio_write + n - d % n) % n]; };
    // At i = 0 there is no nearer frame, so p0 repeats the newest.
    const Frame p0 = at(i == 0 ? 0 : i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
    // This is the Catmull-Rom cubic in nested form. The nesting fixes the order of float
    // operations, which the bit-exact comparisons depend on.
    const auto cubic = [frac](float a, float b, float c, float d) {
        return b + frac * (0.5f * (c - a) +
                           frac * ((2.0f * c + (a - 2.5f * b) - 0.5f * d) +
                                   frac * (1.5f * (b - c) + 0.5f * (d - a))));
    };
    return {cubic(p0.left, p1.left, p2.left, p3.left),
            cubic(p0.right, p1.right, p2.right, p3.right)};
}

// The per-sample evaluation as written, every value computed afresh: the reference for the
// Texture's per-cycle caching of step gains and jitter and its cubics set up once per frame.
Frame reference_process(Texture& t, float left, float right, bool active_flag) {
    const bool stereo = t.channels == 2;
    const float D = float(t.base_delay);
    const Settings& s = t.settings;
    constexpr float pi = std::numbers::pi_v<float>;
    t.active = active_flag;
    bool onset = t.onset_pending;
    t.onset_pending = false;
    // A first frequency with no announced onset raises one, as the earlier test shows.
    if (!onset && t.current_hz == 0.0f && t.target_hz > 0.0f) onset = true;
    t.current_hz = t.target_hz;
    // Frequency, onset and active flag are stored together, so all three reach the audio with the
    // same delay.
    t.control_ring[t.control_write] = {t.current_hz, onset, t.active};
    t.control_write = (t.control_write + 1) % t.control_ring.size();
    // After the advance, the write index points at the oldest of the D + 2 entries, the one
    // written D + 1 calls ago.
    const velto::ControlEntry delayed = t.control_ring[t.control_write];
    const float f = delayed.target_hz;
    // The write index advances before the write, so delay 0 reads the current input.
    t.audio_write = (t.audio_write + 1) % t.audio_ring.size();
    t.audio_ring[t.audio_write] = {left, right};
    // b is the dry signal at delay D + 1, aligned with the delayed control.
    const Frame b = reference_read(t, D + 1.0f);
    if (delayed.onset) {
        t.phase = 0.0;
        t.cycle_count = 0;
        t.onset_count += 1;
        // With SameEveryNote every note gets key 0 and repeats the same jitter; with Free the
        // onset count is the key.
        t.random_key = s.seed == velto::Seed::Free ? t.onset_count : 0;
        t.grit_state.restart();
    }
    // Being engaged needs both a delayed frequency and the delayed active flag.
    const bool engaged = f > 0.0f && delayed.active;
    t.engage = t.engage + ((engaged ? 1.0f : 0.0f) - t.engage) * t.engage_coeff;
    const float ph = float(t.phase);
    const float e = s.edge * 0.01f;
    // we rises from 0 to 1 by a raised cosine over the last edge fraction of the cycle; with edge
    // at 15 % it starts at phase 0.85.
    const float we = 0.5f - 0.5f * std::cos(pi * std::clamp((ph - (1.0f - e)) / e, 0.0f, 1.0f));
    // wh moves the level jitter from this cycle's value to the next one's over the second half of
    // the cycle.
    const float wh = 0.5f - 0.5f * std::cos(pi * std::clamp(2.0f * (ph - 0.5f), 0.0f, 1.0f));
    // The steps cycle through the pattern: with 4 steps, cycle 6 uses step 2.
    const size_t st = size_t(t.cycle_count % s.steps);
    const float gs = std::pow(10.0f, s.gains[st] / 20.0f);
    const float gs1 = std::pow(10.0f, s.gains[(t.cycle_count + 1) % s.steps] / 20.0f);
    // The period is in samples, for example 44100 / 100 = 441; without a note it is 0.
    const float period = f > 0.0f ? t.sample_rate / f : 0.0f;
    const velto::CycleJitter jit = velto::cycle_jitter(t.random_key, t.cycle_count, s, period);
    // w moves the timing offset from this cycle's value to the next one's across the whole cycle.
    const float w = 0.5f - 0.5f * std::cos(pi * std::clamp(ph, 0.0f, 1.0f));
    // Scaling by engage fades the offset in and out with the note. Clamping to ±D keeps the read
    // delay between 1 and 2D + 1, inside the ring of 2D + 4 frames.
    const float offset = std::clamp(
        ((1.0f - w) * jit.offset_current + w * jit.offset_next) * t.engage, -D, D);
    // With no offset, the dry frame is reused instead of being read again.
    const Frame j = offset != 0.0f ? reference_read(t, D + 1.0f + offset) : b;
    const float g = velto::grit_step(t.grit_state, s,
                                     {t.sample_rate, t.random_key, t.envelope, t.engage, f, ph, st});
    const float m = stereo ? (b.left + b.right) * 0.5f : b.left;
    // The envelope tracks the squared dry mono signal, as a mean-square follower.
    t.envelope = t.envelope + (m * m - t.envelope) * t.envelope_coeff;
    t.mix_smoothed = t.mix_smoothed + (s.mix * 0.01f - t.mix_smoothed) * t.smooth_coeff;
    t.gain_smoothed =
        t.gain_smoothed + (std::pow(10.0f, s.output / 20.0f) - t.gain_smoothed) * t.smooth_coeff;
    t.bypass_smoothed =
        t.bypass_smoothed + ((s.bypass ? 1.0f : 0.0f) - t.bypass_smoothed) * t.smooth_coeff;
    const float level = (1.0f - we) * gs + we * gs1;
    const float jitter = (1.0f - wh) * jit.level_current + wh * jit.level_next;
    // wet is 1 while disengaged, so the wet path then carries the shifted frame plus grit.
    const float wet = 1.0f + t.engage * (jitter * level - 1.0f);
    const float M = t.mix_smoothed, A = t.gain_smoothed, B = t.bypass_smoothed;
    // Bypass crossfades from the processed mix to the plain delayed input, which skips the output
    // gain.
    const float ol = B * b.left + (1.0f - B) * A * ((1.0f - M) * b.left + M * (j.left * wet + g));
    const float orr = stereo ? B * b.right + (1.0f - B) * A * ((1.0f - M) * b.right +
                                                               M * (j.right * wet + g))
                             : 0.0f;
    const float mo = stereo ? (ol + orr) * 0.5f : ol;
    if (engaged) {
        // The output goes into the newest slot, 7, at bin floor(phase × 64), capped at 63.
        t.scope[7][std::min<size_t>(size_t(std::floor(ph * 64.0f)), 63)] = mo;
        t.scope_written = true;
    }
    if (f > 0.0f) {
        t.phase += double(f / t.sample_rate);
        const double k = std::floor(t.phase);
        if (k >= 1.0) {
            t.phase -= k;
            t.cycle_count += uint64_t(k);
            // One sample can cross several cycles, and each crossing rotates the slots once. A
            // turn of 8 would bring them back into place, so the rotation is skipped.
            const size_t turn = size_t(std::min(k, 8.0));
            if (turn < 8) std::rotate(t.scope.begin(), t.scope.begin() + turn, t.scope.end());
            t.scope[7].fill(0.0f);
        }
    }
    // The input level is measured on the dry delayed mono signal and the output level on the mono
    // output, both summed in double.
    t.input_sum += double(m) * double(m);
    t.output_sum += double(mo) * double(mo);
    t.sum_count += 1;
    return {ol, orr};
}

TEST(Texture, PerCycleValuesMatchTheDirectPerSampleEvaluationBitForBit) {
    struct Case {
        const char* name;
        size_t channels;
        void (*configure)(Settings&);
    };
    // The configurations are defaults in stereo and in mono, wide jitter with a free seed and 7
    // steps, and a burst at position 90 % with length 20 %, where the two sum past 100.
    const Case cases[] = {
        {"defaults stereo", 2, [](Settings&) {}},
        {"defaults mono", 1, [](Settings&) {}},
        {"wide jitter, free seed, 7 steps", 2,
         [](Settings& s) {
             s.level_jitter = 6.0f;
             s.time_jitter = 10.0f;
             s.seed = velto::Seed::Free;
             s.steps = 7;
             s.gains = {0, -3, -24, -7, -1, -12, -18, 0, 0, 0, 0, 0, 0, 0, 0, 0};
             s.grit = {true, false, true, true, false, true, false};
             s.edge = 50.0f;
         }},
        {"wrapping burst, bends", 2,
         [](Settings& s) {
             s.position = 90.0f;
             s.length = 20.0f;
             s.grit_level = 0.0f;
             s.tone = 64.0f;
             s.snap = false;
             s.mix = 60.0f;
             s.output = 4.0f;
         }},
    };
    for (const Case& c : cases) {
        Texture fast = make_texture(44100.0f, c.channels);
        Settings s = Settings::defaults();
        c.configure(s);
        ASSERT_TRUE(fast.set_settings(s).ok()) << c.name;
        // The copy starts from identical state, including the rings and the first-settings flag.
        Texture direct = fast;
        uint64_t lcg = 12345;
        for (int n = 0; n < 44100 * 2; ++n) {
            // A new note every 9000 samples and a pitch update every 1500 make onsets, bends and
            // snapping all occur.
            if (n % 9000 == 100) {
                const NoteChange change = new_note(28.0f + float(n % 17) + 0.3f);
                fast.on_note(change);
                direct.on_note(change);
            } else if (n % 1500 == 700) {
                const NoteChange change = pitch_update(30.0f + float(n % 13) * 0.37f);
                fast.on_note(change);
                direct.on_note(change);
            }
            // A mid-run change of mix, bypass, steps and tone exercises gliding and a change of
            // pattern length.
            if (n == 50000) {
                Settings changed = s;
                changed.mix = 30.0f;
                changed.bypass = true;
                changed.steps = 3;
                changed.tone = 20.0f;
                ASSERT_TRUE(fast.set_settings(changed).ok());
                ASSERT_TRUE(direct.set_settings(changed).ok());
            }
            // A 64-bit linear congruential step; its top 24 bits give noise in [−0.5, 0.5).
            lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
            const float noise = float(lcg >> 40) / 16777216.0f - 0.5f;
            const float x = 0.7f * std::sin(0.02f * float(n % 5000)) + 0.1f * noise;
            // The flag is inactive in every third block of 7000 samples, so engage fades in and
            // out.
            const bool active = (n / 7000) % 3 != 2;
            const Frame a = fast.process(x, -0.5f * x, active);
            const Frame b = reference_process(direct, x, -0.5f * x, active);
            // Comparing bits makes any change in the order of rounding show.
            ASSERT_TRUE(same_bits(a.left, b.left) && same_bits(a.right, b.right))
                << c.name << " sample " << n << ": " << a.left << " vs " << b.left;
        }
        EXPECT_EQ(fast.scope, direct.scope) << c.name;
        EXPECT_EQ(fast.cycle_count, direct.cycle_count) << c.name;
        // About ten new notes in two seconds must register as onsets.
        EXPECT_GT(fast.onset_count, 5u) << c.name;
    }
}

TEST(Texture, ReadDelayedMatchesTheLiteralInterpolationAtEveryDelay) {
    // 8000 Hz: a ring of 72 frames. Every write position, every whole delay within and beyond the
    // ring, whole and fractional, before and after a reset.
    Texture t = make_texture(8000.0f, 2);
    // At 8000 Hz the ring holds 72 frames.
    const size_t n = t.audio_ring.size();
    uint64_t lcg = 777;
    const float fractions[] = {0.0f, 0.37f, 0.5f, 0.999f};
    for (size_t sample = 0; sample < 3 * n; ++sample) {
        if (sample == 2 * n) {
            t.reset();
        }
        lcg = lcg * 6364136223846793005ull + 1442695040888963407ull;
        const float x = float(lcg >> 40) / 16777216.0f - 0.5f;
        (void)t.process(x, sample % 5 == 0 ? -0.0f : 3.0f * x, true);
        // Whole delays up to 2n + 2 reach past the ring twice, checking the wrap.
        for (size_t whole = 0; whole < 2 * n + 3; ++whole) {
            for (const float fraction : fractions) {
                const float delay = float(whole) + fraction;
                const Frame got = t.read_delayed(delay);
                const Frame want = reference_read(t, delay);
                ASSERT_TRUE(same_bits(got.left, want.left) && same_bits(got.right, want.right))
                    << "sample " << sample << ", delay " << delay;
            }
        }
    }
}

TEST(Texture, HostileInputNeverStopsTheTexture) {
    Texture t = make_texture();
    t.on_note(new_note(33.0f));
    // The inputs are NaN, both infinities, values near the float maximum, a denormal and zero,
    // while the active flag alternates.
    const float inputs[] = {kNaN, kInf, -kInf, 3e38f, -3e38f, 1e-45f, 0.0f};
    for (int n = 0; n < 4000; ++n) {
        const float x = inputs[n % 7];
        (void)t.process(x, -x, n % 2 == 0);
    }
    const velto::Snapshot s = t.snapshot();
    // Note 33 is 440 · 2^((33 − 69)/12) = 55 Hz, and neither it nor the phase range is disturbed
    // by the input.
    EXPECT_NEAR(s.frequency_hz, 55.0f, 1e-3f);
    EXPECT_LT(t.phase, 1.0);
    t.reset();
    for (int n = 0; n < 1000; ++n) {
        const Frame out = t.process(0.25f, 0.25f, false);
        // After reset, ordinary input must give finite output again.
        EXPECT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << n;
    }
}

TEST(Texture, OneNonFiniteSampleLeavesLaterGritBurstsIntact) {
    for (const float bad : {kNaN, kInf}) {
        Texture t = make_texture();
        t.on_note(new_note(33.0f));
        (void)t.process(bad, bad, true);
        // The bad sample leaves the delay lines after D + 2 samples; from then on every burst
        // must be finite again without a reset.
        const size_t settle = t.base_delay + 4;
        // A 55 Hz sine matches the note, so grit bursts keep occurring after the bad sample.
        for (size_t n = 0; n < 48000; ++n) {
            const float x = 0.5f * std::sin(6.2831853f * 55.0f * float(n) / 48000.0f);
            const Frame out = t.process(x, x, true);
            if (n < settle) continue;
            ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right))
                << "after " << bad << ", sample " << n;
        }
    }
}

}  // namespace
