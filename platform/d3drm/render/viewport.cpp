// The viewport: camera, projection and rectangle over a device; Render runs
// the pipeline, Clear fills the rectangle. The viewport rendered last
// answers the automation facility's `camera` probe.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

#include "platform/d3drm/render/device.h"
#include "platform/d3drm/render/pipeline.h"
#include "platform/d3drm/render/raster/thread_pool.h"
#include "platform/d3drm/render_internal.h"
#include "platform/ddraw/ddraw.h"
#include "platform/core/runtime.h"

namespace kl::d3drm {
namespace {

// The camera of the viewport rendered last, in world coordinates.
struct CameraReport {
    // Held by Render while it stores the three vectors and by the probe while it prints them, so a
    // report never mixes the position of one frame with the direction of another.
    std::mutex mutex;
    bool valid = false;
    D3DVECTOR pos{}, dir{0, 0, 1}, up{0, 1, 0};
};

// A function-local static is built on first use, under the language's own lock, so the probe and a
// rendering thread may both come here first.
CameraReport& LastCamera() {
    static CameraReport report;
    return report;
}

// Six significant digits: 0.1234567 gives "0.123457", and -1e-8 falls under the threshold and
// gives "0". The threshold also catches negative zero.
std::string Short(float v) {
    char buf[32];
    if (std::fabs(v) < 5e-7f) v = 0;  // no "-0" or "1e-08" for values that are zero on screen
    std::snprintf(buf, sizeof buf, "%.6g", double(v));
    return buf;
}

std::string Triple(const D3DVECTOR& v) { return Short(v.x) + "," + Short(v.y) + "," + Short(v.z); }

// Called at the end of every successful Render; the once_flag makes the registration happen once
// per process, however many viewports there are. The probe keeps no viewport pointer, so it may be
// asked after the viewport is gone.
void RegisterCameraProbe() {
    static std::once_flag once;
    std::call_once(once, [] {
        kl::RegisterProbe("camera", [] {
            CameraReport& r = LastCamera();
            std::lock_guard lock(r.mutex);
            if (!r.valid) return std::string("none");
            return "pos=" + Triple(r.pos) + " dir=" + Triple(r.dir) + " up=" + Triple(r.up);
        });
    });
}

class Viewport : public kl::ComObject<Viewport, IDirect3DRMViewport2> {
public:
    // Takes the rectangle as it is: CreateViewport has already checked that it is not empty and
    // lies inside the device.
    Viewport(kl::ComPtr<Device> device, kl::ComPtr<IDirect3DRMFrame3> camera, int x, int y, int w, int h)
        : device_(std::move(device)), camera_(std::move(camera)), x_(x), y_(y), width_(w), height_(h) {}

    // Works before the first Render too. A z-buffer flag without depth bits is ignored and not an
    // error; lost surfaces fail the call before anything is written.
    HRESULT Clear(DWORD flags) override {
        kl::gdi::PixelTarget color, depth;
        if (!device_->Targets(color, depth)) return DDERR_SURFACELOST;
        bool target = (flags & D3DRMCLEAR_TARGET) != 0, z = (flags & D3DRMCLEAR_ZBUFFER) && depth.bits;
        // Once something was rendered, its background is used; before that the root of the
        // camera's frame tree stands in, and black if there is no camera. The order matters, as
        // the rendered frame need not be the camera's root.
        D3DCOLOR bg = !target            ? 0
                      : backgroundKnown_ ? background_
                      : camera_          ? FrameOf(camera_.get())->Root()->background
                                         : 0;
        // A full-screen clear is a few megabytes of stores: bands of rows
        // go to the rasteriser's workers.
        ThreadPool& pool = ThreadPool::Get();
        // 640 x 480 is 307200 pixels, 9 whole bands of 32768, cut down to the number of workers if
        // that is less. A small rectangle gives 0 and is raised to 1. The product is 64-bit so
        // that it cannot overflow.
        int bands = std::clamp(int(int64_t(width_) * height_ / kBandPixels), 1, pool.Workers());
        auto fill = [&](int band, int) {
            // Each band ends at the very row where the next begins, since both come from the same
            // rounded-down formula: 480 rows in 9 bands give 0-53, 53-106 and so on to 426-480.
            // Workers therefore never write the same row and no row is missed.
            int top = y_ + int(int64_t(height_) * band / bands);
            int bottom = y_ + int(int64_t(height_) * (band + 1) / bands);
            if (target) FillColor(color, x_, top, x_ + width_, bottom, bg & 0xFFFFFF);
            if (z) FillDepth(depth, x_, top, x_ + width_, bottom, 0xFFFF);
        };
        // A single band is filled right here, without waking a worker or waiting for another
        // thread's Run.
        if (bands > 1) pool.Run(bands, fill);
        else fill(0, 0);
        return D3DRM_OK;
    }

