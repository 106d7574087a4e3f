// BMP writers: plain BITMAPINFOHEADER files, bottom-up, rows padded to four
// bytes.
#include "platform/core/bmp.h"

#include <algorithm>

namespace kl::bmp {
namespace {

// Builds complete BMP files in memory from pixels stored top row first. Each encoder works out its
// padded row stride, has Headers allocate the file buffer and fill in the header fields, then
// copies its rows in from the bottom up. The small byte writers store little-endian values at
// fixed offsets and never grow the buffer, so it has to be sized first.
void Put16(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    o[at] = v & 0xFF;
    o[at + 1] = (v >> 8) & 0xFF;
}
void Put32(std::vector<uint8_t>& o, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) o[at + i] = (v >> (8 * i)) & 0xFF;
}

// File and info headers for a bottom-up picture; returns the offset of the
// palette (or of the pixels when there is none).
std::vector<uint8_t> Headers(int width, int height, int bpp, uint32_t paletteEntries, size_t stride) {
    const uint32_t paletteBytes = paletteEntries * 4;
    const uint32_t offset = 14 + 40 + paletteBytes;
    const size_t imageBytes = stride * static_cast<size_t>(height);
    // The whole file is allocated at once and zeroed, so the compression field, the reserved
    // words, the row padding and the fourth byte of each palette entry need no writing later.
    std::vector<uint8_t> o(offset + imageBytes, 0);
    o[0] = 'B';
    o[1] = 'M';
    Put32(o, 2, static_cast<uint32_t>(o.size()));
    Put32(o, 10, offset);
    Put32(o, 14, 40);
    Put32(o, 18, static_cast<uint32_t>(width));
    Put32(o, 22, static_cast<uint32_t>(height));
    Put16(o, 26, 1);
    Put16(o, 28, static_cast<uint32_t>(bpp));
    Put32(o, 34, static_cast<uint32_t>(imageBytes));
    Put32(o, 38, 2835);  // 72 dpi
    Put32(o, 42, 2835);
    Put32(o, 46, paletteEntries);
    return o;
}

}  // namespace

std::vector<uint8_t> Encode24(int width, int height, const uint32_t* pixels) {
    // Rounds a row up to a multiple of four: width 5 gives 15 bytes, 15 + 3 = 18, and clearing the
    // low two bits leaves 16.
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> o = Headers(width, height, 24, 0, stride);
    for (int y = 0; y < height; ++y) {
        // Source row 0 lands last in the file: with height 3, y = 0 goes to file row 2. The 54 is
        // both headers, 14 + 40, with no palette after them.
        uint8_t* row = o.data() + 54 + stride * static_cast<size_t>(height - 1 - y);
        const uint32_t* src = pixels + static_cast<size_t>(y) * width;
        for (int x = 0; x < width; ++x) {
            row[x * 3 + 0] = src[x] & 0xFF;
            row[x * 3 + 1] = (src[x] >> 8) & 0xFF;
            row[x * 3 + 2] = (src[x] >> 16) & 0xFF;
        }
    }
    return o;
}

std::vector<uint8_t> Encode24FromBgr(int width, int height, const uint8_t* bgr) {
    const size_t stride = (static_cast<size_t>(width) * 3 + 3) & ~size_t(3);
    std::vector<uint8_t> o = Headers(width, height, 24, 0, stride);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = o.data() + 54 + stride * static_cast<size_t>(height - 1 - y);
        const uint8_t* src = bgr + static_cast<size_t>(y) * width * 3;
        // Source rows are tightly packed and already in file byte order, so only the padding
        // differs.
        std::copy(src, src + static_cast<size_t>(width) * 3, row);
    }
    return o;
}

std::vector<uint8_t> Encode8(int width, int height, const uint8_t* indices, const std::vector<uint32_t>& palette) {
    const size_t stride = (static_cast<size_t>(width) + 3) & ~size_t(3);
    // An 8-bit index reaches at most 256 colours, so further palette entries are dropped.
    const uint32_t entries = static_cast<uint32_t>(palette.size() > 256 ? 256 : palette.size());
    std::vector<uint8_t> o = Headers(width, height, 8, entries, stride);
    for (uint32_t i = 0; i < entries; ++i) {
        o[54 + i * 4 + 0] = palette[i] & 0xFF;
        o[54 + i * 4 + 1] = (palette[i] >> 8) & 0xFF;
        o[54 + i * 4 + 2] = (palette[i] >> 16) & 0xFF;
    }
    const size_t pixelsAt = 54 + entries * 4;
    for (int y = 0; y < height; ++y) {
        uint8_t* row = o.data() + pixelsAt + stride * static_cast<size_t>(height - 1 - y);
        std::copy(indices + static_cast<size_t>(y) * width, indices + static_cast<size_t>(y + 1) * width, row);
    }
    return o;
}

}  // namespace kl::bmp
