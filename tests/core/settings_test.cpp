/*
 * Tests the settings record: its defaults, the ranges that validate enforces, and the order in
 * which validate reports failures. It also covers how set_pattern copies a list of step levels,
 * and the JSON writer and reader. The reader checks only shape and types and leaves ranges to
 * validate, so a stored record can parse and still be refused; the tests keep those two stages
 * apart. Error strings are compared exactly, so they act as part of the interface.
 */
#include "plugins/velto/core/settings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using velto::Seed;
using velto::Settings;
using velto::Source;

// These values build records that must fail the finiteness check.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Settings, DefaultsHoldTheDefaultValuesAndPass) {
    const Settings s = Settings::defaults();
    // Grit is on in every step slot, including those past the four active steps.
    for (size_t i = 0; i < velto::MAX_STEPS; ++i) EXPECT_TRUE(s.grit[i]) << "grit " << i;
    // Only the first four slots differ from 0 dB. Their linear gains are about 1, 0.1995, 0.5623
    // and 0.1995.
    const float gains[16] = {0, -14, -5, -14, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (size_t i = 0; i < velto::MAX_STEPS; ++i) EXPECT_EQ(s.gains[i], gains[i]) << "gain " << i;
    EXPECT_EQ(s.steps, 4u);
    EXPECT_EQ(s.edge, 15.0f);
    EXPECT_EQ(s.level_jitter, 1.0f);
    EXPECT_EQ(s.time_jitter, 3.0f);
    EXPECT_EQ(s.grit_level, -9.0f);
    EXPECT_EQ(s.tone, 12.0f);
    EXPECT_EQ(s.position, 10.0f);
    EXPECT_EQ(s.length, 12.0f);
    EXPECT_EQ(s.gate, -42.0f);
    EXPECT_EQ(s.mix, 100.0f);
    EXPECT_EQ(s.output, 0.0f);
    EXPECT_EQ(s.pitch, (dsp::Pitch{false, dsp::Scale::Off, 29}));
    EXPECT_EQ(s.seed, Seed::SameEveryNote);
    EXPECT_TRUE(s.snap);
    EXPECT_FALSE(s.bypass);
    EXPECT_EQ(s.source, Source::Audio);
    // The defaults themselves must pass validation.
    EXPECT_TRUE(s.validate().ok());
}

TEST(Settings, EnumerationsHaveTheirOneByteValues) {
    // A compile-time check that each enum takes one byte. The numeric values are pinned below so
    // that stored values keep their meaning.
    static_assert(sizeof(Seed) == 1 && sizeof(Source) == 1);
    EXPECT_EQ(uint8_t(Seed::SameEveryNote), 0);
    EXPECT_EQ(uint8_t(Seed::Free), 1);
    EXPECT_EQ(uint8_t(Source::Audio), 0);
    EXPECT_EQ(uint8_t(Source::Midi), 1);
    EXPECT_EQ(uint8_t(Source::Note), 2);
}

struct ValidateCase {
    const char* name;
    std::function<void(Settings&)> change;
    const char* expected;  // nullptr: passes
};

