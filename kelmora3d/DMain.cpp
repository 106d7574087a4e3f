// Scene assembly: the eight model files of the site under the scene root,
// the sky, the lights, the light frame and the figures of other visitors.
// See DMain.h.
#include "DMain.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "Camera.h"
#include "DRGObject.h"
#include "ErrorLog.h"
#include "Globals.h"

IDirect3DRMLight* g_pAmbientLight = nullptr;
IDirect3DRMLight* g_pDirectionalLight = nullptr;
IDirect3DRMFrame3* g_apFigureFrames[MAX_FIGURES] = {};
IDirect3DRMTexture3* g_apFigureSprites[FIGURE_SPRITES] = {};

// Each entry is a format for snprintf, with %s standing for the program folder. The order matters
// at the end: AssembleScene takes the land frame from the last entry.
static const char* const kSceneFiles[] = {
    "%s\\Kelmora mon.x", "%s\\Kelmora.x",        "%s\\Nhabia.x", "%s\\Thaihoc.x",
    "%s\\KVC_lower_1.x", "%s\\KhuDaiBai2.x", "%s\\Honuoc.x", "%s\\Lands.x",
};

bool AssembleScene() {
    g_bQuit = false;
    g_meshQuality = D3DRMRENDER_FLAT;
    const int files = (int)(sizeof(kSceneFiles) / sizeof(kSceneFiles[0]));
    // A file that does not load leaves its part of the site missing (the
    // loader logs it); only when nothing at all came in is the visitor told,
    // with the first file at fault.
    DWORD framesBefore = g_pSceneRecord ? ChildCount(g_pSceneRecord) : 0;
    int loaded = 0;
    char firstFailure[1200] = "";
    for (int i = 0; i < files; i++) {
        char path[MAX_PATH + 32];
        snprintf(path, sizeof(path), kSceneFiles[i], g_szAppDir);
        // The last file alone passes g_pLandFrame, which receives the last top-level frame read
        // from it. For the other files the loader gets null and hands nothing back.
        if (LoadSceneFile(path, g_pScene, i == files - 1 ? &g_pLandFrame : nullptr) == DXFILE_OK)
            loaded++;
        else if (!firstFailure[0])
            snprintf(firstFailure, sizeof(firstFailure), "\"%s\": %s", kSceneFiles[i] + 3, LastLoadFailure());
    }
    // A file can fail halfway and still leave frames behind, so the message also needs an
    // unchanged child count under the root. The + 3 above skips "%s\" so that the visitor sees the
    // bare file name.
    if (loaded == 0 && g_pSceneRecord && ChildCount(g_pSceneRecord) == framesBefore)
        ShowError("Nothing of the site could be loaded.\n%s", firstFailure);
    // True here means that the walk ended without a failed call, not that a sky exists;
    // g_pSkyFrame may still be null.
    if (!g_pSceneRecord || !FindSkyFrame(g_pSceneRecord)) return false;
    if (g_pLandFrame) {
        // The walk above runs InitCullingBox on the records it enters, so the land's own box is
        // set after it.
        g_pLandFrame->SetBox(&g_zeroBox);
        g_pLandFrame->SetBoxEnable(TRUE);
    }
    if (REPORT_FAILED(g_pScene->SetSortMode(D3DRMSORT_FRONTTOBACK))) return false;
    if (REPORT_FAILED(g_pD3DRM->CreateLightRGB(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f, &g_pAmbientLight))) return false;
    if (REPORT_FAILED(g_pD3DRM->CreateLightRGB(D3DRMLIGHT_DIRECTIONAL, 0.8f, 0.8f, 0.8f, &g_pDirectionalLight))) return false;
    // The directional light is created but not added to the scene here, since it lights the scene
    // pass only.
    if (REPORT_FAILED(g_pScene->AddLight(g_pAmbientLight))) return false;
    if (REPORT_FAILED(g_pD3DRM->CreateFrame(g_pCamera, &g_pLightFrame))) return false;
    // RotateFrame reports its own failures.
    if (!RotateFrame(g_pLightFrame, g_pLightFrame, 1.0f, 0.0f, 0.0f, 3.1415927f * 0.33333334f, 1.0f)) return false;
    if (REPORT_FAILED(g_pBody->SetBox(&g_zeroBox))) return false;
    if (REPORT_FAILED(g_pBody->SetBoxEnable(TRUE))) return false;
    for (int i = 0; i < MAX_FIGURES; i++) g_pD3DRM->CreateFrame(g_pScene, &g_apFigureFrames[i]);
    for (int i = 0; i < FIGURE_SPRITES; i++) {
        char name[32];
        // Slot 0 gives Zerin01.bmp and slot 7 Zerin08.bmp. A sprite that does not load leaves its
        // slot null and does not fail the assembly.
        snprintf(name, sizeof(name), "Nguoi\\Zerin%02d.bmp", i + 1);
        LoadFigureSprite(name, i, 1.0f);
    }
    return true;
}

