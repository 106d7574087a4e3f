// Pixel tests of the rasteriser, driven through render lists directly.
#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <vector>

#include "platform/core/runtime.h"
#include "platform/d3drm/render/raster/rasterizer.h"
#include "platform/d3drm/render/raster/thread_pool.h"
#include "tests/support/pixel_canvas.h"

namespace kl::d3drm {
namespace {

using kl::gdi::PixelFormat;
using kl::gdi::PixelTarget;

// A target with a guard band (tests/support/pixel_canvas.h) that the
// rasteriser draws on.
struct Canvas : kltest::PixelCanvas {
    using PixelCanvas::PixelCanvas;
    // Wraps the canvas's own colour and depth targets for one rasteriser call. It clears nothing
    // itself, so a test that needs a fresh background makes a new Canvas.
    RasterStats Draw(const RenderList& list, bool dither = false) {
        RasterTargets t;
        t.color = &color;
        t.depth = &depth;
        t.dither = dither;
        return Rasterize(list, t);
    }
};

// Takes a distance but stores its reciprocal, so depth must not be zero: depth 2 is kept as 0.5.
// The defaults give a white vertex at distance 1.
RasterVertex V(float x, float y, float depth = 1, float r = 1, float g = 1, float b = 1) {
    return RasterVertex{x, y, 1.0f / depth, 0, 0, r, g, b, 1, 1};
}

// Only the right and bottom clip edges are set, both exclusive; left and top keep their defaults,
// which a test must override if it wants a smaller rectangle.
RenderList ListFor(int w, int h) {
    RenderList l;
    l.clipRight = w, l.clipBottom = h;
    return l;
}

void AddTri(RenderList& l, RasterVertex a, RasterVertex b, RasterVertex c, uint32_t state) {
    // Read before the insert, so that the indices point at this triangle's own corners: with six
    // vertices already in the list they become 6, 7 and 8. Corners are never shared between
    // triangles, even when their positions are equal.
    uint32_t base = uint32_t(l.vertices.size());
    l.vertices.insert(l.vertices.end(), {a, b, c});
    l.triangles.push_back({{base, base + 1, base + 2}, state});
}

// The prototype supplies depth, colour, alpha and fog. Its position and texture coordinates are
// overwritten, which is why callers pass V(0, 0, ...). The texture spans the quad exactly once,
// and both halves use the same a-c diagonal.
void AddQuad(RenderList& l, float x0, float y0, float x1, float y1, RasterVertex proto, uint32_t state) {
    RasterVertex a = proto, b = proto, c = proto, d = proto;
    a.x = x0, a.y = y0, a.u = 0, a.v = 0;
    b.x = x1, b.y = y0, b.u = 1, b.v = 0;
    c.x = x1, c.y = y1, c.u = 1, c.v = 1;
    d.x = x0, d.y = y1, d.u = 0, d.v = 1;
    AddTri(l, a, b, c, state);
    AddTri(l, a, c, d, state);
}

TEST(Raster, FillsInEveryFormat) {
    struct Case {
        const char* name;
        int bpp;
    } cases[] = {{"32-bit", 32}, {"24-bit", 24}, {"16-bit", 16}, {"15-bit", 15}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Canvas cv(70, 50, c.bpp);  // not a multiple of the tile size
        RenderList l = ListFor(70, 50);
        uint32_t s = l.AddState({});
        AddQuad(l, 0, 0, 70, 50, V(0, 0, 1, 1.0f, 0.5f, 0.25f), s);
        cv.Draw(l);
        // The colour is 255, 127.5 and 63.75 in 8-bit terms, so the expected 80 and 40 (hex) need
        // rounding to nearest. PackColor then reduces it to the format under test, so the loop
        // checks the fill and not the packing.
        uint32_t want = PackColor(cv.color.format, nullptr, 0, 0xFF8040);
        for (int y = 0; y < 50; ++y)
            for (int x = 0; x < 70; ++x) ASSERT_EQ(cv.Raw(x, y), want) << x << "," << y;
        EXPECT_TRUE(cv.GuardIntact());
    }
}

TEST(Raster, SharedEdgesAreDrawnOnce) {
    // Half-transparent triangles over black: a pixel drawn twice would be brighter.
    Canvas cv(64, 64);
    RenderList l = ListFor(64, 64);
    RasterState st;
    st.blend = true;
    // All the triangles lie at the same depth, so a depth test could reject the second write to a
    // pixel and hide the very overlap this test looks for. With it off, one layer of half white
    // gives 0x80, two give about 0xC0 and a gap stays black.
    st.zTest = false;
    uint32_t s = l.AddState(st);
    RasterVertex p = V(0, 0);
    p.a = 0.5f;
    // A fan of triangles around an off-grid centre, edges at every angle.
    const float cx = 31.3f, cy = 30.7f;
    // The points run round the canvas border, some between the corners for varied slopes, so the
    // fan covers all 64 x 64 pixels and every one can be checked.
    const float ring[][2] = {{0, 0}, {40, 0}, {64, 0}, {64, 25}, {64, 64}, {20, 64}, {0, 64}, {0, 33}};
    for (int i = 0; i < 8; ++i) {
        RasterVertex a = p, b = p, c = p;
        a.x = cx, a.y = cy;
        b.x = ring[i][0], b.y = ring[i][1];
        c.x = ring[(i + 1) % 8][0], c.y = ring[(i + 1) % 8][1];
        AddTri(l, a, b, c, s);
    }
    cv.Draw(l);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) ASSERT_EQ(cv.Rgb(x, y), 0x808080u) << x << "," << y;
}

TEST(Raster, TinyTrianglesShareTheirEdgesToo) {
    // A mesh of triangles a pixel or two across (the narrow path), on an
    // off-grid lattice: every pixel inside is drawn exactly once.
    Canvas cv(40, 40);
    RenderList l = ListFor(40, 40);
    RasterState st;
    st.blend = true;
    st.zTest = false;
    uint32_t s = l.AddState(st);
    const int n = 20;
    const float step = 1.73f, org = 2.31f;
    // Depends only on i and j, so neighbouring cells get bit-identical corners. The wobble is at
    // most 0.3 against a step of 1.73, so no cell folds over. The far side lies near 2.31 + 20 *
    // 1.73 = 36.9, and the checked pixels, 4 to 33, stay clear of the ragged rim.
    auto at = [&](int i, int j) {
        RasterVertex v = V(org + i * step + 0.3f * std::sin(float(i * 7 + j)), org + j * step + 0.3f * std::cos(float(i + j * 5)));
        v.a = 0.5f;
        return v;
    };
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            AddTri(l, at(i, j), at(i + 1, j), at(i + 1, j + 1), s);
            AddTri(l, at(i, j), at(i + 1, j + 1), at(i, j + 1), s);
        }
    cv.Draw(l);
    // Well inside the lattice every pixel is 50% grey over black.
    for (int y = 4; y < 34; ++y)
        for (int x = 4; x < 34; ++x) ASSERT_EQ(cv.Rgb(x, y), 0x808080u) << x << "," << y;
}

