/*
 * Reads the host's input event list and turns its events into the plug-in's view of them. Every
 * access goes through event_at, which rejects missing lists and entries too small for a header,
 * and through sized_as, which rejects events smaller than their type. Notes come in as CLAP note
 * and expression events, or as MIDI 1.0 bytes, and all of them become NoteEvent. BlockSplitter
 * walks the whole list once per block to cut it into parts. ProcessContext then walks one part's
 * index range and returns only its note events, with times rebased to the part's start.
 */
#include "framework/events.h"

namespace fw {
namespace {

// The cast is made only when the header's declared size covers the whole struct, so reading its
// fields never runs past the event the host wrote.
template <class T>
const T* sized_as(const clap_event_header_t* header) {
    return header->size >= sizeof(T) ? reinterpret_cast<const T*>(header) : nullptr;
}

// The high nibble of the first byte is the message kind and the low nibble is the channel. For
// example, bytes 0x93 0x3C 0x40 give NoteOn on channel 3, note 60, with value 64/127 ≈ 0.504.
std::optional<NoteEvent> translate_midi(const clap_event_midi_t& midi) {
    const uint8_t status = midi.data[0] & 0xF0;
    const uint8_t key = midi.data[1];
    const uint8_t level = midi.data[2];
    // A data byte with its top bit set is not a valid MIDI data byte, so the message is dropped.
    if (key > 127 || level > 127) return std::nullopt;
    NoteEvent event;
    event.timing = midi.header.time;
    event.channel = int16_t(midi.data[0] & 0x0F);
    event.note = key;
    event.value = float(level) / 127.0f;
    switch (status) {
        case 0x90:
            // A note on with velocity 0 is the running-status form of a note off.
            event.kind = level == 0 ? NoteEventKind::NoteOff : NoteEventKind::NoteOn;
            return event;
        case 0x80:
            event.kind = NoteEventKind::NoteOff;
            return event;
        case 0xA0:
            event.kind = NoteEventKind::PolyPressure;
            return event;
        default:
            return std::nullopt;
    }
}

}  // namespace

// A missing list or size function counts as an empty list.
uint32_t event_count(const clap_input_events_t* list) {
    if (list == nullptr || list->size == nullptr) return 0;
    return list->size(list);
}

const clap_event_header_t* event_at(const clap_input_events_t* list, uint32_t index) {
    if (list == nullptr || list->get == nullptr) return nullptr;
    const clap_event_header_t* header = list->get(list, index);
    // A header whose size is smaller than the header struct itself is treated as absent.
    if (header == nullptr || header->size < sizeof(clap_event_header_t)) return nullptr;
    return header;
}

std::optional<NoteEvent> translate_note_event(const clap_event_header_t* header) {
    // Events from other spaces carry type numbers that mean something else, so they are not
    // interpreted.
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID) return std::nullopt;
    switch (header->type) {
        case CLAP_EVENT_NOTE_ON:
        case CLAP_EVENT_NOTE_OFF:
        case CLAP_EVENT_NOTE_CHOKE: {
            const auto* note = sized_as<clap_event_note_t>(header);
            // Negative keys are refused along with keys above 127, so a wildcard key never reaches
            // the plug-in.
            if (note == nullptr || note->key < 0 || note->key > 127) return std::nullopt;
            NoteEvent event;
            event.kind = header->type == CLAP_EVENT_NOTE_ON    ? NoteEventKind::NoteOn
                         : header->type == CLAP_EVENT_NOTE_OFF ? NoteEventKind::NoteOff
                                                               : NoteEventKind::Choke;
            event.timing = header->time;
            event.voice_id = note->note_id;
            event.channel = note->channel;
            event.note = uint8_t(note->key);
            // A CLAP velocity is already a 0..1 value, so it is only narrowed to float.
            event.value = float(note->velocity);
            return event;
        }
        case CLAP_EVENT_NOTE_EXPRESSION: {
            const auto* expression = sized_as<clap_event_note_expression_t>(header);
            if (expression == nullptr || expression->key < 0 || expression->key > 127) {
                return std::nullopt;
            }
            NoteEvent event;
            event.kind = NoteEventKind::Expression;
            event.timing = header->time;
            event.voice_id = expression->note_id;
            event.channel = expression->channel;
            event.note = uint8_t(expression->key);
            event.value = float(expression->value);
            event.expression_id = expression->expression_id;
            return event;
        }
        case CLAP_EVENT_MIDI: {
            const auto* midi = sized_as<clap_event_midi_t>(header);
            if (midi == nullptr) return std::nullopt;
            return translate_midi(*midi);
        }
        default:
            return std::nullopt;
    }
}

// Null for a null header, any non-core space, any other type, or an event too short for the
// struct.
const clap_event_param_value_t* as_param_value(const clap_event_header_t* header) {
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        header->type != CLAP_EVENT_PARAM_VALUE) {
        return nullptr;
    }
    return sized_as<clap_event_param_value_t>(header);
}

const clap_event_param_mod_t* as_param_mod(const clap_event_header_t* header) {
    if (header == nullptr || header->space_id != CLAP_CORE_EVENT_SPACE_ID ||
        header->type != CLAP_EVENT_PARAM_MOD) {
        return nullptr;
    }
    return sized_as<clap_event_param_mod_t>(header);
}

// last_ is the index of the final sample. With zero frames it stays 0 instead of wrapping below
// zero.
BlockSplitter::BlockSplitter(const clap_input_events_t* events, uint32_t frames)
    : events_(events), count_(event_count(events)), frames_(frames),
      last_(frames > 0 ? frames - 1 : 0) {}

ProcessContext::ProcessContext(const clap_input_events_t* events, const BlockPart& part,
                               uint32_t frames)
    : events_(events), index_(part.first_event), end_(part.end_event), start_(part.start),
      last_(frames > 0 ? frames - 1 : 0) {}

std::optional<NoteEvent> ProcessContext::next_event() {
    while (index_ < end_) {
        // The index advances before the check, so a skipped event is never visited twice.
        const auto event = translate_note_event(event_at(events_, index_++));
        if (!event) continue;
        NoteEvent relative = *event;
        // The time is clamped to the last sample, then made relative to the part's start. With 256
        // frames and a part starting at 100, time 300 becomes 255−100 = 155, and time 80 becomes
        // 0.
        const uint32_t time = relative.timing < last_ ? relative.timing : last_;
        relative.timing = time > start_ ? time - start_ : 0;
        return relative;
    }
    return std::nullopt;
}

}  // namespace fw
