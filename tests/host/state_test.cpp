// The state stream: the exact bytes of a fresh instance, the reader's edge cases, streams that move
// few bytes at a time, and loads that fail leaving everything as it was.

#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace hosttest {
namespace {

// The velto-pattern field's inner JSON as it appears inside the outer document, with its quotes
// backslash-escaped; the raw strings keep each backslash literal, so replacing this exact text
// swaps both arrays of a pattern at once.
constexpr std::string_view DEFAULT_PATTERN =
    R"(\"gains\":[0.0,-14.0,-5.0,-14.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],)"
    R"(\"grit\":[true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true])";

// Every kind of value away from its default: the state the edge cases start from.
std::string baseline_json() {
    // Each replacement must match exactly once in the default document, or replaced records a
    // failure and the text stays as it was; the step count 8 reads back as parameter value 7
    // below, as the default 4 pairs with the 3 in PARAMS.
    std::string json(DEFAULT_STATE_JSON);
    json = replaced(json, R"("mix":{"f32":100.0})", R"("mix":{"f32":50.0})");
    json = replaced(json, R"("source":{"string":"audio"})", R"("source":{"string":"note"})");
    json = replaced(json, R"("steps":{"i32":4})", R"("steps":{"i32":8})");
    json = replaced(json, R"("bypass":{"bool":false})", R"("bypass":{"bool":true})");
    // The editor size inside the escaped editor field text, the only place this bracket pair
    // occurs.
    json = replaced(json, "[1040,650]", "[1100,700]");
    // Only the first gain and the first grit switch change, because each searched text ends just
    // after the opening bracket and the first value.
    json = replaced(json, R"(\"gains\":[0.0,)", R"(\"gains\":[-3.5,)");
    json = replaced(json, R"(\"grit\":[true,)", R"(\"grit\":[false,)");
    return json;
}

// Cuts the params object out of the default document: the 9 skips the nine characters of "params":
// and the object ends where ,"fields": begins.
std::string params_part() {
    const std::string json(DEFAULT_STATE_JSON);
    const size_t start = json.find(R"("params":)") + 9;
    return json.substr(start, json.find(R"(,"fields":)") - start);
}

// Cuts the fields object from just after "fields": up to, but not including, the closing brace
// that is the document's last character.
std::string fields_part() {
    const std::string json(DEFAULT_STATE_JSON);
    const size_t start = json.find(R"("fields":)") + 9;
    return json.substr(start, json.size() - 1 - start);
}

// A failed save marks the test failed and returns an empty string, which matches no expected
// document.
std::string saved_json(host::Instance& instance) {
    const auto bytes = instance.save();
    EXPECT_TRUE(bytes) << "save failed";
    return bytes ? state_json(*bytes) : std::string();
}

// A null from new_instance passes through with its failure already recorded; a state that does not
// load gives null, so callers assert on the result.
std::unique_ptr<host::Instance> instance_holding(const std::string& json) {
    auto instance = new_instance();
    if (instance && !instance->load(state_stream(json))) {
        ADD_FAILURE() << "the state does not load: " << json;
        return nullptr;
    }
    return instance;
}

TEST(State, FreshInstanceSavesTheDefaultStream) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    const auto bytes = instance->save();
    ASSERT_TRUE(bytes);
    ASSERT_EQ(bytes->size(), 678u);
    // The header holds the JSON length as eight little-endian bytes: 0x9E + 0x02 × 256 = 670, the
    // length checked below, and 8 + 670 = 678, the size checked above.
    const std::vector<uint8_t> length = {0x9E, 0x02, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(std::vector<uint8_t>(bytes->begin(), bytes->begin() + 8), length);
    EXPECT_EQ(state_json(*bytes), DEFAULT_STATE_JSON);
    EXPECT_EQ(DEFAULT_STATE_JSON.size(), 670u);
    // Each chunk is how many bytes the stream takes per write; the saved bytes must not depend on
    // how the writing is split.
    for (const size_t chunk : {size_t{1}, size_t{3}, size_t{7}, size_t{64}}) {
        EXPECT_EQ(instance->save(chunk), bytes) << "written " << chunk << " bytes at a time";
    }
}

TEST(State, SaveFailsWhenTheStreamDoes) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const auto kind : {host::StreamFault::Error, host::StreamFault::Stall}) {
        for (const uint64_t at : {0u, 3u, 8u, 100u, 677u}) {
            // Faults strike from the first byte, through 8, the first JSON byte, to 677, the last
            // byte of the 678-byte stream; calling the CLAP state save directly lets the test pass
            // its own faulting stream.
            host::OutputStream stream(5, {kind, at});
            EXPECT_FALSE(instance->state->save(&instance->plugin(), stream.clap()))
                << (kind == host::StreamFault::Error ? "error" : "stall") << " at " << at;
        }
    }
    EXPECT_EQ(saved_json(*instance), DEFAULT_STATE_JSON) << "a failed save changes nothing";
}

