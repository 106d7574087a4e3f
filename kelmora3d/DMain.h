// Scene assembly: the site's model files loaded under the scene root, the
// sky found, the lights and the light frame that travels with the camera,
// and the frames and sprites that show other visitors of a shared visit.
// AssembleScene is called once by the display set-up, after the scene root,
// body, camera, splash and g_pSceneRecord exist and before the device.
#pragma once

#include "Globals.h"
#include "platform/d3drm/d3drm.h"

class CFrame;

#define MAX_FIGURES 10
#define FIGURE_SPRITES 8

extern IDirect3DRMLight* g_pAmbientLight;      // (0.3, 0.3, 0.3), on the scene root
extern IDirect3DRMLight* g_pDirectionalLight;  // (0.8, 0.8, 0.8), added for the scene pass only
// Visitor number i of a shared visit uses entry i - 1.
extern IDirect3DRMFrame3* g_apFigureFrames[MAX_FIGURES];
// "Nguoi\Zerin01.bmp" .. "Nguoi\Zerin08.bmp" as decals; null when missing.
extern IDirect3DRMTexture3* g_apFigureSprites[FIGURE_SPRITES];

bool AssembleScene();
bool FindSkyFrame(CFrame* record);
void LoadFigureSprite(const char* pszFile, int slot, float size);
// Releases what AssembleScene made (lights, light frame, figures, sprites).
void ReleaseScene();
