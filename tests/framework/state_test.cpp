/*
 * Tests the state format. write_state_json turns a ParamTable's current values and a set of string
 * fields into JSON. read_state_json parses such text into a document of typed values and fields,
 * and apply_state_params pushes that document back into the table's parameters. write_state_stream
 * and read_state_stream frame the text with a length header, over CLAP streams that may move only
 * part of a buffer per call.
 */
#include "framework/state.h"

#include "tests/comma_locale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

namespace {

// Two variants; their ids, not their names, are what the JSON stores.
constexpr std::array<fw::EnumVariant, 2> kSeeds = {{{"Same every note", "same"}, {"Free", "free"}}};

struct Fixture {
    fw::FloatParam mix{{.name = "Mix", .default_value = 100.0f,
                        .range = fw::FloatRange::linear(0.0f, 100.0f), .unit = " %"}};
    fw::IntParam steps{{.name = "Steps", .default_value = 4, .min = 1, .max = 16, .unit = ""}};
    fw::BoolParam snap{{.name = "Snap", .default_value = true}};
    fw::EnumParam seed{{.name = "Random", .default_index = 0, .variants = kSeeds}};
    // The entries are listed out of id order to show that the writer sorts them.
    fw::ParamTable table{{{"steps", &steps.param(), ""},
                          {"mix", &mix.param(), ""},
                          {"seed", &seed.param(), ""},
                          {"snap", &snap.param(), ""}}};
};

TEST(StateJson, WritesSortedTypedMembers) {
    Fixture f;
    const fw::PersistedFields fields = {{"zeta", "[1]"}, {"editor", "{\"size\":[1,2]}"}};
    // Members come sorted by id (mix, seed, snap, steps), each under a tag for its kind: f32 in
    // the persisted number form, the enum as its variant id, then bool and i32. Fields are sorted
    // the same way and stay escaped strings.
    EXPECT_EQ(fw::write_state_json("1.2.3", f.table, fields),
              R"({"version":"1.2.3","params":{"mix":{"f32":100.0},"seed":{"string":"same"},)"
              R"("snap":{"bool":true},"steps":{"i32":4}},)"
              R"("fields":{"editor":"{\"size\":[1,2]}","zeta":"[1]"}})");
}

TEST(StateJson, StoredValuesOutsideTheRangeAreBroughtIntoIt) {
    Fixture f;
    // mix 150 clamps to 100 and steps 40 to 16. The enum, given as i32 index 5, clamps to its last
    // index 1; the written state then holds the clamped values.
    const auto document = fw::read_state_json(
        R"({"params":{"mix":{"f32":150.0},"steps":{"i32":40},"seed":{"i32":5}},"fields":{}})");
    ASSERT_TRUE(document.has_value());
    // apply_state_params reports whether any value changed, which is why applying the same
    // document again returns false.
    EXPECT_TRUE(fw::apply_state_params(f.table, *document));
    EXPECT_EQ(f.mix.value(), 100.0f);
    EXPECT_EQ(f.steps.value(), 16);
    EXPECT_EQ(f.seed.index(), 1);
    const std::string text = fw::write_state_json("", f.table, {});
    EXPECT_NE(text.find(R"("mix":{"f32":100.0},"seed":{"string":"free"},)"
                        R"("snap":{"bool":true},"steps":{"i32":16})"),
              std::string::npos)
        << text;
    EXPECT_FALSE(fw::apply_state_params(f.table, *document)) << "nothing changes the second time";
}

// A host that calls setlocale(LC_ALL, "") in a comma-decimal locale makes the JSON parser hand
// over "37,5" for 37.5; every fraction must still read whole.
TEST(StateJson, ReadsAndWritesTheSameInACommaDecimalLocale) {
    const testlocale::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << testlocale::CommaLocale::kMissing;
    Fixture f;
    const auto document = fw::read_state_json(
        R"({"params":{"mix":{"f32":37.5},"steps":{"i32":3}},"fields":{}})");
    ASSERT_TRUE(document.has_value());
    fw::apply_state_params(f.table, *document);
    EXPECT_EQ(f.mix.value(), 37.5f);
    // Both the plain decimal form and the exponent form must read exactly under the comma locale,
    // and the writer must still use a point.
    for (const auto& [text, value] : {std::pair{"1.5e1", 15.0f}, {"0.125", 0.125f},
                                      {"-2.5E-1", -0.25f}, {"12.25", 12.25f}}) {
        const auto read = fw::read_state_json(std::string(R"({"params":{"mix":{"f32":)") + text +
                                              R"(}},"fields":{}})");
        ASSERT_TRUE(read.has_value()) << text;
        EXPECT_EQ(std::get<float>(read->params.at("mix")), value) << text;
    }
    f.mix.param().set_plain(12.25);
    const std::string text = fw::write_state_json("", f.table, {});
    EXPECT_NE(text.find(R"("mix":{"f32":12.25})"), std::string::npos) << text;
}

