// Activation, latency, processing and state loads as a host drives them; behaviour is observed
// through the audio that comes out, compared between instances that differ in one respect.

#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace hosttest {
namespace {

// 55 Hz matches the sine most tests feed in, so the followed note and the input agree.
constexpr int16_t KEY = 33;  // A1, 55 Hz

uint32_t latency_of(host::Instance& instance) {
    return instance.latency->get(&instance.plugin());
}

// A default state with one piece of text swapped, for loads that differ in a single value.
std::string state_with(std::string_view from, std::string_view to) {
    return replaced(std::string(DEFAULT_STATE_JSON), from, to);
}

// Edge is stored in percent: 15 is its default, 500 lies past the range and 50 is the top a loaded
// value is held to.
const std::string_view EDGE_DEFAULT = R"("edge":{"f32":15.0})";
const std::string_view EDGE_BEYOND = R"("edge":{"f32":500.0})";
const std::string_view EDGE_HELD = R"("edge":{"f32":50.0})";

// latency_changed counts announcements. The first activation at RATE announces once, inside
// activate; a second at the same rate announces nothing; 44100 Hz gives another latency and
// another announcement, and returning to RATE a third. Loads at the same rate, during processing
// or after deactivation, announce nothing and ask for no restart.
TEST(Latency, ReportedAt48kAndAnnouncedOnlyWhenItChanges) {
    auto instance = new_instance();
    ASSERT_TRUE(instance && instance->latency);
    auto& record = instance->record();
    ASSERT_TRUE(instance->activate(RATE, 1, 512));
    EXPECT_EQ(latency_of(*instance), LATENCY_48K);
    EXPECT_EQ(record.latency_changed.load(), 1);
    EXPECT_EQ(record.latency_changed_outside_activate.load(), 0);

    instance->deactivate();
    ASSERT_TRUE(instance->activate(RATE, 1, 512));
    EXPECT_EQ(record.latency_changed.load(), 1) << "same rate, same latency";

    instance->deactivate();
    ASSERT_TRUE(instance->activate(44100.0, 1, 512));
    EXPECT_NE(latency_of(*instance), LATENCY_48K);
    EXPECT_EQ(record.latency_changed.load(), 2) << "44100 Hz";

    instance->deactivate();
    ASSERT_TRUE(instance->activate(RATE, 1, 512));
    EXPECT_EQ(latency_of(*instance), LATENCY_48K);
    EXPECT_EQ(record.latency_changed.load(), 3) << "back at 48000 Hz";

    ASSERT_TRUE(instance->start_processing());
    run(*instance, sine(2, 2048, 55.0f));
    ASSERT_TRUE(instance->load(state_stream(DEFAULT_STATE_JSON))) << "load while processing";
    // Runs any task the load queued, so an announcement made there would be counted.
    instance->run_main_thread_callbacks();
    EXPECT_EQ(latency_of(*instance), LATENCY_48K);
    EXPECT_EQ(record.latency_changed.load(), 3) << "a load at the same rate announces nothing";
    EXPECT_EQ(record.request_restart.load(), 0);
    instance->stop_processing();
    instance->deactivate();
    ASSERT_TRUE(instance->load(state_stream(DEFAULT_STATE_JSON))) << "load after deactivation";
    instance->run_main_thread_callbacks();
    EXPECT_EQ(record.latency_changed.load(), 3);
    EXPECT_EQ(record.request_restart.load(), 0);
}

// Rates from 8000 to 768000 Hz, both ends included, are accepted; 7999, 768001, zero, negative,
// NaN and infinite rates are refused, and a refusal reports latency 0 and announces nothing.
TEST(Activation, AcceptsOnlySupportedSampleRates) {
    const struct {
        double rate;
        bool ok;
    } cases[] = {
        {7000.0, false},  {7999.0, false}, {8000.0, true},   {44100.0, true},
        {768000.0, true}, {768001.0, false}, {0.0, false},   {-48000.0, false},
        {std::numeric_limits<double>::quiet_NaN(), false},
        {std::numeric_limits<double>::infinity(), false},
    };
    for (const auto& c : cases) {
        auto instance = new_instance();
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->activate(c.rate, 1, 256), c.ok) << c.rate;
        if (!c.ok) {
            EXPECT_EQ(latency_of(*instance), 0u) << c.rate;
            EXPECT_EQ(instance->record().latency_changed.load(), 0) << c.rate;
        }
    }
}

