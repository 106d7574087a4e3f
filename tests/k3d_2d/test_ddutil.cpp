// Bitmap loading: surface sizes (own, given, scaled), conversion to the
// display format, 8-bit surfaces that keep the picture's indexes, palettes
// from colour tables, resources before files, colour matching and keys.
#include <gtest/gtest.h>

#include "DDUtil/Ddutil.h"
#include "tests/support/ddraw_fixture.h"
#include "tests/k3d_2d/k3d_2d_fixture.h"

using kltest::ReadPixels;
using kltest::WritePixels;

namespace {

// The tests here write small pictures into one output folder, load them through the bitmap
// functions, and read back the surface's pixels, description or palette. The device dd comes from
// the base fixture, and most of the surfaces and palettes made are handed to its Own. Pixel checks
// compare raw values in the surface's own format, so the expected numbers depend on the depth.
class DdutilTest : public k3dtest::DisplayFixture {
protected:
    // A w x h 24-bit picture: red left half, blue right half.
    std::string Picture24(const std::string& name, int w, int h) {
        std::vector<uint32_t> px(size_t(w) * h);
        // The split is at w / 2 in whole columns: with w = 8, columns 0 to 3 are red and 4 to 7
        // blue. An odd width gives its middle column to blue.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) px[size_t(y * w + x)] = x < w / 2 ? 0xFF0000 : 0x0000FF;
        auto path = dir / name;
        k3dtest::WriteFile(path, kl::bmp::Encode24(w, h, px.data()));
        return path.string();
    }
    static DWORD Width(IDirectDrawSurface* s) {
        DDSURFACEDESC d{};
        // DirectDraw recognises the structure by its dwSize, so this must be set before the call
        // or the description is refused.
        d.dwSize = sizeof(d);
        s->GetSurfaceDesc(&d);
        return d.dwWidth;
    }
    static DWORD Height(IDirectDrawSurface* s) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        s->GetSurfaceDesc(&d);
        return d.dwHeight;
    }
    std::filesystem::path dir = k3dtest::OutDir("ddutil");
};

TEST_F(DdutilTest, SurfaceSizesFollowTheArguments) {
    std::string pic = Picture24("seventy.bmp", 70, 20);
    // Only unscaled rows use w and h, and only scaled rows use sx and sy, so each row leaves the
    // other pair at zero. ew and eh are the size expected.
    struct Case {
        const char* name;
        bool scaled;
        int w, h;
        float sx, sy;
        DWORD ew, eh;
    };
    // The factors are the display size over 640 and over 480. At 800x600 both are 1.25, so 70 x 20
    // becomes 87.5 x 25, and the fraction is dropped to give 87. At 640x480 they must not land
    // below 1, or truncation would lose a row or column.
    const Case cases[] = {
        {"own size", false, 0, 0, 0, 0, 70, 20},
        {"a width without a height is the own size", false, 50, 0, 0, 0, 70, 20},
        {"given size", false, 35, 10, 0, 0, 35, 10},
        {"scaled at 640x480", true, 0, 0, 640 * 0.0015625f, 480 * 0.0020833334f, 70, 20},
        {"scaled at 800x600 truncates", true, 0, 0, 800 * 0.0015625f, 600 * 0.0020833334f, 87, 25},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IDirectDrawSurface* s = c.scaled ? LoadScaledBitmapSurface(dd, pic.c_str(), c.sx, c.sy, 16)
                                         : LoadBitmapSurface(dd, pic.c_str(), c.w, c.h, 0);
        ASSERT_TRUE(Own(s));
        EXPECT_EQ(Width(s), c.ew);
        EXPECT_EQ(Height(s), c.eh);
        DDSCAPS caps{};
        s->GetCaps(&caps);
        // Comparing with the whole mask demands both bits; a plain non-zero test would pass with
        // one missing. Other capability bits are ignored.
        EXPECT_EQ(caps.dwCaps & 0x840u, 0x840u);
    }
}

TEST_F(DdutilTest, PicturesArriveInTheDisplayFormat) {
    std::string pic = Picture24("halves.bmp", 8, 2);
    auto* s = Own(LoadBitmapSurface(dd, pic.c_str(), 0, 0, 16));
    ASSERT_TRUE(s);
    // Indexes 0 and 7 are the two ends of the top row, one in each half of the picture.
    auto px = ReadPixels(s);
    EXPECT_EQ(px[0], 0xF800u);  // red in 5-6-5
    EXPECT_EQ(px[7], 0x001Fu);  // blue
}

