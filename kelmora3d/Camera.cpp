// The visitor's view (see Camera.h): turning and aiming the body and the
// camera, point conversion, and the frames of the blocking animations.
#include "Camera.h"

#include <cmath>

#include "Common.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "InputDevices.h"
#include "NavState.h"

void ConvertPoint(IDirect3DRMFrame3* target, IDirect3DRMFrame3* source, D3DVECTOR* out, const D3DVECTOR* in) {
    D3DVECTOR world = *in, local = *in;
    if (source) source->Transform(&world, &local);
    if (target) {
        target->InverseTransform(out, &world);
    } else {
        *out = world;
    }
}

bool RotateFrame(IDirect3DRMFrame3* frame, IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z,
                 D3DVALUE angle, D3DVALUE delta) {
    bool visitor = frame == g_pBody || frame == g_pCamera;
    if (visitor && g_nav.viewLocked) return true;

    // The turn is undone, when it passes the pitch limit, by putting back the
    // transform relative to the parent: that restores the orientation to the
    // bit, where rebuilding it from direction and up would round.
    D3DRMMATRIX4D saved;
    if (visitor) {
        IDirect3DRMFrame3* parent = nullptr;
        if (FAILED(frame->GetParent(&parent))) parent = nullptr;
        HRESULT hr = frame->GetTransform(parent, saved);
        if (parent) parent->Release();
        if (REPORT_FAILED(hr)) return false;
    }
    if (REPORT_FAILED(frame->SetRotation(reference, x, y, z, angle))) return false;
    if (REPORT_FAILED(frame->Move(delta))) return false;
    if (REPORT_FAILED(frame->SetRotation(nullptr, 0, 0, 0, 0))) return false;
    if (!visitor) return true;

    // The pitch limit: the view never looks more than atan 1.5 up or down.
    D3DVECTOR dir{}, up{};
    if (REPORT_FAILED(g_pCamera->GetOrientation(g_pBody, &dir, &up))) return false;
    if (std::fabs(dir.y / dir.z) > 1.5f && REPORT_FAILED(frame->AddTransform(D3DRMCOMBINE_REPLACE, saved))) return false;
    return true;
}

bool LookAtPoint(IDirect3DRMFrame3* reference, D3DVECTOR point) {
    D3DVECTOR t{}, c{};
    ConvertPoint(nullptr, reference, &t, &point);
    HRESULT hr = g_pCamera->GetPosition(g_pScene, &c);
    D3DVECTOR d = {t.x - c.x, t.y - c.y, t.z - c.z};
    if (SUCCEEDED(hr)) hr = g_pBody->SetOrientation(g_pScene, d.x, 0, d.z, 0, 1, 0);
    if (SUCCEEDED(hr)) hr = g_pCamera->SetOrientation(g_pScene, d.x, d.y, d.z, 0, 1, 0);
    if (REPORT_FAILED(hr)) return false;
    g_nav.cursorX = g_nav.cursorY = 0;
    return true;
}

// The path is fixed in world coordinates when the turn starts: the
// reference may be the body itself, which the aiming turns.
void TurnToward(IDirect3DRMFrame3* reference, D3DVECTOR point, float seconds) {
    D3DVECTOR world{}, a{};
    ConvertPoint(nullptr, reference, &world, &point);
    ConvertPoint(g_pCamera, nullptr, &a, &world);
    D3DVECTOR ahead = {0, 0, std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z)}, b{};
    ConvertPoint(nullptr, g_pCamera, &b, &ahead);
    D3DVECTOR d = {world.x - b.x, world.y - b.y, world.z - b.z};
    const float front = g_fFrontPlane;
    DWORD duration = DWORD(seconds * 1000.0f), start = GetTickCount();
    for (DWORD elapsed = 0; elapsed < duration; elapsed = GetTickCount() - start) {
        float f = float(elapsed) / float(duration);
        LookAtPoint(nullptr, {b.x + d.x * f, b.y + d.y * f, b.z + d.z * f});
        D3DVECTOR seen{};
        ConvertPoint(g_pCamera, nullptr, &seen, &world);
        if (seen.z != 0 && g_fPlanePerPixelX != 0 && g_fPlanePerPixelY != 0) {
            const float k = front / seen.z;
            g_nav.cursorX = int(seen.x * k / g_fPlanePerPixelX);
            g_nav.cursorY = int(seen.y * k / g_fPlanePerPixelY);
        }
        AnimationFrame();
    }
    LookAtPoint(nullptr, world);
    EndAnimation(false);
}

bool AnimationFrame() { return RenderFrame(); }

void EndAnimation(bool takeInput) {
    RestartFrameClock();
    if (!takeInput) return;
    PumpMessages();
    PollInput();
    PumpMessages();
}
