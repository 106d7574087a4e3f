// The splash screen rendered headless on its 640x480x8 primary surface:
// the cleared bar area, the logo, the text and the bar at the progress
// fractions loading reports; a screen shot lands in the test output.
#include <gtest/gtest.h>

#include <algorithm>

#include "Splash/CSplash.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"
#include "tests/k3d_2d/k3d_2d_fixture.h"

// The program folder, which the start-up module owns in the program.
char g_szAppDir[MAX_PATH];

namespace {

constexpr uint8_t kBar = 2, kLogo = 3, kLogoEdge = 4, kWhite = 1;

class SplashTest : public k3dtest::DisplayFixture {
protected:
    void SetUp() override {
        k3dtest::DisplayFixture::SetUp();
        std::vector<uint32_t> palette(256);
        for (int i = 0; i < 256; ++i) palette[size_t(i)] = uint32_t(i) << 16 | uint32_t(i / 2);
        palette[0] = 0x000000;
        palette[kWhite] = 0xFFFFFF;
        palette[kBar] = 0x00C000;
        palette[kLogo] = 0x2040FF;
        palette[kLogoEdge] = 0xFFC000;
        std::vector<uint8_t> logo(200 * 100, kLogo), bar(300 * 20, kBar);
        std::fill(logo.begin(), logo.begin() + 200, kLogoEdge);  // top row
        k3dtest::WriteFile(dir / "Kelmora Logo.bmp", kl::bmp::Encode8(200, 100, logo.data(), palette));
        k3dtest::WriteFile(dir / "Progress.bmp", kl::bmp::Encode8(300, 20, bar.data(), palette));
        std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", dir.string().c_str());
    }
    static uint8_t At(int x, int y) {
        const kl::gdi::PixelTarget& s = kl::gdi::Screen();
        return s.bits[ptrdiff_t(y) * s.pitch + x];
    }
    static void Poke(int x, int y, uint8_t v) {
        kl::gdi::PixelTarget& s = kl::gdi::Screen();
        s.bits[ptrdiff_t(y) * s.pitch + x] = v;
    }
    // Columns of row y from x0 (inclusive) to x1 (exclusive) all hold v.
    static bool Row(int y, int x0, int x1, uint8_t v) {
        for (int x = x0; x < x1; ++x)
            if (At(x, y) != v) return false;
        return true;
    }
    void Shot(const char* name) {
        const kl::gdi::PixelTarget& s = kl::gdi::Screen();
        std::vector<uint32_t> rgb(size_t(s.width) * s.height);
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x) rgb[size_t(y * s.width + x)] = s.palette[At(x, y)];
        k3dtest::WriteFile(dir / name, kl::bmp::Encode24(s.width, s.height, rgb.data()));
    }
    std::filesystem::path dir = k3dtest::OutDir("splash");
};

TEST_F(SplashTest, ProgressFillsTheBarFromTheLeft) {
    CSplash splash(nullptr);
    const kl::gdi::PixelTarget& screen = kl::gdi::Screen();
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.height, 480);
    ASSERT_EQ(screen.format.bitsPerPixel, 8);
    ASSERT_TRUE(screen.palette);
    EXPECT_EQ(screen.palette[kBar], 0x00C000u);  // the screen shows Progress.bmp's colours

    // Something on screen where the bar goes, to see the first call clear it.
    for (int y = 400; y < 420; ++y)
        for (int x = 170; x < 470; ++x) Poke(x, y, 9);

    splash.ShowProgress(0.0f, true);
    for (int y = 400; y < 420; ++y) ASSERT_TRUE(Row(y, 170, 470, 0)) << "bar row " << y;
    EXPECT_EQ(At(320, 240), kLogo);  // the logo, centred: (220, 190) to (420, 290)
    EXPECT_TRUE(Row(190, 220, 420, kLogoEdge));
    EXPECT_EQ(At(219, 240), 0);
    EXPECT_EQ(At(420, 240), 0);
    // "Loading..." in white, its top at 450, centred on its measured width.
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE text{};
    GetTextExtentPoint32(dc, "Loading...", 10, &text);
    DeleteDC(dc);
    ASSERT_GT(text.cx, 0);
    int left = (640 - text.cx) / 2, whites = 0, minX = 640, maxX = -1, minY = 480;
    for (int y = 400; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (At(x, y) == kWhite) {
                ++whites;
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
            }
    EXPECT_GT(whites, 20);
    EXPECT_GE(minX, left);
    EXPECT_LT(maxX, left + text.cx);
    EXPECT_GE(minY, 450);
    Shot("progress_0.bmp");

    splash.ShowProgress(0.5f, false);  // the bar's left 150 pixels from x = 170
    for (int y = 400; y < 420; ++y) {
        ASSERT_TRUE(Row(y, 170, 320, kBar)) << y;
        ASSERT_TRUE(Row(y, 320, 470, 0)) << y;
    }
    Shot("progress_50.bmp");

    splash.ShowProgress(1.0f, false);
    for (int y = 400; y < 420; ++y) ASSERT_TRUE(Row(y, 170, 470, kBar)) << y;
    EXPECT_EQ(At(169, 410), 0);
    EXPECT_EQ(At(470, 410), 0);
    EXPECT_EQ(At(320, 420), 0);
    Shot("progress_100.bmp");

    splash.Release();
    EXPECT_EQ(kl::gdi::Screen().format.bitsPerPixel, 16);  // the earlier mode is back
    splash.ShowProgress(0.7f, false);                       // released: draws nothing, no harm
}

TEST_F(SplashTest, MissingPicturesStillShowTheText) {
    auto empty = k3dtest::OutDir("splash_empty");
    std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", empty.string().c_str());
    ::testing::internal::CaptureStdout();
    CSplash splash(nullptr);
    std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Kelmora Logo.bmp' is invalid"), std::string::npos) << out;
    splash.ShowProgress(0.5f, true);
    int lit = 0;
    for (int y = 450; y < 480; ++y)
        for (int x = 0; x < 640; ++x) lit += At(x, y) != 0;
    EXPECT_GT(lit, 20);
    EXPECT_TRUE(Row(410, 0, 640, 0));  // no bar
    splash.Release();
}

}  // namespace
