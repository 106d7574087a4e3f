// What the scene's source files share among themselves and no one else:
// the array objects, texture loading, and small helpers.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/d3drm/scene_internal.h"

namespace kl::d3drm {

// A read-only list of references, the common shape of the frame, face and
// light arrays.
template <class Impl, class ArrayIface, class Element, class Held>
class ListObject : public kl::ComObject<Impl, ArrayIface>, protected LiveCounter {
public:
    explicit ListObject(std::vector<kl::ComPtr<Held>> items) : items_(std::move(items)) {}
    DWORD GetSize() override { return static_cast<DWORD>(items_.size()); }
    HRESULT GetElement(DWORD index, Element** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = nullptr;
        if (index >= items_.size()) return D3DRMERR_BADVALUE;
        Element* e = items_[index].get();
        e->AddRef();
        *out = e;
        return D3DRM_OK;
    }

private:
    std::vector<kl::ComPtr<Held>> items_;
};

class FrameArray final : public ListObject<FrameArray, IDirect3DRMFrameArray, IDirect3DRMFrame3, Frame> {
    using ListObject::ListObject;
};
class LightArray final : public ListObject<LightArray, IDirect3DRMLightArray, IDirect3DRMLight, Light> {
    using ListObject::ListObject;
};
class FaceArray final : public ListObject<FaceArray, IDirect3DRMFaceArray, IDirect3DRMFace2, IDirect3DRMFace2> {
    using ListObject::ListObject;
};

// Reads a BMP or PPM picture named in Windows form. Null with the reason in
// kl::GetError and hr set to D3DRMERR_FILENOTFOUND or D3DRMERR_BADFILE.
kl::ComPtr<Texture> LoadTextureFile(std::string_view winPath, DWORD colors, DWORD shades, HRESULT& hr);

// The face object for face `index` of a builder.
kl::ComPtr<IDirect3DRMFace2> MakeFace(MeshBuilder* builder, uint32_t index);

// Interface pointers handed in by callers, checked to be ours: the object
// answers the interface and is therefore one of our classes.
template <class Iface>
Iface* Ours(IUnknown* p) {
    if (!p) return nullptr;
    void* q = nullptr;
    if (FAILED(p->QueryInterface(Iface::iid, &q)) || !q) return nullptr;
    auto* r = static_cast<Iface*>(q);
    r->Release();
    return r;
}

}  // namespace kl::d3drm

namespace kl::d3drm {
// A texture holding a copy of a DirectDraw surface's pixels; null with hr
// set when the surface is missing, lost or of a depth we do not read.
kl::ComPtr<Texture> TextureFromSurface(IDirectDrawSurface* surface, DWORD colors, DWORD shades, HRESULT& hr);
}  // namespace kl::d3drm