TEST(State, BaselineRoundTripsAndDefaultsRestoreEverything) {
    const std::string baseline = baseline_json();
    auto instance = instance_holding(baseline);
    ASSERT_TRUE(instance);
    EXPECT_EQ(saved_json(*instance), baseline);
    // The stored mix 50.0 reads as 0.5 while the default 100.0 pairs with 1.0 in PARAMS, so the
    // document holds the percentage.
    EXPECT_NEAR(instance->param_value(pid("mix")).value_or(-1), 0.5, 1e-6);
    EXPECT_EQ(instance->param_value(pid("steps")).value_or(-1), 7.0);

    // Loading the default document afterwards must reset every parameter, which PARAMS' default
    // values confirm within 1e-6.
    ASSERT_TRUE(instance->load(state_stream(DEFAULT_STATE_JSON)));
    EXPECT_EQ(saved_json(*instance), DEFAULT_STATE_JSON);
    for (const ParamSpec& spec : PARAMS) {
        EXPECT_NEAR(instance->param_value(pid(spec.id)).value_or(-1), spec.default_value, 1e-6)
            << spec.id;
    }
}

// One edge case: a failing case expects the baseline text untouched, because each case starts from
// an instance holding the baseline.
struct DocCase {
    std::string name;
    std::string input;
    bool ok;
    std::string expected;  // the saved text afterwards
};

