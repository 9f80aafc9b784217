/*
 * Exercises the note follower's sample-by-sample processing. Follower wraps a Tracker around a
 * RecordingSink and feeds generated signals one sample at a time, carrying its sample index across
 * calls. The tests check that note changes, the active flag and the delayed frames reach the sink
 * exactly the tracker's latency after the input that caused them. Other tests drive a bare
 * TrackerCore through advance, note_on and note_off to cover the held-note stack, the bounded
 * event queue, the gate's count-down and source switches. The last test checks GateBounds against
 * a direct decibel comparison.
 */
#include "plugins/common/dsp/tracker.h"

#include "tests/dsp/tracker_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace {

using dsp::NoteChangeKind;
using dsp::Source;
using tracker_test::make_core;
using tracker_test::RecordingSink;
using tracker_test::sine_at;

// Every tracker and test signal here runs at this rate, so sample counts convert at 48 per
// millisecond; 1920 samples, for example, is 40 ms.
constexpr float kRate = 48000.0f;

// Writes the sample index into both channels, negated on the right, so a frame later found in the
// sink shows which input sample it came from; marker(5) is {5, -5}. The indices fed here stay far
// below 2^24, so each converts to float exactly.
dsp::Frame marker(uint64_t i) { return {static_cast<float>(i), -static_cast<float>(i)}; }

// `index` counts every sample fed across all feed calls, so successive feeds continue one
// timeline, and sink sample numbers can be compared with it directly.
struct Follower {
    // The tracker is created with default options, and the constructor then applies the requested
    // ones; value() assumes creation succeeds at 48 kHz.
    dsp::Tracker<RecordingSink> tracker = dsp::Tracker<RecordingSink>::create(kRate, {}).value();
    RecordingSink sink;
    uint64_t index = 0;
    // The maximum value means the gate has not opened yet; only the first opening is ever
    // recorded.
    uint64_t gate_opened_at = std::numeric_limits<uint64_t>::max();

    explicit Follower(dsp::TrackerOptions options = {}) { tracker.set_options(options); }

    // Feeds `count` samples of signal(i) with a frame marking the sample index.
    void feed(uint64_t count, const std::function<float(uint64_t)>& signal) {
        for (uint64_t end = index + count; index < end; ++index) {
            // The gate state is read before process, so a closed-to-open change during this very
            // sample is caught.
            const bool was_open = tracker.core.gate_open;
            const dsp::Frame out = tracker.process(signal(index), marker(index), sink);
            // The tracker must return whatever the sink returned for the frame it was just given,
            // which RecordingSink doubles. On failure, ASSERT leaves only feed, not the calling
            // test.
            ASSERT_EQ(out, (dsp::Frame{sink.delayed.back().left * 2.0f,
                                       sink.delayed.back().right * 2.0f}));
            if (!was_open && tracker.core.gate_open &&
                gate_opened_at == std::numeric_limits<uint64_t>::max()) {
                gate_opened_at = index;
            }
        }
    }
    // Returns the notes of NewNote changes in the order they reached the sink, skipping changes of
    // any other kind.
    std::vector<float> new_notes() const {
        std::vector<float> notes;
        for (const auto& c : sink.changes) {
            if (c.change.kind == NoteChangeKind::NewNote) {
                notes.push_back(c.change.note);
            }
        }
        return notes;
    }
};

float silence(uint64_t) { return 0.0f; }

// 55 Hz is MIDI note 33, because 440 * 2^((33 - 69) / 12) = 55. The gate must open within 100
// samples of the tone starting at sample 4000.
TEST(TrackerProcess, DecisionsReachTheSinkWithTheirFrameAfterTheLatency) {
    Follower run;
    const uint64_t latency = run.tracker.latency();
    // Pins the latency for 48 kHz and default options; every expected sample position below is
    // measured from it.
    ASSERT_EQ(latency, 3224u);
    run.feed(4000, silence);
    run.feed(12000, [](uint64_t i) { return sine_at(55.0f, kRate, i); });

    const uint64_t opened = run.gate_opened_at;
    ASSERT_GE(opened, 4000u);
    ASSERT_LT(opened, 4100u);
    ASSERT_FALSE(run.sink.changes.empty());
    const auto& first = run.sink.changes.front();
    EXPECT_EQ(first.change.kind, NoteChangeKind::NewNote);
    EXPECT_NEAR(first.change.note, 33.0f, 0.05f);
    // The decision acts exactly `latency` samples after the opening, and the frame delivered with
    // it is the input frame of the opening sample, so note and audio stay aligned.
    EXPECT_EQ(first.sample, opened + latency);
    EXPECT_EQ(run.sink.delayed[opened + latency], marker(opened));
    // The sink must report inactive for every sample before the first decision takes effect.
    for (uint64_t i = 0; i < opened + latency; ++i) {
        ASSERT_FALSE(run.sink.active[i]) << i;
    }
    EXPECT_TRUE(run.sink.active[opened + latency]);
    EXPECT_TRUE(run.sink.active.back());
    // The delayed frames are the input frames of `latency` samples earlier, zeros before them.
    EXPECT_EQ(run.sink.delayed[latency - 1], (dsp::Frame{0.0f, 0.0f}));
    EXPECT_EQ(run.sink.delayed[latency], marker(0));
    // The last processed sample is index - 1, so its delayed frame is the marker from `latency`
    // samples earlier.
    EXPECT_EQ(run.sink.delayed.back(), marker(run.index - 1 - latency));
}

