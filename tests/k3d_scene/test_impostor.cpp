// Impostors on a small software device: the snapshot's texture layout and
// decal, the camera turned back after a snap, frames that get none, and the
// record walk that builds, keeps, rebuilds and removes them.
#include <cstdlib>
#include <vector>

#include "TexFrame/TexFrame.h"
#include "scene_fixture.h"
#include "tests/support/image_compare.h"

namespace {

const float kDeg = 3.1415927f / 180.0f;

class Impostors : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        MakeDevice(320, 240);
    }

    // A 10 x 10 x 10 block standing on y = 0 around the frame's origin.
    IDirect3DRMFrame3* Block(IDirect3DRMFrame3* parent, float x, float z) {
        IDirect3DRMFrame3* f = nullptr;
        g_pD3DRM->CreateFrame(parent, &f);
        f->SetPosition(g_pScene, x, 0, z);
        IDirect3DRMMeshBuilder3* b = nullptr;
        g_pD3DRM->CreateMeshBuilder(&b);
        D3DVECTOR v[8] = {{-5, 0, -5}, {5, 0, -5}, {5, 10, -5}, {-5, 10, -5},
                          {-5, 0, 5},  {5, 0, 5},  {5, 10, 5},  {-5, 10, 5}};
        DWORD faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5, 4, 3, 7, 6, 2, 0};
        b->AddFaces(8, v, 0, nullptr, faces, nullptr);
        b->SetColor(0xFFC08040);
        f->AddVisual(b);
        b->Release();
        return f;
    }

    static void CameraDirection(D3DVECTOR* d) {
        D3DVECTOR up;
        g_pCamera->GetOrientation(g_pScene, d, &up);
    }
};

TEST_F(Impostors, SnapshotOfA100By33RectangleFillsA128By64Texture) {
    IDirect3DRMFrame3* frame = Block(g_pScene, 0, 20);
    const float Z = 20, front = g_fFrontPlane;
    // Pixel edges at 110.5..210.5 across and 100.5..133.5 down.
    auto worldX = [&](float px) { return (px - 160) * g_fPlanePerPixelX * Z / front; };
    auto worldY = [&](float py) { return (py - 120) * g_fPlanePerPixelY * Z / front; };
    D3DRMBOX box = {{worldX(110.5f), worldY(133.5f), Z}, {worldX(210.5f), worldY(100.5f), Z}};
    IDirect3DRMTexture3* tex = nullptr;
    D3DVECTOR pos;
    ASSERT_TRUE(BuildImpostor(g_pScene, frame, nullptr, box, &tex, &pos));
    ASSERT_TRUE(tex);
    DWORD w = 0, h = 0;
    tex->GetSize(&w, &h);
    EXPECT_EQ(w, 128u);
    EXPECT_EQ(h, 64u);
    D3DVALUE dw = 0, dh = 0;
    tex->GetDecalSize(&dw, &dh);
    EXPECT_NEAR(dw / (box.max.x - box.min.x), 1.28f, 1e-4);
    EXPECT_NEAR(dh / (box.max.y - box.min.y), 64.0f / 33.0f, 1e-4);
    LONG ox = -1, oy = -1;
    tex->GetDecalOrigin(&ox, &oy);
    EXPECT_EQ(ox, 0);
    EXPECT_EQ(oy, 63);
    EXPECT_TRUE(tex->GetDecalTransparency());
    EXPECT_EQ(tex->GetDecalTransparentColor() & 0xFFFFFF, 0u);
    // Anchored at the lowest corner, in world coordinates.
    EXPECT_NEAR(pos.x, box.min.x, 1e-4);
    EXPECT_NEAR(pos.y, box.min.y, 1e-4);
    EXPECT_NEAR(pos.z, Z, 1e-4);
    tex->Release();
    frame->Release();
}

