// The program-wide state declared in HFrame.h, and the frame-rate count,
// kept apart from the application object so that the modules (and their
// tests) can link without it.
#include "HFrame.h"

char g_szAppDir[MAX_PATH] = "";
HINSTANCE g_hInstance = nullptr;
bool g_bMultiUser = false;
bool g_bQuit = false;
bool g_bSceneReady = false;
CWinMain* g_pMainWnd = nullptr;
HCURSOR g_hArrowCursor = nullptr;
float g_fFramesPerSecond = 0.0f;

namespace {
int g_nFrameCount = 0;         // 0..29
DWORD g_dwFrameGroupStart = 0; // tick at which the current group of 30 began
}  // namespace

void StartFrameGroup(DWORD now) {
    if (g_nFrameCount == 0) g_dwFrameGroupStart = now;
}

void CountFrame(DWORD now) {
    if (++g_nFrameCount < 30) return;
    // Thirty frames inside one millisecond tick measure as one millisecond,
    // so the rate stays finite.
    DWORD elapsed = now - g_dwFrameGroupStart;
    if (elapsed == 0) elapsed = 1;
    g_fFramesPerSecond = 30000.0f / static_cast<float>(elapsed);
    g_dwFrameGroupStart = now;
    g_nFrameCount = 0;
}