// A refused activation with no earlier success leaves the instance loadable. After a working
// session at RATE, a refused activation keeps the previous latency and announcement count, a load
// re-initialises with that last good configuration, and activation at RATE still works.
TEST(Activation, AFailedActivationKeepsThePreviousEngine) {
    auto instance = new_instance();
    ASSERT_TRUE(instance);
    EXPECT_FALSE(instance->activate(7000.0, 1, 512));
    EXPECT_TRUE(instance->load(state_stream(DEFAULT_STATE_JSON))) << "never activated";

    ASSERT_TRUE(instance->activate(RATE, 1, 512));
    ASSERT_TRUE(instance->start_processing());
    run(*instance, sine(2, 4096, 55.0f));
    instance->stop_processing();
    instance->deactivate();
    EXPECT_FALSE(instance->activate(7000.0, 1, 512));
    EXPECT_EQ(latency_of(*instance), LATENCY_48K);
    EXPECT_EQ(instance->record().latency_changed.load(), 1);
    EXPECT_TRUE(instance->load(state_stream(DEFAULT_STATE_JSON)))
        << "the re-initialisation after a load uses the last successful configuration";
    EXPECT_TRUE(instance->activate(RATE, 1, 512));
}

// A stored value the engine would refuse is held to its parameter's range, so the load succeeds
// whatever the instance went through before, and the engine re-initialised by it runs.
TEST(StateLoad, ValuesBeyondTheRangeLoadInEveryHistory) {
    // The default state with edge at 500 percent, past its range.
    const std::string beyond = state_with(EDGE_DEFAULT, EDGE_BEYOND);
    enum History { Fresh, ActivatedThenDeactivated, Processing };
    const struct {
        const char* name;
        History history;
    } cases[] = {
        {"never activated", Fresh},
        {"activated, then deactivated", ActivatedThenDeactivated},
        {"processing", Processing},
    };
    for (const auto& c : cases) {
        auto instance = new_instance();
        ASSERT_TRUE(instance);
        // Every history but Fresh processes 1024 frames first; the deactivated one is then stopped
        // and deactivated, the processing one is left running.
        if (c.history != Fresh) {
            ASSERT_TRUE(instance->activate(RATE, 1, 512));
            ASSERT_TRUE(instance->start_processing());
            run(*instance, sine(2, 1024, 55.0f));
            if (c.history == ActivatedThenDeactivated) {
                instance->stop_processing();
                instance->deactivate();
            }
        }
        EXPECT_TRUE(instance->load(state_stream(beyond))) << c.name;
        const auto saved = instance->save();
        ASSERT_TRUE(saved);
        // The save shows 50, the top of edge, not the 500 that was loaded.
        EXPECT_NE(state_json(*saved).find(EDGE_HELD), std::string::npos)
            << c.name << ": the value is held to the range";
        // The processing instance is still started; the others must activate and start before the
        // run that shows the re-initialised engine processes.
        if (c.history != Processing) {
            ASSERT_TRUE(instance->activate(RATE, 1, 512)) << c.name;
            ASSERT_TRUE(instance->start_processing()) << c.name;
        }
        run(*instance, sine(2, 1024, 55.0f));
    }
}

// An instance that has processed other audio and then loads a state must continue exactly like a
// new instance that loaded the same state before activation, so the load leaves nothing of the
// warm-up behind.
TEST(StateLoad, WhileProcessingRestartsTheEngineFromTheLoadedState) {
    // The loaded state differs from the default in two values: mix 60 instead of 100 percent and
    // source note instead of audio.
    const std::string loaded = replaced(state_with(R"("mix":{"f32":100.0})", R"("mix":{"f32":60.0})"),
                                        R"("source":{"string":"audio"})", R"("source":{"string":"note"})");
    const Audio warm_up = sine(2, 6000, 80.0f, 0.3f);
    const Audio input = sine(2, 12000, 55.0f);

    auto playing = started();
    ASSERT_TRUE(playing);
    run(*playing, warm_up);
    ASSERT_TRUE(playing->load(state_stream(loaded)));
    const Audio after_load = run(*playing, input);

    auto fresh = new_instance();
    ASSERT_TRUE(fresh);
    ASSERT_TRUE(fresh->load(state_stream(loaded)));
    ASSERT_TRUE(fresh->activate(RATE, 1, 4096));
    ASSERT_TRUE(fresh->start_processing());
    // SIZE_MAX from first_difference means no sample differs.
    EXPECT_EQ(first_difference(after_load, run(*fresh, input)), SIZE_MAX);
}

