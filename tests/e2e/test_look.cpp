// The look mode of the real walkthrough on the demo CD, headless, in one
// scripted run from the start position (facing the main axis, the inner
// gate on the left): the cursor's counts, the hand over the gate and the
// arrow over the paving (screen shots), a click on the paving and one on
// the gate (the desk opens on its text), turning at the right edge,
// looking 40 degrees up and levelling on release, and locking on a point.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

struct Info {
    unsigned t = 0;
    int ctrl = -1, locked = -1, x = 0, y = 0;
    unsigned picked = 0;
    std::string text;  // as the probe escapes it
};

struct Camera {
    unsigned t = 0;
    float x = 0, y = 0, z = 0, dx = 0, dy = 0, dz = 0;
    float Pitch() const { return std::atan2(dy, std::hypot(dx, dz)); }
    float Yaw() const { return std::atan2(dx, dz); }
};

// The 24-bit shot's pixel as 0xRRGGBB.
uint32_t ShotPixel(const fs::path& file, int x, int y) {
    std::ifstream in(file, std::ios::binary);
    std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54) return 0xFFFFFFFF;
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    const int w = int(u32(18)), h = int(u32(22));
    const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3), at = u32(10) + size_t(h - 1 - y) * stride + size_t(x) * 3;
    if (at + 3 > b.size()) return 0xFFFFFFFF;
    return uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int s : {0, 8, 16})
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > tolerance) return false;
    return true;
}

