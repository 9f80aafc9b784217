/*
 * Feeds TrackerCore::decide one hand-made Detection per hop (pitched with a note, unclear or
 * quiet). It checks the NoteChanges emitted and the note, candidate and confidence state left
 * behind. sounding builds a 48 kHz core already playing a note, and hop runs a single decision and
 * returns only the changes that decision made. The tests cover smoothing and bend following, the
 * hop counts a jump needs before it is confirmed, candidate restarts, confidence hysteresis, note
 * endings after quiet hops, and the fixed-note, MIDI and idle sources.
 */
#include "plugins/common/dsp/tracker.h"

#include "tests/dsp/tracker_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using dsp::Detection;
using dsp::NoteChange;
using dsp::NoteChangeKind;
using tracker_test::make_core;

// A core at 48 kHz (confirmation 8 / 16 / 40 hops, quiet hold 4) sounding `note`.
dsp::TrackerCore sounding(float note, dsp::TrackerOptions options = {}) {
    dsp::TrackerCore core = make_core(48000.0f, options);
    core.start_note(note);
    return core;
}

// Resetting the count first means the copied view holds only this hop's changes. The returned
// vector stays valid after later decide calls reuse core.changes.
std::vector<NoteChange> hop(dsp::TrackerCore& core, const Detection& detection) {
    core.changes.count = 0;
    core.decide(detection);
    const auto view = core.changes.view();
    return {view.begin(), view.end()};
}

TEST(TrackerDecisions, SmallDeviationsAreSmoothed) {
    dsp::TrackerCore steady = sounding(33.0f);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(hop(steady, Detection::pitched(33.2f)).empty()) << i;
    }
    EXPECT_EQ(steady.current_note, 33.0f);
    EXPECT_NEAR(steady.smoothed_note, 33.2f, 1e-4f);

    dsp::TrackerCore moving = sounding(33.0f);
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(hop(moving, Detection::pitched(33.4f)).empty()) << i;
    }
    const std::vector<NoteChange> fifth = hop(moving, Detection::pitched(33.4f));
    ASSERT_EQ(fifth.size(), 1u);
    EXPECT_EQ(fifth[0].kind, NoteChangeKind::PitchUpdate);
    EXPECT_NEAR(fifth[0].note, 33.27f, 0.002f);
    EXPECT_EQ(moving.current_note, fifth[0].note);
}

// With follow_bends each pitched hop moves the note 30% of the way to the detection and reports
// it; the first hop gives 33 + 0.3 × 0.5 = 33.15.
TEST(TrackerDecisions, BendsMoveThirtyPercentEveryHop) {
    dsp::TrackerCore core = sounding(33.0f, {.follow_bends = true});
    float expected = 33.0f;
    for (float detected : {33.5f, 33.5f, 33.1f, 32.6f}) {
        expected = expected + 0.3f * (detected - expected);
        const std::vector<NoteChange> changes = hop(core, Detection::pitched(detected));
        ASSERT_EQ(changes.size(), 1u) << detected;
        EXPECT_EQ(changes[0].kind, NoteChangeKind::PitchUpdate);
        EXPECT_FLOAT_EQ(changes[0].note, expected);
    }
}

