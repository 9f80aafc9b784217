#include "tools/velto-render/wav_output.h"

#include "plugins/common/dsp/wav.h"
#include "tools/velto-render/interrupt.h"

#include <cstring>
#include <system_error>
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
                     std::optional<uint64_t> frames)
    : path_(std::move(path)), channels_(channels), sample_rate_(sample_rate), frames_(frames) {}

WavOutput::~WavOutput() {
    file_.reset();
    remove_on_interrupt({});
}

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
    if (!check(path_ == "-" ? file_->open_standard_output() : file_->open(path_), error)) {
        return false;
    }
    remove_on_interrupt(file_->pending_path());
    std::vector<uint8_t> bytes = header(channels_, sample_rate_, frames_.value_or(0));
    if (!frames_ && !file_->rewritable()) mark_open_ended(bytes);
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

bool WavOutput::finish(std::string& error) {
    if (!opened_ && !open(error)) return false;
    if (file_->rewritable() && written_ != frames_.value_or(UINT64_MAX)) {
        if (!check(file_->write_at(0, header(channels_, sample_rate_, written_)), error)) {
            return false;
        }
    }
    const bool committed = check(file_->commit(), error);
    remove_on_interrupt({});
    return committed;
}

}  // namespace render
