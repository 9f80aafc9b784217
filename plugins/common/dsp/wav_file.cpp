#include "plugins/common/dsp/wav_file.h"

#include <algorithm>
#include <atomic>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace dsp {

namespace {

// Distinguishes the fresh files of concurrent writers in one process.
std::atomic<uint32_t> temp_counter{0};

FileStatus refused(std::errc code, const char* why) {
    FileStatus status;
    status.error = std::make_error_code(code);
    status.message = why;
    return status;
}

constexpr char kNotReplaced[] =
    "neither a regular file, a FIFO nor a character device: refused to replace it";

#ifdef _WIN32

FileStatus windows_error(DWORD code) {
    FileStatus status;
    status.error = std::error_code(int(code), std::system_category());
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (length > 0 && text) {
        const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, int(length), nullptr, 0, nullptr,
                                              nullptr);
        status.message.resize(size_t(bytes > 0 ? bytes : 0));
        if (bytes > 0) {
            WideCharToMultiByte(CP_UTF8, 0, text, int(length), status.message.data(), bytes,
                                nullptr, nullptr);
        }
    }
    if (text) LocalFree(text);
    while (!status.message.empty() &&
           (status.message.back() == '\n' || status.message.back() == '\r' ||
            status.message.back() == ' ')) {
        status.message.pop_back();
    }
    if (status.message.empty()) status.message = "system error " + std::to_string(code);
    return status;
}

bool widen(const std::string& utf8, std::wstring& wide) {
    if (utf8.empty() || utf8.find('\0') != std::string::npos) return false;
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                           int(utf8.size()), nullptr, 0);
    if (length <= 0) return false;
    wide.assign(size_t(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), int(utf8.size()),
                        wide.data(), length);
    return true;
}

DWORD write_all(HANDLE file, std::span<const uint8_t> bytes) {
    for (size_t done = 0; done < bytes.size();) {
        const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return GetLastError();
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return ERROR_SUCCESS;
}

#else

FileStatus posix_error(int code) {
    FileStatus status;
    status.error = std::error_code(code, std::system_category());
    status.message = status.error.message();
    return status;
}

// The descriptor that a path names when it is one of this process's own (/dev/stdout,
// /dev/fd/N, /proc/self/fd/N), else -1.
int own_descriptor(const std::string& path) {
    static const std::string pid_fd = "/proc/" + std::to_string(getpid()) + "/fd/";
    for (const auto& [name, fd] : {std::pair<const char*, int>{"/dev/stdin", 0},
                                   {"/dev/stdout", 1},
                                   {"/dev/stderr", 2}}) {
        if (path == name) return fd;
    }
    for (const std::string& prefix : {std::string("/dev/fd/"), std::string("/proc/self/fd/"),
                                      std::string("/proc/thread-self/fd/"), pid_fd}) {
        if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0) {
            int fd = 0;
            for (size_t at = prefix.size(); at < path.size(); ++at) {
                if (path[at] < '0' || path[at] > '9' || fd > 100000000) return -1;
                fd = fd * 10 + (path[at] - '0');
            }
            return fd;
        }
    }
    return -1;
}

// A pipe, terminal or socket: written in order and never replaced.
bool is_stream(mode_t mode) { return S_ISFIFO(mode) || S_ISCHR(mode) || S_ISSOCK(mode); }

// Follows symbolic links to the path they finally name, which need not exist yet. Returns 0 or
// the errno of the failure; `exists` tells whether `info` describes the final path. A link to a
// pipe, terminal or socket that this process holds open ends the walk with its descriptor in
// `descriptor`: the kernel's links of /proc name no path that could be opened again (a socket
// cannot be opened at all).
int resolve_links(std::string path, std::string& resolved, struct stat& info, bool& exists,
                  int& descriptor) {
    descriptor = -1;
    for (int hops = 0; hops < 40; ++hops) {
        if (const int fd = own_descriptor(path); fd >= 0) {
            if (fstat(fd, &info) != 0) return errno;
            if (is_stream(info.st_mode)) {
                exists = true;
                descriptor = fd;
                resolved = path;
                return 0;
            }
            // An open regular file is replaced like any other: through the link to its path.
        }
        if (lstat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) return errno;
            exists = false;
            resolved = path;
            return 0;
        }
        if (!S_ISLNK(info.st_mode)) {
            exists = true;
            resolved = path;
            return 0;
        }
        std::vector<char> link(size_t(std::max<off_t>(info.st_size, 255)) + 1);
        const ssize_t length = readlink(path.c_str(), link.data(), link.size());
        if (length < 0) return errno;
        if (size_t(length) >= link.size()) return ENAMETOOLONG;
        std::string next(link.data(), size_t(length));
        if (next.empty()) return ENOENT;
        if (next[0] != '/') {
            const size_t slash = path.rfind('/');
            if (slash != std::string::npos) next = path.substr(0, slash + 1) + next;
        }
        path = std::move(next);
    }
    return ELOOP;
}

