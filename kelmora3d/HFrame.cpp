// Start-up, the main loop and shut-down of the walkthrough. The whole visit
// runs inside CVisitApp::InitInstance; when it returns the process ends.
#include "HFrame.h"

#include <cstring>

#include "CCursor/CCursor.h"
#include "CFrame/CFrame.h"
#include "Common.h"
#include "DInput.h"
#include "DMain.h"
#include "DSound/DxSound.h"
#include "PosVal.h"
#include "ErrorLog.h"
#include "Mfc/CWinMain.h"
#include "Session/Chat.h"
#include "Session/Messages.h"
#include "Session/Session.h"
#include "Music/Music.h"
#include "WavInfo/CWaveInfo.h"
#include "platform/gdi/gdi.h"
#include "platform/win/win.h"

CVisitApp theApp;

namespace {

DWORD g_dwLastMusicCheck = 0;
// The shared visit's session, open from start-up to shut-down.
SessionInfo g_session = {};

// The frame-rate count: groups of 30 frames.
int g_nFrameCount = 0;         // 0..29
DWORD g_dwFrameGroupStart = 0; // tick at which the current group of 30 began

// Opens a group of 30 when the count is 0; before a frame is drawn.
void StartFrameGroup(DWORD now) {
    if (g_nFrameCount == 0) g_dwFrameGroupStart = now;
}

// After a frame: the thirtieth sets the rate of its group.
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

// Step 4 of start-up: the executable's folder becomes the current directory
// and, without its trailing backslash, g_szAppDir.
void EnterProgramFolder() {
    char path[MAX_PATH];
    DWORD n = GetModuleFileName(nullptr, path, sizeof path);
    if (n == 0 || n >= sizeof path) return;
    char* lastSlash = std::strrchr(path, '\\');
    if (!lastSlash) return;
    lastSlash[1] = 0;
    SetCurrentDirectory(path);
    lastSlash[0] = 0;
    lstrcpyn(g_szAppDir, path, MAX_PATH);
}

// A frame is due only while the scene is ready and the device can draw:
// not minimised, not paused, and active unless it runs in a window.
bool FrameIsDue() {
    return g_bSceneReady && g_dl.bRenderingIsOK && !g_dl.bMinimized && !IsIconic(g_dl.hwnd) && !g_dl.bPaused &&
           (g_dl.bAppActive || !g_dl.bFullscreen);
}

void RunMainLoop() {
    MSG msg;
    while (!g_bQuit) {
        if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
            continue;
        }
        if (!FrameIsDue()) continue;
        Navigate();
        if (g_bMultiUser) {
            SendOwnPose(&g_session);
            UpdateFigures();
            if (g_bSendPending) {
                SendChatLine(&g_session);
                g_bSendPending = false;
            }
        }
        StartFrameGroup(GetTickCount());
        RenderFrame();
        CountFrame(GetTickCount());
        DWORD now = GetTickCount();
        if (now - g_dwLastMusicCheck > 1000) {
            MusicTick();
            g_dwLastMusicCheck = now;
        }
        g_waveInfo.Update();
    }
}

// Shut-down step 3: the scene's objects, input and sound.
void ReleaseSceneAndDevices() {
    g_bSceneReady = false;
    if (g_pSceneRecord) {
        DestroyRecordTree(g_pSceneRecord);
        g_pSceneRecord = nullptr;
    }
    ReleaseScene();  // the lights, the light frame and the figures of the scene assembly
    if (g_pMapImage) {
        g_pMapImage->Release();
        g_pMapImage = nullptr;
    }
    if (g_pBody) {
        g_pBody->Release();
        g_pBody = nullptr;
    }
    if (g_pCamera) {
        g_pCamera->Release();
        g_pCamera = nullptr;
    }
    ReleaseProbeCaches();  // the cached picks hold scene objects
    ReleaseInput();
    ReleaseSound();
}

void ShutDown() {
    if (g_bMultiUser) {
        CloseSession(&g_session);
        CoUninitialize();
    }
    delete g_pArrowCursor;
    delete g_pInfoCursor;
    g_pArrowCursor = g_pInfoCursor = nullptr;
    ReleaseSceneAndDevices();
    TearDownDisplay();
    ShutdownMusic();
    if (g_pMainWnd) {
        g_pMainWnd->DestroyWindow();
        delete g_pMainWnd;
        g_pMainWnd = nullptr;
    }
    SetCurrentDirectory(g_szAppDir);
    RemoveFontResource("Glancer.fon");
    CloseErrorLog();
}

// A start-up that fails after the session opened still leaves it, so that
// the others hear of it and the receive thread ends before the process.
void LeaveSessionEarly() {
    if (!g_bMultiUser) return;
    CloseSession(&g_session);
    CoUninitialize();
}

}  // namespace

BOOL CVisitApp::InitInstance() {
    g_hInstance = m_hInstance;
    g_bMultiUser = m_lpCmdLine && std::strcmp(m_lpCmdLine, "/m") == 0;
    if (g_bMultiUser) {
        // A shared visit opens its session before anything else; without
        // one the run ends here, before any window, font or log exists.
        HRESULT hr = CoInitialize(nullptr);
        if (SUCCEEDED(hr)) hr = OpenSession(g_hInstance, &g_session);
        if (FAILED(hr)) {
            CloseSession(&g_session);
            CoUninitialize();
            return FALSE;
        }
    }

    EnterProgramFolder();
    AddFontResource("Glancer.fon");
    OpenErrorLog();

    LPCSTR windowClass = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
    g_pMainWnd = new CWinMain;
    if (!g_pMainWnd->CreateEx(WS_EX_TOPMOST, windowClass, "Kelmora3D", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                              nullptr)) {
        ShowError("Cannot initialize application, exit...");
        delete g_pMainWnd;
        g_pMainWnd = nullptr;
        RemoveFontResource("Glancer.fon");
        CloseErrorLog();
        LeaveSessionEarly();
        return FALSE;
    }
    g_pMainWnd->ShowWindow(SW_SHOW);

    if (!SetUpDisplay(g_hInstance, m_nCmdShow, g_pMainWnd->m_hWnd)) {
        ShowError("Cannot initialize application, exit...");
        RemoveFontResource("Glancer.fon");
        CloseErrorLog();
        LeaveSessionEarly();
        return FALSE;
    }

    InitMusic();
    FollowGround();
    ApplyViewSize();
    RestartFrameClock();
    g_nFrameCount = 0;
    g_pMainWnd->SetFocus();
    g_pArrowCursor = new CCursor("ConChuot.bmp", 16, 16);
    g_pInfoCursor = new CCursor("GetInfo.bmp", 7, 1);
    g_hArrowCursor = ::LoadCursor(nullptr, IDC_ARROW);
    RegisterInfoProbe();
    SetSong("hanoipho.mid", 0);
    SetSong("VNQht.mid", 1);
    g_dwLastMusicCheck = 0;
    g_bChatActive = false;
    g_bSendPending = false;
    ResetChatLog(GetTickCount());
    RegisterChatProbe();

    RunMainLoop();
    ShutDown();
    return TRUE;
}