    // Checks everything it needs before it changes any state, so a failed call leaves the known
    // background and the camera report as they were.
    HRESULT Render(IDirect3DRMFrame3* frame) override {
        if (!frame) return D3DRMERR_BADOBJECT;
        if (!camera_) return D3DRMERR_NOTFOUND;
        kl::gdi::PixelTarget color, depth;
        if (!device_->Targets(color, depth)) {
            kl::SetError("viewport Render: the device's surfaces are lost");
            return DDERR_SURFACELOST;
        }
        Frame* f = FrameOf(frame);
        Frame* cam = FrameOf(camera_.get());
        const Matrix& camWorld = cam->World();
        View view;
        view.worldToCamera = cam->WorldInverse();
        view.front = front_;
        view.back = back_;
        float l, r, b, t;
        Plane(l, r, b, t);
        // The plane lies at the front distance, so dividing by it gives the slope of the view's
        // edge. With front 1 and a half-height of 0.5, tanY is 0.5; moving the front to 2 with the
        // same field halves it and narrows the view.
        view.tanX = r / front_;
        view.tanY = t / front_;
        view.x = x_, view.y = y_, view.width = width_, view.height = height_;
        // Kept for later Clear calls, which are given no frame of their own to ask.
        background_ = f->background;
        backgroundKnown_ = true;
        device_->CountTriangles(pipeline_.Render(f, view, *device_, color, depth));
        {
            CameraReport& rep = LastCamera();
            std::lock_guard lock(rep.mutex);
            rep.valid = true;
            // The camera sits at its frame's origin, looks along +z and has +y up. The directions
            // are normalised because a scaled frame would stretch them.
            rep.pos = camWorld.Point(V3(0, 0, 0));
            rep.dir = Normalized(camWorld.Direction(V3(0, 0, 1)));
            rep.up = Normalized(camWorld.Direction(V3(0, 1, 0)));
        }
        RegisterCameraProbe();
        return D3DRM_OK;
    }

