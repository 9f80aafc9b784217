/*
 * Reads and writes the step Pattern as JSON and clamps step gains for the engine.
 * pattern_from_json checks the whole text first. Then parse_pattern_value walks the tokens and
 * hands each step array to read_gain_steps or read_grit_steps, which share read_steps and its
 * exact-length rule.
 */
#include "src/pattern.h"

#include "src/json_reader.h"
#include "src/json_writer.h"

#include <cmath>
#include <optional>

namespace velto {

namespace {

// The floor of the step gains in dB, shared by sanitizing and by the clamp of an infinite reading.
constexpr float kLowestGainDb = -24.0f;

// The shared array rule: '[', exactly 16 elements each taken by `read_element`, ']'.
template <class T, class ReadElement>
dsp::Result<std::array<T, MAX_STEPS>> read_steps(JsonReader& reader, ReadElement read_element) {
    if (reader.next().kind != JsonTokenKind::ArrayBegin) return dsp::Error{"expected an array"};
    std::array<T, MAX_STEPS> steps{};
    for (T& step : steps) {
        // Checked before each element so that a short array fails on length: [1,2] stops here at
        // the third element.
        if (reader.peek().kind == JsonTokenKind::ArrayEnd) return dsp::Error{"invalid length"};
        if (!read_element(reader.next(), step)) return dsp::Error{"invalid type"};
    }
    // A 17th element lands here, because the token after the 16th is not the close.
    if (reader.next().kind != JsonTokenKind::ArrayEnd) return dsp::Error{"trailing characters"};
    return steps;
}

}  // namespace

Pattern Pattern::defaults() {
    const Settings settings = Settings::defaults();
    return Pattern{settings.gains, settings.grit};
}

void Pattern::to_json(std::string& out) const {
    JsonWriter writer(out);
    writer.begin_object().key("gains").begin_array();
    for (float gain : gains) writer.f32(gain);
    writer.end_array().key("grit").begin_array();
    for (bool on : grit) writer.boolean(on);
    writer.end_array().end_object();
}

float sanitize_step_gain(float gain_db) {
    // NaN must be caught first: it fails both comparisons below and would otherwise be returned as
    // it is.
    if (!std::isfinite(gain_db)) return 0.0f;
    if (gain_db > 0.0f) return 0.0f;
    // -30 becomes -24; -0.0 passes both checks and comes back unchanged.
    if (gain_db < kLowestGainDb) return kLowestGainDb;
    return gain_db;
}

StepGains sanitize_step_gains(const StepGains& gains_db) {
    StepGains out;
    for (size_t i = 0; i < MAX_STEPS; ++i) out[i] = sanitize_step_gain(gains_db[i]);
    return out;
}

dsp::Result<StepGains> read_gain_steps(JsonReader& reader) {
    return read_steps<float>(reader, [](const JsonToken& token, float& gain) {
        if (token.kind != JsonTokenKind::Number) return false;
        // A number beyond the float range would be held as infinity and saved as null, which no
        // load takes: it is clamped into the steps' range instead (1e39 to 0 dB, -1e39 to
        // -24 dB), so the state saves as it loaded and the other steps stay.
        if (std::isfinite(token.f32)) {
            gain = token.f32;
        } else {
            gain = token.f32 > 0.0f ? 0.0f : kLowestGainDb;
        }
        return true;
    });
}

dsp::Result<StepGrit> read_grit_steps(JsonReader& reader) {
    return read_steps<bool>(reader, [](const JsonToken& token, bool& on) {
        // Only true or false are taken: 0 and 1 fail as a type error.
        if (token.kind != JsonTokenKind::Boolean) return false;
        on = token.boolean;
        return true;
    });
}

dsp::Result<Pattern> parse_pattern_value(JsonReader& reader) {
    const JsonTokenKind first = reader.next().kind;
    if (first == JsonTokenKind::ObjectBegin) {
        std::optional<StepGains> gains;
        std::optional<StepGrit> grit;
        while (reader.peek().kind == JsonTokenKind::Key) {
            const std::string key = reader.next().text;
            if (key == "gains") {
                // A repeated member fails the whole parse rather than letting the later one win.
                if (gains) return dsp::Error{"duplicate field `gains`"};
                auto read = read_gain_steps(reader);
                if (!read) return dsp::Error{read.error()};
                gains = *read;
            } else if (key == "grit") {
                if (grit) return dsp::Error{"duplicate field `grit`"};
                auto read = read_grit_steps(reader);
                if (!read) return dsp::Error{read.error()};
                grit = *read;
            } else if (!reader.skip_value()) {
                return dsp::Error{"expected a value"};
            }
        }
        // The loop stops at the first token that is not a key, which in checked JSON is the
        // object's close; only then are the required members checked.
        if (reader.next().kind != JsonTokenKind::ObjectEnd) return dsp::Error{"expected a key"};
        if (!gains) return dsp::Error{"missing field `gains`"};
        if (!grit) return dsp::Error{"missing field `grit`"};
        return Pattern{*gains, *grit};
    }
    if (first == JsonTokenKind::ArrayBegin) {
        // In the array form [[gains],[grits]], an empty outer array or one with only gains fails
        // here as a length error instead of reaching read_steps as a missing array.
        if (reader.peek().kind == JsonTokenKind::ArrayEnd) return dsp::Error{"invalid length"};
        auto gains = read_gain_steps(reader);
        if (!gains) return dsp::Error{gains.error()};
        if (reader.peek().kind == JsonTokenKind::ArrayEnd) return dsp::Error{"invalid length"};
        auto grit = read_grit_steps(reader);
        if (!grit) return dsp::Error{grit.error()};
        // A third element leaves something other than the close here.
        if (reader.next().kind != JsonTokenKind::ArrayEnd) return dsp::Error{"trailing characters"};
        return Pattern{*gains, *grit};
    }
    return dsp::Error{"expected a pattern object or array"};
}

dsp::Result<Pattern> pattern_from_json(std::string_view text) {
    // parse has already refused anything but white space after the value, so nothing trailing is
    // checked afterwards.
    auto reader = JsonReader::parse(text);
    if (!reader) return dsp::Error{reader.error()};
    return parse_pattern_value(*reader);
}

}  // namespace velto
