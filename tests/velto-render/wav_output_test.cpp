#include "plugins/common/dsp/wav.h"
#include "tools/velto-render/wav_input.h"
#include "tools/velto-render/wav_output.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// A fresh folder of its own under the system's temporary folder, removed with everything in it.
struct TempDir {
    explicit TempDir(const std::string& name)
        : path(fs::temp_directory_path() / (name + "-" + std::to_string(std::random_device{}()))) {
        fs::create_directories(path);
    }
    ~TempDir() {
        std::error_code ignored;
        fs::remove_all(path, ignored);
    }
    fs::path path;
};

// A stereo file of 58 header bytes (RIFF) has a RIFF size of 50 + 8 bytes a frame: with this
// limit, 10 frames are RIFF and 11 are RF64.
constexpr uint64_t kLimit = 50 + 80;

TEST(WavOutput, Rf64PastTheLimitReadsBack) {
    const TempDir temp("velto-render-output");
    const fs::path& dir = temp.path;
    const struct {
        const char* name;
        std::optional<uint64_t> announced;  // none: a stream of unknown length
        uint64_t written;
        dsp::WavForm form;
    } cases[] = {
        {"known length within the limit", 10, 10, dsp::WavForm::Riff},
        {"known length past the limit", 11, 11, dsp::WavForm::Rf64},
        {"unknown length within the limit", std::nullopt, 10, dsp::WavForm::Riff},
        // The samples move up to make room for the larger header, piece by piece.
        {"unknown length grown past the limit", std::nullopt, 300000, dsp::WavForm::Rf64},
        {"cut short within the limit", 10, 7, dsp::WavForm::Riff},
        {"announced past the limit, cut short", 20, 7, dsp::WavForm::Riff},
        {"announced within the limit, grown past it", 3, 300000, dsp::WavForm::Rf64},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / ("out-" + std::to_string(index++) + ".wav");
        std::vector<float> samples(size_t(c.written) * 2);
        for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 1000) / 1000.0f;
        {
            render::WavOutput output(utf8(path), 2, 48000, c.announced, kLimit);
            std::string error;
            // In uneven blocks, as a render writes them.
            for (size_t at = 0; at < samples.size();) {
                const size_t n = std::min<size_t>(samples.size() - at, 2 * 4099);
                ASSERT_TRUE(output.write({samples.data() + at, n}, error)) << error;
                at += n;
            }
            ASSERT_TRUE(output.finish(error)) << error;
            EXPECT_EQ(output.header_frames(), c.written);
        }
        const Bytes bytes = read_file(path);
        dsp::WavData format;
        format.channels = 2;
        format.sample_rate = 48000;
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 4),
                  Bytes(c.form == dsp::WavForm::Rf64 ? Bytes{'R', 'F', '6', '4'}
                                                     : Bytes{'R', 'I', 'F', 'F'}));
        const Bytes header = dsp::encode_wav_header(format, c.written, c.form);
        EXPECT_EQ(bytes.size(), header.size() + samples.size() * 4);
        EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(header.size())), header);

        const auto parsed = dsp::parse_wav(bytes);
        ASSERT_TRUE(parsed) << parsed.error();
        EXPECT_EQ(parsed.value().samples, samples);

        std::string error, warning;
        const std::unique_ptr<render::WavInput> input =
            render::WavInput::open(utf8(path), error, warning);
        ASSERT_TRUE(input) << error;
        EXPECT_EQ(warning, "");
        EXPECT_EQ(input->frames(), c.written);
        std::vector<float> read(samples.size() + 2);
        size_t frames = 0;
        ASSERT_TRUE(input->read(read, frames, error)) << error;
        EXPECT_EQ(frames, c.written);
        read.resize(frames * 2);
        EXPECT_EQ(read, samples);
    }
}


