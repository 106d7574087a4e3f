// The device layer: enumeration, the mode and driver choices, the window and
// full-screen surfaces, lost-surface restore, present and the message hook.
// See DeviceLayer.h for the order of use.
#include "DXLib/DeviceLayer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

// Builds and tears down a DirectDraw and Direct3D display around one shared record, g_dl, which
// keeps the choices as indices into fixed arrays. The enumeration callbacks fill the arrays,
// DL_Create sorts them and chooses, and VerifyDriverAndMode then makes driver and mode agree.
// Creation runs in a fixed order: front buffer, back buffer, Z-buffer, a palette for an 8-bit
// full-screen mode, the Direct3D device and last the program's callback. ReleaseSurfaces undoes
// this starting from the device. bRenderingIsOK is raised last, so presenting is refused while the
// set is half built.
DLInfo g_dl;
DLConfig g_dlConfig;

namespace {

// Success does not empty this buffer, DL_Reset does, so the text found here may belong to an
// earlier call.
char g_szLastError[512] = "";
DLCreateCallback g_pfnCreate = nullptr;
DLDestroyCallback g_pfnDestroy = nullptr;
LPVOID g_pCallbackContext = nullptr;
bool g_bDeviceMade = false;  // the program's callback has made its device

const char kNoVideoMemory[] =
    "There was not enough video memory to create the rendering surface.\nPlease restart the program and try "
    "another fullscreen mode with less resolution or lower bit depth.";
const char kNoZBufferMemory[] =
    "There was not enough video memory to create the Z-buffer surface.\nPlease restart the program and try "
    "another fullscreen mode with less resolution or lower bit depth.";

void SetLayerError(const char* format, ...) __attribute__((format(printf, 1, 2)));
// vsnprintf cuts the text at 511 characters and still ends it with a zero. Texts picked at run
// time go through "%s" so that they are not read as a format.
void SetLayerError(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_szLastError, sizeof g_szLastError, format, args);
    va_end(args);
}

// The pointer is taken by reference and nulled, so a second release does nothing. ReleaseSurfaces
// relies on this, since it runs on partly built sets and sometimes twice in a row.
template <typename T>
void ReleaseAndClear(T*& p) {
    if (p) {
        p->Release();
        p = nullptr;
    }
}

// A device takes a slot even without 3D hardware. It is then entered as "Primary Device" with
// bHasGuid FALSE, and DL_Create opens the primary display for it by passing a null identifier.
BOOL DDEnumCallback(GUID* guid, LPSTR description, LPSTR, LPVOID) {
    if (g_dl.nDDDevices >= DL_MAX_DDDEVICES) return FALSE;
    DLDDDevice& d = g_dl.ddDevices[g_dl.nDDDevices];
    std::memset(&d, 0, sizeof d);
    bool has3D = false;
    if (guid) {
        LPDIRECTDRAW dd = nullptr;
        // The capabilities can be read only from a live object, so one is created for the query
        // and released before enumeration goes on.
        if (SUCCEEDED(DirectDrawCreate(guid, &dd, nullptr))) {
            DDCAPS hal{}, hel{};
            // DirectDraw checks dwSize, so both structures need it set before GetCaps.
            hal.dwSize = hel.dwSize = sizeof(DDCAPS);
            if (SUCCEEDED(dd->GetCaps(&hal, &hel))) has3D = (hal.dwCaps & DDCAPS_3D) != 0;
            dd->Release();
        }
    }
    if (guid && has3D) {
        lstrcpyn(d.szDescription, description ? description : "", sizeof d.szDescription);
        d.guid = *guid;
        d.bHasGuid = TRUE;
    } else {
        lstrcpyn(d.szDescription, "Primary Device", sizeof d.szDescription);
    }
    ++g_dl.nDDDevices;
    // Returning FALSE ends the enumeration once the last slot is filled.
    return g_dl.nDDDevices < DL_MAX_DDDEVICES;
}

