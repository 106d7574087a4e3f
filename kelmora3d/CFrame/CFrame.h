// Frame records: the program's own data about every frame the scene loader
// builds (visibility areas, impostor settings, information id, narration
// zones), reachable from the frame through its application data, and the
// per-frame walk over them that hides unseen frames, swaps distant ones for
// impostor pictures and starts or fades narrations. Also the material table
// the loader fills by name, and the sound-zone list.
//
// Use: CreateRecord for the scene root (display set-up) or a record per
// loaded frame with AttachRecord; InitCullingBox after loading; UpdateFrame
// on g_pSceneRecord once per frame before the scene is drawn;
// DestroyRecordTree at shut-down.
#pragma once

#include "platform/d3drm/d3drm.h"

#define MAX_MATERIALS 1000

// A link of a doubly linked list. Made with an existing node, the new node
// goes right after it; destruction unlinks it.
class CListNode {
public:
    CListNode();
    explicit CListNode(CListNode* pAfter);
    virtual ~CListNode();

    CListNode* prev;
    CListNode* next;
};

// A narration zone: a circle around a centre and a sector of bearings from
// the centre towards the viewer; inside both, and looking at the centre
// within 45 degrees, the zone's wave plays.
class CSoundZone : public CListNode {
public:
    CSoundZone(CSoundZone* pAfter, const D3DVECTOR& vCentre, float fRadius, float fFrom, float fTo,
               const char* pszName);
    ~CSoundZone() override;

    // Starts the narration on entering, fades it on leaving; true while the
    // viewer is inside.
    bool Test(const D3DVECTOR& p, const D3DVECTOR& d);

    D3DVECTOR centre;
    float radius;
    float fromBearing;  // radians, 0 <= from <= to after normalising
    float toBearing;
    char* name;
    bool active;
};

struct AreaRect {
    float xMin, zMin, xMax, zMax;
};

class CFrame {
public:
    CFrame();

    IDirect3DRMFrame3* frame;
    D3DRMBOX box;
    IDirect3DRMTexture3* impostorVisual;
    IDirect3DRMFrame3* impostorFrame;
    float impostorDistance;
    bool impostorEnabled;
    DWORD infoId;
    AreaRect* areas;
    DWORD areaCount;
    D3DVECTOR lastViewPos;
    CSoundZone* zones;
};

// All six coordinates 0: a frame with this culling box is left out of the
// pass that reaches it through its parent.
extern D3DRMBOX g_zeroBox;
// Set after the display was re-created; every impostor in use is rebuilt at
// its next update while it is set. True at start.
extern bool g_rebuildImpostors;
// The scene root's record, made by the display set-up; the root of the walk.
extern CFrame* g_pSceneRecord;

void AttachRecord(CFrame* record, IDirect3DRMFrame3* frame);
bool GetRecord(IDirect3DRMFrame3* frame, CFrame** record);
bool CreateRecord(IDirect3DRMFrame3* frame, CFrame** record);
// Appends rectangles (xMin, zMin, xMax, zMax in model units), scaled by kUnit.
bool AddAreas(CFrame* record, DWORD count, const float* rects);
void AddSoundZone(CFrame* record, const D3DVECTOR& centre, float radius, float fromBearing, float toBearing,
                  const char* name);
void InitCullingBox(CFrame* record);
DWORD ChildCount(CFrame* record);
bool ChildRecord(CFrame* record, DWORD i, CFrame** child);
// The per-frame walk; p is the camera's position in scene-root coordinates.
bool UpdateFrame(CFrame* record, const D3DVECTOR& p);
bool UpdateImpostor(CFrame* record);
void RemoveImpostor(CFrame* record);
void ReleaseRecord(CFrame* record);
void DestroyRecordTree(CFrame* record);

// Materials by name, with the texture made for each (null: untextured). The
// table holds one reference to each and lives for the whole run.
class CMaterialTable {
public:
    CMaterialTable();
    virtual ~CMaterialTable();

    int Find(const char* name) const;  // exact, case-sensitive; -1 when absent
    bool Add(IDirect3DRMMaterial2* material, IDirect3DRMTexture3* texture);
    bool Lookup(const char* name, IDirect3DRMMaterial2** material, IDirect3DRMTexture3** texture) const;
    int GetCount() const { return count; }

private:
    IDirect3DRMMaterial2* materials[MAX_MATERIALS];
    char* names[MAX_MATERIALS];
    IDirect3DRMTexture3* textures[MAX_MATERIALS];
    int count;
};

extern CMaterialTable g_materials;
