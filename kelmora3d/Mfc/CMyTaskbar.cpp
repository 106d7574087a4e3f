// The taskbar: the masked frame and its four buttons.
#include "Mfc/CMyTaskbar.h"

#include <cmath>

#include "Common.h"
#include "DDUtil/Ddutil.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "Mfc/BlendMasked.h"
#include "Mfc/CWinDesk.h"

// Builds a window the size of its frame picture, places four child buttons on it from a table and
// answers their commands. Painting mixes the frame into the composition surface through the mask,
// with the same rectangle selecting picture, mask and window area. A button press arrives as
// WM_COMMAND at OnCommand, where Home clears the desk's running flag and sets the global quit
// flag. The two surfaces belong to this object and live until it is destroyed, even when Create
// fails.
CMyTaskbar::~CMyTaskbar() {
    if (m_hWnd) DestroyWindow();
    if (frame) frame->Release();
    if (frameMask) frameMask->Release();
}

bool CMyTaskbar::Create(CWnd* parent, int x, int y, LPCSTR frameFile, LPCSTR maskFile) {
    frame = LoadScaledBitmapSurface(g_dl.lpDD, frameFile, g_fUiScaleX, g_fUiScaleY, g_nScreenDepth);
    frameMask = LoadScaledBitmapSurface(g_dl.lpDD, maskFile, g_fUiScaleX, g_fUiScaleY, 8);
    // Both surfaces are checked before the window is made, since the blend needs the pair.
    if (!frame || !frameMask) return false;
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof ddsd;
    HRESULT hr = frame->GetSurfaceDesc(&ddsd);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    if (!CreateSkinned("STATIC", WS_CHILD | WS_VISIBLE, x, y, int(ddsd.dwWidth), int(ddsd.dwHeight), parent->m_hWnd))
        return false;

    // Button positions are unscaled layout pixels relative to the frame, unlike the x and y passed
    // to Create, which are used as they are.
    struct Button {
        CMyButton* button;
        int x, y, command;
        LPCSTR normal, pressed, hover, tooltip;
    } const buttons[] = {
        {&homeButton, 70, 425, TASKBAR_HOME, "mfc\\HomeNormal.bmp", "mfc\\HomeDown.bmp", "mfc\\HomeHigh.bmp", "Home"},
        {&mapButton, 126, 425, TASKBAR_MAP, "mfc\\MapNormal.bmp", "mfc\\MapDown.bmp", "mfc\\MapHigh.bmp", "Map"},
        {&optionButton, 185, 425, TASKBAR_OPTION, "mfc\\OptionNormal.bmp", "mfc\\OptionDown.bmp",
         "mfc\\OptionHigh.bmp", nullptr},
        {&volumeButton, 245, 425, TASKBAR_VOLUME, "mfc\\VolNormal.bmp", "mfc\\VolDown.bmp", "mfc\\VolHigh.bmp",
         "Volume"},
    };
    for (const Button& b : buttons) {
        // At a scale of 1.25, Home's (70, 425) becomes (87, 531). The result is not tested, so a
        // button whose face is missing does not stop the others.
        b.button->Create(int(std::trunc(float(b.x) * g_fUiScaleX)), int(std::trunc(float(b.y) * g_fUiScaleY)), this,
                         b.command, b.normal, b.pressed, b.hover);
        // Without a text the button's hover timer shows no tooltip, as for Option.
        if (b.tooltip) b.button->SetTooltipText(b.tooltip);
    }
    Present();
    return true;
}

void CMyTaskbar::Compose(int originX, int originY, const RECT& rect) {
    BlendMasked(g_pComposeSurface, frame, frameMask, originX + rect.left, originY + rect.top, rect,
                WORD(g_nScreenDepth));
    ValidateRect(&rect);
}

BOOL CMyTaskbar::OnCommand(WPARAM wParam, LPARAM lParam) {
    // The low word holds the button's id; SendCommand puts a 1 in the high word.
    switch (LOWORD(wParam)) {
        case TASKBAR_HOME:
            // If the root window is not a CWinDesk the cast gives null and only the quit flag is
            // set.
            if (auto* desk = dynamic_cast<CWinDesk*>(g_pRootWindow)) desk->running = false;
            g_bQuit = true;
            return TRUE;
        case TASKBAR_MAP:
        case TASKBAR_OPTION:
        case TASKBAR_VOLUME:
            return TRUE;  // no action in this design
        default:
            return CWnd::OnCommand(wParam, lParam);
    }
}
