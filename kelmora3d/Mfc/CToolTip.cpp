// Tooltips: measured in the screen's default font, placed beside the
// pointer inside the root window, drawn opaque.
#include "Mfc/CToolTip.h"

#include <cstring>

#include "ErrorLog.h"
#include "platform/gdi/gdi.h"

CToolTip::~CToolTip() {
    if (m_hWnd) DestroyWindow();
    delete[] text;
}

bool CToolTip::Create(LPCSTR label) {
    if (!g_pRootWindow) return false;
    const int length = lstrlen(label);
    SIZE size{};
    HDC screen = GetDC(nullptr);
    GetTextExtentPoint32(screen, label, length, &size);
    ReleaseDC(nullptr, screen);

    POINT p;
    GetCursorPos(&p);
    // The label's far corner, kept on the desk: away from the edges the
    // label lies 15 right of and 6 below the pointer; near the right or
    // bottom edge it moves left or up (a clamp, not an intersection, so
    // that a pointer closer to the edge than 16 pixels still gets it).
    RECT root;
    g_pRootWindow->GetClientRect(&root);
    RECT r{p.x + 16, p.y + 16, p.x + 16 + size.cx, p.y + 16 + size.cy};
    if (r.right > root.right) r.right = root.right;
    if (r.bottom > root.bottom) r.bottom = root.bottom;
    if (!CreateSkinned("STATIC", WS_CHILD | WS_VISIBLE, r.right - size.cx - 1, r.bottom - size.cy - 10, size.cx,
                       size.cy, g_pRootWindow->m_hWnd))
        return false;
    delete[] text;
    text = new char[size_t(length) + 1];
    std::memcpy(text, label, size_t(length) + 1);
    return true;
}

void CToolTip::Compose(int originX, int originY, const RECT& rect) {
    if (!g_pComposeSurface || !text) return;
    HDC dc = nullptr;
    HRESULT hr = g_pComposeSurface->GetDC(&dc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    TextOut(dc, originX, originY, text, lstrlen(text));
    hr = g_pComposeSurface->ReleaseDC(dc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    ValidateRect(&rect);
}

void CToolTip::OnDestroyed() {
    delete[] text;
    text = nullptr;
}