#ifndef _WIN32
// A file the process holds open (as the shell's > leaves it, here write-only and with bytes of
// its own before the render) is written through its descriptor, from where it stood; its header
// is rewritten in place, the samples moved up for RF64 (read back through the kernel's link of
// the descriptor, as it was opened for writing only).
TEST(WavOutput, HeldOpenFileIsRewrittenInPlace) {
    const TempDir temp("velto-render-held");
    const fs::path path = temp.path / "held.wav";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "head", 4), 4);
    std::vector<float> samples(300000 * 2);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = float(i % 1000) / 1000.0f;
    {
        render::WavOutput output("/dev/fd/" + std::to_string(fd), 2, 48000, std::nullopt, kLimit);
        std::string error;
        ASSERT_TRUE(output.write(samples, error)) << error;
        ASSERT_TRUE(output.finish(error)) << error;
        EXPECT_EQ(output.header_frames(), 300000u);
    }
    ::close(fd);
    const Bytes bytes = read_file(path);
    dsp::WavData format;
    format.channels = 2;
    format.sample_rate = 48000;
    Bytes expected = {'h', 'e', 'a', 'd'};
    const Bytes header = dsp::encode_wav_header(format, 300000, dsp::WavForm::Rf64);
    expected.insert(expected.end(), header.begin(), header.end());
    const auto* raw = reinterpret_cast<const uint8_t*>(samples.data());
    expected.insert(expected.end(), raw, raw + samples.size() * 4);
    EXPECT_TRUE(bytes == expected) << bytes.size() << " bytes, not " << expected.size();
    EXPECT_EQ(std::distance(fs::directory_iterator(temp.path), fs::directory_iterator()), 1);
}
#endif

void put32(Bytes& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}
void put64(Bytes& out, uint64_t v) {
    put32(out, uint32_t(v));
    put32(out, uint32_t(v >> 32));
}

// The header of 64-bit float mono at 48 kHz up to the first sample, its data chunk of
// `data_size` bytes; with `ds64`, an RF64 header whose ds64 chunk gives that size (and 0xFFFFFFFF
// stands in the data chunk).
Bytes float_header(uint64_t data_size, bool ds64 = false) {
    Bytes out;
    for (const char c : std::string(ds64 ? "RF64" : "RIFF")) out.push_back(uint8_t(c));
    put32(out, 0xFFFFFFFF);
    for (const char c : std::string("WAVE")) out.push_back(uint8_t(c));
    if (ds64) {
        for (const char c : std::string("ds64")) out.push_back(uint8_t(c));
        put32(out, 28);
        put64(out, UINT64_MAX);
        put64(out, data_size);
        put64(out, 0);
        put32(out, 0);
    }
    for (const char c : std::string("fmt ")) out.push_back(uint8_t(c));
    put32(out, 16);
    const Bytes fmt = {3, 0, 1, 0, 0x80, 0xBB, 0, 0, 0, 0xDC, 5, 0, 8, 0, 64, 0};
    out.insert(out.end(), fmt.begin(), fmt.end());
    for (const char c : std::string("data")) out.push_back(uint8_t(c));
    put32(out, ds64 ? 0xFFFFFFFF : uint32_t(data_size));
    return out;
}

// `frames` samples of 0.25, then the bytes of `after`.
Bytes samples_then(uint64_t frames, const Bytes& after = {}) {
    Bytes out;
    for (uint64_t i = 0; i < frames; ++i) put64(out, 0x3FD0000000000000);  // 0.25
    out.insert(out.end(), after.begin(), after.end());
    return out;
}

const Bytes kListChunk = {'L', 'I', 'S', 'T', 4, 0, 0, 0, 'I', 'N', 'F', 'O'};

