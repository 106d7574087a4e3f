// The device layer under retained mode: it finds the DirectDraw devices, the
// display modes and the Direct3D drivers, owns the DirectDraw object and the
// front, back and z-buffer surfaces, switches to full screen with a flipping
// chain, restores lost surfaces, presents the back buffer and follows the
// window's activation and size. The retained-mode device itself is made and
// released by the program through the two callbacks given to DL_Create.
//
// Use: DL_Reset, DL_EnumDDDevices, DL_Create (in the window), DL_FullScreen;
// every frame DL_CheckForLostSurfaces and DL_ShowBackBuffer; every window
// message through DL_WindowProc first; DL_Destroy at the end, which gives the
// display back the mode it had before.
//
// Failures leave a text in DL_LastError for the program to show.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/ddraw/ddraw.h"
#include "platform/win/win.h"

#define DL_MAX_DDDEVICES 3
#define DL_MAX_DRIVERS 5
#define DL_MAX_MODES 50

// The widest and tallest mode the layer keeps.
#define DL_MAX_MODE_WIDTH 1024
#define DL_MAX_MODE_HEIGHT 768

struct DLDDDevice {
    char szDescription[100];
    GUID guid;
    BOOL bHasGuid;  // its own identifier and 3D hardware; otherwise the primary display
};

struct DLDriver {
    char szName[40];
    char szAbout[80];
    GUID guid;
    BOOL bIsHardware;
    D3DCOLORMODEL colorModel;
    DWORD dwRenderDepths;  // DDBD_*
};

struct DLMode {
    int w, h, bpp;
    BOOL bThisDriverCanDo;  // the current driver renders at this depth
};

struct DLInfo {
    int nDDDevices;
    DLDDDevice ddDevices[DL_MAX_DDDEVICES];
    int nCurrentDDDevice;

    int nDrivers;
    DLDriver drivers[DL_MAX_DRIVERS];
    int nCurrentDriver;

    int nModes;
    DLMode modes[DL_MAX_MODES];
    int nCurrentMode;

    BOOL bFullscreen;
    BOOL bAppActive;
    BOOL bPaused;
    BOOL bMinimized;
    BOOL bRenderingIsOK;
    BOOL bBackBufferInVideo;

    HWND hwnd;
    LPDIRECTDRAW lpDD;
    LPDIRECT3D lpD3D;
    LPDIRECT3DDEVICE lpD3DDevice;
    LPDIRECTDRAWSURFACE lpFrontBuffer;
    LPDIRECTDRAWSURFACE lpBackBuffer;
    LPDIRECTDRAWSURFACE lpZBuffer;
    LPDIRECTDRAWPALETTE lpPalette;
    int nWindowWidth, nWindowHeight;  // the back buffer's size in a window
};

extern DLInfo g_dl;

// The mode choice of the first full-screen switch and the driver named for
// the first driver choice (empty: none). Filled by the program before DL_Create.
struct DLConfig {
    int nMaxWidth, nMaxHeight, nMaxDepth;
    char szWantedDriver[40];
};
extern DLConfig g_dlConfig;

// The program's half of the device: made after the layer's Direct3D device
// exists (width and height of the target), released before the surfaces go.
using DLCreateCallback = BOOL (*)(int width, int height, LPVOID context);
using DLDestroyCallback = BOOL (*)(LPVOID context);

void DL_Reset();
BOOL DL_EnumDDDevices();
BOOL DL_Create(HWND hwnd, DWORD flags, int nDDDevice, DLCreateCallback onCreate, DLDestroyCallback onDestroy,
               LPVOID context);
// Full screen in mode nMode (an index of g_dl.modes) with the current driver.
BOOL DL_FullScreen(int nMode);
// Switches to driver nDriver, re-verifying the mode, and recreates the device.
BOOL DL_ChangeDriver(int nDriver);
// Restores any lost surface and then clears the buffers; false when one
// cannot be restored (the frame is to be skipped).
BOOL DL_CheckForLostSurfaces();
// Flip in full screen, a blit to the window otherwise.
BOOL DL_ShowBackBuffer();
BOOL DL_ClearBuffers();
// Sees every window message first. *handled tells whether the message is
// dealt with, and *result its result; false when the hook itself failed.
BOOL DL_WindowProc(BOOL* handled, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
// Releases the device, the surfaces and DirectDraw, restoring the desktop mode.
BOOL DL_Destroy();
const char* DL_LastError();

// The choices, kept apart so that they can be checked on any list.
DWORD DL_BppToDDBD(int bpp);
// Depth, then width, then height, each descending.
void DL_SortModes(DLMode* modes, int count);
// The first mode within the maximum, replaced by a later one only when none
// of its values is smaller; the first mode when none fits; -1 for no modes.
int DL_ChooseMode(const DLMode* modes, int count, int maxWidth, int maxHeight, int maxDepth);
// The driver rule for the render depths: the first able driver, hardware
// over software, then mono lighting over not; a configured name (cleared
// here) wins over both. -1 when no driver renders at any of the depths.
int DL_ChooseDriver(const DLDriver* drivers, int count, DWORD depths, char* wantedName);