int write_all(int fd, std::span<const uint8_t> bytes, int64_t offset) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t written =
            offset < 0 ? ::write(fd, bytes.data() + done, bytes.size() - done)
                       : ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                  off_t(offset + int64_t(done)));
        if (written < 0) {
            if (errno != EINTR) return errno;
        } else if (written == 0) {
            return EIO;
        } else {
            done += size_t(written);
        }
    }
    return 0;
}

// Gives a fresh file the owner (when run as root), group and mode of the file it replaces.
// Returns 0 or the errno of a failure; a file system that keeps no owners or modes (FAT) is no
// failure.
int take_owner_and_mode(int fd, const struct stat& old) {
    auto kept = [](int result) { return result == 0 || errno == EPERM || errno == ENOTSUP ||
                                        errno == EOPNOTSUPP; };
    // Before the mode: a change of owner clears the set-id bits.
    if (geteuid() == 0 && !kept(fchown(fd, old.st_uid, old.st_gid))) return errno;
    if (!kept(fchmod(fd, old.st_mode & 07777))) return errno;
    return 0;
}

#endif

}  // namespace

OutputFile::~OutputFile() { discard(); }

#ifdef _WIN32

FileStatus OutputFile::open(const std::string& path) {
    discard();
    std::wstring target;
    if (!widen(path, target)) return windows_error(ERROR_INVALID_NAME);
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return refused(std::errc::is_a_directory, "is a folder");
    }
    // Opening for writing neither creates nor truncates; it only tells what the path names.
    HANDLE existing = CreateFileW(target.c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (existing != INVALID_HANDLE_VALUE) {
        const DWORD type = GetFileType(existing);
        if (type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE) {
            handle_ = existing;
            return {};
        }
        if (type != FILE_TYPE_DISK) {
            CloseHandle(existing);
            return refused(std::errc::operation_not_supported, kNotReplaced);
        }
        std::wstring final_path(32768, L'\0');
        const DWORD length = GetFinalPathNameByHandleW(existing, final_path.data(),
                                                       DWORD(final_path.size()),
                                                       FILE_NAME_NORMALIZED);
        if (length > 0 && length < final_path.size()) {
            final_path.resize(length);
            target = final_path;
        }
        CloseHandle(existing);
    } else if (const DWORD failure = GetLastError(); failure != ERROR_FILE_NOT_FOUND) {
        return windows_error(failure);
    }
    target_ = target;
    temp_ = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(temp_counter.fetch_add(1)) + L".tmp";
    HANDLE file = CreateFileW(temp_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return windows_error(GetLastError());
    handle_ = file;
    temp_open_ = true;
    return {};
}

FileStatus OutputFile::open_standard_output() {
    discard();
    const HANDLE standard = GetStdHandle(STD_OUTPUT_HANDLE);
    if (standard == nullptr || standard == INVALID_HANDLE_VALUE) {
        return windows_error(ERROR_INVALID_HANDLE);
    }
    HANDLE own = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), standard, GetCurrentProcess(), &own, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return windows_error(GetLastError());
    }
    handle_ = own;
    return {};
}

FileStatus OutputFile::write(std::span<const uint8_t> bytes) {
    if (handle_ == nullptr) return windows_error(ERROR_INVALID_HANDLE);
    const DWORD failure = write_all(handle_, bytes);
    return failure == ERROR_SUCCESS ? FileStatus{} : windows_error(failure);
}