TEST(Raster, NearerHidesFartherInEitherOrder) {
    // Near first needs the later far quad rejected; far first needs the later near quad to
    // overwrite. The depths differ by only half a percent.
    for (bool nearFirst : {true, false}) {
        Canvas cv(32, 32);
        RenderList l = ListFor(32, 32);
        uint32_t s = l.AddState({});
        RasterVertex nearV = V(0, 0, 2.0f, 1, 0, 0), farV = V(0, 0, 2.01f, 0, 0, 1);
        if (nearFirst) {
            AddQuad(l, 0, 0, 32, 32, nearV, s);
            AddQuad(l, 0, 0, 32, 32, farV, s);
        } else {
            AddQuad(l, 0, 0, 32, 32, farV, s);
            AddQuad(l, 0, 0, 32, 32, nearV, s);
        }
        cv.Draw(l);
        EXPECT_EQ(cv.Rgb(16, 16), 0xFF0000u) << nearFirst;
    }
}

TEST(Raster, DepthCodeIsMonotonicAndFine) {
    uint16_t prev = 0;
    for (float z = 0.01f; z < 4000; z *= 1.01f) {
        // DepthCode takes the reciprocal of the distance and grows with distance. Neighbouring
        // steps may share a code, so the check allows equality but no decrease.
        uint16_t c = DepthCode(1.0f / z);
        ASSERT_GE(c, prev) << z;
        prev = c;
    }
    // Surfaces 0.1% apart in depth get different codes.
    for (float z : {0.1f, 1.0f, 50.0f, 1000.0f}) EXPECT_LT(DepthCode(1 / z), DepthCode(1 / (z * 1.001f))) << z;
    // A reciprocal of zero means infinitely far, which must get the largest code.
    EXPECT_EQ(DepthCode(0.0f), 0xFFFF);
}

