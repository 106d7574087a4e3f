// Scripted headless runs of a small walkthrough on fixture sites: keys in
// through the automation script, the camera probe out.
#include <gtest/gtest.h>
#include <unistd.h>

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
    // Walking again after CTRL: along the new heading, for what is left of
    // the 400 ms after the 0.3 s of levelling the view (which does not count
    // as one long step).
    EXPECT_NEAR(poses[1].dy, 0, 1e-4f);
    EXPECT_GT(poses[1].x, 0.03f);
    EXPECT_LT(poses[1].x, 0.1f);
    EXPECT_EQ(r.err.find("report"), std::string::npos) << r.err;
}

}  // namespace

namespace {

struct Info {
    int ctrl = -1, locked = -1, x = 0, y = 0;
    unsigned picked = 0;
    std::string text;
};

std::vector<Info> Infos(const e2e::Result& r) {
    std::vector<Info> infos;
    for (const std::string& line : r.Lines("probe info")) {
        Info i;
        unsigned t;
        char text[200] = "";
        if (std::sscanf(line.c_str(), "probe info t=%u ctrl=%d locked=%d cursor=%d,%d picked=%u text=\"%199[^\"]", &t,
                        &i.ctrl, &i.locked, &i.x, &i.y, &i.picked, text) >= 6) {
            i.text = text;
            infos.push_back(i);
        }
    }
    return infos;
}

float Yaw(const Pose& p) { return std::atan2(p.dx, p.dz); }

}  // namespace

