// kl::display (display.h): the virtual display mode, the last frame shown
// (copied as it came, and converted to 0x00RRGGBB at the mode's size only
// when the device or a snapshot needs it), and the device it goes to, if any.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/loop.h"
#include "platform/backend/video/video_internal.h"

namespace kl::display {

namespace {

struct State {
    int width = 640, height = 480, bits = 16;
    std::vector<uint32_t> frame;
    // The frame as shown, rows packed, with its own copy of the palette:
    // a present costs a copy, the conversion waits for a reader.
    std::vector<uint8_t> raw;
    std::vector<uint32_t> rawPalette;
    FrameView rawView;
    bool converted = true;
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

const std::vector<uint32_t>& Converted(State& s) {
    if (!s.converted) {
        s.frame.resize(size_t(s.width) * size_t(s.height));
        ConvertToXrgb(s.rawView, s.frame.data(), s.width, s.height);
        s.converted = true;
    }
    return s.frame;
}

void Flush(State& s) {
    if (!s.device || !s.pending) return;
    s.pending = false;
    s.lastPresent = std::chrono::steady_clock::now();
    s.device->Present(Converted(s).data(), s.width, s.height);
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
    s.converted = true;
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
    const int bytes = frame.layout.bitsPerPixel == 15 ? 2 : (frame.layout.bitsPerPixel + 7) / 8;
    const size_t row = size_t(std::max(frame.width, 0)) * size_t(bytes);
    const int rows = std::max(frame.height, 0);
    s.raw.resize(row * size_t(rows));
    for (int y = 0; y < rows && frame.pixels; ++y)
        std::memcpy(s.raw.data() + row * size_t(y), static_cast<const uint8_t*>(frame.pixels) + size_t(y) * size_t(frame.pitch), row);
    s.rawView = frame;
    s.rawView.pixels = frame.pixels ? s.raw.data() : nullptr;
    s.rawView.pitch = static_cast<int>(row);
    if (frame.layout.palette) {
        s.rawPalette.assign(frame.layout.palette, frame.layout.palette + 256);
        s.rawView.layout.palette = s.rawPalette.data();
    }
    s.converted = false;
    s.shown = true;
    s.pending = true;
    if (std::chrono::steady_clock::now() - s.lastPresent >= kMinGap) Flush(s);
}

bool Snapshot(std::vector<uint8_t>& bgr, int& width, int& height) {
    State& s = S();
    if (!s.shown) return false;
    width = s.width;
    height = s.height;
    bgr.resize(size_t(width) * size_t(height) * 3);
    uint8_t* out = bgr.data();
    for (uint32_t v : Converted(s)) {
        *out++ = uint8_t(v);
        *out++ = uint8_t(v >> 8);
        *out++ = uint8_t(v >> 16);
    }
    return true;
}

void SetDevice(std::unique_ptr<Device> device) {
    State& s = S();
    if (s.pumpHook) {
        kl::loop::RemovePumpHook(s.pumpHook);
        kl::loop::SetWaitHook(nullptr);
        s.pumpHook = 0;
    }
    s.device = std::move(device);
    if (s.device) {
        s.pumpHook = kl::loop::AddPumpHook([] {
            Flush(S());
            if (Device* d = CurrentDevice()) d->Pump();
        });
        kl::loop::SetWaitHook([](uint32_t ms) {
            if (Device* d = CurrentDevice()) d->Wait(ms);
        });
    }
}

Device* CurrentDevice() { return S().device.get(); }

namespace {
DesktopSource& Source() {
    static DesktopSource* d = new DesktopSource;
    return *d;
}
}  // namespace

void SetDesktopSource(DesktopSource source) { Source() = std::move(source); }
const DesktopSource& GetDesktopSource() { return Source(); }

void ResetForTest() {
    State& s = S();
    s.width = 640;
    s.height = 480;
    s.bits = 16;
    s.frame.clear();
    s.converted = true;
    s.shown = false;
    kl::input::SetScreenSize(640, 480);
}

}  // namespace kl::display
