// The walkthrough's main window: the window the rendering device covers
// and that takes the keyboard while the visit runs. Its destruction ends
// the visit.
#pragma once

#include "platform/mfc/mfc.h"

class CWinMain : public CWnd {
public:
    virtual void OnDestroy();
    virtual int OnCreate(LPCREATESTRUCT createStruct);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
