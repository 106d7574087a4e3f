// Stand-in for the screen and device-context entry points of platform/gdi,
// linked into the DirectDraw tests only while kl_gdi is not built yet: a
// plain framebuffer per mode, and no device contexts.
#include <vector>

#include "platform/win/win.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels.h"

namespace kl::gdi {

namespace {
std::vector<uint8_t> g_bits;
PixelTarget g_screen;
}  // namespace

PixelTarget& Screen() { return g_screen; }

void SetScreenMode(int width, int height, int bpp) {
    g_screen.width = width;
    g_screen.height = height;
    g_screen.format.bitsPerPixel = bpp;
    g_screen.format.rMask = bpp == 16 ? 0xF800 : bpp == 8 ? 0 : 0xFF0000;
    g_screen.format.gMask = bpp == 16 ? 0x07E0 : bpp == 8 ? 0 : 0xFF00;
    g_screen.format.bMask = bpp == 16 ? 0x001F : bpp == 8 ? 0 : 0xFF;
    g_screen.pitch = width * g_screen.format.BytesPerPixel();
    g_bits.assign(size_t(g_screen.pitch) * height, 0);
    g_screen.bits = g_bits.data();
    g_screen.palette = nullptr;
}

void ShowScreen() {}

HDC CreateTargetDC(const PixelTarget&) { return nullptr; }

}  // namespace kl::gdi

BOOL DeleteDC(HDC) { return TRUE; }
