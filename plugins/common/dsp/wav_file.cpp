#include "plugins/common/dsp/wav_file.h"

#include <algorithm>
#include <atomic>
#include <vector>

#ifdef _WIN32
#include <filesystem>
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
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

// The name of the fresh file beside `target`: the target's name and `suffix`, within the longest
// name the folder takes (`name_max`, or 255 when unknown), so that it fits wherever the final
// name fits: the target's part is shortened, never inside a UTF-8 sequence.
std::string temp_name(const std::string& target, const std::string& suffix, long name_max) {
    const size_t limit = name_max > 0 ? size_t(name_max) : 255;
    size_t keep = target.size();
    if (keep + suffix.size() > limit) {
        keep = limit > suffix.size() ? limit - suffix.size() : 0;
        while (keep > 0 && (static_cast<unsigned char>(target[keep]) & 0xC0) == 0x80) --keep;
    }
    return target.substr(0, keep) + suffix;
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

// Where a path leads: the name of its last part in a folder held open, once every link is followed.
struct Resolved {
    int folder = -1;          // O_PATH descriptor of the folder, owned by the caller
    std::string name;
    std::string folder_text;  // the folder as a path, for messages
    struct stat info {};
    bool exists = false;      // whether `info` describes the file
    int descriptor = -1;      // a descriptor of this process that the path names
};

std::vector<std::string> split_path(const std::string& path) {
    std::vector<std::string> parts;
    for (size_t at = 0; at < path.size();) {
        const size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) parts.push_back(path.substr(at, slash - at));
        at = slash + 1;
    }
    return parts;
}

std::string folder_of(const std::string& text) {
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : text.substr(0, slash);
}

// The kernel's rule for links (fs.protected_symlinks), applied whatever it is set to: in a sticky
// folder that others may write, only a link of the folder's owner or of the user is followed, so
// that a link another user planted in /tmp cannot send a file of ours onto a file of a third.
bool may_follow(int folder, const struct stat& link) {
    struct stat dir {};
    if (fstat(folder, &dir) != 0) return false;
    if (!(dir.st_mode & S_ISVTX) || !(dir.st_mode & S_IWOTH)) return true;
    return link.st_uid == dir.st_uid || link.st_uid == geteuid();
}

