// The Direct3D drivers this platform offers and the Direct3D device a
// driver makes on a target: what IDirect3D::EnumDevices lists and what a
// retained-mode device draws through.
//
// Adding a driver (a hardware one on OpenGL, say) means one more entry in
// Drivers() with its own way of drawing a render list; the pipeline before
// it and the programs stay as they are (the programs choose by the records
// EnumDevices reports and never name a driver in code).
#pragma once

#include <vector>

#include "platform/d3drm/d3drm.h"
#include "platform/d3drm/render/raster/rasterizer.h"
#include "platform/gdi/pixels_shared.h"

namespace kl::d3drm {

struct DriverInfo {
    GUID guid;
    const char* name;
    const char* description;
    D3DCOLORMODEL colorModel;
    DWORD renderDepths;  // DDBD_*
    bool hardware;
    // Draws a finished render list into the targets (the software drivers: Rasterize).
    RasterStats (*draw)(const RenderList& list, const RasterTargets& targets);
};

// In EnumDevices order.
const std::vector<DriverInfo>& Drivers();
const DriverInfo* FindDriver(REFGUID guid);
// DDBD_* of a bit depth (15 counts as 16), 0 for none.
DWORD DepthFlag(int bitsPerPixel);
void FillDeviceDesc(const DriverInfo& driver, D3DDEVICEDESC& hal, D3DDEVICEDESC& hel);

// The Direct3D devices of this platform: a driver and the pixels it renders
// into. Targets fails (and the frame is not drawn) while the surfaces are lost.
class TargetDevice : public IDirect3DDevice {
public:
    virtual const DriverInfo& Driver() const = 0;
    virtual bool Targets(kl::gdi::PixelTarget& color, kl::gdi::PixelTarget& depth) = 0;
    HRESULT GetCaps(LPD3DDEVICEDESC hal, LPD3DDEVICEDESC hel) override;
};

// A device over fixed pixel targets (tests, benchmarks, CreateDeviceOnTargets).
HRESULT CreateTargetDevice(const DriverInfo& driver, const kl::gdi::PixelTarget& color,
                           const kl::gdi::PixelTarget& depth, TargetDevice** out);

}  // namespace kl::d3drm
