#pragma once
// Offline rendering of audio through a CLAP plug-in, the way a host bounces a track: blocks of a
// fixed size, parameter values set before activation, note events at sample positions. The audio
// streams through in blocks, so memory does not grow with the length of the input.

#include "tools/host/host.h"
#include "tools/velto-render/params.h"
#include "tools/velto-render/wav_input.h"
#include "tools/velto-render/wav_output.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace render {

struct NoteEvent {
    uint64_t position = 0;  // frame of the input
    uint8_t key = 0;
    double velocity = 1.0;  // 0..1; ignored for a note off
    bool on = true;
    std::string option;     // as given on the command line, for messages
};

struct Options {
    uint32_t block_frames = 512;
    uint32_t channels = 0;  // 1 or 2; 0 follows the input file
    // Off: the input is followed by the plug-in's latency in silence and the output starts that
    // much later, so output frame n belongs to input frame n. On: the host's view, as long as the
    // input and delayed by the latency.
    bool raw = false;
    std::vector<ParamSetting> params;
    std::vector<NoteEvent> notes;
};

struct RenderError {
    std::string message;
    bool usage = false;  // an option does not fit the input or the plug-in
};

// Input frames rendered so far, and the input's length when known.
using ProgressFn = std::function<void(uint64_t done, std::optional<uint64_t> total)>;
// Something the user asked for that the render will not use, said before it starts.
using WarningFn = std::function<void(const std::string& warning)>;

// Frames of an in-memory buffer.
class MemorySource final : public FrameSource {
public:
    MemorySource(const std::vector<float>& samples, uint16_t channels, uint32_t sample_rate)
        : samples_(samples), channels_(channels), sample_rate_(sample_rate) {}
    uint16_t channels() const override { return channels_; }
    uint32_t sample_rate() const override { return sample_rate_; }
    std::optional<uint64_t> frames() const override { return samples_.size() / channels_; }
    bool read(std::span<float> out, size_t& frames_read, std::string& error) override;

private:
    const std::vector<float>& samples_;
    uint16_t channels_;
    uint32_t sample_rate_;
    size_t next_ = 0;
};

// The channel count of the plug-in's layout for an input, or a usage error.
std::optional<uint32_t> layout_channels(const Options& options, uint16_t input_channels,
                                        RenderError& error);

// Runs `input` through a fresh instance of the library's plug-in into `output` (which has
// layout_channels channels).
bool render(const host::Library& library, FrameSource& input, FrameSink& output,
            const Options& options, const ProgressFn& progress, const WarningFn& warn,
            RenderError& error);

}  // namespace render
