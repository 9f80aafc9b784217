/*
 * Tests WAV reading, encoding and file writing. FileBuilder assembles RIFF byte images chunk by
 * chunk, so table-driven parse_wav cases can pin each error text and each decoded field.
 * encode_wav output is checked byte offset by byte offset, round-tripped through parse_wav, and
 * fuzzed by truncation and random byte changes that may only produce the six known errors. RF64
 * selection and ds64 layout are checked against the RIFF size limit. The WavFile fixture runs
 * write_wav_file in a fresh temporary folder and checks how it replaces files, follows links and
 * writes in place to pipes, devices and descriptors.
 */
#include "plugins/common/dsp/wav.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <locale>
#include <random>
#include <string_view>
#include <stdexcept>
#include <thread>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

// Appends the low 16 bits of v, least significant byte first, as every RIFF field is stored.
void put_u16(Bytes& b, uint32_t v) {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

// Appends all four bytes of v, least significant first.
void put_u32(Bytes& b, uint32_t v) {
    for (int s = 0; s < 32; s += 8) b.push_back(uint8_t(v >> s));
}

// Appends the text's bytes with no terminator, as chunk ids need.
void put_text(Bytes& b, std::string_view text) { b.insert(b.end(), text.begin(), text.end()); }

// Reads a little-endian value. The index is unchecked, so at + 3 must lie inside b.
uint32_t u32_at(const Bytes& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

uint16_t u16_at(const Bytes& b, size_t at) { return uint16_t(b[at] | b[at + 1] << 8); }

// A file assembled chunk by chunk, with full control over sizes and padding.
struct FileBuilder {
    Bytes bytes;

    // The RIFF size starts as 0; build() fills it in from the final length.
    FileBuilder() {
        put_text(bytes, "RIFF");
        put_u32(bytes, 0);
        put_text(bytes, "WAVE");
    }
    // The declared size is taken as given, independent of the payload, so cases can claim more
    // bytes than exist. An odd payload gets a zero pad byte unless `pad` is false, which keeps the
    // next chunk on an even offset.
    FileBuilder& raw(std::string_view id, uint32_t size, const Bytes& payload, bool pad = true) {
        put_text(bytes, id);
        put_u32(bytes, size);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        if (pad && (payload.size() & 1)) bytes.push_back(0);
        return *this;
    }
    // Declares the payload's true size.
    FileBuilder& chunk(std::string_view id, const Bytes& payload, bool pad = true) {
        return raw(id, uint32_t(payload.size()), payload, pad);
    }
    // A 16-byte fmt payload with the byte rate and block align derived from the arguments; 48000
    // Hz mono 16-bit gives 96000 and 2.
    FileBuilder& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
        Bytes p;
        put_u16(p, tag);
        put_u16(p, channels);
        put_u32(p, rate);
        put_u32(p, rate * channels * bits / 8);
        put_u16(p, channels * bits / 8);
        put_u16(p, bits);
        return chunk("fmt ", p);
    }
    FileBuilder& text_chunk(std::string_view id, std::string_view text) {
        return chunk(id, Bytes(text.begin(), text.end()));
    }
    // Nine 32-bit fields, 36 bytes in all. The third is the sample period in nanoseconds at 48 kHz
    // (1e9 / 48000, truncated to 20833) and the fourth is the unity note.
    FileBuilder& smpl(uint32_t unity) {
        Bytes p;
        for (uint32_t v : {0u, 0u, 20833u, unity, 0u, 0u, 0u, 0u, 0u}) put_u32(p, v);
        return chunk("smpl", p);
    }
    // Appends 0xAB bytes outside any chunk, as trailing junk.
    FileBuilder& extra(size_t count) {
        bytes.insert(bytes.end(), count, 0xAB);
        return *this;
    }
    // The RIFF size is the length less the 8-byte RIFF header, plus a delta that lets a case write
    // a wrong size; the sum wraps in 32 bits.
    Bytes build(uint32_t riff_size_delta = 0) const {
        Bytes out = bytes;
        const uint32_t size = uint32_t(out.size() - 8) + riff_size_delta;
        for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(size >> (8 * k));
        return out;
    }
};

// Little-endian two's-complement 16-bit samples.
Bytes pcm16(std::initializer_list<int16_t> values) {
    Bytes p;
    for (int16_t v : values) put_u16(p, uint16_t(v));
    return p;
}

// Copies each float's IEEE bit pattern, little-endian.
Bytes f32(std::initializer_list<float> values) {
    Bytes p;
    for (float v : values) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        put_u32(p, bits);
    }
    return p;
}

FileBuilder mono16() { return FileBuilder().fmt(1, 1, 48000, 16); }

// The six texts that parse_wav may report; any other error text fails the damage test.
const char* const kErrors[] = {"expected RIFF/WAVE",  "missing fmt chunk",
                               "truncated chunk",     "bad clm chunk",
                               "unsupported sample format", "missing data chunk"};

// Compares by content, since the parser's pointers need not be these literals; null is never
// known.
bool is_known_error(const char* text) {
    for (const char* e : kErrors) {
        if (text && std::strcmp(text, e) == 0) return true;
    }
    return false;
}