TEST(StateJson, ReadsWhatItWrites) {
    Fixture f;
    f.mix.param().set_plain(12.5);
    f.steps.param().set_plain(9);
    f.snap.param().set_plain(0);
    f.seed.param().set_plain(1);
    // A field value holding quotes checks that escaping survives the round trip. The second
    // fixture proves the values come from the text.
    const std::string text = fw::write_state_json("0.1", f.table, {{"k", "v \"q\""}});
    const auto document = fw::read_state_json(text);
    ASSERT_TRUE(document.has_value()) << text;
    Fixture g;
    fw::apply_state_params(g.table, *document);
    EXPECT_EQ(g.mix.value(), 12.5f);
    EXPECT_EQ(g.steps.value(), 9);
    EXPECT_FALSE(g.snap.value());
    EXPECT_EQ(g.seed.index(), 1);
    EXPECT_EQ(document->fields.at("k"), "v \"q\"");
}

TEST(StateJson, DocumentRules) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
    };
    // The text must be an object holding params and fields objects; version is optional but must
    // be a string, and unknown keys are skipped. A repeated key at any level refuses the whole
    // text. Each value object needs exactly one known tag. i32 must be an integer within int32
    // (2^31 is out). f32 accepts an integer literal but not null or a number beyond double.
    const Case cases[] = {
        {"minimal", R"({"params":{},"fields":{}})", true},
        {"white space around", " \n{\"params\":{},\"fields\":{}}\t ", true},
        {"unknown keys skipped", R"({"x":[1,{"y":null}],"params":{},"fields":{},"z":3})", true},
        {"integer for f32", R"({"params":{"mix":{"f32":3}},"fields":{}})", true},
        {"no params", R"({"version":"1","fields":{}})", false},
        {"no fields", R"({"version":"1","params":{}})", false},
        {"repeated top key", R"({"params":{},"fields":{},"params":{}})", false},
        {"repeated param", R"({"params":{"mix":{"f32":1},"mix":{"f32":2}},"fields":{}})", false},
        {"repeated field", R"({"params":{},"fields":{"a":"1","a":"2"}})", false},
        {"null f32", R"({"params":{"mix":{"f32":null}},"fields":{}})", false},
        {"fraction i32", R"({"params":{"steps":{"i32":3.5}},"fields":{}})", false},
        {"i32 too large", R"({"params":{"steps":{"i32":2147483648}},"fields":{}})", false},
        {"string bool", R"({"params":{"snap":{"bool":"true"}},"fields":{}})", false},
        {"unknown type tag", R"({"params":{"mix":{"f64":1}},"fields":{}})", false},
        {"two type tags", R"({"params":{"mix":{"f32":1,"i32":1}},"fields":{}})", false},
        {"empty value object", R"({"params":{"mix":{}},"fields":{}})", false},
        {"field not a string", R"({"params":{},"fields":{"editor":{"size":[1,2]}}})", false},
        {"version not a string", R"({"version":3,"params":{},"fields":{}})", false},
        {"number beyond double", R"({"params":{"mix":{"f32":1e400}},"fields":{}})", false},
        {"trailing text", R"({"params":{},"fields":{}} x)", false},
        {"not an object", R"([])", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fw::read_state_json(c.text).has_value(), c.ok) << c.name;
    }
}

TEST(StateJson, PairingsThatDoNotFitAreSkipped) {
    Fixture f;
    // Each pairing is well-formed JSON but wrong for its parameter: a float for the integer, an
    // integer for the float, a string for the bool, an enum id in the wrong case, and an unknown
    // id. The document still parses, and every value keeps its default.
    const auto document = fw::read_state_json(
        R"({"params":{"steps":{"f32":3.0},"mix":{"i32":5},"snap":{"string":"on"},)"
        R"("seed":{"string":"FREE"},"nothing":{"f32":1.0}},"fields":{}})");
    ASSERT_TRUE(document.has_value());
    fw::apply_state_params(f.table, *document);
    EXPECT_EQ(f.steps.value(), 4);
    EXPECT_EQ(f.mix.value(), 100.0f);
    EXPECT_TRUE(f.snap.value());
    EXPECT_EQ(f.seed.index(), 0);
}

