// Cursors and the pointer, key states, system metrics, time, message boxes,
// wsprintf and the lstr* helpers, user and computer names, starting other
// programs, and compiled-in resources.
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <thread>

#include "platform/core/input.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

namespace fs = std::filesystem;

namespace kl::win {

namespace {

struct CursorObject {
    CursorInfo info;
};

struct SystemState {
    int showCount = 0;
    HCURSOR cursor = nullptr;
    std::map<int, CursorObject*> systemCursors;       // never freed: handles stay valid
    std::map<std::string, CursorObject*> resourceCursors;
    std::map<UINT, std::string> strings;
    struct Resource {
        std::vector<uint8_t> bytes;
    };
    std::map<std::string, Resource*> resources;       // type + "/" + name
};

SystemState& S() {
    static SystemState* s = new SystemState;
    return *s;
}

std::string ResourceKey(LPCSTR name) {
    std::string s;
    if (IS_INTRESOURCE(name)) return s.append("#").append(std::to_string(reinterpret_cast<uintptr_t>(name)));
    s = name;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

int CursorShowCount() { return S().showCount; }
HCURSOR CurrentCursor() { return S().cursor; }

bool DescribeCursor(HCURSOR cursor, CursorInfo& out) {
    SystemState& s = S();
    for (auto& [id, c] : s.systemCursors)
        if (reinterpret_cast<HCURSOR>(c) == cursor) return out = c->info, true;
    for (auto& [name, c] : s.resourceCursors)
        if (reinterpret_cast<HCURSOR>(c) == cursor) return out = c->info, true;
    return false;
}

void ResetSystemState() {
    SystemState& s = S();
    s.showCount = 0;
    s.cursor = nullptr;
}

}  // namespace kl::win

using namespace kl::win;

// ---- cursor and pointer --------------------------------------------------

int ShowCursor(BOOL show) { return show ? ++S().showCount : --S().showCount; }

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    SystemState& s = S();
    if (!instance) {
        if (!IS_INTRESOURCE(name)) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "LoadCursor: no system cursor %s", name), nullptr;
        int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
        if (id < 32512 || id > 32650) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "LoadCursor: no system cursor %d", id), nullptr;
        auto& c = s.systemCursors[id];
        if (!c) {
            c = new CursorObject;
            c->info.systemId = id;
        }
        return reinterpret_cast<HCURSOR>(c);
    }
    auto it = s.resourceCursors.find(ResourceKey(name));
    if (it == s.resourceCursors.end()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "LoadCursor: no cursor resource"), nullptr;
    return reinterpret_cast<HCURSOR>(it->second);
}

HICON LoadIcon(HINSTANCE, LPCSTR) {
    // Icons are never drawn (there is no task bar); any non-null handle serves.
    static char icon;
    return reinterpret_cast<HICON>(&icon);
}

HCURSOR SetCursor(HCURSOR cursor) { return std::exchange(S().cursor, cursor); }
HCURSOR GetCursor() { return S().cursor; }
BOOL DestroyCursor(HCURSOR) { return TRUE; }  // cursors live as long as the process

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    int x, y;
    kl::input::PointerPos(x, y);
    *pt = POINT{x, y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    kl::input::SetPointerPos(x, y);
    return TRUE;
}

BOOL ClipCursor(const RECT*) { return TRUE; }  // the backend keeps the pointer on the screen

SHORT GetAsyncKeyState(int vk) {
    bool down;
    switch (vk) {
        case VK_SHIFT: down = kl::input::KeyDownVk(VK_LSHIFT) || kl::input::KeyDownVk(VK_RSHIFT) || kl::input::KeyDownVk(VK_SHIFT); break;
        case VK_CONTROL: down = kl::input::KeyDownVk(VK_LCONTROL) || kl::input::KeyDownVk(VK_RCONTROL) || kl::input::KeyDownVk(VK_CONTROL); break;
        case VK_MENU: down = kl::input::KeyDownVk(VK_LMENU) || kl::input::KeyDownVk(VK_RMENU) || kl::input::KeyDownVk(VK_MENU); break;
        case VK_LBUTTON: down = kl::input::ButtonDown(kl::input::Button::Left); break;
        case VK_RBUTTON: down = kl::input::ButtonDown(kl::input::Button::Right); break;
        case VK_MBUTTON: down = kl::input::ButtonDown(kl::input::Button::Middle); break;
        default: down = kl::input::KeyDownVk(vk);
    }
    return static_cast<SHORT>(down ? 0x8000 : 0);
}

