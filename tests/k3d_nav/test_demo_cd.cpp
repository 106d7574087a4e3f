// The visitor on the demo CD's site, assembled by the program's own scene
// modules: a long scripted walk with turns both ways, mouse turning, walking
// backward and buttons, watched frame by frame. The eye must stay on the
// ground, and no step may pass through a surface at knee height.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "DInput.h"
#include "DMain.h"
#include "HFrame.h"
#include "PosVal.h"
#include "platform/core/input.h"
#include "platform/core/runtime.h"

namespace {

class DemoCdWalk : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        kl::input::ResetForTest();
        previous_ = std::filesystem::current_path();
        std::filesystem::path dir = std::filesystem::path(KL_CD_DIR) / "dodirozi";
        ASSERT_TRUE(std::filesystem::exists(dir / "Kelmora.x")) << "build the cd target first";
        std::filesystem::current_path(dir);
        std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", dir.c_str());

        IDirect3DRM* rm = nullptr;
        ASSERT_EQ(Direct3DRMCreate(&rm), D3DRM_OK);
        rm->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(&g_pD3DRM));
        rm->Release();
        g_pD3DRM->AddSearchPath(g_szAppDir);
        ASSERT_EQ(g_pD3DRM->CreateFrame(nullptr, &g_pScene), D3DRM_OK);
        ASSERT_EQ(g_pD3DRM->CreateFrame(g_pScene, &g_pBody), D3DRM_OK);
        ASSERT_EQ(g_pD3DRM->CreateFrame(g_pBody, &g_pCamera), D3DRM_OK);
        ASSERT_TRUE(CreateRecord(g_pScene, &g_pSceneRecord));
        ASSERT_TRUE(AssembleScene());

        hwnd = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        g_nav = kNavStart;
        ASSERT_TRUE(InitInput(nullptr, hwnd));
        // The start position of the site, facing +x, then the start-up's
        // ground following and frame clock.
        g_pBody->SetPosition(g_pScene, 114 * kUnit, 1 * kUnit, 567 * kUnit);
        g_pBody->SetOrientation(g_pScene, 1, 0, 0, 0, 1, 0);
        ASSERT_TRUE(FollowGround());
        g_nav.lastFrameTick = GetTickCount();
    }
    void TearDown() override {
        ReleaseInput();
        ReleaseProbeCaches();
        DestroyWindow(hwnd);
        DestroyRecordTree(g_pSceneRecord);
        g_pSceneRecord = nullptr;
        ReleaseScene();
        for (IDirect3DRMFrame3** f : {&g_pCamera, &g_pBody, &g_pScene}) {
            if (*f) (*f)->Release();
            *f = nullptr;
        }
        g_pD3DRM->Release();
        g_pD3DRM = nullptr;
        std::filesystem::current_path(previous_);
        kl::input::ResetForTest();
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
    }

    static D3DVECTOR Eye() {
        D3DVECTOR p{};
        g_pBody->GetPosition(g_pScene, &p);
        return p;
    }
    // The distance to the nearest surface along a ray, or -1 for none.
    static float Nearest(D3DVECTOR from, D3DVECTOR dir) {
        D3DRMRAY ray{dir, from};
        IDirect3DRMPicked2Array* picks = nullptr;
        float d = -1;
        if (SUCCEEDED(g_pScene->RayPick(g_pScene, &ray, 0, &picks)) && picks->GetSize() > 0) {
            D3DRMPICKDESC2 hit{};
            picks->GetPick(0, nullptr, nullptr, &hit);
            d = std::sqrt((hit.dvPosition.x - from.x) * (hit.dvPosition.x - from.x) +
                          (hit.dvPosition.y - from.y) * (hit.dvPosition.y - from.y) +
                          (hit.dvPosition.z - from.z) * (hit.dvPosition.z - from.z));
        }
        if (picks) picks->Release();
        return d;
    }

    // Runs frames for ms of program time, checking every step.
    void Walk(int ms) {
        for (int t = 0; t < ms; t += 20) {
            D3DVECTOR before = Eye();
            kl::clock::Present();
            Navigate();
            D3DVECTOR after = Eye();
            float eye = Nearest(after, {0, -1, 0});
            ASSERT_GT(eye, 0) << "nothing below the eye at " << after.x << "," << after.z;
            ASSERT_NEAR(eye, 0.7f, 0.03f) << "at " << after.x << "," << after.y << "," << after.z;
            D3DVECTOR step = {after.x - before.x, 0, after.z - before.z};
            float length = std::sqrt(step.x * step.x + step.z * step.z);
            if (length > 1e-4f && g_nav.swayTime < 9.5f) {  // a stagger's recoil is not a step
                D3DVECTOR knee = {before.x, before.y - 0.325f, before.z};
                float hit = Nearest(knee, step);
                EXPECT_TRUE(hit < 0 || hit >= length) << "walked through a surface at " << before.x << "," << before.z;
            }
            walked += length;
        }
    }
    static void Key(bool down, int vk) { kl::input::Push(kl::input::KeyEvent(down, vk, kl::input::VkToDik(vk))); }

    HWND hwnd = nullptr;
    float walked = 0;

private:
    std::filesystem::path previous_;
};

TEST_F(DemoCdWalk, KeysAndMouseWalkTheSiteOnTheGround) {
    struct Leg {
        std::vector<int> keys;
        int ms;
        int mouseX = 0;  // counts per frame
        bool button = false;
    } legs[] = {
        {{VK_UP}, 8000},
        {{VK_UP, VK_RIGHT}, 1500},
        {{VK_UP, VK_LSHIFT}, 6000},
        {{VK_LEFT}, 1200},
        {{VK_UP}, 10000},
        {{VK_DOWN}, 3000},
        {{}, 4000, 6, true},
        {{VK_UP, VK_LEFT}, 3000},
        {{VK_UP}, 10000, -3},
    };
    for (const Leg& leg : legs) {
        for (int k : leg.keys) Key(true, k);
        if (leg.button) kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, true));
        for (int t = 0; t < leg.ms; t += 100) {
            if (leg.mouseX) kl::input::Push(kl::input::MoveEvent(leg.mouseX * 5, 0));
            Walk(100);
            if (HasFatalFailure()) return;
        }
        for (int k : leg.keys) Key(false, k);
        if (leg.button) kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, false));
    }
    EXPECT_GT(walked, 20.0f) << "the walk went somewhere";
}

}  // namespace
