/*
 * Checks how Tracker and TrackerCore derive their setup from the sample rate, the state a fresh 48
 * kHz core starts in, and which rates and configs create refuses. It also checks which parts of
 * the state set_options and reset clear or keep. Cores come from make_core and trackers from
 * Tracker<RecordingSink>::create. The last test runs samples through process to observe the dry
 * delay and event timing after a reset.
 */
#include "plugins/common/dsp/tracker.h"

#include "tests/dsp/tracker_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using tracker_test::make_core;
using tracker_test::RecordingSink;

// In every row analysis_rate is rate / decimation (44100 / 7 = 6300, 176400 / 29 ≈ 6082.759). The
// ring is 2 × longest_lag + 3 (2 × 210 + 3 = 423), and latency is ring × decimation (423 × 7 =
// 2961).
TEST(TrackerConfig, DerivedQuantitiesForEverySupportedRate) {
    struct Case {
        float rate;
        size_t decimation;
        float analysis_rate;
        size_t longest_lag;
        size_t ring;
        uint64_t latency;
        size_t hop;
        uint32_t step, down, up, quiet;
    };
    const Case cases[] = {
        {8000, 1, 8000, 267, 537, 537, 40, 8, 16, 40, 4},
        {44100, 7, 6300, 210, 423, 2961, 31, 8, 16, 41, 4},
        {48000, 8, 6000, 200, 403, 3224, 30, 8, 16, 40, 4},
        {88200, 15, 5880, 196, 395, 5925, 29, 8, 16, 41, 4},
        {96000, 16, 6000, 200, 403, 6448, 30, 8, 16, 40, 4},
        {176400, 29, 6082.759f, 203, 409, 11861, 30, 8, 16, 41, 4},
        {192000, 32, 6000, 200, 403, 12896, 30, 8, 16, 40, 4},
        {768000, 128, 6000, 200, 403, 51584, 30, 8, 16, 40, 4},
    };
    for (const Case& c : cases) {
        auto tracker = dsp::Tracker<RecordingSink>::create(c.rate, {});
        ASSERT_TRUE(tracker.ok()) << c.rate;
        const dsp::TrackerCore& core = tracker->core;
        EXPECT_EQ(core.decimation, c.decimation) << c.rate;
        EXPECT_NEAR(core.analysis_rate, c.analysis_rate, 0.001f) << c.rate;
        // core.yin.cmndf holds four entries beyond the longest lag.
        EXPECT_EQ(core.yin.cmndf.size(), c.longest_lag + 4) << c.rate;
        EXPECT_EQ(core.ring.size(), c.ring) << c.rate;
        EXPECT_EQ(core.window.size(), c.ring) << c.rate;
        EXPECT_EQ(core.latency, c.latency) << c.rate;
        EXPECT_EQ(tracker->latency(), c.latency) << c.rate;
        // The dry delay holds one frame more than the latency.
        EXPECT_EQ(tracker->dry.frames.size(), c.latency + 1) << c.rate;
        EXPECT_EQ(core.hop, c.hop) << c.rate;
        EXPECT_EQ(core.confirm_step_hops, c.step) << c.rate;
        EXPECT_EQ(core.confirm_down_hops, c.down) << c.rate;
        EXPECT_EQ(core.confirm_up_hops, c.up) << c.rate;
        EXPECT_EQ(core.quiet_hold_hops, c.quiet) << c.rate;
        // The release comes from the full sample rate, not the analysis rate; at 48000 it is
        // exp(-1 / 1440).
        EXPECT_NEAR(core.release, std::exp(-1.0f / (0.03f * c.rate)), 1e-7f) << c.rate;
    }
}

