// GDI on the generated demo CD: every picture decodes (a sample checked
// against ImageMagick pixel by pixel), pictures load and scale as the
// interface loads them, and the CD's fonts give the faces and sizes the
// programs ask for and draw TCVN3 bytes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/bmp.h"
#include "platform/gdi/gdi.h"
#include "tests/gdi/canvas.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

namespace {

// Root of the generated CD in the build tree. It may not have been built, so the tests below skip
// when the pictures or fonts they need are absent.
const fs::path kCd = fs::path(KL_BINARY_DIR) / "cd";

using kltest::ReadAll;

// Gives an empty list when there is no CD, because the recursive iterator would throw on a missing
// directory; callers take empty as the sign to skip.
std::vector<fs::path> Pictures() {
    std::vector<fs::path> out;
    if (!fs::exists(kCd)) return out;
    for (const auto& e : fs::recursive_directory_iterator(kCd)) {
        std::string ext = e.path().extension().string();
        // Lower-cased so that names ending in .BMP are found too.
        std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
        if (e.is_regular_file() && ext == ".bmp") out.push_back(e.path());
    }
    // Directory iteration has no set order; sorting makes both the every-eighth sample and the
    // choice of front() repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(DemoCd, EveryPictureDecodesAndASampleMatchesImageMagick) {
    const auto pictures = Pictures();
    if (pictures.empty()) GTEST_SKIP() << "no demo CD in " << kCd;
    int compared = 0, indexed = 0;
    // The process id keeps test processes running side by side from overwriting each other's
    // reference file.
    const fs::path scratch = fs::temp_directory_path() / ("kl_cd_gdi_" + std::to_string(getpid()));
    fs::create_directories(scratch);
    for (size_t i = 0; i < pictures.size(); ++i) {
        SCOPED_TRACE(pictures[i].string());
        const auto bytes = ReadAll(pictures[i]);
        kl::bmp::Image img;
        std::string error;
        ASSERT_TRUE(kl::bmp::Decode(bytes.data(), bytes.size(), img, &error)) << error;
        // ImageMagick is slow on the full-screen pictures: a sample of the rest.
        const bool sample = (img.bitsPerPixel <= 8 || i % 8 == 0) && bytes.size() < 400000;
        // Counted before the size limit applies, so a large palette picture counts as indexed even
        // when it is only decoded. Of the pictures with more than 8 bits, index 8 is compared and
        // index 9 is not.
        if (img.bitsPerPixel <= 8) ++indexed;
        if (!sample) continue;
        const fs::path rgb = scratch / "ref.rgb";
        // The RGB: output has no header, just three bytes a pixel in row order. The quotes keep
        // paths with spaces in one piece.
        ASSERT_EQ(std::system(("convert '" + pictures[i].string() + "' -depth 8 RGB:'" + rgb.string() + "' 2>/dev/null").c_str()), 0);
        const auto ref = ReadAll(rgb);
        // Must hold before the loop, which reads ref up to p * 3 + 2.
        ASSERT_EQ(ref.size(), img.pixels.size() * 3);
        for (size_t p = 0; p < img.pixels.size(); ++p) {
            // Packed as the decoder stores pixels, red highest: bytes 12, 34, 56 (hex) give
            // 0x123456. The decoder's top byte must therefore be zero.
            const uint32_t want = (uint32_t(ref[p * 3]) << 16) | (uint32_t(ref[p * 3 + 1]) << 8) | ref[p * 3 + 2];
            if (img.pixels[p] != want) {
                ADD_FAILURE() << "pixel " << p << ": expected " << std::hex << want << ", found " << img.pixels[p];
                // One report a picture is enough; a wrong palette would otherwise fail at nearly
                // every pixel.
                break;
            }
        }
        ++compared;
    }
    // Without these two checks the test could pass having compared next to nothing.
    EXPECT_GT(compared, 4);
    EXPECT_GT(indexed, 0);
    fs::remove_all(scratch);
}

// As the interface loads a picture at 800x600: HALFTONE-scaled by 1.25
// into a 16-bit surface, truncated sizes, edges kept.
TEST(DemoCd, PicturesLoadAndScaleLikeTheInterface) {
    const auto pictures = Pictures();
    if (pictures.empty()) GTEST_SKIP() << "no demo CD in " << kCd;
    const fs::path pic = pictures.front();
    HBITMAP bmp = static_cast<HBITMAP>(
        LoadImage(nullptr, pic.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    ASSERT_NE(bmp, nullptr);
    BITMAP bm{};
    GetObject(bmp, sizeof bm, &bm);
    // The casts truncate: a width of 101 gives 126.25, hence 126.
    const int w = int(bm.bmWidth * 1.25f), h = int(bm.bmHeight * 1.25f);
    RawTarget surface(w, h, 16);
    HDC mem = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(mem, bmp);
    SetStretchBltMode(surface.dc, HALFTONE);
    ASSERT_TRUE(StretchBlt(surface.dc, 0, 0, w, h, mem, 0, 0, bm.bmWidth, bm.bmHeight, SRCCOPY));
    // The corners keep the picture's corner colours (to 16-bit precision).
    auto near16 = [](COLORREF a, COLORREF b) {
        // One step of a 5-bit channel is 8 and of a 6-bit channel 4, the most that 16-bit storage
        // should shift a colour.
        return std::abs(int(GetRValue(a)) - int(GetRValue(b))) <= 8 && std::abs(int(GetGValue(a)) - int(GetGValue(b))) <= 4 &&
               std::abs(int(GetBValue(a)) - int(GetBValue(b))) <= 8;
    };
    EXPECT_TRUE(near16(GetPixel(surface.dc, 0, 0), GetPixel(mem, 0, 0)));
    EXPECT_TRUE(near16(GetPixel(surface.dc, w - 1, h - 1), GetPixel(mem, bm.bmWidth - 1, bm.bmHeight - 1)));
    // A bitmap has to be out of its device context before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
}

TEST(DemoCd, FontsGiveTheFacesTheProgramsAskFor) {
    const fs::path glancer = kCd / "dodirozi" / "Glancer.fon", klfont = kCd / "KLData" / "klfont.fon";
    if (!fs::exists(glancer) || !fs::exists(klfont)) GTEST_SKIP() << "no demo CD fonts";
    ASSERT_GE(AddFontResource(glancer.c_str()), 1);
    ASSERT_GE(AddFontResource(klfont.c_str()), 1);
    // The requests of the text view, the text pages and the About screens.
    struct Request {
        int height, width, weight;
    };
    const Request requests[] = {{7, 6, 100}, {16, 4, 100}, {18, 6, 700}};
    for (const Request& r : requests) {
        SCOPED_TRACE(r.height);
        HFONT font = CreateFont(r.height, r.width, 0, 0, r.weight, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "Glancer");
        Canvas c(200, 30);
        SelectObject(c.dc, font);
        char face[LF_FACESIZE] = {};
        GetTextFace(c.dc, sizeof face, face);
        // Font mapping substitutes another face when the requested one is missing, so a valid
        // handle alone proves nothing.
        EXPECT_STREQ(face, "Glancer");
        TEXTMETRIC tm{};
        GetTextMetrics(c.dc, &tm);
        SIZE a{};
        GetTextExtentPoint32(c.dc, "A", 1, &a);
        EXPECT_EQ(a.cy, tm.tmHeight);
        EXPECT_GT(a.cx, 0);
        int widths[2] = {};
        ASSERT_TRUE(GetCharWidth(c.dc, 0xE1, 0xE2, widths));  // TCVN3 letters have glyphs of their own
        EXPECT_GT(widths[0], 0);
        SetTextColor(c.dc, RGB(255, 255, 255));
        // With no background fill, the pixels counted below come from the glyphs alone.
        SetBkMode(c.dc, TRANSPARENT);
        const char text[] = "Kelmora \xE1\xB5\xAE";
        TextOut(c.dc, 2, 2, text, int(sizeof text - 1));
        SIZE extent{};
        GetTextExtentPoint32(c.dc, text, int(sizeof text - 1), &extent);
        int ink = 0;
        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 200; ++x)
                if (c.At(x, y)) {
                    ++ink;
                    // Text starts at (2, 2), so ink must stay within the measured extent, with one
                    // spare column on the right and no spare row below.
                    EXPECT_LT(x, 2 + extent.cx + 1);
                    EXPECT_LT(y, 2 + extent.cy);
                }
        EXPECT_GT(ink, 20);
        // Selecting a stock font releases ours, which can then be deleted.
        SelectObject(c.dc, GetStockObject(SYSTEM_FONT));
        DeleteObject(font);
    }
    EXPECT_TRUE(RemoveFontResource(glancer.c_str()));
    EXPECT_TRUE(RemoveFontResource(klfont.c_str()));
}
