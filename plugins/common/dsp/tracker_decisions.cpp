/*
 * Turns each analysis result into note decisions. decide routes a detection by source and state,
 * follow handles a pitched detection while a note sounds, and the shared actions start, await or
 * end notes. active, awaiting_pitch and pending_onset hold the note state. confidence, with its
 * hysteresis flag, drives active_flag for the Audio source.
 */
#include "plugins/common/dsp/tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

namespace {

constexpr float kNearNote = 0.7f;           // semitones: closer is the same note
constexpr float kCandidateSpread = 0.5f;    // semitones a candidate's detections may span
constexpr float kBendFollow = 0.3f;         // share of the way a bend moves per hop
constexpr float kSmoothing = 0.2f;          // share of the way the smoothed note moves per hop
constexpr float kPitchUpdateStep = 0.25f;   // semitones the smoothed note must move to be heard
constexpr float kConfidenceLow = 0.3f;
// Hysteresis: confident is lost below 0.3 and regained above 0.6. Starting from 1.0, Unclear hops
// (0.985 each) lose it after 80 hops, and 0.85 per hop loses it after 8.
constexpr float kConfidenceHigh = 0.6f;
constexpr float kQuietDecay = 0.85f;
constexpr float kUnclearDecay = 0.985f;
constexpr float kCandidateDecay = 0.85f;

}  // namespace

void TrackerCore::start_note(float note, bool legato) {
    current_note = note;
    smoothed_note = note;
    candidate.reset();
    active = true;
    awaiting_pitch = false;
    confidence = 1.0f;
    confident = true;
    changes.push({NoteChangeKind::NewNote, legato, note});
}

void TrackerCore::await_pitch() {
    active = true;
    awaiting_pitch = true;
    confident = false;
    confidence = 0.0f;
}

void TrackerCore::end_by_gate() {
    clear_decisions();
}

void TrackerCore::end_by_quiet() {
    clear_decisions();
    // Analyses run while pending_onset is set, so the next hop that is not quiet can start a note
    // again.
    pending_onset = true;
}

void TrackerCore::end_by_release() {
    const bool pending = pending_onset;
    clear_decisions();
    // Keeps an onset that was already pending, where end_by_gate drops it.
    pending_onset = pending;
}

void TrackerCore::set_confidence(float value) {
    confidence = value;
    if (value < kConfidenceLow && confident) {
        confident = false;
    } else if (value > kConfidenceHigh && !confident) {
        confident = true;
    }
}

void TrackerCore::analyse() { decide(detect()); }

void TrackerCore::decide(const Detection& detection) {
    if (options.source == Source::Midi) {
        return;
    }
    const bool sounding = active && !awaiting_pitch;
    const bool pitched = detection.kind == DetectionKind::Pitched;

    if (detection.kind == DetectionKind::Quiet) {
        // Only a sounding note counts quiet hops; an awaited note or a pending onset waits.
        if (sounding) {
            // The count saturates rather than wraps. Any non-quiet detection resets it, so only
            // consecutive quiet hops end the note.
            if (quiet_hops < std::numeric_limits<uint32_t>::max()) {
                quiet_hops += 1;
            }
            if (quiet_hops >= quiet_hold_hops) {
                end_by_quiet();
            } else {
                set_confidence(confidence * kQuietDecay);
            }
        }
        return;
    }

    quiet_hops = 0;
    if (pending_onset) {
        pending_onset = false;
        // The Note source starts its fixed note whatever was detected, and the return below keeps
        // it from ever following pitch.
        if (options.source == Source::Note) {
            start_note(static_cast<float>(options.note));
        } else if (pitched) {
            start_note(detection.note);
        } else {
            await_pitch();
        }
        return;
    }
    if (options.source == Source::Note || !active) {
        return;
    }
    if (awaiting_pitch) {
        if (pitched) {
            start_note(detection.note);
        }
        return;
    }
    if (!pitched) {
        set_confidence(confidence * kUnclearDecay);
        return;
    }
    follow(detection.note);
}

void TrackerCore::follow(float note) {
    const float delta = note - current_note;

    // Near the current note, a bend moves 30% of the way each hop. Otherwise the smoothed note
    // moves 20% and is heard once it drifts 0.25. Example: current 40 with detections of 40.5
    // gives 40.1, 40.18, 40.244, then 40.295, which is reported.
    if (std::fabs(delta) < kNearNote) {
        candidate.reset();
        set_confidence(confidence + (1.0f - confidence) * 0.5f);
        if (options.follow_bends) {
            current_note = current_note + kBendFollow * delta;
            changes.push({NoteChangeKind::PitchUpdate, false, current_note});
        } else {
            smoothed_note = smoothed_note + kSmoothing * (note - smoothed_note);
            if (std::fabs(smoothed_note - current_note) >= kPitchUpdateStep) {
                current_note = smoothed_note;
                changes.push({NoteChangeKind::PitchUpdate, false, smoothed_note});
            }
        }
        return;
    }

    // Whole octaves away (within the near-note margin) need their own, longer confirmation.
    const float octaves = std::round(delta / 12.0f);
    // Example: a delta of 24.3 is 2 octaves with 0.3 left over, an upward jump. A delta of -11.5
    // is a downward jump. A delta of 12.8 leaves 0.8 and counts as an ordinary step.
    const bool octave_jump = octaves != 0.0f && std::fabs(delta - 12.0f * octaves) < kNearNote;
    const bool upward_octave = octave_jump && octaves > 0.0f;

    bool confirmed = false;
    if (options.follow_bends) {
        // With bends, the candidate takes the latest detection and confirms on its second hop,
        // octave or not.
        if (candidate && std::fabs(candidate->note - note) < kCandidateSpread) {
            candidate->hops += 1;
            candidate->note = note;
            confirmed = candidate->hops >= 2;
        } else {
            candidate = NoteCandidate{note, note, note, 1};
        }
    } else {
        bool continued = false;
        if (candidate) {
            const float lo = std::min(candidate->min, note);
            const float hi = std::max(candidate->max, note);
            // The whole span of its detections must stay under 0.5, otherwise a fresh candidate
            // starts at 1 hop. The note is a running mean: 45.0 then 45.2 gives 45.1.
            if (hi - lo < kCandidateSpread) {
                candidate->hops += 1;
                candidate->note =
                    candidate->note + (note - candidate->note) / static_cast<float>(candidate->hops);
                candidate->min = lo;
                candidate->max = hi;
                continued = true;
            }
        }
        if (!continued) {
            candidate = NoteCandidate{note, note, note, 1};
        }
        // With a 5 ms hop: 40 hops up an octave, 16 down an octave, 8 for any other change.
        const uint32_t needed = upward_octave ? confirm_up_hops
                                : octave_jump ? confirm_down_hops
                                              : confirm_step_hops;
        confirmed = candidate->hops >= needed;
    }

    if (confirmed) {
        start_note(candidate->note, options.legato);
    } else if (upward_octave && !options.follow_bends) {
        set_confidence(confidence + (1.0f - confidence) * 0.5f);
    } else {
        set_confidence(confidence * kCandidateDecay);
    }
}

}  // namespace dsp