// Texels are stored row by row from y = 0, and a goes wherever x + y is even, so a 1x1 texture
// holds only a. hasTransparent is left alone: a caller using clear texels sets it.
RasterTexture Checker(int w, int h, uint32_t a, uint32_t b) {
    RasterTexture t;
    t.width = w, t.height = h;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.texels.push_back(((x + y) & 1) ? b : a);
    return t;
}

TEST(Raster, TransparentTexelsShowWhatLiesBehind) {
    for (bool bilinear : {false, true}) {
        SCOPED_TRACE(bilinear ? "bilinear" : "nearest");
        Canvas cv(64, 64);
        RenderList l = ListFor(64, 64);
        RasterTexture tex = Checker(2, 2, 0xFFFFFFFF, 0);  // white and transparent
        tex.hasTransparent = true;
        uint32_t plain = l.AddState({});
        RasterState ts;
        // The state refers to the texture by address, so tex has to outlive the Draw call.
        ts.texture = &tex;
        ts.bilinear = bilinear;
        uint32_t textured = l.AddState(ts);
        AddQuad(l, 0, 0, 64, 64, V(0, 0, 10, 0, 1, 0), plain);      // green far behind
        AddQuad(l, 0, 0, 64, 64, V(0, 0, 1, 1, 1, 1), textured);    // the checker in front
        cv.Draw(l);
        EXPECT_EQ(cv.Rgb(8, 8), 0xFFFFFFu);    // texel (0,0): white
        // Pixel 40 samples at 40.5 / 64 * 2 = 1.27 texels across. With texel centres at halves,
        // bilinear filtering still gives the white neighbour some weight there, yet pure green is
        // expected: a mostly clear sample is dropped whole, not mixed in.
        EXPECT_EQ(cv.Rgb(40, 8), 0x00FF00u);   // texel (1,0): transparent
        EXPECT_EQ(cv.Rgb(40, 40), 0xFFFFFFu);
        // The z-buffer keeps the far depth where the texel was transparent.
        EXPECT_EQ(cv.z[8 * 64 + 40], DepthCode(0.1f));
    }
}

TEST(Raster, TextureIsModulatedAndFogged) {
    Canvas cv(32, 32);
    RenderList l = ListFor(32, 32);
    RasterTexture tex = Checker(1, 1, 0xFF804020, 0);  // a 1x1 texture
    RasterState st;
    st.texture = &tex;
    st.fog = true;
    st.fogColor = 0x0000FF;
    uint32_t s = l.AddState(st);
    // The red of 0.5 halves the texel's 0x80 to 0x40, while green and blue pass unchanged, giving
    // 0x404020.
    RasterVertex p = V(0, 0, 1, 0.5f, 1.0f, 1.0f);
    p.fog = 1;  // no fog
    AddQuad(l, 0, 0, 16, 32, p, s);
    p.fog = 0;  // fully fog
    AddQuad(l, 16, 0, 32, 32, p, s);
    cv.Draw(l);
    EXPECT_EQ(cv.Rgb(4, 4), 0x404020u);
    EXPECT_EQ(cv.Rgb(20, 4), 0x0000FFu);
}

