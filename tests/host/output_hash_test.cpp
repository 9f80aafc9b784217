// The output of velto.clap, bit for bit: a fixed set of corpus signals rendered with each pitch
// source, grit and jitter on, automation and denormal input included, hashed sample by sample.
// Any change in the engine's arithmetic changes a hash; a change that only makes the engine
// faster must leave every hash as it is.
//
// The Linux hashes hold for every x86-64 Linux build. The Windows build calls other math
// functions (the same formulas, different last units), so it has hashes of its own, measured
// under wine: the math library there is part of the pinned test set-up. A tolerance against the
// Linux render would not be firmer: a last-unit difference in a detected frequency can move a cycle
// boundary by a sample, and the outputs then differ far beyond any last-unit bound. On Windows
// outside wine, whose system math library is not the one measured, the comparison is skipped.

#include "plugins/common/dsp/test_signals.h"
#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace hosttest {
namespace {

constexpr float kRate = 48000.0f;

// FNV-1a over the bits of every sample, frame by frame, left before right.
uint64_t hash_of(const Audio& audio) {
    uint64_t h = 0xcbf29ce484222325ull;
    const size_t frames = audio.empty() ? 0 : audio[0].size();
    for (size_t i = 0; i < frames; ++i) {
        for (const auto& channel : audio) {
            uint32_t bits = std::bit_cast<uint32_t>(channel[i]);
            for (int b = 0; b < 4; ++b) {
                h = (h ^ (bits & 0xffu)) * 0x100000001b3ull;
                bits >>= 8;
            }
        }
    }
    return h;
}

bool hashes_apply_here() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleA("ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
#else
    return true;
#endif
}

const std::vector<dsp::TestSignal>& corpus() {
    static const std::vector<dsp::TestSignal> signals = dsp::test_signal_corpus(kRate);
    return signals;
}

// A corpus signal on one or two channels; the right one is a scaled, inverted copy, so that the
// mono sum differs from the left channel.
Audio from_signal(const std::vector<float>& samples, uint32_t channels) {
    Audio audio(channels, samples);
    if (channels == 2) {
        for (float& x : audio[1]) x = -0.7f * x;
    }
    return audio;
}

// Half a second of silence, then half a second of input at denormal level.
void append_denormal_tail(Audio& audio) {
    for (auto& channel : audio) {
        channel.resize(channel.size() + 24000, 0.0f);
        for (size_t i = 0; i < 24000; ++i) {
            channel.push_back((i % 7 < 3 ? 1.0f : -1.0f) * 3e-39f * float(i % 5 + 1));
        }
    }
}

struct HashCase {
    std::string name;
    uint64_t linux_hash;
    uint64_t windows_hash;
    std::function<Audio()> render;
};

// Renders with `settings` flushed before activation and `timeline` (absolute times) during it.
Audio render(const Audio& input, std::vector<std::pair<const char*, double>> settings,
             uint32_t block, const host::InputEvents* timeline = nullptr) {
    auto instance = started(std::move(settings), static_cast<uint32_t>(input.size()));
    if (!instance) return {};
    return run(*instance, input, timeline, {.block = block});
}

Audio corpus_case(size_t index, uint32_t channels, uint32_t block,
                  std::vector<std::pair<const char*, double>> settings) {
    return render(from_signal(corpus()[index].samples, channels), std::move(settings), block);
}

const std::vector<std::pair<const char*, double>> kRough = {
    {"seed", 1.0}, {"level-jitter", 0.5}, {"time-jitter", 0.8}, {"grit", 0.95}};

std::vector<HashCase> cases() {
    std::vector<HashCase> list;
    const uint64_t linux_audio[8] = {
        0x1ad78df7d6ed94c9, 0x23ab5b279bc8b8de, 0xa509d6ba66381bc0, 0xb9bddec1a3f553ed,
        0x0d09717a18e160ae, 0xe9443e5585a9f5eb, 0xd1c314142897ab3b, 0xfdb54183d6dbb24a,
    };
    const uint64_t windows_audio[8] = {
        0xbbc8ed56d6174b6c, 0xe9265306214f292f, 0x59a50c530da096c9, 0x12c1bb4d66dadfea,
        0xea359a258021758c, 0x479c4aa309e7eb70, 0x0ac6b27d1143cd2b, 0xfdb54183d6dbb24a,
    };
    // Every corpus signal, stereo, audio source, the defaults with rougher jitter and grit and a
    // new random sequence at each onset.
    for (size_t i = 0; i < 8; ++i) {
        list.push_back({std::string("audio stereo, ") + corpus()[i].name, linux_audio[i],
                        windows_audio[i], [i] { return corpus_case(i, 2, 256, kRough); }});
    }
    list.push_back({"audio mono, defaults, odd block", 0x4d10c761569f46e0, 0x64976f4f8543474c,
                    [] { return corpus_case(0, 1, 100, {}); }});
    list.push_back({"audio mono, loud grit, edge 45 %", 0xe358f0453ed3b8ac, 0x7dfcc59a90b075c2, [] {
                        return corpus_case(3, 1, 32, {{"grit", 1.0}, {"edge", 1.0},
                                                      {"length", 1.0}, {"position", 0.6}});
                    }});
    list.push_back({"note source stereo", 0x39fbe051f9d7f868, 0x878bf16d0225aa75, [] {
                        return corpus_case(2, 2, 2048, {{"source", 2.0}, {"note", 20.0}});
                    }});
    list.push_back({"note source mono, time jitter only",
                    0x0d835152111e8032, 0xcd17718a82eba5cc, [] {
                        return corpus_case(5, 1, 256, {{"source", 2.0}, {"grit", 0.0},
                                                      {"time-jitter", 1.0}});
                    }});
    list.push_back({"midi source stereo, overlapping notes",
                    0x073a85c2eaa112cd, 0x59b05f0bc6b41a5c, [] {
                        host::InputEvents notes;
                        notes.note_on(1000, 33, 1.0);
                        notes.note_on(40000, 40, 1.0);
                        notes.note_off(70000, 40);
                        notes.note_on(90001, 28, 0.8);
                        notes.note_off(120000, 33);
                        notes.note_off(150000, 28);
                        notes.note_on(160000, 45, 1.0);
                        auto settings = kRough;
                        settings.emplace_back("source", 1.0);
                        return render(from_signal(corpus()[3].samples, 2), settings, 256, &notes);
                    }});
    list.push_back({"automation during playback", 0x474a3de4e02cffa8, 0xe9a423818426a188, [] {
                        const struct {
                            uint32_t time;
                            const char* id;
                            double value;
                        } automation[] = {
                            {12000, "edge", 0.8},      {30000, "mix", 0.4},
                            {45000, "output", 0.8},    {60000, "steps", 7.0},
                            {75000, "position", 0.5},  {90000, "length", 0.9},
                            {100000, "tone", 0.1},     {110000, "bypass", 1.0},
                            {130000, "bypass", 0.0},   {140000, "grit", 0.0},
                            {150000, "grit", 1.0},     {170000, "gate", 0.9},
                        };
                        host::InputEvents changes;
                        for (const auto& a : automation) {
                            changes.param_value(a.time, pid(a.id), a.value);
                        }
                        changes.param_mod(160000, pid("level-jitter"), 0.3);
                        return render(from_signal(corpus()[6].samples, 2), {}, 256, &changes);
                    }});
    list.push_back({"silence and denormal input after a note",
                    0xb662370fc5de0bd6, 0x1f38dcb9d2fb3000, [] {
                        Audio input = from_signal(corpus()[4].samples, 2);
                        append_denormal_tail(input);
                        return render(input, kRough, 256);
                    }});
    return list;
}

TEST(OutputHash, EveryCaseRendersAsBefore) {
    ASSERT_EQ(corpus().size(), 8u);
    const bool compare = hashes_apply_here();
    std::string table;
    for (const HashCase& c : cases()) {
        const Audio output = c.render();
        ASSERT_FALSE(output.empty()) << c.name;
        const uint64_t hash = hash_of(output);
        char line[160];
        std::snprintf(line, sizeof line, "0x%016" PRIx64 "  %s\n", hash, c.name.c_str());
        table += line;
#ifdef _WIN32
        const uint64_t expected = c.windows_hash;
#else
        const uint64_t expected = c.linux_hash;
#endif
        if (compare) {
            EXPECT_EQ(hash, expected) << c.name;
        }
    }
    if (!compare) {
        GTEST_SKIP() << "hashes measured under wine; this Windows math library may differ";
    }
    if (HasFailure()) {
        std::fprintf(stderr, "rendered hashes:\n%s", table.c_str());
    }
}

}  // namespace
}  // namespace hosttest
