// Frame records, the per-frame walk over them, the material table and the
// narration zones. See CFrame.h.
#include "CFrame/CFrame.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "Common.h"
#include "ErrorLog.h"
#include "TexFrame/TexFrame.h"
#include "WavInfo/CWaveInfo.h"

D3DRMBOX g_zeroBox = {{0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f}};
bool g_rebuildImpostors = true;
CFrame* g_pSceneRecord = nullptr;
CMaterialTable g_materials;

static const float kPi = 3.1415927f;
static const float kTwoPi = 2.0f * 3.1415927f;

// ---- list nodes and sound zones ---------------------------------------------

CListNode::CListNode() : prev(nullptr), next(nullptr) {}

// The node takes over pAfter's old successor before pAfter is pointed at it; in the other order
// the rest of the list would be lost. With a null pAfter it starts a list of its own.
CListNode::CListNode(CListNode* pAfter) : prev(pAfter), next(nullptr) {
    if (pAfter) {
        next = pAfter->next;
        pAfter->next = this;
        if (next) next->prev = this;
    }
}

// Joins the two neighbours. A pointer to the list's first node held elsewhere, such as
// CFrame::zones, is not updated.
CListNode::~CListNode() {
    if (prev) prev->next = next;
    if (next) next->prev = prev;
}

// Normalises the sector so that it can be tested as one plain interval, even when it crosses
// bearing 0, and keeps its own copy of the name.
CSoundZone::CSoundZone(CSoundZone* pAfter, const D3DVECTOR& vCentre, float fRadius, float fFrom, float fTo,
                       const char* pszName)
    : CListNode(pAfter), centre(vCentre), radius(fRadius), fromBearing(fFrom), toBearing(fTo), name(nullptr),
      active(false) {
    while (fromBearing < 0.0f) fromBearing += kTwoPi;
    // Raises the end by full turns until it is not below the start. A sector from -1.57 to 1.57
    // becomes 4.71 to 7.85: the start was raised above, the end here.
    for (;;) {
        if (toBearing < 0.0f)
            toBearing += kTwoPi;
        else if (fromBearing > toBearing)
            toBearing += kTwoPi;
        else
            break;
    }
    // A null name is stored as an empty string, so name is never null after construction.
    const char* src = pszName ? pszName : "";
    size_t len = strlen(src);
    name = new char[len + 1];
    memcpy(name, src, len + 1);
}

CSoundZone::~CSoundZone() { delete[] name; }

// Narrows the answer in three steps (distance, bearing, view direction), then compares it with
// active to find the moment of entering or leaving. The distance includes height; the two angles
// use only x and z.
bool CSoundZone::Test(const D3DVECTOR& p, const D3DVECTOR& d) {
    D3DVECTOR toViewer = {p.x - centre.x, p.y - centre.y, p.z - centre.z};
    bool inside = D3DRMVectorModulus(&toViewer) <= radius;
    if (inside) {
        // atan2f gives -pi to pi, so the bearing is raised to the first equivalent not below the
        // start. In a sector from 4.71 to 7.85, 0.5 becomes 6.78 and is inside, while 2.0 becomes
        // 8.28 and is outside.
        float beta = atan2f(p.z - centre.z, p.x - centre.x);
        while (beta < fromBearing) beta += kTwoPi;
        inside = beta <= toBearing;
    }
    if (inside) {
        // Both vectors are flattened, so looking up or down does not matter. Their dot product
        // over the product of their lengths is the cosine of the angle between them; cos 45
        // degrees, about 0.707, is the limit.
        D3DVECTOR w = {centre.x - p.x, 0.0f, centre.z - p.z};
        D3DVECTOR f = {d.x, 0.0f, d.z};
        float lengths = D3DRMVectorModulus(&w) * D3DRMVectorModulus(&f);
        // At the centre itself every direction faces it.
        if (lengths > 0.0f) inside = D3DRMVectorDotProduct(&w, &f) / lengths >= cosf(kPi * 0.25f);
    }
    if (inside) {
        // Test runs on each visit of the walk; the flag limits Play to the first one inside and
        // FadeOut to the first one outside.
        if (!active) {
            g_waveInfo.Play(name);
            active = true;
        }
        return true;
    }
    if (active) {
        g_waveInfo.FadeOut(name);
        active = false;
    }
    return false;
}

