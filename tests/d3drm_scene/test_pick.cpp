// Ray picks: order and positions of hits, frame chains, interpolated
// normals, pick-enable, boxes and decals, reference frames, the caches
// following edits, and the BVH against a brute-force search.
#include <algorithm>
#include <cfloat>
#include <random>

#include "tests/d3drm_scene/scene_test.h"

namespace {

using scene_test::Near;
using kl::d3drm::operator+;
using kl::d3drm::operator-;
using kl::d3drm::operator*;

struct Hit {
    IDirect3DRMVisual* visual;  // not held: compared only
    std::vector<IDirect3DRMFrame3*> frames;
    D3DRMPICKDESC2 desc;
};

class Picks : public scene_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        root = NewFrame(nullptr);
    }
    // A 2 x 2 square in the plane z = 0 of its frame, centred on the z axis.
    IDirect3DRMMesh* Square() {
        return MeshOf(Triangles({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 0, 2, 3}));
    }
    IDirect3DRMFrame3* Wall(IDirect3DRMFrame3* parent, float z, IUnknown* visual) {
        auto* f = NewFrame(parent);
        EXPECT_EQ(f->SetPosition(parent, 0, 0, z), D3DRM_OK);
        EXPECT_EQ(f->AddVisual(visual), D3DRM_OK);
        return f;
    }
    std::vector<Hit> Pick(IDirect3DRMFrame3* from, D3DVECTOR pos, D3DVECTOR dir, DWORD flags = 0,
                          IDirect3DRMFrame3* ref = nullptr) {
        D3DRMRAY ray{dir, pos};
        IDirect3DRMPicked2Array* picks = nullptr;
        EXPECT_EQ(from->RayPick(ref, &ray, flags, &picks), D3DRM_OK);
        std::vector<Hit> out;
        if (!picks) return out;
        for (DWORD i = 0; i < picks->GetSize(); ++i) {
            Hit h;
            IDirect3DRMFrameArray* frames = nullptr;
            EXPECT_EQ(picks->GetPick(i, &h.visual, &frames, &h.desc), D3DRM_OK);
            for (DWORD k = 0; k < frames->GetSize(); ++k) {
                IDirect3DRMFrame3* f = nullptr;
                frames->GetElement(k, &f);
                h.frames.push_back(f);
                f->Release();
            }
            frames->Release();
            h.visual->Release();
            out.push_back(h);
        }
        picks->Release();
        return out;
    }
    IDirect3DRMFrame3* root = nullptr;
};

TEST_F(Picks, HitsNearestFirstWithPositionsAndFrameChains) {
    auto* square = Square();
    auto* far = Wall(root, 9, square);
    auto* near = Wall(root, 2, square);
    auto* group = NewFrame(root);
    ASSERT_EQ(group->SetPosition(nullptr, 0, 0, 4), D3DRM_OK);
    ASSERT_EQ(group->AddRotation(D3DRMCOMBINE_BEFORE, 0, 1, 0, 0.5f), D3DRM_OK);  // turned, still crossed
    auto* middle = Wall(group, 1, square);

    auto hits = Pick(root, {0.1f, 0.2f, 0}, {0, 0, 1});
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_TRUE(Near(hits[0].desc.dvPosition, {0.1f, 0.2f, 2}));
    EXPECT_TRUE(Near(hits[2].desc.dvPosition, {0.1f, 0.2f, 9}));
    // The middle wall stands one unit along group's turned z axis.
    D3DVECTOR wallOrigin;
    ASSERT_EQ(middle->GetPosition(nullptr, &wallOrigin), D3DRM_OK);
    EXPECT_NEAR(hits[1].desc.dvPosition.z, 4 + std::cos(0.5f) - (0.1f - std::sin(0.5f)) * std::tan(0.5f), 1e-4);
    EXPECT_EQ(hits[0].visual, static_cast<IDirect3DRMVisual*>(square));
    EXPECT_EQ(hits[0].frames, (std::vector<IDirect3DRMFrame3*>{root, near}));
    EXPECT_EQ(hits[1].frames, (std::vector<IDirect3DRMFrame3*>{root, group, middle}));
    EXPECT_EQ(hits[2].frames, (std::vector<IDirect3DRMFrame3*>{root, far}));

    auto nearest = Pick(root, {0.1f, 0.2f, 0}, {0, 0, 1}, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
    ASSERT_EQ(nearest.size(), 1u);
    EXPECT_EQ(nearest[0].frames.back(), near);
    // Backwards from behind the far wall: its back face counts, order reverses.
    auto back = Pick(root, {0.1f, 0.2f, 20}, {0, 0, -2});
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back[0].frames.back(), far);
    EXPECT_TRUE(Pick(root, {5, 5, 0}, {0, 0, 1}).empty());
    EXPECT_TRUE(Pick(root, {0, 0, 10}, {0, 0, 1}).empty()) << "nothing behind the origin of the ray";
}