FileStatus OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!temp_open_) return windows_error(ERROR_INVALID_FUNCTION);
    LARGE_INTEGER here{}, there{};
    there.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(handle_, LARGE_INTEGER{}, &here, FILE_CURRENT) ||
        !SetFilePointerEx(handle_, there, nullptr, FILE_BEGIN)) {
        return windows_error(GetLastError());
    }
    DWORD failure = write_all(handle_, bytes);
    if (!SetFilePointerEx(handle_, here, nullptr, FILE_BEGIN) && failure == ERROR_SUCCESS) {
        failure = GetLastError();
    }
    return failure == ERROR_SUCCESS ? FileStatus{} : windows_error(failure);
}

FileStatus OutputFile::commit() {
    if (handle_ == nullptr) return windows_error(ERROR_INVALID_HANDLE);
    DWORD failure = ERROR_SUCCESS;
    if (temp_open_ && !FlushFileBuffers(handle_)) failure = GetLastError();
    if (!CloseHandle(handle_) && failure == ERROR_SUCCESS) failure = GetLastError();
    handle_ = nullptr;
    if (temp_open_ && failure == ERROR_SUCCESS &&
        !MoveFileExW(temp_.c_str(), target_.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        failure = GetLastError();
    }
    if (failure != ERROR_SUCCESS) {
        discard();
        return windows_error(failure);
    }
    temp_open_ = false;
    return {};
}

void OutputFile::discard() {
    if (handle_ != nullptr) CloseHandle(handle_);
    handle_ = nullptr;
    if (temp_open_) DeleteFileW(temp_.c_str());
    temp_open_ = false;
}

#else

FileStatus OutputFile::open(const std::string& path) {
    discard();
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    std::string target;
    struct stat info {};
    bool exists = false;
    int descriptor = -1;
    if (const int failure = resolve_links(path, target, info, exists, descriptor); failure != 0) {
        return posix_error(failure);
    }
    if (descriptor >= 0) {
        fd_ = fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
        return fd_ < 0 ? posix_error(errno) : FileStatus{};
    }
    if (exists && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        fd_ = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        return fd_ < 0 ? posix_error(errno) : FileStatus{};
    }
    if (exists && S_ISDIR(info.st_mode)) return posix_error(EISDIR);
    if (exists && !S_ISREG(info.st_mode)) {
        return refused(std::errc::operation_not_supported, kNotReplaced);
    }
    if (exists) {
        // Replacing needs only the folder's permission, so the file's own is asked first: a file
        // that may not be written is refused as writing it in place would be.
        if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return posix_error(errno);
    }
    target_ = target;
    temp_ = target + "." + std::to_string(getpid()) + "-" +
            std::to_string(temp_counter.fetch_add(1)) + ".tmp";
    // Private until it carries the old file's owner and mode, which may be stricter than ours.
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, exists ? 0600 : 0666);
    if (fd_ < 0) return posix_error(errno);
    temp_open_ = true;
    if (exists) {
        if (const int failure = take_owner_and_mode(fd_, info); failure != 0) {
            discard();
            return posix_error(failure);
        }
    }
    return {};
}

FileStatus OutputFile::open_standard_output() { return open("/dev/stdout"); }

FileStatus OutputFile::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return posix_error(EBADF);
    const int failure = write_all(fd_, bytes, -1);
    return failure == 0 ? FileStatus{} : posix_error(failure);
}

FileStatus OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!temp_open_) return posix_error(ESPIPE);
    const int failure = write_all(fd_, bytes, int64_t(offset));
    return failure == 0 ? FileStatus{} : posix_error(failure);
}

FileStatus OutputFile::commit() {
    if (fd_ < 0) return posix_error(EBADF);
    int failure = 0;
    // Without fsync a crash after the rename can leave an empty file under the final name.
    if (temp_open_ && fsync(fd_) != 0) failure = errno;
    if (::close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (temp_open_ && failure == 0 && rename(temp_.c_str(), target_.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        discard();
        return posix_error(failure);
    }
    temp_open_ = false;
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (temp_open_) unlink(temp_.c_str());
    temp_open_ = false;
}

#endif

}  // namespace dsp
