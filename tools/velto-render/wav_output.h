#pragma once
// velto-render's output: a 32-bit float WAV file written block by block as the samples come, as
// RF64 when it passes the 4 GiB that RIFF's sizes hold.

#include "plugins/common/dsp/wav.h"
#include "plugins/common/dsp/wav_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace render {

// Audio frames as they leave the plug-in, interleaved.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual bool write(std::span<const float> interleaved, std::string& error) = 0;
};

class WavOutput final : public FrameSink {
public:
    // `frames` is what the header announces; a regular file gets the count actually written on
    // finish (and the form, RIFF or RF64, of that length), a pipe or device an open-ended size
    // when the count is not known. The path "-" is standard output. `riff_limit` stands in for dsp::RIFF_SIZE_LIMIT in tests.
    WavOutput(std::string path, uint16_t channels, uint32_t sample_rate,
              std::optional<uint64_t> frames, uint64_t riff_limit = dsp::RIFF_SIZE_LIMIT);
    // Removes a file that was never finished.
    ~WavOutput() override;

    // The file is opened on the first write, so a render that fails early leaves no trace.
    bool write(std::span<const float> interleaved, std::string& error) override;
    // Completes the file; without a call to finish a regular file is left as it was.
    bool finish(std::string& error);
    // After finish: the frames that the header announces, which differ from the frames written
    // only when the output could not be rewritten (a pipe) and the render came out shorter.
    std::optional<uint64_t> header_frames() const { return header_frames_; }
    uint64_t frames_written() const { return written_; }

private:
    bool open(std::string& error);
    bool check(const dsp::FileStatus& status, std::string& error);
    bool move_samples(size_t new_header_size, std::string& error);

    std::string path_;
    uint16_t channels_;
    uint32_t sample_rate_;
    std::optional<uint64_t> frames_;
    uint64_t riff_limit_;
    dsp::WavForm form_ = dsp::WavForm::Riff;
    size_t header_size_ = 0;
    std::optional<uint64_t> header_frames_;
    uint64_t written_ = 0;
    bool opened_ = false;
    // Destroyed before the interrupt handler forgets it, so that its fresh file cannot outlive it.
    std::optional<dsp::OutputFile> file_;
};

}  // namespace render
