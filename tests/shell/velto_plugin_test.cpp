/*
 * Tests the Velto plug-in shell through its public calls: initialize with a layout and buffer
 * config, process on small hand-built blocks, reset, and the parameter and pattern objects it
 * exposes. Block owns two channels of constant samples and an event list, and its run call wraps
 * them in an AudioBuffer and ProcessContext before handing them to process. Most tests call
 * initialize before process, because a plugin without an engine only passes audio through.
 * Settings changes are made on the parameters between blocks and read back from the engine's
 * texture state.
 */
#include "src/velto_plugin.h"

#include "tests/framework/fake_events.h"

#include "framework/gui.h"

#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

namespace {

using velto::VeltoPlugin;

// Each layout gives the channel counts for input and output; initialize takes the main input count
// as the engine's channel count, as the init test checks.
constexpr fw::AudioIOLayout kStereo{"Stereo", 2, 2, "Input", "Output"};
constexpr fw::AudioIOLayout kMono{"Mono", 1, 1, "Input", "Output"};

// A realtime buffer configuration in which only the sample rate varies between tests.
fw::BufferConfig config(float sample_rate) { return {sample_rate, 1, 512, fw::ProcessMode::Realtime}; }

// One audio block of two constant channels plus the events it carries. The channel pointers point
// into the sample vectors, which keep their size after construction, so the pointers stay valid
// for the Block's life.
struct Block {
    std::array<std::vector<float>, 2> samples;
    std::array<float*, 2> channels;
    fwtest::EventList events;

    Block(uint32_t frames, float left, float right)
        : samples{std::vector<float>(frames, left), std::vector<float>(frames, right)},
          channels{samples[0].data(), samples[1].data()} {}

    // Processes the whole block in one call; channel_count sets how many of the two channel
    // pointers the buffer exposes.
    fw::ProcessStatus run(VeltoPlugin& plugin, uint32_t channel_count = 2) {
        const uint32_t frames = uint32_t(samples[0].size());
        fw::AudioBuffer buffer(channels.data(), channel_count, 0, frames);
        // The context sees every event in the list across the block's frames.
        fw::ProcessContext context(events.input(), {0, frames, 0, fw::event_count(events.input())},
                                   frames);
        return plugin.process(buffer, context);
    }
};

TEST(VeltoPlugin, PassesAudioThroughUntilActivated) {
    VeltoPlugin plugin;
    Block block(64, 0.5f, -0.5f);
    // Without initialize there is no engine, so process reports Normal and leaves both channels'
    // samples as they were.
    EXPECT_EQ(block.run(plugin).kind, fw::ProcessStatus::Kind::Normal);
    EXPECT_EQ(block.samples[0][63], 0.5f);
    EXPECT_EQ(block.samples[1][0], -0.5f);
}

TEST(VeltoPlugin, InitializeReportsLatencyAndSnapshotInterval) {
    struct Case {
        float sample_rate;
        const fw::AudioIOLayout& layout;
        bool ok;
        uint64_t interval;
    };
    // Sample rates of 7000 and NaN are rejected, and the expected interval then stays at 1600, the
    // value a fresh plugin reports. The two accepted intervals, 1600 at 48000 and 1470 at 44100,
    // are each a thirtieth of a second of samples.
    const Case cases[] = {
        {48000.0f, kStereo, true, 1600},
        {44100.0f, kMono, true, 1470},
        {7000.0f, kStereo, false, 1600},
        {std::numeric_limits<float>::quiet_NaN(), kStereo, false, 1600},
    };
    for (const Case& c : cases) {
        VeltoPlugin plugin;
        fw::InitContext context;
        EXPECT_EQ(plugin.initialize(c.layout, config(c.sample_rate), context), c.ok) << c.sample_rate;
        // A failed initialize leaves no processor and reports no latency to the context.
        EXPECT_EQ(plugin.processor() != nullptr, c.ok) << c.sample_rate;
        EXPECT_EQ(plugin.snapshot_interval(), c.interval) << c.sample_rate;
        EXPECT_EQ(context.latency_samples().has_value(), c.ok) << c.sample_rate;
        if (c.ok) {
            EXPECT_EQ(plugin.processor()->channels(), c.layout.main_input_channels);
        }
    }
    VeltoPlugin plugin;
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kStereo, config(48000.0f), context));
    // The latency is also checked by value, for the stereo case at 48000.
    EXPECT_EQ(context.latency_samples(), 3425u);
}