// At 48 kHz a plain jump takes 8 hops, an octave down 16 and an octave up 40. A jump counts as an
// octave only within half a semitone (inclusive) of a whole number of octaves, so 11.5 counts and
// 11.2 does not. A tritone is 6 semitones from both 0 and 12, so it is a plain jump. Two octaves
// use the octave counts too.
TEST(TrackerDecisions, ConfirmationCountDependsOnTheJump) {
    struct Case {
        const char* name;
        float from;
        float to;
        int hops;
    };
    const Case cases[] = {
        {"two semitones up", 33.0f, 35.0f, 8},
        {"octave down", 45.0f, 33.0f, 16},
        {"octave up", 33.0f, 45.0f, 40},
        {"11.5 up counts as an octave", 33.0f, 44.5f, 40},
        {"11.5 down counts as an octave", 44.5f, 33.0f, 16},
        {"11.2 is a plain jump", 33.0f, 44.2f, 8},
        {"tritone rounds to one octave but is no octave", 33.0f, 39.0f, 8},
        {"two octaves up", 33.0f, 57.0f, 40},
        {"two octaves down", 57.0f, 33.0f, 16},
    };
    for (const Case& c : cases) {
        dsp::TrackerCore core = sounding(c.from);
        // Every hop before the last leaves the sounding note unchanged and emits nothing.
        for (int i = 1; i < c.hops; ++i) {
            ASSERT_TRUE(hop(core, Detection::pitched(c.to)).empty()) << c.name << " hop " << i;
            ASSERT_EQ(core.current_note, c.from) << c.name;
        }
        const std::vector<NoteChange> changes = hop(core, Detection::pitched(c.to));
        ASSERT_EQ(changes.size(), 1u) << c.name;
        // All detections are equal, so the confirmed note is exactly the target, and without the
        // legato option the change is not legato.
        EXPECT_EQ(changes[0], (NoteChange{NoteChangeKind::NewNote, false, c.to})) << c.name;
        EXPECT_TRUE(core.active_flag()) << c.name;
        EXPECT_FALSE(core.candidate.has_value()) << c.name;
    }
}

// The eight detections span 34.95..35.4, less than half a semitone, so the candidate runs its full
// 8 hops. The confirmed note is their mean, and with legato set the change is marked legato.
TEST(TrackerDecisions, ConfirmedNoteIsTheMeanOfItsDetections) {
    dsp::TrackerCore core = sounding(33.0f, {.legato = true});
    const float detections[] = {35.0f, 35.2f, 35.4f, 35.1f, 35.3f, 34.95f, 35.2f, 35.0f};
    float sum = 0.0f;
    std::vector<NoteChange> changes;
    for (float d : detections) {
        sum += d;
        changes = hop(core, Detection::pitched(d));
    }
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].kind, NoteChangeKind::NewNote);
    EXPECT_TRUE(changes[0].legato);
    EXPECT_NEAR(changes[0].note, sum / 8.0f, 1e-5f);
}

// 35.0, 35.3 and 35.5 reach a spread of exactly 0.5, so the candidate restarts at 35.5 with one
// hop and then needs seven more.
TEST(TrackerDecisions, CandidateRestartsWhenItsSpreadReachesHalfASemitone) {
    dsp::TrackerCore core = sounding(33.0f);
    hop(core, Detection::pitched(35.0f));
    hop(core, Detection::pitched(35.3f));
    hop(core, Detection::pitched(35.5f));
    ASSERT_TRUE(core.candidate.has_value());
    EXPECT_EQ(core.candidate->hops, 1u);
    EXPECT_EQ(core.candidate->note, 35.5f);
    // Hops 2 to 7 of the restarted candidate emit nothing.
    for (int i = 2; i < 8; ++i) {
        ASSERT_TRUE(hop(core, Detection::pitched(35.5f)).empty()) << i;
    }
    // The eighth hop confirms.
    EXPECT_EQ(hop(core, Detection::pitched(35.5f)).size(), 1u);

    // A detection back near the sounding note discards the candidate.
    dsp::TrackerCore back = sounding(33.0f);
    hop(back, Detection::pitched(35.0f));
    hop(back, Detection::pitched(35.0f));
    hop(back, Detection::pitched(33.1f));
    EXPECT_FALSE(back.candidate.has_value());
}

// Four pitched hops, then unclear, quiet and unclear hops, then four more pitched hops confirm the
// note. The three hops in between neither count nor reset the candidate, and one quiet hop does
// not end the note.
TEST(TrackerDecisions, UnclearAndQuietHopsNeitherBreakNorAdvanceACandidate) {
    dsp::TrackerCore core = sounding(33.0f);
    for (int i = 0; i < 4; ++i) {
        hop(core, Detection::pitched(35.0f));
    }
    hop(core, Detection::unclear());
    hop(core, Detection::quiet());
    hop(core, Detection::unclear());
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(hop(core, Detection::pitched(35.0f)).empty());
    }
    EXPECT_EQ(hop(core, Detection::pitched(35.0f)).size(), 1u);
}