TEST_F(Impostors, CameraLooksWhereItLookedAfterEverySnapAndFailure) {
    IDirect3DRMFrame3* frame = Block(g_pScene, 0, 30);
    D3DVECTOR before, after;
    CameraDirection(&before);
    struct Case {
        D3DRMBOX box;
        D3DVECTOR origin;
        bool built;
        const char* why;
    } cases[] = {
        {{{-40, 0, 25}, {5, 10, 35}}, {0, 0, 30}, true, "partly off screen: snapped after turning"},
        {{{200, 0, 25}, {210, 10, 35}}, {0, 0, 30}, false, "wholly off screen"},
        {{{-5, 0, 25}, {5, 10, 35}}, {0, 0, -30}, false, "origin behind the camera"},
        {{{1, 1, 30}, {1, 1, 30}}, {0, 0, 30}, false, "zero-size rectangle"},
        {{{-5, 0, -5}, {5, 10, 35}}, {0, 0, 30}, false, "corners behind the eye"},
    };
    for (const Case& c : cases) {
        frame->SetPosition(g_pScene, c.origin.x, c.origin.y, c.origin.z);
        IDirect3DRMTexture3* tex = nullptr;
        D3DVECTOR pos;
        EXPECT_EQ(BuildImpostor(g_pScene, frame, nullptr, c.box, &tex, &pos), c.built) << c.why;
        EXPECT_EQ(tex != nullptr, c.built) << c.why;
        if (tex) tex->Release();
        CameraDirection(&after);
        EXPECT_NEAR(after.x, before.x, 1e-4) << c.why;
        EXPECT_NEAR(after.y, before.y, 1e-4) << c.why;
        EXPECT_NEAR(after.z, before.z, 1e-4) << c.why;
    }
    frame->Release();
}

class ImpostorWalk : public Impostors {
protected:
    void SetUp() override {
        Impostors::SetUp();
        // Turned about, as the site's halls are, so that the visitor coming
        // from the origin is on the hall's own +z side.
        IDirect3DRMFrame3* f = Block(g_pScene, 0, 50);
        f->SetOrientation(g_pScene, 0, 0, -1, 0, 1, 0);
        hall = new CFrame;
        AttachRecord(hall, f);
        hall->impostorEnabled = true;
        hall->impostorDistance = 10;
        InitCullingBox(hall);
    }

    // Puts the eye at point c of the hall's coordinates, looking at the hall.
    void Eye(D3DVECTOR c) {
        D3DVECTOR w, o = {0, 5, 0}, wo;
        hall->frame->Transform(&w, &c);
        hall->frame->Transform(&wo, &o);
        g_pBody->SetPosition(g_pScene, w.x, w.y, w.z);
        g_pBody->SetOrientation(g_pScene, wo.x - w.x, 0, wo.z - w.z, 0, 1, 0);
    }
    static D3DVECTOR Polar(float bearingDeg, float distance) {
        return {distance * cosf(bearingDeg * kDeg), 5, distance * sinf(bearingDeg * kDeg)};
    }
    void Walk() {
        D3DVECTOR p;
        g_pCamera->GetPosition(g_pScene, &p);
        UpdateFrame(g_pSceneRecord, p);
    }

    CFrame* hall = nullptr;
};

TEST_F(ImpostorWalk, BuiltFarAwayRemovedNearAndNeverFromBehind) {
    D3DRMBOX own = hall->box;
    Eye(Polar(90, 50));
    Walk();
    ASSERT_TRUE(hall->impostorVisual);
    ASSERT_TRUE(hall->impostorFrame);
    D3DRMBOX b;
    hall->frame->GetBox(&b);
    EXPECT_EQ(b.max.x - b.min.x, 0.0f);
    DWORD visuals = 0;
    hall->impostorFrame->GetVisuals(&visuals, nullptr);
    EXPECT_EQ(visuals, 1u);
    D3DVECTOR at;
    hall->impostorFrame->GetPosition(g_pScene, &at);
    EXPECT_NEAR(at.y, 0.0f, 0.05f);  // the picture stands on the block's lowest corner
    EXPECT_GT(at.z, 44.0f);

    Eye(Polar(90, 8));  // nearer than the impostor distance
    Walk();
    EXPECT_EQ(hall->impostorVisual, nullptr);
    EXPECT_EQ(hall->impostorFrame, nullptr);
    hall->frame->GetBox(&b);
    EXPECT_EQ(b.max.x, own.max.x);

    Eye(Polar(-90, 50));  // far, but on the hall's negative-z side
    Walk();
    EXPECT_EQ(hall->impostorVisual, nullptr);

    // Leaving the visibility areas removes the impostor and hides the hall.
    Eye(Polar(90, 50));
    Walk();
    ASSERT_TRUE(hall->impostorVisual);
    const float nowhere[4] = {-4000, -4000, -3980, -3980};
    AddAreas(hall, 1, nowhere);
    Walk();
    EXPECT_EQ(hall->impostorFrame, nullptr);
    hall->frame->GetBox(&b);
    EXPECT_EQ(b.max.x - b.min.x, 0.0f);
}

