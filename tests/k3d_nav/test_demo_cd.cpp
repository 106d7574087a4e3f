// The visitor on the demo CD's site, assembled by the program's own scene
// modules: a long scripted walk with turns both ways, mouse turning, walking
// backward and buttons, watched frame by frame. The eye must stay on the
// ground, and no step may pass through a surface at knee height.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "Camera.h"
#include "DInput.h"
#include "DMain.h"
#include "HFrame.h"
#include "PosVal.h"
#include "platform/core/input.h"
#include "platform/core/runtime.h"
#include "tests/support/scene_frames.h"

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

        ASSERT_EQ(kltest::CreateSceneFrames(), D3DRM_OK);
        g_pD3DRM->AddSearchPath(g_szAppDir);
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

// Every object of the site with information can be pointed at: from some
// spot of the walkable ground near it (the paths, the grass, the terrace,
// a floor inside), the look mode's ray through the centre of the view,
// aimed at the object, finds its id.
TEST_F(DemoCdWalk, EveryObjectWithInformationIsFoundByThePointer) {
    struct Target {
        DWORD id;
        D3DVECTOR centre;
    };
    std::vector<Target> targets;
    // An id on a frame's record, or on one of its visuals (a mesh's own).
    auto collect = [&](auto& self, IDirect3DRMFrame3* frame) -> void {
        DWORD id = 0;
        if (auto* record = reinterpret_cast<CFrame*>(frame->GetAppData())) id = record->infoId;
        DWORD count = 0;
        frame->GetVisuals(&count, nullptr);
        std::vector<IUnknown*> visuals(count);
        if (count) frame->GetVisuals(&count, visuals.data());
        for (IUnknown* v : visuals) {
            IDirect3DRMVisual* visual = nullptr;
            if (SUCCEEDED(v->QueryInterface(IID_IDirect3DRMVisual, reinterpret_cast<void**>(&visual)))) {
                if (id == 0) id = DWORD(visual->GetAppData());
                visual->Release();
            }
            v->Release();
        }
        if (id != 0) {
            D3DRMBOX box{};
            ASSERT_EQ(frame->GetHierarchyBox(&box), D3DRM_OK);
            D3DVECTOR local = {(box.min.x + box.max.x) / 2, (box.min.y + box.max.y) / 2, (box.min.z + box.max.z) / 2};
            D3DVECTOR world{};
            frame->Transform(&world, &local);
            targets.push_back({id, world});
        }
        IDirect3DRMFrameArray* children = nullptr;
        if (FAILED(frame->GetChildren(&children))) return;
        for (DWORD i = 0; i < children->GetSize(); ++i) {
            IDirect3DRMFrame3* child = nullptr;
            if (FAILED(children->GetElement(i, &child))) continue;
            self(self, child);
            child->Release();
        }
        children->Release();
    };
    collect(collect, g_pScene);
    // Exactly the objects the database has texts for.
    std::set<DWORD> ids, entries;
    for (const Target& t : targets) ids.insert(t.id);
    std::ifstream db(std::filesystem::path(g_szAppDir) / "Database" / "Kelmora.db");
    for (std::string line; std::getline(db, line);)
        if (line.rfind("ID _", 0) == 0) entries.insert(DWORD(std::stoul(line.substr(4))));
    EXPECT_EQ(ids, entries);
    EXPECT_EQ(ids.size(), targets.size());

    // The look mode's ray: the front distance of the display set-up; the
    // centre of the view needs no plane units.
    g_fFrontPlane = 0.08f;
    for (const Target& t : targets) {
        bool found = false;
        for (float radius : {2.0f, 3.0f, 5.0f, 8.0f, 12.0f}) {
            for (int a = 0; a < 24 && !found; ++a) {
                const float angle = float(a) * 3.1415927f / 12;
                D3DVECTOR spot = {t.centre.x + radius * std::sin(angle), 20, t.centre.z + radius * std::cos(angle)};
                // Ground a visitor stands on: no higher than the terrace.
                float drop = Nearest(spot, {0, -1, 0});
                if (drop < 0 || 20 - drop > 1.6f) continue;
                const float eye = 20 - drop + 0.7f;
                g_pBody->SetPosition(g_pScene, spot.x, eye, spot.z);
                if (!LookAtPoint(g_pScene, t.centre)) continue;
                found = PickInfoId(0, 0) == t.id;
            }
            if (found) break;
        }
        EXPECT_TRUE(found) << "no spot sees id " << t.id << " at " << t.centre.x << "," << t.centre.y << "," << t.centre.z;
    }
}

TEST_F(DemoCdWalk, NoFrameTimeTakesTheVisitorThroughTheEastWall) {
    // From the start, facing east along the site's axis, toward the
    // compound's east wall: walk into it, back off, run into it, back off,
    // turn by 0.75 rad and walk at a slant to slide along it. At every frame
    // the knee-height probe point keeps 0.3 from the nearest surface ahead
    // and never passes the wall's face.
    D3DVECTOR start = Eye();
    const float face = start.x + Nearest({start.x, start.y - 0.325f, start.z}, {1, 0, 0});
    ASSERT_GT(face, 55.0f) << "nothing stands between the start and the east wall";
    struct Leg {
        std::vector<int> keys;
        int ms;
        int mouseX = 0;
    } legs[] = {
        {{VK_UP}, 40000}, {{VK_DOWN}, 3000}, {{VK_UP, VK_LSHIFT}, 4000}, {{VK_DOWN}, 3000},
        {{}, 100, 300},   {{VK_UP}, 4000},   {{VK_UP, VK_LSHIFT}, 4000},
    };
    for (int step : {20, 100, 200, 500, 1000}) {
        SCOPED_TRACE("frames of " + std::to_string(step) + " ms");
        setenv("KL_CLOCK", ("virtual:" + std::to_string(step)).c_str(), 1);
        kl::ReloadSettings();
        g_pBody->SetPosition(g_pScene, start.x, start.y, start.z);
        g_pBody->SetOrientation(g_pScene, 1, 0, 0, 0, 1, 0);
        g_nav = kNavStart;
        g_nav.walkSpeed = 30.0f * kUnit;
        g_nav.lastFrameTick = GetTickCount();
        float nearest = 1e9f, farthest = 0;
        for (const Leg& leg : legs) {
            for (int k : leg.keys) Key(true, k);
            if (leg.mouseX) kl::input::Push(kl::input::MoveEvent(leg.mouseX, 0));
            for (int t = 0; t < leg.ms; t += step) {
                kl::clock::Present();
                Navigate();
                D3DVECTOR p = Eye(), d{}, up{};
                g_pBody->GetOrientation(g_pScene, &d, &up);
                float ahead = Nearest({p.x, p.y - 0.325f, p.z}, {d.x, 0, d.z});
                if (ahead >= 0) nearest = std::fmin(nearest, ahead);
                farthest = std::fmax(farthest, p.x);
                ASSERT_LT(p.x, face) << "through the wall at " << p.x << "," << p.z;
            }
            for (int k : leg.keys) Key(false, k);
        }
        EXPECT_GE(nearest, 0.3f - 1e-3f);
        EXPECT_GT(farthest, face - 0.45f) << "the walks reach the wall";
    }
}

}  // namespace
