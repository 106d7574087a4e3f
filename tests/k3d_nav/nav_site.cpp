// A small walkthrough for scripted runs: one fixture site built in code
// (a floor with a wall, a kerb or a step, or a terrace above lower ground),
// the visitor set on the ground as the program's start-up does, and a main
// loop of messages, navigation steps and rendered frames until the script
// quits. Runs on the platform for real (headless display, virtual clock,
// automation script, DirectInput over the input queue, software rendering
// and the camera probe); only the program's sound effects and error log are
// stood in for by lines on standard output and standard error.
//
// The look mode's information text comes from "Database\Kelmora.db" in the
// working directory, and the info probe shows it.
//
//     nav_site wall | kerb <height> | terrace <drop> | stele
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CNuoc/CNuoc.h"
#include "Camera.h"
#include "Common.h"
#include "Globals.h"
#include "DInput.h"
#include "DSound/DxSound.h"
#include "ErrorLog.h"
#include "PosVal.h"
#include "platform/backend/startup.h"
#include "platform/core/runtime.h"
#include "tests/support/k3d_standins.h"
#include "tests/support/scene_frames.h"
#include "tests/support/surfaces.h"

// The database reader's errors, shown as the program shows them.
void ShowError(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    MessageBox(nullptr, text, "Error message", MB_OK);
}

// The frame the stand-in RenderFrame draws: the viewport's view of the scene.
bool DrawFrame() {
    HRESULT hr = g_pViewport->Clear(D3DRMCLEAR_ALL);
    if (SUCCEEDED(hr)) hr = g_pViewport->Render(g_pScene);
    if (SUCCEEDED(hr)) hr = g_pDevice->Update();
    if (FAILED(hr)) REPORT_ERROR(hr);
    return SUCCEEDED(hr);
}

namespace {

// The device chain under the viewport, released at the end of the run.
IDirectDraw* g_dd = nullptr;
IDirectDrawSurface* g_back = nullptr;
IDirectDrawSurface* g_depth = nullptr;
IDirect3D* g_d3d = nullptr;
IDirect3DDevice* g_dev = nullptr;

bool Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) std::fprintf(stderr, "nav_site: %s failed: 0x%08X\n", what, unsigned(hr));
    return SUCCEEDED(hr);
}

// Quads (4 indices each) over the given corners, in a frame of their own.
// A non-zero infoId becomes the visual's application data, as the loader
// gives a mesh its information id.
bool AddQuads(std::vector<D3DVECTOR> v, const std::vector<DWORD>& quads, DWORD infoId = 0) {
    std::vector<DWORD> data;
    for (size_t i = 0; i + 3 < quads.size(); i += 4) data.insert(data.end(), {4, quads[i], quads[i + 1], quads[i + 2], quads[i + 3]});
    data.push_back(0);
    IDirect3DRMMeshBuilder3* b = nullptr;
    IDirect3DRMFrame3* f = nullptr;
    bool ok = Check(g_pD3DRM->CreateMeshBuilder(&b), "CreateMeshBuilder") &&
              Check(b->AddFaces(DWORD(v.size()), v.data(), 0, nullptr, data.data(), nullptr), "AddFaces") &&
              Check(b->GenerateNormals(0, 0), "GenerateNormals") && Check(b->SetAppData(infoId), "SetAppData") &&
              Check(g_pD3DRM->CreateFrame(g_pScene, &f), "CreateFrame") && Check(f->AddVisual(b), "AddVisual");
    if (f) f->Release();
    if (b) b->Release();
    return ok;
}

bool Floor(float x0, float z0, float x1, float z1, float y) {
    return AddQuads({{x0, y, z0}, {x0, y, z1}, {x1, y, z1}, {x1, y, z0}}, {0, 1, 2, 3});
}

bool Box(float x0, float z0, float x1, float z1, float h, DWORD infoId = 0) {
    return AddQuads({{x0, 0, z0}, {x0, h, z0}, {x1, h, z0}, {x1, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1}, {x1, 0, z1}},
                    {0, 1, 2, 3, 7, 6, 5, 4, 4, 5, 1, 0, 3, 2, 6, 7, 1, 5, 6, 2}, infoId);
}

