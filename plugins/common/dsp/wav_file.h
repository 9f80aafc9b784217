#pragma once
// Writing a file so that nothing but a whole file ever lands at its path, without harming what the
// path names. A missing or regular file (also one that a symbolic link points at) is written to a
// fresh file beside it that replaces it on commit, so a failed write leaves the old file (or none)
// and never a partial one. A FIFO or a character device (a pipe, /dev/stdout, /dev/null) is
// written directly, in order, and never replaced. Anything else (a folder, a socket, a block
// device) is refused before a byte is written.

#include <cstdint>
#include <span>
#include <filesystem>
#include <string>
#include <system_error>

namespace dsp {

// The outcome of a file operation: empty on success, else the error code with a message (UTF-8).
struct FileStatus {
    std::error_code error;
    std::string message;

    bool ok() const { return !error; }
    explicit operator bool() const { return ok(); }
};

class OutputFile {
public:
    OutputFile() = default;
    // Discards the fresh file of a write that was never committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` (UTF-8) for writing as described above.
    FileStatus open(const std::string& path);
    FileStatus write(std::span<const uint8_t> bytes);
    // Whether bytes already written can be overwritten with write_at: only a fresh file can.
    bool rewritable() const { return temp_open_; }
    FileStatus write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Flushes and, for a fresh file, puts it in place of the target.
    FileStatus commit();

private:
    void discard();

    std::filesystem::path target_;  // the file to replace, symbolic links resolved
    std::filesystem::path temp_;
    bool temp_open_ = false;
#ifdef _WIN32
    void* handle_ = nullptr;
#else
    int fd_ = -1;
#endif
};

}  // namespace dsp
