// Bitmaps: monochrome and device-format bitmaps, DIB sections whose bits the
// caller writes, and pictures loaded from BMP files or bitmap resources.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/core/bmp.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"

namespace kl::gdi {
namespace {

// The layout a BITMAPINFO describes, or false when it is not one we take.
bool DibFormat(const BITMAPINFO* info, PixelFormat& format, std::vector<uint32_t>& palette, bool& bottomUp) {
    // Fills the outputs by depth. Only 1, 8, 15/16, 24 and 32 bits are accepted, so a 4-bit header
    // ends in the default case, and on false the outputs must not be used.
    if (!info) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1) return false;
    // The lower bound on negative heights also keeps the later std::abs in CreateDIBSection within
    // the range of int.
    if (h.biWidth > kMaxBitmapSide || h.biHeight > kMaxBitmapSide || h.biHeight < -kMaxBitmapSide) return false;
    bottomUp = h.biHeight > 0;
    palette.clear();
    switch (h.biBitCount) {
        case 1:
        case 8: {
            if (h.biCompression != BI_RGB) return false;
            const size_t full = size_t(1) << h.biBitCount;
            // A biClrUsed of zero, or one not below the full count, means a full table. With 8
            // bits, 16 used colours read 16 entries and 0 reads 256, so the palette can be shorter
            // than the index range.
            const size_t n = h.biClrUsed && h.biClrUsed < full ? h.biClrUsed : full;
            // The colour table starts after biSize bytes, not after sizeof(BITMAPINFOHEADER), so a
            // longer header is stepped over correctly.
            const RGBQUAD* q = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const uint8_t*>(info) + h.biSize);
            for (size_t i = 0; i < n; ++i)
                palette.push_back((uint32_t(q[i].rgbRed) << 16) | (uint32_t(q[i].rgbGreen) << 8) | q[i].rgbBlue);
            format = FormatForBits(h.biBitCount);
            return true;
        }
        case 16:
        case 32: {
            // An uncompressed 16-bit DIB is 5-5-5, hence the request for 15. With BI_BITFIELDS
            // this is only a starting point that the masks below replace.
            format = FormatForBits(h.biBitCount == 16 ? 15 : 32);
            if (h.biCompression == BI_BITFIELDS) {
                const uint8_t* m = reinterpret_cast<const uint8_t*>(info) + h.biSize;
                uint32_t masks[3];
                std::memcpy(masks, m, sizeof masks);
                if (!masks[0] || !masks[1] || !masks[2]) return false;
                format.bitsPerPixel = h.biBitCount;
                // These masks are five bits each, so the depth returns to 15. Masks such as F800,
                // 07E0 and 001F stay at 16.
                if (h.biBitCount == 16 && masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x1F)
                    format.bitsPerPixel = 15;
                format.rMask = masks[0], format.gMask = masks[1], format.bMask = masks[2];
            } else if (h.biCompression != BI_RGB) {
                return false;
            }
            return true;
        }
        case 24:
            if (h.biCompression != BI_RGB) return false;
            format = FormatForBits(24);
            return true;
        default:
            return false;
    }
}

// A bottom-up DIB is addressed top-down through a negative pitch, so the
// caller's rows and the target's rows are the same memory.
void MakeBottomUp(Bitmap& b) {
    // The start must be computed while the pitch is still positive. With pitch 8 and height 3,
    // bits becomes storage + 16 and the pitch -8, so row 2 lands on storage + 0. A second call on
    // the same bitmap would break the addressing.
    b.bottomUp = true;
    b.target.bits = b.storage.data() + size_t(b.target.pitch) * size_t(b.target.height - 1);
    b.target.pitch = -b.target.pitch;
}