TEST_F(Picks, ResultsHeldAcrossLaterPicksKeepTheirHits) {
    // The walkthrough keeps its probes' results between frames while it
    // picks again; results given back are reused for later picks.
    auto* square = Square();
    Wall(root, 2, square);
    auto* far = Wall(root, 9, square);
    auto pick = [&](D3DVECTOR pos, D3DVECTOR dir) {
        D3DRMRAY ray{dir, pos};
        IDirect3DRMPicked2Array* picks = nullptr;
        EXPECT_EQ(root->RayPick(nullptr, &ray, 0, &picks), D3DRM_OK);
        return picks;
    };
    auto z = [](IDirect3DRMPicked2Array* picks, DWORD i) {
        D3DRMPICKDESC2 d{};
        EXPECT_EQ(picks->GetPick(i, nullptr, nullptr, &d), D3DRM_OK);
        return d.dvPosition.z;
    };
    std::vector<IDirect3DRMPicked2Array*> held;
    for (int round = 0; round < 3; ++round) {
        // Six held at once (more than are kept for reuse), then all given back.
        for (int i = 0; i < 6; ++i) held.push_back(pick({0, 0, float(i % 2 ? 20 : 0)}, {0, 0, float(i % 2 ? -1 : 1)}));
        IDirect3DRMPicked2Array* missed = pick({5, 5, 0}, {0, 0, 1});
        EXPECT_EQ(missed->GetSize(), 0u);
        missed->Release();
        for (int i = 0; i < 6; ++i) {
            ASSERT_EQ(held[i]->GetSize(), 2u) << "round " << round << " pick " << i;
            EXPECT_NEAR(z(held[i], 0), i % 2 ? 9 : 2, 1e-5) << "round " << round << " pick " << i;
            EXPECT_NEAR(z(held[i], 1), i % 2 ? 2 : 9, 1e-5);
        }
        for (auto* p : held) p->Release();
        held.clear();
    }
    // A result outlives the frames it names and the scene's pick cache.
    IDirect3DRMPicked2Array* kept = pick({0, 0, 20}, {0, 0, -1});
    ASSERT_EQ(root->DeleteChild(far), D3DRM_OK);
    IDirect3DRMPicked2Array* after = pick({0, 0, 20}, {0, 0, -1});
    EXPECT_EQ(after->GetSize(), 1u) << "the cache follows the edit";
    after->Release();
    ASSERT_EQ(kept->GetSize(), 2u);
    IDirect3DRMFrameArray* chain = nullptr;
    ASSERT_EQ(kept->GetPick(0, nullptr, &chain, nullptr), D3DRM_OK);
    IDirect3DRMFrame3* last = nullptr;
    chain->GetElement(chain->GetSize() - 1, &last);
    EXPECT_EQ(last, far);
    last->Release();
    chain->Release();
    kept->Release();
}

