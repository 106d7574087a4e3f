// Position validation (see PosVal.h): the validated move, ground following,
// falls, the obstacle probes with their ray caches, and the collision
// response (the slide along a wall and the stagger).
#include "PosVal.h"

#include <cmath>

#include "Camera.h"
#include "DSound/DxSound.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "NavState.h"

DWORD g_dwProbePicks = 0;

namespace {

constexpr float kEyeHeight = 14 * kUnit;          // eye above the ground hit
constexpr float kProbeDrop = 6.5f * kUnit;        // probes start this far below the eye
constexpr float kForwardClearance = 8 * kUnit;    // nearest obstacle ahead
constexpr float kBackClearance = 12 * kUnit;      // nearest obstacle behind or aside
constexpr float kStepMargin = 6 * kUnit;          // an allowed step ends at least this far before the obstacle
constexpr float kFallThreshold = 1.0f;
constexpr float kGravity = 9.8f;
constexpr float kRecoilSpeed = -40 * kUnit;
constexpr float kHeadOnAngle = 5.0f * 3.14159265f / 12.0f;
constexpr float kSlideTime = 0.5f;
constexpr float kStaggerTime = 0.4f;
constexpr float kStaggerMinWalk = 0.5f;
constexpr float kSwayAfterStagger = 10.0f;
constexpr float kStraightTolerance = 1e-7f;
constexpr float kCacheTolerance = 1e-6f;
// How far the rounding of float positions takes a body walked straight for a
// thousand steps off its line, per unit of distance from the world's origin.
constexpr float kLineDriftPerUnit = 1e-4f;
constexpr float kFarScale = 1e7f;

D3DVECTOR Sub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Length(const D3DVECTOR& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }
D3DVECTOR Cross(const D3DVECTOR& a, const D3DVECTOR& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float SecondsSince(DWORD start) { return float(GetTickCount() - start) * 0.001f; }

// The last ray a probe cast and what it hit; kept alive between frames.
struct ProbeCache {
    D3DVECTOR dir{};
    D3DVECTOR origin{};
    IDirect3DRMPicked2Array* picks = nullptr;
};
ProbeCache g_forwardCache;
ProbeCache g_backwardCache;

enum class Probe { Allowed, Refused, Failed };

// Unlimited room ahead: the probe's ray hit nothing.
constexpr float kNoObstacle = 3.4e38f;

// Picks the whole scene along (origin, dir), world coordinates.
HRESULT Pick(const D3DVECTOR& origin, const D3DVECTOR& dir, DWORD flags, IDirect3DRMPicked2Array** picks) {
    D3DRMRAY ray{dir, origin};
    return g_pScene->RayPick(g_pScene, &ray, flags, picks);
}

// The nearest hit of a pick, false when there is none.
bool NearestHit(IDirect3DRMPicked2Array* picks, D3DRMPICKDESC2& hit, HRESULT& hr) {
    hr = D3DRM_OK;
    if (!picks || picks->GetSize() == 0) return false;
    hr = picks->GetPick(0, nullptr, nullptr, &hit);
    return SUCCEEDED(hr);
}

// The body position lowered to knee height, world coordinates.
HRESULT ProbeOrigin(D3DVECTOR& p) {
    HRESULT hr = g_pBody->GetPosition(g_pScene, &p);
    p.y -= kProbeDrop;
    return hr;
}

void Fall(float fromHeight, float toHeight);
bool RespondToCollision(const D3DVECTOR& normal);

// The straight probes. Walking on along the cached ray's line in the same
// direction meets the same surface first, so the cached hit is kept and only
// its distance is measured again. An allowed move leaves in room the distance
// from the probe point to the nearest hit along the move.
Probe ProbeStraight(bool forward, float& room) {
    room = kNoObstacle;
    ProbeCache& cache = forward ? g_forwardCache : g_backwardCache;
    D3DVECTOR p{}, d{}, up{};
    HRESULT hr = ProbeOrigin(p);
    if (SUCCEEDED(hr)) hr = g_pBody->GetOrientation(g_pScene, &d, &up);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return Probe::Failed;
    }
    if (!forward) d = {-d.x, -d.y, -d.z};

    // The line test's tolerance grows with the distance from the origin of
    // the world: positions are floats, and a body walked straight far from
    // (0, 0, 0) strays from the exact line by their rounding, which at 10
    // units already passes 1e-6.
    float magnitude = std::fmax(std::fabs(p.x), std::fmax(std::fabs(p.y), std::fabs(p.z)));
    float lineTolerance = std::fmax(kCacheTolerance, kLineDriftPerUnit * magnitude);
    bool reuse = cache.picks && Length(Sub(d, cache.dir)) < kCacheTolerance &&
                 Length(Cross(Sub(cache.origin, p), d)) < lineTolerance;
    if (!reuse) {
        if (cache.picks) cache.picks->Release();
        cache.picks = nullptr;
        hr = Pick(p, d, forward ? D3DRMRAYPICK_INTERPOLATENORMAL : 0, &cache.picks);
        ++g_dwProbePicks;
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            cache.picks = nullptr;
            return Probe::Failed;
        }
        cache.dir = d;
        cache.origin = p;
    }