    // Front and back keep 0 < front < back, which the divisions by front_ and by back_ - front_
    // rely on. Each setter checks against the other's present value, so going from 1/100 to
    // 200/500 needs SetBack first. The negated comparisons also turn away NaN.
    HRESULT SetFront(D3DVALUE v) override {
        if (!(v > 0) || !(v < back_) || !std::isfinite(v)) return D3DRMERR_BADVALUE;
        front_ = v;
        return D3DRM_OK;
    }
    HRESULT SetBack(D3DVALUE v) override {
        if (!(v > front_) || !std::isfinite(v)) return D3DRMERR_BADVALUE;
        back_ = v;
        return D3DRM_OK;
    }
    HRESULT SetField(D3DVALUE v) override {
        if (!(v > 0) || !std::isfinite(v)) return D3DRMERR_BADVALUE;
        field_ = v;
        // The last of SetField and SetPlane wins: from here Plane works from the field again.
        planeSet_ = false;
        return D3DRM_OK;
    }
    HRESULT SetUniformScaling(BOOL u) override {
        uniform_ = u != 0;
        return D3DRM_OK;
    }
    HRESULT SetCamera(IDirect3DRMFrame3* camera) override {
        if (!camera) return D3DRMERR_BADOBJECT;
        camera_ = kl::ComPtr<IDirect3DRMFrame3>::Share(camera);
        return D3DRM_OK;
    }
    HRESULT GetCamera(IDirect3DRMFrame3** camera) override {
        if (!camera) return E_POINTER;
        *camera = kl::ComPtr<IDirect3DRMFrame3>(camera_).Detach();
        return *camera ? D3DRM_OK : D3DRMERR_NOTFOUND;
    }
    HRESULT SetProjection(D3DRMPROJECTIONTYPE type) override {
        // Only perspective is drawn; the others are kept for GetProjection.
        if (type > D3DRMPROJECT_RIGHTHANDORTHOGRAPHIC) return D3DRMERR_BADVALUE;
        projection_ = type;
        return D3DRM_OK;
    }
    D3DRMPROJECTIONTYPE GetProjection() override { return projection_; }
    HRESULT SetPlane(D3DVALUE l, D3DVALUE r, D3DVALUE b, D3DVALUE t) override {
        // Drawn symmetric: the half-widths of the rectangle given.
        if (!(r > l) || !(t > b)) return D3DRMERR_BADVALUE;
        planeSet_ = true;
        // Only the extent survives, not the offset: l = -1, r = 3 is kept as 2, and GetPlane then
        // answers -2 and 2.
        planeHalfX_ = (r - l) * 0.5f;
        planeHalfY_ = (t - b) * 0.5f;
        return D3DRM_OK;
    }
    HRESULT GetPlane(D3DVALUE* l, D3DVALUE* r, D3DVALUE* b, D3DVALUE* t) override {
        float L, R, B, T;
        Plane(L, R, B, T);
        if (l) *l = L;
        if (r) *r = R;
        if (b) *b = B;
        if (t) *t = T;
        return D3DRM_OK;
    }
    HRESULT Configure(LONG x, LONG y, DWORD w, DWORD h) override {
        // The signs are tested first because -1 turned into 64 bits and added to a width of 1
        // would wrap to 0 and pass. The sums are 64-bit so that a huge width cannot wrap back into
        // range either.
        if (x < 0 || y < 0 || w == 0 || h == 0 || uint64_t(x) + w > device_->GetWidth() ||
            uint64_t(y) + h > device_->GetHeight()) {
            kl::SetError("viewport Configure: (%d, %d) %ux%u does not lie inside the %ux%u device", int(x), int(y),
                         unsigned(w), unsigned(h), unsigned(device_->GetWidth()), unsigned(device_->GetHeight()));
            return D3DRMERR_BADVALUE;
        }
        x_ = x, y_ = y, width_ = int(w), height_ = int(h);
        return D3DRM_OK;
    }
    HRESULT ForceUpdate(DWORD, DWORD, DWORD, DWORD) override { return D3DRM_OK; }
    D3DVALUE GetFront() override { return front_; }
    D3DVALUE GetBack() override { return back_; }
    D3DVALUE GetField() override { return field_; }
    BOOL GetUniformScaling() override { return uniform_; }
    LONG GetX() override { return x_; }
    LONG GetY() override { return y_; }
    DWORD GetWidth() override { return DWORD(width_); }
    DWORD GetHeight() override { return DWORD(height_); }
    HRESULT GetDevice(IDirect3DRMDevice3** device) override {
        if (!device) return E_POINTER;
        *device = kl::ComPtr<Device>(device_).Detach();
        return D3DRM_OK;
    }
    // World to screen in homogeneous form: out->w is 1/depth and x, y, z are already multiplied by
    // it, so the caller divides by w to get pixels.
    HRESULT Transform(LPD3DRMVECTOR4D out, D3DVECTOR* world) override {
        if (!out || !world || !camera_) return D3DRMERR_BADVALUE;
        D3DVECTOR p = FrameOf(camera_.get())->WorldInverse().Point(*world);
        // Refuses points in the camera's own plane, where 1/z has no usable value, and NaN. Points
        // behind the camera pass and get a negative w.
        if (!(std::fabs(p.z) > 1e-20f)) return D3DRMERR_BADVALUE;
        float l, r, b, t;
        Plane(l, r, b, t);
        float tx = r / front_, ty = t / front_;
        float w = 1.0f / p.z;
        // p.x * w / tx runs from -1 at the left edge to 1 at the right; in a viewport 640 wide at
        // x 0 these land on 0 and 640, and the axis on 320. The y term is subtracted because rows
        // count downwards.
        float sx = x_ + width_ * 0.5f + p.x * w / tx * width_ * 0.5f;
        float sy = y_ + height_ * 0.5f - p.y * w / ty * height_ * 0.5f;
        // 0 at the front distance and 1 at the back. With 1 and 100, a depth of 2 already gives
        // 100/99 * 0.5, about 0.505.
        float z = back_ / (back_ - front_) * (1.0f - front_ * w);
        out->x = sx * w, out->y = sy * w, out->z = z * w, out->w = w;
        return D3DRM_OK;
    }
    // Undoes Transform with the same plane and rectangle. Depth is taken from w alone; in->z is
    // not read.
    HRESULT InverseTransform(D3DVECTOR* world, LPD3DRMVECTOR4D in) override {
        if (!world || !in || !camera_ || !(in->w != 0)) return D3DRMERR_BADVALUE;
        float w = in->w, sx = in->x / w, sy = in->y / w;
        float z = 1.0f / w;
        float l, r, b, t;
        Plane(l, r, b, t);
        float tx = r / front_, ty = t / front_;
        D3DVECTOR p{(sx - x_ - width_ * 0.5f) / (width_ * 0.5f) * tx * z,
                    -(sy - y_ - height_ * 0.5f) / (height_ * 0.5f) * ty * z, z};
        *world = FrameOf(camera_.get())->World().Point(p);
        return D3DRM_OK;
    }

private:
    static constexpr int64_t kBandPixels = 32768;  // the least worth a thread of its own

