// Settings, clock, path resolution, probes and failure reasons shared by the
// platform's modules. See runtime.h for the contracts.
#include "platform/core/runtime.h"
#include "platform/ext/klext.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>

namespace kl {

// ---- settings ------------------------------------------------------------

namespace {

// Holds process-wide services for the rest of the platform: settings from the environment, a real
// or virtual clock, lookup of Windows-style paths on a case-sensitive host, file reading and
// writing, named probes and a per-thread error text. The settings are parsed on first use and
// decide which clock runs. Clock and probe state each sit behind a mutex of their own, and
// listeners and probes are copied out and called after it is released. Reading and writing files
// report failure through the return value and leave the reason in the error text.
Settings ReadSettings() {
    Settings s;
    if (const char* d = std::getenv("KL_DISPLAY")) {
        std::string v = d;
        if (v == "headless") s.display = DisplayKind::Headless;
        else if (v == "window") s.display = DisplayKind::Window;
    }
    if (const char* c = std::getenv("KL_CLOCK")) {
        std::string v = c;
        // Any value that starts with "virtual" turns the virtual clock on. Digits after a colon
        // set the step, so "virtual:20" gives 20; a step outside 1 to 10000 leaves the default.
        if (v.rfind("virtual", 0) == 0) {
            s.virtualClock = true;
            if (v.size() > 8 && v[7] == ':') {
                long step = std::strtol(v.c_str() + 8, nullptr, 10);
                if (step > 0 && step <= 10000) s.clockStep = static_cast<uint32_t>(step);
            }
        }
    }
    if (const char* sc = std::getenv("KL_SCRIPT")) s.script = sc;
    if (const char* t = std::getenv("KL_THREADS")) {
        long n = std::strtol(t, nullptr, 10);
        if (n > 0 && n <= 256) s.threads = static_cast<int>(n);
    }
    // The first variable that is set and not empty wins. KL_HOME is taken as it stands, while the
    // other places get a folder of their own below them.
    if (const char* h = std::getenv("KL_HOME"); h && *h) {
        s.home = h;
    } else if (const char* x = std::getenv("XDG_STATE_HOME"); x && *x) {
        s.home = std::filesystem::path(x) / "kelmora3d";
    } else if (const char* hm = std::getenv("HOME"); hm && *hm) {
        s.home = std::filesystem::path(hm) / ".local" / "state" / "kelmora3d";
    } else {
        s.home = std::filesystem::temp_directory_path() / "kelmora3d";
    }
    return s;
}

std::mutex g_settingsMutex;
std::atomic<Settings*> g_settings{nullptr};

}  // namespace

// Read on every clock read and message pump, so without a lock once made.
const Settings& GetSettings() {
    if (Settings* s = g_settings.load(std::memory_order_acquire)) return *s;
    std::lock_guard lock(g_settingsMutex);
    // Checked again under the lock, since two threads may both have seen null above and only the
    // first may build. The release store pairs with the acquire load, so a thread that sees the
    // pointer also sees the finished fields.
    if (!g_settings.load()) g_settings.store(new Settings(ReadSettings()), std::memory_order_release);
    return *g_settings.load();
}

// The earlier settings are kept, not freed: a caller may still hold them.
// Only tests reload, a few times per run.
void ReloadSettings() {
    static auto* retired = new std::vector<Settings*>;
    std::lock_guard lock(g_settingsMutex);
    if (Settings* old = g_settings.load()) retired->push_back(old);
    g_settings.store(new Settings(ReadSettings()), std::memory_order_release);
}

int WorkerThreads(int most) {
    if (int wanted = GetSettings().threads; wanted > 0) return std::clamp(wanted, 1, most);
    cpu_set_t set;
    // The affinity mask is asked first because a process may be confined to fewer cores than the
    // machine has: 4 allowed out of 16 gives 4, or 2 when most is 2.
    int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set)
                                                            : static_cast<int>(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0, which is raised to 1 here. The bounds must be in order,
    // so most has to be at least 1.
    return std::clamp(cores, 1, most);
}

bool IsApplicationThread() {
    static const pid_t process = ::getpid();
    // On Linux the main thread's id equals the process id. The answer is kept per thread, which
    // saves a system call on later clock reads.
    thread_local const bool app = ::gettid() == process;
    return app;
}

// ---- clock ---------------------------------------------------------------

namespace clock {
namespace {

struct ClockState {
    std::mutex mutex;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    uint32_t virtualNow = 0;
    bool readSincePresent = false;
    int nextId = 1;
    std::map<int, Listener> listeners;
};

ClockState& State() {
    static ClockState* s = new ClockState;  // lives for the process; listeners may run at exit
    return *s;
}

uint32_t RealNow(ClockState& s) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - s.start);
    return static_cast<uint32_t>(ms.count());
}

void Notify(uint32_t now) {
    // Copy so that a listener may subscribe or unsubscribe while it runs.
    std::map<int, Listener> copy;
    {
        std::lock_guard lock(State().mutex);
        copy = State().listeners;
    }
    // Called without the lock, as a listener may call back into the clock and the mutex is not
    // recursive. A listener unsubscribed during the round is still in this copy and may run once
    // more.
    for (auto& [id, fn] : copy) fn(now);
}

}  // namespace