// In MIDI mode, notes pass through the same delay as audio decisions.
TEST(TrackerProcess, MidiNotesActAfterTheLatencyInTheirOrder) {
    Follower run({.source = Source::Midi});
    const uint64_t latency = run.tracker.latency();
    run.feed(100, silence);
    // Both notes are queued before sample 100 is processed, so both act on sample 100 + latency,
    // in the order they were played.
    run.tracker.note_on(40);
    run.tracker.note_on(43);
    run.feed(latency + 10, silence);
    ASSERT_EQ(run.sink.changes.size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(run.sink.changes[k].sample, 100 + latency);
        EXPECT_EQ(run.sink.changes[k].change.kind, NoteChangeKind::NewNote);
    }
    EXPECT_EQ(run.sink.changes[0].change.note, 40.0f);
    EXPECT_EQ(run.sink.changes[1].change.note, 43.0f);
    EXPECT_FALSE(run.sink.active[100 + latency - 1]);
    EXPECT_TRUE(run.sink.active[100 + latency]);
}

// Each case plays MIDI note-ons and note-offs 5 samples apart, then runs `latency` samples so that
// every queued event has come due. It compares the NewNote values emitted with the expected list
// and checks the final active flag.
TEST(TrackerProcess, HeldNoteStack) {
    struct Op {
        bool on;
        uint8_t note;
    };
    struct Case {
        const char* name;
        std::vector<Op> ops;
        std::vector<float> new_notes;
        bool active;
    };
    // Holds 40 through 56, then releases 40, the oldest. With only sixteen notes kept, 40 is
    // already gone, so its release changes nothing.
    std::vector<Op> seventeen;
    for (uint8_t n = 40; n < 57; ++n) {
        seventeen.push_back({true, n});
    }
    seventeen.push_back({false, 40});
    std::vector<float> seventeen_notes;
    for (uint8_t n = 40; n < 57; ++n) {
        seventeen_notes.push_back(n);
    }
    const Case cases[] = {
        {"newest released: the one before sounds again",
         {{true, 40}, {true, 43}, {false, 43}}, {40, 43, 40}, true},
        {"last note released ends it", {{true, 40}, {true, 43}, {false, 43}, {false, 40}},
         {40, 43, 40}, false},
        {"older note released changes nothing", {{true, 40}, {true, 43}, {false, 40}}, {40, 43},
         true},
        {"repeated note restarts and becomes the newest",
         {{true, 40}, {true, 43}, {true, 40}, {false, 40}}, {40, 43, 40, 43}, true},
        {"note-off of a note not held", {{true, 40}, {false, 50}}, {40}, true},
        {"note-off with nothing held", {{false, 50}}, {}, false},
        {"note numbers are limited to 127", {{true, 200}, {false, 127}}, {127}, false},
        {"seventeen notes keep the last sixteen", seventeen, seventeen_notes, true},
    };
    for (const Case& c : cases) {
        dsp::TrackerCore core = make_core(kRate, {.source = Source::Midi});
        std::vector<float> notes;
        auto run = [&](uint64_t count) {
            for (uint64_t i = 0; i < count; ++i) {
                // Every change emitted here must be a NewNote. Releasing the last held note emits
                // nothing and shows only as active_flag() turning false, as the case "last note
                // released ends it" requires.
                for (const dsp::NoteChange& change : core.advance(0.0f)) {
                    EXPECT_EQ(change.kind, NoteChangeKind::NewNote) << c.name;
                    notes.push_back(change.note);
                }
            }
        };
        for (const Op& op : c.ops) {
            // The ternary is used only for its side effect.
            op.on ? core.note_on(op.note) : core.note_off(op.note);
            run(5);
        }
        run(core.latency);
        EXPECT_EQ(notes, c.new_notes) << c.name;
        EXPECT_EQ(core.active_flag(), c.active) << c.name;
    }
}

