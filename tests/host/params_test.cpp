// Parameters as the host sees them: information, values, texts both ways, modulation and the
// events that travel back to the host.

#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>

namespace hosttest {
namespace {

// Walks the table index by index and requires the host-visible information to mirror each row: the
// id is pid of the id text, there is no cookie, and the minimum is always 0 while the maximum
// comes from the row. The value read through that id must equal the default before any event
// arrives. The first index past the table and the largest index must both be refused.
TEST(Params, InformationMatchesTheTable) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->params);
    ASSERT_EQ(instance->param_count(), PARAM_COUNT);
    for (uint32_t i = 0; i < PARAM_COUNT; ++i) {
        const ParamSpec& spec = PARAMS[i];
        const std::optional<clap_param_info_t> info = instance->param_info(i);
        ASSERT_TRUE(info) << spec.id;
        EXPECT_EQ(info->id, pid(spec.id)) << spec.id;
        EXPECT_EQ(info->flags, spec.flags) << spec.id;
        EXPECT_EQ(info->cookie, nullptr) << spec.id;
        EXPECT_STREQ(info->name, spec.name) << spec.id;
        EXPECT_STREQ(info->module, spec.module) << spec.id;
        EXPECT_EQ(info->min_value, 0.0) << spec.id;
        EXPECT_EQ(info->max_value, spec.max) << spec.id;
        EXPECT_NEAR(info->default_value, spec.default_value, 1e-6) << spec.id;
        const std::optional<double> value = instance->param_value(info->id);
        ASSERT_TRUE(value) << spec.id;
        EXPECT_NEAR(*value, spec.default_value, 1e-6) << spec.id << " starts at its default";
    }
    EXPECT_FALSE(instance->param_info(PARAM_COUNT));
    EXPECT_FALSE(instance->param_info(UINT32_MAX));
}

// The two fixed numbers pin pid itself, so a change to how ids are computed fails here first. Each
// id in the loop must be unknown to all three lookups by id; "Mix" differs from a real id only by
// case, so the lookups are case-sensitive.
TEST(Params, IdsAreTheHashOfTheIdText) {
    EXPECT_EQ(pid("mix"), 108124u);
    EXPECT_EQ(pid("source"), 1250977819u);
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const clap_id unknown : {clap_id{0}, clap_id{1}, pid("Mix"), pid("pattern"), CLAP_INVALID_ID}) {
        double value = 0;
        char text[32];
        EXPECT_FALSE(instance->params->get_value(&instance->plugin(), unknown, &value)) << unknown;
        EXPECT_FALSE(instance->params->value_to_text(&instance->plugin(), unknown, 0.5, text, 32))
            << unknown;
        EXPECT_FALSE(instance->params->text_to_value(&instance->plugin(), unknown, "1", &value))
            << unknown;
    }
}

struct TextCase {
    const char* id;
    double value;  // host units
    const char* text;
};

