// The retained-mode object: creation of frames, builders, meshes,
// materials, lights and textures, the texture search path and defaults,
// and the hand-over to the rendering side for devices and viewports.
#include <cstring>
#include <string>
#include <vector>

#include "platform/d3drm/render_internal.h"
#include "platform/d3drm/scene/local.h"
#include "platform/core/runtime.h"

namespace kl::d3drm {

namespace {

// Hands out the scene objects and holds the settings used when textures are loaded. The creation
// methods check their arguments first, then give the caller a new object that carries one
// reference. Frames are linked to their parent here, while devices and viewports go straight to
// free functions of the same names. LoadTexture reads the folder list kept by SetSearchPath and
// AddSearchPath, and both texture methods pass on the default colour and shade counts. Those
// defaults are read at the moment of the call, so they must be set before a texture is loaded.
class Direct3DRM final : public kl::ComObject<Direct3DRM, IDirect3DRM, IDirect3DRM3>, protected LiveCounter {
public:
    HRESULT CreateFrame(IDirect3DRMFrame3* parent, IDirect3DRMFrame3** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = nullptr;
        if (parent && !Ours<IDirect3DRMFrame3>(parent)) return D3DRMERR_BADOBJECT;
        // The smart pointer owns the new frame until Detach, so a failing AddChild frees it on
        // return. On success the parent holds a reference of its own and the caller receives this
        // one.
        auto f = kl::ComPtr<Frame>::Adopt(new Frame);
        if (parent) {
            HRESULT hr = parent->AddChild(f.get());
            if (FAILED(hr)) return hr;
        }
        *out = f.Detach();
        return D3DRM_OK;
    }
    HRESULT CreateMeshBuilder(IDirect3DRMMeshBuilder3** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = new MeshBuilder;
        return D3DRM_OK;
    }
    HRESULT CreateMesh(IDirect3DRMMesh** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = new Mesh;
        return D3DRM_OK;
    }
    HRESULT CreateMaterial(D3DVALUE power, IDirect3DRMMaterial2** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = nullptr;
        // NaN and infinities are refused after the result was set to null, so a failed call leaves
        // no stale pointer behind.
        if (!std::isfinite(power)) return D3DRMERR_BADVALUE;
        *out = new Material(power);
        return D3DRM_OK;
    }
    HRESULT CreateLight(D3DRMLIGHTTYPE type, D3DCOLOR color, IDirect3DRMLight** out) override {
        // Splits the packed colour into three floats and leaves the checks to CreateLightRGB, so
        // both ways of creating a light accept the same types.
        return CreateLightRGB(type, D3DRMColorGetRed(color), D3DRMColorGetGreen(color), D3DRMColorGetBlue(color), out);
    }
    HRESULT CreateLightRGB(D3DRMLIGHTTYPE type, D3DVALUE r, D3DVALUE g, D3DVALUE b, IDirect3DRMLight** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = nullptr;
        if (type > D3DRMLIGHT_PARALLELPOINT || !std::isfinite(r) || !std::isfinite(g) || !std::isfinite(b))
            return D3DRMERR_BADVALUE;
        *out = new Light(type, {r, g, b});
        return D3DRM_OK;
    }
    HRESULT LoadTexture(LPCSTR file, IDirect3DRMTexture3** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = nullptr;
        if (!file || !*file) return D3DRMERR_BADVALUE;
        std::string name(file);
        // The name as given is tried first, then each search folder in the order it was added.
        // With folders "tex" and "maps", "a.bmp" is looked for as "a.bmp", "tex\a.bmp" and
        // "maps\a.bmp".
        std::vector<std::string> candidates{name};
        // A name with a drive or a leading separator is not looked for
        // along the search path.
        bool absolute = name[0] == '\\' || name[0] == '/' || (name.size() > 1 && name[1] == ':');
        if (!absolute)
            for (const auto& dir : searchPath_) candidates.push_back(dir + "\\" + name);
        // Stays at "not found" until some candidate exists but fails to load. That is how the end
        // of the method tells a missing file from a bad one.
        HRESULT last = D3DRMERR_FILENOTFOUND;
        std::string reason;
        for (const auto& c : candidates) {
            if (!kl::ResolvePath(c)) continue;
            HRESULT hr;
            auto t = LoadTextureFile(c, defaultColors_, defaultShades_, hr);
            if (t) {
                *out = t.Detach();
                return D3DRM_OK;
            }
            // A file that is there but unreadable is the answer, unless a
            // later folder has a good one.
            last = hr;
            // The text is copied at once, because a later candidate may replace the current error
            // message.
            reason = kl::GetError();
        }
        if (last == D3DRMERR_FILENOTFOUND)
            kl::SetError("%s: no such texture file here or on the search path", file);
        else
            kl::SetError("%s", reason.c_str());
        return last;
    }
    HRESULT CreateTextureFromSurface(IDirectDrawSurface* surface, IDirect3DRMTexture3** out) override {
        if (!out) return D3DRMERR_BADVALUE;
        *out = nullptr;
        HRESULT hr;
        // One call yields both the texture and hr, so the result code reaches the caller
        // unchanged.
        auto t = TextureFromSurface(surface, defaultColors_, defaultShades_, hr);
        *out = t.Detach();
        return hr;
    }
    HRESULT CreateDeviceFromD3D(IDirect3D* d3d, IDirect3DDevice* device, IDirect3DRMDevice3** out) override {
        // The qualified name is needed: inside the class the plain name would find this method
        // instead of the free function.
        return kl::d3drm::CreateDeviceFromD3D(d3d, device, out);
    }
    HRESULT CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y, DWORD width,
                           DWORD height, IDirect3DRMViewport2** out) override {
        return kl::d3drm::CreateViewport(device, camera, x, y, width, height, out);
    }
    HRESULT SetSearchPath(LPCSTR path) override {
        searchPath_.clear();
        return AddSearchPath(path);
    }
    HRESULT AddSearchPath(LPCSTR path) override {
        if (!path) return D3DRMERR_BADVALUE;
        std::string s(path);
        size_t start = 0;
        // Cuts the list at semicolons. For "tex;;maps\" the pieces are "tex", an empty one that is
        // skipped, and "maps" without its separator. The start then lies past the end of the
        // string and the loop stops.
        while (start <= s.size()) {
            size_t end = s.find(';', start);
            if (end == std::string::npos) end = s.size();
            std::string dir = s.substr(start, end - start);
            while (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
            if (!dir.empty()) searchPath_.push_back(dir);
            start = end + 1;
        }
        return D3DRM_OK;
    }
    HRESULT GetSearchPath(LPDWORD size, LPSTR path) override {
        if (!size) return D3DRMERR_BADVALUE;
        std::string joined;
        for (size_t i = 0; i < searchPath_.size(); ++i) joined += (i ? ";" : "") + searchPath_[i];
        // The size counts the terminating zero: "tex;maps" needs 9 bytes. A call without a buffer
        // asks for this number. With a buffer, size is its capacity on entry and the bytes written
        // on return, and a buffer that is too small is left untouched.
        DWORD need = static_cast<DWORD>(joined.size() + 1);
        if (!path) {
            *size = need;
            return D3DRM_OK;
        }
        if (*size < need) return D3DRMERR_BADVALUE;
        std::memcpy(path, joined.c_str(), need);
        *size = need;
        return D3DRM_OK;
    }
    HRESULT SetDefaultTextureColors(DWORD colors) override {
        if (colors == 0) return D3DRMERR_BADVALUE;
        defaultColors_ = colors;
        return D3DRM_OK;
    }
    HRESULT SetDefaultTextureShades(DWORD shades) override {
        // A power of two shares no bit with the number below it: 16 & 15 is 0, while 12 & 11 is 8
        // and is refused. Zero would pass that test, so it is checked separately.
        if (shades == 0 || (shades & (shades - 1)) != 0) return D3DRMERR_BADVALUE;
        defaultShades_ = shades;
        return D3DRM_OK;
    }

private:
    std::vector<std::string> searchPath_;
    DWORD defaultColors_ = 8;
    DWORD defaultShades_ = 16;
};

}  // namespace

}  // namespace kl::d3drm

// Each call makes a separate object, so the search path and texture defaults set on one do not
// affect another.
HRESULT Direct3DRMCreate(LPDIRECT3DRM* rm) {
    if (!rm) return D3DRMERR_BADVALUE;
    *rm = new kl::d3drm::Direct3DRM;
    return D3DRM_OK;
}
