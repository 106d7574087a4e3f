// The splash screen shown while the scene loads: the product's logo, the
// word "Loading..." and a progress bar filling from left to right. It has a
// DirectDraw object of its own, switches the display to 640x480 with 256
// colours (the palette of "Progress.bmp") and draws on the primary surface
// directly, before the rendering device exists.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/win/win.h"

class CSplash {
public:
    // Sets up the display and loads the pictures. A failing step is
    // reported and ends the set-up; later calls draw what they can.
    explicit CSplash(HWND hWnd);
    ~CSplash();

    // The logo centred and "Loading..." centred at y = 450.
    void ShowLogo();
    // The left fraction (0.0 to 1.0) of the bar at y = 400. The first call
    // also clears the bar's area to palette index 0 and shows the logo.
    void ShowProgress(float fraction, bool first);
    // Releases the surfaces and the DirectDraw object (which gives the
    // display back its earlier mode). Called before deletion.
    void Release();

private:
    HWND m_hWnd;
    LPDIRECTDRAW m_pDirectDraw;
    LPDIRECTDRAWSURFACE m_pPrimary;
    LPDIRECTDRAWSURFACE m_pProgressBar;
    LPDIRECTDRAWSURFACE m_pLogo;
};
