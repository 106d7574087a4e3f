// The look mode's drawn cursor on the real display (640x480x16, headless):
// placed by its hot spot at the cursor position, clipped to the viewport
// (not the screen), keyed with its own top-left colour, and drawn again
// after the display's surfaces are made anew.
#include <cstdint>
#include <fstream>
#include <vector>

#include "CCursor/CCursor.h"
#include "display_fixture.h"

namespace {

using k3ddisplay::DisplayTest;
using k3ddisplay::Pixels;
using k3ddisplay::Read;

constexpr uint32_t kMagenta = 0xFF00FF, kWhite = 0xFFFFFF, kRed = 0xFF0000, kBlack = 0;
constexpr int kW = 8, kH = 6;

// The picture: a magenta ground (its top-left pixel, so the key), a white
// block over columns 1..6 and rows 1..4, one red pixel at (6, 4).
uint32_t Picture(int x, int y) {
    if (x == 6 && y == 4) return kRed;
    return x >= 1 && x <= 6 && y >= 1 && y <= 4 ? kWhite : kMagenta;
}

void WritePicture(const std::filesystem::path& file) {
    const int stride = (kW * 3 + 3) & ~3;
    std::vector<uint8_t> bmp(54 + size_t(stride) * kH, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) bmp[at + size_t(i)] = uint8_t(v >> (8 * i));
    };
    bmp[0] = 'B', bmp[1] = 'M';
    put32(2, uint32_t(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, kW);
    put32(22, kH);
    bmp[26] = 1, bmp[28] = 24;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint32_t c = Picture(x, y);
            uint8_t* p = &bmp[54 + size_t(kH - 1 - y) * size_t(stride) + size_t(x) * 3];
            p[0] = uint8_t(c), p[1] = uint8_t(c >> 8), p[2] = uint8_t(c >> 16);
        }
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

class CursorTest : public DisplayTest {
protected:
    void SetUp() override {
        Start("Auto");
        folder_ = home_ / "pictures";
        std::filesystem::create_directories(folder_);
        WritePicture(folder_ / "Key.bmp");
        lstrcpyn(g_szAppDir, folder_.c_str(), MAX_PATH);
    }
    void TearDown() override {
        g_nav = kNavStart;
        g_pArrowCursor = g_pInfoCursor = nullptr;
        DisplayTest::TearDown();
    }
    static void ClearBack() {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        ASSERT_EQ(g_dl.lpBackBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    }
    // Every pixel near the picture is the picture's where it lies inside
    // the viewport and is not magenta, black elsewhere.
    static void ExpectDrawnAt(const Pixels& shot, int left, int top, const RECT& view, const char* label) {
        int mismatches = 0;
        for (int y = top - 4; y < top + kH + 4; ++y)
            for (int x = left - 4; x < left + kW + 4; ++x) {
                if (x < 0 || y < 0 || x >= shot.width || y >= shot.height) continue;
                const bool inside = x >= view.left && x < view.right && y >= view.top && y < view.bottom;
                const bool onPicture = x >= left && x < left + kW && y >= top && y < top + kH;
                uint32_t want = kBlack;
                if (inside && onPicture && Picture(x - left, y - top) != kMagenta) want = Picture(x - left, y - top);
                if (shot.At(x, y) != want && ++mismatches <= 3)
                    ADD_FAILURE() << label << ": pixel " << x << "," << y << " is " << std::hex << shot.At(x, y)
                                  << ", not " << want;
            }
    }
    std::filesystem::path folder_;
};

TEST_F(CursorTest, DrawnByItsHotSpotClippedToTheViewportAndKeyed) {
    CCursor cursor("Key.bmp", 1, 1);
    const RECT full = {0, 0, 640, 480}, half = {160, 120, 480, 360};
    struct Case {
        const char* name;
        float viewScale;
        int cursorX, cursorY;
        RECT view;
    } cases[] = {
        {"centre", 1.0f, 0, 0, full},
        {"across the right edge", 1.0f, 316, 10, full},
        {"across the bottom edge", 1.0f, -40, 238, full},
        {"reduced view, across its left edge", 0.5f, -161, 0, half},
        {"reduced view, across its top edge", 0.5f, 50, -123, half},
        {"reduced view, outside it on the screen", 0.5f, -200, 0, half},
    };
    for (const Case& c : cases) {
        g_fViewScale = c.viewScale;
        ASSERT_TRUE(ApplyViewSize());
        ClearBack();
        g_nav.cursorX = c.cursorX;
        g_nav.cursorY = c.cursorY;
        EXPECT_TRUE(cursor.Draw()) << c.name;
        ExpectDrawnAt(Read(g_dl.lpBackBuffer), 320 - 1 + c.cursorX, 240 - 1 + c.cursorY, c.view, c.name);
    }
}

TEST_F(CursorTest, AMissingPictureDrawsNothing) {
    CCursor cursor("Missing.bmp", 16, 16);
    ClearBack();
    EXPECT_FALSE(cursor.Draw());
    ExpectDrawnAt(Read(g_dl.lpBackBuffer), 320, 240, RECT{0, 0, 0, 0}, "missing");
}

TEST_F(CursorTest, TheFrameDrawsTheHandOverInformationAndIsDrawnAfterDisplayChanges) {
    // Two pictures told apart by their hot spots: the arrow's lies one pixel
    // further right.
    CCursor arrow("Key.bmp", 0, 1), hand("Key.bmp", 1, 1);
    g_pArrowCursor = &arrow;
    g_pInfoCursor = &hand;
    const RECT full = {0, 0, 640, 480};
    ClearBack();
    g_nav.ctrlHeld = true;
    g_nav.pickedInfoId = 12;
    DrawLookCursor();
    ExpectDrawnAt(Read(g_dl.lpBackBuffer), 319, 239, full, "hand");
    ClearBack();
    g_nav.pickedInfoId = 0;
    DrawLookCursor();
    ExpectDrawnAt(Read(g_dl.lpBackBuffer), 320, 239, full, "arrow");
    ClearBack();
    g_nav.ctrlHeld = false;
    g_nav.pickedInfoId = 12;
    DrawLookCursor();
    EXPECT_EQ(g_nav.pickedInfoId, 0u);
    ExpectDrawnAt(Read(g_dl.lpBackBuffer), 320, 239, RECT{0, 0, 0, 0}, "no cursor without CTRL");

    // A mode change, then a driver change: the cursor is drawn on the new
    // back buffer, centred on the new screen.
    g_nav.ctrlHeld = true;
    g_nav.pickedInfoId = 12;
    lstrcpyn(g_szAppDir, folder_.c_str(), MAX_PATH);
    ChangeDisplayMode(MODE_NEXT);
    ClearBack();
    DrawLookCursor();
    ExpectDrawnAt(Read(g_dl.lpBackBuffer), g_nScreenWidth / 2 - 1, g_nScreenHeight / 2 - 1,
                  RECT{0, 0, g_nScreenWidth, g_nScreenHeight}, "after a mode change");
    ChangeDriver(MODE_NEXT);
    ClearBack();
    DrawLookCursor();
    ExpectDrawnAt(Read(g_dl.lpBackBuffer), g_nScreenWidth / 2 - 1, g_nScreenHeight / 2 - 1,
                  RECT{0, 0, g_nScreenWidth, g_nScreenHeight}, "after a driver change");
}

}  // namespace