std::vector<DocCase> document_cases() {
    // The default and baseline documents, plus the two top-level objects cut from the default,
    // from which the inputs are assembled.
    const std::string def(DEFAULT_STATE_JSON);
    const std::string base = baseline_json();
    const std::string p = params_part();
    const std::string f = fields_part();
    auto with = [](std::string text, std::string_view from, std::string_view to) {
        return replaced(std::move(text), from, to);
    };
    // The baseline's first gain and grit written into the default pattern; kept_pattern puts it
    // into the default document, the result when a malformed pattern is ignored, keeping the
    // baseline's pattern while parameters and editor take the default's.
    const std::string base_pattern =
        with(with(std::string(DEFAULT_PATTERN), R"(\"gains\":[0.0,)", R"(\"gains\":[-3.5,)"),
             R"(\"grit\":[true,)", R"(\"grit\":[false,)");
    // Builds the default document with the given gains and grit list texts in place of the default
    // pattern.
    auto pattern = [&](std::string_view gains, std::string_view grit) {
        return with(def, DEFAULT_PATTERN,
                    std::string(R"(\"gains\":[)") + std::string(gains) + R"(],\"grit\":[)" +
                        std::string(grit) + "]");
    };
    // zeros15 is one gain short of the 16 a pattern holds; zeros15.substr(12) drops three "0.0,"
    // entries to leave 12, and trues16.substr(5) drops one "true," to leave 15.
    const std::string zeros15 = "0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0";
    const std::string trues16 =
        "true,true,true,true,true,true,true,true,true,true,true,true,true,true,true,true";
    const std::string kept_pattern = with(def, DEFAULT_PATTERN, base_pattern);
    return {
        {"without version", "{\"params\":" + p + ",\"fields\":" + f + "}", true, def},
        {"any version text", with(def, "\"0.3.0\"", "\"9.9.9\""), true, def},
        {"keys in another order", "{\"fields\":" + f + ",\"params\":" + p + ",\"version\":\"0.3.0\"}",
         true, def},
        {"white space between tokens",
         "\n{ \"version\" : \"0.3.0\" ,\r\n\t\"params\" : " + p + " , \"fields\" : " + f + " }\n",
         true, def},
        {"unknown top-level key", with(def, "{\"version\"", "{\"extra\":[1,{\"a\":null}],\"version\""),
         true, def},
        {"without fields", "{\"version\":\"0.3.0\",\"params\":" + p + "}", false, base},
        {"without params", "{\"version\":\"0.3.0\",\"fields\":" + f + "}", false, base},
        {"repeated top-level key", with(def, "{\"version\":\"0.3.0\"", "{\"version\":\"0.3.0\",\"version\":\"0.3.0\""),
         false, base},
        {"repeated parameter", with(def, "{\"bends\"", "{\"mix\":{\"f32\":10.0},\"bends\""), false, base},
        {"trailing text", def + "x", false, base},
        {"trailing white space", def + " \r\n\t", true, def},
        {"an array", "[]", false, base},
        {"empty text", "", false, base},
        {"null", "null", false, base},
        {"params not an object", "{\"params\":[],\"fields\":" + f + "}", false, base},
        {"null for an f32", with(def, "\"edge\":{\"f32\":15.0}", "\"edge\":{\"f32\":null}"), false, base},
        {"field value not a string", with(def, "\"editor\":\"{\\\"size\\\":[1040,650]}\"",
                                          "\"editor\":{\"size\":[800,500]}"),
         false, base},
        {"unknown parameter skipped", with(def, "{\"bends\"", "{\"aaa\":{\"f32\":1.0},\"bends\""), true, def},
        {"integer from f32 skipped", with(def, "\"steps\":{\"i32\":4}", "\"steps\":{\"f32\":3.0}"), true,
         with(def, "\"steps\":{\"i32\":4}", "\"steps\":{\"i32\":8}")},
        {"boolean from i32 skipped", with(def, "\"bypass\":{\"bool\":false}", "\"bypass\":{\"i32\":0}"),
         true, with(def, "\"bypass\":{\"bool\":false}", "\"bypass\":{\"bool\":true}")},
        {"enum by index", with(def, "\"source\":{\"string\":\"audio\"}", "\"source\":{\"i32\":1}"), true,
         with(def, "\"source\":{\"string\":\"audio\"}", "\"source\":{\"string\":\"midi\"}")},
        {"enum id is case-sensitive", with(def, "\"source\":{\"string\":\"audio\"}", "\"source\":{\"string\":\"MIDI\"}"),
         true, with(def, "\"source\":{\"string\":\"audio\"}", "\"source\":{\"string\":\"note\"}")},
        {"key lock by stable id", with(def, "\"scale\":{\"string\":\"free\"}", "\"scale\":{\"string\":\"root\"}"),
         true, with(def, "\"scale\":{\"string\":\"free\"}", "\"scale\":{\"string\":\"root\"}")},
        {"key lock display name skipped", with(def, "\"scale\":{\"string\":\"free\"}", "\"scale\":{\"string\":\"Root only\"}"),
         true, def},
        {"steps beyond the range held to it", with(def, "\"steps\":{\"i32\":4}", "\"steps\":{\"i32\":40}"), true,
         with(def, "\"steps\":{\"i32\":4}", "\"steps\":{\"i32\":16}")},
        {"float beyond the range held to it", with(def, "\"edge\":{\"f32\":15.0}", "\"edge\":{\"f32\":500}"), true,
         with(def, "\"edge\":{\"f32\":15.0}", "\"edge\":{\"f32\":50.0}")},
        {"enum index beyond the variants held to them", with(def, "\"source\":{\"string\":\"audio\"}", "\"source\":{\"i32\":7}"),
         true, with(def, "\"source\":{\"string\":\"audio\"}", "\"source\":{\"string\":\"note\"}")},
        {"escaped key", with(def, "\"mix\":{\"f32\":100.0}", "\"m\\u0069x\":{\"f32\":25.0}"), true,
         with(def, "\"mix\":{\"f32\":100.0}", "\"mix\":{\"f32\":25.0}")},
        {"pattern of 15 gains ignored", pattern(zeros15, trues16), true, kept_pattern},
        {"pattern with a null gain ignored", pattern(std::string("null,") + zeros15, trues16), true, kept_pattern},
        {"pattern grit as numbers ignored", pattern(std::string("0.0,") + zeros15, std::string("1") + trues16.substr(4)), true,
         kept_pattern},
        // Beyond the float range a gain is brought into the steps' range, and the other steps
        // and the grit switches load with it.
        {"pattern gains beyond the float range clamped",
         pattern("1e39,-1e39,-5e40," + zeros15.substr(12) + ",-2.5", "false," + trues16.substr(5)),
         true,
         pattern("0.0,-24.0,-24.0," + zeros15.substr(12) + ",-2.5", "false," + trues16.substr(5))},
        {"float beyond the float range held to the parameter's range",
         with(def, "\"edge\":{\"f32\":15.0}", "\"edge\":{\"f32\":1e39}"), true,
         with(def, "\"edge\":{\"f32\":15.0}", "\"edge\":{\"f32\":50.0}")},
        {"pattern in array form",
         with(def, "\"velto-pattern\":\"{" + std::string(DEFAULT_PATTERN) + "}\"",
              "\"velto-pattern\":\"[[0,-14,-5,-14,0,0,0,0,0,0,0,0,0,0,0,0],[" + trues16 + "]]\""),
         true, def},
        {"editor below the minimum raised to it", with(def, "[1040,650]", "[800,500]"), true,
         with(def, "[1040,650]", "[960,630]")},
        {"editor in array form", with(def, "{\\\"size\\\":[1040,650]}", "[[1200,700]]"), true,
         with(def, "[1040,650]", "[1200,700]")},
        {"editor negative ignored", with(def, "[1040,650]", "[-1,500]"), true,
         with(def, "[1040,650]", "[1100,700]")},
        {"editor fraction ignored", with(def, "[1040,650]", "[800.5,500]"), true,
         with(def, "[1040,650]", "[1100,700]")},
        {"editor three numbers ignored", with(def, "[1040,650]", "[800,500,1]"), true,
         with(def, "[1040,650]", "[1100,700]")},
        {"editor beyond 32 bits ignored", with(def, "[1040,650]", "[4294967296,500]"), true,
         with(def, "[1040,650]", "[1100,700]")},
        {"editor beyond the largest window held to it", with(def, "[1040,650]", "[4294967295,500]"),
         true, with(def, "[1040,650]", "[8192,630]")},
        {"unknown field ignored", with(def, "{\"editor\"", "{\"zzz\":\"{}\",\"editor\""), true, def},
    };
}