// A reference instance processes the input from the start; reset after a warm-up, and stop then
// start after a warm-up, must each give that output sample for sample.
TEST(Processing, ResetAndRestartBehaveLikeAFreshStart) {
    const Audio warm_up = sine(2, 7000, 70.0f, 0.4f);
    const Audio input = sine(2, 10000, 55.0f);
    auto reference = started();
    ASSERT_TRUE(reference);
    const Audio expected = run(*reference, input);

    auto reset = started();
    ASSERT_TRUE(reset);
    run(*reset, warm_up);
    reset->reset();
    EXPECT_EQ(first_difference(run(*reset, input), expected), SIZE_MAX) << "reset";

    auto restarted = started();
    ASSERT_TRUE(restarted);
    run(*restarted, warm_up);
    restarted->stop_processing();
    ASSERT_TRUE(restarted->start_processing());
    EXPECT_EQ(first_difference(run(*restarted, input), expected), SIZE_MAX) << "stop and start";
}

// With bypass on, each output frame i is input frame i − latency and the first latency frames are
// silent, so of the 12000 input frames only the first 12000 − latency appear.
TEST(Processing, BypassedOutputIsTheInputDelayedByTheReportedLatency) {
    auto instance = started({{"bypass", 1.0}});
    ASSERT_TRUE(instance);
    const uint32_t latency = latency_of(*instance);
    ASSERT_EQ(latency, LATENCY_48K);
    const Audio input = sine(2, 12000, 61.0f, 0.7f);
    const Audio output = run(*instance, input);
    for (uint32_t c = 0; c < 2; ++c) {
        for (size_t i = 0; i < output[c].size(); ++i) {
            const float expected = i >= latency ? input[c][i - latency] : 0.0f;
            ASSERT_NEAR(output[c][i], expected, 1e-6) << "channel " << c << " frame " << i;
        }
    }
}

// Note events from both dialects, with the MIDI source so that the followed note is the played one.
using NoteScript = void (*)(host::InputEvents&);

// A CLAP note-on for KEY at sample 1000 with velocity 0.8; clap_on_off adds its note-off at 6000.
void clap_on(host::InputEvents& e) { e.note_on(1000, KEY, 0.8); }
void clap_on_off(host::InputEvents& e) { clap_on(e); e.note_off(6000, KEY); }

// Renders 16384 frames of the 55 Hz sine with source set to 1, MIDI, so the played key is the
// followed note; an empty result means the instance did not start.
Audio render_notes(NoteScript script) {
    auto instance = started({{"source", 1.0}});
    if (!instance) {
        return {};
    }
    host::InputEvents timeline;
    script(timeline);
    return run(*instance, sine(2, 16384, 55.0f), &timeline);
}

// Each other way of ending the note at sample 6000 must give the reference output exactly.
TEST(Notes, EveryKindOfNoteEndIsANoteOff) {
    const Audio reference = render_notes(clap_on_off);
    ASSERT_FALSE(reference.empty());
    const struct {
        const char* name;
        NoteScript script;
    } same[] = {
        {"note-on with velocity 0", [](host::InputEvents& e) { clap_on(e); e.note_on(6000, KEY, 0.0); }},
        {"choke", [](host::InputEvents& e) { clap_on(e); e.note_choke(6000, KEY); }},
        {"MIDI note off", [](host::InputEvents& e) { clap_on(e); e.midi(6000, 0x80, KEY, 64); }},
        {"MIDI note-on with velocity 0", [](host::InputEvents& e) { clap_on(e); e.midi(6000, 0x90, KEY, 0); }},
        {"MIDI note on and off", [](host::InputEvents& e) {
             // The MIDI note-on at velocity 100 still matches the CLAP note at 0.8, and the next
             // case uses velocity 1 on another channel, so these velocities and channels leave the
             // output unchanged.
             e.midi(1000, 0x90, KEY, 100);
             e.midi(6000, 0x80, KEY, 0);
         }},
        {"MIDI on another channel", [](host::InputEvents& e) {
             e.midi(1000, 0x95, KEY, 1);
             e.midi(6000, 0x85, KEY, 0);
         }},
    };
    for (const auto& c : same) {
        EXPECT_EQ(first_difference(render_notes(c.script), reference), SIZE_MAX) << c.name;
    }
}

