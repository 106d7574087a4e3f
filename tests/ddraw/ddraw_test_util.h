// Helpers shared by the DirectDraw tests: a display in a known mode,
// surfaces of any depth, and pixel access through Lock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"

namespace ddtest {

// bits: 8, 15, 16, 24 or 32. sysmem: DDSCAPS_SYSTEMMEMORY (never lost).
inline IDirectDrawSurface* MakeSurface(IDirectDraw* dd, int w, int h, int bits, bool sysmem = true) {
    DDSURFACEDESC d{};
    // DirectDraw checks dwSize to recognise the structure, so it is set on each descriptor,
    // including the nested pixel format.
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = DWORD(w);
    d.dwHeight = DWORD(h);
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | (sysmem ? DDSCAPS_SYSTEMMEMORY : 0);
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB;
    // 15 and 16 both use 16 bits per pixel; only the masks tell 5-5-5 from 5-6-5.
    switch (bits) {
        case 8:
            // Pixels are palette indexes here, so the colour masks stay zero.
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
        // 24 and 32 share the same masks and differ only in pixel size.
        default:
            d.ddpfPixelFormat.dwRGBBitCount = DWORD(bits);
            d.ddpfPixelFormat.dwRBitMask = 0xFF0000;
            d.ddpfPixelFormat.dwGBitMask = 0x00FF00;
            d.ddpfPixelFormat.dwBBitMask = 0x0000FF;
            break;
    }
    // The caller owns the returned surface and releases it. A failed creation is recorded, but the
    // test carries on.
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK) << bits << " bits";
    return s;
}

// Rounds up to whole bytes, so 15 gives 22 / 8 = 2.
inline int BytesPer(int bits) { return (bits + 7) / 8; }

// Every pixel of the surface, as values of its own format, row by row.
inline std::vector<uint32_t> ReadPixels(IDirectDrawSurface* s) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    std::vector<uint32_t> out;
    // A failed lock yields an empty vector, which callers can tell from a real surface by its
    // size.
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
    int bpp = int(d.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        // Rows are lPitch bytes apart, which can exceed the width in bytes. The signed cast keeps
        // a negative pitch working.
        const uint8_t* row = static_cast<const uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch;
        for (DWORD x = 0; x < d.dwWidth; ++x) {
            uint32_t v = 0;
            // Starting from zero leaves the unused high bytes clear: the 24-bit bytes 33 22 11
            // read as 0x112233.
            std::memcpy(&v, row + x * bpp, size_t(bpp));
            out.push_back(v);
        }
    }
    s->Unlock(nullptr);
    return out;
}

inline void WritePixels(IDirectDrawSurface* s, const std::vector<uint32_t>& px) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    int bpp = int(d.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
    // px is tightly packed, without pitch padding, and needs exactly one value per pixel.
    ASSERT_EQ(px.size(), size_t(d.dwWidth) * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        uint8_t* row = static_cast<uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch;
        // Copies just the low bpp bytes of each value, the reverse of ReadPixels.
        for (DWORD x = 0; x < d.dwWidth; ++x) std::memcpy(row + x * bpp, &px[y * d.dwWidth + x], size_t(bpp));
    }
    s->Unlock(nullptr);
}

inline void FillSurface(IDirectDrawSurface* s, uint32_t value) {
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    // The fill value is a raw pixel in the surface's own format, not a general RGB colour. The
    // null rectangle covers the whole surface.
    fx.dwFillColor = value;
    ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
}

}  // namespace ddtest
