/*
 * Checks the shared test-signal corpus at 44100 and 48000 Hz sample by sample, and checks the
 * helpers it is rendered and labelled with against hand-worked values. corpus and signal fetch the
 * once-built signals by rate and name. expect_runs compares a label vector with a list of
 * inclusive runs, so each label test can state its score as sample ranges. Tests that re-render a
 * signal or label a score directly require the result to equal the corpus entry exactly, which
 * ties the corpus to those functions.
 */
#include "plugins/common/dsp/test_signals.h"
#include "tests/dsp/test_corpus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using dsp::NoteLabel;
using dsp::NoteSegment;
using dsp::TestSignal;

// Every test reads the same corpus, built once per rate by shared_corpus; any rate other than
// 44100 returns the 48000 corpus.
const std::vector<TestSignal>& corpus(float sample_rate) {
    return test_support::shared_corpus(sample_rate);
}

// Searches by name in order. A missing name records a non-fatal failure and returns one static
// default-constructed signal, so the caller still gets a valid reference and the test keeps
// running.
const TestSignal& signal(float sample_rate, const std::string& name) {
    for (const TestSignal& s : corpus(sample_rate)) {
        if (name == s.name) {
            return s;
        }
    }
    static const TestSignal none;
    ADD_FAILURE() << "no signal " << name;
    return none;
}

// A run of equal labels over samples first..last (inclusive).
struct LabelRun {
    size_t first;
    size_t last;
    NoteLabel label;
};

// The length check uses only the last run, so runs are listed in ascending order with the final
// one ending at the last label. For example, growl's last run ends at 191999, so exactly 192000
// labels are required.
void expect_runs(const std::vector<NoteLabel>& labels, const std::vector<LabelRun>& runs,
                 const char* what) {
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(labels.size(), runs.back().last + 1) << what;
    for (const LabelRun& run : runs) {
        for (size_t i = run.first; i <= run.last; ++i) {
            // Only NoteLabel's operator== is needed for the comparison.
            if (!(labels[i] == run.label)) {
                ADD_FAILURE() << what << ": sample " << i << " has kind " << labels[i].kind
                              << " value " << labels[i].value << ", expected kind "
                              << run.label.kind << " value " << run.label.value;
                // Stops at the first wrong sample of a run, so a misplaced boundary yields one
                // failure per run instead of one per sample.
                break;
            }
        }
    }
}

const NoteLabel SILENCE{NoteLabel::Silence, 0.0f};
const NoteLabel IGNORE{NoteLabel::Ignore, 0.0f};
// The labels the tests expect: Silence and Ignore with value 0, and a Note carrying its note
// number.
NoteLabel note(float n) { return {NoteLabel::Note, n}; }

// Six signals are 4 s long (4 × 48000 = 192000, 4 × 44100 = 176400), the 808 slide is 3.2 s and
// the noise riser 3.0 s, matching the signal_length cases. Every signal has one label per sample.
TEST(TestSignalCorpus, HasEightNamedSignalsOfTheirDurations) {
    struct Case {
        float sample_rate;
        std::vector<size_t> lengths;
    };
    const Case cases[] = {
        {48000.0f, {192000, 192000, 192000, 192000, 192000, 153600, 192000, 144000}},
        {44100.0f, {176400, 176400, 176400, 176400, 176400, 141120, 176400, 132300}},
    };
    // The corpus order is part of what is checked, index by index.
    const char* const names[] = {"growl",     "hard growl", "wobble",  "reese",
                                 "formant",   "808 slide",  "layered", "noise riser"};
    for (const Case& c : cases) {
        const std::vector<TestSignal>& signals = corpus(c.sample_rate);
        ASSERT_EQ(signals.size(), 8u) << c.sample_rate;
        for (size_t k = 0; k < 8; ++k) {
            EXPECT_STREQ(signals[k].name, names[k]) << c.sample_rate;
            EXPECT_EQ(signals[k].samples.size(), c.lengths[k]) << c.sample_rate << " " << names[k];
            EXPECT_EQ(signals[k].labels.size(), c.lengths[k]) << c.sample_rate << " " << names[k];
        }
    }
}