HRESULT ModeEnumCallback(LPDDSURFACEDESC desc, LPVOID) {
    if (!desc) return DDENUMRET_OK;
    // Oversized modes are dropped before the capacity test, so they neither use up a slot nor stop
    // the enumeration.
    if (desc->dwWidth > DL_MAX_MODE_WIDTH || desc->dwHeight > DL_MAX_MODE_HEIGHT) return DDENUMRET_OK;
    if (g_dl.nModes >= DL_MAX_MODES) return DDENUMRET_CANCEL;
    DLMode& m = g_dl.modes[g_dl.nModes++];
    m.w = int(desc->dwWidth);
    m.h = int(desc->dwHeight);
    m.bpp = int(desc->ddpfPixelFormat.dwRGBBitCount);
    // The real value depends on the driver and is filled in by MarkModesForDriver.
    m.bThisDriverCanDo = FALSE;
    return DDENUMRET_OK;
}

HRESULT DriverEnumCallback(GUID* guid, LPSTR description, LPSTR name, LPD3DDEVICEDESC hal, LPD3DDEVICEDESC hel,
                           LPVOID) {
    if (!guid || !hal || !hel) return D3DENUMRET_OK;
    if (g_dl.nDrivers >= DL_MAX_DRIVERS) return D3DENUMRET_CANCEL;
    DLDriver& d = g_dl.drivers[g_dl.nDrivers++];
    std::memset(&d, 0, sizeof d);
    lstrcpyn(d.szName, name ? name : "", sizeof d.szName);
    lstrcpyn(d.szAbout, description ? description : "", sizeof d.szAbout);
    d.guid = *guid;
    // A hardware description without a colour model means the driver is emulated in software. The
    // flag then picks which of the two descriptions supplies the colour model and the render
    // depths.
    d.bIsHardware = hal->dcmColorModel != 0;
    const D3DDEVICEDESC& abilities = d.bIsHardware ? *hal : *hel;
    d.colorModel = abilities.dcmColorModel;
    d.dwRenderDepths = abilities.dwDeviceRenderBitDepth;
    return g_dl.nDrivers < DL_MAX_DRIVERS ? D3DENUMRET_OK : D3DENUMRET_CANCEL;
}

// Must run again whenever nCurrentDriver changes, because the flags describe that driver alone.
// With no driver chosen the mask is 0 and no mode is marked. A driver with DDBD_16 alone marks the
// 16-bit modes and clears the 8-bit ones.
void MarkModesForDriver() {
    DWORD depths = g_dl.nCurrentDriver >= 0 ? g_dl.drivers[g_dl.nCurrentDriver].dwRenderDepths : 0;
    for (int i = 0; i < g_dl.nModes; ++i)
        g_dl.modes[i].bThisDriverCanDo = (DL_BppToDDBD(g_dl.modes[i].bpp) & depths) != 0;
}

// The driver against the mode: a mode the driver cannot render in is swapped
// for one it can (the same size first), and when it renders in none another
// driver is taken.
BOOL VerifyDriverAndMode() {
    // Each driver gets one turn, starting with the current one: with three drivers and number 1
    // current, the order is 1, 2, 0. With no drivers the loop is not entered, so the modulo below
    // never divides by zero.
    for (int attempt = 0; attempt < g_dl.nDrivers; ++attempt) {
        MarkModesForDriver();
        if (g_dl.nCurrentMode >= 0 && g_dl.modes[g_dl.nCurrentMode].bThisDriverCanDo) return TRUE;
        int sameSize = -1, any = -1;
        for (int i = 0; i < g_dl.nModes; ++i) {
            if (!g_dl.modes[i].bThisDriverCanDo) continue;
            // The modes are sorted by then, so the first one found is the deepest, and the largest
            // at that depth.
            if (any < 0) any = i;
            if (sameSize < 0 && g_dl.nCurrentMode >= 0 && g_dl.modes[i].w == g_dl.modes[g_dl.nCurrentMode].w &&
                g_dl.modes[i].h == g_dl.modes[g_dl.nCurrentMode].h)
                sameSize = i;
        }
        if (sameSize >= 0 || any >= 0) {
            // The size is kept where possible: from 640x480x8, a driver that renders only at 16
            // bits moves to 640x480x16 if the list has it. Callers must therefore read
            // nCurrentMode and nCurrentDriver again afterwards.
            g_dl.nCurrentMode = sameSize >= 0 ? sameSize : any;
            return TRUE;
        }
        g_dl.nCurrentDriver = (g_dl.nCurrentDriver + 1) % g_dl.nDrivers;
    }
    SetLayerError("No Direct3D driver can render in any of the display modes.");
    return FALSE;
}

