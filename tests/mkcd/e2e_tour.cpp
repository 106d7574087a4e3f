// The walkthrough itself on the demo CD, walked by script as a visitor
// would: from the start along the cross path, round the lotus pond, through
// the main gate and out. Its shots show the water over the pond's parapet,
// the gate's door bays in their own colours and land to the horizon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/core/bmp.h"
#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

// A route of walks (file units, shift held: 60 a second once the 1 s ramp
// is over), quarter turns by mouse and shots, as a script.
struct Route {
    std::string script = "1000 key down LSHIFT\n";
    int t = 1000;
    void Walk(float units) {
        const int ms = static_cast<int>((units * 0.05f / 3.0f + 0.45f) * 1000.0f);
        script += std::to_string(t) + " key down UP\n" + std::to_string(t + ms) + " key up UP\n";
        t += ms + 300;
    }
    void Turn(float degreesRight) {
        const long counts = std::lround(degreesRight * 3.14159265 / 180.0 / 0.0025);  // 0.0025 rad a count
        script += std::to_string(t) + " mouse move " + std::to_string(counts) + " 0\n";
        t += 200;
    }
    void Shot(const fs::path& file) {
        script += std::to_string(t) + " probe camera\n" + std::to_string(t) + " shot " + file.string() + "\n";
        t += 100;
    }
};

struct Mean {
    double r = 0, g = 0, b = 0;
};
Mean MeanOf(const kl::bmp::Image& im, int x0, int y0, int x1, int y1) {
    Mean m;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) {
            const uint32_t p = im.pixels[static_cast<size_t>(y * im.width + x)];
            m.r += p >> 16 & 0xFF, m.g += p >> 8 & 0xFF, m.b += p & 0xFF;
        }
    m.r /= n, m.g /= n, m.b /= n;
    return m;
}

TEST(SiteTour, PondGateAndTheLandOutsideAsAVisitorSeesThem) {
#if KL_SANITIZED
    // A walk round the pond and out of the gate renders the whole site frame
    // after frame: minutes under the sanitizers, whose suite walks and shoots
    // the same program paths in shorter runs.
    GTEST_SKIP() << "the whole tour is run in the optimised build";
#endif
    const fs::path dir = fs::temp_directory_path() / ("kl_site_tour_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    // Start (114, 567) facing +x.
    Route r;
    r.Walk(486);   // to the axis, x 600
    r.Turn(90);    // facing the front wall (-z)
    r.Walk(160);   // to the path behind the pond, z 407
    r.Shot(dir / "pond.bmp");
    r.Turn(90);
    r.Walk(200);   // round the pond's west side
    r.Turn(-90);
    r.Walk(220);
    r.Turn(-90);
    r.Walk(200);   // back to the axis on the path before the pond, z 189
    r.Turn(90);
    r.Shot(dir / "gate.bmp");
    r.Walk(270);   // through the gate, z -80
    r.Shot(dir / "outside.bmp");
    r.script += std::to_string(r.t + 100) + " quit\n";

    e2e::Run run;
    run.exe = KL_KELMORA3D;
    run.script = r.script;
    run.timeoutSeconds = 300;  // a hang bound: it takes about ten seconds
    const e2e::Result res = e2e::Execute(run);
    ASSERT_FALSE(res.timedOut);
    ASSERT_EQ(res.exitCode, 0) << res.err;
    const auto cams = res.Lines("probe camera");
    ASSERT_EQ(cams.size(), 3u) << res.out;
    // Where each shot was taken, in file units.
    auto at = [](const std::string& line) {
        float x = 0, y = 0, z = 0;
        std::sscanf(line.c_str() + line.find("pos="), "pos=%f,%f,%f", &x, &y, &z);
        return std::array<float, 2>{x * 20, z * 20};
    };
    EXPECT_NEAR(at(cams[0])[0], 600, 5) << cams[0];
    EXPECT_NEAR(at(cams[0])[1], 407, 10) << cams[0];
    EXPECT_NEAR(at(cams[1])[1], 189, 10) << cams[1];
    EXPECT_LT(at(cams[2])[1], -60) << "outside the main gate: " << cams[2];

    kl::bmp::Image pond, gate, outside;
    ASSERT_TRUE(kl::bmp::Load((dir / "pond.bmp").string(), pond));
    ASSERT_TRUE(kl::bmp::Load((dir / "gate.bmp").string(), gate));
    ASSERT_TRUE(kl::bmp::Load((dir / "outside.bmp").string(), outside));
    const int w = pond.width, h = pond.height;

    // Over the parapet: water fills a good part of the band below the horizon.
    int water = 0;
    for (int y = h / 2; y < h * 3 / 4; ++y)
        for (int x = 0; x < w; ++x) {
            const uint32_t p = pond.pixels[static_cast<size_t>(y * w + x)];
            const int pr = p >> 16 & 0xFF, pg = p >> 8 & 0xFF, pb = p & 0xFF;
            water += pb > pr + 25 && pg > pr;
        }
    EXPECT_GT(water, w * h / 16) << "the pond's water is hidden";

    // The door bays either side of the central opening: dark brown boards,
    // not the blank grey of an untextured face.
    for (int x : {w / 4, w * 3 / 4}) {
        const Mean door = MeanOf(gate, x - 10, h * 46 / 100, x + 10, h * 50 / 100);
        EXPECT_GT(door.r, door.b + 15) << "door at x " << x;
        EXPECT_LT(door.r, 120) << "door at x " << x;
    }

    // Outside: land below the horizon all across, green and lit, not black.
    const Mean land = MeanOf(outside, 0, h * 52 / 100, w, h * 62 / 100);
    EXPECT_GT(land.g, 60);
    EXPECT_GT(land.g, land.b);
    const Mean sky = MeanOf(outside, 0, h / 10, w, h * 4 / 10);
    EXPECT_GT(sky.b, sky.r + 30);
    fs::remove_all(dir);
    fs::remove_all(res.home);
}

}  // namespace