// Requires every sample to be finite and the RMS over samples not labelled Silence to exceed 0.01.
// The noise riser is labelled Silence throughout, so it is judged over all its samples; without
// that exception judged would stay 0 and the ASSERT_GT would fail.
TEST(TestSignalCorpus, SoundsAreFiniteAndAudibleWhereScored) {
    for (const float rate : {44100.0f, 48000.0f}) {
        for (const TestSignal& s : corpus(rate)) {
            double sum_squares = 0.0;
            size_t judged = 0;
            for (size_t i = 0; i < s.samples.size(); ++i) {
                ASSERT_TRUE(std::isfinite(s.samples[i])) << s.name << " sample " << i;
                if (s.labels[i].kind != NoteLabel::Silence || std::string(s.name) == "noise riser") {
                    sum_squares += double(s.samples[i]) * s.samples[i];
                    ++judged;
                }
            }
            ASSERT_GT(judged, 0u) << s.name;
            // RMS over the judged samples, with the squares accumulated in double.
            EXPECT_GT(std::sqrt(sum_squares / double(judged)), 0.01) << rate << " " << s.name;
        }
    }
}

// Each case is an inclusive range at 48 kHz that must be exactly 0.0f. The probe after it is at
// last + 2 because sample last + 1 can still be exactly 0: segment_fade is 0 at a segment's own
// start time, as the SegmentFade cases show and the growl comment notes for sample 4800.
TEST(TestSignalCorpus, ScoredSoundsAreExactlyZeroOutsideTheirSegments) {
    struct Case {
        const char* name;
        size_t first;
        size_t last;  // inclusive
    };
    const Case cases[] = {
        {"growl", 0, 4800},  // 4800 is the first sounding sample: its fade is 0
        {"growl", 91200, 95999},
        {"growl", 187200, 191999},
        {"hard growl", 0, 4799},
        {"hard growl", 96000, 100799},
        {"hard growl", 187200, 191999},
        {"wobble", 0, 4799},
        {"reese", 187200, 191999},
        {"formant", 0, 4799},
        {"808 slide", 0, 4799},
        {"808 slide", 144000, 153599},
        {"layered", 187200, 191999},
        {"noise riser", 0, 0},
    };
    for (const Case& c : cases) {
        const std::vector<float>& samples = signal(48000.0f, c.name).samples;
        // Makes sure the whole range lies inside the signal before indexing it.
        ASSERT_GT(samples.size(), c.last) << c.name;
        for (size_t i = c.first; i <= c.last; ++i) {
            if (samples[i] != 0.0f) {
                ADD_FAILURE() << c.name << " sample " << i << " is " << samples[i];
                break;
            }
        }
        // Ranges that run to the end of a signal, such as 187200..191999, have no sample last + 2
        // and skip the probe; the noise riser case 0..0 probes sample 2.
        if (c.last + 2 < samples.size()) {
            EXPECT_NE(samples[c.last + 2], 0.0f) << c.name << " after " << c.last;
        }
    }
}

TEST(TestSignalCorpus, SweptFilterIsSilentUntilItsFirstDesign) {
    // At 44100 Hz "hard growl" starts sounding at sample 4410; its peak filter is first designed
    // at 4416, the next multiple of 32.
    const std::vector<float>& samples = signal(44100.0f, "hard growl").samples;
    // 4410 is 0.1 s at 44100 Hz and 4416 is 138 × 32, so six samples inside the segment are still
    // exactly 0.
    for (size_t i = 4410; i < 4416; ++i) {
        EXPECT_EQ(samples[i], 0.0f) << "sample " << i;
    }
    EXPECT_NE(samples[4416], 0.0f);
}

