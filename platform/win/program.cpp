// Starting programs: ShellExecute and WinExec of "*.exe" names (the
// program of that name built for this system), ExitProcess and the
// command line.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

namespace fs = std::filesystem;

using namespace kl::win;

namespace {

// The length test comes first; without it a name shorter than the suffix would put the pointer
// before the string.
bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && lstrcmpi(s.c_str() + s.size() - n, suffix) == 0;
}

// Splits at spaces and tabs outside quotes and drops the quotes. The text a "b c" x"y z" gives
// three arguments: a, then b c, then xy z. A backslash has no special meaning, an unclosed quote
// runs to the end, and null gives an empty list.
std::vector<std::string> SplitArgs(const char* text) {
    std::vector<std::string> args;
    std::string cur;
    // any records that an argument has begun even if it has no characters yet, so a pair of empty
    // quotes still counts as one while repeated spaces add nothing.
    bool quoted = false, any = false;
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"') {
            quoted = !quoted;
            any = true;
        } else if ((*p == ' ' || *p == '\t') && !quoted) {
            if (any) args.push_back(cur);
            cur.clear();
            any = false;
        } else {
            cur += *p;
            any = true;
        }
    }
    if (any) args.push_back(cur);
    return args;
}

bool IsRegsvr(const std::string& name) {
    // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole name is the
    // leaf.
    std::string leaf = name.substr(name.find_last_of("\\/") + 1);
    return lstrcmpi(leaf.c_str(), "regsvr32") == 0 || lstrcmpi(leaf.c_str(), "regsvr32.exe") == 0;
}

// Starts the program of that name built for this system, detached. The
// child inherits the environment except KL_SCRIPT: a script drives one
// program; KL_CHILD_SCRIPT, when set, becomes the child's script.
int StartProgram(const std::string& file, const std::vector<std::string>& args, const char* directory) {
    std::string name = file;
    if (EndsWithNoCase(name, ".exe")) name.resize(name.size() - 4);
    std::optional<fs::path> path;
    std::optional<fs::path> dir;
    if (directory && *directory) {
        dir = kl::ResolvePath(directory);
        if (!dir) return Fail(ERROR_PATH_NOT_FOUND, "ShellExecute: no folder %s", directory), SE_ERR_PNF;
        bool absolute = !name.empty() && (name[0] == '\\' || name[0] == '/');
        path = kl::ResolvePath(absolute ? name : (ToWindowsForm(dir->string()) + "\\" + name));
    } else {
        path = kl::ResolvePath(name);
    }
    std::error_code ec;
    // Folders usually carry the execute bit and would pass access, so they are ruled out
    // separately.
    if (!path || fs::is_directory(*path, ec) || ::access(path->c_str(), X_OK) != 0)
        return Fail(ERROR_FILE_NOT_FOUND, "ShellExecute: no program %s", file.c_str()), SE_ERR_FNF;

    // argv and envp point into these strings, so the vectors must not change once the pointers are
    // taken. All of it is built before the fork, because a child forked from a threaded process
    // should not allocate memory.
    std::vector<std::string> argvText{path->string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    const char* childScript = std::getenv("KL_CHILD_SCRIPT");
    for (char** e = environ; *e; ++e) {
        // Both variables are dropped and the second comes back under the first one's name, so a
        // child script reaches one generation only.
        if (std::strncmp(*e, "KL_SCRIPT=", 10) == 0 || std::strncmp(*e, "KL_CHILD_SCRIPT=", 16) == 0) continue;
        envText.emplace_back(*e);
    }
    if (childScript && *childScript) envText.push_back(std::string("KL_SCRIPT=") + childScript);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwd = dir ? dir->string() : std::string();

    // Sends out buffered text now, so that it appears before anything the new program prints.
    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY, "ShellExecute: cannot start %s", file.c_str()), SE_ERR_OOM;
    if (child == 0) {
        // A grandchild runs the program, so it is nobody's zombie.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            // Only the grandchild changes folder; this process keeps its own.
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // The status tells only whether the second fork worked. A failed chdir or execve ends the
    // grandchild, whose exit code is not collected here, so the path checks above are what report
    // a missing program.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, "ShellExecute: cannot start %s", file.c_str()), SE_ERR_OOM;
    // ShellExecute callers take any value above 32 as success.
    return 42;
}

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    if (!file || !*file) return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_FNF));
    // A null or empty verb means open, the only action there is.
    if (verb && *verb && lstrcmpi(verb, "open") != 0)
        return Fail(ERROR_INVALID_PARAMETER, "ShellExecute: verb %s", verb), reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_NOASSOC));
    std::string name = file;
    if (IsRegsvr(name)) return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(42));  // the video control is built in
    if (!EndsWithNoCase(name, ".exe"))
        return Fail(ERROR_FILE_NOT_FOUND, "ShellExecute: no program is associated with %s", file),
               reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_NOASSOC));
    int r = StartProgram(name, SplitArgs(parameters), directory);
    return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(r));
}

// The first word of the command line is the program and the rest its arguments, so a path with
// spaces needs quotes.
UINT WinExec(LPCSTR commandLine, UINT) {
    std::vector<std::string> args = SplitArgs(commandLine);
    if (args.empty()) return ERROR_FILE_NOT_FOUND;
    std::string program = args.front();
    args.erase(args.begin());
    if (IsRegsvr(program)) return 33;
    // StartProgram strips the ending again; adding it lets names with and without it take the same
    // path.
    if (!EndsWithNoCase(program, ".exe")) program += ".exe";
    int r = StartProgram(program, args, nullptr);
    // WinExec reports success as a value above 31, so every good start becomes 33, and a missing
    // program becomes the Win32 error code.
    return r > 32 ? 33 : (r == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : static_cast<UINT>(r));
}

void ExitProcess(UINT code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // std::exit runs the atexit handlers and static destructors on the calling thread before the
    // process ends.
    std::exit(static_cast<int>(code));
}

// Built on the first call and then kept, so every caller gets the same writable buffer and sees
// changes made by another.
LPSTR GetCommandLine() {
    static std::string line = [] {
        std::string s;
        std::vector<uint8_t> bytes;
        if (kl::ReadFileBytes("/proc/self/cmdline", bytes, 1 << 20)) {
            // The system separates the arguments with zero bytes; as spaces they form one line,
            // and the space left by the last terminator is trimmed below.
            for (uint8_t b : bytes) s += b ? static_cast<char>(b) : ' ';
            while (!s.empty() && s.back() == ' ') s.pop_back();
        }
        return s;
    }();
    return line.data();
}
