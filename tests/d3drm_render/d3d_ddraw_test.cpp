// The device layer's path: the driver list from a DirectDraw object, a
// Direct3D device on an off-screen 3D surface with a z-buffer attached, a
// retained-mode device and viewport on it, and pixels read back by Lock.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/d3drm/d3drm.h"
#include "platform/ddraw/ddraw.h"

namespace {

using kl::ComPtr;

struct Driver {
    std::string name;
    GUID guid;
    D3DCOLORMODEL model;
    DWORD depths;
    bool hardware;
};

HRESULT Collect(GUID* guid, LPSTR, LPSTR name, LPD3DDEVICEDESC hal, LPD3DDEVICEDESC hel, LPVOID ctx) {
    auto* out = static_cast<std::vector<Driver>*>(ctx);
    bool hw = hal->dcmColorModel != 0;
    const D3DDEVICEDESC& d = hw ? *hal : *hel;
    out->push_back({name, *guid, d.dcmColorModel, d.dwDeviceRenderBitDepth, hw});
    return D3DENUMRET_OK;
}

ComPtr<IDirectDrawSurface> MakeSurface(IDirectDraw* dd, DWORD caps, DWORD w, DWORD h, DWORD zbits = 0) {
    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (zbits ? DDSD_ZBUFFERBITDEPTH : 0);
    desc.dwWidth = w, desc.dwHeight = h;
    desc.dwZBufferBitDepth = zbits;
    desc.ddsCaps.dwCaps = caps;
    ComPtr<IDirectDrawSurface> s;
    EXPECT_EQ(dd->CreateSurface(&desc, s.Put(), nullptr), DD_OK);
    return s;
}

TEST(Direct3DOnDirectDraw, DriverListDeviceAndPixels) {
    ComPtr<IDirectDraw> dd;
    ASSERT_EQ(DirectDrawCreate(nullptr, dd.Put(), nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    ASSERT_EQ(dd->SetDisplayMode(320, 240, 16), DD_OK);

    ComPtr<IDirect3D> d3d;
    ASSERT_EQ(Direct3DCreate(dd.get(), d3d.Put()), D3D_OK);
    std::vector<Driver> drivers;
    ASSERT_EQ(d3d->EnumDevices(&Collect, &drivers), D3D_OK);
    ASSERT_EQ(drivers.size(), 2u);
    EXPECT_EQ(drivers[0].name, "Ramp Emulation");
    EXPECT_EQ(drivers[0].model, D3DCOLOR_MONO);
    EXPECT_EQ(drivers[1].name, "RGB Emulation");
    EXPECT_EQ(drivers[1].model, D3DCOLOR_RGB);
    for (const Driver& d : drivers) {
        EXPECT_FALSE(d.hardware) << d.name;
        EXPECT_TRUE(d.depths & DDBD_16) << d.name;
        EXPECT_TRUE(d.depths & DDBD_32) << d.name;
    }

    auto target = MakeSurface(dd.get(), DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 64, 48);
    auto zbuffer = MakeSurface(dd.get(), DDSCAPS_ZBUFFER, 64, 48, 16);
    ASSERT_TRUE(target && zbuffer);
    ASSERT_EQ(target->AddAttachedSurface(zbuffer.get()), DD_OK);
    ComPtr<IDirect3DDevice> dev;
    GUID unknown = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(d3d->CreateDevice(unknown, target.get(), dev.Put()), D3DERR_INVALID_DEVICE);
    ASSERT_EQ(d3d->CreateDevice(IID_IDirect3DRGBDevice, target.get(), dev.Put()), D3D_OK);

    IDirect3DRM* rm1 = nullptr;
    ASSERT_EQ(Direct3DRMCreate(&rm1), D3DRM_OK);
    ComPtr<IDirect3DRM3> rm;
    rm1->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(rm.Put()));
    rm1->Release();
    ComPtr<IDirect3DRMDevice3> device;
    ASSERT_EQ(rm->CreateDeviceFromD3D(d3d.get(), dev.get(), device.Put()), D3DRM_OK);
    EXPECT_EQ(device->GetWidth(), 64u);
    EXPECT_EQ(device->GetHeight(), 48u);
    ComPtr<IDirect3DRMFrame3> scene, camera, thing;
    rm->CreateFrame(nullptr, scene.Put());
    rm->CreateFrame(scene.get(), camera.Put());
    rm->CreateFrame(scene.get(), thing.Put());
    ComPtr<IDirect3DRMViewport2> viewport;
    ASSERT_EQ(rm->CreateViewport(device.get(), camera.get(), 0, 0, 64, 48, viewport.Put()), D3DRM_OK);
    scene->SetSceneBackground(D3DRMCreateColorRGB(0, 0, 1));
    ComPtr<IDirect3DRMMeshBuilder3> mb;
    rm->CreateMeshBuilder(mb.Put());
    D3DVECTOR v[4] = {{-1, 1, 5}, {1, 1, 5}, {1, -1, 5}, {-1, -1, 5}};
    DWORD faces[] = {4, 0, 1, 2, 3, 0};
    ASSERT_EQ(mb->AddFaces(4, v, 0, nullptr, faces, nullptr), D3DRM_OK);
    mb->SetColor(0xFFFF0000);
    mb->SetQuality(D3DRMRENDER_UNLITFLAT);
    thing->AddVisual(mb.get());
    ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ALL), D3DRM_OK);
    ASSERT_EQ(viewport->Render(scene.get()), D3DRM_OK);
    ASSERT_EQ(device->Update(), D3DRM_OK);

