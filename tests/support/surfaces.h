// Surfaces for the tests and benchmarks of DirectDraw and of what draws on
// it: off-screen surfaces of any depth, and the surfaces of a rendering
// chain (primary, back buffer, z-buffer) by their caps.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/ddraw/ddraw.h"

namespace kltest {

// An off-screen surface of w x h. bits: 8, 15, 16, 24 or 32. sysmem:
// DDSCAPS_SYSTEMMEMORY (never lost). Null when DirectDraw refuses it.
inline IDirectDrawSurface* MakeSurface(IDirectDraw* dd, int w, int h, int bits, bool sysmem = true) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = DWORD(w);
    d.dwHeight = DWORD(h);
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (sysmem ? DDSCAPS_SYSTEMMEMORY : 0);
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    switch (bits) {
        case 8:
            d.ddpfPixelFormat.dwFlags |= DDPF_PALETTEINDEXED8;
            d.ddpfPixelFormat.dwRGBBitCount = 8;
            break;
        case 15:
            d.ddpfPixelFormat.dwRGBBitCount = 16;
            d.ddpfPixelFormat.dwRBitMask = 0x7C00;
            d.ddpfPixelFormat.dwGBitMask = 0x03E0;
            d.ddpfPixelFormat.dwBBitMask = 0x001F;
            break;
        case 16:
            d.ddpfPixelFormat.dwRGBBitCount = 16;
            d.ddpfPixelFormat.dwRBitMask = 0xF800;
            d.ddpfPixelFormat.dwGBitMask = 0x07E0;
            d.ddpfPixelFormat.dwBBitMask = 0x001F;
            break;
        default:
            d.ddpfPixelFormat.dwRGBBitCount = DWORD(bits);
            d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
            d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
            d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
            break;
    }
    IDirectDrawSurface* s = nullptr;
    return dd->CreateSurface(&d, &s, nullptr) == DD_OK ? s : nullptr;
}

inline int BytesPer(int bits) { return (bits + 7) / 8; }

// A surface of the display's format with the given caps (DDSCAPS_...);
// zbits > 0 makes it a z-buffer of that depth. Null when refused.
inline IDirectDrawSurface* MakeCapsSurface(IDirectDraw* dd, DWORD caps, int w, int h, DWORD zbits = 0) {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (zbits ? DDSD_ZBUFFERBITDEPTH : 0);
    desc.dwWidth = DWORD(w);
    desc.dwHeight = DWORD(h);
    desc.dwZBufferBitDepth = zbits;
    desc.ddsCaps.dwCaps = caps;
    IDirectDrawSurface* s = nullptr;
    return dd->CreateSurface(&desc, &s, nullptr) == DD_OK ? s : nullptr;
}

}  // namespace kltest