// A pipe whose writer sends `head`, then `zeros` zero bytes, then `tail`.
std::FILE* pipe_of(Bytes head, uint64_t zeros, Bytes tail, std::thread& writer) {
    int fds[2];
#ifdef _WIN32
    if (_pipe(fds, 1 << 16, _O_BINARY) != 0) return nullptr;
#else
    if (pipe(fds) != 0) return nullptr;
#endif
    writer = std::thread([=, head = std::move(head), tail = std::move(tail)] {
        const auto send = [&](const uint8_t* bytes, size_t size) {
            while (size > 0) {
#ifdef _WIN32
                const int n = _write(fds[1], bytes, unsigned(std::min<size_t>(size, 1 << 20)));
#else
                const ssize_t n = write(fds[1], bytes, std::min<size_t>(size, 1 << 20));
#endif
                if (n <= 0) return false;
                bytes += n;
                size -= size_t(n);
            }
            return true;
        };
        const Bytes block(1 << 20, 0);
        bool open = send(head.data(), head.size());
        for (uint64_t left = zeros; open && left > 0;) {
            const size_t n = size_t(std::min<uint64_t>(left, block.size()));
            open = send(block.data(), n);
            left -= n;
        }
        if (open) send(tail.data(), tail.size());
#ifdef _WIN32
        _close(fds[1]);
#else
        close(fds[1]);
#endif
    });
#ifdef _WIN32
    return _fdopen(fds[0], "rb");
#else
    return fdopen(fds[0], "rb");
#endif
}

struct ReadOutcome {
    std::optional<uint64_t> announced;
    uint64_t frames = 0;
    double last = 0.0;  // the last sample read
    std::string warning;
};

ReadOutcome read_through(std::unique_ptr<render::WavInput> input, const std::string& warning) {
    ReadOutcome outcome;
    outcome.announced = input->frames();
    outcome.warning = warning;
    std::vector<float> block(1 << 20);
    for (;;) {
        size_t frames = 0;
        std::string error;
        EXPECT_TRUE(input->read(block, frames, error)) << error;
        if (frames == 0) break;
        outcome.frames += frames;
        outcome.last = block[frames - 1];
    }
    return outcome;
}

// What the reader takes from a pipe that carries `head`, then `zeros` zero bytes, then `tail`.
ReadOutcome read_pipe(Bytes head, uint64_t zeros, Bytes tail) {
#ifndef _WIN32
    std::signal(SIGPIPE, SIG_IGN);  // a reader that gives up early fails the test, not the run
#endif
    ReadOutcome outcome;
    std::thread writer;
    std::FILE* stream = pipe_of(std::move(head), zeros, std::move(tail), writer);
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return outcome;
    std::string error, warning;
    auto input = render::WavInput::open(stream, error, warning);
    EXPECT_TRUE(input) << error;
    if (input) outcome = read_through(std::move(input), warning);
    writer.join();
    return outcome;
}

