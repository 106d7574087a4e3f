// Frame conversion for the display: any PixelLayout of display.h to
// 0x00RRGGBB. 15/16-bit frames go through a 64K-entry table built once per
// set of masks; 32-bit frames in the usual order are a masked copy.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

#include "platform/backend/video/video_internal.h"

namespace kl::display {

namespace {

// Splits a contiguous mask into a shift and a largest value: 0x07E0 gives 5 and 63. Get scales
// with rounding, so 16 out of 31 becomes (4080 + 15) / 31 = 132. An empty mask returns early,
// since __builtin_ctz is undefined for 0, and its channel reads as 0.
struct Channel {
    int shift = 0;
    uint32_t max = 0;
    uint32_t mask = 0;
    explicit Channel(uint32_t m) : mask(m) {
        if (!m) return;
        shift = __builtin_ctz(m);
        max = m >> shift;
    }
    // The channel's value scaled to 0..255.
    uint32_t Get(uint32_t v) const { return max ? (((v & mask) >> shift) * 255 + max / 2) / max : 0; }
};

uint32_t Pack(const Channel& r, const Channel& g, const Channel& b, uint32_t v) {
    return (r.Get(v) << 16) | (g.Get(v) << 8) | b.Get(v);
}

// The three masks are the key and the 256 KiB array holds a finished pixel for every 16-bit value.
// A new table's array is not filled yet; TableFor does that before handing it out.
struct Table16 {
    uint32_t r = 0, g = 0, b = 0;
    std::array<uint32_t, 65536> xrgb;
};

// The reference points into the cache, and a later call with other masks may refill that table in
// place, so use it before asking again.
const Table16& TableFor(uint32_t rm, uint32_t gm, uint32_t bm) {
    static std::unique_ptr<Table16> cache[2];
    for (auto& t : cache)
        if (t && t->r == rm && t->g == gm && t->b == bm) return *t;
    // Two tables cover a switch between 555 and 565 without rebuilding.
    std::swap(cache[0], cache[1]);
    if (!cache[0]) cache[0] = std::make_unique<Table16>();
    Table16& t = *cache[0];
    t.r = rm;
    t.g = gm;
    t.b = bm;
    Channel r(rm), g(gm), b(bm);
    for (uint32_t v = 0; v < 65536; ++v) t.xrgb[v] = Pack(r, g, b, v);
    return t;
}

}  // namespace

// Fills the whole of dst, dw by dh pixels without gaps. Nothing is scaled: the frame goes to the
// top left corner, cut off where it is larger and surrounded by black where it is smaller.
void ConvertToXrgb(const FrameView& f, uint32_t* dst, int dw, int dh) {
    const int w = std::min(f.width, dw), h = std::min(f.height, dh);
    if (!f.pixels || w <= 0 || h <= 0 || f.pitch <= 0) {
        std::fill(dst, dst + size_t(dw) * size_t(dh), 0u);
        return;
    }
    const auto* base = static_cast<const uint8_t*>(f.pixels);
    const PixelLayout& L = f.layout;
    std::array<uint32_t, 256> gray{};
    const uint32_t* palette = L.palette;
    if (L.bitsPerPixel == 8 && !palette) {
        // Without a palette the index serves as a gray level: 128 becomes 0x808080.
        for (uint32_t i = 0; i < 256; ++i) gray[i] = i * 0x010101u;
        palette = gray.data();
    }
    const Table16* table = nullptr;
    if (L.bitsPerPixel == 15 || L.bitsPerPixel == 16) {
        uint32_t rm = L.rMask, gm = L.gMask, bm = L.bMask;
        // The default red mask lies above bit 15 and cannot apply to 16-bit pixels, so it is taken
        // to mean that no masks were given, and the usual 5-5-5 or 5-6-5 set is used.
        if (L.bitsPerPixel == 15 && rm == 0x00FF0000) rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
        if (L.bitsPerPixel == 16 && rm == 0x00FF0000) rm = 0xF800, gm = 0x07E0, bm = 0x001F;
        table = &TableFor(rm, gm, bm);
    }
    // Serves the 24-bit case as well: there the bytes lie blue, green, red and are put together in
    // that order.
    const bool plain32 = L.rMask == 0x00FF0000 && L.gMask == 0x0000FF00 && L.bMask == 0x000000FF;
    Channel r(L.rMask), g(L.gMask), b(L.bMask);
    for (int y = 0; y < h; ++y) {
        // Source rows advance by `pitch` in bytes, which may include padding; output rows advance
        // by `dw` in pixels.
        const uint8_t* row = base + size_t(y) * size_t(f.pitch);
        uint32_t* out = dst + size_t(y) * size_t(dw);
        switch (L.bitsPerPixel) {
            case 8:
                for (int x = 0; x < w; ++x) out[x] = palette[row[x]] & 0xFFFFFF;
                break;
            case 15:
            case 16: {
                for (int x = 0; x < w; ++x) {
                    uint16_t v;
                    // memcpy because a row need not be aligned for 16-bit reads.
                    std::memcpy(&v, row + 2 * x, 2);
                    out[x] = table->xrgb[v];
                }
                break;
            }
            case 24:
                if (plain32) {
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* p = row + 3 * x;
                        out[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        const uint8_t* p = row + 3 * x;
                        out[x] = Pack(r, g, b, uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16));
                    }
                }
                break;
            // Every remaining depth is read as four bytes per pixel.
            default: {
                if (plain32) {
                    for (int x = 0; x < w; ++x) {
                        uint32_t v;
                        std::memcpy(&v, row + 4 * x, 4);
                        out[x] = v & 0xFFFFFF;
                    }
                } else {
                    for (int x = 0; x < w; ++x) {
                        uint32_t v;
                        std::memcpy(&v, row + 4 * x, 4);
                        out[x] = Pack(r, g, b, v);
                    }
                }
                break;
            }
        }
        // Blackens the rest of the row to the right of a narrower frame; the loop after this one
        // does the same for the rows below.
        if (w < dw) std::fill(out + w, out + dw, 0u);
    }
    for (int y = h; y < dh; ++y) std::fill(dst + size_t(y) * size_t(dw), dst + size_t(y + 1) * size_t(dw), 0u);
}

Box Letterbox(int frameW, int frameH, int outW, int outH) {
    // Without a usable size the box covers the whole output, with negative sizes raised to 0, and
    // the divisions below are avoided.
    if (frameW <= 0 || frameH <= 0 || outW <= 0 || outH <= 0) return Box{0, 0, std::max(outW, 0), std::max(outH, 0)};
    // Integer arithmetic, so that a whole multiple comes out exact.
    int w = outW, h = int(int64_t(frameH) * outW / frameW);
    // The full width is tried first, and the full height when that comes out too tall. 640x480 in
    // 1920x1080 gives a height of 1440, so the box becomes 1440x1080 with 240 pixels free on each
    // side.
    if (h > outH) {
        h = outH;
        w = int(int64_t(frameW) * outH / frameH);
    }
    return Box{(outW - w) / 2, (outH - h) / 2, w, h};
}

// Turns an output position into a frame pixel: in that box, x = 960 gives (960 - 240) * 640 / 1440
// = 320. The result is not clamped, so x = 0, out in the bar, gives -106. An empty box gives 0.
void BoxToFrame(const Box& box, int frameW, int frameH, double px, double py, int& fx, int& fy) {
    fx = box.w > 0 ? int((px - box.x) * frameW / box.w) : 0;
    fy = box.h > 0 ? int((py - box.y) * frameH / box.h) : 0;
}

}  // namespace kl::display
