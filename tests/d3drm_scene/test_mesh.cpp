// Mesh builders and meshes: face data forms, grouping by look, qualities,
// texture coordinates and colours through CreateMesh, merging, crease-angle
// normals on a cube and a cylinder, the vertex record, bad input.
#include <cmath>
#include <map>

#include "tests/d3drm_scene/scene_test.h"

namespace {

using scene_test::Near;
using kl::d3drm::operator*;
constexpr float kPi = 3.14159265f;

// Asks for the group's vertex count first, then reads that many records. If the count call fails,
// n stays 0 and an empty vector comes back, so callers check the size before they index. EXPECT is
// used because ASSERT cannot return from a function with a result.
std::vector<D3DRMVERTEX> Vertices(IDirect3DRMMesh* m, D3DRMGROUPINDEX g) {
    unsigned n = 0;
    EXPECT_EQ(m->GetGroup(g, &n, nullptr, nullptr, nullptr, nullptr), D3DRM_OK);
    std::vector<D3DRMVERTEX> v(n);
    if (n) {
        EXPECT_EQ(m->GetVertices(g, 0, n, v.data()), D3DRM_OK);
    }
    return v;
}

// Objects from these helpers land in held_, so TearDown releases them before it compares the live
// object count. Pointers a test fetches itself, such as faces, must be released by that test or
// the count check fails.
class Meshes : public scene_test::SceneTest {
protected:
    IDirect3DRMMaterial2* NewMaterial() {
        IDirect3DRMMaterial2* m = nullptr;
        EXPECT_EQ(rm3_->CreateMaterial(5.0f, &m), D3DRM_OK);
        return Hold(m);
    }
    IDirect3DRMTexture3* NewTexture() {
        // The template argument is spelled out so that Hold returns the interface type. The
        // fixture takes over the new object's reference.
        return Hold<IDirect3DRMTexture3>(new kl::d3drm::Texture(2, 2, {0, 1, 2, 3}, 8, 16));
    }
    // A cube of side 2 around the origin, as six quads or twelve triangles,
    // each face wound clockwise seen from outside.
    IDirect3DRMMeshBuilder3* Cube(bool triangles) {
        std::vector<D3DVECTOR> v;
        // The bits of i pick the signs: bit 0 is x, bit 1 is y, bit 2 is z. Corner 5 is therefore
        // (1, -1, 1).
        for (int i = 0; i < 8; ++i) v.push_back({(i & 1) ? 1.f : -1.f, (i & 2) ? 1.f : -1.f, (i & 4) ? 1.f : -1.f});
        const DWORD quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {4, 6, 2, 0}, {1, 3, 7, 5}, {0, 1, 5, 4}, {2, 6, 7, 3}};
        std::vector<DWORD> data;
        for (auto& q : quads) {
            // The split is a fan from the first corner, which keeps the winding: {0, 2, 3, 1}
            // becomes 0, 2, 3 and 0, 3, 1.
            if (triangles)
                data.insert(data.end(), {3, q[0], q[1], q[2], 3, q[0], q[2], q[3]});
            else
                data.insert(data.end(), {4, q[0], q[1], q[2], q[3]});
        }
        // A zero corner count ends the face list.
        data.push_back(0);
        auto* b = NewBuilder();
        EXPECT_EQ(b->AddFaces(8, v.data(), 0, nullptr, data.data(), nullptr), D3DRM_OK);
        return b;
    }
};

