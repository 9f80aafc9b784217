#include "tools/velto-render/wav_input.h"

#include "tools/velto-render/utf8.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace render {
namespace {

constexpr char kFormats[] =
    "velto-render reads integer PCM of 8, 16, 24 or 32 bits and float of 32 or 64 bits, "
    "plain or as WAVE_FORMAT_EXTENSIBLE";

constexpr uint16_t kPcm = 1;
constexpr uint16_t kFloat = 3;
constexpr uint16_t kExtensible = 0xFFFE;
// A recording that is still being written, or streamed, declares the largest size it can.
constexpr uint32_t kOpenEnded = 0xFFFFFFFF;
// How many chunks after the data are looked through for a second data chunk: a file of countless
// empty chunks is not walked to its end.
constexpr int kChunksPastData = 4096;

// A size that a streaming writer leaves in place of the length it does not know yet.
enum class Claim {
    Exact,        // the data is that long
    ToTheEnd,     // the data goes on to the end of the input
    Provisional,  // the data ends there when a chunk follows, else at the end of the input
};
// No file holds more bytes than a signed 64-bit offset counts.
constexpr uint64_t kLargestFile = uint64_t(INT64_MAX);

Claim claim_of(uint64_t size, bool in_ds64) {
    // 0xFFFFFFFF is the largest a RIFF size holds; RF64 writers that stream leave it, or all
    // ones, in the ds64 chunk as well. A size of 0 is written before the length is known, and
    // a stream of sox declares 0x7FFFF000 (the largest multiple of its buffer below 2 GiB).
    if (size == kOpenEnded || size == UINT64_MAX || size > kLargestFile) return Claim::ToTheEnd;
    if (size == 0 || (!in_ds64 && size == 0x7FFFF000)) return Claim::Provisional;
    return Claim::Exact;
}

// Whether four bytes are a chunk id: letters, digits, blanks and underscores, starting with a
// letter. Audio rarely looks like that; a chunk always does. (Its size is not asked: a pipe cannot
// tell how much follows, and a file is read as a pipe would be.)
bool is_chunk_id(const uint8_t* b) {
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = b[i];
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        if (!(letter || (i > 0 && ((c >= '0' && c <= '9') || c == ' ' || c == '_')))) {
            return false;
        }
    }
    return true;
}

