// Display set-up, the run-time display changes and the frame renderer.
#include "Common.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "CCursor/CCursor.h"
#include "CFrame/CFrame.h"
#include "DDUtil/Ddutil.h"
#include "Camera.h"
#include "DInput.h"
#include "DMain.h"
#include "DRGObject.h"
#include "DSound/DxSound.h"
#include "DXLib/rmfull.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "NavState.h"
#include "Session/Chat.h"
#include "Session/Messages.h"
#include "Splash/CSplash.h"

// Builds the display and the scene once, then renders frames and carries out changes of mode,
// driver, smoothing and view size. SetUpDisplay makes the retained-mode frames before the scene is
// assembled and sets up the device layer after it. When the mode or driver changes,
// ApplyRenderSettings renews the screen size, interface scale and view-plane limits, which
// LoadMapImage and ApplyViewSize then read, so it must run before them. RenderFrame draws scene,
// sky and land as separate passes, adds the overlays and presents the result.
D3DRMRENDERQUALITY g_meshQuality = D3DRMRENDER_FLAT;
bool g_bShowStatistics = false;
FrameTimings g_frameTimings = {};
LPDIRECTDRAWSURFACE g_pMapImage = nullptr;
int g_nMapWidth = 0;
int g_nMapHeight = 0;

namespace {

// The map picture's frame of the site, in world units.
constexpr float kMapOffsetX = -44.788f * kUnit;
constexpr float kMapExtentX = 1302.149f * kUnit;
constexpr float kMapOffsetZ = -113.759f * kUnit;
constexpr float kMapExtentZ = 3638.928f * kUnit;

constexpr float kPi = 3.1415927f;

// Step 2 of the set-up: the device layer's devices and the scene's frames.
bool CreateRetainedObjects() {
    DL_Reset();
    if (!DL_EnumDDDevices()) {
        ShowError("%s", DL_LastError());
        return false;
    }
    LPDIRECT3DRM rm = nullptr;
    HRESULT hr = Direct3DRMCreate(&rm);
    if (FAILED(hr)) {
        ShowError("Failed to create Direct3DRM.\n%s", ErrorText(hr));
        return false;
    }
    // The rest of the program works through the version 3 interface. It holds its own reference,
    // so the first interface can be released whether or not the query succeeded.
    hr = rm->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(&g_pD3DRM));
    rm->Release();
    if (FAILED(hr)) {
        ShowError("Failed to QI for IID_IDirect3DRM3.\n%s", ErrorText(hr));
        return false;
    }
    hr = g_pD3DRM->CreateFrame(nullptr, &g_pScene);
    if (REPORT_FAILED(hr)) return false;
    // The body hangs from the scene and the camera from the body, at its origin, so moving or
    // turning the body carries the view along.
    hr = g_pD3DRM->CreateFrame(g_pScene, &g_pBody);
    if (REPORT_FAILED(hr)) return false;
    hr = g_pD3DRM->CreateFrame(g_pBody, &g_pCamera);
    if (REPORT_FAILED(hr)) return false;
    hr = g_pCamera->SetPosition(g_pBody, 0.0f, 0.0f, 0.0f);
    if (REPORT_FAILED(hr)) return false;
    return true;
}

LONGLONG Ticks() {
    LONGLONG t = 0;
    QueryPerformanceCounter(&t);
    return t;
}

void ShadowedLine(HDC dc, int y, const char* text) {
    int n = int(std::strlen(text));
    // The black copy goes down first, one pixel right and below, so the white text stays readable
    // on a bright picture. The DC must have a transparent background, or the white copy's
    // background would cover the shadow.
    SetTextColor(dc, RGB(0, 0, 0));
    TextOut(dc, 1, y + 1, text, n);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, 0, y, text, n);
}

}  // namespace

