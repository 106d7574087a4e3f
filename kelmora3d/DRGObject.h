// The scene file loader: one model file (an X file read with the program's
// own templates from "Template.inp") into frames, merged meshes, materials,
// cross sprites, water meshes and frame records under a parent frame, with
// every length scaled by kUnit, advancing the splash's progress bar mesh by
// mesh.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/dxfile/dxfile.h"

class CFrame;
class CSplash;

// The program's own templates, {3D82AB43-62DA-11CF-AB39-00F0000000NN}.
#define KL_SCENE_GUID(n) {0x3d82ab43, 0x62da, 0x11cf, {0xab, 0x39, 0x00, 0xf0, 0x00, 0x00, 0x00, n}}
inline constexpr GUID TID_KLID = KL_SCENE_GUID(0x01);
inline constexpr GUID TID_KLVisibilityAreas = KL_SCENE_GUID(0x02);
inline constexpr GUID TID_KLMeshCount = KL_SCENE_GUID(0x03);
inline constexpr GUID TID_KLImpostorRange = KL_SCENE_GUID(0x04);
inline constexpr GUID TID_KLCrossSprite = KL_SCENE_GUID(0x05);
inline constexpr GUID TID_KLWaterMark = KL_SCENE_GUID(0x06);
inline constexpr GUID TID_KLInfoId = KL_SCENE_GUID(0x07);
inline constexpr GUID TID_KLNoPick = KL_SCENE_GUID(0x08);
inline constexpr GUID TID_KLSoundZone = KL_SCENE_GUID(0x09);
inline constexpr GUID TID_KLSoundZoneList = KL_SCENE_GUID(0x0a);

#define MAX_MATERIAL_REFS 100

struct MaterialRef {
    IDirect3DRMMaterial2* material;
    IDirect3DRMTexture3* texture;
};

// Meshes expected in the current file (100 without a MeshCount) and met so far.
extern int g_meshTotal;
extern int g_meshesLoaded;
// The splash whose progress bar the loader advances; set by the display
// set-up while the scene loads, null otherwise.
extern CSplash* g_pSplash;

// Logs one record (the file and why) when the file did not load to its end.
HRESULT LoadSceneFile(const char* pszPath, IDirect3DRMFrame3* pParent, IDirect3DRMFrame3** ppLast);
// Why the last LoadSceneFile did not load to its end; empty after one that did.
const char* LastLoadFailure();
HRESULT RegisterSceneTemplates(IDirectXFile* pFile);
HRESULT LoadFrame(IDirectXFileData* pData, IDirect3DRMFrame3* pParent, IDirect3DRMFrame3** ppFrame);
HRESULT LoadMesh(IDirectXFileData* pData, IDirect3DRMMesh** ppMesh, bool* pbWater, bool* pbHasNormals);
HRESULT LoadMaterial(IDirectXFileData* pData);
// *ppEntries is a new[] array the caller frees with delete[]; null when none.
void CollectMaterialRefs(IDirectXFileData* pList, MaterialRef** ppEntries, int* pnCount);
HRESULT LoadCrossSprite(IDirectXFileData* pData, IDirect3DRMFrame3* pFrame);
HRESULT LoadSoundZones(IDirectXFileData* pList, CFrame* pRecord);