UINT MapVirtualKey(UINT code, UINT mapType) {
    switch (mapType) {
        case 0: return static_cast<UINT>(kl::input::VkToDik(static_cast<int>(code)) & 0x7F);  // VK to scan code
        case 1: return static_cast<UINT>(kl::input::DikToVk(static_cast<int>(code)));         // scan code to VK
        case 2: return static_cast<UINT>(kl::input::VkToChar(static_cast<int>(code), false));
        default: return 0;
    }
}

// ---- system --------------------------------------------------------------

int GetSystemMetrics(int index) {
    int w, h;
    kl::input::ScreenSize(w, h);
    switch (index) {
        case SM_CXSCREEN:
        case SM_CXFULLSCREEN: return w;
        case SM_CYSCREEN:
        case SM_CYFULLSCREEN: return h;
        case SM_CXCURSOR:
        case SM_CYCURSOR:
        case SM_CXICON:
        case SM_CYICON: return 32;
        case SM_CXVSCROLL:
        case SM_CYHSCROLL: return 16;
        case SM_CYCAPTION: return 19;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 3;
        case SM_MOUSEPRESENT: return 1;
        case SM_SWAPBUTTON: return 0;
        case SM_CXDOUBLECLK:
        case SM_CYDOUBLECLK: return 4;
        case SM_CMOUSEBUTTONS: return 3;
        default: return 0;
    }
}

DWORD GetTickCount() { return kl::clock::Read(); }
DWORD timeGetTime() { return kl::clock::Read(); }

void Sleep(DWORD ms) {
    // Virtual time belongs to the application thread; other threads sleep for real.
    if (kl::GetSettings().virtualClock && IsAppThread()) {
        kl::clock::AdvanceBy(ms);
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

BOOL QueryPerformanceCounter(LONGLONG* count) {
    if (!count) return FALSE;
    if (kl::GetSettings().virtualClock) {
        *count = static_cast<LONGLONG>(kl::clock::Read()) * 1000;
    } else {
        *count = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }
    return TRUE;
}

BOOL QueryPerformanceFrequency(LONGLONG* frequency) {
    if (!frequency) return FALSE;
    *frequency = 1000000;
    return TRUE;
}

static_assert(kl::loop::kOk == IDOK && kl::loop::kCancel == IDCANCEL && kl::loop::kAbort == IDABORT &&
              kl::loop::kRetry == IDRETRY && kl::loop::kIgnore == IDIGNORE && kl::loop::kYes == IDYES &&
              kl::loop::kNo == IDNO);

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace kl::loop;
    MessageBoxRequest request;
    request.text = text ? text : "";
    request.caption = caption ? caption : "Error";
    switch (type & 0xF) {
        case MB_OKCANCEL: request.buttons = {kOk, kCancel}; break;
        case MB_ABORTRETRYIGNORE: request.buttons = {kAbort, kRetry, kIgnore}; break;
        case MB_YESNOCANCEL: request.buttons = {kYes, kNo, kCancel}; break;
        case MB_YESNO: request.buttons = {kYes, kNo}; break;
        case MB_RETRYCANCEL: request.buttons = {kRetry, kCancel}; break;
        default: request.buttons = {kOk}; break;
    }
    request.icon = (type & 0xF0) == MB_ICONERROR ? Icon::Error : (type & 0xF0) == MB_ICONWARNING ? Icon::Warning : Icon::Information;
    return AskMessageBox(request);
}

BOOL MessageBeep(UINT) { return TRUE; }

void OutputDebugString(LPCSTR text) {
    if (text) std::fputs(text, stderr);
}

// ---- formatting ----------------------------------------------------------

int wvsprintf(LPSTR buffer, LPCSTR format, va_list args) {
    constexpr size_t kMax = 1024;
    if (!buffer) return 0;
    if (!format) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < kMax) buffer[n++] = c;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        const char* start = p++;
        bool left = false, zero = false, alt = false;
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') zero = true;
            else if (*p == '#') alt = true;
            else break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            ++p;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
        while (*p == 'l' || *p == 'h') ++p;  // both 32-bit, as on the original platform
        std::string body;
        bool numeric = true;
        switch (*p) {
            case 'c': body.assign(1, static_cast<char>(va_arg(args, int))); numeric = false; break;
            case 'd':
            case 'i': {
                int32_t v = va_arg(args, int32_t);
                body = std::to_string(v);
                break;
            }
            case 'u': body = std::to_string(va_arg(args, uint32_t)); break;
            case 'x':
            case 'X': {
                char tmp[16];
                std::snprintf(tmp, sizeof tmp, *p == 'x' ? "%x" : "%X", va_arg(args, uint32_t));
                body = tmp;
                if (alt) body = (*p == 'x' ? "0x" : "0X") + body;
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                body = s ? s : "(null)";
                if (precision >= 0 && body.size() > static_cast<size_t>(precision)) body.resize(static_cast<size_t>(precision));
                numeric = false;
                break;
            }
            case '%': put('%'); continue;
            case 0: --p; numeric = false; for (const char* q = start; *q; ++q) put(*q); continue;
            default:
                // Unknown conversions come out as written.
                for (const char* q = start; q <= p; ++q) put(*q);
                continue;
        }
        if (numeric && precision >= 0) {
            bool neg = !body.empty() && body[0] == '-';
            std::string digits = neg ? body.substr(1) : body;
            while (digits.size() < static_cast<size_t>(precision)) digits = "0" + digits;
            body = (neg ? "-" : "") + digits;
        }
        size_t len = body.size();
        size_t pad = width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
        if (!left && zero && numeric && precision < 0) {
            size_t signAt = (!body.empty() && body[0] == '-') ? 1 : 0;
            body.insert(signAt, pad, '0');
            pad = 0;
        }
        if (!left) for (size_t i = 0; i < pad; ++i) put(' ');
        for (char c : body) put(c);
        if (left) for (size_t i = 0; i < pad; ++i) put(' ');
    }
    buffer[n] = 0;
    return static_cast<int>(n);
}

