// The display modes of EnumDisplaySettings and ChangeDisplaySettings over
// the virtual display of platform/backend: a mode change sets the
// display's size and tells the top-level windows (WM_DISPLAYCHANGE).
#include <cstring>
#include <iterator>

#include "platform/backend/display.h"
#include "platform/win/user_internal.h"

namespace {

// Lists a fixed table of display modes and switches the virtual display between them.
// EnumDisplaySettings reads the live mode or a table row; ChangeDisplaySettings accepts only modes
// from the same table, apply them, then notifies windows. Both first call StartMode, whose
// one-time snapshot is what a null request restores.
struct Mode {
    DWORD w, h, bits;
};
constexpr Mode kModes[] = {{320, 240, 8},  {320, 240, 16},  {320, 240, 32},  {400, 300, 8},  {400, 300, 16},
                           {400, 300, 32}, {512, 384, 8},   {512, 384, 16},  {512, 384, 32}, {640, 480, 8},
                           {640, 480, 16}, {640, 480, 32},  {800, 600, 8},   {800, 600, 16}, {800, 600, 32},
                           {1024, 768, 8}, {1024, 768, 16}, {1024, 768, 32}};
constexpr DWORD kRefresh = 60;

// The mode found at start, for ChangeDisplaySettings(null).
const Mode& StartMode() {
    // The static is filled on the first call and never again, so that call has to come before any
    // SetMode here.
    static const Mode m = [] {
        int w, h, b;
        kl::display::GetMode(w, h, b);
        return Mode{DWORD(w), DWORD(h), DWORD(b)};
    }();
    return m;
}

void Fill(LPDEVMODE out, const Mode& m) {
    std::memset(out, 0, sizeof *out);
    std::strcpy(out->dmDeviceName, "DISPLAY");
    out->dmSize = sizeof(DEVMODE);
    out->dmFields = DM_BITSPERPEL | DM_PELSWIDTH | DM_PELSHEIGHT | DM_DISPLAYFREQUENCY;
    out->dmBitsPerPel = m.bits;
    out->dmPelsWidth = m.w;
    out->dmPelsHeight = m.h;
    out->dmDisplayFrequency = kRefresh;
}

}  // namespace

BOOL EnumDisplaySettings(LPCSTR, DWORD modeNumber, LPDEVMODE mode) {
    if (!mode) return FALSE;
    // The result is dropped; the call only takes the snapshot.
    StartMode();
    if (modeNumber == ENUM_CURRENT_SETTINGS || modeNumber == ENUM_REGISTRY_SETTINGS) {
        int w, h, b;
        kl::display::GetMode(w, h, b);
        Fill(mode, Mode{DWORD(w), DWORD(h), DWORD(b)});
        return TRUE;
    }
    // FALSE ends a caller's counting loop: the 18 rows answer to 0 through 17.
    if (modeNumber >= std::size(kModes)) return FALSE;
    Fill(mode, kModes[modeNumber]);
    return TRUE;
}

LONG ChangeDisplaySettings(LPDEVMODE mode, DWORD flags) {
    Mode want = StartMode();
    if (mode) {
        int w, h, b;
        kl::display::GetMode(w, h, b);
        want = Mode{DWORD(w), DWORD(h), DWORD(b)};
        // Fields not flagged in dmFields keep their current value: at 640x480x8, a request
        // flagging only 16 bits becomes 640x480x16, which the table offers. A null mode skips this
        // lookup, so the start mode need not be in the table.
        if (mode->dmFields & DM_PELSWIDTH) want.w = mode->dmPelsWidth;
        if (mode->dmFields & DM_PELSHEIGHT) want.h = mode->dmPelsHeight;
        if (mode->dmFields & DM_BITSPERPEL) want.bits = mode->dmBitsPerPel;
        bool offered = false;
        for (const Mode& m : kModes) offered = offered || (m.w == want.w && m.h == want.h && m.bits == want.bits);
        if (!offered) return DISP_CHANGE_BADMODE;
    }
    // A test validates the request but neither changes the display nor sends messages.
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    kl::display::SetMode(int(want.w), int(want.h), int(want.bits));
    for (const auto& w : kl::win::VisibleWindows())
        if (w.depth == 0) SendMessage(w.hwnd, WM_DISPLAYCHANGE, want.bits, MAKELPARAM(want.w, want.h));
    return DISP_CHANGE_SUCCESSFUL;
}
