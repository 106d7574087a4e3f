// The program-wide state declared in Globals.h, the navigation state of
// NavState.h and the information text of Loadxdb.h, in one place, apart from the modules that write them, so that
// every module (and its tests) links against the same definitions.
#include "Globals.h"

#include "LoadDBFile/Loadxdb.h"
#include "NavState.h"

char g_szAppDir[MAX_PATH] = "";
HINSTANCE g_hInstance = nullptr;
bool g_bMultiUser = false;
bool g_bQuit = false;
bool g_bSceneReady = false;
CWinMain* g_pMainWnd = nullptr;
CCursor* g_pArrowCursor = nullptr;
CCursor* g_pInfoCursor = nullptr;
HCURSOR g_hArrowCursor = nullptr;
float g_fFramesPerSecond = 0.0f;

LPDIRECT3DRM3 g_pD3DRM = nullptr;
IDirect3DRMFrame3* g_pScene = nullptr;
IDirect3DRMFrame3* g_pBody = nullptr;
IDirect3DRMFrame3* g_pCamera = nullptr;
IDirect3DRMFrame3* g_pLightFrame = nullptr;
IDirect3DRMFrame3* g_pSkyFrame = nullptr;
IDirect3DRMFrame3* g_pLandFrame = nullptr;
LPDIRECT3DRMDEVICE3 g_pDevice = nullptr;
LPDIRECT3DRMVIEWPORT2 g_pViewport = nullptr;

int g_nScreenWidth = 640;
int g_nScreenHeight = 480;
int g_nScreenDepth = 16;
float g_fUiScaleX = 1.0f;
float g_fUiScaleY = 1.0f;
float g_fViewScale = 1.0f;
float g_fFrontPlane = 0.0f;
float g_fPlaneLeft = 0.0f, g_fPlaneRight = 0.0f, g_fPlaneBottom = 0.0f, g_fPlaneTop = 0.0f;
float g_fPlanePerPixelX = 0.0f;
float g_fPlanePerPixelY = 0.0f;

NavState g_nav = kNavStart;
char g_infoText[INFO_TEXT_SIZE] = "";