TEST(TrackerConfig, FortyEightKilohertzDetails) {
    const dsp::TrackerCore core = make_core(48000.0f);
    EXPECT_NEAR(core.release, 0.99930578f, 2e-8f);
    // 960 samples is 20 ms at 48 kHz.
    EXPECT_EQ(core.gate_hold_samples, 960u);
    EXPECT_EQ(core.sample_counter, 0u);
    // A fresh core has counted no samples, holds no note, gate or candidate, and carries default
    // options.
    EXPECT_FALSE(core.active || core.gate_open || core.candidate.has_value());
    EXPECT_EQ(core.options, dsp::TrackerOptions{});
    // Two identical fourth-order halves of a 1 kHz Butterworth low-pass, states zero.
    const dsp::Biquad expected = dsp::biquad_lowpass(48000.0f, 1000.0f, 0.70710677f);
    for (const dsp::Biquad& s : core.lowpass) {
        EXPECT_EQ(s.b0, expected.b0);
        EXPECT_EQ(s.a1, expected.a1);
        EXPECT_EQ(s.a2, expected.a2);
        EXPECT_EQ(s.s1, 0.0f);
        EXPECT_EQ(s.s2, 0.0f);
    }
}

TEST(TrackerConfig, LowRatesAreNotDecimated) {
    // At 8 kHz the low-pass corner is 0.125 of the rate; below 3 kHz the ratio to 6 kHz rounds
    // to 0 and the decimation stays 1.
    const dsp::TrackerCore at8k = make_core(8000.0f);
    // 8000 Hz with a 1000 Hz corner is compared with a design at rate 1 and corner 0.125, the same
    // ratio, and the coefficients must match exactly.
    const dsp::Biquad corner = dsp::biquad_lowpass(1.0f, 0.125f, 0.70710677f);
    EXPECT_EQ(at8k.lowpass[0].b0, corner.b0);
    EXPECT_EQ(at8k.lowpass[0].a1, corner.a1);
    // 2000 / 6000 ≈ 0.33 rounds to 0, yet decimation stays 1 and the analysis rate equals the
    // input rate.
    const dsp::TrackerCore at2k = make_core(2000.0f);
    EXPECT_EQ(at2k.decimation, 1u);
    EXPECT_FLOAT_EQ(at2k.analysis_rate, 2000.0f);
}

// Each bad rate or config is refused by both TrackerCore::create and Tracker::create. The core's
// error text is "unsupported sample rate" even when the rate is fine and a config field is at
// fault.
TEST(TrackerConfig, UnreachableBuffersAreRefused) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float rate;
        dsp::TrackerConfig config;
    };
    const Case cases[] = {
        {"NaN rate", nan, {}},
        {"infinite rate", inf, {}},
        {"zero rate", 0.0f, {}},
        {"negative rate", -48000.0f, {}},
        {"zero lowest frequency", 48000.0f, {0.0f, 500.0f, 1000.0f, 6000.0f}},
        {"zero analysis rate", 48000.0f, {30.0f, 500.0f, 1000.0f, 0.0f}},
        {"huge rate", 3e38f, {}},
    };
    for (const Case& c : cases) {
        auto core = dsp::TrackerCore::create(c.rate, c.config);
        ASSERT_FALSE(core.ok()) << c.name;
        EXPECT_STREQ(core.error(), "unsupported sample rate") << c.name;
        auto tracker = dsp::Tracker<RecordingSink>::create(c.rate, c.config);
        EXPECT_FALSE(tracker.ok()) << c.name;
    }
    // Degenerate but harmless tunings still build.
    EXPECT_TRUE(dsp::TrackerCore::create(48000.0f, {30.0f, 0.0f, nan, 6000.0f}).ok());
    EXPECT_TRUE(dsp::TrackerCore::create(48000.0f, {nan, nan, 1000.0f, 6000.0f}).ok());
}