// Sysex, a controller, pitch bend, both pressures and a note-on outside the core event space all
// leave the output as the plain note on and off gives it.
TEST(Notes, OtherEventsAreIgnored) {
    static const uint8_t sysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    const Audio reference = render_notes(clap_on_off);
    const Audio with_others = render_notes([](host::InputEvents& e) {
        clap_on_off(e);
        e.midi_sysex(2000, sysex, sizeof sysex);
        e.midi(2500, 0xB0, 1, 100);     // controller
        e.midi(3000, 0xE0, 0, 90);      // pitch bend
        e.midi(3500, 0xA0, KEY, 30);    // polyphonic key pressure
        e.midi(3600, 0xD0, 40, 0);      // channel pressure
        clap_event_note_t foreign{};
        // The header fields are size, time, space id, type and flags; space id 1 is not the core
        // space 0.
        foreign.header = {sizeof foreign, 4000, 1, CLAP_EVENT_NOTE_ON, 0};
        foreign.key = 40;
        foreign.velocity = 1.0;
        foreign.channel = 0;
        e.push(foreign.header);  // not the core event space
    });
    EXPECT_EQ(first_difference(with_others, reference), SIZE_MAX);
}

// Each change must move the first differing sample to at least 3224 samples past the listed one:
// 1000 for a moved or missing note-on, 6000 for a moved or missing note-off.
TEST(Notes, WhenANoteActsIsTheSampleItIsPlacedAt) {
    const Audio reference = render_notes(clap_on_off);
    const struct {
        const char* name;
        NoteScript script;
        size_t earliest_difference;
    } differ[] = {
        {"no note off", clap_on, 6000},
        {"note off one sample later", [](host::InputEvents& e) { clap_on(e); e.note_off(6001, KEY); }, 6000},
        {"note on one sample later", [](host::InputEvents& e) {
             e.note_on(1001, KEY, 0.8);
             e.note_off(6000, KEY);
         }, 1000},
        {"no note", [](host::InputEvents&) {}, 1000},
    };
    for (const auto& c : differ) {
        const size_t first = first_difference(render_notes(c.script), reference);
        EXPECT_NE(first, SIZE_MAX) << c.name;
        EXPECT_GE(first, c.earliest_difference + 3224) << c.name << ": notes are delayed with the audio";
    }
}

// The same events run in blocks of 4096, 512, 100, 64 and 1 frames, and every output must equal
// the first; a note-off and a new note-on share sample 5000, the second note ends by MIDI and a
// third begins at 10240.
TEST(Notes, OutputDoesNotDependOnTheBlockSize) {
    NoteScript script = [](host::InputEvents& e) {
        e.note_on(1000, KEY, 1.0);
        e.note_off(5000, KEY);
        e.note_on(5000, KEY + 3, 1.0);
        e.midi(9999, 0x80, KEY + 3, 0);
        e.note_on(10240, KEY, 0.5);
    };
    const Audio input = sine(2, 16384, 55.0f);
    Audio reference;
    for (const uint32_t block : {4096u, 512u, 100u, 64u, 1u}) {
        auto instance = started({{"source", 1.0}});
        ASSERT_TRUE(instance);
        host::InputEvents timeline;
        script(timeline);
        // The flag after the block size selects in-place buffers, as in the Buffers tests.
        const Audio output = run(*instance, input, &timeline, {block, true});
        if (reference.empty()) {
            reference = output;
        } else {
            EXPECT_EQ(first_difference(output, reference), SIZE_MAX) << "blocks of " << block;
        }
    }
}

