// The cursor the look mode draws into the back buffer (the system pointer is
// hidden over the 3D view): a colour-keyed bitmap with a hot spot, placed
// at the look-mode cursor of the navigation state and clipped to the
// viewport. Two exist for the run (Globals.h): the arrow and the hand shown
// over objects with information.
#pragma once

#include "platform/ddraw/ddraw.h"

class CCursor {
public:
    // Loads "<program folder>\<file>" at its own size, keyed with the colour
    // of its own top-left pixel. When loading fails the cursor is empty:
    // Draw does nothing and returns false.
    CCursor(const char* file, int hotX, int hotY);
    ~CCursor();
    CCursor(const CCursor&) = delete;
    CCursor& operator=(const CCursor&) = delete;

    // Draws the image with its hot spot on the cursor position (pixels from
    // the centre of the screen), clipped to the viewport. True when drawn or
    // wholly clipped; false when empty or a surface call failed (reported).
    bool Draw();
    // Makes the surface again in the display's current format, after the
    // display's surfaces were made again (a mode or driver change).
    void Reload();

private:
    char m_file[260];
    LPDIRECTDRAWSURFACE m_surface = nullptr;
    int m_hotX;
    int m_hotY;
};

// The frame rendering's choice, after the scene and before the overlays:
// while CTRL is held the hand over an object with information, else the
// arrow; without CTRL no cursor, and nothing counts as under it.
void DrawLookCursor();
// Both cursors made again for the display's new surfaces.
void ReloadCursors();