TEST(TestSignalCorpus, ReeseFadesFromItsFirstSegmentToTheEndOfItsSecond) {
    // One fade over the first two segments: a later segment is shaped by that same fade, so it
    // stays silent, and the second segment still falls to 0 at its own end.
    const NoteSegment two[] = {{0.1f, 1.0f, 33.0f}, {1.0f, 2.0f, 38.0f}};
    // The third segment starts at sample 96000 (2.0 s), well inside the 144000 rendered, yet the
    // output must match the two-segment render bit for bit.
    const NoteSegment three[] = {{0.1f, 1.0f, 33.0f}, {1.0f, 2.0f, 38.0f}, {2.0f, 3.0f, 33.0f}};
    const std::vector<float> reference = dsp::render_reese(48000.0f, two, 144000);
    const std::vector<float> samples = dsp::render_reese(48000.0f, three, 144000);
    ASSERT_EQ(samples.size(), 144000u);
    for (size_t i = 0; i < samples.size(); ++i) {
        if (samples[i] != reference[i]) {
            ADD_FAILURE() << "sample " << i << " is " << samples[i] << ", expected "
                          << reference[i];
            break;
        }
    }
    // Sample 48000 is 1.0 s, where the first segment ends and the second begins.
    EXPECT_NE(samples[48000], 0.0f);  // the note change does not dip
}

// The 0.1..1.9 s segment covers samples 4800..91199 and 2.0..3.9 s covers 96000..187199. The first
// 1441 labels of each are Ignore while the pitch settles, reaching 1440 samples (30 ms at 48 kHz)
// past the start. The gaps and the tail are Silence.
TEST(TestSignalCorpus, GrowlLabelsFollowTheScoreWithSettlingAndGaps) {
    const std::vector<LabelRun> runs = {
        {0, 4799, SILENCE},         {4800, 6240, IGNORE},      {6241, 91199, note(29.0f)},
        {91200, 95999, SILENCE},    {96000, 97440, IGNORE},    {97441, 187199, note(32.0f)},
        {187200, 191999, SILENCE},
    };
    expect_runs(signal(48000.0f, "growl").labels, runs, "growl");
    // note_labels on the same score must give identical labels, so the corpus labels for growl
    // follow from this score.
    const NoteSegment score[] = {{0.1f, 1.9f, 29.0f}, {2.0f, 3.9f, 32.0f}};
    expect_runs(dsp::note_labels(score, 192000, 48000.0f), runs, "note_labels");
}

// After the usual 1441-label settling at onset, labels 48000 (1.0 s) through 52799 are also Ignore
// during the glide from 36 to 31. That is 4800 samples, longer than the 1440-sample hand-over
// note_labels gives for touching segments. The last 0.2 s, 144000..153599, is Silence.
TEST(TestSignalCorpus, SlideLabelsIgnoreTheGlide) {
    expect_runs(signal(48000.0f, "808 slide").labels,
                {
                    {0, 4799, SILENCE},
                    {4800, 6240, IGNORE},
                    {6241, 47999, note(36.0f)},
                    {48000, 52799, IGNORE},
                    {52800, 143999, note(31.0f)},
                    {144000, 153599, SILENCE},
                },
                "808 slide");
}

// No sample of the riser is scored at either rate, which is why the loudness test judges it over
// every sample.
TEST(TestSignalCorpus, NoiseRiserIsLabelledSilentThroughout) {
    for (const float rate : {44100.0f, 48000.0f}) {
        const std::vector<NoteLabel>& labels = signal(rate, "noise riser").labels;
        ASSERT_FALSE(labels.empty());
        for (size_t i = 0; i < labels.size(); ++i) {
            ASSERT_EQ(labels[i].kind, NoteLabel::Silence) << rate << " sample " << i;
        }
    }
}