int wsprintf(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintf(buffer, format, args);
    va_end(args);
    return n;
}

int lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
    if (!dst) return nullptr;
    return std::strcpy(dst, src ? src : "");
}

LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int size) {
    if (!dst || size <= 0) return dst;
    CopyOut(src ? src : "", dst, static_cast<size_t>(size));
    return dst;
}

LPSTR lstrcat(LPSTR dst, LPCSTR src) {
    if (!dst) return nullptr;
    return std::strcat(dst, src ? src : "");
}

int lstrcmp(LPCSTR a, LPCSTR b) { return std::strcmp(a ? a : "", b ? b : ""); }

int lstrcmpi(LPCSTR a, LPCSTR b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        int cx = std::tolower(*x), cy = std::tolower(*y);
        if (cx != cy || !cx) return cx < cy ? -1 : cx > cy ? 1 : 0;
    }
}

// ---- names ---------------------------------------------------------------

BOOL GetUserName(LPSTR buffer, LPDWORD size) {
    if (!size) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    std::string name;
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) name = pw->pw_name;
    else if (const char* u = std::getenv("USER")) name = u;
    else name = "visitor";
    // The size counts the terminating zero, in and out.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER), FALSE;
    }
    CopyOut(name, buffer, *size);
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

BOOL GetComputerName(LPSTR buffer, LPDWORD size) {
    if (!size) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "KELMORA");
    std::string name = host;
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The size counts the terminating zero going in, not coming out.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        return Fail(111 /* ERROR_BUFFER_OVERFLOW */), FALSE;
    }
    CopyOut(name, buffer, *size);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}

// ---- starting programs ---------------------------------------------------

namespace {

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    size_t n = std::strlen(suffix);
    return s.size() >= n && lstrcmpi(s.c_str() + s.size() - n, suffix) == 0;
}

