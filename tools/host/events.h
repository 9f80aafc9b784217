#pragma once
// Event lists as a host hands them to a plug-in: an input list that keeps its events in time
// order, and an output list that captures what the plug-in pushes. Neither allocates while the
// plug-in reads or pushes, so they can be used around real-time calls.

#include <clap/events.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class InputEvents {
public:
    InputEvents();
    InputEvents(const InputEvents&) = delete;
    InputEvents& operator=(const InputEvents&) = delete;

    // Core events; the fields that are not arguments take their wildcard or neutral value.
    void note_on(uint32_t time, int16_t key, double velocity, int16_t channel = 0,
                 int32_t note_id = -1);
    void note_off(uint32_t time, int16_t key, double velocity = 0.0, int16_t channel = 0,
                  int32_t note_id = -1);
    void note_choke(uint32_t time, int16_t key, int16_t channel = 0, int32_t note_id = -1);
    void midi(uint32_t time, uint8_t status, uint8_t data1, uint8_t data2);
    void midi_sysex(uint32_t time, const uint8_t* bytes, uint32_t size);
    void param_value(uint32_t time, clap_id param_id, double value, int32_t note_id = -1);
    void param_mod(uint32_t time, clap_id param_id, double amount, int32_t note_id = -1);
    // A playing transport at 120 beats per minute, 4/4.
    void transport(uint32_t time);

    // Copies any event (header.size bytes). Events are kept sorted by time; events of equal time
    // stay in the order they were added.
    void push(const clap_event_header_t& event);
    void clear();
    uint32_t size() const { return static_cast<uint32_t>(events_.size()); }
    const clap_event_header_t* get(uint32_t index) const;

    const clap_input_events_t* clap() const { return &list_; }

private:
    std::vector<std::vector<uint64_t>> events_;  // 8-byte words keep every event aligned
    clap_input_events_t list_;
};

class OutputEvents {
public:
    // Room for `capacity` events of at most 128 bytes; a push beyond that fails.
    explicit OutputEvents(size_t capacity = 8192);
    OutputEvents(const OutputEvents&) = delete;
    OutputEvents& operator=(const OutputEvents&) = delete;

    void clear() { count_ = 0; }
    uint32_t size() const { return static_cast<uint32_t>(count_); }
    const clap_event_header_t& header(uint32_t index) const;
    template <class Event>
    const Event& as(uint32_t index) const {
        return *reinterpret_cast<const Event*>(&header(index));
    }

    const clap_output_events_t* clap() const { return &list_; }

private:
    static constexpr size_t SLOT_WORDS = 16;
    bool try_push(const clap_event_header_t* event);

    std::vector<uint64_t> slots_;
    size_t count_ = 0;
    clap_output_events_t list_;
};

}  // namespace host
