// Masked alpha blend on locked surfaces, one loop per pixel layout. Every
// channel becomes d + floor((s - d) * a / 256): the product is signed and
// the shift is arithmetic, so a step towards a darker source rounds down
// and a mask of 255 stops one step short of a brighter source.
//
// The loops run on blocks of pixels (the same arithmetic lane by lane, no
// per-pixel calls), each built for AVX2 and for the base instruction set,
// the processor choosing at run time: the 16-bit layouts with the
// compiler's vector types, the 32-bit one with SSE2/AVX2 intrinsics. Row
// ends go through the plain formula.
#include "Mfc/BlendMasked.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

// KL_BLEND_BASE_ONLY builds the base instruction set alone, so that its
// loops can be tested on processors that would choose AVX2.
#if defined(__x86_64__) && __has_attribute(target_clones) && !defined(KL_BLEND_BASE_ONLY)
#define KL_BLEND_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KL_BLEND_CLONES
#endif

namespace {

inline int Mix(int s, int d, int a) { return d + (((s - d) * a) >> 8); }

constexpr int kBlock = 16;
typedef int16_t I16x16 __attribute__((vector_size(32)));
typedef uint16_t U16x16 __attribute__((vector_size(32)));
typedef uint8_t U8x16 __attribute__((vector_size(16)));

template <int kRedShift, int kGreenMask>
__attribute__((always_inline)) inline void Blend16Bit(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    int x = 0;
    for (; x + kBlock <= w; x += kBlock) {
        U16x16 s, d;
        U8x16 a8;
        std::memcpy(&s, sRow + 2 * x, sizeof s);
        std::memcpy(&d, dRow + 2 * x, sizeof d);
        std::memcpy(&a8, m + x, sizeof a8);
        I16x16 a = __builtin_convertvector(a8, I16x16);
        // Channels of 5 and 6 bits: (s - d) * a stays within 16 signed bits.
        // (Written out rather than called: vector arguments would cross
        // between the AVX2 and the base build.)
        I16x16 sr = I16x16((s >> kRedShift) & 31), dr = I16x16((d >> kRedShift) & 31);
        I16x16 sg = I16x16((s >> 5) & uint16_t(kGreenMask)), dg = I16x16((d >> 5) & uint16_t(kGreenMask));
        I16x16 sb = I16x16(s & 31), db = I16x16(d & 31);
        I16x16 r = dr + (((sr - dr) * a) >> 8);
        I16x16 g = dg + (((sg - dg) * a) >> 8);
        I16x16 b = db + (((sb - db) * a) >> 8);
        U16x16 out = (U16x16(r) << kRedShift) | (U16x16(g) << 5) | U16x16(b);
        std::memcpy(dRow + 2 * x, &out, sizeof out);
    }
    for (; x < w; ++x) {
        uint16_t s, d;
        std::memcpy(&s, sRow + 2 * x, 2);
        std::memcpy(&d, dRow + 2 * x, 2);
        int a = m[x];
        int r = Mix((s >> kRedShift) & 31, (d >> kRedShift) & 31, a);
        int g = Mix((s >> 5) & kGreenMask, (d >> 5) & kGreenMask, a);
        int b = Mix(s & 31, d & 31, a);
        uint16_t out = uint16_t(r << kRedShift | g << 5 | b);
        std::memcpy(dRow + 2 * x, &out, 2);
    }
}

// 15 bits: red 10-14, green 5-9, blue 0-4, bit 15 written as 0.
KL_BLEND_CLONES void Blend15(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    Blend16Bit<10, 31>(dRow, sRow, m, w);
}
// 16 bits: red 11-15, green 5-10, blue 0-4.
KL_BLEND_CLONES void Blend16(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    Blend16Bit<11, 63>(dRow, sRow, m, w);
}

// 32 bits: three 8-bit channels at bytes 0, 1 and 2; the fourth byte is
// weighted 0 and so keeps its value. Since 256 d is a multiple of 256,
// d + floor((s - d) a / 256) = (d (256 - a) + s a) >> 8, whose numerator is
// never negative and never above 255 * 256: it fits 16 unsigned bits, so
// each channel takes two 16-bit multiplies.
#if defined(__x86_64__)
inline __m128i MixBytes(__m128i s, __m128i d, __m128i a) {
    __m128i keep = _mm_sub_epi16(_mm_set1_epi16(256), a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(d, keep), _mm_mullo_epi16(s, a)), 8);
}

