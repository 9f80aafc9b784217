/*
 * Tests snap_to_scale and TrackerCore::detect. fill_ring writes a synthetic window straight into a
 * 48 kHz core's ring at a chosen write position. That lets detect be judged on pure tones, on the
 * level of the oldest hop against the gate, and on windows with no period.
 */
#include "plugins/common/dsp/tracker.h"

#include "tests/dsp/tracker_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using dsp::DetectionKind;
using dsp::Scale;
using tracker_test::make_core;
using tracker_test::midi_hz;

// Ties go to the lower note, and only the root's pitch class matters: roots 17, 29 and 41 give the
// same results, and root 255 is D# because 255 = 21 × 12 + 3. In F major, 42.4 is 1.4 above F (41)
// and 0.6 below G (43), so it goes to 43, while 42.0 is a tie and goes to 41. Off returns the note
// unchanged, and NaN gives 0.
TEST(SnapToScale, NearestScaleNoteWithTiesGoingLow) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        Scale scale;
        uint8_t root;
        float note;
        float expected;
    };
    const Case cases[] = {
        {"major F, 42.4 to G", Scale::Major, 29, 42.4f, 43.0f},
        {"major F, tie 42.0 to F", Scale::Major, 29, 42.0f, 41.0f},
        {"major F, root octave 17", Scale::Major, 17, 42.4f, 43.0f},
        {"major F, root octave 41", Scale::Major, 41, 42.0f, 41.0f},
        {"minor A, 37.5 to D", Scale::Minor, 33, 37.5f, 38.0f},
        {"minor A, 36.6 to C", Scale::Minor, 33, 36.6f, 36.0f},
        {"root only F, 38.2 to 41", Scale::RootOnly, 29, 38.2f, 41.0f},
        {"root only F, tie 47 to 41", Scale::RootOnly, 29, 47.0f, 41.0f},
        {"root only F, root 17", Scale::RootOnly, 17, 47.0f, 41.0f},
        {"root only C, negative tie", Scale::RootOnly, 60, -6.0f, -12.0f},
        {"major D# from root 255, tie", Scale::Major, 255, 40.0f, 39.0f},
        {"off keeps the fraction", Scale::Off, 29, 42.37f, 42.37f},
        {"NaN gives a number", Scale::Major, 29, nan, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::snap_to_scale(c.scale, c.root, c.note), c.expected) << c.name;
    }
    // Huge values neither wrap nor trap.
    EXPECT_TRUE(std::isfinite(dsp::snap_to_scale(Scale::Major, 29, 3e38f)));
    EXPECT_TRUE(std::isfinite(dsp::snap_to_scale(Scale::Minor, 29, -3e38f)));
    EXPECT_TRUE(std::isfinite(
        dsp::snap_to_scale(Scale::Minor, 29, std::numeric_limits<float>::infinity())));
}

// Writes a signal into the ring so that window[j] = signal(j) whatever ring_write is.
template <class Signal>
void fill_ring(dsp::TrackerCore& core, size_t ring_write, Signal signal) {
    core.ring_write = ring_write;
    const size_t n = core.ring.size();
    for (size_t j = 0; j < n; ++j) {
        // The oldest window sample sits at ring_write and later ones follow it round the ring. For
        // example, with 403 slots and ring_write 123, j = 280 lands in slot 0.
        core.ring[(ring_write + j) % n] = signal(j);
    }
}

// Sampled at 6000 Hz, the analysis rate of a 48 kHz core, because the ring holds analysis-rate
// samples.
float tone(float freq_hz, size_t j, float amplitude = 0.5f) {
    return tracker_test::sine_at(freq_hz, 6000.0f, j, amplitude);
}

TEST(TrackerDetect, TonesGiveTheirNotes) {
    struct Case {
        const char* name;
        float freq_hz;
        Scale scale;
        float expected;
        float tolerance;
    };
    // 55 Hz is note 33 and 440 Hz is note 69; the expected readings sit a few thousandths above,
    // within the tolerance. The scale cases must lock to exact notes, with zero tolerance.
    const Case cases[] = {
        {"55 Hz", 55.0f, Scale::Off, 33.0004f, 0.002f},
        {"440 Hz", 440.0f, Scale::Off, 69.019f, 0.005f},
        {"note 42.4 locked to F major", midi_hz(42.4f), Scale::Major, 43.0f, 0.0f},
        {"note 36.6 locked to F root", midi_hz(36.6f), Scale::RootOnly, 41.0f, 0.0f},
    };
    for (const Case& c : cases) {
        dsp::TrackerCore core = make_core(48000.0f, {.scale = c.scale});
        fill_ring(core, 123, [&](size_t j) { return tone(c.freq_hz, j); });
        const dsp::Detection d = core.detect();
        ASSERT_EQ(d.kind, DetectionKind::Pitched) << c.name;
        EXPECT_NEAR(d.note, c.expected, c.tolerance) << c.name;
    }
}

TEST(TrackerDetect, QuietJudgesTheOldestHopAgainstSixDecibelsBelowTheGate) {
    // Default gate -42 dB: quiet level -48 dB, mean square about 1.585e-5.
    const float quiet_square = std::pow(10.0f, -48.0f / 20.0f) * std::pow(10.0f, -48.0f / 20.0f);
    struct Case {
        const char* name;
        float gate_db;
        float oldest_mean_square;  // of a constant oldest hop; the rest is a loud tone
        DetectionKind expected;
    };
    // 0.99 and 1.01 times the quiet mean square bracket the threshold. A -60 dB gate lowers the
    // quiet level to -66 dB, so the same oldest hop is heard and the tone gives a pitch.
    const Case cases[] = {
        {"just below the quiet level", -42.0f, quiet_square * 0.99f, DetectionKind::Quiet},
        {"just above the quiet level", -42.0f, quiet_square * 1.01f, DetectionKind::Pitched},
        {"silent oldest hop", -42.0f, 0.0f, DetectionKind::Quiet},
        {"a lower gate hears it", -60.0f, quiet_square * 0.99f, DetectionKind::Pitched},
    };
    for (const Case& c : cases) {
        dsp::TrackerCore core = make_core(48000.0f, {.gate_db = c.gate_db});
        const float level = std::sqrt(c.oldest_mean_square);
        fill_ring(core, 250, [&](size_t j) {
            // The first core.hop samples (30 at 48 kHz) form the oldest hop and are held constant,
            // so their mean square is the level squared.
            return j < core.hop ? level : tone(110.0f, j);
        });
        EXPECT_EQ(core.detect().kind, c.expected) << c.name;
    }
}

TEST(TrackerDetect, UnreadableWindowsAreUnclear) {
    dsp::TrackerCore core = make_core();
    uint32_t state = 99u;
    // The top 24 bits of a linear congruential sequence, scaled into [-0.5, 0.5): loud, but with
    // no repeating period.
    fill_ring(core, 7, [&](size_t) {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    });
    EXPECT_EQ(core.detect().kind, DetectionKind::Unclear);

    // A loud oldest hop followed by silence: loud enough, but no period.
    fill_ring(core, 0, [&](size_t j) { return j < core.hop ? 0.5f : 0.0f; });
    EXPECT_EQ(core.detect().kind, DetectionKind::Unclear);
}

}  // namespace