TEST(LookOnTheDemoCd, PointClickTurnLevelAndLock) {
    const fs::path dir = fs::temp_directory_path() / ("kl_e2e_look_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path hand = dir / "hand.bmp", arrow = dir / "arrow.bmp";
    std::string script =
        "500 key down LCTRL\n600 probe info\n620 mouse move 10 0\n700 probe info\n"
        // The gate (information id 12) under the cursor, then the paving.
        "720 mouse move -110 -20\n900 probe info\n900 shot " + hand.string() + "\n"
        "920 mouse move 100 100\n1100 probe info\n1100 shot " + arrow.string() + "\n"
        // A click on the paving loads nothing; one on the gate opens the desk
        // on the gate's text, and Esc leaves it.
        "1120 mouse down left\n1220 mouse up left\n1300 probe info\n1300 probe windows\n"
        "1320 mouse move -100 -100\n1420 mouse down left\n1520 mouse up left\n1800 probe windows\n1800 probe info\n"
        "3000 key down ESC\n3100 key up ESC\n3200 probe windows\n"
        // The right edge (320): ten counts more turn the body 20 x 0.0025.
        "3220 mouse move 260 0\n3300 probe camera\n3300 probe info\n3320 mouse move 10 0\n3400 probe camera\n"
        "3400 probe info\n"
        // To the top edge, then 290 pixels past it: 0.696 rad up.
        "3420 mouse move 0 -100\n3500 mouse move 0 -145\n3600 probe camera\n"
        // CTRL released: level again over 0.3 s, facing the same way.
        "3620 key up LCTRL\n3770 probe camera\n4100 probe camera\n"
        // Locked on the gate: the cursor comes back to the centre over 0.3 s,
        // the arrows no longer turn, Up walks toward the point.
        "4200 key down LCTRL\n4220 mouse move -100 -20\n4400 probe info\n4420 mouse down left\n"
        "4420 mouse down right\n4500 probe info\n4800 mouse up left\n4800 mouse up right\n4900 probe info\n"
        "4900 probe camera\n4920 key down LEFT\n5200 key up LEFT\n5300 probe camera\n"
        "5320 key down UP\n5800 key up UP\n5900 probe camera\n6000 quit\n";
    e2e::Run run;
    run.exe = KL_KELMORA3D;
    run.script = script;
    run.timeoutSeconds = 240;  // the whole site under the sanitizers, on a busy machine
    e2e::Result r = e2e::Execute(run);
    ASSERT_FALSE(r.timedOut);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.Lines("msgbox").empty()) << r.out;
    EXPECT_EQ(fs::file_size(r.home / "KlError.log"), 0u);

    std::vector<Info> info;
    for (const std::string& line : r.Lines("probe info")) {
        Info i;
        char text[600] = "";
        ASSERT_GE(std::sscanf(line.c_str(), "probe info t=%u ctrl=%d locked=%d cursor=%d,%d picked=%u text=\"%599[^\"]",
                              &i.t, &i.ctrl, &i.locked, &i.x, &i.y, &i.picked, text), 6) << line;
        i.text = text;
        info.push_back(i);
    }
    std::vector<Camera> cam;
    for (const std::string& line : r.Lines("probe camera")) {
        Camera c;
        ASSERT_EQ(std::sscanf(line.c_str(), "probe camera t=%u pos=%f,%f,%f dir=%f,%f,%f", &c.t, &c.x, &c.y, &c.z, &c.dx,
                              &c.dy, &c.dz), 7) << line;
        cam.push_back(c);
    }
    std::vector<std::string> windows = r.Lines("probe windows");
    ASSERT_EQ(info.size(), 11u) << r.out;
    ASSERT_EQ(cam.size(), 8u) << r.out;
    ASSERT_EQ(windows.size(), 3u) << r.out;

    // Ten counts, twenty pixels.
    EXPECT_EQ(info[0].ctrl, 1);
    EXPECT_EQ(info[0].x, 0);
    EXPECT_EQ(info[1].x, 20);
    // The hand over the gate (its palm at hot spot (7, 1) + (5, 21)), the
    // arrow over the paving (its yellow arm below the hot spot (16, 16)).
    EXPECT_EQ(info[2].picked, 12u);
    EXPECT_EQ(info[2].x, -200);
    EXPECT_TRUE(Near(ShotPixel(hand, 320 - 200 + 5, 240 - 40 + 21), 0xF6D6A8, 12)) << std::hex << ShotPixel(hand, 125, 221);
    EXPECT_EQ(info[3].picked, 0u);
    EXPECT_TRUE(Near(ShotPixel(arrow, 320, 240 + 160 + 8), 0xFFD040, 12)) << std::hex << ShotPixel(arrow, 320, 408);
    EXPECT_FALSE(Near(ShotPixel(arrow, 320 - 200 + 5, 240 - 40 + 21), 0xF6D6A8, 12));

    // Clicks: nothing from the paving; the gate's text (TCVN3, "Cổng trong")
    // and the desk's windows from the gate, gone again after Esc.
    EXPECT_EQ(info[4].text, "");
    EXPECT_NE(windows[0].find("count=1 "), std::string::npos) << windows[0];
    EXPECT_EQ(info[5].text.rfind("C\\xE6ng trong", 0), 0u) << info[5].text;
    EXPECT_EQ(windows[1].find("count=1 "), std::string::npos) << windows[1];
    EXPECT_NE(windows[2].find("count=1 "), std::string::npos) << windows[2];

    // The right edge: the cursor stays, the body turns by 0.05 rad.
    EXPECT_EQ(info[6].x, 320);
    EXPECT_EQ(info[7].x, 320);
    EXPECT_NEAR(cam[1].Yaw() - cam[0].Yaw(), 20 * 0.0025f, 1e-4f);  // to the right
    // 290 pixels past the top edge: 290 x 0.0024 rad up.
    EXPECT_NEAR(cam[2].Pitch(), 290 * 0.0024f, 2e-3f);
    // Levelling: partway at 150 ms, level at the end, heading unchanged.
    EXPECT_GT(cam[3].Pitch(), 0.1f);
    EXPECT_LT(cam[3].Pitch(), cam[2].Pitch() - 0.1f);
    EXPECT_NEAR(cam[4].Pitch(), 0, 1e-4f);
    EXPECT_NEAR(cam[4].Yaw(), cam[1].Yaw(), 1e-3f);
    EXPECT_EQ(info[8].ctrl, 1);

    // Locking: during the 0.3 s turn the cursor is on its way back.
    EXPECT_EQ(info[8].x, -200);
    EXPECT_LT(info[9].x, 0);
    EXPECT_GT(info[9].x, -200);
    EXPECT_EQ(info[10].x, 0);
    EXPECT_EQ(info[10].y, 0);
    EXPECT_EQ(info[10].locked, 1);
    // The arrows turn nothing; Up walks along the view toward the point.
    EXPECT_NEAR(cam[6].Yaw(), cam[5].Yaw(), 1e-4f);
    const float step = (cam[7].x - cam[6].x) * cam[6].dx + (cam[7].z - cam[6].z) * cam[6].dz;
    EXPECT_GT(step, 0.1f);
    EXPECT_NEAR(cam[7].Yaw(), cam[6].Yaw(), 0.1f);
    fs::remove_all(r.home);
    fs::remove_all(dir);
}

}  // namespace
