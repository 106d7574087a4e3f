// The display configuration and the retained-mode device callbacks.
#include "DXLib/rmfull.h"

#include <cstring>

#include "Common.h"
#include "ErrorLog.h"

// Turns a WIN.INI setting into the limits DL_Create chooses by, and supplies the callbacks that
// put a Direct3DRM device and viewport on the layer's Direct3D device. ReadDisplayConfig must run
// before DL_Create, and g_pD3DRM and g_pCamera must exist before the first callback. The render
// settings live in globals and are applied again at each creation, so they outlast a change of
// mode or driver.
char g_szDisplayMode[100] = "Auto";
bool g_bDither = false;
bool g_bBilinear = false;

bool ReadDisplayConfig() {
    GetProfileString("Kelmora3D", "DisplayMode", "Auto", g_szDisplayMode, sizeof g_szDisplayMode);
    struct Row {
        const char* value;
        int width, height;
        const char* driver;
        bool smooth;
    };
    // Compared in this order, exactly; anything else is "Auto".
    static const Row kRows[] = {
        {"Min", 400, 300, "Ramp Emulation", false},
        {"Good", 800, 600, "", true},
        {"Max", 1024, 768, "", true},
    };
    Row chosen{"Auto", 640, 480, "", false};
    for (const Row& row : kRows) {
        // "Good" gives 800x600 and true, while "good" matches no row and leaves 640x480 and false.
        if (std::strcmp(g_szDisplayMode, row.value) == 0) {
            chosen = row;
            break;
        }
    }
    g_dlConfig.nMaxWidth = chosen.width;
    g_dlConfig.nMaxHeight = chosen.height;
    // DL_ChooseMode passes over deeper modes, unless no mode fits at all.
    g_dlConfig.nMaxDepth = 16;
    // An empty name also wipes one left from before. A filled one must equal the driver's szName
    // exactly to be found by DL_ChooseDriver.
    lstrcpyn(g_dlConfig.szWantedDriver, chosen.driver, sizeof g_dlConfig.szWantedDriver);
    return chosen.smooth;
}

// Direct3DRM needs to know how many buffers take turns on screen, so that it refreshes changed
// areas in each.
DWORD WantedBufferCount() { return g_dl.bFullscreen && g_dl.bBackBufferInVideo ? 2 : 1; }

HRESULT SetShadesForDepth(int depth) {
    DWORD deviceShades = 0, textureColors = 0, textureShades = 0;
    switch (depth) {
        case 1: deviceShades = 4; textureShades = 4; break;
        case 16: deviceShades = 32; textureColors = 64; textureShades = 32; break;
        case 24:
        case 32: deviceShades = 256; textureColors = 64; textureShades = 256; break;
        // Other depths, 8 among them, keep the current shade settings and count as success.
        default: return D3DRM_OK;
    }
    HRESULT hr = g_pDevice->SetShades(deviceShades);
    if (FAILED(hr)) return hr;
    // At depth 1 the count is 0, and the default texture colours are left alone.
    if (textureColors) {
        hr = g_pD3DRM->SetDefaultTextureColors(textureColors);
        if (FAILED(hr)) return hr;
    }
    return g_pD3DRM->SetDefaultTextureShades(textureShades);
}

namespace {

// The layer does not call the destroy callback after a failed creation, so the half-made objects
// are released here. The format must contain one %s for the error text.
BOOL FailCreation(const char* format, HRESULT hr) {
    ShowError(format, ErrorText(hr));
    DestroyDeviceAndViewport(nullptr);
    return FALSE;
}

}  // namespace

BOOL CreateDeviceAndViewport(int, int, LPVOID) {
    HRESULT hr = g_pD3DRM->CreateDeviceFromD3D(g_dl.lpD3D, g_dl.lpD3DDevice, &g_pDevice);
    if (FAILED(hr)) return FailCreation("Creation of D3DRM device failed.\n%s", hr);
    // The size comes from the new device itself, which is why the two size arguments are unused.
    DWORD width = g_pDevice->GetWidth(), height = g_pDevice->GetHeight();
    hr = g_pD3DRM->CreateViewport(g_pDevice, g_pCamera, 0, 0, width, height, &g_pViewport);
    if (FAILED(hr)) return FailCreation("Failed to create the D3DRM viewport.\n%s", hr);
    hr = g_pViewport->SetBack(5000.0f);
    if (FAILED(hr)) return FailCreation("Failed to set the background depth of the D3DRM viewport.\n%s", hr);
    hr = g_pDevice->SetBufferCount(WantedBufferCount());
    if (FAILED(hr)) return FailCreation("Setting the buffer count failed.\n%s", hr);
    if (g_pDevice->GetQuality() != g_meshQuality) {
        hr = g_pDevice->SetQuality(g_meshQuality);
        if (FAILED(hr)) return FailCreation("Setting the render quality failed.\n%s", hr);
    }
    if (bool(g_pDevice->GetDither()) != g_bDither) {
        hr = g_pDevice->SetDither(g_bDither);
        if (FAILED(hr)) return FailCreation("Setting dither mode failed.\n%s", hr);
    }
    D3DRMTEXTUREQUALITY texture = g_bBilinear ? D3DRMTEXTURE_LINEAR : D3DRMTEXTURE_NEAREST;
    if (g_pDevice->GetTextureQuality() != texture) {
        hr = g_pDevice->SetTextureQuality(texture);
        if (FAILED(hr)) return FailCreation("Setting texture quality failed.\n%s", hr);
    }
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    // The back buffer's real depth is preferred; g_nScreenDepth serves only when it cannot be
    // read.
    int depth = g_nScreenDepth;
    if (g_dl.lpBackBuffer && SUCCEEDED(g_dl.lpBackBuffer->GetSurfaceDesc(&desc)))
        depth = int(desc.ddpfPixelFormat.dwRGBBitCount);
    hr = SetShadesForDepth(depth);
    if (FAILED(hr)) {
        ShowError("A failure occurred while setting color shade information.\n");
        DestroyDeviceAndViewport(nullptr);
        return FALSE;
    }
    return TRUE;
}

// The viewport was made on the device, so it goes first. The null checks allow a call after a
// creation that stopped halfway.
BOOL DestroyDeviceAndViewport(LPVOID) {
    if (g_pViewport) {
        g_pViewport->Release();
        g_pViewport = nullptr;
    }
    if (g_pDevice) {
        g_pDevice->Release();
        g_pDevice = nullptr;
    }
    return TRUE;
}
