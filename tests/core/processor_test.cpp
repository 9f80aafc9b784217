/*
 * Checks Processor, which delays its input, follows a pitch and applies the step pattern to each
 * cycle. The tests cover creation limits and latency, how set_settings validates a record and
 * passes it on to the tracker and the texture, and the Snapshot meters and note display. They also
 * cover a bass note's output, reset, bit-exact block processing, and the absence of allocation
 * after create. Each test drives only the public calls and reads tracker() and texture() to see
 * state.
 */
#include "plugins/velto/core/processor.h"
#include "tests/support/counted_new.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <numbers>
#include <vector>

namespace {

using dsp::Frame;
using velto::Processor;
using velto::Settings;
using velto::Source;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = std::numbers::pi_v<float>;

// Reports the rate and channel count when create refuses them.
Processor make_processor(float sample_rate = 48000.0f, size_t channels = 2) {
    dsp::Result<Processor> p = Processor::create(sample_rate, channels);
    EXPECT_TRUE(p.ok()) << sample_rate << " Hz, " << channels << " channels";
    return std::move(p).value();
}

TEST(Processor, LatencyIsFollowerLatencyPlusBaseDelayPlusOne) {
    struct Case {
        float sample_rate;
        uint32_t latency;
    };
    // The base delay is 200 samples at 48 kHz, scaled with the rate and rounded up: 44100 gives
    // 183.75, so 184, and 8000 gives 33.3, so 34. One and two channels give the same latency.
    const Case cases[] = {
        {8000.0f, 537 + 34 + 1},
        {44100.0f, 2961 + 184 + 1},
        {48000.0f, 3224 + 200 + 1},
        {768000.0f, 51584 + 3200 + 1},
    };
    for (const Case& c : cases) {
        for (const size_t channels : {size_t(1), size_t(2)}) {
            Processor p = make_processor(c.sample_rate, channels);
            EXPECT_EQ(p.latency(), c.latency) << c.sample_rate;
            EXPECT_EQ(p.snapshot().latency_samples, c.latency) << c.sample_rate;
            EXPECT_EQ(p.channels(), channels);
        }
    }
}

TEST(Processor, CreateRefusesRatesAndChannelCounts) {
    struct Case {
        float sample_rate;
        size_t channels;
        const char* error;
    };
    // Only 1 or 2 channels and finite rates from 8 kHz upward are accepted; 7999 and 800000 are
    // refused. When both are wrong, as with infinity and 3 channels, the rate error is the one
    // reported.
    const Case cases[] = {
        {48000.0f, 0, "unsupported channel count"},
        {48000.0f, 3, "unsupported channel count"},
        {kNaN, 2, "unsupported sample rate"},
        {kInf, 3, "unsupported sample rate"},
        {7999.0f, 1, "unsupported sample rate"},
        {800000.0f, 2, "unsupported sample rate"},
    };
    for (const Case& c : cases) {
        const dsp::Result<Processor> p = Processor::create(c.sample_rate, c.channels);
        ASSERT_FALSE(p.ok()) << c.sample_rate << " Hz, " << c.channels;
        EXPECT_STREQ(p.error(), c.error) << c.sample_rate << " Hz, " << c.channels;
    }
}

TEST(Processor, StartsWithTheDefaultsInTheFollower) {
    const Processor p = make_processor();
    EXPECT_EQ(p.tracker().core.options, velto::tracker_options(Settings::defaults()));
    EXPECT_EQ(p.texture().settings, Settings::defaults());
    const dsp::TrackerOptions options = velto::tracker_options(Settings::defaults());
    EXPECT_EQ(options.gate_db, -42.0f);
    EXPECT_EQ(options.note, 29);
    EXPECT_EQ(options.source, dsp::Source::Audio);
    EXPECT_FALSE(options.legato);
    EXPECT_FALSE(options.follow_bends);
}

TEST(Processor, SetSettingsCopiesTheFollowerOptions) {
    struct Case {
        Source source;
        dsp::Source follower;
    };
    const Case cases[] = {{Source::Audio, dsp::Source::Audio},
                          {Source::Midi, dsp::Source::Midi},
                          {Source::Note, dsp::Source::Note}};
    for (const Case& c : cases) {
        Processor p = make_processor();
        Settings s = Settings::defaults();
        s.gate = -30.0f;
        // With {follow bends, scale, note}, follow bends true must reach the follower's
        // follow_bends, while legato stays off.
        s.pitch = {true, dsp::Scale::Minor, 40};
        s.source = c.source;
        ASSERT_TRUE(p.set_settings(s).ok());
        const dsp::TrackerOptions& o = p.tracker().core.options;
        EXPECT_EQ(o.gate_db, -30.0f);
        EXPECT_EQ(o.note, 40);
        EXPECT_EQ(o.scale, dsp::Scale::Minor);
        EXPECT_EQ(o.source, c.follower);
        EXPECT_TRUE(o.follow_bends);
        EXPECT_FALSE(o.legato);
        EXPECT_EQ(p.texture().settings, s);
    }
}

TEST(Processor, RefusedSettingsLeaveTheFollowerAndTextureAlone) {
    struct Case {
        void (*spoil)(Settings&);
        const char* error;
    };
    // Each spoil breaks one field in a way that validation catches. The other changes made to bad
    // would show if any part of the record were applied before the check failed.
    const Case cases[] = {
        {[](Settings& s) { s.steps = 0; }, "setting out of range"},
        {[](Settings& s) { s.gate = kNaN; }, "non-finite setting"},
        {[](Settings& s) { s.tone = kInf; }, "non-finite setting"},
        {[](Settings& s) { s.pitch.note = 73; }, "Note out of range"},
    };
    for (const Case& c : cases) {
        Processor p = make_processor();
        Settings good = Settings::defaults();
        good.gate = -50.0f;
        good.pitch = {false, dsp::Scale::Major, 33};
        good.source = Source::Note;
        ASSERT_TRUE(p.set_settings(good).ok());
        Settings bad = good;
        bad.gate = -25.0f;
        bad.pitch.scale = dsp::Scale::RootOnly;
        bad.source = Source::Midi;
        c.spoil(bad);
        const dsp::Status status = p.set_settings(bad);
        ASSERT_FALSE(status.ok()) << c.error;
        EXPECT_STREQ(status.error(), c.error);
        EXPECT_EQ(p.tracker().core.options, velto::tracker_options(good)) << c.error;
        EXPECT_EQ(p.texture().settings, good) << c.error;
    }
}

TEST(Processor, ChangingTheSourceClearsQueuedEventsAndHeldNotes) {
    Processor p = make_processor();
    Settings s = Settings::defaults();
    s.source = Source::Midi;
    ASSERT_TRUE(p.set_settings(s).ok());
    // Note events are queued first. After latency + 10 frames both of these have become held
    // notes, while the third, sent afterwards, is still queued.
    p.note_on(40);
    p.note_on(43);
    for (uint32_t n = 0; n < p.latency() + 10; ++n) {
        (void)p.process_frame(0.0f, 0.0f);
    }
    p.note_on(45);
    EXPECT_EQ(p.tracker().core.held_count, 2u);
    EXPECT_EQ(p.tracker().core.event_count, 1u);
    // Applying the same source again keeps both; switching to Audio empties both the hold list and
    // the queue.
    ASSERT_TRUE(p.set_settings(s).ok());
    EXPECT_EQ(p.tracker().core.held_count, 2u) << "the same source changes nothing";
    EXPECT_EQ(p.tracker().core.event_count, 1u);
    s.source = Source::Audio;
    ASSERT_TRUE(p.set_settings(s).ok());
    EXPECT_EQ(p.tracker().core.held_count, 0u);
    EXPECT_EQ(p.tracker().core.event_count, 0u);
}

TEST(Processor, SnapshotLevels) {
    Processor p = make_processor();
    const velto::Snapshot empty = p.snapshot();
    // −120 dB is the floor the meters show when there is no signal.
    EXPECT_EQ(empty.input_db, -120.0f);
    EXPECT_EQ(empty.output_db, -120.0f);
    EXPECT_EQ(p.snapshot().input_db, -120.0f);
    // A full-scale 100 Hz sine, measured once it leaves the delays, over whole periods.
    Settings s = Settings::defaults();
    s.source = Source::Midi;
    ASSERT_TRUE(p.set_settings(s).ok());
    const int latency = int(p.latency());
    // The Snapshot taken at latency − 1 restarts the meters, so the later one measures exactly
    // 48000 frames, 100 whole periods of the 480-sample sine. A full-scale sine's RMS is 1/√2,
    // which is −3.0103 dB.
    for (int n = 0; n < latency + 48000; ++n) {
        const float x = std::sin(2.0f * kPi * float(n % 480) / 480.0f);
        (void)p.process_frame(x, x);
        if (n == latency - 1) {
            EXPECT_EQ(p.snapshot().input_db, -120.0f) << "nothing but the delays' zeros";
        }
    }
    const velto::Snapshot full = p.snapshot();
    EXPECT_NEAR(full.input_db, -3.0103f, 1e-3f);
    EXPECT_NEAR(full.output_db, -3.0103f, 1e-3f);
    // Taking a Snapshot restarts the meters, so one taken with no frames since then reads the
    // floor again.
    const velto::Snapshot again = p.snapshot();
    EXPECT_EQ(again.input_db, -120.0f);
    EXPECT_EQ(again.output_db, -120.0f);
}

TEST(Processor, SnapshotShowsTheHeldNote) {
    struct Case {
        uint8_t note;
        float hz;
    };
    // Equal temperament with note 69 at 440 Hz: note 33 is three octaves lower, at 55 Hz.
    const Case cases[] = {{29, 43.65353f}, {33, 55.0f}, {127, 12543.854f}, {12, 16.351598f}};
    for (const Case& c : cases) {
        Processor p = make_processor(48000.0f, 1);
        Settings s = Settings::defaults();
        s.source = Source::Midi;
        ASSERT_TRUE(p.set_settings(s).ok());
        const velto::Snapshot before = p.snapshot();
        EXPECT_FALSE(before.note_shown);
        EXPECT_EQ(before.frequency_hz, 0.0f);
        p.note_on(c.note);
        // The note shows once latency + 1 frames have run.
        for (uint32_t n = 0; n <= p.latency(); ++n) {
            (void)p.process_frame(0.1f, 0.0f);
        }
        const velto::Snapshot held = p.snapshot();
        EXPECT_TRUE(held.note_shown) << int(c.note);
        EXPECT_EQ(held.note, c.note);
        EXPECT_NEAR(held.frequency_hz, c.hz, c.hz * 1e-5f) << int(c.note);
        EXPECT_TRUE(held.scope_written) << int(c.note);
        p.note_off(c.note);
        for (uint32_t n = 0; n <= p.latency(); ++n) {
            (void)p.process_frame(0.1f, 0.0f);
        }
        // Once released, the note is no longer shown, but its last frequency stays on display;
        // reset clears the scope flag.
        const velto::Snapshot released = p.snapshot();
        EXPECT_FALSE(released.note_shown) << int(c.note);
        EXPECT_EQ(released.frequency_hz, held.frequency_hz) << int(c.note);
        EXPECT_TRUE(released.scope_written) << int(c.note);
        p.reset();
        EXPECT_FALSE(p.snapshot().scope_written) << int(c.note);
    }
}

// A bass note at 55 Hz (note 33) from each source: what comes out is silence for the latency, then
// the input with the four-step pattern locked to its cycles.
TEST(Processor, BassNoteComesOutDelayedWithThePatternOnItsCycles) {
    struct Case {
        const char* name;
        Source source;
        size_t channels;
    };
    const Case cases[] = {
        {"audio stereo", Source::Audio, 2}, {"audio mono", Source::Audio, 1},
        {"midi stereo", Source::Midi, 2},   {"midi mono", Source::Midi, 1},
        {"note stereo", Source::Note, 2},
    };
    // The expected gain of each of the four steps, indexed by the cycle count mod 4.
    const float gains[4] = {1.0f, 0.1995262f, 0.5623413f, 0.1995262f};
    for (const Case& c : cases) {
        Processor p = make_processor(48000.0f, c.channels);
        Settings s = Settings::defaults();
        // With jitter and grit off, the output is exactly the delayed input times the step gain.
        s.level_jitter = 0.0f;
        s.time_jitter = 0.0f;
        s.grit_level = -60.0f;
        s.source = c.source;
        s.pitch.note = 33;
        ASSERT_TRUE(p.set_settings(s).ok()) << c.name;
        const size_t latency = p.latency();
        ASSERT_EQ(latency, 3425u);
        const int total = 48000 * 2;
        std::vector<float> in(total);
        for (int n = 0; n < total; ++n) {
            in[n] = 0.5f * std::sin(2.0f * kPi * 55.0f * float(n) / 48000.0f + 1.0f);
        }
        if (c.source == Source::Midi) {
            p.note_on(33);
        }
        int checked = 0;
        uint64_t first_cycle = 0;
        for (int n = 0; n < total; ++n) {
            // Phase and cycle are read before the frame, so they describe the step that this frame
            // gets.
            const float t = float(p.texture().phase);
            const uint64_t cycle = p.texture().cycle_count;
            // The right channel carries −0.5 times the left, so each channel's gain is checked on
            // its own.
            const Frame out = p.process_frame(in[n], -0.5f * in[n]);
            if (c.channels == 1) {
                ASSERT_EQ(out.right, 0.0f) << c.name << " sample " << n;
            }
            if (size_t(n) < latency) {
                ASSERT_EQ(out.left, 0.0f) << c.name << " sample " << n;
                ASSERT_EQ(out.right, 0.0f) << c.name << " sample " << n;
                continue;
            }
            const float x = in[size_t(n) - latency];
            if (size_t(n) == latency && c.source == Source::Midi) {
                EXPECT_NEAR(out.left, x, 1e-3f) << c.name << ": the first sample, not yet engaged";
            }
            if (n == 48000) {
                first_cycle = cycle;
            }
            // Half a second in, the note is engaged; look where the step level is flat.
            if (n < 48000 || t > 0.84f || std::fabs(x) < 0.1f) {
                continue;
            }
            // Dividing only by samples of at least 0.1 in size keeps the ratio's error within
            // 2e-4.
            EXPECT_NEAR(out.left / x, gains[cycle % 4], 2e-4f)
                << c.name << " sample " << n << " cycle " << cycle;
            if (c.channels == 2) {
                EXPECT_NEAR(out.right / (-0.5f * x), gains[cycle % 4], 2e-4f)
                    << c.name << " sample " << n;
            }
            ++checked;
        }
        EXPECT_GT(checked, 20000) << c.name;
        // One pattern step per cycle of the 55 Hz input.
        const uint64_t cycles = p.texture().cycle_count - first_cycle;
        // Over the last second, 55 cycles, give or take one at the edges.
        EXPECT_NEAR(double(cycles), 48000.0 * 55.0 / 48000.0, 1.0) << c.name;
        EXPECT_NEAR(p.snapshot().frequency_hz, 55.0f, 1e-4f) << c.name;
    }
}

TEST(Processor, ResetSilencesTheDelaysAndKeepsSettings) {
    Processor p = make_processor();
    Settings s = Settings::defaults();
    s.output = -6.0f;
    ASSERT_TRUE(p.set_settings(s).ok());
    for (int n = 0; n < 10000; ++n) {
        (void)p.process_frame(0.5f, 0.5f);
    }
    p.reset();
    EXPECT_EQ(p.texture().settings, s);
    s.output = 6.0f;
    ASSERT_TRUE(p.set_settings(s).ok());
    // After a reset, the next record makes the smoothed gain jump straight to 10^(6/20) ≈ 1.995
    // rather than ramp toward it.
    EXPECT_FLOAT_EQ(p.texture().gain_smoothed, std::pow(10.0f, 6.0f / 20.0f));
    // The delays were emptied, so the first latency frames are silence even though the input has
    // been 0.5 all along.
    for (uint32_t n = 0; n < p.latency(); ++n) {
        const Frame out = p.process_frame(0.5f, 0.5f);
        ASSERT_EQ(out.left, 0.0f) << n;
    }
    // The first input sample then comes out as 0.5 × 1.995.
    EXPECT_NEAR(p.process_frame(0.5f, 0.5f).left, 0.5f * std::pow(10.0f, 6.0f / 20.0f), 1e-5f);
}

TEST(Processor, AnEqualRecordChangesNothingButStillJumpsAfterAReset) {
    Processor applied = make_processor();
    Processor untouched = make_processor();
    Settings s = Settings::defaults();
    s.output = -6.0f;
    for (Processor* p : {&applied, &untouched}) {
        ASSERT_TRUE(p->set_settings(s).ok());
    }
    s.output = 6.0f;
    // Both processors now start the same ramp from −6 dB to +6 dB.
    for (Processor* p : {&applied, &untouched}) {
        ASSERT_TRUE(p->set_settings(s).ok());
    }
    // Mid-ramp, the same record again every frame leaves every output as it was.
    for (int n = 0; n < 8000; ++n) {
        ASSERT_TRUE(applied.set_settings(s).ok());
        const float x = 0.4f * std::sin(0.0072f * float(n));
        const Frame a = applied.process_frame(x, -x);
        const Frame b = untouched.process_frame(x, -x);
        // The frames are compared as raw bits, so a NaN or a difference in the last bit fails.
        ASSERT_EQ(std::bit_cast<uint64_t>(a), std::bit_cast<uint64_t>(b)) << n;
    }
    applied.reset();
    ASSERT_TRUE(applied.set_settings(s).ok());
    EXPECT_EQ(applied.texture().gain_smoothed, applied.texture().gain_target)
        << "after a reset the same record still makes the smoothed values jump";
}

// The plug-in hands the engine whole stretches of frames; every output sample must be the one the
// frame-by-frame path gives, across chunk boundaries, note events between stretches, Snapshots
// and a settings change, for one and two channels.
TEST(Processor, BlocksGiveTheFramesOfProcessFrameBitForBit) {
    for (const size_t channels : {size_t(1), size_t(2)}) {
        Processor by_frame = make_processor(48000.0f, channels);
        Processor by_block = make_processor(48000.0f, channels);
        Settings midi = Settings::defaults();
        midi.source = Source::Midi;
        midi.level_jitter = 6.0f;
        midi.time_jitter = 10.0f;
        midi.mix = 70.0f;
        // Single frames and lengths on both sides of 64 and 128, so the stretches start and end at
        // many different offsets.
        const size_t stretches[] = {1, 63, 64, 65, 200, 7, 1000, 129};
        size_t n = 0;
        for (const Settings& s : {Settings::defaults(), midi}) {
            ASSERT_TRUE(by_frame.set_settings(s).ok());
            ASSERT_TRUE(by_block.set_settings(s).ok());
            for (int round = 0; round < 6; ++round) {
                for (const size_t length : stretches) {
                    // The note moves through 28..39, changes every 500 frames, and is turned on
                    // and off around each stretch.
                    const uint8_t note = uint8_t(28 + (n / 500) % 12);
                    by_frame.note_on(note);
                    by_block.note_on(note);
                    std::vector<float> left(length), right(length);
                    for (size_t i = 0; i < length; ++i, ++n) {
                        const float phase = std::fmod(41.2f * float(n) / 48000.0f, 1.0f);
                        left[i] = 0.6f * phase - 0.3f;
                        right[i] = -0.4f * left[i];
                    }
                    std::vector<Frame> expected(length);
                    for (size_t i = 0; i < length; ++i) {
                        expected[i] = by_frame.process_frame(left[i], right[i]);
                    }
                    // process_block writes its output over the input arrays. With one channel,
                    // right is passed as null and only left is compared.
                    by_block.process_block(left.data(), channels == 2 ? right.data() : nullptr,
                                           length);
                    for (size_t i = 0; i < length; ++i) {
                        ASSERT_EQ(std::bit_cast<uint32_t>(left[i]),
                                  std::bit_cast<uint32_t>(expected[i].left))
                            << channels << " channels, sample " << n - length + i;
                        if (channels == 2) {
                            ASSERT_EQ(std::bit_cast<uint32_t>(right[i]),
                                      std::bit_cast<uint32_t>(expected[i].right))
                                << "sample " << n - length + i;
                        }
                    }
                    by_frame.note_off(note);
                    by_block.note_off(note);
                    // The Snapshots must agree as well, so the block path has to advance the step
                    // and the meters exactly as per-frame processing does.
                    const velto::Snapshot a = by_frame.snapshot();
                    const velto::Snapshot b = by_block.snapshot();
                    ASSERT_EQ(a.step, b.step);
                    ASSERT_EQ(a.input_db, b.input_db);
                    ASSERT_EQ(a.output_db, b.output_db);
                    ASSERT_TRUE(a.scope == b.scope);
                }
            }
        }
    }
}

TEST(Processor, NothingButCreateAllocates) {
    Processor p = make_processor(48000.0f, 2);
    Settings midi = Settings::defaults();
    midi.source = Source::Midi;
    // Every container is sized before the count is taken, so any allocation that is counted comes
    // from the processor.
    std::vector<velto::Snapshot> snapshots(8);
    std::vector<Frame> out(96000);
    // From here on the counter must not move: not for set_settings with a new source, note events,
    // frames, Snapshots or reset.
    const size_t before = testsupport::allocations.load();
    for (const Settings& s : {Settings::defaults(), midi}) {
        (void)p.set_settings(s);
        p.note_on(33);
        for (size_t n = 0; n < out.size(); ++n) {
            const float x = 0.5f * std::sin(2.0f * kPi * 55.0f * float(n % 48000) / 48000.0f);
            out[n] = p.process_frame(x, x);
            if (n % 24000 == 0) {
                snapshots[n / 24000] = p.snapshot();
            }
        }
        p.note_off(33);
        p.reset();
    }
    const size_t during = testsupport::allocations.load() - before;
    EXPECT_EQ(during, 0u);
    // Snapshot 1, taken 24000 frames in, must show the held note, which shows the run really
    // processed it.
    EXPECT_TRUE(snapshots[1].note_shown);
}

TEST(Processor, HostileFramesAndNotesNeverStopIt) {
    Processor p = make_processor(44100.0f, 2);
    // NaN, both infinities, a near-maximal float, the smallest denormal, zero and −1. They are fed
    // in rotation, with the right channel three places ahead of the left.
    const float inputs[] = {kNaN, kInf, -kInf, 3e38f, 1e-45f, 0.0f, -1.0f};
    for (const Source source : {Source::Audio, Source::Midi, Source::Note}) {
        Settings s = Settings::defaults();
        s.source = source;
        ASSERT_TRUE(p.set_settings(s).ok());
        for (int n = 0; n < 20000; ++n) {
            if (n % 97 == 0) {
                // Note numbers run past 127 up to 255, and note-ons and note-offs come at
                // unrelated intervals, so many offs find no held note.
                p.note_on(uint8_t(n % 256));
            }
            if (n % 101 == 0) {
                p.note_off(uint8_t(n % 256));
            }
            (void)p.process_frame(inputs[n % 7], inputs[(n + 3) % 7]);
        }
        (void)p.snapshot();
        p.reset();
    }
    // After a reset and the defaults, 2 × latency frames must all be finite, so nothing non-finite
    // is left in the delays or the follower.
    ASSERT_TRUE(p.set_settings(Settings::defaults()).ok());
    for (uint32_t n = 0; n < 2 * p.latency(); ++n) {
        const Frame out = p.process_frame(0.25f, 0.25f);
        ASSERT_TRUE(std::isfinite(out.left) && std::isfinite(out.right)) << n;
    }
}

}  // namespace
