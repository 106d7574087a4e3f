// ShowDesk: one desk, made, run and deleted.
#include "Helper/ShowDesk.h"

#include "Common.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "InputDevices.h"
#include "Mfc/CWinDesk.h"
#include "Mfc/CWinMain.h"
#include "NavState.h"

bool ShowDesk() {
    g_bSceneReady = false;
    auto* desk = new CWinDesk;
    g_pRootWindow = desk;
    desk->RunModal();
    delete desk;
    g_pRootWindow = nullptr;
    g_bSceneReady = true;
    // The keyboard was the desk's; it comes back to the main window.
    if (g_pMainWnd) g_pMainWnd->SetFocus();

    if (g_dl.lpFrontBuffer) {
        DDBLTFX fx{};
        fx.dwSize = sizeof fx;
        fx.dwFillColor = 0;
        HRESULT hr = g_dl.lpFrontBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
    }
    // The time spent on the desk is not one long navigation step, and the
    // pointer's travels over it are no turn of the view: the devices' counts
    // gathered meanwhile are read and dropped.
    PollInput();
    g_nav.lastFrameTick = GetTickCount();
    return true;
}
