// Position validation on small built sites: clearances ahead, behind and
// aside, kerbs and steps, drops and falls, the edge of the modelled ground,
// the stagger and the slide, and the forward probe's cache.
#include "Camera.h"
#include "Common.h"
#include "DInput.h"
#include "DSound/DxSound.h"
#include "PosVal.h"
#include "nav_fixture.h"

namespace {

constexpr float kStep = 0.03f;  // one frame's walk at full speed

// Steps the body by (x, 0, z) x kStep in its own coordinates until a step
// leaves it where it was; the body's final position.
D3DVECTOR WalkUntilStopped(float x, float z, int maxSteps = 1000) {
    D3DVECTOR p{};
    g_pBody->GetPosition(g_pScene, &p);
    for (int i = 0; i < maxSteps; ++i) {
        EXPECT_TRUE(MoveBody(g_pBody, x, 0, z, kStep));
        D3DVECTOR q{};
        g_pBody->GetPosition(g_pScene, &q);
        if (q.x == p.x && q.y == p.y && q.z == p.z) break;
        p = q;
    }
    return p;
}

TEST_F(NavTest, ObstaclesStopTheVisitorAtTheirClearance) {
    // The visitor faces +x; walls stand across z = 5 (ahead when turned to
    // +z), and so on; every move approaches one wall.
    struct Case {
        const char* name;
        float yaw;      // heading
        float mx, mz;   // move, body coordinates
        float clearance;
    } cases[] = {
        {"forward", 0, 0, 1, 0.4f},
        {"backward", 3.14159265f, 0, -1, 0.6f},
        {"sideways", -3.14159265f / 2, 1, 0, 0.6f},
    };
    Floor(-20, -20, 20, 20, 0);
    WallZ(5, -20, 20, 0, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Place(0, 0.7f, 3, c.yaw);
        ASSERT_TRUE(FollowGround());
        D3DVECTOR p = WalkUntilStopped(c.mx, c.mz);
        float gap = 5 - p.z;  // the knee-height probe point lies on the body's vertical
        EXPECT_LT(gap, c.clearance);
        EXPECT_GE(gap, c.clearance - kStep - 1e-5f);
        EXPECT_FLOAT_EQ(p.y, 0.7f);
        EXPECT_TRUE(g_standIns.effects.empty()) << "no walking before: no stagger";
    }
}

TEST_F(NavTest, KerbsAreClimbedAndStepsBlock) {
    struct Case {
        float height;
        bool climbed;
    } cases[] = {{0.2f, true}, {0.37f, true}, {0.38f, false}, {0.6f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        TearDown();
        SetUp();
        Floor(-20, -20, 20, 20, 0);
        Box(-20, 2, 20, 4, c.height);
        Place(0, 0.7f, 0);
        ASSERT_TRUE(FollowGround());
        for (int i = 0; i < 100; ++i) ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
        D3DVECTOR p = BodyPos();
        if (c.climbed) {
            EXPECT_GT(p.z, 2.0f);
            EXPECT_FLOAT_EQ(p.y, c.height + 0.7f);
        } else {
            EXPECT_LT(2.0f - p.z, 0.4f);
            EXPECT_GE(2.0f - p.z, 0.4f - kStep - 1e-5f);
            EXPECT_FLOAT_EQ(p.y, 0.7f);
        }
    }
}

TEST_F(NavTest, SmallDropsSnapAndLargeOnesFall) {
    struct Case {
        float drop;
        bool animated;
    } cases[] = {{0.5f, false}, {1.0f, false}, {1.2f, true}, {4.0f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        TearDown();
        SetUp();
        // An upper terrace for z < 2 above the lower ground.
        Floor(-20, -20, 20, 2, 10);
        Floor(-20, -20, 20, 20, 10 - c.drop);
        Place(0, 10.7f, 1.98f);
        ASSERT_TRUE(FollowGround());
        g_standIns.frames = 0;
        DWORD before = GetTickCount();
        ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
        D3DVECTOR p = BodyPos();
        EXPECT_FLOAT_EQ(p.y, 10 - c.drop + 0.7f);
        EXPECT_FLOAT_EQ(p.z, 1.98f + kStep);
        if (c.animated) {
            // The drops add up to about 9.8 t^2 / 2: sqrt(2 drop / 9.8)
            // seconds of frames.
            float seconds = std::sqrt(2 * c.drop / 9.8f);
            EXPECT_NEAR(g_standIns.frames, seconds / 0.02f, 3);
            EXPECT_GE(g_nav.lastFrameTick, before + g_standIns.frames * 20);
        } else {
            EXPECT_EQ(g_standIns.frames, 0);
        }
    }
}

TEST_F(NavTest, NoGroundBelowUndoesTheMove) {
    Floor(-1, -1, 1, 1, 0);
    Place(0, 0.7f, 0.98f);
    ASSERT_TRUE(FollowGround());
    D3DVECTOR before = BodyPos();
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
    D3DVECTOR after = BodyPos();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(after.y, before.y);
    EXPECT_EQ(after.z, before.z);

    Place(5, 0.7f, 5);
    EXPECT_FALSE(FollowGround());
    EXPECT_EQ(BodyPos().y, 0.7f);
    EXPECT_TRUE(g_standIns.reports.empty());
}

TEST_F(NavTest, HeadOnHitStaggersOnlyAfterHalfASecondOfWalking) {
    Floor(-20, -20, 20, 20, 0);
    WallZ(5, -20, 20, 0, 3);

    // 0.3 s of walking: refused, silent, no recoil.
    Place(0, 0.7f, 4.62f);
    ASSERT_TRUE(FollowGround());
    g_nav.bobPhase = 0.3f;
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
    EXPECT_FLOAT_EQ(BodyPos().z, 4.62f);
    EXPECT_TRUE(g_standIns.effects.empty());
    EXPECT_EQ(g_nav.swayTime, 0);
    EXPECT_EQ(g_nav.bobPhase, 0);

    // 0.6 s: BLOCK2 at once, STRIKE 0.1 s later, a recoil of about 0.4.
    g_nav.bobPhase = 0.6f;
    DWORD start = GetTickCount();
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
    ASSERT_EQ(g_standIns.effects.size(), 2u);
    EXPECT_EQ(g_standIns.effects[0].slot, EFFECT_BLOCK);
    EXPECT_LE(g_standIns.effects[0].tick - start, 2u);
    EXPECT_EQ(g_standIns.effects[1].slot, EFFECT_STRIKE);
    EXPECT_GE(g_standIns.effects[1].tick - g_standIns.effects[0].tick, 100u);
    EXPECT_LE(g_standIns.effects[1].tick - g_standIns.effects[0].tick, 125u);
    // 2.0 a second for the frames before 0.2 s: 0.36 to 0.4 with 20 ms frames.
    EXPECT_NEAR(4.62f - BodyPos().z, 0.38f, 0.021f);
    EXPECT_FLOAT_EQ(BodyPos().y, 0.7f);
    EXPECT_EQ(g_nav.swayTime, 10.0f);
    EXPECT_EQ(g_nav.bobPhase, 0);
    EXPECT_GE(g_nav.lastFrameTick, start + 400);
    EXPECT_TRUE(g_standIns.reports.empty());

    // Pressing on against the same wall does not stagger again.
    WalkUntilStopped(0, 1);
    EXPECT_EQ(g_standIns.effects.size(), 2u);
}

TEST_F(NavTest, GlancingHitSlidesAlongTheWall) {
    // Walking at 30 degrees to a wall across z = 5: the visitor turns by 30
    // degrees to walk along it and is pushed 1.0 away from it over 0.5 s.
    struct Case {
        float yaw;
        float turn;
    } cases[] = {{3.14159265f / 3, 3.14159265f / 6}, {-3.14159265f / 3, -3.14159265f / 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.yaw);
        TearDown();
        SetUp();
        Floor(-20, -20, 20, 20, 0);
        WallZ(5, -20, 20, 0, 3);
        Place(0, 0.7f, 4.85f, c.yaw);  // the probe meets the wall 0.3 ahead
        ASSERT_TRUE(FollowGround());
        g_nav.bobPhase = 2.0f;
        DWORD start = GetTickCount();
        ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
        EXPECT_TRUE(g_standIns.effects.empty());
        EXPECT_NEAR(Yaw(), c.yaw + c.turn, 1e-4f);
        D3DVECTOR p = BodyPos();
        EXPECT_NEAR(p.x, 0, 1e-4f);
        EXPECT_NEAR(p.z, 3.85f, 1e-4f);
        EXPECT_FLOAT_EQ(p.y, 0.7f);
        EXPECT_NEAR(g_standIns.frames, 25, 2);
        EXPECT_GE(g_nav.lastFrameTick, start + 500);
        EXPECT_TRUE(g_standIns.reports.empty());
    }
}

TEST_F(NavTest, StraightWalkingReusesTheForwardPick) {
    // Far from the world's origin and off the axes, where positions round.
    Floor(-100, -100, 100, 100, 0);
    WallZ(90, -100, 100, 0, 3);
    Place(40.3f, 0.7f, 30, 0.4f);
    ASSERT_TRUE(FollowGround());
    for (int i = 0; i < 1000; ++i) ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
    EXPECT_GT(BodyPos().z, 55.0f);
    EXPECT_EQ(g_dwProbePicks, 1u);
    ASSERT_TRUE(RotateFrame(g_pBody, g_pBody, 0, 1, 0, 0.01f, 1.0f));
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
    EXPECT_EQ(g_dwProbePicks, 2u);
    // Backward has its own cache; forward again finds its own still valid
    // only on the same line.
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, -1, kStep));
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, -1, kStep));
    EXPECT_EQ(g_dwProbePicks, 3u);
    ASSERT_TRUE(MoveBody(g_pBody, 0, 0, 1, kStep));
    EXPECT_EQ(g_dwProbePicks, 3u);
}

TEST_F(NavTest, ConvertPointBetweenFrames) {
    Place(2, 1, 3, 3.14159265f / 2);  // facing +x
    D3DVECTOR ahead = {0, 0, 1}, world{}, back{};
    ConvertPoint(nullptr, g_pBody, &world, &ahead);
    EXPECT_NEAR(world.x, 3, 1e-5f);
    EXPECT_NEAR(world.y, 1, 1e-5f);
    EXPECT_NEAR(world.z, 3, 1e-5f);
    ConvertPoint(g_pBody, g_pScene, &back, &world);
    EXPECT_NEAR(back.x, 0, 1e-5f);
    EXPECT_NEAR(back.z, 1, 1e-5f);
    ConvertPoint(nullptr, nullptr, &back, &ahead);
    EXPECT_EQ(back.z, 1);
}

}  // namespace
