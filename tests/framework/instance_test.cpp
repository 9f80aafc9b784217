/*
 * Tests fw::Instance, the CLAP-facing wrapper, against a FakePlugin that records each process call
 * and a Host that counts the notices it gets. Fixture builds the instance, then binds the plugin
 * that the kInfo factory created, and drives instance.process() over fixed 64-frame buffers. The
 * tests check part splitting, flush-to-zero, input copying, editor gestures, host parameter
 * flushes, state save and load, layout choice and failed activation.
 */
#include "framework/instance.h"

#include "framework/extensions.h"
#include "tests/framework/fake_events.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>
#include <xmmintrin.h>

namespace {

// Two parameters, linear gain from -10 to 10 and integer count from 1 to 5, plus a free string
// field that is persisted beside them.
class FakeParams : public fw::Params {
public:
    fw::FloatParam gain{{.name = "Gain", .default_value = 0.0f,
                         .range = fw::FloatRange::linear(-10.0f, 10.0f), .unit = " dB"}};
    fw::IntParam count{{.name = "Count", .default_value = 1, .min = 1, .max = 5, .unit = ""}};
    // Saved through save_fields, so state tests can see whether a load reached non-parameter data.
    std::string field = "[]";

    // The ids here are the names that fw::param_hash turns into the CLAP parameter ids the tests
    // send.
    fw::ParamList parameter_list() const override {
        return {{"gain", &gain.param(), ""}, {"count", &count.param(), "Group"}};
    }
    fw::PersistedFields save_fields() const override { return {{"field", field}}; }
    // A missing key leaves the field as it was.
    void load_fields(const fw::PersistedFields& fields) override {
        if (auto it = fields.find("field"); it != fields.end()) field = it->second;
    }
    // Copies the parameter values through the two parameter lists and copies the field by hand,
    // since the lists do not carry it.
    std::unique_ptr<fw::Params> clone() const override {
        auto copy = std::make_unique<FakeParams>();
        fw::copy_param_values(parameter_list(), copy->parameter_list());
        copy->field = field;
        return copy;
    }
};

// One recorded call to FakePlugin::process.
struct Call {
    uint32_t offset;  // of the first sample handed over, in the host's buffer
    uint32_t samples;
    float gain;
    // Whether the MXCSR flush-to-zero bit (0x8000) was set while the plugin ran.
    bool flush_to_zero;
    std::vector<fw::NoteEvent> events;
};

// Each instance registers itself in last, so a test can reach the plugin that the instance's
// factory made.
class FakePlugin : public fw::Plugin {
public:
    static inline FakePlugin* last = nullptr;
    // The live parameter set; process reads gain from it at call time, not from the engine.
    std::shared_ptr<FakeParams> set = std::make_shared<FakeParams>();
    std::vector<Call> calls;
    int initializations = 0;
    int resets = 0;
    bool fail_initialize = false;
    // Reported through InitContext on each successful build; a failed build reports none.
    uint32_t latency = 100;
    // Set to out[0] so that Call::offset counts samples from the start of the host's output
    // buffer.
    float* buffer_start = nullptr;

    FakePlugin() { last = this; }
    std::shared_ptr<fw::Params> params() const override { return set; }
    std::unique_ptr<fw::Editor> create_editor() override {
        return std::make_unique<fw::WindowlessEditor>(
            std::make_shared<fw::EditorWindowState>(fw::WindowSize{400, 300}));
    }
    // Records the gain of the values it was built from, letting a test tell which parameter set a
    // rebuild used.
    struct Engine : fw::Engine {
        FakePlugin* plugin;
        float built_with_gain;
        Engine(FakePlugin* p, float gain) : plugin(p), built_with_gain(gain) {}
        void reset() override { ++plugin->resets; }
    };
    float installed_gain = -1.0f;  // the gain the engine in force was built with

