// Files and folders through Windows-form paths: CreateFile and friends on
// POSIX descriptors, FindFirstFile over a folder listing, the Windows
// directory, the executable's path and the current directory. Also the
// handle table and last-error code that every kernel object shares.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <vector>

#include "platform/win/kernel_internal.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"

namespace fs = std::filesystem;

namespace kl::win {

// ---- handle table and errors ---------------------------------------------

namespace {
std::mutex g_handleMutex;
std::map<uintptr_t, std::shared_ptr<KernelObject>>& Handles() {
    static auto* m = new std::map<uintptr_t, std::shared_ptr<KernelObject>>;
    return *m;
}
uintptr_t g_nextHandle = 0x100;
thread_local DWORD t_lastError = 0;
}  // namespace

HANDLE AddHandle(std::shared_ptr<KernelObject> object) {
    std::lock_guard lock(g_handleMutex);
    uintptr_t value = g_nextHandle;
    g_nextHandle += 4;
    Handles().emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindHandle(HANDLE handle) {
    std::lock_guard lock(g_handleMutex);
    auto it = Handles().find(reinterpret_cast<uintptr_t>(handle));
    return it == Handles().end() ? nullptr : it->second;
}

bool RemoveHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> keep;  // destroyed outside the lock
    std::lock_guard lock(g_handleMutex);
    auto it = Handles().find(reinterpret_cast<uintptr_t>(handle));
    if (it == Handles().end()) return false;
    keep = std::move(it->second);
    Handles().erase(it);
    return true;
}

void Fail(DWORD code, const char* format, ...) {
    t_lastError = code;
    if (format) {
        char text[512];
        va_list args;
        va_start(args, format);
        std::vsnprintf(text, sizeof text, format, args);
        va_end(args);
        kl::SetError("%s", text);
    }
}

std::string ToWindowsForm(const std::string& hostPath) {
    std::string s = hostPath;
    std::replace(s.begin(), s.end(), '/', '\\');
    return s;
}

size_t CopyOut(const std::string& text, char* buffer, size_t size) {
    if (!buffer || size == 0) return 0;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
    return n;
}

namespace {

struct FileObject : KernelObject {
    int fd = -1;
    int shareFd = -1;  // holds this open's share marks when fd cannot (write-only)
    std::string path;
    ~FileObject() override {
        if (fd >= 0) ::close(fd);
        if (shareFd >= 0) ::close(shareFd);
    }
};

// Share modes across processes. Every open of a file marks what it does
// and what it refuses others with shared open-file-description locks on
// bytes far beyond any data (locks need no data there and block no reads or
// writes): one byte per right it holds, one per right it does not share. An
// open conflicts when someone refuses a right it asks for, or holds a right
// it refuses. The test and the marking happen under an exclusive flock on
// the file (flock and these locks are independent on Linux), so two opens
// never both pass the test. The marks go when the descriptor is closed,
// also when a process dies.
constexpr off_t kShareMarks = off_t{1} << 62;
enum ShareMark : off_t { kHoldsRead, kHoldsWrite, kRefusesRead, kRefusesWrite };

bool MarkHeldBySomeone(int fd, ShareMark mark) {
    struct flock probe {};
    probe.l_type = F_WRLCK;  // conflicts with any shared mark; only asks
    probe.l_whence = SEEK_SET;
    probe.l_start = kShareMarks + mark;
    probe.l_len = 1;
    return ::fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

bool PutMark(int fd, ShareMark mark) {
    struct flock lock {};
    lock.l_type = F_RDLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = kShareMarks + mark;
    lock.l_len = 1;
    return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// Checks read/write against every other open of the file and, when they
// agree, leaves this open's marks on markFd (which must be readable).
// False with ERROR_SHARING_VIOLATION set on a conflict.
bool TakeShare(int markFd, bool read, bool write, DWORD share, const char* name) {
    // The gate is held for a few system calls. A file system that cannot
    // flock, or one that maps flock onto byte-range locks (and so sees the
    // marks as a conflict), leaves the shares unchecked after a bounded wait
    // instead of hanging the open.
    for (int tries = 0; ::flock(markFd, LOCK_EX | LOCK_NB) != 0; ++tries) {
        if ((errno != EWOULDBLOCK && errno != EINTR) || tries == 2000) return true;
        ::usleep(1000);
    }
    bool conflict = (read && MarkHeldBySomeone(markFd, kRefusesRead)) ||
                    (write && MarkHeldBySomeone(markFd, kRefusesWrite)) ||
                    (!(share & FILE_SHARE_READ) && MarkHeldBySomeone(markFd, kHoldsRead)) ||
                    (!(share & FILE_SHARE_WRITE) && MarkHeldBySomeone(markFd, kHoldsWrite));
    if (!conflict) {
        if (read) PutMark(markFd, kHoldsRead);
        if (write) PutMark(markFd, kHoldsWrite);
        if (!(share & FILE_SHARE_READ)) PutMark(markFd, kRefusesRead);
        if (!(share & FILE_SHARE_WRITE)) PutMark(markFd, kRefusesWrite);
    }
    ::flock(markFd, LOCK_UN);
    if (conflict) Fail(ERROR_SHARING_VIOLATION, "CreateFile %s: in use by another open that does not share it", name);
    return !conflict;
}

struct FindObject : KernelObject {
    std::vector<fs::path> matches;
    size_t next = 0;
};

DWORD ErrnoToCode(int e) {
    switch (e) {
        case ENOENT: return ERROR_FILE_NOT_FOUND;
        case ENOTDIR: return ERROR_PATH_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS: return ERROR_ACCESS_DENIED;
        case EEXIST: return ERROR_FILE_EXISTS;
        case ENOMEM: return ERROR_NOT_ENOUGH_MEMORY;
        default: return ERROR_ACCESS_DENIED;
    }
}

bool WildMatch(const char* pattern, const char* name) {
    // '*' and '?' without case, as the CD's file systems matched them.
    if (*pattern == 0) return *name == 0;
    if (*pattern == '*') return WildMatch(pattern + 1, name) || (*name && WildMatch(pattern, name + 1));
    if (*name == 0) return false;
    if (*pattern == '?' ||
        std::tolower(static_cast<unsigned char>(*pattern)) == std::tolower(static_cast<unsigned char>(*name)))
        return WildMatch(pattern + 1, name + 1);
    return false;
}

void FillFindData(const fs::path& p, WIN32_FIND_DATA* data) {
    std::memset(data, 0, sizeof *data);
    struct stat st {};
    if (::stat(p.c_str(), &st) == 0) {
        data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
        if (!(st.st_mode & S_IWUSR)) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
        data->nFileSizeLow = static_cast<DWORD>(size);
        data->nFileSizeHigh = static_cast<DWORD>(size >> 32);
        // 100 ns intervals since 1601, as the structure counts them.
        uint64_t t = (static_cast<uint64_t>(st.st_mtime) + 11644473600ull) * 10000000ull;
        data->ftLastWriteTime = {static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
        data->ftCreationTime = data->ftLastAccessTime = data->ftLastWriteTime;
    }
    CopyOut(p.filename().string(), data->cFileName, sizeof data->cFileName);
}

}  // namespace
}  // namespace kl::win

using namespace kl::win;

DWORD GetLastError() { return kl::win::t_lastError; }
void SetLastError(DWORD code) { kl::win::t_lastError = code; }

HANDLE CreateFile(LPCSTR name, DWORD access, DWORD share, LPSECURITY_ATTRIBUTES, DWORD creation, DWORD, HANDLE) {
    if (!name || !*name) {
        Fail(ERROR_INVALID_PARAMETER, "CreateFile: no file name");
        return INVALID_HANDLE_VALUE;
    }
    // Append-only access: every write lands whole at the end, whoever else
    // writes the file.
    bool append = (access & FILE_APPEND_DATA) && !(access & GENERIC_WRITE);
    bool write = (access & GENERIC_WRITE) || append;
    bool read = access & GENERIC_READ;
    int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY) | (append ? O_APPEND : 0);
    // Truncation waits until the share check has passed, so a refused open
    // leaves the file as it was.
    bool truncate = false;
    switch (creation) {
        case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
        case CREATE_ALWAYS: flags |= O_CREAT; truncate = true; break;
        case OPEN_EXISTING: break;
        case OPEN_ALWAYS: flags |= O_CREAT; break;
        case TRUNCATE_EXISTING: truncate = true; break;
        default: Fail(ERROR_INVALID_PARAMETER, "CreateFile %s: bad creation mode %u", name, creation); return INVALID_HANDLE_VALUE;
    }
    bool mayCreate = flags & O_CREAT;
    auto path = mayCreate ? kl::ResolvePathForWrite(name) : kl::ResolvePath(name);
    if (!path) {
        Fail(mayCreate ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND, "CreateFile %s: no such %s", name,
             mayCreate ? "folder" : "file");
        return INVALID_HANDLE_VALUE;
    }
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        Fail(ERROR_ACCESS_DENIED, "CreateFile %s: is a folder", name);
        return INVALID_HANDLE_VALUE;
    }
    auto file = std::make_shared<FileObject>();
    file->fd = ::open(path->c_str(), flags, 0644);
    if (file->fd < 0) {
        int e = errno;
        Fail(ErrnoToCode(e), "CreateFile %s: %s", name, std::strerror(e));
        return INVALID_HANDLE_VALUE;
    }
    file->path = path->string();
    // Shared marks need a readable descriptor; a write-only open keeps a
    // second, read-only one for them. A file nobody may read goes unchecked.
    int markFd = file->fd;
    if (!read) markFd = file->shareFd = ::open(path->c_str(), O_RDONLY | O_CLOEXEC);
    if (markFd >= 0 && !TakeShare(markFd, read, write, share, name)) return INVALID_HANDLE_VALUE;
    if (truncate && ::ftruncate(file->fd, 0) != 0) {
        int e = errno;
        Fail(ErrnoToCode(e), "CreateFile %s: cannot truncate: %s", name, std::strerror(e));
        return INVALID_HANDLE_VALUE;
    }
    // Opening an existing file for CREATE_ALWAYS / OPEN_ALWAYS succeeds
    // and says so, as the Windows call does.
    SetLastError((creation == CREATE_ALWAYS || creation == OPEN_ALWAYS) && st.st_mode ? ERROR_ALREADY_EXISTS : 0);
    return AddHandle(std::move(file));
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD read, void*) {
    if (read) *read = 0;
    auto file = FindHandleAs<FileObject>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE, "ReadFile: not an open file"), FALSE;
    if (!buffer && toRead) return Fail(ERROR_INVALID_PARAMETER, "ReadFile: no buffer"), FALSE;
    DWORD done = 0;
    while (done < toRead) {
        ssize_t n = ::read(file->fd, static_cast<char*>(buffer) + done, toRead - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int e = errno;
            return Fail(ErrnoToCode(e), "ReadFile %s: %s", file->path.c_str(), std::strerror(e)), FALSE;
        }
        if (n == 0) break;  // end of file: success with fewer bytes
        done += static_cast<DWORD>(n);
    }
    if (read) *read = done;
    return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*) {
    if (written) *written = 0;
    auto file = FindHandleAs<FileObject>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE, "WriteFile: not an open file"), FALSE;
    if (!buffer && toWrite) return Fail(ERROR_INVALID_PARAMETER, "WriteFile: no buffer"), FALSE;
    DWORD done = 0;
    while (done < toWrite) {
        ssize_t n = ::write(file->fd, static_cast<const char*>(buffer) + done, toWrite - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            int e = errno;
            if (written) *written = done;
            return Fail(ErrnoToCode(e), "WriteFile %s: %s", file->path.c_str(), std::strerror(e)), FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (written) *written = done;
    return TRUE;
}

DWORD GetFileSize(HANDLE handle, LPDWORD sizeHigh) {
    auto file = FindHandleAs<FileObject>(handle);
    struct stat st {};
    if (!file || ::fstat(file->fd, &st) != 0) {
        Fail(ERROR_INVALID_HANDLE, "GetFileSize: not an open file");
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(st.st_size);
    if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
    SetLastError(0);
    return static_cast<DWORD>(size);
}

DWORD SetFilePointer(HANDLE handle, LONG distance, PLONG distanceHigh, DWORD method) {
    auto file = FindHandleAs<FileObject>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE, "SetFilePointer: not an open file"), INVALID_SET_FILE_POINTER;
    int64_t offset = distanceHigh ? (static_cast<int64_t>(*distanceHigh) << 32) | static_cast<uint32_t>(distance)
                                  : static_cast<int64_t>(distance);
    int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : -1;
    if (whence < 0) return Fail(ERROR_INVALID_PARAMETER, "SetFilePointer: bad method %u", method), INVALID_SET_FILE_POINTER;
    off_t pos = ::lseek(file->fd, static_cast<off_t>(offset), whence);
    if (pos < 0) return Fail(ERROR_INVALID_PARAMETER, "SetFilePointer %s: before the start", file->path.c_str()), INVALID_SET_FILE_POINTER;
    if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(pos) >> 32);
    SetLastError(0);
    return static_cast<DWORD>(pos);
}