// Seventy note-ons into a queue that holds 64: the six oldest (notes 0 to 5) are dropped, so
// playback starts at note 6.
TEST(TrackerProcess, FullQueueDropsTheOldestEvents) {
    dsp::TrackerCore core = make_core(kRate, {.source = Source::Midi});
    std::vector<float> notes;
    for (uint8_t n = 0; n < 70; ++n) {
        core.note_on(n);
        // None of these events comes due here, because 70 samples is far less than the latency;
        // they all stay queued.
        core.advance(0.0f);
    }
    EXPECT_EQ(core.event_count, 64u);
    for (uint64_t i = 0; i < core.latency; ++i) {
        for (const dsp::NoteChange& change : core.advance(0.0f)) {
            notes.push_back(change.note);
        }
    }
    ASSERT_EQ(notes.size(), 64u);
    EXPECT_EQ(notes.front(), 6.0f);
    EXPECT_EQ(notes.back(), 69.0f);
    // Sixteen is the most notes the held stack keeps, as the "seventeen notes" case also shows.
    EXPECT_EQ(core.held_count, 16u);
}

// Runs a core on a constant input and reports the gate state after every sample.
struct GateProbe {
    // Uses the default source, so the audio gate is live.
    dsp::TrackerCore core = make_core(kRate);
    // The envelope is clamped at 1e-9 (-180 dB) first, so a zero envelope still gives a finite
    // level.
    float level_db() const {
        return 20.0f * std::log10(std::max(core.peak_envelope, 1e-9f));
    }
};

// After a loud opening, the input falls to 0.001. `below` models the gate's count-down: it resets
// while the level is above gate_db, grows while the level is under gate_db - 6 dB, and holds in
// between. The gate must stay open through 960 counted samples and close on the 961st.
TEST(TrackerProcess, GateClosesOnThe961stSampleBelowItsClosingLevel) {
    struct Case {
        const char* name;
        float hover;          // level held after the opening burst, before the fall
        uint64_t hover_samples;
        bool reload_midway;   // a burst above the gate during the count-down
    };
    const Case cases[] = {
        {"straight fall", 0.001f, 0, false},
        {"hovering between the marks first", 0.0056f, 96000, false},
        {"reload during the count-down", 0.001f, 0, true},
    };
    for (const Case& c : cases) {
        GateProbe probe;
        dsp::TrackerCore& core = probe.core;
        // 4800 samples (0.1 s) at amplitude 0.1 open the gate.
        for (int i = 0; i < 4800; ++i) {
            core.advance(0.1f);
        }
        ASSERT_TRUE(core.gate_open) << c.name;
        // In the hovering case, 96000 samples (2 s) between the two marks must never close the
        // gate.
        for (uint64_t i = 0; i < c.hover_samples; ++i) {
            core.advance(c.hover);
            ASSERT_TRUE(core.gate_open) << c.name << " " << i;
        }
        uint64_t below = 0;
        bool reloaded = false;
        // The loop is capped at 20000 samples and stops as soon as the gate closes.
        for (int i = 0; i < 20000 && core.gate_open; ++i) {
            // Exactly one burst, fired when the count first reaches 500.
            const bool burst = c.reload_midway && !reloaded && below == 500;
            if (burst) {
                for (int k = 0; k < 48; ++k) {
                    core.advance(0.1f);
                }
                reloaded = true;
                // 48 loud samples reload the gate's count-down, so the model restarts from zero.
                // `continue` skips the checks for the burst samples.
                below = 0;
                continue;
            }
            core.advance(0.001f);
            const float level = probe.level_db();
            if (level > core.options.gate_db) {
                below = 0;
            } else if (level < core.options.gate_db - 6.0f) {
                below += 1;
            }
            if (below < 961) {
                ASSERT_TRUE(core.gate_open) << c.name << " at " << below;
            }
        }
        EXPECT_FALSE(core.gate_open) << c.name;
        // The gate closed on exactly the sample where the model reached 961.
        EXPECT_EQ(below, 961u) << c.name;
        EXPECT_EQ(reloaded, c.reload_midway) << c.name;
    }
}

