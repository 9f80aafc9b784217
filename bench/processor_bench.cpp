// Cost of one engine instance: Processor::process_frame at 48 kHz stereo on a held bass note (and
// on the silence after one), reported as samples per second and as the real-time factor (samples
// per second / 48000), and the follower's YIN analysis of one 403-sample window. Denormals are
// flushed as on a host's audio thread.

#include "bench/denormals.h"
#include "plugins/common/dsp/yin.h"
#include "plugins/velto/core/processor.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <vector>

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr float kPi = std::numbers::pi_v<float>;

// One second of a 55 Hz sawtooth: 55 whole cycles, so the buffer loops without a seam.
std::vector<float> bass_note() {
    std::vector<float> samples(static_cast<size_t>(kSampleRate));
    for (size_t n = 0; n < samples.size(); ++n) {
        const float phase = std::fmod(55.0f * float(n) / kSampleRate, 1.0f);
        samples[n] = 0.5f * (2.0f * phase - 1.0f);
    }
    return samples;
}

enum class Variant { Defaults, GritOff, Midi, SilenceAfterNote };

void process_frame(benchmark::State& state, Variant variant) {
    dsp::Result<velto::Processor> created = velto::Processor::create(kSampleRate, 2);
    if (!created) {
        state.SkipWithError(created.error());
        return;
    }
    velto::Processor processor = std::move(created).value();
    velto::Settings settings = velto::Settings::defaults();
    if (variant == Variant::GritOff) {
        settings.grit_level = -60.0f;
    }
    if (variant == Variant::Midi) {
        settings.source = velto::Source::Midi;
    }
    if (!processor.set_settings(settings)) {
        state.SkipWithError("settings refused");
        return;
    }
    if (variant == Variant::Midi) {
        processor.note_on(33);
    }
    const std::vector<float> input = bass_note();
    // Denormals flushed as the plug-in's audio thread flushes them.
    bench::ScopedDenormalsOff denormals_off;
    // A second in, the note is found and engaged.
    for (const float x : input) {
        benchmark::DoNotOptimize(processor.process_frame(x, x));
    }
    if (!processor.snapshot().note_shown) {
        state.SkipWithError("no note held");
        return;
    }
    // After the note, silence: the decaying filters and envelopes pass through denormal levels.
    const std::vector<float> silence(input.size(), 0.0f);
    const std::vector<float>& played = variant == Variant::SilenceAfterNote ? silence : input;
    for (auto _ : state) {
        for (const float x : played) {
            benchmark::DoNotOptimize(processor.process_frame(x, 0.5f * x));
        }
    }
    const double frames = double(state.iterations()) * double(input.size());
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["samples_per_second"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["real_time_factor"] =
        benchmark::Counter(frames / kSampleRate, benchmark::Counter::kIsRate);
}

void BM_ProcessFrameAudio(benchmark::State& state) { process_frame(state, Variant::Defaults); }
void BM_ProcessFrameAudioGritOff(benchmark::State& state) { process_frame(state, Variant::GritOff); }
void BM_ProcessFrameMidi(benchmark::State& state) { process_frame(state, Variant::Midi); }
void BM_ProcessFrameSilenceAfterNote(benchmark::State& state) {
    process_frame(state, Variant::SilenceAfterNote);
}

// The follower's window at 48 kHz: 403 decimated samples at 6000 Hz, lags for 30..500 Hz.
void BM_YinEstimate(benchmark::State& state) {
    constexpr size_t kWindow = 403;
    constexpr size_t kLongestLag = 200;
    std::vector<float> window(kWindow);
    for (size_t n = 0; n < kWindow; ++n) {
        window[n] = 0.5f * std::sin(2.0f * kPi * 55.0f * float(n) / 6000.0f) +
                    0.1f * std::sin(2.0f * kPi * 110.0f * float(n) / 6000.0f);
    }
    dsp::YinState yin(kLongestLag + 2);
    for (auto _ : state) {
        benchmark::DoNotOptimize(yin_estimate(yin, window, 6000.0f, 30.0f, 500.0f));
    }
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(BM_ProcessFrameAudio)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessFrameAudioGritOff)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessFrameMidi)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessFrameSilenceAfterNote)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_YinEstimate)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