    // The one source of the view's half-extents for Render, GetPlane and both transforms, so they
    // agree. An explicit plane goes before the field.
    void Plane(float& l, float& r, float& b, float& t) const {
        float hx, hy;
        if (planeSet_) {
            hx = planeHalfX_, hy = planeHalfY_;
        } else if (uniform_) {
            // The field belongs to the shorter side and the longer one grows with the aspect,
            // which keeps pixels square: 640 x 480 with field 0.5 gives hy 0.5 and hx about 0.667.
            // Without uniform scaling both sides get the field and the picture stretches.
            float aspect = float(width_) / float(height_);
            if (width_ >= height_) hy = field_, hx = field_ * aspect;
            else hx = field_, hy = field_ / aspect;
        } else {
            hx = hy = field_;
        }
        l = -hx, r = hx, b = -hy, t = hy;
    }

    kl::ComPtr<Device> device_;
    kl::ComPtr<IDirect3DRMFrame3> camera_;
    int x_, y_, width_, height_;
    float front_ = 1.0f, back_ = 100.0f, field_ = 0.5f;
    bool uniform_ = true;
    bool planeSet_ = false;
    float planeHalfX_ = 0.5f, planeHalfY_ = 0.5f;
    D3DRMPROJECTIONTYPE projection_ = D3DRMPROJECT_PERSPECTIVE;
    // Background of the frame rendered last; it means something only while backgroundKnown_ is
    // set.
    D3DCOLOR background_ = 0;
    bool backgroundKnown_ = false;
    Pipeline pipeline_;
};

}  // namespace

HRESULT CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y, DWORD width,
                       DWORD height, IDirect3DRMViewport2** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Gives null both for a null pointer and for a device of another class, so one test covers the
    // two.
    auto* dev = dynamic_cast<Device*>(device);
    if (!dev || !camera) return D3DRMERR_BADOBJECT;
    // Position and size are unsigned here, so there is no sign to test; the sums are widened so
    // that they cannot wrap.
    if (width == 0 || height == 0 || uint64_t(x) + width > dev->GetWidth() || uint64_t(y) + height > dev->GetHeight()) {
        kl::SetError("CreateViewport: (%u, %u) %ux%u does not lie inside the %ux%u device", unsigned(x), unsigned(y),
                     unsigned(width), unsigned(height), unsigned(dev->GetWidth()), unsigned(dev->GetHeight()));
        return D3DRMERR_BADVALUE;
    }
    *out = new Viewport(kl::ComPtr<Device>::Share(dev), kl::ComPtr<IDirect3DRMFrame3>::Share(camera), int(x), int(y),
                        int(width), int(height));
    return D3DRM_OK;
}

}  // namespace kl::d3drm
