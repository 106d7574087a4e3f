// Rays per second of IDirect3DRMFrame3::RayPick on a scene shaped like the
// site (a ground of 20,000 triangles and 300 buildings of 588, some
// 200,000 in all, in 301 frames), for coherent rays (the ground ray and the
// knee-height probe of a visitor walking a path) and random ones. The same
// rays go through a brute-force loop over every triangle and, when built
// with it, through Embree on one thread, twice: over the same 301 instances
// (one scene per mesh, placed by its frame's transform, as ours walks them)
// and over all triangles flattened into world space. Every row casts one
// untimed ray first, so the trees are built before the clock runs; the run
// ends with our time per ray beside Embree's.
//
//     bench_pick --benchmark_filter=Coherent
#include <benchmark/benchmark.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "platform/d3drm/d3drm.h"
#include "platform/d3drm/scene_internal.h"

#ifdef KL_HAVE_EMBREE
#include <embree3/rtcore.h>
#endif

namespace {

using kl::d3drm::operator+;
using kl::d3drm::operator*;

struct Tri {
    D3DVECTOR a, b, c;
};

// One mesh as its frame holds it: triangles in the frame's space and the
// frame's transform to world space (row vectors, as the frames keep it).
struct Instance {
    std::vector<Tri> local;
    D3DRMMATRIX4D toWorld;
};

// Nanoseconds per ray of each row, for the closing table.
std::map<std::string, double> g_nsPerRay;

template <class Loop>
void Timed(benchmark::State& state, const std::string& row, Loop loop) {
    auto start = std::chrono::steady_clock::now();
    loop();
    double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) g_nsPerRay[row] = ns / double(state.iterations());
}

struct Site {
    IDirect3DRM3* rm = nullptr;
    IDirect3DRMFrame3* root = nullptr;
    std::vector<Tri> world;  // every triangle in world coordinates
    std::vector<Instance> instances;
    std::vector<D3DRMRAY> coherent, random;

    Site() {
        IDirect3DRM* rm1 = nullptr;
        Direct3DRMCreate(&rm1);
        rm1->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(&rm));
        rm1->Release();
        rm->CreateFrame(nullptr, &root);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> u(0, 1);