int Blend32Sse2(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 4 <= w; x += 4) {
        int32_t m4;
        std::memcpy(&m4, m + x, 4);
        __m128i a = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(m4), zero), zero);
        a = _mm_or_si128(_mm_or_si128(a, _mm_slli_epi32(a, 8)), _mm_slli_epi32(a, 16));
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sRow + 4 * x));
        __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(dRow + 4 * x));
        __m128i lo = MixBytes(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(d, zero), _mm_unpacklo_epi8(a, zero));
        __m128i hi = MixBytes(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(d, zero), _mm_unpackhi_epi8(a, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dRow + 4 * x), _mm_packus_epi16(lo, hi));
    }
    return x;
}

__attribute__((target("avx2"))) inline __m256i MixBytes256(__m256i s, __m256i d, __m256i a) {
    __m256i keep = _mm256_sub_epi16(_mm256_set1_epi16(256), a);
    return _mm256_srli_epi16(_mm256_add_epi16(_mm256_mullo_epi16(d, keep), _mm256_mullo_epi16(s, a)), 8);
}

__attribute__((target("avx2"))) int Blend32Avx2(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    const __m256i zero = _mm256_setzero_si256();
    int x = 0;
    for (; x + 8 <= w; x += 8) {
        __m256i a = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(m + x)));
        a = _mm256_or_si256(_mm256_or_si256(a, _mm256_slli_epi32(a, 8)), _mm256_slli_epi32(a, 16));
        __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(sRow + 4 * x));
        __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dRow + 4 * x));
        // Unpacking and packing both work within 128-bit halves, so the
        // pixels come back in their order.
        __m256i lo = MixBytes256(_mm256_unpacklo_epi8(s, zero), _mm256_unpacklo_epi8(d, zero),
                                 _mm256_unpacklo_epi8(a, zero));
        __m256i hi = MixBytes256(_mm256_unpackhi_epi8(s, zero), _mm256_unpackhi_epi8(d, zero),
                                 _mm256_unpackhi_epi8(a, zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dRow + 4 * x), _mm256_packus_epi16(lo, hi));
    }
    return x;
}

int Blend32Blocks(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
#if defined(KL_BLEND_BASE_ONLY)
    const bool avx2 = false;
#else
    static const bool avx2 = __builtin_cpu_supports("avx2");
#endif
    return avx2 ? Blend32Avx2(dRow, sRow, m, w) : Blend32Sse2(dRow, sRow, m, w);
}
#else
int Blend32Blocks(uint8_t*, const uint8_t*, const uint8_t*, int) { return 0; }
#endif

void Blend32(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    for (int x = Blend32Blocks(dRow, sRow, m, w); x < w; ++x) {
        int a = m[x];
        uint8_t* d = dRow + 4 * x;
        const uint8_t* s = sRow + 4 * x;
        d[0] = uint8_t(Mix(s[0], d[0], a));
        d[1] = uint8_t(Mix(s[1], d[1], a));
        d[2] = uint8_t(Mix(s[2], d[2], a));
    }
}

// 24 bits: three 8-bit channels, bytes 0, 1 and 2.
void Blend24(uint8_t* dRow, const uint8_t* sRow, const uint8_t* m, int w) {
    for (int x = 0; x < w; ++x) {
        int a = m[x];
        uint8_t* d = dRow + 3 * x;
        const uint8_t* s = sRow + 3 * x;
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
        case 24: bytes = 3; blendRow = Blend24; break;
        case 32: bytes = 4; blendRow = Blend32; break;
        default: return 0;
    }

    Locked src, dst, mask;
    if (!src.Lock(pSource) || !dst.Lock(pDest) || !mask.Lock(pMask)) return 0;
    // A depth that does not match the surfaces would walk past their rows.
    if (src.Bytes() != bytes || dst.Bytes() != bytes || mask.Bytes() != 1) return 0;

    // Keep the rectangle on all three surfaces, whatever the caller passed,
    // so that no row is read or written outside them.
    // (In 64 bits, so that no rectangle or position can overflow.)
    int64_t left = sourceRect.left, top = sourceRect.top, dx = destX, dy = destY;
    int64_t right = std::min({int64_t(sourceRect.right), int64_t(src.Width()), int64_t(mask.Width()),
                              left + dst.Width() - dx});
    int64_t bottom = std::min({int64_t(sourceRect.bottom), int64_t(src.Height()), int64_t(mask.Height()),
                               top + dst.Height() - dy});
    int64_t shiftX = std::max({int64_t(0), -left, -dx}), shiftY = std::max({int64_t(0), -top, -dy});
    left += shiftX;
    top += shiftY;
    dx += shiftX;
    dy += shiftY;
    if (right <= left || bottom <= top) return 0;
    int w = int(right - left), h = int(bottom - top);

    for (int y = 0; y < h; ++y) {
        blendRow(dst.Row(int(dy) + y, int(dx), bytes), src.Row(int(top) + y, int(left), bytes),
                 mask.Row(int(top) + y, int(left), 1), w);
    }
    return 0;
}