TEST_F(Picks, ResultsThatOutliveTheirSceneFreeItWhenReleased) {
    // The scene's last references are the results' frame chains: giving
    // back the last of those frees the picking frame and its cache, which
    // held the results for reuse, while the result is being emptied.
    struct Case {
        bool fromChild;  // pick from the wall's parent instead of the root
        int held;        // results held when the scene is let go
        bool reverse;    // given back last one first
    };
    const Case cases[] = {
        {false, 1, false}, {false, 2, false}, {false, 2, true}, {false, 4, false}, {false, 4, true},
        {false, 6, false}, {false, 6, true},  {true, 1, false}, {true, 3, true},   {true, 6, false},
    };
    auto* square = Square();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "from child " << c.fromChild << ", held " << c.held << ", reverse "
                                          << c.reverse);
        int before = kl::d3drm::LiveObjectCount();
        IDirect3DRMFrame3 *top = nullptr, *group = nullptr, *wall = nullptr;
        ASSERT_EQ(rm3_->CreateFrame(nullptr, &top), D3DRM_OK);
        ASSERT_EQ(rm3_->CreateFrame(top, &group), D3DRM_OK);
        ASSERT_EQ(rm3_->CreateFrame(group, &wall), D3DRM_OK);
        ASSERT_EQ(wall->SetPosition(nullptr, 0, 0, 3), D3DRM_OK);
        ASSERT_EQ(wall->AddVisual(square), D3DRM_OK);
        IDirect3DRMFrame3* picker = c.fromChild ? group : top;
        // Results given back before the scene goes are spares of its cache.
        for (int i = 0; i < 2; ++i) {
            D3DRMRAY ray{{0, 0, 1}, {0.1f, 0.1f, 0}};
            IDirect3DRMPicked2Array* picks = nullptr;
            ASSERT_EQ(picker->RayPick(nullptr, &ray, 0, &picks), D3DRM_OK);
            picks->Release();
        }
        std::vector<IDirect3DRMPicked2Array*> results;
        for (int i = 0; i < c.held; ++i) {
            D3DRMRAY ray{{0, 0, 1}, {0.1f, 0.1f, float(-i)}};
            IDirect3DRMPicked2Array* picks = nullptr;
            ASSERT_EQ(picker->RayPick(nullptr, &ray, 0, &picks), D3DRM_OK);
            results.push_back(picks);
        }
        wall->Release();
        group->Release();
        top->Release();
        for (auto* r : results) {
            ASSERT_EQ(r->GetSize(), 1u);
            IDirect3DRMFrameArray* chain = nullptr;
            ASSERT_EQ(r->GetPick(0, nullptr, &chain, nullptr), D3DRM_OK);
            EXPECT_EQ(chain->GetSize(), c.fromChild ? 2u : 3u);
            IDirect3DRMFrame3* last = nullptr;
            ASSERT_EQ(chain->GetElement(chain->GetSize() - 1, &last), D3DRM_OK);
            EXPECT_EQ(last, wall) << "the chain keeps the frames alive";
            last->Release();
            chain->Release();
        }
        if (c.reverse) std::reverse(results.begin(), results.end());
        for (auto* r : results) r->Release();
        EXPECT_EQ(kl::d3drm::LiveObjectCount(), before) << "the scene, its cache and the results are all freed";
    }
}

TEST_F(Picks, InterpolatedAndFaceNormalsInWorldCoordinates) {
    D3DVECTOR v[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    D3DVECTOR n[3] = {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}};
    DWORD data[] = {3, 0, 0, 1, 1, 2, 2, 0};
    auto* b = NewBuilder();
    ASSERT_EQ(b->AddFaces(3, v, 3, n, data, nullptr), D3DRM_OK);
    auto* f = NewFrame(root);
    ASSERT_EQ(f->AddVisual(b), D3DRM_OK);
    // A half turn about y: the frame's -z faces world +z, its x world -x.
    ASSERT_EQ(f->AddRotation(D3DRMCOMBINE_REPLACE, 0, 1, 0, 3.14159265f), D3DRM_OK);
    ASSERT_EQ(f->AddScale(D3DRMCOMBINE_BEFORE, 2, 2, 2), D3DRM_OK);

    // The point (0.25, 0.25) of the triangle: weights 0.5, 0.25, 0.25.
    auto hits = Pick(root, {-0.5f, 0.5f, 5}, {0, 0, -1}, D3DRMRAYPICK_INTERPOLATENORMAL);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(Near(hits[0].desc.dvPosition, {-0.5f, 0.5f, 0}));
    D3DVECTOR local = kl::d3drm::Normalized(n[0] * 0.5f + n[1] * 0.25f + n[2] * 0.25f);
    EXPECT_TRUE(Near(hits[0].desc.dvNormal, {-local.x, local.y, -local.z}));
    auto plain = Pick(root, {-0.5f, 0.5f, 5}, {0, 0, -1});
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_TRUE(Near(plain[0].desc.dvNormal, {0, 0, 1})) << "the face's own normal, turned with the frame";
}

