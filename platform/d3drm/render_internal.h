// Entry points of the rendering side for the rest of the retained-mode
// module: IDirect3DRM3's CreateDeviceFromD3D and CreateViewport forward
// here, and tests and benchmarks make devices straight on pixel targets.
//
// Internal to platform/d3drm; programs see only d3drm.h.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/gdi/pixels_shared.h"

namespace kl::d3drm {

// A retained-mode device over a Direct3D device made by IDirect3D::CreateDevice.
// Fails with D3DRMERR_BADOBJECT when either is null or not ours. The device
// keeps its own references to the Direct3D device and through it to the target
// surfaces; it draws at the target's size (GetWidth/GetHeight).
HRESULT CreateDeviceFromD3D(IDirect3D* d3d, IDirect3DDevice* device, IDirect3DRMDevice3** out);

// A device drawing straight into `color` (15/16/24/32-bit, or 8-bit with a
// palette) and `depth` (16-bit; depth.bits may be null for no z-buffer).
// The caller keeps both alive for the device's life. `driver` is
// IID_IDirect3DRampDevice or IID_IDirect3DRGBDevice.
HRESULT CreateDeviceOnTargets(REFGUID driver, const kl::gdi::PixelTarget& color,
                              const kl::gdi::PixelTarget& depth, IDirect3DRMDevice3** out);

// A viewport of `device` looking through `camera` over the rectangle
// (x, y, width, height), which must lie inside the device (else
// D3DRMERR_BADVALUE). Defaults: front 1, back 100, field 0.5, uniform
// scaling on, perspective projection.
HRESULT CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y,
                       DWORD width, DWORD height, IDirect3DRMViewport2** out);

}  // namespace kl::d3drm
