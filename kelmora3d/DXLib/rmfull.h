// The retained mode on top of the device layer: the display configuration
// read from WIN.INI, the callbacks that make and release the retained-mode
// device and its viewport whenever the device layer makes its surfaces, and
// the render-state helpers they share with the display set-up.
#pragma once

#include "DXLib/DeviceLayer.h"
#include "platform/d3drm/d3drm.h"

// The profile value as read ("Auto" when absent).
extern char g_szDisplayMode[100];
// Dither and bilinear filtering; equal after start-up.
extern bool g_bDither;
extern bool g_bBilinear;

// Reads "DisplayMode" of section "Kelmora3D" and fills g_dlConfig: the
// maximum mode and the wanted driver. True when the value asks for
// smoothing ("Good" or "Max").
bool ReadDisplayConfig();

// The device layer's callbacks.
BOOL CreateDeviceAndViewport(int width, int height, LPVOID context);
BOOL DestroyDeviceAndViewport(LPVOID context);

// 2 in full screen with the back buffer in video memory, else 1.
DWORD WantedBufferCount();
// Device and default texture shades for the screen depth; the code of the
// first failing call, else 0.
HRESULT SetShadesForDepth(int depth);
