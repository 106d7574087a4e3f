// The navigation step on a plain floor: turning and walking ramps, which
// input wins, SHIFT, bob and sway, the frame-time cap, the pitch limit, and
// input lost with the foreground.
#include "Camera.h"
#include "Common.h"
#include "DInput.h"
#include "PosVal.h"
#include "nav_fixture.h"

using kl::input::Button;

namespace {

// Base of the tests below: a level 200 x 200 floor at height 0 with the eye 0.7 above its centre.
// The tests read frame times as differences of g_nav.lastFrameTick, so SetUp runs one frame to
// give them a recent starting tick.
class NavigateTest : public NavTest {
protected:
    void SetUp() override {
        NavTest::SetUp();
        Floor(-100, -100, 100, 100, 0);
        Place(0, 0.7f, 0);
        ASSERT_TRUE(FollowGround());
        Frame();
    }
};

TEST_F(NavigateTest, TurningRampsFromSlowToFast) {
    struct Case {
        std::vector<int> keys;
        float sign;
    } cases[] = {{{VK_RIGHT}, 1}, {{VK_LEFT}, -1}, {{VK_LEFT, VK_RIGHT}, -1}, {{VK_RIGHT, VK_LSHIFT}, 1}};
    // The table also settles two rules: LEFT wins when both arrows are down, and SHIFT does not
    // speed up turning.
    for (const Case& c : cases) {
        Place(0, 0.7f, 0);
        for (int k : c.keys) Key(true, k);
        std::vector<float> rates;
        for (int i = 0; i < 60; ++i) {
            DWORD before = g_nav.lastFrameTick;
            float yaw = Yaw();
            Frame();
            // Dividing by the frame's own tick difference keeps the rate right when a frame is a
            // little longer than 20 ms. A case turns less than 2 rad in all, so the yaw stays
            // short of pi and the plain difference holds.
            rates.push_back((Yaw() - yaw) / (float(g_nav.lastFrameTick - before) * 0.001f));
        }
        for (int k : c.keys) Key(false, k);
        // The release takes effect in a navigation step, so one more frame must run before
        // turnStartTick reads 0 and the next case can ramp from the start.
        Frame();
        EXPECT_EQ(g_nav.turnStartTick, 0u);
        // The ramp begins at 0.05 of the full 2.4 rad/s, hence 0.12.
        EXPECT_NEAR(rates[0] * c.sign, 0.12f, 0.005f);
        // At about 20 ms a frame, 47 frames last 0.94 s, still inside the ramp of roughly one
        // second; by frame 50 the rate is constant.
        for (size_t i = 1; i < 47; ++i) EXPECT_GT(rates[i] * c.sign, rates[i - 1] * c.sign) << i;
        EXPECT_NEAR(rates[50] * c.sign, 2.4f, 0.01f);
        EXPECT_NEAR(rates[59] * c.sign, 2.4f, 0.01f);
        EXPECT_FLOAT_EQ(BodyPos().y, 0.7f) << "turning does not walk";
    }
}

TEST_F(NavigateTest, WalkingInputAndItsRamp) {
    // The first step's distance shows the ramp's lead and the speed factor;
    // the direction which input won.
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::vector<Button> buttons;
        float firstRamp;  // ramp of the first step, signed by direction
        float speed;
    } cases[] = {
        {"up", {VK_UP}, {}, 0.05f, 1},
        {"down", {VK_DOWN}, {}, -0.05f, 1},
        {"up and down", {VK_UP, VK_DOWN}, {}, 0.05f, 1},
        {"shift", {VK_UP, VK_RSHIFT}, {}, 0.05f, 2},
        {"left button", {}, {Button::Left}, 0.1f, 1},
        {"right button", {}, {Button::Right}, -0.1f, 1},
        {"both buttons", {}, {Button::Left, Button::Right}, 0.1f, 1},
        {"button wins over down", {VK_DOWN}, {Button::Left}, 0.1f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(0, 0.7f, 0);
        for (int k : c.keys) Key(true, k);
        for (Button b : c.buttons) ButtonEvent(b, true);
        DWORD before = g_nav.lastFrameTick;
        Frame();
        float dt = float(g_nav.lastFrameTick - before) * 0.001f;
        // The body starts at z = 0 facing +z, so z is the signed distance. For a 20 ms frame, UP
        // gives 0.05 x 1.5 x 0.02 = 0.0015, and SHIFT or a mouse button gives 0.003.
        EXPECT_NEAR(BodyPos().z, c.firstRamp * 1.5f * c.speed * dt, 1e-5f);
        // A second later the ramp is full.
        Frames(50);
        float z = BodyPos().z;
        before = g_nav.lastFrameTick;
        Frame();
        dt = float(g_nav.lastFrameTick - before) * 0.001f;
        // At full ramp a 20 ms frame covers 1.5 x 0.02 = 0.03, or 0.06 with SHIFT.
        EXPECT_NEAR(BodyPos().z - z, (c.firstRamp > 0 ? 1 : -1) * 1.5f * c.speed * dt, 1e-4f);
        for (int k : c.keys) Key(false, k);
        for (Button b : c.buttons) ButtonEvent(b, false);
        Frame();
        EXPECT_EQ(g_nav.walkStartTick, 0u);
        EXPECT_EQ(g_nav.bobPhase, 0);
    }
}

TEST_F(NavigateTest, BobDoublesWithShiftAndStopsWithTheWalk) {
    // Walks 40 frames, about 0.8 s, from a fresh start and returns the distance between the lowest
    // and highest eye positions. The closing frame lets the step see the released keys, so the
    // next run starts a new walk.
    auto bobRange = [&](bool shift) {
        Place(0, 0.7f, 0);
        Key(true, VK_UP);
        if (shift) Key(true, VK_LSHIFT);
        float low = 1e9f, high = -1e9f;
        for (int i = 0; i < 40; ++i) {
            Frame();
            low = std::fmin(low, BodyPos().y);
            high = std::fmax(high, BodyPos().y);
        }
        Key(false, VK_UP);
        Key(false, VK_LSHIFT);
        Frame();
        return high - low;
    };
    float plain = bobRange(false), shifted = bobRange(true);
    // The bob swings 0.0085 to either side, a range of 0.017; with SHIFT the range is 0.034.
    EXPECT_NEAR(plain, 2 * 0.0085f, 0.002f);
    EXPECT_NEAR(shifted, 2 * plain, 0.002f);
    // Standing still the eye stays where the last step left it.
    float y = BodyPos().y;
    Frames(5);
    EXPECT_EQ(BodyPos().y, y);
}

TEST_F(NavigateTest, SwayRocksWhileWalkingForTenSecondsOfFrameTime) {
    // Sets by hand the ten seconds that a stagger would grant, so no wall is needed.
    g_nav.swayTime = 10.0f;
    D3DVECTOR cam{};
    Frames(10);  // standing: no rocking, the time runs down all the same
    g_pCamera->GetPosition(g_pBody, &cam);
    EXPECT_EQ(cam.x, 0);
    EXPECT_NEAR(g_nav.swayTime, 10.0f - 0.2f, 0.02f);

    Key(true, VK_DOWN);
    float most = 0;
    // Ends because each frame takes its own time off swayTime. The remaining 9.8 s of walking
    // backward cover about 15 units, well inside the floor.
    while (g_nav.swayTime > 0) {
        Frame();
        g_pCamera->GetPosition(g_pBody, &cam);
        most = std::fmax(most, std::fabs(cam.x));
    }
    EXPECT_NEAR(most, 0.01f, 0.001f);
    // The loop leaves as soon as the time runs out; the roll is checked after one further frame,
    // which runs with no sway time left.
    Frame();
    D3DVECTOR dir{}, up{}, after{};
    g_pCamera->GetOrientation(g_pBody, &dir, &up);
    EXPECT_EQ(up.x, 0) << "the roll ends with the sway";
    g_pCamera->GetPosition(g_pBody, &after);
    // DOWN is still held here, so the offset is shown to stay put during a walk and not merely at
    // rest.
    Frame();
    D3DVECTOR later{};
    g_pCamera->GetPosition(g_pBody, &later);
    EXPECT_EQ(later.x, after.x) << "the sideways offset is left where the sway ended";
    Key(false, VK_DOWN);
}

TEST_F(NavigateTest, FrameTimeIsCappedAt200Seconds) {
    g_standIns.waterSteps.clear();
    // If the tick count is below 300000 this wraps, but unsigned subtraction from the current tick
    // still yields 300000 ms.
    g_nav.lastFrameTick = GetTickCount() - 300000;
    Navigate();
    Frame();
    ASSERT_EQ(g_standIns.waterSteps.size(), 2u);
    EXPECT_EQ(g_standIns.waterSteps[0], 200.0f);
    // The 100 s cut off by the cap must be discarded. Were lastFrameTick advanced by just the
    // capped 200 s, the second step would still see them.
    EXPECT_LT(g_standIns.waterSteps[1], 0.03f);
}

TEST_F(NavigateTest, MouseTurnsByItsCountsAlone) {
    kl::input::Push(kl::input::MoveEvent(40, 0));
    Frame();
    // No frame time enters: 40 counts give 0.1 rad however long the frame lasts. The opposite move
    // below restores the heading, and its 25 vertical counts must not disturb the yaw.
    EXPECT_NEAR(Yaw(), 40 * 0.0025f, 1e-5f);
    kl::input::Push(kl::input::MoveEvent(-40, 25));
    Frame();
    EXPECT_NEAR(Yaw(), 0, 1e-5f);
}

TEST_F(NavigateTest, PitchLimitDropsTheWholeTurn) {
    // Tilt the view up in steps until a step would pass |y/z| = 1.5.
    D3DVECTOR dir{}, up{}, dir2{}, up2{};
    int dropped = 0;
    // The limit lies at atan(1.5), about 0.983 rad, so 98 steps of 0.01 fit and the next is
    // refused; 200 is ample.
    for (int i = 0; i < 200 && dropped == 0; ++i) {
        g_pCamera->GetOrientation(g_pScene, &dir, &up);
        ASSERT_TRUE(RotateFrame(g_pCamera, g_pBody, 1, 0, 0, -0.01f, 1.0f));
        g_pCamera->GetOrientation(g_pScene, &dir2, &up2);
        // RotateFrame returns true for a refused turn as well, so refusal shows just in the
        // orientation. Exact equality of both vectors rules out a turn that was shortened to fit
        // the limit.
        if (dir2.x == dir.x && dir2.y == dir.y && dir2.z == dir.z && up2.x == up.x && up2.y == up.y && up2.z == up.z)
            ++dropped;
    }
    ASSERT_EQ(dropped, 1);
    D3DVECTOR local{}, localUp{};
    g_pCamera->GetOrientation(g_pBody, &local, &localUp);
    EXPECT_LE(std::fabs(local.y / local.z), 1.5f);
    // The last accepted tilt is about 0.98 rad, where the slope is 1.49.
    EXPECT_GT(std::fabs(local.y / local.z), 1.45f);

    // A locked view turns neither frame.
    g_nav.viewLocked = true;
    float yaw = Yaw();
    ASSERT_TRUE(RotateFrame(g_pBody, g_pBody, 0, 1, 0, 0.5f, 1.0f));
    EXPECT_EQ(Yaw(), yaw);
    g_nav.viewLocked = false;
}

TEST_F(NavigateTest, ForegroundLossReleasesKeysUntilTheyArePressedAgain) {
    Key(true, VK_UP);
    Frames(5);
    float z = BodyPos().z;
    EXPECT_GT(z, 0);
    kl::input::Push(kl::input::PlainEvent(kl::input::EventType::FocusLost));
    // UP is never released by the test, so the stop here comes from the focus loss alone.
    // Regaining focus must not revive the key either; walking needs the new press below.
    Frames(3);
    EXPECT_EQ(BodyPos().z, z);
    EXPECT_EQ(g_standIns.reports.size(), 1u) << "the loss is reported once";
    kl::input::Push(kl::input::PlainEvent(kl::input::EventType::FocusGained));
    Frames(3);
    EXPECT_EQ(BodyPos().z, z);
    Key(true, VK_UP);
    Frames(3);
    EXPECT_GT(BodyPos().z, z);
}

TEST_F(NavigateTest, StraightWalkingMakesOnePickATurnAnother) {
    Place(0.3f, 0.7f, 0, 0.7f);
    Frame();
    Key(true, VK_UP);
    Frames(100);
    EXPECT_GT(Dist(BodyPos(), {0.3f, 0.7f, 0}), 1.0f);
    EXPECT_EQ(g_dwProbePicks, 1u) << "the bob must not move the probe off its ray";
    Key(true, VK_RIGHT);
    // A single frame of turning, some 0.0024 rad, is enough to leave the cached ray. The 20
    // straight frames that follow share the one new pick.
    Frame();
    Key(false, VK_RIGHT);
    Frames(20);
    EXPECT_EQ(g_dwProbePicks, 2u);
    Key(false, VK_UP);
}

TEST_F(NavigateTest, CtrlStopsWalkingAndReleasingItLevelsTheView) {
    Key(true, VK_UP);
    Key(true, VK_LCONTROL);
    Frames(5);
    EXPECT_EQ(BodyPos().z, 0);
    EXPECT_TRUE(g_nav.ctrlHeld);
    // The view tilted in look mode comes back level, the body facing where
    // the view looked, over 0.3 s.
    ASSERT_EQ(g_pCamera->SetOrientation(g_pBody, 0.5f, 0.5f, 1, 0, 1, 0), D3DRM_OK);
    g_standIns.frames = 0;
    Key(false, VK_LCONTROL);
    // This one call runs the whole levelling, drawing its own frames: 0.3 s at 20 ms makes 15.
    Frame();
    EXPECT_FALSE(g_nav.ctrlHeld);
    EXPECT_NEAR(g_standIns.frames, 15, 1);
    EXPECT_NEAR(Yaw(), std::atan2(0.5f, 1.0f), 1e-3f);
    D3DVECTOR dir{}, up{};
    // The sideways part of the view, atan2(0.5, 1) = 0.46 rad, has passed to the body, so relative
    // to it the camera must look straight ahead.
    g_pCamera->GetOrientation(g_pBody, &dir, &up);
    EXPECT_NEAR(dir.y, 0, 1e-6f);
    EXPECT_NEAR(dir.z, 1, 1e-6f);
    Key(false, VK_UP);
}

TEST_F(NavigateTest, OrbitKeepsTheRadiusAndClampsTheMouse) {
    // Radius 2 around a target on the ground; a step of m counts in 0.02 s
    // turns by m x 1.5 x 0.02 x 0.03 / 2 about it, m at most 100.
    struct Case {
        LONG counts;
        float turned;
    } cases[] = {{10, 10 * 1.5f * 0.02f * 0.03f / 2}, {-300, -100 * 1.5f * 0.02f * 0.03f / 2}};
    // Ten counts turn 0.0045 rad; -300 is clamped to -100 and turns -0.045.
    for (const Case& c : cases) {
        Place(0, 0.7f, -2);
        g_nav.viewLocked = true;
        g_nav.lookTarget = {0, 0, 0};
        OrbitStep(0.02f, c.counts);
        D3DVECTOR p = BodyPos();
        EXPECT_NEAR(std::hypot(p.x, p.z), 2, 1e-4f);
        // From (0, -2), a positive turn about +y goes toward -x.
        EXPECT_NEAR(std::atan2(-p.x, -p.z), c.turned, 1e-4f);
        // The locked view follows the target.
        D3DVECTOR d = BodyDir();
        // The target is the origin, so p is also the offset from it; the cross product vanishes
        // when the heading lies along that line.
        EXPECT_NEAR(d.x * p.z - d.z * p.x, 0, 1e-4f);
        g_nav.viewLocked = false;
    }
}

TEST_F(NavigateTest, WithoutDevicesNothingMoves) {
    ReleaseInput();
    // Initialising with null arguments must fail and leave a report; the key events sent
    // afterwards must then move and turn nothing.
    EXPECT_FALSE(InitInput(nullptr, nullptr));
    EXPECT_FALSE(g_standIns.reports.empty());
    Key(true, VK_UP);
    Key(true, VK_RIGHT);
    D3DVECTOR p = BodyPos();
    Frames(5);
    EXPECT_EQ(BodyPos().z, p.z);
    EXPECT_EQ(Yaw(), 0);
}

}  // namespace
