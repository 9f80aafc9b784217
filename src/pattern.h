#pragma once
// The per-step pattern: a level in dB and a grit switch for each of the 16 steps, kept apart from
// the host's parameters and saved as JSON under "velto-pattern". The record holds any float; the
// -24..0 dB range is enforced only on the way into the engine.

#include "plugins/common/dsp/result.h"
#include "plugins/velto/core/settings.h"

#include <array>
#include <string>
#include <string_view>

namespace velto {

class JsonReader;

using StepGains = std::array<float, MAX_STEPS>;
using StepGrit = std::array<bool, MAX_STEPS>;

struct Pattern {
    StepGains gains{};
    StepGrit grit{};

    // The step arrays of Settings::defaults.
    static Pattern defaults();

    // Appends {"gains":[16 numbers],"grit":[16 booleans]} in the compact persisted form; a gain
    // that is not finite is written as null (and so does not read back).
    void to_json(std::string& out) const;

    bool operator==(const Pattern&) const = default;
};

// Non-finite to 0 dB (-infinity too), everything else clamped to -24..0 dB (-0.0 stays).
float sanitize_step_gain(float gain_db);
StepGains sanitize_step_gains(const StepGains& gains_db);

// Reads the object form {"gains":[...],"grit":[...]} (members in any order, other members
// skipped) or the array form [[...],[...]]; either a whole Pattern or a failure. A gain beyond
// the float range is clamped to -24..0 dB; every other gain is taken as it stands.
dsp::Result<Pattern> pattern_from_json(std::string_view text);

// The readers behind pattern_from_json, each taking the value at the reader's position.
dsp::Result<Pattern> parse_pattern_value(JsonReader& reader);
dsp::Result<StepGains> read_gain_steps(JsonReader& reader);
dsp::Result<StepGrit> read_grit_steps(JsonReader& reader);

}  // namespace velto
