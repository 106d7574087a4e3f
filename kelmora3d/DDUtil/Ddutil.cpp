// Bitmap loading into DirectDraw surfaces. Pictures go through GDI: a DIB
// section is loaded, selected into a memory DC and stretched (HALFTONE)
// onto the surface's own DC, so GDI converts it to the surface's format
// (palette indexes on an 8-bit surface).
#include "DDUtil/Ddutil.h"

#include <cstdio>
#include <cstring>

#include "ErrorLog.h"

namespace {

// Turns a bitmap resource or file into a system-memory surface, and finds the pixel value that
// serves as its colour key. The two public loaders describe the wanted size in this record and
// share LoadSurface, which creates the surface, attaches a palette when 8-bit depth is asked for,
// and has CopyBitmapToSurface stretch the picture over it. The caller owns the returned surface
// and must release it. SetSurfaceColorKey relies on MatchSurfaceColor, which briefly overwrites
// the surface's top left pixel.
struct ScaledSize {
    bool scaled;
    int width, height;
    float scaleX, scaleY;
};

// Colours in a BMP colour table: the used-colours field, or every colour
// the depth allows; none above 8 bits per pixel.
int ColorCount(const BITMAPINFOHEADER& bi) {
    if (bi.biBitCount > 8) return 0;
    // A zero field means the full table, so 4 bits give 1 << 4 = 16 colours. The cap of 256 keeps
    // the count within the palette array of LoadBitmapPalette.
    int n = bi.biClrUsed ? int(bi.biClrUsed > 256 ? 256 : bi.biClrUsed) : 1 << bi.biBitCount;
    return n;
}

LPDIRECTDRAWSURFACE LoadSurface(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap, const ScaledSize& size, int depth) {
    // The name is tried as a resource of the program first and as a file path second, so a
    // resource hides a file of the same name.
    HBITMAP hbm = static_cast<HBITMAP>(
        LoadImage(GetModuleHandle(nullptr), szBitmap, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!hbm)
        hbm = static_cast<HBITMAP>(
            LoadImage(nullptr, szBitmap, IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    if (!hbm) {
        ShowError("***Error: File: '%s' is invalid\n", szBitmap);
        return nullptr;
    }
    BITMAP bm{};
    GetObject(hbm, sizeof(bm), &bm);

    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof(ddsd);
    ddsd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    ddsd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    // Without a pixel format DirectDraw gives the surface the format of the current display mode.
    // Only depth 8 asks for another one, palette indexes.
    if (depth == 8) {
        ddsd.dwFlags |= DDSD_PIXELFORMAT;
        ddsd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        ddsd.ddpfPixelFormat.dwFlags = DDPF_PALETTEINDEXED8 | DDPF_RGB;
        ddsd.ddpfPixelFormat.dwRGBBitCount = 8;
    }
    if (size.scaled) {
        // The scaled size is truncated: a bitmap 101 wide at 1.25 gives 126.25, hence 126 pixels.
        ddsd.dwWidth = DWORD(int(float(bm.bmWidth) * size.scaleX));
        ddsd.dwHeight = DWORD(int(float(bm.bmHeight) * size.scaleY));
    } else if (size.width != 0 && size.height != 0) {
        ddsd.dwWidth = DWORD(size.width);
        ddsd.dwHeight = DWORD(size.height);
    } else {
        ddsd.dwWidth = DWORD(bm.bmWidth);
        ddsd.dwHeight = DWORD(bm.bmHeight);
    }

    LPDIRECTDRAWSURFACE pdds = nullptr;
    HRESULT hr = pDirectDraw->CreateSurface(&ddsd, &pdds, nullptr);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        DeleteObject(hbm);
        return nullptr;
    }
    if (depth == 8) {
        // The palette goes on before the picture is copied, since GDI chooses the indexes by
        // matching against it. The surface keeps its own reference, so the local one is released.
        LPDIRECTDRAWPALETTE pPalette = LoadBitmapPalette(pDirectDraw, szBitmap);
        if (pPalette) {
            pdds->SetPalette(pPalette);
            pPalette->Release();
        }
    }
    CopyBitmapToSurface(pdds, hbm, 0, 0, 0, 0);
    DeleteObject(hbm);
    return pdds;
}

}  // namespace

LPDIRECTDRAWSURFACE LoadBitmapSurface(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap, int width, int height, int depth) {
    return LoadSurface(pDirectDraw, szBitmap, {false, width, height, 0.0f, 0.0f}, depth);
}

LPDIRECTDRAWSURFACE LoadScaledBitmapSurface(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap, float scaleX, float scaleY,
                                            int depth) {
    return LoadSurface(pDirectDraw, szBitmap, {true, 0, 0, scaleX, scaleY}, depth);
}

HRESULT CopyBitmapToSurface(LPDIRECTDRAWSURFACE pSurface, HBITMAP hBitmap, int x, int y, int width, int height) {
    if (!pSurface || !hBitmap) return E_FAIL;

    // A surface can lose its memory, for instance at a mode change, and must be restored before it
    // can be drawn on.
    HRESULT hr = pSurface->Restore();
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return 0;
    }
    HDC hdcImage = CreateCompatibleDC(nullptr);
    if (!hdcImage) OutputDebugString("createcompatible dc failed\n");
    SelectObject(hdcImage, hBitmap);

    BITMAP bm{};
    GetObject(hBitmap, sizeof(bm), &bm);
    // A zero width or height stands for the bitmap's full measure, even if x or y is not zero.
    if (width == 0) width = bm.bmWidth;
    if (height == 0) height = bm.bmHeight;

    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof(ddsd);
    ddsd.dwFlags = DDSD_HEIGHT | DDSD_WIDTH;
    pSurface->GetSurfaceDesc(&ddsd);

    HDC hdc = nullptr;
    hr = pSurface->GetDC(&hdc);
    if (SUCCEEDED(hr)) {
        SetStretchBltMode(hdc, HALFTONE);
        // The target is the whole surface, so the source rectangle decides the stretch factor.
        StretchBlt(hdc, 0, 0, int(ddsd.dwWidth), int(ddsd.dwHeight), hdcImage, x, y, width, height, SRCCOPY);
        HRESULT hrRelease = pSurface->ReleaseDC(hdc);
        if (FAILED(hrRelease)) REPORT_ERROR(hrRelease);
    }
    DeleteDC(hdcImage);
    return hr;
}

LPDIRECTDRAWPALETTE LoadBitmapPalette(LPDIRECTDRAW pDirectDraw, LPCSTR szBitmap) {
    PALETTEENTRY ape[256];
    for (int i = 0; i < 256; i++) {
        // The default palette splits the index into 3 bits red, 3 green and 2 blue, each spread
        // over 0 to 255. Index 37 is binary 001 001 01 and gives 36, 36, 85.
        ape[i].peRed = BYTE(((i >> 5) & 0x07) * 255 / 7);
        ape[i].peGreen = BYTE(((i >> 2) & 0x07) * 255 / 7);
        ape[i].peBlue = BYTE((i & 0x03) * 255 / 3);
        ape[i].peFlags = 0;
    }

    HRSRC hRes = szBitmap ? FindResource(nullptr, szBitmap, RT_BITMAP) : nullptr;
    HANDLE hFile = INVALID_HANDLE_VALUE;
    if (hRes) {
        const BYTE* pData = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, hRes)));
        DWORD cbData = SizeofResource(nullptr, hRes);
        if (!pData) {
            OutputDebugString("lock resource failed\n");
        } else {
            // Our bitmap resources are stored as whole BMP files: skip the
            // file header to reach the one a resource begins with.
            if (cbData >= sizeof(BITMAPFILEHEADER) && pData[0] == 'B' && pData[1] == 'M') {
                pData += sizeof(BITMAPFILEHEADER);
                cbData -= sizeof(BITMAPFILEHEADER);
            }
            BITMAPINFOHEADER bi{};
            // Data too short for a header leaves bi zeroed, which makes the colour count 0 and
            // keeps the default palette.
            if (cbData >= sizeof(bi)) std::memcpy(&bi, pData, sizeof(bi));
            int n = bi.biSize < sizeof(BITMAPINFOHEADER) ? 0 : ColorCount(bi);
            // Only the colours that are really there.
            if (bi.biSize > cbData) n = 0;
            else if (DWORD(n) > (cbData - bi.biSize) / sizeof(RGBQUAD)) n = int((cbData - bi.biSize) / sizeof(RGBQUAD));
            // The table follows a header of biSize bytes. The count was cut to what fits: 100
            // bytes with a header of 40 leave room for 60 / 4 = 15 colours, and later entries keep
            // their defaults.
            const BYTE* prgb = pData + bi.biSize;
            for (int i = 0; i < n; i++) {
                RGBQUAD q;
                // The entry is copied out because the data need not be aligned after the 14-byte
                // file header is skipped.
                std::memcpy(&q, prgb + i * sizeof(RGBQUAD), sizeof(q));
                ape[i].peRed = q.rgbRed;
                ape[i].peGreen = q.rgbGreen;
                ape[i].peBlue = q.rgbBlue;
                ape[i].peFlags = 0;
            }
        }
    } else if (szBitmap && (hFile = CreateFile(szBitmap, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                               nullptr)) != INVALID_HANDLE_VALUE) {
        BITMAPFILEHEADER bf{};
        BITMAPINFOHEADER bi{};
        DWORD read = 0;
        // The reads continue from one another, so the order of file header, info header and table
        // must stay. A table entry and a PALETTEENTRY both take four bytes.
        ReadFile(hFile, &bf, sizeof(bf), &read, nullptr);
        ReadFile(hFile, &bi, sizeof(bi), &read, nullptr);
        ReadFile(hFile, ape, sizeof(ape), &read, nullptr);
        CloseHandle(hFile);
        int n = bi.biSize != sizeof(BITMAPINFOHEADER) ? 0 : ColorCount(bi);
        // The file holds blue, green, red: swap into red, green, blue.
        for (int i = 0; i < n; i++) {
            BYTE r = ape[i].peRed;
            ape[i].peRed = ape[i].peBlue;
            ape[i].peBlue = r;
        }
    }

    LPDIRECTDRAWPALETTE pPalette = nullptr;
    if (FAILED(pDirectDraw->CreatePalette(DDPCAPS_8BIT, ape, &pPalette, nullptr))) return nullptr;
    return pPalette;
}

