/*
 * Tests JsonReader, which checks a whole text in parse() and then hands out its tokens one at a
 * time through next(). parse() succeeds only for exactly one JSON value surrounded by JSON white
 * space, open no deeper than 64 containers at once and no longer than MAX_TOKENS tokens. Each
 * number token carries a kind (Signed, Unsigned or Fraction) and its nearest float. skip_value()
 * consumes one whole value however nested it is, and next() keeps returning End once the text is
 * used up.
 */
#include "src/json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using velto::JsonNumberKind;
using velto::JsonReader;
using velto::JsonTokenKind;

TEST(JsonReader, AcceptsOneValueWithJsonWhiteSpaceOnly) {
    const struct {
        const char* name;
        std::string_view text;
        bool ok;
    } cases[] = {
        {"object", "{\"a\":1}", true},
        {"spaces, tabs, line breaks", " \t\r\n[1] \n", true},
        {"empty", "", false},
        {"white space only", "  ", false},
        {"trailing text", "[1] x", false},
        {"second value", "[1] [2]", false},
        {"byte-order mark", "\xEF\xBB\xBF[1]", false},
        {"form feed", "\f[1]", false},
        {"comment", "/**/[1]", false},
        {"trailing comma", "[1,]", false},
        {"beyond the double range", "[1e400]", false},
        {"invalid UTF-8 in a string", "[\"\xC0\xAF\"]", false},
    };
    // The byte-order mark, form feed and comment cases fail because JSON white space is only
    // space, tab, carriage return and line feed; 1e400 fails because no finite double holds it.
    for (const auto& c : cases) {
        EXPECT_EQ(JsonReader::parse(c.text).ok(), c.ok) << c.name;
    }
}

TEST(JsonReader, NumbersKeepTheirKindAndNearestFloat) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        const char* text;
        JsonNumberKind kind;
        float f32;
    } cases[] = {
        {"-14", JsonNumberKind::Signed, -14.0f},
        {"4294967296", JsonNumberKind::Unsigned, 4294967296.0f},
        {"18446744073709551615", JsonNumberKind::Unsigned, 18446744073709551615.0f},
        {"123456789012345678901234567890", JsonNumberKind::Fraction, 1.2345679e29f},
        {"2.5", JsonNumberKind::Fraction, 2.5f},
        {"1e2", JsonNumberKind::Fraction, 100.0f},
        {"1e39", JsonNumberKind::Fraction, inf},
        {"-1e39", JsonNumberKind::Fraction, -inf},
        {"1e-50", JsonNumberKind::Fraction, 0.0f},
        // Just below the midpoint of two floats: rounding through a double would land on the
        // midpoint and then on the wrong neighbour.
        {"1.0000001788139343261718749", JsonNumberKind::Fraction, 1.00000011920928955078125f},
    };
    // Negative integers come out Signed and non-negative ones Unsigned up to the 64-bit maximum;
    // the 30-digit integer is past that and becomes a Fraction. f32 saturates to signed infinity
    // beyond the float range and to zero below it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto reader = JsonReader::parse(c.text);
        ASSERT_TRUE(reader.ok()) << reader.error();
        const velto::JsonToken& token = reader->next();
        ASSERT_EQ(token.kind, JsonTokenKind::Number);
        EXPECT_EQ(token.number_kind, c.kind);
        EXPECT_EQ(token.f32, c.f32);
    }
}