// The cases trace linear mappings: grit prints 60·v − 60 dB, so 51/60 gives −9.0 and 1/60 gives
// −59.0, with 0 printed as Off dB; edge prints 5 + 45·v percent, so 10/45 gives 15 %; output
// prints −12 + 24·v dB, so 0.5 gives 0 dB.
TEST(Params, ValueToText) {
    // Values past either end are held to it (edge 1.5 and −1.0, steps 40), stepped values print
    // one above their index (steps 3 gives 4), enums take the nearest choice (source 0.6 gives
    // MIDI) and tone follows 4 + 60·v², so 0.5 gives 4 + 15 = 19. Notes print a name plus key /
    // 12, so 17 is F1 and 60 is C5. Mix shows a decimal only where needed: 0.125 gives 12.5 % but
    // 0.5 gives 50 %.
    const TextCase cases[] = {
        {"grit", 0.0, "Off dB"},
        {"grit", 51.0 / 60.0, "-9.0 dB"},
        {"grit", 1.0, "0.0 dB"},
        {"grit", 0.9996, "0.0 dB"},  // -0.024 dB rounds to zero, which has no sign
        {"grit", 1.0 / 60.0, "-59.0 dB"},
        {"edge", 10.0 / 45.0, "15 %"},
        {"edge", 0.0, "5 %"},
        {"edge", 1.0, "50 %"},
        {"edge", 1.5, "50 %"},
        {"edge", -1.0, "5 %"},
        {"mix", 0.5, "50 %"},
        {"mix", 0.125, "12.5 %"},
        {"output", 0.0, "-12 dB"},
        {"output", 0.5, "0 dB"},
        {"gate", 0.45, "-42 dB"},
        {"tone", 0.0, "4 \xC3\x97" "f0"},
        {"tone", 1.0, "64 \xC3\x97" "f0"},
        {"tone", 0.5, "19 \xC3\x97" "f0"},
        {"level-jitter", 0.0, "0 dB"},
        {"time-jitter", 0.3, "3 %"},
        {"position", 0.1, "10 %"},
        {"length", 0.0, "2 %"},
        {"steps", 3.0, "4"},
        {"steps", 0.0, "1"},
        {"steps", 15.0, "16"},
        {"steps", 40.0, "16"},
        {"snap", 1.0, "On"},
        {"snap", 0.0, "Off"},
        {"bypass", 1.0, "On"},
        {"bends", 0.0, "Off"},
        {"source", 0.0, "Audio"},
        {"source", 1.0, "MIDI"},
        {"source", 2.0, "Note"},
        {"source", 0.6, "MIDI"},
        {"seed", 0.0, "Same every note"},
        {"seed", 1.0, "Free"},
        {"scale", 0.0, "Off"},
        {"scale", 1.0, "Minor"},
        {"scale", 2.0, "Major"},
        {"scale", 3.0, "Root only"},
        {"note", 17.0, "F1"},
        {"note", 0.0, "C0"},
        {"note", 60.0, "C5"},
        {"note", 18.0, "F#1"},
    };
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const TextCase& c : cases) {
        // value_or turns a refused conversion into a marker that fails the comparison readably
        // instead of throwing on an empty optional.
        EXPECT_EQ(instance->value_to_text(pid(c.id), c.value).value_or("<false>"), c.text)
            << c.id << " at " << c.value;
    }
}

// The last argument is the buffer size: the text is cut to size − 1 characters and still
// terminated, so 4 leaves "-9." and 1 leaves only the terminator.
TEST(Params, ValueToTextRespectsTheBufferSize) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    const clap_id grit = pid("grit");
    EXPECT_EQ(instance->value_to_text(grit, 51.0 / 60.0, 8).value_or("<false>"), "-9.0 dB");
    EXPECT_EQ(instance->value_to_text(grit, 51.0 / 60.0, 4).value_or("<false>"), "-9.");
    EXPECT_EQ(instance->value_to_text(grit, 51.0 / 60.0, 1).value_or("<false>"), "");
    // With a size of 0 a refusal and an empty text both pass, as value_or("") maps them to the
    // same string; only characters written into the buffer would fail.
    const std::string none = instance->value_to_text(grit, 51.0 / 60.0, 0).value_or("");
    EXPECT_EQ(none, "") << "a zero-sized buffer takes nothing";
}

struct ParseCase {
    const char* id;
    const char* text;
    std::optional<double> value;  // host units; none: the text is refused
};

