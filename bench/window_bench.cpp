// CPU cost of an open editor window as the host's process sees it: velto.clap loaded by the test
// host, its editor embedded in a real X window and driven by the host's timer, Mesa's software
// renderer with two threads (LP_NUM_THREADS=2 unless set otherwise). Each case measures the whole
// process's CPU time (every thread, the renderer's included) over 5 s of wall time, after 3 s in
// which the new window settles, with the window at 1040 x 650 (scale 1) and at 2080 x 1300 (the
// same page at scale 2):
//   Idle     the window open and nothing changing;
//   Playing  a held note through the plug-in in real time (512-frame blocks at 48 kHz on the main
//            thread between the window's events), so the meters and the scope change with every
//            Snapshot;
//   Unmapped the same with the host's window unmapped (minimised, or its editor window closed by
//            the window manager), at 1040 x 650 only.
// Counters: cpu_percent (of one core, whole process), audio_percent (the process calls alone) and
// editor_percent (the rest).
// Open, Show and Uncover measure what one such event costs an idle window: the process's CPU time
// over the 3 s after the host opens the editor (gui create, set_parent, show), shows it after a
// hide, or takes away a window that covered the host's whole window, less the CPU time of 3 s of
// the same window idle. Counter: cpu_seconds, the mean of three events after one that is not
// counted (the first open of a process also loads the GL libraries). Needs an X display; run it
// under a private one:
//   tests/window/with_xvfb.sh build/linux/bench/velto_window_bench
// --clap=<label>=<path> (repeatable) measures other builds in the same run (see clap_args.h).

#include "bench/clap_args.h"
#include "tools/host/editor.h"
#include "tools/host/host.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kWarmUp = 3s;
constexpr auto kMeasured = 5s;
constexpr double kRate = 48000.0;
constexpr uint32_t kBlock = 512;

double cpu_seconds(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Feeds a sine of about 109 Hz block by block, as many blocks as the wall clock has come to.
class Player {
public:
    explicit Player(host::Instance& instance)
        : instance_(instance), input_(kBlock), left_(kBlock), right_(kBlock) {}

    void start() {
        start_ = Clock::now();
        blocks_ = 0;
    }
    // Returns the thread CPU time the process calls took.
    double catch_up() {
        const double due = std::chrono::duration<double>(Clock::now() - start_).count() * kRate /
                           double(kBlock);
        const double before = cpu_seconds(CLOCK_THREAD_CPUTIME_ID);
        for (; double(blocks_) < due; ++blocks_) one_block();
        return cpu_seconds(CLOCK_THREAD_CPUTIME_ID) - before;
    }

private:
    void one_block() {
        for (uint32_t i = 0; i < kBlock; ++i) {
            input_[i] = 0.5f * std::sin(float(position_++ % 439u) * 0.0143f);
        }
        const float* inputs[2] = {input_.data(), input_.data()};
        float* outputs[2] = {left_.data(), right_.data()};
        host::ProcessCall call;
        call.frames = kBlock;
        call.channels = 2;
        call.inputs = inputs;
        call.outputs = outputs;
        instance_.process(call);
    }

    host::Instance& instance_;
    std::vector<float> input_, left_, right_;
    Clock::time_point start_;
    uint64_t blocks_ = 0;
    uint32_t position_ = 0;
};

void open_window(benchmark::State& state, const std::string& path, bool playing, double scale,
                 bool unmapped) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under tests/window/with_xvfb.sh");
        return;
    }
    std::string error;
    const host::Library* lib = bench::library(path, error);
    if (lib == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    auto instance = host::Instance::create(*lib, error);
    if (!instance) {
        state.SkipWithError(error.c_str());
        return;
    }
    if (playing && (!instance->activate(kRate, 1, kBlock) || !instance->start_processing())) {
        state.SkipWithError("activation failed");
        return;
    }
    auto editor = host::EditorHost::create(*instance, {.frame_capture = false}, error);
    if (!editor || !editor->open(scale)) {
        state.SkipWithError(editor ? "the editor did not open" : error.c_str());
        return;
    }
    if (unmapped) editor->show_parent(false);
    Player player(*instance);
    player.start();

    // The host's loop sleeps between timers and input; with a note, it wakes for the next block
    // about every 5 ms.
    auto run = [&](std::chrono::milliseconds duration) {
        if (!playing) {
            editor->run_for(duration);
            return 0.0;
        }
        double audio = 0.0;
        const auto end = Clock::now() + duration;
        while (Clock::now() < end) {
            editor->run_for(5ms);
            audio += player.catch_up();
        }
        return audio;
    };
    for (auto _ : state) {
        run(std::chrono::duration_cast<std::chrono::milliseconds>(kWarmUp));
        const double cpu_before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto wall_before = Clock::now();
        const double audio = run(std::chrono::duration_cast<std::chrono::milliseconds>(kMeasured));
        const double wall = std::chrono::duration<double>(Clock::now() - wall_before).count();
        const double cpu = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_before;
        state.counters["cpu_percent"] = 100.0 * cpu / wall;
        state.counters["audio_percent"] = 100.0 * audio / wall;
        state.counters["editor_percent"] = 100.0 * (cpu - audio) / wall;
    }
    editor->gui_destroy();
}

