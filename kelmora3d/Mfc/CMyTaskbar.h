// The ornamental frame laid over the paused view while the desk is up,
// blended through its opacity mask, with the Home, Map, Option and Volume
// buttons along its lower edge. Home ends the desk and the walkthrough.
#pragma once

#include "Mfc/CMyButton.h"

#define TASKBAR_HOME 1
#define TASKBAR_MAP 2
#define TASKBAR_OPTION 3
#define TASKBAR_VOLUME 4

class CMyTaskbar : public CMyWindow {
public:
    ~CMyTaskbar() override;

    // False (and no window) when the frame or its mask cannot be loaded.
    bool Create(CWnd* parent, int x, int y, LPCSTR frameFile, LPCSTR maskFile);
    void Compose(int originX, int originY, const RECT& rect) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CMyButton homeButton, mapButton, optionButton, volumeButton;

private:
    LPDIRECTDRAWSURFACE frame = nullptr;
    LPDIRECTDRAWSURFACE frameMask = nullptr;
};
