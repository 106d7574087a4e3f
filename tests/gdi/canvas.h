// Test pictures: a memory DC on a top-down 32-bit DIB section whose pixels
// the tests read and write directly, and DCs on raw pixel targets of any
// format. Pictures print as rows of hex so a failing case shows its image.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"

struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
    uint32_t* bits = nullptr;  // 0x00RRGGBB, top-down
    int width = 0, height = 0;

    Canvas(int w, int h, uint32_t fill = 0) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = -h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<uint32_t*>(p);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        std::fill(bits, bits + size_t(w) * h, fill);
    }
    ~Canvas() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;

    uint32_t& At(int x, int y) { return bits[size_t(y) * width + x]; }
    std::vector<uint32_t> Pixels() const { return std::vector<uint32_t>(bits, bits + size_t(width) * height); }
};

// Rows of a picture drawn with one character per pixel from a legend.
inline std::vector<uint32_t> Picture(const std::vector<std::string>& rows,
                                     const std::vector<std::pair<char, uint32_t>>& legend) {
    std::vector<uint32_t> out;
    for (const std::string& r : rows)
        for (char c : r) {
            uint32_t v = 0xDEADBEEF;
            for (auto& [k, colour] : legend)
                if (k == c) v = colour;
            out.push_back(v);
        }
    return out;
}

inline std::string Show(const std::vector<uint32_t>& px, int width) {
    std::string s;
    char buf[16];
    for (size_t i = 0; i < px.size(); ++i) {
        std::snprintf(buf, sizeof buf, "%06X ", px[i] & 0xFFFFFFu);
        s += buf;
        if ((i + 1) % size_t(width) == 0) s += "\n";
    }
    return s;
}

#define EXPECT_PICTURE(canvas, expected) \
    EXPECT_EQ((canvas).Pixels(), (expected)) << "found:\n" << Show((canvas).Pixels(), (canvas).width) \
                                             << "expected:\n" << Show((expected), (canvas).width)

// A DC on raw pixels of any format, owning the memory.
struct RawTarget {
    std::vector<uint8_t> memory;
    std::vector<uint32_t> palette;
    kl::gdi::PixelTarget target;
    HDC dc = nullptr;
    RawTarget(int w, int h, int bits, std::vector<uint32_t> pal = {}) : palette(std::move(pal)) {
        target.width = w;
        target.height = h;
        target.format.bitsPerPixel = bits;
        if (bits == 15) target.format.rMask = 0x7C00, target.format.gMask = 0x3E0, target.format.bMask = 0x1F;
        if (bits == 16) target.format.rMask = 0xF800, target.format.gMask = 0x7E0, target.format.bMask = 0x1F;
        if (bits <= 8) target.format.rMask = target.format.gMask = target.format.bMask = 0;
        target.pitch = ((w * target.format.BytesPerPixel()) + 3) & ~3;
        memory.assign(size_t(target.pitch) * h, 0);
        target.bits = memory.data();
        if (!palette.empty()) {
            target.palette = palette.data();
            target.paletteSize = int(palette.size());
        }
        dc = kl::gdi::CreateTargetDC(target);
    }
    ~RawTarget() { DeleteDC(dc); }
    RawTarget(const RawTarget&) = delete;
    RawTarget& operator=(const RawTarget&) = delete;
};
