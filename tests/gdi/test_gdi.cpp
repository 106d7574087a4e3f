// Device contexts, colour conversion, blits and raster operations,
// stretching, shapes, clipping and the object rules, each checked against
// exact expected pixels.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/backend/display.h"
#include "platform/core/bmp.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"
#include "tests/gdi/canvas.h"

namespace fs = std::filesystem;

namespace {

// Exercises the GDI layer by drawing tiny pictures and comparing the pixels, raw bytes or return
// codes with values worked out by hand. Tests build a Canvas or RawTarget, select pens, brushes,
// bitmaps or palettes into its DC, draw, and then read the memory directly, so a wrong conversion
// cannot hide behind a matching one in GetPixel. Many are tables of cases run in a loop, with
// SCOPED_TRACE naming the one that failed. Selected objects are swapped back out before they are
// deleted, because a DC still refers to them. The screen mode is shared by the whole process, so
// the device test ends by setting 640x480 at 16 bits.
constexpr uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF, kBlack = 0;

// The static is initialised on the first call, so the folder is created once and later calls
// return the same path. The process id in the name keeps test runs that go on side by side apart.
fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kl_gdi_test_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

// The stream is a temporary that closes at the end of the statement, so the bytes are flushed
// before a caller loads the file by name. An existing file is overwritten.
void WriteFile(const fs::path& p, const std::vector<uint8_t>& b) {
    std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

}  // namespace

// SetPixel converts to the target's format and GetPixel reads it back as
// the format can hold it.
TEST(GdiColour, SetAndGetPixelInEveryFormat) {
    // Palette entries are 0x00RRGGBB, the reverse byte order of the COLORREF values in the cases
    // below, so entry 1 here is the same red as RGB(255, 0, 0).
    const std::vector<uint32_t> pal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080};
    struct Case {
        const char* name;
        int bits;
        COLORREF in, out;  // COLORREF values (0x00BBGGRR)
        uint32_t raw;
    };
    // The 16-bit truncation case keeps 5, 6 and 5 bits: 0x87, 0x43, 0x21 become 16, 16, 4, which
    // pack to 0x8204. Reading back repeats the top bits in the low ones, so 16 of 5 bits gives
    // 0x84 and 16 of 6 bits gives 0x41. That is why full white survives the round trip as 255 and
    // not 248.
    const Case cases[] = {
        {"32 exact", 32, RGB(12, 34, 56), RGB(12, 34, 56), 0x0C2238},
        {"24 exact", 24, RGB(200, 100, 50), RGB(200, 100, 50), 0xC86432},
        {"16 white", 16, RGB(255, 255, 255), RGB(255, 255, 255), 0xFFFF},
        {"16 truncates", 16, RGB(0x87, 0x43, 0x21), RGB(0x84, 0x41, 0x21), 0x8204},
        {"15 red", 15, RGB(255, 0, 0), RGB(255, 0, 0), 0x7C00},
        {"8 nearest", 8, RGB(250, 10, 10), RGB(255, 0, 0), 1},
        {"8 grey", 8, RGB(120, 130, 125), RGB(128, 128, 128), 5},
        {"8 palette index", 8, PALETTEINDEX(3), RGB(0, 0, 255), 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawTarget t(4, 2, c.bits, c.bits == 8 ? pal : std::vector<uint32_t>{});
        EXPECT_EQ(SetPixel(t.dc, 1, 1, c.in), c.out);
        EXPECT_EQ(GetPixel(t.dc, 1, 1), c.out);
        // Pixel (1, 1) starts one pitch plus one pixel into the memory. The pitch is used and not
        // the width, since rows are padded to four bytes.
        const uint8_t* p = t.memory.data() + t.target.pitch + t.target.format.BytesPerPixel();
        uint32_t raw = 0;
        // Joins the pixel's bytes lowest first, so the 24-bit case stored as 0x32, 0x64, 0xC8
        // reads as 0xC86432.
        for (int i = 0; i < t.target.format.BytesPerPixel(); ++i) raw |= uint32_t(p[i]) << (8 * i);
        EXPECT_EQ(raw, c.raw);
        // Column 4 is one past the last column of a picture 4 wide, the nearest coordinate that
        // must be refused.
        EXPECT_EQ(GetPixel(t.dc, 4, 0), CLR_INVALID);
        EXPECT_EQ(SetPixel(t.dc, -1, 0, 0), CLR_INVALID);
    }
}

// An 8-bit target without colours of its own matches against the palette
// selected into its DC.
TEST(GdiColour, SelectedPaletteOnAnIndexedTarget) {
    RawTarget t(2, 1, 8);
    struct {
        // LOGPALETTE declares room for one entry; the array placed right behind it supplies the
        // other two, so the three entries counted in palNumEntries lie in one run of memory.
        LOGPALETTE head;
        PALETTEENTRY more[2];
    } lp{};
    lp.head.palVersion = 0x300;
    lp.head.palNumEntries = 3;
    lp.head.palPalEntry[0] = PALETTEENTRY{10, 10, 10, 0};
    lp.more[0] = PALETTEENTRY{200, 0, 0, 0};
    lp.more[1] = PALETTEENTRY{0, 0, 200, 0};
    HPALETTE pal = CreatePalette(&lp.head);
    ASSERT_NE(pal, nullptr);
    // Entry 2 wins on squared distance: (0, 0, 200) is 100 + 400 = 500 away, while the dark grey
    // entry is about 29000 away because of its blue.
    EXPECT_EQ(GetNearestPaletteIndex(pal, RGB(0, 10, 180)), 2u);
    HPALETTE old = SelectPalette(t.dc, pal, FALSE);
    EXPECT_NE(old, nullptr);
    EXPECT_EQ(RealizePalette(t.dc), 3u);
    EXPECT_EQ(SetPixel(t.dc, 1, 0, RGB(250, 20, 20)), RGB(200, 0, 0));
    EXPECT_EQ(t.memory[1], 1);
    PALETTEENTRY e[3];
    // Five entries are asked for from index 1, but just entries 1 and 2 exist, so the count is cut
    // to 2 and e[1] is palette entry 2.
    EXPECT_EQ(GetPaletteEntries(pal, 1, 5, e), 2u);
    EXPECT_EQ(e[1].peBlue, 200);
    // The old palette goes back first so that the DC no longer uses the one about to be deleted.
    SelectPalette(t.dc, old, FALSE);
    EXPECT_TRUE(DeleteObject(pal));
}

// Every raster operation the programs use, on one destination pixel.
TEST(GdiBlit, RasterOperations) {
    // The source works out to 0x1D3B59. Its bits overlap partly with the destination and the
    // pattern, so operations that mix them differently give different results; SRCAND, for one,
    // gives 0x003B11.
    const uint32_t src = 0x0F0F0F ^ 0x123456, dst = 0x00FF33, pat = 0x5500AA;
    struct Case {
        const char* name;
        DWORD rop;
        uint32_t want;
    };
    // Inverting a 32-bit value also sets its top byte, while the expected pixels have that byte
    // zero, hence the 0xFFFFFF masks.
    const Case cases[] = {
        {"SRCCOPY", SRCCOPY, src},
        {"SRCAND", SRCAND, src & dst},
        {"SRCPAINT", SRCPAINT, src | dst},
        {"SRCINVERT", SRCINVERT, src ^ dst},
        {"SRCERASE", SRCERASE, src & ~dst & 0xFFFFFF},
        {"NOTSRCCOPY", NOTSRCCOPY, ~src & 0xFFFFFF},
        {"NOTSRCERASE", NOTSRCERASE, ~(src | dst) & 0xFFFFFF},
        {"MERGECOPY", MERGECOPY, src & pat},
        {"MERGEPAINT", MERGEPAINT, (~src | dst) & 0xFFFFFF},
        {"PATCOPY", PATCOPY, pat},
        {"PATINVERT", PATINVERT, pat ^ dst},
        {"PATPAINT", PATPAINT, (pat | ~src | dst) & 0xFFFFFF},
        {"DSTINVERT", DSTINVERT, ~dst & 0xFFFFFF},
        {"BLACKNESS", BLACKNESS, 0},
        {"WHITENESS", WHITENESS, 0xFFFFFF},
    };
    Canvas s(1, 1, src);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each operation gets a fresh destination, since many of them read the old pixel and would
        // otherwise start from the previous case's result.
        Canvas d(1, 1, dst);
        // Splits the 0x00RRGGBB pattern into channels because RGB() builds a COLORREF with red in
        // the lowest byte. Passing the number straight through would swap red and blue.
        HBRUSH brush = CreateSolidBrush(RGB(pat >> 16, (pat >> 8) & 0xFF, pat & 0xFF));
        HGDIOBJ old = SelectObject(d.dc, brush);
        EXPECT_TRUE(BitBlt(d.dc, 0, 0, 1, 1, s.dc, 0, 0, c.rop));
        EXPECT_EQ(d.At(0, 0), c.want) << std::hex << d.At(0, 0);
        SelectObject(d.dc, old);
        DeleteObject(brush);
    }
}