// Re-rendering gives vectors equal element by element to the corpus entries, so the noise in both
// signals comes from a fixed seed and not from a random source.
TEST(TestSignalCorpus, NoiseIsSeededNotDrawn) {
    const NoteSegment layered_score[] = {{0.1f, 3.9f, 29.0f}};
    EXPECT_EQ(dsp::render_layered(48000.0f, layered_score, 192000),
              signal(48000.0f, "layered").samples);
    EXPECT_EQ(dsp::render_noise_riser(48000.0f, 144000), signal(48000.0f, "noise riser").samples);
}

// Zero, negative, NaN, infinite and huge rates still give all eight named entries, each with no
// samples and no labels.
TEST(TestSignalCorpus, UnusableSampleRatesGiveEmptySignals) {
    const float rates[] = {0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(), 1e30f};
    for (const float rate : rates) {
        const std::vector<TestSignal> signals = dsp::test_signal_corpus(rate);
        ASSERT_EQ(signals.size(), 8u) << rate;
        for (const TestSignal& s : signals) {
            EXPECT_TRUE(s.samples.empty()) << rate << " " << s.name;
            EXPECT_TRUE(s.labels.empty()) << rate << " " << s.name;
        }
    }
}

// The two segments share the time 1.0 s, sample 48000 at 48 kHz. The first keeps its note through
// 47999. The second is Ignore from 48000 through at least 49439 and is scored from 49441, with its
// settling counted from 48000; sample 49440 is left unchecked.
TEST(NoteLabels, TouchingSegmentsHandOverAtTheSharedTime) {
    const NoteSegment score[] = {{0.1f, 1.0f, 36.0f}, {1.0f, 2.0f, 31.0f}};
    const std::vector<NoteLabel> labels = dsp::note_labels(score, 96000, 48000.0f);
    EXPECT_EQ(labels[47999], note(36.0f));
    EXPECT_EQ(labels[48000], IGNORE);
    EXPECT_EQ(labels[49439], IGNORE);
    EXPECT_EQ(labels[49441], note(31.0f));
    EXPECT_EQ(labels[95999], note(31.0f));
}

TEST(NoteLabels, OverlapGoesToTheEarlierSegmentAndEmptyScoreIsSilent) {
    const NoteSegment score[] = {{0.0f, 1.0f, 40.0f}, {0.5f, 1.5f, 45.0f}};
    const std::vector<NoteLabel> labels = dsp::note_labels(score, 1500, 1000.0f);
    // At 1000 Hz, sample 700 is 0.7 s, inside both segments, and the earlier segment's note 40
    // wins.
    EXPECT_EQ(labels[700], note(40.0f));
    // Settling counts from the segment's own start, so the hand-over is judged at once.
    EXPECT_EQ(labels[1000], note(45.0f));

    // An empty score still gives one Silence label per requested sample.
    const std::vector<NoteLabel> silent = dsp::note_labels({}, 10, 1000.0f);
    ASSERT_EQ(silent.size(), 10u);
    for (const NoteLabel& label : silent) {
        EXPECT_EQ(label, SILENCE);
    }
}

// segment_fade is 0 at and beyond both ends of a segment and for NaN, and reaches 0.5 halfway
// through a 5 ms ramp. In the 8 ms case the ramps overlap: at 4 ms the rise is 4/5 and the fall
// 4/5, and 0.8 × 0.8 = 0.64. The gain never reaches 1, which the loop below checks every 0.5 ms.
TEST(SegmentFade, RisesAndFallsOverFiveMilliseconds) {
    struct Case {
        float t, start_s, end_s, gain, tolerance;
    };
    const Case cases[] = {
        {0.0f, 0.0f, 1.9f, 0.0f, 0.0f},
        {1.9f, 0.0f, 1.9f, 0.0f, 0.0f},
        {0.0025f, 0.0f, 1.9f, 0.5f, 0.0f},
        {1.0f, 0.0f, 1.9f, 1.0f, 0.0f},
        {-1.0f, 0.0f, 1.9f, 0.0f, 0.0f},
        {2.0f, 0.0f, 1.9f, 0.0f, 0.0f},
        {0.1025f, 0.1f, 1.9f, 0.5f, 1e-5f},
        {1.8975f, 0.1f, 1.9f, 0.5f, 2e-5f},
        {0.004f, 0.0f, 0.008f, 0.64f, 1e-5f},  // shorter than 10 ms: two partial ramps
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(dsp::segment_fade(c.t, c.start_s, c.end_s), c.gain, c.tolerance)
            << "t " << c.t << " in " << c.start_s << ".." << c.end_s;
    }
    for (float t = 0.0f; t <= 0.008f; t += 0.0005f) {
        EXPECT_LT(dsp::segment_fade(t, 0.0f, 0.008f), 1.0f) << t;
    }
}

