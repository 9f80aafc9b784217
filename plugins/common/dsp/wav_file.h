#pragma once
// Writing a file so that nothing but a whole file ever lands at its path, without harming what the
// path names. A missing or regular file (also one that a symbolic link points at) is written to a
// fresh file beside it that replaces it on commit, so a failed write leaves the old file (or none)
// and never a partial one; the replacement keeps the old file's mode, and its owner and group when
// written by root, and a file that may not be written is refused although its folder may be. A
// FIFO or a character device (a pipe, /dev/null), and a pipe, terminal or socket that the process
// holds open (/dev/stdout, /dev/fd/N, /proc/self/fd/N), are written directly, in order, and never
// replaced. Anything else (a folder, a socket's name, a block device) is refused before a byte is
// written.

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
    // Standard output, as /dev/stdout would be (written directly on Windows).
    FileStatus open_standard_output();
    FileStatus write(std::span<const uint8_t> bytes);
    // Whether bytes already written can be overwritten with write_at: only a fresh file can.
    bool rewritable() const { return temp_open_; }
    FileStatus write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Flushes and, for a fresh file, puts it in place of the target.
    FileStatus commit();
    // The fresh file while one is open, else empty: what a signal handler must remove when the
    // program ends before commit.
    std::filesystem::path pending_path() const { return temp_open_ ? temp_ : std::filesystem::path(); }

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