// A MIDI-source follower ignores audio: the gate stays shut and the envelope never moves from
// zero.
TEST(TrackerProcess, MidiSourceLeavesTheGateAloneAndOtherSourcesDropMidi) {
    Follower midi({.source = Source::Midi});
    midi.feed(20000, [](uint64_t i) { return sine_at(55.0f, kRate, i); });
    EXPECT_FALSE(midi.tracker.core.gate_open);
    EXPECT_EQ(midi.tracker.core.peak_envelope, 0.0f);
    EXPECT_TRUE(midi.sink.changes.empty());

    // A gate opening still queued at the switch to MIDI never acts.
    Follower switched;
    switched.feed(1000, [](uint64_t i) { return sine_at(55.0f, kRate, i); });
    // After 1000 samples the gate opening is queued but not yet due, since 1000 is less than the
    // latency.
    ASSERT_EQ(switched.tracker.core.event_count, 1u);
    switched.tracker.set_options({.source = Source::Midi});
    switched.feed(10000, [](uint64_t i) { return sine_at(55.0f, kRate, i); });
    EXPECT_TRUE(switched.sink.changes.empty());

    // The opposite direction: under the Audio and Note sources, note_on queues nothing.
    for (Source source : {Source::Audio, Source::Note}) {
        Follower other({.source = source});
        other.tracker.note_on(40);
        other.feed(5000, silence);
        EXPECT_TRUE(other.sink.changes.empty());
        EXPECT_EQ(other.tracker.core.event_count, 0u);
    }
}

// With the Note source, each gate opening plays the fixed note, which is 29 under default options.
// A fixed note changed mid-note only sounds at the next start.
TEST(TrackerProcess, FixedNoteSoundsFromEachOpeningAndAfterQuiet) {
    Follower run({.source = Source::Note});
    const uint64_t latency = run.tracker.latency();
    auto tone = [](uint64_t i) { return sine_at(55.0f, kRate, i); };
    // Deterministic noise from a linear congruential generator, seeded at 5. The top 24 bits
    // scaled by 2^-24 give [0, 1), shifted here to [-0.5, 0.5).
    uint32_t state = 5u;
    auto noise = [&state](uint64_t) {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    };
    run.feed(2000, silence);
    run.feed(10000, tone);
    ASSERT_EQ(run.new_notes(), (std::vector<float>{29.0f}));
    EXPECT_EQ(run.sink.changes[0].sample, run.gate_opened_at + latency);

    // A new fixed note waits for the next start.
    dsp::TrackerOptions options = run.tracker.core.options;
    options.note = 31;
    run.tracker.set_options(options);
    // 40 ms of silence: the gate holds open, four quiet analyses end the note.
    run.feed(1920, silence);
    ASSERT_TRUE(run.tracker.core.gate_open);
    run.feed(latency, noise);
    EXPECT_TRUE(run.tracker.core.gate_open);
    EXPECT_EQ(run.new_notes(), (std::vector<float>{29.0f, 31.0f}));
    const uint64_t restart = run.sink.changes.back().sample;
    bool ended = false;
    // Some sample between the first note and the restart must be inactive, which proves the quiet
    // ended the first note before 31 began.
    for (uint64_t i = run.sink.changes.front().sample; i < restart; ++i) {
        ended = ended || !run.sink.active[i];
    }
    EXPECT_TRUE(ended);
    EXPECT_TRUE(run.sink.active.back());
}

// Switching from Audio to Note clears the active flag at once. The unbroken tone keeps the gate
// open, so no new start happens until silence closes the gate and the tone opens it again.
TEST(TrackerProcess, SourceChangeLeavesTheFollowerIdleUntilTheGateReopens) {
    Follower run;
    auto tone = [](uint64_t i) { return sine_at(55.0f, kRate, i); };
    run.feed(10000, tone);
    ASSERT_EQ(run.new_notes().size(), 1u);
    run.tracker.set_options({.source = Source::Note});
    EXPECT_FALSE(run.tracker.core.active_flag());
    run.feed(10000, tone);
    EXPECT_EQ(run.new_notes().size(), 1u);
    EXPECT_FALSE(run.sink.active.back());
    run.feed(10000, silence);
    run.feed(10000, tone);
    // The first note is whatever the audio detection produced; the second is the default fixed
    // note.
    EXPECT_EQ(run.new_notes(), (std::vector<float>{run.new_notes()[0], 29.0f}));
}

