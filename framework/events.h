#pragma once
// Host events as the plug-in sees them: note events translated from CLAP note and MIDI 1.0
// events, the split of a block into parts at transport events, and the per-part event cursor.

#include "framework/clap_api.h"

#include <cstdint>
#include <optional>

namespace fw {

enum class NoteEventKind : uint8_t { NoteOn, NoteOff, Choke, PolyPressure, Expression };

struct NoteEvent {
    NoteEventKind kind = NoteEventKind::NoteOn;
    uint32_t timing = 0;    // sample offset from the start of the block part
    int32_t voice_id = -1;  // the host's note id, -1 when none
    int16_t channel = 0;    // 0..15, -1 for every channel
    uint8_t note = 0;       // MIDI key 0..127
    float value = 0.0f;     // velocity or pressure 0..1, or the expression's value
    int32_t expression_id = 0;
};

// The event at an index of a host list, or null when the list or its entry is unusable.
const clap_event_header_t* event_at(const clap_input_events_t* list, uint32_t index);
uint32_t event_count(const clap_input_events_t* list);

// A note event of the core space, with its time as the host gave it; none for every other kind,
// for an event smaller than its type, and for a key outside 0..127. MIDI 1.0 note on, note off
// and polyphonic key pressure are translated (velocity and pressure / 127; a note on with velocity
// 0 is a note off); every other MIDI message and system-exclusive data are dropped.
std::optional<NoteEvent> translate_note_event(const clap_event_header_t* header);

// The parameter value or modulation event in a core-space header, or null.
const clap_event_param_value_t* as_param_value(const clap_event_header_t* header);
const clap_event_param_mod_t* as_param_mod(const clap_event_header_t* header);

// One part of a block: samples [start, end) and the host's events [first_event, end_event).
struct BlockPart {
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t first_event = 0;
    uint32_t end_event = 0;
};

// Splits a block at every transport event that lies later than the start of the current part.
// Event times are clamped to the block's last sample. Parameter events are not split at: next()
// hands every parameter event of a part to its callback before it returns that part.
class BlockSplitter {
public:
    BlockSplitter(const clap_input_events_t* events, uint32_t frames);

    template <class OnParamEvent>
    bool next(BlockPart& part, OnParamEvent&& on_param_event) {
        if (done_) return false;
        part.start = start_;
        part.first_event = index_;
        part.end = frames_;
        for (; index_ < count_; ++index_) {
            const clap_event_header_t* header = event_at(events_, index_);
            if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) continue;
            if (header->type == CLAP_EVENT_TRANSPORT && clamp_time(header->time) > start_) {
                part.end = clamp_time(header->time);
                break;
            }
            if (header->type == CLAP_EVENT_PARAM_VALUE || header->type == CLAP_EVENT_PARAM_MOD) {
                on_param_event(header);
            }
        }
        part.end_event = index_;
        start_ = part.end;
        done_ = part.end >= frames_;
        return true;
    }

private:
    uint32_t clamp_time(uint32_t time) const { return time < last_ ? time : last_; }

    const clap_input_events_t* events_;
    uint32_t count_;
    uint32_t frames_;
    uint32_t last_;
    uint32_t start_ = 0;
    uint32_t index_ = 0;
    bool done_ = false;
};

// The note events of one block part, taken one at a time in the host's order, with times
// relative to the part's start.
class ProcessContext {
public:
    ProcessContext(const clap_input_events_t* events, const BlockPart& part, uint32_t frames);

    std::optional<NoteEvent> next_event();

private:
    const clap_input_events_t* events_;
    uint32_t index_;
    uint32_t end_;
    uint32_t start_;
    uint32_t last_;
};

}  // namespace fw
