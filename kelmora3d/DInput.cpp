// Navigation (see DInput.h): the per-frame step Navigate with its walking,
// and the look mode's step, orbit and picking after it.
#include "DInput.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "CFrame/CFrame.h"
#include "CNuoc/CNuoc.h"
#include "Camera.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "Helper/ShowDesk.h"
#include "InputDevices.h"
#include "LoadDBFile/Loadxdb.h"
#include "NavState.h"
#include "PosVal.h"
#include "platform/ext/klext.h"

void ResetNavigation() {
    g_nav.walkSpeed = 30.0f * kUnit;
    g_nav.viewLocked = false;
}

// Step 7 of Navigate for either kind of walking input.
struct WalkKind {
    DWORD lead;         // ms added to the time held in the ramp
    float bob;          // bob amplitude
    float swayOffset;   // sideways camera offset of the sway
};
static const WalkKind kKeyWalk = {50, 0.0085f, 0.01f};
static const WalkKind kButtonWalk = {100, 0.01f, 0.0085f};

// The height the bob added to the body at the last step, and where that
// left the body. While the body is still there, the bob is taken off again
// before the next move, so that the probes start from the eye height the
// ground following set and not from the bob's passing offset (an origin
// that bobs leaves the probe's ray every frame and defeats its cache).
static float g_fBobOffset = 0.0f;
static D3DVECTOR g_bobbedAt = {0, 0, 0};

static void Walk(const WalkKind& kind, float direction, float speed, float dt, DWORD now) {
    if (g_nav.walkStartTick == 0) g_nav.walkStartTick = now;
    DWORD held = now - g_nav.walkStartTick;
    float ramp = std::fmin(1.0f, float(held + kind.lead) * 0.001f);
    float distance = ramp * g_nav.walkSpeed * speed * dt;

    D3DVECTOR p{};
    HRESULT hr;
    if (g_fBobOffset != 0.0f) {
        hr = g_pBody->GetPosition(g_pScene, &p);
        if (SUCCEEDED(hr) && p.x == g_bobbedAt.x && p.y == g_bobbedAt.y && p.z == g_bobbedAt.z)
            hr = g_pBody->SetPosition(g_pScene, p.x, p.y - g_fBobOffset, p.z);
        if (FAILED(hr)) REPORT_ERROR(hr);
        g_fBobOffset = 0.0f;
    }
    MoveBody(g_pBody, 0, 0, direction, distance);

    float bob = std::sin(g_nav.bobPhase * 3.0f * 3.1416f) * speed * kind.bob;
    hr = g_pBody->GetPosition(g_pScene, &p);
    if (SUCCEEDED(hr)) hr = g_pBody->SetPosition(g_pScene, p.x, p.y + bob, p.z);
    if (SUCCEEDED(hr)) hr = g_pBody->GetPosition(g_pScene, &g_bobbedAt);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
    } else {
        g_fBobOffset = bob;
    }

    if (g_nav.swayTime > 0) {
        float s = std::sin(g_nav.bobPhase * 4.7124f);
        hr = g_pCamera->SetPosition(g_pBody, s * kind.swayOffset, 0, 0);
        if (SUCCEEDED(hr)) hr = g_pCamera->SetOrientation(g_pBody, 0, 0, 1, s * 0.01f, 1, 0);
        if (FAILED(hr)) REPORT_ERROR(hr);
    }
    g_nav.bobPhase += dt;
}