std::vector<std::string> SplitArgs(const char* text) {
    std::vector<std::string> args;
    std::string cur;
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
    if (!path || fs::is_directory(*path, ec) || ::access(path->c_str(), X_OK) != 0)
        return Fail(ERROR_FILE_NOT_FOUND, "ShellExecute: no program %s", file.c_str()), SE_ERR_FNF;

    std::vector<std::string> argvText{path->string()};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argvText) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> envText;
    const char* childScript = std::getenv("KL_CHILD_SCRIPT");
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "KL_SCRIPT=", 10) == 0 || std::strncmp(*e, "KL_CHILD_SCRIPT=", 16) == 0) continue;
        envText.emplace_back(*e);
    }
    if (childScript && *childScript) envText.push_back(std::string("KL_SCRIPT=") + childScript);
    std::vector<char*> envp;
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string cwd = dir ? dir->string() : std::string();

    std::fflush(stdout);
    std::fflush(stderr);
    pid_t child = ::fork();
    if (child < 0) return Fail(ERROR_NOT_ENOUGH_MEMORY, "ShellExecute: cannot start %s", file.c_str()), SE_ERR_OOM;
    if (child == 0) {
        // A grandchild runs the program, so it is nobody's zombie.
        ::setsid();
        pid_t grandchild = ::fork();
        if (grandchild == 0) {
            if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) ::_exit(127);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::_exit(grandchild < 0 ? 1 : 0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return Fail(ERROR_NOT_ENOUGH_MEMORY, "ShellExecute: cannot start %s", file.c_str()), SE_ERR_OOM;
    return 42;
}

}  // namespace

HINSTANCE ShellExecute(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, int) {
    if (!file || !*file) return reinterpret_cast<HINSTANCE>(static_cast<intptr_t>(SE_ERR_FNF));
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

UINT WinExec(LPCSTR commandLine, UINT) {
    std::vector<std::string> args = SplitArgs(commandLine);
    if (args.empty()) return ERROR_FILE_NOT_FOUND;
    std::string program = args.front();
    args.erase(args.begin());
    if (IsRegsvr(program)) return 33;
    if (!EndsWithNoCase(program, ".exe")) program += ".exe";
    int r = StartProgram(program, args, nullptr);
    return r > 32 ? 33 : (r == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : static_cast<UINT>(r));
}

void ExitProcess(UINT code) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(static_cast<int>(code));
}

LPSTR GetCommandLine() {
    static std::string line = [] {
        std::string s;
        std::vector<uint8_t> bytes;
        if (kl::ReadFileBytes("/proc/self/cmdline", bytes, 1 << 20)) {
            for (uint8_t b : bytes) s += b ? static_cast<char>(b) : ' ';
            while (!s.empty() && s.back() == ' ') s.pop_back();
        }
        return s;
    }();
    return line.data();
}

// ---- resources -----------------------------------------------------------

namespace kl {

void RegisterStringResource(UINT id, const char* text) { win::S().strings[id] = text ? text : ""; }

void RegisterResource(LPCSTR type, LPCSTR name, const void* bytes, size_t size) {
    auto& slot = win::S().resources[win::ResourceKey(type) + "/" + win::ResourceKey(name)];
    if (!slot) slot = new win::SystemState::Resource;  // handles to it stay valid
    const auto* b = static_cast<const uint8_t*>(bytes);
    slot->bytes.assign(b, b + (b ? size : 0));
}

void RegisterCursorResource(LPCSTR name, const void* bmpBytes, size_t size, int hotX, int hotY) {
    auto& c = win::S().resourceCursors[win::ResourceKey(name)];
    if (!c) c = new win::CursorObject;
    const auto* b = static_cast<const uint8_t*>(bmpBytes);
    c->info.systemId = 0;
    c->info.bmp.assign(b, b + (b ? size : 0));
    c->info.hotX = hotX;
    c->info.hotY = hotY;
}

}  // namespace kl

int LoadString(HINSTANCE, UINT id, LPSTR buffer, int size) {
    auto& strings = S().strings;
    auto it = strings.find(id);
    if (it == strings.end() || !buffer || size <= 0) {
        if (buffer && size > 0) buffer[0] = 0;
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND), 0;
    }
    return static_cast<int>(CopyOut(it->second, buffer, static_cast<size_t>(size)));
}

HRSRC FindResource(HMODULE, LPCSTR name, LPCSTR type) {
    auto& r = S().resources;
    auto it = r.find(ResourceKey(type) + "/" + ResourceKey(name));
    if (it == r.end()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "FindResource: none registered"), nullptr;
    return reinterpret_cast<HRSRC>(it->second);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return reinterpret_cast<HGLOBAL>(resource); }

LPVOID LockResource(HGLOBAL resource) {
    if (!resource) return nullptr;
    return reinterpret_cast<SystemState::Resource*>(resource)->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) return 0;
    return static_cast<DWORD>(reinterpret_cast<SystemState::Resource*>(resource)->bytes.size());
}