// A monochrome bitmap draws its 0 bits in the text colour and 1 bits in
// the background colour; colour to monochrome gives 1 where the source is
// its DC's background colour: the mask idiom of SRCAND/SRCPAINT pairs.
TEST(GdiBlit, MonochromeConversions) {
    const uint8_t rows[4] = {0xA0, 0, 0x50, 0};  // rows padded to 16 bits: 1010 / 0101
    HBITMAP mono = CreateBitmap(4, 2, 1, 1, rows);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, mono);

    Canvas c(4, 2);
    SetTextColor(c.dc, RGB(255, 0, 0));
    SetBkColor(c.dc, RGB(0, 0, 255));
    BitBlt(c.dc, 0, 0, 4, 2, mdc, 0, 0, SRCCOPY);
    EXPECT_PICTURE(c, Picture({"BRBR", "RBRB"}, {{'R', kRed}, {'B', kBlue}}));

    // Colour to monochrome: green (the source background) becomes 1.
    Canvas colour(4, 2, kGreen);
    // The two red pixels differ from the source DC's background colour and so become 0 bits,
    // leaving the rows 1011 and 1101.
    colour.At(1, 0) = kRed;
    colour.At(2, 1) = kRed;
    SetBkColor(colour.dc, RGB(0, 255, 0));
    BitBlt(mdc, 0, 0, 4, 2, colour.dc, 0, 0, SRCCOPY);
    // Black text on a white background makes the stored bits visible in the next blit: a 1 shows
    // as W and a 0 as a dot.
    SetTextColor(c.dc, RGB(0, 0, 0));
    SetBkColor(c.dc, RGB(255, 255, 255));
    BitBlt(c.dc, 0, 0, 4, 2, mdc, 0, 0, SRCCOPY);
    EXPECT_PICTURE(c, Picture({"W.WW", "WW.W"}, {{'W', kWhite}, {'.', kBlack}}));

    SelectObject(mdc, old);
    DeleteDC(mdc);
    DeleteObject(mono);
}

