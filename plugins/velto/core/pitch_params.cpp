/*
 * Defines the note, key lock and follow-bends host parameters and converts between them and a
 * dsp::Pitch record. read_pitch builds a clamped record from the current values, and write_pitch
 * sends only the changed fields back through a ParamSetter. The note parameter shows and accepts
 * note names through the two free functions.
 */
#include "plugins/velto/core/pitch_params.h"

#include <algorithm>

namespace velto {
namespace {

// Wraps one normalized set in its own begin and end, so each changed field reaches the host as a
// complete gesture.
void send(fw::ParamSetter& setter, const fw::Param& param, float normalized) {
    setter.begin_gesture(param);
    setter.set_normalized(param, normalized);
    setter.end_gesture(param);
}

}  // namespace

std::string note_param_format(int32_t value) {
    // Clamping before the uint8_t cast keeps a value such as 300 from wrapping to 44.
    return dsp::note_name(uint8_t(std::clamp<int32_t>(value, 0, 127)));
}

std::optional<int32_t> note_param_parse(std::string_view text) {
    const auto note = dsp::parse_note_name(text);
    if (!note || *note < dsp::PITCH_NOTE_MIN || *note > dsp::PITCH_NOTE_MAX) return std::nullopt;
    return int32_t(*note);
}

PitchParams::PitchParams()
    : note({.name = "Note",
            .default_value = dsp::Pitch{}.note,
            .min = dsp::PITCH_NOTE_MIN,
            .max = dsp::PITCH_NOTE_MAX,
            .unit = "",
            .flags = fw::param_flags::kNone,
            .format = note_param_format,
            .parse = note_param_parse}),
      scale({.name = "Key lock",
             .default_index = int32_t(dsp::Pitch{}.scale),
             .variants = SCALE_VARIANTS}),
      bends({.name = "Follow bends", .default_value = dsp::Pitch{}.bends}) {}

fw::ParamList PitchParams::parameter_list() const {
    return {{"note", &note.param(), ""}, {"scale", &scale.param(), ""}, {"bends", &bends.param(), ""}};
}

void PitchParams::load_fields(const fw::PersistedFields&) {}

dsp::Pitch PitchParams::read_pitch() const {
    dsp::Pitch pitch;
    pitch.bends = bends.value();
    const int32_t index = scale.index();
    // A stored index outside the four variants falls back to Off, so no enum value without a name
    // is formed.
    pitch.scale = index >= 0 && index < int32_t(SCALE_VARIANTS.size()) ? dsp::Scale(index)
                                                                        : dsp::Scale::Off;
    pitch.note = uint8_t(std::clamp<int32_t>(note.value(), dsp::PITCH_NOTE_MIN, dsp::PITCH_NOTE_MAX));
    return pitch;
}

void PitchParams::write_pitch(fw::ParamSetter& setter, const dsp::Pitch& old_pitch,
                              const dsp::Pitch& new_pitch) const {
    if (new_pitch.note != old_pitch.note) {
        // The normalized value is the offset from PITCH_NOTE_MIN over 60, so a note 30 above the
        // minimum sends 0.5.
        send(setter, note.param(), float(int32_t(new_pitch.note) - dsp::PITCH_NOTE_MIN) / 60.0f);
    }
    if (new_pitch.scale != old_pitch.scale) {
        // Four variants in Scale order give Off 0, Minor 1/3, Major 2/3 and Root only 1.
        send(setter, scale.param(), float(uint8_t(new_pitch.scale)) / 3.0f);
    }
    if (new_pitch.bends != old_pitch.bends) {
        send(setter, bends.param(), new_pitch.bends ? 1.0f : 0.0f);
    }
}

}  // namespace velto