// The program's part goes first because it was built on lpD3DDevice. The flag keeps the destroy
// callback from running when the create callback failed or was never reached.
void ReleaseDevice() {
    if (g_bDeviceMade && g_pfnDestroy) g_pfnDestroy(g_pCallbackContext);
    g_bDeviceMade = false;
    ReleaseAndClear(g_dl.lpD3DDevice);
}

// Accepts any partly built set, so the failure paths can call it at whatever step they stopped.
// Window and display mode are left as they are.
void ReleaseSurfaces() {
    ReleaseDevice();
    g_dl.bRenderingIsOK = FALSE;
    // Attaching made the back buffer hold a reference to the Z-buffer, so it is detached before
    // both are released.
    if (g_dl.lpBackBuffer && g_dl.lpZBuffer) g_dl.lpBackBuffer->DeleteAttachedSurface(0, g_dl.lpZBuffer);
    ReleaseAndClear(g_dl.lpZBuffer);
    ReleaseAndClear(g_dl.lpBackBuffer);
    ReleaseAndClear(g_dl.lpFrontBuffer);
    ReleaseAndClear(g_dl.lpPalette);
}

// The size must equal the back buffer's, which the Z-buffer is attached to. After a failed attach
// the surface stays in g_dl, where ReleaseSurfaces finds it.
BOOL CreateZBuffer(int width, int height) {
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    desc.dwWidth = DWORD(width);
    desc.dwHeight = DWORD(height);
    desc.dwZBufferBitDepth = 16;
    desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    HRESULT hr = g_dl.lpDD->CreateSurface(&desc, &g_dl.lpZBuffer, nullptr);
    if (FAILED(hr)) {
        SetLayerError("%s", hr == DDERR_OUTOFMEMORY ? kNoZBufferMemory : "CreateSurface for the Z-buffer failed.");
        return FALSE;
    }
    hr = g_dl.lpBackBuffer->AddAttachedSurface(g_dl.lpZBuffer);
    if (FAILED(hr)) {
        SetLayerError("AddAttachedSurface of the Z-buffer failed.");
        return FALSE;
    }
    return TRUE;
}

// An 8-bit mode gets a palette: black and white at the ends, a colour cube between.
BOOL CreateModePalette() {
    PALETTEENTRY entries[256];
    for (int i = 0; i < 256; ++i) {
        // The index is read as three bits red, three green and two blue, each scaled to 0..255.
        // Index 73 is 010 010 01, which gives 2*255/7 = 72 for red and green and 1*255/3 = 85 for
        // blue.
        entries[i].peRed = BYTE(((i >> 5) & 7) * 255 / 7);
        entries[i].peGreen = BYTE(((i >> 2) & 7) * 255 / 7);
        entries[i].peBlue = BYTE((i & 3) * 255 / 3);
        entries[i].peFlags = 0;
    }
    // DDPCAPS_ALLOW256 makes entries 0 and 255 definable too; without it DirectDraw keeps them for
    // black and white.
    HRESULT hr = g_dl.lpDD->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &g_dl.lpPalette, nullptr);
    if (FAILED(hr)) {
        SetLayerError("CreatePalette failed.");
        return FALSE;
    }
    g_dl.lpFrontBuffer->SetPalette(g_dl.lpPalette);
    g_dl.lpBackBuffer->SetPalette(g_dl.lpPalette);
    return TRUE;
}