TEST(ScriptedWalk, LookModePointsClicksLocksAndOrbits) {
    // The stele site: a stele with information id 12 four units ahead, its
    // text in the working directory's database.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("kl_nav_site_stele_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir / "Database");
    std::FILE* db = std::fopen((dir / "Database" / "Kelmora.db").c_str(), "w");
    ASSERT_NE(db, nullptr);
    std::fputs("xof 0302txt 0032\ntemplate ID {\n <3D82AB43-62DA-11cf-AB39-00F000000001>\n DWORD n;\n"
               " array STRING s[n];\n}\nID _12 {\n 2;\n \"The stele \",\n \"of 1442\";\n}\n",
               db);
    std::fclose(db);

    std::string script =
        "100 key down LCTRL\n200 probe info\n"
        // Below the stele, over bare ground; a click there loads nothing.
        "220 mouse move 0 40\n300 probe info\n320 mouse down left\n380 mouse up left\n390 probe info\n"
        // Back on the stele; a click loads its text.
        "400 mouse move 0 -40\n500 probe info\n520 mouse down left\n540 mouse up left\n600 probe info\n"
        // Ten counts move the cursor twenty pixels; at the right edge (160)
        // ten more turn the body by 20 x 0.0025 rad.
        "620 mouse move 10 0\n700 probe info\n720 mouse move 70 0\n800 probe camera\n820 mouse move 10 0\n"
        "900 probe camera\n900 probe info\n"
        // Up to the top edge, then on past it in small pushes.
        "920 mouse move 0 -60\n";
    for (int i = 0; i < 25; ++i) script += std::to_string(1000 + 40 * i) + " mouse move 0 -10\n";
    script +=
        "2000 probe camera\n"
        // CTRL released: the view comes level over 0.3 s, facing the same way.
        "2020 key up LCTRL\n2100 probe camera\n2400 probe camera\n"
        // Lock on a point of the stele left of the centre: the cursor comes
        // back to the centre over 0.3 s.
        "2500 key down LCTRL\n2520 mouse move -10 0\n2600 probe info\n2600 mouse down left\n2600 mouse down right\n"
        "2700 probe info\n2920 mouse up left\n2920 mouse up right\n3000 probe info\n"
        // Locked, the arrows turn nothing; Up walks toward the point.
        "3000 probe camera\n3000 key down RIGHT\n3200 key up RIGHT\n3300 probe camera\n"
        "3400 key down UP\n4000 key up UP\n4100 probe camera\n"
        // Sideways mouse steps orbit the point; 300 counts count as 100.
        "4200 mouse move 10 0\n4300 probe camera\n4400 mouse move 300 0\n4500 probe camera\n"
        "4600 mouse move 100 0\n4700 probe camera\n4800 quit\n";

    e2e::Run run;
    run.exe = NAV_SITE;
    run.args = {"stele"};
    run.script = script;
    run.cwd = dir;
    run.env["KL_CLOCK"] = "virtual";
    e2e::Result r = e2e::Execute(run);
    std::filesystem::remove_all(r.home);
    std::filesystem::remove_all(dir);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("report"), std::string::npos) << r.err;
    std::vector<Info> info = Infos(r);
    std::vector<Pose> cam = Cameras(r);
    ASSERT_EQ(info.size(), 10u) << r.out;
    ASSERT_EQ(cam.size(), 11u) << r.out;

    // Pointing and clicking.
    EXPECT_EQ(info[0].ctrl, 1);
    EXPECT_EQ(info[0].picked, 12u);
    EXPECT_EQ(info[1].picked, 0u);
    EXPECT_EQ(info[1].y, 80);
    EXPECT_EQ(info[2].text, "");
    EXPECT_EQ(info[3].picked, 12u);
    EXPECT_EQ(info[4].text, "The stele of 1442");
    EXPECT_EQ(r.Lines("msgbox").size(), 0u) << r.out;
    // The desk opens for the click on the stele only: not for the ground,
    // and never while both buttons are down.
    std::vector<std::string> desks = r.Lines("desk");
    ASSERT_FALSE(desks.empty()) << r.out;
    for (const std::string& d : desks) {
        unsigned t = 0;
        std::sscanf(d.c_str(), "desk t=%u", &t);
        EXPECT_GE(t, 520u) << d;
        EXPECT_LT(t, 600u) << d;
    }

    // The cursor and the edge.
    EXPECT_EQ(info[5].x, 20);
    EXPECT_EQ(info[6].x, 160);
    EXPECT_NEAR(Yaw(cam[1]) - Yaw(cam[0]), 20 * 0.0025f, 1e-4f);

    // The pitch limit: up to |y/z| = 1.5 and no further.
    float slope = cam[2].dy / std::hypot(cam[2].dx, cam[2].dz);
    EXPECT_LE(slope, 1.5f);
    EXPECT_GT(slope, 1.35f);

    // Levelling: halfway up at 80 ms of the 300, level at the end, and no
    // turn sideways.
    float mid = cam[3].dy / std::hypot(cam[3].dx, cam[3].dz);
    EXPECT_GT(mid, 0.2f);
    EXPECT_LT(mid, slope);
    EXPECT_NEAR(cam[4].dy, 0, 1e-4f);
    EXPECT_NEAR(Yaw(cam[4]), Yaw(cam[1]), 1e-3f);

    // Locking: the cursor on its way back to the centre during the turn,
    // then centred and locked.
    EXPECT_EQ(info[7].x, -20);
    EXPECT_LT(info[8].x, 0);
    EXPECT_GT(info[8].x, -20);
    EXPECT_EQ(info[9].x, 0);
    EXPECT_EQ(info[9].locked, 1);

    // The point locked on lies on the stele's face (z = 4), where the view
    // looks.
    const Pose& locked = cam[5];
    const float k = (4 - locked.z) / locked.dz;
    const float tx = locked.x + locked.dx * k, ty = locked.y + locked.dy * k, tz = 4;
    EXPECT_LT(tx, locked.x);
    auto flat = [&](const Pose& p) { return std::hypot(p.x - tx, p.z - tz); };
    auto bearing = [&](const Pose& p) { return std::atan2(p.x - tx, tz - p.z); };  // the visitor is on the -z side
    auto aimed = [&](const Pose& p) {
        float d = std::sqrt((tx - p.x) * (tx - p.x) + (ty - p.y) * (ty - p.y) + (tz - p.z) * (tz - p.z));
        return p.dx * (tx - p.x) / d + p.dy * (ty - p.y) / d + p.dz * (tz - p.z) / d;
    };

    // The arrows do not turn a locked view; Up walks toward the point, the
    // view on it.
    EXPECT_NEAR(Yaw(cam[6]), Yaw(cam[5]), 1e-4f);
    EXPECT_LT(flat(cam[7]), flat(cam[6]) - 0.2f);
    EXPECT_NEAR(aimed(cam[7]), 1, 1e-3f);

    // Orbiting: by m x 1.5 x dt x 0.03 / |d| in a step of dt = 0.02 s, the
    // distance kept, the view on the point; 300 counts turn as far as 100.
    const float radius = std::hypot(flat(cam[7]), ty);
    const float turn10 = bearing(cam[8]) - bearing(cam[7]);
    const float turn300 = bearing(cam[9]) - bearing(cam[8]);
    const float turn100 = bearing(cam[10]) - bearing(cam[9]);
    EXPECT_NEAR(std::fabs(turn10), 10 * 1.5f * 0.02f * 0.03f / radius, 0.25f * 10 * 1.5f * 0.02f * 0.03f / radius);
    EXPECT_NEAR(turn300 / turn10, 10, 2.5f);
    EXPECT_NEAR(turn300, turn100, 0.2f * std::fabs(turn100));
    EXPECT_NEAR(flat(cam[10]), flat(cam[7]), 0.01f);
    EXPECT_NEAR(aimed(cam[10]), 1, 1e-3f);
}