DWORD MatchSurfaceColor(LPDIRECTDRAWSURFACE pSurface, COLORREF color) {
    COLORREF rgbBefore = CLR_INVALID;
    bool remembered = false;
    HDC hdc = nullptr;
    // The colour is written through GDI so that GDI converts it to the surface's format.
    // CLR_INVALID skips the write, and the function then returns the value of the pixel already
    // there.
    if (color != CLR_INVALID && pSurface->GetDC(&hdc) == DD_OK) {
        rgbBefore = GetPixel(hdc, 0, 0);
        remembered = true;
        SetPixel(hdc, 0, 0, color);
        pSurface->ReleaseDC(hdc);
    }

    DWORD value = CLR_INVALID;
    DDSURFACEDESC ddsd{};
    ddsd.dwSize = sizeof(ddsd);
    HRESULT hr;
    // The lock is retried for as long as a blit is still using the surface.
    while ((hr = pSurface->Lock(nullptr, &ddsd, 0, nullptr)) == DDERR_WASSTILLDRAWING) {
    }
    if (hr == DD_OK) {
        value = 0;
        size_t bytes = ddsd.lPitch < 4 ? size_t(ddsd.lPitch) : 4;
        std::memcpy(&value, ddsd.lpSurface, bytes);
        // Four bytes can span several pixels, so only the first one's bits are kept: at 16 bits
        // the mask is 65535. At 32 bits no mask is needed, and a shift by 32 would be undefined.
        if (ddsd.ddpfPixelFormat.dwRGBBitCount < 32) value &= (1u << ddsd.ddpfPixelFormat.dwRGBBitCount) - 1;
        pSurface->Unlock(nullptr);
    }

    // The borrowed pixel gets its old colour back, but only if it was read before.
    if (remembered && pSurface->GetDC(&hdc) == DD_OK) {
        SetPixel(hdc, 0, 0, rgbBefore);
        pSurface->ReleaseDC(hdc);
    }
    return value;
}

HRESULT SetSurfaceColorKey(LPDIRECTDRAWSURFACE pSurface, COLORREF color) {
    DDCOLORKEY key;
    key.dwColorSpaceLowValue = MatchSurfaceColor(pSurface, color);
    // Equal low and high values make the key a single colour rather than a range.
    key.dwColorSpaceHighValue = key.dwColorSpaceLowValue;
    return pSurface->SetColorKey(DDCKEY_SRCBLT, &key);
}
