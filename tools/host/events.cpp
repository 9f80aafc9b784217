/*
 * Builds the event lists the host passes to a plug-in. Each InputEvents helper fills one core
 * event struct and hands its header to push, which copies the event's bytes into a zeroed buffer
 * of 8-byte words and inserts it after every event of equal or earlier time, so get returns events
 * in time order. The plug-in reaches both lists through C callbacks that find the object by ctx.
 * OutputEvents keeps one preallocated block of 128-byte slots: try_push copies into the next free
 * slot, header and as read slots back by index, and clear only resets the count.
 */
#include "tools/host/events.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

// Flags are always 0 here; the caller's size must be the size of the whole event struct.
clap_event_header_t core_header(uint32_t size, uint32_t time, uint16_t type) {
    return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

// Note on, off and choke all use clap_event_note_t on port 0, so they differ only in type and
// velocity.
clap_event_note_t note_event(uint16_t type, uint32_t time, int16_t key, double velocity,
                             int16_t channel, int32_t note_id) {
    clap_event_note_t e{};
    e.header = core_header(sizeof e, time, type);
    e.note_id = note_id;
    e.port_index = 0;
    e.channel = channel;
    e.key = key;
    e.velocity = velocity;
    return e;
}

}  // namespace

// The callbacks capture nothing, so they reach this object through ctx; a copy would keep a ctx
// pointing at the original.
InputEvents::InputEvents() {
    list_.ctx = this;
    list_.size = [](const clap_input_events_t* list) {
        return static_cast<const InputEvents*>(list->ctx)->size();
    };
    list_.get = [](const clap_input_events_t* list, uint32_t index) {
        return static_cast<const InputEvents*>(list->ctx)->get(index);
    };
}

void InputEvents::note_on(uint32_t time, int16_t key, double velocity, int16_t channel,
                          int32_t note_id) {
    push(note_event(CLAP_EVENT_NOTE_ON, time, key, velocity, channel, note_id).header);
}

void InputEvents::note_off(uint32_t time, int16_t key, double velocity, int16_t channel,
                           int32_t note_id) {
    push(note_event(CLAP_EVENT_NOTE_OFF, time, key, velocity, channel, note_id).header);
}

void InputEvents::note_choke(uint32_t time, int16_t key, int16_t channel, int32_t note_id) {
    // A choke carries no velocity, so it is sent as 0.
    push(note_event(CLAP_EVENT_NOTE_CHOKE, time, key, 0.0, channel, note_id).header);
}

void InputEvents::midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    clap_event_midi_t e{};
    e.header = core_header(sizeof e, time, CLAP_EVENT_MIDI);
    e.port_index = 0;
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    push(e.header);
}

void InputEvents::midi_sysex(uint32_t time, const uint8_t* bytes, uint32_t size) {
    clap_event_midi_sysex_t e{};
    e.header = core_header(sizeof e, time, CLAP_EVENT_MIDI_SYSEX);
    e.port_index = 0;
    // Only the pointer is stored, since push copies just the struct, so the sysex bytes must
    // outlive the plug-in's read of the list.
    e.buffer = bytes;
    e.size = size;
    push(e.header);
}

void InputEvents::param_value(uint32_t time, clap_id param_id, double value, int32_t note_id) {
    clap_event_param_value_t e{};
    e.header = core_header(sizeof e, time, CLAP_EVENT_PARAM_VALUE);
    e.param_id = param_id;
    e.cookie = nullptr;
    e.note_id = note_id;
    // Port, channel and key at -1 are wildcards, so the value applies to the parameter as a whole.
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    push(e.header);
}

void InputEvents::param_mod(uint32_t time, clap_id param_id, double amount, int32_t note_id) {
    clap_event_param_mod_t e{};
    e.header = core_header(sizeof e, time, CLAP_EVENT_PARAM_MOD);
    e.param_id = param_id;
    e.cookie = nullptr;
    e.note_id = note_id;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.amount = amount;
    push(e.header);
}

void InputEvents::transport(uint32_t time) {
    clap_event_transport_t e{};
    e.header = core_header(sizeof e, time, CLAP_EVENT_TRANSPORT);
    // Only tempo, time signature and playing are flagged; the beat and seconds fields stay zero
    // from the value-initialisation.
    e.flags = CLAP_TRANSPORT_HAS_TEMPO | CLAP_TRANSPORT_HAS_TIME_SIGNATURE |
              CLAP_TRANSPORT_IS_PLAYING;
    e.tempo = 120.0;
    e.tsig_num = 4;
    e.tsig_denom = 4;
    push(e.header);
}

void InputEvents::push(const clap_event_header_t& event) {
    // Size is rounded up to whole words so every event starts 8-byte aligned: a 20-byte event
    // takes 3 words, and its last 4 bytes stay zero.
    std::vector<uint64_t> words((event.size + 7) / 8, 0);
    std::memcpy(words.data(), &event, event.size);
    // upper_bound finds the first event with a strictly later time, so equal times keep their
    // order: with times 0, 5, 5, 9, a new event at 5 goes in at index 3, before the 9.
    auto later = std::upper_bound(events_.begin(), events_.end(), event.time,
                                  [](uint32_t time, const std::vector<uint64_t>& e) {
                                      return time < reinterpret_cast<const clap_event_header_t*>(
                                                        e.data())->time;
                                  });
    events_.insert(later, std::move(words));
}

void InputEvents::clear() {
    events_.clear();
}

// An index past the end gives null instead of reading outside the list.
const clap_event_header_t* InputEvents::get(uint32_t index) const {
    if (index >= events_.size()) {
        return nullptr;
    }
    return reinterpret_cast<const clap_event_header_t*>(events_[index].data());
}

// All slots are allocated here, so a push never allocates: the default 8192 events take 8192 × 128
// = 1,048,576 bytes.
OutputEvents::OutputEvents(size_t capacity) : slots_(capacity * SLOT_WORDS, 0) {
    list_.ctx = this;
    list_.try_push = [](const clap_output_events_t* list, const clap_event_header_t* event) {
        return static_cast<OutputEvents*>(list->ctx)->try_push(event);
    };
}

// Callers keep index below size(); slot i starts at word i × 16.
const clap_event_header_t& OutputEvents::header(uint32_t index) const {
    return *reinterpret_cast<const clap_event_header_t*>(&slots_[index * SLOT_WORDS]);
}

// The push is refused for a null event, a size below a header's, a size over 128 bytes, or a full
// list: with capacity 2 and count_ 2, (2 + 1) × 16 = 48 words exceeds the 32 there are.
bool OutputEvents::try_push(const clap_event_header_t* event) {
    if (event == nullptr || event->size < sizeof(clap_event_header_t) ||
        event->size > SLOT_WORDS * 8 || (count_ + 1) * SLOT_WORDS > slots_.size()) {
        return false;
    }
    std::memcpy(&slots_[count_ * SLOT_WORDS], event, event->size);
    ++count_;
    return true;
}

}  // namespace host