TEST(JsonReader, NestingDeeperThanSixtyFourIsRefused) {
    const auto repeat = [](size_t count, std::string_view part) {
        std::string text;
        for (size_t i = 0; i < count; ++i) text += part;
        return text;
    };
    // nested(d, open, close, inside) wraps inside in d copies of each; nested(32, "[{\"k\":",
    // "}]") opens one array and one object per copy, 64 containers in all.
    const auto nested = [&](size_t depth, std::string_view open, std::string_view close,
                            std::string_view inside = "0") {
        std::string text = repeat(depth, open);
        text += inside;
        return text + repeat(depth, close);
    };
    // The 65-in-all case puts one more array around those 64; the last case holds 2000 small
    // arrays side by side, but never more than three containers open at once.
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"64 arrays", nested(64, "[", "]"), true},
        {"65 arrays", nested(65, "[", "]"), false},
        {"64 objects", nested(64, "{\"k\":", "}"), true},
        {"65 objects", nested(65, "{\"k\":", "}"), false},
        {"arrays and objects, 64 in all", nested(32, "[{\"k\":", "}]"), true},
        {"arrays and objects, 65 in all", nested(1, "[", "]", nested(32, "[{\"k\":", "}]")), false},
        // Only what is open at once counts, not how many values there are.
        {"many values side by side", nested(1, "[", "]", repeat(2000, "[[]],") + "[]"), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonReader::parse(c.text).ok(), c.ok) << c.name;
    }
}

TEST(JsonReader, TextsOfMoreTokensThanARecordCouldUseAreRefused) {
    // An array of n numbers is n + 2 tokens; a key and its string value are two.
    const auto flat = [](size_t count, std::string_view value) {
        std::string text = "[";
        for (size_t i = 0; i < count; ++i) {
            if (i > 0) text += ',';
            text += value;
        }
        return text + "]";
    };
    // `inner` between the two characters of `ends`, its own first and last one dropped when
    // they are brackets.
    const auto quoted = [](std::string inner, std::string_view ends) {
        // flat() already wraps its list in brackets, so they are peeled before the new ends go on.
        // For the object case, flat(max / 2, "\"k\":0") gives max / 2 keys with values, 2 * (max /
        // 2) tokens, and the braces push it past MAX_TOKENS.
        if (!inner.empty() && inner.front() == '[') inner = inner.substr(1, inner.size() - 2);
        std::string text(1, ends[0]);
        text.append(inner);
        text.push_back(ends[1]);
        return text;
    };
    // With two bracket tokens, max - 2 elements make exactly MAX_TOKENS and max - 1 one too many;
    // a string of a mebibyte is still one token.
    const size_t max = JsonReader::MAX_TOKENS;
    const struct {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"numbers, at the limit", flat(max - 2, "0"), true},
        {"numbers, one past it", flat(max - 1, "0"), false},
        {"nulls, one past it", flat(max - 1, "null"), false},
        {"strings, one past it", flat(max - 1, "\"\""), false},
        {"keys and values, one past it", quoted(flat(max / 2, "\"k\":0"), "{}"), false},
        {"one long string", quoted(std::string(1 << 20, 'x'), "\"\""), true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonReader::parse(c.text).ok(), c.ok) << c.name;
    }
}

TEST(JsonReader, SkipValueStepsOverNestedValues) {
    auto reader = JsonReader::parse(R"({"x":{"y":[1,{"z":null}]},"k":"v"})");
    ASSERT_TRUE(reader.ok());
    EXPECT_EQ(reader->next().kind, JsonTokenKind::ObjectBegin);
    EXPECT_FALSE(reader->skip_value());  // a key is not a value
    EXPECT_EQ(reader->next().text, "x");
    // Here the value of "x" is an object holding an array and another object, all skipped in one
    // call, leaving the reader at the key "k".
    EXPECT_TRUE(reader->skip_value());
    const velto::JsonToken& key = reader->next();
    EXPECT_EQ(key.kind, JsonTokenKind::Key);
    EXPECT_EQ(key.text, "k");
    EXPECT_TRUE(reader->skip_value());
    // Only the closing brace is left, which is not a value; the refusal consumes nothing, since
    // next() still returns ObjectEnd.
    EXPECT_FALSE(reader->skip_value());
    EXPECT_EQ(reader->next().kind, JsonTokenKind::ObjectEnd);
    EXPECT_EQ(reader->next().kind, JsonTokenKind::End);
    // Calls after End keep returning End.
    EXPECT_EQ(reader->next().kind, JsonTokenKind::End);
}

}  // namespace
