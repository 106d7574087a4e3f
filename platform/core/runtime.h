// Services the platform's modules share with one another, in platform/core
// below all of them; the programs never include this header (they see the
// Windows-shaped calls of win.h instead).
//
//  - settings: the KL_* environment variables, read once;
//  - the clock: real or virtual milliseconds (KL_CLOCK), and the hook that
//    moves virtual time at every present;
//  - paths: Windows-form names ("mfc\dialog\Up_N.bmp") resolved against the
//    host file system, component by component, case-insensitively;
//  - probes: one-line state reports that modules register for the automation
//    script's "probe <what>" lines;
//  - the last failure reason of the calling thread, for logs and tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kl {

// ---- settings ------------------------------------------------------------

enum class DisplayKind { Fullscreen, Window, Headless };

struct Settings {
    DisplayKind display = DisplayKind::Fullscreen;  // KL_DISPLAY
    bool virtualClock = false;                      // KL_CLOCK=virtual[:STEP]
    uint32_t clockStep = 20;                        // ms per present
    std::string script;                             // KL_SCRIPT, empty when none
    std::filesystem::path home;                     // the Windows directory
    int threads = 0;                                // KL_THREADS: worker threads, 0 = one per usable core
};

// The settings of this process, read from the environment at first use.
const Settings& GetSettings();
// Re-reads the environment (tests change it between cases).
void ReloadSettings();
// How many threads work a job the platform spreads (the caller's own
// included): KL_THREADS, else the cores this process may run on (its
// affinity, so a run pinned with taskset keeps to its cores); 1 to `most`.
int WorkerThreads(int most);
// The application thread: the process's first thread, the one that runs
// the program (windows, the message queue, virtual time).
bool IsApplicationThread();

// ---- clock ---------------------------------------------------------------

namespace clock {
// Milliseconds since the process started (real) or the virtual time, without
// the one-millisecond advance that GetTickCount's read rule adds.
uint32_t Now();
// GetTickCount's reading: in virtual mode a read that follows another read
// with no present between advances the clock by 1 ms first (reads on other
// threads than the application's never advance it).
uint32_t Read();
// Called by every present of a back buffer: virtual time moves by the step.
// Listeners (the automation script, the null audio sink) then run.
void Present();
// Listeners run on the application thread after time moved.
using Listener = std::function<void(uint32_t now)>;
int Subscribe(Listener listener);
void Unsubscribe(int id);
// Virtual time only (no effect on the real clock): moves the clock forward
// to t (never back) or by ms, without running the listeners. Used where a
// wait would otherwise last forever (GetMessage, Sleep). The application
// thread is the only one that moves virtual time.
void AdvanceTo(uint32_t t);
void AdvanceBy(uint32_t ms);
// Tests start each case from zero.
void ResetForTest();
}  // namespace clock

// ---- paths ---------------------------------------------------------------

// Resolves a Windows-form path (either separator, "..", drive-less) against
// the current directory, matching each component case-insensitively when the
// exact name does not exist. Returns nullopt when some component is missing.
std::optional<std::filesystem::path> ResolvePath(std::string_view winPath);

// Like ResolvePath for a file that may not exist yet: every directory
// component must exist (matched case-insensitively), the last component is
// kept as written when no file of that name exists.
std::optional<std::filesystem::path> ResolvePathForWrite(std::string_view winPath);

// Reads a whole file named in Windows form. Fails (false, reason set) when it
// does not resolve, cannot be read, or is larger than maxBytes.
bool ReadFileBytes(std::string_view winPath, std::vector<uint8_t>& out,
                   size_t maxBytes = size_t(1) << 30);
// The same into room the caller makes once the size is known: room(size)
// returns where the bytes go. Large files are then read into memory that
// is not cleared first, which costs a good part of reading them.
bool ReadFileBytes(std::string_view winPath, const std::function<uint8_t*(size_t size)>& room,
                   size_t maxBytes = size_t(1) << 30);

// Writes a file atomically: a temporary beside it, then a rename.
bool WriteFileAtomic(const std::filesystem::path& path, std::string_view bytes);

// ---- probes --------------------------------------------------------------

// A probe returns the "key=value ..." part of its line. Registering a name
// again replaces the earlier probe.
using Probe = std::function<std::string()>;
void RegisterProbe(const std::string& what, Probe probe);
void UnregisterProbe(const std::string& what);
// The full line: "probe <what> t=<ms> <text>", or "... none" when no module
// has registered that probe.
std::string RunProbe(const std::string& what);

// ---- failure reasons -----------------------------------------------------

// printf-style; the reason is kept per thread until the next SetError.
void SetError(const char* format, ...) __attribute__((format(printf, 1, 2)));
const char* GetError();

}  // namespace kl
