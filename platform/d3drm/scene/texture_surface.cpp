// Textures made from DirectDraw surfaces: a copy of the surface's pixels in
// 0x00RRGGBB (with indices and palette for an 8-bit surface), so that the
// surface may be released or drawn on afterwards.
#include "platform/d3drm/scene/local.h"
#include "platform/ddraw/surface_shared.h"
#include "platform/core/runtime.h"

namespace kl::d3drm {

namespace {

// Bits of one channel under `mask`, widened to 8.
uint32_t Channel(uint32_t value, uint32_t mask) {
    // A zero mask has no lowest bit to find, and top would be a zero divisor.
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    uint32_t v = (value & mask) >> shift;
    uint32_t top = mask >> shift;
    // Rounds to nearest: for mask 0x7C00 top is 31, so a value of 16 becomes (4080 + 15) / 31 =
    // 132, and 31 becomes 255.
    return (v * 255 + top / 2) / top;
}

}  // namespace

kl::ComPtr<Texture> TextureFromSurface(IDirectDrawSurface* surface, DWORD colors, DWORD shades, HRESULT& hr) {
    kl::gdi::PixelTarget t;
    if (!surface || !kl::ddraw::GetSurfaceTarget(surface, t) || !t.bits || t.width <= 0 || t.height <= 0) {
        kl::SetError("CreateTextureFromSurface: the surface is missing, lost or empty");
        hr = D3DRMERR_BADOBJECT;
        return nullptr;
    }
    const kl::gdi::PixelFormat& f = t.format;
    int bpp = f.bitsPerPixel;
    if (bpp != 8 && bpp != 15 && bpp != 16 && bpp != 24 && bpp != 32) {
        kl::SetError("CreateTextureFromSurface: expected an 8-, 15-, 16-, 24- or 32-bit surface, found %d bits", bpp);
        hr = D3DRMERR_TEXTUREFORMATNOTFOUND;
        return nullptr;
    }
    std::vector<uint32_t> px(size_t(t.width) * t.height);
    std::vector<uint8_t> indices;
    std::vector<uint32_t> palette;
    if (bpp == 8) {
        indices.resize(px.size());
        // The entries are copied, so the texture does not depend on the surface's own palette.
        if (t.palette && t.paletteSize > 0) palette.assign(t.palette, t.palette + t.paletteSize);
    }
    int bytes = f.BytesPerPixel();
    for (int y = 0; y < t.height; ++y) {
        // Rows are stepped by the pitch, which may exceed the bytes of the visible pixels.
        const uint8_t* row = t.bits + size_t(y) * t.pitch;
        for (int x = 0; x < t.width; ++x) {
            const uint8_t* p = row + size_t(x) * bytes;
            uint32_t out;
            if (bpp == 8) {
                indices[size_t(y) * t.width + x] = p[0];
                // An index past the palette's end, or any index when there is no palette, gives
                // black; the index itself is still kept.
                out = p[0] < palette.size() ? palette[p[0]] & 0xFFFFFF : 0;
            } else {
                // Joins the bytes lowest first and reads no more than the pixel has, so the last
                // 24-bit pixel of a row is not overrun. In a 16-bit surface, 0x00 then 0xF8 make
                // 0xF800, full red under a red mask of 0xF800.
                uint32_t v = p[0];
                if (bytes > 1) v |= uint32_t(p[1]) << 8;
                if (bytes > 2) v |= uint32_t(p[2]) << 16;
                if (bytes > 3) v |= uint32_t(p[3]) << 24;
                out = (Channel(v, f.rMask) << 16) | (Channel(v, f.gMask) << 8) | Channel(v, f.bMask);
            }
            px[size_t(y) * t.width + x] = out;
        }
    }
    auto tex = kl::ComPtr<Texture>::Adopt(new Texture(t.width, t.height, std::move(px), colors, shades));
    // Both are empty unless the surface has 8 bits.
    tex->indices = std::move(indices);
    tex->palette = std::move(palette);
    hr = D3DRM_OK;
    return tex;
}

}  // namespace kl::d3drm
