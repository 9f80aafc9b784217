/*
 * Checks a Settings record against its ranges, fills the step pattern from a preset, and converts
 * the record to and from JSON. Both validate and the JSON reader are table driven: kScalarRanges
 * lists the float fields with their limits, and kFields pairs every JSON key with a reader that
 * writes one field of a scratch record. read_settings_json returns that scratch record only once
 * every key has been read, and does no range checks, which stay with validate.
 */
#include "plugins/velto/core/settings.h"

#include "plugins/common/dsp/json_values.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace velto {
namespace {

namespace json_values = dsp::json_values;

// The readers and validate return pointers to these literals, so the texts live for the whole
// program.
constexpr const char* kNonFinite = "non-finite setting";
constexpr const char* kOutOfRange = "setting out of range";
constexpr const char* kExpectSettings = "struct Settings";
constexpr const char* kExpectSeed = "enum Seed";
constexpr const char* kExpectSource = "enum Source";

// Listed in the order of Seed's values, 0 then 1.
constexpr std::array<const char*, 2> kSeedNames = {"SameEveryNote", "Free"};
constexpr std::array<const char*, 3> kSourceNames = {"Audio", "Midi", "Note"};

// Inclusive at both ends; a NaN fails both comparisons and so is never within.
bool within(float value, float low, float high) { return value >= low && value <= high; }

// The scalar f32 fields with their inclusive ranges, in the order they are checked.
struct ScalarRange {
    float Settings::*field;
    float low;
    float high;
};
// A float field missing from this table is checked by validate neither for finiteness nor for
// range.
constexpr std::array<ScalarRange, 10> kScalarRanges = {{
    {&Settings::edge, 5.0f, 50.0f},
    {&Settings::level_jitter, 0.0f, 6.0f},
    {&Settings::time_jitter, 0.0f, 10.0f},
    {&Settings::grit_level, -60.0f, 0.0f},
    {&Settings::tone, 4.0f, 64.0f},
    {&Settings::position, 0.0f, 100.0f},
    {&Settings::length, 2.0f, 50.0f},
    {&Settings::gate, -60.0f, -20.0f},
    {&Settings::mix, 0.0f, 100.0f},
    {&Settings::output, -12.0f, 12.0f},
}};

// Each field reader returns nullptr or the static text of what it expected.
using FieldReader = const char* (*)(const nlohmann::json&, Settings&);

// Templating on the member pointer makes each instantiation a plain function that fits
// FieldReader; the value is stored without any range check.
template <float Settings::*Field>
const char* read_float_field(const nlohmann::json& value, Settings& s) {
    const std::optional<float> number = json_values::read_float(value);
    if (!number) return kExpectSettings;
    s.*Field = *number;
    return nullptr;
}

const char* read_grit(const nlohmann::json& value, Settings& s) {
    // Exactly MAX_STEPS booleans are required; on a failure part of the scratch record may already
    // be written, and the caller then discards it.
    if (!value.is_array() || value.size() != MAX_STEPS) return kExpectSettings;
    for (size_t i = 0; i < MAX_STEPS; ++i) {
        if (!value[i].is_boolean()) return kExpectSettings;
        s.grit[i] = value[i].get<bool>();
    }
    return nullptr;
}

const char* read_gains(const nlohmann::json& value, Settings& s) {
    if (!value.is_array() || value.size() != MAX_STEPS) return kExpectSettings;
    for (size_t i = 0; i < MAX_STEPS; ++i) {
        const std::optional<float> gain = json_values::read_float(value[i]);
        if (!gain) return kExpectSettings;
        s.gains[i] = *gain;
    }
    return nullptr;
}

const char* read_steps(const nlohmann::json& value, Settings& s) {
    const std::optional<uint64_t> steps = json_values::read_whole(value);
    // Whole numbers above SIZE_MAX are rejected so the cast cannot truncate where size_t is
    // narrower; 0 or 17 still read and fail later in validate.
    if (!steps || *steps > SIZE_MAX) return kExpectSettings;
    s.steps = size_t(*steps);
    return nullptr;
}

template <bool Settings::*Field>
const char* read_bool_field(const nlohmann::json& value, Settings& s) {
    if (!value.is_boolean()) return kExpectSettings;
    s.*Field = value.get<bool>();
    return nullptr;
}

const char* read_pitch(const nlohmann::json& value, Settings& s) {
    const dsp::Result<dsp::Pitch> pitch = dsp::read_pitch_json(value);
    // The Pitch reader's own error text is passed through unchanged, so it can differ from the
    // texts of this file.
    if (!pitch) return pitch.error();
    s.pitch = *pitch;
    return nullptr;
}

const char* read_seed(const nlohmann::json& value, Settings& s) {
    const dsp::Result<Seed> seed = read_seed_json(value);
    if (!seed) return seed.error();
    s.seed = *seed;
    return nullptr;
}

const char* read_source(const nlohmann::json& value, Settings& s) {
    const dsp::Result<Source> source = read_source_json(value);
    if (!source) return source.error();
    s.source = *source;
    return nullptr;
}

struct Field {
    const char* key;
    FieldReader read;
};
// Keys in the order write_json writes them; a key's position here is its slot in
// read_settings_json's seen array.
constexpr std::array<Field, 18> kFields = {{
    {"grit", read_grit},
    {"gains", read_gains},
    {"steps", read_steps},
    {"edge", read_float_field<&Settings::edge>},
    {"level_jitter", read_float_field<&Settings::level_jitter>},
    {"time_jitter", read_float_field<&Settings::time_jitter>},
    {"grit_level", read_float_field<&Settings::grit_level>},
    {"tone", read_float_field<&Settings::tone>},
    {"position", read_float_field<&Settings::position>},
    {"length", read_float_field<&Settings::length>},
    {"gate", read_float_field<&Settings::gate>},
    {"mix", read_float_field<&Settings::mix>},
    {"output", read_float_field<&Settings::output>},
    {"pitch", read_pitch},
    {"seed", read_seed},
    {"snap", read_bool_field<&Settings::snap>},
    {"bypass", read_bool_field<&Settings::bypass>},
    {"source", read_source},
}};

}  // namespace