    // Counts every attempt, failed ones included, and reads gain from the values handed in rather
    // than from set.
    std::unique_ptr<fw::Engine> build_engine(const fw::AudioIOLayout&, const fw::BufferConfig&,
                                             const fw::Params& values,
                                             fw::InitContext& context) override {
        ++initializations;
        // Returns before setting latency, so a failed build leaves the latency untouched.
        if (fail_initialize) return nullptr;
        context.set_latency_samples(latency);
        return std::make_unique<Engine>(this, static_cast<const FakeParams&>(values).gain.value());
    }
    void install_engine(fw::Engine& engine) override {
        installed_gain = static_cast<Engine&>(engine).built_with_gain;
    }
    void reset() override { ++resets; }
    fw::ProcessStatus process(fw::AudioBuffer& buffer, fw::ProcessContext& context) override {
        // The pointer difference shows where in the output buffer this part starts, e.g. 32 for
        // the second half of a 64-frame block.
        Call call{uint32_t(buffer.channel(0) - buffer_start), buffer.samples(), set->gain.value(),
                  (_mm_getcsr() & 0x8000) != 0, {}};
        while (const auto event = context.next_event()) call.events.push_back(*event);
        calls.push_back(call);
        // Keep-alive is what makes the instance report an endless tail (UINT32_MAX).
        return fw::ProcessStatus::keep_alive();
    }
};

// Two layouts, so index 2 is out of range.
constexpr std::array<fw::AudioIOLayout, 2> kLayouts = {{
    {"Stereo", 2, 2, "Input", "Output"},
    {"Mono", 1, 1, "Input", "Output"},
}};
// Null-terminated feature list.
constexpr const char* kFeatures[] = {"audio-effect", nullptr};

const fw::PluginInfo kInfo = {
    "test.fake", "Fake", "Maker", "", "1.0.0", "A fake plug-in", kFeatures, kLayouts, true,
    []() -> std::unique_ptr<fw::Plugin> { return std::make_unique<FakePlugin>(); },
};

// A minimal clap_host_t whose callbacks only count calls, with host_data pointing back at the
// Host.
struct Host {
    clap_host_t host{};
    clap_host_latency_t latency{};
    int latency_changes = 0;
    int restarts = 0;
    int callbacks = 0;

    Host() {
        host.clap_version = fw::kClapVersion;
        host.host_data = this;
        host.name = "test";
        host.version = "1";
        // Only the latency extension is offered; any other id gets null.
        host.get_extension = [](const clap_host_t* h, const char* id) -> const void* {
            auto* self = static_cast<Host*>(h->host_data);
            return std::strcmp(id, CLAP_EXT_LATENCY) == 0 ? &self->latency : nullptr;
        };
        host.request_restart = [](const clap_host_t* h) { ++static_cast<Host*>(h->host_data)->restarts; };
        host.request_process = [](const clap_host_t*) {};
        host.request_callback = [](const clap_host_t* h) { ++static_cast<Host*>(h->host_data)->callbacks; };
        // This callback reaches its Host through current, so it counts on the Host most recently
        // constructed.
        latency.changed = [](const clap_host_t*) { ++current->latency_changes; };
        current = this;
    }
    static inline Host* current = nullptr;
};

// A host's stream that keeps what a state save writes.
struct StateSink {
    std::string data;
    clap_ostream_t out{};
    StateSink() {
        out.ctx = this;
        // Takes every byte and reports all n written.
        out.write = [](const clap_ostream_t* s, const void* b, uint64_t n) -> int64_t {
            static_cast<StateSink*>(s->ctx)->data.append(static_cast<const char*>(b), n);
            return int64_t(n);
        };
    }
    // Copies are barred because out.ctx points at this object.
    StateSink(const StateSink&) = delete;
    StateSink& operator=(const StateSink&) = delete;
};

// Members are built in order: host before instance, and plugin only after instance exists, since
// the reference reads FakePlugin::last.
struct Fixture {
    Host host;
    clap_plugin_descriptor_t descriptor{};
    fw::Instance instance{kInfo, &descriptor, &host.host};
    FakePlugin& plugin = *FakePlugin::last;
    std::array<std::vector<float>, 2> in{std::vector<float>(64, 0.5f), std::vector<float>(64, 0.25f)};
    // Output starts at 9.0 so that samples the instance writes, zeros included, stand out.
    std::array<std::vector<float>, 2> out{std::vector<float>(64, 9.0f), std::vector<float>(64, 9.0f)};
    std::array<float*, 2> in_ptrs{in[0].data(), in[1].data()};
    std::array<float*, 2> out_ptrs{out[0].data(), out[1].data()};
    // One 32-bit buffer of two channels, with zero latency and no constant-channel mask.
    clap_audio_buffer_t in_buffer{in_ptrs.data(), nullptr, 2, 0, 0};
    clap_audio_buffer_t out_buffer{out_ptrs.data(), nullptr, 2, 0, 0};
    fwtest::EventList events;
    fwtest::OutputList output;

