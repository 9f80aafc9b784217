// What a careless or busy host hands the plug-in: buffers that do not match the ports, events that
// are malformed or aimed at nothing, and state loads from the main thread while the audio thread
// is processing.

#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace hosttest {
namespace {

// FRAMES must stay a whole multiple of BLOCK (12288 = 24 × 512), because the render loop always
// hands the plug-in BLOCK frames from each start offset.
constexpr uint32_t FRAMES = 12288;
constexpr uint32_t BLOCK = 512;

// Renders the stereo layout with the host's buffers shaped by `inputs` (channels of the input
// port; 0 with `no_input_port` gives no input buffer at all) and separate stereo outputs.
Audio render_with_inputs(const Audio& input, uint32_t inputs, bool no_input_port) {
    // An instance that does not start yields an empty Audio, which the caller's comparison then
    // reports, instead of the test stopping here.
    auto instance = started();
    if (!instance) {
        return {};
    }
    // The outputs are filled with 0.25 first, so a channel the plug-in leaves unwritten differs
    // from the expected render.
    Audio output = constant(2, FRAMES, 0.25f);
    for (uint32_t start = 0; start < FRAMES; start += BLOCK) {
        // Both input pointers are set even when `inputs` is 0 or 1; channel_count alone decides
        // how many of them the plug-in may read.
        const float* in[] = {input[0].data() + start, input[1].data() + start};
        float* out[] = {output[0].data() + start, output[1].data() + start};
        clap_audio_buffer_t in_buffer{};
        in_buffer.data32 = const_cast<float**>(in);
        in_buffer.channel_count = inputs;
        clap_audio_buffer_t out_buffer{};
        out_buffer.data32 = out;
        out_buffer.channel_count = 2;
        host::InputEvents events;
        clap_process_t process{};
        // steady_time runs as a sample clock: each block's time is its first frame.
        process.steady_time = start;
        process.frames_count = BLOCK;
        process.audio_inputs = no_input_port ? nullptr : &in_buffer;
        process.audio_inputs_count = no_input_port ? 0 : 1;
        process.audio_outputs = &out_buffer;
        process.audio_outputs_count = 1;
        process.in_events = events.clap();
        host::OutputEvents out_events;
        process.out_events = out_events.clap();
        const clap_plugin_t& p = instance->plugin();
        // The host marks this thread as the audio thread only around the process call, as a host
        // would.
        instance->host().set_audio_role(true);
        // The block's start is streamed with a failure so that the failing block is named.
        EXPECT_NE(p.process(&p, &process), CLAP_PROCESS_ERROR) << start;
        instance->host().set_audio_role(false);
    }
    return output;
}

TEST(Boundary, OutputChannelsWithoutAnInputChannelStartSilent) {
    const Audio input = sine(2, FRAMES, 55.0f);
    // With one input channel, the expected render is the left channel with silence on the right.
    const Audio left_only = {input[0], std::vector<float>(FRAMES, 0.0f)};
    const Audio silence = constant(2, FRAMES, 0.0f);
    // Each expectation is a fresh instance run with ordinary stereo buffers through `run`, so
    // every shaped-buffer render is compared with a well-formed one.
    auto expected = [](const Audio& in) {
        auto instance = started();
        return instance ? run(*instance, in) : Audio{};
    };
    // A first difference of SIZE_MAX is what each comparison requires for outputs that match.
    EXPECT_EQ(first_difference(render_with_inputs(input, 2, false), expected(input)), SIZE_MAX)
        << "two separate stereo buffers";
    EXPECT_EQ(first_difference(render_with_inputs(input, 1, false), expected(left_only)), SIZE_MAX)
        << "one input channel";
    EXPECT_EQ(first_difference(render_with_inputs(input, 0, false), expected(silence)), SIZE_MAX)
        << "no input channel";
    EXPECT_EQ(first_difference(render_with_inputs(input, 0, true), expected(silence)), SIZE_MAX)
        << "no input port";
}

TEST(Boundary, MalformedAndStrayEventsAreIgnored) {
    const Audio input = sine(2, FRAMES, 55.0f);
    auto render = [&](void (*add)(host::InputEvents&)) {
        // Source 1.0 is the setting the output hash test uses for its MIDI-source case, so any
        // note event that got through would change the output.
        auto instance = started({{"source", 1.0}});
        if (!instance) {
            return Audio{};
        }
        host::InputEvents timeline;
        add(timeline);
        return run(*instance, input, &timeline);
    };
    // The render with no events is the reference that every malformed or stray case must match
    // sample for sample.
    const Audio nothing = render([](host::InputEvents&) {});
    const struct {
        const char* name;
        void (*add)(host::InputEvents&);
    } cases[] = {
        {"note-on shorter than a note event", [](host::InputEvents& e) {
             clap_event_note_t note{};
             // The header's size covers only the header, so the key and velocity past it must not
             // be read as a note.
             note.header = {sizeof(clap_event_header_t), 100, CLAP_CORE_EVENT_SPACE_ID,
                            CLAP_EVENT_NOTE_ON, 0};
             note.key = 33;
             note.velocity = 1.0;
             e.push(note.header);
         }},
        {"MIDI event shorter than its type", [](host::InputEvents& e) {
             clap_event_midi_t midi{};
             midi.header = {sizeof(clap_event_header_t), 100, CLAP_CORE_EVENT_SPACE_ID,
                            CLAP_EVENT_MIDI, 0};
             midi.data[0] = 0x90;
             midi.data[1] = 33;
             midi.data[2] = 100;
             e.push(midi.header);
         }},
        {"note-on with a negative key", [](host::InputEvents& e) { e.note_on(100, -1, 1.0); }},
        {"note-on with a key above 127", [](host::InputEvents& e) { e.note_on(100, 300, 1.0); }},
        {"value for an unknown parameter", [](host::InputEvents& e) { e.param_value(100, 12345, 1.0); }},
        {"modulation of an unknown parameter", [](host::InputEvents& e) { e.param_mod(100, 12345, 1.0); }},
        {"unknown core event type", [](host::InputEvents& e) {
             clap_event_note_t note{};
             // Unlike the first case, this header is full-sized and well-formed; only its event
             // type is unknown.
             note.header = {sizeof note, 100, CLAP_CORE_EVENT_SPACE_ID, 99, 0};
             e.push(note.header);
         }},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(first_difference(render(c.add), nothing), SIZE_MAX) << c.name;
    }
}

TEST(Boundary, ProcessWithoutAnyBufferDoesNotCrash) {
    auto instance = started();
    ASSERT_TRUE(instance);
    clap_process_t process{};
    // No audio buffers and zero port counts; only the frame count and the event lists are given.
    process.frames_count = BLOCK;
    host::InputEvents events;
    host::OutputEvents out_events;
    process.in_events = events.clap();
    process.out_events = out_events.clap();
    const clap_plugin_t& p = instance->plugin();
    instance->host().set_audio_role(true);
    p.process(&p, &process);
    instance->host().set_audio_role(false);
    // A normal render afterwards shows the instance still processes after the bare call.
    run(*instance, sine(2, BLOCK, 55.0f));
}

TEST(Boundary, AutomationFloodWithoutMainThreadCallbacks) {
    auto instance = started();
    ASSERT_TRUE(instance);
    host::InputEvents timeline;
    // Six thousand values, four per sample over frames 0 to 1499, cycling mix from 0 to 0.99; the
    // value at frame 2000 comes last and must be the one that remains.
    for (uint32_t i = 0; i < 6000; ++i) {
        timeline.param_value(i / 4, pid("mix"), (i % 100) / 100.0);
    }
    timeline.param_value(2000, pid("mix"), 0.42);
    run(*instance, sine(2, 2048, 55.0f), &timeline, {2048, true});
    // During processing, the plug-in must ask the host for a main-thread callback.
    EXPECT_GT(instance->record().request_callback.load(), 0);
    instance->run_main_thread_callbacks();
    // Only after the callbacks run must the host-visible value be the last automated one, 0.42.
    EXPECT_NEAR(instance->param_value(pid("mix")).value_or(-1), 0.42, 1e-6);
    run(*instance, sine(2, 2048, 55.0f));
}

TEST(Threads, StateLoadsAndQueriesWhileAnotherThreadProcesses) {
    auto instance = started();
    ASSERT_TRUE(instance);
    // The two states differ only in mix, 100 against 30.
    const std::string other_json = replaced(std::string(DEFAULT_STATE_JSON),
                                            R"("mix":{"f32":100.0})", R"("mix":{"f32":30.0})");
    const std::vector<uint8_t> states[] = {state_stream(DEFAULT_STATE_JSON),
                                           state_stream(other_json)};
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        const Audio input = sine(2, BLOCK, 55.0f);
        Audio output = input;
        host::InputEvents events;
        events.note_on(10, 33, 1.0);
        events.param_value(20, pid("steps"), 5.0);
        const float* in[] = {input[0].data(), input[1].data()};
        float* out[] = {output[0].data(), output[1].data()};
        host::ProcessCall call;
        call.frames = BLOCK;
        call.channels = 2;
        call.inputs = in;
        call.outputs = out;
        call.events = &events;
        host::OutputEvents out_events;
        call.out_events = &out_events;
        // The audio thread keeps processing until it is told to stop and has done at least 50
        // blocks, which the final check relies on.
        while (!stop.load() || blocks.load() < 50) {
            // Output events are cleared each block so they do not pile up over the run.
            out_events.clear();
            instance->process(call);
            ++blocks;
        }
    });
    // The loads alternate between the two states, so the last one, i = 119, loads the state with
    // mix at 30, which the check after the join expects.
    for (int i = 0; i < 120; ++i) {
        EXPECT_TRUE(instance->load(states[i % 2])) << i;
        EXPECT_TRUE(instance->param_value(pid("mix")));
        EXPECT_TRUE(instance->value_to_text(pid("grit"), 0.5));
        EXPECT_TRUE(instance->save());
        instance->run_main_thread_callbacks();
    }
    stop = true;
    audio.join();
    instance->run_main_thread_callbacks();
    const auto saved = instance->save();
    ASSERT_TRUE(saved);
    EXPECT_NE(state_json(*saved).find(R"("mix":{"f32":30.0})"), std::string::npos);
    EXPECT_GE(blocks.load(), 50);
}

}  // namespace
}  // namespace hosttest