enum class Event : uint8_t { Open, Show, Uncover };

void window_event(benchmark::State& state, const std::string& path, Event event, double scale) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display: run under tests/window/with_xvfb.sh");
        return;
    }
    std::string error;
    const host::Library* lib = bench::library(path, error);
    auto instance = lib != nullptr ? host::Instance::create(*lib, error) : nullptr;
    auto editor = instance ? host::EditorHost::create(*instance, {.frame_capture = false}, error)
                           : nullptr;
    if (!editor) {
        state.SkipWithError(error.c_str());
        return;
    }
    constexpr auto kSettle = 3s;
    constexpr int kCounted = 3;
    auto cpu_over = [&](auto&& start) {
        const double before = cpu_seconds(CLOCK_PROCESS_CPUTIME_ID);
        if (!start()) return -1.0;
        editor->run_for(kSettle);
        return cpu_seconds(CLOCK_PROCESS_CPUTIME_ID) - before;
    };
    const clap_plugin_gui_t& gui = *instance->gui;
    const clap_plugin_t* plugin = &instance->plugin();
    // One event that is not counted, then the idle window's own cost.
    if (cpu_over([&] { return editor->open(scale); }) < 0.0) {
        state.SkipWithError("the editor did not open");
        return;
    }
    const double idle = cpu_over([] { return true; });
    for (auto _ : state) {
        double total = 0.0;
        for (int i = 0; i < kCounted; ++i) {
            double cost = 0.0;
            switch (event) {
                case Event::Open:
                    editor->gui_destroy();
                    editor->run_for(500ms);
                    cost = cpu_over([&] { return editor->open(scale); });
                    break;
                case Event::Show:
                    gui.hide(plugin);
                    editor->run_for(500ms);
                    cost = cpu_over([&] { return gui.show(plugin); });
                    break;
                case Event::Uncover:
                    editor->cover_parent(true);
                    editor->run_for(500ms);
                    cost = cpu_over([&] {
                        editor->cover_parent(false);
                        return true;
                    });
                    break;
            }
            if (cost < 0.0) {
                state.SkipWithError("the editor did not open again");
                return;
            }
            total += cost - idle;
        }
        state.counters["cpu_seconds"] = total / kCounted;
        state.counters["idle_cpu_seconds"] = idle;
    }
    editor->gui_destroy();
}

}  // namespace

int main(int argc, char** argv) {
    // Before the first GL context: llvmpipe reads it once.
    setenv("LP_NUM_THREADS", "2", 0);
    auto args = bench::clap_args(argc, argv, VELTO_CLAP_PATH);
    if (!args) return 2;
    for (const auto& [label, path] : args->plugins) {
        for (const double scale : {1.0, 2.0}) {
            for (const bool playing : {false, true}) {
                const std::string name = "Window/" + label + (playing ? "/Playing" : "/Idle") +
                                         (scale == 1.0 ? "/1040x650" : "/2080x1300");
                benchmark::RegisterBenchmark(name.c_str(), open_window, path, playing, scale, false)
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
            }
        }
        const std::string name = "Window/" + label + "/Unmapped/1040x650";
        benchmark::RegisterBenchmark(name.c_str(), open_window, path, true, 1.0, true)
            ->Iterations(1)
            ->Unit(benchmark::kSecond);
        for (const double scale : {1.0, 2.0}) {
            for (const auto& [event, what] : {std::pair{Event::Open, "Open"},
                                              std::pair{Event::Show, "Show"},
                                              std::pair{Event::Uncover, "Uncover"}}) {
                const std::string event_name = "Window/" + label + "/" + what +
                                               (scale == 1.0 ? "/1040x650" : "/2080x1300");
                benchmark::RegisterBenchmark(event_name.c_str(), window_event, path, event, scale)
                    ->Iterations(1)
                    ->Unit(benchmark::kSecond);
            }
        }
    }
    return bench::run_benchmarks(*args);
}