TEST_F(Meshes, FaceDataWithAndWithoutNormals) {
    D3DVECTOR v[4] = {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}};
    D3DVECTOR n[1] = {{0, 0, -1}};
    auto* b = NewBuilder();
    // Without normals a face is its corner count followed by vertex indices: here a quad, then a
    // triangle.
    DWORD plain[] = {4, 0, 1, 2, 3, 3, 0, 2, 3, 0};
    ASSERT_EQ(b->AddFaces(4, v, 0, nullptr, plain, nullptr), D3DRM_OK);
    // With normals each corner is a vertex index and a normal index, while the leading 3 still
    // counts corners: (0, 0), (1, 0), (2, 0).
    DWORD pairs[] = {3, 0, 0, 1, 0, 2, 0, 0};
    IDirect3DRMFaceArray* added = nullptr;
    ASSERT_EQ(b->AddFaces(4, v, 1, n, pairs, &added), D3DRM_OK);
    EXPECT_EQ(b->GetFaceCount(), 3);
    // Both calls pass the same four positions, and the builder keeps all eight rather than joining
    // equal ones.
    EXPECT_EQ(b->GetVertexCount(), 8);
    EXPECT_EQ(b->GetNormalCount(), 1);
    // The array lists just the face added by this call, not the two from before.
    ASSERT_EQ(added->GetSize(), 1u);
    IDirect3DRMFace2* face = nullptr;
    ASSERT_EQ(added->GetElement(0, &face), D3DRM_OK);
    EXPECT_EQ(face->GetVertexCount(), 3);
    EXPECT_EQ(face->GetVertexIndex(1), 5) << "indices of a second call follow the vertices already there";
    EXPECT_EQ(face->GetNormalIndex(1), 0);
    face->Release();
    added->Release();
    // The quad becomes two triangles.
    auto* mesh = MeshOf(b);
    unsigned faces = 0;
    ASSERT_EQ(mesh->GetGroup(0, nullptr, &faces, nullptr, nullptr, nullptr), D3DRM_OK);
    // The quad gives 2, the triangle of the first call 1 and that of the second call 1. All share
    // one look and so one group.
    EXPECT_EQ(faces, 4u);
}

// AddFaces is all or nothing: a bad face also discards good faces and vertices from the same call.
// The cases share one builder, so anything left behind by one would show in the counts.
TEST_F(Meshes, BadFaceDataAddsNothing) {
    D3DVECTOR v[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
    D3DVECTOR n[1] = {{0, 0, -1}};
    struct Case {
        const char* name;
        std::vector<DWORD> data;
        bool normals;
    } cases[] = {
        {"vertex index out of range", {3, 0, 1, 3, 0}, false},
        {"bad face after a good one", {3, 0, 1, 2, 3, 0, 1, 9, 0}, false},
        {"normal index out of range", {3, 0, 0, 1, 1, 2, 0, 0}, true},
        {"two vertices", {2, 0, 1, 0}, false},
        {"one vertex", {1, 0, 0}, false},
    };
    auto* b = NewBuilder();
    for (auto& c : cases) {
        EXPECT_EQ(b->AddFaces(3, v, c.normals ? 1 : 0, c.normals ? n : nullptr, c.data.data(), nullptr),
                  D3DRMERR_BADVALUE)
            << c.name;
        EXPECT_EQ(b->GetFaceCount(), 0) << c.name;
        EXPECT_EQ(b->GetVertexCount(), 0) << c.name;
    }
    EXPECT_EQ(b->AddFaces(3, v, 0, nullptr, nullptr, nullptr), D3DRMERR_BADVALUE);
    EXPECT_EQ(b->AddFaces(3, nullptr, 0, nullptr, cases[0].data.data(), nullptr), D3DRMERR_BADVALUE);
}

TEST_F(Meshes, GroupsGatherFacesOfOneLookInOrderOfFirstUse) {
    // Five triangles over four shared vertices. After the changes below, faces 0 and 3 are plain
    // red, 1 is green, 2 has a material, and 4 has a material and a texture.
    auto* b = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {1, 1, 0}}, {0, 1, 2, 1, 3, 2, 0, 1, 3, 0, 3, 2, 2, 3, 1});
    auto* material = NewMaterial();
    auto* texture = NewTexture();
    const D3DCOLOR red = 0xFFFF0000, green = 0xFF00FF00;
    ASSERT_EQ(b->SetColor(red), D3DRM_OK);
    ASSERT_EQ(b->SetQuality(D3DRMRENDER_GOURAUD), D3DRM_OK);
    // Fetches a face, applies fn and drops the reference. A failed ASSERT in here leaves only the
    // lambda, not the test.
    auto faceDo = [&](DWORD i, auto fn) {
        IDirect3DRMFace2* f = nullptr;
        ASSERT_EQ(b->GetFace(i, &f), D3DRM_OK);
        fn(f);
        f->Release();
    };
    faceDo(1, [&](IDirect3DRMFace2* f) { EXPECT_EQ(f->SetColor(green), D3DRM_OK); });
    faceDo(2, [&](IDirect3DRMFace2* f) { EXPECT_EQ(f->SetMaterial(material), D3DRM_OK); });
    faceDo(4, [&](IDirect3DRMFace2* f) {
        EXPECT_EQ(f->SetMaterial(material), D3DRM_OK);
        EXPECT_EQ(f->SetTexture(texture), D3DRM_OK);
    });
    IDirect3DRMFace2* none = nullptr;
    EXPECT_EQ(b->GetFace(5, &none), D3DRMERR_BADVALUE);

    auto* mesh = MeshOf(b);
    ASSERT_EQ(mesh->GetGroupCount(), 4u);
    // One row per expected group, in the order in which each look first appears among the faces.
    // Face 3 joins face 0 in group 0 although other looks come between them.
    struct Expect {
        D3DCOLOR color;
        bool material, texture;
        unsigned faces;
    } expect[] = {{red, false, false, 2}, {green, false, false, 1}, {red, true, false, 1}, {red, true, true, 1}};
    for (D3DRMGROUPINDEX g = 0; g < 4; ++g) {
        EXPECT_EQ(mesh->GetGroupColor(g), expect[g].color) << g;
        EXPECT_EQ(mesh->GetGroupQuality(g), D3DRMRENDER_GOURAUD) << g;
        IDirect3DRMMaterial2* m = nullptr;
        IDirect3DRMTexture3* t = nullptr;
        // A group without a material or texture still returns success, with a null pointer. A
        // non-null result carries a reference that has to be released.
        ASSERT_EQ(mesh->GetGroupMaterial(g, &m), D3DRM_OK);
        ASSERT_EQ(mesh->GetGroupTexture(g, &t), D3DRM_OK);
        EXPECT_EQ(m != nullptr, expect[g].material) << g;
        EXPECT_EQ(t != nullptr, expect[g].texture) << g;
        if (m) m->Release();
        if (t) t->Release();
        unsigned faces = 0;
        ASSERT_EQ(mesh->GetGroup(g, nullptr, &faces, nullptr, nullptr, nullptr), D3DRM_OK);
        EXPECT_EQ(faces, expect[g].faces) << g;
    }
    // The getter has no error code to return, so a group past the end reads as 0, while the setter
    // reports a bad value.
    EXPECT_EQ(mesh->GetGroupQuality(4), 0u);
    EXPECT_EQ(mesh->SetGroupQuality(4, D3DRMRENDER_FLAT), D3DRMERR_BADVALUE);
    ASSERT_EQ(mesh->SetGroupQuality(D3DRMGROUP_ALLGROUPS, D3DRMRENDER_FLAT), D3DRM_OK);
    EXPECT_EQ(mesh->GetGroupQuality(3), D3DRMRENDER_FLAT);
    // Group 0 holds the first face: its triangle is vertices 0, 1, 2.
    unsigned data[6] = {};
    DWORD size = 6;
    ASSERT_EQ(mesh->GetGroup(0, nullptr, nullptr, nullptr, &size, data), D3DRM_OK);
    auto v = Vertices(mesh, 0);
    // Positions are compared through the indices, so the check does not depend on how the group
    // numbers its vertices.
    EXPECT_TRUE(Near(v[data[0]].position, {0, 0, 0}));
    EXPECT_TRUE(Near(v[data[1]].position, {0, 1, 0}));
    EXPECT_TRUE(Near(v[data[2]].position, {1, 0, 0}));
    size = 2;
    EXPECT_EQ(mesh->GetGroup(0, nullptr, nullptr, nullptr, &size, data), D3DRMERR_BADVALUE) << "buffer too small";
}

