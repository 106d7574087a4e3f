// The main hall of the demo CD seen from beyond its impostor distance: the
// picture that stands in for it covers the hall's own pixels in the hall's
// colours. Needs the demo CD of the build; skipped without it.
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "CNuoc/CNuoc.h"
#include "scene_fixture.h"
#include "tests/support/image_compare.h"

namespace {

IDirect3DRMFrame3* Find(IDirect3DRMFrame3* parent, const char* name) {
    IDirect3DRMFrameArray* children = nullptr;
    parent->GetChildren(&children);
    IDirect3DRMFrame3* found = nullptr;
    for (DWORD i = 0; children && i < children->GetSize() && !found; i++) {
        IDirect3DRMFrame3* f = nullptr;
        children->GetElement(i, &f);
        char n[100] = "";
        DWORD size = sizeof(n);
        f->GetName(&size, n);
        found = strcmp(n, name) == 0 ? f : Find(f, name);
        f->Release();
    }
    if (children) children->Release();
    return found;
}

// The frame drawn alone as the root of a pass, as 16-bit pixels.
std::vector<WORD> RenderAlone(IDirect3DRMFrame3* frame) {
    frame->SetSceneBackgroundRGB(0, 0, 0);
    g_pViewport->Render(frame);
    g_pViewport->Clear(D3DRMCLEAR_ALL);
    g_pViewport->Render(frame);
    return ReadBackBuffer16();
}

class SiteImpostor : public SceneWorld {};

TEST_F(SiteImpostor, TheMainHallFromTheCourtyard) {
    const char* site = KL_CD_DIR "/dodirozi";
    if (!std::filesystem::exists(std::filesystem::path(site) / "Thaihoc.x")) GTEST_SKIP() << "no demo CD";
    MakeDevice(640, 480);
    g_pLightFrame->Release();
    g_pAmbientLight->Release();
    g_pDirectionalLight->Release();
    strcpy(g_szAppDir, site);
    g_pD3DRM->AddSearchPath(g_szAppDir);
    int water = g_water.GetCount();
    ASSERT_TRUE(AssembleScene());
    EXPECT_EQ(g_water.GetCount(), water + 2);  // the pond and the well
    ASSERT_TRUE(g_pSkyFrame);
    ASSERT_TRUE(g_pLandFrame);

    IDirect3DRMFrame3* hallFrame = Find(g_pScene, "DienChinh");
    ASSERT_TRUE(hallFrame);
    CFrame* hall = Record(hallFrame);
    ASSERT_TRUE(hall && hall->impostorEnabled);
    EXPECT_FLOAT_EQ(hall->impostorDistance, 45.0f);
    // 60 units in front of the hall, eye at the height of its terrace.
    D3DVECTOR centre;
    hallFrame->GetPosition(g_pScene, &centre);
    g_pBody->SetPosition(g_pScene, centre.x, centre.y + 2, centre.z - 60);
    g_pBody->SetOrientation(g_pScene, 0, 0, 1, 0, 1, 0);
    g_pLightFrame->AddLight(g_pDirectionalLight);

    std::vector<WORD> real = RenderAlone(hallFrame);
    D3DVECTOR eye;
    g_pCamera->GetPosition(g_pScene, &eye);
    UpdateFrame(hall, eye);
    ASSERT_TRUE(hall->impostorVisual);
    std::vector<WORD> picture = RenderAlone(hall->impostorFrame);
    ASSERT_EQ(real.size(), picture.size());
    const kltest::Overlap o = kltest::Compare565(real, picture, 0, 3);
    ASSERT_GT(o.inFirst, 2000u);
    EXPECT_GT((double)o.inBoth / o.inEither, 0.9) << o.inBoth << " of " << o.inEither;
    EXPECT_GT((double)o.close / o.inBoth, 0.8) << o.close << " of " << o.inBoth;
}

}  // namespace