// ---- records ---------------------------------------------------------------

CFrame::CFrame()
    : frame(nullptr), box(g_zeroBox), impostorVisual(nullptr), impostorFrame(nullptr), impostorDistance(0.0f),
      impostorEnabled(false), infoId(0), areas(nullptr), areaCount(0), lastViewPos{0.0f, 0.0f, 0.0f},
      zones(nullptr) {}

// Takes no reference to the frame, though ReleaseRecord releases one. The caller must therefore
// hand a reference over with the frame, as CreateRecord does with its AddRef.
void AttachRecord(CFrame* record, IDirect3DRMFrame3* frame) {
    record->frame = frame;
    frame->SetAppData(reinterpret_cast<DWORD_PTR>(record));
}

bool GetRecord(IDirect3DRMFrame3* frame, CFrame** record) {
    *record = reinterpret_cast<CFrame*>(frame->GetAppData());
    // Application data of 0 means that the frame has no record.
    return *record != nullptr;
}

bool CreateRecord(IDirect3DRMFrame3* frame, CFrame** record) {
    CFrame* r = new CFrame;
    frame->AddRef();
    AttachRecord(r, frame);
    *record = r;
    return true;
}

// Copies the old rectangles and the scaled new ones into a larger array, so repeated calls add up.
// Pointers into the previous array become invalid.
bool AddAreas(CFrame* record, DWORD count, const float* rects) {
    if (count == 0) return true;
    AreaRect* grown = new AreaRect[record->areaCount + count];
    for (DWORD i = 0; i < record->areaCount; i++) grown[i] = record->areas[i];
    for (DWORD i = 0; i < count; i++) {
        // Four floats make one rectangle: i = 1 reads rects[4] to rects[7].
        AreaRect& a = grown[record->areaCount + i];
        a.xMin = rects[4 * i + 0] * kUnit;
        a.zMin = rects[4 * i + 1] * kUnit;
        a.xMax = rects[4 * i + 2] * kUnit;
        a.zMax = rects[4 * i + 3] * kUnit;
    }
    delete[] record->areas;
    record->areas = grown;
    record->areaCount += count;
    return true;
}

void AddSoundZone(CFrame* record, const D3DVECTOR& centre, float radius, float fromBearing, float toBearing,
                  const char* name) {
    CSoundZone* zone = new CSoundZone(record->zones, centre, radius, fromBearing, toBearing, name);
    // The first zone stays at the head and later ones go right behind it: adding A, B, C gives the
    // list A, C, B.
    if (!record->zones) record->zones = zone;
}

// Keeps the box in the record as well as on the frame, because hiding overwrites the frame's box
// with g_zeroBox and the record's copy is what brings it back. The children must already be
// loaded, since the box covers the whole hierarchy.
void InitCullingBox(CFrame* record) {
    IDirect3DRMFrame3* frame = record->frame;
    if (!frame) return;
    HRESULT hr = frame->GetHierarchyBox(&record->box);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    IDirect3DRMFrame3* parent = nullptr;
    if (SUCCEEDED(frame->GetParent(&parent)) && parent) {
        D3DVECTOR corners[2] = {record->box.min, record->box.max};
        // Takes the two corners from the frame's coordinates to its parent's; without a parent
        // they stay as they are.
        hr = frame->TransformVectors(parent, 2, corners, corners);
        if (FAILED(hr)) REPORT_ERROR(hr);
        record->box.min = corners[0];
        record->box.max = corners[1];
    }
    hr = frame->SetBox(&record->box);
    if (FAILED(hr)) REPORT_ERROR(hr);
    hr = frame->SetBoxEnable(TRUE);
    if (FAILED(hr)) REPORT_ERROR(hr);
    if (parent) parent->Release();
}