TEST_F(Meshes, TextureCoordinatesAndColoursSurviveCreateMesh) {
    auto* b = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2});
    ASSERT_EQ(b->SetTextureCoordinates(0, 0.25f, 0.5f), D3DRM_OK);
    // Coordinates outside 0 to 1 must be kept as they are, neither clamped nor wrapped.
    ASSERT_EQ(b->SetTextureCoordinates(2, 1.0f, -3.0f), D3DRM_OK);
    EXPECT_EQ(b->SetTextureCoordinates(3, 0, 0), D3DRMERR_BADVALUE);
    ASSERT_EQ(b->SetColorRGB(0, 0, 1), D3DRM_OK);
    ASSERT_EQ(b->SetPerspective(TRUE), D3DRM_OK);
    auto* mesh = MeshOf(b);
    auto v = Vertices(mesh, 0);
    ASSERT_EQ(v.size(), 3u);
    std::map<float, D3DRMVERTEX> byX;
    // Finds vertices without relying on their order in the mesh: (0, 0, 0) has key 0, (1, 0, 0)
    // key 1 and (0, 1, 0) key 10.
    for (auto& r : v) byX[r.position.x + r.position.y * 10] = r;
    EXPECT_FLOAT_EQ(byX[0].tu, 0.25f);
    EXPECT_FLOAT_EQ(byX[0].tv, 0.5f);
    EXPECT_FLOAT_EQ(byX[1].tu, 1.0f);
    EXPECT_FLOAT_EQ(byX[1].tv, -3.0f);
    // The float colour (0, 0, 1) becomes opaque blue, in the vertex records as well as in the
    // group.
    for (auto& r : v) EXPECT_EQ(r.color, 0xFF0000FFu);
    EXPECT_EQ(mesh->GetGroupColor(0), 0xFF0000FFu);
}

