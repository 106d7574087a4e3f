// The site drawn by the platform's renderer from a visitor's eye: faces are
// wound to be seen from where visitors stand, textures load, sprites show
// their foliage and the sky fills the space above the walls.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "site_render.h"

namespace fs = std::filesystem;

namespace {

constexpr int kW = 160, kH = 120;

struct Rgb {
    int r, g, b;
};
Rgb At(const std::vector<uint32_t>& px, int x, int y) {
    const uint32_t v = px[static_cast<size_t>(y * kW + x)];
    return {static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

class SiteRender : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        folder_ = new fs::path(fs::temp_directory_path() / ("mkcd_render_" + std::to_string(::getpid())));
        fs::create_directories(*folder_ / "map");
        Catalog catalog;
        ASSERT_TRUE(WriteSite(*folder_, catalog));
        site_ = new Site(BuildSite({}));
    }
    static void TearDownTestSuite() {
        fs::remove_all(*folder_);
        delete folder_;
        delete site_;
    }
    std::vector<uint32_t> Render(SiteView v) {
        std::vector<uint32_t> px;
        EXPECT_TRUE(RenderSite(*site_, *folder_, v, kW, kH, px));
        return px;
    }
    static fs::path* folder_;
    static Site* site_;
};
fs::path* SiteRender::folder_ = nullptr;
Site* SiteRender::site_ = nullptr;

TEST_F(SiteRender, FromTheStartSkyAbovePavingBelow) {
    const auto px = Render({114, 567, 0, 0});
    const Rgb sky = At(px, kW / 2, 3), path = At(px, kW / 2, kH - 3);
    EXPECT_GT(sky.b, sky.r + 30) << "sky " << sky.r << "," << sky.g << "," << sky.b;
    EXPECT_GT(path.r, path.b + 40) << "paving " << path.r << "," << path.g << "," << path.b;
    EXPECT_GT(path.r, 120);
}

// Seen from every side, a building shows its walls rather than what lies
// behind it: the faces are wound toward the outside.
TEST_F(SiteRender, BuildingsAreSolidFromEverySide) {
    const struct {
        const char* what;
        SiteView view;
    } cases[] = {
        {"main hall from behind", {600, 2460, -90, 10}},
        {"rear hall from its front", {600, 2990, 90, 10}},
        {"west stele house from the courtyard", {440, 1600, 180, 0}},
        {"outer wall from inside", {1100, 1000, 0, 0}},
        {"inner gate pier from the front courtyard", {555, 700, 90, 10}},
    };
    for (const auto& c : cases) {
        const auto px = Render(c.view);
        const Rgb mid = At(px, kW / 2, kH / 2);
        // Neither sky (blue) nor empty (black): a lit, warm surface.
        EXPECT_GT(mid.r + mid.g + mid.b, 60) << c.what;
        EXPECT_GE(mid.r, mid.b) << c.what << " " << mid.r << "," << mid.g << "," << mid.b;
    }
}

TEST_F(SiteRender, InsideTheMainHallTheRoofIsOverheadAndTheDoorsOpen) {
    const auto up = Render({600, 2300, 90, 50});
    const Rgb ceiling = At(up, kW / 2, kH / 4);
    EXPECT_LT(ceiling.b, 120) << "no sky inside";
    EXPECT_GE(ceiling.r, ceiling.b);
    // Looking back out through the middle door at the bright courtyard.
    const auto out = Render({600, 2300, -90, 0});
    int bright = 0;
    for (int y = kH / 4; y < kH / 2; ++y)
        for (int x = kW / 2 - 4; x < kW / 2 + 4; ++x) bright += At(out, x, y).b > 120;
    EXPECT_GT(bright, 0) << "the doorway shows the sky outside";
}

TEST_F(SiteRender, TreesShowFoliageAndNotTheirBackground) {
    const auto px = Render({150, 2750, 60, 0});
    int green = 0, black = 0;
    for (int y = 0; y < kH / 2; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb c = At(px, x, y);
            green += c.g > c.r + 20 && c.g > c.b;
            black += c.r + c.g + c.b < 10;
        }
    EXPECT_GT(green, kW * kH / 20);
    EXPECT_LT(black, kW * kH / 50) << "the foliage's transparent colour shows";
}

// Inside the well's rim the water shows; in the main hall the altar shows
// its gilding and lacquer, not the blank grey of untextured faces.
TEST_F(SiteRender, TheWellsWaterAndTheAltarsColours) {
    // A level view: below the horizon nothing blue but water.
    const auto well = Render({600, 1386, 90, 0});
    int water = 0;
    for (int y = kH / 2; y < kH * 3 / 4; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb c = At(well, x, y);
            water += c.b > c.r + 25 && c.g > c.r;
        }
    EXPECT_GT(water, kW * kH / 40) << "the well's water is hidden";

    const auto altar = Render({600, 2210, 90, 3});
    int gold = 0, lacquer = 0, grey = 0;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const Rgb c = At(altar, x, y);
            gold += c.r > 120 && c.g > 80 && c.b < c.g - 40;
            lacquer += c.r > 90 && c.g < c.r / 3 && c.b < c.r / 3;
            grey += c.r > 40 && c.r == c.g && c.g == c.b;
        }
    EXPECT_GT(gold, 20);
    EXPECT_GT(lacquer, 100);
    EXPECT_EQ(grey, 0) << "faces drawn in the loader's untextured white";
}

}  // namespace
