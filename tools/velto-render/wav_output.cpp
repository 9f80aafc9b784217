#include "tools/velto-render/wav_output.h"

#include "tools/velto-render/interrupt.h"

#include <algorithm>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

namespace render {
namespace {

dsp::WavData format(uint16_t channels, uint32_t sample_rate) {
    dsp::WavData data;
    data.channels = channels;
    data.sample_rate = sample_rate;
    return data;
}

// The RIFF and data sizes of a stream whose length is not known: the largest a size can say.
void mark_open_ended(std::vector<uint8_t>& bytes) {
    for (const size_t at : {size_t(4), bytes.size() - 4}) {
        std::memset(&bytes[at], 0xFF, 4);
    }
}

// The reader of a pipe or socket went away.
bool broken_pipe(const std::error_code& code) {
#ifdef _WIN32
    // ERROR_BROKEN_PIPE, ERROR_NO_DATA
    if (code.category() == std::system_category() && (code.value() == 109 || code.value() == 232)) {
        return true;
    }
#endif
    return code == std::errc::broken_pipe;
}

}  // namespace

WavOutput::WavOutput(std::string path, uint16_t channels, uint32_t sample_rate,
                     std::optional<uint64_t> frames, uint64_t riff_limit)
    : path_(std::move(path)), channels_(channels), sample_rate_(sample_rate), frames_(frames),
      riff_limit_(riff_limit) {
    // An input may claim more than any file holds; its count would wrap in the header's sizes.
    // Announced as unknown, such a length is given whole once it is known.
    constexpr uint64_t kLargestData = uint64_t(INT64_MAX) - 4096;
    if (frames_ && *frames_ > kLargestData / (uint64_t(std::max<uint16_t>(channels_, 1)) * 4)) {
        frames_.reset();
    }
}

WavOutput::~WavOutput() { file_.reset(); }

bool WavOutput::check(const dsp::FileStatus& status, std::string& error) {
    if (status) return true;
    const std::string name = path_ == "-" ? "standard output" : path_;
    if (broken_pipe(status.error)) {
        error = "cannot write " + name + ": the output was closed before the end (" +
                status.message + ")";
    } else {
        error = "cannot write " + name + ": " + status.message;
    }
    return false;
}

bool WavOutput::open(std::string& error) {
    opened_ = true;
    file_.emplace();
    if (!check(path_ == "-" ? file_->open_standard_output()
                            : file_->open(path_, remove_on_interrupt),
               error)) {
        return false;
    }
    const dsp::WavData data = format(channels_, sample_rate_);
    form_ = dsp::wav_form(data, frames_.value_or(0), riff_limit_);
    std::vector<uint8_t> bytes = dsp::encode_wav_header(data, frames_.value_or(0), form_);
    header_size_ = bytes.size();
    if (!frames_ && !file_->rewritable()) mark_open_ended(bytes);
    header_frames_ = frames_;
    return check(file_->write(bytes), error);
}

bool WavOutput::write(std::span<const float> interleaved, std::string& error) {
    if (!opened_ && !open(error)) return false;
    static_assert(sizeof(float) == 4);
    // Little-endian targets only (x86-64): the samples go out as they lie in memory.
    const auto bytes = std::as_bytes(interleaved);
    written_ += interleaved.size() / channels_;
    return check(file_->write({reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()}),
                 error);
}

// A render whose length called for the other form: the samples move to where the new header
// ends, piece by piece in the order that overwrites nothing before it is moved.
bool WavOutput::move_samples(size_t new_header_size, std::string& error) {
    const uint64_t bytes = written_ * channels_ * 4;
    std::vector<uint8_t> piece(size_t(std::min<uint64_t>(bytes, uint64_t(1) << 20)));
    const bool up = new_header_size > header_size_;
    for (uint64_t done = 0; done < bytes;) {
        const size_t n = size_t(std::min<uint64_t>(piece.size(), bytes - done));
        // Moving up: from the end down; moving down: from the start up.
        const uint64_t at = up ? bytes - done - n : done;
        if (!check(file_->read_at(header_size_ + at, {piece.data(), n}), error) ||
            !check(file_->write_at(new_header_size + at, {piece.data(), n}), error)) {
            return false;
        }
        done += n;
    }
    if (!up && !check(file_->truncate(new_header_size + bytes), error)) return false;
    header_size_ = new_header_size;
    return true;
}

bool WavOutput::finish(std::string& error) {
    if (!opened_ && !open(error)) return false;
    if (file_->rewritable() && written_ != frames_.value_or(UINT64_MAX)) {
        const dsp::WavData data = format(channels_, sample_rate_);
        const dsp::WavForm form = dsp::wav_form(data, written_, riff_limit_);
        const std::vector<uint8_t> header = dsp::encode_wav_header(data, written_, form);
        if (form != form_ && !move_samples(header.size(), error)) return false;
        form_ = form;
        if (!check(file_->write_at(0, header), error)) return false;
        header_frames_ = written_;
    }
    return check(file_->commit(), error);
}

}  // namespace render
