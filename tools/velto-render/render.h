#pragma once
// Offline rendering of audio through a CLAP plug-in, the way a host bounces a track: blocks of a
// fixed size, parameter values set before activation, note events at sample positions.

#include "plugins/common/dsp/wav.h"
#include "tools/host/host.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace render {

struct NoteEvent {
    uint64_t position = 0;  // frame of the input
    uint8_t key = 0;
    double velocity = 1.0;  // 0..1; ignored for a note off
    bool on = true;
};

// A parameter set by its id text, to a value given as the plug-in's own text for it ("50", "MIDI").
struct ParamSetting {
    std::string id;
    std::string value;
};

struct Options {
    uint32_t block_frames = 512;
    uint32_t channels = 0;  // 1 or 2; 0 follows the input file
    std::vector<ParamSetting> params;
    std::vector<NoteEvent> notes;
};

// The plug-in's parameter id for an id text: h = h * 31 + byte, the top bit cleared.
clap_id param_id(std::string_view text);

// Runs `input` through a fresh instance of the library's plug-in. On failure returns false with a
// one-line reason in `error`.
bool render(const host::Library& library, const dsp::WavData& input, const Options& options,
            dsp::WavData& output, std::string& error);

}  // namespace render
