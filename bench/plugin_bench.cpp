// Cost of one velto.clap instance as a host sees it: the plug-in loaded through its entry by the
// test host and processed block by block on a held 55 Hz sawtooth, for each block size, channel
// layout and sample rate. The counter real_time_factor is seconds of audio processed per second.
//
// The plug-in is the one this build made; --clap=<label>=<path> (repeatable) measures other
// builds in the same run, so that two versions compare under the same load. Use
// --benchmark_enable_random_interleaving=true with repetitions for shuffled rounds.
// --instructions=<seconds>[:<rate>:<channels>:<block>] (48000:2:256 unless given) renders that
// long through the first plug-in instead, for an instruction count under callgrind (see
// measured_seconds).

#include "bench/clap_args.h"
#include "bench/denormals.h"
#include "tools/host/host.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// One second of a 55 Hz sawtooth at `rate`, computed in double so that it loops almost seamlessly.
std::vector<float> saw(double rate) {
    std::vector<float> samples(static_cast<size_t>(rate));
    for (size_t n = 0; n < samples.size(); ++n) {
        const double phase = std::fmod(55.0 * double(n) / rate, 1.0);
        samples[n] = static_cast<float>(0.5 * (2.0 * phase - 1.0));
    }
    return samples;
}

// One activated instance fed the looped sawtooth block by block.
class Rig {
public:
    // Empty `error` on success.
    Rig(const std::string& path, double rate, uint32_t channels, uint32_t block,
        std::string& error)
        : input_(saw(rate)), block_(block), channels_(channels) {
        const host::Library* lib = bench::library(path, error);
        if (lib == nullptr) return;
        instance_ = host::Instance::create(*lib, error);
        if (!instance_) return;
        if (channels == 1 && (instance_->audio_ports_config == nullptr ||
                              !instance_->audio_ports_config->select(&instance_->plugin(), 1))) {
            error = "no mono layout";
            return;
        }
        if (!instance_->activate(rate, 1, block) || !instance_->start_processing()) {
            error = "activation failed";
            return;
        }
        in_.assign(channels, input_);
        if (channels == 2) {
            // The right channel at half level, so that the channels differ.
            for (float& x : in_[1]) x *= 0.5f;
        }
        out_.assign(channels, std::vector<float>(block));
        in_ptrs_.resize(channels);
        for (uint32_t c = 0; c < channels; ++c) out_ptrs_.push_back(out_[c].data());
    }

    size_t second() const { return input_.size(); }

    uint32_t one_block() {
        const uint32_t n =
            static_cast<uint32_t>(std::min<size_t>(block_, input_.size() - position_));
        for (uint32_t c = 0; c < channels_; ++c) in_ptrs_[c] = in_[c].data() + position_;
        host::ProcessCall call;
        call.frames = n;
        call.channels = channels_;
        call.inputs = in_ptrs_.data();
        call.outputs = out_ptrs_.data();
        instance_->process(call);
        benchmark::DoNotOptimize(out_ptrs_[0][0]);
        position_ += n;
        if (position_ == input_.size()) position_ = 0;
        return n;
    }

    // A second in, the note is found and engaged.
    void warm_up() {
        for (size_t done = 0; done < second();) done += one_block();
    }

private:
    std::vector<float> input_;
    uint32_t block_;
    uint32_t channels_;
    std::unique_ptr<host::Instance> instance_;
    std::vector<std::vector<float>> in_, out_;
    std::vector<const float*> in_ptrs_;
    std::vector<float*> out_ptrs_;
    size_t position_ = 0;
};

void process_blocks(benchmark::State& state, const std::string& path, double rate,
                    uint32_t channels, uint32_t block) {
    std::string error;
    Rig rig(path, rate, channels, block, error);
    if (!error.empty()) {
        state.SkipWithError(error.c_str());
        return;
    }
    bench::ScopedDenormalsOff denormals_off;
    rig.warm_up();
    double frames = 0.0;
    for (auto _ : state) {
        frames += rig.one_block();
    }
    state.SetItemsProcessed(static_cast<int64_t>(frames));
    state.counters["real_time_factor"] =
        benchmark::Counter(frames / rate, benchmark::Counter::kIsRate);
}

// The measured part of --instructions, alone in a function so that an instruction counter
// (valgrind --tool=callgrind --toggle-collect=measured_seconds) can count it and nothing else.
[[gnu::noinline]] void measured_seconds(Rig& rig, int seconds) {
    for (int s = 0; s < seconds; ++s) {
        for (size_t done = 0; done < rig.second();) done += rig.one_block();
    }
}

// Renders `seconds` after the warm-up, for a steady instruction count.
int count_instructions(const std::string& path, int seconds, double rate, uint32_t channels,
                       uint32_t block) {
    std::string error;
    Rig rig(path, rate, channels, block, error);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    bench::ScopedDenormalsOff denormals_off;
    rig.warm_up();
    measured_seconds(rig, seconds);
    std::printf("rendered %d s at %.0f Hz, %u channels, block %u\n", seconds, rate, channels,
                block);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    auto args = bench::clap_args(argc, argv, VELTO_CLAP_PATH);
    if (!args) return 2;
    for (const char* arg : args->rest) {
        if (std::strncmp(arg, "--instructions=", 15) == 0) {
            int seconds = 0;
            unsigned rate = 48000, channels = 2, block = 256;  // whole numbers: no locale involved
            if (std::sscanf(arg + 15, "%d:%u:%u:%u", &seconds, &rate, &channels, &block) < 1 ||
                seconds < 1 || rate == 0 || (channels != 1 && channels != 2) || block == 0) {
                std::fprintf(stderr, "--instructions wants seconds[:rate:channels:block]\n");
                return 2;
            }
            return count_instructions(args->plugins.front().second, seconds, rate, channels, block);
        }
    }

    for (const auto& [label, path] : args->plugins) {
        for (const double rate : {48000.0, 96000.0}) {
            for (const uint32_t channels : {1u, 2u}) {
                for (const uint32_t block : {32u, 256u, 2048u}) {
                    const std::string name = "Plugin/" + label + "/" +
                                             std::to_string(int(rate / 1000)) + "k/" +
                                             (channels == 1 ? "mono" : "stereo") + "/block:" +
                                             std::to_string(block);
                    benchmark::RegisterBenchmark(name.c_str(), process_blocks, path, rate,
                                                 channels, block)
                        ->Unit(benchmark::kMicrosecond);
                }
            }
        }
    }
    return bench::run_benchmarks(*args);
}