        // The ground: a 100 x 100 grid over 200 x 200 units, gently rolling.
        const int n = 100;
        std::vector<D3DVECTOR> gv;
        std::vector<DWORD> gi;
        auto height = [](float x, float z) { return 0.5f * std::sin(x * 0.05f) * std::cos(z * 0.07f); };
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                float x = -100 + 200.0f * i / n, z = -100 + 200.0f * j / n;
                gv.push_back({x, height(x, z), z});
            }
        for (int j = 0; j < n; ++j)
            for (int i = 0; i < n; ++i) {
                DWORD a = j * (n + 1) + i, b = a + 1, c = a + n + 1, d = c + 1;
                gi.insert(gi.end(), {a, c, d, a, d, b});
            }
        AddMesh(root, gv, gi, nullptr);

        // Buildings: boxes of 10 x 10 quads a side (600 triangles), turned
        // and placed across the ground, each in its own frame.
        for (int k = 0; k < 300; ++k) {
            IDirect3DRMFrame3* f = nullptr;
            rm->CreateFrame(root, &f);
            float x = -90 + 180 * u(rng), z = -90 + 180 * u(rng);
            f->AddRotation(D3DRMCOMBINE_REPLACE, 0, 1, 0, 6.28f * u(rng));
            f->AddTranslation(D3DRMCOMBINE_AFTER, x, 0, z);
            float w = 1 + 3 * u(rng), h = 2 + 6 * u(rng), d = 1 + 3 * u(rng);
            std::vector<D3DVECTOR> v;
            std::vector<DWORD> idx;
            const int q = 7;
            for (int face = 0; face < 6; ++face) {
                DWORD base = static_cast<DWORD>(v.size());
                for (int j = 0; j <= q; ++j)
                    for (int i = 0; i <= q; ++i) {
                        float s = float(i) / q * 2 - 1, t = float(j) / q * 2 - 1;
                        D3DVECTOR p;
                        switch (face) {
                            case 0: p = {s, t, -1}; break;
                            case 1: p = {-s, t, 1}; break;
                            case 2: p = {-1, t, -s}; break;
                            case 3: p = {1, t, s}; break;
                            case 4: p = {s, 1, t}; break;
                            default: p = {s, -1, -t}; break;
                        }
                        v.push_back({p.x * w, (p.y + 1) * h * 0.5f, p.z * d});
                    }
                for (int j = 0; j < q; ++j)
                    for (int i = 0; i < q; ++i) {
                        DWORD a = base + j * (q + 1) + i, b = a + 1, c = a + q + 1, e = c + 1;
                        idx.insert(idx.end(), {a, c, e, a, e, b});
                    }
            }
            AddMesh(f, v, idx, f);
            f->Release();
        }

        // A visitor walking a circle: per step one ground ray down from the
        // eye and one probe ahead at knee height.
        for (int s = 0; s < 2048; ++s) {
            float a = s * 0.002f;
            D3DVECTOR eye{60 * std::cos(a), 1.2f, 60 * std::sin(a)};
            D3DVECTOR ahead{-std::sin(a), 0, std::cos(a)};
            coherent.push_back({{0, -1, 0}, eye});
            coherent.push_back({ahead, eye + D3DVECTOR{0, -0.325f, 0}});
        }
        for (int s = 0; s < 4096; ++s) {
            D3DVECTOR o{-100 + 200 * u(rng), 10 * u(rng), -100 + 200 * u(rng)};
            D3DVECTOR d{u(rng) - 0.5f, u(rng) - 0.5f, u(rng) - 0.5f};
            random.push_back({d, o});
        }
    }
    ~Site() {
        root->Release();
        rm->Release();
    }

    void AddMesh(IDirect3DRMFrame3* frame, const std::vector<D3DVECTOR>& v, const std::vector<DWORD>& idx,
                 IDirect3DRMFrame3* space) {
        std::vector<DWORD> data;
        for (size_t i = 0; i < idx.size(); i += 3) data.insert(data.end(), {3, idx[i], idx[i + 1], idx[i + 2]});
        data.push_back(0);
        IDirect3DRMMeshBuilder3* b = nullptr;
        rm->CreateMeshBuilder(&b);
        b->AddFaces(static_cast<DWORD>(v.size()), const_cast<D3DVECTOR*>(v.data()), 0, nullptr, data.data(), nullptr);
        IDirect3DRMMesh* m = nullptr;
        b->CreateMesh(&m);
        frame->AddVisual(m);
        m->Release();
        b->Release();
        Instance inst;
        if (space) {
            space->GetTransform(nullptr, inst.toWorld);
        } else {
            for (int r = 0; r < 4; ++r)
                for (int c = 0; c < 4; ++c) inst.toWorld[r][c] = r == c ? 1.0f : 0.0f;
        }
        for (size_t i = 0; i < idx.size(); i += 3) {
            Tri t{v[idx[i]], v[idx[i + 1]], v[idx[i + 2]]};
            inst.local.push_back(t);
            if (space) {
                space->Transform(&t.a, &t.a);
                space->Transform(&t.b, &t.b);
                space->Transform(&t.c, &t.c);
            }
            world.push_back(t);
        }
        instances.push_back(std::move(inst));
    }
};

Site& TheSite() {
    static Site site;
    return site;
}

void RayPick(benchmark::State& state, bool coherent, DWORD flags) {
    Site& site = TheSite();
    const auto& rays = coherent ? site.coherent : site.random;
    {
        // Untimed: the first pick of a scene builds its trees.
        D3DRMRAY ray = rays[0];
        IDirect3DRMPicked2Array* picks = nullptr;
        site.root->RayPick(nullptr, &ray, flags, &picks);
        picks->Release();
    }
    size_t i = 0, hits = 0;
    std::string row = std::string(coherent ? "coherent" : "random") +
                      ((flags & D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES) ? " nearest" : " all hits");
    Timed(state, row, [&] {
        for (auto _ : state) {
            D3DRMRAY ray = rays[i++ % rays.size()];
            IDirect3DRMPicked2Array* picks = nullptr;
            site.root->RayPick(nullptr, &ray, flags, &picks);
            hits += picks->GetSize();
            picks->Release();
        }
    });
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["hits_per_ray"] = double(hits) / double(state.iterations());
    state.counters["triangles"] = double(site.world.size());
}

