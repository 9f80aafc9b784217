/*
 * Tests Pattern, the record of 16 step gains and 16 grit flags, and its JSON text. to_json appends
 * an object with "gains" and "grit" arrays. pattern_from_json accepts that object in either member
 * order with unknown members skipped, or a two-element array of the two lists, and refuses
 * anything else with an error message. sanitize_step_gain holds a gain to -24 .. 0 and turns
 * non-finite ones into 0, whereas reading keeps any value that fits a float and clamps only those
 * beyond it. The locale test shows that neither direction follows a comma-decimal process locale.
 */
#include "src/pattern.h"

#include "tests/comma_locale.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using velto::Pattern;

// Exactly what Pattern::defaults().to_json appends: no white space, each gain with one decimal,
// 169 bytes in all.
const char kDefaultText[] =
    R"({"gains":[0.0,-14.0,-5.0,-14.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],)"
    R"("grit":[true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true]})";

// list(3, "x") gives "[x,x,x]"; the element text goes in as it stands, so it may carry spaces or
// nested brackets.
std::string list(int count, const std::string& element) {
    std::string out = "[";
    for (int i = 0; i < count; ++i) out += (i ? "," : "") + element;
    return out + "]";
}

const std::string kGains16 = list(16, "-3");
const std::string kGrit16 = list(16, "false");

// Every accepted text in TextForms holds sixteen -3 gains and sixteen false flags, so each must
// read to this record.
Pattern flat_pattern() {
    Pattern p;
    p.gains.fill(-3.0f);
    p.grit.fill(false);
    return p;
}

TEST(Pattern, DefaultsAreTheSettingsSteps) {
    const Pattern p = Pattern::defaults();
    const velto::Settings s = velto::Settings::defaults();
    EXPECT_EQ(p.gains, s.gains);
    EXPECT_EQ(p.grit, s.grit);
    EXPECT_EQ(p.gains[1], -14.0f);
    EXPECT_EQ(p.gains[2], -5.0f);
}

TEST(Pattern, GainMapping) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float in;
        float out;
    } cases[] = {{5.0f, 0.0f},   {-30.0f, -24.0f}, {-24.0f, -24.0f}, {-9.5f, -9.5f},
                 {0.0f, 0.0f},   {std::nanf(""), 0.0f}, {inf, 0.0f}, {-inf, 0.0f},
                 {1e-30f, 0.0f}, {-24.000002f, -24.0f}};
    // Each input also goes into the same step of a StepGains, so sanitize_step_gains is checked
    // against the single-value results; the ten cases fill steps 0 to 9 and the rest stay zero.
    velto::StepGains gains{};
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(velto::sanitize_step_gain(cases[i].in), cases[i].out) << "gain " << cases[i].in;
        gains[i] = cases[i].in;
    }
    // -0.0 lies within the range and comes back with its sign bit still set.
    EXPECT_TRUE(std::signbit(velto::sanitize_step_gain(-0.0f)));

    const velto::StepGains mapped = velto::sanitize_step_gains(gains);
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(mapped[i], cases[i].out) << i;
}

TEST(Pattern, DefaultTextIsExact) {
    std::string out = "x";
    Pattern::defaults().to_json(out);
    EXPECT_EQ(out, std::string("x") + kDefaultText);
    // One byte for the "x" that to_json must leave in place, plus the 169 of the record.
    EXPECT_EQ(out.size(), 1u + 169u);

    const auto back = velto::pattern_from_json(kDefaultText);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, Pattern::defaults());
}

