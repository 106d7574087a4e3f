// The main window's messages.
#include "Mfc/CWinMain.h"

#include "HFrame.h"

void CWinMain::OnDestroy() { g_bQuit = true; }

int CWinMain::OnCreate(LPCREATESTRUCT) { return Default() == -1 ? -1 : 0; }

LRESULT CWinMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
        case WM_DESTROY:
            OnDestroy();
            return CWnd::WindowProc(message, wParam, lParam);
        case WM_PAINT:
        case WM_NCPAINT:
            ::ValidateRect(m_hWnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 0;
        default:
            return CWnd::WindowProc(message, wParam, lParam);
    }
}
