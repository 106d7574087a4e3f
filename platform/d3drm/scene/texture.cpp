// Textures: pictures loaded from BMP and PPM files, their decal settings
// (size, origin, scale, transparency) and palette settings.
#include <algorithm>
#include <cmath>

#include "platform/d3drm/scene/local.h"
#include "platform/d3drm/scene/ppm.h"
#include "platform/core/bmp.h"
#include "platform/core/runtime.h"

namespace kl::d3drm {

// Holds a picture with its decal and palette settings, and loads one from disk. Edits to what is
// drawn take a new number from NextVersion, which tells the renderer that data cached under the
// old version is stale. Setters that can refuse a value do so before they store anything, so a
// refused call changes neither the setting nor the version. LoadTextureFile chooses the decoder by
// the leading bytes and not by the file name, and sets hr on success as well as on failure.
Texture::Texture(int w, int h, std::vector<uint32_t> px, DWORD colors, DWORD shades)
    : width(w), height(h), pixels(std::move(px)), colors(colors), shades(shades), version(NextVersion()) {}

HRESULT Texture::SetDecalSize(D3DVALUE w, D3DVALUE h) {
    // Zero is accepted; negative, infinite and NaN sizes are refused.
    if (!std::isfinite(w) || !std::isfinite(h) || w < 0 || h < 0) return D3DRMERR_BADVALUE;
    decalWidth = w;
    decalHeight = h;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::SetDecalOrigin(LONG x, LONG y) {
    // An anchor outside the picture is allowed: a snapshot clipped by the
    // screen edge still stands on its corner beyond that edge.
    originX = x;
    originY = y;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::SetDecalScale(DWORD scale) {
    decalScale = scale != 0;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::SetDecalTransparency(BOOL t) {
    transparent = t != 0;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::SetDecalTransparentColor(D3DCOLOR c) {
    // Kept whole, so the getter returns the top byte too, but Clear compares only the low 24 bits:
    // 0xFF00FF00 matches the texel 0x0000FF00.
    transparentColor = c;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::GetDecalSize(LPD3DVALUE w, LPD3DVALUE h) {
    if (!w || !h) return D3DRMERR_BADVALUE;
    *w = decalWidth;
    *h = decalHeight;
    return D3DRM_OK;
}

HRESULT Texture::GetDecalOrigin(LPLONG x, LPLONG y) {
    if (!x || !y) return D3DRMERR_BADVALUE;
    *x = originX;
    *y = originY;
    return D3DRM_OK;
}

HRESULT Texture::SetColors(DWORD c) {
    if (c == 0) return D3DRMERR_BADVALUE;
    colors = c;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::SetShades(DWORD s) {
    // Only powers of two pass: s & (s - 1) removes the lowest set bit, so 16 gives 0 while 12
    // gives 8. Zero needs its own test because it would give 0 as well.
    if (s == 0 || (s & (s - 1)) != 0) return D3DRMERR_BADVALUE;
    shades = s;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Texture::SetCacheOptions(LONG importance, DWORD flags) {
    // The version stays, so these options alone make no cached data stale.
    cacheImportance = importance;
    cacheFlags = flags;
    return D3DRM_OK;
}

HRESULT Texture::GetCacheOptions(LPLONG importance, LPDWORD flags) {
    if (!importance || !flags) return D3DRMERR_BADVALUE;
    *importance = cacheImportance;
    *flags = cacheFlags;
    return D3DRM_OK;
}

HRESULT Texture::GetSize(LPDWORD w, LPDWORD h) {
    if (!w || !h) return D3DRMERR_BADVALUE;
    *w = static_cast<DWORD>(width);
    *h = static_cast<DWORD>(height);
    return D3DRM_OK;
}

HRESULT Texture::Changed(DWORD, DWORD, LPRECT) {
    // The arguments are ignored: the whole texture counts as changed, whichever rectangles are
    // passed. Code that writes to pixels directly needs this call, or cached copies stay current
    // by their version.
    version = NextVersion();
    return D3DRM_OK;
}

kl::ComPtr<Texture> LoadTextureFile(std::string_view winPath, DWORD colors, DWORD shades, HRESULT& hr) {
    constexpr size_t kMaxFile = size_t(64) << 20;  // a texture file larger than this is refused
    std::vector<uint8_t> bytes;
    if (!kl::ReadFileBytes(winPath, bytes, kMaxFile)) {
        // Tells a path that resolves but could not be read from one that leads to no file.
        hr = kl::ResolvePath(winPath) ? D3DRMERR_BADFILE : D3DRMERR_FILENOTFOUND;
        return nullptr;
    }
    std::string error;
    // A string_view need not end in a null, which the %s below requires.
    std::string name(winPath);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
        kl::bmp::Image image;
        if (!kl::bmp::Decode(bytes.data(), bytes.size(), image, &error)) {
            kl::SetError("%s: %s", name.c_str(), error.c_str());
            hr = D3DRMERR_BADFILE;
            return nullptr;
        }
        // Clears the top byte to keep the 0x00RRGGBB form that pixels promises.
        for (uint32_t& p : image.pixels) p &= 0xFFFFFF;
        auto t = kl::ComPtr<Texture>::Adopt(new Texture(image.width, image.height, std::move(image.pixels), colors, shades));
        // Only pictures of 8 bits or less keep indices and a palette; for deeper ones both vectors
        // stay empty.
        if (image.bitsPerPixel <= 8) {
            t->indices = std::move(image.indices);
            t->palette = std::move(image.palette);
        }
        hr = D3DRM_OK;
        return t;
    }
    // The whole range P1 to P7 goes to the decoder, so that a P5 file, say, is refused with the
    // offset and the expected magic.
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '7') {  // the netpbm family: we read P3, P6
        int w = 0, h = 0;
        std::vector<uint32_t> px;
        if (!DecodePpm(bytes.data(), bytes.size(), w, h, px, &error)) {
            kl::SetError("%s: %s", name.c_str(), error.c_str());
            hr = D3DRMERR_BADFILE;
            return nullptr;
        }
        hr = D3DRM_OK;
        return kl::ComPtr<Texture>::Adopt(new Texture(w, h, std::move(px), colors, shades));
    }
    // Files shorter than two bytes end up here too, the empty one included.
    kl::SetError("%s: expected a BMP (\"BM\") or PPM (\"P3\", \"P6\") picture at offset 0", name.c_str());
    hr = D3DRMERR_BADFILE;
    return nullptr;
}

}  // namespace kl::d3drm
