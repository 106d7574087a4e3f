// Bitmap loading for the interface: BMP pictures (a resource of the
// program first, else a file relative to the program folder) turned into
// off-screen DirectDraw surfaces in system memory, at their own size or
// scaled from the 640x480 design resolution; 8-bit surfaces that keep the
// picture's palette and colour indexes; DirectDraw palettes from a BMP
// colour table; and source colour keys matching a given colour.
//
// Every surface and palette returned belongs to the caller, who releases it.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/gdi.h"
#include "platform/win/win.h"

// depth 8 makes an 8-bit palette-indexed surface with the picture's own
// palette attached; any other value (0, 16, the display's depth) the
// display's format. width and height 0 mean the picture's own size.
LPDIRECTDRAWSURFACE LoadBitmapSurface(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap, int width, int height, int depth);

// As LoadBitmapSurface at trunc(picture size x scale), the scale factors
// being g_fUiScaleX and g_fUiScaleY for interface pictures.
LPDIRECTDRAWSURFACE LoadScaledBitmapSurface(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap, float scaleX, float scaleY,
                                            int depth);

// Stretches the (x, y, width, height) part of the bitmap over the whole
// surface through GDI (HALFTONE); width or height 0 means the bitmap's own.
// Returns the result of the surface's GetDC.
HRESULT CopyBitmapToSurface(LPDIRECTDRAWSURFACE pSurface, HBITMAP hBitmap, int x, int y, int width, int height);

// The picture's colour table over a 3-3-2 default palette; null only when
// DirectDraw cannot make the palette.
LPDIRECTDRAWPALETTE LoadBitmapPalette(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap);

// The surface's pixel value for a colour (found by letting GDI write it at
// (0, 0) and reading it back); CLR_INVALID gives the top-left pixel as it
// is. 0xFFFFFFFF when the surface cannot be locked.
DWORD MatchSurfaceColor(LPDIRECTDRAWSURFACE pSurface, COLORREF color);

// Makes the colour the surface's source colour key (low = high).
HRESULT SetSurfaceColorKey(LPDIRECTDRAWSURFACE pSurface, COLORREF color);
