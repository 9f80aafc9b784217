/*
 * Tests how a pitch follower's output is scored against per-sample note labels. The tests cover
 * counting the note starts a label sequence calls for, the sink that records the follower's note
 * events, and evaluate_tracker's fractions of wrong and missed samples, its start rates, and its
 * handling of mismatched lengths, empty input and bad rates. The helpers build label vectors and a
 * cached test tone. gate_opening_sample runs a fresh TrackerCore at the same rate and default
 * config that evaluate passes, so label boundaries can be placed exactly where the follower begins
 * to sound.
 */
#include "plugins/common/dsp/evaluation.h"
#include "tests/dsp/test_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using dsp::NoteLabel;
using dsp::TrackerEvaluation;

constexpr float RATE = 48000.0f;

// Silence and Ignore labels carry no pitch, so their value is left at zero.
const NoteLabel SILENCE{NoteLabel::Silence, 0.0f};
const NoteLabel IGNORE{NoteLabel::Ignore, 0.0f};
NoteLabel note(float n) { return {NoteLabel::Note, n}; }

std::vector<NoteLabel> repeated(NoteLabel label, size_t count) {
    return std::vector<NoteLabel>(count, label);
}

// Concatenates the parts in order; for example, three silences joined with two notes give five
// labels.
std::vector<NoteLabel> joined(std::initializer_list<std::vector<NoteLabel>> parts) {
    std::vector<NoteLabel> all;
    for (const std::vector<NoteLabel>& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// A steady 110 Hz tone at -6 dBFS for half a second.
const std::vector<float>& tone() {
    // The static lambda fills the buffer once and every later call returns the same vector.
    // 6.2831855 is 2π in float, and an amplitude of 0.5 is the -6 dBFS of the comment above.
    static const std::vector<float> samples = [] {
        std::vector<float> s(24000);
        for (size_t i = 0; i < s.size(); ++i) {
            s[i] = 0.5f * std::sin(6.2831855f * 110.0f * float(i) / RATE);
        }
        return s;
    }();
    return samples;
}

// The Note source sounds the fixed note 40 from the gate's opening until the end of the tone, so
// what the follower reports is known exactly.
dsp::TrackerOptions fixed_note_options() {
    dsp::TrackerOptions options;
    options.source = dsp::Source::Note;
    options.note = 40;
    return options;
}

// The first input sample after which the follower's gate is open for the tone.
size_t gate_opening_sample() {
    // Same rate and default config as evaluate uses, so the index found here matches the samples
    // evaluate_tracker will see.
    dsp::Result<dsp::TrackerCore> core = dsp::TrackerCore::create(RATE, dsp::TrackerConfig{});
    EXPECT_TRUE(core.ok());
    core->set_options(fixed_note_options());
    dsp::EvaluationSink sink;
    for (size_t i = 0; i < tone().size(); ++i) {
        core->process_sample(tone()[i], sink);
        // A new core is made on each call, so every test that calls this gets the same index.
        if (core->gate_open) {
            return i;
        }
    }
    // Falls back to 0; the alignment test guards against this with ASSERT_GT.
    ADD_FAILURE() << "the gate never opened";
    return 0;
}

TrackerEvaluation evaluate(const dsp::TrackerOptions& options, std::span<const float> signal,
                           std::span<const NoteLabel> labels) {
    // Fixes the rate and config so each test varies only options, signal and labels.
    const dsp::Result<TrackerEvaluation> result =
        dsp::evaluate_tracker(RATE, dsp::TrackerConfig{}, options, signal, labels);
    EXPECT_TRUE(result.ok()) << (result.ok() ? "" : result.error());
    // On error the failure is recorded with its message and a default evaluation is returned, so
    // the test's later checks fail instead of dereferencing a failed result.
    return result.ok() ? *result : TrackerEvaluation{};
}

TEST(ExpectedNoteStarts, CountsChangesOfNoteAcrossIgnoredStretches) {
    struct Case {
        const char* name;
        std::vector<NoteLabel> labels;
        uint64_t starts;
    };
    // Ignore neither ends nor starts a note, while Silence ends one. So {36, Ignore, 31} gives 2,
    // and 29, Silence, 29 counts twice even when Ignore labels surround the silence.
    const Case cases[] = {
        {"empty", {}, 0},
        {"silence and ignore only", {SILENCE, IGNORE, SILENCE}, 0},
        {"one held note", {IGNORE, note(29), note(29), note(29)}, 1},
        {"same note across an ignored stretch", {note(29), IGNORE, IGNORE, note(29)}, 1},
        {"new note across an ignored stretch", {note(36), IGNORE, note(31)}, 2},
        {"same note after silence", {note(29), SILENCE, note(29)}, 2},
        {"ignore does not end a note", {note(29), IGNORE, SILENCE, IGNORE, note(29)}, 2},
        {"direct change", {note(29), note(32), note(29)}, 3},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::expected_note_starts(c.labels), c.starts) << c.name;
    }
}

TEST(ExpectedNoteStarts, MatchesTheCorpusScores) {
    // One expected count per corpus entry in corpus order; the same counts hold at both rates.
    const uint64_t expected[] = {2, 3, 1, 2, 1, 2, 1, 0};
    for (const float rate : {44100.0f, 48000.0f}) {
        const std::vector<dsp::TestSignal>& corpus = test_support::shared_corpus(rate);
        // Stops before indexing past the eight expected counts.
        ASSERT_EQ(corpus.size(), 8u);
        for (size_t k = 0; k < corpus.size(); ++k) {
            EXPECT_EQ(dsp::expected_note_starts(corpus[k].labels), expected[k])
                << rate << " " << corpus[k].name;
        }
    }
}

TEST(EvaluationSink, KeepsTheLatestNoteAndCountsOnlyNewNotes) {
    dsp::EvaluationSink sink;
    // Only NewNote events raise starts, while every event replaces last_note. That gives two
    // starts and a last note of 42.6.
    sink.on_note({dsp::NoteChangeKind::NewNote, false, 40.0f});
    sink.on_note({dsp::NoteChangeKind::PitchUpdate, false, 40.7f});
    sink.on_note({dsp::NoteChangeKind::NewNote, true, 43.0f});
    sink.on_note({dsp::NoteChangeKind::PitchUpdate, false, 42.6f});
    EXPECT_EQ(sink.last_note, 42.6f);
    EXPECT_EQ(sink.starts, 2u);
    // The two samples pass through unchanged as the frame.
    EXPECT_EQ(sink.process(0.25f, -0.5f, true), (dsp::Frame{0.25f, -0.5f}));
}

TEST(EvaluateTracker, JudgesEachOutputAgainstTheInputItReportsOn) {
    // Silence up to the gate's opening and the fixed note from then on is exactly right only when
    // output sample i is judged against label i - latency.
    const size_t opening = gate_opening_sample();
    ASSERT_GT(opening, 0u);
    const size_t n = tone().size();
    // Silence for the first opening labels and note 40 for the remaining n - opening, so labels
    // match output exactly.
    const std::vector<NoteLabel> aligned =
        joined({repeated(SILENCE, opening), repeated(note(40), n - opening)});
    const TrackerEvaluation e = evaluate(fixed_note_options(), tone(), aligned);
    EXPECT_EQ(e.wrong_fraction, 0.0f);
    EXPECT_EQ(e.missed_fraction, 0.0f);
    EXPECT_EQ(e.seconds, 0.5f);
    // One start in 0.5 s gives 2 per second.
    EXPECT_EQ(e.starts_per_s, 2.0f);
    EXPECT_EQ(e.extra_starts_per_s, 0.0f);

    // One sample earlier and the note is missed once; one later and it sounds in silence once.
    std::vector<NoteLabel> early = aligned;
    // The label asks for the note one sample before the follower sounds, giving one missed sample
    // of n judged labels, or 1/n.
    early[opening - 1] = note(40);
    const TrackerEvaluation e_early = evaluate(fixed_note_options(), tone(), early);
    EXPECT_EQ(e_early.missed_fraction, 1.0f / float(n));
    EXPECT_EQ(e_early.wrong_fraction, 0.0f);
    std::vector<NoteLabel> late = aligned;
    late[opening] = SILENCE;
    const TrackerEvaluation e_late = evaluate(fixed_note_options(), tone(), late);
    EXPECT_EQ(e_late.wrong_fraction, 1.0f / float(n));
    EXPECT_EQ(e_late.missed_fraction, 0.0f);
}

TEST(EvaluateTracker, AllowsHalfASemitoneEitherSide) {
    const size_t opening = gate_opening_sample();
    const size_t n = tone().size();
    struct Case {
        float label_note;
        float wrong;
    };
    // Within ±0.5 semitone, ends included, the note counts as right; the next float past either
    // end, or an octave away at 52, makes every judged sample wrong.
    const Case cases[] = {
        {40.0f, 0.0f},
        {40.5f, 0.0f},
        {39.5f, 0.0f},
        {std::nextafter(40.5f, 41.0f), 1.0f},
        {std::nextafter(39.5f, 39.0f), 1.0f},
        {52.0f, 1.0f},
    };
    for (const Case& c : cases) {
        // Ignore covers the samples before the gate opens, so only sounding samples are judged and
        // the wrong fraction can reach exactly 1.
        const std::vector<NoteLabel> labels =
            joined({repeated(IGNORE, opening), repeated(note(c.label_note), n - opening)});
        const TrackerEvaluation e = evaluate(fixed_note_options(), tone(), labels);
        EXPECT_EQ(e.wrong_fraction, c.wrong) << "label " << c.label_note;
        EXPECT_EQ(e.missed_fraction, 0.0f) << "label " << c.label_note;
    }
}

TEST(EvaluateTracker, ActiveInSilenceIsWrongAndInactiveOnANoteIsMissed) {
    const size_t opening = gate_opening_sample();
    const size_t n = tone().size();
    const std::vector<NoteLabel> silent =
        joined({repeated(IGNORE, opening), repeated(SILENCE, n - opening)});
    const TrackerEvaluation active = evaluate(fixed_note_options(), tone(), silent);
    EXPECT_EQ(active.wrong_fraction, 1.0f);
    EXPECT_EQ(active.missed_fraction, 0.0f);
    EXPECT_EQ(active.extra_starts_per_s, 2.0f);  // one start, none expected, in 0.5 s

    // The MIDI source never sounds without note events.
    dsp::TrackerOptions midi;
    midi.source = dsp::Source::Midi;
    // Only the n - 1000 note labels are judged, and each is missed because the MIDI source stays
    // silent.
    const std::vector<NoteLabel> notes =
        joined({repeated(IGNORE, 1000), repeated(note(45), n - 1000)});
    const TrackerEvaluation never = evaluate(midi, tone(), notes);
    EXPECT_EQ(never.missed_fraction, 1.0f);
    EXPECT_EQ(never.wrong_fraction, 0.0f);
    EXPECT_EQ(never.starts_per_s, 0.0f);
}

TEST(EvaluateTracker, JudgesOnlyLabelsThatHaveASample) {
    const size_t n = tone().size();
    // The appended zeros let the decision on the last sample come out: it alone is judged.
    std::vector<NoteLabel> last_only = repeated(IGNORE, n);
    // Only this label is judged; the follower is sounding there, so one wrong out of one gives
    // 1.0.
    last_only.back() = SILENCE;
    EXPECT_EQ(evaluate(fixed_note_options(), tone(), last_only).wrong_fraction, 1.0f);

    // Fewer labels than samples: only the labelled start is judged, and the note is not due there.
    const size_t opening = gate_opening_sample();
    // Every label falls before the gate opens, where the follower is silent, so nothing is wrong
    // or missed.
    const std::vector<NoteLabel> head = repeated(SILENCE, opening);
    const TrackerEvaluation short_labels = evaluate(fixed_note_options(), tone(), head);
    EXPECT_EQ(short_labels.wrong_fraction, 0.0f);
    EXPECT_EQ(short_labels.missed_fraction, 0.0f);

    // More labels than samples: the extra ones are never judged but call for starts.
    const std::vector<NoteLabel> beyond = joined({repeated(SILENCE, opening),
                                                  repeated(note(40), n - opening),
                                                  {SILENCE, note(47), note(40)}});
    const TrackerEvaluation long_labels = evaluate(fixed_note_options(), tone(), beyond);
    EXPECT_EQ(long_labels.wrong_fraction, 0.0f);
    EXPECT_EQ(long_labels.missed_fraction, 0.0f);
    EXPECT_EQ(long_labels.starts_per_s, 2.0f);
    EXPECT_EQ(long_labels.extra_starts_per_s, 0.0f);
}

TEST(EvaluateTracker, EmptyLabelsOrSignalJudgeNothing) {
    // No label is judged, yet the follower's one start still counts as 2 per second, and extra
    // starts are reported as 0.
    const TrackerEvaluation no_labels = evaluate(fixed_note_options(), tone(), {});
    EXPECT_EQ(no_labels.wrong_fraction, 0.0f);
    EXPECT_EQ(no_labels.missed_fraction, 0.0f);
    EXPECT_EQ(no_labels.extra_starts_per_s, 0.0f);
    EXPECT_EQ(no_labels.starts_per_s, 2.0f);

    const std::vector<NoteLabel> labels = repeated(note(40), 100);
    // An empty signal gives zero seconds and judges none of the 100 labels.
    const TrackerEvaluation no_signal = evaluate(fixed_note_options(), {}, labels);
    EXPECT_EQ(no_signal.seconds, 0.0f);
    EXPECT_EQ(no_signal.wrong_fraction, 0.0f);
    EXPECT_EQ(no_signal.missed_fraction, 0.0f);
}

TEST(EvaluateTracker, RefusesARateTheFollowerCannotUse) {
    // Zero, negative, NaN and infinite rates are each refused. The labels are empty, so the
    // failure comes from the rate alone.
    const float rates[] = {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity()};
    for (const float rate : rates) {
        const dsp::Result<TrackerEvaluation> result =
            dsp::evaluate_tracker(rate, dsp::TrackerConfig{}, dsp::TrackerOptions{}, tone(), {});
        ASSERT_FALSE(result.ok()) << rate;
        EXPECT_STREQ(result.error(), "unsupported sample rate") << rate;
    }
}

}  // namespace