    Fixture() {
        instance.init();
        plugin.buffer_start = out[0].data();
    }

    // Processes one block of frames; input_channels below 2 leaves channels without an input.
    clap_process_status run(uint32_t frames, uint32_t input_channels = 2) {
        in_buffer.channel_count = input_channels;
        clap_process_t process{};
        // -1 means no steady time is known.
        process.steady_time = -1;
        process.frames_count = frames;
        process.audio_inputs = &in_buffer;
        process.audio_outputs = &out_buffer;
        process.audio_inputs_count = 1;
        process.audio_outputs_count = 1;
        process.in_events = events.input();
        process.out_events = output.output();
        return instance.process(&process);
    }
};

// Transport events split a block, and each part gets every parameter change of its span applied
// before the call.
TEST(Instance, ProcessesOnePartPerTransportSplitWithParametersFirst) {
    Fixture f;
    ASSERT_TRUE(f.instance.activate(48000.0, 1, 64));
    ASSERT_TRUE(f.instance.start_processing());
    const clap_id gain = fw::param_hash("gain");
    // Normalized 0.75 on the -10..10 range is -10 + 0.75 * 20 = 5.
    f.events.add(fwtest::param_value(5, gain, 0.75));
    f.events.add(fwtest::note(CLAP_EVENT_NOTE_ON, 20, 40, 1.0));
    f.events.add(fwtest::transport(32));
    f.events.add(fwtest::param_value(40, gain, 1.0));
    f.events.add(fwtest::note(CLAP_EVENT_NOTE_OFF, 50, 40, 0.0));
    // The transport at 32 cuts the block in two: frames 0-31 and 32-63.
    EXPECT_EQ(f.run(64), CLAP_PROCESS_CONTINUE);
    ASSERT_EQ(f.plugin.calls.size(), 2u);
    EXPECT_EQ(f.plugin.calls[0].offset, 0u);
    EXPECT_EQ(f.plugin.calls[0].samples, 32u);
    // The change at 5 already holds for the whole first part.
    EXPECT_FLOAT_EQ(f.plugin.calls[0].gain, 5.0f);
    ASSERT_EQ(f.plugin.calls[0].events.size(), 1u);
    EXPECT_EQ(f.plugin.calls[0].events[0].timing, 20u);
    EXPECT_EQ(f.plugin.calls[1].offset, 32u);
    // The change at 40 gives 1.0, i.e. 10, for the whole second part.
    EXPECT_FLOAT_EQ(f.plugin.calls[1].gain, 10.0f);
    ASSERT_EQ(f.plugin.calls[1].events.size(), 1u);
    // Note times are relative to the part: 50 - 32 = 18.
    EXPECT_EQ(f.plugin.calls[1].events[0].timing, 18u);
    EXPECT_EQ(f.instance.tail(), UINT32_MAX);
    // The notices of the two value changes ran at once: the test thread created the instance.
    EXPECT_EQ(f.host.callbacks, 0);
}

// The instance sets flush-to-zero for the plugin's run and puts the caller's MXCSR back
// afterwards.
TEST(Instance, RunsPluginWithFlushToZeroAndRestoresIt) {
    Fixture f;
    const unsigned before = _mm_getcsr();
    // Clears the bit first, so the plugin seeing it set proves the instance set it.
    _mm_setcsr(before & ~0x8000u);
    f.instance.activate(48000.0, 1, 64);
    f.run(16);
    ASSERT_EQ(f.plugin.calls.size(), 1u);
    EXPECT_TRUE(f.plugin.calls[0].flush_to_zero);
    EXPECT_EQ(_mm_getcsr() & 0x8000u, 0u);
    _mm_setcsr(before);
}

// With one input channel, output channel 0 receives input 0 (0.5) and channel 1 is cleared from
// 9.0 to 0.
TEST(Instance, CopiesInputsAndClearsChannelsWithoutOne) {
    Fixture f;
    f.instance.activate(48000.0, 1, 64);
    f.run(64, 1);
    EXPECT_EQ(f.out[0][10], 0.5f);
    EXPECT_EQ(f.out[1][10], 0.0f);
}

// Gesture events queued by the editor come out once, in order, even though the block is split into
// two parts.
TEST(Instance, EditorGesturesReachTheHostAfterEachPartInOrder) {
    Fixture f;
    f.instance.activate(48000.0, 1, 64);
    const fw::Param& count = f.plugin.set->count.param();
    const clap_id count_id = fw::param_hash("count");
    fw::ParamSetter& setter = f.instance.param_setter();
    setter.begin_gesture(count);
    // Normalized 0.5 on 1..5 gives 1 + 0.5 * 4 = 3.
    setter.set_normalized(count, 0.5f);
    setter.end_gesture(count);
    f.events.add(fwtest::transport(32));
    f.run(64);
    ASSERT_EQ(f.output.events.size(), 3u);
    const uint16_t types[] = {CLAP_EVENT_PARAM_GESTURE_BEGIN, CLAP_EVENT_PARAM_VALUE,
                              CLAP_EVENT_PARAM_GESTURE_END};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(f.output.header(i).type, types[i]) << i;
        EXPECT_EQ(f.output.header(i).time, 0u) << i;
        EXPECT_EQ(f.output.header(i).flags, uint32_t(CLAP_EVENT_IS_LIVE)) << i;
    }
    // The size of a gesture event: a 16-byte header plus a 4-byte parameter id.
    EXPECT_EQ(f.output.header(0).size, 20u);
    const auto value = f.output.as<clap_event_param_value_t>(1);
    EXPECT_EQ(value.header.size, 56u);
    EXPECT_EQ(value.param_id, count_id);
    // The host sees count as steps above its minimum: 3 - 1 = 2.
    EXPECT_EQ(value.value, 2.0);
    // -1 stands for no particular note id or key.
    EXPECT_EQ(value.note_id, -1);
    EXPECT_EQ(value.key, -1);
    EXPECT_EQ(f.plugin.set->count.value(), 3);
}

