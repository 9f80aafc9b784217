#include "plugins/common/dsp/tracker.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace dsp {

namespace {

constexpr float kEnvelopeFloor = 1e-9f;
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
    const double open = std::pow(10.0, static_cast<double>(db) / 20.0);
    const double close = std::pow(10.0, static_cast<double>(db - GATE_HYSTERESIS_DB) / 20.0);
    open_above = static_cast<float>(open * kGateBand);
    close_below = static_cast<float>(close / kGateBand);
    idle_from = static_cast<float>(close * kGateBand);
    idle_to = static_cast<float>(open / kGateBand);
}

std::span<const NoteChange> TrackerCore::advance(float x) {
    changes.count = 0;

    // Anti-alias low-pass. A non-finite result (a NaN or infinite input, or an overflow) would stay
    // in the filter state for good; the filter starts afresh instead.
    float y = lowpass[1].process(lowpass[0].process(x));
    if (!std::isfinite(y)) {
        for (Biquad& section : lowpass) {
            section.s1 = 0.0f;
            section.s2 = 0.0f;
        }
        y = 0.0f;
    }

    // Level gate: instant attack, 30 ms release, 20 ms hold below the closing level.
    if (options.source != Source::Midi) {
        const float magnitude = std::fabs(y);
        peak_envelope = magnitude > peak_envelope ? magnitude : peak_envelope * release;
        if (!(gate_bounds.gate_db == options.gate_db)) {
            gate_bounds = GateBounds(options.gate_db);
        }
        const int side = gate_bounds.side(std::max(peak_envelope, kEnvelopeFloor));
        if (side > 0) {
            gate_hold = gate_hold_samples;
            if (!gate_open) {
                gate_open = true;
                queue_event(TrackerEventKind::GateOpened, 0);
            }
        } else if (side < 0 && gate_open) {
            if (gate_hold > 0) {
                gate_hold -= 1;
            } else {
                gate_open = false;
                queue_event(TrackerEventKind::GateClosed, 0);
            }
        }
    }

    // Decimation into the ring, and one analysis per hop while a note is active or pending.
    decimation_counter += 1;
    if (decimation_counter >= decimation) {
        decimation_counter = 0;
        ring[ring_write] = y;
        ring_write = ring_write + 1 == ring.size() ? 0 : ring_write + 1;
        hop_counter += 1;
        if (hop_counter >= hop) {
            hop_counter = 0;
            if (options.source != Source::Midi && (active || pending_onset)) {
                analyse();
            }
        }
    }

    // Events act `latency` samples after they were queued, in queue order.
    while (event_count > 0 && events[event_read].time + latency <= sample_counter) {
        const TrackerEvent event = events[event_read];
        event_read = (event_read + 1) % TRACKER_EVENT_CAPACITY;
        event_count -= 1;
        apply_event(event);
    }

    sample_counter += 1;
    return changes.view();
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
    end = std::remove(begin, end, note);
    held_count = static_cast<size_t>(end - begin);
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
    if (found == end) {
        return;
    }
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
