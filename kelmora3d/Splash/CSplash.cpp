// The splash screen on its own 640x480x8 primary surface.
#include "Splash/CSplash.h"

#include <cstdio>

#include "DDUtil/Ddutil.h"
#include "ErrorLog.h"
#include "HFrame.h"
#include "platform/gdi/gdi.h"

namespace {

// Takes over the display and draws a logo, a text and a growing bar straight onto the primary
// surface. The constructor acquires its objects in order and gives up at the first one it can't
// get, leaving the later pointers null; the drawing methods test those pointers and draw what is
// there. ShowProgress draws the logo too when first is set, and later calls lay a longer piece of
// the bar over the earlier one.
const char kLoading[] = "Loading...";
const int kProgressTop = 400;
const int kTextTop = 450;

// width and height are set only on success, so a caller must not use them after false.
bool GetSize(LPDIRECTDRAWSURFACE pSurface, int& width, int& height) {
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof(ddsd);
    HRESULT hr = pSurface->GetSurfaceDesc(&ddsd);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    width = int(ddsd.dwWidth);
    height = int(ddsd.dwHeight);
    return true;
}

}  // namespace

CSplash::CSplash(HWND hWnd)
    : m_hWnd(hWnd), m_pDirectDraw(nullptr), m_pPrimary(nullptr), m_pProgressBar(nullptr), m_pLogo(nullptr) {
    HRESULT hr = DirectDrawCreate(nullptr, &m_pDirectDraw, nullptr);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    hr = m_pDirectDraw->SetCooperativeLevel(m_hWnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    hr = m_pDirectDraw->SetDisplayMode(640, 480, 8);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof(ddsd);
    ddsd.dwFlags = DDSD_CAPS;
    ddsd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = m_pDirectDraw->CreateSurface(&ddsd, &m_pPrimary, nullptr);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }

    char szLogo[MAX_PATH + 32], szProgress[MAX_PATH + 32];
    std::snprintf(szLogo, sizeof szLogo, "%s\\Kelmora Logo.bmp", g_szAppDir);
    std::snprintf(szProgress, sizeof szProgress, "%s\\Progress.bmp", g_szAppDir);
    m_pLogo = LoadBitmapSurface(m_pDirectDraw, szLogo, 0, 0, 8);
    if (!m_pLogo) return;
    m_pProgressBar = LoadBitmapSurface(m_pDirectDraw, szProgress, 0, 0, 8);
    if (!m_pProgressBar) return;

    // An 8-bit primary surface has a single palette, so the logo is shown in the progress bitmap's
    // colours as well.
    LPDIRECTDRAWPALETTE pPalette = LoadBitmapPalette(m_pDirectDraw, szProgress);
    if (!pPalette) return;
    hr = m_pPrimary->SetPalette(pPalette);
    // The surface holds its own reference to the palette, so this one can go even if SetPalette
    // failed.
    pPalette->Release();
    if (FAILED(hr)) REPORT_ERROR(hr);
}

CSplash::~CSplash() { Release(); }

void CSplash::ShowLogo() {
    if (!m_pPrimary) return;
    int w, h;
    if (!GetSize(m_pPrimary, w, h)) return;
    if (m_pLogo) {
        int lw, lh;
        if (!GetSize(m_pLogo, lw, lh)) return;
        RECT rc = {0, 0, lw, lh};
        // Half of the spare room goes on each side: a 320x200 logo on 640x480 lands at (160, 140).
        HRESULT hr = m_pPrimary->BltFast(DWORD((w - lw) / 2), DWORD((h - lh) / 2), m_pLogo, &rc,
                                         DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return;
        }
    }
    HDC hdc = nullptr;
    HRESULT hr = m_pPrimary->GetDC(&hdc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    SIZE size = {0, 0};
    // sizeof counts the closing NUL, so 1 is taken off: 11 bytes, 10 characters.
    GetTextExtentPoint32(hdc, kLoading, int(sizeof kLoading - 1), &size);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, RGB(255, 255, 255));
    TextOut(hdc, (w - size.cx) / 2, kTextTop, kLoading, int(sizeof kLoading - 1));
    // The surface stays locked while its DC is out, and the next blit to it would fail.
    m_pPrimary->ReleaseDC(hdc);
}

void CSplash::ShowProgress(float fraction, bool first) {
    if (!m_pPrimary) return;
    // Without a bar picture the logo and text still appear, on the first call only.
    if (!m_pProgressBar) {
        if (first) ShowLogo();
        return;
    }
    int w, h, pw, ph;
    if (!GetSize(m_pPrimary, w, h) || !GetSize(m_pProgressBar, pw, ph)) return;
    int x = (w - pw) / 2;

    if (first) {
        RECT rcBar = {x, kProgressTop, x + pw, kProgressTop + ph};
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0;
        HRESULT hr = m_pPrimary->Blt(&rcBar, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        if (FAILED(hr)) REPORT_ERROR(hr);
        ShowLogo();
    }
    // The piece is cut from the left of the bitmap: a bar 400 wide at 0.25 gives columns 0 to 99.
    // A fraction above 1.0 would reach past the bitmap.
    RECT rcPart = {0, 0, LONG(float(pw) * fraction), ph};
    HRESULT hr = m_pPrimary->BltFast(DWORD(x), kProgressTop, m_pProgressBar, &rcPart, DDBLTFAST_WAIT);
    if (FAILED(hr)) REPORT_ERROR(hr);
}

// The surfaces go before the DirectDraw object that made them. Nulling each pointer makes the
// destructor's call harmless after an explicit one and turns later drawing calls into no-ops.
void CSplash::Release() {
    if (m_pProgressBar) {
        m_pProgressBar->Release();
        m_pProgressBar = nullptr;
    }
    if (m_pLogo) {
        m_pLogo->Release();
        m_pLogo = nullptr;
    }
    if (m_pPrimary) {
        m_pPrimary->Release();
        m_pPrimary = nullptr;
    }
    if (m_pDirectDraw) {
        m_pDirectDraw->Release();
        m_pDirectDraw = nullptr;
    }
}
