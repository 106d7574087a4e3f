// The bitmap push button of the desk: three faces (normal, pressed,
// hovered), a command sent to the parent when it goes down, optional
// repeats while it is held, and a tooltip when the pointer rests on it.
#pragma once

#include "Mfc/CMyWindow.h"

class CToolTip;

#define BUTTON_HOVER_TIMER 1000
#define BUTTON_REPEAT_TIMER 1001

class CMyButton : public CMyWindow {
public:
    enum { STATE_NORMAL = 0, STATE_PRESSED = 1, STATE_HOVER = 2 };

    ~CMyButton() override;

    virtual void OnMouseMove(UINT flags, int x, int y);
    virtual void OnLButtonDown(UINT flags, int x, int y);
    virtual void OnLButtonUp(UINT flags, int x, int y);
    virtual void OnHoverTimer();

    // x, y in the parent's coordinates, in screen pixels. False when the
    // normal face cannot be had.
    bool Create(int x, int y, CWnd* parent, int commandId, LPCSTR normalFile, LPCSTR pressedFile,
                LPCSTR hoverFile);
    void SetTooltipText(LPCSTR text);

    void Compose(int originX, int originY, const RECT& rect) override;

    bool autoRepeat = false;
    int state = STATE_NORMAL;
    bool tracking = false;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    void SendCommand();
    void RemoveTooltip();

    LPDIRECTDRAWSURFACE normalFace = nullptr;
    LPDIRECTDRAWSURFACE pressedFace = nullptr;
    LPDIRECTDRAWSURFACE hoverFace = nullptr;
    int commandId = 0;
    CToolTip* tooltip = nullptr;
    char* tooltipText = nullptr;
};
