// The walkthrough on the demo CD, headless: the site assembled from its
// eight model files and seen from the start position, sky above, land
// below, buildings and trees between.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

struct Shot {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;  // top row first
    uint32_t At(int x, int y) const {
        const uint8_t* p = &rgb[3 * ((size_t)y * w + x)];
        return (uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2];
    }
};

bool ReadShot(const fs::path& file, Shot* s) {
    std::ifstream in(file, std::ios::binary);
    std::vector<uint8_t> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (b.size() < 54 || b[0] != 'B' || b[1] != 'M') return false;
    auto u32 = [&](size_t o) { return (uint32_t)b[o] | b[o + 1] << 8 | b[o + 2] << 16 | (uint32_t)b[o + 3] << 24; };
    uint32_t offset = u32(10);
    int32_t w = (int32_t)u32(18), h = (int32_t)u32(22);
    if (b[28] != 24 || w <= 0 || h == 0) return false;
    bool bottomUp = h > 0;
    if (h < 0) h = -h;
    size_t stride = ((size_t)w * 3 + 3) & ~(size_t)3;
    if (offset + stride * h > b.size()) return false;
    s->w = w;
    s->h = h;
    s->rgb.resize((size_t)w * h * 3);
    for (int y = 0; y < h; y++) {
        const uint8_t* row = &b[offset + stride * (bottomUp ? h - 1 - y : y)];
        for (int x = 0; x < w; x++) {
            s->rgb[3 * ((size_t)y * w + x) + 0] = row[3 * x + 2];
            s->rgb[3 * ((size_t)y * w + x) + 1] = row[3 * x + 1];
            s->rgb[3 * ((size_t)y * w + x) + 2] = row[3 * x + 0];
        }
    }
    return true;
}

TEST(SceneOnTheDemoCd, TheSiteIsAssembledAndSeenFromTheStart) {
    fs::path dir = fs::temp_directory_path() / ("kl_e2e_scene_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    e2e::Run run;
    run.exe = KL_KELMORA3D;
    run.script = "1500 probe camera\n1500 shot " + (dir / "start.bmp").string() + "\n2000 quit\n";
    run.timeoutSeconds = 120;
    e2e::Result r = e2e::Execute(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.Lines("msgbox").empty()) << r.out;  // no texture is missing

    ASSERT_EQ(r.Lines("probe camera").size(), 1u) << r.out;
    // At the start inside the west gate, eye 0.75 above the gate's floor.
    EXPECT_NE(r.Lines("probe camera")[0].find("dir=1,0,0"), std::string::npos) << r.out;

    Shot s;
    ASSERT_TRUE(ReadShot(dir / "start.bmp", &s));
    // Sky in the top rows, ground in the bottom rows, and a site between
    // them: many colours, neither half plain black.
    auto colours = [&](int y0, int y1) {
        std::set<uint32_t> c;
        for (int y = y0; y < y1; y += 2)
            for (int x = 0; x < s.w; x += 2) c.insert(s.At(x, y));
        return c;
    };
    std::set<uint32_t> top = colours(0, s.h / 8), bottom = colours(s.h * 7 / 8, s.h), all = colours(0, s.h);
    EXPECT_FALSE(top.size() == 1 && *top.begin() == 0) << "no sky";
    EXPECT_FALSE(bottom.size() == 1 && *bottom.begin() == 0) << "no land";
    EXPECT_GT(all.size(), 50u) << "the site is not drawn";
    // The sky is bluer than the land below it.
    auto blue = [&](int y0, int y1) {
        double sum = 0;
        int n = 0;
        for (int y = y0; y < y1; y++)
            for (int x = 0; x < s.w; x += 4, n++) {
                uint32_t c = s.At(x, y);
                sum += (int)(c & 0xFF) - (int)((c >> 16) & 0xFF);
            }
        return sum / n;
    };
    EXPECT_GT(blue(0, s.h / 8), blue(s.h * 7 / 8, s.h));
    fs::remove_all(dir);
    fs::remove_all(r.home);
}

}  // namespace
