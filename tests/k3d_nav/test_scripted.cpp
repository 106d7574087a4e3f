// Scripted headless runs of a small walkthrough on fixture sites: keys in
// through the automation script, the camera probe out.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>

#include "tests/e2e/run_program.h"

namespace {

struct Pose {
    float x = 0, y = 0, z = 0, dx = 0, dy = 0, dz = 0;
};

std::vector<Pose> Cameras(const e2e::Result& r) {
    std::vector<Pose> poses;
    for (const std::string& line : r.Lines("probe camera")) {
        Pose p;
        unsigned t;
        if (std::sscanf(line.c_str(), "probe camera t=%u pos=%f,%f,%f dir=%f,%f,%f", &t, &p.x, &p.y, &p.z, &p.dx, &p.dy,
                        &p.dz) == 7)
            poses.push_back(p);
    }
    return poses;
}

e2e::Result RunSite(std::vector<std::string> args, const std::string& script, const char* clock = "virtual") {
    e2e::Run run;
    run.exe = NAV_SITE;
    run.args = std::move(args);
    run.script = script;
    run.env["KL_CLOCK"] = clock;
    e2e::Result r = e2e::Execute(run);
    std::filesystem::remove_all(r.home);
    return r;
}

TEST(ScriptedWalk, AWallStopsTheVisitorAfterAStagger) {
    e2e::Result r = RunSite({"wall"}, "100 probe camera\n100 key down UP\n6000 probe camera\n6000 key up UP\n"
                                      "6100 quit\n");
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Pose> poses = Cameras(r);
    ASSERT_EQ(poses.size(), 2u) << r.out;
    EXPECT_NEAR(poses[0].y, 0.7f, 1e-4f);
    EXPECT_NEAR(poses[0].z, 0, 1e-4f);
    // Stopped with the knee-height probe point just under 0.4 from the wall.
    EXPECT_LT(5 - poses[1].z, 0.4f);
    EXPECT_GT(5 - poses[1].z, 0.36f);
    // The walk hit the wall after more than half a second: both sounds.
    EXPECT_EQ(r.Lines("effect slot=0").size(), 1u) << r.out;
    EXPECT_EQ(r.Lines("effect slot=1").size(), 1u) << r.out;
    EXPECT_EQ(r.err.find("report"), std::string::npos) << r.err;
}

TEST(ScriptedWalk, NoFrameTimeTakesTheVisitorThroughAWall) {
    // The wall's face is at z = 5. One run for each frame time: walk into it
    // head-on, back off, run into it, back off, turn by 0.75 rad (a mouse
    // turn does not depend on the frame time), walk and then run into it at
    // a slant and slide along it. At every frame (a probe each 50 ms) the
    // knee-height probe point is short of the face, and at least 0.3 from it
    // along the heading whenever it heads toward it; the camera's sway after
    // a stagger moves the probed point by at most 0.01.
    std::vector<std::pair<int, std::string>> lines = {
        {100, "key down UP"},      {6000, "key up UP"},       {6000, "key down DOWN"},   {9000, "key up DOWN"},
        {9100, "key down LSHIFT"}, {9100, "key down UP"},     {13000, "key up UP"},      {13000, "key up LSHIFT"},
        {13000, "key down DOWN"},  {15000, "key up DOWN"},    {15000, "mouse move 300 0"}, {15100, "key down UP"},
        {19000, "key down LSHIFT"}, {23000, "key up UP"},     {23000, "key up LSHIFT"},  {23100, "quit"}};
    for (int t = 0; t <= 23000; t += 50) lines.push_back({t, "probe camera"});
    std::stable_sort(lines.begin(), lines.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string script;
    for (const auto& [t, line] : lines) script += std::to_string(t) + " " + line + "\n";
    for (int step : {20, 100, 200, 500, 1000}) {
        SCOPED_TRACE("frames of " + std::to_string(step) + " ms");
        e2e::Result r = RunSite({"wall"}, script, ("virtual:" + std::to_string(step)).c_str());
        ASSERT_FALSE(r.timedOut);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<Pose> poses = Cameras(r);
        ASSERT_GT(poses.size(), 400u) << r.out;
        float nearest = 1e9f;  // along the heading
        for (const Pose& p : poses) {
            ASSERT_LT(p.z, 5.0f) << "through the wall at x=" << p.x << " z=" << p.z;
            if (p.dz > 0.05f) nearest = std::fmin(nearest, (5.0f - p.z) / p.dz);
        }
        EXPECT_GE(nearest, 0.3f - 0.011f);
        EXPECT_LT(nearest, 0.45f) << "the walks reach the wall";
        EXPECT_GT(poses.back().x, 1.0f) << "the slant walk slid along the wall";
        EXPECT_EQ(r.err.find("report"), std::string::npos) << r.err;
    }
}

TEST(ScriptedWalk, KerbsAreClimbedStepsBlock) {
    struct Case {
        const char* height;
        float eye;     // expected eye height at the end
        bool beyond;   // ended beyond the front of the kerb
    } cases[] = {{"0.3", 1.0f, true}, {"0.5", 0.7f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.height);
        e2e::Result r = RunSite({"kerb", c.height}, "0 key down UP\n2500 key up UP\n2600 probe camera\n2700 quit\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<Pose> poses = Cameras(r);
        ASSERT_EQ(poses.size(), 1u) << r.out;
        EXPECT_NEAR(poses[0].y, c.eye, 0.02f);
        EXPECT_EQ(poses[0].z > 2.0f, c.beyond);
    }
}

TEST(ScriptedWalk, ATerraceEdgeSnapsOrFalls) {
    struct Case {
        const char* drop;
        float eye;
    } cases[] = {{"0.8", 9.9f}, {"3", 7.7f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drop);
        // From z = 0 the edge at z = 3 is reached within 3.5 s.
        e2e::Result r = RunSite({"terrace", c.drop}, "0 key down UP\n3500 key up UP\n4600 probe camera\n4700 quit\n");
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::vector<Pose> poses = Cameras(r);
        ASSERT_EQ(poses.size(), 1u) << r.out;
        EXPECT_GT(poses[0].z, 3.0f);
        EXPECT_NEAR(poses[0].y, c.eye, 0.02f);
    }
}

TEST(ScriptedWalk, CtrlLooksAroundWithoutWalking) {
    // With CTRL held the mouse moves the cursor (two pixels a count); pushed
    // 640 pixels past the edge of the 320-pixel view it turns the body by
    // 640 x 0.0025 rad; Up walks no more. Released, the view stays level.
    e2e::Result r = RunSite({"wall"}, "100 key down LCTRL\n100 key down UP\n200 mouse move 400 0\n"
                                      "500 probe camera\n600 key up LCTRL\n1000 key up UP\n1100 probe camera\n"
                                      "1200 quit\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<Pose> poses = Cameras(r);
    ASSERT_EQ(poses.size(), 2u) << r.out;
    EXPECT_NEAR(poses[0].dx, std::sin(1.6f), 1e-3f);
    EXPECT_NEAR(poses[0].dz, std::cos(1.6f), 1e-3f);
    EXPECT_NEAR(poses[0].x, 0, 1e-4f);
    EXPECT_NEAR(poses[0].z, 0, 1e-4f);
    // Walking again after CTRL: along the new heading.
    EXPECT_NEAR(poses[1].dy, 0, 1e-4f);
    EXPECT_GT(poses[1].x, 0.1f);
    EXPECT_EQ(r.err.find("report"), std::string::npos) << r.err;
}

}  // namespace