// Needs a valid nCurrentDriver and a back buffer with its Z-buffer already attached, since the
// Direct3D device takes its depth buffer from the render target when it is created.
BOOL CreateDeviceOnBackBuffer() {
    const DLDriver& driver = g_dl.drivers[g_dl.nCurrentDriver];
    HRESULT hr = g_dl.lpD3D->CreateDevice(driver.guid, g_dl.lpBackBuffer, &g_dl.lpD3DDevice);
    if (FAILED(hr)) {
        SetLayerError("Create D3D device failed for the driver \"%s\".", driver.szName);
        return FALSE;
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // The callback is given the size read back from the surface, so the same code serves the
    // window and full screen.
    g_dl.lpBackBuffer->GetSurfaceDesc(&desc);
    if (g_pfnCreate && !g_pfnCreate(int(desc.dwWidth), int(desc.dwHeight), g_pCallbackContext)) {
        SetLayerError("The rendering device could not be created.");
        // g_bDeviceMade is still false here, so the destroy callback will not follow. A create
        // callback that fails has to undo its own work, as CreateDeviceAndViewport does.
        ReleaseAndClear(g_dl.lpD3DDevice);
        return FALSE;
    }
    g_bDeviceMade = true;
    return TRUE;
}

// Draws straight on the front buffer, so the text is visible without a flip while the device is
// being made. If no device context is available the text is simply left out.
void WriteWaitingText() {
    HDC dc = nullptr;
    if (FAILED(g_dl.lpFrontBuffer->GetDC(&dc))) return;
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    static const char kText[] = "Please wait for setting.........";
    TextOut(dc, 0, 0, kText, int(sizeof kText - 1));
    // The surface stays locked until its device context is given back, which would block later
    // blits and flips.
    g_dl.lpFrontBuffer->ReleaseDC(dc);
}

// The window's surfaces: the shared primary and an off-screen back buffer of
// the client area's size, which present blits to the window.
BOOL CreateWindowedBuffers() {
    HRESULT hr = g_dl.lpDD->SetCooperativeLevel(g_dl.hwnd, DDSCL_NORMAL);
    if (FAILED(hr)) {
        SetLayerError("SetCooperativeLevel to normal failed.");
        return FALSE;
    }
    RECT client{};
    GetClientRect(g_dl.hwnd, &client);
    // A client area can be empty, for instance when minimized, and a surface cannot have zero
    // size, so each side is at least 1.
    g_dl.nWindowWidth = std::max<int>(1, client.right - client.left);
    g_dl.nWindowHeight = std::max<int>(1, client.bottom - client.top);

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // No size is given for the primary surface, because it has that of the display.
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    hr = g_dl.lpDD->CreateSurface(&desc, &g_dl.lpFrontBuffer, nullptr);
    if (FAILED(hr)) {
        SetLayerError("CreateSurface for the window's front buffer failed.");
        return FALSE;
    }
    desc = {};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = DWORD(g_dl.nWindowWidth);
    desc.dwHeight = DWORD(g_dl.nWindowHeight);
    // DDSCAPS_3DDEVICE is what lets CreateDeviceOnBackBuffer use this surface as a render target.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE;
    hr = g_dl.lpDD->CreateSurface(&desc, &g_dl.lpBackBuffer, nullptr);
    if (FAILED(hr)) {
        SetLayerError("%s", hr == DDERR_OUTOFMEMORY ? kNoVideoMemory : "CreateSurface for the window's back buffer failed.");
        return FALSE;
    }
    return CreateZBuffer(g_dl.nWindowWidth, g_dl.nWindowHeight);
}

// Has to run before the device callback in full screen, because WantedBufferCount reads the flag
// there. If the capabilities cannot be read, the flag is FALSE.
void NoteBackBufferMemory() {
    DDSCAPS caps{};
    g_dl.bBackBufferInVideo = SUCCEEDED(g_dl.lpBackBuffer->GetCaps(&caps)) && (caps.dwCaps & DDSCAPS_VIDEOMEMORY);
}

}  // namespace

// The pointer leads to the shared buffer, so a caller that wants to keep the text past the next
// failure must copy it.
const char* DL_LastError() { return g_szLastError; }

// An unlisted depth such as 15 gives 0, which matches no driver's mask when the two are combined
// with &.
DWORD DL_BppToDDBD(int bpp) {
    switch (bpp) {
        case 1: return DDBD_1;
        case 2: return DDBD_2;
        case 4: return DDBD_4;
        case 8: return DDBD_8;
        case 16: return DDBD_16;
        case 24: return DDBD_24;
        case 32: return DDBD_32;
        default: return 0;
    }
}