TEST_F(DdutilTest, EightBitSurfacesKeepThePictureIndexesAndPalette) {
    std::vector<uint32_t> palette(256);
    for (int i = 0; i < 256; ++i) palette[size_t(i)] = uint32_t(i) * 0x010101u;  // grey ramp: index = opacity
    std::vector<uint8_t> idx(16 * 4);
    // The 64 pixels hold 0, 4, 8 up to 252, all different and within a byte, so a flipped row, a
    // shifted column or a colour-matched index shows up as a mismatch.
    for (size_t i = 0; i < idx.size(); ++i) idx[i] = uint8_t(i * 4);
    auto path = dir / "mask.bmp";
    k3dtest::WriteFile(path, kl::bmp::Encode8(16, 4, idx.data(), palette));
    auto* s = Own(LoadBitmapSurface(dd, path.string().c_str(), 0, 0, 8));
    ASSERT_TRUE(s);
    DDPIXELFORMAT pf{};
    s->GetPixelFormat(&pf);
    EXPECT_EQ(pf.dwFlags, 0x60u);
    EXPECT_EQ(pf.dwRGBBitCount, 8u);
    auto px = ReadPixels(s);
    for (size_t i = 0; i < idx.size(); ++i) ASSERT_EQ(px[i], idx[i]) << i;
    IDirectDrawPalette* pal = nullptr;
    // GetPalette adds a reference for the caller, which the Release at the end gives back.
    ASSERT_EQ(s->GetPalette(&pal), DD_OK);
    PALETTEENTRY e{};
    pal->GetEntries(0, 200, 1, &e);
    EXPECT_EQ(e.peRed, 200);
    EXPECT_EQ(e.peBlue, 200);
    pal->Release();
}

TEST_F(DdutilTest, PaletteFromASixteenColourFile) {
    std::vector<uint32_t> colours;
    // The channels follow different rules so that swapped ones are noticed: entry 3 is red 48,
    // green 252, blue 3.
    for (uint32_t i = 0; i < 16; ++i) colours.push_back((i * 16) << 16 | (255 - i) << 8 | i);  // red, green, blue differ
    std::vector<uint8_t> idx(4 * 2, 3);
    auto path = dir / "sixteen.bmp";
    k3dtest::WriteFile(path, k3dtest::Encode4(4, 2, idx, colours));
    auto* pal = Own(LoadBitmapPalette(dd, path.string().c_str()));
    ASSERT_TRUE(pal);
    PALETTEENTRY e[16];
    ASSERT_EQ(pal->GetEntries(0, 0, 16, e), DD_OK);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(e[i].peRed, i * 16) << i;
        EXPECT_EQ(e[i].peGreen, 255 - i) << i;
        EXPECT_EQ(e[i].peBlue, i) << i;
    }
}

TEST_F(DdutilTest, PaletteDefaultsToThreeThreeTwo) {
    // No name, a missing file, and a file whose header is not 40 bytes.
    auto core = dir / "tiny.bmp";
    // After the 14-byte file header comes only the header size, 12, and then the file ends. The
    // size field alone has to send the loader to the default palette.
    k3dtest::WriteFile(core, {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 26, 0, 0, 0, 12, 0, 0, 0});
    for (const std::string& name : {std::string(), (dir / "nothing.bmp").string(), core.string()}) {
        SCOPED_TRACE(name);
        // The empty string in the list stands for the call without a name, so it is turned into a
        // null pointer here.
        auto* pal = Own(LoadBitmapPalette(dd, name.empty() ? nullptr : name.c_str()));
        ASSERT_TRUE(pal);
        PALETTEENTRY e[256];
        pal->GetEntries(0, 0, 256, e);
        // The index holds red in its top three bits, green in the next three and blue in the low
        // two. One step of red or green is 255 / 7 = 36, and one step of blue is 255 / 3 = 85.
        EXPECT_EQ(e[0xFF].peRed, 255);
        EXPECT_EQ(e[0xFF].peBlue, 255);
        EXPECT_EQ(e[0x20].peRed, 255 / 7);
        EXPECT_EQ(e[0x04].peGreen, 255 / 7);
        EXPECT_EQ(e[0x01].peBlue, 85);
    }
}