HBITMAP FromImage(const kl::bmp::Image& img) {
    // Depths without a storage format here are widened: a 4-bit picture is stored as 8-bit
    // indexes, a 16-bit one as 32-bit pixels.
    const int bits = img.bitsPerPixel == 1 ? 1 : img.bitsPerPixel <= 8 ? 8 : img.bitsPerPixel == 24 ? 24 : 32;
    std::unique_ptr<Bitmap> b = MakeBitmap(img.width, img.height, FormatForBits(bits));
    if (!b) return nullptr;
    if (bits <= 8) {
        b->palette = img.palette;
        // A monochrome palette is padded to two entries with white, and an 8-bit one to at least
        // one entry with black. The target points into this vector, so the resize has to come
        // before data() is taken.
        b->palette.resize(std::max<size_t>(b->palette.size(), bits == 1 ? 2 : 1), bits == 1 ? 0xFFFFFF : 0);
        b->target.palette = b->palette.data();
        b->target.paletteSize = int(b->palette.size());
    }
    b->dib = true;
    // Keeps the picture's own depth, which may be smaller than that of the storage.
    b->dibBits = img.bitsPerPixel;
    // The flip precedes the copy because the loop addresses rows through the target. Flipping
    // afterwards would turn the picture upside down.
    MakeBottomUp(*b);
    for (int y = 0; y < img.height; ++y) {
        const size_t at = size_t(y) * size_t(img.width);
        if (bits == 8) {
            std::memcpy(Row(b->target, y), img.indices.data() + at, size_t(img.width));
        } else if (bits == 1) {
            for (int x = 0; x < img.width; ++x) WriteRaw(b->target, x, y, img.indices[at + size_t(x)]);
        } else {
            for (int x = 0; x < img.width; ++x) WriteRaw(b->target, x, y, img.pixels[at + size_t(x)] & 0xFFFFFF);
        }
    }
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

// A resource's bytes as a BMP file: a packed DIB gets a file header.
bool ResourceBytes(HINSTANCE instance, LPCSTR name, std::vector<uint8_t>& out) {
    HRSRC res = FindResource(instance, name, RT_BITMAP);
    if (!res) return false;
    HGLOBAL mem = LoadResource(instance, res);
    const auto* bytes = static_cast<const uint8_t*>(mem ? LockResource(mem) : nullptr);
    const DWORD size = SizeofResource(instance, res);
    // Two bytes are needed for the signature test below.
    if (!bytes || size < 2) return false;
    out.clear();
    if (!(bytes[0] == 'B' && bytes[1] == 'M')) {
        // The decoder finds the pixels after the palette when bfOffBits is 0.
        const uint32_t total = size + 14;
        // The size is written low byte first: a 1000-byte resource gives a total of 1014, or
        // 0x3F6, stored as F6 03 00 00.
        const uint8_t header[14] = {'B', 'M', uint8_t(total), uint8_t(total >> 8), uint8_t(total >> 16),
                                    uint8_t(total >> 24), 0, 0, 0, 0, 0, 0, 0, 0};
        out.assign(header, header + 14);
    }
    out.insert(out.end(), bytes, bytes + size);
    return true;
}

// Resamples by copying raw pixel values, which keep their meaning because format and palette are
// carried over. On success the source handle is deleted and the returned one takes its place.
HBITMAP Scaled(HBITMAP source, int width, int height) {
    Bitmap* src = FindBitmap(source);
    if (!src) return nullptr;
    auto b = MakeBitmap(width, height, src->target.format);
    if (!b) return nullptr;
    b->palette = src->palette;
    // Points at the new bitmap's own copy of the palette, since the source is deleted below.
    b->target.palette = b->palette.empty() ? nullptr : b->palette.data();
    b->target.paletteSize = int(b->palette.size());
    b->dib = src->dib;
    b->dibBits = src->dibBits;
    // Each pixel takes the source at the rounded-down position. Going from 4 columns to 2 reads
    // columns 0 and 2; from 2 to 4 reads 0, 0, 1, 1. The 64-bit product avoids overflow.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            WriteRaw(b->target, x, y,
                     ReadRaw(src->target, int(int64_t(x) * src->target.width / width),
                             int(int64_t(y) * src->target.height / height)));
    DeleteObject(source);
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

}  // namespace
}  // namespace kl::gdi

using namespace kl::gdi;

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (planes != 1) return nullptr;
    if (bitsPerPixel != 1 && bitsPerPixel != 8 && bitsPerPixel != 16 && bitsPerPixel != 24 && bitsPerPixel != 32)
        return nullptr;
    auto b = MakeBitmap(width, height, FormatForBits(int(bitsPerPixel)), 2);
    if (!b) {
        kl::SetError("CreateBitmap: size %dx%d is not supported", width, height);
        return nullptr;
    }
    // Copies the whole storage at once, so the caller's block must hold that many bytes in the
    // same row layout, padding included.
    if (bits) std::memcpy(b->storage.data(), bits, b->storage.size());
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

