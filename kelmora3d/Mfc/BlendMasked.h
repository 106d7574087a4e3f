// Masked alpha blend: mixes a rectangle of a colour surface into the
// composition surface, each pixel weighted by the byte of an 8-bit mask
// surface at the same position (0 keeps the destination, 255 gives almost
// the source). The information dialog and the taskbar frame get their
// outlines and soft edges from it.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/win/win.h"

// sourceRect selects the same rectangle of the source and of the mask;
// (destX, destY) is where its top-left corner lands. depth is the display
// mode's bits per pixel: 15, 16, 24 or 32 (any other draws nothing).
// Returns 0 when the blend ran, 1 when a surface is missing. The rectangle
// is clipped to all three surfaces; when a surface cannot be locked nothing
// is drawn.
int BlendMasked(LPDIRECTDRAWSURFACE pDest, LPDIRECTDRAWSURFACE pSource, LPDIRECTDRAWSURFACE pMask, int destX,
                int destY, const RECT& sourceRect, WORD depth);
