// The face of a launcher dialog (see Picture.h).
#include "Picture.h"

// Keeps a picture in a memory DC, where it can be drawn on off screen and copied to its window
// when needed. PictureOf hands out the bitmap that was in the DC before, which the caller keeps
// for FreePicture. The painting functions copy without scaling and answer WM_PAINT through
// BeginPaint and EndPaint.
HDC PictureOf(HWND window, HBITMAP bitmap, HGDIOBJ& original) {
    HDC screen = ::GetDC(window);
    HDC dc = CreateCompatibleDC(screen);
    ::ReleaseDC(window, screen);
    original = SelectObject(dc, bitmap);
    return dc;
}

HDC PictureOf(HWND window, const char* file, HBITMAP& bitmap, HGDIOBJ& original) {
    HDC screen = ::GetDC(window);
    HDC dc = CreateCompatibleDC(screen);
    ::ReleaseDC(window, screen);
    bitmap = static_cast<HBITMAP>(LoadImage(nullptr, file, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
    original = SelectObject(dc, bitmap);
    return dc;
}

void FreePicture(HDC& dc, HBITMAP& bitmap, HGDIOBJ original) {
    if (dc) {
        // The order matters: GDI does not delete a bitmap still selected into a DC.
        SelectObject(dc, original);
        DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
    dc = nullptr;
    bitmap = nullptr;
}

void PaintPicture(HWND window, HDC picture, int width, int height) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(window, &ps);
    BitBlt(dc, 0, 0, width, height, picture, 0, 0, SRCCOPY);
    ::EndPaint(window, &ps);
}

void PaintPictureDirty(HWND window, HDC picture) {
    PAINTSTRUCT ps;
    HDC dc = ::BeginPaint(window, &ps);
    const RECT& r = ps.rcPaint;
    // The extra column and row lie outside the update area and are clipped.
    BitBlt(dc, r.left, r.top, r.right - r.left + 1, r.bottom - r.top + 1, picture, r.left, r.top, SRCCOPY);
    ::EndPaint(window, &ps);
}
