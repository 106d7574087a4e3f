// The look mode's drawn cursor (see CCursor.h).
#include "CCursor/CCursor.h"

#include <algorithm>
#include <cstdio>

#include "DDUtil/Ddutil.h"
#include "DXLib/DeviceLayer.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "NavState.h"

CCursor::CCursor(const char* file, int hotX, int hotY) : m_hotX(hotX), m_hotY(hotY) {
    std::snprintf(m_file, sizeof m_file, "%s", file);
    Reload();
}

CCursor::~CCursor() {
    if (m_surface) m_surface->Release();
}

void CCursor::Reload() {
    if (m_surface) {
        m_surface->Release();
        m_surface = nullptr;
    }
    if (!g_dl.lpDD) return;
    char path[MAX_PATH + 260];
    std::snprintf(path, sizeof path, "%s\\%s", g_szAppDir, m_file);
    m_surface = LoadBitmapSurface(g_dl.lpDD, path, 0, 0, 0);
    if (!m_surface) return;
    // White at full alpha as a retained-mode colour is CLR_INVALID to the
    // colour-key helper: the key becomes the image's own top-left pixel.
    HRESULT hr = SetSurfaceColorKey(m_surface, D3DRMCreateColorRGB(1.0f, 1.0f, 1.0f));
    if (FAILED(hr)) REPORT_ERROR(hr);
}

bool CCursor::Draw() {
    if (!m_surface) return false;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    HRESULT hr = m_surface->GetSurfaceDesc(&desc);
    if (REPORT_FAILED(hr)) return false;
    LPDIRECTDRAWSURFACE back = g_dl.lpBackBuffer;
    if (!back || !g_pViewport) return false;

    // The image's rectangle on the screen; the cursor position is relative
    // to the viewport's centre, which is the screen's centre.
    const LONG left = g_nScreenWidth / 2 - m_hotX + g_nav.cursorX;
    const LONG top = g_nScreenHeight / 2 - m_hotY + g_nav.cursorY;
    const LONG vx = g_pViewport->GetX(), vy = g_pViewport->GetY();
    RECT clip = {std::max(left, vx), std::max(top, vy),
                 std::min(left + LONG(desc.dwWidth), vx + LONG(g_pViewport->GetWidth())),
                 std::min(top + LONG(desc.dwHeight), vy + LONG(g_pViewport->GetHeight()))};
    if (clip.left >= clip.right || clip.top >= clip.bottom) return true;

    RECT source = {clip.left - left, clip.top - top, clip.right - left, clip.bottom - top};
    hr = back->BltFast(DWORD(clip.left), DWORD(clip.top), m_surface, &source, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
    return !REPORT_FAILED(hr);
}

void DrawLookCursor() {
    if (!g_nav.ctrlHeld) {
        g_nav.pickedInfoId = 0;
        return;
    }
    CCursor* cursor = g_nav.pickedInfoId != 0 ? g_pInfoCursor : g_pArrowCursor;
    if (cursor) cursor->Draw();
}

void ReloadCursors() {
    for (CCursor* cursor : {g_pArrowCursor, g_pInfoCursor})
        if (cursor) cursor->Reload();
}