// Processes `blocks` blocks of 512 frames of a 55 Hz sine; `events_for` adds the events of block
// k, and `split_at` (when not 0) lets the host itself cut block `split_block` in two there.
struct BlockPlan {
    void (*events_for)(uint32_t block, host::InputEvents& events) = nullptr;
    // split_block 0 is harmless by default, since split_at 0 disables splitting.
    uint32_t split_block = 0;
    uint32_t split_at = 0;
};

// The buffer starts as the input sine and every call uses it for both input and output, so it ends
// holding the processed audio; an empty result means the instance did not start.
Audio render_blocks(const BlockPlan& plan, uint32_t blocks = 14, uint32_t channels = 2) {
    auto instance = started({}, channels);
    if (!instance) {
        return {};
    }
    Audio output = sine(channels, size_t{blocks} * 512, 55.0f);
    std::vector<float*> ptrs(channels);
    auto process = [&](size_t start, uint32_t frames, const host::InputEvents& events) {
        for (uint32_t c = 0; c < channels; ++c) {
            ptrs[c] = output[c].data() + start;
        }
        host::ProcessCall call;
        call.frames = frames;
        call.channels = channels;
        call.inputs = ptrs.data();
        call.outputs = ptrs.data();
        call.events = &events;
        EXPECT_EQ(instance->process(call), CLAP_PROCESS_CONTINUE);
    };
    for (uint32_t k = 0; k < blocks; ++k) {
        const size_t start = size_t{k} * 512;
        host::InputEvents events;
        if (plan.events_for != nullptr) {
            plan.events_for(k, events);
        }
        if (plan.split_at == 0 || k != plan.split_block) {
            process(start, 512, events);
            continue;
        }
        host::InputEvents first, second;
        // Events before split_at go to the first part unchanged; the rest go to the second part
        // through push_shifted with split_at, since that part's frames begin split_at later.
        for (uint32_t i = 0; i < events.size(); ++i) {
            if (events.get(i)->time < plan.split_at) {
                first.push(*events.get(i));
            } else {
                push_shifted(second, *events.get(i), plan.split_at);
            }
        }
        process(start, plan.split_at, first);
        process(start + plan.split_at, 512 - plan.split_at, second);
    }
    return output;
}

constexpr uint32_t BLOCK_K = 10;  // well past the latency, so changes show at once
// Block 10 starts at frame 5120.
constexpr size_t BLOCK_K_START = size_t{BLOCK_K} * 512;

// A value at sample 300 of block 10 must give the same output as one at sample 0: parameter events
// act from the start of their block, so the output first differs at 5120.
TEST(Blocks, ParameterEventsTakeEffectFromTheStartOfTheirBlock) {
    const Audio at_start = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) e.param_value(0, pid("output"), 0.25);
    }});
    const Audio mid_block = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) e.param_value(300, pid("output"), 0.25);
    }});
    const Audio unchanged = render_blocks({});
    EXPECT_EQ(first_difference(mid_block, at_start), SIZE_MAX) << "blocks are not split at parameters";
    EXPECT_EQ(first_difference(mid_block, unchanged), BLOCK_K_START);
}

// A transport event at 256 cuts block 10 in two: the value at 300 acts from 5120 + 256 = 5376,
// exactly as when the host itself calls process for 256 and then 256 frames. A transport event at
// 0 cuts nothing, so the change shows at 5120 again.
TEST(Blocks, ATransportEventSplitsTheBlock) {
    auto with_transport = [](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) {
            e.transport(256);
            e.param_value(300, pid("output"), 0.25);
        }
    };
    const Audio split_by_transport = render_blocks({with_transport});
    const Audio split_by_host = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) e.param_value(300, pid("output"), 0.25);
    }, BLOCK_K, 256});
    const Audio unchanged = render_blocks({});
    EXPECT_EQ(first_difference(split_by_transport, unchanged), BLOCK_K_START + 256);
    EXPECT_EQ(first_difference(split_by_transport, split_by_host), SIZE_MAX)
        << "the two parts are processed as two blocks";
    const Audio transport_at_start = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) {
            e.transport(0);
            e.param_value(300, pid("output"), 0.25);
        }
    }});
    EXPECT_EQ(first_difference(transport_at_start, unchanged), BLOCK_K_START);
}