struct ParseCase {
    const char* name;
    Bytes bytes;
    // Only checked when `error` is null. `frame_size` comes from the "clm " chunk and `root_note`
    // from "smpl".
    const char* error;  // nullptr: the read succeeds with the fields below
    std::vector<float> samples = {};
    std::optional<uint32_t> frame_size = std::nullopt;
    std::optional<uint8_t> root_note = std::nullopt;
    uint16_t channels = 1;
};

std::vector<ParseCase> parse_cases() {
    // Dividing by 32768 maps 16384 to 0.5 and -32768 to exactly -1.
    const Bytes two = pcm16({16384, -32768});
    const std::vector<float> two_f = {0.5f, -1.0f};
    Bytes odd_data = pcm16({16384, -32768});
    // One stray byte after two whole samples, so the chunk size is odd.
    odd_data.push_back(0x7F);
    // Ten bytes: three whole 24-bit samples plus one left over, which must be dropped.
    Bytes s24 = {0x00, 0x00, 0x40, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x80, 0x11};
    Bytes partial_float = f32({0.25f, -2.0f});
    partial_float.insert(partial_float.end(), {1, 2, 3});
    // A "clm " chunk placed after a mono 16-bit fmt, carrying the given text unterminated.
    const auto clm = [&](std::string_view text) { return mono16().text_chunk("clm ", text); };
    using namespace std::string_literals;

    // Rules these cases fix: a wrong RIFF size is ignored, as are a missing final pad and up to 7
    // trailing bytes. A declared size past the end is an error. fmt must come before data. The
    // last data, fmt, smpl and clm chunks win. The smpl note keeps its low byte (300 gives 44). A
    // clm text of "<!>", optional blanks or a no-break space, an optional '+' and a decimal number
    // within u32 sets frame_size, and any other text leaves it unset. Text that is not UTF-8 is an
    // error.
    return {
        {"11 bytes", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V'}, "expected RIFF/WAVE"},
        {"RIFX magic", [] { Bytes b = mono16().chunk("data", {}).build(); b[3] = 'X'; return b; }(),
         "expected RIFF/WAVE"},
        {"WAVF magic", [] { Bytes b = mono16().chunk("data", {}).build(); b[11] = 'F'; return b; }(),
         "expected RIFF/WAVE"},
        {"12 bytes", FileBuilder().build(), "missing fmt chunk"},
        {"19 bytes", FileBuilder().extra(7).build(), "missing fmt chunk"},
        {"wrong RIFF size ignored", mono16().chunk("data", two).build(12345), nullptr, two_f},
        {"no pad after last odd chunk", mono16().chunk("data", odd_data, false).build(), nullptr,
         two_f},
        {"short tail after last chunk", mono16().chunk("data", two).extra(7).build(), nullptr,
         two_f},
        {"unknown chunk past the end", mono16().chunk("data", two).raw("junk", 100, {1, 2}).build(),
         "truncated chunk"},
        {"data past the end", mono16().raw("data", 6, two).build(), "truncated chunk"},
        {"size near 4 GiB", mono16().raw("data", 0xFFFFFFFF, two).build(), "truncated chunk"},
        {"data before fmt", FileBuilder().chunk("data", two).fmt(1, 1, 48000, 16).build(),
         "unsupported sample format"},
        {"pcm24 drops partial group", FileBuilder().fmt(1, 1, 44100, 24).chunk("data", s24).build(),
         nullptr, {0.5f, -1.0f / 8388608.0f, -1.0f}},
        {"float drops partial group",
         FileBuilder().fmt(3, 1, 44100, 32).chunk("data", partial_float).build(), nullptr,
         {0.25f, -2.0f}},
        {"second data chunk wins", mono16().chunk("data", pcm16({1, 2, 3})).chunk("data", two).build(),
         nullptr, two_f},
        {"partial frame kept", FileBuilder().fmt(1, 2, 48000, 16).chunk("data", pcm16({16384, 0, -32768})).build(),
         nullptr, {0.5f, 0.0f, -1.0f}, std::nullopt, std::nullopt, 2},
        {"look-alike ids skipped",
         mono16().text_chunk("fact", "\xFF\xFF").text_chunk("fmtx", "x").text_chunk("dat ", "yyyy")
             .text_chunk("clm_", "\xFF").chunk("data", two).build(),
         nullptr, two_f},
        {"last fmt has 0 channels",
         mono16().chunk("data", two).fmt(1, 0, 48000, 16).build(), "missing fmt chunk"},
        {"fmt below 16 bytes skipped",
         FileBuilder().chunk("fmt ", Bytes(14, 1)).chunk("data", two).build(),
         "unsupported sample format"},
        {"no data chunk", mono16().text_chunk("LIST", "abc").build(), "missing data chunk"},
        {"8-bit PCM", FileBuilder().fmt(1, 1, 48000, 8).chunk("data", two).build(),
         "unsupported sample format"},
        {"32-bit integer", FileBuilder().fmt(1, 1, 48000, 32).chunk("data", two).build(),
         "unsupported sample format"},
        {"extensible tag", FileBuilder().fmt(0xFFFE, 1, 48000, 16).chunk("data", two).build(),
         "unsupported sample format"},
        {"smpl note 300 keeps low byte", mono16().smpl(300).chunk("data", two).build(), nullptr,
         two_f, std::nullopt, 44},
        {"short smpl skipped", mono16().chunk("smpl", Bytes(12, 9)).chunk("data", two).build(),
         nullptr, two_f},
        {"clm 2048 then text", clm("<!>2048 00000000 wavetable").chunk("data", two).build(),
         nullptr, two_f, 2048},
        {"clm two blanks and +64", clm("<!>  +64").chunk("data", two).build(), nullptr, two_f, 64},
        {"clm no-break space", clm("<!>\xC2\xA0" "96").chunk("data", two).build(), nullptr, two_f,
         96},
        {"clm 0", clm("<!>0").chunk("data", two).build(), nullptr, two_f, 0},
        {"clm u32 max", clm("<!>4294967295").chunk("data", two).build(), nullptr, two_f,
         4294967295u},
        {"clm -1", clm("<!>-1").chunk("data", two).build(), nullptr, two_f},
        {"clm 4294967296", clm("<!>4294967296").chunk("data", two).build(), nullptr, two_f},
        {"clm zero byte after number", clm("<!>2048\0"s).chunk("data", two).build(), nullptr,
         two_f},
        {"clm lone plus", clm("<!>+").chunk("data", two).build(), nullptr, two_f},
        {"clm marker only", clm("<!>").chunk("data", two).build(), nullptr, two_f},
        {"clm without marker", clm("2048").chunk("data", two).build(), nullptr, two_f},
        {"second clm clears", clm("<!>2048").text_chunk("clm ", "none").chunk("data", two).build(),
         nullptr, two_f},
        {"clm not UTF-8", clm("<!>20\xC0\xAF").chunk("data", two).build(), "bad clm chunk"},
        {"clm surrogate", clm("<!>\xED\xA0\x80").chunk("data", two).build(), "bad clm chunk"},
    };
}

TEST(Wav, ParseCases) {
    for (const ParseCase& c : parse_cases()) {
        SCOPED_TRACE(c.name);
        const auto result = dsp::parse_wav(c.bytes);
        if (c.error) {
            ASSERT_FALSE(result.ok());
            EXPECT_STREQ(result.error(), c.error);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result->samples, c.samples);
        EXPECT_EQ(result->frame_size, c.frame_size);
        EXPECT_EQ(result->root_note, c.root_note);
        EXPECT_EQ(result->channels, c.channels);
        // Offset 24 is the rate field of an fmt chunk placed first, where every successful case
        // puts it.
        EXPECT_EQ(result->sample_rate, u32_at(c.bytes, 24));
    }
}

// Signed samples are divided by 2^15 or 2^23, so negative full scale is exactly -1 and positive
// full scale falls just short of 1. Trailing bytes that do not make a whole sample are dropped.
TEST(Wav, DecodersScaleAndDropPartialGroups) {
    EXPECT_EQ(dsp::decode_pcm16(Bytes{0x00, 0x80, 0xFF, 0x7F, 0x01}),
              (std::vector<float>{-1.0f, 32767.0f / 32768.0f}));
    EXPECT_EQ(dsp::decode_pcm24(Bytes{0x00, 0x00, 0x80, 0xFF, 0xFF, 0x7F, 0x01, 0x00}),
              (std::vector<float>{-1.0f, 8388607.0f / 8388608.0f}));
    EXPECT_TRUE(dsp::decode_pcm16(Bytes{0x01}).empty());
}

TEST(Wav, AppendChunkPadsOddPayloads) {
    Bytes out;
    // The size field records the unpadded length 3, while a zero pad byte follows the odd payload.
    dsp::append_chunk(out, dsp::chunk_id("abcd"), Bytes{7, 8, 9});
    EXPECT_EQ(out, (Bytes{'a', 'b', 'c', 'd', 3, 0, 0, 0, 7, 8, 9, 0}));
}

// Layout of a float file without extras: a 12-byte RIFF header, an 18-byte fmt chunk (tag 3, a
// cbSize of 0), a fact chunk and the data, 58 header bytes in all. The odd fifth sample is not
// written.
TEST(Wav, EncodeLayoutWithoutExtras) {
    dsp::WavData data;
    data.samples = {0.5f, -1.0f, 0.25f, 1.0f, 0.75f};
    data.channels = 2;
    data.sample_rate = 44100;
    const Bytes file = dsp::encode_wav(data);

    // 2 frames * 2 channels * 4 bytes = 16 data bytes.
    ASSERT_EQ(file.size(), 58u + 16u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(u32_at(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(u32_at(file, 16), 18u);
    EXPECT_EQ(u16_at(file, 20), 3u);
    EXPECT_EQ(u16_at(file, 22), 2u);
    EXPECT_EQ(u32_at(file, 24), 44100u);
    // Byte rate: 2 channels * 4 bytes per sample.
    EXPECT_EQ(u32_at(file, 28), 44100u * 8);
    EXPECT_EQ(u16_at(file, 32), 8u);
    EXPECT_EQ(u16_at(file, 34), 32u);
    EXPECT_EQ(u16_at(file, 36), 0u);
    EXPECT_EQ(std::string(file.begin() + 38, file.begin() + 42), "fact");
    EXPECT_EQ(u32_at(file, 42), 4u);
    EXPECT_EQ(u32_at(file, 46), 2u);  // 5 samples in 2 channels: 2 whole frames
    EXPECT_EQ(std::string(file.begin() + 50, file.begin() + 54), "data");
    EXPECT_EQ(u32_at(file, 54), 16u);
    EXPECT_EQ(Bytes(file.begin() + 58, file.end()), f32({0.5f, -1.0f, 0.25f, 1.0f}));
}

// With frame_size and root_note set, a "clm " chunk follows fact at offset 50, its 37-byte text
// padded to 38, then a 36-byte "smpl" chunk at 96, and data at 140. The smpl period is 1e9 / rate
// rounded (44100 gives 22676), and 1e9 when the rate is 0.
TEST(Wav, EncodeExtrasAndDegenerateFormats) {
    struct Case {
        const char* name;
        uint16_t channels;
        uint32_t rate;
        uint32_t period_ns;
    } cases[] = {{"48 kHz", 1, 48000, 20833},
                 {"44.1 kHz", 2, 44100, 22676},
                 {"rate 0", 1, 0, 1000000000},
                 {"channels 0", 0, 48000, 20833}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        dsp::WavData data;
        data.samples = {0.1f, 0.2f, 0.3f, 0.4f};
        data.channels = c.channels;
        data.sample_rate = c.rate;
        data.frame_size = 2048;
        data.root_note = 45;
        const Bytes file = dsp::encode_wav(data);

        // Zero channels is written as one.
        EXPECT_EQ(u16_at(file, 22), std::max<uint16_t>(c.channels, 1));
        EXPECT_EQ(u32_at(file, 24), c.rate);
        ASSERT_EQ(std::string(file.begin() + 50, file.begin() + 54), "clm ");
        EXPECT_EQ(u32_at(file, 54), 37u);
        EXPECT_EQ(std::string(file.begin() + 58, file.begin() + 95),
                  "<!>2048 00000000 wavetable (Talvessa)");
        EXPECT_EQ(file[95], 0);  // pad byte
        ASSERT_EQ(std::string(file.begin() + 96, file.begin() + 100), "smpl");
        EXPECT_EQ(u32_at(file, 100), 36u);
        EXPECT_EQ(u32_at(file, 104 + 8), c.period_ns);
        EXPECT_EQ(u32_at(file, 104 + 12), 45u);
        EXPECT_EQ(std::string(file.begin() + 140, file.begin() + 144), "data");
        EXPECT_EQ(u32_at(file, 4), file.size() - 8);

        const auto back = dsp::parse_wav(file);
        // A rate of 0 makes the fmt chunk unusable, so reading it back reports "missing fmt
        // chunk".
        if (c.rate == 0) {
            ASSERT_FALSE(back.ok());
            EXPECT_STREQ(back.error(), "missing fmt chunk");
        } else {
            ASSERT_TRUE(back.ok()) << back.error();
            EXPECT_EQ(back->channels, std::max<uint16_t>(c.channels, 1));
        }
    }
}

TEST(Wav, EncodedFilesReadBackIdentically) {
    std::vector<dsp::WavData> cases(4);
    // Covers unset extras, a root note of 0, the largest frame size, a rate of 1, seven channels
    // with no samples, and a partial frame.
    cases[0] = {{0.5f, -0.5f, 1.5f, -1e-30f}, std::nullopt, 48000, std::nullopt, 1};
    cases[1] = {{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f}, 3, 96000, 0, 2};
    cases[2] = {{}, 4294967295u, 1, 127, 7};
    cases[3].sample_rate = 44100;
    cases[3].frame_size = 2048;
    cases[3].channels = 1;
    // Four table frames, each a ramp from -1 up to just under 1 in steps of 1/1024.
    for (int i = 0; i < 2048 * 4; ++i) cases[3].samples.push_back(float(i % 2048) / 1024.0f - 1.0f);

    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE("case " + std::to_string(i));
        const dsp::WavData& in = cases[i];
        const auto out = dsp::parse_wav(dsp::encode_wav(in));
        ASSERT_TRUE(out.ok()) << out.error();
        // Only whole frames survive; 7 samples in 2 channels read back as 6.
        const size_t whole = in.samples.size() / in.channels * in.channels;
        EXPECT_EQ(out->samples, std::vector<float>(in.samples.begin(), in.samples.begin() + whole));
        EXPECT_EQ(out->channels, in.channels);
        EXPECT_EQ(out->sample_rate, in.sample_rate);
        EXPECT_EQ(out->frame_size, in.frame_size);
        EXPECT_EQ(out->root_note, in.root_note);
    }
}

// Truncations and random byte changes of valid files: every outcome is a WavData or one of the
// six texts, and (under a sanitizer build) no read leaves the input.
TEST(Wav, DamagedFilesNeverEscapeTheSixTexts) {
    dsp::WavData table;
    table.samples = {0.1f, -0.2f, 0.3f, -0.4f, 0.5f, -0.6f};
    table.channels = 2;
    table.sample_rate = 48000;
    table.frame_size = 3;
    table.root_note = 40;
    // Three valid seeds: a float file with extras, a 16-bit file with hand-made clm and smpl
    // chunks, and a 24-bit file with an unknown LIST chunk.
    const std::vector<Bytes> seeds = {
        dsp::encode_wav(table),
        mono16().text_chunk("clm ", "<!>64 x").smpl(36).chunk("data", pcm16({1, -2, 3})).build(),
        FileBuilder().fmt(1, 1, 8000, 24).text_chunk("LIST", "abc").chunk("data", Bytes(9, 0x80)).build(),
    };

    // A fixed seed makes every run test the same damaged inputs.
    std::mt19937 rng(20240611);
    size_t cases = 0;
    const auto check = [&](const Bytes& bytes) {
        const auto result = dsp::parse_wav(bytes);
        ++cases;
        if (!result.ok()) {
            ASSERT_TRUE(is_known_error(result.error())) << result.error();
        }
    };
    for (const Bytes& seed : seeds) {
        // Every prefix of the seed, from empty to whole.
        for (size_t n = 0; n <= seed.size(); ++n) check(Bytes(seed.begin(), seed.begin() + n));
        for (int round = 0; round < 1500; ++round) {
            Bytes bytes = seed;
            // Each round overwrites 1 to 4 random bytes, and one round in four also truncates to a
            // random length.
            const int changes = 1 + int(rng() % 4);
            for (int k = 0; k < changes; ++k) bytes[rng() % bytes.size()] = uint8_t(rng());
            if (rng() % 4 == 0) bytes.resize(rng() % (bytes.size() + 1));
            check(bytes);
        }
    }
    // 3 seeds * 1500 rounds alone is 4500, plus the prefixes.
    EXPECT_GT(cases, 4000u);
}

// write_wav_file takes its path as UTF-8 text. u8string yields char8_t, hence the byte copy.
std::string utf8(const fs::path& path) {
    const auto text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

// Reads the whole file in binary mode; a file that cannot be opened gives an empty result.
Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own folder under the system temporary directory, with a random suffix,
// removed afterwards with errors ignored. entries() counts what is left directly inside it, to
// catch stray temporary files.
class WavFile : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velto-wav-" + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }
    size_t entries() const {
        return size_t(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
    }
    fs::path dir_;
};

TEST_F(WavFile, WritesReplacesAndTakesUtf8Paths) {
    dsp::WavData data;
    data.samples = {0.5f, 0.25f};
    data.channels = 1;
    data.sample_rate = 48000;
    data.root_note = 33;

    // Non-ASCII name built from explicit UTF-8 bytes, so the conversion from UTF-8 is exercised.
    const fs::path path = dir_ / fs::u8path("t\xC3\xA4" "ble \xE2\x99\xAA.wav");
    {
        std::ofstream old(path, std::ios::binary);
        // A longer file already sits at the path; the result must be exactly the new bytes, with
        // nothing of the old left over.
        old << std::string(500, 'x');
    }
    const dsp::FileStatus status = dsp::write_wav_file(utf8(path), data);
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(read_file(path), dsp::encode_wav(data));
    EXPECT_EQ(entries(), 1u);  // no temporary file left beside it
}

TEST_F(WavFile, ReportsTheSystemErrorAndLeavesNothing) {
    dsp::WavData data;
    data.samples = {0.5f};
    data.channels = 1;
    data.sample_rate = 48000;

    const struct {
        const char* name;
        fs::path path;
    } cases[] = {{"missing folder", dir_ / "absent" / "table.wav"},
                 {"target is a folder", dir_ / "folder"}};
    fs::create_directories(dir_ / "folder" / "inner");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const dsp::FileStatus status = dsp::write_wav_file(utf8(c.path), data);
        EXPECT_FALSE(status.ok());
        EXPECT_TRUE(status.error);
        EXPECT_FALSE(status.message.empty());
        // Only the "folder" directory remains, so a failed write leaves no temporary file behind.
        EXPECT_EQ(entries(), 1u);
    }
    // The existing folder and its contents survive the refused write.
    EXPECT_TRUE(fs::is_directory(dir_ / "folder" / "inner"));
}

dsp::WavData small_table() {
    dsp::WavData data;
    data.samples = {0.5f, -0.25f, 0.125f};
    data.channels = 1;
    data.sample_rate = 44100;
    data.frame_size = 3;
    return data;
}

// A header encoded for 3 frames, followed by the 12 sample bytes, must equal the whole file, so a
// streaming writer can emit the header first and the samples afterwards.
TEST_F(WavFile, StreamedHeaderMatchesTheWholeFile) {
    const dsp::WavData data = small_table();
    const Bytes whole = dsp::encode_wav(data);
    Bytes streamed = dsp::encode_wav_header(data, 3);
    const Bytes samples(whole.begin() + std::ptrdiff_t(streamed.size()), whole.end());
    EXPECT_EQ(samples.size(), 12u);
    streamed.insert(streamed.end(), samples.begin(), samples.end());
    EXPECT_EQ(streamed, whole);
}

// Low word first, as the ds64 fields are stored.
uint64_t u64_at(const Bytes& b, size_t at) {
    return uint64_t(u32_at(b, at)) | uint64_t(u32_at(b, at + 4)) << 32;
}

dsp::WavData stereo_format() {
    dsp::WavData data;
    data.channels = 2;
    data.sample_rate = 48000;
    return data;
}

// RIFF holds a RIFF size (the file's length less 8) up to 0xFFFFFFFF; past it the file is RF64.
// The header of a stereo file without extras is 58 bytes, so the size is 50 + 8 bytes a frame.
TEST(Wav, Rf64OnlyPastTheRiffLimit) {
    const dsp::WavData data = stereo_format();
    const struct {
        const char* name;
        uint64_t frames;
        uint64_t limit;
        dsp::WavForm form;
    } cases[] = {
        {"small limit, at it", 10, 50 + 80, dsp::WavForm::Riff},
        {"small limit, one frame past", 11, 50 + 80, dsp::WavForm::Rf64},
        {"limit below the header", 0, 20, dsp::WavForm::Rf64},
        {"4 GiB: the last frame that fits", 536870905, dsp::RIFF_SIZE_LIMIT, dsp::WavForm::Riff},
        {"4 GiB: one frame more", 536870906, dsp::RIFF_SIZE_LIMIT, dsp::WavForm::Rf64},
        {"3 h 06 min 27 s at 48 kHz", 537000000, dsp::RIFF_SIZE_LIMIT, dsp::WavForm::Rf64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dsp::wav_form(data, c.frames, c.limit), c.form);
    }
    // Without a limit given, the real one holds.
    EXPECT_EQ(dsp::encode_wav_header(data, 536870905).size(), 58u);
    EXPECT_EQ(dsp::encode_wav_header(data, 536870906).size(), 58u + 36u);
}

// EBU Tech 3306: "RF64", 0xFFFFFFFF, "WAVE", "ds64" (28 bytes: the 64-bit RIFF size, data size
// and frame count, and an empty table), then the chunks of the RIFF form, the data chunk's size
// 0xFFFFFFFF.
TEST(Wav, Rf64HeaderCarriesTheSizesInDs64) {
    const dsp::WavData data = stereo_format();
    // 537000000 frames * 8 bytes = 4296000000 data bytes, plus a 94-byte header (58 + 36).
    const uint64_t frames = 537000000;  // a 4,296,000,094-byte file
    const Bytes rf64 = dsp::encode_wav_header(data, frames);
    const Bytes riff = dsp::encode_wav_header(data, frames, dsp::WavForm::Riff);
    ASSERT_EQ(rf64.size(), riff.size() + 36);
    EXPECT_EQ(std::string(rf64.begin(), rf64.begin() + 4), "RF64");
    EXPECT_EQ(u32_at(rf64, 4), 0xFFFFFFFFu);
    EXPECT_EQ(std::string(rf64.begin() + 8, rf64.begin() + 16), "WAVEds64");
    EXPECT_EQ(u32_at(rf64, 16), 28u);
    EXPECT_EQ(u64_at(rf64, 20), 4296000094u - 8);
    EXPECT_EQ(u64_at(rf64, 28), 4296000000u);
    EXPECT_EQ(u64_at(rf64, 36), frames);
    EXPECT_EQ(u32_at(rf64, 44), 0u);
    // fmt and fact as in the RIFF form (the frame count fits in fact), then the data chunk.
    EXPECT_EQ(Bytes(rf64.begin() + 48, rf64.end() - 8), Bytes(riff.begin() + 12, riff.end() - 8));
    EXPECT_EQ(std::string(rf64.end() - 8, rf64.end() - 4), "data");
    EXPECT_EQ(u32_at(rf64, rf64.size() - 4), 0xFFFFFFFFu);
    // More frames than fact holds: fact says 0xFFFFFFFF, ds64 the count.
    const Bytes many = dsp::encode_wav_header(data, uint64_t(1) << 33);
    // Offset of the fact value: 48 + the 26-byte fmt chunk + the 8-byte fact header.
    EXPECT_EQ(u32_at(many, 48 + 26 + 8), 0xFFFFFFFFu);
    EXPECT_EQ(u64_at(many, 36), uint64_t(1) << 33);
}

TEST(Wav, Rf64ReadsBack) {
    dsp::WavData data = small_table();
    data.root_note = 40;
    // Joins an RF64 header to the RIFF encoding's body, cut at the end of the RIFF header, so both
    // forms share the same chunks.
    Bytes bytes = dsp::encode_wav_header(data, 3, dsp::WavForm::Rf64);
    const Bytes whole = dsp::encode_wav(data);
    const size_t riff_header = dsp::encode_wav_header(data, 3, dsp::WavForm::Riff).size();
    bytes.insert(bytes.end(), whole.begin() + std::ptrdiff_t(riff_header), whole.end());
    const auto parsed = dsp::parse_wav(bytes);
    ASSERT_TRUE(parsed) << parsed.error();
    EXPECT_EQ(parsed.value().samples, data.samples);
    EXPECT_EQ(parsed.value().frame_size, data.frame_size);
    EXPECT_EQ(parsed.value().root_note, data.root_note);

    // A ds64 data size past the end, also one that would wrap an offset, is a truncated chunk.
    for (const uint64_t size : {uint64_t(13), ~uint64_t(0), ~uint64_t(0) - 40}) {
        SCOPED_TRACE(size);
        Bytes damaged = bytes;
        // Offset 28 holds the ds64 data size.
        for (int k = 0; k < 8; ++k) damaged[28 + k] = uint8_t(size >> (8 * k));
        const auto result = dsp::parse_wav(damaged);
        ASSERT_FALSE(result);
        EXPECT_STREQ(result.error(), "truncated chunk");
    }
}

// A German locale groups thousands and writes a decimal comma; the "clm " text must not follow it.
TEST(Wav, ClmTextIgnoresTheLocale) {
    // Saves both the C and the C++ locale, so both can be restored before any assertion can end
    // the test.
    const std::string old_c = std::setlocale(LC_ALL, nullptr);
    const char* german = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "German_Germany.1252", "de-DE"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            german = name;
            break;
        }
    }
    if (german == nullptr) GTEST_SKIP() << "no German locale (de_DE.UTF-8) is installed";
    std::locale old_global;
    try {
        // Constructing a named std::locale throws when the C++ library does not know the name.
        old_global = std::locale::global(std::locale(german));
    } catch (const std::runtime_error&) {
        // Only the C library's locale here (the C++ library knows no other than "C").
    }
    dsp::WavData data = small_table();
    // Under a German locale, this number would print with grouping separators.
    data.frame_size = 1234567;
    const Bytes bytes = dsp::encode_wav(data);
    const std::string text(bytes.begin(), bytes.end());
    const auto parsed = dsp::parse_wav(bytes);
    // Restored before the assertions, so a failure cannot leave the locale changed for later
    // tests.
    std::locale::global(old_global);
    std::setlocale(LC_ALL, old_c.c_str());

    EXPECT_NE(text.find("<!>1234567 00000000 wavetable"), std::string::npos);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed.value().frame_size, 1234567u);
}

