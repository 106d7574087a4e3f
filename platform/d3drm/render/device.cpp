// The retained-mode device and the entry points that make one.
#include "platform/d3drm/render/device.h"

#include "platform/d3drm/render_internal.h"
#include "platform/core/runtime.h"

namespace kl::d3drm {

// DirectDraw objects answer QueryInterface(IID_IDirect3D) from start-up on,
// before the device layer has called anything of the renderer; this file is
// linked whenever retained mode is.
bool InstallDirect3DHook();
namespace {
// Only the side effect of the initialiser matters; nothing reads the constant, hence maybe_unused.
[[maybe_unused]] const bool kHookInstalled = InstallDirect3DHook();
}

// The driver is read through d3d_, not the parameter, which has been moved from by then. This
// relies on d3d_ being declared before driver_.
Device::Device(kl::ComPtr<TargetDevice> d3dDevice, int width, int height)
    : d3d_(std::move(d3dDevice)), driver_(&d3d_->Driver()), width_(width), height_(height) {}

HRESULT Device::Update() {
    ++frames_;
    return D3DRM_OK;
}

HRESULT Device::SetBufferCount(DWORD count) {
    if (count < 1 || count > 3) return D3DRMERR_BADVALUE;
    bufferCount_ = count;
    return D3DRM_OK;
}

HRESULT Device::SetShades(DWORD shades) {
    // A power of two has one bit set, and shades & (shades - 1) clears the lowest: 32 & 31 is 0
    // and passes, 48 & 47 is 32 and is refused. Zero would pass that test, so the range check must
    // catch it.
    if (shades < 1 || shades > 256 || (shades & (shades - 1))) return D3DRMERR_BADVALUE;
    shades_ = shades;
    return D3DRM_OK;
}

HRESULT Device::SetQuality(D3DRMRENDERQUALITY quality) {
    // The first test bounds the shade mode within its own bits; the second refuses bits outside
    // the shade, light and fill fields.
    if ((quality & D3DRMSHADE_MASK) > D3DRMSHADE_PHONG || (quality & ~(D3DRMSHADE_MASK | D3DRMLIGHT_MASK | D3DRMFILL_MASK)))
        return D3DRMERR_BADVALUE;
    quality_ = quality;
    return D3DRM_OK;
}

HRESULT Device::SetTextureQuality(D3DRMTEXTUREQUALITY quality) {
    if (quality > D3DRMTEXTURE_LINEARMIPLINEAR) return D3DRMERR_BADVALUE;
    textureQuality_ = quality;
    return D3DRM_OK;
}

HRESULT Device::SetRenderMode(DWORD flags) {
    constexpr DWORD kKnown = D3DRMRENDERMODE_BLENDEDTRANSPARENCY | D3DRMRENDERMODE_SORTEDTRANSPARENCY |
                             D3DRMRENDERMODE_LIGHTINMODELSPACE | D3DRMRENDERMODE_VIEWDEPENDENTSPECULAR |
                             D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE;
    // One unknown bit refuses the whole value and keeps the old mode. Zero is valid and turns
    // every option off.
    if (flags & ~kKnown) return D3DRMERR_BADVALUE;
    renderMode_ = flags;
    return D3DRM_OK;
}

namespace {

// Last step of both entry points below, which have already set *out to null, so a failure here
// leaves it null. The size found now is the one the device reports for life.
HRESULT MakeDevice(kl::ComPtr<TargetDevice> d3d, IDirect3DRMDevice3** out) {
    kl::gdi::PixelTarget color, depth;
    if (!d3d->Targets(color, depth) || color.width <= 0 || color.height <= 0) {
        kl::SetError("retained-mode device: the target is lost or empty");
        return D3DRMERR_BADDEVICE;
    }
    // Checked here as well because CreateTargetDevice accepts any depth, so a device from
    // CreateDeviceOnTargets has not been tested yet.
    if (!(DepthFlag(color.format.bitsPerPixel) & d3d->Driver().renderDepths)) {
        kl::SetError("retained-mode device: %s cannot render at %d bits per pixel", d3d->Driver().name,
                     color.format.bitsPerPixel);
        return D3DRMERR_BADDEVICE;
    }
    // No depth bits means no z-buffer, which is allowed. For a 640x480 target, an 800x600 buffer
    // of 16 bits passes and a 640x400 one is refused.
    if (depth.bits && (depth.format.bitsPerPixel != 16 || depth.width < color.width || depth.height < color.height)) {
        kl::SetError("retained-mode device: z-buffer of %dx%dx%d for a %dx%d target (expected 16 bits, at least as large)",
                     depth.width, depth.height, depth.format.bitsPerPixel, color.width, color.height);
        return D3DRMERR_BADDEVICE;
    }
    *out = new Device(std::move(d3d), color.width, color.height);
    return D3DRM_OK;
}

}  // namespace

HRESULT CreateDeviceFromD3D(IDirect3D* d3d, IDirect3DDevice* device, IDirect3DRMDevice3** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // The cast gives null for a null device and for one not derived from TargetDevice; both end as
    // D3DRMERR_BADOBJECT.
    auto* target = dynamic_cast<TargetDevice*>(device);
    if (!d3d || !target) return D3DRMERR_BADOBJECT;
    return MakeDevice(kl::ComPtr<TargetDevice>::Share(target), out);
}

HRESULT CreateDeviceOnTargets(REFGUID driver, const kl::gdi::PixelTarget& color, const kl::gdi::PixelTarget& depth,
                              IDirect3DRMDevice3** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    const DriverInfo* info = FindDriver(driver);
    if (!info) return D3DERR_INVALID_DEVICE;
    TargetDevice* raw = nullptr;
    HRESULT hr = CreateTargetDevice(*info, color, depth, &raw);
    if (FAILED(hr)) return hr;
    // The raw pointer is the new device's only holder, so it is adopted, not shared; if MakeDevice
    // fails, the ComPtr releases it.
    return MakeDevice(kl::ComPtr<TargetDevice>::Adopt(raw), out);
}

}  // namespace kl::d3drm