TEST(TrackerConfig, SourceChangeClearsDecisionsOnly) {
    dsp::TrackerCore core = make_core();
    // start_note makes the core active and confident on note 40 with confidence 1, which the
    // checks below rely on.
    core.start_note(40.0f);
    core.gate_open = true;
    core.gate_hold = 100;
    core.peak_envelope = 0.2f;
    core.candidate = dsp::NoteCandidate{42.0f, 42.0f, 42.0f, 3};
    // Queues one event, so event_count is 1 before the source changes.
    core.note_on(50);
    core.held_count = 2;
    core.quiet_hops = 2;

    // Same source, new gate level: nothing is cleared.
    dsp::TrackerOptions options;
    options.gate_db = -30.0f;
    core.set_options(options);
    EXPECT_TRUE(core.active && core.confident && core.gate_open);
    EXPECT_EQ(core.event_count, 1u);
    EXPECT_EQ(core.held_count, 2u);
    EXPECT_TRUE(core.candidate.has_value());
    EXPECT_EQ(core.options.gate_db, -30.0f);

    // Switching the source drops every pending decision and every queued event.
    options.source = dsp::Source::Midi;
    core.set_options(options);
    EXPECT_FALSE(core.active || core.awaiting_pitch || core.pending_onset || core.confident);
    EXPECT_FALSE(core.candidate.has_value());
    EXPECT_EQ(core.event_count, 0u);
    EXPECT_EQ(core.held_count, 0u);
    EXPECT_EQ(core.quiet_hops, 0u);
    // The gate, the note values and the confidence stay.
    EXPECT_TRUE(core.gate_open);
    EXPECT_EQ(core.gate_hold, 100u);
    EXPECT_EQ(core.peak_envelope, 0.2f);
    EXPECT_EQ(core.current_note, 40.0f);
    EXPECT_EQ(core.confidence, 1.0f);
}

TEST(TrackerConfig, ResetKeepsTheTimeBaseAndTheNoteValues) {
    auto tracker = dsp::Tracker<RecordingSink>::create(48000.0f, {}).value();
    RecordingSink sink;
    // Runs 5000 samples of a 55 Hz sine. The first argument is analysed, and the frame is what
    // comes back through the dry delay, as the end of this test shows.
    for (uint64_t i = 0; i < 5000; ++i) {
        const float x = tracker_test::sine_at(55.0f, 48000.0f, i);
        tracker.process(x, {x, -x}, sink);
    }
    ASSERT_TRUE(tracker.core.active);
    const float note = tracker.core.current_note;
    const size_t ring_write = tracker.core.ring_write;
    const size_t dry_index = tracker.dry.index;
    // Queues an event so reset has one to drop.
    tracker.note_on(40);

    tracker.reset();
    const dsp::TrackerCore& core = tracker.core;
    // The running sample count, the ring write position and the dry delay index survive reset,
    // while the ring contents and filter states are zeroed.
    EXPECT_EQ(core.sample_counter, 5000u);
    EXPECT_EQ(core.ring_write, ring_write);
    EXPECT_EQ(tracker.dry.index, dry_index);
    EXPECT_EQ(core.current_note, note);
    EXPECT_FALSE(core.active || core.gate_open || core.confident || core.pending_onset);
    EXPECT_EQ(core.event_count, 0u);
    EXPECT_EQ(core.peak_envelope, 0.0f);
    EXPECT_EQ(core.lowpass[0].s1, 0.0f);
    EXPECT_EQ(core.lowpass[1].s2, 0.0f);
    for (float v : core.ring) {
        ASSERT_EQ(v, 0.0f);
    }

    // The dry delay gives silence for a full latency again, and events are timed from the
    // running count.
    tracker.set_options({.source = dsp::Source::Midi});
    tracker.note_on(45);
    // events is a 64-slot circle read from event_read, so the newest entry sits at (event_read +
    // event_count − 1) % 64. Its time is the running count 5000, which reset kept.
    EXPECT_EQ(tracker.core.events[(core.event_read + core.event_count - 1) % 64].time, 5000u);
    sink = {};
    // Runs latency + 1 samples. The first latency delayed frames are zero because reset emptied
    // the dry delay, and the last is the {1, 1} pushed first.
    for (uint64_t i = 0; i <= core.latency; ++i) {
        tracker.process(0.0f, {1.0f, 1.0f}, sink);
    }
    for (uint64_t i = 0; i < core.latency; ++i) {
        // The braces hold a comma, so the parentheses keep the macro from splitting the frame into
        // two arguments.
        ASSERT_EQ(sink.delayed[i], (dsp::Frame{0.0f, 0.0f})) << i;
    }
    EXPECT_EQ(sink.delayed[core.latency], (dsp::Frame{1.0f, 1.0f}));
    ASSERT_EQ(sink.changes.size(), 1u);
    // The note change is reported at the same index as the first delayed real frame, latency
    // samples after the note-on.
    EXPECT_EQ(sink.changes[0].sample, core.latency);
    EXPECT_EQ(sink.changes[0].change.note, 45.0f);
}

}  // namespace