    DDSURFACEDESC desc;
    std::memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    ASSERT_EQ(target->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    auto pixel = [&](int x, int y) {
        uint16_t p;
        std::memcpy(&p, static_cast<uint8_t*>(desc.lpSurface) + y * desc.lPitch + x * 2, 2);
        return p;
    };
    EXPECT_EQ(pixel(32, 24), 0xF800);  // red in 5-6-5
    EXPECT_EQ(pixel(1, 1), 0x001F);    // the scene's blue background
    target->Unlock(nullptr);

    // The impostor path: what was drawn becomes a texture, shown as a decal
    // with black transparent, in a second frame drawn over a green clear.
    ComPtr<IDirect3DRMTexture3> snapshot;
    ASSERT_EQ(rm->CreateTextureFromSurface(target.get(), snapshot.Put()), D3DRM_OK);
    snapshot->SetDecalTransparency(TRUE);
    snapshot->SetDecalTransparentColor(D3DRMCreateColorRGB(0, 0, 1));  // the blue background
    snapshot->SetDecalScale(TRUE);
    snapshot->SetDecalSize(2.0f, 1.5f);
    snapshot->SetDecalOrigin(32, 24);
    ComPtr<IDirect3DRMFrame3> other, holder;
    rm->CreateFrame(nullptr, other.Put());
    rm->CreateFrame(other.get(), holder.Put());
    holder->SetPosition(other.get(), 0, 0, 5);
    holder->AddVisual(snapshot.get());
    other->SetSceneBackground(D3DRMCreateColorRGB(0, 1, 0));
    ComPtr<IDirect3DRMFrame3> otherCamera;
    rm->CreateFrame(other.get(), otherCamera.Put());
    ASSERT_EQ(viewport->SetCamera(otherCamera.get()), D3DRM_OK);
    ASSERT_EQ(viewport->Render(other.get()), D3DRM_OK);  // background of `other` for the next clear
    ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ALL), D3DRM_OK);
    ASSERT_EQ(viewport->Render(other.get()), D3DRM_OK);
    ASSERT_EQ(target->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr), DD_OK);
    EXPECT_EQ(pixel(32, 24), 0xF800);  // the snapshot's red square, at the decal's origin
    // The decal is about 19 x 14 pixels: 8 to the left of its centre lies a
    // texel of the blue surround, transparent, so the green clear shows.
    EXPECT_EQ(pixel(24, 24), 0x07E0);
    EXPECT_EQ(pixel(30, 24), 0xF800);
    target->Unlock(nullptr);
    ASSERT_EQ(viewport->SetCamera(camera.get()), D3DRM_OK);

    // After a mode change the surfaces are lost: drawing fails until restored.
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    if (target->IsLost() != DD_OK) {
        EXPECT_EQ(viewport->Render(scene.get()), DDERR_SURFACELOST);
        ASSERT_EQ(target->Restore(), DD_OK);
        zbuffer->Restore();
        EXPECT_EQ(viewport->Render(scene.get()), D3DRM_OK);
    }
}

}  // namespace