uint16_t u16(const uint8_t* b) { return uint16_t(b[0] | b[1] << 8); }
uint32_t u32(const uint8_t* b) {
    return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

// The GUID tail that every KSDATAFORMAT_SUBTYPE of a WAVE format tag carries after its tag.
constexpr uint8_t kSubtypeTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                      0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// 64-bit positions: recordings pass 2 GiB.
int64_t tell(std::FILE* file) {
#ifdef _WIN32
    return _ftelli64(file);
#else
    return int64_t(ftello(file));
#endif
}

bool seek(std::FILE* file, int64_t offset, int whence) {
#ifdef _WIN32
    return _fseeki64(file, offset, whence) == 0;
#else
    return fseeko(file, off_t(offset), whence) == 0;
#endif
}

// The bytes from the current position to the end of a seekable file.
uint64_t bytes_left(std::FILE* file) {
    const int64_t here = tell(file);
    seek(file, 0, SEEK_END);
    const int64_t end = tell(file);
    seek(file, here, SEEK_SET);
    return end > here ? uint64_t(end - here) : 0;
}

bool read_exact(std::FILE* file, void* to, size_t size) {
    return std::fread(to, 1, size, file) == size;
}

float decode(const uint8_t* b, uint16_t format, uint16_t bytes) {
    if (format == kFloat) {
        if (bytes == 4) {
            const uint32_t bits = u32(b);
            float value = 0.0f;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        const uint64_t bits = uint64_t(u32(b)) | uint64_t(u32(b + 4)) << 32;
        double value = 0.0;
        std::memcpy(&value, &bits, sizeof value);
        return float(value);
    }
    switch (bytes) {
    case 1: return float(int(b[0]) - 128) / 128.0f;  // 8-bit PCM is unsigned
    case 2: return float(int16_t(u16(b))) / 32768.0f;
    case 3: return float(int32_t((uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16)
                                 << 8) >> 8) / 8388608.0f;
    default: return float(double(int32_t(u32(b))) / 2147483648.0);
    }
}

}  // namespace

std::unique_ptr<WavInput> WavInput::open(const std::string& path, std::string& error,
                                         std::string& warning) {
    std::FILE* file = nullptr;
    if (path == "-") {
#ifdef _WIN32
        _setmode(_fileno(stdin), _O_BINARY);
        const int fd = _dup(_fileno(stdin));
        file = fd < 0 ? nullptr : _fdopen(fd, "rb");
        if (file == nullptr && fd >= 0) _close(fd);
#else
        const int fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        file = fd < 0 ? nullptr : fdopen(fd, "rb");
        if (file == nullptr && fd >= 0) close(fd);
#endif
    } else {
#ifdef _WIN32
        const DWORD attributes = GetFileAttributesW(wide_of(path).c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            error = "it is a folder, not a WAV file";
            return nullptr;
        }
        file = _wfopen(wide_of(path).c_str(), L"rb");
#else
        file = std::fopen(path.c_str(), "rb");
        struct stat info {};
        if (file != nullptr && fstat(fileno(file), &info) == 0 && S_ISDIR(info.st_mode)) {
            std::fclose(file);
            error = "it is a folder, not a WAV file";
            return nullptr;
        }
#endif
    }
    if (file == nullptr) {
        error = std::strerror(errno);
        return nullptr;
    }
    return open(file, error, warning);
}

std::unique_ptr<WavInput> WavInput::open(std::FILE* file, std::string& error,
                                         std::string& warning) {
    std::unique_ptr<WavInput> input(new WavInput());
    input->file_ = file;
#ifndef _WIN32
    struct stat info {};
    input->seekable_ = fstat(fileno(input->file_), &info) == 0 && S_ISREG(info.st_mode);
#else
    input->seekable_ = GetFileType(HANDLE(_get_osfhandle(_fileno(input->file_)))) == FILE_TYPE_DISK;
#endif
    if (!input->read_header(error, warning)) return nullptr;
    return input;
}

bool WavInput::reads_from(const std::string& output) const {
#ifndef _WIN32
    struct stat in {}, out {};
    if (fstat(fileno(file_), &in) != 0 || !S_ISREG(in.st_mode)) return false;
    const int found = output == "-" ? fstat(STDOUT_FILENO, &out) : stat(output.c_str(), &out);
    return found == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
#else
    const HANDLE in = HANDLE(_get_osfhandle(_fileno(file_)));
    BY_HANDLE_FILE_INFORMATION a{}, b{};
    if (GetFileType(in) != FILE_TYPE_DISK || !GetFileInformationByHandle(in, &a)) return false;
    const bool standard = output == "-";
    const HANDLE out =
        standard ? GetStdHandle(STD_OUTPUT_HANDLE)
                 : CreateFileW(wide_of(output).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE |
                               FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                               FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (out == nullptr || out == INVALID_HANDLE_VALUE) return false;
    const bool known = GetFileType(out) == FILE_TYPE_DISK && GetFileInformationByHandle(out, &b);
    if (!standard) CloseHandle(out);
    return known && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
#endif
}

// Past a chunk's payload: on a pipe by reading through it. False when the stream ends first.
bool WavInput::skip(uint64_t bytes) {
    if (seekable_) return bytes_left(file_) >= bytes && seek(file_, int64_t(bytes), SEEK_CUR);
    uint8_t discard[4096];
    uint64_t left = bytes;
    while (left > 0 && read_exact(file_, discard, size_t(std::min<uint64_t>(left, 4096)))) {
        left -= std::min<uint64_t>(left, 4096);
    }
    return left == 0;
}

// Samples in a second data chunk would be lost without a word; only a file can be looked through
// ahead of reading, a pipe's rest is never asked for.
void WavInput::look_past_data(uint64_t data_bytes, std::string& warning) {
    const int64_t start = tell(file_);
    if (start < 0 || !seek(file_, int64_t(data_bytes + (data_bytes & 1)), SEEK_CUR)) return;
    uint8_t chunk[8];
    for (int i = 0; i < kChunksPastData && read_exact(file_, chunk, sizeof chunk); ++i) {
        if (std::memcmp(chunk, "data", 4) == 0) {
            warning += std::string(warning.empty() ? "" : "; ") +
                       "a second data chunk follows the first and is ignored";
            break;
        }
        const uint32_t size = u32(chunk + 4);
        if (!skip(uint64_t(size) + (size & 1))) break;
    }
    seek(file_, start, SEEK_SET);
}

WavInput::~WavInput() {
    if (file_ != nullptr) std::fclose(file_);
}

bool WavInput::read_header(std::string& error, std::string& warning) {
    uint8_t head[12];
    if (!read_exact(file_, head, sizeof head) ||
        (std::memcmp(head, "RIFF", 4) != 0 && std::memcmp(head, "RF64", 4) != 0) ||
        std::memcmp(head + 8, "WAVE", 4) != 0) {
        error = "not a WAV file (no RIFF/WAVE header)";
        return false;
    }
    // An RF64 file gives the sizes past 4 GiB in its ds64 chunk, and 0xFFFFFFFF in their place.
    const bool rf64 = std::memcmp(head, "RF64", 4) == 0;
    std::optional<uint64_t> ds64_data_size;
    bool have_fmt = false;
    uint16_t block_align = 0;
    uint16_t bits = 0;
    for (;;) {
        uint8_t chunk[8];
        if (!read_exact(file_, chunk, sizeof chunk)) {
            error = have_fmt ? "no data chunk" : "no fmt chunk";
            return false;
        }
        const uint32_t size = u32(chunk + 4);
        if (rf64 && std::memcmp(chunk, "ds64", 4) == 0) {
            if (size < 24 || size > 4096) {
                error = "bad ds64 chunk";
                return false;
            }
            std::vector<uint8_t> ds64(size + (size & 1));
            if (!read_exact(file_, ds64.data(), ds64.size())) {
                error = "truncated ds64 chunk";
                return false;
            }
            ds64_data_size = uint64_t(u32(&ds64[8])) | uint64_t(u32(&ds64[12])) << 32;
            continue;
        }
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (!have_fmt) {
                error = "the data chunk comes before the fmt chunk";
                return false;
            }
            bytes_per_sample_ = uint16_t(bits / 8);
            const bool supported =
                bits % 8 == 0 && block_align == uint32_t(channels_) * bytes_per_sample_ &&
                ((format_ == kPcm && bits >= 8 && bits <= 32) ||
                 (format_ == kFloat && (bits == 32 || bits == 64)));
            if (!supported) {
                error = "unsupported sample format (format " + std::to_string(format_) + ", " +
                        std::to_string(bits) + " bits, block of " + std::to_string(block_align) +
                        " bytes): " + kFormats;
                return false;
            }
            const bool sized_by_ds64 = rf64 && size == 0xFFFFFFFF;
            if (sized_by_ds64 && !ds64_data_size) {
                error = "an RF64 file without a ds64 chunk before its data";
                return false;
            }
            const uint64_t data_size = sized_by_ds64 ? *ds64_data_size : size;
            const Claim claim = claim_of(data_size, sized_by_ds64);
            if (seekable_) {
                // The file's own length bounds the data, whatever the chunk claims.
                const uint64_t available = bytes_left(file_);
                uint64_t bytes = data_size;
                if (bytes > available) {
                    warning = "the data chunk claims " + std::to_string(bytes) +
                              " bytes but the file holds " + std::to_string(available) +
                              ": reading to the end";
                    bytes = available;
                } else if (claim == Claim::ToTheEnd ||
                           (claim == Claim::Provisional && !ends_at(bytes, available))) {
                    bytes = available;
                }
                frames_ = bytes / block_align;
                frames_left_ = *frames_;
                look_past_data(bytes, warning);
            } else if (claim == Claim::Exact) {
                frames_ = data_size / block_align;
                frames_left_ = *frames_;
            } else {
                // Read to the end of the stream; a provisional size is where a chunk may follow.
                if (claim == Claim::Provisional) {
                    provisional_left_ = data_size / block_align;
                    provisional_tail_ = size_t(data_size % block_align);
                }
                if (data_size > kLargestFile) {
                    warning = "the data chunk claims " + std::to_string(data_size) +
                              " bytes, more than any file holds: reading to the end";
                }
            }
            return true;
        }
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            if (have_fmt) {
                // Readers disagree on which one holds: the first, the last, or neither.
                error = "two fmt chunks: the sample format is in doubt";
                return false;
            }
            if (size < 16 || size > 4096) {
                error = "bad fmt chunk";
                return false;
            }
            std::vector<uint8_t> fmt(size + (size & 1));
            if (!read_exact(file_, fmt.data(), fmt.size())) {
                error = "truncated fmt chunk";
                return false;
            }
            format_ = u16(&fmt[0]);
            channels_ = u16(&fmt[2]);
            sample_rate_ = u32(&fmt[4]);
            block_align = u16(&fmt[12]);
            bits = u16(&fmt[14]);
            if (format_ == kExtensible) {
                if (size < 40 || std::memcmp(&fmt[26], kSubtypeTail, sizeof kSubtypeTail) != 0) {
                    error = std::string("unsupported WAVE_FORMAT_EXTENSIBLE sub-format: ") +
                            kFormats;
                    return false;
                }
                format_ = u16(&fmt[24]);
            }
            if (channels_ == 0 || sample_rate_ == 0) {
                error = "bad fmt chunk (no channels or no sample rate)";
                return false;
            }
            have_fmt = true;
            continue;
        }
        // Any other chunk before the samples is skipped.
        if (!skip(uint64_t(size) + (size & 1))) {
            error = "truncated chunk '" + std::string(chunk, chunk + 4) + "'";
            return false;
        }
    }
}

