// Masked alpha blend on locked surfaces, one loop per pixel layout. Every
// channel becomes d + floor((s - d) * a / 256): the product is signed and
// the shift is arithmetic, so a step towards a darker source rounds down
// and a mask of 255 stops one step short of a brighter source.
#include "Mfc/BlendMasked.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

inline int Mix(int s, int d, int a) { return d + (((s - d) * a) >> 8); }

void Blend15(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    for (int x = 0; x < w; ++x) {
        uint16_t s, d;
        std::memcpy(&s, sRow + 2 * x, 2);
        std::memcpy(&d, dRow + 2 * x, 2);
        int a = m[x];
        int r = Mix((s >> 10) & 31, (d >> 10) & 31, a);
        int g = Mix((s >> 5) & 31, (d >> 5) & 31, a);
        int b = Mix(s & 31, d & 31, a);
        uint16_t out = uint16_t(r << 10 | g << 5 | b);
        std::memcpy(dRow + 2 * x, &out, 2);
    }
}

void Blend16(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    for (int x = 0; x < w; ++x) {
        uint16_t s, d;
        std::memcpy(&s, sRow + 2 * x, 2);
        std::memcpy(&d, dRow + 2 * x, 2);
        int a = m[x];
        int r = Mix(s >> 11, d >> 11, a);
        int g = Mix((s >> 5) & 63, (d >> 5) & 63, a);
        int b = Mix(s & 31, d & 31, a);
        uint16_t out = uint16_t(r << 11 | g << 5 | b);
        std::memcpy(dRow + 2 * x, &out, 2);
    }
}

// 24 and 32 bits: three 8-bit channels at bytes 0, 1 and 2; at 32 bits the
// fourth byte is left as it is.
template <int kBytes>
void BlendBytes(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    for (int x = 0; x < w; ++x) {
        int a = m[x];
        uint8_t* d = dRow + kBytes * x;
        const uint8_t* s = sRow + kBytes * x;
        d[0] = uint8_t(Mix(s[0], d[0], a));
        d[1] = uint8_t(Mix(s[1], d[1], a));
        d[2] = uint8_t(Mix(s[2], d[2], a));
    }
}

struct Locked {
    LPDIRECTDRAWSURFACE surface = nullptr;
    DDSURFACEDESC desc{};
    bool Lock(LPDIRECTDRAWSURFACE s) {
        desc.dwSize = sizeof(desc);
        if (FAILED(s->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr))) return false;
        surface = s;
        return true;
    }
    ~Locked() {
        if (surface) surface->Unlock(nullptr);
    }
    uint8_t* Row(int y, int x, int bytes) const {
        return static_cast<uint8_t*>(desc.lpSurface) + ptrdiff_t(y) * desc.lPitch + ptrdiff_t(x) * bytes;
    }
    int Bytes() const { return int(desc.ddpfPixelFormat.dwRGBBitCount + 7) / 8; }
    int Width() const { return int(desc.dwWidth); }
    int Height() const { return int(desc.dwHeight); }
};

}  // namespace

int BlendMasked(LPDIRECTDRAWSURFACE pDest, LPDIRECTDRAWSURFACE pSource, LPDIRECTDRAWSURFACE pMask, int destX,
                int destY, const RECT& sourceRect, WORD depth) {
    if (!pDest || !pSource || !pMask) return 1;

    int bytes;
    void (*blendRow)(uint8_t*, const uint8_t*, const uint8_t*, int);
    switch (depth) {
        case 15: bytes = 2; blendRow = Blend15; break;
        case 16: bytes = 2; blendRow = Blend16; break;
        case 24: bytes = 3; blendRow = BlendBytes<3>; break;
        case 32: bytes = 4; blendRow = BlendBytes<4>; break;
        default: return 0;
    }

    Locked src, dst, mask;
    if (!src.Lock(pSource) || !dst.Lock(pDest) || !mask.Lock(pMask)) return 0;
    // A depth that does not match the surfaces would walk past their rows.
    if (src.Bytes() != bytes || dst.Bytes() != bytes || mask.Bytes() != 1) return 0;

    // Keep the rectangle on all three surfaces, whatever the caller passed,
    // so that no row is read or written outside them.
    int left = sourceRect.left, top = sourceRect.top;
    int right = std::min({int(sourceRect.right), src.Width(), mask.Width(), left + dst.Width() - destX});
    int bottom = std::min({int(sourceRect.bottom), src.Height(), mask.Height(), top + dst.Height() - destY});
    int shiftX = std::max({0, -left, -destX}), shiftY = std::max({0, -top, -destY});
    left += shiftX;
    top += shiftY;
    destX += shiftX;
    destY += shiftY;
    int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return 0;

    for (int y = 0; y < h; ++y) {
        blendRow(dst.Row(destY + y, destX, bytes), src.Row(top + y, left, bytes), mask.Row(top + y, left, 1), w);
    }
    return 0;
}