DWORD ChildCount(CFrame* record) {
    IDirect3DRMFrameArray* children = nullptr;
    if (!record->frame || FAILED(record->frame->GetChildren(&children)) || !children) return 0;
    DWORD n = children->GetSize();
    children->Release();
    return n;
}

// True means that the child frame exists; *child is still null when that frame has no record, so
// callers check both.
bool ChildRecord(CFrame* record, DWORD i, CFrame** child) {
    *child = nullptr;
    IDirect3DRMFrameArray* children = nullptr;
    if (!record->frame || FAILED(record->frame->GetChildren(&children)) || !children) return false;
    IDirect3DRMFrame3* frame = nullptr;
    HRESULT hr = children->GetElement(i, &frame);
    children->Release();
    if (FAILED(hr) || !frame) return false;
    *child = reinterpret_cast<CFrame*>(frame->GetAppData());
    frame->Release();
    return true;
}

// Visits one record and then its children, depth first. A frame hidden by its areas or replaced by
// its impostor ends the descent, so nothing below it is updated.
bool UpdateFrame(CFrame* record, const D3DVECTOR& p) {
    // Zones come before the areas, so a narration of this record can still fade on a visit that
    // hides the frame.
    if (record->zones) {
        D3DVECTOR d = {0.0f, 0.0f, 1.0f}, up;
        g_pCamera->GetOrientation(g_pScene, &d, &up);
        for (CListNode* node = record->zones; node; node = node->next)
            static_cast<CSoundZone*>(node)->Test(p, d);
    }
    // A record without areas is not limited by position. Otherwise one rectangle containing the
    // camera is enough; its borders count as outside.
    if (record->areaCount > 0) {
        bool seen = false;
        for (DWORD i = 0; i < record->areaCount && !seen; i++) {
            const AreaRect& a = record->areas[i];
            seen = a.xMin < p.x && p.x < a.xMax && a.zMin < p.z && p.z < a.zMax;
        }
        if (!seen) {
            // The impostor goes first: RemoveImpostor puts the real box back, which would undo the
            // zero box if it ran second.
            if (record->impostorFrame) RemoveImpostor(record);
            record->frame->SetBox(&g_zeroBox);
            return true;
        }
        record->frame->SetBox(&record->box);
    }
    if (UpdateImpostor(record)) return true;
    // The children are listed once per visit (not once per child as
    // ChildRecord does): a frame with n children costs one list, not n.
    IDirect3DRMFrameArray* children = nullptr;
    if (FAILED(record->frame->GetChildren(&children)) || !children) return true;
    DWORD n = children->GetSize();
    for (DWORD i = 0; i < n; i++) {
        IDirect3DRMFrame3* frame = nullptr;
        if (FAILED(children->GetElement(i, &frame)) || !frame) continue;
        CFrame* child = reinterpret_cast<CFrame*>(frame->GetAppData());
        frame->Release();
        // Children without a record are passed over together with everything below them.
        if (child) UpdateFrame(child, p);
    }
    children->Release();
    return true;
}

// Places the impostor picture: visual on the impostor frame, the frame at
// the world point where the snapshot's lowest corner stands.
static bool ShowImpostorVisual(CFrame* record, const D3DVECTOR& position) {
    HRESULT hr = record->impostorFrame->AddVisual(record->impostorVisual);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    hr = record->impostorFrame->SetPosition(nullptr, position.x, position.y, position.z);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    return true;
}