// The last four cases combine two faults to show priority. A note fault beats NaN and beats steps
// 0. A non-finite value beats any range fault, so a NaN gain with steps 0 reports non-finite.
TEST(Settings, ValidateChecksNoteThenFinitenessThenRanges) {
    const char* const note = "Note out of range";
    const char* const non_finite = "non-finite setting";
    const char* const range = "setting out of range";
    // Passing cases sit exactly on the bounds: gains −24..0, steps 1..16, edge 5..50, output ±12,
    // note 12..72, and the other fields in the two "every bound" cases. Failing cases lie just
    // outside, and −0.0 counts as within 0.
    const std::vector<ValidateCase> cases = {
        {"gain -24", [](Settings& s) { s.gains[3] = -24.0f; }, nullptr},
        {"gain 0", [](Settings& s) { s.gains[1] = 0.0f; }, nullptr},
        {"gain -0", [](Settings& s) { s.gains[1] = -0.0f; }, nullptr},
        {"steps 1", [](Settings& s) { s.steps = 1; }, nullptr},
        {"steps 16", [](Settings& s) { s.steps = 16; }, nullptr},
        {"edge 5", [](Settings& s) { s.edge = 5.0f; }, nullptr},
        {"edge 50", [](Settings& s) { s.edge = 50.0f; }, nullptr},
        {"output -12", [](Settings& s) { s.output = -12.0f; }, nullptr},
        {"output 12", [](Settings& s) { s.output = 12.0f; }, nullptr},
        {"note 12", [](Settings& s) { s.pitch.note = 12; }, nullptr},
        {"note 72", [](Settings& s) { s.pitch.note = 72; }, nullptr},
        {"every bound low",
         [](Settings& s) {
             s.gains.fill(-24.0f);
             s.level_jitter = 0; s.time_jitter = 0; s.grit_level = -60; s.tone = 4;
             s.position = 0; s.length = 2; s.gate = -60; s.mix = 0;
         },
         nullptr},
        {"every bound high",
         [](Settings& s) {
             s.level_jitter = 6; s.time_jitter = 10; s.grit_level = 0; s.tone = 64;
             s.position = 100; s.length = 50; s.gate = -20; s.mix = 100;
         },
         nullptr},
        {"note 11", [](Settings& s) { s.pitch.note = 11; }, note},
        {"note 73", [](Settings& s) { s.pitch.note = 73; }, note},
        {"steps 0", [](Settings& s) { s.steps = 0; }, range},
        {"steps 17", [](Settings& s) { s.steps = 17; }, range},
        {"gain -24.001", [](Settings& s) { s.gains[15] = -24.001f; }, range},
        {"gain 0.001", [](Settings& s) { s.gains[0] = 0.001f; }, range},
        {"output 12.5", [](Settings& s) { s.output = 12.5f; }, range},
        {"output -12.5", [](Settings& s) { s.output = -12.5f; }, range},
        {"edge 4.9", [](Settings& s) { s.edge = 4.9f; }, range},
        {"edge 50.1", [](Settings& s) { s.edge = 50.1f; }, range},
        {"level jitter -0.1", [](Settings& s) { s.level_jitter = -0.1f; }, range},
        {"level jitter 6.1", [](Settings& s) { s.level_jitter = 6.1f; }, range},
        {"time jitter 10.1", [](Settings& s) { s.time_jitter = 10.1f; }, range},
        {"grit level -60.1", [](Settings& s) { s.grit_level = -60.1f; }, range},
        {"grit level 0.1", [](Settings& s) { s.grit_level = 0.1f; }, range},
        {"tone 3.9", [](Settings& s) { s.tone = 3.9f; }, range},
        {"tone 64.1", [](Settings& s) { s.tone = 64.1f; }, range},
        {"position -0.1", [](Settings& s) { s.position = -0.1f; }, range},
        {"position 100.1", [](Settings& s) { s.position = 100.1f; }, range},
        {"length 1.9", [](Settings& s) { s.length = 1.9f; }, range},
        {"length 50.1", [](Settings& s) { s.length = 50.1f; }, range},
        {"gate -60.1", [](Settings& s) { s.gate = -60.1f; }, range},
        {"gate -19.9", [](Settings& s) { s.gate = -19.9f; }, range},
        {"mix -0.1", [](Settings& s) { s.mix = -0.1f; }, range},
        {"mix 100.1", [](Settings& s) { s.mix = 100.1f; }, range},
        {"NaN mix", [](Settings& s) { s.mix = kNaN; }, non_finite},
        {"infinite output", [](Settings& s) { s.output = kInf; }, non_finite},
        {"-infinite gate", [](Settings& s) { s.gate = -kInf; }, non_finite},
        {"NaN edge", [](Settings& s) { s.edge = kNaN; }, non_finite},
        {"NaN level jitter", [](Settings& s) { s.level_jitter = kNaN; }, non_finite},
        {"NaN time jitter", [](Settings& s) { s.time_jitter = kNaN; }, non_finite},
        {"NaN grit level", [](Settings& s) { s.grit_level = kNaN; }, non_finite},
        {"NaN tone", [](Settings& s) { s.tone = kNaN; }, non_finite},
        {"NaN position", [](Settings& s) { s.position = kNaN; }, non_finite},
        {"NaN length", [](Settings& s) { s.length = kNaN; }, non_finite},
        {"NaN first gain", [](Settings& s) { s.gains[0] = kNaN; }, non_finite},
        {"NaN mix and note 11", [](Settings& s) { s.mix = kNaN; s.pitch.note = 11; }, note},
        {"NaN last gain and steps 0", [](Settings& s) { s.gains[15] = kNaN; s.steps = 0; }, non_finite},
        {"infinite output and gain -30", [](Settings& s) { s.output = kInf; s.gains[2] = -30; }, non_finite},
        {"note 0 and steps 0", [](Settings& s) { s.pitch.note = 0; s.steps = 0; }, note},
    };
    for (const ValidateCase& c : cases) {
        Settings s = Settings::defaults();
        c.change(s);
        // validate reports one message, for the first fault it meets in note, finiteness, range
        // order.
        const dsp::Status status = s.validate();
        if (c.expected == nullptr) {
            EXPECT_TRUE(status.ok()) << c.name << ": " << status.error();
        } else {
            // ASSERT ends the case before error() is read from a status that passed.
            ASSERT_FALSE(status.ok()) << c.name;
            EXPECT_STREQ(status.error(), c.expected) << c.name;
        }
    }
}