// Held as infinity, such a number could only be saved again as null, and that state would never
// load: it is taken as the largest float of its sign, and the parameter holds it to its range.
TEST(StateJson, FloatBeyondTheFloatRangeIsHeldToTheParametersRange) {
    const float largest = std::numeric_limits<float>::max();
    const struct {
        const char* number;
        float stored;
        float mix;
    } cases[] = {{"1e39", largest, 100.0f}, {"-4e38", -largest, 0.0f}, {"3e38", 3e38f, 100.0f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        Fixture f;
        f.mix.param().set_plain(37.5);
        const auto document = fw::read_state_json(std::string(R"({"params":{"mix":{"f32":)") +
                                                  c.number + R"(},"steps":{"i32":3}},"fields":{}})");
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(std::get<float>(document->params.at("mix")), c.stored);
        fw::apply_state_params(f.table, *document);
        EXPECT_EQ(f.mix.value(), c.mix);
        EXPECT_EQ(f.steps.value(), 3) << "the other values load with it";
    }
}

// A stream that moves at most `chunk` bytes per call and can be told to fail.
struct Stream {
    std::string data;
    size_t position = 0;
    // At most three bytes per call forces reading and writing to loop.
    size_t chunk = 3;
    int64_t failure = 0;  // returned instead of a count once the data is used up
    clap_istream_t in{};
    clap_ostream_t out{};

    Stream() {
        in.ctx = this;
        in.read = [](const clap_istream_t* s, void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<Stream*>(s->ctx);
            // n is zero once the data is used up, and the failure value (0 or -1 in these tests)
            // is then what the read returns.
            const size_t n = std::min<size_t>({size_t(size), self->chunk, self->data.size() - self->position});
            if (n == 0) return self->failure;
            std::memcpy(buffer, self->data.data() + self->position, n);
            self->position += n;
            return int64_t(n);
        };
        out.ctx = this;
        out.write = [](const clap_ostream_t* s, const void* buffer, uint64_t size) -> int64_t {
            auto* self = static_cast<Stream*>(s->ctx);
            // With a failure set, writes succeed until eight bytes are stored and then return it,
            // so the eight-byte header gets through and the body does not.
            if (self->failure != 0 && self->data.size() >= 8) return self->failure;
            const size_t n = std::min<size_t>(size_t(size), self->chunk);
            self->data.append(static_cast<const char*>(buffer), n);
            return int64_t(n);
        };
    }
};

TEST(StateStream, LengthThenTextThroughPartialWrites) {
    Stream stream;
    ASSERT_TRUE(fw::write_state_stream(&stream.out, "{\"a\":1}"));
    // The header is eight bytes holding the length 7, low byte first, followed by the text. Bytes
    // past that length are never read, so the trailing garbage does not reach the result.
    EXPECT_EQ(stream.data, std::string("\x07\0\0\0\0\0\0\0{\"a\":1}", 15));
    stream.data += "garbage after";
    const auto text = fw::read_state_stream(&stream.in);
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, "{\"a\":1}");
}

TEST(StateStream, Failures) {
    struct Case {
        const char* name;
        std::string data;
        int64_t failure;
    };
    const Case cases[] = {
        {"short header", std::string("\x07\0\0", 3), 0},
        {"short body", std::string("\x09\0\0\0\0\0\0\0{}", 10), 0},
        {"read error", std::string("\x09\0\0\0\0\0\0\0{}", 10), -1},
        {"huge length", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x7F{}", 10), 0},
    };
    for (const Case& c : cases) {
        Stream stream;
        stream.data = c.data;
        stream.failure = c.failure;
        EXPECT_FALSE(fw::read_state_stream(&stream.in).has_value()) << c.name;
    }
    Stream failing;
    failing.failure = -1;
    EXPECT_FALSE(fw::write_state_stream(&failing.out, "{\"a\":1}"));
    EXPECT_FALSE(fw::write_state_stream(nullptr, "{}"));
    EXPECT_FALSE(fw::read_state_stream(nullptr).has_value());
}

}  // namespace
