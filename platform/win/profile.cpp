// WIN.INI in the Windows directory: GetProfileString / WriteProfileString.
//
// Sections and keys match without case. A write holds an exclusive lock on
// "win.ini.lock" beside the file (so writers in other processes and
// threads take turns), reads the current file, changes one line and
// replaces the file with a rename, so a reader sees the old file or the
// new one, never half of one. Lines it does not understand are kept.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/kernel_internal.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxProfileBytes = 4u << 20;  // a WIN.INI is small; refuse anything huge

fs::path ProfilePath() {
    char dir[MAX_PATH * 4];
    GetWindowsDirectory(dir, sizeof dir);
    return kl::GetSettings().home / "win.ini";
}

std::string Trim(std::string s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return s.substr(a, b - a);
}

bool SameNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

std::vector<std::string> ReadLines(const fs::path& path) {
    std::vector<std::string> lines;
    std::vector<uint8_t> bytes;
    if (!kl::ReadFileBytes(path.string(), bytes, kMaxProfileBytes)) return lines;
    std::string cur;
    for (uint8_t b : bytes) {
        if (b == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            lines.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += static_cast<char>(b);
        }
    }
    if (!cur.empty()) lines.push_back(std::move(cur));
    return lines;
}

// "[name]" lines open sections; returns the section name or nullopt.
std::optional<std::string> SectionOf(const std::string& line) {
    std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[') {
        size_t close = t.find(']');
        if (close != std::string::npos) return Trim(t.substr(1, close - 1));
    }
    return std::nullopt;
}

bool KeyOf(const std::string& line, std::string& key, std::string& value) {
    size_t eq = line.find('=');
    if (eq == std::string::npos) return false;
    key = Trim(line.substr(0, eq));
    value = Trim(line.substr(eq + 1));
    // A value in matching quotes is given without them.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
        value = value.substr(1, value.size() - 2);
    return !key.empty();
}

std::mutex g_writeMutex;

}  // namespace

DWORD GetProfileString(LPCSTR section, LPCSTR key, LPCSTR defaultValue, LPSTR buffer, DWORD size) {
    if (!buffer || size == 0) return 0;
    buffer[0] = 0;
    if (!section) {
        // Section names, each zero-terminated, then one more zero.
        std::string list;
        for (const auto& line : ReadLines(ProfilePath()))
            if (auto s = SectionOf(line)) list += *s + '\0';
        size_t n = std::min<size_t>(list.size(), size >= 2 ? size - 2 : 0);
        std::memcpy(buffer, list.data(), n);
        buffer[n] = 0;
        if (n + 1 < size) buffer[n + 1] = 0;
        return static_cast<DWORD>(n);
    }
    bool inSection = false;
    std::string keys;
    for (const auto& line : ReadLines(ProfilePath())) {
        if (auto s = SectionOf(line)) {
            inSection = SameNoCase(*s, section);
            continue;
        }
        std::string k, v;
        if (!inSection || !KeyOf(line, k, v)) continue;
        if (!key) {
            keys += k + '\0';
        } else if (SameNoCase(k, key)) {
            return static_cast<DWORD>(kl::win::CopyOut(v, buffer, size));
        }
    }
    if (!key) {
        size_t n = std::min<size_t>(keys.size(), size >= 2 ? size - 2 : 0);
        std::memcpy(buffer, keys.data(), n);
        buffer[n] = 0;
        if (n + 1 < size) buffer[n + 1] = 0;
        return static_cast<DWORD>(n);
    }
    return static_cast<DWORD>(kl::win::CopyOut(defaultValue ? defaultValue : "", buffer, size));
}

UINT GetProfileInt(LPCSTR section, LPCSTR key, INT defaultValue) {
    char text[64];
    if (GetProfileString(section, key, "", text, sizeof text) == 0) return static_cast<UINT>(defaultValue);
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text) return 0;
    return static_cast<UINT>(v);
}

BOOL WriteProfileString(LPCSTR section, LPCSTR key, LPCSTR value) {
    if (!section) {
        kl::win::Fail(ERROR_INVALID_PARAMETER, "WriteProfileString: no section");
        return FALSE;
    }
    fs::path path = ProfilePath();
    std::lock_guard threadLock(g_writeMutex);
    fs::path lockPath = path;
    lockPath += ".lock";
    int lockFd = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lockFd < 0) {
        kl::win::Fail(ERROR_ACCESS_DENIED, "WriteProfileString: cannot open %s", lockPath.c_str());
        return FALSE;
    }
    while (::flock(lockFd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(lockFd);
            kl::win::Fail(ERROR_ACCESS_DENIED, "WriteProfileString: cannot lock %s", lockPath.c_str());
            return FALSE;
        }
    }

    std::vector<std::string> lines = ReadLines(path);
    std::vector<std::string> out;
    out.reserve(lines.size() + 2);
    bool inSection = false, sectionSeen = false, written = false;
    // A key already present keeps its spelling; a new one is written as given.
    auto addKey = [&](const std::string& spelling) {
        if (!written && key && value) out.push_back(spelling + "=" + value);
        written = true;
    };
    for (const auto& line : lines) {
        if (auto s = SectionOf(line)) {
            if (inSection) addKey(key ? key : "");
            inSection = SameNoCase(*s, section);
            if (inSection) sectionSeen = true;
            if (inSection && !key) continue;  // the whole section goes
            out.push_back(line);
            continue;
        }
        if (inSection) {
            if (!key) continue;
            std::string k, v;
            if (KeyOf(line, k, v) && SameNoCase(k, key)) {
                addKey(k);  // replaces the old line (or drops it for a null value)
                continue;
            }
        }
        out.push_back(line);
    }
    if (inSection) addKey(key ? key : "");
    if (!sectionSeen && key && value) {
        out.push_back(std::string("[") + section + "]");
        out.push_back(std::string(key) + "=" + value);
    }
    std::string text;
    for (const auto& line : out) text += line + "\r\n";
    bool ok = kl::WriteFileAtomic(path, text);
    ::flock(lockFd, LOCK_UN);
    ::close(lockFd);
    if (!ok) {
        kl::win::Fail(ERROR_ACCESS_DENIED, "WriteProfileString: %s", kl::GetError());
        return FALSE;
    }
    return TRUE;
}