// Edits made without a flush fill a fixed queue; the first 2048 events are kept and later ones
// dropped.
TEST(Instance, GestureQueueHoldsAtMost2048Events) {
    Fixture f;
    const fw::Param& gain = f.plugin.set->gain.param();
    // No begin_gesture here: bare value edits also queue events.
    for (int i = 0; i < 3000; ++i) f.instance.param_setter().set_normalized(gain, float(i) / 3000.0f);
    // The edits beyond the queue's room still count; only their events are lost.
    EXPECT_FLOAT_EQ(gain.unmodulated_normalized(), 2999.0f / 3000.0f);
    f.instance.flush(nullptr, f.output.output());
    ASSERT_EQ(f.output.events.size(), fw::kGestureQueueCapacity);
    // The last kept event, index 2047, holds the 2048th edit.
    EXPECT_FLOAT_EQ(float(f.output.as<clap_event_param_value_t>(2047).value), 2047.0f / 3000.0f);
}

// A host with its transport stopped neither processes nor flushes, and may do neither for as long
// as the user edits.
TEST(Instance, EditorEditsCountAtOnceAndTheFlushOnlyReportsThem) {
    // Editor edits change the parameters at once, before any flush, and the flush only reports
    // them to the host.
    Fixture f;
    const fw::Param& gain = f.plugin.set->gain.param();
    const fw::Param& count = f.plugin.set->count.param();
    fw::ParamSetter& setter = f.instance.param_setter();
    setter.begin_gesture(gain);
    setter.set_normalized(gain, 0.6f);
    setter.set_normalized(gain, 0.8f);
    setter.end_gesture(gain);
    setter.begin_gesture(count);
    setter.set_normalized(count, 0.6f);  // between steps: the nearest step, 3
    setter.end_gesture(count);
    // A NaN edit is ignored: gain stays at 6 and no event is queued for it.
    setter.set_normalized(gain, NAN);

    // Normalized 0.8 gives -10 + 0.8 * 20 = 6.
    EXPECT_FLOAT_EQ(f.plugin.set->gain.value(), 6.0f);
    EXPECT_EQ(f.plugin.set->count.value(), 3);
    const auto* params = static_cast<const clap_plugin_params_t*>(f.instance.get_extension(CLAP_EXT_PARAMS));
    double host_value = -1.0;
    ASSERT_TRUE(params->get_value(f.instance.clap(), fw::param_hash("gain"), &host_value));
    // For gain the host value is the normalized one.
    EXPECT_FLOAT_EQ(float(host_value), 0.8f);
    StateSink sink;
    ASSERT_TRUE(f.instance.save_state(&sink.out));
    // The saved state already holds the edited values, written as JSON.
    EXPECT_NE(sink.data.find(R"("count":{"i32":3})"), std::string::npos) << sink.data;
    EXPECT_NE(sink.data.find(R"("gain":{"f32":6.0})"), std::string::npos) << sink.data;

    // The host's own value, newer than the edits, stands after the flush has reported them.
    const clap_id gain_id = fw::param_hash("gain");
    const clap_id count_id = fw::param_hash("count");
    f.events.add(fwtest::param_value(0, gain_id, 0.25));
    f.instance.flush(f.events.input(), f.output.output());
    // Float edits are reported as the float widened to double, so 0.6f is compared exactly.
    const struct {
        uint16_t type;
        clap_id id;
        double value;
    } expected[] = {
        {CLAP_EVENT_PARAM_GESTURE_BEGIN, gain_id, 0.0}, {CLAP_EVENT_PARAM_VALUE, gain_id, 0.6f},
        {CLAP_EVENT_PARAM_VALUE, gain_id, 0.8f},        {CLAP_EVENT_PARAM_GESTURE_END, gain_id, 0.0},
        {CLAP_EVENT_PARAM_GESTURE_BEGIN, count_id, 0.0}, {CLAP_EVENT_PARAM_VALUE, count_id, 2.0},
        {CLAP_EVENT_PARAM_GESTURE_END, count_id, 0.0},
    };
    ASSERT_EQ(f.output.events.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(f.output.header(i).type, expected[i].type) << i;
        const auto gesture = f.output.as<clap_event_param_gesture_t>(i);
        EXPECT_EQ(gesture.param_id, expected[i].id) << i;
        if (expected[i].type == CLAP_EVENT_PARAM_VALUE) {
            EXPECT_EQ(f.output.as<clap_event_param_value_t>(i).value, expected[i].value) << i;
        }
    }
    // The host's 0.25 gives -10 + 0.25 * 20 = -5, applied after the queued edits were reported.
    EXPECT_FLOAT_EQ(f.plugin.set->gain.value(), -5.0f);
    EXPECT_EQ(f.plugin.set->count.value(), 3);

    // Processing later sees the edits, and nothing is reported twice.
    f.output.events.clear();
    f.instance.activate(48000.0, 1, 64);
    f.run(16);
    ASSERT_EQ(f.plugin.calls.size(), 1u);
    EXPECT_FLOAT_EQ(f.plugin.calls[0].gain, -5.0f);
    // The flush emptied the queue, so processing reports nothing again.
    EXPECT_TRUE(f.output.events.empty());
}

