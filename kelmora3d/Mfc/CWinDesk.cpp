// The desk window: its surfaces, its background and its loop.
#include "Mfc/CWinDesk.h"

#include "Common.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "InputDevices.h"
#include "Mfc/CWinMain.h"

// Runs the desk as a modal mode: RunModal builds the window, its two surfaces and its children,
// pumps messages until the running flag falls, then destroys the window. The snapshot keeps a copy
// of the back buffer, and Compose restores the background from it before the children are drawn
// over it. The surfaces outlive the window and are released in the destructor.
bool g_bDeskAlive = false;

namespace {

// The desk's surfaces: one pixel short of the screen in each direction,
// like the desk's window.
LPDIRECTDRAWSURFACE CreateDeskSurface() {
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof ddsd;
    ddsd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    ddsd.dwWidth = DWORD(g_nScreenWidth - 1);
    ddsd.dwHeight = DWORD(g_nScreenHeight - 1);
    ddsd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    LPDIRECTDRAWSURFACE surface = nullptr;
    HRESULT hr = g_dl.lpDD ? g_dl.lpDD->CreateSurface(&ddsd, &surface, nullptr) : E_FAIL;
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return nullptr;
    }
    return surface;
}

}  // namespace

CWinDesk::~CWinDesk() {
    // The window goes first, while both surfaces still exist. The shared pointer is then cleared,
    // because Present and the Compose methods test it for null.
    if (m_hWnd) DestroyWindow();
    if (snapshot) snapshot->Release();
    if (g_pComposeSurface) {
        g_pComposeSurface->Release();
        g_pComposeSurface = nullptr;
    }
}

void CWinDesk::Create() {
    g_bDeskAlive = true;
    const int width = g_nScreenWidth - 1, height = g_nScreenHeight - 1;
    CreateSkinned("STATIC", WS_CHILD | WS_VISIBLE, 0, 0, width, height, g_pMainWnd ? g_pMainWnd->m_hWnd : nullptr);
    // A surface that cannot be made ends the set-up before the taskbar and the dialog exist;
    // RunModal still enters its loop, which Esc ends.
    if (!(snapshot = CreateDeskSurface())) return;
    if (!(g_pComposeSurface = CreateDeskSurface())) return;
    RECT r{0, 0, width, height};
    HRESULT hr = g_dl.lpBackBuffer ? snapshot->BltFast(0, 0, g_dl.lpBackBuffer, &r, DDBLTFAST_WAIT) : E_FAIL;
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    taskbar.Create(this, 0, 0, "mfc\\Khung.bmp", "mfc\\KhungMask.bmp");
    dialog.Create(0, 0, 0, 0, this);
    dialog.Open();
}

void CWinDesk::Compose(int originX, int originY, const RECT& rect) {
    if (snapshot && g_pComposeSurface) {
        RECT source = rect;
        HRESULT hr = g_pComposeSurface->BltFast(DWORD(originX + rect.left), DWORD(originY + rect.top), snapshot,
                                                &source, DDBLTFAST_WAIT);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return;
        }
    }
    ValidateRect(&rect);
}

bool CWinDesk::RunModal() {
    Create();
    SetFocus();
    // The pointer is shown on the desk whatever the count was before.
    while (ShowCursor(TRUE) < 0) {
    }
    SetCursor(g_hArrowCursor);
    running = true;
    while (running) PumpMessages();
    // ShowCursor returns the new count, so this stops at -1, the first value that hides the
    // pointer. The loop above works the other way: from -3 it takes three calls to reach 0.
    while (ShowCursor(FALSE) >= 0) {
    }
    // WM_DESTROY clears the flag, so a window already destroyed during the loop is not destroyed a
    // second time.
    if (g_bDeskAlive) DestroyWindow();
    return false;
}

LRESULT CWinDesk::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_DESTROY:
            // The message ends here without the base class, so OnDestroyed is not called for the
            // desk.
            g_bDeskAlive = false;
            running = false;
            return 0;
        case WM_CHAR:
            if (wParam == 27) {
                running = false;
                return 0;
            }
            return CMyWindow::WindowProc(message, wParam, lParam);
        default:
            return CMyWindow::WindowProc(message, wParam, lParam);
    }
}
