/*
 * Shared helpers for the host tests: they open the plug-in library once, create and start
 * instances, build and pick apart state streams, edit JSON text, and make, run and compare audio.
 * A state stream is framed as an eight-byte little-endian length followed by the JSON text;
 * state_stream writes that frame and state_json strips it. Tests usually get an instance from
 * new_instance or started, then feed audio through run, which splits it into blocks and hands each
 * block the timeline events falling in it. Failures are recorded through ADD_FAILURE with a null
 * or unchanged result, so callers assert on what they get back.
 */
#include "tests/host/support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace hosttest {
namespace {

// On Windows, a missing built path falls back to the bare file name, resolved against the working
// folder.
std::string plugin_path() {
    const std::string built = VELTO_CLAP_PATH;
#ifdef _WIN32
    // Under wine the tests run in the build folder, where the plug-in lies.
    std::error_code ec;
    if (!std::filesystem::exists(built, ec)) {
        return std::filesystem::path(built).filename().string();
    }
#endif
    return built;
}

}  // namespace

// The library is opened once, on the first call, and kept for the whole program; a failed open is
// reported again on every call, and the static error text outlives that first call.
const host::Library* velto() {
    static std::string error;
    static const std::unique_ptr<host::Library> library = host::Library::open(plugin_path(), error);
    if (!library) {
        ADD_FAILURE() << "the plug-in does not load: " << error;
    }
    return library.get();
}

// A missing library gives null with the failure already recorded; a failed create records its
// error text and returns the null.
std::unique_ptr<host::Instance> new_instance() {
    const host::Library* library = velto();
    if (library == nullptr) {
        return nullptr;
    }
    std::string error;
    std::unique_ptr<host::Instance> instance = host::Instance::create(*library, error);
    if (!instance) {
        ADD_FAILURE() << error;
    }
    return instance;
}

// Each character updates h = h × 31 + byte, then the top bit is dropped to stay below 2^31: "ab"
// gives 97 × 31 + 98 = 3105. Tests address every parameter through this value.
clap_id pid(std::string_view id_text) {
    uint32_t h = 0;
    for (const char c : id_text) {
        h = h * 31u + static_cast<uint8_t>(c);
    }
    return h & 0x7FFFFFFFu;
}

// Each entry's default_value is compared with param_value after the default state loads, and its
// max and flags decide how random values are drawn for it.
const ParamSpec PARAMS[PARAM_COUNT] = {
    {"source", "Pitch source", "", 0x421, 2, 0},
    {"note", "Note", "Pitch", 0x421, 60, 17},
    {"scale", "Key lock", "Pitch", 0x421, 3, 0},
    {"bends", "Follow bends", "Pitch", 0x421, 1, 0},
    {"seed", "Random", "", 0x421, 1, 0},
    {"steps", "Steps", "", 0x421, 15, 3},
    {"edge", "Edge", "", 0x420, 1, 10.0 / 45.0},
    {"level-jitter", "Level jitter", "", 0x420, 1, 1.0 / 6.0},
    {"time-jitter", "Time jitter", "", 0x420, 1, 0.3},
    {"grit", "Grit", "", 0x420, 1, 51.0 / 60.0},
    {"tone", "Tone", "", 0x420, 1, 0.36514837167011072},
    {"position", "Position", "", 0x420, 1, 0.1},
    {"length", "Length", "", 0x420, 1, 10.0 / 48.0},
    {"gate", "Gate", "", 0x420, 1, 18.0 / 40.0},
    {"mix", "Mix", "", 0x420, 1, 1.0},
    {"output", "Output", "", 0x420, 1, 0.5},
    {"snap", "Snap to semitone", "", 0x421, 1, 1},
    {"bypass", "Bypass", "", 0x431, 1, 0},
};

// The exact 670 bytes a fresh instance saves, with parameters in sorted key order and each field's
// own JSON held as an escaped string.
const std::string_view DEFAULT_STATE_JSON =
    R"({"version":"0.3.0","params":{"bends":{"bool":false},"bypass":{"bool":false},)"
    R"("edge":{"f32":15.0},"gate":{"f32":-42.0},"grit":{"f32":-9.0},"length":{"f32":12.0},)"
    R"("level-jitter":{"f32":1.0},"mix":{"f32":100.0},"note":{"i32":29},"output":{"f32":0.0},)"
    R"("position":{"f32":10.0},"scale":{"string":"free"},"seed":{"string":"same"},)"
    R"("snap":{"bool":true},"source":{"string":"audio"},"steps":{"i32":4},)"
    R"("time-jitter":{"f32":3.0},"tone":{"f32":12.0}},"fields":{"editor":)"
    R"("{\"size\":[1040,650]}","velto-pattern":"{\"gains\":[0.0,-14.0,-5.0,-14.0,0.0,0.0,)"
    R"(0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],\"grit\":[true,true,true,true,true,true,)"
    R"(true,true,true,true,true,true,true,true,true,true]}"}})";

// The length goes least significant byte first: 670 becomes 0x9E, 0x02 and six zeros.
std::vector<uint8_t> state_stream(std::string_view json) {
    std::vector<uint8_t> bytes(8 + json.size());
    for (size_t i = 0; i < 8; ++i) {
        bytes[i] = static_cast<uint8_t>(uint64_t{json.size()} >> (8 * i));
    }
    std::copy(json.begin(), json.end(), bytes.begin() + 8);
    return bytes;
}

// Input shorter than the header gives an empty string; the length field is not checked, so
// everything after byte 8 is returned.
std::string state_json(std::span<const uint8_t> stream) {
    if (stream.size() < 8) {
        return {};
    }
    return std::string(stream.begin() + 8, stream.end());
}

