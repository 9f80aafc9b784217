#include "tools/velto-render/wav_output.h"

#include "plugins/common/dsp/wav.h"

#include <cstring>
#include <utility>
#include <vector>

namespace render {
namespace {

std::vector<uint8_t> header(uint16_t channels, uint32_t sample_rate, uint64_t frames) {
    dsp::WavData format;
    format.channels = channels;
    format.sample_rate = sample_rate;
    return dsp::encode_wav_header(format, frames);
}

// The RIFF and data sizes of a stream whose length is not known: the largest a size can say.
void mark_open_ended(std::vector<uint8_t>& bytes) {
    for (const size_t at : {size_t(4), bytes.size() - 4}) {
        std::memset(&bytes[at], 0xFF, 4);
    }
}

}  // namespace

WavOutput::WavOutput(std::string path, uint16_t channels, uint32_t sample_rate,
                     std::optional<uint64_t> frames)
    : path_(std::move(path)), channels_(channels), sample_rate_(sample_rate), frames_(frames) {}

bool WavOutput::check(const dsp::FileStatus& status, std::string& error) {
    if (!status) error = "cannot write " + path_ + ": " + status.message;
    return status.ok();
}

bool WavOutput::open(std::string& error) {
    opened_ = true;
    if (!check(file_.open(path_), error)) return false;
    std::vector<uint8_t> bytes = header(channels_, sample_rate_, frames_.value_or(0));
    if (!frames_ && !file_.rewritable()) mark_open_ended(bytes);
    return check(file_.write(bytes), error);
}

bool WavOutput::write(std::span<const float> interleaved, std::string& error) {
    if (!opened_ && !open(error)) return false;
    static_assert(sizeof(float) == 4);
    // Little-endian targets only (x86-64): the samples go out as they lie in memory.
    const auto bytes = std::as_bytes(interleaved);
    written_ += interleaved.size() / channels_;
    return check(file_.write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
                 error);
}

bool WavOutput::finish(std::string& error) {
    if (!opened_ && !open(error)) return false;
    if (file_.rewritable() && written_ != frames_.value_or(UINT64_MAX)) {
        if (!check(file_.write_at(0, header(channels_, sample_rate_, written_)), error)) {
            return false;
        }
    }
    return check(file_.commit(), error);
}

}  // namespace render
