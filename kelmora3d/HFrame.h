// The walkthrough's start-up, main loop and shut-down, and the program-wide
// state that every module reads: the program folder, the quit and ready
// flags, the main window and the frame rate.
#pragma once

#include "platform/mfc/mfc.h"

class CWinMain;

// The program folder without a trailing backslash; also the current
// directory, and the root of every data path.
extern char g_szAppDir[MAX_PATH];
extern HINSTANCE g_hInstance;
// Started with exactly "/m": a shared visit.
extern bool g_bMultiUser;
// Set by the main window's destruction and the taskbar's exit; the main
// loop ends when it is set.
extern bool g_bQuit;
// True while 3D frames may be drawn.
extern bool g_bSceneReady;
extern CWinMain* g_pMainWnd;
// The system arrow, the desk's pointer.
extern HCURSOR g_hArrowCursor;
// Frames per second, averaged over groups of 30 frames.
extern float g_fFramesPerSecond;

// The frame-rate count of the main loop: StartFrameGroup before a frame is
// drawn (it opens a group of 30 when the count is 0), CountFrame after it.
void StartFrameGroup(DWORD now);
void CountFrame(DWORD now);

// The application object: the whole visit runs inside InitInstance.
class CVisitApp : public CWinApp {
public:
    BOOL InitInstance() override;
};
