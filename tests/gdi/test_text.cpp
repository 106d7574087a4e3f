// Raster fonts and text: font files added and matched as GDI does, text
// drawn at known places and widths with a font built by the test, DrawText
// layout, the built-in font, and corrupt font files.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/gdi/gdi.h"
#include "tests/gdi/canvas.h"
#include "tests/gdi/fnt_builder.h"

namespace fs = std::filesystem;

namespace {

// Builds small raster fonts in memory, writes them to a scratch folder and adds them once for the
// suite, then checks what the GDI calls measure and draw with them. Expected pictures come from
// the block-glyph rule alone: Blocks paints them from character widths, and they are compared with
// the pixels of a Canvas. Added fonts stay in the process-wide font table, so tests that need
// other fonts add them under names of their own. Fonts are deselected before they are deleted,
// because GDI does not delete a font that a DC still holds.
constexpr uint32_t kWhite = 0xFFFFFF, kGrey = 0x808080;

// The folder is made on the first call and kept for the rest of the run. The process id in its
// name keeps two runs at the same time from overwriting each other's fonts.
fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kl_text_test_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The stream is a temporary, so it is flushed and closed at the end of the statement. The font is
// complete on disk before a following AddFontResource opens it.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Block fonts (see BlockFont): glyph c is 2 + c % 4 wide and fills its top
// `ascent` rows except its last column.
int BlockWidth(uint8_t c) { return 2 + c % 4; }

// The fixture adds the fonts once for the suite, and its tests share them. A test may select or
// delete its own HFONTs, but must not remove test.fnt or multi.fon.
class Text : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Written as Test.FNT but added below as test.fnt, so the file must be found without
        // regard to case even on a case-sensitive file system.
        WriteFile(Scratch() / "Test.FNT", fnt::BuildFnt(fnt::BlockFont("TestFace", 10, 8)));
        // One .fon holding three sizes of one face: cells of 7, 13 and 16 rows, the last with
        // weight 700. Adding it must return 3, the number of fonts rather than of files.
        WriteFile(Scratch() / "multi.fon",
                  fnt::WrapNe({fnt::BuildFnt(fnt::BlockFont("Multi", 7, 6)), fnt::BuildFnt(fnt::BlockFont("Multi", 13, 10)),
                               fnt::BuildFnt(fnt::BlockFont("Multi", 16, 13, 700))}));
        ASSERT_EQ(AddFontResource((Scratch() / "test.fnt").c_str()), 1);
        ASSERT_EQ(AddFontResource((Scratch() / "multi.fon").c_str()), 3);
    }

    // Blocks of text drawn at cell corner (x, y) with the given advance extra.
    static std::vector<uint32_t> Blocks(int w, int h, const std::string& text, int x, int y, int rows, uint32_t ink,
                                        int extra = 0, int thicken = 0) {
        // Starts black and w x h in size, so it can be compared with a whole canvas of the same
        // size.
        std::vector<uint32_t> px(size_t(w) * h, 0);
        for (char ch : text) {
            const int gw = BlockWidth(uint8_t(ch));
            // Ink stops one column short of the glyph's width, and thicken gives that column back
            // for bold. "AB" at x = 2 inks columns 2-3 for A, then 5-7 for B, which starts at 2 +
            // 3. Pixels outside the picture are dropped rather than wrapped into the next row.
            for (int yy = y; yy < y + rows; ++yy)
                for (int xx = x; xx < x + gw - 1 + thicken; ++xx)
                    if (xx >= 0 && xx < w && yy >= 0 && yy < h) px[size_t(yy) * w + xx] = ink;
            // The pen moves by the full width, blank column included. Synthetic bold passes extra
            // = 1, since each advance grows by one.
            x += gw + extra;
        }
        return px;
    }
};

}  // namespace

TEST_F(Text, AddingAndRemovingFontFiles) {
    EXPECT_EQ(AddFontResource((Scratch() / "TEST.fnt").c_str()), 1);  // again, any case: nothing new
    EXPECT_EQ(AddFontResource((Scratch() / "missing.fon").c_str()), 0);
    // A face of its own, so that removing it cannot disturb the fonts the other tests share.
    WriteFile(Scratch() / "gone.fnt", fnt::BuildFnt(fnt::BlockFont("Gone", 10, 8)));
    ASSERT_EQ(AddFontResource((Scratch() / "gone.fnt").c_str()), 1);
    // Must be created while the file is still added: this handle checks that a face already
    // matched outlives the removal, while the one created afterwards has to fall back.
    HFONT before = CreateFont(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Gone");
    EXPECT_TRUE(RemoveFontResource((Scratch() / "gone.fnt").c_str()));
    // The file was added once, so the first removal uses it up and a second finds nothing.
    EXPECT_FALSE(RemoveFontResource((Scratch() / "gone.fnt").c_str()));
    HFONT after = CreateFont(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Gone");
    Canvas c(4, 4);
    TEXTMETRIC tm{};
    SelectObject(c.dc, before);
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.tmHeight, 10);  // a font made before the removal keeps its face
    SelectObject(c.dc, after);
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.tmHeight, 12);  // the built-in font
    // Puts a stock font in the DC so that neither created font is selected when it is deleted.
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(before);
    DeleteObject(after);
}

