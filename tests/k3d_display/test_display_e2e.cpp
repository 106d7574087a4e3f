// The walkthrough started for real, headless, with each DisplayMode value:
// the screen shot has the mode's size, the statistics overlay names the
// driver in the top-left corner, and the camera probe reports the viewport's
// camera at the start position.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <iterator>
#include <vector>

#include "platform/gdi/gdi.h"
#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

struct Shot {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // top-down 0xRRGGBB
    uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// The 24-bit bottom-up BMP the automation facility writes.
bool ReadShot(const fs::path& path, Shot& shot) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    uint32_t offset = u32(10);
    int32_t w = int32_t(u32(18)), h = int32_t(u32(22));
    if (b[28] != 24 || w <= 0 || h == 0) return false;
    bool bottomUp = h > 0;
    if (!bottomUp) h = -h;
    size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
    if (b.size() < offset + stride * size_t(h)) return false;
    shot.width = w;
    shot.height = h;
    shot.rgb.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const uint8_t* row = b.data() + offset + stride * size_t(bottomUp ? h - 1 - y : y);
        for (int x = 0; x < w; ++x)
            shot.rgb[size_t(y) * size_t(w) + size_t(x)] = uint32_t(row[3 * x + 2]) << 16 | uint32_t(row[3 * x + 1]) << 8 | row[3 * x];
    }
    return true;
}

int TextWidth(const char* text) {
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size{};
    GetTextExtentPoint32(dc, text, int(strlen(text)), &size);
    DeleteDC(dc);
    return size.cx;
}

int TextHeight() {
    HDC dc = CreateCompatibleDC(nullptr);
    SIZE size{};
    GetTextExtentPoint32(dc, "A", 1, &size);
    DeleteDC(dc);
    return size.cy;
}

TEST(DisplayStart, EachProfileValueStartsInItsModeWithTheStatisticsOverlay) {
    struct Case {
        const char* value;
        int width, height;
    } cases[] = {{"Min", 400, 300}, {"Auto", 640, 480}, {"Good", 800, 600}, {"Max", 1024, 768}};
    fs::path out = fs::path(KL_BINARY_DIR) / "tests" / "k3d_display" / "out";
    fs::create_directories(out);
    const int h = TextHeight();
    const int rampWidth = TextWidth(" Driver: Ramp Emulation"), rgbWidth = TextWidth(" Driver: RGB Emulation");
    ASSERT_GT(h, 0);
    ASSERT_NE(rampWidth, rgbWidth);
    for (const Case& c : cases) {
        e2e::Run run;
        run.exe = KL_KELMORA3D;
        run.home = fs::temp_directory_path() / (std::string("kl_e2e_display_") + c.value + "_" + std::to_string(::getpid()));
        fs::remove_all(run.home);
        fs::create_directories(run.home);
        std::ofstream(run.home / "win.ini") << "[Kelmora3D]\r\nDisplayMode=" << c.value << "\r\n";
        fs::path shotPath = out / (std::string("start_") + c.value + ".bmp");
        fs::remove(shotPath);
        run.script = "400 key down TAB\n420 key up TAB\n800 probe camera\n800 shot " + shotPath.string() +
                     "\n1000 quit\n";
        e2e::Result r = e2e::Execute(run);
        ASSERT_FALSE(r.timedOut) << c.value;
        EXPECT_EQ(r.exitCode, 0) << c.value << r.err;
        EXPECT_TRUE(r.Lines("msgbox").empty()) << r.out;
        auto camera = r.Lines("probe camera");
        ASSERT_EQ(camera.size(), 1u) << c.value << r.out;
        // The start position, with the eye set 0.7 above the paving (0.045 high).
        EXPECT_NE(camera[0].find("pos=5.7,0.745,28.35 dir=1,0,0 up=0,1,0"), std::string::npos) << camera[0];

        Shot shot;
        ASSERT_TRUE(ReadShot(shotPath, shot)) << shotPath;
        EXPECT_EQ(shot.width, c.width) << c.value;
        EXPECT_EQ(shot.height, c.height) << c.value;
        // The driver line ends where " Driver: Ramp Emulation" ends.
        int rightmost = -1;
        for (int y = 2 * h; y < 3 * h && y < shot.height; ++y)
            for (int x = 0; x < shot.width / 2; ++x)
                if (shot.At(x, y) == 0xFFFFFF) rightmost = std::max(rightmost, x);
        EXPECT_NEAR(rightmost, rampWidth - 1, 2) << c.value << " (RGB Emulation would end near " << rgbWidth - 1 << ")";
        // Something of the map in the top-right corner.
        int mapPixels = 0;
        for (int y = 0; y < shot.height / 4; ++y)
            for (int x = shot.width * 3 / 4; x < shot.width; ++x) mapPixels += shot.At(x, y) != 0;
        EXPECT_GT(mapPixels, 100) << c.value;
        fs::remove_all(run.home);
    }
}

