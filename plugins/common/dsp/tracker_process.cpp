/*
 * Handles note events for a TrackerCore. note_on and note_off clamp the note and put it in a fixed
 * ring queue, stamped with sample_counter. apply_event acts on an event according to
 * options.source: gate events act only for sources other than MIDI, and note events only for MIDI.
 * MIDI notes go onto a held-note stack that gives last-note priority. GateBounds turns a gate
 * level in dB into linear open, close and idle thresholds.
 */
#include "plugins/common/dsp/tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

namespace {

// Notes above this are clamped, so note_on(200) queues note 127.
constexpr uint8_t kMaxMidiNote = 127;

constexpr double kGateBand = 1.001;

}  // namespace

GateBounds::GateBounds(float db) : gate_db(db) {
    if (!std::isfinite(db)) {
        // Every envelope falls into a band: the comparisons decide, as they do without bounds.
        open_above = std::numeric_limits<float>::infinity();
        close_below = 0.0f;
        idle_from = idle_to = 0.0f;
        return;
    }
    // Linear amplitudes of the two dB levels: -40 dB gives 10^(-2) = 0.01, and the close level
    // lies GATE_HYSTERESIS_DB lower.
    const double open = std::pow(10.0, static_cast<double>(db) / 20.0);
    const double close = std::pow(10.0, static_cast<double>(db - GATE_HYSTERESIS_DB) / 20.0);
    // Each threshold is pushed 0.1% outward and each idle edge 0.1% inward, so at -40 dB
    // open_above is 0.01001 and idle_to is 0.00999; the idle band never touches either threshold.
    open_above = static_cast<float>(open * kGateBand);
    close_below = static_cast<float>(close / kGateBand);
    idle_from = static_cast<float>(close * kGateBand);
    idle_to = static_cast<float>(open / kGateBand);
}

void TrackerCore::note_on(uint8_t note) {
    queue_event(TrackerEventKind::NoteOn, std::min(note, kMaxMidiNote));
}

void TrackerCore::note_off(uint8_t note) {
    queue_event(TrackerEventKind::NoteOff, std::min(note, kMaxMidiNote));
}

void TrackerCore::queue_event(TrackerEventKind kind, uint8_t note) {
    // A full queue gives up its oldest event.
    if (event_count == TRACKER_EVENT_CAPACITY) {
        // Dropping the oldest event frees exactly the slot the new event then takes: with read
        // index r and capacity C, the write index (r + 1 + C - 1) % C equals r.
        event_read = (event_read + 1) % TRACKER_EVENT_CAPACITY;
        event_count -= 1;
    }
    events[(event_read + event_count) % TRACKER_EVENT_CAPACITY] = {sample_counter, kind, note};
    event_count += 1;
}

void TrackerCore::apply_event(const TrackerEvent& event) {
    const Source source = options.source;
    switch (event.kind) {
    case TrackerEventKind::GateOpened:
        if (source == Source::Midi) {
            return;
        }
        // A gate opening clears any pending onset and the quiet-hop count first; when no pitch is
        // detected yet, await_pitch runs instead of start_note.
        pending_onset = false;
        quiet_hops = 0;
        if (source == Source::Note) {
            start_note(static_cast<float>(options.note));
        } else if (const Detection d = detect(); d.kind == DetectionKind::Pitched) {
            start_note(d.note);
        } else {
            await_pitch();
        }
        return;
    case TrackerEventKind::GateClosed:
        if (source != Source::Midi) {
            end_by_gate();
        }
        return;
    case TrackerEventKind::NoteOn:
        if (source == Source::Midi) {
            push_held(event.note);
        }
        return;
    case TrackerEventKind::NoteOff:
        if (source == Source::Midi) {
            release_held(event.note);
        }
        return;
    }
}

// Last-note priority: the newest note-on always sounds, also when it repeats a held note.
void TrackerCore::push_held(uint8_t note) {
    auto* const begin = held_notes.begin();
    auto* end = begin + held_count;
    // Removing an earlier copy first keeps each note at most once: held [60, 64, 67] plus note-on
    // 64 gives [60, 67, 64], and 64 starts again.
    end = std::remove(begin, end, note);
    held_count = static_cast<size_t>(end - begin);
    // When the stack is full, the oldest held note at the front is dropped to make room.
    if (held_count == TRACKER_HELD_CAPACITY) {
        std::move(begin + 1, end, begin);
        held_count -= 1;
    }
    held_notes[held_count] = note;
    held_count += 1;
    start_note(static_cast<float>(note));
}

// Releasing the newest note sounds the one held before it again, with a new onset.
void TrackerCore::release_held(uint8_t note) {
    auto* const begin = held_notes.begin();
    auto* const end = begin + held_count;
    auto* const found = std::find(begin, end, note);
    // A note-off for a note that is not held, whether dropped from a full stack or never pressed,
    // is ignored.
    if (found == end) {
        return;
    }
    // Releasing a note below the newest changes nothing audible: from [60, 67, 64], releasing 60
    // leaves 64 sounding, while releasing 64 starts 67.
    const bool was_newest = found + 1 == end;
    std::move(found + 1, end, found);
    held_count -= 1;
    if (held_count == 0) {
        end_by_release();
    } else if (was_newest) {
        start_note(static_cast<float>(held_notes[held_count - 1]));
    }
}

}  // namespace dsp
