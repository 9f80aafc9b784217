#pragma once
// velto-render's own WAV reader: streams any common WAV file in blocks, so that a long recording
// needs no more memory than a short one. Reads integer PCM of 8, 16, 24 and 32 bits and IEEE float
// of 32 and 64 bits, plain or in the WAVE_FORMAT_EXTENSIBLE wrapper, in RIFF or RF64 files, from a
// file or a pipe.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace render {

// Frames of audio in blocks: interleaved, full scale +-1.0.
class FrameSource {
public:
    virtual ~FrameSource() = default;
    virtual uint16_t channels() const = 0;
    virtual uint32_t sample_rate() const = 0;
    // The number of frames when it is known before the end is reached.
    virtual std::optional<uint64_t> frames() const = 0;
    // Fills `out` with up to out.size() / channels() frames; returns the frames read, 0 at the end.
    // False with a reason in `error` when reading fails.
    virtual bool read(std::span<float> out, size_t& frames_read, std::string& error) = 0;
};

class WavInput final : public FrameSource {
public:
    // Reads the header up to the start of the samples; the path "-" is standard input. Null with
    // a reason in `error` when the file cannot be opened or is no WAV file it can read (also one
    // with two fmt chunks, which would leave the format in doubt); `warning` tells of a data chunk
    // that claims more than the file holds (it is read to the end) and of a second data chunk
    // (ignored). A size that streaming writers leave for a length they do not know (0 and
    // 0xFFFFFFFF, in the data or the ds64 chunk, and 0x7FFFF000 where no chunk follows it) is
    // read to the end of the input, a file's or a stream's.
    static std::unique_ptr<WavInput> open(const std::string& path, std::string& error,
                                          std::string& warning);
    // The same for a stream that the input takes over (and closes); it can seek in it when it
    // is a regular file.
    static std::unique_ptr<WavInput> open(std::FILE* file, std::string& error,
                                          std::string& warning);
    ~WavInput() override;

    // Whether `output` ("-" for standard output) names the very file that is read, whatever the
    // names or links that lead to it: the same device and inode (volume and file index on
    // Windows).
    bool reads_from(const std::string& output) const;

    uint16_t channels() const override { return channels_; }
    uint32_t sample_rate() const override { return sample_rate_; }
    std::optional<uint64_t> frames() const override { return frames_; }
    bool read(std::span<float> out, size_t& frames_read, std::string& error) override;
    // Whether the stream ended before the frames its data chunk claims (a file's length is
    // checked when it is opened, and bounds what it claims).
    bool ended_early() const { return ended_early_; }
    uint64_t frames_read() const { return frames_ ? *frames_ - frames_left_ : 0; }

private:
    WavInput() = default;
    bool read_header(std::string& error, std::string& warning);
    bool skip(uint64_t bytes);
    void look_past_data(uint64_t data_bytes, std::string& warning);
    bool ends_at(uint64_t bytes, uint64_t available);
    size_t read_bytes(uint8_t* to, size_t size);
    void settle_provisional_end();

    std::FILE* file_ = nullptr;
    bool seekable_ = false;
    uint16_t format_ = 0;  // 1 integer PCM, 3 float
    uint16_t channels_ = 0;
    uint32_t sample_rate_ = 0;
    uint16_t bytes_per_sample_ = 0;
    std::optional<uint64_t> frames_;   // none: read to the end of a stream
    uint64_t frames_left_ = 0;         // when frames_ is set
    // A stream whose size may be a writer's placeholder: the frames up to where a chunk would
    // end the data, and the bytes read there to tell.
    std::optional<uint64_t> provisional_left_;
    size_t provisional_tail_ = 0;  // bytes of the size past its last whole frame
    std::vector<uint8_t> pending_;
    bool at_end_ = false;
    bool ended_early_ = false;
    std::vector<uint8_t> buffer_;
};

}  // namespace render