// The format follows whatever the DC draws on now, so a DC with a monochrome bitmap selected
// yields a monochrome bitmap.
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height) {
    Dc* dc = FindDc(hdc);
    if (!dc) return nullptr;
    const PixelTarget& t = dc->target;
    auto b = MakeBitmap(width, height, t.format, 2);
    if (!b) return nullptr;
    if (t.format.bitsPerPixel == 8) {
        // A palette that may change later (the screen's) is copied as it is now.
        ColourMap map(t, dc->state.palette);
        for (int i = 0; i < 256; ++i) {
            const COLORREF c = map.ToColour(uint32_t(i));
            // COLORREF keeps red in the low byte while palettes here are 0x00RRGGBB, so red
            // changes from 0x0000FF to 0xFF0000.
            b->palette.push_back((uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c));
        }
    } else if (t.format.bitsPerPixel == 1) {
        b->palette.assign(t.palette, t.palette + 2);
    }
    // Set only once the palette is complete, because push_back may move its memory.
    b->target.palette = b->palette.empty() ? nullptr : b->palette.data();
    b->target.paletteSize = int(b->palette.size());
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT, void** bits, HANDLE, DWORD) {
    // Cleared first so that every failure leaves the caller with a null pointer.
    if (bits) *bits = nullptr;
    PixelFormat format;
    std::vector<uint32_t> palette;
    bool bottomUp = false;
    if (!DibFormat(info, format, palette, bottomUp)) {
        kl::SetError("CreateDIBSection: unsupported bitmap info");
        return nullptr;
    }
    const int height = std::abs(info->bmiHeader.biHeight);
    auto b = MakeBitmap(info->bmiHeader.biWidth, height, format, 4);
    if (!b) return nullptr;
    b->palette = std::move(palette);
    b->target.palette = b->palette.empty() ? nullptr : b->palette.data();
    b->target.paletteSize = int(b->palette.size());
    b->dib = true;
    b->dibBits = info->bmiHeader.biBitCount;
    if (bottomUp) MakeBottomUp(*b);
    // The caller gets the start of the storage, not target.bits. For a bottom-up DIB that is the
    // bottom row, the order in which StretchDIBits copies its bits.
    if (bits) *bits = b->storage.data();
    return static_cast<HBITMAP>(AddObject(std::move(b)));
}

HANDLE LoadImage(HINSTANCE instance, LPCSTR name, UINT type, int width, int height, UINT flags) {
    if (type != IMAGE_BITMAP || !name) return nullptr;
    kl::bmp::Image img;
    std::string error;
    if (flags & LR_LOADFROMFILE) {
        // A numeric name is refused before Load could read it as a string. The error text is then
        // still empty, which selects the "no file name" message.
        if (IS_INTRESOURCE(name) || !kl::bmp::Load(name, img, &error)) {
            kl::SetError("LoadImage: %s", error.empty() ? "no file name" : error.c_str());
            return nullptr;
        }
    } else {
        std::vector<uint8_t> bytes;
        if (!ResourceBytes(instance, name, bytes)) {
            // A numeric resource name is not a readable string pointer, so its value is printed
            // instead.
            kl::SetError("LoadImage: no bitmap resource %s",
                         IS_INTRESOURCE(name) ? std::to_string(reinterpret_cast<uintptr_t>(name)).c_str() : name);
            return nullptr;
        }
        if (!kl::bmp::Decode(bytes.data(), bytes.size(), img, &error)) {
            kl::SetError("LoadImage: resource: %s", error.c_str());
            return nullptr;
        }
    }
    HBITMAP bmp = FromImage(img);
    // A size of zero or less keeps the picture's own extent on that axis, without preserving
    // proportions: 0 by 50 on a 100x100 picture gives 100x50. With both zero no scaling happens.
    if (bmp && (width > 0 || height > 0) && (width != img.width || height != img.height))
        bmp = Scaled(bmp, width > 0 ? width : img.width, height > 0 ? height : img.height);
    return bmp;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCSTR name) {
    // Zero flags select the resource branch, and zero sizes keep the picture's own dimensions.
    return static_cast<HBITMAP>(LoadImage(instance, name, IMAGE_BITMAP, 0, 0, 0));
}