TEST(VeltoPlugin, FailedInitialisationKeepsThePreviousEngine) {
    VeltoPlugin plugin;
    fw::InitContext first;
    ASSERT_TRUE(plugin.initialize(kStereo, config(48000.0f), first));
    const velto::Processor* before = plugin.processor();
    fw::InitContext second;
    // The rejected call must not replace or drop the running engine; its latency and snapshot
    // interval stay those of the first initialize.
    EXPECT_FALSE(plugin.initialize(kStereo, config(7000.0f), second));
    ASSERT_NE(plugin.processor(), nullptr);
    EXPECT_EQ(plugin.processor(), before);
    EXPECT_EQ(plugin.processor()->latency(), 3425u);
    EXPECT_EQ(plugin.snapshot_interval(), 1600u);
}

// A stored value beyond a parameter's range, as a saved state can hold, is held to the range, so
// the settings built from it always pass validation and the engine can start.
TEST(VeltoPlugin, ValuesStoredOutsideTheRangeStillActivate) {
    VeltoPlugin plugin;
    // All three values lie above their parameter ranges; mix reading back as 100 shows the
    // clamping.
    plugin.velto_params()->edge.param().set_plain(1000.0);
    plugin.velto_params()->mix.param().set_plain(150.0);
    plugin.velto_params()->steps.param().set_plain(40);
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kStereo, config(44100.0f), context));
    EXPECT_EQ(plugin.snapshot_interval(), 1470u);
    EXPECT_EQ(plugin.velto_params()->mix.value(), 100.0f);
}

TEST(VeltoPlugin, EmptyBlockLeavesItsEventsUnread) {
    VeltoPlugin plugin;
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kStereo, config(48000.0f), context));
    Block block(0, 0.0f, 0.0f);
    // A note event at frame 0 in a block of zero frames.
    block.events.add(fwtest::note(CLAP_EVENT_NOTE_ON, 0, 40, 1.0));
    fw::AudioBuffer buffer(block.channels.data(), 2, 0, 0);
    fw::ProcessContext events(block.events.input(), {0, 0, 0, 1}, 0);
    // Zero frames still give KeepAlive, and the context's event cursor is not advanced, so the
    // note is still there for the next read.
    EXPECT_EQ(plugin.process(buffer, events).kind, fw::ProcessStatus::Kind::KeepAlive);
    EXPECT_TRUE(events.next_event().has_value());
}

TEST(VeltoPlugin, SnapshotsFollowTheSampleCountAcrossBlocks) {
    VeltoPlugin plugin;
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kStereo, config(48000.0f), context));
    // reset clears the sample counter before the run, so the count starts at zero.
    plugin.reset();
    for (int i = 0; i < 10; ++i) {
        Block block(512, 0.1f, 0.1f);
        // Ten blocks of 512 frames each.
        EXPECT_EQ(block.run(plugin).kind, fw::ProcessStatus::Kind::KeepAlive);
    }
    // 5120 samples: Snapshots after 1600, 3200 and 4800; the queue keeps the two newest.
    EXPECT_EQ(plugin.samples_since_snapshot(), 320u);
    EXPECT_EQ(plugin.scope_queue()->size(), 2u);
    // reset sets the count since the last Snapshot back to zero.
    plugin.reset();
    EXPECT_EQ(plugin.samples_since_snapshot(), 0u);
}

