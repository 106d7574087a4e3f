// The base of the desk's skinned windows. Each is a real child window of
// the window system, used for input, hit testing and geometry, which the
// window system never paints: the screen image is built in software on the
// composition surface (screen coordinates, system memory) by composing the
// root window and every child over it, and copied rectangle by rectangle
// to the primary surface.
//
// The composition surface and the root window exist exactly while the desk
// does (CWinDesk makes the surface, ShowDesk sets the root); Present is
// only called inside that span.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/mfc/mfc.h"

class CMyWindow;

extern LPDIRECTDRAWSURFACE g_pComposeSurface;
extern CMyWindow* g_pRootWindow;

// Inside a busy animation of the desk (slide-in, scrolling), after each
// presented step: lets the display and the automation script see the step
// without handling any message, which waits until the animation is over.
void PollDuringAnimation();

class CMyWindow : public CWnd {
public:
    // WM_PAINT: presents the paint rectangle.
    virtual void OnPaint();
    // Draws the window's own picture for rect (window coordinates) into the
    // composition surface, the window's top-left corner being at
    // (originX, originY) on it, and validates rect. The base draws nothing.
    virtual void Compose(int originX, int originY, const RECT& rect);
    // WM_DESTROY: derived windows release their surfaces and timers here.
    virtual void OnDestroyed();

    // Makes the screen show rect (window coordinates; null: the whole
    // window) as it is now: recomposed from the root up, then copied.
    void Present(const RECT* rect = nullptr);
    // Composes this window and, over it, every visible child that rect
    // touches, in child order (later children over earlier ones).
    void ComposeTree(int originX, int originY, const RECT& rect);
    // The window's rectangle in its parent's coordinates.
    RECT RectInParent() const;

protected:
    // The skinned windows' creation: topmost, no title, no id; className
    // "STATIC" or "BUTTON".
    BOOL CreateSkinned(LPCSTR className, DWORD style, int x, int y, int width, int height, HWND parent);
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
};
