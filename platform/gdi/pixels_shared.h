// Pixel targets: the one description of "rows of pixels in some format" that
// GDI device contexts, DirectDraw surfaces, the screen and the software
// renderer share, so that each draws straight into the others' memory.
//
// Internal to the platform; the programs see surfaces and DCs instead.
// A target does not own its bits: whoever made it keeps them alive for as
// long as a DC or a renderer uses the target.
#pragma once

#include <cstdint>

#include "platform/win/types.h"

namespace kl::gdi {

struct PixelFormat {
    int bitsPerPixel = 32;  // 1, 8, 15 (16-bit storage, 5-5-5), 16, 24, 32
    uint32_t rMask = 0x00FF0000, gMask = 0x0000FF00, bMask = 0x000000FF, aMask = 0;
    bool Indexed() const { return bitsPerPixel <= 8; }
    int BytesPerPixel() const { return (bitsPerPixel + 7) / 8; }
};

struct PixelTarget {
    uint8_t* bits = nullptr;
    int width = 0, height = 0;
    int pitch = 0;                      // bytes per row
    PixelFormat format;
    const uint32_t* palette = nullptr;  // indexed formats: 0x00RRGGBB entries
    int paletteSize = 0;
};

// The screen: a framebuffer of the display mode's size and depth. Window
// device contexts draw into it, the DirectDraw primary surface is it, and
// ShowScreen hands it to the display backend.
PixelTarget& Screen();
void SetScreenMode(int width, int height, int bitsPerPixel);
void ShowScreen();

// A device context that draws into target's pixels. Released with DeleteDC.
HDC CreateTargetDC(const PixelTarget& target);

}  // namespace kl::gdi
