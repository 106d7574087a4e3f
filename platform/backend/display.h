// The screen as the platform's display modules see it: a virtual display
// mode (a framebuffer of the mode's size and depth) shown scaled, with its
// aspect kept, in a full-screen-desktop window, a plain window, or nowhere
// (headless). The primary surface pushes its pixels here whenever it
// changes; the last frame shown is kept for screen shots.
//
// Implemented by the SDL2 and headless backends; which one runs follows
// KL_DISPLAY. All calls are made on the application thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kl::display {

// How a frame's pixels are laid out. 8-bit frames carry a 256-entry palette
// of 0x00RRGGBB values; deeper frames give their channel masks.
struct PixelLayout {
    int bitsPerPixel = 32;  // 8, 15, 16, 24 or 32 (15 is 16-bit storage, 5-5-5)
    uint32_t rMask = 0x00FF0000, gMask = 0x0000FF00, bMask = 0x000000FF;
    const uint32_t* palette = nullptr;
};

struct FrameView {
    const void* pixels = nullptr;
    int width = 0, height = 0;
    int pitch = 0;  // bytes per row
    PixelLayout layout;
};

// Sets the size of the virtual display (a mode change). The window keeps
// its own size; the frame is scaled into it.
void SetMode(int width, int height, int bitsPerPixel);
void GetMode(int& width, int& height, int& bitsPerPixel);

// Shows a frame of the primary surface. Cheap enough to call after every
// change of the primary surface: the frame is converted at once (Snapshot
// sees it), and the window gets it at most every few milliseconds, the
// last one at the latest at the next message pump.
void Show(const FrameView& frame);

// The last frame shown, converted to 24-bit rows, top-down, blue-green-red
// order, at the mode's size. False before anything was shown.
bool Snapshot(std::vector<uint8_t>& bgr, int& width, int& height);

// ---- what the window system shows beside the frame -----------------------

// A cursor's picture: a system cursor (IDC_ARROW's 32512, ...) or a
// picture as BMP bytes with its hot spot.
struct CursorPicture {
    int systemId = 0;  // 0 for a picture
    std::vector<uint8_t> bmp;
    int hotX = 0, hotY = 0;
};

// The window system (platform/win) registers where the device finds the
// main window's title and the cursor; the device asks at every pump.
// Without a source the window keeps its default title and arrow.
struct DesktopSource {
    std::function<std::string()> title;  // 8-bit text
    std::function<bool()> cursorShown;   // ShowCursor's count is not negative
    std::function<uintptr_t()> cursor;   // the cursor set, a handle; 0 for none
    std::function<bool(uintptr_t cursor, CursorPicture& out)> describeCursor;
};
void SetDesktopSource(DesktopSource source);
const DesktopSource& GetDesktopSource();

}  // namespace kl::display
