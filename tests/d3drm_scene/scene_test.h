// Shared set-up of the retained-mode scene tests: the retained-mode object,
// a check that every object made in a test is gone at its end, and small
// builders of geometry.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "platform/d3drm/d3drm.h"
#include "platform/d3drm/scene_internal.h"

namespace scene_test {

// Owns one reference; releases it at the end of the scope.
template <class T>
struct Ref {
    T* p = nullptr;
    Ref() = default;
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Reset(); }
    void Reset() {
        if (p) p->Release();
        p = nullptr;
    }
    T** operator&() {
        Reset();
        return &p;
    }
    T* operator->() const { return p; }
    operator T*() const { return p; }
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        liveAtStart_ = kl::d3drm::LiveObjectCount();
        IDirect3DRM* rm = nullptr;
        ASSERT_EQ(Direct3DRMCreate(&rm), D3DRM_OK);
        ASSERT_EQ(rm->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(&rm3_.p)), D3DRM_OK);
        rm->Release();
    }
    void TearDown() override {
        for (auto* p : held_) p->Release();
        held_.clear();
        rm3_.Reset();
        EXPECT_EQ(kl::d3drm::LiveObjectCount(), liveAtStart_) << "objects left alive by the test";
    }

    // A frame under parent (null: a new root); the caller's reference is
    // kept in the fixture and released at the end.
    IDirect3DRMFrame3* NewFrame(IDirect3DRMFrame3* parent) {
        IDirect3DRMFrame3* f = nullptr;
        EXPECT_EQ(rm3_->CreateFrame(parent, &f), D3DRM_OK);
        held_.push_back(f);
        return f;
    }
    IDirect3DRMMeshBuilder3* NewBuilder() {
        IDirect3DRMMeshBuilder3* b = nullptr;
        EXPECT_EQ(rm3_->CreateMeshBuilder(&b), D3DRM_OK);
        held_.push_back(b);
        return b;
    }
    // A builder holding the given triangles (3 vertex indices each).
    IDirect3DRMMeshBuilder3* Triangles(std::vector<D3DVECTOR> v, const std::vector<DWORD>& tris) {
        std::vector<DWORD> data;
        for (size_t i = 0; i + 2 < tris.size(); i += 3) data.insert(data.end(), {3, tris[i], tris[i + 1], tris[i + 2]});
        data.push_back(0);
        auto* b = NewBuilder();
        EXPECT_EQ(b->AddFaces(static_cast<DWORD>(v.size()), v.data(), 0, nullptr, data.data(), nullptr), D3DRM_OK);
        return b;
    }
    IDirect3DRMMesh* MeshOf(IDirect3DRMMeshBuilder3* b) {
        IDirect3DRMMesh* m = nullptr;
        EXPECT_EQ(b->CreateMesh(&m), D3DRM_OK);
        held_.push_back(m);
        return m;
    }
    template <class T>
    T* Hold(T* p) {
        held_.push_back(p);
        return p;
    }

    Ref<IDirect3DRM3> rm3_;
    std::vector<IUnknown*> held_;
    int liveAtStart_ = 0;
};

inline ::testing::AssertionResult Near(D3DVECTOR a, D3DVECTOR b, float eps = 1e-4f) {
    if (std::fabs(a.x - b.x) <= eps && std::fabs(a.y - b.y) <= eps && std::fabs(a.z - b.z) <= eps)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.x << ", " << a.y << ", " << a.z << ") vs (" << b.x << ", "
                                         << b.y << ", " << b.z << ")";
}

}  // namespace scene_test
