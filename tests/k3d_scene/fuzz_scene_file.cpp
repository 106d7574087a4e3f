// Fuzz target: any bytes as a model file, loaded with the program's
// templates under a frame of its own, then taken down again. The loader
// must neither crash nor read past what the reader hands it.
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "DRGObject.h"
#include "HFrame.h"
#include "tests/support/scene_frames.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::string path;
    if (!g_pD3DRM) {
        kltest::CreateSceneFramesIn(KL_SCENE_FIXTURES);
        path = "/tmp/kl_fuzz_scene_" + std::to_string(getpid()) + ".x";
    }
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    if (size) fwrite(data, 1, size, f);
    fclose(f);
    IDirect3DRMFrame3* parent = nullptr;
    g_pD3DRM->CreateFrame(g_pScene, &parent);
    CFrame* record = nullptr;
    CreateRecord(parent, &record);
    LoadSceneFile(path.c_str(), parent, nullptr);
    DestroyRecordTree(record);
    g_pScene->DeleteChild(parent);
    parent->Release();
    remove(path.c_str());
    return 0;
}
