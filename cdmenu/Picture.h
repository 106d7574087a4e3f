// The face of a launcher dialog: a memory DC compatible with the dialog's
// screen, with one bitmap selected into it. PictureOf makes it and hands back
// the object the DC held before, which FreePicture selects again before it
// deletes the DC and the bitmap; the Paint functions answer WM_PAINT from
// it. The dialog owns both handles.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/win/win.h"

// Selects bitmap (which may be null, and stays the caller's) into a new DC.
HDC PictureOf(HWND window, HBITMAP bitmap, HGDIOBJ& original);

// Loads the bitmap file into bitmap (null when it is missing) and selects it.
HDC PictureOf(HWND window, const char* file, HBITMAP& bitmap, HGDIOBJ& original);

// Deletes the DC and the bitmap, and sets both to null; null handles are skipped.
void FreePicture(HDC& dc, HBITMAP& bitmap, HGDIOBJ original);

// WM_PAINT from the picture: the whole width x height of it to the window.
void PaintPicture(HWND window, HDC picture, int width, int height);

// WM_PAINT from the picture: only the rectangle to be painted, one pixel
// wider and taller than it, from the same place in the picture.
void PaintPictureDirty(HWND window, HDC picture);