// With follow_bends a candidate confirms on its second detection if that lies within half a
// semitone of the first, and the note is the later detection, 35.4. 35.0 and 35.6 are 0.6 apart,
// so that candidate restarts instead.
TEST(TrackerDecisions, BendsConfirmOnTheSecondNearbyDetection) {
    dsp::TrackerCore core = sounding(33.0f, {.follow_bends = true});
    EXPECT_TRUE(hop(core, Detection::pitched(35.0f)).empty());
    const std::vector<NoteChange> changes = hop(core, Detection::pitched(35.4f));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (NoteChange{NoteChangeKind::NewNote, false, 35.4f}));

    dsp::TrackerCore apart = sounding(33.0f, {.follow_bends = true});
    hop(apart, Detection::pitched(35.0f));
    EXPECT_TRUE(hop(apart, Detection::pitched(35.6f)).empty());
    EXPECT_EQ(apart.candidate->hops, 1u);
}

// Octave down: active_flag stays up for the first 7 hops, drops from hop 8 while the note stays
// active, and returns with the NewNote on hop 16. Octave up: over 39 hops the confidence never
// falls, the flag stays up, the note stays 33, and the confidence ends above 0.99.
TEST(TrackerDecisions, OctaveDownLosesConfidenceOctaveUpGainsIt) {
    dsp::TrackerCore down = sounding(45.0f);
    for (int i = 1; i <= 16; ++i) {
        const std::vector<NoteChange> changes = hop(down, Detection::pitched(33.0f));
        if (i < 8) {
            EXPECT_TRUE(down.active_flag()) << i;
        } else if (i < 16) {
            EXPECT_FALSE(down.active_flag()) << i;
            EXPECT_TRUE(down.active) << i;
        } else {
            EXPECT_EQ(changes.size(), 1u);
            EXPECT_TRUE(down.active_flag());
        }
    }

    dsp::TrackerCore up = sounding(33.0f);
    // Written directly rather than through set_confidence, so confident stays as start_note left
    // it.
    up.confidence = 0.4f;
    float previous = up.confidence;
    for (int i = 1; i < 40; ++i) {
        hop(up, Detection::pitched(45.0f));
        EXPECT_GE(up.confidence, previous) << i;
        EXPECT_TRUE(up.active_flag()) << i;
        EXPECT_EQ(up.current_note, 33.0f);
        previous = up.confidence;
    }
    EXPECT_GT(up.confidence, 0.99f);
}

TEST(TrackerDecisions, ConfidenceHysteresis) {
    // Unclear hops alone: 0.985^79 is still above 0.3, 0.985^80 below it.
    dsp::TrackerCore core = sounding(33.0f);
    // Starting from confidence 1, the flag stays up for 79 unclear hops and drops on the 80th,
    // while the note stays active.
    for (int i = 1; i <= 80; ++i) {
        hop(core, Detection::unclear());
        EXPECT_EQ(core.active_flag(), i < 80) << i;
    }
    EXPECT_TRUE(core.active);
    // A single pitched hop at the sounding note lifts the confidence back above 0.6 and restores
    // the flag without emitting a change.
    const std::vector<NoteChange> changes = hop(core, Detection::pitched(33.0f));
    EXPECT_TRUE(changes.empty());
    EXPECT_GT(core.confidence, 0.6f);
    EXPECT_TRUE(core.active_flag());

    struct Case {
        const char* name;
        bool confident;
        float value;
        bool expected;
    };
    // confident drops only below 0.3 and rises only above 0.6; any value in between keeps the
    // previous state.
    const Case cases[] = {
        {"falls below 0.3", true, 0.29f, false},
        {"holds at 0.3", true, 0.3f, true},
        {"rises above 0.6", false, 0.61f, true},
        {"stays out at 0.6", false, 0.6f, false},
        {"in between keeps it", false, 0.45f, false},
    };
    for (const Case& c : cases) {
        dsp::TrackerCore h = sounding(33.0f);
        h.confident = c.confident;
        h.set_confidence(c.value);
        EXPECT_EQ(h.confident, c.expected) << c.name;
    }
}

