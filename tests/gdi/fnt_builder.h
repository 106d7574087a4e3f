// Builds small Windows raster font files for the tests: a FNT version 2
// font from glyph pictures, and a minimal NE executable (.fon) holding
// several of them as FONT resources.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fnt {

struct Glyph {
    int width = 0;
    std::vector<std::string> rows;  // '#' is a set pixel; missing rows are blank
};

struct Font {
    std::string face = "TestFace";
    int height = 10, ascent = 8, internalLeading = 2, externalLeading = 0;
    int weight = 400;
    int firstChar = 32;
    int defaultChar = 0;  // relative to firstChar
    std::vector<Glyph> glyphs;  // firstChar onwards
};

inline void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
inline void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

inline std::vector<uint8_t> BuildFnt(const Font& f) {
    const size_t n = f.glyphs.size();
    const size_t headerSize = 118, tableSize = (n + 1) * 4;
    const size_t faceAt = headerSize + tableSize;
    const size_t bitsAt = faceAt + f.face.size() + 1;
    std::vector<uint8_t> b(bitsAt, 0);
    // Glyph bitmaps: columns of eight pixels, each column all rows deep.
    std::vector<uint32_t> offsets;
    int maxWidth = 0, sumWidth = 0;
    for (const Glyph& g : f.glyphs) {
        offsets.push_back(uint32_t(b.size()));
        maxWidth = std::max(maxWidth, g.width);
        sumWidth += g.width;
        const int columns = (g.width + 7) / 8;
        for (int c = 0; c < columns; ++c)
            for (int y = 0; y < f.height; ++y) {
                uint8_t byte = 0;
                for (int bit = 0; bit < 8; ++bit) {
                    const int x = c * 8 + bit;
                    if (y < int(g.rows.size()) && x < int(g.rows[y].size()) && g.rows[y][x] == '#')
                        byte |= uint8_t(0x80 >> bit);
                }
                b.push_back(byte);
            }
    }
    // The sentinel entry after the last glyph.
    offsets.push_back(uint32_t(b.size()));
    b.push_back(0);
    Put16(b, 0, 0x200);
    Put32(b, 2, uint32_t(b.size()));
    std::string copyright = "test font";
    std::copy(copyright.begin(), copyright.end(), b.begin() + 6);
    Put16(b, 66, 0);  // raster
    Put16(b, 68, 10);
    Put16(b, 70, 96);
    Put16(b, 72, 96);
    Put16(b, 74, uint32_t(f.ascent));
    Put16(b, 76, uint32_t(f.internalLeading));
    Put16(b, 78, uint32_t(f.externalLeading));
    Put16(b, 83, uint32_t(f.weight));
    b[85] = 0;  // ANSI
    Put16(b, 86, 0);
    Put16(b, 88, uint32_t(f.height));
    b[90] = 0x21;  // variable pitch, swiss
    Put16(b, 91, n ? uint32_t(sumWidth / int(n)) : 0);
    Put16(b, 93, uint32_t(maxWidth));
    b[95] = uint8_t(f.firstChar);
    b[96] = uint8_t(f.firstChar + int(n) - 1);
    b[97] = uint8_t(f.defaultChar);
    b[98] = 0;
    Put16(b, 99, uint32_t((maxWidth + 7) / 8 * 8 / 8 * f.height));
    Put32(b, 101, 0);
    Put32(b, 105, uint32_t(faceAt));
    Put32(b, 109, 0);
    Put32(b, 113, uint32_t(bitsAt));
    for (size_t i = 0; i <= n; ++i) {
        Put16(b, headerSize + i * 4, i < n ? uint32_t(f.glyphs[i].width) : 0);
        Put16(b, headerSize + i * 4 + 2, offsets[i]);
    }
    std::copy(f.face.begin(), f.face.end(), b.begin() + faceAt);
    return b;
}

// A .fon: an MZ stub, an NE header and a resource table of FONT entries.
inline std::vector<uint8_t> WrapNe(const std::vector<std::vector<uint8_t>>& fonts) {
    const int shift = 4;
    const size_t ne = 64, res = ne + 64;
    const size_t resSize = 2 + 8 + 12 * fonts.size() + 2;
    // Each font starts on a 16-byte boundary after the tables.
    std::vector<size_t> at;
    size_t end = res + resSize + 2;
    for (const auto& f : fonts) {
        end = (end + 15) & ~size_t(15);
        at.push_back(end);
        end += f.size();
    }
    std::vector<uint8_t> b((end + 15) & ~size_t(15), 0);
    b[0] = 'M';
    b[1] = 'Z';
    Put32(b, 0x3C, uint32_t(ne));
    b[ne] = 'N';
    b[ne + 1] = 'E';
    Put16(b, ne + 0x24, uint32_t(res - ne));
    Put16(b, ne + 0x26, uint32_t(res - ne + resSize));  // an empty name table follows
    Put16(b, res, shift);
    Put16(b, res + 2, 0x8008);
    Put16(b, res + 4, uint32_t(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        const size_t entry = res + 10 + 12 * i;
        Put16(b, entry, uint32_t(at[i] >> shift));
        Put16(b, entry + 2, uint32_t((fonts[i].size() + 15) >> shift));
        Put16(b, entry + 4, 0x1C30);
        Put16(b, entry + 6, uint32_t(0x8001 + i));
        std::copy(fonts[i].begin(), fonts[i].end(), b.begin() + std::ptrdiff_t(at[i]));
    }
    return b;
}

// Glyph c of width 2 + c % 4 fills its top `rows` rows except its last
// column: a block whose place and size the tests can check.
inline Font BlockFont(const std::string& face, int height, int ascent, int weight = 400, int first = 32,
                      int last = 255) {
    Font f;
    f.face = face;
    f.height = height;
    f.ascent = ascent;
    f.internalLeading = 2;
    f.weight = weight;
    f.firstChar = first;
    for (int c = first; c <= last; ++c) {
        Glyph g;
        g.width = 2 + c % 4;
        for (int y = 0; y < ascent; ++y) g.rows.push_back(std::string(size_t(g.width - 1), '#'));
        f.glyphs.push_back(g);
    }
    return f;
}

}  // namespace fnt
