// kl::display (display.h): the virtual display mode, the last frame shown
// (kept as 0x00RRGGBB at the mode's size, for Snapshot and for the device),
// and the device it goes to, if any.
#include <algorithm>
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
};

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
    if (s.device) s.device->Present(s.frame.data(), s.width, s.height);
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