void Navigate() {
    // 1. Frame time, capped at 200 seconds.
    DWORD now = GetTickCount();
    float dt = float(now - g_nav.lastFrameTick) * 0.001f;
    if (dt > 200.0f) dt = 200.0f;
    g_nav.swayTime = g_nav.swayTime > dt ? g_nav.swayTime - dt : 0.0f;
    g_nav.lastFrameTick = now;

    // 2. Water and input.
    g_water.UpdateWater(dt);
    PollInput();

    // 3. Turning keys; Left wins when both are held.
    bool left = KeyHeld(DIK_LEFT), right = KeyHeld(DIK_RIGHT);
    if (left || right) {
        if (g_nav.turnStartTick == 0) g_nav.turnStartTick = now;
        DWORD held = now - g_nav.turnStartTick;
        float rate = std::fmin(4.0f, (4.0f * float(held) + 200.0f) * 0.001f);
        float angle = rate * dt * 0.6f;
        if (left) angle = -angle;
        RotateFrame(g_pBody, g_pBody, 0, 1, 0, angle, 1.0f);
    } else {
        g_nav.turnStartTick = 0;
    }

    // 4. Look mode.
    if (KeyHeld(DIK_LCONTROL) || KeyHeld(DIK_RCONTROL)) {
        if (!LookStep(dt)) return;
    } else if (g_nav.ctrlHeld) {
        g_nav.viewLocked = false;
        g_nav.ctrlHeld = false;
        RestoreView();
    }

    // 5. Mouse turning, or orbiting the locked target.
    if (g_mouseState.lX != 0) {
        if (!g_nav.viewLocked) {
            RotateFrame(g_pBody, g_pBody, 0, 1, 0, float(g_mouseState.lX) * 0.0025f, 1.0f);
        } else {
            OrbitStep(dt, g_mouseState.lX);
        }
    }

    // 6. Speed, and a level view straight ahead.
    float speed = KeyHeld(DIK_LSHIFT) || KeyHeld(DIK_RSHIFT) ? 2.0f : 1.0f;
    HRESULT hr = g_pCamera->SetOrientation(g_pBody, 0, 0, 1, 0, 1, 0);
    if (FAILED(hr)) REPORT_ERROR(hr);

    // 7. Walking: buttons win over keys, forward over backward.
    bool leftButton = g_mouseState.rgbButtons[0] != 0, rightButton = g_mouseState.rgbButtons[1] != 0;
    if (leftButton || rightButton) {
        Walk(kButtonWalk, leftButton ? 1.0f : -1.0f, speed, dt, now);
    } else if (KeyHeld(DIK_UP) || KeyHeld(DIK_DOWN)) {
        Walk(kKeyWalk, KeyHeld(DIK_UP) ? 1.0f : -1.0f, speed, dt, now);
    } else {
        g_nav.walkStartTick = 0;
        g_nav.bobPhase = 0;
    }
}

// ---- look mode ----------------------------------------------------------------

// The ray under a cursor position (pixels from the viewport centre), world
// coordinates: from the camera through the point on the front plane (the
// viewport's front distance and plane units per pixel, as the display
// set-up read them).
static HRESULT CursorRay(int cx, int cy, D3DRMRAY& ray) {
    D3DVECTOR v = {float(cx) * g_fPlanePerPixelX, float(cy) * g_fPlanePerPixelY, g_fFrontPlane}, w{};
    D3DVECTOR c{};
    HRESULT hr = g_pCamera->TransformVectors(g_pScene, 1, &w, &v);
    if (SUCCEEDED(hr)) hr = g_pCamera->GetPosition(g_pScene, &c);
    ray.dvPos = c;
    ray.dvDir = {w.x - c.x, w.y - c.y, w.z - c.z};
    return hr;
}

D3DVECTOR PickPoint(int cx, int cy) {
    D3DVECTOR point = {0, 0, 0};
    D3DRMRAY ray{};
    IDirect3DRMPicked2Array* picks = nullptr;
    if (FAILED(CursorRay(cx, cy, ray)) || FAILED(g_pScene->RayPick(g_pScene, &ray, 0, &picks))) return point;
    D3DRMPICKDESC2 hit{};
    if (picks->GetSize() > 0 && SUCCEEDED(picks->GetPick(0, nullptr, nullptr, &hit))) point = hit.dvPosition;
    picks->Release();
    return point;
}

DWORD PickInfoId(int cx, int cy) {
    D3DRMRAY ray{};
    IDirect3DRMPicked2Array* picks = nullptr;
    HRESULT hr = CursorRay(cx, cy, ray);
    if (SUCCEEDED(hr)) hr = g_pScene->RayPick(g_pScene, &ray, 0, &picks);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return 0;
    }
    DWORD id = 0;
    IDirect3DRMVisual* visual = nullptr;
    IDirect3DRMFrameArray* frames = nullptr;
    D3DRMPICKDESC2 hit{};
    if (picks->GetSize() > 0) {
        hr = picks->GetPick(0, &visual, &frames, &hit);
        if (FAILED(hr)) REPORT_ERROR(hr);
    }
    if (visual) id = DWORD(visual->GetAppData());
    for (DWORD i = frames ? frames->GetSize() : 0; id == 0 && i > 0; --i) {
        IDirect3DRMFrame3* frame = nullptr;
        if (FAILED(frames->GetElement(i - 1, &frame))) break;
        if (auto* record = reinterpret_cast<CFrame*>(frame->GetAppData())) id = record->infoId;
        frame->Release();
    }
    if (frames) frames->Release();
    if (visual) visual->Release();
    picks->Release();
    return id;
}