// Sizes that streaming writers leave in place of the length they did not know: the data is read
// to the end of the input, from a file or a pipe alike, unless a chunk follows where a size of 0
// (or sox's 0x7FFFF000) would end it.
TEST(WavInput, StreamingSizesReadToTheEnd) {
    const TempDir temp("velto-render-input");
    const fs::path& dir = temp.path;
    const struct {
        const char* name;
        Bytes header;
        Bytes body;
        uint64_t frames;
        std::optional<uint64_t> pipe_announces;
    } cases[] = {
        {"a data size of 0", float_header(0), samples_then(1000), 1000, std::nullopt},
        {"a data size of 0 and a chunk", float_header(0), kListChunk, 0, std::nullopt},
        {"a data size of 0 and less than a chunk header", float_header(0), samples_then(0, {1, 2}),
         0, std::nullopt},
        {"a ds64 data size of 0", float_header(0, true), samples_then(1000), 1000, std::nullopt},
        {"a ds64 data size of 0xFFFFFFFF", float_header(0xFFFFFFFF, true), samples_then(700), 700,
         std::nullopt},
        {"a ds64 data size of all ones", float_header(UINT64_MAX, true), samples_then(700), 700,
         std::nullopt},
        {"an exact size and more audio", float_header(800), samples_then(300), 100, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes whole = c.header;
        whole.insert(whole.end(), c.body.begin(), c.body.end());
        const fs::path path = dir / "in.wav";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
        std::string error, warning;
        auto file = render::WavInput::open(utf8(path), error, warning);
        ASSERT_TRUE(file) << error;
        const ReadOutcome from_file = read_through(std::move(file), warning);
        EXPECT_EQ(from_file.announced, c.frames);
        EXPECT_EQ(from_file.frames, c.frames);

        const ReadOutcome from_pipe = read_pipe(c.header, 0, c.body);
        EXPECT_EQ(from_pipe.announced, c.pipe_announces);
        EXPECT_EQ(from_pipe.frames, c.frames);
        if (c.frames > 0) {
            EXPECT_EQ(from_pipe.last, 0.25);
        }
    }
}

// Past 4 GiB a data size of 0xFFFFFFFF is the mark of a stream that was redirected into a file,
// and sox's 0x7FFFF000 the same below; sparse files of that length cost no disk.
TEST(WavInput, LongFilesWithStreamingSizesAreReadWhole) {
    const TempDir temp("velto-render-sparse");
    const fs::path& dir = temp.path;
    const struct {
        const char* name;
        uint32_t size;
        uint64_t bytes;  // of audio in the file
        Bytes after;
        uint64_t frames;
    } cases[] = {
        {"0xFFFFFFFF past 4 GiB", 0xFFFFFFFF, (uint64_t(1) << 32) + 8000, {}, 536871912},
        {"0x7FFFF000 and more audio", 0x7FFFF000, uint64_t(0x7FFFF000) + 8000, {}, 268434944 + 1000},
        {"0x7FFFF000 and a chunk", 0x7FFFF000, 0x7FFFF000, kListChunk, 268434944},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = dir / "long.wav";
        const Bytes header = float_header(c.size);
        {
            std::ofstream out(path, std::ios::binary);
            out.write(reinterpret_cast<const char*>(header.data()), std::streamsize(header.size()));
        }
        fs::resize_file(path, header.size() + c.bytes);
        if (!c.after.empty()) {
            std::ofstream(path, std::ios::binary | std::ios::app)
                .write(reinterpret_cast<const char*>(c.after.data()), std::streamsize(c.after.size()));
        }
        {
            std::string error, warning;
            const auto input = render::WavInput::open(utf8(path), error, warning);
            ASSERT_TRUE(input) << error;
            EXPECT_EQ(input->frames(), c.frames);
            EXPECT_EQ(warning, "");
        }
        fs::remove(path);
    }
}

// sox streams WAV with a data size of 0x7FFFF000: the audio past those 2 GiB is read as well.
TEST(WavInput, SoxStreamPastTwoGigabytes) {
#ifdef _WIN32
    GTEST_SKIP() << "2 GiB through a pipe take half a minute under wine; the reader is the same";
#endif
    const ReadOutcome outcome = read_pipe(float_header(0x7FFFF000), 0x7FFFF000, samples_then(1000));
    EXPECT_EQ(outcome.announced, std::nullopt);
    EXPECT_EQ(outcome.frames, 0x7FFFF000 / 8 + 1000);
    EXPECT_EQ(outcome.last, 0.25);
}

// A size no file can have is no length: a stream is read to its end, and an output header never
// wraps on a count that large.
TEST(WavInput, ImpossibleSizes) {
    const ReadOutcome outcome = read_pipe(float_header(uint64_t(1) << 63, true), 0, samples_then(10));
    EXPECT_EQ(outcome.announced, std::nullopt);
    EXPECT_EQ(outcome.frames, 10u);
    EXPECT_EQ(outcome.warning, "the data chunk claims 9223372036854775808 bytes, more than any "
                               "file holds: reading to the end");

    const fs::path path = fs::temp_directory_path() /
                          ("velto-render-huge-" + std::to_string(std::random_device{}()) + ".wav");
    std::string error;
    {
        render::WavOutput output(utf8(path), 1, 48000, uint64_t(1) << 62);
        const std::vector<float> samples(10, 0.5f);
        ASSERT_TRUE(output.write(samples, error)) << error;
        ASSERT_TRUE(output.finish(error)) << error;
        EXPECT_EQ(output.header_frames(), 10u);
    }
    const Bytes bytes = read_file(path);
    const auto parsed = dsp::parse_wav(bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().samples.size(), 10u);
    fs::remove(path);
}

}  // namespace
