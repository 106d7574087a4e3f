// The shared fixture of the navigation tests, over the stand-ins for the
// modules that navigation calls (tests/support/k3d_standins.h).
#include "nav_fixture.h"

#include <cstdlib>

#include "CNuoc/CNuoc.h"
#include "Camera.h"
#include "Common.h"
#include "Globals.h"
#include "DInput.h"
#include "DSound/DxSound.h"
#include "ErrorLog.h"
#include "PosVal.h"
#include "platform/core/runtime.h"
#include "tests/support/scene_frames.h"

// Order matters here: KL_CLOCK must be in the environment before the settings are reloaded, and
// the clock and input queue are reset before anything reads them.
void NavTest::SetUp() {
    setenv("KL_CLOCK", "virtual", 1);
    kl::ReloadSettings();
    kl::clock::ResetForTest();
    kl::input::ResetForTest();
    g_standIns = StandIns{};
    g_nav = kNavStart;
    g_dwProbePicks = 0;

    ASSERT_EQ(kltest::CreateSceneFrames(), D3DRM_OK);
    // A borrowed copy of the global pointer, with no reference added, so TearDown releases the
    // object once, through rm.
    rm = g_pD3DRM;

    hwnd = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(InitInput(nullptr, hwnd));
    PollInput();
    // Set last, so that the first Navigate counts only the time since the set-up ended.
    g_nav.lastFrameTick = GetTickCount();
}

// Undoes SetUp in reverse: input goes before the window it was given, and the frames before the
// Direct3DRM object. KL_CLOCK is unset before the reload so the virtual clock doesn't carry over
// to later tests.
void NavTest::TearDown() {
    ReleaseInput();
    ReleaseProbeCaches();
    DestroyWindow(hwnd);
    g_pCamera->Release();
    g_pBody->Release();
    g_pScene->Release();
    rm->Release();
    g_pCamera = g_pBody = g_pScene = nullptr;
    g_pD3DRM = nullptr;
    kl::input::ResetForTest();
    unsetenv("KL_CLOCK");
    kl::ReloadSettings();
}

// Face data is a corner count followed by that many indices, ended by a zero count: {0, 1, 2, 3}
// becomes 4, 0, 1, 2, 3, 0.
void NavTest::AddFaces(const std::vector<D3DVECTOR>& v, const std::vector<DWORD>& quads) {
    std::vector<DWORD> data;
    for (size_t i = 0; i + 3 < quads.size(); i += 4) data.insert(data.end(), {4, quads[i], quads[i + 1], quads[i + 2], quads[i + 3]});
    data.push_back(0);
    IDirect3DRMMeshBuilder3* b = nullptr;
    ASSERT_EQ(rm->CreateMeshBuilder(&b), D3DRM_OK);
    std::vector<D3DVECTOR> copy = v;
    ASSERT_EQ(b->AddFaces(DWORD(copy.size()), copy.data(), 0, nullptr, data.data(), nullptr), D3DRM_OK);
    ASSERT_EQ(b->GenerateNormals(0, 0), D3DRM_OK);
    IDirect3DRMFrame3* f = nullptr;
    ASSERT_EQ(rm->CreateFrame(g_pScene, &f), D3DRM_OK);
    ASSERT_EQ(f->AddVisual(b), D3DRM_OK);
    // The scene keeps the frame and the frame keeps its visual, so the local references can go.
    f->Release();
    b->Release();
}

// The corners run clockwise seen from above, which makes the face point up; this needs x0 < x1 and
// z0 < z1.
void NavTest::Floor(float x0, float z0, float x1, float z1, float y) {
    AddFaces({{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, {0, 1, 2, 3});
}

void NavTest::WallZ(float z, float x0, float x1, float y0, float y1) {
    AddFaces({{x0, y0, z}, {x0, y1, z}, {x1, y1, z}, {x1, y0, z}}, {0, 1, 2, 3});
}

// Corner i + 4 lies behind corner i, at z1 instead of z0. With h 2 and base 1 the box spans y from
// 1 to 3.
void NavTest::Box(float x0, float z0, float x1, float z1, float h, float base) {
    float y0 = base, y1 = base + h;
    AddFaces({{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0},
              {x0, y0, z1}, {x0, y1, z1}, {x1, y1, z1}, {x1, y0, z1}},
             {0, 1, 2, 3,    // front, facing -z
              7, 6, 5, 4,    // back
              4, 5, 1, 0,    // left
              3, 2, 6, 7,    // right
              1, 5, 6, 2});  // top
}

void NavTest::Place(float x, float y, float z, float yaw) {
    ASSERT_EQ(g_pBody->SetPosition(g_pScene, x, y, z), D3DRM_OK);
    ASSERT_EQ(g_pBody->SetOrientation(g_pScene, std::sin(yaw), 0, std::cos(yaw), 0, 1, 0), D3DRM_OK);
    // Relative to the body, so this clears any tilt or offset an earlier step left on the camera.
    ASSERT_EQ(g_pCamera->SetPosition(g_pBody, 0, 0, 0), D3DRM_OK);
    ASSERT_EQ(g_pCamera->SetOrientation(g_pBody, 0, 0, 1, 0, 1, 0), D3DRM_OK);
}

D3DVECTOR NavTest::BodyPos() {
    D3DVECTOR p{};
    EXPECT_EQ(g_pBody->GetPosition(g_pScene, &p), D3DRM_OK);
    return p;
}

D3DVECTOR NavTest::BodyDir() {
    D3DVECTOR d{}, u{};
    EXPECT_EQ(g_pBody->GetOrientation(g_pScene, &d, &u), D3DRM_OK);
    return d;
}

// Inverts the sine and cosine in Place, within -pi to pi: a body placed at 3pi/2 reads back as
// -pi/2.
float NavTest::Yaw() {
    D3DVECTOR d = BodyDir();
    return std::atan2(d.x, d.z);
}

void NavTest::Key(bool down, int vk) { kl::input::Push(kl::input::KeyEvent(down, vk, kl::input::VkToDik(vk))); }

void NavTest::ButtonEvent(kl::input::Button button, bool down) { kl::input::Push(kl::input::ButtonEvent(button, down)); }

// Present comes first because it advances the virtual clock; Navigate then finds time elapsed
// since the last frame.
void NavTest::Frame() {
    kl::clock::Present();
    Navigate();
}