TEST(Pattern, TextForms) {
    const std::string g = kGains16;
    const std::string b = kGrit16;
    // g_comma swaps the closing bracket of the gains list for ",]", leaving a trailing comma
    // inside it.
    const std::string g_comma = g.substr(0, g.size() - 1) + ",]";
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"written order", R"({"gains":)" + g + R"(,"grit":)" + b + "}", true},
        {"reversed order", R"({"grit":)" + b + R"(,"gains":)" + g + "}", true},
        {"extra member first", R"({"x":{"y":[1,2]},"gains":)" + g + R"(,"grit":)" + b + "}", true},
        {"extra member between", R"({"gains":)" + g + R"(,"x":{"y":[1,2]},"grit":)" + b + "}", true},
        {"extra members last, repeated",
         R"({"gains":)" + g + R"(,"grit":)" + b + R"(,"x":null,"x":"s"})", true},
        {"escaped key", R"({"g\u0061ins":)" + g + R"(,"grit":)" + b + "}", true},
        {"white space around tokens",
         " \r\n\t{ \"gains\" :\n" + list(16, " -3 ") + " ,\r\n\"grit\"\t: " + b + " }\n ", true},
        {"array form", "[" + g + "," + b + "]", true},
        {"fractional gains", R"({"gains":)" + list(16, "-3.0") + R"(,"grit":)" + b + "}", true},
        {"exponent gains", R"({"gains":)" + list(16, "-0.3e1") + R"(,"grit":)" + b + "}", true},

        {"array form, one element", "[" + g + "]", false},
        {"array form, three elements", "[" + g + "," + b + ",1]", false},
        {"array form, trailing comma", "[" + g + "," + b + ",]", false},
        {"array form, empty", "[]", false},
        {"15 gains", R"({"gains":)" + list(15, "-3") + R"(,"grit":)" + b + "}", false},
        {"17 gains", R"({"gains":)" + list(17, "-3") + R"(,"grit":)" + b + "}", false},
        {"gains trailing comma", R"({"gains":)" + g_comma + R"(,"grit":)" + b + "}", false},
        {"null gain", R"({"gains":)" + list(16, "null") + R"(,"grit":)" + b + "}", false},
        {"string gain", R"({"gains":)" + list(16, "\"-3\"") + R"(,"grit":)" + b + "}", false},
        {"boolean gain", R"({"gains":)" + list(16, "true") + R"(,"grit":)" + b + "}", false},
        {"nested gain", R"({"gains":)" + list(16, "[-3]") + R"(,"grit":)" + b + "}", false},
        {"gain beyond the double range", R"({"gains":)" + list(16, "1e400") + R"(,"grit":)" + b + "}", false},
        {"gains not an array", R"({"gains":{},"grit":)" + b + "}", false},
        {"grit 1", R"({"gains":)" + g + R"(,"grit":)" + list(16, "1") + "}", false},
        {"grit \"true\"", R"({"gains":)" + g + R"(,"grit":)" + list(16, "\"true\"") + "}", false},
        {"grit null", R"({"gains":)" + g + R"(,"grit":)" + list(16, "null") + "}", false},
        {"15 grit", R"({"gains":)" + g + R"(,"grit":)" + list(15, "true") + "}", false},
        {"17 grit", R"({"gains":)" + g + R"(,"grit":)" + list(17, "true") + "}", false},
        {"gains twice", R"({"gains":)" + g + R"(,"grit":)" + b + R"(,"gains":)" + g + "}", false},
        {"grit twice", R"({"grit":)" + b + R"(,"gains":)" + g + R"(,"grit":)" + b + "}", false},
        {"no grit", R"({"gains":)" + g + "}", false},
        {"no gains", R"({"grit":)" + b + "}", false},
        {"empty object", "{}", false},
        {"missing comma", R"({"gains":)" + g + R"( "grit":)" + b + "}", false},
        {"comma before brace", R"({"gains":)" + g + R"(,"grit":)" + b + ",}", false},
        {"trailing x", R"({"gains":)" + g + R"(,"grit":)" + b + "}x", false},
        {"empty text", "", false},
        {"number", "1", false},
        {"string", "\"pattern\"", false},
        {"byte-order mark", "\xEF\xBB\xBF{\"gains\":" + g + R"(,"grit":)" + b + "}", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = velto::pattern_from_json(c.text);
        ASSERT_EQ(result.ok(), c.ok) << (result.ok() ? "read" : result.error());
        if (c.ok) {
            EXPECT_EQ(*result, flat_pattern());
        } else {
            // A refused text must also come with an error message, not only a failed result.
            EXPECT_NE(result.error(), nullptr);
        }
    }
}

