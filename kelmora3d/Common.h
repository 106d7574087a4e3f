// The display and the frame: the retained-mode objects every module shares,
// the screen metrics, the start-up of display and scene (SetUpDisplay), the
// run-time changes of mode, driver, smoothing and view size, and the
// rendering of one frame with its statistics and map overlay.
#pragma once

#include "DXLib/DeviceLayer.h"
#include "platform/d3drm/d3drm.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win/win.h"

// The scene scale: model files are authored twenty times larger.
constexpr float kUnit = 0.05f;

// Retained-mode objects, made by SetUpDisplay.
extern LPDIRECT3DRM3 g_pD3DRM;
extern IDirect3DRMFrame3* g_pScene;   // the scene root
extern IDirect3DRMFrame3* g_pBody;    // the visitor's eye point and heading, turned about y only
extern IDirect3DRMFrame3* g_pCamera;  // child of the body at its origin: pitch and sway
extern LPDIRECT3DRMDEVICE3 g_pDevice;
extern LPDIRECT3DRMVIEWPORT2 g_pViewport;

// The current display mode and the interface scale (laid out for 640x480).
extern int g_nScreenWidth;
extern int g_nScreenHeight;
extern int g_nScreenDepth;
extern float g_fUiScaleX;
extern float g_fUiScaleY;
// The fraction of the screen the 3D view covers in each direction, at most 1.
extern float g_fViewScale;
// The viewport's front distance and projection plane, for turning a screen
// point into a ray: plane units per pixel (y negative: screen y grows down).
extern float g_fFrontPlane;
extern float g_fPlaneLeft, g_fPlaneRight, g_fPlaneBottom, g_fPlaneTop;
extern float g_fPlanePerPixelX;
extern float g_fPlanePerPixelY;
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