// The length is the float product truncated toward zero: 4.0 × 0.6 = 2.4 gives 2, and negative,
// NaN or infinite rates give 0.
TEST(SignalLength, TruncatesTheFloatProduct) {
    struct Case {
        float duration_s, sample_rate;
        size_t length;
    };
    const Case cases[] = {
        {3.2f, 48000.0f, 153600},
        {3.2f, 44100.0f, 141120},
        {3.0f, 44100.0f, 132300},
        {4.0f, 0.6f, 2},
        {4.0f, -1.0f, 0},
        {4.0f, std::numeric_limits<float>::quiet_NaN(), 0},
        {4.0f, std::numeric_limits<float>::infinity(), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::signal_length(c.duration_s, c.sample_rate), c.length)
            << c.duration_s << " s at " << c.sample_rate;
    }
}

// EXPECT_EQ compares exactly, so each output must be an exact float. With a step of 0.25 the
// output is 0 at the wrap, climbs by 0.5 per call to 0.5, and is 0 again at the next wrap. With a
// step of 0.01 the second output is -0.98, which is 2 × 0.01 − 1.
TEST(PolyBlepSaw, CorrectsTheStepAroundTheWrap) {
    dsp::PolyBlepSaw saw{0.0f, 0.25f};
    const float expected[] = {0.0f, -0.5f, 0.0f, 0.5f, 0.0f};
    for (const float e : expected) {
        EXPECT_EQ(saw.step(), e);
    }
    dsp::PolyBlepSaw slow{0.0f, 0.01f};
    EXPECT_EQ(slow.step(), 0.0f);
    EXPECT_NEAR(slow.step(), -0.98f, 1e-6f);
}

// xorshift32 updates the state in place and returns the new state; both are checked against the
// first value from RISER_NOISE_SEED. noise_value maps raw words linearly onto [-1, 1]: 0 gives -1,
// 0x40000000 gives -0.5, 0x80000000 gives 0 and the top word gives 1. 0xFFFFFF80 also gives
// exactly 1.0, because float cannot resolve the difference.
TEST(Xorshift32, MatchesThePublishedGeneratorAndMapsToUnitRange) {
    uint32_t state = dsp::RISER_NOISE_SEED;
    EXPECT_EQ(dsp::xorshift32(state), 0x87985AA5u);
    EXPECT_EQ(state, 0x87985AA5u);

    struct Case {
        uint32_t raw;
        float value;
    };
    const Case cases[] = {
        {0u, -1.0f}, {0x80000000u, 0.0f}, {0xFFFFFFFFu, 1.0f}, {0xFFFFFF80u, 1.0f},
        {0x40000000u, -0.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dsp::noise_value(c.raw), c.value) << std::hex << c.raw;
    }
}

// advance adds the increment before returning, so the first call already gives 0.375. The third
// sum, 1.125, wraps to 0.125. These values are exact in binary, so EXPECT_EQ holds.
TEST(PhaseAccumulator, FirstAdvanceReadsTheIncrementAndWraps) {
    dsp::PhaseAccumulator phase;
    EXPECT_EQ(phase.advance(0.375f), 0.375f);
    EXPECT_EQ(phase.advance(0.375f), 0.75f);
    EXPECT_EQ(phase.advance(0.375f), 0.125f);
}

}  // namespace