namespace {

// Set-up steps 5 to 8: the search path, the scene root's record, the
// visitor's start, and the scene itself.
bool PrepareAndAssembleScene() {
    HRESULT hr = g_pD3DRM->AddSearchPath(g_szAppDir);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    if (!CreateRecord(g_pScene, &g_pSceneRecord)) return false;
    // The visitor's start: in front of the gate, facing along x.
    hr = g_pBody->SetPosition(g_pScene, 114.0f * kUnit, kUnit, 567.0f * kUnit);
    if (SUCCEEDED(hr)) hr = g_pBody->SetOrientation(g_pScene, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    return AssembleScene();
}

}  // namespace

// The order matters: the scene needs the frames from CreateRetainedObjects, and the render
// settings need the full-screen mode. A false return at a later step leaves what the earlier steps
// made in place.
bool SetUpDisplay(HINSTANCE hInstance, int nCmdShow, HWND hWnd) {
    bool smooth = ReadDisplayConfig();
    if (!CreateRetainedObjects()) return false;
    if (!InitSound(hWnd)) return false;

    // The splash shows from here to the end of the scene assembly, whose
    // loader advances its progress bar through g_pSplash.
    g_pSplash = new CSplash(hWnd);
    const bool assembled = PrepareAndAssembleScene();
    g_pSplash->Release();
    delete g_pSplash;
    g_pSplash = nullptr;
    // The result is tested only after the splash is gone, so a failed assembly removes it as well.
    if (!assembled) return false;

    if (!DL_Create(hWnd, 0, g_dl.nDDDevices - 1, CreateDeviceAndViewport, DestroyDeviceAndViewport, nullptr)) {
        if (DL_LastError()[0]) ShowError("%s", DL_LastError());
        ShowError("Can not create Direct3D");
        return false;
    }
    if (!DL_FullScreen(g_dl.nCurrentMode)) {
        if (DL_LastError()[0]) ShowError("%s", DL_LastError());
        ShowError("Can not display in FullScreen mode");
        return false;
    }
    // The flags must be set before ApplyRenderSettings, which passes them on to the device.
    if (smooth) g_bDither = g_bBilinear = true;
    if (ApplyRenderSettings() != 0) return false;

    ResetNavigation();
    g_bSceneReady = true;
    g_bShowStatistics = false;
    g_pMapImage = nullptr;
    // The result is not checked because the map is optional: with g_pMapImage null, DrawStatistics
    // leaves out the picture and still writes its text.
    LoadMapImage();

    ShowWindow(hWnd, nCmdShow);
    UpdateWindow(hWnd);
    ShowCursor(FALSE);
    if (!InitInput(hInstance, hWnd)) return false;
    ResetChatLog(GetTickCount());
    return true;
}

HRESULT ApplyRenderSettings() {
    // A negative index means that no mode is current, and the screen metrics then keep their
    // earlier values.
    if (g_dl.nCurrentMode >= 0) {
        const DLMode& mode = g_dl.modes[g_dl.nCurrentMode];
        g_nScreenWidth = mode.w;
        g_nScreenHeight = mode.h;
        g_nScreenDepth = mode.bpp;
    }
    // Interface pictures are scaled relative to a 640 by 480 screen: a width of 800 gives 1.25,
    // and a height of 600 also gives 1.25.
    g_fUiScaleX = float(g_nScreenWidth) * 0.0015625f;
    g_fUiScaleY = float(g_nScreenHeight) * 0.0020833334f;
    if (!g_pDevice || !g_pViewport) {
        REPORT_ERROR(D3DRMERR_BADOBJECT);
        return D3DRMERR_BADOBJECT;
    }
    HRESULT hr;
    if (REPORT_FAILED(hr = g_pDevice->SetRenderMode(D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE))) return hr;
    if (REPORT_FAILED(hr = g_pDevice->SetQuality(D3DRMRENDER_FLAT))) return hr;
    if (REPORT_FAILED(hr = g_pDevice->SetTextureQuality(g_bBilinear ? D3DRMTEXTURE_LINEAR : D3DRMTEXTURE_NEAREST))) return hr;
    if (REPORT_FAILED(hr = g_pDevice->SetDither(g_bDither))) return hr;
    if (REPORT_FAILED(hr = g_pDevice->SetBufferCount(WantedBufferCount()))) return hr;
    if (REPORT_FAILED(hr = g_pViewport->SetUniformScaling(TRUE))) return hr;
    if (REPORT_FAILED(hr = g_pViewport->SetFront(0.08f))) return hr;
    if (REPORT_FAILED(hr = g_pViewport->SetField(0.04f))) return hr;
    // The front distance and the plane limits are read back from the viewport once front and field
    // are set. ApplyViewSize and TurnToward use them to convert between pixels and the view plane.
    g_fFrontPlane = g_pViewport->GetFront();
    if (REPORT_FAILED(hr = g_pViewport->GetPlane(&g_fPlaneLeft, &g_fPlaneRight, &g_fPlaneBottom, &g_fPlaneTop))) return hr;
    if (REPORT_FAILED(hr = SetShadesForDepth(g_nScreenDepth))) return hr;
    return 0;
}

bool ApplyViewSize() {
    // The view never exceeds the screen. Below 1 it is centred: at 640 pixels and scale 0.5 the
    // view is 320 wide and starts at column 160.
    if (g_fViewScale > 1.0f) g_fViewScale = 1.0f;
    float viewWidth = float(g_nScreenWidth) * g_fViewScale;
    float viewHeight = float(g_nScreenHeight) * g_fViewScale;
    if (!g_pViewport) return false;
    HRESULT hr = g_pViewport->Configure(LONG((float(g_nScreenWidth) - viewWidth) * 0.5f),
                                        LONG((float(g_nScreenHeight) - viewHeight) * 0.5f), DWORD(viewWidth),
                                        DWORD(viewHeight));
    if (REPORT_FAILED(hr)) return false;
    // These are view-plane units per pixel. The vertical one is negative because screen rows count
    // downwards while the plane's y points up.
    g_fPlanePerPixelX = std::fabs(g_fPlaneRight - g_fPlaneLeft) / viewWidth;
    g_fPlanePerPixelY = -(std::fabs(g_fPlaneTop - g_fPlaneBottom) / viewHeight);
    // The viewport covers only the view, so the border around a smaller one needs clearing
    // separately.
    DL_ClearBuffers();
    return true;
}

bool LoadMapImage() {
    if (g_pMapImage) {
        g_pMapImage->Release();
        g_pMapImage = nullptr;
    }
    // The size is zeroed before loading, so that a failure does not leave the old picture's
    // measurements behind.
    g_nMapWidth = g_nMapHeight = 0;
    g_pMapImage = LoadScaledBitmapSurface(g_dl.lpDD, "map\\map.bmp", g_fUiScaleX, g_fUiScaleY, 0);
    if (!g_pMapImage) {
        REPORT_ERROR(DDERR_NOTFOUND);
        return false;
    }
    HRESULT hr = SetSurfaceColorKey(g_pMapImage, RGB(255, 255, 255));
    // A failed colour key is reported but the picture is kept.
    if (FAILED(hr)) REPORT_ERROR(hr);
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    hr = g_pMapImage->GetSurfaceDesc(&desc);
    if (REPORT_FAILED(hr)) return false;
    g_nMapWidth = int(desc.dwWidth);
    g_nMapHeight = int(desc.dwHeight);
    return true;
}

void ChangeDisplayMode(int direction) {
    if (!g_bSceneReady || g_dl.nModes <= 0) return;
    int current = g_dl.nCurrentMode;
    int i = current;
    int found = -1;
    do {
        // Adding nModes before the remainder keeps the index from going negative: with 5 modes,
        // stepping back from 0 gives (0 - 1 + 5) % 5 = 4. The starting mode is tested last, so it
        // is set again when no other mode will do.
        i = (i + (direction >= 0 ? 1 : -1) + g_dl.nModes) % g_dl.nModes;
        if (g_dl.modes[i].bThisDriverCanDo) {
            found = i;
            break;
        }
    } while (i != current);
    if (found >= 0 && !DL_FullScreen(found)) ShowError("%s", DL_LastError());
    // These steps run even when the switch failed. The map is scaled by the interface scale, and
    // the view is sized from the screen metrics and plane limits, so the settings come first.
    ApplyRenderSettings();
    LoadMapImage();
    ApplyViewSize();
    ReloadCursors();
    g_rebuildImpostors = true;
}

bool CanChangeDriver(int current, int count, int direction) {
    if (direction < 0) return current > 0;
    // With 3 drivers, index 2 is the last, since 2 + 1 < 3 fails. Index 4 cannot move up however
    // many drivers are listed.
    return current < 4 && current + 1 < count;
}

void ChangeDriver(int direction) {
    if (!CanChangeDriver(g_dl.nCurrentDriver, g_dl.nDrivers, direction)) return;
    int mode = g_dl.nCurrentMode;
    if (!DL_ChangeDriver(g_dl.nCurrentDriver + (direction < 0 ? -1 : 1))) ShowError("%s", DL_LastError());
    ApplyRenderSettings();
    // The new driver may not render at the old depth, and then the device
    // layer has moved to another mode: the map and the cursors must match
    // the new back buffer's format and size, the new viewport the view size,
    // and the impostors the new mode, as after a mode change.
    LoadMapImage();
    ApplyViewSize();
    ReloadCursors();
    if (g_dl.nCurrentMode != mode) g_rebuildImpostors = true;
}

HRESULT ToggleSmoothing() {
    // Filtering is copied from the new dither flag rather than flipped itself, so the two end up
    // equal even if they differed before. Both change without a device too, and the next
    // ApplyRenderSettings picks them up.
    g_bDither = !g_bDither;
    g_bBilinear = g_bDither;
    if (!g_pDevice) return D3DRMERR_BADOBJECT;
    HRESULT hr = g_pDevice->SetTextureQuality(g_bBilinear ? D3DRMTEXTURE_LINEAR : D3DRMTEXTURE_NEAREST);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return hr;
    }
    hr = g_pDevice->SetDither(g_bDither);
    if (FAILED(hr)) REPORT_ERROR(hr);
    return hr;
}

