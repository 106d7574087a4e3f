// Pixel loops for Blt and BltFast. The keyed copy is the hot one (cursors,
// map, buttons every frame): it compares 32 bytes of pixels at a time
// against the key and merges source and destination with a mask, so a row
// costs about as much as reading both and writing one.
#include "platform/ddraw/blit.h"

#include <cstddef>
#include <cstring>
#include <vector>

// KL_BLIT_BASE_ONLY builds the base instruction set alone, so that its
// loops can be tested on processors that would choose AVX2.
#if defined(__x86_64__) && __has_attribute(target_clones) && !defined(KL_BLIT_BASE_ONLY)
#define KL_BLIT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KL_BLIT_CLONES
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

// One row of 1-, 2- or 4-byte pixels, 32 bytes at a time: a lane whose
// masked value equals the key keeps the destination, every other lane takes
// the source. Written with the compiler's vector types and built for AVX2
// and for the base instruction set, the processor choosing at run time.
template <class T>
__attribute__((always_inline)) inline void KeyedRowBody(const T* s, T* d, int n, T key, T mask) {
    typedef T Vec __attribute__((vector_size(32)));
    constexpr int kLanes = int(32 / sizeof(T));
    const Vec k = Vec{} + key, m = Vec{} + mask;
    int i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        Vec sv, dv;
        std::memcpy(&sv, s + i, sizeof sv);
        std::memcpy(&dv, d + i, sizeof dv);
        Vec transparent = Vec((sv & m) == k);
        Vec out = (dv & transparent) | (sv & ~transparent);
        std::memcpy(d + i, &out, sizeof out);
    }
    KeyedRowScalar(s + i, d + i, n - i, key, mask);
}

// The builds are made per pixel size (multiversioned functions cannot be
// templates).
KL_BLIT_CLONES void KeyedRow(const uint8_t* s, uint8_t* d, int n, uint8_t key, uint8_t mask) {
    KeyedRowBody(s, d, n, key, mask);
}
KL_BLIT_CLONES void KeyedRow(const uint16_t* s, uint16_t* d, int n, uint16_t key, uint16_t mask) {
    KeyedRowBody(s, d, n, key, mask);
}
KL_BLIT_CLONES void KeyedRow(const uint32_t* s, uint32_t* d, int n, uint32_t key, uint32_t mask) {
    KeyedRowBody(s, d, n, key, mask);
}

template <class T>
void KeyedBlock(ConstRows src, Rows dst, int w, int h, uint32_t key, uint32_t mask) {
    for (int y = 0; y < h; ++y) {
        // Rows of our surfaces are aligned to their pixel size, so the casts
        // below are aligned accesses.
        const T* s = reinterpret_cast<const T*>(src.bits + ptrdiff_t(y) * src.pitch);
        T* d = reinterpret_cast<T*>(dst.bits + ptrdiff_t(y) * dst.pitch);
        KeyedRow(s, d, w, T(key & mask), T(mask));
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