// The accepted cases invert the printing: edge 15 gives (15 − 5) / 45 = 10/45, tone 12 gives √((12
// − 4) / 60) ≈ 0.3651, output +6 dB gives (6 + 12) / 24 = 0.75 and steps 4 gives index 3. Numbers
// past the range are held to it (edge 70, −3 and inf; steps 40 and −2), whereas text that is not a
// number, carries the wrong unit or is empty is refused.
TEST(Params, TextToValue) {
    const double edge15 = 10.0 / 45.0;
    // Surrounding spaces and a repeated % are accepted, fractions of a step are not. Enum names
    // must match case (midi and root are refused), while snap and bypass take On or TRUE in any
    // case and read any other word, such as yes, as off. Notes take flats and lower case, yet C#5
    // and G#9 are refused although C5 parses. Grit refuses both Off and its own printed Off dB.
    const ParseCase cases[] = {
        {"grit", "Off", std::nullopt},
        {"grit", "Off dB", std::nullopt},
        {"grit", "-60", 0.0},
        {"grit", "-9", 51.0 / 60.0},
        {"grit", "-9.0 dB", 51.0 / 60.0},
        {"edge", "15", edge15},
        {"edge", "15 %", edge15},
        {"edge", "  15 %  ", edge15},
        {"edge", "15 % %", edge15},
        {"edge", "1.5e1", edge15},
        {"edge", "70", 1.0},
        {"edge", "-3", 0.0},
        {"edge", "inf", 1.0},
        {"edge", "abc", std::nullopt},
        {"edge", "", std::nullopt},
        {"edge", "15 dB", std::nullopt},
        {"mix", "50", 0.5},
        {"tone", "12 \xC3\x97" "f0", 0.36514837167011072},
        {"tone", "64", 1.0},
        {"output", "+6 dB", 0.75},
        {"steps", "4", 3.0},
        {"steps", " 16 ", 15.0},
        {"steps", "40", 15.0},
        {"steps", "-2", 0.0},
        {"steps", "4.5", std::nullopt},
        {"steps", "four", std::nullopt},
        {"source", "MIDI", 1.0},
        {"source", "midi", std::nullopt},
        {"source", "Note", 2.0},
        {"source", "Audio", 0.0},
        {"seed", "Free", 1.0},
        {"seed", "Same every note", 0.0},
        {"scale", "Root only", 3.0},
        {"scale", "root", std::nullopt},
        {"snap", "yes", 0.0},
        {"snap", "on", 1.0},
        {"snap", "TRUE", 1.0},
        {"snap", "Off", 0.0},
        {"bypass", " On ", 1.0},
        {"note", "F1", 17.0},
        {"note", "F#1", 18.0},
        {"note", "c1", 12.0},
        {"note", "Gb1", 18.0},
        {"note", "gb1", 18.0},
        {"note", "C5", 60.0},
        {"note", "G#9", std::nullopt},
        {"note", "B-1", std::nullopt},
        {"note", "C#5", std::nullopt},
        {"note", "H2", std::nullopt},
        {"mix", "\xFF" "50", std::nullopt},
    };
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const ParseCase& c : cases) {
        const std::optional<double> value = instance->text_to_value(pid(c.id), c.text);
        if (!c.value) {
            EXPECT_FALSE(value) << c.id << " '" << c.text << "' gave " << value.value_or(0);
        } else {
            ASSERT_TRUE(value) << c.id << " '" << c.text << "' was refused";
            EXPECT_NEAR(*value, *c.value, 1e-6) << c.id << " '" << c.text << "'";
        }
    }
}

// Every default must print, and apart from the four ids skipped below, its printed text must parse
// back to within 1e-6 of the default, which fails if the printed precision drops part of a
// default.
TEST(Params, TextsOfEveryDefaultReadBack) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    for (const ParamSpec& spec : PARAMS) {
        const std::optional<std::string> text = instance->value_to_text(pid(spec.id),
                                                                        spec.default_value);
        ASSERT_TRUE(text) << spec.id;
        if (std::string(spec.id) == "grit" || std::string(spec.id) == "snap" ||
            std::string(spec.id) == "bypass" || std::string(spec.id) == "bends") {
            continue;  // "Off dB" and the On / Off texts are not read back by design
        }
        const std::optional<double> back = instance->text_to_value(pid(spec.id), text->c_str());
        ASSERT_TRUE(back) << spec.id << " '" << *text << "'";
        EXPECT_NEAR(*back, spec.default_value, 1e-6) << spec.id << " '" << *text << "'";
    }
}

struct ValueCase {
    const char* name;
    const char* id;
    double value;
    double amount;      // modulation sent after the value; NaN: none
    int32_t note_id;    // of the modulation event
    double expected;    // get_value afterwards
};

// get_value reports the base value plus the modulation, held to the range after the sum: mix 0.5 +
// 0.25 reads 0.75, 0.5 + 0.75 reads 1.0 and 0.5 − 0.75 reads 0.0, while steps 3 + 2 reads 5.
// Modulation for note id 7 still moves the single global value.
TEST(Params, ValuesAndModulationFromTheHost) {
    const double none = std::numeric_limits<double>::quiet_NaN();
    const ValueCase cases[] = {
        {"plain value", "mix", 0.25, none, -1, 0.25},
        {"above the range", "mix", 1.5, none, -1, 1.0},
        {"below the range", "mix", -0.5, none, -1, 0.0},
        {"stepped value", "steps", 7.0, none, -1, 7.0},
        {"stepped above", "steps", 20.0, none, -1, 15.0},
        {"enum", "source", 2.0, none, -1, 2.0},
        {"modulated", "mix", 0.5, 0.25, -1, 0.75},
        {"modulated past the top", "mix", 0.5, 0.75, -1, 1.0},
        {"modulated below zero", "mix", 0.5, -0.75, -1, 0.0},
        {"per-note modulation acts globally", "mix", 0.5, 0.25, 7, 0.75},
        {"stepped modulation", "steps", 3.0, 2.0, -1, 5.0},
    };
    // Each case gets a new instance, since modulation stays in place after later value events and
    // would carry into the next case.
    for (const ValueCase& c : cases) {
        auto instance = new_instance();
        ASSERT_TRUE(instance);
        host::InputEvents events;
        events.param_value(0, pid(c.id), c.value);
        if (!std::isnan(c.amount)) {
            events.param_mod(0, pid(c.id), c.amount, c.note_id);
        }
        instance->flush(&events);
        EXPECT_NEAR(instance->param_value(pid(c.id)).value_or(-1), c.expected, 1e-6) << c.name;
    }
}

