// The walkthrough's retained-mode object and its three frames as the
// program creates them: the scene, the visitor's body in it and the camera
// on the body (Globals.h). For tests and benchmarks that build their own
// site around the program's modules.
#pragma once

#include <cstdio>

#include "Globals.h"
#include "platform/d3drm/d3drm.h"

namespace kltest {

// D3DRM_OK, or the first call's failure.
inline HRESULT CreateSceneFrames() {
    IDirect3DRM* rm = nullptr;
    HRESULT hr = Direct3DRMCreate(&rm);
    if (FAILED(hr)) return hr;
    hr = rm->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(&g_pD3DRM));
    rm->Release();
    if (SUCCEEDED(hr)) hr = g_pD3DRM->CreateFrame(nullptr, &g_pScene);
    if (SUCCEEDED(hr)) hr = g_pD3DRM->CreateFrame(g_pScene, &g_pBody);
    if (SUCCEEDED(hr)) hr = g_pD3DRM->CreateFrame(g_pBody, &g_pCamera);
    return hr;
}

// The frames as above for a site whose files lie in dir: dir becomes the
// program's directory (g_szAppDir) and the retained-mode search path.
inline HRESULT CreateSceneFramesIn(const char* dir) {
    std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", dir);
    HRESULT hr = CreateSceneFrames();
    if (SUCCEEDED(hr)) hr = g_pD3DRM->AddSearchPath(g_szAppDir);
    return hr;
}

}  // namespace kltest