TEST(GdiBlit, ClipsToBothPicturesAndMovesWithinOne) {
    Canvas src(2, 2, kRed);
    Canvas dst(4, 4, kBlack);
    // Half off the destination and asking for source pixels that do not exist.
    BitBlt(dst.dc, 3, -1, 4, 4, src.dc, 0, 0, SRCCOPY);
    // Destination (3, 0) takes source (0, 1), because the copy starts one row above the picture.
    // Destination (3, 1) would need source row 2, which does not exist, so it keeps its black.
    EXPECT_PICTURE(dst, Picture({"...R", "....", "....", "...."}, {{'R', kRed}, {'.', kBlack}}));

    // Overlapping copy downwards within one picture.
    Canvas one(1, 4);
    for (int y = 0; y < 4; ++y) one.At(0, y) = uint32_t(y + 1);
    // Copying rows from the top down in place would overwrite row 1 before it was read and give 1,
    // 1, 1, 1. The expected result needs the source as it was before the call.
    BitBlt(one.dc, 0, 1, 1, 3, one.dc, 0, 0, SRCCOPY);
    EXPECT_EQ(one.Pixels(), (std::vector<uint32_t>{1, 1, 2, 3}));
}

// 8-bit pictures keep their indexes on 8-bit targets with the same colours,
// and map to the nearest colour on others.
TEST(GdiBlit, IndexedPicturesKeepTheirIndexes) {
    std::vector<uint32_t> pal(256);
    for (int i = 0; i < 256; ++i) pal[size_t(i)] = uint32_t(i * 0x010101);
    pal[7] = pal[8];  // two entries of one colour: only an index copy keeps 7
    const std::vector<uint8_t> idx = {7, 8, 200, 255};
    const fs::path file = Scratch() / "indexed.bmp";
    WriteFile(file, kl::bmp::Encode8(4, 1, idx.data(), pal));
    HBITMAP bmp = static_cast<HBITMAP>(LoadImage(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0,
                                                 LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bmp, nullptr);
    BITMAP info{};
    ASSERT_EQ(GetObject(bmp, sizeof info, &info), int(sizeof info));
    EXPECT_EQ(info.bmWidth, 4);
    EXPECT_EQ(info.bmBitsPixel, 8);
    HDC mdc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mdc, bmp);

    RawTarget same(4, 1, 8, pal);
    StretchBlt(same.dc, 0, 0, 4, 1, mdc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(std::vector<uint8_t>(same.memory.begin(), same.memory.begin() + 4), idx);
    SetStretchBltMode(same.dc, HALFTONE);
    // Clears the result of the first copy, so the HALFTONE check cannot pass on bytes left over
    // from it.
    std::fill(same.memory.begin(), same.memory.end(), 0);
    StretchBlt(same.dc, 0, 0, 4, 1, mdc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(std::vector<uint8_t>(same.memory.begin(), same.memory.begin() + 4), idx);

    Canvas deep(4, 1);
    BitBlt(deep.dc, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
    // Here the indexes turn into colours, so 7 and 8, which share one colour, become the same
    // pixel, and 200 becomes 0xC8C8C8.
    EXPECT_EQ(deep.Pixels(), (std::vector<uint32_t>{0x080808, 0x080808, 0xC8C8C8, 0xFFFFFF}));

    // A destination palette that starts with the picture's colours (as a
    // surface palette built from the picture's colour table does) keeps
    // the indexes too, duplicates included.
    std::vector<uint32_t> longer = pal;
    // The extra entries lie beyond 255, where no 8-bit index can reach; the first 256 still match
    // the picture's table.
    longer.resize(300, 0x123456);
    RawTarget prefix(4, 1, 8, longer);
    BitBlt(prefix.dc, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(std::vector<uint8_t>(prefix.memory.begin(), prefix.memory.begin() + 4), idx);
    std::vector<uint32_t> other = pal;
    // One changed entry means the tables no longer agree, so index 7 cannot be copied as it is and
    // its colour 0x080808 has to be looked up.
    other[7] = 0x654321;
    RawTarget differs(4, 1, 8, other);
    BitBlt(differs.dc, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(differs.memory[0], 8);  // nearest colour: entry 8

    RawTarget rgb16(4, 1, 16);
    BitBlt(rgb16.dc, 0, 0, 4, 1, mdc, 0, 0, SRCCOPY);
    EXPECT_EQ(GetPixel(rgb16.dc, 3, 0), RGB(255, 255, 255));

    SelectObject(mdc, old);
    DeleteDC(mdc);
    DeleteObject(bmp);
    EXPECT_EQ(LoadImage(nullptr, (Scratch() / "none.bmp").c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

// Nearest stretching repeats and drops pixels; HALFTONE averages the
// source area under each destination pixel and copies 1:1 exactly.
TEST(GdiBlit, StretchModes) {
    Canvas src(4, 2);
    const uint32_t a = 0x000000, b = 0xFFFFFF, c = 0x804020, d = 0x204080;
    // The second row swaps the colours within each pair, so averaging one row gives the same as
    // averaging both, but a nearest copy shows which row it took.
    const std::vector<uint32_t> px = {a, b, c, d, b, a, d, c};
    std::copy(px.begin(), px.end(), src.bits);
    struct Case {
        const char* name;
        int mode, w, h;
        std::vector<uint32_t> want;
    };
    // Averages round to the nearest value: halving a, b, b, a gives 127.5, so 0x80. Going from 4
    // to 3, each result covers 4/3 source pixels. The first takes all of a and a third of b, 255 /
    // 4 = 63.75, so 0x40; the last weighs c and d as 1 to 3, and its red is (128 + 3 * 32) / 4 =
    // 56, or 0x38.
    const std::vector<Case> cases = {
        {"nearest double", COLORONCOLOR, 8, 2, {a, a, b, b, c, c, d, d, b, b, a, a, d, d, c, c}},
        {"nearest halve", COLORONCOLOR, 2, 1, {a, c}},
        {"halftone 1:1", HALFTONE, 4, 2, px},
        {"halftone halve", HALFTONE, 2, 1, {0x808080, 0x504050}},
        {"halftone quarter", HALFTONE, 1, 1, {0x686068}},
        {"halftone 4 to 3", HALFTONE, 3, 1, {0x404040, 0xC0A090, 0x384068}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The fill colour occurs in none of the expected pictures, so a pixel the stretch failed
        // to write shows up.
        Canvas dst(k.w, k.h, 0x123456);
        SetStretchBltMode(dst.dc, k.mode);
        // The 4 to 3 case reads one source row where the others read two. The name is compared as
        // a std::string because comparing two char pointers would compare addresses.
        EXPECT_TRUE(StretchBlt(dst.dc, 0, 0, k.w, k.h, src.dc, 0, 0, 4, k.name == std::string("halftone 4 to 3") ? 1 : 2,
                               SRCCOPY));
        EXPECT_PICTURE(dst, k.want);
    }
    // Absurd extents are refused, not allocated for.
    Canvas tiny(2, 2);
    EXPECT_FALSE(StretchBlt(tiny.dc, 0, 0, 1 << 30, 2, src.dc, 0, 0, 4, 2, SRCCOPY));
    EXPECT_FALSE(StretchBlt(tiny.dc, 0, 0, 2, 2, src.dc, 0, 0, 4, -(1 << 30), SRCCOPY));
    // A negative width mirrors.
    Canvas mirror(4, 1);
    // With a width of -4 from x = 3 the drawing runs leftwards over columns 3 to 0, so the first
    // source pixel ends up last.
    StretchBlt(mirror.dc, 3, 0, -4, 1, src.dc, 0, 0, 4, 1, SRCCOPY);
    EXPECT_EQ(mirror.Pixels(), (std::vector<uint32_t>{d, c, b, a}));
}

TEST(GdiShapes, RectanglesLinesAndEllipses) {
    const std::vector<std::pair<char, uint32_t>> legend = {{'.', kBlack}, {'P', kRed}, {'B', kBlue}, {'W', kWhite}};
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 0, 255));
    struct Case {
        const char* name;
        // A plain function pointer is enough since the lambdas capture nothing; what they draw
        // with is the red pen and blue brush the loop has selected.
        void (*draw)(HDC);
        std::vector<std::string> want;
    };
    // Right and bottom edges are exclusive: Rectangle(1, 1, 5, 4) outlines columns 1 to 4 and rows
    // 1 to 3. Without a pen the filled area is one column and one row smaller, columns 1 to 3 and
    // rows 1 to 2.
    const Case cases[] = {
        {"rectangle", [](HDC dc) { Rectangle(dc, 1, 1, 5, 4); },
         {"......", ".PPPP.", ".PBBP.", ".PPPP.", "......"}},
        {"rectangle without pen", [](HDC dc) { SelectObject(dc, GetStockObject(NULL_PEN)); Rectangle(dc, 1, 1, 5, 4); },
         {"......", ".BBB..", ".BBB..", "......", "......"}},
        {"fill and frame", [](HDC dc) {
             RECT r{0, 0, 6, 5};
             FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
             RECT f{1, 1, 4, 4};
             // FillRect and FrameRect take the brush as an argument and do not select it, so this
             // one can be deleted right after use.
             HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
             FrameRect(dc, &f, red);
             DeleteObject(red);
         },
         {"WWWWWW", "WPPPWW", "WPWPWW", "WPPPWW", "WWWWWW"}},
        {"line excludes its end", [](HDC dc) { MoveToEx(dc, 0, 0, nullptr); LineTo(dc, 5, 0); LineTo(dc, 5, 4); },
         {"PPPPPP", ".....P", ".....P", ".....P", "......"}},
        {"diagonal", [](HDC dc) { MoveToEx(dc, 0, 0, nullptr); LineTo(dc, 4, 4); },
         {"P.....", ".P....", "..P...", "...P..", "......"}},
        {"ellipse", [](HDC dc) { Ellipse(dc, 0, 0, 5, 5); },
         {".PPP..", "PBBBP.", "PBBBP.", "PBBBP.", ".PPP.."}},
        {"polyline and invert", [](HDC dc) {
             // Like LineTo, Polyline leaves out its final point, so (3, 2) stays black while the
             // corner (3, 4) is drawn.
             const POINT pts[] = {{0, 4}, {3, 4}, {3, 2}};
             Polyline(dc, pts, 3);
             RECT r{4, 0, 6, 2};
             InvertRect(dc, &r);
         },
         {"....WW", "....WW", "......", "...P..", "PPPP.."}},
        {"focus rectangle drawn twice vanishes", [](HDC dc) {
             RECT r{0, 0, 6, 5};
             // The focus rectangle is drawn by exclusive or, so the second call undoes the first.
             DrawFocusRect(dc, &r);
             DrawFocusRect(dc, &r);
         },
         {"......", "......", "......", "......", "......"}},
        {"polygon", [](HDC dc) {
             SelectObject(dc, GetStockObject(NULL_PEN));
             const POINT pts[] = {{0, 0}, {4, 0}, {4, 3}, {0, 3}};
             Polygon(dc, pts, 4);
         },
         {"BBBB..", "BBBB..", "BBBB..", "......", "......"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas canvas(6, 5);
        HGDIOBJ oldPen = SelectObject(canvas.dc, pen);
        HGDIOBJ oldBrush = SelectObject(canvas.dc, brush);
        c.draw(canvas.dc);
        EXPECT_PICTURE(canvas, Picture(c.want, legend));
        // A case may have selected NULL_PEN, but the objects put back are the DC's own from before
        // the case. This leaves the shared pen and brush unselected for their deletion after the
        // loop.
        SelectObject(canvas.dc, oldPen);
        SelectObject(canvas.dc, oldBrush);
    }
    DeleteObject(pen);
    DeleteObject(brush);
}

// DIB rows drawn straight from memory, bottom-up as DIBs are.
TEST(GdiBlit, StretchDIBits) {
    BITMAPINFO info{};
    // A positive height marks the rows as bottom-up, so the first row in memory is the lowest one
    // on the canvas.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    // Pixels are stored blue, green, red, and two of them take 6 bytes, padded to 8 so that each
    // row ends on a four-byte boundary.
    const uint8_t rows[16] = {0, 0, 255, 0, 255, 0, 0, 0,       // bottom: red, green
                              255, 0, 0, 255, 255, 255, 0, 0};  // top: blue, white
    Canvas c(4, 2);
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 2, 0, 0, 2, 2, rows, &info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(c.Pixels(), (std::vector<uint32_t>{kBlue, kBlue, kWhite, kWhite, kRed, kRed, kGreen, kGreen}));
    // Seven bits per pixel is no DIB format; the call reports zero rows.
    info.bmiHeader.biBitCount = 7;
    EXPECT_EQ(StretchDIBits(c.dc, 0, 0, 4, 2, 0, 0, 2, 2, rows, &info, DIB_RGB_COLORS, SRCCOPY), 0);
}

TEST(GdiClip, RectanglesAndRegionsLimitDrawing) {
    Canvas c(6, 4);
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RECT all{0, 0, 6, 4};
    HRGN a = CreateRectRgn(0, 0, 3, 4);
    HRGN b = CreateRectRgn(2, 1, 6, 3);
    // CombineRgn writes into a region that already exists, so an empty one is made to receive the
    // result.
    HRGN both = CreateRectRgn(0, 0, 0, 0);
    // The two regions overlap in column 2 of rows 1 and 2, and exclusive or removes that overlap,
    // which is the hole in the picture below.
    EXPECT_EQ(CombineRgn(both, a, b, RGN_XOR), COMPLEXREGION);
    EXPECT_EQ(SelectClipRgn(c.dc, both), COMPLEXREGION);
    FillRect(c.dc, &all, white);
    EXPECT_PICTURE(c, Picture({"WWW...", "WW.WWW", "WW.WWW", "WWW..."}, {{'W', kWhite}, {'.', kBlack}}));
    RECT box{};
    // The clip box is the rectangle around the region, so it spans columns 0 to 6 in spite of the
    // hole.
    EXPECT_EQ(GetClipBox(c.dc, &box), COMPLEXREGION);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, 6);

    // The selected region is a copy; IntersectClipRect narrows further.
    DeleteObject(both);
    std::fill(c.bits, c.bits + 24, 0);
    // The top-left 2x2 block lies wholly inside the selected region, so the intersection is one
    // plain rectangle.
    EXPECT_EQ(IntersectClipRect(c.dc, 0, 0, 2, 2), SIMPLEREGION);
    FillRect(c.dc, &all, white);
    EXPECT_PICTURE(c, Picture({"WW....", "WW....", "......", "......"}, {{'W', kWhite}, {'.', kBlack}}));
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.right, 6);
    EXPECT_EQ(box.bottom, 4);
    // Region edges follow the same rule as rectangles: x = 2 is inside a region whose right edge
    // is 3, and x = 3 is outside.
    EXPECT_TRUE(PtInRegion(a, 2, 3));
    EXPECT_FALSE(PtInRegion(a, 3, 3));
    DeleteObject(a);
    DeleteObject(b);

    // The viewport origin moves drawing but not the clip region.
    Canvas v(4, 1);
    // Logical x = 0 now lands on device column 2, where the one-pixel rectangle below appears.
    SetViewportOrgEx(v.dc, 2, 0, nullptr);
    RECT one{0, 0, 1, 1};
    FillRect(v.dc, &one, white);
    EXPECT_EQ(v.Pixels(), (std::vector<uint32_t>{0, 0, kWhite, 0}));
}

TEST(GdiObjects, HandlesSelectionAndQueries) {
    // Bad handles fail without harm.
    int bogus = 0;
    // A real address that was never handed out as a handle, so calls have to recognise it as
    // foreign and not merely test for null.
    HDC bad = reinterpret_cast<HDC>(&bogus);
    EXPECT_EQ(SelectObject(bad, GetStockObject(WHITE_BRUSH)), nullptr);
    EXPECT_FALSE(BitBlt(bad, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
    EXPECT_EQ(GetPixel(nullptr, 0, 0), CLR_INVALID);
    EXPECT_FALSE(DeleteObject(&bogus));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), DWORD(OBJ_PEN));
    // Deleting a stock object reports success but does nothing, as the type query on the next line
    // shows.
    EXPECT_TRUE(DeleteObject(GetStockObject(BLACK_BRUSH)));
    EXPECT_EQ(GetObjectType(GetStockObject(BLACK_BRUSH)), DWORD(OBJ_BRUSH));

    // A new memory DC has a 1x1 monochrome bitmap: compatible bitmaps
    // made from it are monochrome; one made from a colour DC is not.
    HDC mem = CreateCompatibleDC(nullptr);
    EXPECT_EQ(GetObjectType(mem), DWORD(OBJ_MEMDC));
    BITMAP bm{};
    HBITMAP mono = CreateCompatibleBitmap(mem, 8, 8);
    GetObject(mono, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    // Eight one-bit pixels fit in one byte, but bitmap rows are padded to 16 bits.
    EXPECT_EQ(bm.bmWidthBytes, 2);
    Canvas colour(2, 2);
    HBITMAP deep = CreateCompatibleBitmap(colour.dc, 8, 8);
    GetObject(deep, sizeof bm, &bm);
    EXPECT_EQ(bm.bmBitsPixel, 32);

    // A bitmap lives in one DC at a time; deleting a selected one waits.
    HGDIOBJ first = SelectObject(mem, deep);
    EXPECT_NE(first, nullptr);
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, deep), nullptr);
    // The call succeeds at once, yet the handle stays a bitmap while mem holds it. Selecting the
    // old bitmap back completes the deletion, after which the handle has type 0.
    EXPECT_TRUE(DeleteObject(deep));
    EXPECT_EQ(GetObjectType(deep), DWORD(OBJ_BITMAP));
    SelectObject(mem, first);
    EXPECT_EQ(GetObjectType(deep), 0u);
    DeleteDC(other);
    DeleteDC(mem);
    DeleteObject(mono);

    // DIB sections: bottom-up bits are the caller's rows.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), 2, 2, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP dib = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    ASSERT_NE(bits, nullptr);
    // Byte 2 is the red of the first pixel, as the order is blue, green, red; being in the bottom
    // row, it is read back at y = 1.
    static_cast<uint8_t*>(bits)[2] = 0xFF;  // first row in memory: the bottom one
    HDC ddc = CreateCompatibleDC(nullptr);
    HGDIOBJ o = SelectObject(ddc, dib);
    EXPECT_EQ(GetPixel(ddc, 0, 1), RGB(255, 0, 0));
    DIBSECTION ds{};
    EXPECT_EQ(GetObject(dib, sizeof ds, &ds), int(sizeof ds));
    EXPECT_EQ(ds.dsBm.bmBits, bits);
    EXPECT_EQ(ds.dsBmih.biHeight, 2);
    EXPECT_EQ(ds.dsBm.bmWidthBytes, 8);
    SelectObject(ddc, o);
    DeleteDC(ddc);
    DeleteObject(dib);

    // SaveDC / RestoreDC bring back colours, objects and the clip.
    Canvas s(2, 1);
    const int level = SaveDC(s.dc);
    SetTextColor(s.dc, RGB(1, 2, 3));
    IntersectClipRect(s.dc, 0, 0, 1, 1);
    EXPECT_TRUE(RestoreDC(s.dc, level));
    EXPECT_EQ(GetTextColor(s.dc), RGB(0, 0, 0));
    RECT box{};
    GetClipBox(s.dc, &box);
    EXPECT_EQ(box.right, 2);
    // The one saved level was used up by the restore above, so level 5 names nothing.
    EXPECT_FALSE(RestoreDC(s.dc, 5));
}

TEST(GdiDevice, CapsAndTheScreen) {
    kl::gdi::SetScreenMode(320, 240, 8);
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 320);
    EXPECT_EQ(GetDeviceCaps(screen, VERTRES), 240);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 8);
    EXPECT_NE(GetDeviceCaps(screen, RASTERCAPS) & RC_PALETTE, 0);
    RECT r{10, 10, 12, 11};
    FillRect(screen, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    const kl::gdi::PixelTarget& t = kl::gdi::Screen();
    // An 8-bit screen stores palette indexes, so the byte at row 10, column 11 is looked up in the
    // palette before it is compared with white. That pixel is the last one inside the filled
    // rectangle.
    EXPECT_EQ(t.palette[t.bits[10 * t.pitch + 11]], 0xFFFFFFu);
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);
    kl::gdi::SetScreenMode(640, 480, 16);
    HDC mem = CreateCompatibleDC(nullptr);
    // A memory DC made from no other DC reports the depth of the screen, even though the bitmap it
    // starts with is monochrome.
    EXPECT_EQ(GetDeviceCaps(mem, BITSPIXEL), 16);
    DeleteDC(mem);
    // A mode set behind GDI's back (ChangeDisplaySettings) moves the screen too.
    kl::display::SetMode(400, 300, 32);
    screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 400);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    ReleaseDC(nullptr, screen);
    kl::gdi::SetScreenMode(640, 480, 16);
}

// Random calls with wild arguments on targets of every format: nothing may
// write outside a picture (the sanitizers watch) or hang.
TEST(GdiRobustness, RandomCallsStayInsideTheirPictures) {
    uint32_t seed = 12345;
    // A fixed seed repeats the same number sequence on each run. The shift drops the low bits,
    // which in this kind of generator repeat after short cycles. Arguments of one call may be
    // evaluated in any order, so another compiler can pair the numbers differently.
    auto next = [&] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    // Mixes coordinates in and just around the picture, ones far outside it, and values near the
    // limits of int. Two of 2000000000 add up to more than 32 signed bits hold, which tries the
    // sums of position and size.
    auto coord = [&]() -> int {
        switch (next() % 4) {
            case 0: return int(next() % 40) - 10;
            case 1: return int(next() % 2000) - 1000;
            case 2: return (next() & 1) ? 2000000000 : -2000000000;
            default: return int(next() % 12);
        }
    };
    const std::vector<uint32_t> pal = {0, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    // The odd sizes give most rows padding: 7 pixels of 24 bits take 21 bytes in a pitch of 24.
    // The pixel memory is a heap block of exactly pitch times height, so the address sanitizer can
    // notice a write beyond it.
    RawTarget t8(13, 7, 8, pal), t15(9, 5, 15), t16(11, 6, 16), t24(7, 9, 24), t32(10, 10, 32);
    HDC dcs[] = {t8.dc, t15.dc, t16.dc, t24.dc, t32.dc};
    HBITMAP mono = CreateBitmap(17, 3, 1, 1, nullptr);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, mono);
    HDC all[] = {t8.dc, t15.dc, t16.dc, t24.dc, t32.dc, mem};
    const DWORD rops[] = {SRCCOPY, SRCAND, SRCPAINT, SRCINVERT, NOTSRCCOPY, PATCOPY, BLACKNESS, 0x00A000C9};
    HPEN pen = CreatePen(PS_SOLID, 3, RGB(1, 2, 3));
    for (int i = 0; i < 3000; ++i) {
        // Source and destination are picked independently and can be the same DC, which brings in
        // overlapping copies.
        HDC a = all[next() % 6], b = all[next() % 6];
        SetStretchBltMode(a, (next() & 1) ? HALFTONE : COLORONCOLOR);
        switch (next() % 9) {
            case 0: StretchBlt(a, coord(), coord(), coord(), coord(), b, coord(), coord(), coord(), coord(), rops[next() % 8]); break;
            case 1: BitBlt(a, coord(), coord(), coord(), coord(), b, coord(), coord(), rops[next() % 8]); break;
            case 2: { RECT r{coord(), coord(), coord(), coord()}; FillRect(a, &r, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH))); break; }
            case 3: Ellipse(a, coord(), coord(), coord(), coord()); break;
            // The wide pen stays selected in that DC, so later ellipses and rectangles are
            // outlined with it too.
            case 4: SelectObject(a, pen); MoveToEx(a, coord(), coord(), nullptr); LineTo(a, coord(), coord()); break;
            case 5: TextOut(a, coord(), coord(), "Hello \xE1", 7); break;
            case 6: { RECT r{coord(), coord(), coord(), coord()}; DrawText(a, "one two three", -1, &r, DT_WORDBREAK | DT_CENTER); break; }
            // Clips keep narrowing from one call to the next until the default case removes the
            // clip again; without that reset, drawing would soon reach no pixels.
            case 7: IntersectClipRect(a, coord(), coord(), coord(), coord()); break;
            default: SelectClipRgn(a, nullptr); SetPixel(a, coord(), coord(), RGB(9, 9, 9)); Rectangle(a, coord(), coord(), coord(), coord()); break;
        }
    }
    // Any of the six DCs may still hold the wide pen, so it is swapped for a stock pen in each
    // before it is deleted.
    for (HDC dc : dcs) SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(mem, GetStockObject(BLACK_PEN));
    DeleteObject(pen);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(mono);
}

namespace {

// Spans of a monochrome bitmap are filled a byte at a time in the middle
// and bit by bit at either end: every edge position lands where it should.
TEST(GdiMonochrome, PatBltFillsExactlyItsSpanAtEveryBitOffset) {
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP mono = CreateBitmap(64, 3, 1, 1, nullptr);
    HGDIOBJ old = SelectObject(dc, mono);
    for (int x0 = 0; x0 < 20; ++x0)
        for (int x1 = x0; x1 < 40; x1 += 3) {
            // Blackens the whole bitmap first, so white pixels of the previous span cannot affect
            // this one.
            PatBlt(dc, 0, 0, 64, 3, BLACKNESS);
            PatBlt(dc, x0, 1, x1 - x0, 1, WHITENESS);
            for (int x = 0; x < 64; ++x) {
                const bool white = x >= x0 && x < x1;
                // The DC keeps its default colours, black text on white background, so a 1 bit
                // reads as white and a 0 bit as black.
                ASSERT_EQ(GetPixel(dc, x, 1), white ? 0xFFFFFFu : 0u) << x0 << ".." << x1 << " at " << x;
                // The rows above and below must stay black, which catches a fill that runs past
                // its own row.
                ASSERT_EQ(GetPixel(dc, x, 0), 0u);
                ASSERT_EQ(GetPixel(dc, x, 2), 0u);
            }
        }
    SelectObject(dc, old);
    DeleteObject(mono);
    DeleteDC(dc);
}

}  // namespace