// A host may list a note at the sample of a transport event before that event: the note belongs
// to the part that starts there and must neither be lost nor act early.
TEST(Blocks, ANoteListedBeforeATransportEventAtItsSampleIsPlayedThere) {
    constexpr uint32_t kBlocks = 24;  // the note is heard a latency after block K
    const Audio before_transport = render_blocks({[](uint32_t k, host::InputEvents& e) {
        // Source is set to MIDI in the first block so the played key is followed.
        if (k == 0) e.param_value(0, pid("source"), 1.0);
        if (k == BLOCK_K) {
            e.note_on(256, KEY, 1.0);
            e.transport(256);
        }
    }}, kBlocks);
    const Audio without_transport = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == 0) e.param_value(0, pid("source"), 1.0);
        if (k == BLOCK_K) e.note_on(256, KEY, 1.0);
    }}, kBlocks);
    const Audio no_note = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == 0) e.param_value(0, pid("source"), 1.0);
    }}, kBlocks);
    // First checks that the note changes the output within 24 blocks, so the comparison below
    // cannot pass merely because nothing is heard.
    ASSERT_NE(first_difference(without_transport, no_note), SIZE_MAX) << "the note is heard";
    EXPECT_EQ(first_difference(before_transport, without_transport), SIZE_MAX);
}

// A note at 700 in a 512-frame block must act as one at 511, the block's last sample.
TEST(Blocks, EventTimesBeyondTheBlockActOnItsLastSample) {
    const Audio clamped = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) e.note_on(700, KEY, 1.0);
    }});
    const Audio last = render_blocks({[](uint32_t k, host::InputEvents& e) {
        if (k == BLOCK_K) e.note_on(511, KEY, 1.0);
    }});
    EXPECT_EQ(first_difference(clamped, last), SIZE_MAX);
}

// A zero-frame call carrying a note-on must succeed and drop the note: the audio that follows
// equals that of an instance that never had the call.
TEST(Blocks, AnEmptyBlockIsAcceptedAndItsNotesAreNotPlayed) {
    const Audio input = sine(2, 12000, 55.0f);
    auto reference = started({{"source", 1.0}});
    ASSERT_TRUE(reference);
    const Audio expected = run(*reference, input);

    auto instance = started({{"source", 1.0}});
    ASSERT_TRUE(instance);
    host::InputEvents events;
    events.note_on(0, KEY, 1.0);
    float dummy = 0.0f;
    float* ptrs[] = {&dummy, &dummy};
    host::ProcessCall call;
    call.frames = 0;
    call.channels = 2;
    call.inputs = ptrs;
    call.outputs = ptrs;
    call.events = &events;
    EXPECT_EQ(instance->process(call), CLAP_PROCESS_CONTINUE);
    EXPECT_EQ(first_difference(run(*instance, input), expected), SIZE_MAX);
}

// The same input run in place and through separate buffers must give identical output, and the
// separate run must leave the input untouched.
TEST(Buffers, InPlaceAndSeparateBuffersGiveTheSameOutput) {
    const Audio input = sine(2, 10000, 55.0f);
    auto in_place = started();
    auto separate = started();
    ASSERT_TRUE(in_place && separate);
    const Audio expected = run(*in_place, input, nullptr, {512, true});
    const Audio copy = input;
    EXPECT_EQ(first_difference(run(*separate, input, nullptr, {512, false}), expected), SIZE_MAX);
    EXPECT_EQ(first_difference(input, copy), SIZE_MAX) << "the input buffers are left alone";
}

// A mono instance must give exactly the left channel of a stereo one fed the same signal on both
// channels, and that stereo one must give equal channels.
TEST(Buffers, MonoLayoutProcessesOneChannelLikeStereoWithEqualChannels) {
    auto mono = started({}, 1);
    auto stereo = started({}, 2);
    ASSERT_TRUE(mono && stereo);
    const Audio input = sine(1, 12000, 55.0f);
    const Audio mono_out = run(*mono, input);
    const Audio stereo_out = run(*stereo, Audio{input[0], input[0]});
    ASSERT_EQ(mono_out.size(), 1u);
    EXPECT_EQ(first_difference(mono_out, Audio{stereo_out[0]}), SIZE_MAX);
    EXPECT_EQ(first_difference(Audio{stereo_out[1]}, Audio{stereo_out[0]}), SIZE_MAX);
}

}  // namespace
}  // namespace hosttest