#ifndef _WIN32

// The link is relative and stays a link. The write goes to the file it names, even when that file
// does not yet exist (a dangling link), and leaves no temporary file beside it.
TEST_F(WavFile, SymbolicLinksAreFollowedToTheFileTheyName) {
    const dsp::WavData data = small_table();
    fs::create_directories(dir_ / "real");
    const struct {
        const char* name;
        bool target_exists;
    } cases[] = {{"link to a file", true}, {"link to a file yet to be written", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path target = dir_ / "real" / "table.wav";
        fs::remove(target);
        if (c.target_exists) std::ofstream(target) << "old";
        fs::remove(dir_ / "link.wav");
        fs::create_symlink(fs::path("real") / "table.wav", dir_ / "link.wav");

        const dsp::FileStatus status = dsp::write_wav_file(utf8(dir_ / "link.wav"), data);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_TRUE(fs::is_symlink(dir_ / "link.wav"));
        EXPECT_EQ(read_file(target), dsp::encode_wav(data));
        EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()),
                  1);
    }
}

TEST_F(WavFile, FifoIsWrittenInOrderAndStaysAFifo) {
    const dsp::WavData data = small_table();
    const fs::path fifo = dir_ / "pipe";
    // A named pipe. The reader thread must open it, or opening it for writing would block.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    Bytes received;
    std::thread reader([&] { received = read_file(fifo); });
    const dsp::FileStatus status = dsp::write_wav_file(utf8(fifo), data);
    reader.join();
    ASSERT_TRUE(status.ok()) << status.message;
    EXPECT_EQ(received, dsp::encode_wav(data));
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(entries(), 1u);
}

