// A small retained-mode world for the scene tests: the program's globals
// (scene root, body, camera, root record, lights) set up as the display
// set-up leaves them, optionally with a software device, back buffer and
// z-buffer of the given size so that impostors can be snapped.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "DMain.h"
#include "DRGObject.h"
#include "DXLib/DeviceLayer.h"
#include "HFrame.h"
#include "platform/d3drm/d3drm.h"
#include "platform/ddraw/ddraw.h"
#include "tests/support/scene_frames.h"
#include "tests/support/surfaces.h"

// The device layer's back buffer as 16-bit pixels, rows packed; empty when
// it cannot be locked.
inline std::vector<WORD> ReadBackBuffer16() {
    DDSURFACEDESC d;
    memset(&d, 0, sizeof d);
    // DirectDraw checks dwSize to tell which version of the structure it was given, so it has to
    // be set before Lock.
    d.dwSize = sizeof d;
    std::vector<WORD> pixels;
    if (g_dl.lpBackBuffer->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return pixels;
    for (DWORD y = 0; y < d.dwHeight; y++) {
        // lPitch counts bytes and may exceed 2 * dwWidth, so the row's start is found on a byte
        // pointer. Copying dwWidth pixels from there drops the padding: pixel (x, y) ends up at
        // index y * dwWidth + x.
        const WORD* row = reinterpret_cast<const WORD*>(static_cast<const BYTE*>(d.lpSurface) + y * d.lPitch);
        pixels.insert(pixels.end(), row, row + d.dwWidth);
    }
    g_dl.lpBackBuffer->Unlock(nullptr);
    return pixels;
}

// SetUp builds the world without a device; a test that draws calls MakeDevice afterwards. TearDown
// copes with either case and clears the globals it releases, since they outlive the fixture
// object.
class SceneWorld : public ::testing::Test {
protected:
    void SetUp() override {
        strcpy(g_szAppDir, KL_SCENE_FIXTURES);
        ASSERT_EQ(kltest::CreateSceneFrames(), D3DRM_OK);
        g_pD3DRM->AddSearchPath(g_szAppDir);
        ASSERT_TRUE(CreateRecord(g_pScene, &g_pSceneRecord));
        g_pD3DRM->CreateLightRGB(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f, &g_pAmbientLight);
        g_pD3DRM->CreateLightRGB(D3DRMLIGHT_DIRECTIONAL, 0.8f, 0.8f, 0.8f, &g_pDirectionalLight);
        g_pScene->AddLight(g_pAmbientLight);
        g_pD3DRM->CreateFrame(g_pCamera, &g_pLightFrame);
        g_meshQuality = D3DRMRENDER_FLAT;
        g_rebuildImpostors = false;
    }

    // A 16-bit software device of w x h pixels viewed through the camera.
    void MakeDevice(int w, int h) {
        // An ASSERT that fails here leaves only this method, not the test calling it; TearDown
        // still releases whatever was made up to that point.
        ASSERT_EQ(DirectDrawCreate(nullptr, &g_dl.lpDD, nullptr), DD_OK);
        ASSERT_EQ(g_dl.lpDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
        ASSERT_EQ(g_dl.lpDD->SetDisplayMode(w, h, 16), DD_OK);
        g_dl.lpBackBuffer = Surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, w, h, 0);
        g_dl.lpZBuffer = Surface(DDSCAPS_ZBUFFER, w, h, 16);
        ASSERT_TRUE(g_dl.lpBackBuffer && g_dl.lpZBuffer);
        // The z-buffer must hang on the render target before CreateDevice, or the device has no
        // depth buffer to use.
        ASSERT_EQ(g_dl.lpBackBuffer->AddAttachedSurface(g_dl.lpZBuffer), DD_OK);
        ASSERT_EQ(Direct3DCreate(g_dl.lpDD, &m_d3d), D3D_OK);
        ASSERT_EQ(m_d3d->CreateDevice(IID_IDirect3DRGBDevice, g_dl.lpBackBuffer, &m_dev), D3D_OK);
        ASSERT_EQ(g_pD3DRM->CreateDeviceFromD3D(m_d3d, m_dev, &g_pDevice), D3DRM_OK);
        ASSERT_EQ(g_pD3DRM->CreateViewport(g_pDevice, g_pCamera, 0, 0, w, h, &g_pViewport), D3DRM_OK);
        g_nScreenWidth = w;
        g_nScreenHeight = h;
        g_fFrontPlane = g_pViewport->GetFront();
        g_pViewport->GetPlane(&g_fPlaneLeft, &g_fPlaneRight, &g_fPlaneBottom, &g_fPlaneTop);
        // Size of one pixel on the front plane: a plane from -0.5 to 0.5 across 100 pixels gives
        // 0.01. The vertical step is negative because rows count downwards while the plane's y
        // axis points up.
        g_fPlanePerPixelX = std::fabs(g_fPlaneRight - g_fPlaneLeft) / w;
        g_fPlanePerPixelY = -(std::fabs(g_fPlaneTop - g_fPlaneBottom) / h);
    }

    void TearDown() override {
        // The records go first, while the frames they belong to are still held by the globals.
        DestroyRecordTree(g_pSceneRecord);
        g_pSceneRecord = nullptr;
        ReleaseScene();
        if (g_pViewport) g_pViewport->Release();
        if (g_pDevice) g_pDevice->Release();
        g_pViewport = nullptr;
        g_pDevice = nullptr;
        if (m_dev) m_dev->Release();
        if (m_d3d) m_d3d->Release();
        if (g_dl.lpZBuffer) g_dl.lpZBuffer->Release();
        if (g_dl.lpBackBuffer) g_dl.lpBackBuffer->Release();
        if (g_dl.lpDD) g_dl.lpDD->Release();
        g_dl.lpZBuffer = g_dl.lpBackBuffer = nullptr;
        g_dl.lpDD = nullptr;
        // Iterates over the addresses of the globals, so that each is cleared as well as released.
        for (IDirect3DRMFrame3** f : {&g_pCamera, &g_pBody, &g_pScene})
            if (*f) {
                (*f)->Release();
                *f = nullptr;
            }
        if (g_pD3DRM) g_pD3DRM->Release();
        g_pD3DRM = nullptr;
    }

    // The frame named name among the children of parent (world root: null).
    static IDirect3DRMFrame3* Child(IDirect3DRMFrame3* parent, const char* name) {
        IDirect3DRMFrameArray* children = nullptr;
        (parent ? parent : g_pScene)->GetChildren(&children);
        IDirect3DRMFrame3* found = nullptr;
        for (DWORD i = 0; children && i < children->GetSize() && !found; i++) {
            IDirect3DRMFrame3* f = nullptr;
            children->GetElement(i, &f);
            char n[100] = "";
            DWORD size = sizeof(n);
            f->GetName(&size, n);
            if (strcmp(n, name) == 0) found = f;
            // Drops the reference GetElement added. The result is therefore borrowed: the parent
            // keeps it alive, and the caller must not release it.
            f->Release();
        }
        if (children) children->Release();
        return found;
    }

    // Accepts null and returns null when there is no record, so it can wrap Child directly.
    static CFrame* Record(IDirect3DRMFrame3* frame) {
        CFrame* r = nullptr;
        return frame && GetRecord(frame, &r) ? r : nullptr;
    }

    static HRESULT Load(const char* file, IDirect3DRMFrame3** last = nullptr) {
        char path[MAX_PATH + 64];
        // The scene loader gets a full path in Windows form, so file may name a subfolder, as in
        // "corrupt\\none.x".
        snprintf(path, sizeof(path), "%s\\%s", g_szAppDir, file);
        return LoadSceneFile(path, g_pScene, last);
    }

private:
    static IDirectDrawSurface* Surface(DWORD caps, int w, int h, DWORD zbits) {
        IDirectDrawSurface* s = kltest::MakeCapsSurface(g_dl.lpDD, caps, w, h, zbits);
        // EXPECT, because ASSERT cannot be used in a function that returns a value; MakeDevice
        // stops on the null itself.
        EXPECT_NE(s, nullptr);
        return s;
    }

    IDirect3D* m_d3d = nullptr;
    IDirect3DDevice* m_dev = nullptr;
};
