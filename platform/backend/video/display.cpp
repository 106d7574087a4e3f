// kl::display (display.h): the virtual display mode, the last frame shown
// (kept as 0x00RRGGBB at the mode's size, for Snapshot and for the device),
// and the device it goes to, if any.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/backend/input.h"
#include "platform/backend/video/video_internal.h"
#include "platform/win/window_internal.h"

namespace kl::display {

namespace {

struct State {
    int width = 640, height = 480, bits = 16;
    std::vector<uint32_t> frame;
    bool shown = false;
    std::unique_ptr<Device> device;
    int pumpHook = 0;
    // A program may change the primary surface many times per frame (a
    // window layer presenting rectangle by rectangle); the device gets the
    // frame at most once per kMinGap of real time, and the last one always:
    // at the next show after the gap, or at the next message pump.
    bool pending = false;
    std::chrono::steady_clock::time_point lastPresent{};
};

constexpr auto kMinGap = std::chrono::milliseconds(4);

void Flush(State& s) {
    if (!s.device || !s.pending) return;
    s.pending = false;
    s.lastPresent = std::chrono::steady_clock::now();
    s.device->Present(s.frame.data(), s.width, s.height);
}

State& S() {
    static State* s = new State;
    return *s;
}

}  // namespace

void SetMode(int width, int height, int bitsPerPixel) {
    State& s = S();
    s.width = std::clamp(width, 1, 8192);
    s.height = std::clamp(height, 1, 8192);
    s.bits = bitsPerPixel;
    s.frame.assign(size_t(s.width) * size_t(s.height), 0u);
    kl::input::SetScreenSize(s.width, s.height);
}

void GetMode(int& width, int& height, int& bitsPerPixel) {
    const State& s = S();
    width = s.width;
    height = s.height;
    bitsPerPixel = s.bits;
}

void Show(const FrameView& frame) {
    State& s = S();
    s.frame.resize(size_t(s.width) * size_t(s.height));
    ConvertToXrgb(frame, s.frame.data(), s.width, s.height);
    s.shown = true;
    s.pending = true;
    if (std::chrono::steady_clock::now() - s.lastPresent >= kMinGap) Flush(s);
}

bool Snapshot(std::vector<uint8_t>& bgr, int& width, int& height) {
    const State& s = S();
    if (!s.shown) return false;
    width = s.width;
    height = s.height;
    bgr.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = bgr.data();
    for (uint32_t v : s.frame) {
        *out++ = uint8_t(v);
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v >> 16);
    }
    return true;
}

void SetDevice(std::unique_ptr<Device> device) {
    State& s = S();
    if (s.pumpHook) {
        kl::win::RemovePumpHook(s.pumpHook);
        kl::win::SetWaitHook(nullptr);
        s.pumpHook = 0;
    }
    s.device = std::move(device);
    if (s.device) {
        s.pumpHook = kl::win::AddPumpHook([] {
            Flush(S());
            if (Device* d = CurrentDevice()) d->Pump();
        });
        kl::win::SetWaitHook([](uint32_t ms) {
            if (Device* d = CurrentDevice()) d->Wait(ms);
        });
    }
}

Device* CurrentDevice() { return S().device.get(); }

void ResetForTest() {
    State& s = S();
    s.width = 640;
    s.height = 480;
    s.bits = 16;
    s.frame.clear();
    s.shown = false;
    kl::input::SetScreenSize(640, 480);
}

}  // namespace kl::display

// ---- display settings (win.h) -------------------------------------------

namespace {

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
    StartMode();
    if (modeNumber == ENUM_CURRENT_SETTINGS || modeNumber == ENUM_REGISTRY_SETTINGS) {
        int w, h, b;
        kl::display::GetMode(w, h, b);
        Fill(mode, Mode{DWORD(w), DWORD(h), DWORD(b)});
        return TRUE;
    }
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
        if (mode->dmFields & DM_PELSWIDTH) want.w = mode->dmPelsWidth;
        if (mode->dmFields & DM_PELSHEIGHT) want.h = mode->dmPelsHeight;
        if (mode->dmFields & DM_BITSPERPEL) want.bits = mode->dmBitsPerPel;
        bool offered = false;
        for (const Mode& m : kModes) offered = offered || (m.w == want.w && m.h == want.h && m.bits == want.bits);
        if (!offered) return DISP_CHANGE_BADMODE;
    }
    if (flags & CDS_TEST) return DISP_CHANGE_SUCCESSFUL;
    kl::display::SetMode(int(want.w), int(want.h), int(want.bits));
    for (const auto& w : kl::win::VisibleWindows())
        if (w.depth == 0) SendMessage(w.hwnd, WM_DISPLAYCHANGE, want.bits, MAKELPARAM(want.w, want.h));
    return DISP_CHANGE_SUCCESSFUL;
}
