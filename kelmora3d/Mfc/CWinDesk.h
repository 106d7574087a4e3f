// The desk: the root of the skinned interface and the mode it lives in.
// Over the frozen last 3D frame it shows the taskbar and the information
// dialog, and runs a message loop of its own until Esc or Home.
#pragma once

#include "Mfc/CMyDialog.h"
#include "Mfc/CMyTaskbar.h"
#include "Mfc/CMyWindow.h"

// True from CWinDesk::Create until the desk's window receives WM_DESTROY.
extern bool g_bDeskAlive;

class CWinDesk : public CMyWindow {
public:
    ~CWinDesk() override;

    virtual void Create();
    // The desk's loop; returns when it has ended, the window destroyed.
    virtual bool RunModal();
    void Compose(int originX, int originY, const RECT& rect) override;

    LPDIRECTDRAWSURFACE snapshot = nullptr;
    bool running = false;
    CMyTaskbar taskbar;
    CMyDialog dialog;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
