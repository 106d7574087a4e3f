// DCs of windows draw into the screen at the window's place, clipped to the
// window and its ancestors; BeginPaint clips to the update rectangle and
// validates it; bitmaps load from compiled-in resources.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/core/bmp.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"
#include "platform/win/win.h"
#include "platform/win/window_shared.h"

namespace {

// Checks where window drawing lands by filling far more than a window's area with white and
// finding the box of white pixels left on the screen. The fixture resets the window system, sets a
// 200 x 150 screen of 32 bits and registers a class whose procedure paints white and records each
// paint in two globals. Tests draw through GetDC or cause a paint, then compare boxes in screen
// coordinates. White from an earlier step stays on the screen, so tests clear the pixels before
// they measure again. The last test uses no window and loads bitmaps from registered resources.
int g_paints = 0;
RECT g_paintRect{};

// BeginPaint validates the update region, without which the window would go on asking to be
// painted, and EndPaint must pair with it. Other messages go to the default procedure.
LRESULT CALLBACK PaintProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_PAINT) {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        ++g_paints;
        // ps is local to this call, so its rectangle is copied out for the test to read later.
        g_paintRect = ps.rcPaint;
        // Larger than any window or the screen here, so the DC's clipping alone decides which
        // pixels turn white.
        RECT all{0, 0, 1000, 1000};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        EndPaint(hwnd, &ps);
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// The screen's white pixels as a bounding box (left, top, right, bottom).
RECT WhiteBox() {
    const kl::gdi::PixelTarget& t = kl::gdi::Screen();
    // Starts inside out, so the first white pixel sets all four edges. With no white at all it
    // stays {width, height, 0, 0}, which a test uses to mean that nothing was drawn.
    RECT box{t.width, t.height, 0, 0};
    for (int y = 0; y < t.height; ++y)
        for (int x = 0; x < t.width; ++x) {
            uint32_t v;
            // Pitch counts bytes and each pixel takes four, so this holds only in the 32-bit mode
            // the fixture sets. memcpy reads the pixel without alignment or aliasing trouble.
            std::memcpy(&v, t.bits + y * t.pitch + 4 * x, 4);
            // The top byte holds no colour and is masked off before the comparison.
            if ((v & 0xFFFFFF) == 0xFFFFFF) {
                box.left = std::min<LONG>(box.left, x), box.top = std::min<LONG>(box.top, y);
                // Right and bottom lie one past the last white pixel, as in a RECT: a single pixel
                // at (3, 4) gives {3, 4, 4, 5}.
                box.right = std::max<LONG>(box.right, x + 1), box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        }
    return box;
}

void ExpectBox(const RECT& got, const RECT& want) {
    EXPECT_EQ(got.left, want.left);
    EXPECT_EQ(got.top, want.top);
    EXPECT_EQ(got.right, want.right);
    EXPECT_EQ(got.bottom, want.bottom);
}

// Each test starts from a reset window system and a known screen. The tests rely on the size: 150
// is the row count used for clearing, and {200, 150, 0, 0} is the empty box.
class WindowDc : public ::testing::Test {
protected:
    void SetUp() override {
        kl::win::ResetForTest();
        kl::gdi::SetScreenMode(200, 150, 32);
        WNDCLASS wc{};
        wc.lpfnWndProc = PaintProc;
        wc.lpszClassName = "GdiPaintTest";
        RegisterClass(&wc);
        // The counter is a global and would otherwise carry paints over from the test before.
        g_paints = 0;
    }
    void TearDown() override { kl::win::ResetForTest(); }
};

}  // namespace

TEST_F(WindowDc, DrawsAtTheWindowClippedToItsAncestors) {
    HWND top = CreateWindowEx(0, "GdiPaintTest", "top", WS_POPUP | WS_VISIBLE, 10, 20, 50, 40, nullptr, nullptr,
                              nullptr, nullptr);
    HWND child = CreateWindowEx(0, "GdiPaintTest", "child", WS_CHILD | WS_VISIBLE, 5, 5, 100, 100, top, nullptr,
                                nullptr, nullptr);
    ASSERT_NE(child, nullptr);
    // Drops the updates pending since creation, so the white found below comes from this test's
    // FillRect and not from PaintProc.
    ValidateRect(top, nullptr);
    ValidateRect(child, nullptr);
    HDC dc = GetDC(child);
    ASSERT_NE(dc, nullptr);
    RECT box{};
    GetClipBox(dc, &box);
    // In child coordinates: the child starts at (5, 5) in a parent of 50 x 40, so 45 x 35 of its
    // 100 x 100 can show.
    ExpectBox(box, RECT{0, 0, 45, 35});
    RECT all{0, 0, 100, 100};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_EQ(ReleaseDC(child, dc), 1);
    // The child's origin on the screen is (10 + 5, 20 + 5). The right and bottom edges are the
    // parent's, 10 + 50 and 20 + 40.
    ExpectBox(WhiteBox(), RECT{15, 25, 60, 60});

    // A hidden window's DC draws nothing; a dead window gives none.
    ShowWindow(top, SW_HIDE);
    // Blackens all 150 rows, since hiding a window is not relied on to remove the white drawn
    // before.
    std::fill(kl::gdi::Screen().bits, kl::gdi::Screen().bits + 150 * kl::gdi::Screen().pitch, 0);
    // Only the parent was hidden. The child keeps its own visible style, so this checks that
    // visibility depends on the ancestors too.
    dc = GetDC(child);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    ReleaseDC(child, dc);
    ExpectBox(WhiteBox(), RECT{200, 150, 0, 0});
    DestroyWindow(top);
    // Destroying the parent destroyed the child with it, so this handle no longer names a window.
    EXPECT_EQ(GetDC(child), nullptr);
}

TEST_F(WindowDc, BeginPaintClipsToTheUpdateRectangle) {
    HWND top = CreateWindowEx(0, "GdiPaintTest", "top", WS_POPUP | WS_VISIBLE, 30, 40, 80, 60, nullptr, nullptr,
                              nullptr, nullptr);
    // Gets the first, full-window paint out of the way. The screen and the counter are cleared
    // after it, so that only the partial paint is measured.
    UpdateWindow(top);
    std::fill(kl::gdi::Screen().bits, kl::gdi::Screen().bits + 150 * kl::gdi::Screen().pitch, 0);
    g_paints = 0;
    RECT r{5, 6, 15, 10};
    // The rectangle is in client coordinates, and so is rcPaint. On the screen it is moved by the
    // window's origin (30, 40), giving {35, 46, 45, 50}.
    InvalidateRect(top, &r, FALSE);
    // UpdateWindow sends WM_PAINT straight to the procedure, so the results can be checked without
    // a message loop.
    UpdateWindow(top);
    EXPECT_EQ(g_paints, 1);
    ExpectBox(g_paintRect, r);
    ExpectBox(WhiteBox(), RECT{35, 46, 45, 50});
    UpdateWindow(top);  // validated: no second paint
    EXPECT_EQ(g_paints, 1);
}

TEST_F(WindowDc, LoadImageFromResources) {
    // Four different colours, so a picture loaded upside down or with red and blue swapped would
    // not match. Values here are 0xRRGGBB, while GetPixel returns a COLORREF with red in the low
    // byte, hence RGB() in the checks.
    const uint32_t px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    const std::vector<uint8_t> file = kl::bmp::Encode24(2, 2, px);
    kl::RegisterResource(RT_BITMAP, "GDI_TEST_PIC", file.data(), file.size());
    // The same picture as a packed DIB, as resource compilers store bitmaps.
    kl::RegisterResource(RT_BITMAP, MAKEINTRESOURCE(4242), file.data() + 14, file.size() - 14);
    // The second name is an integer carried in a pointer, not text, so it must not be read or
    // printed as a string.
    for (LPCSTR name : {static_cast<LPCSTR>("GDI_TEST_PIC"), static_cast<LPCSTR>(MAKEINTRESOURCE(4242))}) {
        HBITMAP bmp = static_cast<HBITMAP>(
            LoadImage(GetModuleHandle(nullptr), name, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
        ASSERT_NE(bmp, nullptr);
        HDC mem = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(mem, bmp);
        EXPECT_EQ(GetPixel(mem, 0, 0), RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(mem, 1, 1), RGB(255, 255, 255));
        // The bitmap is taken out of the DC first, as it must not be deleted while selected.
        SelectObject(mem, old);
        DeleteDC(mem);
        DeleteObject(bmp);
    }
    EXPECT_EQ(LoadBitmap(GetModuleHandle(nullptr), "NO_SUCH_PICTURE"), nullptr);
}