TEST_F(Picks, PickEnableBoxesAndDecals) {
    auto* square = Square();
    auto* hidden = Wall(root, 1, square);
    auto* below = Wall(hidden, 1, square);  // a child of the hidden wall, at z = 2
    auto* boxed = Wall(root, 3, square);
    auto* decalFrame = NewFrame(root);
    auto* decal = Hold<IDirect3DRMTexture3>(new kl::d3drm::Texture(4, 4, std::vector<uint32_t>(16), 8, 16));
    ASSERT_EQ(decalFrame->SetPosition(nullptr, 0, 0, 0.5f), D3DRM_OK);
    ASSERT_EQ(decalFrame->AddVisual(decal), D3DRM_OK);
    D3DRMBOX zero{};
    ASSERT_EQ(boxed->SetBox(&zero), D3DRM_OK);
    ASSERT_EQ(boxed->SetBoxEnable(TRUE), D3DRM_OK);

    ASSERT_EQ(hidden->SetTraversalOptions(D3DRMFRAME_RENDERENABLE), D3DRM_OK);
    auto hits = Pick(root, {0, 0, 0}, {0, 0, 1});
    ASSERT_EQ(hits.size(), 1u) << "the hidden frame and its child are skipped, decals are never hit";
    EXPECT_EQ(hits[0].frames.back(), boxed) << "boxes do not matter to picks";
    ASSERT_EQ(hidden->SetTraversalOptions(D3DRMFRAME_RENDERENABLE | D3DRMFRAME_PICKENABLE), D3DRM_OK);
    EXPECT_EQ(Pick(root, {0, 0, 0}, {0, 0, 1}).size(), 3u);
    EXPECT_EQ(Pick(below, {0, 0, -5}, {0, 0, 1}).size(), 1u) << "a pick searches from its own frame down";
    EXPECT_EQ(hidden->SetTraversalOptions(8), D3DRMERR_BADVALUE);
}

TEST_F(Picks, RayAndResultsInTheReferenceFrame) {
    auto* wall = Wall(root, 0, Square());
    auto* eye = NewFrame(root);
    ASSERT_EQ(eye->SetPosition(nullptr, 0, 0, -3), D3DRM_OK);
    ASSERT_EQ(eye->SetOrientation(nullptr, 0, 0, 1, 1, 0, 0), D3DRM_OK);  // rolled: eye's y is world x
    auto hits = Pick(root, {0, 0.5f, 0}, {0, 0, 1}, D3DRMRAYPICK_INTERPOLATENORMAL, eye);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_TRUE(Near(hits[0].desc.dvPosition, {0, 0.5f, 3}));
    EXPECT_TRUE(Near(hits[0].desc.dvNormal, {0, 0, -1}));
    (void)wall;
}

TEST_F(Picks, PicksFollowMovesAndEdits) {
    auto* b = Triangles({{-1, -1, 0}, {-1, 1, 0}, {1, 1, 0}, {1, -1, 0}}, {0, 1, 2, 0, 2, 3});
    auto* mesh = MeshOf(b);
    auto* parent = NewFrame(root);
    auto* wall = Wall(parent, 5, mesh);
    ASSERT_EQ(Pick(root, {0, 0, 0}, {0, 0, 1}).size(), 1u);
    // A parent's move moves the wall.
    ASSERT_EQ(parent->SetPosition(nullptr, 10, 0, 0), D3DRM_OK);
    EXPECT_TRUE(Pick(root, {0, 0, 0}, {0, 0, 1}).empty());
    auto moved = Pick(root, {10, 0, 0}, {0, 0, 1});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(Near(moved[0].desc.dvPosition, {10, 0, 5}));
    // New vertex positions move the surface.
    std::vector<D3DRMVERTEX> v(4);
    ASSERT_EQ(mesh->GetVertices(0, 0, 4, v.data()), D3DRM_OK);
    for (auto& r : v) r.position.z = 2;
    ASSERT_EQ(mesh->SetVertices(0, 0, 4, v.data()), D3DRM_OK);
    moved = Pick(root, {10, 0, 0}, {0, 0, 1});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(Near(moved[0].desc.dvPosition, {10, 0, 7}));
    // A builder shown as itself follows its own edits.
    ASSERT_EQ(wall->DeleteVisual(mesh), D3DRM_OK);
    EXPECT_TRUE(Pick(root, {10, 0, 0}, {0, 0, 1}).empty());
    ASSERT_EQ(wall->AddVisual(b), D3DRM_OK);
    ASSERT_EQ(b->Translate(0, 0, 1), D3DRM_OK);
    moved = Pick(root, {10, 0, 0}, {0, 0, 1});
    ASSERT_EQ(moved.size(), 1u);
    EXPECT_TRUE(Near(moved[0].desc.dvPosition, {10, 0, 6}));
    EXPECT_EQ(moved[0].visual, static_cast<IDirect3DRMVisual*>(b));
    ASSERT_EQ(parent->DeleteChild(wall), D3DRM_OK);
    EXPECT_TRUE(Pick(root, {10, 0, 0}, {0, 0, 1}).empty());
}

