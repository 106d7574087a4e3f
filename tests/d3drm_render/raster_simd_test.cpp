// The baseline (four-lane) and AVX2 (eight-lane) pixel loops draw the same
// bytes: one varied scene through both, compared pixel for pixel and depth
// for depth.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/d3drm/render/raster/rasterizer.h"
#include "tests/support/pixel_canvas.h"

namespace kl::d3drm {
namespace {

using raster_internal::Path;

// Texels depend only on position. With holes, a texel is clear where x * 7 + y * 3 divides by 5,
// such as (0,0) and (1,1), where the sum is 10.
RasterTexture Pattern(int w, int h, bool holes) {
    RasterTexture t;
    t.width = w, t.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint32_t a = holes && ((x * 7 + y * 3) % 5 == 0) ? 0 : 0xFF;
            uint32_t r = (x * 37 + y * 11) & 0xFF, g = (x * 5 + y * 23) & 0xFF, b = (x * y * 3) & 0xFF;
            // Premultiplied, as the pipeline hands textures over.
            t.texels.push_back(a << 24 | (r * a / 255) << 16 | (g * a / 255) << 8 | (b * a / 255));
        }
    t.hasTransparent = holes;
    return t;
}

// Triangles from one pixel to a hundred across at every state the loops
// tell apart, over the tile edges and the right edge of the target.
RenderList Scene(int w, int h, const std::vector<RasterTexture>& textures) {
    // The states keep pointers into textures, so the caller must leave that vector alive and
    // unresized until the list has been drawn.
    RenderList l;
    l.clipRight = w, l.clipBottom = h;
    std::vector<uint32_t> states;
    // The settings come from the digits of i. For i = 21: textured, bilinear (21 / 4 = 5, odd), no
    // fog (21 / 8 = 2, even), blended (21 / 16 = 1), with depth test and depth write on.
    for (int i = 0; i < 48; ++i) {
        RasterState st;
        if (i % 4) st.texture = &textures[size_t(i) % textures.size()];
        st.bilinear = (i / 4) % 2;
        st.fog = (i / 8) % 2;
        st.blend = (i / 16) % 2;
        st.zTest = i % 3 != 2;
        st.zWrite = i % 5 != 4;
        st.fogColor = 0x406080u + uint32_t(i);
        states.push_back(l.AddState(st));
    }
    // A fixed seed repeats the scene from run to run, so a reported pixel can be found again.
    // Adding or moving a draw from rng changes everything after it.
    std::mt19937 rng(77);
    std::uniform_real_distribution<float> ux(-10, float(w) + 10), uy(-10, float(h) + 10), u01(0, 1), uz(1, 40);
    const float sizes[] = {0.8f, 1.5f, 3, 5, 9, 20, 60, 110};
    for (int i = 0; i < 1500; ++i) {
        float cx = ux(rng), cy = uy(rng), r = sizes[i % 8], a = u01(rng) * 6.283f;
        uint32_t base = uint32_t(l.vertices.size());
        for (int k = 0; k < 3; ++k) {
            // Corners sit at 0, 2 and 4 radians plus a jitter below 1, so their angles always
            // increase and span less than a full turn.
            float ang = a + k * 2.0f + u01(rng);
            float z = uz(rng);
            // A braced list evaluates left to right, which fixes the order of the random draws.
            // The u01(rng) * 3 - 1 values run from -1 to 2, beyond the 0 to 1 range on both sides.
            l.vertices.push_back({cx + r * std::cos(ang), cy + r * std::sin(ang) * (0.2f + u01(rng)), 1.0f / z,
                                  u01(rng) * 3 - 1, u01(rng) * 3 - 1, u01(rng), u01(rng), u01(rng),
                                  0.2f + 0.8f * u01(rng), u01(rng)});
        }
        l.triangles.push_back({{base, base + 1, base + 2}, states[size_t(i) % states.size()]});
    }
    return l;
}

// Builds one render list and, for each pixel format, rasterizes it into two canvases, one per
// forced path, then compares colour and depth exactly. No tolerance is allowed, so any change to
// rounding or dithering in one loop has to be made in the other as well.
TEST(RasterSimd, BothPixelLoopsDrawTheSameBytes) {
    if (!raster_internal::Available(Path::Avx2)) GTEST_SKIP() << "no AVX2 on this CPU";
    std::vector<RasterTexture> textures = {Pattern(16, 16, false), Pattern(13, 7, true), Pattern(64, 32, true)};
    struct Case {
        const char* name;
        int bpp;
        bool dither;
    } cases[] = {{"565 dithered", 16, true}, {"X888", 32, false}, {"555", 15, false}};
    const int w = 150, h = 110;  // partial tiles at the right and bottom
    RenderList list = Scene(w, h, textures);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kltest::PixelCanvas base(w, h, c.bpp), wide(w, h, c.bpp);
        for (auto [canvas, path] : {std::pair{&base, Path::Baseline}, std::pair{&wide, Path::Avx2}}) {
            // The choice outlives this call, so it is set before each Rasterize and put back to
            // Auto once both canvases are drawn.
            raster_internal::Use(path);
            RasterTargets t;
            t.color = &canvas->color;
            t.depth = &canvas->depth;
            t.dither = c.dither;
            Rasterize(list, t);
        }
        raster_internal::Use(Path::Auto);
        int drawn = 0, differ = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                drawn += base.Raw(x, y) != 0;
                if (base.Raw(x, y) != wide.Raw(x, y) || base.z[y * w + x] != wide.z[y * w + x]) {
                    // Every mismatch is counted but only the first five are printed.
                    if (differ++ < 5)
                        ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << base.Raw(x, y) << " vs "
                                      << wide.Raw(x, y) << ", z " << base.z[y * w + x] << " vs " << wide.z[y * w + x];
                }
            }
        EXPECT_EQ(differ, 0);
        // Two empty canvases would also compare equal. At 150 x 110 the bar is more than 14850
        // non-zero pixels of 16500.
        EXPECT_GT(drawn, w * h * 9 / 10) << "the scene covers the target";
        EXPECT_TRUE(base.GuardIntact());
        EXPECT_TRUE(wide.GuardIntact());
    }
}

}  // namespace
}  // namespace kl::d3drm
