// The audio thread's calls, process and reset, neither allocate nor wait, and run with denormal
// results flushed to zero while leaving the host's floating-point mode as it was.

#include "tests/host/rt_hooks.h"
#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace hosttest {
namespace {

// Frames per process call; over the BLOCKS blocks the input holds 512 * 240 = 122880 frames per
// channel.
constexpr uint32_t BLOCK = 512;
constexpr uint32_t BLOCKS = 240;
// MXCSR flag bits: flush-to-zero for results and denormals-are-zero for inputs.
constexpr unsigned MXCSR_FTZ = 0x8000;
constexpr unsigned MXCSR_DAZ = 0x0040;

// Every kind of event a host sends, spread over the blocks: notes in both dialects, automation
// and modulation of every parameter kind (source switches clear the follower's decisions),
// transports that split blocks, and system-exclusive data.
std::unique_ptr<host::InputEvents> events_of_block(uint32_t k) {
    // Kept in static storage, so the bytes exist before any counted stretch begins.
    static const uint8_t sysex[] = {0xF0, 0x01, 0x02, 0xF7};
    auto e = std::make_unique<host::InputEvents>();
    // The key cycles through 28..39. Because k % 12 and k % 8 move together, different blocks get
    // different key and case pairs; for example k = 13 gives case 5 with key 29.
    const int16_t key = static_cast<int16_t>(28 + k % 12);
    switch (k % 8) {
        // k stays below 240, so the note offset k % BLOCK always falls inside the 512-frame block.
        case 0: e->note_on(k % BLOCK, key, 0.9); break;
        case 1: e->note_off(17, key); e->midi(300, 0x90, 40, 90); break;
        case 2: e->midi(5, 0x80, 40, 0); e->note_choke(400, key); break;
        // Cycles the source among 0, 1 and 2, so successive switches land on different sources.
        case 3: e->param_value(0, pid("source"), static_cast<double>(k % 3)); break;
        case 4: e->param_value(10, pid("steps"), static_cast<double>(k % 16));
                e->param_mod(20, pid("mix"), -0.3); break;
        case 5: e->transport(200); e->param_value(300, pid("output"), (k % 5) / 5.0);
                e->note_on(301, key, 1.0); break;
        case 6: e->param_value(0, pid("bypass"), static_cast<double>(k % 2));
                e->param_value(0, pid("seed"), 1.0); e->midi_sysex(3, sysex, sizeof sysex); break;
        default: e->param_value(0, pid("grit"), 1.0); e->param_value(1, pid("note"), 5.0);
                 e->param_value(2, pid("scale"), 3.0); e->param_value(3, pid("bends"), 1.0); break;
    }
    return e;
}

// Only work inside an rt::begin/rt::end pair is counted. Events, buffers and the state stream are
// therefore built beforehand, and main-thread work runs after each end.
TEST(RealTime, ProcessAndResetNeitherAllocateNorWait) {
    if (!rt::COUNTING) {
        GTEST_SKIP() << rt::NOT_COUNTING_WHY;
    }
    for (const uint32_t channels : {2u, 1u}) {
        auto instance = new_instance();
        ASSERT_TRUE(instance);
        if (channels == 1) {
            // The mono layout is chosen before activation, so activation sizes the engine for one
            // channel.
            ASSERT_TRUE(instance->audio_ports_config->select(&instance->plugin(), 1));
        }
        rt::begin();
        const bool activated = instance->activate(RATE, 1, BLOCK);
        const rt::Counts activation = rt::end();
        ASSERT_TRUE(activated);
        // A zero here would mean the hooks are not seeing the plug-in's heap. In that case the
        // zero checks after processing would prove nothing.
        ASSERT_GT(activation.allocations, 0u) << "the counting does not see the plug-in's allocations";

        std::vector<std::unique_ptr<host::InputEvents>> events;
        for (uint32_t k = 0; k < BLOCKS; ++k) {
            events.push_back(events_of_block(k));
        }
        const Audio input = sine(channels, size_t{BLOCK} * BLOCKS, 55.0f);
        Audio output = input;
        std::vector<const float*> in(channels);
        std::vector<float*> out(channels);
        host::OutputEvents out_events;
        const std::vector<uint8_t> state = state_stream(DEFAULT_STATE_JSON);

        // Collects start_processing and every process and reset call of the loop into one total.
        rt::Counts audio;
        rt::begin();
        const bool started = instance->start_processing();
        audio.add(rt::end());
        ASSERT_TRUE(started);
        for (uint32_t k = 0; k < BLOCKS; ++k) {
            for (uint32_t c = 0; c < channels; ++c) {
                // The offset is computed in size_t; block k reads and writes frames k * 512
                // through k * 512 + 511.
                in[c] = input[c].data() + size_t{k} * BLOCK;
                out[c] = output[c].data() + size_t{k} * BLOCK;
            }
            host::ProcessCall call;
            call.frames = BLOCK;
            call.channels = channels;
            call.inputs = in.data();
            call.outputs = out.data();
            call.events = events[k].get();
            call.out_events = &out_events;
            // Cleared before begin, so whatever the clear does is not counted against the plug-in.
            out_events.clear();
            rt::begin();
            instance->process(call);
            // Resets run after blocks 39, 79, ..., 239, six in all, inside the same counted
            // stretch as that block's process.
            if (k % 40 == 39) {
                instance->reset();
            }
            audio.add(rt::end());
            // Runs outside the counted stretch, because main-thread callbacks may allocate.
            instance->run_main_thread_callbacks();
            // Loads happen after blocks 30, 90, 150 and 210, so the block that follows each one
            // runs on a rebuilt engine.
            if (k % 60 == 30) {
                ASSERT_TRUE(instance->load(state)) << "a load between blocks rebuilds the engine";
            }
        }

        const char* layout = channels == 2 ? "stereo" : "mono";
        EXPECT_EQ(audio.allocations, 0u) << layout;
        EXPECT_EQ(audio.releases, 0u) << layout;
        EXPECT_EQ(audio.rwlock_waits, 0u) << layout << ": the pattern lock is only tried";
        EXPECT_EQ(audio.waits, 0u) << layout;
        // The audio thread may lock at most one distinct mutex, and the loop below requires that
        // activation locked the same one.
        EXPECT_LE(audio.mutex_count, 1u) << layout << ": only the plug-in's own lock";
        for (size_t i = 0; i < audio.mutex_count; ++i) {
            EXPECT_TRUE(activation.locked(audio.mutexes[i]))
                << layout << ": the audio thread waits on a lock that activation does not take";
        }
    }
}

// Loads on the main thread while another thread processes without pause: the audio thread may
// wait for the plug-in lock only while a built engine is swapped in, never while one is built or
// freed. Whatever holds that lock must not touch the heap (a build allocates, freeing the old
// engine releases), and the audio thread's longest wait stays far below what a build at 768 kHz
// takes; the best of three rounds keeps a rare preemption from failing the test.
TEST(RealTime, LoadsDuringProcessingMakeTheAudioThreadWaitOnlyForTheSwap) {
    if (!rt::COUNTING) {
        GTEST_SKIP() << "lock waits are measured on Linux only";
    }
    // At this rate an engine build is slow enough that a wait covering a build would clearly
    // exceed the bound.
    constexpr double kRate = 768000.0;
    constexpr int kLoads = 60;
    constexpr uint64_t kBoundNs = 50000;  // 50 us; a build under the lock takes 0.1 ms and more
    // The two states differ only in mix, so each of the alternating loads changes the state.
    const std::vector<uint8_t> states[] = {
        state_stream(DEFAULT_STATE_JSON),
        state_stream(replaced(std::string(DEFAULT_STATE_JSON), R"("mix":{"f32":100.0})",
                              R"("mix":{"f32":60.0})")),
    };
    auto instance = started({}, 2, kRate, BLOCK);
    ASSERT_TRUE(instance);
    const Audio input = sine(2, BLOCK, 55.0f, 0.5f, static_cast<float>(kRate));

    // The round loop stops as soon as one round's longest wait is within the bound.
    uint64_t best_round = UINT64_MAX;
    rt::Counts audio;
    // Turned on before the audio thread starts, so that thread's first lock names the watched
    // mutex.
    rt::watch_lock(true);
    for (int round = 0; round < 3 && best_round > kBoundNs; ++round) {
        std::atomic<bool> stop{false};
        std::atomic<int> blocks{0};
        rt::Counts round_counts;
        // Only this thread calls begin, so only its lock calls spin and record waits.
        std::thread audio_thread([&] {
            Audio output = input;
            const float* in[2] = {input[0].data(), input[1].data()};
            float* out[2] = {output[0].data(), output[1].data()};
            host::OutputEvents out_events;
            while (!stop.load()) {
                host::ProcessCall call;
                call.frames = BLOCK;
                call.channels = 2;
                call.inputs = in;
                call.outputs = out;
                call.out_events = &out_events;
                out_events.clear();
                rt::begin();
                instance->process(call);
                // round_counts is written only by this thread and is read after join.
                round_counts.add(rt::end());
                ++blocks;
            }
        });
        for (int i = 0; i < kLoads; ++i) {
            ASSERT_TRUE(instance->load(states[i % 2]));
            instance->run_main_thread_callbacks();
            // The pause leaves the audio thread time to process between loads; 60 loads take at
            // least 120 ms.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        stop = true;
        audio_thread.join();
        EXPECT_GT(blocks.load(), kLoads) << "the audio thread processed during the loads";
        best_round = std::min(best_round, round_counts.longest_lock_wait_ns);
        audio.add(round_counts);
    }
    // The counter is reset only by watch_lock, so it covers every round, and it must be read
    // before watch_lock(false) clears it.
    EXPECT_EQ(rt::heap_calls_under_watched_lock(), 0u)
        << "a load allocated or freed memory while it held the lock the audio thread needs";
    rt::watch_lock(false);
    EXPECT_LE(best_round, kBoundNs) << "the audio thread waited "
                                    << static_cast<double>(best_round) / 1e6
                                    << " ms for the plug-in lock while a state loaded";
    EXPECT_EQ(audio.allocations, 0u);
    EXPECT_EQ(audio.releases, 0u) << "the replaced engine is freed on the main thread";
}

// Restores the MXCSR value saved at construction when the test leaves scope, including after a
// failed assertion.
struct CsrScope {
    unsigned saved = _mm_getcsr();
    ~CsrScope() { _mm_setcsr(saved); }
};

// Counts subnormal samples in every channel, starting at index from; with an empty Audio it
// returns 0.
size_t subnormals(const Audio& audio, size_t from) {
    size_t n = 0;
    for (const auto& channel : audio) {
        for (size_t i = from; i < channel.size(); ++i) {
            n += std::fpclassify(channel[i]) == FP_SUBNORMAL ? 1 : 0;
        }
    }
    return n;
}

TEST(RealTime, DenormalResultsAreFlushedAndTheHostModeIsRestored) {
    const CsrScope scope;
    // 1e-39 is below the smallest normal float (about 1.18e-38), so every input sample is
    // subnormal.
    const Audio tiny = constant(2, 8192, 1e-39f);
    const struct {
        const char* name;
        unsigned host_bits;
    } modes[] = {{"host without FTZ", 0}, {"host with FTZ", MXCSR_FTZ}, {"host with DAZ", MXCSR_DAZ}};
    for (const auto& mode : modes) {
        auto instance = started();
        ASSERT_TRUE(instance);
        // Keeps the host's other MXCSR bits and replaces FTZ and DAZ with the mode's bits; for
        // example, the DAZ mode yields the saved value with 0x8000 cleared and 0x0040 set.
        const unsigned before = (scope.saved & ~(MXCSR_FTZ | MXCSR_DAZ)) | mode.host_bits;
        _mm_setcsr(before);
        const Audio output = run(*instance, tiny);
        instance->reset();
        // Read after reset as well as process, so both calls must leave the host's bits as they
        // found them.
        const unsigned after = _mm_getcsr();
        // Restored before the expectations, so the test framework runs in the original mode.
        _mm_setcsr(scope.saved);
        EXPECT_EQ(after & (MXCSR_FTZ | MXCSR_DAZ), mode.host_bits) << mode.name;
        if (mode.host_bits != MXCSR_DAZ) {
            // The first LATENCY_48K samples of each channel are skipped.
            EXPECT_EQ(subnormals(output, LATENCY_48K), 0u) << mode.name;
        }
    }
}

}  // namespace
}  // namespace hosttest