void ScaleView(float factor) {
    // Growth past full size is cut in ApplyViewSize: 0.9 scaled by 1.25 gives 1.125, which is
    // stored as 1.
    g_fViewScale *= factor;
    ApplyViewSize();
}

void ApplyFog(IDirect3DRMFrame3* frame) {
    if (!frame) return;
    frame->SetSceneFogEnable(TRUE);
    frame->SetSceneFogColor(0);  // black
    frame->SetSceneFogParams(20.0f, 100.0f, 0.7f);
}

// The map lies in the top right corner with world z running to the right and world x running down.
// The point (kMapOffsetX, kMapOffsetZ) falls on its top left corner: for a screen 640 wide and a
// map 200 wide, that is (440, 0).
POINT WorldToMap(float x, float z) {
    float sx = float(g_nMapWidth) / kMapExtentX;
    float sz = float(g_nMapHeight) / kMapExtentZ;
    POINT p;
    p.x = LONG(float(g_nScreenWidth - g_nMapWidth) + (z - kMapOffsetZ) * sz);
    p.y = LONG((x - kMapOffsetX) * sx);
    return p;
}

bool RenderFrame() {
    if (!g_dl.bAppActive) return false;
    FrameTimings& t = g_frameTimings;
    t = {};
    LONGLONG start = Ticks(), mark = start;
    // Each lap adds the time since the previous mark to one field and moves the mark, so a field
    // can collect several stretches, as prepare does.
    auto lap = [&mark](LONGLONG& into) {
        LONGLONG now = Ticks();
        into += now - mark;
        mark = now;
    };
    ApplyFog(g_pScene);
    if (g_dl.bRenderingIsOK && g_pViewport && g_pDevice) {
        // Without usable surfaces the frame is skipped but does not count as a failure. This
        // return leaves g_rebuildImpostors set for a later frame.
        if (!DL_CheckForLostSurfaces()) return true;
        D3DVECTOR position{}, direction{}, up{};
        HRESULT hr = g_pCamera->GetPosition(g_pScene, &position);
        if (SUCCEEDED(hr)) hr = g_pCamera->GetOrientation(g_pScene, &direction, &up);
        if (REPORT_FAILED(hr)) return false;
        D3DVECTOR eye{};
        hr = g_pCamera->GetPosition(g_pScene, &eye);
        if (REPORT_FAILED(hr)) return false;
        if (g_pSceneRecord) UpdateFrame(g_pSceneRecord, eye);
        hr = g_pViewport->Clear(D3DRMCLEAR_ALL);
        if (REPORT_FAILED(hr)) return false;
        // A locked view keeps looking at its point while the visitor moves.
        if (g_nav.viewLocked && !LookAtPoint(nullptr, g_nav.lookTarget)) return false;
        lap(t.prepare);

        // The whole scene, lit by the ambient light and the directional
        // light on the light frame; the sky, the land and the body carry the
        // zero box and are left to their own passes.
        if (g_pAmbientLight) {
            // The scene pass gets dim ambient light plus the directional light. Afterwards the
            // directional light is detached and the ambient light raised to full, so that sky and
            // land are drawn evenly lit.
            hr = g_pAmbientLight->SetColorRGB(0.3f, 0.3f, 0.3f);
            if (REPORT_FAILED(hr)) return false;
        }
        if (g_pLightFrame && g_pDirectionalLight) {
            hr = g_pLightFrame->AddLight(g_pDirectionalLight);
            if (REPORT_FAILED(hr)) return false;
        }
        hr = g_pViewport->Render(g_pScene);
        if (REPORT_FAILED(hr)) return false;
        if (g_pLightFrame && g_pDirectionalLight) {
            hr = g_pLightFrame->DeleteLight(g_pDirectionalLight);
            if (REPORT_FAILED(hr)) return false;
        }
        if (g_pAmbientLight) {
            hr = g_pAmbientLight->SetColorRGB(1.0f, 1.0f, 1.0f);
            if (REPORT_FAILED(hr)) return false;
        }
        lap(t.scenePass);

        if (g_pSkyFrame) {
            // Each backdrop pass sets its own far limit: the sky reaches much further than the
            // land. The land's limit is not put back here after its pass.
            hr = g_pViewport->SetBack(kUnit * 100000.0f);
            if (SUCCEEDED(hr)) hr = g_pViewport->Render(g_pSkyFrame);
            if (REPORT_FAILED(hr)) return false;
            lap(t.skyPass);
        }
        if (g_pLandFrame) {
            hr = g_pViewport->SetBack(kUnit * 2100.0f);
            if (REPORT_FAILED(hr)) return false;
            // The land is rendered from its own frame, so the fog is set on that frame as well as
            // on the scene.
            ApplyFog(g_pLandFrame);
            hr = g_pViewport->Render(g_pLandFrame);
            if (REPORT_FAILED(hr)) return false;
            lap(t.landPass);
        }
        DrawLookCursor();
        hr = g_pDevice->Update();
        if (FAILED(hr)) REPORT_ERROR(hr);
        // The look cursor and the device update are counted under prepare too.
        lap(t.prepare);
        if (g_bShowStatistics) DrawStatistics(position, direction, up);
        // This lap runs even with the statistics off, so that chat starts from a fresh mark.
        lap(t.statistics);
        HDC dc = nullptr;
        // GDI can draw on the back buffer only through its DC, which must be released before the
        // buffer is presented. If none is available, the frame is shown without the chat.
        hr = g_dl.lpBackBuffer->GetDC(&dc);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
        } else {
            DrawChatOverlay(dc);
            g_dl.lpBackBuffer->ReleaseDC(dc);
        }
        lap(t.chat);
        DL_ShowBackBuffer();
        lap(t.present);
    }
    // A rebuild request lasts until a frame gets this far; the earlier returns leave it standing.
    g_rebuildImpostors = false;
    t.total = Ticks() - start;
    return true;
}

