// Direct3D on DirectDraw: the IDirect3D of a DirectDraw object (the driver
// list) and the devices it makes on DirectDraw surfaces. DirectDraw objects
// answer QueryInterface(IID_IDirect3D) through the hook installed here.
#include <cstring>

#include "platform/d3drm/render/driver_list.h"
#include "platform/ddraw/surface_shared.h"
#include "platform/core/runtime.h"

namespace kl::d3drm {
namespace {

// A device on a back buffer (or any 3D surface) and the z-buffer attached
// to it when the device was made. Holds both surfaces.
class SurfaceDevice : public kl::ComObject<SurfaceDevice, TargetDevice> {
public:
    // The driver is kept by reference, so it must outlive the device; CreateDevice passes an entry
    // of the static list in Drivers(). A null zbuffer is allowed and means the target had none
    // attached.
    SurfaceDevice(const DriverInfo& driver, IDirectDrawSurface* target, IDirectDrawSurface* zbuffer)
        : driver_(driver), target_(kl::ComPtr<IDirectDrawSurface>::Share(target)),
          zbuffer_(kl::ComPtr<IDirectDrawSurface>::Share(zbuffer)) {}
    const DriverInfo& Driver() const override { return driver_; }
    // Both surfaces are looked up again on every call and nothing is cached, so a surface that was
    // lost and restored works again without making a new device.
    bool Targets(kl::gdi::PixelTarget& color, kl::gdi::PixelTarget& depth) override {
        if (!kl::ddraw::GetSurfaceTarget(target_.get(), color)) return false;
        // Callers test depth.bits to learn whether there is a z-buffer, so success without one
        // must leave depth empty and not with the caller's old contents.
        depth = {};
        // A z-buffer attached later (after a restore) is picked up too.
        IDirectDrawSurface* z = kl::ddraw::GetAttachedZBuffer(target_.get());
        if (!z) z = zbuffer_.get();
        // A z-buffer that exists but cannot be reached fails the whole call; the frame is skipped
        // rather than drawn without depth.
        if (z && !kl::ddraw::GetSurfaceTarget(z, depth)) return false;
        return true;
    }

private:
    const DriverInfo& driver_;
    kl::ComPtr<IDirectDrawSurface> target_, zbuffer_;
};

class Direct3D : public kl::ComObject<Direct3D, IDirect3D> {
public:
    // Cancelling from the callback ends the list early but still counts as success.
    HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, LPVOID context) override {
        if (!callback) return E_INVALIDARG;
        for (const DriverInfo& d : Drivers()) {
            D3DDEVICEDESC hal, hel;
            FillDeviceDesc(d, hal, hel);
            // The callback takes writable pointers, so it gets copies on the stack; the shared
            // driver list stays unchanged, and the copies end with each round of the loop.
            GUID guid = d.guid;
            char name[64], description[128];
            // strncpy writes no terminator when the source fills the space, so the last byte is
            // set by hand: a name of 70 characters arrives as its first 63.
            std::strncpy(name, d.name, sizeof name - 1);
            name[sizeof name - 1] = 0;
            std::strncpy(description, d.description, sizeof description - 1);
            description[sizeof description - 1] = 0;
            if (callback(&guid, description, name, &hal, &hel, context) == D3DENUMRET_CANCEL) break;
        }
        return D3D_OK;
    }

    HRESULT CreateDevice(REFCLSID guid, IDirectDrawSurface* target, IDirect3DDevice** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        const DriverInfo* driver = FindDriver(guid);
        if (!driver) {
            kl::SetError("Direct3D CreateDevice: no driver of that identifier");
            return D3DERR_INVALID_DEVICE;
        }
        // Looked up only for the checks below; the device asks for its pixels again in Targets.
        kl::gdi::PixelTarget color;
        if (!target || !kl::ddraw::GetSurfaceTarget(target, color)) {
            kl::SetError("Direct3D CreateDevice: the target surface is missing or lost");
            return DDERR_SURFACELOST;
        }
        // An 8-bit target gives DDBD_8, which the ramp driver lists and the RGB driver does not,
        // so RGB is refused here. An unknown depth gives 0 and fails for every driver.
        if (!(DepthFlag(color.format.bitsPerPixel) & driver->renderDepths)) {
            kl::SetError("Direct3D CreateDevice: %s cannot render at %d bits per pixel", driver->name,
                         color.format.bitsPerPixel);
            return DDERR_INVALIDPIXELFORMAT;
        }
        if (color.format.Indexed() && !color.palette) {
            kl::SetError("Direct3D CreateDevice: an 8-bit target needs a palette attached");
            return DDERR_NOPALETTEATTACHED;
        }
        *out = new SurfaceDevice(*driver, target, kl::ddraw::GetAttachedZBuffer(target));
        return D3D_OK;
    }
};

// The result of Direct3DCreate need not be checked: on failure d3d stays null, which is also the
// answer for an interface not handled here.
void* AnswerDirect3D(IDirectDraw* dd, REFIID riid) {
    if (riid != IID_IDirect3D) return nullptr;
    IDirect3D* d3d = nullptr;
    Direct3DCreate(dd, &d3d);
    return d3d;
}

}  // namespace

// Returns a value only so that a static initialiser can make the call.
bool InstallDirect3DHook() {
    kl::ddraw::SetDirectDrawInterfaceHook(&AnswerDirect3D);
    return true;
}

}  // namespace kl::d3drm

// The DirectDraw object is checked but not kept: Direct3D has no state, and CreateDevice works
// from the surface it is given.
HRESULT Direct3DCreate(IDirectDraw* dd, IDirect3D** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!dd) return E_INVALIDARG;
    *out = new kl::d3drm::Direct3D;
    return D3D_OK;
}