    D3DRMPICKDESC2 hit{};
    if (!NearestHit(cache.picks, hit, hr)) {
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return Probe::Failed;
        }
        return Probe::Allowed;
    }
    float distance = Length(Sub(hit.dvPosition, p));
    if (distance >= (forward ? kForwardClearance : kBackClearance)) {
        room = distance;
        return Probe::Allowed;
    }
    if (forward) RespondToCollision(hit.dvNormal);
    g_nav.bobPhase = 0;
    return Probe::Refused;
}

// Any move with a sideways part: cast every time toward a far point in the
// move's direction. A failed call refuses the move; an allowed one leaves in
// room the distance to the nearest hit along the move.
Probe ProbeSideways(const D3DVECTOR& v, float& room) {
    room = kNoObstacle;
    D3DVECTOR far = {v.x * kFarScale, v.y * kFarScale, v.z * kFarScale}, e{}, p{};
    HRESULT hr = g_pBody->Transform(&e, &far);
    if (SUCCEEDED(hr)) hr = ProbeOrigin(p);
    IDirect3DRMPicked2Array* picks = nullptr;
    if (SUCCEEDED(hr)) hr = Pick(p, Sub(e, p), 0, &picks);
    D3DRMPICKDESC2 hit{};
    bool refused = false;
    if (SUCCEEDED(hr) && NearestHit(picks, hit, hr)) {
        float distance = Length(Sub(hit.dvPosition, p));
        refused = distance < kBackClearance;
        room = distance;
    }
    if (picks) picks->Release();
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        refused = true;
    }
    if (refused) g_nav.bobPhase = 0;
    return refused ? Probe::Refused : Probe::Allowed;
}

// A blocking animation: the recoil from a wall walked into head-on, with
// its two sounds.
void Stagger() {
    // Only after half a second of walking; a refused move resets bobPhase,
    // so pressing on against the same wall does not stagger again.
    if (g_nav.bobPhase < kStaggerMinWalk) return;
    PlayEffect(EFFECT_BLOCK);
    DWORD start = GetTickCount();
    float previous = 0, t;
    bool struck = false;
    do {
        t = SecondsSince(start);
        if (t < 0.2f) {
            HRESULT hr = g_pBody->SetPosition(g_pBody, 0, 0, kRecoilSpeed * (t - previous));
            if (FAILED(hr)) REPORT_ERROR(hr);
        }
        if (!struck && t > 0.1f) {
            PlayEffect(EFFECT_STRIKE);
            struck = true;
        }
        AnimationFrame();
        previous = t;
    } while (t < kStaggerTime);
    g_nav.swayTime = kSwayAfterStagger;
}

// A blocking animation after a refused forward move: a stagger when the
// visitor walked straight into the surface, else a slide that turns the
// visitor along it and pushes it away.
bool RespondToCollision(const D3DVECTOR& normal) {
    bool ok = true;
    D3DVECTOR d{}, up{};
    HRESULT hr = g_pBody->GetOrientation(g_pScene, &d, &up);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        ok = false;
    } else {
        D3DVECTOR f = {-d.x, 0, -d.z}, nf = {normal.x, 0, normal.z};
        float lengths = Length(f) * Length(nf);
        // A horizontal surface (a floor met at knee height) has no direction
        // to slide along; it counts as head-on.
        float c = lengths > 0 ? Cross(f, nf).y / lengths : 0.0f;
        c = std::fmax(-1.0f, std::fmin(1.0f, c));
        float beta = 3.14159265f / 2 - std::fabs(std::asin(c));
        if (beta >= kHeadOnAngle) {
            Stagger();
        } else {
            float rot = c < 0 ? beta : -beta;
            D3DRMMATRIX4D m;
            hr = g_pBody->SetVelocity(g_pScene, 0, 0, 0, FALSE);
            if (SUCCEEDED(hr)) hr = g_pBody->SetRotation(g_pScene, 0, 0, 0, 0);
            if (SUCCEEDED(hr)) hr = g_pBody->GetTransform(g_pScene, m);
            if (SUCCEEDED(hr)) hr = g_pBody->AddTransform(D3DRMCOMBINE_REPLACE, m);
            if (FAILED(hr)) {
                REPORT_ERROR(hr);
                ok = false;
            } else {
                DWORD start = GetTickCount();
                for (;;) {
                    float t = std::fmin(kSlideTime, SecondsSince(start));
                    if (!RotateFrame(g_pBody, g_pBody, 0, 1, 0, rot, 2 * t) ||
                        !MoveBody(g_pScene, nf.x, 0, nf.z, 2 * t)) {
                        ok = false;
                        break;
                    }
                    AnimationFrame();
                    if (t >= kSlideTime) break;
                    hr = g_pBody->AddTransform(D3DRMCOMBINE_REPLACE, m);
                    if (FAILED(hr)) {
                        REPORT_ERROR(hr);
                        ok = false;
                        break;
                    }
                }
            }
        }
    }
    EndAnimation(true);
    return ok;
}