dsp::Status Settings::validate() const {
    // The pitch is checked first, so its error wins over any error of the other fields.
    if (const dsp::Status pitch_status = pitch.validate(); !pitch_status) return pitch_status;

    const auto finite = [](float v) { return std::isfinite(v); };
    // All finiteness checks run before any range check: a record with an infinite tone and a gain
    // of -30 dB reports non-finite setting.
    if (!std::all_of(gains.begin(), gains.end(), finite)) return dsp::Error{kNonFinite};
    for (const ScalarRange& r : kScalarRanges) {
        if (!finite(this->*r.field)) return dsp::Error{kNonFinite};
    }

    const auto gain_ok = [](float db) { return within(db, -24.0f, 0.0f); };
    if (!std::all_of(gains.begin(), gains.end(), gain_ok)) return dsp::Error{kOutOfRange};
    // A steps value of 0 or above 16 is rejected here; the reader only checks that it is a whole
    // number.
    if (steps < 1 || steps > MAX_STEPS) return dsp::Error{kOutOfRange};
    for (const ScalarRange& r : kScalarRanges) {
        if (!within(this->*r.field, r.low, r.high)) return dsp::Error{kOutOfRange};
    }
    return {};
}

void Settings::set_pattern(std::span<const float> levels_db) {
    // Example: three levels set gains 0..2 and leave the rest at 0 dB with steps 3; twenty levels
    // keep the first 16 and give steps 16; none give all 0 dB and steps 1.
    gains.fill(0.0f);
    const size_t count = std::min(levels_db.size(), MAX_STEPS);
    std::copy_n(levels_db.begin(), count, gains.begin());
    steps = std::max<size_t>(count, 1);
}

nlohmann::json write_json(Seed seed) { return json_values::write_variant(seed, kSeedNames); }

nlohmann::json write_json(Source source) { return json_values::write_variant(source, kSourceNames); }

nlohmann::json write_json(const Settings& s) {
    nlohmann::json object = nlohmann::json::object();
    object["grit"] = s.grit;
    object["gains"] = s.gains;
    object["steps"] = s.steps;
    object["edge"] = s.edge;
    object["level_jitter"] = s.level_jitter;
    object["time_jitter"] = s.time_jitter;
    object["grit_level"] = s.grit_level;
    object["tone"] = s.tone;
    object["position"] = s.position;
    object["length"] = s.length;
    object["gate"] = s.gate;
    object["mix"] = s.mix;
    object["output"] = s.output;
    object["pitch"] = dsp::write_json(s.pitch);
    object["seed"] = write_json(s.seed);
    object["snap"] = s.snap;
    object["bypass"] = s.bypass;
    object["source"] = write_json(s.source);
    return object;
}

dsp::Result<Seed> read_seed_json(const nlohmann::json& value) {
    return json_values::read_variant<Seed>(value, kSeedNames, kExpectSeed);
}

dsp::Result<Source> read_source_json(const nlohmann::json& value) {
    return json_values::read_variant<Source>(value, kSourceNames, kExpectSource);
}

dsp::Result<Settings> read_settings_json(const nlohmann::json& value) {
    if (!value.is_object()) return dsp::Error{kExpectSettings};
    Settings settings;
    std::array<bool, kFields.size()> seen{};
    // Each key is matched to its table entry; an unknown key ends the read with
    // json_values::EXPECT_FIELD, and a reader's failure ends it with the reader's own text.
    for (const auto& [key, field_value] : value.items()) {
        const auto field = std::find_if(kFields.begin(), kFields.end(),
                                        [&key = key](const Field& f) { return key == f.key; });
        if (field == kFields.end()) return dsp::Error{json_values::EXPECT_FIELD};
        if (const char* expected = field->read(field_value, settings)) return dsp::Error{expected};
        seen[size_t(field - kFields.begin())] = true;
    }
    // Every key of kFields must have been seen; a missing one gives struct Settings, so the
    // defaults the record started with never reach the caller.
    if (!std::all_of(seen.begin(), seen.end(), [](bool b) { return b; })) {
        return dsp::Error{kExpectSettings};
    }
    return settings;
}

}  // namespace velto