// A fresh instance holding the baseline for each case keeps one case's load from affecting the
// next.
TEST(State, DocumentEdgeCases) {
    const std::string baseline = baseline_json();
    for (const DocCase& c : document_cases()) {
        auto instance = instance_holding(baseline);
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->load(state_stream(c.input)), c.ok) << c.name;
        const std::string saved = saved_json(*instance);
        EXPECT_EQ(saved, c.expected) << c.name;
        // Whatever a load took saves bytes that load again to the same state.
        auto other = new_instance();
        ASSERT_TRUE(other);
        EXPECT_TRUE(other->load(state_stream(saved))) << c.name;
        EXPECT_EQ(saved_json(*other), saved) << c.name;
    }
}

// A non-finite float is saved as null and a state holding null fails as a whole, so a non-finite
// value must not get in: a host's NaN is not taken (numbers beyond the float range in a state are
// held to their ranges, in the edge cases above).
TEST(State, AHostsNaNIsNotTaken) {
    // The NaN arrives as a parameter event at time 0 through flush; the saved text must still
    // equal the baseline, so the edge value stays 15.0.
    auto instance = instance_holding(baseline_json());
    ASSERT_TRUE(instance);
    host::InputEvents events;
    events.param_value(0, pid("edge"), std::numeric_limits<double>::quiet_NaN());
    instance->flush(&events);
    EXPECT_EQ(saved_json(*instance), baseline_json());
}