void DL_SortModes(DLMode* modes, int count) {
    // The stable sort leaves equal modes in enumeration order. For example, 640x480x16, 800x600x8,
    // 800x600x16 becomes 800x600x16, 640x480x16, 800x600x8. Sorting moves entries, so an index
    // taken earlier no longer fits.
    std::stable_sort(modes, modes + count, [](const DLMode& a, const DLMode& b) {
        if (a.bpp != b.bpp) return a.bpp > b.bpp;
        if (a.w != b.w) return a.w > b.w;
        return a.h > b.h;
    });
}

int DL_ChooseMode(const DLMode* modes, int count, int maxWidth, int maxHeight, int maxDepth) {
    if (count <= 0) return -1;
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        const DLMode& m = modes[i];
        if (m.w > maxWidth || m.h > maxHeight || m.bpp > maxDepth) continue;
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        const DLMode& c = modes[chosen];
        // With a maximum of 640x480x16 and the list 800x600x16, 640x480x16, 640x480x8, the first
        // is skipped, the second chosen, and the third rejected for its smaller depth. An equal
        // later mode does replace the earlier one.
        if (m.w >= c.w && m.h >= c.h && m.bpp >= c.bpp) chosen = i;
    }
    return chosen >= 0 ? chosen : 0;
}

int DL_ChooseDriver(const DLDriver* drivers, int count, DWORD depths, char* wantedName) {
    int chosen = -1;
    for (int i = 0; i < count; ++i) {
        if (!(drivers[i].dwRenderDepths & depths)) continue;
        if (chosen < 0) {
            chosen = i;
            continue;
        }
        const DLDriver& c = drivers[chosen];
        const DLDriver& d = drivers[i];
        // Hardware is compared first, so mono lighting counts only between drivers of the same
        // kind. Software mono, hardware without mono, hardware with mono are taken over in turn,
        // ending at the third.
        if (d.bIsHardware && !c.bIsHardware) {
            chosen = i;
        } else if (d.bIsHardware == c.bIsHardware && (d.colorModel & D3DCOLOR_MONO) &&
                   !(c.colorModel & D3DCOLOR_MONO)) {
            chosen = i;
        }
    }
    if (chosen < 0) return -1;
    if (wantedName && wantedName[0]) {
        // A named driver that cannot render at these depths is ignored, and among equal names the
        // last one wins.
        for (int i = 0; i < count; ++i)
            if ((drivers[i].dwRenderDepths & depths) && std::strcmp(drivers[i].szName, wantedName) == 0) chosen = i;
        // Cleared whether or not it matched, so the name affects one choice. When no driver was
        // able, the return above leaves it in place.
        wantedName[0] = 0;
    }
    return chosen;
}

// Forgets the interface pointers without releasing them, so it belongs before DL_Create or after
// DL_Destroy. DLInfo must stay plain data for the memset to be valid.
void DL_Reset() {
    std::memset(&g_dl, 0, sizeof g_dl);
    // 0 is a valid index, so "none chosen" has to be -1.
    g_dl.nCurrentDDDevice = -1;
    g_dl.nCurrentDriver = -1;
    g_dl.nCurrentMode = -1;
    g_dl.bAppActive = TRUE;
    g_szLastError[0] = 0;
    g_pfnCreate = nullptr;
    g_pfnDestroy = nullptr;
    g_pCallbackContext = nullptr;
    g_bDeviceMade = false;
}

BOOL DL_EnumDDDevices() {
    g_dl.nDDDevices = 0;
    HRESULT hr = DirectDrawEnumerate(DDEnumCallback, nullptr);
    if (FAILED(hr)) {
        SetLayerError("Enumeration of DirectDraw devices failed.");
        return FALSE;
    }
    if (g_dl.nDDDevices == 0) {
        SetLayerError("No DirectDraw device was found.");
        return FALSE;
    }
    return TRUE;
}