int open_folder(int at, const char* name) {
    return openat(at, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Follows the path part by part, links included (at most 40), to the folder and name it finally
// names, which need not exist yet. Returns 0 or the errno of the failure; a link refused by the
// rule above gives EACCES with `refused` set. A link to a pipe, terminal, socket or regular file
// that this process holds open ends the walk with its descriptor: the kernel's links of /proc
// name no path that could be opened again (a socket cannot be opened at all, a file may have been
// removed or lie in a folder the user may not write).
// With `make_folders`, the path names a folder, and every missing part of it is made on the way.
int resolve_path(const std::string& path, Resolved& out, std::string& refused,
                 bool make_folders = false) {
    std::string text = path;  // the path as far as it is known, for the descriptor names
    std::vector<std::string> parts = split_path(path);
    std::reverse(parts.begin(), parts.end());  // taken from the back
    int folder = open_folder(AT_FDCWD, path[0] == '/' ? "/" : ".");
    if (folder < 0) return errno;
    const auto fail = [&](int code) {
        close(folder);
        return code;
    };
    const auto own_stream = [&]() {
        const int fd = own_descriptor(text);
        return fd >= 0 && fstat(fd, &out.info) == 0 &&
                       (is_stream(out.info.st_mode) || S_ISREG(out.info.st_mode))
                   ? fd
                   : -1;
    };
    if (const int fd = own_stream(); fd >= 0) {
        close(folder);
        out.descriptor = fd;
        out.exists = true;
        return 0;
    }
    bool names_folder = make_folders || path.back() == '/';
    int links = 0;
    int made = 0;
    while (!parts.empty()) {
        const std::string part = std::move(parts.back());
        parts.pop_back();
        const bool last = parts.empty();
        if (part == "." || part == "..") {
            if (last) names_folder = true;
            if (part == ".") continue;
            const int up = open_folder(folder, "..");
            if (up < 0) return fail(errno);
            close(folder);
            folder = up;
            continue;
        }
        struct stat info {};
        if (fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 && make_folders &&
            errno == ENOENT) {
            // Made where the walk stands, so that no link (planted meanwhile either) is followed.
            if (mkdirat(folder, part.c_str(), 0777) != 0 && errno != EEXIST) return fail(errno);
            if (++made > 4096) return fail(ELOOP);  // removed as fast as it is made
            parts.push_back(part);
            continue;
        }
        if (fstatat(folder, part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno != ENOENT || !last) return fail(errno);
            if (names_folder) return fail(ENOENT);
            out.folder = folder;
            out.name = part;
            out.folder_text = folder_of(text);
            out.exists = false;
            return 0;
        }
        if (S_ISLNK(info.st_mode)) {
            if (++links > 40) return fail(ELOOP);
            if (!may_follow(folder, info)) {
                refused = part;
                return fail(EACCES);
            }
            std::vector<char> link(size_t(std::max<off_t>(info.st_size, 255)) + 1);
            const ssize_t length = readlinkat(folder, part.c_str(), link.data(), link.size());
            if (length < 0) return fail(errno);
            if (size_t(length) >= link.size()) return fail(ENAMETOOLONG);
            const std::string target(link.data(), size_t(length));
            if (target.empty()) return fail(ENOENT);
            if (last) {
                text = target[0] == '/' ? target : folder_of(text) + "/" + target;
                if (const int fd = own_stream(); fd >= 0) {
                    close(folder);
                    out.descriptor = fd;
                    out.exists = true;
                    return 0;
                }
            }
            if (target.back() == '/' && last) names_folder = true;
            std::vector<std::string> more = split_path(target);
            parts.insert(parts.end(), more.rbegin(), more.rend());
            if (target[0] == '/') {
                const int root = open_folder(AT_FDCWD, "/");
                if (root < 0) return fail(errno);
                close(folder);
                folder = root;
            }
            continue;
        }
        if (last) {
            if (names_folder && !S_ISDIR(info.st_mode)) return fail(ENOTDIR);
            out.folder = folder;
            out.name = part;
            out.folder_text = folder_of(text);
            out.info = info;
            out.exists = true;
            return 0;
        }
        if (!S_ISDIR(info.st_mode)) return fail(ENOTDIR);
        const int next = open_folder(folder, part.c_str());
        if (next < 0) return fail(errno);
        close(folder);
        folder = next;
    }
    // The path ends in a folder ("/", "dir/..").
    close(folder);
    return make_folders ? 0 : EISDIR;
}

FileStatus walk_failure(int failure, const std::string& refused_link) {
    if (!refused_link.empty()) {
        return refused(std::errc::permission_denied,
                       ("the link " + refused_link +
                        " lies in a sticky folder that others may write and belongs neither to "
                        "that folder's owner nor to you: not followed")
                           .c_str());
    }
    return posix_error(failure);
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

// A file's POSIX access ACL is this attribute; copied whole, it keeps every entry, the ones that
// deny included.
constexpr char kAccessAcl[] = "system.posix_acl_access";

bool no_attribute(int code) { return code == ENODATA || code == ENOTSUP || code == EOPNOTSUPP; }

// The access ACL of `name` in `folder` into `acl` (empty when it has none). Returns 0 or an errno.
int read_acl(int folder, const std::string& name, std::vector<char>& acl) {
    acl.clear();
    const int fd =
        openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    // A file that may be written but not read: through the folder's link in /proc.
    const std::string through_proc = "/proc/self/fd/" + std::to_string(folder) + "/" + name;
    if (fd < 0 && errno != EACCES) return errno;
    for (;;) {
        const ssize_t size = fd >= 0 ? fgetxattr(fd, kAccessAcl, nullptr, 0)
                                     : lgetxattr(through_proc.c_str(), kAccessAcl, nullptr, 0);
        ssize_t got = -1;
        if (size > 0) {
            acl.resize(size_t(size));
            got = fd >= 0 ? fgetxattr(fd, kAccessAcl, acl.data(), acl.size())
                          : lgetxattr(through_proc.c_str(), kAccessAcl, acl.data(), acl.size());
        }
        const int failure = size < 0 || got < 0 ? errno : 0;
        if (size > 0 && got < 0 && failure == ERANGE) continue;  // it grew meanwhile
        if (fd >= 0) close(fd);
        if (size == 0 || no_attribute(failure)) {
            acl.clear();
            return 0;
        }
        if (failure != 0) return failure;
        acl.resize(size_t(got));
        return 0;
    }
}

// Gives a fresh file the access ACL of the file it replaces, or none when that had none (a
// folder's default ACL gives a new file one). Returns 0 or the errno of a failure.
int take_acl(int fd, int folder, const std::string& name) {
    std::vector<char> acl;
    if (const int failure = read_acl(folder, name, acl); failure != 0) return failure;
    if (acl.empty()) {
        return fremovexattr(fd, kAccessAcl) == 0 || no_attribute(errno) ? 0 : errno;
    }
    return fsetxattr(fd, kAccessAcl, acl.data(), acl.size(), 0) == 0 ? 0 : errno;
}

// Gives a fresh file the owner (when run as root), group, ACL and mode of the file it replaces. A
// user may give it the old group when a member of it; where the group cannot be kept, its members
// get no more than others had, so that nobody gains access. Returns 0 or the errno of a failure;
// a file system that keeps no owners or modes (FAT) is no failure.
int take_owner_and_mode(int fd, const struct stat& old, int folder, const std::string& name) {
    auto kept = [](int result) { return result == 0 || errno == EPERM || errno == ENOTSUP ||
                                        errno == EOPNOTSUPP; };
    mode_t mode = old.st_mode & 07777;
    // Before the mode: a change of owner or group clears the set-id bits.
    const bool root = geteuid() == 0;
    if (fchown(fd, root ? old.st_uid : uid_t(-1), old.st_gid) != 0) {
        if (!kept(-1)) return errno;
        struct stat now {};
        if (fstat(fd, &now) != 0) return errno;
        if (now.st_gid != old.st_gid) mode &= ~mode_t(S_ISGID | (070 & ~((mode & 07) << 3)));
    }
    // Before the mode, whose group bits then set the ACL's mask as they were set on the old file.
    if (const int failure = take_acl(fd, folder, name); failure != 0) return failure;
    if (!kept(fchmod(fd, mode))) return errno;
    return 0;
}

#endif

}  // namespace

OutputFile::~OutputFile() { discard(); }

#ifdef _WIN32

FileStatus OutputFile::open(const std::string& path, PendingWatch watch) {
    discard();
    watch_ = std::move(watch);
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
    // A name of a folder holds 255 UTF-16 units; the fresh file's name must fit where the
    // target's does, so its part from the target is shortened (never inside a surrogate pair).
    const std::wstring suffix = L"." + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                std::to_wstring(temp_counter.fetch_add(1)) + L".tmp";
    const size_t name_at = target.find_last_of(L"\\/") + 1;
    size_t keep = target.size() - name_at;
    if (keep + suffix.size() > 255) {
        keep = 255 - suffix.size();
        const wchar_t cut = target[name_at + keep];
        if (cut >= 0xDC00 && cut <= 0xDFFF) --keep;
    }
    temp_ = target.substr(0, name_at + keep) + suffix;
    HANDLE file = CreateFileW(temp_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return windows_error(GetLastError());
    handle_ = file;
    temp_open_ = true;
    return {};
}

FileStatus make_folders(const std::string& path) {
    std::wstring wide;
    if (!widen(path, wide)) return windows_error(ERROR_INVALID_NAME);
    std::error_code code;
    std::filesystem::create_directories(std::filesystem::path(wide), code);
    if (!code) return {};
    FileStatus status;
    status.error = code;
    status.message = code.message();
    return status;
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

namespace {

// Runs `io` (which returns a Windows error code) with the file pointer at `offset`, and puts the
// pointer back where it was.
template <class Io>
FileStatus at_offset(HANDLE file, uint64_t offset, Io io) {
    LARGE_INTEGER here{}, there{};
    there.QuadPart = LONGLONG(offset);
    if (!SetFilePointerEx(file, LARGE_INTEGER{}, &here, FILE_CURRENT) ||
        !SetFilePointerEx(file, there, nullptr, FILE_BEGIN)) {
        return windows_error(GetLastError());
    }
    DWORD failure = io();
    if (!SetFilePointerEx(file, here, nullptr, FILE_BEGIN) && failure == ERROR_SUCCESS) {
        failure = GetLastError();
    }
    return failure == ERROR_SUCCESS ? FileStatus{} : windows_error(failure);
}

}  // namespace

FileStatus OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!temp_open_) return windows_error(ERROR_INVALID_FUNCTION);
    return at_offset(handle_, offset, [&] { return write_all(handle_, bytes); });
}

FileStatus OutputFile::read_at(uint64_t offset, std::span<uint8_t> bytes) {
    if (!temp_open_) return windows_error(ERROR_INVALID_FUNCTION);
    return at_offset(handle_, offset, [&] {
        DWORD failure = ERROR_SUCCESS;
        for (size_t done = 0; done < bytes.size() && failure == ERROR_SUCCESS;) {
            const DWORD chunk = DWORD(std::min<size_t>(bytes.size() - done, 1u << 30));
            DWORD got = 0;
            if (!ReadFile(handle_, bytes.data() + done, chunk, &got, nullptr)) {
                failure = GetLastError();
            } else if (got == 0) {
                failure = ERROR_HANDLE_EOF;
            }
            done += got;
        }
        return failure;
    });
}

FileStatus OutputFile::truncate(uint64_t length) {
    if (!temp_open_) return windows_error(ERROR_INVALID_FUNCTION);
    LARGE_INTEGER here{}, there{};
    there.QuadPart = LONGLONG(length);
    DWORD failure = ERROR_SUCCESS;
    if (!SetFilePointerEx(handle_, LARGE_INTEGER{}, &here, FILE_CURRENT) ||
        !SetFilePointerEx(handle_, there, nullptr, FILE_BEGIN) || !SetEndOfFile(handle_)) {
        failure = GetLastError();
    }
    if (here.QuadPart > there.QuadPart) here = there;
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

FileStatus OutputFile::open(const std::string& path, PendingWatch watch) {
    discard();
    watch_ = std::move(watch);
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    Resolved where;
    std::string refused_link;
    if (const int failure = resolve_path(path, where, refused_link); failure != 0) {
        return walk_failure(failure, refused_link);
    }
    if (where.descriptor >= 0) {
        fd_ = fcntl(where.descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return posix_error(errno);
        // A file the shell opened (> out.wav) is written where it stands, from its offset on; it
        // can be rewritten unless every write goes to its end (>>).
        const int flags = fcntl(fd_, F_GETFL);
        if (S_ISREG(where.info.st_mode) && flags >= 0 && !(flags & O_APPEND)) {
            const off_t at = lseek(fd_, 0, SEEK_CUR);
            if (at >= 0) {
                base_ = uint64_t(at);
                in_place_ = true;
            }
        }
        return {};
    }
    folder_ = where.folder;
    const struct stat& info = where.info;
    const bool exists = where.exists;
    if (exists && (S_ISFIFO(info.st_mode) || S_ISCHR(info.st_mode))) {
        fd_ = openat(folder_, where.name.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW);
        const int failure = errno;
        close(folder_);
        folder_ = -1;
        return fd_ < 0 ? posix_error(failure) : FileStatus{};
    }
    const auto give_up = [&](FileStatus status) {
        discard();
        return status;
    };
    if (exists && S_ISDIR(info.st_mode)) return give_up(posix_error(EISDIR));
    if (exists && !S_ISREG(info.st_mode)) {
        return give_up(refused(std::errc::operation_not_supported, kNotReplaced));
    }
    if (exists && faccessat(folder_, where.name.c_str(), W_OK, AT_EACCESS) != 0) {
        // Replacing needs only the folder's permission, so the file's own is asked first: a file
        // that may not be written is refused as writing it in place would be.
        return give_up(posix_error(errno));
    }
    target_ = where.name;
    std::string suffix = ".";
    suffix.append(std::to_string(getpid())).append("-");
    suffix.append(std::to_string(temp_counter.fetch_add(1))).append(".tmp");
    temp_ = temp_name(target_, suffix, fpathconf(folder_, _PC_NAME_MAX));
    // Told before it exists, so that an interrupt at any moment finds it.
    tell({folder_, temp_});
    // Private until it carries the old file's owner and mode, which may be stricter than ours.
    fd_ = openat(folder_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                 exists ? 0600 : 0666);
    if (fd_ < 0) {
        const int failure = errno;
        tell({});
        FileStatus status = posix_error(failure);
        if (failure == EACCES || failure == EPERM || failure == EROFS) {
            status.message += " (the folder " + where.folder_text + " may not be written)";
        }
        return give_up(status);
    }
    temp_open_ = true;
    if (exists) {
        if (const int failure = take_owner_and_mode(fd_, info, folder_, where.name); failure != 0) {
            return give_up(posix_error(failure));
        }
    }
    return {};
}

FileStatus OutputFile::open_standard_output() { return open("/dev/stdout"); }

FileStatus make_folders(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return posix_error(ENOENT);
    Resolved where;
    std::string refused_link;
    if (const int failure = resolve_path(path, where, refused_link, true); failure != 0) {
        return walk_failure(failure, refused_link);
    }
    if (where.folder >= 0) close(where.folder);
    return {};
}

FileStatus OutputFile::write(std::span<const uint8_t> bytes) {
    if (fd_ < 0) return posix_error(EBADF);
    const int failure = write_all(fd_, bytes, -1);
    return failure == 0 ? FileStatus{} : posix_error(failure);
}

FileStatus OutputFile::write_at(uint64_t offset, std::span<const uint8_t> bytes) {
    if (!rewritable()) return posix_error(ESPIPE);
    const int failure = write_all(fd_, bytes, int64_t(base_ + offset));
    return failure == 0 ? FileStatus{} : posix_error(failure);
}

FileStatus OutputFile::read_at(uint64_t offset, std::span<uint8_t> bytes) {
    if (!rewritable()) return posix_error(ESPIPE);
    int from = reader_ >= 0 ? reader_ : fd_;
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t got = pread(from, bytes.data() + done, bytes.size() - done,
                                  off_t(base_ + offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EBADF && from == fd_ && in_place_) {
            // Opened for writing only: the same file again, for reading, through the kernel's
            // link of the descriptor (which leads to it even when its name is gone).
            reader_ = ::open(("/proc/self/fd/" + std::to_string(fd_)).c_str(),
                             O_RDONLY | O_CLOEXEC);
            if (reader_ < 0) return posix_error(EBADF);
            from = reader_;
            continue;
        }
        if (got < 0) return posix_error(errno);
        if (got == 0) return posix_error(EIO);
        done += size_t(got);
    }
    return {};
}

FileStatus OutputFile::truncate(uint64_t length) {
    if (!rewritable()) return posix_error(ESPIPE);
    return ftruncate(fd_, off_t(base_ + length)) == 0 ? FileStatus{} : posix_error(errno);
}

FileStatus OutputFile::commit() {
    if (fd_ < 0) return posix_error(EBADF);
    int failure = 0;
    // Without fsync a crash after the rename can leave an empty file under the final name.
    if (temp_open_ && fsync(fd_) != 0) failure = errno;
    if (::close(fd_) != 0 && failure == 0) failure = errno;
    fd_ = -1;
    if (temp_open_ && failure == 0 &&
        renameat(folder_, temp_.c_str(), folder_, target_.c_str()) != 0) {
        failure = errno;
    }
    if (failure != 0) {
        discard();
        return posix_error(failure);
    }
    if (temp_open_) tell({});
    temp_open_ = false;
    discard();
    return {};
}

void OutputFile::discard() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (reader_ >= 0) ::close(reader_);
    reader_ = -1;
    in_place_ = false;
    base_ = 0;
    if (temp_open_) {
        unlinkat(folder_, temp_.c_str(), 0);
        tell({});
    }
    temp_open_ = false;
    if (folder_ >= 0) ::close(folder_);
    folder_ = -1;
}

#endif

}  // namespace dsp
