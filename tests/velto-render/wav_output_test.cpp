#include "plugins/common/dsp/wav.h"
#include "tools/velto-render/wav_input.h"
#include "tools/velto-render/wav_output.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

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

// A stereo file of 58 header bytes (RIFF) has a RIFF size of 50 + 8 bytes a frame: with this
// limit, 10 frames are RIFF and 11 are RF64.
constexpr uint64_t kLimit = 50 + 80;

TEST(WavOutput, Rf64PastTheLimitReadsBack) {
    const fs::path dir = fs::temp_directory_path() /
                         ("velto-render-output-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir);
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
    std::error_code ignored;
    fs::remove_all(dir, ignored);
}

}  // namespace
