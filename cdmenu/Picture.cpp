// The face of a launcher dialog (see Picture.h).
#include "Picture.h"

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
        SelectObject(dc, original);
        DeleteDC(dc);
    }
    if (bitmap) DeleteObject(bitmap);
    dc = nullptr;
    bitmap = nullptr;
}