// Depends on DL_EnumDDDevices, since with an empty list each device number is refused. After a
// failure the objects made so far remain in g_dl until DL_Destroy.
BOOL DL_Create(HWND hwnd, DWORD, int nDDDevice, DLCreateCallback onCreate, DLDestroyCallback onDestroy,
               LPVOID context) {
    if (nDDDevice < 0 || nDDDevice >= g_dl.nDDDevices) {
        SetLayerError("There is no DirectDraw device %d.", nDDDevice);
        return FALSE;
    }
    g_dl.hwnd = hwnd;
    g_dl.nCurrentDDDevice = nDDDevice;
    g_pfnCreate = onCreate;
    g_pfnDestroy = onDestroy;
    g_pCallbackContext = context;

    DLDDDevice& device = g_dl.ddDevices[nDDDevice];
    HRESULT hr = DirectDrawCreate(device.bHasGuid ? &device.guid : nullptr, &g_dl.lpDD, nullptr);
    if (FAILED(hr)) {
        SetLayerError("DirectDrawCreate failed.");
        return FALSE;
    }

    g_dl.nModes = 0;
    hr = g_dl.lpDD->EnumDisplayModes(0, nullptr, nullptr, ModeEnumCallback);
    if (FAILED(hr) || g_dl.nModes == 0) {
        SetLayerError("No display mode is available.");
        return FALSE;
    }
    // Sorting comes before the choice because nCurrentMode is an index into the sorted list.
    DL_SortModes(g_dl.modes, g_dl.nModes);
    g_dl.nCurrentMode =
        DL_ChooseMode(g_dl.modes, g_dl.nModes, g_dlConfig.nMaxWidth, g_dlConfig.nMaxHeight, g_dlConfig.nMaxDepth);

    hr = Direct3DCreate(g_dl.lpDD, &g_dl.lpD3D);
    if (FAILED(hr)) {
        SetLayerError("Creation of the Direct3D object failed.");
        return FALSE;
    }
    g_dl.nDrivers = 0;
    hr = g_dl.lpD3D->EnumDevices(DriverEnumCallback, nullptr);
    if (FAILED(hr) || g_dl.nDrivers == 0) {
        SetLayerError("No Direct3D driver was found.");
        return FALSE;
    }
    g_dl.nCurrentDriver = DL_ChooseDriver(g_dl.drivers, g_dl.nDrivers,
                                          DL_BppToDDBD(g_dl.modes[g_dl.nCurrentMode].bpp), g_dlConfig.szWantedDriver);
    // No driver renders at the chosen mode's depth. Driver 0 is only a starting point from which
    // VerifyDriverAndMode looks for a pair that works.
    if (g_dl.nCurrentDriver < 0) {
        g_dl.nCurrentDriver = 0;
    }
    if (!VerifyDriverAndMode()) return FALSE;

    // In the window when the driver renders at the display's depth; the
    // full-screen switch that follows makes the real buffers either way.
    g_dl.bFullscreen = FALSE;
    if (!CreateWindowedBuffers()) return FALSE;
    NoteBackBufferMemory();
    // The window's back buffer has the desktop's depth, which the driver may not support. The
    // full-screen mode has been checked against the driver, so it is tried instead.
    if (!CreateDeviceOnBackBuffer()) {
        ReleaseSurfaces();
        return DL_FullScreen(g_dl.nCurrentMode);
    }
    g_dl.bRenderingIsOK = TRUE;
    return TRUE;
}

