#pragma once
// Writing a file so that nothing but a whole file ever lands at its path, without harming what the
// path names. A missing or regular file (also one that a symbolic link points at) is written to a
// fresh file beside it that replaces it on commit, so a failed write leaves the old file (or none)
// and never a partial one. The replacement keeps the old file's mode, its group where the user
// may set it (else the group's permission is no more than others had), and its owner when written
// by root; it is a new file, so hard links to the old one keep the old content. A file that may
// not be written is refused although its folder may be. On POSIX systems the path is resolved
// link by link, and a link in a sticky folder that others may write (/tmp) is followed only when
// it belongs to the folder's owner or to the user, whatever the kernel's own rule is set to; the
// folder is then held open, so that the fresh file lands in it even if its path changes. A
// FIFO or a character device (a pipe, /dev/null), and a pipe, terminal, socket or regular file
// that the process holds open (/dev/stdout, /dev/fd/N, /proc/self/fd/N), are written directly,
// in order, and never replaced (the file where it stands, as the shell opened it). Anything else (a folder, a socket's name, a block device) is refused before a byte is
// written.

#include <cstdint>
#include <functional>
#include <span>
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

// A fresh file that is not in place yet: `name` in the folder held open as descriptor `folder`
// (POSIX; on Windows `name` is the whole path in UTF-8 and `folder` is -1). An empty name: none.
struct PendingFile {
    int folder = -1;
    std::string name;
};
// Told of the fresh file before it is created and again (with an empty name) once it is gone or
// in place, so that whoever removes it on an interrupt never misses it.
using PendingWatch = std::function<void(const PendingFile&)>;

// Makes the folder `path` (UTF-8) and every missing folder above it; on POSIX systems through
// the same walk as OutputFile::open, so that a link another user planted in a sticky folder is
// not followed to make a folder elsewhere.
FileStatus make_folders(const std::string& path);

class OutputFile {
public:
    OutputFile() = default;
    // Discards the fresh file of a write that was never committed.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Opens `path` (UTF-8) for writing as described above.
    FileStatus open(const std::string& path, PendingWatch watch = {});
    // Standard output, as /dev/stdout would be (written directly on Windows).
    FileStatus open_standard_output();
    FileStatus write(std::span<const uint8_t> bytes);
    // Whether bytes already written can be overwritten with write_at: a fresh file can, and a
    // regular file held open as a descriptor of this process (offsets then count from where it
    // stood when opened) unless it was opened for appending.
    bool rewritable() const { return temp_open_ || in_place_; }
    FileStatus write_at(uint64_t offset, std::span<const uint8_t> bytes);
    // Reads back bytes of a fresh file, and cuts it to a length.
    FileStatus read_at(uint64_t offset, std::span<uint8_t> bytes);
    FileStatus truncate(uint64_t length);
    // Flushes and, for a fresh file, puts it in place of the target.
    FileStatus commit();
private:
    void discard();
    void tell(const PendingFile& pending) const {
        if (watch_) watch_(pending);
    }

    PendingWatch watch_;
    bool temp_open_ = false;
    bool in_place_ = false;  // a regular file of the process's own, written where it stands
#ifdef _WIN32
    std::wstring target_;  // the file to replace, symbolic links resolved
    std::wstring temp_;
    void* handle_ = nullptr;
#else
    int folder_ = -1;      // the folder of the file to replace, symbolic links resolved
    std::string target_;   // its name there
    std::string temp_;
    int fd_ = -1;
    uint64_t base_ = 0;      // its offset when opened
    int reader_ = -1;        // the same file opened for reading, when fd_ is write-only
#endif
};

}  // namespace dsp
