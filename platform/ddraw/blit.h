// The pixel loops under Blt and BltFast: fills, straight and colour-keyed
// copies, and nearest-sample stretches, on raw rows at a pitch. Callers have
// already clipped every rectangle; nothing here checks bounds.
//
// Pixel values are the surface's own (palette index, packed 5-5-5 or 5-6-5,
// three bytes, four bytes). A colour key is compared after masking with
// keyMask, so that unused bits (the top bit of 5-5-5, the fourth byte of a
// 32-bit pixel) never decide transparency.
#pragma once

#include <cstdint>

namespace kl::ddraw::blit {

struct Rows {
    uint8_t* bits;  // first pixel of the first row
    int pitch;      // bytes from one row to the next
};

struct ConstRows {
    const uint8_t* bits;
    int pitch;
};

// Every pixel of a w x h block set to value (its low bytesPerPixel bytes).
void Fill(Rows dst, int bytesPerPixel, int w, int h, uint32_t value);

// A straight copy of w x h pixels. src and dst may overlap (same surface).
void Copy(ConstRows src, Rows dst, int bytesPerPixel, int w, int h);

// Copies the pixels whose masked value differs from key. src and dst must
// not overlap.
void CopyKeyed(ConstRows src, Rows dst, int bytesPerPixel, int w, int h, uint32_t key, uint32_t keyMask);

// Nearest-sample stretch: destination column i reads source column
// cols[i] (a byte offset is not used: cols holds pixel indexes into the
// source row), destination row j reads source row rows[j]. With keyed set,
// pixels equal to key (after keyMask) are left out.
void Stretch(ConstRows src, Rows dst, int bytesPerPixel, const int* cols, int w, const int* rows, int h,
             bool keyed, uint32_t key, uint32_t keyMask);

}  // namespace kl::ddraw::blit