// A stored number outside its parameter's range is held to the range, so the settings built
// from it pass validation: a load before activation, or while playing, never leaves an instance
// that cannot run.
TEST(State, ValuesOutsideTheirRangeLoadAndTheInstanceStillRuns) {
    // mix 150.0 lies half again beyond the 100.0 that pairs with parameter value 1.0; every other
    // parameter and field is absent from this state.
    const std::vector<uint8_t> loud = state_stream(R"({"params":{"mix":{"f32":150.0}},"fields":{}})");
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->load(loud));
    ASSERT_TRUE(instance->activate(RATE, 1, 512)) << "a loaded state can always activate";
    ASSERT_TRUE(instance->start_processing());
    // The held value reads 1.0 and saves as 100.0, the top of the range.
    EXPECT_EQ(instance->param_value(pid("mix")), 1.0);
    EXPECT_NE(saved_json(*instance).find(R"("mix":{"f32":100.0})"), std::string::npos);

    // Loaded while processing: the engine takes the held value too.
    const std::vector<uint8_t> quiet = state_stream(
        R"({"params":{"mix":{"f32":-20.0},"output":{"f32":-40.0},"steps":{"i32":0}},"fields":{}})");
    // mix -20, output -40 and steps 0 all lie below their ranges and read as 0.0; processing a 55
    // Hz sine must then give output that differs somewhere from silence, so first_difference must
    // not return SIZE_MAX.
    ASSERT_TRUE(instance->load(quiet));
    EXPECT_EQ(instance->param_value(pid("mix")), 0.0);
    EXPECT_EQ(instance->param_value(pid("output")), 0.0);
    EXPECT_EQ(instance->param_value(pid("steps")), 0.0);
    const Audio input = sine(2, 8192, 55.0f);
    const Audio output = run(*instance, input);
    EXPECT_NE(first_difference(output, constant(2, 8192, 0.0f)), SIZE_MAX)
        << "the engine runs with mix 0 %: the delayed input at -12 dB";
}

// After a load that changes values the host is told to read them again, on the main thread.
TEST(State, LoadThatChangesValuesAsksTheHostToRescanThem) {
    const std::vector<uint8_t> baseline = state_stream(baseline_json());
    // Checked once on an inactive instance and once on one that is processing; each gets its own
    // record, whose counters accumulate across the loads below.
    for (const bool active : {false, true}) {
        auto instance = active ? started() : new_instance();
        ASSERT_TRUE(instance);
        host::HostRecord& record = instance->record();
        // Going from the default to the baseline changes values: once main-thread callbacks run,
        // exactly one rescan with the values flag, and none requested off the main thread.
        ASSERT_TRUE(instance->load(baseline));
        instance->run_main_thread_callbacks();
        EXPECT_EQ(record.params_rescan.load(), 1) << "active " << active;
        EXPECT_EQ(record.params_rescan_flags.load() & CLAP_PARAM_RESCAN_VALUES,
                  uint32_t{CLAP_PARAM_RESCAN_VALUES});
        EXPECT_EQ(record.params_rescan_off_main_thread.load(), 0);

        // Reloading identical values, and then a load differing only in the pattern field, must
        // leave the count at 1.
        ASSERT_TRUE(instance->load(baseline));
        instance->run_main_thread_callbacks();
        EXPECT_EQ(record.params_rescan.load(), 1) << "the same values again: nothing to rescan";

        // Only the pattern differs: no parameter value changed.
        ASSERT_TRUE(instance->load(state_stream(
            replaced(baseline_json(), R"(\"gains\":[-3.5,)", R"(\"gains\":[-4.5,)"))));
        instance->run_main_thread_callbacks();
        EXPECT_EQ(record.params_rescan.load(), 1);

        // A refused load (trailing x) must request nothing; the default then differs from the
        // baseline and brings the count to 2.
        EXPECT_FALSE(instance->load(state_stream(baseline_json() + "x")));
        ASSERT_TRUE(instance->load(state_stream(DEFAULT_STATE_JSON)));
        instance->run_main_thread_callbacks();
        EXPECT_EQ(record.params_rescan.load(), 2) << "active " << active;
        EXPECT_EQ(record.params_rescan_off_main_thread.load(), 0);
    }
}