// A blocking animation: the body drops under gravity from one eye height to
// the other. The last drop that would pass the target is not applied; the
// ground following sets the exact height afterwards.
void Fall(float fromHeight, float toHeight) {
    RestartFrameClock();
    DWORD start = g_nav.lastFrameTick;
    float t = SecondsSince(start);
    float drop = kGravity * t * t;
    float y = fromHeight - drop;
    while (y >= toHeight) {
        HRESULT hr = g_pBody->SetPosition(g_pBody, 0, -drop, 0);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            break;
        }
        AnimationFrame();
        float t2 = SecondsSince(start);
        drop = kGravity * t2 * (t2 - t);
        t = t2;
        y -= drop;
    }
    EndAnimation(false);
}

}  // namespace

void ReleaseProbeCaches() {
    for (ProbeCache* cache : {&g_forwardCache, &g_backwardCache}) {
        if (cache->picks) cache->picks->Release();
        *cache = ProbeCache{};
    }
}

bool FollowGround() {
    D3DVECTOR p{};
    HRESULT hr = g_pBody->GetPosition(g_pScene, &p);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    // The ray starts at the eye: surfaces above it are never ground.
    IDirect3DRMPicked2Array* picks = nullptr;
    hr = Pick(p, {0, -1, 0}, 0, &picks);
    D3DRMPICKDESC2 hit{};
    bool found = SUCCEEDED(hr) && NearestHit(picks, hit, hr);
    if (picks) picks->Release();
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    if (!found) return false;
    if (p.y - hit.dvPosition.y - kEyeHeight > kFallThreshold) Fall(p.y, hit.dvPosition.y + kEyeHeight);
    hr = g_pBody->SetPosition(g_pScene, hit.dvPosition.x, hit.dvPosition.y + kEyeHeight, hit.dvPosition.z);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    return true;
}

bool MoveBody(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE distance) {
    D3DVECTOR v = {x * distance, y * distance, z * distance};
    if (reference != g_pBody) {
        D3DVECTOR moved{}, origin{}, zero{0, 0, 0};
        ConvertPoint(g_pBody, reference, &moved, &v);
        ConvertPoint(g_pBody, reference, &origin, &zero);
        v = Sub(moved, origin);
    }

    Probe probe;
    float room = kNoObstacle;
    if (std::fabs(v.x) < kStraightTolerance) {
        probe = ProbeStraight(v.z > 0, room);
    } else {
        probe = ProbeSideways(v, room);
    }
    if (probe == Probe::Failed) return false;
    if (probe == Probe::Refused) return true;
    // The probes judge the distance from where the visitor stands, not how
    // far the step goes. A step of a slow frame (or the slide's push) that
    // would end within kStepMargin of the obstacle ahead, or beyond it, is
    // shortened to end at that margin. The probes allow a move only with at
    // least 0.4 of room, so the walking steps of ordinary frames, a few
    // hundredths long, are never shortened.
    float step = Length(v);
    if (step > room - kStepMargin) {
        float k = (room - kStepMargin) / step;
        v = {v.x * k, v.y * k, v.z * k};
    }

    D3DVECTOR p0{};
    HRESULT hr = g_pBody->GetPosition(g_pScene, &p0);
    if (SUCCEEDED(hr)) hr = g_pBody->SetPosition(g_pBody, v.x, v.y, v.z);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    if (!FollowGround()) {
        // Nothing below: the visitor cannot leave the modelled ground.
        hr = g_pBody->SetPosition(g_pScene, p0.x, p0.y, p0.z);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        return true;
    }
    if (g_nav.viewLocked) LookAtPoint(g_pScene, g_nav.lookTarget);

    // A locked view must not need a steeper look than the pitch limit.
    D3DVECTOR dir{}, up{};
    hr = g_pCamera->GetOrientation(g_pBody, &dir, &up);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    if (std::fabs(dir.y / dir.z) > 1.5f) {
        hr = g_pBody->SetPosition(g_pScene, p0.x, p0.y, p0.z);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        if (g_nav.viewLocked) LookAtPoint(g_pScene, g_nav.lookTarget);
    }
    return true;
}
