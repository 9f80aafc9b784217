/*
 * Tests the text helpers behind parameter display and state files: number writers for saved state
 * and for display, number readers for JSON text and for user input, and UTF-8 checks, trimming,
 * copying and JSON string escaping. Each test is a table of inputs with the exact output expected.
 */
#include "framework/text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace {

TEST(PersistedF32, WritesTheFixedNumberForm) {
    struct Case {
        float value;
        const char* text;
    };
    // In these cases saved floats show a point or an exponent. Whole values get .0, and plain
    // decimals cover 1e-6 up to 1e12; smaller and larger values switch to the exponent form, and
    // NaN and infinity are written as null.
    const Case cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-14.0f, "-14.0"},
        {15.0f, "15.0"},
        {1000.0f, "1000.0"},
        {12.5f, "12.5"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {1e-6f, "0.000001"},
        {1.5e-7f, "1.5e-7"},
        {1e12f, "1000000000000.0"},
        {1e13f, "1e+13"},
        {-2.5e20f, "-2.5e+20"},
        {123456.79f, "123456.79"},
        {std::numeric_limits<float>::quiet_NaN(), "null"},
        {std::numeric_limits<float>::infinity(), "null"},
        {-std::numeric_limits<float>::infinity(), "null"},
    };
    for (const Case& c : cases) {
        std::string out;
        fw::append_persisted_f32(out, c.value);
        EXPECT_EQ(out, c.text) << c.text;
    }
}