TEST(State, LoadsThroughStreamsOfFewBytesAtATime) {
    // The baseline's JSON is one byte shorter than the default's 670: mix, source and bypass each
    // lose a character, the first gain and grit each gain one; so the stream is 677 bytes, 677
    // reads it whole and 1000 asks for more.
    const std::vector<uint8_t> stream = state_stream(baseline_json());
    for (const size_t chunk : {1, 2, 3, 5, 7, 11, 13, 101, 677, 1000}) {
        auto instance = new_instance();
        ASSERT_TRUE(instance);
        EXPECT_TRUE(instance->load(stream, chunk)) << chunk << " bytes at a time";
        EXPECT_EQ(saved_json(*instance), baseline_json()) << chunk << " bytes at a time";
    }
}

TEST(State, ReadsNothingBeyondTheAnnouncedLength) {
    std::vector<uint8_t> stream = state_stream(baseline_json());
    const size_t length = stream.size();
    // Four bytes past the announced length, the first looking like JSON; the reader hands out 7
    // bytes per call and must stop at exactly the 677 bytes of header and document.
    stream.insert(stream.end(), {'{', 'x', 0, 0xFF});
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    host::InputStream input(stream, 7);
    EXPECT_TRUE(instance->state->load(&instance->plugin(), input.clap()));
    EXPECT_EQ(input.consumed(), length);
    EXPECT_EQ(saved_json(*instance), baseline_json());
}

TEST(State, EveryTruncationFailsAndChangesNothing) {
    const std::vector<uint8_t> stream = state_stream(baseline_json());
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    // Every prefix from 0 bytes to one short of the whole is refused, read in chunks cycling
    // through 1 to 5 bytes; the instance started at the default and must still save it, so no
    // prefix applied partly.
    for (size_t n = 0; n < stream.size(); ++n) {
        const std::span<const uint8_t> prefix(stream.data(), n);
        ASSERT_FALSE(instance->load(prefix, 1 + n % 5)) << "truncated to " << n << " bytes";
    }
    EXPECT_EQ(saved_json(*instance), DEFAULT_STATE_JSON);
}

TEST(State, LengthBeyondTheStreamOrErrorsFail) {
    const std::string json = baseline_json();
    // Each length exceeds the bytes that follow: one past the JSON, then 2^32, too large for 32
    // bits, then 2^62 and UINT64_MAX; they are written over the header least significant byte
    // first.
    const uint64_t lengths[] = {json.size() + 1, uint64_t{1} << 32, uint64_t{1} << 62, UINT64_MAX};
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const uint64_t length : lengths) {
        std::vector<uint8_t> stream = state_stream(json);
        for (int i = 0; i < 8; ++i) {
            stream[i] = static_cast<uint8_t>(length >> (8 * i));
        }
        EXPECT_FALSE(instance->load(stream)) << "length " << length;
    }
    const std::vector<uint8_t> stream = state_stream(json);
    // Faults then strike inside the header (0, 4), at the first JSON byte (8), mid-document and at
    // the last byte, with 64-byte reads; nothing was accepted, so the instance still saves the
    // default.
    for (const uint64_t at : {size_t{0}, size_t{4}, size_t{8}, size_t{300}, stream.size() - 1}) {
        for (const auto kind : {host::StreamFault::Error, host::StreamFault::Stall}) {
            host::InputStream input(stream, 64, {kind, at});
            EXPECT_FALSE(instance->state->load(&instance->plugin(), input.clap()))
                << (kind == host::StreamFault::Error ? "error" : "end") << " at " << at;
        }
    }
    EXPECT_EQ(saved_json(*instance), DEFAULT_STATE_JSON);
}

