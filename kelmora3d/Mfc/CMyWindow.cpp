// Composition and presentation of the skinned windows.
#include "Mfc/CMyWindow.h"

#include "DXLib/DeviceLayer.h"
#include "ErrorLog.h"
#include "platform/gdi/gdi.h"

// Builds the picture of the window tree in software and copies the changed part to the screen. A
// paint message leads through OnPaint to Present, which turns the rectangle into screen
// coordinates and has the root window recompose everything under it; ComposeTree then walks down
// the visible children, each drawing through Compose. All of them draw into the one shared
// surface, so the copy to the primary surface comes last.
LPDIRECTDRAWSURFACE g_pComposeSurface = nullptr;
CMyWindow* g_pRootWindow = nullptr;

void PollDuringAnimation() {
    MSG msg;
    PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE);
}

BOOL CMyWindow::CreateSkinned(LPCSTR className, DWORD style, int x, int y, int width, int height, HWND parent) {
    return CreateEx(WS_EX_TOPMOST, className, nullptr, style, x, y, width, height, parent, nullptr, nullptr);
}

RECT CMyWindow::RectInParent() const {
    RECT r;
    GetWindowRect(&r);
    if (HWND parent = ::GetParent(m_hWnd)) {
        RECT p;
        ::GetWindowRect(parent, &p);
        OffsetRect(&r, -p.left, -p.top);
    }
    return r;
}

void CMyWindow::OnPaint() {
    PAINTSTRUCT ps;
    BeginPaint(m_hWnd, &ps);
    Present(&ps.rcPaint);
    EndPaint(m_hWnd, &ps);
}

void CMyWindow::Compose(int, int, const RECT& rect) { ValidateRect(&rect); }

void CMyWindow::OnDestroyed() {}

void CMyWindow::Present(const RECT* rect) {
    if (!g_pRootWindow || !g_pRootWindow->m_hWnd || !g_pComposeSurface) return;
    RECT r;
    GetClientRect(&r);
    if (rect && !IntersectRect(&r, &r, rect)) return;
    if (IsRectEmpty(&r)) return;
    RECT screen;
    GetWindowRect(&screen);
    // Window coordinates become screen coordinates: in a window at (100, 50), the rectangle (10,
    // 10, 30, 30) turns into (110, 60, 130, 80).
    OffsetRect(&r, screen.left, screen.top);
    RECT root;
    g_pRootWindow->GetWindowRect(&root);
    if (!IntersectRect(&r, &r, &root)) return;

    g_pRootWindow->ComposeTree(0, 0, r);

    LPDIRECTDRAWSURFACE primary = g_dl.lpFrontBuffer;
    if (!primary) return;
    // The pointer is hidden while the primary surface is written. The early returns all lie above,
    // so the display count is raised again as often as it is lowered.
    ShowCursor(FALSE);
    if (primary->IsLost() != DD_OK) primary->Restore();
    HRESULT hr = primary->BltFast(DWORD(r.left), DWORD(r.top), g_pComposeSurface, &r, DDBLTFAST_WAIT);
    if (FAILED(hr)) REPORT_ERROR(hr);
    ShowCursor(TRUE);
}

void CMyWindow::ComposeTree(int originX, int originY, const RECT& rect) {
    Compose(originX, originY, rect);
    RECT onScreen = rect;
    RECT self;
    GetWindowRect(&self);
    OffsetRect(&onScreen, self.left, self.top);
    for (HWND child = ::GetWindow(m_hWnd, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        auto* window = dynamic_cast<CMyWindow*>(CWnd::FromHandlePermanent(child));
        if (!window || !::IsWindowVisible(child)) continue;
        RECT c, s;
        ::GetWindowRect(child, &c);
        if (!IntersectRect(&s, &onScreen, &c)) continue;
        // Back to the child's own coordinates. With (110, 60, 130, 80) to compose and a 50 by 50
        // child at (120, 70), the overlap (120, 70, 130, 80) becomes (0, 0, 10, 10), drawn with
        // the origin (120, 70).
        OffsetRect(&s, -c.left, -c.top);
        window->ComposeTree(c.left, c.top, s);
    }
}

LRESULT CMyWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            OnDestroyed();
            return 0;
        case WM_PAINT:
            OnPaint();
            return 0;
        case WM_ERASEBKGND:
            return 0;
        case WM_NCPAINT:
            ValidateRect(nullptr);
            return 0;
        default:
            return CWnd::WindowProc(message, wParam, lParam);
    }
}
