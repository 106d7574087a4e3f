// The scene file loader on small model files: merging, separate meshes,
// materials and colours, texture coordinates, transforms, water, cross
// sprites, sound zones, counts for the progress bar and failures.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "CNuoc/CNuoc.h"
#include "scene_fixture.h"

namespace {

std::vector<IDirect3DRMMesh*> Meshes(IDirect3DRMFrame3* frame) {
    DWORD n = 0;
    frame->GetVisuals(&n, nullptr);
    std::vector<IUnknown*> visuals(n);
    frame->GetVisuals(&n, visuals.data());
    std::vector<IDirect3DRMMesh*> meshes;
    for (IUnknown* v : visuals) {
        IDirect3DRMMesh* m = nullptr;
        if (SUCCEEDED(v->QueryInterface(IID_IDirect3DRMMesh, reinterpret_cast<void**>(&m)))) {
            meshes.push_back(m);
            m->Release();  // the frame keeps it alive
        }
        v->Release();
    }
    return meshes;
}

IDirect3DRMMesh* MeshWithId(IDirect3DRMFrame3* frame, DWORD id) {
    for (IDirect3DRMMesh* m : Meshes(frame))
        if (m->GetAppData() == id) return m;
    return nullptr;
}

std::string MaterialName(IDirect3DRMMaterial2* m) {
    if (!m) return "";
    char n[100] = "";
    DWORD size = sizeof(n);
    m->GetName(&size, n);
    return n;
}

std::string GroupMaterial(IDirect3DRMMesh* mesh, int group) {
    IDirect3DRMMaterial2* m = nullptr;
    mesh->GetGroupMaterial(group, &m);
    std::string name = MaterialName(m);
    if (m) m->Release();
    return name;
}

float BoxMaxX(IDirect3DRMMesh* mesh) {
    D3DRMBOX b;
    mesh->GetBox(&b);
    return b.max.x;
}

class Loader : public SceneWorld {};

TEST_F(Loader, MergesPlainMeshesAndKeepsPickableOrNormalCarryingOnesApart) {
    ASSERT_EQ(Load("loader.x"), DXFILE_OK);
    // No MeshCount: the progress bar counts against 100; every mesh counts,
    // the one without faces too.
    EXPECT_EQ(g_meshTotal, 100);
    EXPECT_EQ(g_meshesLoaded, 14);

    IDirect3DRMFrame3* mixed = Child(nullptr, "Mixed");
    ASSERT_TRUE(mixed);
    ASSERT_TRUE(Record(mixed));
    EXPECT_EQ(Record(mixed)->infoId, 7u);
    D3DVECTOR pos;
    mixed->GetPosition(g_pScene, &pos);
    EXPECT_NEAR(pos.x, 1.0f, 1e-5);
    EXPECT_NEAR(pos.y, 2.0f, 1e-5);
    EXPECT_NEAR(pos.z, 3.0f, 1e-5);

    std::vector<IDirect3DRMMesh*> meshes = Meshes(mixed);
    ASSERT_EQ(meshes.size(), 4u);  // Picked, OwnNormals, merged flat, merged Gouraud
    IDirect3DRMMesh* picked = MeshWithId(mixed, 42);
    ASSERT_TRUE(picked);
    EXPECT_NEAR(BoxMaxX(picked), 40 * kUnit, 1e-5);
    int flat = 0, gouraud = 0, separate = 0;
    for (IDirect3DRMMesh* m : meshes) {
        if (m == picked) continue;
        if (m->GetAppData() == 0 && m->GetGroupQuality(0) == (g_meshQuality | D3DRMSHADE_GOURAUD) &&
            std::fabs(BoxMaxX(m) - 60 * kUnit) < 1e-5) {
            separate++;  // OwnNormals: scaled on its own, Gouraud from its normals
        } else if (m->GetGroupQuality(0) == D3DRMRENDER_GOURAUD) {
            gouraud++;
            EXPECT_NEAR(BoxMaxX(m), 20 * kUnit, 1e-5);
        } else if (m->GetGroupQuality(0) == D3DRMRENDER_FLAT) {
            flat++;
            // FlatRed and OddNormals (normals not one per vertex: ignored).
            unsigned faces = 0, total = 0;
            for (unsigned g = 0; g < m->GetGroupCount(); g++) {
                m->GetGroup(g, nullptr, &faces, nullptr, nullptr, nullptr);
                total += faces;
            }
            EXPECT_EQ(total, 2u);
            bool red = false;
            for (unsigned g = 0; g < m->GetGroupCount(); g++)
                red = red || (m->GetGroupColor(g) & 0xFFFFFF) == 0xFF0000;
            EXPECT_TRUE(red) << "one material without texture gives its ambient colour";
        }
    }
    EXPECT_EQ(flat, 1);
    EXPECT_EQ(gouraud, 1);
    EXPECT_EQ(separate, 1);

    IDirect3DRMFrame3* smooth = Child(nullptr, "AllSmooth");
    ASSERT_TRUE(smooth);
    ASSERT_EQ(Meshes(smooth).size(), 1u);
    EXPECT_EQ(Meshes(smooth)[0]->GetGroupQuality(0), D3DRMRENDER_GOURAUD);
    IDirect3DRMFrame3* inner = Child(smooth, "Inner");
    ASSERT_TRUE(inner);
    EXPECT_EQ(Meshes(inner).size(), 1u);
    ASSERT_TRUE(Record(inner));
}

TEST_F(Loader, MaterialListsByFaceWholeMeshAndName) {
    ASSERT_EQ(Load("loader.x"), DXFILE_OK);
    IDirect3DRMFrame3* frame = Child(nullptr, "Materials");
    ASSERT_TRUE(frame);

    // Per face: indices 1, 0 and 5 (past the two references: nothing).
    IDirect3DRMMesh* perFace = MeshWithId(frame, 4);
    ASSERT_TRUE(perFace);
    std::vector<std::string> groups;
    for (unsigned g = 0; g < perFace->GetGroupCount(); g++) groups.push_back(GroupMaterial(perFace, g));
    EXPECT_EQ(groups, (std::vector<std::string>{"Green", "Red", ""}));

    // Face-index list of the wrong length: the whole mesh takes the first
    // reference and stays white.
    IDirect3DRMMesh* wrong = MeshWithId(frame, 5);
    ASSERT_TRUE(wrong);
    ASSERT_EQ(wrong->GetGroupCount(), 1u);
    EXPECT_EQ(GroupMaterial(wrong, 0), "Green");
    EXPECT_EQ(wrong->GetGroupColor(0) & 0xFFFFFF, 0xFFFFFFu);

    // Textured: white, the texture's coordinates per vertex, the material's
    // ambient set to white when its texture loaded.
    IDirect3DRMMesh* textured = MeshWithId(frame, 1);
    ASSERT_TRUE(textured);
    IDirect3DRMTexture3* tex = nullptr;
    textured->GetGroupTexture(0, &tex);
    ASSERT_TRUE(tex);
    EXPECT_TRUE(tex->GetDecalTransparency());
    EXPECT_EQ(tex->GetDecalTransparentColor() & 0xFFFFFF, 0x0000FFu);
    EXPECT_EQ(tex->GetColors(), 16u);
    tex->Release();
    EXPECT_EQ(textured->GetGroupColor(0) & 0xFFFFFF, 0xFFFFFFu);
    D3DRMVERTEX v[3];
    ASSERT_EQ(textured->GetVertices(0, 0, 3, v), D3DRM_OK);
    float uSum = 0, vSum = 0;
    for (const D3DRMVERTEX& x : v) uSum += x.tu, vSum += x.tv;
    EXPECT_FLOAT_EQ(uSum, 1.0f);
    EXPECT_FLOAT_EQ(vSum, 1.0f);
    IDirect3DRMMaterial2* texMat = nullptr;
    IDirect3DRMTexture3* texTex = nullptr;
    ASSERT_TRUE(g_materials.Lookup("Tex", &texMat, &texTex));
    D3DVALUE r, g, b;
    texMat->GetAmbient(&r, &g, &b);
    EXPECT_EQ(r + g + b, 3.0f);

    // Texture coordinates whose count differs from the vertices: ignored.
    IDirect3DRMMesh* odd = MeshWithId(frame, 2);
    ASSERT_TRUE(odd);
    ASSERT_EQ(odd->GetVertices(0, 0, 3, v), D3DRM_OK);
    for (const D3DRMVERTEX& x : v) EXPECT_NE(x.tu, 0.5f);

    // Names are case-sensitive: "red" is a material of its own (blue).
    IDirect3DRMMesh* lower = MeshWithId(frame, 3);
    ASSERT_TRUE(lower);
    EXPECT_EQ(GroupMaterial(lower, 0), "red");
    EXPECT_EQ(lower->GetGroupColor(0) & 0xFFFFFF, 0x0000FFu);

    // The second "Red" was ignored with its texture, which was never loaded.
    IDirect3DRMMaterial2* red = nullptr;
    IDirect3DRMTexture3* redTex = nullptr;
    ASSERT_TRUE(g_materials.Lookup("Red", &red, &redTex));
    EXPECT_EQ(redTex, nullptr);
    red->GetAmbient(&r, &g, &b);
    EXPECT_EQ(r, 1.0f);
    EXPECT_EQ(b, 0.0f);
    EXPECT_EQ(red->GetPower(), 1000.0f);
}

TEST_F(Loader, WaterSpritesAreasImpostorAndZones) {
    int waterBefore = g_water.GetCount();
    ASSERT_EQ(Load("features.x"), DXFILE_OK);
    EXPECT_EQ(g_meshTotal, 4);
    EXPECT_EQ(g_meshesLoaded, 5);

    // Only a frame whose last Mesh child carries the mark gives its merged
    // flat mesh to the water, even when that last mesh was kept apart.
    ASSERT_EQ(g_water.GetCount(), waterBefore + 2);
    IDirect3DRMFrame3* pond = Child(nullptr, "Pond");
    IDirect3DRMFrame3* separate = Child(nullptr, "LastMarkedSeparate");
    ASSERT_TRUE(pond && separate);
    EXPECT_EQ(g_water.GetMesh(waterBefore), Meshes(pond)[0]);
    IDirect3DRMMesh* merged = nullptr;
    for (IDirect3DRMMesh* m : Meshes(separate))
        if (m->GetAppData() == 0) merged = m;
    EXPECT_EQ(g_water.GetMesh(waterBefore + 1), merged);

    IDirect3DRMFrame3* trees = Child(nullptr, "Trees");
    ASSERT_TRUE(trees);
    CFrame* rec = Record(trees);
    ASSERT_TRUE(rec);
    ASSERT_EQ(rec->areaCount, 2u);
    EXPECT_FLOAT_EQ(rec->areas[0].xMax, 5.0f);
    EXPECT_FLOAT_EQ(rec->areas[0].zMax, 10.0f);
    EXPECT_FLOAT_EQ(rec->areas[1].xMin, -1.0f);
    EXPECT_TRUE(rec->impostorEnabled);
    EXPECT_FLOAT_EQ(rec->impostorDistance, 15.0f);
    DWORD options = 0;
    trees->GetTraversalOptions(&options);
    EXPECT_EQ(options, D3DRMFRAME_RENDERENABLE);

    // Three sprites, never picked; two identical records turned apart.
    IDirect3DRMFrameArray* children = nullptr;
    trees->GetChildren(&children);
    ASSERT_EQ(children->GetSize(), 3u);
    IDirect3DRMFrame3* s[3];
    for (DWORD i = 0; i < 3; i++) {
        children->GetElement(i, &s[i]);
        s[i]->Release();
        EXPECT_TRUE(Record(s[i]));
        s[i]->GetTraversalOptions(&options);
        EXPECT_EQ(options, D3DRMFRAME_RENDERENABLE);
    }
    children->Release();
    D3DVECTOR d0, d1, up;
    s[0]->GetOrientation(trees, &d0, &up);
    s[1]->GetOrientation(trees, &d1, &up);
    EXPECT_GT(std::fabs(d0.x - d1.x) + std::fabs(d0.z - d1.z), 1e-4);
    EXPECT_NEAR(up.y, 1.0f, 1e-5);
    D3DVECTOR p;
    s[0]->GetPosition(trees, &p);
    EXPECT_NEAR(p.x, 5.0f, 1e-5);
    EXPECT_NEAR(p.z, 10.0f, 1e-5);
    IDirect3DRMMesh* textured = Meshes(s[0])[0];
    IDirect3DRMMesh* plain = Meshes(s[2])[0];
    IDirect3DRMTexture3* t = nullptr;
    textured->GetGroupTexture(0, &t);
    EXPECT_TRUE(t);
    if (t) t->Release();
    plain->GetGroupTexture(0, &t);
    EXPECT_FALSE(t);
    EXPECT_EQ(plain->GetGroupColor(0) & 0xFFFFFF, 0xFFFFFFu);
    D3DRMBOX box;
    plain->GetBox(&box);
    EXPECT_NEAR(box.max.y, 1.0f, 1e-5);  // height 20 x 0.05

    // Zones: the first added heads the list; bearings in radians, normalised.
    ASSERT_TRUE(rec->zones);
    CSoundZone* first = rec->zones;
    ASSERT_TRUE(first->next);
    CSoundZone* second = static_cast<CSoundZone*>(first->next);
    EXPECT_STREQ(first->name, "HOSEN.WAV");
    EXPECT_STREQ(second->name, "CONG.WAV");
    EXPECT_FLOAT_EQ(first->radius, 30.0f);
    EXPECT_FLOAT_EQ(first->centre.x, 30.0f);
    EXPECT_NEAR(first->fromBearing, 4.712389f, 1e-5);
    EXPECT_NEAR(first->toBearing, 7.853982f, 1e-5);
    EXPECT_NEAR(second->fromBearing, 20 * 3.1415927f / 180, 1e-5);
}

TEST_F(Loader, FilesWithoutFramesOddTransformsAndFailures) {
    IDirect3DRMFrame3* last = g_pBody;
    ASSERT_EQ(Load("noframe.x", &last), DXFILE_OK);
    EXPECT_EQ(last, nullptr);
    EXPECT_GE(g_materials.Find("OnlyMaterial"), 0);

    ASSERT_EQ(Load("oddmatrix.x", &last), DXFILE_OK);
    ASSERT_TRUE(last);
    D3DVECTOR pos;
    last->GetPosition(g_pScene, &pos);
    EXPECT_EQ(pos.x + pos.y + pos.z, 0.0f);

    EXPECT_TRUE(FAILED(Load("no such file.x")));
    EXPECT_NE(Load("no such file.x"), E_FAIL);

    DWORD before = ChildCount(g_pSceneRecord);
    strcpy(g_szAppDir, KL_SCENE_FIXTURES "/no templates here");
    char path[MAX_PATH];
    snprintf(path, sizeof(path), "%s/loader.x", KL_SCENE_FIXTURES);
    EXPECT_EQ(LoadSceneFile(path, g_pScene, nullptr), E_FAIL);
    EXPECT_EQ(ChildCount(g_pSceneRecord), before);
}

// Written at run time: a material list of 101 references whose one face
// names the 101st; and a mesh whose face list is not made of triangles.
TEST_F(Loader, OverlongMaterialListsAndBadFaces) {
    std::string text = "xof 0302txt 0032\nMaterial M0 { 1.0;1.0;0.0;1.0;; 1.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }\n";
    text += "Frame Many { Mesh Long { 0; 3; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;; 1; 3;0,1,2;; 0;;\n";
    text += " MeshMaterialList { 101; 1; 100;;";
    for (int i = 0; i < 101; i++) text += " {M0}";
    text += " } InfoId { 8; } }\n";
    text += " Mesh Quad { 0; 4; 0.0;0.0;0.0;, 1.0;0.0;0.0;, 0.0;1.0;0.0;, 1.0;1.0;0.0;; 1; 4;0,1,3,2;; 0;; InfoId { 9; } }\n}\n";
    std::filesystem::path file = std::filesystem::path(::testing::TempDir()) / "k3d_scene_long.x";
    FILE* f = fopen(file.c_str(), "wb");
    ASSERT_TRUE(f);
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    ASSERT_EQ(LoadSceneFile(file.c_str(), g_pScene, nullptr), DXFILE_OK);
    IDirect3DRMFrame3* many = Child(nullptr, "Many");
    ASSERT_TRUE(many);
    IDirect3DRMMesh* mesh = MeshWithId(many, 8);
    ASSERT_TRUE(mesh);
    EXPECT_EQ(GroupMaterial(mesh, 0), "");  // index 100 is past the 100 pairs kept
    EXPECT_EQ(MeshWithId(many, 9), nullptr);  // a four-sided face: no mesh
    std::filesystem::remove(file);
}

}  // namespace