TEST_F(Meshes, MergingKeepsEachMeshsLookAndNormals) {
    auto* red = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2});
    ASSERT_EQ(red->SetColor(0xFFFF0000), D3DRM_OK);
    ASSERT_EQ(red->GenerateNormals(0, 0), D3DRM_OK);
    auto* blue = Triangles({{5, 0, 0}, {5, 0, 1}, {6, 0, 0}}, {0, 1, 2});
    // Blue gets no GenerateNormals call, so its normals have to come from CreateMesh. Its edges
    // (0, 0, 1) and (1, 0, 0) have the cross product (0, 1, 0).
    ASSERT_EQ(blue->SetColor(0xFF0000FF), D3DRM_OK);
    auto* merged = NewBuilder();
    ASSERT_EQ(merged->AddMesh(MeshOf(red)), D3DRM_OK);
    ASSERT_EQ(merged->AddMesh(MeshOf(blue)), D3DRM_OK);
    // Quality and scale are set after the merge and must reach both groups. The normals are still
    // expected at unit length after scaling.
    ASSERT_EQ(merged->SetQuality(D3DRMRENDER_FLAT), D3DRM_OK);
    ASSERT_EQ(merged->Scale(0.05f, 0.05f, 0.05f), D3DRM_OK);
    auto* mesh = MeshOf(merged);
    ASSERT_EQ(mesh->GetGroupCount(), 2u);
    EXPECT_EQ(mesh->GetGroupColor(0), 0xFFFF0000u);
    EXPECT_EQ(mesh->GetGroupColor(1), 0xFF0000FFu);
    EXPECT_EQ(mesh->GetGroupQuality(1), D3DRMRENDER_FLAT);
    for (auto& r : Vertices(mesh, 0)) EXPECT_TRUE(Near(r.normal, {0, 0, -1}));
    for (auto& r : Vertices(mesh, 1)) EXPECT_TRUE(Near(r.normal, {0, 1, 0})) << "own plane normal, facing up";
    D3DRMBOX box;
    ASSERT_EQ(mesh->GetBox(&box), D3DRM_OK);
    // The largest coordinates before scaling are 6, 1 and 1, and each is multiplied by 0.05.
    EXPECT_TRUE(Near(box.max, {0.3f, 0.05f, 0.05f}));
}

TEST_F(Meshes, CubeNormalsFollowTheCreaseAngle) {
    for (bool triangles : {false, true}) {
        SCOPED_TRACE(triangles ? "triangles" : "quads");
        // A right angle is a crease at pi/2: every corner keeps its face's normal.
        auto* sharp = Cube(triangles);
        ASSERT_EQ(sharp->GenerateNormals(kPi / 2, D3DRMGENERATENORMALS_USECREASEANGLE), D3DRM_OK);
        auto* mesh = MeshOf(sharp);
        auto v = Vertices(mesh, 0);
        // Six sides with four corners each. The triangle form also gives 24, since the two halves
        // of a side agree in position and normal at their shared corners.
        EXPECT_EQ(v.size(), 24u);
        for (auto& r : v) {
            // Outward along the one axis where the face lies.
            D3DVECTOR n = r.normal;
            // The absolute components of a unit vector sum to 1 only along an axis. A smoothed
            // corner normal would give about 1.73.
            float len = std::fabs(n.x) + std::fabs(n.y) + std::fabs(n.z);
            EXPECT_NEAR(len, 1.0f, 1e-5);
            // Corner coordinates are 1 or -1, so this product is 1 for an outward axis normal and
            // -1 for an inward one.
            EXPECT_NEAR(n.x * r.position.x + n.y * r.position.y + n.z * r.position.z, 1.0f, 1e-5);
        }
        // Above the right angle, or without the crease test, corners are smooth.
        for (DWORD flags : {DWORD(D3DRMGENERATENORMALS_USECREASEANGLE), DWORD(0)}) {
            auto* smooth = Cube(triangles);
            ASSERT_EQ(smooth->GenerateNormals(kPi * 0.6f, flags), D3DRM_OK);
            auto sv = Vertices(MeshOf(smooth), 0);
            EXPECT_EQ(sv.size(), 8u);
            // The expected normal is the cube's diagonal, so three sides must weigh equally. In
            // triangle form, corner 0 touches two triangles on two of its sides and one on the
            // third; counting triangles would tilt the normal.
            for (auto& r : sv) EXPECT_TRUE(Near(r.normal, r.position * (1.0f / std::sqrt(3.0f)), 1e-5f));
        }
    }
}