TEST_F(ImpostorWalk, KeptInsideTheBandRebuiltOutsideIt) {
    Eye(Polar(90, 50));
    Walk();
    ASSERT_TRUE(hall->impostorVisual);
    struct Case {
        float lastBearing, lastDistance, bearing, distance;
        bool kept;
    } cases[] = {
        {90, 50, 94, 50, true},      {90, 50, 96, 50, false},      {90, 50, 90, 53.4f, true},
        {90, 50, 90, 53.6f, false},  {90, 50, 90, 46.8f, true},    {90, 50, 90, 46.6f, false},
        {-179, 50, 179, 50, true},   {-170, 50, 170, 50, false},   {10, 50, 14, 50, true},
    };
    for (const Case& c : cases) {
        D3DVECTOR last = Polar(c.lastBearing, c.lastDistance);
        hall->lastViewPos = last;
        Eye(Polar(c.bearing, c.distance));
        Walk();
        ASSERT_TRUE(hall->impostorVisual) << c.bearing << " " << c.distance;
        bool unchanged = hall->lastViewPos.x == last.x && hall->lastViewPos.z == last.z;
        EXPECT_EQ(unchanged, c.kept) << c.lastBearing << "->" << c.bearing << ", " << c.lastDistance << "->"
                                     << c.distance;
    }
    // After a display change every impostor is rebuilt at its next update.
    D3DVECTOR last = Polar(90, 50);
    hall->lastViewPos = last;
    Eye(Polar(91, 50));
    g_rebuildImpostors = true;
    Walk();
    g_rebuildImpostors = false;
    EXPECT_NE(hall->lastViewPos.x, last.x);
}

// What the scene pass draws, as 16-bit pixels of the back buffer.
std::vector<WORD> RenderScene() {
    g_pLightFrame->AddLight(g_pDirectionalLight);
    // Clear takes the background of the frame rendered last, which after a
    // snapshot is the snapped frame's black one.
    g_pViewport->Render(g_pScene);
    g_pViewport->Clear(D3DRMCLEAR_ALL);
    g_pViewport->Render(g_pScene);
    return ReadBackBuffer16();
}

TEST_F(ImpostorWalk, TheImpostorLooksLikeTheHall) {
    g_pScene->SetSceneBackgroundRGB(0.2f, 0.4f, 0.9f);
    Eye(Polar(80, 60));
    hall->impostorEnabled = false;
    std::vector<WORD> real = RenderScene();
    hall->impostorEnabled = true;
    Walk();
    ASSERT_TRUE(hall->impostorVisual);
    std::vector<WORD> picture = RenderScene();
    ASSERT_EQ(real.size(), picture.size());
    ASSERT_FALSE(real.empty());
    const kltest::Overlap o = kltest::Compare565(real, picture, real[0], 2);  // the sky is the background
    ASSERT_GT(o.inFirst, 500u);  // the hall covers a fair part of the view
    // Same silhouette and the same colours, give or take a texel.
    EXPECT_GT((double)o.inBoth / o.inEither, 0.85) << o.inBoth << " of " << o.inEither;
    EXPECT_GT((double)o.close / o.inBoth, 0.85) << o.close << " of " << o.inBoth;
}

}  // namespace
