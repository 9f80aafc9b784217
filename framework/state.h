#pragma once
// The saved state: an 8-byte little-endian byte count, then one compact JSON document
// {"version": text, "params": {id: {type: value}}, "fields": {key: JSON text}} with the members of
// "params" and "fields" sorted by the bytes of their keys.

#include "framework/clap_api.h"
#include "framework/params.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace fw {

// A stored parameter value: {"f32": number}, {"i32": integer}, {"bool": true|false} or
// {"string": text}.
using StoredValue = std::variant<float, int32_t, bool, std::string>;

struct StateDocument {
    std::map<std::string, StoredValue> params;
    PersistedFields fields;
};

// Floats as their unmodulated plain value in the persisted number form, integers in decimal,
// booleans, and enums as the stable id of their variant (as an index when the variant has no id
// or the index names no variant, so that the value reads back as it was).
std::string write_state_json(std::string_view version, const ParamTable& table,
                             const PersistedFields& fields);

// One object; "version" may be missing, "params" and "fields" are required, other keys are
// skipped. A repeated key, a value of the wrong type (null for an f32, a fraction for an i32, a
// field that is not a string, ...), an f32 beyond the float range, or anything but white space
// after the document fails the whole read.
std::optional<StateDocument> read_state_json(std::string_view text);

// Sets every parameter named in the document whose stored type fits its kind: float from "f32",
// integer from "i32", boolean from "bool", enum from "string" (the variant with that id) or "i32"
// (the index). A value outside the parameter's range is brought into it; everything else is
// skipped. True when any current value changed.
bool apply_state_params(const ParamTable& table, const StateDocument& document);

// Writes the length and the text, repeating partial writes; false when a write fails or takes
// no byte.
bool write_state_stream(const clap_ostream_t* stream, std::string_view json);

// Reads the length and exactly that many bytes, repeating partial reads; none when the stream
// ends early, reports an error, or announces more than can be held.
std::optional<std::string> read_state_stream(const clap_istream_t* stream);

}  // namespace fw
