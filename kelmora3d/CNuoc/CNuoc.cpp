// The water list and its per-frame texture slide. See CNuoc.h.
#include "CNuoc/CNuoc.h"

#include <vector>

#include "ErrorLog.h"

// Takes a reference to each mesh added and drops them in the destructor. UpdateWater slides the
// texture by reading a mesh's vertices out, raising tu and writing them back, and stops at the
// first failure.
CNuoc g_water;

CNuoc::CNuoc() : count(0), meshes{} {}

CNuoc::~CNuoc() {
    for (int i = 0; i < count; i++) meshes[i]->Release();
}

bool CNuoc::AddWaterMesh(IDirect3DRMMesh* mesh) {
    if (!mesh) return false;
    if (count >= MAX_WATER_MESHES) {
        REPORT_ERROR(D3DRMERR_REQUESTTOOLARGE);
        return false;
    }
    meshes[count++] = mesh;
    mesh->AddRef();
    return true;
}

bool CNuoc::UpdateWater(float elapsed) {
    // A scene without water has nothing to slide, and that counts as success.
    if (count < 1) return true;
    const float delta = elapsed * 0.008f;
    std::vector<D3DRMVERTEX> vertices;
    for (int i = 0; i < count; i++) {
        unsigned vCount = 0;
        HRESULT hr = meshes[i]->GetGroup(0, &vCount, nullptr, nullptr, nullptr, nullptr);
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        vertices.resize(vCount);
        hr = meshes[i]->GetVertices(0, 0, vCount, vertices.data());
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
        // The shift adds to the stored tu, so it builds up from call to call: elapsed 0.5 adds
        // 0.004.
        for (D3DRMVERTEX& v : vertices) v.tu += delta;
        hr = meshes[i]->SetVertices(0, 0, vCount, vertices.data());
        if (FAILED(hr)) {
            REPORT_ERROR(hr);
            return false;
        }
    }
    return true;
}
