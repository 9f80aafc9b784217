/*
 * Tests VeltoParams, the parameter set behind the engine's Settings and the saved fields. It lists
 * 18 host parameters in a fixed order, with three in a Pitch group, and gives their value texts
 * and parsing. settings() combines the stored parameter values with the set's own Pattern, whose
 * gains it sanitizes; when that Pattern's lock is busy it uses the Pattern passed in instead.
 * save_fields and load_fields keep the "editor" size and the "velto-pattern" text, and a field
 * that fails to read leaves its value as it was.
 */
#include "src/editor.h"
#include "src/velto_params.h"
#include "tests/support/counted_new.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using velto::Pattern;
using velto::Settings;
using velto::VeltoParams;

TEST(VeltoParams, ListsEighteenParametersInHostOrder) {
    VeltoParams params;
    const fw::ParamList list = params.parameter_list();
    const char* ids[] = {"source", "note",   "scale",    "bends",  "seed", "steps",
                         "edge",   "level-jitter", "time-jitter", "grit", "tone", "position",
                         "length", "gate",   "mix",      "output", "snap", "bypass"};
    ASSERT_EQ(list.size(), 18u);
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id, ids[i]) << i;
        // Only note, scale and bends, indices 1 to 3, belong to the Pitch group; every other entry
        // has an empty group.
        const bool pitch = i >= 1 && i <= 3;
        EXPECT_EQ(list[i].group, pitch ? "Pitch" : "") << ids[i];
    }
    EXPECT_EQ(list[0].param->name(), "Pitch source");
    EXPECT_EQ(list[17].param->flags(), fw::param_flags::kBypass);
    // pitch_group_path nests an entry's own group under Pitch, so "Sub" becomes "Pitch/Sub".
    EXPECT_EQ(velto::pitch_group_path({{"x", nullptr, "Sub"}})[0].group, "Pitch/Sub");
}

TEST(VeltoParams, FreshSetGivesTheDefaultSettings) {
    VeltoParams params;
    Pattern odd;
    odd.gains.fill(-7.0f);
    // The lock is free here, so settings() uses the set's own Pattern and the argument's gains of
    // -7 must not appear.
    EXPECT_EQ(params.settings(odd), Settings::defaults());
}

TEST(VeltoParams, SettingsMapStoredValuesIntoTheEngine) {
    struct Case {
        const char* name;
        int32_t steps;
        int32_t source;
        int32_t seed;
        size_t expected_steps;
        velto::Source expected_source;
        velto::Seed expected_seed;
    };
    // Steps are held to 1 .. 16, so 0 gives 1 and 40 gives 16. Out-of-range indices go to the
    // nearest variant: source 5 gives Note, the same as index 2, and seed -3 gives SameEveryNote,
    // the same as index 0.
    const Case cases[] = {
        {"zero steps", 0, 1, 1, 1, velto::Source::Midi, velto::Seed::Free},
        {"forty steps", 40, 2, 0, 16, velto::Source::Note, velto::Seed::SameEveryNote},
        {"indices held to the variants", 7, 5, -3, 7, velto::Source::Note,
         velto::Seed::SameEveryNote},
    };
    for (const Case& c : cases) {
        VeltoParams params;
        params.steps.param().set_plain(c.steps);
        params.source.param().set_plain(c.source);
        params.seed.param().set_plain(c.seed);
        const Settings s = params.settings(Pattern::defaults());
        EXPECT_EQ(s.steps, c.expected_steps) << c.name;
        EXPECT_EQ(s.source, c.expected_source) << c.name;
        EXPECT_EQ(s.seed, c.expected_seed) << c.name;
    }
}

TEST(VeltoParams, PatternGainsAreBroughtIntoRange) {
    VeltoParams params;
    Pattern pattern = Pattern::defaults();
    pattern.gains[0] = 3.0f;
    pattern.gains[1] = std::numeric_limits<float>::quiet_NaN();
    pattern.gains[2] = -40.0f;
    pattern.gains[3] = -9.5f;
    pattern.grit[4] = false;
    params.pattern.write(pattern);
    // The stored Pattern is sanitized on its way into Settings: 3 and NaN become 0, -40 becomes
    // -24, and -9.5 and the grit flag pass through unchanged.
    const Settings s = params.settings(Pattern::defaults());
    EXPECT_EQ(s.gains[0], 0.0f);
    EXPECT_EQ(s.gains[1], 0.0f);
    EXPECT_EQ(s.gains[2], -24.0f);
    EXPECT_EQ(s.gains[3], -9.5f);
    EXPECT_FALSE(s.grit[4]);
}

TEST(VeltoParams, BusyPatternLockGivesTheFallback) {
    VeltoParams params;
    params.mix.param().set_plain(40.0);
    Pattern fallback = Pattern::defaults();
    fallback.gains[5] = -30.0f;
    fallback.grit[6] = false;
    Settings s;
    {
        // While write access is held, settings() finds the lock busy and takes gains and grit from
        // the fallback, still sanitized; plain parameters such as mix still come from the set.
        auto held = params.pattern.write_access();
        s = params.settings(fallback);
    }
    EXPECT_EQ(s.gains[5], -24.0f);
    EXPECT_FALSE(s.grit[6]);
    EXPECT_EQ(s.mix, 40.0f);
    EXPECT_EQ(params.settings(fallback).gains[5], 0.0f);  // free again: the set's own Pattern
}

