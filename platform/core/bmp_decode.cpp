// BMP reader: every header form (OS/2 core and 2.x, Windows 3 info, V2-V5),
// every depth, RLE4/RLE8 and bit-field masks, into top-down 0x00RRGGBB rows.
//
// The buffer is hostile: every read is bounded, sizes are checked against
// the bytes present before anything is allocated, and an RLE picture may not
// claim more pixels than its compressed bytes can justify. Errors name what
// was expected, what was found and where.
#include <algorithm>
#include <bit>
#include <cstdarg>
#include <cstdio>

#include "platform/core/bmp.h"
#include "platform/core/runtime.h"

namespace kl::bmp {
namespace {

constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5,
                   kBiAlphaBitfields = 6;

// An RLE picture always gets this many pixels; beyond it each compressed
// byte must account for at most kRlePixelsPerByte of them (a run of two
// bytes gives up to 255, an end-of-line skips a row, so real files stay
// far below this, while a hundred bytes claiming 16384x16384 fail at once).
constexpr uint64_t kRleFreePixels = uint64_t(1) << 22;
constexpr uint64_t kRlePixelsPerByte = 1024;

uint32_t Get16(const uint8_t* p) { return p[0] | (uint32_t(p[1]) << 8); }
uint32_t Get32(const uint8_t* p) {
    return p[0] | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

bool Fail(std::string* error, const char* format, ...) __attribute__((format(printf, 2, 3)));
bool Fail(std::string* error, const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (error) *error = std::string("BMP: ") + text;
    return false;
}

// One colour channel of a bit-field mask, widened to eight bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    explicit Channel(uint32_t m = 0) : mask(m) {
        if (!m) return;
        shift = std::countr_zero(m);
        bits = std::min(32 - shift, std::countr_one(m >> shift));
    }
    // Narrow channels repeat their bits downwards (5 bits abcde -> abcdeabc),
    // so that full scale stays full scale; wide ones keep their top eight.
    uint32_t Get(uint32_t v) const {
        if (!bits) return 0;
        const uint32_t c = (v >> shift) & ((uint64_t(1) << bits) - 1);
        if (bits >= 8) return c >> (bits - 8);
        uint32_t out = 0;
        for (int have = 0; have < 8; have += bits) out = (out << bits) | c;
        return (out >> (((8 + bits - 1) / bits) * bits - 8)) & 0xFF;
    }
};

struct Header {
    uint32_t headerSize = 0;
    int64_t width = 0, height = 0;
    uint32_t planes = 1, bpp = 0, compression = kBiRgb, clrUsed = 0;
    uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
    bool haveMasks = false;
    bool core = false;  // three-byte palette entries
    bool os2v2 = false;
};

bool ReadHeader(const uint8_t* data, size_t size, Header& h, size_t& afterHeader, std::string* error) {
    if (size < 18) return Fail(error, "file of %zu bytes is shorter than the 18 bytes of its headers", size);
    if (data[0] != 'B' || data[1] != 'M')
        return Fail(error, "signature at offset 0: expected \"BM\", found 0x%02X 0x%02X", data[0], data[1]);
    h.headerSize = Get32(data + 14);
    const uint32_t hs = h.headerSize;
    const bool known = hs == 12 || hs == 40 || hs == 52 || hs == 56 || hs == 108 || hs == 124 ||
                       (hs >= 16 && hs <= 64);
    if (!known)
        return Fail(error, "info header size at offset 14: expected 12, 16-64, 108 or 124, found %u", hs);
    if (size < 14 + size_t(hs))
        return Fail(error, "info header of %u bytes at offset 14 runs past the end of the %zu-byte file", hs, size);
    const uint8_t* p = data + 14;
    afterHeader = 14 + hs;
    if (hs == 12) {
        h.core = true;
        h.width = Get16(p + 4);
        h.height = int16_t(Get16(p + 6));
        h.planes = Get16(p + 8);
        h.bpp = Get16(p + 10);
        return true;
    }
    h.width = int32_t(Get32(p + 4));
    h.height = int32_t(Get32(p + 8));
    h.planes = Get16(p + 12);
    h.bpp = Get16(p + 14);
    // OS/2 2.x headers may stop anywhere after the depth; absent fields are zero.
    h.compression = hs >= 20 ? Get32(p + 16) : 0;
    h.clrUsed = hs >= 36 ? Get32(p + 32) : 0;
    h.os2v2 = hs != 40 && hs != 52 && hs != 56 && hs != 108 && hs != 124;
    if (h.os2v2) {
        // OS/2 numbers its Huffman and RLE24 codes 3 and 4, which Windows
        // uses for bit fields and JPEG.
        if (h.compression == 3) return Fail(error, "OS/2 Huffman-compressed pictures are not supported");
        if (h.compression == 4) return Fail(error, "OS/2 RLE24-compressed pictures are not supported");
    }
    if (hs >= 52 && !h.os2v2) {
        for (int i = 0; i < 3; ++i) h.masks[i] = Get32(p + 40 + 4 * i);
        if (hs >= 56) h.masks[3] = Get32(p + 52);
        h.haveMasks = true;
    } else if (hs == 40 && (h.compression == kBiBitfields || h.compression == kBiAlphaBitfields)) {
        const int n = h.compression == kBiAlphaBitfields ? 4 : 3;
        if (size < afterHeader + 4 * size_t(n))
            return Fail(error, "bit-field masks at offset %zu run past the end of the %zu-byte file", afterHeader,
                        size);
        for (int i = 0; i < n; ++i) h.masks[i] = Get32(data + afterHeader + 4 * i);
        afterHeader += 4 * size_t(n);
        h.haveMasks = true;
    }
    return true;
}

// Uncompressed rows: each file row is turned into indices or pixels.
struct Target {
    Image& img;
    bool topDown;
    size_t RowIndex(int64_t fileRow) const {
        return size_t(topDown ? fileRow : img.height - 1 - fileRow) * size_t(img.width);
    }
};

uint32_t PaletteColour(const Image& img, uint32_t index) {
    return index < img.palette.size() ? img.palette[index] : 0;
}

void FillPixelsFromIndices(Image& img) {
    img.pixels.resize(img.indices.size());
    for (size_t i = 0; i < img.indices.size(); ++i) img.pixels[i] = PaletteColour(img, img.indices[i]);
}

bool DecodeRle(const uint8_t* data, size_t size, size_t offset, const Header& h, Target& t, std::string* error) {
    Image& img = t.img;
    const uint64_t pixels = uint64_t(img.width) * uint64_t(img.height);
    const size_t available = size - offset;
    if (pixels > kRleFreePixels && pixels / kRlePixelsPerByte > available)
        return Fail(error, "RLE picture of %dx%d needs more than the %zu bytes of data at offset %zu can hold",
                    img.width, img.height, available, offset);
    img.indices.assign(size_t(pixels), 0);
    const bool four = h.compression == kBiRle4;
    const uint8_t* p = data + offset;
    const uint8_t* end = data + size;
    int64_t x = 0, y = 0;
    auto put = [&](uint32_t index) {
        if (x < img.width && y < img.height) img.indices[t.RowIndex(y) + size_t(x)] = uint8_t(index);
        ++x;
    };
    // A stream that ends without an end-of-bitmap code keeps what it drew:
    // many writers leave the code out.
    while (end - p >= 2 && y < img.height) {
        const uint32_t count = p[0], value = p[1];
        p += 2;
        if (count) {
            for (uint32_t i = 0; i < count; ++i) put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of bitmap
            break;
        } else if (value == 2) {  // delta
            if (end - p < 2)
                return Fail(error, "RLE delta at offset %zu: expected 2 bytes, found %td", size_t(p - data), end - p);
            x += p[0];
            y += p[1];
            p += 2;
        } else {  // absolute run of `value` pixels, padded to a 16-bit boundary
            const size_t bytes = four ? (value + 1) / 2 : value;
            const size_t padded = (bytes + 1) & ~size_t(1);
            if (size_t(end - p) < bytes)
                return Fail(error, "RLE absolute run at offset %zu: expected %zu bytes, found %td", size_t(p - data),
                            bytes, end - p);
            for (uint32_t i = 0; i < value; ++i) put(four ? ((i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4) : p[i]);
            p += std::min(padded, size_t(end - p));
        }
    }
    return true;
}

bool DecodeInto(const uint8_t* data, size_t size, Image& out, std::string* error) {
    Header h;
    size_t afterHeader = 0;
    if (!ReadHeader(data, size, h, afterHeader, error)) return false;

    if (h.width <= 0 || h.width > kMaxDimension)
        return Fail(error, "width: expected 1 to %d, found %lld", kMaxDimension, static_cast<long long>(h.width));
    const bool topDown = h.height < 0;
    const int64_t height = topDown ? -h.height : h.height;
    if (height == 0 || height > kMaxDimension)
        return Fail(error, "height: expected 1 to %d, found %lld", kMaxDimension, static_cast<long long>(h.height));
    if (h.planes != 1) return Fail(error, "planes: expected 1, found %u", h.planes);

    const uint32_t bpp = h.bpp;
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return Fail(error, "bits per pixel: expected 1, 4, 8, 16, 24 or 32, found %u", bpp);
    const uint32_t comp = h.compression;
    if (comp == kBiJpeg || comp == kBiPng)
        return Fail(error, "compression %u (%s inside a BMP) is not supported", comp, comp == kBiJpeg ? "JPEG" : "PNG");
    if (comp > kBiAlphaBitfields) return Fail(error, "compression: expected 0 to 6, found %u", comp);
    if (comp == kBiRle8 && bpp != 8) return Fail(error, "RLE8 compression needs 8 bits per pixel, found %u", bpp);
    if (comp == kBiRle4 && bpp != 4) return Fail(error, "RLE4 compression needs 4 bits per pixel, found %u", bpp);
    if ((comp == kBiBitfields || comp == kBiAlphaBitfields) && bpp != 16 && bpp != 32)
        return Fail(error, "bit-field masks need 16 or 32 bits per pixel, found %u", bpp);

    out.width = int(h.width);
    out.height = int(height);
    out.bitsPerPixel = int(bpp);

    // The palette follows the headers; its length comes from the colour count
    // or the depth, and is shortened when the pixel offset says it is.
    const uint32_t bfOffBits = Get32(data + 10);
    const size_t paletteStart = afterHeader;
    const size_t entrySize = h.core ? 3 : 4;
    size_t entries = 0;
    if (bpp <= 8) {
        const size_t full = size_t(1) << bpp;
        entries = (!h.core && h.clrUsed && h.clrUsed < full) ? h.clrUsed : full;
        if (bfOffBits > paletteStart && bfOffBits < paletteStart + entries * entrySize)
            entries = (bfOffBits - paletteStart) / entrySize;
        entries = std::min(entries, (size - std::min(size, paletteStart)) / entrySize);
        out.palette.resize(entries);
        for (size_t i = 0; i < entries; ++i) {
            const uint8_t* e = data + paletteStart + i * entrySize;
            out.palette[i] = e[0] | (uint32_t(e[1]) << 8) | (uint32_t(e[2]) << 16);
        }
    } else if (!h.core && h.clrUsed && h.clrUsed <= 256) {
        // Deep pictures may carry an optimisation palette; it is skipped.
        entries = h.clrUsed;
    }
    const size_t computedOffset = paletteStart + entries * entrySize;

    const bool rle = comp == kBiRle4 || comp == kBiRle8;
    const size_t stride = ((size_t(out.width) * bpp + 31) / 32) * 4;
    // The last row may lack its padding; some writers drop it.
    const size_t lastRow = (size_t(out.width) * bpp + 7) / 8;
    const size_t needed = rle ? 2 : stride * size_t(height - 1) + lastRow;
    auto fits = [&](size_t offset) { return offset <= size && size - offset >= needed; };
    // Trust the pixel offset when it lies past the palette and leaves room
    // for the pixels; otherwise the pixels follow the palette.
    size_t offset = computedOffset;
    if (bfOffBits >= computedOffset && fits(bfOffBits)) offset = bfOffBits;
    // Some writers flag bit fields after a 40-byte header yet write no masks;
    // the pixel offset then points at the end of the header.
    bool masksMissing = false;
    if (!fits(offset) && h.headerSize == 40 && h.haveMasks && bfOffBits == 14 + 40 && fits(bfOffBits)) {
        offset = bfOffBits;
        masksMissing = true;
    }
    if (!fits(offset))
        return Fail(error, "pixel data at offset %zu: expected %zu bytes, found %zu", offset, needed,
                    size - std::min(size, offset));

    Target t{out, topDown};
    if (rle) {
        if (!DecodeRle(data, size, offset, h, t, error)) return false;
        FillPixelsFromIndices(out);
        return true;
    }

    const size_t count = size_t(out.width) * size_t(out.height);
    if (bpp <= 8) {
        out.indices.resize(count);
        const uint32_t mask = (1u << bpp) - 1;
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t* row = data + offset + size_t(r) * stride;
            uint8_t* dst = out.indices.data() + t.RowIndex(r);
            for (int x = 0; x < out.width; ++x) {
                const size_t bit = size_t(x) * bpp;
                dst[x] = uint8_t((row[bit / 8] >> (8 - bpp - bit % 8)) & mask);
            }
        }
        FillPixelsFromIndices(out);
        return true;
    }

    out.pixels.resize(count);
    if (bpp == 24) {
        for (int64_t r = 0; r < height; ++r) {
            const uint8_t* row = data + offset + size_t(r) * stride;
            uint32_t* dst = out.pixels.data() + t.RowIndex(r);
            for (int x = 0; x < out.width; ++x)
                dst[x] = row[3 * x] | (uint32_t(row[3 * x + 1]) << 8) | (uint32_t(row[3 * x + 2]) << 16);
        }
        return true;
    }

    // 16 and 32 bits: masks from the file, or the defaults 5-5-5 and 8-8-8.
    uint32_t masks[4] = {0, 0, 0, 0};
    if ((comp == kBiBitfields || comp == kBiAlphaBitfields) && !masksMissing) {
        std::copy(h.masks, h.masks + 4, masks);
        if (comp == kBiBitfields && h.headerSize == 40) masks[3] = 0;
    } else if (bpp == 16) {
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    } else {
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    }
    if (bpp == 16)
        for (uint32_t& m : masks) m &= 0xFFFF;
    const Channel red(masks[0]), green(masks[1]), blue(masks[2]), alpha(masks[3]);
    const bool hasAlpha = masks[3] != 0;
    for (int64_t r = 0; r < height; ++r) {
        const uint8_t* row = data + offset + size_t(r) * stride;
        uint32_t* dst = out.pixels.data() + t.RowIndex(r);
        for (int x = 0; x < out.width; ++x) {
            const uint32_t v = bpp == 16 ? Get16(row + 2 * x) : Get32(row + 4 * x);
            uint32_t c = (red.Get(v) << 16) | (green.Get(v) << 8) | blue.Get(v);
            if (hasAlpha) c |= alpha.Get(v) << 24;
            dst[x] = c;
        }
    }
    return true;
}

}  // namespace

bool Decode(const uint8_t* data, size_t size, Image& out, std::string* error) {
    out = Image{};
    Image image;
    if (!DecodeInto(data, data ? size : 0, image, error)) return false;
    out = std::move(image);
    return true;
}

bool Load(std::string_view winPath, Image& out, std::string* error) {
    std::vector<uint8_t> bytes;
    // A 16384x16384 picture at 32 bits is 1 GiB; nothing larger can be valid.
    if (!ReadFileBytes(winPath, bytes, size_t(1) << 30)) {
        if (error) *error = std::string("BMP: ") + std::string(winPath) + ": " + GetError();
        return false;
    }
    std::string reason;
    if (!Decode(bytes.data(), bytes.size(), out, &reason)) {
        if (error) *error = std::string(winPath) + ": " + reason;
        return false;
    }
    return true;
}

}  // namespace kl::bmp
