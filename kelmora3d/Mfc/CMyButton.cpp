// Bitmap buttons: faces, states, the command on the press, hover and
// repeat timers.
#include "Mfc/CMyButton.h"

#include <cstring>

#include "Common.h"
#include "DDUtil/Ddutil.h"
#include "ErrorLog.h"
#include "Mfc/CToolTip.h"

namespace {
// Mouse messages arrive in WindowProc, and the handlers change state, repaint through Present and
// notify the parent. The first move over the button takes the mouse capture, so moves outside
// still arrive and can end the hover. A timer started at that moment brings up the tooltip. The
// surfaces are owned here and released at WM_DESTROY or in the destructor, whichever comes first;
// the pointer is nulled so that the second pass finds nothing.
void ReleaseSurface(LPDIRECTDRAWSURFACE& s) {
    if (s) s->Release();
    s = nullptr;
}
}  // namespace

CMyButton::~CMyButton() {
    // The window goes first, while WM_DESTROY can still reach this class's WindowProc and the
    // faces still exist.
    if (m_hWnd) DestroyWindow();
    RemoveTooltip();
    ReleaseSurface(normalFace);
    ReleaseSurface(pressedFace);
    ReleaseSurface(hoverFace);
    delete[] tooltipText;
}

bool CMyButton::Create(int x, int y, CWnd* parent, int id, LPCSTR normalFile, LPCSTR pressedFile,
                       LPCSTR hoverFile) {
    // Only the normal face is required. Without one of the others the button is still created, and
    // Compose draws nothing in that state.
    normalFace = LoadScaledBitmapSurface(g_dl.lpDD, normalFile, g_fUiScaleX, g_fUiScaleY, g_nScreenDepth);
    pressedFace = LoadScaledBitmapSurface(g_dl.lpDD, pressedFile, g_fUiScaleX, g_fUiScaleY, g_nScreenDepth);
    hoverFace = LoadScaledBitmapSurface(g_dl.lpDD, hoverFile, g_fUiScaleX, g_fUiScaleY, g_nScreenDepth);
    commandId = id;
    state = STATE_NORMAL;
    if (!normalFace) return false;
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof ddsd;
    HRESULT hr = normalFace->GetSurfaceDesc(&ddsd);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    // The window takes the size of the scaled normal face, so client pixels and face pixels
    // correspond one to one, which Compose relies on.
    return CreateSkinned("BUTTON", WS_CHILD | WS_VISIBLE, x, y, int(ddsd.dwWidth), int(ddsd.dwHeight),
                         parent->m_hWnd);
}

void CMyButton::SetTooltipText(LPCSTR text) {
    delete[] tooltipText;
    tooltipText = nullptr;
    if (!text) return;
    tooltipText = new char[std::strlen(text) + 1];
    std::strcpy(tooltipText, text);
}

void CMyButton::Compose(int originX, int originY, const RECT& rect) {
    LPDIRECTDRAWSURFACE face = state == STATE_PRESSED ? pressedFace : state == STATE_HOVER ? hoverFace : normalFace;
    if (!face || !g_pComposeSurface) return;
    // rect is in client coordinates and also selects the part of the face: with the origin at
    // (100, 50), a rect starting at (4, 2) copies face pixel (4, 2) to (104, 52).
    RECT source = rect;
    HRESULT hr = g_pComposeSurface->BltFast(DWORD(originX + rect.left), DWORD(originY + rect.top), face, &source,
                                            DDBLTFAST_WAIT);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    ValidateRect(&rect);
}

void CMyButton::SendCommand() {
    // Id 0 means a button without a command; the scroll thumb is created that way.
    if (commandId == 0) return;
    if (HWND parent = ::GetParent(m_hWnd))
        ::SendMessage(parent, WM_COMMAND, MAKEWPARAM(commandId, 1), reinterpret_cast<LPARAM>(m_hWnd));
}

void CMyButton::RemoveTooltip() {
    if (!tooltip) return;
    tooltip->DestroyWindow();
    delete tooltip;
    tooltip = nullptr;
}

void CMyButton::OnMouseMove(UINT, int x, int y) {
    // The first move only enters the hover state; the position is tested from the next move on.
    if (!tracking) {
        SetCapture();
        tracking = true;
        SetTimer(BUTTON_HOVER_TIMER, 500, nullptr);
        state = STATE_HOVER;
        Present();
        return;
    }
    RECT client;
    GetClientRect(&client);
    // The right and bottom edges still count as on the button.
    if (x < 0 || x > client.right || y < 0 || y > client.bottom) {
        ReleaseCapture();
        tracking = false;
        KillTimer(BUTTON_HOVER_TIMER);
        // With the capture gone the button-up may go to another window, so the repeats have to end
        // here as well.
        KillTimer(BUTTON_REPEAT_TIMER);
        RemoveTooltip();
        state = STATE_NORMAL;
        Present();
    }
}

void CMyButton::OnLButtonDown(UINT, int, int) {
    state = STATE_PRESSED;
    // The pressed face is shown before the command goes out, because SendMessage returns only
    // after the parent has handled it. The repeat timer starts after that, so the first command's
    // own running time does not count towards the 80 ms.
    Present();
    SendCommand();
    if (autoRepeat) SetTimer(BUTTON_REPEAT_TIMER, 80, nullptr);
}

void CMyButton::OnLButtonUp(UINT, int, int) {
    if (state == STATE_PRESSED) state = STATE_HOVER;
    Present();
    if (autoRepeat) KillTimer(BUTTON_REPEAT_TIMER);
}

void CMyButton::OnHoverTimer() {
    if (tooltip || !tooltipText) return;
    tooltip = new CToolTip;
    if (!tooltip->Create(tooltipText)) {
        delete tooltip;
        tooltip = nullptr;
    }
}

LRESULT CMyButton::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // x stays unsigned: one pixel left of the button arrives as 65535, which is beyond
    // client.right and so still counts as outside. y is sign-extended, so positions above the
    // button are negative, as the thumb's drag arithmetic needs.
    const int x = LOWORD(lParam);
    const int y = static_cast<short>(HIWORD(lParam));
    switch (message) {
        case WM_MOUSEMOVE:
            OnMouseMove(UINT(wParam), x, y);
            return 0;
        case WM_LBUTTONDOWN:
            OnLButtonDown(UINT(wParam), x, y);
            return 0;
        case WM_LBUTTONUP:
            OnLButtonUp(UINT(wParam), x, y);
            return 0;
        case WM_LBUTTONDBLCLK:
            // A double click is a second press.
            SendMessage(WM_LBUTTONUP, 0, 0);
            SendMessage(WM_LBUTTONDOWN, 0, 0);
            return 0;
        case WM_TIMER:
            if (wParam == BUTTON_HOVER_TIMER) {
                OnHoverTimer();
                // Windows timers repeat until killed; this makes the hover timer fire once per
                // entry.
                KillTimer(BUTTON_HOVER_TIMER);
            } else if (wParam == BUTTON_REPEAT_TIMER) {
                if (autoRepeat) SendCommand();
            }
            return 0;
        case WM_DESTROY:
            if (tooltip) {
                KillTimer(BUTTON_HOVER_TIMER);
                RemoveTooltip();
            }
            ReleaseSurface(normalFace);
            ReleaseSurface(pressedFace);
            ReleaseSurface(hoverFace);
            return 0;
        default:
            return CMyWindow::WindowProc(message, wParam, lParam);
    }
}