bool RestoreView() {
    D3DVECTOR ahead = {0, 0, 1}, world{}, v{};
    ConvertPoint(nullptr, g_pCamera, &world, &ahead);
    ConvertPoint(g_pBody, nullptr, &v, &world);
    v.y = 0;
    TurnToward(g_pBody, v, 0.3f);
    HRESULT hr = g_pCamera->SetOrientation(g_pBody, 0, 0, 1, 0, 1, 0);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    return true;
}

bool LookStep(float) {
    g_nav.ctrlHeld = true;
    // Without a viewport there is no view to point into: CTRL only stops
    // the walking.
    if (!g_pViewport) return false;
    float halfW = float(g_pViewport->GetWidth()) * 0.5f, halfH = float(g_pViewport->GetHeight()) * 0.5f;
    bool leftButton = g_mouseState.rgbButtons[0] != 0, rightButton = g_mouseState.rgbButtons[1] != 0;

    // Both buttons: lock the view on the point under the cursor.
    if (leftButton && rightButton) {
        g_nav.lookTarget = PickPoint(g_nav.cursorX, g_nav.cursorY);
        TurnToward(g_pScene, g_nav.lookTarget, 0.3f);
        g_nav.viewLocked = true;
        return true;
    }
    if (g_nav.viewLocked) return true;

    // Free cursor: what lies under it, then the cursor moves; pushing it past
    // an edge turns the view by the excess.
    g_nav.pickedInfoId = PickInfoId(g_nav.cursorX, g_nav.cursorY);
    float x = float(g_nav.cursorX + 2 * g_mouseState.lX), y = float(g_nav.cursorY + 2 * g_mouseState.lY);
    float yaw = 0, pitch = 0;
    if (x > halfW) {
        yaw = x - halfW;
        x = halfW;
    } else if (x < -halfW) {
        yaw = x + halfW;
        x = -halfW;
    }
    if (y > halfH) {
        pitch = y - halfH;
        y = halfH;
    } else if (y < -halfH) {
        pitch = y + halfH;
        y = -halfH;
    }
    g_nav.cursorX = int(x);
    g_nav.cursorY = int(y);
    // A left click alone on an object with information opens its text on
    // the information desk.
    if (leftButton && !rightButton && g_nav.pickedInfoId != 0) {
        // The desk pauses the walkthrough and restarts the frame clock when
        // the visitor leaves it.
        LoadInfoText("Kelmora.db", g_nav.pickedInfoId);
        ShowDesk();
    }
    if (yaw != 0) RotateFrame(g_pBody, g_pBody, 0, 1, 0, yaw * 0.0025f, 1.0f);
    if (pitch != 0) RotateFrame(g_pCamera, g_pBody, 1, 0, 0, pitch * 0.0024f, 1.0f);
    return false;
}

void OrbitStep(float dt, LONG mouseX) {
    D3DVECTOR p{};
    HRESULT hr = g_pBody->GetPosition(g_pScene, &p);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    const D3DVECTOR& t = g_nav.lookTarget;
    D3DVECTOR d = {p.x - t.x, -t.y, p.z - t.z};
    float radius = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (radius == 0) return;
    float m = float(mouseX < -100 ? -100 : mouseX > 100 ? 100 : mouseX);
    float theta = m * g_nav.walkSpeed * dt * 0.03f / radius;
    D3DVECTOR axis = {0, 1, 0}, turned{};
    D3DRMVectorRotate(&turned, &d, &axis, theta);
    float length = std::sqrt(turned.x * turned.x + turned.y * turned.y + turned.z * turned.z);
    if (length == 0) return;
    float k = radius / length;
    MoveBody(g_pScene, turned.x * k - d.x, 0, turned.z * k - d.z, 1.0f);
}

// The line of the "info" probe: the look mode's state and the start of the
// information text, escaped as a C string (8-bit bytes as \xNN).
static std::string InfoProbeLine() {
    std::string text;
    for (size_t i = 0; i < 120 && g_infoText[i]; ++i) {
        unsigned char c = static_cast<unsigned char>(g_infoText[i]);
        char escaped[8];
        if (c == '"' || c == '\\') {
            text += '\\';
            text += char(c);
        } else if (c == '\n') {
            text += "\\n";
        } else if (c == '\r') {
            text += "\\r";
        } else if (c == '\t') {
            text += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += char(c);
        }
    }
    char line[96];
    std::snprintf(line, sizeof line, "ctrl=%d locked=%d cursor=%d,%d picked=%u text=\"", g_nav.ctrlHeld ? 1 : 0,
                  g_nav.viewLocked ? 1 : 0, g_nav.cursorX, g_nav.cursorY, unsigned(g_nav.pickedInfoId));
    return line + text + "\"";
}

void RegisterInfoProbe() { KlRegisterProbe("info", InfoProbeLine); }
