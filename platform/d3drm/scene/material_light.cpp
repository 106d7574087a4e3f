// Materials (power, specular, emissive, ambient colours) and lights (type
// and colour). Every setter moves the object's version for the renderer.
#include <algorithm>

#include "platform/d3drm/scene_internal.h"

namespace kl::d3drm {

namespace {
// Stores the colours and power of materials and the type and colour of lights. Both classes share
// one colour writer and one colour reader. The writer checks its whole input before changing
// anything and then stamps the object with a fresh number from NextVersion, so a refused call
// leaves both value and version alone.
HRESULT GetRGB(const RGB3& c, LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) {
    if (!r || !g || !b) return D3DRMERR_BADVALUE;
    *r = c.r;
    *g = c.g;
    *b = c.b;
    return D3DRM_OK;
}
// Finite values outside 0 to 1 are stored as given, and setting the same colour again still moves
// the version.
HRESULT SetRGB(RGB3& c, uint64_t& version, D3DVALUE r, D3DVALUE g, D3DVALUE b) {
    if (!std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b)) return D3DRMERR_BADVALUE;
    c = {r, g, b};
    version = NextVersion();
    return D3DRM_OK;
}
}  // namespace

HRESULT Material::SetPower(D3DVALUE p) {
    if (!std::isfinite(p)) return D3DRMERR_BADVALUE;
    power = p;
    version = NextVersion();
    return D3DRM_OK;
}
HRESULT Material::SetSpecular(D3DVALUE r, D3DVALUE g, D3DVALUE b) { return SetRGB(specular, version, r, g, b); }
HRESULT Material::SetEmissive(D3DVALUE r, D3DVALUE g, D3DVALUE b) { return SetRGB(emissive, version, r, g, b); }
HRESULT Material::SetAmbient(D3DVALUE r, D3DVALUE g, D3DVALUE b) { return SetRGB(ambient, version, r, g, b); }
HRESULT Material::GetSpecular(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) { return GetRGB(specular, r, g, b); }
HRESULT Material::GetEmissive(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) { return GetRGB(emissive, r, g, b); }
HRESULT Material::GetAmbient(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) { return GetRGB(ambient, r, g, b); }

HRESULT Light::SetType(D3DRMLIGHTTYPE t) {
    if (t > D3DRMLIGHT_PARALLELPOINT) return D3DRMERR_BADVALUE;
    type = t;
    version = NextVersion();
    return D3DRM_OK;
}
// The top byte of c is dropped: 0x80FF0000 is stored as (1, 0, 0).
HRESULT Light::SetColor(D3DCOLOR c) {
    return SetColorRGB(D3DRMColorGetRed(c), D3DRMColorGetGreen(c), D3DRMColorGetBlue(c));
}
HRESULT Light::SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) { return SetRGB(color, version, r, g, b); }
// Clamping touches the packed result, not the stored colour: a red of 2 reads back as byte 255.
// Alpha is 255.
D3DCOLOR Light::GetColor() { return D3DRMCreateColorRGB(color.r, color.g, color.b); }

}  // namespace kl::d3drm