// Editor edits of a modulated parameter store the shown value minus the modulation.
TEST(Instance, AnEditOfAModulatedParameterStoresTheValueBeneathTheModulation) {
    Fixture f;
    const fw::Param& gain = f.plugin.set->gain.param();
    f.events.add(fwtest::param_mod(0, fw::param_hash("gain"), 0.25));
    f.instance.flush(f.events.input(), f.output.output());
    // Modulation adds to the default 0.5: 0.5 + 0.25 = 0.75.
    ASSERT_FLOAT_EQ(gain.normalized(), 0.75f);
    // A drag over three frames, each a little further from what the editor shows.
    fw::ParamSetter& setter = f.instance.param_setter();
    setter.begin_gesture(gain);
    // Each step reads the modulated value: 0.8, 0.85, 0.9, so the stored values are 0.55, 0.6,
    // 0.65.
    for (int frame = 0; frame < 3; ++frame) setter.set_normalized(gain, gain.normalized() + 0.05f);
    setter.end_gesture(gain);
    EXPECT_FLOAT_EQ(gain.normalized(), 0.9f);
    EXPECT_FLOAT_EQ(gain.unmodulated_normalized(), 0.65f);
    f.output.events.clear();
    f.instance.flush(nullptr, f.output.output());
    // Begin, three values and end; index 3 holds the last stored value, 0.65.
    ASSERT_EQ(f.output.events.size(), 5u);
    EXPECT_FLOAT_EQ(float(f.output.as<clap_event_param_value_t>(3).value), 0.65f);
}

TEST(Instance, HostParameterFlushAppliesValues) {
    Fixture f;
    // A host count of 3 steps above the minimum is 1 + 3 = 4.
    f.events.add(fwtest::param_value(0, fw::param_hash("count"), 3.0));
    f.events.add(fwtest::param_mod(0, fw::param_hash("gain"), 0.25));
    f.instance.flush(f.events.input(), f.output.output());
    // Host values for count are steps above the minimum, so 3.0 gives 4.
    EXPECT_EQ(f.plugin.set->count.value(), 4);
    EXPECT_FLOAT_EQ(f.plugin.set->gain.value(), 5.0f);
    // Modulation leaves the stored gain at its default of 0.
    EXPECT_FLOAT_EQ(float(f.plugin.set->gain.param().unmodulated_plain()), 0.0f);
}