TEST(DisplayKeys, TheMapShowsUnderEveryModeAndDriverTheKeysReach) {
    // One run with the statistics on through a walk of mode and driver keys
    // that reaches every driver in 16-bit modes, the 8-bit modes that only
    // "Ramp Emulation" renders, and the driver change that must leave them.
    // After each key: a shot with the overlay, one without it; the map's
    // corner must differ between the two.
    std::vector<std::string> keys = {"F5", "F6", "F7", "F5", "F8", "F6", "F7"};
    for (int i = 0; i < 9; ++i) keys.push_back("F6");
    for (const char* k : {"F8", "F6", "F5", "F7", "F8"}) keys.push_back(k);
    fs::path out = fs::temp_directory_path() / ("kl_e2e_display_keys_" + std::to_string(::getpid()));
    fs::create_directories(out);
    std::string script = "300 key down TAB\n320 key up TAB\n";
    int t = 400;
    for (size_t i = 0; i < keys.size(); ++i, t += 400) {
        auto at = [&](int dt) { return std::to_string(t + dt) + " "; };
        std::string on = (out / ("on" + std::to_string(i) + ".bmp")).string();
        std::string off = (out / ("off" + std::to_string(i) + ".bmp")).string();
        script += at(0) + "key down " + keys[i] + "\n" + at(20) + "key up " + keys[i] + "\n";
        script += at(120) + "shot " + on + "\n" + at(140) + "key down TAB\n" + at(160) + "key up TAB\n";
        script += at(260) + "shot " + off + "\n" + at(280) + "key down TAB\n" + at(300) + "key up TAB\n";
    }
    script += std::to_string(t) + " probe log\n" + std::to_string(t + 100) + " quit\n";
    e2e::Run run;
    run.exe = KL_KELMORA3D;
    run.script = script;
    run.timeoutSeconds = 600;  // a hang bound: this run alone takes three minutes under the sanitizers on two busy cores
    e2e::Result r = e2e::Execute(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.Lines("msgbox").empty()) << r.out;
    auto log = r.Lines("probe log");
    ASSERT_EQ(log.size(), 1u) << r.out;
    EXPECT_NE(log[0].find("records=0 "), std::string::npos) << log[0];

    std::string path = "start";
    for (size_t i = 0; i < keys.size(); ++i) {
        path += " " + keys[i];
        Shot on, off;
        ASSERT_TRUE(ReadShot(out / ("on" + std::to_string(i) + ".bmp"), on)) << path;
        ASSERT_TRUE(ReadShot(out / ("off" + std::to_string(i) + ".bmp"), off)) << path;
        ASSERT_EQ(on.width, off.width) << path;
        // The map is the 160-pixel picture scaled to the mode, in the
        // top-right corner; most of its inner part covers the scene.
        int side = on.width * 160 / 640, sideY = on.height * 160 / 480;
        int differ = 0, total = 0;
        for (int y = sideY / 8; y < sideY * 7 / 8; ++y)
            for (int x = on.width - side * 7 / 8; x < on.width - side / 8; ++x, ++total)
                differ += on.At(x, y) != off.At(x, y);
        EXPECT_GT(differ, total / 3) << "no map after " << path << " (" << on.width << "x" << on.height << ")";
    }
    fs::remove_all(out);
    fs::remove_all(r.home);
}

TEST(DisplayStart, AFailingSetUpSaysWhyAndEnds) {
    // The program folder without one of the effects the sound set-up needs.
    fs::path folder = fs::temp_directory_path() / ("kl_e2e_display_noeffect_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder);
    fs::path cd = fs::path(KL_KELMORA3D).parent_path();
    for (const auto& entry : fs::directory_iterator(cd)) {
        std::string name = entry.path().filename().string();
        if (name == "BLOCK2.WAV") continue;
        if (name == fs::path(KL_KELMORA3D).filename()) fs::copy_file(entry.path(), folder / name);
        else fs::create_symlink(entry.path(), folder / name);
    }
    e2e::Run run;
    run.exe = folder / fs::path(KL_KELMORA3D).filename();
    run.script = "300 probe camera\n2000 quit\n";
    e2e::Result r = e2e::Execute(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    auto boxes = r.Lines("msgbox");
    ASSERT_EQ(boxes.size(), 2u) << r.out;
    EXPECT_NE(boxes[0].find("Couldn't load BLOCK.WAV!"), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[1].find("Cannot initialize application, exit..."), std::string::npos) << boxes[1];
    EXPECT_TRUE(r.Lines("probe camera").empty()) << "no frame is drawn";
    fs::remove_all(r.home);
    fs::remove_all(folder);
}

}  // namespace
