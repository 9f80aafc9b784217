#pragma once
// Shared pieces of the host-level tests: the built plug-in loaded once, instances set up the way a
// host sets them up, the parameter table as a host must see it, and block-wise rendering of a
// signal with events at absolute sample positions.

#include "tools/host/host.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hosttest {

// The built plug-in, loaded once per test program; null (with a test failure) when it cannot be.
const host::Library* velto();
// A new, initialised instance; null with a test failure when that fails.
std::unique_ptr<host::Instance> new_instance();

// A parameter's id as the host stores it: h = h * 31 + byte, the top bit cleared.
clap_id pid(std::string_view id_text);

struct ParamSpec {
    const char* id;
    const char* name;
    const char* module;
    uint32_t flags;
    double max;            // min is always 0
    double default_value;  // in the host's units
};
inline constexpr size_t PARAM_COUNT = 18;
extern const ParamSpec PARAMS[PARAM_COUNT];

// The JSON text of the state of a fresh instance and its whole stream (8-byte length first).
extern const std::string_view DEFAULT_STATE_JSON;
std::vector<uint8_t> state_stream(std::string_view json);
std::string state_json(std::span<const uint8_t> stream);  // the text after the length
// Replaces the one occurrence of `from` (a test failure when it does not occur exactly once).
std::string replaced(std::string text, std::string_view from, std::string_view to);

using Audio = std::vector<std::vector<float>>;  // [channel][frame]

Audio sine(uint32_t channels, size_t frames, float freq_hz, float amplitude = 0.5f,
           float sample_rate = 48000.0f);
Audio constant(uint32_t channels, size_t frames, float value);

// Activated at `sample_rate` with `channels` (the mono layout selected for 1) and processing;
// `settings` are parameter values (host units) flushed before activation.
std::unique_ptr<host::Instance> started(
    std::vector<std::pair<const char*, double>> settings = {}, uint32_t channels = 2,
    double sample_rate = 48000.0, uint32_t max_frames = 4096);

struct RunOptions {
    uint32_t block = 512;
    bool in_place = true;
};
// Processes `input` block by block; each event of `timeline` (times are absolute positions) goes
// into the block that holds its position, at its offset there. Returns the output.
Audio run(host::Instance& instance, const Audio& input, const host::InputEvents* timeline = nullptr,
          RunOptions options = {});

// Adds a copy of `event` whose time is `earlier_by` frames earlier.
void push_shifted(host::InputEvents& into, const clap_event_header_t& event, uint32_t earlier_by);

// Index of the first frame where any channel differs, or SIZE_MAX when the two are identical.
size_t first_difference(const Audio& a, const Audio& b);

// Sample rate and block of the standard set-up.
inline constexpr double RATE = 48000.0;
inline constexpr uint32_t LATENCY_48K = 3425;

}  // namespace hosttest
