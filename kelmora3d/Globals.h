// The walkthrough's program-wide state: the program folder and flags of the
// start-up, the retained-mode objects and frames every module works on, and
// the screen metrics of the display. Defined in Globals.cpp; each variable
// names the module that writes it, everyone else only reads it.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/win/types.h"

class CCursor;
class CWinMain;

// The scene scale: model files are authored twenty times larger, and every
// walking distance is built from it.
constexpr float kUnit = 0.05f;

// --- start-up (HFrame) ---------------------------------------------------
// The program folder without a trailing backslash; also the current
// directory, and the root of every data path.
extern char g_szAppDir[MAX_PATH];
extern HINSTANCE g_hInstance;
// Started with exactly "/m": a shared visit.
extern bool g_bMultiUser;
// Set by the main window's destruction and the taskbar's exit (cleared by
// the scene assembly); the main loop ends when it is set.
extern bool g_bQuit;
// True while 3D frames may be drawn: set by the display set-up, cleared by
// the information desk while it is open.
extern bool g_bSceneReady;
extern CWinMain* g_pMainWnd;
// The drawn pointers of the look mode: the arrow ("ConChuot.bmp") and the
// hand shown over objects with information ("GetInfo.bmp"). Made after the
// display set-up, deleted after the main loop; null outside that time.
extern CCursor* g_pArrowCursor;
extern CCursor* g_pInfoCursor;
// The system arrow, for the information desk.
extern HCURSOR g_hArrowCursor;
// Frames per second, averaged over groups of 30 frames by the main loop.
extern float g_fFramesPerSecond;

// --- retained-mode objects (Common's display set-up, DMain's assembly) ---
extern LPDIRECT3DRM3 g_pD3DRM;
extern IDirect3DRMFrame3* g_pScene;       // the scene root
extern IDirect3DRMFrame3* g_pBody;        // the visitor's eye point and heading, turned about y only
extern IDirect3DRMFrame3* g_pCamera;      // child of the body at its origin: pitch and sway
extern IDirect3DRMFrame3* g_pLightFrame;  // child of the camera, turned pi/3 about x
extern IDirect3DRMFrame3* g_pSkyFrame;    // the frame named "BAUTROI", or null
extern IDirect3DRMFrame3* g_pLandFrame;   // the top frame of "Lands.x", or null
extern LPDIRECT3DRMDEVICE3 g_pDevice;
extern LPDIRECT3DRMVIEWPORT2 g_pViewport;

// --- screen metrics (Common's display set-up and run-time changes) --------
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