std::string replaced(std::string text, std::string_view from, std::string_view to) {
    const size_t at = text.find(from);
    // Searching again from at + 1 also catches a second, overlapping match; on failure the text
    // comes back unchanged so the test can go on.
    if (at == std::string::npos || text.find(from, at + 1) != std::string::npos) {
        ADD_FAILURE() << "'" << from << "' does not occur exactly once in " << text;
        return text;
    }
    return text.replace(at, from.size(), to);
}

Audio sine(uint32_t channels, size_t frames, float freq_hz, float amplitude, float sample_rate) {
    std::vector<float> wave(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = static_cast<double>(i) * freq_hz / sample_rate;
        // 6.283185307179586 is 2π, so phase counts cycles: for 55 Hz at a 48000 Hz rate, sample
        // 480 sits 0.55 cycles in.
        wave[i] = amplitude * static_cast<float>(std::sin(6.283185307179586 * phase));
    }
    return Audio(channels, wave);
}

Audio constant(uint32_t channels, size_t frames, float value) {
    return Audio(channels, std::vector<float>(frames, value));
}

std::unique_ptr<host::Instance> started(std::vector<std::pair<const char*, double>> settings,
                                        uint32_t channels, double sample_rate,
                                        uint32_t max_frames) {
    std::unique_ptr<host::Instance> instance = new_instance();
    if (!instance) {
        return nullptr;
    }
    // The mono layout is selected through the audio-ports-config extension with id 1 before any
    // settings; without that extension a mono start fails.
    if (channels == 1 && (instance->audio_ports_config == nullptr ||
                          !instance->audio_ports_config->select(&instance->plugin(), 1))) {
        ADD_FAILURE() << "the mono layout cannot be selected";
        return nullptr;
    }
    host::InputEvents events;
    for (const auto& [id, value] : settings) {
        events.param_value(0, pid(id), value);
    }
    // Settings reach the plug-in as parameter events at time 0, flushed before activation with 1
    // as the minimum and max_frames as the maximum block size.
    instance->flush(&events);
    if (!instance->activate(sample_rate, 1, max_frames)) {
        ADD_FAILURE() << "activation at " << sample_rate << " Hz failed";
        return nullptr;
    }
    if (!instance->start_processing()) {
        ADD_FAILURE() << "start_processing failed";
        return nullptr;
    }
    return instance;
}

Audio run(host::Instance& instance, const Audio& input, const host::InputEvents* timeline,
          RunOptions options) {
    const uint32_t channels = static_cast<uint32_t>(input.size());
    const size_t frames = channels > 0 ? input[0].size() : 0;
    // Out of place, the output starts as NaN so that every sample the plug-in leaves unwritten shows.
    Audio output = options.in_place ? input : constant(channels, frames, std::nanf(""));
    std::vector<const float*> in_ptrs(channels);
    std::vector<float*> out_ptrs(channels);
    host::InputEvents events;
    uint32_t next = 0;
    // options.block must be above zero; the last block is shorter, so 1000 frames in blocks of 512
    // run as 512 then 488.
    for (size_t start = 0; start < frames; start += options.block) {
        const uint32_t n = static_cast<uint32_t>(std::min<size_t>(options.block, frames - start));
        for (uint32_t c = 0; c < channels; ++c) {
            out_ptrs[c] = output[c].data() + start;
            // In place, inputs point into the output buffer, which started as a copy of the input.
            in_ptrs[c] = options.in_place ? out_ptrs[c] : input[c].data() + start;
        }
        events.clear();
        // The timeline must be sorted by time: next only moves forward, taking each event before
        // this block's end and making its time block-relative.
        while (timeline != nullptr && next < timeline->size() &&
               timeline->get(next)->time < start + n) {
            push_shifted(events, *timeline->get(next++), static_cast<uint32_t>(start));
        }
        host::ProcessCall call;
        call.frames = n;
        call.channels = channels;
        call.inputs = in_ptrs.data();
        call.outputs = out_ptrs.data();
        call.events = &events;
        EXPECT_EQ(instance.process(call), CLAP_PROCESS_CONTINUE) << "block at " << start;
    }
    return output;
}

void push_shifted(host::InputEvents& into, const clap_event_header_t& event, uint32_t earlier_by) {
    // The copy is held in 64-bit words, rounded up from event.size bytes (a 20-byte event takes
    // three words), so the header sits aligned; only the time changes, the payload is copied as it
    // stands.
    std::vector<uint64_t> copy((event.size + 7) / 8);
    std::memcpy(copy.data(), &event, event.size);
    auto* header = reinterpret_cast<clap_event_header_t*>(copy.data());
    header->time -= earlier_by;
    into.push(*header);
}

size_t first_difference(const Audio& a, const Audio& b) {
    // Different channel counts count as differing at frame 0; otherwise the result is the earliest
    // differing frame across channels, or SIZE_MAX when none differ.
    if (a.size() != b.size()) {
        return 0;
    }
    size_t first = SIZE_MAX;
    for (size_t c = 0; c < a.size(); ++c) {
        const size_t n = std::min(a[c].size(), b[c].size());
        for (size_t i = 0; i < n && i < first; ++i) {
            // Negating == makes NaN differ even from NaN, so a sample left unwritten never
            // matches.
            if (!(a[c][i] == b[c][i])) {
                first = i;
            }
        }
        // Channels of different lengths differ at the shorter length at the latest.
        if (a[c].size() != b[c].size()) {
            first = std::min(first, n);
        }
    }
    return first;
}

}  // namespace hosttest