// Value 0.5, modulation +0.25, then value 0.2: the reading is 0.2 + 0.25 = 0.45, so the modulation
// outlives the value it was sent against. The saved state keeps only the base value, in percent:
// 0.2 is stored as 20.0.
TEST(Params, ModulationStaysWhileTheValueMovesAndIsNotSaved) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    host::InputEvents events;
    events.param_value(0, pid("mix"), 0.5);
    events.param_mod(0, pid("mix"), 0.25);
    events.param_value(0, pid("mix"), 0.2);
    instance->flush(&events);
    EXPECT_NEAR(instance->param_value(pid("mix")).value_or(-1), 0.45, 1e-6);
    const auto saved = instance->save();
    ASSERT_TRUE(saved);
    EXPECT_NE(state_json(*saved).find(R"("mix":{"f32":20.0})"), std::string::npos)
        << state_json(*saved);
}

// Events placed inside the processed audio are applied as well: output reads 0.25 afterwards, and
// mix, whose default state stores 100 percent, reads 1.0 − 0.5 = 0.5 after its modulation.
TEST(Params, ValuesArriveThroughProcessToo) {
    auto instance = started();
    ASSERT_TRUE(instance);
    host::InputEvents timeline;
    timeline.param_value(100, pid("output"), 0.25);
    timeline.param_mod(700, pid("mix"), -0.5);
    run(*instance, sine(2, 1024, 55.0f), &timeline);
    EXPECT_NEAR(instance->param_value(pid("output")).value_or(-1), 0.25, 1e-6);
    EXPECT_NEAR(instance->param_value(pid("mix")).value_or(-1), 0.5, 1e-6);
}

// Changes the host sends must not come back as output events, neither from flush nor from process,
// and a flush with no input events and no editor changes outputs nothing.
TEST(Params, HostChangesAreNotEchoedBack) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    host::InputEvents events;
    events.param_value(0, pid("edge"), 0.3);
    host::OutputEvents out;
    instance->flush(&events, &out);
    EXPECT_EQ(out.size(), 0u) << "flush";
    instance->flush(nullptr, &out);
    EXPECT_EQ(out.size(), 0u) << "an empty flush without editor changes";

    // Activated for blocks of 1 to 512 frames, so the single 512-frame call below is the largest
    // allowed.
    ASSERT_TRUE(instance->activate(RATE, 1, 512));
    ASSERT_TRUE(instance->start_processing());
    const Audio input = sine(2, 512, 55.0f);
    Audio output = input;
    const float* in[] = {input[0].data(), input[1].data()};
    float* outp[] = {output[0].data(), output[1].data()};
    host::ProcessCall call;
    call.frames = 512;
    call.channels = 2;
    call.inputs = in;
    call.outputs = outp;
    // The same events are sent again inside process, so the echo check covers both paths with the
    // same change.
    call.events = &events;
    call.out_events = &out;
    EXPECT_EQ(instance->process(call), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(out.size(), 0u) << "process";
}

// A value change is announced to the editor through a main-thread task: at once on the main
// thread, through request_callback from the audio thread.
TEST(Params, AutomationDuringPlaybackAsksForTheMainThread) {
    auto instance = started();
    ASSERT_TRUE(instance);
    const int before = instance->record().request_callback.load();
    host::InputEvents timeline;
    timeline.param_value(10, pid("mix"), 0.3);
    run(*instance, sine(2, 512, 55.0f), &timeline);
    EXPECT_GT(instance->record().request_callback.load(), before);
    instance->run_main_thread_callbacks();

    auto idle = new_instance();
    ASSERT_TRUE(idle);
    host::InputEvents events;
    events.param_value(0, pid("mix"), 0.3);
    idle->flush(&events);
    EXPECT_EQ(idle->record().request_callback.load(), 0) << "main-thread flush runs it at once";
}

}  // namespace
}  // namespace hosttest