uint32_t Now() {
    ClockState& s = State();
    const bool virtualClock = GetSettings().virtualClock;
    std::lock_guard lock(s.mutex);
    return virtualClock ? s.virtualNow : RealNow(s);
}

uint32_t Read() {
    ClockState& s = State();
    const bool virtualClock = GetSettings().virtualClock;
    std::lock_guard lock(s.mutex);
    if (!virtualClock) return RealNow(s);
    // Only the application thread moves virtual time: a receive thread
    // reading the clock must not make two runs of one script differ.
    if (!IsApplicationThread()) return s.virtualNow;
    // Lets a loop that waits for the clock to change come to an end under virtual time: after a
    // Present, three reads give t, t + 1 and t + 2. The first read adds nothing, so a frame that
    // reads once advances by exactly clockStep.
    if (s.readSincePresent) ++s.virtualNow;
    s.readSincePresent = true;
    return s.virtualNow;
}

void Present() {
    uint32_t now;
    {
        ClockState& s = State();
        std::lock_guard lock(s.mutex);
        if (GetSettings().virtualClock) {
            s.virtualNow += GetSettings().clockStep;
            s.readSincePresent = false;
        }
        now = GetSettings().virtualClock ? s.virtualNow : RealNow(s);
    }
    // The block above has to end first: Notify takes the same mutex and would deadlock if it were
    // still held.
    Notify(now);
}

int Subscribe(Listener listener) {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    int id = s.nextId++;
    s.listeners.emplace(id, std::move(listener));
    return id;
}

void Unsubscribe(int id) {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    s.listeners.erase(id);
}

// Moves virtual time forward only: at 100, a call with 80 changes nothing. The listeners are not
// told, and with the real clock the call has no effect.
void AdvanceTo(uint32_t t) {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    if (GetSettings().virtualClock && t > s.virtualNow) s.virtualNow = t;
}

void AdvanceBy(uint32_t ms) {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    if (GetSettings().virtualClock) s.virtualNow += ms;
}

void ResetForTest() {
    ClockState& s = State();
    std::lock_guard lock(s.mutex);
    s.start = std::chrono::steady_clock::now();
    s.virtualNow = 0;
    s.readSincePresent = false;
}

}  // namespace clock

// ---- paths ---------------------------------------------------------------

namespace {

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits on both separators; a leading separator makes the path absolute.
// A drive prefix ("C:") is dropped: the host has no drives.
std::vector<std::string> SplitWinPath(std::string_view p, bool& absolute) {
    // With the drive gone, C:\Maps\\a.dat is absolute with the parts Maps and a.dat; the empty
    // piece between doubled separators is skipped. C:a.dat becomes relative to the current folder.
    if (p.size() >= 2 && p[1] == ':' && std::isalpha(static_cast<unsigned char>(p[0]))) p.remove_prefix(2);
    absolute = !p.empty() && (p[0] == '\\' || p[0] == '/');
    std::vector<std::string> parts;
    std::string cur;
    for (char c : p) {
        if (c == '\\' || c == '/') {
            if (!cur.empty()) parts.push_back(std::move(cur));
            cur.clear();
        } else {
            cur += c;
        }
    }
    if (!cur.empty()) parts.push_back(std::move(cur));
    return parts;
}

// Finds one component inside dir: the exact name first, then any entry
// that matches ignoring case (the first in name order, for determinism).
std::optional<std::filesystem::path> MatchComponent(const std::filesystem::path& dir, const std::string& name) {
    std::error_code ec;
    std::filesystem::path exact = dir / name;
    if (std::filesystem::exists(exact, ec)) return exact;
    std::optional<std::string> best;
    for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        // Directories list their entries in no fixed order, so the smallest name is kept: when
        // Data and DATA both match "data", DATA wins on each run.
        if (EqualNoCase(entry, name) && (!best || entry < *best)) best = entry;
    }
    if (!best) return std::nullopt;
    return dir / *best;
}

std::optional<std::filesystem::path> Resolve(std::string_view winPath, bool lastMayBeNew) {
    bool absolute = false;
    std::vector<std::string> parts = SplitWinPath(winPath, absolute);
    std::error_code ec;
    std::filesystem::path cur = absolute ? std::filesystem::path("/") : std::filesystem::current_path(ec);
    if (ec) return std::nullopt;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part == ".") continue;
        if (part == "..") {
            // Works on the text of the path. The root is its own parent, so surplus ".." parts
            // stop there.
            cur = cur.parent_path();
            continue;
        }
        auto next = MatchComponent(cur, part);
        if (!next) {
            // Only the last part may be missing; a missing folder still fails. A new file keeps
            // the caller's spelling, while an existing one was matched above, so writing replaces
            // it and adds no twin in other case.
            if (lastMayBeNew && i + 1 == parts.size()) return cur / part;
            return std::nullopt;
        }
        cur = *next;
    }
    return cur;
}

}  // namespace

