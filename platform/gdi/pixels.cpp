// Raw pixel access for every target format and the conversion between
// COLORREF and raw pixels: channel masks for 15/16/24/32 bits, nearest
// palette entry for 1- and 8-bit targets.
#include <algorithm>
#include <bit>
#include <cstring>

#include "platform/gdi/gdi_internal.h"

namespace kl::gdi {
namespace {

// Indexed targets without a palette of their own match against this one:
// three bits of red and green, two of blue.
const uint32_t* DefaultPalette332() {
    // Built on the first call and kept for the life of the program, so the returned pointer stays
    // valid. Entries are 0x00RRGGBB. Index 0x49 splits into red 2, green 2 and blue 1, which scale
    // to 72, 72 and 85.
    static const std::array<uint32_t, 256> palette = [] {
        std::array<uint32_t, 256> p{};
        for (int i = 0; i < 256; ++i) {
            const uint32_t r = ((i >> 5) & 7) * 255 / 7, g = ((i >> 2) & 7) * 255 / 7, b = (i & 3) * 255 / 3;
            p[i] = (r << 16) | (g << 8) | b;
        }
        return p;
    }();
    return palette.data();
}

const uint32_t kMonoPalette[2] = {0x000000, 0xFFFFFF};

// An empty mask gives 0 because countr_zero would return 32, and shifting a 32-bit value by that
// much is undefined.
int MaskShift(uint32_t m) { return m ? std::countr_zero(m) : 0; }
int MaskBits(uint32_t m) { return m ? std::popcount(m) : 0; }

// A channel value of `bits` bits widened to eight by repeating its bits.
uint32_t Widen(uint32_t v, int bits) {
    if (bits <= 0) return 0;
    // Wider channels keep only their top eight bits.
    if (bits >= 8) return (v >> (bits - 8)) & 0xFF;
    uint32_t out = 0;
    int have = 0;
    // Three bits with value 5 (101) repeat to 101101101, nine bits, and the final shift drops the
    // surplus one to leave 0xB6. Full scale therefore maps to 0xFF and zero to 0.
    while (have < 8) {
        out = (out << bits) | v;
        have += bits;
    }
    return (out >> (have - 8)) & 0xFF;
}

}  // namespace

PixelFormat FormatForBits(int bits) {
    PixelFormat f;
    f.bitsPerPixel = bits;
    f.aMask = 0;
    switch (bits) {
        case 15:
            f.rMask = 0x7C00, f.gMask = 0x03E0, f.bMask = 0x001F;
            break;
        case 16:
            f.rMask = 0xF800, f.gMask = 0x07E0, f.bMask = 0x001F;
            break;
        case 24:
        case 32:
            f.rMask = 0xFF0000, f.gMask = 0xFF00, f.bMask = 0xFF;
            break;
        // Indexed depths have no channels, so their masks stay zero and colours go through a
        // palette instead.
        default:
            f.rMask = f.gMask = f.bMask = 0;
            break;
    }
    return f;
}

// Raster operations touch only the bits that hold colour: 15-bit pixels
// keep their top bit clear and 32-bit ones their unused byte.
uint32_t RawMask(const PixelFormat& f) {
    if (f.bitsPerPixel == 15 || f.bitsPerPixel == 32) return f.rMask | f.gMask | f.bMask | f.aMask;
    return f.bitsPerPixel >= 32 ? 0xFFFFFFFFu : (1u << f.bitsPerPixel) - 1;
}

// Returns null for an empty or oversized bitmap. The pixels start at zero, and target points into
// the bitmap's own storage and palette, so neither vector may be reallocated while target is in
// use.
std::unique_ptr<Bitmap> MakeBitmap(int width, int height, const PixelFormat& format, int pitchAlign) {
    if (width <= 0 || height <= 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) return nullptr;
    // 15-bit pixels occupy two full bytes.
    const int bits = format.bitsPerPixel == 15 ? 16 : format.bitsPerPixel;
    const size_t rowBits = size_t(width) * size_t(bits);
    const size_t align = size_t(pitchAlign) * 8;
    // Rounds each row up to a multiple of pitchAlign bytes, which must be positive. Ten 24-bit
    // pixels are 240 bits; with pitchAlign 4 that becomes eight 32-bit units, a pitch of 32.
    const size_t pitch = (rowBits + align - 1) / align * size_t(pitchAlign);
    if (pitch * size_t(height) > kMaxBitmapBytes) return nullptr;
    auto bmp = std::make_unique<Bitmap>();
    bmp->storage.assign(pitch * size_t(height), 0);
    bmp->target.bits = bmp->storage.data();
    bmp->target.width = width;
    bmp->target.height = height;
    bmp->target.pitch = int(pitch);
    bmp->target.format = format;
    if (format.bitsPerPixel == 1) {
        bmp->palette.assign(kMonoPalette, kMonoPalette + 2);
    }
    if (!bmp->palette.empty()) {
        bmp->target.palette = bmp->palette.data();
        bmp->target.paletteSize = int(bmp->palette.size());
    }
    return bmp;
}

// Does no clipping: x and y must already lie inside the target. An unsupported depth reads as 0.
uint32_t ReadRaw(const PixelTarget& t, int x, int y) {
    const uint8_t* row = Row(t, y);
    switch (t.format.bitsPerPixel) {
        case 1:
            // The leftmost pixel sits in the highest bit: x = 10 reads byte 1 shifted right by 5.
            return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 8:
            return row[x];
        case 15:
        case 16: {
            uint16_t v;
            // Copied with memcpy because the row address may not be aligned for a 16-bit load.
            std::memcpy(&v, row + 2 * x, 2);
            return v;
        }
        case 24:
            return row[3 * x] | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
        case 32: {
            uint32_t v;
            std::memcpy(&v, row + 4 * x, 4);
            return v;
        }
        default:
            return 0;
    }
}

// The inverse of ReadRaw, with the same need for clipped coordinates. Bits of raw above the
// pixel's depth are dropped, except that all 32 are stored at 32 bits.
void WriteRaw(const PixelTarget& t, int x, int y, uint32_t raw) {
    uint8_t* row = Row(t, y);
    switch (t.format.bitsPerPixel) {
        case 1: {
            const uint8_t bit = uint8_t(0x80 >> (x & 7));
            // Changes one bit and leaves the other seven pixels of the byte alone.
            row[x >> 3] = (raw & 1) ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
            break;
        }
        case 8:
            row[x] = uint8_t(raw);
            break;
        case 15:
        case 16: {
            const uint16_t v = uint16_t(raw);
            std::memcpy(row + 2 * x, &v, 2);
            break;
        }
        case 24:
            row[3 * x] = raw & 0xFF;
            row[3 * x + 1] = (raw >> 8) & 0xFF;
            row[3 * x + 2] = (raw >> 16) & 0xFF;
            break;
        case 32:
            std::memcpy(row + 4 * x, &raw, 4);
            break;
        default:
            break;
    }
}

// Fills x0 up to but not including x1; an empty or reversed span does nothing. The caller clips.
void FillSpan(const PixelTarget& t, int y, int x0, int x1, uint32_t raw) {
    if (x0 >= x1) return;
    uint8_t* row = Row(t, y);
    switch (t.format.bitsPerPixel) {
        case 1: {
            // Whole bytes at once between the partial ones at the ends.
            const uint8_t fill = (raw & 1) ? 0xFF : 0x00;
            while (x0 < x1 && (x0 & 7)) WriteRaw(t, x0++, y, raw);
            while (x1 > x0 && (x1 & 7)) WriteRaw(t, --x1, y, raw);
            // Both ends are now multiples of eight. For 3 to 21, the loops wrote 3..7 and 20..16,
            // leaving 8 to 16, a single byte at offset 1. A span inside one byte is used up by the
            // loops.
            if (x1 > x0) std::memset(row + (x0 >> 3), fill, size_t((x1 - x0) >> 3));
            break;
        }
        case 8:
            std::memset(row + x0, int(raw & 0xFF), size_t(x1 - x0));
            break;
        case 15:
        case 16: {
            uint16_t* p = reinterpret_cast<uint16_t*>(row) + x0;
            // The fast fill needs an aligned pointer; a row at an odd address falls through to the
            // memcpy writes.
            if ((reinterpret_cast<uintptr_t>(p) & 1) == 0) {
                std::fill(p, p + (x1 - x0), uint16_t(raw));
                break;
            }
            for (int x = x0; x < x1; ++x) WriteRaw(t, x, y, raw);
            break;
        }
        case 32: {
            uint32_t* p = reinterpret_cast<uint32_t*>(row) + x0;
            if ((reinterpret_cast<uintptr_t>(p) & 3) == 0) {
                std::fill(p, p + (x1 - x0), raw);
                break;
            }
            for (int x = x0; x < x1; ++x) WriteRaw(t, x, y, raw);
            break;
        }
        default:
            // 24-bit pixels land here, since their three bytes may differ and memset cannot repeat
            // them.
            for (int x = x0; x < x1; ++x) WriteRaw(t, x, y, raw);
            break;
    }
}

// Widening tables for channels of 1 to 8 bits, made once.
const uint8_t* WidenTable(int bits) {
    static const auto tables = [] {
        std::array<std::array<uint8_t, 256>, 9> t{};
        for (int b = 1; b <= 8; ++b)
            for (uint32_t v = 0; v < (1u << b); ++v) t[size_t(b)][v] = uint8_t(Widen(v, b));
        return t;
    }();
    // The table is indexed directly by bit count; channels with no bits or more than eight get
    // null.
    return bits >= 1 && bits <= 8 ? tables[size_t(bits)].data() : nullptr;
}

// Keeps pointers to the palette rather than a copy, so the palette must outlive the map. For 8
// bits the target's own palette wins, then the selected one, then the built-in default.
ColourMap::ColourMap(const PixelTarget& t, const Palette* selected) : format_(t.format) {
    indexed_ = t.format.bitsPerPixel <= 8;
    if (t.format.bitsPerPixel == 1) {
        palette_ = t.palette && t.paletteSize >= 2 ? t.palette : kMonoPalette;
        paletteSize_ = 2;
    } else if (t.format.bitsPerPixel == 8) {
        if (t.palette && t.paletteSize > 0) {
            palette_ = t.palette;
            paletteSize_ = std::min(t.paletteSize, 256);
        } else if (selected && !selected->colours.empty()) {
            palette_ = selected->colours.data();
            paletteSize_ = int(std::min<size_t>(selected->colours.size(), 256));
        } else {
            palette_ = DefaultPalette332();
            paletteSize_ = 256;
        }
    }
    if (indexed_) {
        // Real keys are 24-bit colours, so this value marks a slot as empty and can never match.
        cacheKey_.fill(0xFFFFFFFFu);
        return;
    }
    // A green mask of 0x07E0 gives shift 5, 6 bits and drop 26.
    const uint32_t masks[3] = {t.format.rMask, t.format.gMask, t.format.bMask};
    for (int i = 0; i < 3; ++i) {
        ChannelInfo& c = ch_[i];
        c.mask = masks[i];
        c.shift = MaskShift(masks[i]);
        c.bits = MaskBits(masks[i]);
        c.widen = WidenTable(c.bits);
        // Keep the top `bits` bits of the 8-bit value (GDI truncates).
        c.drop = c.bits == 0 ? 31 : 32 - std::min(c.bits, 8);
        // Moves the shift up to the top eight bits: a ten-bit mask 0x3FF00000 goes from shift 20
        // to 22.
        if (c.bits > 8) c.shift += c.bits - 8;
    }
}

// For indexed targets only, where the constructor guarantees at least one palette entry. A palette
// index past the end is clamped to the last entry.
uint32_t ColourMap::Nearest(COLORREF c) {
    if ((c >> 24) == 0x01) return std::min<uint32_t>(c & 0xFFFF, uint32_t(paletteSize_ - 1));  // PALETTEINDEX
    const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
    // COLORREF holds red in its low byte while palette entries hold blue there, so the channels
    // are swapped before comparing.
    const uint32_t rgb = (r << 16) | (g << 8) | b;
    // Masking with size minus one relies on the cache size being a power of two. Colliding colours
    // simply replace each other, as the full colour is compared.
    const size_t slot = ((rgb * 2654435761u) >> 24) & (cacheKey_.size() - 1);
    if (cacheKey_[slot] == rgb) return cacheValue_[slot];
    int best = 0;
    uint32_t bestDistance = 0xFFFFFFFFu;
    for (int i = 0; i < paletteSize_; ++i) {
        const int dr = int((palette_[i] >> 16) & 0xFF) - int(r);
        const int dg = int((palette_[i] >> 8) & 0xFF) - int(g);
        const int db = int(palette_[i] & 0xFF) - int(b);
        const uint32_t d = uint32_t(dr * dr + dg * dg + db * db);
        // The largest possible distance is 195075, so the first entry is always accepted. The
        // strict comparison lets the lowest index win a tie.
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    cacheKey_[slot] = rgb;
    cacheValue_[slot] = uint8_t(best);
    return uint32_t(best);
}

// Each call starts with an empty cache, so reuse one map across an operation instead of making one
// per pixel.
ColourMap MapFor(Dc& dc) { return ColourMap(dc.target, dc.state.palette); }

bool SameFormat(const PixelTarget& a, const PixelTarget& b) {
    const PixelFormat &fa = a.format, &fb = b.format;
    if (fa.bitsPerPixel != fb.bitsPerPixel) return false;
    if (fa.bitsPerPixel == 1) return true;
    if (fa.bitsPerPixel == 8) {
        // Also covers two targets that both lack a palette.
        if (a.palette == b.palette) return true;
        if (!a.palette || !b.palette || a.paletteSize != b.paletteSize) return false;
        return std::memcmp(a.palette, b.palette, sizeof(uint32_t) * size_t(a.paletteSize)) == 0;
    }
    // The alpha mask is not compared, so formats that differ only there count as the same.
    return fa.rMask == fb.rMask && fa.gMask == fb.gMask && fa.bMask == fb.bMask;
}

}  // namespace kl::gdi
