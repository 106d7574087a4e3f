// The display and the frame: the start-up of display and scene
// (SetUpDisplay), which makes the retained-mode objects and the screen
// metrics of Globals.h, the run-time changes of mode, driver, smoothing and
// view size, and the rendering of one frame with its statistics and map
// overlay.
#pragma once

#include "DXLib/DeviceLayer.h"
#include "Globals.h"
#include "platform/d3drm/d3drm.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win/win.h"

// The render quality of meshes and of the device (always flat, lit, solid).
extern D3DRMRENDERQUALITY g_meshQuality;
// The statistics and map overlay (Tab).
extern bool g_bShowStatistics;
// "map\map.bmp" scaled to the screen, white transparent.
extern LPDIRECTDRAWSURFACE g_pMapImage;
extern int g_nMapWidth;
extern int g_nMapHeight;

enum { MODE_NEXT = 1, MODE_PREVIOUS = -1 };

bool SetUpDisplay(HINSTANCE hInstance, int nCmdShow, HWND hWnd);
HRESULT ApplyRenderSettings();
bool ApplyViewSize();
bool LoadMapImage();
void ChangeDisplayMode(int direction);
void ChangeDriver(int direction);
HRESULT ToggleSmoothing();
void ScaleView(float factor);
// Whether a driver change in that direction is allowed from index current
// among count drivers (previous: above 0; next: below 4 with one above it).
bool CanChangeDriver(int current, int count, int direction);

// Where the last frame's time went, in performance-counter ticks; read by
// the frame benchmark. Passes that did not run count 0.
struct FrameTimings {
    LONGLONG prepare;    // lost surfaces, camera, frame records, clear
    LONGLONG scenePass;
    LONGLONG skyPass;
    LONGLONG landPass;
    LONGLONG statistics; // the statistics and map overlay
    LONGLONG chat;       // the chat overlay
    LONGLONG present;
    LONGLONG total;
};
extern FrameTimings g_frameTimings;

// One frame: false when a retained-mode call failed or the application is
// not active.
bool RenderFrame();
void ApplyFog(IDirect3DRMFrame3* frame);
bool DrawStatistics(const D3DVECTOR& position, const D3DVECTOR& direction, const D3DVECTOR& up);
// The map overlay's point for a world position (x, z).
POINT WorldToMap(float x, float z);

// Shut-down step 4: the device layer torn down (desktop mode back), then the
// scene root and the retained-mode object released.
void TearDownDisplay();
