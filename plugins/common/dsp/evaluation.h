#pragma once
// How well the note follower's analysis follows a labelled signal: the follower runs over the
// signal plus `latency` zeros, and each output sample is judged against the label of the input
// sample it reports on (the one `latency` samples earlier).

#include "plugins/common/dsp/notes.h"
#include "plugins/common/dsp/result.h"
#include "plugins/common/dsp/test_signals.h"
#include "plugins/common/dsp/tracker.h"

#include <cstdint>
#include <span>

namespace dsp {

// Keeps the latest decided note and counts the note starts. The harness drives the analysis alone,
// so process is never called; it passes the frame through.
struct EvaluationSink {
    float last_note = 0.0f;
    uint64_t starts = 0;

    void on_note(const NoteChange& change) {
        last_note = change.note;
        if (change.kind == NoteChangeKind::NewNote) {
            ++starts;
        }
    }
    Frame process(float left, float right, bool) { return {left, right}; }
};

struct TrackerEvaluation {
    float seconds = 0.0f;             // signal samples / sample rate
    float extra_starts_per_s = 0.0f;  // starts beyond those the labels call for, per second
    float starts_per_s = 0.0f;
    float wrong_fraction = 0.0f;      // judged samples with a wrong note, or any note in silence
    float missed_fraction = 0.0f;     // judged samples where a note was due and none sounded
};

// The note starts the labels call for: a Note label starts one unless the same note is already
// running; Silence ends the running note; Ignore changes nothing, so a note carries across it.
uint64_t expected_note_starts(std::span<const NoteLabel> labels);

// Runs a fresh TrackerCore over `signal` and judges it against `labels` (normally one per sample;
// extra labels are not judged but count towards the expected starts, missing ones leave their
// samples unjudged). Fails with "unsupported sample rate" where the follower cannot be built.
Result<TrackerEvaluation> evaluate_tracker(float sample_rate, const TrackerConfig& config,
                                           const TrackerOptions& options,
                                           std::span<const float> signal,
                                           std::span<const NoteLabel> labels);

}  // namespace dsp