std::optional<std::filesystem::path> ResolvePath(std::string_view winPath) { return Resolve(winPath, false); }

std::optional<std::filesystem::path> ResolvePathForWrite(std::string_view winPath) { return Resolve(winPath, true); }

bool ReadFileBytes(std::string_view winPath, const std::function<uint8_t*(size_t)>& room, size_t maxBytes) {
    auto path = ResolvePath(winPath);
    if (!path) {
        SetError("%.*s: no such file", static_cast<int>(winPath.size()), winPath.data());
        return false;
    }
    std::error_code ec;
    if (std::filesystem::is_directory(*path, ec)) {
        SetError("%s: is a folder, not a file", path->c_str());
        return false;
    }
    std::ifstream in(*path, std::ios::binary | std::ios::ate);
    if (!in) {
        SetError("%s: cannot open", path->c_str());
        return false;
    }
    std::streamoff size = in.tellg();
    if (size < 0 || static_cast<uint64_t>(size) > maxBytes) {
        SetError("%s: size %lld exceeds the limit of %zu bytes", path->c_str(), static_cast<long long>(size), maxBytes);
        return false;
    }
    // room is called once, after the size has passed the limit, and must return space for that
    // many bytes. For an empty file the pointer is not used.
    uint8_t* at = room(static_cast<size_t>(size));
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(at), size)) {
        SetError("%s: read failed", path->c_str());
        return false;
    }
    return true;
}

bool ReadFileBytes(std::string_view winPath, std::vector<uint8_t>& out, size_t maxBytes) {
    out.clear();
    bool ok = ReadFileBytes(
        winPath,
        [&](size_t size) {
            out.resize(size);
            return out.data();
        },
        maxBytes);
    // A failed read may leave the vector resized and partly filled; the caller gets it empty
    // instead.
    if (!ok) out.clear();
    return ok;
}

bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path tmp = path;
    tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(reinterpret_cast<uintptr_t>(&bytes) & 0xFFFF);
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(bytes.data(), static_cast<std::streamsize>(bytes.size())) || !out.flush()) {
            SetError("%s: cannot write", tmp.c_str());
            std::error_code ec;
            std::filesystem::remove(tmp, ec);
            return false;
        }
    }
    std::error_code ec;
    // The temporary file lies in the target's own folder, so the rename stays within one file
    // system and replaces the target in one step: a reader finds the old content or the new, not a
    // half-written file.
    std::filesystem::rename(tmp, path, ec);
    if (ec) {
        SetError("%s: cannot replace: %s", path.c_str(), ec.message().c_str());
        // Comes after SetError because it overwrites ec, which holds the reason.
        std::filesystem::remove(tmp, ec);
        return false;
    }
    return true;
}

// ---- probes --------------------------------------------------------------

namespace {
std::mutex g_probeMutex;
std::map<std::string, Probe>& Probes() {
    static auto* m = new std::map<std::string, Probe>;
    return *m;
}
}  // namespace

void RegisterProbe(const std::string& what, Probe probe) {
    std::lock_guard lock(g_probeMutex);
    Probes()[what] = std::move(probe);
}

void UnregisterProbe(const std::string& what) {
    std::lock_guard lock(g_probeMutex);
    Probes().erase(what);
}

std::string RunProbe(const std::string& what) {
    Probe probe;
    {
        std::lock_guard lock(g_probeMutex);
        auto it = Probes().find(what);
        // Copied so that it runs unlocked and may itself register or remove probes.
        if (it != Probes().end()) probe = it->second;
    }
    std::string line = "probe " + what + " t=" + std::to_string(clock::Now()) + " ";
    line += probe ? probe() : "none";
    return line;
}

// ---- failure reasons -----------------------------------------------------

namespace {
// Each thread has its own text, so a failure on one does not overwrite another's reason. GetError
// returns this buffer itself: the next SetError on the same thread changes what an earlier pointer
// shows.
thread_local char t_error[512] = "";
}

void SetError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters and the closing zero.
    std::vsnprintf(t_error, sizeof t_error, format, args);
    va_end(args);
}

const char* GetError() { return t_error; }

}  // namespace kl

void KlRegisterProbe(const char* what, KlProbeFunc probe) { kl::RegisterProbe(what, std::move(probe)); }
void KlUnregisterProbe(const char* what) { kl::UnregisterProbe(what); }
const char* KlLastErrorText() { return kl::GetError(); }

// Under the leak checker: leaks inside system libraries that SDL loads for a
// real window or a sound device are not ours. Every program and test links
// this file, so the list holds for all of them.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_LEAK_CHECKED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(KL_LEAK_CHECKED)
// The leak checker finds this function by its fixed name, so the spelling and the C linkage must
// stay. Each line of the string is one pattern to ignore.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libdbus-1.so\nleak:libX11.so\nleak:libxcb.so\nleak:libasound.so\nleak:libpulse\nleak:libfontconfig.so\n";
}
#endif
