#pragma once
// RIFF/WAVE wavetables: a run of single-cycle frames stored as ordinary samples, with an optional
// "clm " text that gives the cycle length and an optional "smpl" chunk that gives the root note.
// The reader takes 16/24-bit integer PCM and 32-bit float; the writer always writes 32-bit float.
// Everything works on bytes in memory; only write_wav_file touches the file system.

#include "plugins/common/dsp/result.h"
#include "plugins/common/dsp/wav_file.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace dsp {

struct WavData {
    std::vector<float> samples;           // interleaved as stored, full scale +-1.0
    std::optional<uint32_t> frame_size;   // cycle length in samples ("clm ")
    uint32_t sample_rate = 0;
    std::optional<uint8_t> root_note;     // MIDI unity note ("smpl")
    uint16_t channels = 0;
};

// A chunk id as the little-endian u32 of its four ASCII bytes, so that it is written by
// append_chunk byte for byte in text order.
constexpr uint32_t chunk_id(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 |
           uint32_t(uint8_t(text[2])) << 16 | uint32_t(uint8_t(text[3])) << 24;
}

// Reads a whole file, RIFF or RF64. Fails with one of "expected RIFF/WAVE", "missing fmt chunk",
// "truncated chunk", "bad clm chunk", "unsupported sample format", "missing data chunk";
// never reads outside `bytes`.
Result<WavData> parse_wav(std::span<const uint8_t> bytes);

// The whole file: "fmt " (IEEE float), "fact", then "clm " and "smpl" when set, then "data" with
// whole frames only. A channel count of 0 is written as 1.
std::vector<uint8_t> encode_wav(const WavData& data);

// The two forms of a file. RIFF's sizes are 32-bit; a file whose RIFF size (its length less 8)
// would pass RIFF_SIZE_LIMIT is written as RF64 (EBU Tech 3306): "RF64" in place of "RIFF", a
// "ds64" chunk first with the 64-bit RIFF size, data size and frame count, and 0xFFFFFFFF in the
// 32-bit RIFF and data sizes.
enum class WavForm : uint8_t { Riff, Rf64 };
constexpr uint64_t RIFF_SIZE_LIMIT = 0xFFFFFFFF;

// The form of a file of `frames` frames with the format and extras of `data`; `limit` stands in
// for RIFF_SIZE_LIMIT where a test needs RF64 at a small size.
WavForm wav_form(const WavData& data, uint64_t frames, uint64_t limit = RIFF_SIZE_LIMIT);

// Everything encode_wav writes before the first sample, sized for `frames` frames in the format
// and with the extras of `data` (its samples are not read), so that a writer can stream them; in
// the form wav_form gives, or in `form`.
std::vector<uint8_t> encode_wav_header(const WavData& data, uint64_t frames);
std::vector<uint8_t> encode_wav_header(const WavData& data, uint64_t frames, WavForm form);

// Encodes `data` and stores it at `path` (UTF-8) through OutputFile: a regular file (or the one a
// symbolic link names) is replaced whole or left as it was, a FIFO or character device is written
// in order, anything else is refused.
FileStatus write_wav_file(const std::string& path, const WavData& data);

// Appends 4-byte id, u32 payload size, the payload and a zero pad byte when the size is odd.
void append_chunk(std::vector<uint8_t>& out, uint32_t id, std::span<const uint8_t> payload);

// Each whole 2-byte group as a signed 16-bit integer / 32768; a trailing odd byte is dropped.
std::vector<float> decode_pcm16(std::span<const uint8_t> bytes);
// Each whole 3-byte group as a sign-extended 24-bit integer / 8388608.
std::vector<float> decode_pcm24(std::span<const uint8_t> bytes);

}  // namespace dsp