TEST(VeltoPlugin, MonoEngineWritesZeroOnAStereoBuffer) {
    VeltoPlugin plugin;
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kMono, config(48000.0f), context));
    plugin.reset();
    Block block(256, 0.3f, 0.7f);
    block.run(plugin);
    // With a mono engine, the stereo buffer's second channel comes out as zero, not its 0.7 input.
    EXPECT_EQ(block.samples[1][100], 0.0f);
}

// The record reaches the engine only when something changed; every kind of change still does,
// and a reset still makes the smoothed values jump to the record in force.
TEST(VeltoPlugin, EachChangeReachesTheEngineAfterUnchangedBlocks) {
    VeltoPlugin plugin;
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kStereo, config(48000.0f), context));
    // Reads the settings record the engine holds after the last processed block.
    const auto settings = [&] { return plugin.processor()->texture().settings; };
    velto::VeltoParams& params = *plugin.velto_params();
    // Three unchanged blocks run first, so each change below follows blocks in which nothing
    // changed.
    for (int i = 0; i < 3; ++i) Block(64, 0.1f, 0.1f).run(plugin);

    params.mix.param().set_plain(40.0);
    Block(64, 0.1f, 0.1f).run(plugin);
    EXPECT_EQ(settings().mix, 40.0f);
    // The record takes 40 at once. The smoothed mix, whose target is mix times 0.01, has not
    // reached 0.4 after one 64-frame block.
    EXPECT_NE(plugin.processor()->texture().mix_smoothed, 0.4f);  // still smoothing

    // Modulation alone changes the plain value the engine must see, so the record no longer holds
    // 40.
    params.mix.param().set_modulation(0.1f);
    Block(64, 0.1f, 0.1f).run(plugin);
    EXPECT_EQ(settings().mix, float(params.mix.param().plain()));
    EXPECT_NE(settings().mix, 40.0f);

    // An editor edit, whose events no host has taken yet.
    const fw::ParamTable table(params.parameter_list());
    fw::GestureQueue gestures;
    fw::ParamSetter setter(table, gestures);
    // The setter writes the parameter and queues gesture events that nothing drains; the engine
    // still picks up the new edge on the next block.
    setter.set_normalized(params.edge.param(), 0.5f);
    Block(64, 0.1f, 0.1f).run(plugin);
    EXPECT_EQ(settings().edge, 27.5f);

    {
        // While the editor holds the Pattern, the block keeps the cached one; the write shows
        // at the first block after the lock is let go.
        auto held = params.pattern.write_access();
        // The write goes into the held pattern, but the block run during the hold still shows the
        // -14 already cached for that step.
        held->gains[1] = -3.0f;
        Block(64, 0.1f, 0.1f).run(plugin);
        EXPECT_EQ(settings().gains[1], -14.0f);
    }
    Block(64, 0.1f, 0.1f).run(plugin);
    EXPECT_EQ(settings().gains[1], -3.0f);

    plugin.reset();
    Block(64, 0.1f, 0.1f).run(plugin);
    // After reset the smoothed mix equals its target with no ramp.
    EXPECT_EQ(plugin.processor()->texture().mix_smoothed, settings().mix * 0.01f);
}

TEST(VeltoPlugin, CachedPatternFollowsTheLastSettings) {
    VeltoPlugin plugin;
    velto::Pattern pattern = velto::Pattern::defaults();
    pattern.gains[2] = -40.0f;
    pattern.grit[2] = false;
    plugin.velto_params()->pattern.write(pattern);
    fw::InitContext context;
    ASSERT_TRUE(plugin.initialize(kStereo, config(48000.0f), context));
    // The -40 gain comes back as -24, so the cached pattern is taken from the settings after their
    // range is applied, while the grit flag carries over unchanged.
    EXPECT_EQ(plugin.cached_pattern().gains[2], -24.0f);
    EXPECT_FALSE(plugin.cached_pattern().grit[2]);
}

}  // namespace
