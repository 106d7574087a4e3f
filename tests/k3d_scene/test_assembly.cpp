// Scene assembly on a two-file site: the sky found by name in any letter
// case, the land kept out of the scene pass, lights and the light frame,
// the figure frames and sprites, the records' culling boxes.
#include "scene_fixture.h"

namespace {

class Assembly : public SceneWorld {
protected:
    void SetUp() override {
        SceneWorld::SetUp();
        // AssembleScene makes these itself.
        g_pLightFrame->Release();
        g_pAmbientLight->Release();
        g_pDirectionalLight->Release();
        g_pLightFrame = nullptr;
        g_pAmbientLight = nullptr;
        g_pDirectionalLight = nullptr;
        strcpy(g_szAppDir, KL_SCENE_FIXTURES "/site");
        // The program's folder is its current directory; here it is searched.
        g_pD3DRM->AddSearchPath(g_szAppDir);
    }
};

bool ZeroEnabled(IDirect3DRMFrame3* f) {
    D3DRMBOX b;
    return f->GetBoxEnable() && SUCCEEDED(f->GetBox(&b)) && b.min.x == 0 && b.max.x == 0 && b.max.y == 0;
}

TEST_F(Assembly, SiteWithSkyAndLand) {
    g_bQuit = true;
    ASSERT_TRUE(AssembleScene());
    EXPECT_FALSE(g_bQuit);
    EXPECT_EQ(g_meshQuality, D3DRMRENDER_FLAT);

    ASSERT_TRUE(g_pSkyFrame);
    EXPECT_EQ(g_pSkyFrame, Child(Child(nullptr, "Walls"), "bautroi"));
    EXPECT_TRUE(ZeroEnabled(g_pSkyFrame));
    ASSERT_TRUE(g_pLandFrame);
    EXPECT_EQ(g_pLandFrame, Child(nullptr, "Ground"));  // the file's last top-level frame
    EXPECT_TRUE(ZeroEnabled(g_pLandFrame));
    EXPECT_TRUE(ZeroEnabled(g_pBody));
    EXPECT_EQ(g_pScene->GetSortMode(), D3DRMSORT_FRONTTOBACK);

    // The walls' record got the box of its hierarchy in the root's
    // coordinates: the wall and the sky below it, moved by 10 along x.
    CFrame* walls = Record(Child(nullptr, "Walls"));
    ASSERT_TRUE(walls);
    EXPECT_NEAR(walls->box.min.x, 10 - 100, 1e-3);
    EXPECT_NEAR(walls->box.max.y, 100, 1e-3);
    EXPECT_TRUE(walls->frame->GetBoxEnable());

    ASSERT_TRUE(g_pAmbientLight && g_pDirectionalLight && g_pLightFrame);
    EXPECT_EQ(g_pAmbientLight->GetColor() & 0xFFFFFF, D3DRMCreateColorRGB(0.3f, 0.3f, 0.3f) & 0xFFFFFF);
    EXPECT_EQ(g_pDirectionalLight->GetType(), D3DRMLIGHT_DIRECTIONAL);
    D3DVECTOR d, up;
    g_pLightFrame->GetOrientation(g_pCamera, &d, &up);
    EXPECT_NEAR(d.y, -0.8660254f, 1e-4);  // forward and down, 60 degrees
    EXPECT_NEAR(d.z, 0.5f, 1e-4);

    for (IDirect3DRMFrame3* f : g_apFigureFrames) {
        ASSERT_TRUE(f);
        DWORD visuals = 1;
        f->GetVisuals(&visuals, nullptr);
        EXPECT_EQ(visuals, 0u);
    }
    ASSERT_TRUE(g_apFigureSprites[0]);
    D3DVALUE w, h;
    g_apFigureSprites[0]->GetDecalSize(&w, &h);
    EXPECT_FLOAT_EQ(w, 0.5f);
    EXPECT_FLOAT_EQ(h, 1.0f);
    LONG ox, oy;
    g_apFigureSprites[0]->GetDecalOrigin(&ox, &oy);
    EXPECT_EQ(ox, 64);
    EXPECT_EQ(oy, 0);
    EXPECT_EQ(g_apFigureSprites[0]->GetDecalTransparentColor() & 0xFFFFFF, 0xFFFFFFu);
    for (int i = 1; i < FIGURE_SPRITES; i++) EXPECT_EQ(g_apFigureSprites[i], nullptr) << i;
}

TEST_F(Assembly, NoModelFilesStillStarts) {
    strcpy(g_szAppDir, KL_SCENE_FIXTURES);  // templates, but none of the site's files
    ASSERT_TRUE(AssembleScene());
    EXPECT_EQ(g_pSkyFrame, nullptr);
    EXPECT_EQ(g_pLandFrame, nullptr);
    EXPECT_TRUE(g_pLightFrame);
}

}  // namespace
