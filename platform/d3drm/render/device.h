// The retained-mode device: a Direct3D device (the driver and its target
// surfaces) plus the drawing settings viewports read when they render.
#pragma once

#include "platform/d3drm/render/driver_list.h"
#include "platform/win/com.h"

namespace kl::d3drm {

// The pipeline reads the quality, dithering, render mode and texture filter anew on each render,
// so a setter takes effect with the next frame. A refused value leaves the old setting in place.
class Device : public kl::ComObject<Device, IDirect3DRMDevice3> {
public:
    // d3dDevice must not be null: the constructor asks it for its driver at once.
    Device(kl::ComPtr<TargetDevice> d3dDevice, int width, int height);

    HRESULT Update() override;
    HRESULT SetBufferCount(DWORD count) override;
    DWORD GetBufferCount() override { return bufferCount_; }
    HRESULT SetDither(BOOL dither) override { dither_ = dither != 0; return D3DRM_OK; }
    BOOL GetDither() override { return dither_; }
    HRESULT SetShades(DWORD shades) override;
    DWORD GetShades() override { return shades_; }
    HRESULT SetQuality(D3DRMRENDERQUALITY quality) override;
    D3DRMRENDERQUALITY GetQuality() override { return quality_; }
    HRESULT SetTextureQuality(D3DRMTEXTUREQUALITY quality) override;
    D3DRMTEXTUREQUALITY GetTextureQuality() override { return textureQuality_; }
    HRESULT SetRenderMode(DWORD flags) override;
    DWORD GetRenderMode() override { return renderMode_; }
    DWORD GetWidth() override { return DWORD(width_); }
    DWORD GetHeight() override { return DWORD(height_); }
    D3DCOLORMODEL GetColorModel() override { return driver_->colorModel; }
    // The 64-bit total is cut to 32 bits, so the reported count starts again from 0 after
    // 4,294,967,296 triangles.
    DWORD GetTrianglesDrawn() override { return DWORD(triangles_); }

    // For viewports.
    const DriverInfo& Driver() const { return *driver_; }
    bool Targets(kl::gdi::PixelTarget& color, kl::gdi::PixelTarget& depth) { return d3d_->Targets(color, depth); }
    // The three modes not named here sample the nearest texel.
    bool Bilinear() const {
        return textureQuality_ == D3DRMTEXTURE_LINEAR || textureQuality_ == D3DRMTEXTURE_MIPLINEAR ||
               textureQuality_ == D3DRMTEXTURE_LINEARMIPLINEAR;
    }
    void CountTriangles(uint64_t n) { triangles_ += n; }

private:
    // Must stay declared before driver_, which is initialised from it.
    kl::ComPtr<TargetDevice> d3d_;
    // Not owned; points to the driver record that the device in d3d_ refers to.
    const DriverInfo* driver_;
    int width_, height_;
    DWORD bufferCount_ = 1;
    bool dither_ = false;
    DWORD shades_ = 32;
    D3DRMRENDERQUALITY quality_ = D3DRMRENDER_FLAT;
    D3DRMTEXTUREQUALITY textureQuality_ = D3DRMTEXTURE_NEAREST;
    DWORD renderMode_ = 0;
    uint64_t triangles_ = 0;
    uint64_t frames_ = 0;
};

}  // namespace kl::d3drm
