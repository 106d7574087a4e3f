// The generated .fon files as FreeType (the platform's font reader) sees
// them: one face per size, the FNT header's metrics, and glyph widths and
// bitmaps equal to what was rendered.
#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include "tools/mkcd/media_font.h"
#include "tools/mkcd/media_tcvn3.h"

namespace {

struct FreeTypeLib {
    FT_Library lib = nullptr;
    FreeTypeLib() { FT_Init_FreeType(&lib); }
    ~FreeTypeLib() { FT_Done_FreeType(lib); }
};

mkcd::RasterFont Render(int height, int weight) {
    mkcd::RasterFont f;
    std::string error;
    EXPECT_TRUE(mkcd::RenderRasterFont(weight >= 700 ? mkcd::kSansBoldPath : mkcd::kSansPath, "Glancer", height, weight, f, &error))
        << error;
    return f;
}

TEST(Fon, FreeTypeReadsEverySizeWithItsMetricsAndGlyphs) {
    const std::vector<mkcd::RasterFont> fonts = {Render(13, 400), Render(16, 400), Render(18, 700)};
    const std::vector<uint8_t> fon = mkcd::EncodeFon(fonts, "Glancer");
    ASSERT_EQ(fon[0], 'M');
    FreeTypeLib ft;
    FT_Face probe = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(ft.lib, fon.data(), FT_Long(fon.size()), -1, &probe), 0);
    EXPECT_EQ(probe->num_faces, 3);
    FT_Done_Face(probe);

    for (size_t i = 0; i < fonts.size(); ++i) {
        SCOPED_TRACE(i);
        const mkcd::RasterFont& f = fonts[i];
        FT_Face face = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(ft.lib, fon.data(), FT_Long(fon.size()), FT_Long(i), &face), 0);
        EXPECT_STREQ(face->family_name, "Glancer");
        FT_WinFNT_HeaderRec h;
        ASSERT_EQ(FT_Get_WinFNT_Header(face, &h), 0);
        EXPECT_EQ(h.version, 0x200);
        EXPECT_EQ(h.pixel_height, f.height);
        EXPECT_EQ(h.ascent, f.ascent);
        EXPECT_EQ(h.weight, f.weight);
        EXPECT_EQ(h.charset, 0);
        EXPECT_EQ(h.first_char, 0x20);
        EXPECT_EQ(h.last_char, 0xFF);
        EXPECT_EQ(h.pitch_and_family & 1, 1);  // variable pitch
        ASSERT_EQ(face->num_fixed_sizes, 1);
        // The FNT charmap maps bytes; FreeType lists it without selecting it.
        ASSERT_EQ(face->num_charmaps, 1);
        ASSERT_EQ(FT_Set_Charmap(face, face->charmaps[0]), 0);
        EXPECT_EQ(face->available_sizes[0].height, f.height);

        // Every byte's glyph comes back with the rendered width and ink.
        for (int b = 0x20; b <= 0xFF; ++b) {
            const mkcd::RasterGlyph& g = f.glyphs[size_t(b - 0x20)];
            ASSERT_EQ(FT_Load_Char(face, FT_ULong(b), FT_LOAD_RENDER), 0) << b;
            const FT_Bitmap& bm = face->glyph->bitmap;
            ASSERT_EQ(int(face->glyph->advance.x >> 6), g.width) << b;
            ASSERT_EQ(int(bm.rows), f.height) << b;
            ASSERT_EQ(int(bm.width), g.width) << b;
            for (int y = 0; y < f.height; ++y)
                for (int x = 0; x < g.width; ++x) {
                    const int ink = (bm.buffer[y * bm.pitch + x / 8] >> (7 - x % 8)) & 1;
                    ASSERT_EQ(ink, g.ink[size_t(y) * g.width + x]) << "byte " << b << " at " << x << "," << y;
                }
        }
        FT_Done_Face(face);
    }
}

TEST(Fon, GlyphsFollowTcvn3AndFitTheCell) {
    const mkcd::RasterFont f = Render(13, 400);
    auto glyph = [&](int b) -> const mkcd::RasterGlyph& { return f.glyphs[size_t(b - 0x20)]; };
    auto inkRows = [&](int b) {
        int top = f.height, bottom = -1;
        const auto& g = glyph(b);
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < g.width; ++x)
                if (g.ink[size_t(y) * g.width + x]) top = std::min(top, y), bottom = std::max(bottom, y);
        return std::pair{top, bottom};
    };
    // "ấ" (0xCA) carries two marks above "a"; its ink starts higher than
    // plain "a" and it is still inside the cell, as is the "g" descender.
    EXPECT_LT(inkRows(0xCA).first, inkRows('a').first);
    EXPECT_GE(inkRows(0xCA).first, 0);
    EXPECT_GT(inkRows('g').second, inkRows('a').second);
    EXPECT_LT(inkRows('g').second, f.height);
    // Letters with marks keep the width of their base letter; a space has no ink.
    EXPECT_EQ(glyph(0xE1).width, glyph('o').width);  // ỏ
    EXPECT_GT(glyph('W').width, glyph('i').width);
    EXPECT_EQ(inkRows(' ').second, -1);
    // The line height the text view measures ("A") is the cell height.
    EXPECT_EQ(f.height, 13);
}

TEST(Fon, BoldIsHeavierThanRegular) {
    const mkcd::RasterFont regular = Render(18, 400), bold = Render(18, 700);
    auto inkCount = [](const mkcd::RasterFont& f, int b) {
        int n = 0;
        for (uint8_t v : f.glyphs[size_t(b - 0x20)].ink) n += v;
        return n;
    };
    EXPECT_GT(inkCount(bold, 'H'), inkCount(regular, 'H'));
}

}  // namespace
