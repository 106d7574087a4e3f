// The driver list and the Direct3D device over plain pixel targets.
#include "platform/d3drm/render/driver_list.h"

#include <cstring>

namespace kl::d3drm {

// Built on the first call, so it is ready even during static initialisation. Devices keep
// references and pointers to its entries, so the vector must not change afterwards: growing it
// could move them.
const std::vector<DriverInfo>& Drivers() {
    static const std::vector<DriverInfo> drivers = {
        {IID_IDirect3DRampDevice, "Ramp Emulation", "Software rendering with mono (intensity) lighting",
         D3DCOLOR_MONO, DDBD_8 | DDBD_16 | DDBD_24 | DDBD_32, false, &Rasterize},
        {IID_IDirect3DRGBDevice, "RGB Emulation", "Software rendering with RGB lighting", D3DCOLOR_RGB,
         DDBD_16 | DDBD_24 | DDBD_32, false, &Rasterize},
    };
    return drivers;
}

// Returns null for an unknown identifier, which both callers report as D3DERR_INVALID_DEVICE.
const DriverInfo* FindDriver(REFGUID guid) {
    for (const DriverInfo& d : Drivers())
        if (d.guid == guid) return &d;
    return nullptr;
}

DWORD DepthFlag(int bitsPerPixel) {
    switch (bitsPerPixel) {
        case 1: return DDBD_1;
        case 2: return DDBD_2;
        case 4: return DDBD_4;
        case 8: return DDBD_8;
        case 15:
        case 16: return DDBD_16;
        case 24: return DDBD_24;
        case 32: return DDBD_32;
        // Zero shares no bit with any renderDepths mask, so callers refuse such a depth without a
        // separate test.
        default: return 0;
    }
}

void FillDeviceDesc(const DriverInfo& driver, D3DDEVICEDESC& hal, D3DDEVICEDESC& hel) {
    D3DDEVICEDESC full{};
    full.dwSize = sizeof(D3DDEVICEDESC);
    full.dwFlags = D3DDD_COLORMODEL | D3DDD_DEVCAPS | D3DDD_DEVICERENDERBITDEPTH | D3DDD_DEVICEZBUFFERBITDEPTH |
                   D3DDD_MAXBUFFERSIZE | D3DDD_MAXVERTEXCOUNT;
    full.dcmColorModel = driver.colorModel;
    full.dwDevCaps = D3DDEVCAPS_FLOATTLVERTEX | D3DDEVCAPS_TEXTURESYSTEMMEMORY |
                     (driver.hardware ? D3DDEVCAPS_HWRASTERIZATION : 0);
    full.dwDeviceRenderBitDepth = driver.renderDepths;
    // The same 16 bits that MakeDevice demands of a z-buffer; change the two together.
    full.dwDeviceZBufferBitDepth = DDBD_16;
    full.dwMaxBufferSize = 0;
    full.dwMaxVertexCount = 65535;
    D3DDEVICEDESC none{};
    none.dwSize = sizeof(D3DDEVICEDESC);
    // A software driver's hal record holds only its size, with no flags set, so a program finds no
    // hardware support in it. The hel record is filled for either kind.
    hal = driver.hardware ? full : none;
    hel = full;
}

// Either pointer may be null to skip that record, so both are filled in locals first.
HRESULT TargetDevice::GetCaps(LPD3DDEVICEDESC hal, LPD3DDEVICEDESC hel) {
    D3DDEVICEDESC h, s;
    FillDeviceDesc(Driver(), h, s);
    if (hal) *hal = h;
    if (hel) *hel = s;
    return D3D_OK;
}

namespace {

// Keeps the targets as they were described at construction; later changes to the caller's
// descriptions are not seen.
class FixedTargetDevice : public kl::ComObject<FixedTargetDevice, TargetDevice> {
public:
    FixedTargetDevice(const DriverInfo& driver, const kl::gdi::PixelTarget& color, const kl::gdi::PixelTarget& depth)
        : driver_(driver), color_(color), depth_(depth) {}
    const DriverInfo& Driver() const override { return driver_; }
    bool Targets(kl::gdi::PixelTarget& color, kl::gdi::PixelTarget& depth) override {
        color = color_;
        depth = depth_;
        // Missing colour pixels are a failure, while missing depth pixels just mean no z-buffer.
        return color.bits != nullptr;
    }

private:
    const DriverInfo& driver_;
    kl::gdi::PixelTarget color_, depth_;
};

}  // namespace

// Neither depth nor size is checked here; MakeDevice does that. The driver is held by reference
// and must outlive the device.
HRESULT CreateTargetDevice(const DriverInfo& driver, const kl::gdi::PixelTarget& color,
                           const kl::gdi::PixelTarget& depth, TargetDevice** out) {
    if (!out) return E_POINTER;
    *out = new FixedTargetDevice(driver, color, depth);
    return D3D_OK;
}

}  // namespace kl::d3drm