// True means that the picture stands in for the frame and the walk must not descend; false lets it
// go on to the children. The first use creates the picture, later visits keep or renew it.
bool UpdateImpostor(CFrame* record) {
    if (!record->impostorEnabled) return false;
    IDirect3DRMFrame3* frame = record->frame;
    D3DVECTOR v = {0.0f, 0.0f, 0.0f};
    // Asked relative to the frame, so the length of v is the camera's distance from the frame's
    // origin.
    g_pCamera->GetPosition(frame, &v);
    if (D3DRMVectorModulus(&v) < record->impostorDistance) {
        RemoveImpostor(record);
        return false;
    }
    // With the camera on the frame's negative z side no picture is made or renewed.
    if (v.z < 0.0f) return false;

    if (!record->impostorVisual) {
        IDirect3DRMFrame3* parent = nullptr;
        HRESULT hr = frame->GetParent(&parent);
        if (FAILED(hr) || !parent) {
            REPORT_ERROR(FAILED(hr) ? hr : E_FAIL);
            return false;
        }
        // A frame left by an earlier failed build is used again. It is created under the parent,
        // beside the real frame, so the zero box set on that one does not cull the picture too.
        if (!record->impostorFrame) {
            hr = g_pD3DRM->CreateFrame(parent, &record->impostorFrame);
            if (FAILED(hr)) {
                REPORT_ERROR(hr);
                record->impostorFrame = nullptr;
                parent->Release();
                return false;
            }
        }
        D3DVECTOR position;
        if (!BuildImpostor(parent, frame, record->impostorFrame, record->box, &record->impostorVisual, &position)) {
            parent->Release();
            return false;
        }
        // The real frame is hidden only once the picture exists, so a failed build leaves it
        // drawn.
        hr = frame->SetBox(&g_zeroBox);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            parent->Release();
            return false;
        }
        if (!ShowImpostorVisual(record, position)) {
            parent->Release();
            return false;
        }
        parent->Release();
        hr = g_pCamera->GetPosition(frame, &record->lastViewPos);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        return true;
    }

    // The flag is read and not cleared here, so one setting reaches all the impostors of a walk.
    bool rebuild = g_rebuildImpostors;
    D3DVECTOR c;
    HRESULT hr = g_pCamera->GetPosition(frame, &c);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    float a = atan2f(c.z, c.x);
    float b = atan2f(record->lastViewPos.z, record->lastViewPos.x);
    float delta = fabsf(a - b);
    // Takes the shorter way round: bearings 3.1 and -3.1 differ by 6.2, which becomes about 0.08.
    if (delta > kPi) delta = kTwoPi - delta;
    float last = D3DRMVectorModulus(&record->lastViewPos);
    float ratio = last > 0.0f ? D3DRMVectorModulus(&c) / last : 0.0f;
    // The picture is kept while the camera has turned at most 5 degrees (pi / 36) around the frame
    // and its distance has changed little: made at 100 units, it serves from 93.45 to 107. A last
    // distance of 0 gives ratio 0 and forces a rebuild.
    if (delta <= kPi * 0.027777778f && ratio >= 0.9345f && ratio <= 1.07f && !rebuild) return true;

    IDirect3DRMFrame3* parent = nullptr;
    frame->GetParent(&parent);
    hr = record->impostorFrame->DeleteVisual(record->impostorVisual);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        if (parent) parent->Release();
        return false;
    }
    record->impostorVisual->Release();
    // Null here sends the next visit through the first-use branch if the build below fails.
    record->impostorVisual = nullptr;
    D3DVECTOR position;
    if (!BuildImpostor(parent, frame, record->impostorFrame, record->box, &record->impostorVisual, &position)) {
        if (parent) parent->Release();
        return false;
    }
    bool shown = ShowImpostorVisual(record, position);
    // The reference position moves only when the new picture is in place.
    if (shown) record->lastViewPos = c;
    if (parent) parent->Release();
    return shown;
}