TEST(Settings, SetPatternCopiesUpToSixteenLevelsUnclamped) {
    struct Case {
        const char* name;
        std::vector<float> levels;
        std::vector<float> gains;  // expected leading gains; the rest 0
        size_t steps;
    };
    // The levels are 0, −1, …, −19, and only the first 16 fit the gains array.
    std::vector<float> twenty(20);
    for (size_t i = 0; i < twenty.size(); ++i) twenty[i] = -float(i);
    // An empty list still gives one step, as validate forbids zero steps. Levels outside −24..0
    // are copied as they are.
    const std::vector<Case> cases = {
        {"five", {0, -18, 0, -18, -18}, {0, -18, 0, -18, -18}, 5},
        {"twenty", twenty, std::vector<float>(twenty.begin(), twenty.begin() + 16), 16},
        {"empty", {}, {}, 1},
        {"one", {-6}, {-6}, 1},
        {"unclamped", {-30, 3}, {-30, 3}, 2},
    };
    for (const Case& c : cases) {
        Settings s = Settings::defaults();
        // Grit slot 2 and edge are changed so that the later comparison proves set_pattern leaves
        // every field except gains and steps alone.
        s.grit[2] = false;
        s.edge = 33.0f;
        s.set_pattern(c.levels);
        for (size_t i = 0; i < velto::MAX_STEPS; ++i) {
            // Slots past the copied levels must be 0 dB, not their defaults. After "one", slot 1
            // must be 0 even though its default is −14.
            const float expected = i < c.gains.size() ? c.gains[i] : 0.0f;
            EXPECT_EQ(s.gains[i], expected) << c.name << " gain " << i;
        }
        EXPECT_EQ(s.steps, c.steps) << c.name;
        Settings untouched = Settings::defaults();
        untouched.grit[2] = false;
        untouched.edge = 33.0f;
        // Only gains and steps are copied into an otherwise equal record, so any other change made
        // by set_pattern fails the comparison.
        untouched.gains = s.gains;
        untouched.steps = s.steps;
        EXPECT_EQ(s, untouched) << c.name;
    }
    Settings s = Settings::defaults();
    s.set_pattern(std::vector<float>{-30.0f});
    // set_pattern does not clamp, so −30 dB is accepted there and only validate rejects it.
    EXPECT_STREQ(s.validate().error(), "setting out of range");
}

// Every field is moved from its default, many of them to values near a bound. A round trip must
// therefore carry full float precision and a non-default value of each enum.
Settings unusual_settings() {
    Settings s = Settings::defaults();
    s.grit = {false, true, false, false, true, true, false, true, false, false, true, false, true, true, true, false};
    // The gains run 0, −0.1, −0.4, …, down to −22.5 in slot 15, all within −24..0.
    for (size_t i = 0; i < velto::MAX_STEPS; ++i) s.gains[i] = -0.1f * float(i * i);
    // A negative zero is set because == treats it as equal to +0; the round-trip test checks its
    // sign separately.
    s.gains[5] = -0.0f;
    s.steps = 13;
    s.edge = 7.25f;
    s.level_jitter = 0.1f;
    s.time_jitter = 9.99f;
    s.grit_level = -59.9f;
    s.tone = 4.000001f;
    s.position = 1e-7f;
    s.length = 33.3f;
    s.gate = -20.5f;
    s.mix = 66.6f;
    s.output = -11.75f;
    s.pitch = {true, dsp::Scale::Major, 41};
    s.seed = Seed::Free;
    s.snap = false;
    s.bypass = true;
    s.source = Source::Midi;
    return s;
}

TEST(SettingsJson, RoundTripsThroughText) {
    for (const Settings& s : {Settings::defaults(), unusual_settings()}) {
        const std::string text = velto::write_json(s).dump();
        // Parsing with exceptions off marks failure through is_discarded.
        const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded());
        const dsp::Result<Settings> read = velto::read_settings_json(parsed);
        ASSERT_TRUE(read.ok()) << read.error() << " in " << text;
        EXPECT_EQ(*read, s) << text;
        // == would accept +0 in place of −0, so the sign bit is compared explicitly.
        EXPECT_TRUE(std::signbit(read->gains[5]) == std::signbit(s.gains[5]));
    }
}

