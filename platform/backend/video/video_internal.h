// The display backends behind kl::display (display.h): a device that puts
// the converted frame on the machine's screen and turns the machine's
// events into the input queue. Headless there is no device: frames are
// kept for Snapshot and nothing else happens.
//
// Application thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/backend/display.h"

namespace kl::display {

class Device {
public:
    virtual ~Device() = default;
    // The frame of the mode's size, 0x00RRGGBB pixels, rows packed.
    virtual void Present(const uint32_t* xrgb, int width, int height) = 0;
    // Device events into the input queue (kl::input), cursor visibility.
    virtual void Pump() = 0;
    // Waits for a device event for at most ms (GetMessage with nothing to do).
    virtual void Wait(uint32_t ms) = 0;
};

// Opens the SDL2 window (full-screen-desktop, or a plain window when
// windowed). Null, with why, when there is no display to open.
std::unique_ptr<Device> OpenSdlDevice(bool windowed, std::string& why);

// The device frames go to; null headless. Installs the pump and wait hooks
// of the message queue while a device is set.
void SetDevice(std::unique_ptr<Device> device);
Device* CurrentDevice();

// Converts any layout to 0x00RRGGBB rows of dstWidth x dstHeight: the part
// of the frame inside that size, black where the frame is smaller.
void ConvertToXrgb(const FrameView& frame, uint32_t* dst, int dstWidth, int dstHeight);

// Where a frame goes in a window of outW x outH pixels: as large as fits
// with its aspect kept, centred, black bars around it.
struct Box {
    int x = 0, y = 0, w = 0, h = 0;
};
Box Letterbox(int frameW, int frameH, int outW, int outH);
// A window pixel inside the box to the frame pixel it shows.
void BoxToFrame(const Box& box, int frameW, int frameH, double px, double py, int& fx, int& fy);

// Tests start from the default mode with nothing shown.
void ResetForTest();

}  // namespace kl::display