// Walks the records depth first, giving each one entered its culling box. The sky's own subtree is
// not entered, and the search goes on after a match. False means a failed call somewhere below,
// which ends the whole walk.
bool FindSkyFrame(CFrame* record) {
    DWORD n = ChildCount(record);
    InitCullingBox(record);
    for (DWORD i = 0; i < n; i++) {
        CFrame* child = nullptr;
        if (!ChildRecord(record, i, &child) || !child) continue;
        char name[101] = "";
        // The size passed is one less than the buffer, so the terminator written below at index
        // 100 stays inside it.
        DWORD size = 100;
        HRESULT hr = child->frame->GetName(&size, name);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        name[100] = '\0';
        // Upper case makes the comparison ignore case. The cast to unsigned char keeps toupper
        // defined for bytes above 127.
        for (char* c = name; *c; c++) *c = (char)toupper((unsigned char)*c);
        if (strcmp(name, "BAUTROI") == 0) {
            g_pSkyFrame = child->frame;
            if (REPORT_FAILED(g_pSkyFrame->SetBox(&g_zeroBox))) return false;
            if (REPORT_FAILED(g_pSkyFrame->SetBoxEnable(TRUE))) return false;
        } else if (!FindSkyFrame(child)) {
            return false;
        }
    }
    return true;
}

// The slot must lie in 0 to FIGURE_SPRITES - 1. The array keeps the reference from LoadTexture
// until ReleaseScene gives it back. White is the transparent colour, and a size of 1 makes a decal
// 0.5 wide and 1 high.
void LoadFigureSprite(const char* pszFile, int slot, float size) {
    IDirect3DRMTexture3* texture = nullptr;
    if (FAILED(g_pD3DRM->LoadTexture(pszFile, &texture)) || !texture) return;
    texture->SetDecalTransparency(TRUE);
    texture->SetDecalTransparentColor(0xFFFFFF);
    texture->SetDecalScale(TRUE);
    texture->SetDecalSize(size * 0.5f, size);
    texture->SetDecalOrigin(64, 0);
    g_apFigureSprites[slot] = texture;
}

// Each pointer is cleared after its release, so a second call finds nothing to do, and a call
// after a partial AssembleScene releases just what was made.
void ReleaseScene() {
    for (IDirect3DRMTexture3*& sprite : g_apFigureSprites)
        if (sprite) {
            sprite->Release();
            sprite = nullptr;
        }
    for (IDirect3DRMFrame3*& figure : g_apFigureFrames)
        if (figure) {
            figure->Release();
            figure = nullptr;
        }
    if (g_pLightFrame) {
        g_pLightFrame->Release();
        g_pLightFrame = nullptr;
    }
    if (g_pDirectionalLight) {
        g_pDirectionalLight->Release();
        g_pDirectionalLight = nullptr;
    }
    if (g_pAmbientLight) {
        g_pAmbientLight->Release();
        g_pAmbientLight = nullptr;
    }
    // The sky and land frames belong to their records and the scene graph.
    g_pSkyFrame = nullptr;
    g_pLandFrame = nullptr;
}
