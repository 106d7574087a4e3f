// Frame records without a device: visibility areas and hidden subtrees,
// narration zones, the material table, the water slide and NextPowerOfTwo.
#include "CNuoc/CNuoc.h"
#include "TexFrame/TexFrame.h"
#include "scene_fixture.h"

namespace {

// Checks scene bookkeeping by calling it directly and reading back boxes, flags, table indices and
// texture coordinates, with nothing drawn. The record tests hang small frames under the scene and
// either walk them from the scene record or put a position and view direction straight to a zone.
// A hidden frame is recognised by its all-zero box, which is what this helper looks for; a box
// that can't be read counts as not hidden. The table and water tests use objects of their own,
// filled to their limits.
bool BoxIsZero(IDirect3DRMFrame3* f) {
    D3DRMBOX b;
    if (FAILED(f->GetBox(&b))) return false;
    return b.min.x == 0 && b.min.y == 0 && b.min.z == 0 && b.max.x == 0 && b.max.y == 0 && b.max.z == 0;
}

class Records : public SceneWorld {
protected:
    // The box is set in the record as well as on the frame, and isn't zero, so a shown frame can
    // be told from a hidden one.
    CFrame* NewRecord(IDirect3DRMFrame3* parent) {
        IDirect3DRMFrame3* f = nullptr;
        g_pD3DRM->CreateFrame(parent, &f);
        CFrame* r = new CFrame;
        AttachRecord(r, f);
        r->box = {{-1, -1, -1}, {1, 1, 1}};
        f->SetBox(&r->box);
        f->SetBoxEnable(TRUE);
        return r;
    }
};

TEST_F(Records, VisibilityRectanglesAreOpenAndHideWholeSubtrees) {
    CFrame* hall = NewRecord(g_pScene);
    const float rect[4] = {0, 0, 200, 200};  // 0..10 scene units
    AddAreas(hall, 1, rect);
    CFrame* inner = NewRecord(hall->frame);
    const float everywhere[4] = {-2000, -2000, 2000, 2000};
    AddAreas(inner, 1, everywhere);
    AddSoundZone(inner, {5, 0, 5}, 1000, -180, 180, "X.WAV");
    // Differs from both the zero box and the record's own -1..1 box, so an update of the inner
    // frame is bound to show.
    D3DRMBOX marker = {{7, 7, 7}, {8, 8, 8}};

    struct Case {
        float x, z;
        // One point on each edge, one outside, one inside. The inside point comes last because it
        // sets the zone's flag, which the earlier cases expect clear.
        bool seen;
    } cases[] = {{0, 5, false}, {10, 5, false}, {5, 0, false}, {5, 10, false}, {-1, -1, false}, {5, 5, true}};
    for (const Case& c : cases) {
        inner->frame->SetBox(&marker);
        ASSERT_TRUE(UpdateFrame(g_pSceneRecord, {c.x, 1, c.z}));
        EXPECT_EQ(BoxIsZero(hall->frame), !c.seen) << c.x << "," << c.z;
        D3DRMBOX got;
        inner->frame->GetBox(&got);
        // Below a hidden frame nothing is updated: the marker stays, and the
        // zone that covers the viewer is not entered.
        EXPECT_EQ(got.min.x == 7.0f, !c.seen) << c.x << "," << c.z;
        EXPECT_EQ(inner->zones->active, c.seen) << c.x << "," << c.z;
    }
    // Leaving the rectangle hides the frame again without touching below.
    UpdateFrame(g_pSceneRecord, {20, 1, 5});
    EXPECT_TRUE(BoxIsZero(hall->frame));
    // The walk stops at the hidden hall, so the zone below keeps the flag from the last visible
    // case.
    EXPECT_TRUE(inner->zones->active);
}

TEST_F(Records, ZonesNormaliseBearingsAndNeedDistanceSectorAndFacing) {
    CFrame* rec = NewRecord(g_pScene);
    AddSoundZone(rec, {0, 0, 0}, 10, -90 * 3.1415927f / 180, 90 * 3.1415927f / 180, "A.WAV");
    // The end is raised by a full turn when it lies below the start: 3.0 to -3.0 becomes 3.0 to
    // 3.283, a narrow sector around pi.
    AddSoundZone(rec, {0, 0, 0}, 10, 3.0f, -3.0f, "B.WAV");
    CSoundZone* a = rec->zones;
    CSoundZone* b = static_cast<CSoundZone*>(a->next);
    EXPECT_NEAR(a->fromBearing, 4.712389f, 1e-5);
    EXPECT_NEAR(a->toBearing, 7.853982f, 1e-5);
    EXPECT_FLOAT_EQ(b->fromBearing, 3.0f);
    EXPECT_NEAR(b->toBearing, 2 * 3.1415927f - 3.0f, 1e-5);

    const D3DVECTOR toCentreFromPlusX = {-1, 0, 0};
    struct Case {
        D3DVECTOR p, d;
        bool active;
        // p is the viewer's position and d the view direction. Slopes 0.9 and 1.1 are about 42 and
        // 48 degrees off the centre, either side of the limit. The last case has bearing -83.7
        // degrees, which becomes 276.3 and so falls within 270..450.
        const char* why;
    } cases[] = {
        {{5, 0, 0}, toCentreFromPlusX, true, "bearing 0 lies in 270..450"},
        {{5, 0, 0}, {0, 0, 1}, false, "looking away by 90 degrees"},
        {{5, 0, 0}, {-1, 0, 0.9f}, true, "within 45 degrees"},
        {{5, 0, 0}, {-1, 0, 1.1f}, false, "just past 45 degrees"},
        {{-5, 0, 0}, {1, 0, 0}, false, "bearing pi is outside"},
        {{0, 0, 10.5f}, {0, 0, -1}, false, "beyond the radius"},
        {{0, 0, 0}, {0, 0, 1}, true, "at the centre every direction faces it"},
        {{1, 0, -9}, {0, 0, 1}, true, "a bearing just above -pi/2 raised past 3pi/2"},
    };
    for (const Case& c : cases) EXPECT_EQ(a->Test(c.p, c.d), c.active) << c.why;
    // Leaving clears the flag, entering again sets it.
    EXPECT_TRUE(a->Test({5, 0, 0}, toCentreFromPlusX));
    EXPECT_TRUE(a->active);
    EXPECT_FALSE(a->Test({5, 0, 0}, {1, 0, 0}));
    EXPECT_FALSE(a->active);
    EXPECT_TRUE(a->Test({5, 0, 0}, toCentreFromPlusX));
}

TEST_F(Records, MaterialTableFindsByExactNameAndRefusesAFullTable) {
    CMaterialTable* table = new CMaterialTable;
    auto make = [](const char* name) {
        IDirect3DRMMaterial2* m = nullptr;
        g_pD3DRM->CreateMaterial(1.0f, &m);
        m->SetName(name);
        return m;
    };
    ASSERT_TRUE(table->Add(make("Stone"), nullptr));
    IDirect3DRMMaterial2* dup = make("Stone");
    EXPECT_FALSE(table->Add(dup, nullptr));
    // A refused material still belongs to the caller; accepted ones are left to the table.
    dup->Release();
    ASSERT_TRUE(table->Add(make("stone"), nullptr));
    EXPECT_EQ(table->Find("Stone"), 0);
    EXPECT_EQ(table->Find("stone"), 1);
    EXPECT_EQ(table->Find("STONE"), -1);
    // Non-null start values prove that a failed lookup clears both results; the pointers are only
    // compared.
    IDirect3DRMMaterial2* m = reinterpret_cast<IDirect3DRMMaterial2*>(1);
    IDirect3DRMTexture3* t = reinterpret_cast<IDirect3DRMTexture3*>(1);
    EXPECT_FALSE(table->Lookup("Wood", &m, &t));
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(t, nullptr);
    // Names carry the index, so no Add here can fail as a duplicate and the refusal below comes
    // from the full table.
    for (int i = table->GetCount(); i < MAX_MATERIALS; i++) {
        char name[16];
        snprintf(name, sizeof(name), "M%d", i);
        ASSERT_TRUE(table->Add(make(name), nullptr));
    }
    IDirect3DRMMaterial2* extra = make("OneTooMany");
    EXPECT_FALSE(table->Add(extra, nullptr));
    EXPECT_EQ(table->GetCount(), MAX_MATERIALS);
    extra->Release();
    delete table;
}

// One flat triangle without texture coordinates, so u starts at 0 and later shows the whole slide.
// The caller must release the mesh.
IDirect3DRMMesh* WaterMesh() {
    IDirect3DRMMeshBuilder3* b = nullptr;
    g_pD3DRM->CreateMeshBuilder(&b);
    D3DVECTOR v[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    DWORD faces[] = {3, 0, 2, 1, 0};
    b->AddFaces(3, v, 0, nullptr, faces, nullptr);
    IDirect3DRMMesh* m = nullptr;
    b->CreateMesh(&m);
    b->Release();
    return m;
}

float FirstU(IDirect3DRMMesh* m) {
    D3DRMVERTEX v;
    m->GetVertices(0, 0, 1, &v);
    return v.tu;
}

TEST_F(Records, WaterSlidesByEightThousandthsOfAWidthASecond) {
    CNuoc* water = new CNuoc;
    EXPECT_TRUE(water->UpdateWater(1.0f));  // empty: nothing to do
    IDirect3DRMMesh* a = WaterMesh();
    IDirect3DRMMesh* b = WaterMesh();
    ASSERT_TRUE(water->AddWaterMesh(a));
    ASSERT_TRUE(water->AddWaterMesh(b));
    ASSERT_TRUE(water->UpdateWater(200.0f));
    // 200 s x 0.008 = 1.6: the offset isn't wrapped back into 0..1.
    EXPECT_NEAR(FirstU(a), 1.6f, 1e-5);
    EXPECT_NEAR(FirstU(b), 1.6f, 1e-5);
    for (int i = 0; i < 125 * 50; i++) water->UpdateWater(0.02f);
    // 6250 steps of 0.02 s add 1.0 in steps of 0.00016; the wider tolerance allows for the
    // rounding that builds up.
    EXPECT_NEAR(FirstU(a), 2.6f, 1e-3);  // 125 seconds more: one whole width
    // The same mesh may be listed repeatedly, so the refusal that follows is due to the limit, not
    // to b being there already.
    for (int i = water->GetCount(); i < MAX_WATER_MESHES; i++) ASSERT_TRUE(water->AddWaterMesh(a));
    EXPECT_FALSE(water->AddWaterMesh(b));
    a->Release();
    b->Release();
    delete water;  // releases the list's references
}

TEST(TexFrame, NextPowerOfTwo) {
    const DWORD in[] = {0, 1, 2, 3, 33, 64, 100, 640, 0x80000001u};
    // Zero gives 1 and exact powers stay as they are. Above 0x80000000 no larger power fits in 32
    // bits, so the result is smaller than the input.
    const DWORD out[] = {1, 1, 2, 4, 64, 64, 128, 1024, 0x80000000u};
    for (size_t i = 0; i < sizeof(in) / sizeof(in[0]); i++) EXPECT_EQ(NextPowerOfTwo(in[i]), out[i]) << in[i];
}

}  // namespace