TEST(SettingsJson, WritesOneKeyPerFieldAndVariantNames) {
    const nlohmann::json j = velto::write_json(Settings::defaults());
    const char* keys[] = {"grit", "gains", "steps", "edge", "level_jitter", "time_jitter",
                          "grit_level", "tone", "position", "length", "gate", "mix", "output",
                          "pitch", "seed", "snap", "bypass", "source"};
    // There must be exactly 18 keys, one per field, with no extras.
    EXPECT_EQ(j.size(), std::size(keys));
    for (const char* key : keys) EXPECT_TRUE(j.contains(key)) << key;
    // Enums are written as variant names, not numbers.
    EXPECT_EQ(j["seed"], "SameEveryNote");
    EXPECT_EQ(j["source"], "Audio");
    EXPECT_EQ(velto::write_json(Seed::Free), "Free");
    EXPECT_EQ(velto::write_json(Source::Midi), "Midi");
    EXPECT_EQ(velto::write_json(Source::Note), "Note");
    // pitch is written as the dsp library's own Pitch object.
    EXPECT_EQ(j["pitch"], dsp::write_json(dsp::Pitch{}));
}

TEST(SettingsJson, NamesWhatItExpectedOnFailure) {
    struct Case {
        const char* name;
        std::function<void(nlohmann::json&)> change;
        const char* expected;
    };
    // The message names what the reader expected at the point it failed. "struct Settings" covers
    // wrong shape, a missing key, wrong element types and numbers that don't fit the field. "field
    // identifier" means an unknown key. "enum Seed" or "enum Source" means the enum value is not a
    // string. "variant identifier" means an unknown name, matched case-sensitively. "struct Pitch"
    // means pitch is not an object.
    const std::vector<Case> cases = {
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }, "struct Settings"},
        {"unknown key", [](nlohmann::json& j) { j["volume"] = 1; }, "field identifier"},
        {"missing key", [](nlohmann::json& j) { j.erase("mix"); }, "struct Settings"},
        {"short gains", [](nlohmann::json& j) { j["gains"].erase(0); }, "struct Settings"},
        {"gain text", [](nlohmann::json& j) { j["gains"][3] = "0"; }, "struct Settings"},
        {"gain null", [](nlohmann::json& j) { j["gains"][3] = nullptr; }, "struct Settings"},
        {"grit number", [](nlohmann::json& j) { j["grit"][0] = 1; }, "struct Settings"},
        {"steps negative", [](nlohmann::json& j) { j["steps"] = -1; }, "struct Settings"},
        {"steps fraction", [](nlohmann::json& j) { j["steps"] = 4.5; }, "struct Settings"},
        {"mix too big for a float", [](nlohmann::json& j) { j["mix"] = 1e300; }, "struct Settings"},
        {"snap text", [](nlohmann::json& j) { j["snap"] = "true"; }, "struct Settings"},
        {"seed number", [](nlohmann::json& j) { j["seed"] = 0; }, "enum Seed"},
        {"seed unknown", [](nlohmann::json& j) { j["seed"] = "Random"; }, "variant identifier"},
        {"source null", [](nlohmann::json& j) { j["source"] = nullptr; }, "enum Source"},
        {"source unknown", [](nlohmann::json& j) { j["source"] = "audio"; }, "variant identifier"},
        {"pitch array", [](nlohmann::json& j) { j["pitch"] = nlohmann::json::array(); }, "struct Pitch"},
        {"pitch key", [](nlohmann::json& j) { j["pitch"]["root"] = 3; }, "field identifier"},
        {"pitch scale", [](nlohmann::json& j) { j["pitch"]["scale"] = "Lydian"; }, "variant identifier"},
    };
    for (const Case& c : cases) {
        // Each case starts from written defaults, so its one change is the only fault.
        nlohmann::json j = velto::write_json(Settings::defaults());
        c.change(j);
        const dsp::Result<Settings> read = velto::read_settings_json(j);
        ASSERT_FALSE(read.ok()) << c.name;
        EXPECT_STREQ(read.error(), c.expected) << c.name;
    }
}

TEST(SettingsJson, ReadsStructurallyWithoutValidating) {
    nlohmann::json j = velto::write_json(Settings::defaults());
    // A step count of 40 and a mix of 250 are well-formed numbers but out of range.
    j["steps"] = 40;
    j["mix"] = 250;
    const dsp::Result<Settings> read = velto::read_settings_json(j);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->steps, 40u);
    EXPECT_EQ(read->mix, 250.0f);
    // validate reports the range fault that the reader let through.
    EXPECT_STREQ(read->validate().error(), "setting out of range");
}

TEST(SettingsJson, NonFiniteNumbersDoNotReadBack) {
    Settings s = Settings::defaults();
    s.output = kNaN;
    // nlohmann's dump writes a NaN float as null, so it cannot come back as a number.
    const nlohmann::json parsed = nlohmann::json::parse(velto::write_json(s).dump(), nullptr, false);
    EXPECT_TRUE(parsed["output"].is_null());
    // A null where a float is expected fails as a structural error.
    EXPECT_STREQ(velto::read_settings_json(parsed).error(), "struct Settings");
}

}  // namespace