void BruteForce(benchmark::State& state, bool coherent) {
    Site& site = TheSite();
    const auto& rays = coherent ? site.coherent : site.random;
    size_t i = 0;
    for (auto _ : state) {
        const D3DRMRAY& r = rays[i++ % rays.size()];
        D3DVECTOR o = r.dvPos, d = r.dvDir;
        float best = FLT_MAX;
        for (const Tri& t : site.world) {
            D3DVECTOR e1{t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z}, e2{t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z};
            D3DVECTOR p = kl::d3drm::Cross(d, e2);
            float det = kl::d3drm::Dot(e1, p);
            if (det == 0) continue;
            float inv = 1 / det;
            D3DVECTOR s{o.x - t.a.x, o.y - t.a.y, o.z - t.a.z};
            float uu = kl::d3drm::Dot(s, p) * inv;
            if (uu < 0 || uu > 1) continue;
            D3DVECTOR q = kl::d3drm::Cross(s, e1);
            float vv = kl::d3drm::Dot(d, q) * inv;
            if (vv < 0 || uu + vv > 1) continue;
            float tt = kl::d3drm::Dot(e2, q) * inv;
            if (tt >= 0 && tt < best) best = tt;
        }
        benchmark::DoNotOptimize(best);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

#ifdef KL_HAVE_EMBREE
RTCDevice EmbreeDevice() {
    static RTCDevice device = rtcNewDevice("threads=1");
    return device;
}

// A triangle geometry of the given triangles, committed.
RTCGeometry TriangleGeometry(const std::vector<Tri>& tris) {
    RTCGeometry g = rtcNewGeometry(EmbreeDevice(), RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* v = static_cast<float*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), tris.size() * 3));
    auto* ix = static_cast<unsigned*>(
        rtcSetNewGeometryBuffer(g, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(unsigned), tris.size()));
    for (size_t i = 0; i < tris.size(); ++i) {
        const D3DVECTOR* c[3] = {&tris[i].a, &tris[i].b, &tris[i].c};
        for (int k = 0; k < 3; ++k) {
            v[9 * i + 3 * k] = c[k]->x;
            v[9 * i + 3 * k + 1] = c[k]->y;
            v[9 * i + 3 * k + 2] = c[k]->z;
            ix[3 * i + k] = unsigned(3 * i + k);
        }
    }
    rtcCommitGeometry(g);
    return g;
}

// All triangles in world space, one geometry.
RTCScene FlatScene() {
    static RTCScene scene = [] {
        RTCScene sc = rtcNewScene(EmbreeDevice());
        RTCGeometry g = TriangleGeometry(TheSite().world);
        rtcAttachGeometry(sc, g);
        rtcReleaseGeometry(g);
        rtcCommitScene(sc);
        return sc;
    }();
    return scene;
}

// One scene per mesh and an instance of it per frame, placed by the frame's
// transform: the work our pick does (walk the instances, carry the ray in).
RTCScene InstancedScene() {
    static RTCScene scene = [] {
        RTCScene top = rtcNewScene(EmbreeDevice());
        for (const Instance& inst : TheSite().instances) {
            RTCScene mesh = rtcNewScene(EmbreeDevice());
            RTCGeometry g = TriangleGeometry(inst.local);
            rtcAttachGeometry(mesh, g);
            rtcReleaseGeometry(g);
            rtcCommitScene(mesh);
            RTCGeometry placed = rtcNewGeometry(EmbreeDevice(), RTC_GEOMETRY_TYPE_INSTANCE);
            rtcSetGeometryInstancedScene(placed, mesh);
            // Row vectors (p * M) stored by rows are the column-vector matrix
            // stored by columns.
            rtcSetGeometryTransform(placed, 0, RTC_FORMAT_FLOAT4X4_COLUMN_MAJOR, &inst.toWorld[0][0]);
            rtcCommitGeometry(placed);
            rtcAttachGeometry(top, placed);
            rtcReleaseGeometry(placed);
            rtcReleaseScene(mesh);  // the instance keeps it
        }
        rtcCommitScene(top);
        return top;
    }();
    return scene;
}