// Writing to a device, never replacing it: /dev/null takes the bytes, /dev/full reports its error.
TEST_F(WavFile, CharacterDevicesAreWrittenNotReplaced) {
    const dsp::WavData data = small_table();
    const struct {
        const char* path;
        bool succeeds;
    } cases[] = {{"/dev/null", true}, {"/dev/full", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // GTEST_SKIP skips the rest of the test, including the link check below.
        if (!fs::is_character_file(c.path)) GTEST_SKIP() << c.path << " is not a device here";
        const dsp::FileStatus status = dsp::write_wav_file(c.path, data);
        EXPECT_EQ(status.ok(), c.succeeds) << status.message;
        if (!c.succeeds) {
            // Writing to /dev/full fails with ENOSPC.
            EXPECT_EQ(status.error, std::errc::no_space_on_device);
        }
        EXPECT_TRUE(fs::is_character_file(c.path));
    }
    // Through a link as well, the device stays what it is.
    fs::create_symlink("/dev/null", dir_ / "null-link");
    EXPECT_TRUE(dsp::write_wav_file(utf8(dir_ / "null-link"), data).ok());
    EXPECT_TRUE(fs::is_symlink(dir_ / "null-link"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
}

// A pipe or socket that the process holds open is written through the names of its descriptor,
// which the kernel links to no path that could be opened again.
TEST_F(WavFile, OpenDescriptorsAreWrittenInOrder) {
    const dsp::WavData data = small_table();
    const Bytes expected = dsp::encode_wav(data);
    const struct {
        const char* name;
        bool socket;
        const char* prefix;
        bool through_link;
    } cases[] = {{"pipe as /proc/self/fd/N", false, "/proc/self/fd/", false},
                 {"pipe as /dev/fd/N through a link", false, "/dev/fd/", true},
                 {"socket as /dev/fd/N", true, "/dev/fd/", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fds[2];
        // Either an anonymous pipe or a connected pair of Unix sockets.
        ASSERT_EQ(c.socket ? socketpair(AF_UNIX, SOCK_STREAM, 0, fds) : pipe(fds), 0);
        const int read_end = fds[0], write_end = fds[1];
        Bytes received;
        // The reader drains until end of file, which comes only once write_end is closed, so the
        // close must come before join.
        std::thread reader([&] {
            uint8_t buffer[256];
            for (ssize_t n; (n = read(read_end, buffer, sizeof buffer)) > 0;) {
                received.insert(received.end(), buffer, buffer + n);
            }
        });
        std::string path = c.prefix + std::to_string(write_end);
        if (c.through_link) {
            fs::create_symlink(path, dir_ / "out.wav");
            path = utf8(dir_ / "out.wav");
        }
        const dsp::FileStatus status = dsp::write_wav_file(path, data);
        close(write_end);
        reader.join();
        close(read_end);
        ASSERT_TRUE(status.ok()) << status.message;
        EXPECT_EQ(received, expected);
        fs::remove(dir_ / "out.wav");
        // Nothing is left in the folder once the optional link is removed, so no temporary file
        // was created.
        EXPECT_EQ(entries(), 0u);
    }
}

TEST_F(WavFile, ReplacementKeepsTheModeAndOwner) {
    const fs::path path = dir_ / "table.wav";
    // 0444 is the one mode here that a non-root user cannot write.
    for (const mode_t mode : {0600, 0640, 0664, 0444}) {
        SCOPED_TRACE(mode);
        std::ofstream(path) << "old";
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        const bool root = geteuid() == 0;
        // Root writes any file; another user, like a program that writes in place, only one that
        // its mode lets it write.
        const bool writable = root || (mode & 0200) != 0;
        if (root) {
            // Arbitrary ids show whether the owner survives the replacement; changing them needs
            // root.
            ASSERT_EQ(chown(path.c_str(), 12345, 12346), 0);
        }
        const dsp::FileStatus status = dsp::write_wav_file(utf8(path), small_table());
        struct stat info {};
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // The mode must survive whether or not the write succeeds.
        EXPECT_EQ(info.st_mode & 07777, mode);
        if (writable) {
            ASSERT_TRUE(status.ok()) << status.message;
            EXPECT_EQ(read_file(path), dsp::encode_wav(small_table()));
        } else {
            EXPECT_EQ(status.error, std::errc::permission_denied);
            // A refused write leaves the old content untouched.
            EXPECT_EQ(read_file(path), Bytes({'o', 'l', 'd'}));
        }
        if (root) {
            EXPECT_EQ(info.st_uid, 12345u);
            EXPECT_EQ(info.st_gid, 12346u);
        }
        EXPECT_EQ(entries(), 1u);
        fs::remove(path);
    }
}

TEST_F(WavFile, OtherKindsOfFileAreRefused) {
    const fs::path socket_path = dir_ / "sock";
    const int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket_path.c_str(), sizeof address.sun_path - 1);
    // Binding creates a socket file at the path.
    ASSERT_EQ(bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);

    const dsp::FileStatus status = dsp::write_wav_file(utf8(socket_path), small_table());
    close(sock);
    EXPECT_FALSE(status.ok());
    // The socket is neither written nor replaced, and the message says so.
    EXPECT_NE(status.message.find("refused to replace"), std::string::npos) << status.message;
    EXPECT_TRUE(fs::is_socket(socket_path));
    EXPECT_EQ(entries(), 1u);
}

#else

// The null device takes the bytes in place, as /dev/null does elsewhere.
TEST_F(WavFile, NullDeviceIsWrittenNotReplaced) {
    // NUL names the null device, not a file, so no regular file of that name may appear.
    const dsp::FileStatus status = dsp::write_wav_file("NUL", small_table());
    EXPECT_TRUE(status.ok()) << status.message;
    EXPECT_FALSE(fs::is_regular_file("NUL"));
}

#endif

}  // namespace