BOOL DL_FullScreen(int nMode) {
    if (!g_dl.lpDD || nMode < 0 || nMode >= g_dl.nModes) {
        SetLayerError("There is no display mode %d.", nMode);
        return FALSE;
    }
    // Everything tied to the old mode goes before the switch. This also makes the function usable
    // for rebuilding the current mode, as DL_CheckForLostSurfaces and DL_ChangeDriver do.
    ReleaseSurfaces();
    g_dl.nCurrentMode = nMode;
    if (!VerifyDriverAndMode()) return FALSE;
    // Read after the check, which may have replaced nMode by another mode.
    const DLMode& mode = g_dl.modes[g_dl.nCurrentMode];

    // DirectDraw grants the mode change and the flipping chain only at the exclusive level, so
    // this comes first.
    HRESULT hr = g_dl.lpDD->SetCooperativeLevel(g_dl.hwnd, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (FAILED(hr)) {
        SetLayerError("SetCooperativeLevel to full screen failed.");
        return FALSE;
    }
    hr = g_dl.lpDD->SetDisplayMode(DWORD(mode.w), DWORD(mode.h), DWORD(mode.bpp));
    if (FAILED(hr)) {
        SetLayerError("SetDisplayMode to %dx%dx%d failed.", mode.w, mode.h, mode.bpp);
        return FALSE;
    }
    // Set as soon as the mode has changed, so DL_Destroy restores the desktop even if a later step
    // fails. The device callback also reads it through WantedBufferCount.
    g_dl.bFullscreen = TRUE;

    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.dwBackBufferCount = 1;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE;
    hr = g_dl.lpDD->CreateSurface(&desc, &g_dl.lpFrontBuffer, nullptr);
    if (FAILED(hr)) {
        SetLayerError("%s", hr == DDERR_OUTOFMEMORY ? kNoVideoMemory : "CreateSurface for the front buffer failed.");
        return FALSE;
    }
    DDSCAPS backCaps{DDSCAPS_BACKBUFFER};
    // The back buffer was created along with the front one. This call adds a reference to it,
    // which ReleaseSurfaces gives back.
    hr = g_dl.lpFrontBuffer->GetAttachedSurface(&backCaps, &g_dl.lpBackBuffer);
    if (FAILED(hr)) {
        SetLayerError("GetAttachedSurface for the back buffer failed.");
        ReleaseSurfaces();
        return FALSE;
    }
    NoteBackBufferMemory();
    if (!CreateZBuffer(mode.w, mode.h) || (mode.bpp == 8 && !CreateModePalette())) {
        ReleaseSurfaces();
        return FALSE;
    }
    // Clearing also blackens the front buffer in full screen, so the waiting text has to be
    // written after it.
    DL_ClearBuffers();
    WriteWaitingText();
    if (!CreateDeviceOnBackBuffer()) {
        ReleaseSurfaces();
        return FALSE;
    }
    g_dl.bRenderingIsOK = TRUE;
    return TRUE;
}

// The driver in use afterwards may differ from nDriver, since VerifyDriverAndMode moves on when it
// can render in none of the modes.
BOOL DL_ChangeDriver(int nDriver) {
    if (nDriver < 0 || nDriver >= g_dl.nDrivers) {
        SetLayerError("There is no Direct3D driver %d.", nDriver);
        return FALSE;
    }
    g_dl.nCurrentDriver = nDriver;
    if (g_dl.bFullscreen) return DL_FullScreen(g_dl.nCurrentMode);
    ReleaseSurfaces();
    if (!VerifyDriverAndMode()) return FALSE;
    if (!CreateWindowedBuffers() || !CreateDeviceOnBackBuffer()) {
        ReleaseSurfaces();
        return FALSE;
    }
    g_dl.bRenderingIsOK = TRUE;
    return TRUE;
}

BOOL DL_ClearBuffers() {
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = 0;
    BOOL ok = TRUE;
    if (g_dl.lpBackBuffer && FAILED(g_dl.lpBackBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
        ok = FALSE;
    // In a window the front buffer is the whole desktop, which must not be painted over. A missing
    // surface counts as success.
    if (g_dl.lpFrontBuffer && g_dl.bFullscreen &&
        FAILED(g_dl.lpFrontBuffer->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx)))
        ok = FALSE;
    return ok;
}

BOOL DL_CheckForLostSurfaces() {
    bool restored = false;
    LPDIRECTDRAWSURFACE surfaces[] = {g_dl.lpFrontBuffer, g_dl.lpBackBuffer, g_dl.lpZBuffer};
    for (LPDIRECTDRAWSURFACE s : surfaces) {
        if (!s || s->IsLost() != DDERR_SURFACELOST) continue;
        HRESULT hr = s->Restore();
        // Rebuilding releases the surfaces whose pointers were copied into the array, so the loop
        // must not continue after it.
        if (hr == DDERR_WRONGMODE) {
            // Another program changed the mode meanwhile: the chain is made anew.
            return g_dl.bFullscreen ? DL_FullScreen(g_dl.nCurrentMode) : FALSE;
        }
        if (FAILED(hr)) return FALSE;
        restored = true;
    }
    // Restore brings back the memory but not the picture, so old contents are wiped before the
    // next frame.
    if (restored) DL_ClearBuffers();
    return TRUE;
}

BOOL DL_ShowBackBuffer() {
    if (!g_dl.bRenderingIsOK || !g_dl.lpFrontBuffer || !g_dl.lpBackBuffer) return FALSE;
    HRESULT hr;
    if (g_dl.bFullscreen) {
        hr = g_dl.lpFrontBuffer->Flip(nullptr, DDFLIP_WAIT);
    } else {
        // The primary surface is addressed in screen coordinates. A 640x480 client area whose
        // corner is at 100,80 gives the rectangle 100,80 to 740,560.
        RECT dest{0, 0, g_dl.nWindowWidth, g_dl.nWindowHeight};
        POINT origin{0, 0};
        ClientToScreen(g_dl.hwnd, &origin);
        OffsetRect(&dest, origin.x, origin.y);
        hr = g_dl.lpFrontBuffer->Blt(&dest, g_dl.lpBackBuffer, nullptr, DDBLT_WAIT, nullptr);
    }
    // This frame is dropped. The other surfaces are left to DL_CheckForLostSurfaces in the next
    // one.
    if (hr == DDERR_SURFACELOST) {
        g_dl.lpFrontBuffer->Restore();
        return FALSE;
    }
    return SUCCEEDED(hr);
}

// *handled stays FALSE for each message, so the caller carries on with its own processing. The
// return value is FALSE only when a resize could not rebuild the surfaces.
BOOL DL_WindowProc(BOOL* handled, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    *handled = FALSE;
    *result = 0;
    switch (message) {
        case WM_ACTIVATEAPP:
            g_dl.bAppActive = wParam != 0;
            break;
        case WM_PAINT:
            if (g_dl.bRenderingIsOK && !g_dl.bFullscreen) DL_ShowBackBuffer();
            break;
        // The coordinates are signed: 65526 in the low word means -10. The move to 0,0 may send
        // another WM_MOVE, which fails the test and so ends there.
        case WM_MOVE:
            // In full screen the window stays where the mode's screen is.
            if (g_dl.bFullscreen && (short(LOWORD(lParam)) != 0 || short(HIWORD(lParam)) != 0))
                SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
            break;
        case WM_SIZE:
            g_dl.bMinimized = wParam == SIZE_MINIMIZED;
            // A size message that arrives while surfaces are being built or the mode is switching
            // finds bRenderingIsOK FALSE and rebuilds nothing.
            if (!g_dl.bMinimized && !g_dl.bFullscreen && g_dl.lpDD && g_dl.bRenderingIsOK) {
                int width = LOWORD(lParam), height = HIWORD(lParam);
                // Coming back from minimized at the old size keeps the surfaces, which saves
                // remaking the device.
                if (width > 0 && height > 0 && (width != g_dl.nWindowWidth || height != g_dl.nWindowHeight)) {
                    ReleaseSurfaces();
                    if (!CreateWindowedBuffers() || !CreateDeviceOnBackBuffer()) {
                        ReleaseSurfaces();
                        return FALSE;
                    }
                    g_dl.bRenderingIsOK = TRUE;
                }
            }
            break;
        default:
            break;
    }
    return TRUE;
}

// Interfaces go in the reverse order of their creation, with DirectDraw last because restoring the
// display mode needs it. A second call finds null pointers and returns TRUE.
BOOL DL_Destroy() {
    ReleaseSurfaces();
    ReleaseAndClear(g_dl.lpD3D);
    BOOL ok = TRUE;
    if (g_dl.lpDD) {
        if (g_dl.bFullscreen) {
            // A failure here is reported, but the release still runs to its end.
            if (FAILED(g_dl.lpDD->RestoreDisplayMode())) {
                SetLayerError("The desktop display mode could not be restored.");
                ok = FALSE;
            }
            g_dl.lpDD->SetCooperativeLevel(g_dl.hwnd, DDSCL_NORMAL);
        }
        ReleaseAndClear(g_dl.lpDD);
    }
    g_dl.bFullscreen = FALSE;
    g_dl.bRenderingIsOK = FALSE;
    return ok;
}
