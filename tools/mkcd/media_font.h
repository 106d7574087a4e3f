// Raster fonts for the CD: glyphs rendered from a free outline font with
// FreeType at generation time, written as Windows FNT 2.0 resources inside a
// real NE ".fon" executable (MZ stub, NE header, resource table with
// RT_FONTDIR and RT_FONT, resident and non-resident name tables).
//
// Byte b of a font is the character TCVN3 gives it (media_tcvn3.h), so the
// programs' 8-bit texts draw without any translation.
//
// Also here: FreeType text for labels drawn into pictures (anti-aliased,
// UTF-8), used by the picture generators.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mkcd {

// Outline fonts of the fonts-dejavu-core package.
extern const char* const kSansPath;
extern const char* const kSansBoldPath;

struct RasterGlyph {
    int width = 0;              // advance and cell width in pixels
    std::vector<uint8_t> ink;   // height x width, row-major, 1 = ink
};

struct RasterFont {
    std::string face;           // "Glancer"
    int height = 0;             // cell height (dfPixHeight)
    int ascent = 0;             // baseline row from the cell's top
    int internalLeading = 0;
    int points = 0;
    int weight = 400;
    int firstChar = 0x20, lastChar = 0xFF;
    std::vector<RasterGlyph> glyphs;  // firstChar..lastChar
};

// Renders bytes 0x20..0xFF (TCVN3 order) monochrome from the outline font at
// the largest pixel size whose ASCII and Vietnamese glyphs fit the cell.
bool RenderRasterFont(const char* outlinePath, std::string_view face, int cellHeight, int weight,
                      RasterFont& out, std::string* error);

// One FNT 2.0 resource.
std::vector<uint8_t> EncodeFnt(const RasterFont& font);

// A .fon file holding one RT_FONT resource per font, in the given order.
std::vector<uint8_t> EncodeFon(const std::vector<RasterFont>& fonts, std::string_view moduleName);

// ---- anti-aliased labels -------------------------------------------------

class Canvas;

struct TextStyle {
    const char* outlinePath = nullptr;  // kSansPath when null
    int pixelSize = 14;
    uint32_t color = 0x000000;          // 0x00RRGGBB
};

// Width in pixels of a UTF-8 text.
int MeasureText(std::string_view utf8, const TextStyle& style);
// Draws a UTF-8 text with its baseline at y, starting at x.
void DrawText(Canvas& canvas, int x, int baselineY, std::string_view utf8, const TextStyle& style);
// Draws it centred horizontally in [left, left + width) and vertically
// around centreY.
void DrawTextCentred(Canvas& canvas, int left, int width, int centreY, std::string_view utf8, const TextStyle& style);

}  // namespace mkcd