void Embree(benchmark::State& state, bool coherent, bool instanced) {
    Site& site = TheSite();
    RTCScene scene = instanced ? InstancedScene() : FlatScene();  // built before the clock runs
    const auto& rays = coherent ? site.coherent : site.random;
    size_t i = 0;
    RTCIntersectContext context;
    rtcInitIntersectContext(&context);
    std::string row = std::string("embree ") + (instanced ? "instances " : "flat ") + (coherent ? "coherent" : "random");
    Timed(state, row, [&] {
        for (auto _ : state) {
            const D3DRMRAY& r = rays[i++ % rays.size()];
            RTCRayHit rh{};
            rh.ray.org_x = r.dvPos.x;
            rh.ray.org_y = r.dvPos.y;
            rh.ray.org_z = r.dvPos.z;
            rh.ray.dir_x = r.dvDir.x;
            rh.ray.dir_y = r.dvDir.y;
            rh.ray.dir_z = r.dvDir.z;
            rh.ray.tnear = 0;
            rh.ray.tfar = FLT_MAX;
            rh.ray.mask = ~0u;
            rh.hit.geomID = RTC_INVALID_GEOMETRY_ID;
            rh.hit.instID[0] = RTC_INVALID_GEOMETRY_ID;
            rtcIntersect1(scene, &context, &rh);
            benchmark::DoNotOptimize(rh.ray.tfar);
        }
    });
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK_CAPTURE(Embree, InstancesCoherent, true, true);
BENCHMARK_CAPTURE(Embree, InstancesRandom, false, true);
BENCHMARK_CAPTURE(Embree, FlatCoherent, true, false);
BENCHMARK_CAPTURE(Embree, FlatRandom, false, false);
#endif

// The fixed cost of a call: a ray that leaves the scene at once.
void RayPickMiss(benchmark::State& state) {
    Site& site = TheSite();
    D3DRMRAY ray{{0, 1, 0}, {0, 50, 0}};
    for (auto _ : state) {
        IDirect3DRMPicked2Array* picks = nullptr;
        site.root->RayPick(nullptr, &ray, 0, &picks);
        picks->Release();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(RayPickMiss);

// A pick right after a frame above geometry moved: the instance tree over
// the 301 meshes is refitted first (rebuilt every 64 refits; the meshes' own
// trees are kept).
void RayPickAfterMove(benchmark::State& state) {
    Site& site = TheSite();
    IDirect3DRMFrameArray* children = nullptr;
    site.root->GetChildren(&children);
    IDirect3DRMFrame3* building = nullptr;
    children->GetElement(0, &building);
    children->Release();
    size_t i = 0;
    for (auto _ : state) {
        building->AddTranslation(D3DRMCOMBINE_AFTER, (i & 1) ? 0.01f : -0.01f, 0, 0);
        D3DRMRAY ray = site.coherent[i++ % site.coherent.size()];
        IDirect3DRMPicked2Array* picks = nullptr;
        site.root->RayPick(nullptr, &ray, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES, &picks);
        picks->Release();
    }
    building->Release();
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(RayPickAfterMove)->Unit(benchmark::kMicrosecond);

// Loading one building: faces in, normals made, a mesh out, its pick tree made.
void BuildBuilding(benchmark::State& state) {
    Site& site = TheSite();
    std::vector<D3DVECTOR> v;
    std::vector<DWORD> data;
    const int q = 7;
    for (int j = 0; j <= q; ++j)
        for (int i = 0; i <= q; ++i) v.push_back({float(i), float(j), float((i * j) % 3)});
    for (int j = 0; j < q; ++j)
        for (int i = 0; i < q; ++i) {
            DWORD a = j * (q + 1) + i, b = a + 1, c = a + q + 1, e = c + 1;
            data.insert(data.end(), {3, a, c, e, 3, a, e, b});
        }
    data.push_back(0);
    D3DRMRAY ray{{0, 0, 1}, {3.5f, 3.5f, -5}};
    for (auto _ : state) {
        for (int copy = 0; copy < 6; ++copy) {  // 6 x 98 = 588 triangles, as a building of the site
            IDirect3DRMMeshBuilder3* b = nullptr;
            site.rm->CreateMeshBuilder(&b);
            b->AddFaces(static_cast<DWORD>(v.size()), v.data(), 0, nullptr, data.data(), nullptr);
            b->GenerateNormals(1.5707964f, D3DRMGENERATENORMALS_USECREASEANGLE);
            IDirect3DRMMesh* m = nullptr;
            b->CreateMesh(&m);
            IDirect3DRMFrame3* f = nullptr;
            site.rm->CreateFrame(nullptr, &f);
            f->AddVisual(m);
            IDirect3DRMPicked2Array* picks = nullptr;
            f->RayPick(nullptr, &ray, 0, &picks);
            picks->Release();
            f->Release();
            m->Release();
            b->Release();
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 588);
}
BENCHMARK(BuildBuilding)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(RayPick, CoherentNearest, true, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
BENCHMARK_CAPTURE(RayPick, CoherentAllHits, true, 0);
BENCHMARK_CAPTURE(RayPick, RandomNearest, false, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
BENCHMARK_CAPTURE(RayPick, RandomAllHits, false, 0);
BENCHMARK_CAPTURE(BruteForce, Coherent, true)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BruteForce, Random, false)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Nearest-hit picks beside Embree's first hit over the same instances.
    std::printf("\n%-10s %12s %16s %7s\n", "rays", "ours ns/ray", "embree ns/ray", "ratio");
    for (const char* kind : {"coherent", "random"}) {
        auto ours = g_nsPerRay.find(std::string(kind) + " nearest");
        auto theirs = g_nsPerRay.find(std::string("embree instances ") + kind);
        if (ours == g_nsPerRay.end()) continue;
        if (theirs != g_nsPerRay.end())
            std::printf("%-10s %12.0f %16.0f %7.2f\n", kind, ours->second, theirs->second, ours->second / theirs->second);
        else
            std::printf("%-10s %12.0f %16s %7s\n", kind, ours->second, "-", "-");
    }
    return 0;
}