TEST(GritValueText, OffAtTheFloorThenOneDecimal) {
    struct Case {
        float value;
        const char* text;
    };
    // Values at or below -60 show Off; all others are rounded to one decimal, so -59.97 shows
    // -60.0 rather than Off, and -0.04 shows 0.0 with no minus sign.
    const Case cases[] = {
        {-60.0f, "Off"}, {-75.0f, "Off"}, {-9.0f, "-9.0"}, {0.0f, "0.0"},
        {-12.34f, "-12.3"}, {-59.94f, "-59.9"}, {-59.97f, "-60.0"}, {-0.04f, "0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(velto::grit_value_text(c.value), c.text) << c.value;
}

TEST(VeltoParams, HostTextsOfTheSet) {
    VeltoParams params;
    // The host text adds the unit after the value text, even after Off.
    EXPECT_EQ(params.grit.param().text(0.0f), "Off dB");
    EXPECT_EQ(params.grit.param().text(params.grit.param().default_normalized()), "-9.0 dB");
    EXPECT_EQ(params.edge.param().text(params.edge.param().default_normalized()), "15 %");
    EXPECT_EQ(params.snap.param().text(1.0f), "On");
    EXPECT_EQ(params.seed.param().text(1.0f), "Free");
    EXPECT_NEAR(params.tone.param().default_normalized(), 0.3651f, 1e-4f);
    // "Off" does not parse back into a grit value.
    EXPECT_FALSE(params.grit.param().parse("Off").has_value());
    // 70 maps to the top of edge's normalized range.
    EXPECT_EQ(params.edge.param().parse("70"), 1.0f);
}

TEST(VeltoParams, FieldsRoundTripAndBadFieldsAreIgnored) {
    VeltoParams params;
    const fw::PersistedFields saved = params.save_fields();
    EXPECT_EQ(saved.at("editor"), "{\"size\":[1040,650]}");
    std::string pattern_text;
    Pattern::defaults().to_json(pattern_text);
    EXPECT_EQ(saved.at("velto-pattern"), pattern_text);

    Pattern changed = Pattern::defaults();
    changed.gains[0] = -3.5f;
    std::string changed_text;
    changed.to_json(changed_text);
    params.load_fields({{"editor", "{\"size\":[1200,700]}"}, {"velto-pattern", changed_text}});
    EXPECT_EQ(params.editor_window->size(), (fw::WindowSize{1200, 700}));
    EXPECT_EQ(params.read_pattern(), changed);

    // Each bad field is dropped on its own: a negative width and an empty gains list leave the
    // size and the pattern as they were, and the unknown key is ignored.
    params.load_fields({{"editor", "{\"size\":[-1,500]}"}, {"velto-pattern", "{\"gains\":[]}"},
                        {"other", "{}"}});
    EXPECT_EQ(params.editor_window->size(), (fw::WindowSize{1200, 700}));
    EXPECT_EQ(params.read_pattern(), changed);

    // A size the window cannot take is brought to the nearest one it can.
    params.load_fields({{"editor", "{\"size\":[800,40000]}"}});
    // The height 40000 is cut to 8192 and the width 800 is raised to EDITOR_MIN_SIZE.width.
    EXPECT_EQ(params.editor_window->size(), (fw::WindowSize{velto::EDITOR_MIN_SIZE.width, 8192}));
}

// Real fields are a few hundred bytes. A field that is one long run of open brackets is refused
// at its first bracket past the nesting limit, before it has cost memory for each of them; one
// long flat array once it holds more tokens than a record could use.
TEST(VeltoParams, HugeFieldsAreRefusedWithinBoundedMemory) {
    // About 10 MiB of zeros, far more tokens than a record could use.
    std::string flat = "[0";
    while (flat.size() < (size_t(10) << 20)) flat += ",0";
    flat += "]";
    const struct {
        const char* name;
        std::string text;
        size_t max_allocated;
    } cases[] = {
        {"nested without end", std::string(10 << 20, '['), size_t(64) << 10},
        {"one long flat array", flat, size_t(8) << 20},
    };
    for (const auto& c : cases) {
        VeltoParams params;
        const fw::PersistedFields fields = {{"editor", c.text}, {"velto-pattern", c.text}};
        const Pattern pattern = params.read_pattern();
        const fw::WindowSize size = params.editor_window->size();
        // allocated_bytes from the counting allocator only grows, so the difference is what
        // load_fields allocated; the nested case must stay under 64 KiB and the flat one under 8
        // MiB.
        const size_t before = testsupport::allocated_bytes.load();
        params.load_fields(fields);
        const size_t allocated = testsupport::allocated_bytes.load() - before;
        EXPECT_EQ(params.read_pattern(), pattern) << c.name;
        EXPECT_EQ(params.editor_window->size(), size) << c.name;
        EXPECT_LT(allocated, c.max_allocated) << c.name;
    }
}

}  // namespace