TEST(FormatShortest, PositionalWithoutExponentOrTrailingPoint) {
    struct Case {
        float value;
        const char* text;
    };
    // Display text is the shortest positional decimal, so 1e13 is written out in full and 15 has
    // no trailing point.
    const Case cases[] = {
        {15.0f, "15"}, {12.5f, "12.5"}, {-42.0f, "-42"}, {0.0001f, "0.0001"},
        {1e13f, "10000000000000"}, {-0.0f, "-0"}, {1.5e-7f, "0.00000015"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::format_shortest(c.value), c.text) << c.text;
}

TEST(FormatFixed, NearestDecimalWithOneDigit) {
    struct Case {
        float value;
        const char* text;
    };
    // Values are rounded to the given digits, and a result that rounds to zero loses its sign:
    // -0.04 and -0.0 print 0.0, while -0.051 prints -0.1.
    const Case cases[] = {
        {-9.0f, "-9.0"}, {-59.94f, "-59.9"}, {-59.97f, "-60.0"}, {0.0f, "0.0"},
        {-12.34f, "-12.3"}, {std::numeric_limits<float>::quiet_NaN(), "NaN"},
        {-0.04f, "0.0"}, {-0.0f, "0.0"}, {-0.0499f, "0.0"}, {-0.051f, "-0.1"}, {0.04f, "0.0"},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::format_fixed(c.value, 1), c.text) << c.value;
    EXPECT_EQ(fw::format_fixed(-0.004f, 2), "0.00");
}

// The JSON parser writes the C locale's decimal mark into the number texts it hands over.
TEST(JsonNumberF32, ReadsTheParsersTextInEveryLocaleAndOnlyWhole) {
    struct Case {
        const char* text;
        std::optional<float> value;
    };
    // Either decimal mark is read, but only one per number, so "1,5,5" fails. Overflow becomes
    // infinity and underflow a signed zero, while the words inf and nan are refused.
    const Case cases[] = {
        {"37.5", 37.5f}, {"37,5", 37.5f}, {"1,5e1", 15.0f}, {"-2,5E-1", -0.25f},
        {"12.25", 12.25f}, {"1e39", std::numeric_limits<float>::infinity()}, {"-1e-50", -0.0f},
        {"100000000000000000000000", 1e23f},
        {"1,5,5", std::nullopt}, {"", std::nullopt}, {"inf", std::nullopt}, {"nan", std::nullopt},
        {"1e", std::nullopt}, {",", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::json_number_f32(c.text), c.value) << c.text;
}

TEST(ParseF32, AcceptsDecimalFormsOnly) {
    struct Case {
        const char* text;
        bool ok;
        float value;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // User input may carry a sign, a bare leading or trailing point, an exponent, and the words
    // inf, Infinity or NaN. Out-of-range exponents give infinity or zero. Blanks, hex, a comma and
    // a glued unit are refused.
    const Case cases[] = {
        {"15", true, 15.0f},      {"-42.5", true, -42.5f}, {"+3", true, 3.0f},
        {"1.", true, 1.0f},       {".5", true, 0.5f},      {"1e3", true, 1000.0f},
        {"2.5E-1", true, 0.25f},  {"inf", true, inf},      {"-Infinity", true, -inf},
        {"1e999", true, inf},     {"-1e999", true, -inf},  {"1e-999", true, 0.0f},
        {"", false, 0},           {".", false, 0},         {"-", false, 0},
        {" 1", false, 0},         {"1 ", false, 0},        {"1e", false, 0},
        {"1e+", false, 0},        {"0x10", false, 0},      {"1,5", false, 0},
        {"15%", false, 0},        {"infinit", false, 0},
    };
    for (const Case& c : cases) {
        const auto value = fw::parse_f32(c.text);
        ASSERT_EQ(value.has_value(), c.ok) << '"' << c.text << '"';
        if (c.ok) {
            EXPECT_EQ(*value, c.value) << '"' << c.text << '"';
        }
    }
    const auto nan = fw::parse_f32("NaN");
    ASSERT_TRUE(nan.has_value());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ParseI32, DecimalWithOptionalSign) {
    struct Case {
        const char* text;
        std::optional<int32_t> value;
    };
    // The full int32 range is accepted and one past it refused; fractions, blanks and a lone sign
    // fail.
    const Case cases[] = {
        {"0", 0},
        {"+7", 7},
        {"-12", -12},
        {"2147483647", 2147483647},
        {"-2147483648", int32_t(-2147483647 - 1)},
        {"2147483648", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"1.0", std::nullopt},
        {" 1", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(fw::parse_i32(c.text), c.value) << '"' << c.text << '"';
}

TEST(Utf8, RefusesMalformedSequences) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"plain", true},
        {"12 \xC3\x97" "f0", true},
        {"\xF0\x9F\x8E\xB8", true},
        {"\xC3", false},              // cut short
        {"\xC0\xAF", false},          // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // lone continuation
    };
    for (const Case& c : cases) EXPECT_EQ(fw::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(TrimWhiteSpace, RemovesUnicodeWhiteSpaceAtBothEnds) {
    EXPECT_EQ(fw::trim_white_space(" \t15 %\n"), "15 %");
    // Multi-byte Unicode white space is trimmed too, while inner blanks stay.
    EXPECT_EQ(fw::trim_white_space("\xC2\xA0" "Off\xE3\x80\x80"), "Off");
    EXPECT_EQ(fw::trim_white_space("   "), "");
    EXPECT_EQ(fw::trim_white_space("a b"), "a b");
}

TEST(CopyText, CutsAtCharacterBoundariesAndTerminates) {
    char buffer[6];
    EXPECT_TRUE(fw::copy_text("12 \xC3\x97" "f0", buffer, 5));  // 4 bytes fit, the 2-byte sign does not
    EXPECT_STREQ(buffer, "12 ");
    EXPECT_TRUE(fw::copy_text("On", buffer, sizeof(buffer)));
    EXPECT_STREQ(buffer, "On");
    // Size 1 still succeeds, holding only the terminator; size 0 or a null buffer leaves no room
    // for it and fails.
    EXPECT_TRUE(fw::copy_text("abc", buffer, 1));
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(fw::copy_text("abc", buffer, 0));
    EXPECT_FALSE(fw::copy_text("abc", nullptr, 4));
}

TEST(JsonString, EscapesQuotesBackslashesAndControls) {
    std::string out;
    fw::append_json_string(out, "{\"a\":\"b\\c\"}\n\x01");
    EXPECT_EQ(out, R"("{\"a\":\"b\\c\"}\n\u0001")");
}

}  // namespace