// Builds the site; start is the height of its ground at the start point.
bool BuildSite(int argc, char** argv, float& start) {
    std::string site = argc > 1 ? argv[1] : "";
    float value = argc > 2 ? float(std::atof(argv[2])) : 0;
    start = site == "terrace" ? 10.0f : 0.0f;
    if (site == "wall") return Floor(-20, -20, 20, 20, 0) && Box(-20, 5, 20, 6, 3);
    if (site == "kerb") return Floor(-20, -20, 20, 20, 0) && Box(-20, 2, 20, 4, value);
    if (site == "terrace") return Floor(-20, -20, 20, 3, 10) && Floor(-20, -20, 20, 20, 10 - value);
    // A stele with information id 12, 4 units ahead, 1 wide and 2 high.
    if (site == "stele") return Floor(-20, -20, 20, 20, 0) && Box(-0.5f, 4, 0.5f, 4.4f, 2, 12);
    std::fprintf(stderr, "nav_site: which site? wall | kerb <height> | terrace <drop> | stele\n");
    return false;
}

bool SetUpScene(HWND hwnd) {
    if (!Check(kltest::CreateSceneFrames(), "the scene's frames")) return false;

    const int w = 320, h = 240;
    IDirectDraw*& dd = g_dd;
    if (!Check(DirectDrawCreate(nullptr, &dd, nullptr), "DirectDrawCreate") ||
        !Check(dd->SetCooperativeLevel(hwnd, DDSCL_NORMAL), "SetCooperativeLevel") ||
        !Check(dd->SetDisplayMode(w, h, 16), "SetDisplayMode"))
        return false;
    auto surface = [&](DWORD caps, DWORD zbits) {
        IDirectDrawSurface* s = kltest::MakeCapsSurface(dd, caps, w, h, zbits);
        if (!s) std::fprintf(stderr, "nav_site: CreateSurface failed\n");
        return s;
    };
    IDirectDrawSurface* back = g_back = surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, 0);
    IDirectDrawSurface* depth = g_depth = surface(DDSCAPS_ZBUFFER, 16);
    IDirect3D*& d3d = g_d3d;
    IDirect3DDevice*& dev = g_dev;
    if (!back || !depth || !Check(back->AddAttachedSurface(depth), "AddAttachedSurface") ||
        !Check(Direct3DCreate(dd, &d3d), "Direct3DCreate") ||
        !Check(d3d->CreateDevice(IID_IDirect3DRGBDevice, back, &dev), "CreateDevice") ||
        !Check(g_pD3DRM->CreateDeviceFromD3D(d3d, dev, &g_pDevice), "CreateDeviceFromD3D") ||
        !Check(g_pD3DRM->CreateViewport(g_pDevice, g_pCamera, 0, 0, w, h, &g_pViewport), "CreateViewport"))
        return false;
    // Plane units per pixel, as the display set-up computes them for the
    // look mode's rays (y negative: screen y grows downward).
    D3DVALUE left = 0, right = 0, bottom = 0, top = 0;
    if (!Check(g_pViewport->GetPlane(&left, &right, &bottom, &top), "GetPlane")) return false;
    g_fFrontPlane = g_pViewport->GetFront();
    g_fPlanePerPixelX = (right - left) / float(w);
    g_fPlanePerPixelY = -(top - bottom) / float(h);
    return true;
}

template <class T>
void Drop(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

void TearDownScene() {
    Drop(g_pViewport);
    Drop(g_pDevice);
    Drop(g_dev);
    Drop(g_d3d);
    Drop(g_depth);
    Drop(g_back);
    Drop(g_dd);
    Drop(g_pCamera);
    Drop(g_pBody);
    Drop(g_pScene);
    Drop(g_pD3DRM);
}

}  // namespace

int main(int argc, char** argv) {
    if (int status = kl::backend::Start()) return status;
    g_standIns.render = DrawFrame;
    g_standIns.print = true;
    HWND hwnd = CreateWindowEx(0, "STATIC", "nav_site", WS_POPUP | WS_VISIBLE, 0, 0, 320, 240, nullptr, nullptr,
                               nullptr, nullptr);
    float ground = 0;
    if (!hwnd || !SetUpScene(hwnd) || !BuildSite(argc, argv, ground)) {
        TearDownScene();
        kl::backend::Stop();
        return 2;
    }
    // Half a unit above the eye height: the ground following snaps down.
    g_pBody->SetPosition(g_pScene, 0, ground + 1.2f, 0);
    InitInput(nullptr, hwnd);
    GetCurrentDirectory(sizeof g_szAppDir, g_szAppDir);
    RegisterInfoProbe();
    // As the program's start-up does: the visitor on the ground, then the
    // frame clock started just before the loop.
    if (!FollowGround()) std::fprintf(stderr, "nav_site: no ground below the start\n");
    g_nav.lastFrameTick = GetTickCount();
    MSG msg;
    for (;;) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            if (!IsWindow(hwnd)) break;
            continue;
        }
        Navigate();
        RenderFrame();
    }
    ReleaseInput();
    ReleaseProbeCaches();
    TearDownScene();
    kl::backend::Stop();
    return 0;
}
