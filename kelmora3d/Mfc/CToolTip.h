// The small label a button shows when the pointer rests on it: its text in
// black on white, in the screen DC's default font, just below and right of
// the pointer and kept on the desk. A child of the root window.
#pragma once

#include "Mfc/CMyWindow.h"

class CToolTip : public CMyWindow {
public:
    ~CToolTip() override;
    bool Create(LPCSTR text);
    void Compose(int originX, int originY, const RECT& rect) override;
    void OnDestroyed() override;

private:
    char* text = nullptr;
};