// Face names match without regard to case; the nearest size wins (cell
// height when positive, character height when negative); a weight of 600
// or more emboldens a face that is not bold.
TEST_F(Text, CreateFontMatchesLikeRasterFonts) {
    // cell is the tmHeight expected, which tells which of the three sizes was picked. maxWidth is
    // normally 5, the largest value of BlockWidth (2 + 3).
    struct Case {
        const char* face;
        int height, weight;
        int cell;
        LONG maxWidth;  // overstrike adds one
    };
    // Height 14 is 1 away from 13 and 2 from 16, so 13 wins; 100 gets the 16-row font unscaled.
    // Size outranks weight: 13 at weight 700 takes the regular 13-row font and emboldens it to
    // width 6, not the real bold of 16 rows. That bold stays 5 wide at 700, as it needs no
    // overstrike. An unknown face still gives a font, the built-in one with 12 rows.
    const Case cases[] = {
        {"Multi", 13, 400, 13, 5},  {"multi", 14, 400, 13, 5}, {"MULTI", -11, 400, 13, 5},
        {"Multi", 0, 0, 13, 5},     {"Multi", 7, 400, 7, 5},   {"Multi", 100, 400, 16, 5},
        {"Multi", 16, 700, 16, 5},  {"Multi", 13, 700, 13, 6}, {"Multi", 8, 100, 7, 5},
        {"Nowhere", 13, 400, 12, 6}, {"", 13, 400, 12, 6},
    };
    Canvas c(4, 4);
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.face) + " " + std::to_string(k.height) + " " + std::to_string(k.weight));
        HFONT f = CreateFont(k.height, 0, 0, 0, k.weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, k.face);
        ASSERT_NE(f, nullptr);
        // The canvas serves all cases, so the previous font is kept and put back before this one
        // is deleted.
        HGDIOBJ old = SelectObject(c.dc, f);
        TEXTMETRIC tm{};
        ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
        EXPECT_EQ(tm.tmHeight, k.cell);
        EXPECT_EQ(tm.tmMaxCharWidth, k.maxWidth);
        SelectObject(c.dc, old);
        DeleteObject(f);
    }
}

TEST_F(Text, TextOutPlacesGlyphsAtKnownPositions) {
    HFONT font = CreateFont(10, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "TestFace");
    HFONT bold = CreateFont(10, 0, 0, 0, FW_BOLD, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "TestFace");
    const std::string ab = "AB";  // widths 3 and 4
    // want is the full 16 x 12 picture, including the pixels that must stay black.
    struct Case {
        const char* name;
        HFONT font;
        UINT align;
        int mode;
        int x, y;
        std::vector<uint32_t> want;
    };
    // "AB" is 3 + 4 = 7 wide in a cell of 10 rows with ascent 8. Centred on 8 it starts at 8 - 7 /
    // 2 = 5, and right-aligned to 16 it starts at 9. A baseline at 9 puts the cell top at 9 - 8 =
    // 1, and a bottom at 12 puts it at 2. Bold widens each advance and each glyph's ink by one
    // column.
    std::vector<Case> cases = {
        {"left top", font, TA_LEFT | TA_TOP, TRANSPARENT, 2, 1, Blocks(16, 12, ab, 2, 1, 8, kWhite)},
        {"centre", font, TA_CENTER | TA_TOP, TRANSPARENT, 8, 0, Blocks(16, 12, ab, 5, 0, 8, kWhite)},
        {"right", font, TA_RIGHT | TA_TOP, TRANSPARENT, 16, 0, Blocks(16, 12, ab, 9, 0, 8, kWhite)},
        {"baseline", font, TA_LEFT | TA_BASELINE, TRANSPARENT, 0, 9, Blocks(16, 12, ab, 0, 1, 8, kWhite)},
        {"bottom", font, TA_LEFT | TA_BOTTOM, TRANSPARENT, 0, 12, Blocks(16, 12, ab, 0, 2, 8, kWhite)},
        {"bold", bold, TA_LEFT | TA_TOP, TRANSPARENT, 0, 0, Blocks(16, 12, ab, 0, 0, 8, kWhite, 1, 1)},
    };
    // Opaque text fills its cells with the background colour first.
    std::vector<uint32_t> opaque = Blocks(16, 12, ab, 1, 1, 8, kWhite);
    for (int y = 1; y < 11; ++y)
        for (int x = 1; x < 8; ++x)
            if (opaque[size_t(y) * 16 + x] == 0) opaque[size_t(y) * 16 + x] = kGrey;
    cases.push_back({"opaque", font, TA_LEFT | TA_TOP, OPAQUE, 1, 1, opaque});
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A new canvas for each case, so no pixels or DC settings carry over from the one before.
        Canvas c(16, 12);
        HGDIOBJ old = SelectObject(c.dc, k.font);
        SetTextColor(c.dc, RGB(255, 255, 255));
        SetBkColor(c.dc, RGB(128, 128, 128));
        SetBkMode(c.dc, k.mode);
        SetTextAlign(c.dc, k.align);
        EXPECT_TRUE(TextOut(c.dc, k.x, k.y, ab.data(), int(ab.size())));
        EXPECT_PICTURE(c, k.want);
        SelectObject(c.dc, old);
    }
    DeleteObject(font);
    DeleteObject(bold);
}