// Deterministic random numbers for the round trips and the fuzz.
struct Random {
    // The state must not start at zero: the xorshift steps in next map zero to zero forever; both
    // seeds used here are nonzero.
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    // below takes the remainder, so n must be above zero; unit divides by 2^32 for a value in [0,
    // 1).
    uint32_t below(uint32_t n) { return next() % n; }
    double unit() { return next() / 4294967296.0; }
};

std::string random_pattern(Random& random) {
    std::string text = R"(\"gains\":[)";
    for (int i = 0; i < 16; ++i) {
        char number[32];
        // Gains fall in [-30, 5), reaching past the -24 to 0.0 the clamping case shows; %.9g
        // prints enough digits for the float to read back as the same float.
        std::snprintf(number, sizeof number, "%.9g", static_cast<float>(random.unit() * 35.0 - 30.0));
        text += i ? "," : "";
        text += number;
    }
    text += R"(],\"grit\":[)";
    for (int i = 0; i < 16; ++i) {
        text += i ? "," : "";
        text += random.below(2) ? "true" : "false";
    }
    return text + "]";
}

TEST(State, SaveLoadSaveIsStableAfterRandomValues) {
    Random random{0x2545F491u};
    for (int round = 0; round < 40; ++round) {
        auto a = new_instance();
        ASSERT_TRUE(a);
        host::InputEvents events;
        for (const ParamSpec& spec : PARAMS) {
            // Unstepped parameters whose max is 1 get a uniform value in [0, 1); the others an
            // integer from 0 to spec.max.
            const double value = spec.max == 1.0 && (spec.flags & CLAP_PARAM_IS_STEPPED) == 0
                                     ? random.unit()
                                     : static_cast<double>(random.below(static_cast<uint32_t>(spec.max) + 1));
            events.param_value(0, pid(spec.id), value);
        }
        a->flush(&events);
        std::string json = saved_json(*a);
        // The saved parameters are kept and a random pattern and editor size swapped in; sizes
        // below 4000 by 3000 fall on both sides of the editor minimum.
        json = replaced(json, DEFAULT_PATTERN, random_pattern(random));
        json = replaced(json, "[1040,650]",
                        std::string("[") + std::to_string(random.below(4000)) + "," +
                            std::to_string(random.below(3000)) + "]");
        ASSERT_TRUE(a->load(state_stream(json))) << json;
        // first already carries any holding or raising; b loads it in chunks of 1 to 40 bytes and
        // must save the same bytes and report the same parameter values, so a load of saved bytes
        // changes nothing.
        const auto first = a->save();
        ASSERT_TRUE(first);
        auto b = new_instance();
        ASSERT_TRUE(b);
        ASSERT_TRUE(b->load(*first, 1 + random.below(40))) << state_json(*first);
        EXPECT_EQ(b->save(), first) << "round " << round;
        for (const ParamSpec& spec : PARAMS) {
            EXPECT_EQ(b->param_value(pid(spec.id)), a->param_value(pid(spec.id)))
                << spec.id << " in round " << round;
        }
    }
}