TEST_F(Meshes, CylinderSidesSmoothCapsFlat) {
    // 16 sides; the seam column is repeated (as texture seams do) and the
    // caps have vertices of their own at the same places.
    const int n = 16;
    std::vector<D3DVECTOR> v;
    for (int i = 0; i <= n; ++i) {
        // The modulo makes column 16 repeat column 0 exactly, where the cosine and sine of a full
        // turn could differ by rounding.
        float a = 2 * kPi * (i % n) / n;
        v.push_back({std::cos(a), -1, std::sin(a)});
        v.push_back({std::cos(a), 1, std::sin(a)});
    }
    std::vector<DWORD> data;
    for (int i = 0; i < n; ++i)
        data.insert(data.end(), {4, DWORD(2 * i), DWORD(2 * i + 1), DWORD(2 * i + 3), DWORD(2 * i + 2)});
    // Taken before the cap vertices are appended: 17 columns of two give 34. From there, even
    // offsets are the bottom ring and odd offsets the top.
    DWORD capBase = static_cast<DWORD>(v.size());
    for (int i = 0; i < n; ++i) {
        float a = 2 * kPi * i / n;
        v.push_back({std::cos(a), -1, std::sin(a)});
        v.push_back({std::cos(a), 1, std::sin(a)});
    }
    data.push_back(n);
    for (int i = 0; i < n; ++i) data.push_back(capBase + 2 * i);  // bottom, facing down
    data.push_back(n);
    // The top runs the opposite way round from the bottom, so that both caps face outward.
    for (int i = n - 1; i >= 0; --i) data.push_back(capBase + 2 * i + 1);  // top, facing up
    data.push_back(0);
    auto* b = NewBuilder();
    ASSERT_EQ(b->AddFaces(static_cast<DWORD>(v.size()), v.data(), 0, nullptr, data.data(), nullptr), D3DRM_OK);
    // Neighbouring sides differ by 22.5 degrees and are smoothed, while caps meet sides at 90
    // degrees and stay flat. Smoothing must go by position, not index: otherwise the repeated seam
    // column would take the normal of one side only, 11.25 degrees off.
    ASSERT_EQ(b->GenerateNormals(kPi / 2, D3DRMGENERATENORMALS_USECREASEANGLE), D3DRM_OK);

    for (DWORD f = 0; f < DWORD(b->GetFaceCount()); ++f) {
        IDirect3DRMFace2* face = nullptr;
        ASSERT_EQ(b->GetFace(f, &face), D3DRM_OK);
        for (DWORD k = 0; k < DWORD(face->GetVertexCount()); ++k) {
            D3DVECTOR p, nrm;
            ASSERT_EQ(face->GetVertex(k, &p, &nrm), D3DRM_OK);
            // Faces keep the order of the data: 0 to 15 are sides, 16 and 17 the caps. With radius
            // 1, x and z of a side corner already form its unit normal.
            if (f < DWORD(n))
                EXPECT_TRUE(Near(nrm, {p.x, 0, p.z}, 1e-5f)) << "side " << f;
            else
                EXPECT_TRUE(Near(nrm, {0, p.y, 0}, 1e-5f)) << "cap " << f;
        }
        face->Release();
    }
}

