// Raster fonts as GDI draws them: one size of one face, with its metrics
// and every glyph pre-rendered as horizontal runs of set pixels, so that
// drawing a character is a few span fills. Shared by font.cpp (loading,
// matching, the registry) and text.cpp (measuring and drawing).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kl::gdi {

struct GlyphRun {
    int16_t y, x0, x1;  // cell row and [x0, x1) columns
};

struct Glyph {
    int advance = 0;
    int extent = 0;  // right end of the widest run (may pass the advance)
    std::vector<GlyphRun> runs;
};

struct FontFace {
    std::string name;
    int height = 0;  // cell height in pixels (tmHeight)
    int ascent = 0;
    int internalLeading = 0, externalLeading = 0;
    int avgWidth = 0, maxWidth = 0;
    int weight = 400;
    int charset = 0, pitchAndFamily = 0;
    bool italic = false, underline = false, strikeOut = false;
    uint8_t firstChar = 0, lastChar = 255, defaultChar = 0, breakChar = 32;
    // Indexed by byte: codes the font lacks hold its default character.
    std::array<Glyph, 256> glyphs;
};

// The compiled-in font (default_font.cpp).
std::shared_ptr<const FontFace> BuiltInFace();

// Reads every size of a .fon / .fnt file image; empty with a reason on
// failure. Exposed for the fuzzer.
std::vector<std::shared_ptr<const FontFace>> LoadFontFile(const uint8_t* data, size_t size, std::string& error);

}  // namespace kl::gdi
