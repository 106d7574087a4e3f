// A clean desktop (tests/win/win_fixture.h) with a 640x480x16 display: the primary surface the desk
// copies to, the composition surface, a main window and a grey root window
// over the whole desk, for the skinned windows to live in.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "DXLib/DeviceLayer.h"
#include "Mfc/CMyWindow.h"
#include "platform/core/runtime.h"
#include "platform/win/window_shared.h"
#include "tests/support/ddraw_fixture.h"
#include "tests/win/win_fixture.h"

namespace desktest {

// A window that fills its rectangles with one colour (a 16-bit pixel).
class Solid : public CMyWindow {
public:
    explicit Solid(WORD pixel) : pixel(pixel) {}
    // The window goes while the object is still a Solid. The handle test lets a window already
    // destroyed by a TearDown pass through here without a second attempt.
    ~Solid() override {
        if (m_hWnd) DestroyWindow();
    }
    BOOL Make(int x, int y, int w, int h, HWND parent) {
        return CreateSkinned("STATIC", WS_CHILD | WS_VISIBLE, x, y, w, h, parent);
    }
    // rect is in the window's own coordinates and the origin places it on the composition surface:
    // origin (10, 20) with rect (0, 0, 5, 5) fills (10, 20) to (15, 25).
    void Compose(int originX, int originY, const RECT& rect) override {
        RECT d{originX + rect.left, originY + rect.top, originX + rect.right, originY + rect.bottom};
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = pixel;
        g_pComposeSurface->Blt(&d, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        ++composed;
        // Marks the part as drawn, so it does not stay pending for another paint.
        ValidateRect(&rect);
    }
    WORD pixel;
    int composed = 0;
};

// Pixels in 5-6-5: kGrey is red 16, green 32, blue 16. The primary is filled with kSentinel first,
// so a pixel still holding it has not been drawn over.
constexpr WORD kGrey = 0x8410, kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kSentinel = 0x1234;

class DeskFixture : public WinTest {
protected:
    // The order matters: the exclusive level comes before the mode change, the surfaces are in the
    // globals before any skinned window exists, and main must exist to be the root's parent.
    void SetUp() override {
        WinTest::SetUp();
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS;
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
        ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
        g_dl.lpDD = dd;
        g_dl.lpFrontBuffer = primary;
        g_pComposeSurface = kltest::MakeSurface(dd, 639, 479, 16);
        Fill(primary, kSentinel);
        main = CreateWindowEx(0, "STATIC", "main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                              nullptr);
        ASSERT_TRUE(root.Make(0, 0, 639, 479, main));
        // Published only once its window has been made.
        g_pRootWindow = &root;
    }
    void TearDown() override {
        g_pRootWindow = nullptr;
        root.DestroyWindow();
        ::DestroyWindow(main);
        // A test may already have released the composition surface and cleared the pointer, as the
        // ShowDesk test does.
        if (g_pComposeSurface) g_pComposeSurface->Release();
        g_pComposeSurface = nullptr;
        g_dl.lpFrontBuffer = nullptr;
        g_dl.lpDD = nullptr;
        primary->Release();
        dd->Release();
        WinTest::TearDown();
    }

    static void Fill(IDirectDrawSurface* s, WORD pixel) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = pixel;
        s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
    }
    // A pixel of a 16-bit surface.
    static WORD At(IDirectDrawSurface* s, int x, int y) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof d;
        EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        // lPitch counts bytes, so the row is found on a byte pointer before the cast, and x then
        // counts 16-bit pixels. With a pitch of 1280, (5, 5) is at byte 6410.
        WORD v = reinterpret_cast<const WORD*>(static_cast<const uint8_t*>(d.lpSurface) + y * d.lPitch)[x];
        s->Unlock(nullptr);
        return v;
    }

    IDirectDraw* dd = nullptr;
    IDirectDrawSurface* primary = nullptr;
    HWND main = nullptr;
    Solid root{kGrey};
};

}  // namespace desktest