// Any float is kept as it stands; a number beyond the float range, which could only be kept as
// infinity and saved as null (and that would not load), is clamped into the steps' range.
TEST(Pattern, GainsKeepAnyFloatAndThoseBeyondTheFloatRangeAreClamped) {
    // Steps 0, 1 and 7 hold numbers beyond the float range once rounded (the largest float is near
    // 3.4028e38), so they are clamped to 0 or -24. 5, -30 and 3.4e38 fit a float and are kept as
    // they are; step 5 checks that the correctly rounded float neighbour is chosen.
    const std::string text = R"({"gains":[1e39,-1e39,5,-30,-0.0,1.0000001788139343261718749,)"
                             R"(3.4e38,-3.5e38,0,0,0,0,0,0,0,0.1],"grit":)" +
                             list(16, "true") + "}";
    const auto read = velto::pattern_from_json(text);
    ASSERT_TRUE(read.ok()) << read.error();
    const Pattern& p = *read;
    EXPECT_EQ(p.gains[0], 0.0f);
    EXPECT_EQ(p.gains[1], -24.0f);
    EXPECT_EQ(p.gains[2], 5.0f);  // the record does not clamp what fits a float
    EXPECT_EQ(p.gains[3], -30.0f);
    EXPECT_TRUE(std::signbit(p.gains[4]));
    EXPECT_EQ(p.gains[5], 1.00000011920928955078125f);
    EXPECT_EQ(p.gains[6], 3.4e38f);
    EXPECT_EQ(p.gains[7], -24.0f) << "beyond the largest float once rounded to one";
    EXPECT_EQ(p.gains[15], 0.1f);

    std::string out;
    // The kept out-of-range values, such as 5 and -30, must write and read back to an equal
    // record.
    p.to_json(out);
    const auto back = velto::pattern_from_json(out);
    ASSERT_TRUE(back.ok()) << out;
    EXPECT_EQ(*back, p);
}

// Only a record made in memory can hold a gain that is not finite: it is written as null, which
// does not read back.
TEST(Pattern, NonFiniteGainsAreWrittenAsNull) {
    Pattern p = Pattern::defaults();
    p.gains[0] = std::numeric_limits<float>::infinity();
    p.gains[1] = std::nanf("");
    std::string out;
    p.to_json(out);
    // The first 25 characters cover the opening, both nulls and the third default gain, -5.0.
    EXPECT_EQ(out.substr(0, 25), R"({"gains":[null,null,-5.0,)");
    EXPECT_FALSE(velto::pattern_from_json(out).ok());
}

Pattern fractional_pattern() {
    Pattern p;
    for (size_t i = 0; i < velto::MAX_STEPS; ++i) {
        // Gains of -24 + 1.6 i + 0.001 give fractions with many digits, for example about -22.399
        // at step 1, so the written text needs more than one decimal; grit is true on steps 0, 3,
        // 6, 9, 12 and 15.
        p.gains[i] = -24.0f + 1.6f * float(i) + 1e-3f;
        p.grit[i] = i % 3 == 0;
    }
    // A small negative gain puts one value in the exponent form, "-1.5e-7".
    p.gains[7] = -1.5e-7f;
    return p;
}

TEST(Pattern, WrittenTextReadsBack) {
    const Pattern p = fractional_pattern();
    std::string out;
    p.to_json(out);
    const auto back = velto::pattern_from_json(out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, p);
}

// The JSON parser hands over "-2,5" for -2.5 in a comma-decimal locale.
TEST(Pattern, ReadsAndWritesTheSameInACommaDecimalLocale) {
    std::string written;
    // Written before the locale changes, so it is the reference the in-locale text must match byte
    // for byte.
    fractional_pattern().to_json(written);
    const testlocale::CommaLocale locale;
    // Skips rather than fails when the system has no comma-decimal locale to switch to.
    if (!locale.active()) GTEST_SKIP() << testlocale::CommaLocale::kMissing;
    std::string out;
    fractional_pattern().to_json(out);
    EXPECT_EQ(out, written);
    const auto back = velto::pattern_from_json(out);
    ASSERT_TRUE(back.ok()) << back.error();
    EXPECT_EQ(*back, fractional_pattern());
    // A number with both a fraction and an exponent must also read correctly in that locale,
    // -2.5e0 giving -2.5.
    const auto exponent = velto::pattern_from_json(R"({"gains":)" + list(16, "-2.5e0") +
                                                   R"(,"grit":)" + kGrit16 + "}");
    ASSERT_TRUE(exponent.ok()) << exponent.error();
    EXPECT_EQ(exponent->gains[15], -2.5f);
}

}  // namespace