// A load builds and installs a new engine only once the instance has been activated before.
TEST(Instance, StateLoadReinitialisesOnlyAfterAnActivation) {
    Fixture f;
    // Saved with other values by a second instance.
    StateSink sink;
    f.plugin.set->gain.param().set_plain(-3.0);
    f.plugin.set->field = "[1]";
    // Saves gain -3 and field "[1]", then puts back the defaults so the load has something to
    // change.
    ASSERT_TRUE(f.instance.save_state(&sink.out));
    f.plugin.set->gain.param().set_plain(0.0);
    f.plugin.set->field = "[]";

    struct Source {
        std::string data;
        size_t at = 0;
        clap_istream_t in{};
    } source{sink.data};
    source.in.ctx = &source;
    // Reads from a cursor into data and returns 0 once it is used up; tests reset at to read
    // again.
    source.in.read = [](const clap_istream_t* s, void* b, uint64_t n) -> int64_t {
        auto* self = static_cast<Source*>(s->ctx);
        const size_t k = std::min<size_t>(n, self->data.size() - self->at);
        std::memcpy(b, self->data.data() + self->at, k);
        self->at += k;
        return int64_t(k);
    };
    ASSERT_TRUE(f.instance.load_state(&source.in));
    EXPECT_EQ(f.plugin.set->gain.value(), -3.0f);
    EXPECT_EQ(f.plugin.set->field, "[1]");
    // Never activated, so the load only sets values and builds no engine.
    EXPECT_EQ(f.plugin.initializations, 0);

    ASSERT_TRUE(f.instance.activate(44100.0, 1, 64));
    // The first build reports latency 100 to the host once.
    EXPECT_EQ(f.host.latency_changes, 1);
    EXPECT_EQ(f.instance.latency(), 100u);
    f.instance.deactivate();
    source.at = 0;
    const int resets = f.plugin.resets;
    ASSERT_TRUE(f.instance.load_state(&source.in));
    // One build from activate and one from this load.
    EXPECT_EQ(f.plugin.initializations, 2);
    EXPECT_EQ(f.plugin.resets, resets + 1);
    // The new engine was built from the values just loaded, not the ones in place before.
    EXPECT_EQ(f.plugin.installed_gain, -3.0f) << "the new engine is built from the loaded values";
    EXPECT_EQ(f.host.latency_changes, 1);  // unchanged latency: no news

    // A load whose engine cannot be built changes nothing at all.
    f.plugin.set->gain.param().set_plain(0.0);
    f.plugin.set->field = "[]";
    f.plugin.fail_initialize = true;
    source.at = 0;
    // The build fails, so neither values, field, latency nor the installed engine change.
    EXPECT_FALSE(f.instance.load_state(&source.in));
    EXPECT_EQ(f.instance.latency(), 100u);
    EXPECT_EQ(f.plugin.set->gain.value(), 0.0f);
    EXPECT_EQ(f.plugin.set->field, "[]");
    EXPECT_EQ(f.plugin.installed_gain, -3.0f);
}

// A layout can be chosen only while inactive and only by an index within kLayouts.
TEST(Instance, LayoutSelectionOnlyWhileInactive) {
    Fixture f;
    EXPECT_TRUE(f.instance.select_layout(1));
    EXPECT_EQ(f.instance.current_layout().main_input_channels, 1u);
    // Index 2 is past the two layouts.
    EXPECT_FALSE(f.instance.select_layout(2));
    f.instance.activate(48000.0, 1, 64);
    // Valid index, but active: refused, and the mono layout stays.
    EXPECT_FALSE(f.instance.select_layout(0));
    EXPECT_EQ(f.instance.current_layout().main_input_channels, 1u);
}

// A failed build leaves latency at 0 and sends the host no latency notice.
TEST(Instance, FailedActivationPreparesNothing) {
    Fixture f;
    f.plugin.fail_initialize = true;
    EXPECT_FALSE(f.instance.activate(48000.0, 1, 64));
    EXPECT_EQ(f.instance.latency(), 0u);
    EXPECT_EQ(f.host.latency_changes, 0);
}

}  // namespace
