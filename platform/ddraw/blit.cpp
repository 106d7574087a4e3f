// Pixel loops for Blt and BltFast. The keyed copy is the hot one (cursors,
// map, buttons every frame): with SSE2 it compares 16 bytes of pixels at a
// time against the key and merges source and destination with a mask, so a
// row costs about as much as reading both and writing one.
#include "platform/ddraw/blit.h"

#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kl::ddraw::blit {

namespace {

inline uint32_t Read(const uint8_t* p, int bpp) {
    switch (bpp) {
        case 1: return p[0];
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 3: return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
        default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

inline void Write(uint8_t* p, int bpp, uint32_t v) {
    switch (bpp) {
        case 1: p[0] = uint8_t(v); break;
        case 2: { uint16_t s = uint16_t(v); std::memcpy(p, &s, 2); break; }
        case 3: p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); break;
        default: std::memcpy(p, &v, 4); break;
    }
}

template <class T>
void KeyedRowScalar(const T* s, T* d, int n, T key, T mask) {
    for (int i = 0; i < n; ++i) {
        T v = s[i];
        if (T(v & mask) != key) d[i] = v;
    }
}

#if defined(__SSE2__)
// One row of 1-, 2- or 4-byte pixels: a lane that equals the key keeps the
// destination, every other lane takes the source.
template <class T>
void KeyedRow(const T* s, T* d, int n, T key, T mask) {
    constexpr int kLanes = 16 / sizeof(T);
    __m128i k, m;
    if constexpr (sizeof(T) == 1) {
        k = _mm_set1_epi8(char(key));
        m = _mm_set1_epi8(char(mask));
    } else if constexpr (sizeof(T) == 2) {
        k = _mm_set1_epi16(short(key));
        m = _mm_set1_epi16(short(mask));
    } else {
        k = _mm_set1_epi32(int(key));
        m = _mm_set1_epi32(int(mask));
    }
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        __m128i sv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        __m128i masked = _mm_and_si128(sv, m);
        __m128i eq;
        if constexpr (sizeof(T) == 1) eq = _mm_cmpeq_epi8(masked, k);
        else if constexpr (sizeof(T) == 2) eq = _mm_cmpeq_epi16(masked, k);
        else eq = _mm_cmpeq_epi32(masked, k);
        int bits = _mm_movemask_epi8(eq);
        if (bits == 0) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
        } else if (bits != 0xFFFF) {
            __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            __m128i out = _mm_or_si128(_mm_and_si128(eq, dv), _mm_andnot_si128(eq, sv));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), out);
        }
    }
    KeyedRowScalar(s + i, d + i, n - i, key, mask);
}
#else
template <class T>
void KeyedRow(const T* s, T* d, int n, T key, T mask) {
    KeyedRowScalar(s, d, n, key, mask);
}
#endif

template <class T>
void KeyedBlock(ConstRows src, Rows dst, int w, int h, uint32_t key, uint32_t mask) {
    for (int y = 0; y < h; ++y) {
        // Rows of our surfaces are aligned to their pixel size, so the casts
        // below are aligned accesses.
        const T* s = reinterpret_cast<const T*>(src.bits + ptrdiff_t(y) * src.pitch);
        T* d = reinterpret_cast<T*>(dst.bits + ptrdiff_t(y) * dst.pitch);
        KeyedRow<T>(s, d, w, T(key & mask), T(mask));
    }
}

}  // namespace

void Fill(Rows dst, int bpp, int w, int h, uint32_t value) {
    if (w <= 0 || h <= 0) return;
    // Build one row, then copy it down: every depth takes the same path.
    std::vector<uint8_t> row(size_t(w) * bpp);
    if (bpp == 1) {
        std::memset(row.data(), int(value & 0xFF), row.size());
    } else {
        for (int x = 0; x < w; ++x) Write(row.data() + size_t(x) * bpp, bpp, value);
    }
    for (int y = 0; y < h; ++y) std::memcpy(dst.bits + ptrdiff_t(y) * dst.pitch, row.data(), row.size());
}

void Copy(ConstRows src, Rows dst, int bpp, int w, int h) {
    if (w <= 0 || h <= 0) return;
    size_t bytes = size_t(w) * bpp;
    // Overlapping blocks on one surface: walk rows bottom-up when the
    // destination lies below the source; memmove handles each row.
    if (dst.bits > src.bits && dst.pitch == src.pitch) {
        for (int y = h - 1; y >= 0; --y)
            std::memmove(dst.bits + ptrdiff_t(y) * dst.pitch, src.bits + ptrdiff_t(y) * src.pitch, bytes);
    } else {
        for (int y = 0; y < h; ++y)
            std::memmove(dst.bits + ptrdiff_t(y) * dst.pitch, src.bits + ptrdiff_t(y) * src.pitch, bytes);
    }
}

void CopyKeyed(ConstRows src, Rows dst, int bpp, int w, int h, uint32_t key, uint32_t mask) {
    if (w <= 0 || h <= 0) return;
    switch (bpp) {
        case 1: KeyedBlock<uint8_t>(src, dst, w, h, key, mask); return;
        case 2: KeyedBlock<uint16_t>(src, dst, w, h, key, mask); return;
        case 4: KeyedBlock<uint32_t>(src, dst, w, h, key, mask); return;
        default: break;
    }
    // Three-byte pixels: find runs of opaque pixels and copy each run whole.
    key &= mask;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.bits + ptrdiff_t(y) * src.pitch;
        uint8_t* d = dst.bits + ptrdiff_t(y) * dst.pitch;
        int x = 0;
        while (x < w) {
            while (x < w && (Read(s + x * 3, 3) & mask) == key) ++x;
            int start = x;
            while (x < w && (Read(s + x * 3, 3) & mask) != key) ++x;
            if (x > start) std::memcpy(d + start * 3, s + start * 3, size_t(x - start) * 3);
        }
    }
}

void Stretch(ConstRows src, Rows dst, int bpp, const int* cols, int w, const int* rows, int h, bool keyed,
             uint32_t key, uint32_t mask) {
    key &= mask;
    for (int y = 0; y < h; ++y) {
        const uint8_t* s = src.bits + ptrdiff_t(rows[y]) * src.pitch;
        uint8_t* d = dst.bits + ptrdiff_t(y) * dst.pitch;
        for (int x = 0; x < w; ++x) {
            uint32_t v = Read(s + ptrdiff_t(cols[x]) * bpp, bpp);
            if (keyed && (v & mask) == key) continue;
            Write(d + ptrdiff_t(x) * bpp, bpp, v);
        }
    }
}

}  // namespace kl::ddraw::blit
