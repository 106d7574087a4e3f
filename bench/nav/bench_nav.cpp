// The cost of one validated step (MoveBody) on a scene of the demo site's
// size: a floor and a 40 x 40 grid of houses, 8000 faces in all. The
// modules around navigation are stood in for (tests/support), keeping no
// records.
#include <benchmark/benchmark.h>

#include <vector>

#include "CNuoc/CNuoc.h"
#include "Camera.h"
#include "Common.h"
#include "Globals.h"
#include "DInput.h"
#include "DSound/DxSound.h"
#include "ErrorLog.h"
#include "PosVal.h"
#include "tests/support/k3d_standins.h"
#include "tests/support/scene_frames.h"

namespace {

void AddQuads(const std::vector<D3DVECTOR>& v, const std::vector<DWORD>& data) {
    IDirect3DRMMeshBuilder3* b = nullptr;
    g_pD3DRM->CreateMeshBuilder(&b);
    std::vector<D3DVECTOR> copy = v;
    std::vector<DWORD> faces = data;
    b->AddFaces(DWORD(copy.size()), copy.data(), 0, nullptr, faces.data(), nullptr);
    b->GenerateNormals(0, 0);
    IDirect3DRMFrame3* f = nullptr;
    g_pD3DRM->CreateFrame(g_pScene, &f);
    f->AddVisual(b);
    f->Release();
    b->Release();
}

// Houses of five faces each, 4 units apart, with streets between them.
void BuildSite() {
    g_standIns.record = false;
    kltest::CreateSceneFrames();
    AddQuads({{-100, 0, -100}, {-100, 0, 100}, {100, 0, 100}, {100, 0, -100}}, {4, 0, 1, 2, 3, 0});
    for (int i = 0; i < 40; ++i) {
        std::vector<D3DVECTOR> v;
        std::vector<DWORD> data;
        for (int j = 0; j < 40; ++j) {
            float x0 = -80 + 4.0f * float(j) + 1, z0 = -80 + 4.0f * float(i) + 1, x1 = x0 + 2, z1 = z0 + 2, h = 3;
            DWORD o = DWORD(v.size());
            v.insert(v.end(), {{x0, 0, z0}, {x0, h, z0}, {x1, h, z0}, {x1, 0, z0}, {x0, 0, z1}, {x0, h, z1}, {x1, h, z1}, {x1, 0, z1}});
            for (DWORD q : {0u, 1u, 2u, 3u, 7u, 6u, 5u, 4u, 4u, 5u, 1u, 0u, 3u, 2u, 6u, 7u, 1u, 5u, 6u, 2u}) {
                if (data.size() % 5 == 0) data.push_back(4);
                data.push_back(o + q);
            }
        }
        data.push_back(0);
        AddQuads(v, data);
    }
}

// In a street between two rows of houses, heading along it.
void Start() {
    if (!g_pScene) BuildSite();
    g_pBody->SetPosition(g_pScene, -80, 0.7f, -80 + 0.3f);
    g_pBody->SetOrientation(g_pScene, 1, 0, 0, 0, 1, 0);
    g_pCamera->SetOrientation(g_pBody, 0, 0, 1, 0, 1, 0);
    ReleaseProbeCaches();
    FollowGround();
}

void BM_StraightStep(benchmark::State& state) {
    Start();
    int n = 0;
    DWORD picks = g_dwProbePicks;
    for (auto _ : state) {
        MoveBody(g_pBody, 0, 0, 1, 0.001f);
        if (++n == 100000) {  // back to the start of the street
            state.PauseTiming();
            Start();
            n = 0;
            state.ResumeTiming();
        }
    }
    state.counters["picks"] = double(g_dwProbePicks - picks);
}
BENCHMARK(BM_StraightStep);

void BM_StepAfterTurn(benchmark::State& state) {
    Start();
    float turn = 1e-4f;
    for (auto _ : state) {
        RotateFrame(g_pBody, g_pBody, 0, 1, 0, turn, 1.0f);
        turn = -turn;
        MoveBody(g_pBody, 0, 0, 1, 0.0f);
    }
}
BENCHMARK(BM_StepAfterTurn);

void BM_SidewaysStep(benchmark::State& state) {
    Start();
    float side = 0.001f;
    for (auto _ : state) {
        MoveBody(g_pBody, 1, 0, 0, side);
        side = -side;
    }
}
BENCHMARK(BM_SidewaysStep);

void BM_FollowGround(benchmark::State& state) {
    Start();
    for (auto _ : state) FollowGround();
}
BENCHMARK(BM_FollowGround);

}  // namespace

BENCHMARK_MAIN();