TEST_F(Picks, ManyMovesKeepEveryWallWherePicksFindIt) {
    // Forty walls in columns 3 apart; each step moves one of them, to a new
    // depth and sometimes far off to the side, and every column's ray must
    // meet its wall where it now stands: moved frames are followed however
    // the pick keeps its tree over them, for more steps than it keeps one shape.
    auto* square = Square();
    constexpr int kWalls = 40;
    std::vector<IDirect3DRMFrame3*> walls;
    std::vector<float> x(kWalls), z(kWalls);
    for (int i = 0; i < kWalls; ++i) {
        x[i] = 3.0f * i, z[i] = 5;
        walls.push_back(Wall(root, 0, square));
        ASSERT_EQ(walls[i]->SetPosition(root, x[i], 0, z[i]), D3DRM_OK);
    }
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> which(0, kWalls - 1);
    std::uniform_real_distribution<float> depth(1, 40);
    for (int step = 0; step < 150; ++step) {
        int k = which(rng);
        z[k] = depth(rng);
        if (step % 7 == 0) x[k] = x[k] < 200 ? x[k] + 500 : x[k] - 500;
        ASSERT_EQ(walls[k]->SetPosition(root, x[k], 0, z[k]), D3DRM_OK);
        for (int i = 0; i < kWalls; ++i) {
            auto hits = Pick(root, {x[i] + 0.25f, 0.5f, 0}, {0, 0, 1}, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
            ASSERT_EQ(hits.size(), 1u) << "step " << step << " wall " << i;
            EXPECT_NEAR(hits[0].desc.dvPosition.z, z[i], 1e-4) << "step " << step << " wall " << i;
            EXPECT_EQ(hits[0].frames.back(), walls[i]);
        }
    }
}

TEST_F(Picks, DegenerateAndBadRays) {
    auto* f = Wall(root, 1, MeshOf(Triangles({{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {NAN, 0, 0}}, {0, 1, 2, 0, 3, 1})));
    EXPECT_TRUE(Pick(root, {0, 0.5f, -1}, {0, 0, 1}).empty()) << "a degenerate triangle is never hit";
    D3DRMRAY bad[] = {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 1}, {NAN, 0, 0}}, {{INFINITY, 0, 1}, {0, 0, 0}}};
    for (auto& ray : bad) {
        IDirect3DRMPicked2Array* picks = reinterpret_cast<IDirect3DRMPicked2Array*>(1);
        EXPECT_EQ(root->RayPick(nullptr, &ray, 0, &picks), D3DRMERR_BADVALUE);
        EXPECT_EQ(picks, nullptr);
    }
    EXPECT_EQ(root->RayPick(nullptr, &bad[0], 0, nullptr), D3DRMERR_BADVALUE);
    (void)f;
}