// Does nothing without an impostor frame, so UpdateImpostor can call it on every visit at close
// range.
void RemoveImpostor(CFrame* record) {
    if (!record->impostorEnabled || !record->impostorFrame) return;
    if (record->impostorVisual) {
        record->impostorFrame->DeleteVisual(record->impostorVisual);
        record->impostorVisual->Release();
        record->impostorVisual = nullptr;
    }
    // The impostor frame leaves the scene with its last reference here:
    // its parent holds one too, so it is taken out of the parent first.
    IDirect3DRMFrame3* parent = nullptr;
    if (SUCCEEDED(record->impostorFrame->GetParent(&parent)) && parent) {
        parent->DeleteChild(record->impostorFrame);
        parent->Release();
    }
    record->impostorFrame->Release();
    record->impostorFrame = nullptr;
    // The real frame may still carry the zero box from when the picture replaced it.
    record->frame->SetBox(&record->box);
}

void ReleaseRecord(CFrame* record) {
    if (record->impostorVisual) {
        record->impostorVisual->Release();
        record->impostorVisual = nullptr;
    }
    if (record->impostorFrame) {
        record->impostorFrame->Release();
        record->impostorFrame = nullptr;
    }
    if (record->frame) {
        // Cleared before the reference goes, because the frame may live on in the scene and must
        // not point to a dead record.
        record->frame->SetAppData(0);
        record->frame->Release();
        record->frame = nullptr;
    }
    if (record->areaCount > 0) delete[] record->areas;
    record->areas = nullptr;
    record->areaCount = 0;
    // Each delete unlinks the second node and so moves next on; the head goes last, as zones
    // points to it.
    if (record->zones) {
        while (record->zones->next) delete record->zones->next;
        delete record->zones;
        record->zones = nullptr;
    }
}

// Children go first, because finding them needs record->frame, which ReleaseRecord sets to null.
// Releasing a child's record does not take its frame out of the parent, so the count and the
// indexes hold throughout the loop.
void DestroyRecordTree(CFrame* record) {
    if (!record) return;
    DWORD n = ChildCount(record);
    for (DWORD i = 0; i < n; i++) {
        CFrame* child = nullptr;
        if (ChildRecord(record, i, &child) && child) DestroyRecordTree(child);
    }
    ReleaseRecord(record);
    delete record;
}

// ---- the material table ---------------------------------------------------

CMaterialTable::CMaterialTable() : materials{}, names{}, textures{}, count(0) {}

CMaterialTable::~CMaterialTable() {
    for (int i = 0; i < count; i++) {
        if (materials[i]) materials[i]->Release();
        if (textures[i]) textures[i]->Release();
        delete[] names[i];
    }
}

int CMaterialTable::Find(const char* name) const {
    for (int i = 0; i < count; i++)
        if (strcmp(names[i], name) == 0) return i;
    return -1;
}

// On true the table takes over the caller's references without an AddRef, and the destructor
// releases them. On false the caller still owns both.
bool CMaterialTable::Add(IDirect3DRMMaterial2* material, IDirect3DRMTexture3* texture) {
    char name[500] = "";
    DWORD size = sizeof(name);
    HRESULT hr = material->GetName(&size, name);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return false;
    }
    // A name already present is refused without an error report, and the first entry stays.
    if (Find(name) >= 0) return false;
    if (count >= MAX_MATERIALS) {
        REPORT_ERROR(D3DRMERR_REQUESTTOOLARGE);
        return false;
    }
    size_t len = strlen(name);
    names[count] = new char[len + 1];
    memcpy(names[count], name, len + 1);
    materials[count] = material;
    textures[count] = texture;
    count++;
    return true;
}

// Hands out the table's own pointers without an AddRef, so a caller must not release them unless
// it takes a reference itself. A name not found sets both to null.
bool CMaterialTable::Lookup(const char* name, IDirect3DRMMaterial2** material,
                            IDirect3DRMTexture3** texture) const {
    int i = Find(name);
    *material = i >= 0 ? materials[i] : nullptr;
    *texture = i >= 0 ? textures[i] : nullptr;
    return i >= 0;
}