// Whether the data of a file ends after `bytes` of the `available` ones: nothing follows there,
// or a chunk does.
bool WavInput::ends_at(uint64_t bytes, uint64_t available) {
    if (bytes == available) return true;
    if (available - bytes < 8) return false;
    const int64_t start = tell(file_);
    uint8_t next[8];
    const bool chunk = start >= 0 && seek(file_, int64_t(bytes), SEEK_CUR) &&
                       read_exact(file_, next, sizeof next) &&
                       is_chunk_id(next);
    seek(file_, start, SEEK_SET);
    return chunk;
}

size_t WavInput::read_bytes(uint8_t* to, size_t size) {
    const size_t held = std::min(size, pending_.size());
    std::copy_n(pending_.begin(), held, to);
    pending_.erase(pending_.begin(), pending_.begin() + std::ptrdiff_t(held));
    return held + (size > held ? std::fread(to + held, 1, size - held, file_) : 0);
}

// At a stream's provisional end: a chunk there ends the data (its bytes are not needed), audio
// goes on to the end of the stream.
void WavInput::settle_provisional_end() {
    provisional_left_.reset();
    // The size may end inside a frame: the chunk id would follow those bytes.
    std::vector<uint8_t> next(provisional_tail_ + 8);
    const size_t got = read_bytes(next.data(), next.size());
    if (got == next.size() && is_chunk_id(&next[provisional_tail_])) {
        at_end_ = true;
        return;
    }
    next.resize(got);
    pending_ = std::move(next);
}