TEST_F(Meshes, VertexRecordsReadAndWrittenInPlace) {
    auto* mesh = MeshOf(Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2}));
    auto v = Vertices(mesh, 0);
    ASSERT_EQ(v.size(), 3u);
    for (auto& r : v) r.tu += 1.6f;  // a water slide: texture coordinates only
    // Whole records are written, so they are read first and only tu is changed; the other fields
    // go back as they were.
    ASSERT_EQ(mesh->SetVertices(0, 0, 3, v.data()), D3DRM_OK);
    for (auto& r : Vertices(mesh, 0)) EXPECT_FLOAT_EQ(r.tu, 1.6f);
    v[1].position = {0, 4, 0};
    // Writes a single record at index 1. The pointer goes to the first record to copy, not to the
    // start of the group.
    ASSERT_EQ(mesh->SetVertices(0, 1, 1, &v[1]), D3DRM_OK);
    D3DRMBOX box;
    ASSERT_EQ(mesh->GetBox(&box), D3DRM_OK);
    EXPECT_FLOAT_EQ(box.max.y, 4.0f) << "the box follows the positions";
    // Start 2 plus count 2 passes the end at 3. In the next call, a start beyond the end is
    // refused even with a count of 0.
    EXPECT_EQ(mesh->SetVertices(0, 2, 2, v.data()), D3DRMERR_BADVALUE);
    EXPECT_EQ(mesh->GetVertices(0, 4, 0, v.data()), D3DRMERR_BADVALUE);
    EXPECT_EQ(mesh->GetVertices(1, 0, 1, v.data()), D3DRMERR_BADVALUE);
    EXPECT_EQ(mesh->GetVertices(-1, 0, 1, v.data()), D3DRMERR_BADVALUE);
    ASSERT_EQ(mesh->Scale(2, 1, 1), D3DRM_OK);
    ASSERT_EQ(mesh->GetBox(&box), D3DRM_OK);
    EXPECT_FLOAT_EQ(box.max.x, 2.0f);
}

TEST_F(Meshes, NonFiniteEmptyAndDegenerateInput) {
    // A face with a NaN corner is left out of the mesh; the others stay.
    auto* b = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {NAN, 0, 0}}, {0, 1, 2, 0, 3, 1});
    auto* mesh = MeshOf(b);
    unsigned faces = 0;
    ASSERT_EQ(mesh->GetGroup(0, nullptr, &faces, nullptr, nullptr, nullptr), D3DRM_OK);
    EXPECT_EQ(faces, 1u);
    D3DRMBOX box;
    ASSERT_EQ(b->GetBox(&box), D3DRM_OK);
    EXPECT_TRUE(Near(box.max, {1, 1, 0})) << "the NaN vertex is not in the box";
    EXPECT_EQ(b->Scale(NAN, 1, 1), D3DRMERR_BADVALUE);

    // A degenerate triangle is kept and gets a usable normal.
    auto* flat = MeshOf(Triangles({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}}, {0, 1, 2}));
    for (auto& r : Vertices(flat, 0)) EXPECT_TRUE(std::isfinite(r.normal.x));

    // An empty builder still makes a valid mesh, with no groups and no box to report.
    auto* empty = MeshOf(NewBuilder());
    EXPECT_EQ(empty->GetGroupCount(), 0u);
    EXPECT_EQ(empty->GetBox(&box), D3DRMERR_BOXNOTSET);
    // Index 5 is out of range for three vertices, and the refused call must not leave a group
    // behind.
    unsigned bad[] = {0, 1, 5};
    D3DRMGROUPINDEX id;
    EXPECT_EQ(empty->AddGroup(3, 1, 3, bad, &id), D3DRMERR_BADVALUE);
    EXPECT_EQ(empty->GetGroupCount(), 0u);
}

TEST_F(Meshes, FacesGoStaleWhenTheBuilderIsEmptied) {
    auto* b = Triangles({{0, 0, 0}, {0, 1, 0}, {1, 0, 0}}, {0, 1, 2});
    IDirect3DRMFace2* face = nullptr;
    ASSERT_EQ(b->GetFace(0, &face), D3DRM_OK);
    // The index is a corner of the face, but the value is stored at the builder's vertex, here
    // also number 1, and is read back from there.
    ASSERT_EQ(face->SetTextureCoordinates(1, 0.5f, 0.5f), D3DRM_OK);
    D3DVALUE u, v;
    ASSERT_EQ(b->GetTextureCoordinates(1, &u, &v), D3DRM_OK);
    EXPECT_FLOAT_EQ(u, 0.5f);
    D3DVECTOR normal;
    ASSERT_EQ(face->GetNormal(&normal), D3DRM_OK);
    EXPECT_TRUE(Near(normal, {0, 0, -1})) << "clockwise seen from -z faces -z";
    // The held reference keeps the face object alive after its data is gone from the builder.
    // Later calls must report a bad object, and the reference still has to be released.
    ASSERT_EQ(b->Empty(0), D3DRM_OK);
    EXPECT_EQ(b->GetFaceCount(), 0);
    EXPECT_EQ(face->SetColor(0xFFFFFFFF), D3DRMERR_BADOBJECT);
    face->Release();
}

}  // namespace