BOOL SetEndOfFile(HANDLE handle) {
    auto file = FindHandleAs<FileObject>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE, "SetEndOfFile: not an open file"), FALSE;
    off_t pos = ::lseek(file->fd, 0, SEEK_CUR);
    if (pos < 0 || ::ftruncate(file->fd, pos) != 0) return Fail(ERROR_ACCESS_DENIED, "SetEndOfFile %s failed", file->path.c_str()), FALSE;
    return TRUE;
}

BOOL FlushFileBuffers(HANDLE handle) {
    auto file = FindHandleAs<FileObject>(handle);
    if (!file) return Fail(ERROR_INVALID_HANDLE, "FlushFileBuffers: not an open file"), FALSE;
    return ::fsync(file->fd) == 0 || errno == EINVAL;
}

BOOL DeleteFile(LPCSTR name) {
    auto path = name ? kl::ResolvePath(name) : std::nullopt;
    if (!path) return Fail(ERROR_FILE_NOT_FOUND, "DeleteFile %s: no such file", name ? name : "(null)"), FALSE;
    struct stat st {};
    if (::stat(path->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return Fail(ERROR_ACCESS_DENIED, "DeleteFile %s: is a folder", name), FALSE;
    if (::unlink(path->c_str()) != 0) {
        int e = errno;
        return Fail(ErrnoToCode(e), "DeleteFile %s: %s", name, std::strerror(e)), FALSE;
    }
    return TRUE;
}

DWORD GetFileAttributes(LPCSTR name) {
    auto path = name ? kl::ResolvePath(name) : std::nullopt;
    struct stat st {};
    if (!path || ::stat(path->c_str(), &st) != 0) {
        Fail(ERROR_FILE_NOT_FOUND, "GetFileAttributes %s: no such file", name ? name : "(null)");
        return INVALID_FILE_ATTRIBUTES;
    }
    DWORD attributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
    if (::access(path->c_str(), W_OK) != 0) attributes |= FILE_ATTRIBUTE_READONLY;
    return attributes;
}

BOOL CreateDirectory(LPCSTR name, LPSECURITY_ATTRIBUTES) {
    auto path = name ? kl::ResolvePathForWrite(name) : std::nullopt;
    if (!path) return Fail(ERROR_PATH_NOT_FOUND, "CreateDirectory %s: no such folder", name ? name : "(null)"), FALSE;
    if (::mkdir(path->c_str(), 0755) != 0) {
        int e = errno;
        return Fail(e == EEXIST ? ERROR_ALREADY_EXISTS : ErrnoToCode(e), "CreateDirectory %s: %s", name, std::strerror(e)), FALSE;
    }
    return TRUE;
}

HANDLE FindFirstFile(LPCSTR pattern, LPWIN32_FIND_DATA data) {
    if (!pattern || !data) return Fail(ERROR_INVALID_PARAMETER, "FindFirstFile: no pattern"), INVALID_HANDLE_VALUE;
    std::string p = pattern;
    size_t cut = p.find_last_of("\\/");
    std::string folder = cut == std::string::npos ? "." : p.substr(0, cut + 1);
    std::string leaf = cut == std::string::npos ? p : p.substr(cut + 1);
    auto dir = kl::ResolvePath(folder);
    auto find = std::make_shared<FindObject>();
    std::error_code ec;
    if (dir && fs::is_directory(*dir, ec)) {
        for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
            std::string name = it->path().filename().string();
            if (WildMatch(leaf.c_str(), name.c_str())) find->matches.push_back(it->path());
        }
    }
    std::sort(find->matches.begin(), find->matches.end());
    if (find->matches.empty()) return Fail(ERROR_FILE_NOT_FOUND, "FindFirstFile %s: nothing matches", pattern), INVALID_HANDLE_VALUE;
    FillFindData(find->matches[0], data);
    find->next = 1;
    return AddHandle(std::move(find));
}

BOOL FindNextFile(HANDLE handle, LPWIN32_FIND_DATA data) {
    auto find = FindHandleAs<FindObject>(handle);
    if (!find || !data) return Fail(ERROR_INVALID_HANDLE, "FindNextFile: not a search"), FALSE;
    if (find->next >= find->matches.size()) return Fail(ERROR_NO_MORE_FILES), FALSE;
    FillFindData(find->matches[find->next++], data);
    return TRUE;
}

BOOL FindClose(HANDLE handle) {
    if (!FindHandleAs<FindObject>(handle)) return Fail(ERROR_INVALID_HANDLE, "FindClose: not a search"), FALSE;
    return RemoveHandle(handle);
}

BOOL CloseHandle(HANDLE handle) {
    if (!RemoveHandle(handle)) return Fail(ERROR_INVALID_HANDLE, "CloseHandle: not an open handle"), FALSE;
    return TRUE;
}

UINT GetWindowsDirectory(LPSTR buffer, UINT size) {
    const fs::path& home = kl::GetSettings().home;
    std::error_code ec;
    fs::create_directories(home, ec);
    std::string text = ToWindowsForm(fs::absolute(home, ec).lexically_normal().string());
    while (text.size() > 1 && text.back() == '\\') text.pop_back();
    if (!buffer || size <= text.size()) return static_cast<UINT>(text.size() + 1);
    return static_cast<UINT>(CopyOut(text, buffer, size));
}

DWORD GetModuleFileName(HMODULE, LPSTR buffer, DWORD size) {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) return Fail(ERROR_FILE_NOT_FOUND, "GetModuleFileName: %s", ec.message().c_str()), 0;
    std::string text = ToWindowsForm(exe.string());
    if (!buffer || size == 0) return Fail(ERROR_INSUFFICIENT_BUFFER), 0;
    size_t n = CopyOut(text, buffer, size);
    if (n < text.size()) {
        Fail(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    return static_cast<DWORD>(n);
}

DWORD GetCurrentDirectory(DWORD size, LPSTR buffer) {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    if (ec) return Fail(ERROR_PATH_NOT_FOUND, "GetCurrentDirectory: %s", ec.message().c_str()), 0;
    std::string text = ToWindowsForm(cwd.string());
    if (!buffer || size <= text.size()) return static_cast<DWORD>(text.size() + 1);
    return static_cast<DWORD>(CopyOut(text, buffer, size));
}

BOOL SetCurrentDirectory(LPCSTR path) {
    auto dir = path ? kl::ResolvePath(path) : std::nullopt;
    std::error_code ec;
    if (!dir || !fs::is_directory(*dir, ec)) return Fail(ERROR_PATH_NOT_FOUND, "SetCurrentDirectory %s: no such folder", path ? path : "(null)"), FALSE;
    fs::current_path(*dir, ec);
    if (ec) return Fail(ERROR_ACCESS_DENIED, "SetCurrentDirectory %s: %s", path, ec.message().c_str()), FALSE;
    return TRUE;
}

HMODULE GetModuleHandle(LPCSTR) {
    // One module: the program itself. Any non-null value serves as its handle.
    static char self;
    return reinterpret_cast<HMODULE>(&self);
}