// Three quiet hops followed by a pitched or unclear hop reset quiet_hops to 0 each round, so the
// quiet hops must be consecutive. Each quiet hop scales confidence by exactly 0.85. Four in a row,
// 4 × 5 ms hops at 48 kHz, end the note and leave pending_onset set.
TEST(TrackerDecisions, QuietHopsEndTheNoteAfterTwentyMilliseconds) {
    dsp::TrackerCore core = sounding(33.0f);
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 3; ++i) {
            hop(core, Detection::quiet());
        }
        ASSERT_TRUE(core.active) << round;
        hop(core, round == 1 ? Detection::unclear() : Detection::pitched(33.0f));
        EXPECT_EQ(core.quiet_hops, 0u);
    }
    const float before = core.confidence;
    hop(core, Detection::quiet());
    EXPECT_EQ(core.confidence, before * 0.85f);
    for (int i = 0; i < 3; ++i) {
        hop(core, Detection::quiet());
    }
    EXPECT_FALSE(core.active || core.confident);
    EXPECT_TRUE(core.pending_onset);

    // Ended by quiet: a quiet hop waits, an unclear one awaits pitch, a pitched one starts.
    hop(core, Detection::quiet());
    EXPECT_TRUE(core.pending_onset);
    EXPECT_TRUE(hop(core, Detection::unclear()).empty());
    EXPECT_TRUE(core.active && core.awaiting_pitch && !core.active_flag());
    EXPECT_TRUE(hop(core, Detection::quiet()).empty());
    EXPECT_TRUE(core.awaiting_pitch);
    const std::vector<NoteChange> changes = hop(core, Detection::pitched(36.0f));
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (NoteChange{NoteChangeKind::NewNote, false, 36.0f}));
}

// Source::Note ignores the detected pitch, and unclear hops leave the confidence at 1, yet four
// quiet hops still end the note. The next onset reads options.note, which is set here directly on
// the field, so an unclear hop starts note 31.
TEST(TrackerDecisions, FixedNoteNeitherFollowsNorChanges) {
    dsp::TrackerCore core = sounding(29.0f, {.source = dsp::Source::Note});
    EXPECT_TRUE(hop(core, Detection::pitched(40.0f)).empty());
    EXPECT_TRUE(hop(core, Detection::unclear()).empty());
    EXPECT_EQ(core.confidence, 1.0f);
    EXPECT_EQ(core.current_note, 29.0f);
    for (int i = 0; i < 4; ++i) {
        hop(core, Detection::quiet());
    }
    ASSERT_TRUE(core.pending_onset);
    core.options.note = 31;
    const std::vector<NoteChange> changes = hop(core, Detection::unclear());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0], (NoteChange{NoteChangeKind::NewNote, false, 31.0f}));
}

// A core that never started a note ignores a pitched hop and stays inactive. Under Source::Midi
// neither a pitch nor ten quiet hops affect the sounding note or its flag.
TEST(TrackerDecisions, IdleAndMidiIgnoreAnalyses) {
    dsp::TrackerCore idle = make_core();
    EXPECT_TRUE(hop(idle, Detection::pitched(33.0f)).empty());
    EXPECT_FALSE(idle.active);
    dsp::TrackerCore midi = sounding(40.0f, {.source = dsp::Source::Midi});
    EXPECT_TRUE(hop(midi, Detection::pitched(45.0f)).empty());
    for (int i = 0; i < 10; ++i) {
        hop(midi, Detection::quiet());
    }
    EXPECT_TRUE(midi.active_flag());
}

}  // namespace
