// velto-render's streaming WAV reader on any bytes, read once as a file it can seek in and once
// as a pipe that it can only read through: it never reads outside the bytes, and both ways accept
// the same inputs with the same error, layout and samples (bit for bit), the file giving exactly
// the frames it announces and the pipe never more.

#include "tests/fuzz/check.h"
#include "tools/velto-render/wav_input.h"

#include <cstring>
#include <optional>
#include <sys/mman.h>
#include <unistd.h>

namespace {

struct Outcome {
    std::string error;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    std::optional<uint64_t> frames;
    std::vector<float> samples;
};

Outcome read_all(std::FILE* file) {
    Outcome outcome;
    std::string warning;
    const auto input = render::WavInput::open(file, outcome.error, warning);
    if (!input) {
        FUZZ_CHECK(!outcome.error.empty(), "a refused input gives no reason");
        return outcome;
    }
    outcome.channels = input->channels();
    outcome.sample_rate = input->sample_rate();
    outcome.frames = input->frames();
    FUZZ_CHECK(outcome.channels > 0 && outcome.sample_rate > 0, "an accepted input has no layout");
    // At least a frame of every width, and a few for the usual ones.
    std::vector<float> block(size_t(outcome.channels) * std::max(1, 700 / outcome.channels));
    for (;;) {
        size_t frames = 0;
        std::string error;
        FUZZ_CHECK(input->read(block, frames, error), "reading from memory fails");
        if (frames == 0) break;
        FUZZ_CHECK(frames * outcome.channels <= block.size(), "more frames than asked for");
        outcome.samples.insert(outcome.samples.end(), block.begin(),
                               block.begin() + std::ptrdiff_t(frames * outcome.channels));
    }
    return outcome;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;  // fmemopen takes no empty buffer
    // A file of the reader's own: memory that fstat sees as a regular file.
    const int fd = memfd_create("fuzz-wav", MFD_CLOEXEC);
    FUZZ_CHECK(fd >= 0, "memfd_create failed");
    FUZZ_CHECK(write(fd, data, size) == ssize_t(size), "writing the memory file failed");
    FUZZ_CHECK(lseek(fd, 0, SEEK_SET) == 0, "seeking the memory file failed");
    std::FILE* file = fdopen(fd, "rb");
    FUZZ_CHECK(file != nullptr, "fdopen failed");
    const Outcome seekable = read_all(file);

    // A stream with no descriptor, which the reader cannot tell from a pipe.
    std::vector<uint8_t> copy(data, data + size);
    std::FILE* stream = fmemopen(copy.data(), copy.size(), "rb");
    FUZZ_CHECK(stream != nullptr, "fmemopen failed");
    const Outcome piped = read_all(stream);

    FUZZ_CHECK(seekable.error == piped.error, "a file and a pipe of the same bytes differ in error");
    if (!seekable.error.empty()) return 0;
    FUZZ_CHECK(seekable.channels == piped.channels && seekable.sample_rate == piped.sample_rate,
               "a file and a pipe of the same bytes differ in layout");
    FUZZ_CHECK(seekable.frames && seekable.samples.size() == *seekable.frames * seekable.channels,
               "a file gives other frames than it announces");
    FUZZ_CHECK(!piped.frames || piped.samples.size() <= *piped.frames * piped.channels,
               "a pipe gives more frames than it announces");
    FUZZ_CHECK(seekable.samples.size() == piped.samples.size() &&
                   (seekable.samples.empty() || std::memcmp(seekable.samples.data(), piped.samples.data(),
                               seekable.samples.size() * sizeof(float)) == 0),
               "a file and a pipe of the same bytes differ in samples");
    return 0;
}