TEST(Raster, PerspectiveCorrectTextureCoordinates) {
    // A span from depth 1 to depth 3: the texture's middle (u = 0.5) lies at
    // depth 1.5, which is three quarters of the way across the screen (an
    // affine mapping would put it half-way).
    Canvas cv(200, 4);
    RenderList l = ListFor(200, 4);
    RasterTexture tex;
    tex.width = 2, tex.height = 1;
    tex.texels = {0xFFFF0000, 0xFF0000FF};
    RasterState st;
    st.texture = &tex;
    uint32_t s = l.AddState(st);
    RasterVertex a = V(0, 0, 1), b = V(200, 0, 3), c = V(200, 4, 3), d = V(0, 4, 1);
    a.u = d.u = 0, b.u = c.u = 1;
    AddTri(l, a, b, c, s);
    AddTri(l, a, c, d, s);
    cv.Draw(l);
    // Three quarters across, 1/w is 0.25 + 0.75 / 3 = 0.5 and u/w is 0.75 / 3 = 0.25, so u reaches
    // 0.5 at x = 150. Pixels 147 and 153 straddle that point; pixel 100 would already be blue
    // under an affine mapping.
    EXPECT_EQ(cv.Rgb(100, 2), 0xFF0000u);
    EXPECT_EQ(cv.Rgb(147, 2), 0xFF0000u);
    EXPECT_EQ(cv.Rgb(153, 2), 0x0000FFu);
}

TEST(Raster, DitherChangesOnlyTheLowBits) {
    Canvas plain(64, 16, 16), dithered(64, 16, 16);
    RenderList l = ListFor(64, 16);
    uint32_t s = l.AddState({});
    // A ramp from black to white across x, so that many colours fall between the steps of a 16-bit
    // pixel, where dithering can show.
    RasterVertex a = V(0, 0, 1, 0, 0, 0), b = V(64, 0, 1, 1, 1, 1), c = V(64, 16, 1, 1, 1, 1), d = V(0, 16, 1, 0, 0, 0);
    AddTri(l, a, b, c, s);
    AddTri(l, a, c, d, s);
    plain.Draw(l, false);
    dithered.Draw(l, true);
    int changed = 0;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 64; ++x) {
            uint32_t p = plain.Raw(x, y), q = dithered.Raw(x, y);
            int dr = int(q >> 11) - int(p >> 11), dg = int((q >> 5) & 63) - int((p >> 5) & 63),
                db = int(q & 31) - int(p & 31);
            // The bound is one-sided: in each 5-6-5 channel dithering may raise the value by one
            // step but must not lower it.
            ASSERT_TRUE(dr >= 0 && dr <= 1 && dg >= 0 && dg <= 1 && db >= 0 && db <= 1) << x << "," << y;
            changed += p != q;
        }
    EXPECT_GT(changed, 64 * 16 / 8);  // dither did something
    // A 32-bit target is not dithered.
    Canvas p32(64, 16), d32(64, 16);
    p32.Draw(l, false);
    d32.Draw(l, true);
    EXPECT_EQ(p32.memory, d32.memory);
}

TEST(Raster, ClipRectangleIsNeverCrossed) {
    Canvas cv(100, 80);
    RenderList l = ListFor(100, 80);
    l.clipLeft = 10, l.clipTop = 20, l.clipRight = 60, l.clipBottom = 50;
    uint32_t s = l.AddState({});
    // The quad overshoots the clip rectangle on every side, so its edges can only come from
    // clipping. Column 59 is drawn and column 60 is not.
    AddQuad(l, -500, -500, 900, 900, V(0, 0), s);
    cv.Draw(l);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 100; ++x) {
            bool inside = x >= 10 && x < 60 && y >= 20 && y < 50;
            ASSERT_EQ(cv.Rgb(x, y), inside ? 0xFFFFFFu : 0u) << x << "," << y;
        }
}

