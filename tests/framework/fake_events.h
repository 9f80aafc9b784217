/*
 * Gives tests host-side CLAP event lists and builders for the events they feed in. EventList
 * stores a byte copy of each typed event and exposes the copies through a clap_input_events_t.
 * OutputList exposes a clap_output_events_t whose try_push copies each pushed event by its header
 * size and always accepts it. Both callback tables find their object through ctx, which input()
 * and output() set to the object making the call. The free functions build core-space note, MIDI,
 * parameter and transport events, each with the header size set to its own struct size.
 */
#pragma once
// Host-side event lists for tests: an input list over stored events and an output list that keeps
// copies of what the plug-in pushes.

#include "framework/clap_api.h"

#include <cstring>
#include <vector>

namespace fwtest {

// One stored event of any type, kept as bytes so that the list hands out real CLAP layouts.
class EventList {
public:
    // Copies sizeof(E) raw bytes, so E must be trivially copyable; the header's size field is not
    // compared with sizeof(E).
    template <class E>
    void add(const E& event) {
        std::vector<unsigned char> bytes(sizeof(E));
        std::memcpy(bytes.data(), &event, sizeof(E));
        events_.push_back(std::move(bytes));
    }

    // Refills the table on every call so ctx names this object; the returned pointer refers into
    // the object and is only usable while it lives.
    const clap_input_events_t* input() {
        list_.ctx = this;
        // The lambdas capture nothing, so they convert to the plain function pointers the CLAP
        // struct holds, and reach the list only through ctx.
        list_.size = [](const clap_input_events_t* l) {
            return uint32_t(static_cast<EventList*>(l->ctx)->events_.size());
        };
        list_.get = [](const clap_input_events_t* l, uint32_t i) -> const clap_event_header_t* {
            auto& events = static_cast<EventList*>(l->ctx)->events_;
            // An index at or past the end gives nullptr instead of reading outside the stored
            // events.
            if (i >= events.size()) return nullptr;
            return reinterpret_cast<const clap_event_header_t*>(events[i].data());
        };
        return &list_;
    }

private:
    std::vector<std::vector<unsigned char>> events_;
    clap_input_events_t list_{};
};

class OutputList {
public:
    const clap_output_events_t* output() {
        list_.ctx = this;
        // Copies exactly e->size bytes, so each stored event keeps the size the plug-in declared;
        // returning true on every push means the plug-in never sees a full queue.
        list_.try_push = [](const clap_output_events_t* l, const clap_event_header_t* e) {
            std::vector<unsigned char> bytes(e->size);
            std::memcpy(bytes.data(), e, e->size);
            static_cast<OutputList*>(l->ctx)->events.push_back(std::move(bytes));
            return true;
        };
        return &list_;
    }

    // Reads the header in place; i must be below events.size(), as nothing checks it.
    const clap_event_header_t& header(size_t i) const {
        return *reinterpret_cast<const clap_event_header_t*>(events[i].data());
    }
    // Copies sizeof(E) bytes out, so the stored block must be at least that long; checking
    // header(i).type first tells which E fits.
    template <class E>
    E as(size_t i) const {
        E event;
        std::memcpy(&event, events[i].data(), sizeof(E));
        return event;
    }

    std::vector<std::vector<unsigned char>> events;

private:
    clap_output_events_t list_{};
};

// The initializer follows clap_event_header_t's field order: size, time, space id, type, then
// flags, which are left at 0.
inline clap_event_header_t header(uint16_t type, uint32_t time, uint32_t size) {
    return {size, time, CLAP_CORE_EVENT_SPACE_ID, type, 0};
}

inline clap_event_note_t note(uint16_t type, uint32_t time, int16_t key, double velocity) {
    clap_event_note_t e{};
    e.header = header(type, time, sizeof(e));
    // A note id of -1 means the note carries no id; port 0 and channel 0 address the first port
    // and channel.
    e.note_id = -1;
    e.port_index = 0;
    e.channel = 0;
    e.key = key;
    e.velocity = velocity;
    return e;
}

inline clap_event_midi_t midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2) {
    clap_event_midi_t e{};
    e.header = header(CLAP_EVENT_MIDI, time, sizeof(e));
    e.data[0] = status;
    e.data[1] = data1;
    e.data[2] = data2;
    return e;
}

inline clap_event_param_value_t param_value(uint32_t time, clap_id id, double value) {
    clap_event_param_value_t e{};
    e.header = header(CLAP_EVENT_PARAM_VALUE, time, sizeof(e));
    e.param_id = id;
    e.note_id = -1;
    // A value of -1 in note id, port, channel and key is CLAP's wildcard, so the value applies to
    // the parameter as a whole.
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.value = value;
    return e;
}

inline clap_event_param_mod_t param_mod(uint32_t time, clap_id id, double amount) {
    clap_event_param_mod_t e{};
    e.header = header(CLAP_EVENT_PARAM_MOD, time, sizeof(e));
    e.param_id = id;
    e.note_id = -1;
    e.port_index = -1;
    e.channel = -1;
    e.key = -1;
    e.amount = amount;
    return e;
}

inline clap_event_transport_t transport(uint32_t time) {
    // Zero-initialized, so flags, tempo and every position are 0 until a test sets the fields it
    // needs.
    clap_event_transport_t e{};
    e.header = header(CLAP_EVENT_TRANSPORT, time, sizeof(e));
    return e;
}

}  // namespace fwtest
