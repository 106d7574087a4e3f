// System metrics, time (timeGetTime, Sleep, the performance counter),
// debug output, and the user and computer names.
#include <pwd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/core/input.h"
#include "platform/core/runtime.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

using namespace kl::win;

// ---- system --------------------------------------------------------------

int GetSystemMetrics(int index) {
    int w, h;
    kl::input::ScreenSize(w, h);
    switch (index) {
        case SM_CXSCREEN:
        // The full-screen client area equals the screen, as windows have no frame.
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
        // An index not listed gives 0, the same as a real answer of 0 such as SM_SWAPBUTTON.
        default: return 0;
    }
}

// Shares its clock with timeGetTime, so values from the two can be compared.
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
    // Both branches count microseconds, matching the fixed frequency below. Virtual milliseconds
    // are widened before the multiplication: 5,000,000 ms becomes 5,000,000,000, which would not
    // fit in 32 bits.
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

// No line break is added; the caller supplies its own.
void OutputDebugString(LPCSTR text) {
    if (text) std::fputs(text, stderr);
}

// ---- names ---------------------------------------------------------------

BOOL GetUserName(LPSTR buffer, LPDWORD size) {
    if (!size) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    std::string name;
    // The account database comes first, then USER, then a fixed name, so there is always a name to
    // return.
    if (struct passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_name) name = pw->pw_name;
    else if (const char* u = std::getenv("USER")) name = u;
    else name = "visitor";
    // The size counts the terminating zero, in and out.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        // The needed size is already stored, so a caller can pass a null buffer, allocate that
        // much and call again. For "anna" it is 5.
        return Fail(ERROR_INSUFFICIENT_BUFFER), FALSE;
    }
    CopyOut(name, buffer, *size);
    *size = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

BOOL GetComputerName(LPSTR buffer, LPDWORD size) {
    if (!size) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    char host[256] = {};
    // One byte less than the array is offered, so the zeroed last byte still ends a name that was
    // cut. A failed call or an empty name falls back to the fixed one.
    if (::gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "KELMORA");
    std::string name = host;
    // Only the part before the first dot is kept, then at most 15 characters in capitals:
    // "my-long-host-name.lan" becomes "MY-LONG-HOST-NA". A name without a dot stays whole, since
    // find then returns npos.
    name = name.substr(0, name.find('.'));
    if (name.size() > MAX_COMPUTERNAME_LENGTH) name.resize(MAX_COMPUTERNAME_LENGTH);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The size counts the terminating zero going in, not coming out.
    if (!buffer || *size < name.size() + 1) {
        *size = static_cast<DWORD>(name.size() + 1);
        // On this path the size does include the terminating zero: 16 for a 15-character name,
        // against 15 after success.
        return Fail(111 /* ERROR_BUFFER_OVERFLOW */), FALSE;
    }
    CopyOut(name, buffer, *size);
    *size = static_cast<DWORD>(name.size());
    return TRUE;
}
