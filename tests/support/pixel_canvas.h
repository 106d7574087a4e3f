// Pixel targets for the renderer's tests: a colour target of any depth
// and a 16-bit depth target, with a guard band of canary bytes around the
// colour rows so that any write outside them shows.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/d3drm/render/raster/rasterizer.h"
#include "platform/gdi/pixels_shared.h"

namespace kltest {

// Lays out one byte block as a guard, a spare row, the picture rows with guard bytes after each,
// another spare row and a last guard, and points color at the first picture row. A test draws into
// color and depth, reads pixels back with Raw or Rgb, and asks GuardIntact whether a canary
// changed. Both targets hold pointers into the vectors, which must not be resized afterwards.
struct PixelCanvas {
    static constexpr int kGuard = 64;
    static constexpr uint8_t kCanary = 0xA5;
    std::vector<uint8_t> memory;
    std::vector<uint16_t> z;
    kl::gdi::PixelTarget color, depth;

    PixelCanvas(int w, int h, int bpp = 32) {
        kl::gdi::PixelFormat f;
        f.bitsPerPixel = bpp;
        if (bpp == 16) f.rMask = 0xF800, f.gMask = 0x07E0, f.bMask = 0x001F;
        if (bpp == 15) f.rMask = 0x7C00, f.gMask = 0x03E0, f.bMask = 0x001F;
        int pitch = w * f.BytesPerPixel() + kGuard;
        // For 10x4 at 32 bits the pitch is 40 + 64 = 104 and the block 104 * 6 + 128 = 752 bytes,
        // with the picture starting at offset 168.
        memory.assign(size_t(pitch) * (h + 2) + 2 * kGuard, kCanary);
        color.bits = memory.data() + kGuard + pitch;
        color.width = w, color.height = h, color.pitch = pitch, color.format = f;
        // Clears just the pixels, leaving the canaries at the end of each row.
        for (int y = 0; y < h; ++y) std::fill_n(color.bits + y * pitch, w * f.BytesPerPixel(), 0);
        z.assign(size_t(w) * h, 0xFFFF);
        depth.bits = reinterpret_cast<uint8_t*>(z.data());
        depth.width = w, depth.height = h, depth.pitch = w * 2;
        depth.format.bitsPerPixel = 16;
    }
    uint32_t Raw(int x, int y) const {
        const uint8_t* p = color.bits + y * color.pitch + x * color.format.BytesPerPixel();
        uint32_t v = 0;
        // The lowest byte comes first: 0x00 0xF8 in memory reads as 0xF800.
        for (int i = 0; i < color.format.BytesPerPixel(); ++i) v |= uint32_t(p[i]) << (8 * i);
        return v;
    }
    // 0x00RRGGBB of a pixel.
    uint32_t Rgb(int x, int y) const { return kl::d3drm::UnpackColor(color.format, nullptr, 0, Raw(x, y)) & 0xFFFFFF; }
    bool GuardIntact() const {
        int rowBytes = color.width * color.format.BytesPerPixel();
        // This is the spare row above the picture, so first + color.pitch equals color.bits and
        // the loop covers everything ahead of the pixels.
        const uint8_t* first = color.bits - color.pitch;
        for (const uint8_t* p = memory.data(); p < first + color.pitch; ++p)
            if (*p != kCanary) return false;
        for (int y = 0; y < color.height; ++y)
            for (int i = rowBytes; i < color.pitch; ++i)
                if (color.bits[y * color.pitch + i] != kCanary) return false;
        for (const uint8_t* p = color.bits + color.height * color.pitch; p < memory.data() + memory.size(); ++p)
            if (*p != kCanary) return false;
        return true;
    }
};

}  // namespace kltest