// ExtTextOut: an opaque rectangle, clipping to it, and given advances.
TEST_F(Text, ExtTextOut) {
    HFONT font = CreateFont(10, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "TestFace");
    Canvas c(16, 12);
    SelectObject(c.dc, font);
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkColor(c.dc, RGB(128, 128, 128));
    // Text mode is transparent, so the grey expected below can come only from ETO_OPAQUE filling
    // the rectangle.
    SetBkMode(c.dc, TRANSPARENT);
    // Glyph ink would cover rows 1-8; the rectangle ends at row 6, so with ETO_CLIPPED only rows
    // 1-5 show.
    const RECT r{0, 0, 16, 6};
    // These advances replace the font's own widths of 3 and 4: B starts at 1 + 6 = 7 instead of 4.
    // The second one only moves the pen past the end.
    const INT dx[2] = {6, 6};
    EXPECT_TRUE(ExtTextOut(c.dc, 1, 1, ETO_OPAQUE | ETO_CLIPPED, &r, "AB", 2, dx));
    std::vector<uint32_t> want(16 * 12, 0);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 16; ++x) want[size_t(y) * 16 + x] = kGrey;
    for (int y = 1; y < 6; ++y) {
        for (int x = 1; x < 3; ++x) want[size_t(y) * 16 + x] = kWhite;  // A: 2 columns
        for (int x = 7; x < 10; ++x) want[size_t(y) * 16 + x] = kWhite;  // B: 3 columns, 6 further on
    }
    EXPECT_PICTURE(c, want);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// Each byte draws the font's own glyph for that code (no re-encoding);
// codes outside the font draw its default character.
TEST_F(Text, MeasuresByteForByte) {
    // This font covers codes 48 to 255, so it has glyphs of its own for bytes above 127 and none
    // for the low codes measured below.
    WriteFile(Scratch() / "high.fnt", fnt::BuildFnt(fnt::BlockFont("High", 10, 8, 400, 48, 255)));
    ASSERT_EQ(AddFontResource((Scratch() / "high.fnt").c_str()), 1);
    HFONT font = CreateFont(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "High");
    HFONT bold = CreateFont(10, 0, 0, 0, FW_BOLD, 0, 0, 0, 0, 0, 0, 0, 0, "High");
    Canvas c(64, 12);
    SelectObject(c.dc, font);
    // All three bytes are above 127 and so negative where char is signed. They must be taken as
    // unsigned codes to reach the right glyphs.
    const char tcvn[] = "\xE1\xB5\xAE";  // widths 3, 3, 4
    SIZE size{};
    ASSERT_TRUE(GetTextExtentPoint32(c.dc, tcvn, 3, &size));
    EXPECT_EQ(size.cx, BlockWidth(0xE1) + BlockWidth(0xB5) + BlockWidth(0xAE));
    EXPECT_EQ(size.cy, 10);
    // Both ends of a character range count, so 0x10 to 0x12 fills all three entries.
    int widths[3] = {};
    ASSERT_TRUE(GetCharWidth(c.dc, 0x10, 0x12, widths));
    EXPECT_EQ(widths[0], BlockWidth(48));  // below the first character: the default one
    ASSERT_TRUE(GetCharWidth32(c.dc, 0xE0, 0xE2, widths));
    EXPECT_EQ(widths[1], BlockWidth(0xE1));
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    TextOut(c.dc, 0, 0, tcvn, 3);
    EXPECT_PICTURE(c, Blocks(64, 12, tcvn, 0, 0, 8, kWhite));
    SelectObject(c.dc, bold);
    GetTextExtentPoint32(c.dc, tcvn, 3, &size);
    // Emboldening adds one pixel per character, not one per string: 3 + 3 + 4 + 3 = 13.
    EXPECT_EQ(size.cx, BlockWidth(0xE1) + BlockWidth(0xB5) + BlockWidth(0xAE) + 3);
    TEXTMETRIC tm{};
    // Bold is still selected here. Emboldening leaves the vertical metrics alone (ascent 8 +
    // descent 2 = cell 10), while tmWeight reports the bold weight and not the 400 stored in the
    // font.
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.tmAscent, 8);
    EXPECT_EQ(tm.tmDescent, 2);
    EXPECT_EQ(tm.tmInternalLeading, 2);
    EXPECT_EQ(tm.tmFirstChar, 48);
    EXPECT_EQ(tm.tmWeight, FW_BOLD);
    char face[32] = {};
    // The count returned leaves out the terminating null: 4 for "High".
    EXPECT_EQ(GetTextFace(c.dc, sizeof face, face), 4);
    EXPECT_STREQ(face, "High");
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
    DeleteObject(bold);
}

