#pragma once
// The Pitch parameter group: the three host parameters behind the Pitch record of the settings
// (the fixed or root note, the key lock and follow bends). The parent parameter set lists them
// under its "Pitch" group, right after the pitch source.

#include "plugins/common/dsp/notes.h"

#include "framework/gui.h"
#include "framework/params.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velto {

// Key lock variants in Scale order: the display name, then the id a saved state stores.
inline constexpr std::array<fw::EnumVariant, 4> SCALE_VARIANTS = {{
    {"Off", "free"},
    {"Minor", "minor"},
    {"Major", "major"},
    {"Root only", "root"},
}};

// The note name of a value clamped to 0..127: 29 is "F1".
std::string note_param_format(int32_t value);
// A note name from 12 to 72 ("F#1", "gb1"); any other text or note is rejected.
std::optional<int32_t> note_param_parse(std::string_view text);

class PitchParams {
public:
    PitchParams();

    // note, scale, bends, each with an empty group path (the parent adds its own).
    fw::ParamList parameter_list() const;
    // The group persists nothing: every field is ignored.
    void load_fields(const fw::PersistedFields& fields);

    // The record from the current values; the note is always within 12..72 and an index that
    // names no key lock gives Off.
    dsp::Pitch read_pitch() const;
    // One complete gesture for each field that differs, in the order note, key lock, bends.
    void write_pitch(fw::ParamSetter& setter, const dsp::Pitch& old_pitch,
                     const dsp::Pitch& new_pitch) const;

    fw::IntParam note;
    fw::EnumParam scale;
    fw::BoolParam bends;
};

}  // namespace velto