bool WavInput::read(std::span<float> out, size_t& frames_read, std::string& error) {
    frames_read = 0;
    if (provisional_left_ && *provisional_left_ == 0) settle_provisional_end();
    if (at_end_) return true;
    const size_t block = size_t(channels_) * bytes_per_sample_;
    size_t wanted = out.size() / channels_;
    if (frames_) wanted = size_t(std::min<uint64_t>(wanted, frames_left_));
    if (provisional_left_) wanted = size_t(std::min<uint64_t>(wanted, *provisional_left_));
    // A short read means the end: the caller's block size is the host's block size.
    if (buffer_.size() < wanted * block) buffer_.resize(wanted * block);
    const size_t got = read_bytes(buffer_.data(), wanted * block);
    frames_read = got / block;
    if (frames_read < wanted && std::ferror(file_)) {
        error = std::strerror(errno);
        return false;
    }
    if (frames_) {
        frames_left_ -= frames_read;
        ended_early_ = ended_early_ || (frames_read < wanted && frames_left_ > 0);
    }
    if (provisional_left_) *provisional_left_ -= frames_read;
    if (frames_read < wanted) at_end_ = true;
    const size_t samples = frames_read * channels_;
    for (size_t i = 0; i < samples; ++i) {
        out[i] = decode(&buffer_[i * bytes_per_sample_], format_, bytes_per_sample_);
    }
    return true;
}

}  // namespace render
