// The information dialog: layout, the masked stele and its slide-in.
#include "Mfc/CMyDialog.h"

#include <cmath>

#include "Common.h"
#include "DDUtil/Ddutil.h"
#include "ErrorLog.h"
#include "LoadDBFile/Loadxdb.h"
#include "Mfc/BlendMasked.h"

namespace {
// Positions are written in unscaled layout pixels and multiplied by the interface scale, dropping
// the fraction: 30 at a scale of 1.25 gives 37. Create builds the hidden window with its text view
// and scroll bar; Open then loads the pictures, fits the window to them and runs the slide in its
// own loop, returning when it ends. Create has to come before Open, which moves the existing
// window.
int ScaleX(int d) { return int(std::trunc(float(d) * g_fUiScaleX)); }
int ScaleY(int d) { return int(std::trunc(float(d) * g_fUiScaleY)); }
}  // namespace

CMyDialog::~CMyDialog() {
    if (m_hWnd) DestroyWindow();
    if (picture) picture->Release();
    if (pictureMask) pictureMask->Release();
}

BOOL CMyDialog::Create(int x, int y, int width, int height, CWnd* parent) {
    if (!CreateSkinned("STATIC", WS_CHILD, x, y, width, height, parent->m_hWnd)) return FALSE;
    view.Create(ScaleX(30), ScaleY(100), ScaleX(190), ScaleY(190), this, 2000);
    // The order matters: SetText measures words with the font chosen here, and SetFont needs the
    // view's window to work out how many lines fit.
    view.SetFont("Glancer");
    view.SetText(g_infoText);
    scrollBar.Create(ScaleX(229), ScaleY(89), ScaleX(17), ScaleY(210), &view, this, 2001);
    return TRUE;
}

void CMyDialog::Open() {
    picture = LoadScaledBitmapSurface(g_dl.lpDD, "mfc\\dialog\\VanBia.bmp", g_fUiScaleX, g_fUiScaleY, 0);
    pictureMask = LoadScaledBitmapSurface(g_dl.lpDD, "mfc\\dialog\\VanBia_Alpha.BMP", g_fUiScaleX, g_fUiScaleY, 8);
    if (!picture) {
        REPORT_ERROR(E_FAIL);
        return;
    }
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof ddsd;
    HRESULT hr = picture->GetSurfaceDesc(&ddsd);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    // The size given to Create is replaced by the picture's, so Compose can use client coordinates
    // as picture coordinates.
    SetWindowPos(nullptr, 0, 0, int(ddsd.dwWidth), int(ddsd.dwHeight), SWP_NOMOVE | SWP_NOZORDER);
    const float W = float(ddsd.dwWidth);
    // Each step's time is the tick read by the previous step's end test, so
    // the first step is the one at t = 0.
    const DWORD t0 = GetTickCount();
    DWORD tick = t0;
    do {
        RECT old, now;
        GetWindowRect(&old);
        const DWORD t = tick - t0;
        // The power runs from 0 at t = 0 towards 1 at 500 ms, quickly at first and then slowing.
        // With scale 1 and a picture 300 wide, x is 620 at the start, 434 at 100 ms, and
        // approaches 320.
        const int x = int(std::trunc(620.0f * g_fUiScaleX - std::pow(0.002f * float(t), 0.3f) * W));
        SetWindowPos(nullptr, x, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_SHOWWINDOW);
        GetWindowRect(&now);
        RECT both;
        UnionRect(&both, &old, &now);
        // The move itself repaints nothing; presenting the union of both places erases the strip
        // just left and draws the new position in one pass.
        if (g_pRootWindow) g_pRootWindow->Present(&both);
        PollDuringAnimation();
        tick = GetTickCount();
    } while (tick - t0 < 500);
}

void CMyDialog::Compose(int originX, int originY, const RECT& rect) {
    // Until Open has loaded the surfaces BlendMasked returns 1 without drawing, and the rectangle
    // is validated all the same.
    BlendMasked(g_pComposeSurface, picture, pictureMask, originX + rect.left, originY + rect.top, rect,
                WORD(g_nScreenDepth));
    ValidateRect(&rect);
}