// Groups of 1, 2, 3, 5 and 9 small triangles in a row, well away from the
// mesh's own origin, so that the tree's leaves are seldom full and mix
// groups: a ray through each triangle names that face of that group, and
// rays through the origin, between the triangles and along their plane
// hit nothing.
TEST_F(Picks, EveryFaceOfEveryGroupIsFoundByItsNumbers) {
    auto* mesh = MeshOf(NewBuilder());
    const unsigned sizes[] = {1, 2, 3, 5, 9};
    float x = 3;
    std::vector<std::vector<D3DVECTOR>> inside;  // a point of each face, by group
    for (unsigned n : sizes) {
        std::vector<unsigned> faces;
        std::vector<D3DRMVERTEX> verts(3 * n);
        std::vector<D3DVECTOR> points;
        for (unsigned t = 0; t < n; ++t, x += 2) {
            for (unsigned k = 0; k < 3; ++k) faces.push_back(3 * t + k);
            verts[3 * t].position = {x, 0, 1};
            verts[3 * t + 1].position = {x, 1, 1};
            verts[3 * t + 2].position = {x + 1, 0, 1};
            points.push_back({x + 0.25f, 0.25f, 1});
        }
        D3DRMGROUPINDEX id;
        ASSERT_EQ(mesh->AddGroup(3 * n, n, 3, faces.data(), &id), D3DRM_OK);
        ASSERT_EQ(mesh->SetVertices(id, 0, 3 * n, verts.data()), D3DRM_OK);
        inside.push_back(points);
    }
    ASSERT_EQ(NewFrame(root)->AddVisual(mesh), D3DRM_OK);
    for (size_t g = 0; g < inside.size(); ++g)
        for (size_t t = 0; t < inside[g].size(); ++t) {
            D3DVECTOR p = inside[g][t];
            for (float dz : {1.0f, -1.0f}) {
                auto hits = Pick(root, p - D3DVECTOR{0, 0, dz}, {0, 0, dz}, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
                ASSERT_EQ(hits.size(), 1u) << "group " << g << " face " << t;
                EXPECT_EQ(hits[0].desc.lGroupIdx, static_cast<LONG>(g));
                EXPECT_EQ(hits[0].desc.ulFaceIdx, t);
                EXPECT_TRUE(Near(hits[0].desc.dvPosition, p));
            }
            EXPECT_TRUE(Pick(root, p + D3DVECTOR{1.25f, 0, -1}, {0, 0, 1}).empty()) << "between faces";
        }
    EXPECT_TRUE(Pick(root, {0, 0, -1}, {0, 0, 1}).empty()) << "through the mesh's own origin";
    EXPECT_TRUE(Pick(root, {0, 0.25f, 1}, {1, 0, 0}).empty()) << "along the faces' plane";
}

// A mesh's triangles in world coordinates, for the brute-force searches.
struct WorldTri {
    D3DVECTOR a, b, c;
};

void AddWorldTriangles(IDirect3DRMFrame3* f, std::vector<D3DVECTOR> v, const std::vector<DWORD>& idx,
                       std::vector<WorldTri>& all) {
    for (size_t i = 0; i + 2 < idx.size(); i += 3) {
        WorldTri w;
        ASSERT_EQ(f->Transform(&w.a, &v[idx[i]]), D3DRM_OK);
        ASSERT_EQ(f->Transform(&w.b, &v[idx[i + 1]]), D3DRM_OK);
        ASSERT_EQ(f->Transform(&w.c, &v[idx[i + 2]]), D3DRM_OK);
        all.push_back(w);
    }
}

// Grids of squares sharing their edges, as the ground is made, under
// mirrored and scaled frames (powers of two, so that the brute-force search
// sees exactly the same corners): rays straight down and up through every
// inner corner, edge middle and cell meet the surface where the search does
// and name a face that holds the point. (Rays in the plane of the grid's
// outer sides are left out: a box may count a ray running along one of its
// sides as outside it, and beyond those sides no other box holds the ray.)
TEST_F(Picks, MirroredAndScaledGridsAreHitAtTheirEdgesAndCorners) {
    constexpr int kCells = 4;
    std::vector<D3DVECTOR> v;
    std::vector<DWORD> idx;
    for (int j = 0; j <= kCells; ++j)
        for (int i = 0; i <= kCells; ++i) v.push_back({float(i), 0.25f * float((3 * i + j) % 4), float(j)});
    for (int j = 0; j < kCells; ++j)
        for (int i = 0; i < kCells; ++i) {
            DWORD a = j * (kCells + 1) + i, b = a + 1, c = a + kCells + 1, d = c + 1;
            idx.insert(idx.end(), {a, c, d, a, d, b});
        }
    auto* mesh = MeshOf(Triangles(v, idx));
    struct Placing {
        float sx, sy, sz, tx;
    };
    const Placing placings[] = {{1, 1, 1, 0}, {-1, 1, 1, 10}, {2, -0.5f, 4, 20}, {-0.5f, 2, -1, 40}};
    std::vector<WorldTri> all;
    std::vector<IDirect3DRMFrame3*> frames;
    for (const Placing& p : placings) {
        auto* f = NewFrame(root);
        ASSERT_EQ(f->AddScale(D3DRMCOMBINE_REPLACE, p.sx, p.sy, p.sz), D3DRM_OK);
        ASSERT_EQ(f->AddTranslation(D3DRMCOMBINE_AFTER, p.tx, 0, 0), D3DRM_OK);
        ASSERT_EQ(f->AddVisual(mesh), D3DRM_OK);
        frames.push_back(f);
        AddWorldTriangles(f, v, idx, all);
    }
    // The faces of the mesh as it holds them, for the face a pick names.
    unsigned vCount = 0, fCount = 0;
    unsigned perFace = 0;
    DWORD dataSize = 0;
    ASSERT_EQ(mesh->GetGroup(0, &vCount, &fCount, &perFace, &dataSize, nullptr), D3DRM_OK);
    ASSERT_EQ(perFace, 3u);
    std::vector<unsigned> faces(dataSize);
    ASSERT_EQ(mesh->GetGroup(0, nullptr, nullptr, nullptr, &dataSize, faces.data()), D3DRM_OK);
    std::vector<D3DRMVERTEX> verts(vCount);
    ASSERT_EQ(mesh->GetVertices(0, 0, vCount, verts.data()), D3DRM_OK);

    int rays = 0;
    for (size_t pi = 0; pi < frames.size(); ++pi)
        for (int j = 1; j < 2 * kCells; ++j)
            for (int i = 1; i < 2 * kCells; ++i)
                for (float dy : {-1.0f, 1.0f}) {
                    D3DVECTOR local{0.5f * i, 0, 0.5f * j}, o;
                    ASSERT_EQ(frames[pi]->Transform(&o, &local), D3DRM_OK);
                    o.y = -5 * dy;
                    const D3DVECTOR d{0, dy, 0};
                    double best = DBL_MAX;
                    for (const auto& t : all) {
                        // The height of the triangle's plane under the ray, in
                        // double, where the ray falls inside its xz shadow.
                        double ax = t.a.x, az = t.a.z, bx = t.b.x - ax, bz = t.b.z - az, cx = t.c.x - ax,
                               cz = t.c.z - az, px = o.x - ax, pz = o.z - az;
                        double det = bx * cz - bz * cx;
                        double u = (px * cz - pz * cx) / det, w = (bx * pz - bz * px) / det;
                        if (u < -1e-9 || w < -1e-9 || u + w > 1 + 1e-9) continue;
                        double y = t.a.y + u * (t.b.y - t.a.y) + w * (t.c.y - t.a.y);
                        best = std::min(best, (y - o.y) * dy);
                    }
                    ASSERT_LT(best, DBL_MAX);
                    ++rays;
                    auto hits = Pick(root, o, d, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
                    ASSERT_EQ(hits.size(), 1u) << "placing " << pi << " at " << i << ", " << j << " dy " << dy;
                    D3DVECTOR at = hits[0].desc.dvPosition;
                    EXPECT_NEAR(at.y, o.y + dy * best, 1e-5) << "placing " << pi << " at " << i << ", " << j;
                    EXPECT_EQ(hits[0].frames.back(), frames[pi]);
                    // The face named holds the point, in the mesh's own space.
                    D3DVECTOR p;
                    ASSERT_EQ(frames[pi]->InverseTransform(&p, &at), D3DRM_OK);
                    ASSERT_LT(hits[0].desc.ulFaceIdx, fCount);
                    const unsigned* f = &faces[3 * hits[0].desc.ulFaceIdx];
                    D3DVECTOR a = verts[f[0]].position, b = verts[f[1]].position, c = verts[f[2]].position;
                    float lo = std::min({a.x, b.x, c.x}), hi = std::max({a.x, b.x, c.x});
                    float lz = std::min({a.z, b.z, c.z}), hz = std::max({a.z, b.z, c.z});
                    EXPECT_TRUE(p.x >= lo - 1e-5f && p.x <= hi + 1e-5f && p.z >= lz - 1e-5f && p.z <= hz + 1e-5f)
                        << "placing " << pi << " at " << i << ", " << j << ": face " << hits[0].desc.ulFaceIdx;
                    auto every = Pick(root, o, d);
                    ASSERT_FALSE(every.empty());
                    EXPECT_TRUE(Near(every[0].desc.dvPosition, at));
                }
    EXPECT_EQ(rays, int(std::size(placings)) * (2 * kCells - 1) * (2 * kCells - 1) * 2);
}

// Random triangles in a few transformed frames, random rays: the nearest
// hit of the pick is the nearest of a search over every triangle.
TEST_F(Picks, MatchesBruteForceSearch) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> u(-10, 10), small(-1, 1);
    std::vector<WorldTri> all;
    IDirect3DRMFrame3* previous = root;
    for (int frameIndex = 0; frameIndex < 6; ++frameIndex) {
        // Every second frame nests under the one before: transforms compose.
        auto* f = NewFrame(frameIndex % 2 ? previous : root);
        previous = f;
        ASSERT_EQ(f->AddRotation(D3DRMCOMBINE_REPLACE, small(rng), small(rng), small(rng) + 2, u(rng)), D3DRM_OK);
        ASSERT_EQ(f->AddScale(D3DRMCOMBINE_BEFORE, 0.5f + frameIndex * 0.2f, 1, 1), D3DRM_OK);
        ASSERT_EQ(f->AddTranslation(D3DRMCOMBINE_AFTER, u(rng), u(rng), u(rng)), D3DRM_OK);
        std::vector<D3DVECTOR> v;
        std::vector<DWORD> idx;
        for (int t = 0; t < 400; ++t) {
            D3DVECTOR c{u(rng), u(rng), u(rng)};
            for (int k = 0; k < 3; ++k) {
                idx.push_back(static_cast<DWORD>(v.size()));
                v.push_back(c + D3DVECTOR{small(rng), small(rng), small(rng)});
            }
        }
        ASSERT_EQ(f->AddVisual(MeshOf(Triangles(v, idx))), D3DRM_OK);
        AddWorldTriangles(f, v, idx, all);
    }
    int hitsSeen = 0;
    for (int r = 0; r < 300; ++r) {
        D3DVECTOR o{u(rng) * 2, u(rng) * 2, u(rng) * 2};
        D3DVECTOR d = D3DVECTOR{u(rng), u(rng), u(rng)} - o * 0.1f;
        float best = FLT_MAX;
        for (const auto& t : all) {
            // Moeller-Trumbore in double, both sides.
            double e1[3] = {t.b.x - t.a.x, t.b.y - t.a.y, t.b.z - t.a.z};
            double e2[3] = {t.c.x - t.a.x, t.c.y - t.a.y, t.c.z - t.a.z};
            double p[3] = {d.y * e2[2] - d.z * e2[1], d.z * e2[0] - d.x * e2[2], d.x * e2[1] - d.y * e2[0]};
            double det = e1[0] * p[0] + e1[1] * p[1] + e1[2] * p[2];
            if (std::fabs(det) < 1e-12) continue;
            double s[3] = {o.x - t.a.x, o.y - t.a.y, o.z - t.a.z};
            double uu = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
            if (uu < 0 || uu > 1) continue;
            double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
            double vv = (d.x * q[0] + d.y * q[1] + d.z * q[2]) / det;
            if (vv < 0 || uu + vv > 1) continue;
            double tt = (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]) / det;
            if (tt >= 0 && tt < best) best = static_cast<float>(tt);
        }
        auto hits = Pick(root, o, d, D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES);
        if (best == FLT_MAX) {
            EXPECT_TRUE(hits.empty()) << "ray " << r;
            continue;
        }
        ++hitsSeen;
        ASSERT_EQ(hits.size(), 1u) << "ray " << r;
        EXPECT_TRUE(Near(hits[0].desc.dvPosition, o + d * best, 2e-3f)) << "ray " << r;
        auto everything = Pick(root, o, d);
        ASSERT_FALSE(everything.empty());
        EXPECT_TRUE(Near(everything[0].desc.dvPosition, hits[0].desc.dvPosition)) << "ray " << r;
        EXPECT_TRUE(std::is_sorted(everything.begin(), everything.end(), [&](const Hit& x, const Hit& y) {
            return kl::d3drm::Length(x.desc.dvPosition - o) < kl::d3drm::Length(y.desc.dvPosition - o);
        }));
    }
    EXPECT_GT(hitsSeen, 50) << "the fixture should be hit by many rays";
}

}  // namespace