TEST_F(Text, DrawTextLayout) {
    HFONT font = CreateFont(10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "TestFace");
    // A = 3, B = 4, space = 2, & = 4 pixels wide.
    struct Case {
        const char* name;
        const char* text;
        RECT rect;
        UINT format;
        int height;       // returned
        RECT calc;        // DT_CALCRECT result
        std::vector<std::pair<std::string, POINT>> blocks;  // pieces expected at cell corners
        std::vector<RECT> underlines;
    };
    // Centred text starts at (30 - 7) / 2 = 11 and 5 rows down. The height returned runs from the
    // rectangle's top to the text's bottom, hence 15 there and 20 for bottom alignment. In the
    // word break case "AA AA" takes 6 + 2 + 6 = 14 of 15 pixels, so the third word moves down a
    // line. A CR LF pair is one line end, not two. The prefix & takes no width and underlines A
    // across its 3-pixel cell in row 8, just below the ascent.
    const std::vector<Case> cases = {
        {"left", "AB", {1, 1, 30, 20}, DT_LEFT, 10, {1, 1, 8, 11}, {{"AB", {1, 1}}}, {}},
        {"centre", "AB", {0, 0, 30, 20}, DT_CENTER | DT_VCENTER | DT_SINGLELINE, 15, {0, 0, 7, 10}, {{"AB", {11, 5}}}, {}},
        {"right bottom", "AB", {0, 0, 30, 20}, DT_RIGHT | DT_BOTTOM | DT_SINGLELINE, 20, {0, 0, 7, 10}, {{"AB", {23, 10}}}, {}},
        {"word break", "AA AA AA", {0, 0, 15, 30}, DT_WORDBREAK, 20, {0, 0, 14, 20},
         {{"AA AA", {0, 0}}, {"AA", {0, 10}}}, {}},
        {"line ends", "A\r\nB\nA", {0, 0, 30, 30}, DT_LEFT, 30, {0, 0, 4, 30},
         {{"A", {0, 0}}, {"B", {0, 10}}, {"A", {0, 20}}}, {}},
        {"prefix", "&AB", {0, 0, 30, 20}, DT_LEFT, 10, {0, 0, 7, 10}, {{"AB", {0, 0}}}, {{0, 8, 3, 9}}},
        {"no prefix", "&A", {0, 0, 30, 20}, DT_NOPREFIX, 10, {0, 0, 7, 10}, {{"&A", {0, 0}}}, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Canvas c(30, 30);
        SelectObject(c.dc, font);
        SetTextColor(c.dc, RGB(255, 255, 255));
        SetBkMode(c.dc, TRANSPARENT);
        // DrawText takes a writable rectangle, so each call gets its own copy and the table stays
        // as it is.
        RECT r = k.rect;
        EXPECT_EQ(DrawText(c.dc, k.text, -1, &r, k.format), k.height);
        std::vector<uint32_t> want(900, 0);
        for (const auto& [piece, at] : k.blocks) {
            const auto b = Blocks(30, 30, piece, at.x, at.y, 8, kWhite);
            // Each piece is painted on its own black picture, so OR-ing them joins the lines
            // without erasing any.
            for (size_t i = 0; i < want.size(); ++i) want[i] |= b[i];
        }
        for (const RECT& u : k.underlines)
            for (int y = u.top; y < u.bottom; ++y)
                for (int x = u.left; x < u.right; ++x) want[size_t(y) * 30 + x] = kWhite;
        EXPECT_PICTURE(c, want);
        RECT calc = k.rect;
        // DT_CALCRECT only measures: it moves the right and bottom edges to fit the text, so those
        // two are compared.
        DrawText(c.dc, k.text, -1, &calc, k.format | DT_CALCRECT);
        EXPECT_EQ(calc.right, k.calc.right);
        EXPECT_EQ(calc.bottom, k.calc.bottom);
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    }
    // Clipped to the rectangle unless DT_NOCLIP.
    Canvas c(12, 10);
    SelectObject(c.dc, font);
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    // Four columns wide: all of A and only the first ink column of B, which inks columns 3-5, fit
    // inside.
    RECT r{0, 0, 4, 10};
    DrawText(c.dc, "AB", 2, &r, DT_LEFT);
    std::vector<uint32_t> clipped = Blocks(12, 10, "AB", 0, 0, 8, kWhite);
    for (int y = 0; y < 10; ++y)
        for (int x = 4; x < 12; ++x) clipped[size_t(y) * 12 + x] = 0;
    EXPECT_PICTURE(c, clipped);
    // Draws over the clipped text without clearing. Columns 4 and 5 appear only if the clip of the
    // call before is gone from the DC.
    DrawText(c.dc, "AB", 2, &r, DT_LEFT | DT_NOCLIP);
    EXPECT_PICTURE(c, Blocks(12, 10, "AB", 0, 0, 8, kWhite));
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(font);
}

// DCs that select no font, and the stock fonts, use the built-in font.
TEST_F(Text, BuiltInFont) {
    // No font is selected before the first measurements, so they show what a new DC starts with.
    Canvas c(80, 14);
    TEXTMETRIC tm{};
    ASSERT_TRUE(GetTextMetrics(c.dc, &tm));
    EXPECT_EQ(tm.tmHeight, 12);
    EXPECT_EQ(tm.tmAscent, 9);
    SIZE size{};
    GetTextExtentPoint32(c.dc, "Loading...", 10, &size);
    // Ten characters at 6 pixels each; the dots are as wide as the letters.
    EXPECT_EQ(size.cx, 60);
    EXPECT_EQ(size.cy, 12);
    SetTextColor(c.dc, RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    TextOut(c.dc, 1, 1, "Il", 2);
    // "I": a bar three wide at top and bottom of the body, one wide between.
    EXPECT_EQ(c.At(2, 3), kWhite);
    EXPECT_EQ(c.At(3, 3), kWhite);
    EXPECT_EQ(c.At(1, 3), 0u);
    EXPECT_EQ(c.At(3, 6), kWhite);
    EXPECT_EQ(c.At(2, 6), 0u);
    // Two cells of 6 x 12 from (1, 1) end before column 13 and row 13, and no ink may fall outside
    // them. The count guards against a blank picture, which would pass that check.
    int ink = 0;
    for (int y = 0; y < 14; ++y)
        for (int x = 0; x < 80; ++x)
            if (c.At(x, y)) {
                ++ink;
                EXPECT_TRUE(x >= 1 && x < 13 && y >= 1 && y < 13) << x << "," << y;
            }
    EXPECT_GT(ink, 10);
    SelectObject(c.dc, GetStockObject(DEFAULT_GUI_FONT));
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.tmHeight, 12);
}

// Corrupt font files are refused, and fonts asking for their faces fall
// back to the built-in font.
TEST_F(Text, CorruptFontFilesAreRefused) {
    const fs::path dir = fs::path(KL_SOURCE_DIR) / "tests/gdi/corrupt_font";
    int seen = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        EXPECT_EQ(AddFontResource(e.path().c_str()), 0);
        ++seen;
    }
    // Without this an empty folder would pass, as the loop would check nothing.
    EXPECT_GT(seen, 5);
    // Asks for 6 rows, so a tmHeight of 12 shows that the built-in font answered and not a face
    // from a refused file.
    HFONT f = CreateFont(6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, "Tiny");
    Canvas c(4, 4);
    SelectObject(c.dc, f);
    TEXTMETRIC tm{};
    GetTextMetrics(c.dc, &tm);
    EXPECT_EQ(tm.tmHeight, 12);
    SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
    DeleteObject(f);
}