TEST(Raster, HostileTrianglesDoNoHarm) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    Canvas cv(50, 40, 16);
    RenderList l = ListFor(50, 40);
    // Neither side is a power of two, so wrapping coordinates with a bit mask would pick wrong
    // texels.
    RasterTexture odd = Checker(3, 5, 0xFFFF0000, 0xFF00FF00);
    RasterState st;
    st.texture = &odd;
    st.bilinear = true;
    uint32_t s = l.AddState(st);
    AddTri(l, V(nan, 0), V(10, 10), V(0, 10), s);
    AddTri(l, V(0, 0), V(inf, 10), V(0, 10), s);
    AddTri(l, V(0, 0), V(1e30f, 1e30f), V(-1e30f, 1e30f), s);
    AddTri(l, V(5, 5), V(5, 5), V(5, 5), s);  // a point
    AddTri(l, V(0, 0), V(10, 10), V(20, 20), s);  // a line
    RasterVertex behind = V(0, 0);
    behind.invW = -1;
    AddTri(l, behind, V(10, 0), V(0, 10), s);
    RasterVertex wild = V(0, 0);
    // Far outside the range of even a 64-bit integer; converting such a float directly is
    // undefined behaviour in C++.
    wild.u = 1e20f, wild.v = -1e20f;
    AddTri(l, wild, V(49, 0), V(0, 39), s);
    l.triangles.push_back({{0, 1, 999999}, s});      // index out of range
    l.triangles.push_back({{0, 1, 2}, 12345});       // state out of range
    AddQuad(l, -16000, -16000, 16000, 16000, V(0, 0), s);  // huge but finite
    RasterStats stats = cv.Draw(l);
    EXPECT_EQ(stats.trianglesIn, l.triangles.size());
    // Eleven triangles go in. The limit leaves room for the 1e30 one, the one with wild texture
    // coordinates and the two halves of the huge quad; the others must be rejected.
    EXPECT_LE(stats.trianglesDrawn, 4u);
    EXPECT_TRUE(cv.GuardIntact());
}

TEST(Raster, PalettedTargetsTakeTheNearestEntry) {
    Canvas cv(16, 16, 8);
    uint32_t palette[4] = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
    cv.color.palette = palette;
    cv.color.paletteSize = 4;
    RenderList l = ListFor(16, 16);
    uint32_t s = l.AddState({});
    AddQuad(l, 0, 0, 16, 16, V(0, 0, 1, 0.1f, 0.9f, 0.2f), s);
    cv.Draw(l);
    // An 8-bit pixel holds a palette index, not a colour. Roughly (26, 230, 51) is closest to pure
    // green, which is entry 2.
    EXPECT_EQ(cv.Raw(3, 3), 2u);
}

}  // namespace
}  // namespace kl::d3drm

TEST(RasterPool, SizedFromTheUsableCoresOrTheSetting) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    const int cores = std::min(CPU_COUNT(&all), 64);
    // The environment change counts only after ReloadSettings, so each probe sets or removes the
    // variable, reloads, and then asks for the size.
    auto sizeWith = [](const char* setting) {
        if (setting) setenv("KL_THREADS", setting, 1);
        else unsetenv("KL_THREADS");
        kl::ReloadSettings();
        return kl::d3drm::ThreadPool::WantedSize();
    };
    EXPECT_EQ(sizeWith(nullptr), cores);
    EXPECT_EQ(sizeWith("3"), 3);
    // A value out of range falls back to the core count instead of being clamped to a limit.
    EXPECT_EQ(sizeWith("500"), cores) << "out of range: ignored";
    EXPECT_EQ(sizeWith("many"), cores) << "not a count: ignored";
    if (cores >= 2) {
        // Pinned to two cores: two workers, whatever the machine has.
        cpu_set_t two;
        CPU_ZERO(&two);
        // Picks from the cores this thread may already use, since a container or cpuset can
        // exclude the low-numbered ones.
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < 2; ++c)
            if (CPU_ISSET(c, &all)) CPU_SET(c, &two), ++taken;
        ASSERT_EQ(sched_setaffinity(0, sizeof two, &two), 0);
        EXPECT_EQ(sizeWith(nullptr), 2);
        // Undoes the pinning for whatever runs later in this process. The check above is an
        // EXPECT, so a failure there still gets here.
        sched_setaffinity(0, sizeof all, &all);
    }
    // Leaves KL_THREADS unset and the settings reloaded, so the last bad value does not linger.
    sizeWith(nullptr);
}
