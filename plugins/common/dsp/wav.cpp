/*
 * Reads and writes WAVE wavetables in memory, in RIFF and RF64 forms. parse_wav walks the chunks
 * after the 12-byte header and collects the format, the RF64 data size, the root note and the "clm
 * " frame size. It decodes the "data" chunk with whatever format has been seen so far, so "fmt "
 * must come first. encode_wav_header writes the header in the form wav_form picks and patches in
 * the sizes at the end. encode_wav appends the samples as 32-bit float, and write_wav_file stores
 * the result through OutputFile's open, write and commit, in that order.
 */
#include "plugins/common/dsp/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace dsp {

namespace {

// Each id is compared with read_u32 of four file bytes, which gives the same little-endian value
// for the same text.
constexpr uint32_t kRiff = chunk_id("RIFF");
constexpr uint32_t kRf64 = chunk_id("RF64");
constexpr uint32_t kDs64 = chunk_id("ds64");
constexpr uint32_t kWave = chunk_id("WAVE");
constexpr uint32_t kFmt = chunk_id("fmt ");
constexpr uint32_t kFact = chunk_id("fact");
constexpr uint32_t kClm = chunk_id("clm ");
constexpr uint32_t kSmpl = chunk_id("smpl");
constexpr uint32_t kData = chunk_id("data");

// The WAVE format tags for integer PCM and IEEE float samples.
constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;

// read_clm compares only these three bytes. The writer puts the number right after them and then
// the tail; the tail begins with a space, which ends the number token when the text is read back.
constexpr char kClmMarker[] = "<!>";
constexpr char kClmTail[] = " 00000000 wavetable (Talvessa)";

// Little-endian; callers must keep at + 1 inside b, since span indexing is unchecked.
uint16_t read_u16(std::span<const uint8_t> b, size_t at) {
    return uint16_t(b[at] | b[at + 1] << 8);
}

uint32_t read_u32(std::span<const uint8_t> b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

void put_u16(std::vector<uint8_t>& out, uint16_t v) {
    out.push_back(uint8_t(v));
    out.push_back(uint8_t(v >> 8));
}

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(uint8_t(v >> shift));
}

void put_u64(std::vector<uint8_t>& out, uint64_t v) {
    put_u32(out, uint32_t(v));
    put_u32(out, uint32_t(v >> 32));
}

uint64_t read_u64(std::span<const uint8_t> b, size_t at) {
    return uint64_t(read_u32(b, at)) | uint64_t(read_u32(b, at + 4)) << 32;
}

// The 32-bit field of an RF64 size: the size itself when it fits, else 0xFFFFFFFF.
uint32_t size32(uint64_t size) { return size < 0xFFFFFFFF ? uint32_t(size) : 0xFFFFFFFF; }

// The ds64 payload: RIFF size, data size, frame count, and an empty table of other sizes.
constexpr uint32_t kDs64Size = 28;

// Decodes one UTF-8 sequence at `at` with the strict rules (no overlong forms, no surrogates,
// nothing above U+10FFFF). Returns the sequence length, or 0 when the bytes are not UTF-8.
size_t decode_utf8(std::span<const uint8_t> text, size_t at, char32_t& code) {
    const uint8_t lead = text[at];
    if (lead < 0x80) {
        code = lead;
        return 1;
    }
    size_t length = 0;
    char32_t lowest = 0;
    // Lead bytes 0xC0 and 0xC1 fall outside every range because they could only start overlong
    // two-byte forms; 0xF5 and above would pass U+10FFFF.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, code = lead & 0x1F, lowest = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, code = lead & 0x0F, lowest = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, code = lead & 0x07, lowest = 0x10000;
    } else {
        return 0;
    }
    // The callers keep at below text.size(), so the subtraction cannot wrap; a sequence cut off by
    // the end of the payload gives 0.
    if (text.size() - at < length) return 0;
    for (size_t k = 1; k < length; ++k) {
        const uint8_t next = text[at + k];
        if ((next & 0xC0) != 0x80) return 0;
        code = code << 6 | (next & 0x3F);
    }
    // E0 80 80 decodes to 0, below 0x800, so it is rejected as overlong. ED A0 80 gives the
    // surrogate 0xD800, and F4 90 80 80 gives 0x110000; both are rejected too.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// The Unicode White_Space property.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// An optional "+", then at least one ASCII digit and nothing else, within u32.
std::optional<uint32_t> parse_u32(std::span<const uint8_t> token) {
    size_t at = 0;
    if (!token.empty() && token[0] == '+') at = 1;
    if (at == token.size()) return std::nullopt;
    uint64_t value = 0;
    // Accumulating in 64 bits and checking after every digit means no wrap: "4294967296" fails at
    // its last digit. A lone "+" or an empty token gives none, and leading zeros are accepted
    // ("007" is 7).
    for (; at < token.size(); ++at) {
        const uint8_t c = token[at];
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(value);
}

// The frame size of one "clm " payload: false when the payload is not UTF-8; `frame_size` is
// set afresh (to none when the text holds no marker and number).
bool read_clm(std::span<const uint8_t> payload, std::optional<uint32_t>& frame_size) {
    char32_t code = 0;
    // The whole payload is checked first, so the later decode_utf8 calls never return 0; a zero
    // length would stop those loops from advancing.
    for (size_t at = 0; at < payload.size();) {
        const size_t length = decode_utf8(payload, at, code);
        if (length == 0) return false;
        at += length;
    }
    // A later "clm " chunk replaces an earlier one's value, even with none.
    frame_size.reset();
    if (payload.size() < 3 || std::memcmp(payload.data(), kClmMarker, 3) != 0) return true;
    size_t at = 3;
    while (at < payload.size()) {
        const size_t length = decode_utf8(payload, at, code);
        if (!is_unicode_space(code)) break;
        at += length;
    }
    size_t end = at;
    while (end < payload.size()) {
        const size_t length = decode_utf8(payload, end, code);
        if (is_unicode_space(code)) break;
        end += length;
    }
    // For "<!> 2048 ..." the first loop skips the space to '2' and the second stops at the space
    // after 2048, giving 2048. A marker followed only by spaces gives an empty token and so none.
    // U+00A0 separates just as a space does.
    frame_size = parse_u32(payload.subspan(at, end - at));
    return true;
}

std::vector<float> decode_float32(std::span<const uint8_t> bytes) {
    // Whole 4-byte groups only; trailing bytes are dropped. The bits are assembled little-endian
    // and copied into the float, whatever the host order.
    std::vector<float> out(bytes.size() / 4);
    for (size_t i = 0; i < out.size(); ++i) {
        const uint32_t bits = read_u32(bytes, i * 4);
        std::memcpy(&out[i], &bits, sizeof bits);
    }
    return out;
}

void put_chunk_header(std::vector<uint8_t>& out, uint32_t id, uint64_t size) {
    put_u32(out, id);
    put_u32(out, uint32_t(size));
}

}  // namespace

void append_chunk(std::vector<uint8_t>& out, uint32_t id, std::span<const uint8_t> payload) {
    put_chunk_header(out, id, payload.size());
    out.insert(out.end(), payload.begin(), payload.end());
    // The pad keeps the next chunk at an even offset, which parse_wav's size & 1 step expects; the
    // size field does not count it.
    if (payload.size() & 1) out.push_back(0);
}

std::vector<float> decode_pcm16(std::span<const uint8_t> bytes) {
    std::vector<float> out(bytes.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) {
        // 0x8000 gives -32768 / 32768 = -1.0 exactly, and 0x7FFF gives about 0.99997, so positive
        // full scale stays just below 1.
        out[i] = float(int16_t(read_u16(bytes, i * 2))) / 32768.0f;
    }
    return out;
}

std::vector<float> decode_pcm24(std::span<const uint8_t> bytes) {
    std::vector<float> out(bytes.size() / 3);
    for (size_t i = 0; i < out.size(); ++i) {
        const size_t at = i * 3;
        const uint32_t raw = uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 |
                             uint32_t(bytes[at + 2]) << 16;
        // Shifting left then arithmetically right copies bit 23 into the top byte: raw 0xFFFFFF
        // becomes 0xFFFFFF00 and then -1.
        const int32_t value = int32_t(raw << 8) >> 8;
        out[i] = float(value) / 8388608.0f;
    }
    return out;
}

Result<WavData> parse_wav(std::span<const uint8_t> bytes) {
    if (bytes.size() < 12 || (read_u32(bytes, 0) != kRiff && read_u32(bytes, 0) != kRf64) ||
        read_u32(bytes, 8) != kWave) {
        return Error{"expected RIFF/WAVE"};
    }
    const bool rf64 = read_u32(bytes, 0) == kRf64;
    std::optional<uint64_t> ds64_data_size;  // an RF64 file's 64-bit data size
    // 12 header bytes plus one 8-byte chunk header need at least 20 bytes.
    if (bytes.size() < 20) return Error{"missing fmt chunk"};

    uint16_t format_tag = 0;
    uint16_t channels = 0;
    uint32_t sample_rate = 0;
    uint16_t bits = 0;
    std::optional<uint32_t> frame_size;
    std::optional<uint8_t> root_note;
    std::optional<std::vector<float>> samples;

    // 64-bit offsets: a size near 4 GiB added to an offset must not wrap.
    const uint64_t length = bytes.size();
    uint64_t offset = 12;
    // Fewer than 8 bytes left cannot hold a chunk header, so trailing bytes like these are
    // ignored.
    while (offset + 8 <= length) {
        const uint32_t id = read_u32(bytes, size_t(offset));
        uint64_t size = read_u32(bytes, size_t(offset + 4));
        // An RF64 data chunk marks its 32-bit size as 0xFFFFFFFF; the real size comes from a
        // "ds64" chunk, which must come earlier in the file to be used.
        if (id == kData && size == 0xFFFFFFFF && ds64_data_size) size = *ds64_data_size;
        const uint64_t begin = offset + 8;
        // begin never passes length while the loop runs, so comparing with the remaining length
        // cannot wrap the way begin + size could.
        if (size > length - begin) return Error{"truncated chunk"};
        const uint64_t end = begin + size;
        const auto payload = bytes.subspan(size_t(begin), size_t(size));

        // ds64 holds the RIFF size at 0, the data size at 8 and the frame count at 16, as
        // encode_wav_header writes them; only the data size is used.
        if (id == kDs64 && rf64 && size >= 16) {
            ds64_data_size = read_u64(payload, 8);
        } else if (id == kFmt && size >= 16) {
            format_tag = read_u16(payload, 0);
            channels = read_u16(payload, 2);
            sample_rate = read_u32(payload, 4);
            bits = read_u16(payload, 14);
        } else if (id == kSmpl && size >= 16) {
            // The MIDI unity note sits at offset 12; only its low byte is kept, so 300 becomes 44.
            root_note = uint8_t(read_u32(payload, 12));
        } else if (id == kClm) {
            if (!read_clm(payload, frame_size)) return Error{"bad clm chunk"};
        } else if (id == kData) {
            // A data chunk seen before any "fmt " still has tag 0 and fails as unsupported. A
            // second data chunk replaces the first one's samples.
            if (format_tag == kFormatPcm && bits == 16) {
                samples = decode_pcm16(payload);
            } else if (format_tag == kFormatPcm && bits == 24) {
                samples = decode_pcm24(payload);
            } else if (format_tag == kFormatFloat && bits == 32) {
                samples = decode_float32(payload);
            } else {
                return Error{"unsupported sample format"};
            }
        }
        // end + 1 may pass length; the loop condition then ends the walk.
        offset = end + (size & 1);
    }

    // A fmt chunk that states zero channels or a zero rate is treated as missing.
    if (channels == 0 || sample_rate == 0) return Error{"missing fmt chunk"};
    if (!samples) return Error{"missing data chunk"};

    WavData data;
    data.samples = std::move(*samples);
    data.frame_size = frame_size;
    data.sample_rate = sample_rate;
    data.root_note = root_note;
    data.channels = channels;
    return data;
}

WavForm wav_form(const WavData& data, uint64_t frames, uint64_t limit) {
    // Header sizes depend on the extras, not on the frame count, so a zero-frame RIFF header
    // measures them. That header includes the 8-byte data header, so the RIFF size is header - 8 +
    // data size.
    const uint64_t header = encode_wav_header(data, 0, WavForm::Riff).size();
    const uint64_t data_size = frames * std::max<uint16_t>(data.channels, 1) * 4;
    // RIFF size = header - 8 + data size, compared without overflow.
    return data_size > limit || header - 8 > limit - data_size ? WavForm::Rf64 : WavForm::Riff;
}

std::vector<uint8_t> encode_wav_header(const WavData& data, uint64_t frames) {
    return encode_wav_header(data, frames, wav_form(data, frames));
}

std::vector<uint8_t> encode_wav_header(const WavData& data, uint64_t frames, WavForm form) {
    const uint16_t channels = std::max<uint16_t>(data.channels, 1);
    const bool rf64 = form == WavForm::Rf64;

    std::vector<uint8_t> out;
    put_u32(out, rf64 ? kRf64 : kRiff);
    // RIFF size placeholder, filled in at the end once riff_size is known.
    put_u32(out, 0);  // patched once the length is known
    put_u32(out, kWave);
    if (rf64) {
        // Patched with the sizes below.
        const std::vector<uint8_t> ds64(kDs64Size, 0);
        append_chunk(out, kDs64, ds64);
    }

    std::vector<uint8_t> fmt;
    put_u16(fmt, kFormatFloat);
    put_u16(fmt, channels);
    put_u32(fmt, data.sample_rate);
    // Byte rate and block align for 4-byte floats: 2 channels at 48000 Hz give 384000 and 8. The
    // final 0 is the extension size of an 18-byte fmt payload.
    put_u32(fmt, uint32_t(channels) * data.sample_rate * 4u);
    put_u16(fmt, uint16_t(channels * 4u));
    put_u16(fmt, 32);
    put_u16(fmt, 0);
    append_chunk(out, kFmt, fmt);

    std::vector<uint8_t> fact;
    // In RF64 a count of 0xFFFFFFFF or more is written as 0xFFFFFFFF; the full count goes into
    // ds64.
    put_u32(fact, rf64 ? size32(frames) : uint32_t(frames));
    append_chunk(out, kFact, fact);

    if (data.frame_size) {
        // With a frame size of 2048 the text starts "<!>2048"; append_chunk pads it when its
        // length is odd.
        const std::string text =
            std::string(kClmMarker) + std::to_string(*data.frame_size) + kClmTail;
        append_chunk(out, kClm,
                     std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }

    if (data.root_note) {
        // The sample period in nanoseconds: 48000 Hz gives 20833.33, rounded to 20833. The max
        // with 1 avoids dividing by zero when the rate is 0.
        const double period_ns = std::round(1e9 / double(std::max<uint32_t>(data.sample_rate, 1)));
        std::vector<uint8_t> smpl;
        put_u32(smpl, 0);  // manufacturer
        put_u32(smpl, 0);  // product
        put_u32(smpl, uint32_t(std::clamp(period_ns, 0.0, 4294967295.0)));
        // At offset 12, the place parse_wav reads it from; the five zero fields after it bring the
        // payload to 36 bytes.
        put_u32(smpl, *data.root_note);
        for (int field = 0; field < 5; ++field) put_u32(smpl, 0);
        append_chunk(out, kSmpl, smpl);
    }

    const uint64_t data_size = frames * channels * 4;
    // Everything after the first 8 bytes, the data chunk's header included.
    const uint64_t riff_size = out.size() + data_size;
    put_u32(out, kData);
    put_u32(out, rf64 ? 0xFFFFFFFF : uint32_t(data_size));
    const uint32_t riff_size32 = rf64 ? 0xFFFFFFFF : uint32_t(riff_size);
    // Writes the RIFF size little-endian into bytes 4 to 7.
    for (int k = 0; k < 4; ++k) out[4 + k] = uint8_t(riff_size32 >> (8 * k));
    if (rf64) {
        std::vector<uint8_t> sizes;
        put_u64(sizes, riff_size);
        put_u64(sizes, data_size);
        put_u64(sizes, frames);
        // Offset 20 is the 12-byte file header plus ds64's 8-byte chunk header.
        std::copy(sizes.begin(), sizes.end(), out.begin() + 20);  // after "ds64" and its size
    }
    return out;
}

std::vector<uint8_t> encode_wav(const WavData& data) {
    const uint16_t channels = std::max<uint16_t>(data.channels, 1);
    // A trailing partial frame is dropped: 5 samples in 2 channels give 2 frames and 4 written
    // samples.
    const size_t frames = data.samples.size() / channels;
    const size_t sample_count = frames * channels;

    std::vector<uint8_t> out = encode_wav_header(data, frames);
    // Written in place rather than through a payload copy: wavetables can be large.
    out.reserve(out.size() + 4 * sample_count);
    for (size_t i = 0; i < sample_count; ++i) {
        uint32_t bits = 0;
        // Copying the float's bits lets put_u32 write them little-endian on any host.
        std::memcpy(&bits, &data.samples[i], sizeof bits);
        put_u32(out, bits);
    }
    return out;
}

FileStatus write_wav_file(const std::string& path, const WavData& data) {
    OutputFile file;
    FileStatus status = file.open(path);
    // Each step runs only after the one before it succeeded; on failure, OutputFile's destructor
    // calls discard, which removes a fresh file it made.
    if (status) status = file.write(encode_wav(data));
    if (status) status = file.commit();
    return status;
}

}  // namespace dsp