bool DrawStatistics(const D3DVECTOR& p, const D3DVECTOR& d, const D3DVECTOR&) {
    LPDIRECTDRAWSURFACE back = g_dl.lpBackBuffer;
    if (!back) return false;
    HRESULT hr;
    if (g_pMapImage) {
        RECT source{0, 0, g_nMapWidth, g_nMapHeight};
        // The picture is copied before GetDC, because DirectDraw does not allow a blit to a
        // surface while its DC is held.
        hr = back->BltFast(DWORD(g_nScreenWidth - g_nMapWidth), 0, g_pMapImage, &source,
                           DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
        if (REPORT_FAILED(hr)) return false;
    }
    HDC dc = nullptr;
    hr = back->GetDC(&dc);
    if (REPORT_FAILED(hr)) return false;
    SetBkMode(dc, TRANSPARENT);
    SIZE letter{};
    GetTextExtentPoint32(dc, "A", 1, &letter);
    int h = letter.cy;
    char text[128];
    std::snprintf(text, sizeof text, " FPS: %0.1f", double(g_fFramesPerSecond));
    ShadowedLine(dc, 0, text);
    std::snprintf(text, sizeof text, " Mode: %dx%dx%dbit", g_nScreenWidth, g_nScreenHeight, g_nScreenDepth);
    ShadowedLine(dc, h, text);
    std::snprintf(text, sizeof text, " Driver: %s",
                  g_dl.nCurrentDriver >= 0 ? g_dl.drivers[g_dl.nCurrentDriver].szName : "");
    ShadowedLine(dc, 2 * h, text);

    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 255, 0));
    HGDIOBJ oldPen = SelectObject(dc, pen);
    POINT v = WorldToMap(p.x, p.z);
    Ellipse(dc, v.x - 3, v.y - 3, v.x + 3, v.y + 3);
    // The angle is measured from world x towards world z. Since x runs down the map and z to the
    // right, the sine moves the tip sideways and the cosine moves it down: facing along x gives
    // angle 0 and a tip 12 pixels below the centre.
    float a = std::atan2(d.z, d.x);
    int tipX = int(float(v.x) + 12.0f * std::sin(a)), tipY = int(float(v.y) + 12.0f * std::cos(a));
    MoveToEx(dc, v.x, v.y, nullptr);
    LineTo(dc, tipX, tipY);
    // The two barbs point 210 and 150 degrees from the heading, 30 degrees to either side of
    // straight back. At angle 0 they end 3 pixels left and right of the tip and about 5 above it.
    for (float b : {a + 7.0f * kPi / 6.0f, a + 5.0f * kPi / 6.0f}) {
        MoveToEx(dc, tipX, tipY, nullptr);
        LineTo(dc, int(float(tipX) + 6.0f * std::sin(b)), int(float(tipY) + 6.0f * std::cos(b)));
    }
    if (g_bMultiUser) {
        // The array has room for MAX_VISITORS positions, so GetOtherVisitors must not return a
        // larger count.
        D3DVECTOR others[MAX_VISITORS];
        int n = GetOtherVisitors(others);
        for (int i = 0; i < n; ++i) {
            POINT o = WorldToMap(others[i].x, others[i].z);
            Ellipse(dc, o.x - 2, o.y - 2, o.x + 2, o.y + 2);
        }
    }
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // DC.
    SelectObject(dc, oldPen);
    DeleteObject(pen);
    back->ReleaseDC(dc);
    return true;
}

void TearDownDisplay() {
    if (!DL_Destroy()) ShowError("%s", DL_LastError());
    // The pointers are cleared after release, so a second call does not release the objects twice.
    if (g_pScene) { g_pScene->Release(); g_pScene = nullptr; }
    if (g_pD3DRM) { g_pD3DRM->Release(); g_pD3DRM = nullptr; }
}
