/*
 * Tests the writing side of the record texts. f32_text collects what fw::append_persisted_f32
 * writes for one float: a decimal that reads back to the same bits, with a point or an exponent
 * always shown, and null for infinity or NaN. JsonWriter appends compact JSON to a string it was
 * handed, keeps what was already there, adds the commas between members itself and escapes
 * strings.
 */
#include "src/json_writer.h"

#include "framework/text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

namespace {

std::string f32_text(float value) {
    std::string out;
    fw::append_persisted_f32(out, value);
    return out;
}

TEST(JsonWriter, FloatForm) {
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {-14.0f, "-14.0"},
        {15.0f, "15.0"},
        {1000.0f, "1000.0"},
        {12.5f, "12.5"},
        {0.5f, "0.5"},
        {0.1f, "0.1"},
        {-9.5f, "-9.5"},
        {1.0f / 3.0f, "0.33333334"},
        {1e-6f, "0.000001"},
        {1.5e-6f, "0.0000015"},
        {9.99999e-7f, "9.99999e-7"},
        {1e-7f, "1e-7"},
        {-1.5e-7f, "-1.5e-7"},
        {1e12f, "1000000000000.0"},
        {9.999999e12f, "9999999000000.0"},
        {1e13f, "1e+13"},
        {1.25e13f, "1.25e+13"},
        {std::numeric_limits<float>::max(), "3.4028235e+38"},
        {std::numeric_limits<float>::denorm_min(), "1e-45"},
        {16777216.0f, "16777216.0"},
        {inf, "null"},
        {-inf, "null"},
        {std::nanf(""), "null"},
    };
    // Plain form covers magnitudes from 1e-6 up to below 1e13 and always keeps a fraction, so 1e12
    // gives 1000000000000.0; outside that range the exponent form is used, with an explicit plus
    // sign on positive exponents.
    for (const auto& c : cases) {
        EXPECT_EQ(f32_text(c.value), c.text) << "value " << c.value;
    }
}

// Every finite float reads back to the same bits, always shows a fraction or an exponent, and
// uses the exponent exactly outside 1e-6 .. 1e13.
TEST(JsonWriter, FloatsReadBackExactly) {
    // The fixed seed gives the same 200000 bit patterns on every run; patterns that are infinity
    // or NaN are skipped because they write as null.
    std::mt19937 rng(7);
    for (int round = 0; round < 200000; ++round) {
        const uint32_t bits = uint32_t(rng());
        float value;
        std::memcpy(&value, &bits, 4);
        if (!std::isfinite(value)) continue;
        const std::string text = f32_text(value);
        float back = 0.0f;
        // from_chars must consume the whole text, so any stray character after the number also
        // fails the case.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(result.ec, std::errc()) << text;
        ASSERT_EQ(result.ptr, text.data() + text.size()) << text;
        uint32_t back_bits;
        std::memcpy(&back_bits, &back, 4);
        ASSERT_EQ(back_bits, bits) << text;
        const float magnitude = std::fabs(value);
        const bool exponent_form = text.find('e') != std::string::npos;
        ASSERT_EQ(exponent_form, magnitude != 0.0f && (magnitude < 1e-6f || magnitude >= 1e13f))
            << text;
        if (!exponent_form) {
            // Zero falls in the plain branch, so "0.0" and "-0.0" must carry their point too.
            ASSERT_NE(text.find('.'), std::string::npos) << text;
        }
    }
}

TEST(JsonWriter, CompactStructureAndEscapes) {
    std::string out = "prefix:";
    velto::JsonWriter w(out);
    w.begin_object()
        .key("a")
        .begin_array()
        .f32(1.0f)
        .boolean(true)
        .null()
        .i64(-3)
        .u64(4294967295u)
        .begin_array()
        .end_array()
        .begin_object()
        .end_object()
        .end_array()
        .key("b\"")
        .begin_object()
        .key("c")
        .string("q\"\\/\n\t\x01\x1f\x7f\xC3\xA9")
        .end_object()
        .end_object();
    EXPECT_EQ(out,
              "prefix:{\"a\":[1.0,true,null,-3,4294967295,[],{}],\"b\\\"\":{\"c\":"
              "\"q\\\"\\\\/\\n\\t\\u0001\\u001f\x7f\xC3\xA9\"}}");
}

}  // namespace