TEST(TrackerProcess, DetectedNoteChangesFollowTheAudio) {
    Follower run;
    // 61.735413 Hz is 55 * 2^(2/12), which is MIDI 35, two semitones above the first tone.
    auto two_notes = [](uint64_t i) {
        return i < 24000 ? sine_at(55.0f, kRate, i) : sine_at(61.735413f, kRate, i);
    };
    run.feed(48000, two_notes);
    const std::vector<float> notes = run.new_notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_NEAR(notes[0], 33.0f, 0.05f);
    EXPECT_NEAR(notes[1], 35.0f, 0.05f);
    EXPECT_GT(run.sink.changes.back().sample, 24000u);
    // The second note must act after the switch, and no later than the latency plus 2400 samples
    // (50 ms).
    EXPECT_LT(run.sink.changes.back().sample, 24000u + run.tracker.latency() + 2400);
}

TEST(TrackerProcess, NonFiniteAndHugeInputsDoNotStopTheFollower) {
    Follower run;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Every 1000 samples, one NaN, one +inf, one -inf and one near-maximum float replace the sine.
    run.feed(6000, [&](uint64_t i) {
        switch (i % 1000) {
        case 10: return nan;
        case 20: return inf;
        case 30: return -inf;
        case 40: return 3e38f;
        default: return sine_at(55.0f, kRate, i);
        }
    });
    const dsp::TrackerCore& core = run.tracker.core;
    // Spot-checks the filter states and the envelope for poisoning by the bad samples.
    EXPECT_TRUE(std::isfinite(core.lowpass[0].s1) && std::isfinite(core.lowpass[1].s2));
    EXPECT_TRUE(std::isfinite(core.peak_envelope));
    for (const auto& c : run.sink.changes) {
        EXPECT_TRUE(std::isfinite(c.change.note));
    }
    // The 3e38 peak takes about three seconds to decay below the gate; a fresh onset after it
    // reads as cleanly as ever.
    run.feed(200000, silence);
    ASSERT_FALSE(core.gate_open);
    ASSERT_FALSE(core.active);
    const size_t before = run.sink.changes.size();
    run.feed(10000, [](uint64_t i) { return sine_at(55.0f, kRate, i); });
    // A fresh tone after the recovery yields exactly one new change, pitched as in a clean run.
    ASSERT_EQ(run.sink.changes.size(), before + 1);
    EXPECT_NEAR(run.sink.changes.back().change.note, 33.0f, 0.05f);
    EXPECT_TRUE(core.active_flag());
}

}  // namespace

namespace {

// The decision the gate takes from its level in dB.
int side_by_db(float envelope, float gate_db) {
    // The reference decision: 1 above the gate, -1 more than 6 dB below it, 0 in between. With a
    // NaN gate, both comparisons are false, so the result is 0.
    const float level_db = 20.0f * std::log10(envelope);
    return level_db > gate_db ? 1 : level_db < gate_db - 6.0f ? -1 : 0;
}

// GateBounds makes the same decision from precomputed amplitude thresholds. Each gate, including
// 0, -179 and NaN, is probed near every threshold and band edge and across the whole level range.
TEST(GateBounds, DecideAsTheDecibelComparisonDoes) {
    const float gates[] = {-60.0f, -42.0f, -41.3f, -20.0f, -179.0f, 0.0f,
                           std::numeric_limits<float>::quiet_NaN()};
    for (const float gate : gates) {
        const dsp::GateBounds bounds(gate);
        // Every float envelope within 40 ulps of each threshold and of each band's edge...
        std::vector<float> probes;
        // Probes centre on the exact amplitudes of the gate and of gate - 6 dB, and also on
        // whatever thresholds GateBounds itself computed.
        const float centres[] = {std::pow(10.0f, gate / 20.0f),
                                 std::pow(10.0f, (gate - 6.0f) / 20.0f),
                                 bounds.open_above,
                                 bounds.close_below,
                                 bounds.idle_from,
                                 bounds.idle_to};
        for (const float centre : centres) {
            float up = centre, down = centre;
            // Each step moves one representable float up or down.
            for (int i = 0; i < 40; ++i) {
                probes.push_back(up = std::nextafter(up, 1.0f));
                probes.push_back(down = std::nextafter(down, 0.0f));
            }
        }
        // ...and a sweep from the envelope floor to full scale in steps of 0.01 dB.
        for (float db = -180.0f; db <= 6.0f; db += 0.01f) {
            probes.push_back(std::pow(10.0f, db / 20.0f));
        }
        for (const float e : probes) {
            // Skips envelopes below the 1e-9 floor. The negated test also drops the NaN probes
            // that a NaN gate produces.
            if (!(e >= 1e-9f)) continue;
            ASSERT_EQ(bounds.side(e), side_by_db(e, gate)) << "gate " << gate << " envelope " << e;
        }
    }
}

}  // namespace