// s must be longer than the 8-byte header; at lies in the JSON part, 8 to n - 1. Only the span
// cases rewrite the header to match; the others may leave length and content disagreeing.
std::vector<uint8_t> mutated(std::vector<uint8_t> s, Random& random) {
    const auto set_length = [&s](uint64_t length) {
        for (int i = 0; i < 8; ++i) {
            s[i] = static_cast<uint8_t>(length >> (8 * i));
        }
    };
    // sizeof SPECIAL - 1 leaves out the terminating NUL, so only the listed characters, the two
    // non-ASCII bytes among them, are drawn.
    static const char SPECIAL[] = "{}[],:\"\\ -+.e0119nulltruefalse\x80\xFF";
    const size_t n = s.size();
    const size_t at = 8 + random.below(static_cast<uint32_t>(n - 8));
    switch (random.below(7)) {
        case 0:  // truncated anywhere
            // The new size runs from 0 to n - 1, so the header itself can be cut.
            s.resize(random.below(static_cast<uint32_t>(n)));
            break;
        case 1:  // one byte changed to anything
            s[at] = static_cast<uint8_t>(random.next());
            break;
        case 2:  // one byte changed to a JSON token character
            s[at] = static_cast<uint8_t>(SPECIAL[random.below(sizeof SPECIAL - 1)]);
            break;
        case 3: {  // a span removed, the length kept consistent
            // count lies between 1 and min(40, n - at), so the span never runs past the end: with
            // n at 677 and at at 670, at most 7 bytes.
            const size_t count = 1 + random.below(static_cast<uint32_t>(std::min<size_t>(40, n - at)));
            s.erase(s.begin() + at, s.begin() + at + count);
            set_length(s.size() - 8);
            break;
        }
        case 4: {  // a span repeated, the length kept consistent
            const size_t count = 1 + random.below(static_cast<uint32_t>(std::min<size_t>(40, n - at)));
            const std::vector<uint8_t> span(s.begin() + at, s.begin() + at + count);
            s.insert(s.begin() + at, span.begin(), span.end());
            set_length(s.size() - 8);
            break;
        }
        case 5:  // a length byte changed
            // Any of the eight header bytes may change, usually making the announced length
            // disagree with the bytes present.
            s[random.below(8)] = static_cast<uint8_t>(random.next());
            break;
        default:  // several bytes changed
            for (int k = 0; k < 4; ++k) {
                s[8 + random.below(static_cast<uint32_t>(n - 8))] =
                    static_cast<uint8_t>(SPECIAL[random.below(sizeof SPECIAL - 1)]);
            }
            break;
    }
    return s;
}

TEST(State, FuzzedStreamsNeverHalfApply) {
    const std::string baseline = baseline_json();
    const std::vector<uint8_t> baseline_stream = state_stream(baseline);
    const std::vector<std::vector<uint8_t>> seeds = {baseline_stream,
                                                     state_stream(DEFAULT_STATE_JSON)};
    auto instance = instance_holding(baseline);
    auto checker = new_instance();
    ASSERT_TRUE(instance && checker);
    Random random{0x9E3779B9u};
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        // Even cases damage the baseline stream and odd ones the default's; each load reads 1 to
        // 97 bytes at a time.
        const std::vector<uint8_t> input = mutated(seeds[i % 2], random);
        if (!instance->load(input, 1 + random.below(97))) {
            const auto after = instance->save();
            ASSERT_TRUE(after);
            // A refused load must leave exactly the baseline text behind, since the instance holds
            // the baseline before every load.
            ASSERT_EQ(state_json(*after), baseline) << "a refused load changed the state, case " << i
                                                    << ": " << state_json(input);
            continue;
        }
        ++accepted;
        const auto after = instance->save();
        ASSERT_TRUE(after) << "case " << i;
        const std::string text = state_json(*after);
        // Text holding null carries a non-finite float, which fails a load as a whole, so only
        // null-free output must read back in the checker.
        if (text.find("null") == std::string::npos) {
            EXPECT_TRUE(checker->load(*after)) << "what the plug-in wrote does not read back, case "
                                              << i << ": " << text;
        }
        // Restores the baseline after an accepted load, so the next refused load is again compared
        // against it.
        ASSERT_TRUE(instance->load(baseline_stream));
    }
    // Guards against mutations so harsh that every load is refused and the accepted path never
    // runs.
    EXPECT_GT(accepted, 0) << "some mutations keep the document valid";
}

}  // namespace
}  // namespace hosttest