TEST_F(DdutilTest, AResourceOfTheSameNameWinsOverTheFile) {
    std::string pic = Picture24("both.bmp", 4, 4);  // red and blue on disk
    std::vector<uint32_t> green(16, 0x00FF00);
    auto bytes = kl::bmp::Encode24(4, 4, green.data());
    // The resource is registered under the file's full path, so both sources answer to the same
    // name. The file's top-left pixel would read 0xF800, which tells the two apart.
    kl::RegisterResource(RT_BITMAP, pic.c_str(), bytes.data(), bytes.size());
    auto* s = Own(LoadBitmapSurface(dd, pic.c_str(), 0, 0, 16));
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadPixels(s)[0], 0x07E0u);

    // The palette comes from the resource too.
    std::vector<uint32_t> pal8(256, 0x123456);
    std::vector<uint8_t> idx(4, 0);
    auto bytes8 = kl::bmp::Encode8(2, 2, idx.data(), pal8);
    kl::RegisterResource(RT_BITMAP, "res8", bytes8.data(), bytes8.size());
    auto* p = Own(LoadBitmapPalette(dd, "res8"));
    // All 256 colours are the same, so any entry would do; 0x123456 splits into red 0x12 and blue
    // 0x56.
    PALETTEENTRY e{};
    p->GetEntries(0, 9, 1, &e);
    EXPECT_EQ(e.peRed, 0x12);
    EXPECT_EQ(e.peBlue, 0x56);
}

TEST_F(DdutilTest, AMissingPictureSaysSoAndGivesNoSurface) {
    ::testing::internal::CaptureStdout();
    // The error message box is written to standard output, so the capture surrounds just this
    // call.
    IDirectDrawSurface* s = LoadBitmapSurface(dd, "no\\such\\picture.bmp", 0, 0, 16);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(s, nullptr);
    EXPECT_NE(out.find("msgbox"), std::string::npos) << out;
    EXPECT_NE(out.find("picture.bmp' is invalid"), std::string::npos) << out;
    EXPECT_EQ(CopyBitmapToSurface(nullptr, nullptr, 0, 0, 0, 0), E_FAIL);
}

TEST_F(DdutilTest, MatchSurfaceColorGivesTheFormatsValueAndRestoresThePixel) {
    auto* s = Own(kltest::MakeSurface(dd, 3, 3, 16));
    // Filling every pixel with 0x1234 serves two checks: the first pixel must come back unchanged,
    // and a match that read 32 bits would pick up the neighbour's 0x1234 in its upper half and
    // exceed 65535.
    WritePixels(s, std::vector<uint32_t>(9, 0x1234));
    EXPECT_EQ(MatchSurfaceColor(s, RGB(255, 0, 0)), 0xF800u);
    EXPECT_EQ(MatchSurfaceColor(s, RGB(255, 255, 255)), 0xFFFFu);
    EXPECT_LT(MatchSurfaceColor(s, RGB(10, 200, 30)), 65536u);
    EXPECT_EQ(ReadPixels(s)[0], 0x1234u);  // the borrowed pixel is put back
    // CLR_INVALID asks for no colour to be written, so the result is the pixel already there.
    EXPECT_EQ(MatchSurfaceColor(s, CLR_INVALID), 0x1234u);

    auto* s32 = Own(kltest::MakeSurface(dd, 2, 2, 32));
    // RGB(1, 2, 3) is stored as 0x030201 with red lowest, while the surface holds red highest, so
    // the value read back is 0x010203. The top byte carries no colour and is masked off.
    EXPECT_EQ(MatchSurfaceColor(s32, RGB(1, 2, 3)) & 0xFFFFFF, 0x010203u);

    // A surface that cannot be locked.
    auto* lost = Own(kltest::MakeSurface(dd, 2, 2, 16, false));
    ASSERT_EQ(dd->SetDisplayMode(800, 600, 16), DD_OK);
    // Failure gives all bits set, which no 16-bit pixel value can equal. The mode change just
    // before is what makes the surface unlockable.
    EXPECT_EQ(MatchSurfaceColor(lost, RGB(255, 0, 0)), 0xFFFFFFFFu);
}

TEST_F(DdutilTest, SetSurfaceColorKeyKeysTheMatchedValue) {
    auto* s = Own(kltest::MakeSurface(dd, 2, 2, 16));
    // The top-left pixel must survive the first call, which tries white, because the second call
    // takes its key from it.
    WritePixels(s, {0x4321, 0, 0, 0});
    ASSERT_EQ(SetSurfaceColorKey(s, RGB(255, 255, 255)), DD_OK);
    DDCOLORKEY k{};
    s->GetColorKey(DDCKEY_SRCBLT, &k);
    // Low and high are equal, so the key covers one single value and not a range.
    EXPECT_EQ(k.dwColorSpaceLowValue, 0xFFFFu);
    EXPECT_EQ(k.dwColorSpaceHighValue, 0xFFFFu);
    // CLR_INVALID: whatever the top-left pixel holds.
    ASSERT_EQ(SetSurfaceColorKey(s, CLR_INVALID), DD_OK);
    s->GetColorKey(DDCKEY_SRCBLT, &k);
    EXPECT_EQ(k.dwColorSpaceLowValue, 0x4321u);
}

}  // namespace
