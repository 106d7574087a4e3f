// DirectDraw: formats and locks at every depth, blits with and without
// colour keys, fills, clipping, stretching, palettes, the flipping chain,
// and surfaces lost to mode changes. Pixel checks are exact.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/backend/display.h"
#include "platform/ddraw/ddraw.h"
#include "platform/ddraw/surface_shared.h"
#include "platform/gdi/pixels_shared.h"
#include "platform/core/runtime.h"
#include "tests/support/ddraw_fixture.h"

// Built a second time with only the base instruction set's blit loops,
// under its own name.
#if defined(KL_BLIT_BASE_ONLY)
#define DirectDrawTest DirectDrawBaseLoopsTest
#endif

using kltest::FillSurface;
using kltest::MakeSurface;
using kltest::ReadPixels;
using kltest::WritePixels;

namespace {

// Drives DirectDraw through its COM interfaces and compares return codes and raw pixel values
// exactly. Most pixel tests take the same path: write known values into a surface, blit or fill,
// then read back a row-major vector in which pixel (x, y) sits at y * width + x. Tests on a
// primary surface look further, at the shared screen target or at a display snapshot. The tests
// lean on the fixture for the DirectDraw object and for a starting mode of 640x480 at 16 bits. A
// test that changes the mode does so before it creates the surfaces meant for that mode.
class DirectDrawTest : public kltest::DirectDrawFixture {
protected:
    // Zero gives a lone primary, as the palette tests want; any other count gives a flipping
    // chain. Failure is reported with EXPECT because gtest's ASSERT macros cannot be used in a
    // function that returns a value, so a caller can still receive a surface that was not created.
    IDirectDrawSurface* MakePrimary(int backBuffers) {
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = DDSD_CAPS | (backBuffers ? DDSD_BACKBUFFERCOUNT : 0);
        // The flip and complex caps go in only together with a back buffer count: a primary that
        // asks for DDSCAPS_FLIP without one is refused with DDERR_INVALIDCAPS.
        d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | (backBuffers ? DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_3DDEVICE : 0);
        d.dwBackBufferCount = DWORD(backBuffers);
        IDirectDrawSurface* s = nullptr;
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
        return Own(s);
    }
};

// The depth asked for and the pixel format expected back. The two differ at 15, which reports a
// bit count of 16 and is told from real 16-bit only by its 5-5-5 masks.
struct FormatCase {
    int bits;
    DWORD count, r, g, b, flags;
};

TEST_F(DirectDrawTest, EachDepthHasItsFormatAndRowsAtThePitch) {
    const FormatCase cases[] = {
        {8, 8, 0, 0, 0, DDPF_RGB | DDPF_PALETTEINDEXED8},
        {15, 16, 0x7C00, 0x03E0, 0x001F, DDPF_RGB},
        {16, 16, 0xF800, 0x07E0, 0x001F, DDPF_RGB},
        {24, 24, 0xFF0000, 0xFF00, 0xFF, DDPF_RGB},
        {32, 32, 0xFF0000, 0xFF00, 0xFF, DDPF_RGB},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        auto* s = Make(7, 3, c.bits);
        ASSERT_TRUE(s);
        DDPIXELFORMAT pf{};
        ASSERT_EQ(s->GetPixelFormat(&pf), DD_OK);
        EXPECT_EQ(pf.dwFlags, c.flags);
        EXPECT_EQ(pf.dwRGBBitCount, c.count);
        EXPECT_EQ(pf.dwRBitMask, c.r);
        EXPECT_EQ(pf.dwGBitMask, c.g);
        EXPECT_EQ(pf.dwBBitMask, c.b);
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        ASSERT_EQ(s->GetSurfaceDesc(&d), DD_OK);
        EXPECT_EQ(d.dwWidth, 7u);
        EXPECT_EQ(d.dwHeight, 3u);
        // At least, not exactly: a row of seven 24-bit pixels needs 21 bytes, and the pitch may be
        // padded beyond that.
        EXPECT_GE(d.lPitch, 7 * kltest::BytesPer(c.bits));
        EXPECT_EQ(d.ddsCaps.dwCaps & DDSCAPS_SYSTEMMEMORY, DDSCAPS_SYSTEMMEMORY);
        // A lock of a sub-rectangle points at its corner, rows at the pitch.
        std::vector<uint32_t> px(21);
        // Shifting a 32-bit value by 32 is undefined in C++, so the full mask is written out for
        // 32-bit surfaces instead of being computed.
        uint32_t mask = c.bits == 32 ? 0xFFFFFFFF : (1u << (kltest::BytesPer(c.bits) * 8)) - 1;
        // The multiplier is odd, so the 21 values stay distinct even when only their low byte is
        // kept at 8 bits. A read from the wrong row or column therefore cannot match by chance.
        for (size_t i = 0; i < px.size(); ++i) px[i] = uint32_t(0x9E3779B1u * (i + 1)) & mask;
        WritePixels(s, px);
        // The locked pointer stands for pixel (2, 1). One pitch further down is row 2, and two
        // pixels to the right is column 4, hence index 2 * 7 + 4 = 18 in the written pixels.
        RECT r{2, 1, 5, 3};
        DDSURFACEDESC ld{};
        ld.dwSize = sizeof(ld);
        ASSERT_EQ(s->Lock(&r, &ld, DDLOCK_WAIT, nullptr), DD_OK);
        const uint8_t* row1 = static_cast<const uint8_t*>(ld.lpSurface) + ld.lPitch;
        uint32_t v = 0;
        // A pixel may be three bytes long and unaligned, so its bytes are copied into a zeroed
        // integer. This relies on little-endian order to put them in the low end.
        std::memcpy(&v, row1 + 2 * kltest::BytesPer(c.bits), size_t(kltest::BytesPer(c.bits)));
        EXPECT_EQ(v, px[2 * 7 + 4]);
        EXPECT_EQ(s->Unlock(nullptr), DD_OK);
        // One lock allows one unlock; the second has nothing left to release and must say so.
        EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
    }
}

TEST_F(DirectDrawTest, CreateSurfaceRefusesWhatItCannotMake) {
    // One refused request. The last number goes into both the RGB bit count and the Z-buffer
    // depth, and the flags decide which of the two counts, so one column serves colour and depth
    // cases.
    struct Bad {
        const char* name;
        DWORD flags, w, h, caps, pfFlags, count;
        HRESULT expected;
    };
    // "no width" and "zero size" both carry a width of 0. They differ in whether DDSD_WIDTH claims
    // the field is filled in, so a missing size and an empty size are tested apart.
    const Bad cases[] = {
        {"no width", DDSD_CAPS | DDSD_HEIGHT, 0, 4, DDSCAPS_OFFSCREENPLAIN, 0, 0, DDERR_INVALIDPARAMS},
        {"zero size", DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 0, 4, DDSCAPS_OFFSCREENPLAIN, 0, 0, DDERR_INVALIDPARAMS},
        {"huge", DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 100000, 4, DDSCAPS_OFFSCREENPLAIN, 0, 0, DDERR_OUTOFMEMORY},
        {"fourcc", DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 4, 4, DDSCAPS_OFFSCREENPLAIN,
         DDPF_FOURCC, 0, DDERR_INVALIDPIXELFORMAT},
        {"12-bit", DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT, 4, 4, DDSCAPS_OFFSCREENPLAIN, DDPF_RGB,
         12, DDERR_INVALIDPIXELFORMAT},
        {"32-bit depth", DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH, 4, 4, DDSCAPS_ZBUFFER, 0, 32,
         DDERR_INVALIDPIXELFORMAT},
        {"primary with a size", DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT, 4, 4, DDSCAPS_PRIMARYSURFACE, 0, 0,
         DDERR_INVALIDPARAMS},
        {"flip without back buffers", DDSD_CAPS, 0, 0, DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0,
         DDERR_INVALIDCAPS},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DDSURFACEDESC d{};
        d.dwSize = sizeof(d);
        d.dwFlags = c.flags;
        d.dwWidth = c.w;
        d.dwHeight = c.h;
        d.ddsCaps.dwCaps = c.caps;
        d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        d.ddpfPixelFormat.dwFlags = c.pfFlags;
        d.ddpfPixelFormat.dwRGBBitCount = c.count;
        d.dwZBufferBitDepth = c.count;
        // A non-null marker goes in so that the null check below proves the failed call cleared
        // the pointer, rather than leaving the caller's value alone.
        IDirectDrawSurface* s = reinterpret_cast<IDirectDrawSurface*>(1);
        EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), c.expected);
        EXPECT_EQ(s, nullptr);
        EXPECT_STRNE(kl::GetError(), "");
    }
    DDSURFACEDESC wrongSize{};
    // DirectDraw callers put the structure's size in dwSize, and 12 does not match DDSURFACEDESC,
    // so the request has to fail on the size alone.
    wrongSize.dwSize = 12;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(dd->CreateSurface(&wrongSize, &s, nullptr), DDERR_INVALIDPARAMS);
}

// The colour key must decide on colour bits only: a 5-5-5 pixel with its
// spare top bit set, or a 32-bit one with a fourth byte, is still the key.
TEST_F(DirectDrawTest, BltFastCopiesWithAndWithoutTheSourceKeyAtEveryDepth) {
    // The key as handed to SetColorKey, the same colour with bits outside the colour masks set,
    // and two opaque values. For 5-5-5 the spare bit turns 0x7C1F into 0xFC1F. At 8, 16 and 24
    // bits there is nothing spare, so both key columns are equal.
    struct KeyCase {
        int bits;
        uint32_t key, keyWithSpareBits, a, b;
    };
    const KeyCase cases[] = {
        {8, 0x05, 0x05, 0x01, 0xFE},
        {15, 0x7C1F, 0xFC1F, 0x0001, 0x3E0},
        {16, 0xF81F, 0xF81F, 0x0001, 0x07E0},
        {24, 0xFF00FF, 0xFF00FF, 0x000001, 0x123456},
        {32, 0xFF00FF, 0xAAFF00FF, 0x000001, 0x00123456},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        // 37 wide so that SIMD loops meet a ragged tail.
        const int w = 37, h = 3;
        auto* src = Make(w, h, c.bits);
        // Two extra columns on either side and one extra row above and below form a border, which
        // shows up any write outside the copied block.
        auto* dst = Make(w + 4, h + 2, c.bits);
        std::vector<uint32_t> sp(w * h);
        // The pattern repeats every three pixels: exact key, key with spare bits, opaque. Bit 2 of
        // the index picks the opaque value, so pixel 2 gets b and pixel 5 gets a.
        for (int i = 0; i < w * h; ++i) sp[i] = (i % 3 == 0) ? c.key : (i % 3 == 1) ? c.keyWithSpareBits : ((i & 4) ? c.a : c.b);
        WritePixels(src, sp);
        DDCOLORKEY key{c.key, c.key};
        ASSERT_EQ(src->SetColorKey(DDCKEY_SRCBLT, &key), DD_OK);
        // The background must fit the depth and differ from the key and both opaque values, or a
        // skipped pixel could not be told from a copied one.
        const uint32_t back = c.bits == 8 ? 0x77 : 0x0777;
        // The key stays set on the source for both passes, so the first pass also proves that a
        // key is ignored unless the blit asks for it.
        for (DWORD trans : {DDBLTFAST_NOCOLORKEY, DDBLTFAST_SRCCOLORKEY}) {
            SCOPED_TRACE(trans);
            FillSurface(dst, back);
            ASSERT_EQ(dst->BltFast(2, 1, src, nullptr, trans | DDBLTFAST_WAIT), DD_OK);
            auto dp = ReadPixels(dst);
            for (int y = 0; y < h + 2; ++y) {
                for (int x = 0; x < w + 4; ++x) {
                    uint32_t expect = back;
                    int sx = x - 2, sy = y - 1;
                    if (sx >= 0 && sx < w && sy >= 0 && sy < h) {
                        uint32_t s = sp[sy * w + sx];
                        // This undoes the source pattern: only a remainder of 2 is opaque. Source
                        // pixel (0, 1) has index 37, remainder 1, so it is the key with spare bits
                        // and must be skipped. In the plain copy the same pixel has to arrive with
                        // its spare bits intact.
                        bool transparent = trans == DDBLTFAST_SRCCOLORKEY && (sx + sy * w) % 3 != 2;
                        if (!transparent) expect = s;
                    }
                    ASSERT_EQ(dp[y * (w + 4) + x], expect) << "at " << x << "," << y;
                }
            }
        }
    }
}

TEST_F(DirectDrawTest, BltFastChecksTheSourceRectangleAndClipsTheDestination) {
    auto* src = Make(8, 8, 16);
    auto* dst = Make(10, 6, 16);
    // In order: past the right edge, negative left, past the bottom edge, left beyond right, top
    // beyond bottom. BltFast refuses these source rectangles instead of clipping them, while an
    // overhanging destination is clipped.
    const RECT bad[] = {{0, 0, 9, 8}, {-1, 0, 4, 4}, {0, 0, 8, 9}, {5, 0, 4, 4}, {0, 5, 4, 4}};
    for (RECT r : bad) {
        EXPECT_EQ(dst->BltFast(0, 0, src, &r, DDBLTFAST_WAIT), DDERR_INVALIDRECT)
            << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    }
    // Drawn at (6, 3), an 8x8 block keeps only its 4x3 top-left part.
    FillSurface(src, 0x1234);
    FillSurface(dst, 0);
    ASSERT_EQ(dst->BltFast(6, 3, src, nullptr, DDBLTFAST_WAIT), DD_OK);
    auto dp = ReadPixels(dst);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 10; ++x) EXPECT_EQ(dp[y * 10 + x], (x >= 6 && y >= 3) ? 0x1234u : 0u) << x << "," << y;
    // Entirely off the surface: nothing drawn, no failure.
    EXPECT_EQ(dst->BltFast(10, 0, src, nullptr, DDBLTFAST_WAIT), DD_OK);
    // Zero width but not inverted: this counts as nothing to draw and succeeds, unlike the {5, 0,
    // 4, 4} case above.
    RECT empty{3, 3, 3, 5};
    EXPECT_EQ(dst->BltFast(0, 0, src, &empty, DDBLTFAST_WAIT), DD_OK);
    // Formats must match.
    auto* other = Make(4, 4, 32);
    // BltFast does not convert between depths, so a 32-bit source on a 16-bit destination is an
    // error rather than a conversion.
    EXPECT_EQ(dst->BltFast(0, 0, other, nullptr, DDBLTFAST_WAIT), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DirectDrawTest, ColourFillCoversTheClippedRectangleAtEveryDepth) {
    for (int bits : {8, 15, 16, 24, 32}) {
        SCOPED_TRACE(bits);
        auto* s = Make(5, 4, bits);
        FillSurface(s, 0);
        DDBLTFX fx{};
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = 0xA1B2C3D4;
        // Clipped to the 5x4 surface, this leaves columns 3 and 4 of rows 0 and 1: four pixels.
        RECT r{3, -2, 9, 2};  // runs off the top and the right
        ASSERT_EQ(s->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
        // The fill colour is a raw pixel value, not an RGB colour to convert. Its low bytes are
        // stored as they are: 0xD4 at 8 bits, 0xC3D4 at 15 and 16, 0xB2C3D4 at 24.
        uint32_t v = bits == 32 ? 0xA1B2C3D4 : fx.dwFillColor & ((1u << (kltest::BytesPer(bits) * 8)) - 1);
        auto px = ReadPixels(s);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x) EXPECT_EQ(px[y * 5 + x], (x >= 3 && y < 2) ? v : 0u) << x << "," << y;
    }
}

TEST_F(DirectDrawTest, BltStretchesWithNearestSamplesAndClipsBothSurfaces) {
    auto* src = Make(2, 2, 32);
    WritePixels(src, {1, 2, 3, 4});
    auto* dst = Make(4, 4, 32);
    FillSurface(dst, 0);
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Doubling both axes turns each source pixel into a 2x2 block, with no blending between
    // neighbours.
    EXPECT_EQ(ReadPixels(dst), (std::vector<uint32_t>{1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}));

    // Shrinking 4 -> 2 takes the centre-nearest samples: columns 1 and 3.
    WritePixels(dst, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15});
    auto* small = Make(2, 2, 32);
    ASSERT_EQ(small->Blt(nullptr, dst, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    // Destination column 0 has its centre at 0.5, which scales to 1.0 in the source, and column 1
    // scales to 3.0. Rows work the same way, so the first sample is 1 * 4 + 1 = 5.
    EXPECT_EQ(ReadPixels(small), (std::vector<uint32_t>{5, 7, 13, 15}));

    // A destination rectangle hanging off the left keeps its mapping: the
    // visible pixels are the right half of the source.
    FillSurface(dst, 0);
    // Both rectangles are four wide, so the scale is 1. Destination column 0 lies two columns into
    // its rectangle and must show source column 2, not column 0.
    RECT d{-2, 0, 2, 2}, s{0, 0, 4, 2};
    WritePixels(small, {0, 0, 0, 0});
    auto* row = Make(4, 2, 32);
    WritePixels(row, {1, 2, 3, 4, 5, 6, 7, 8});
    ASSERT_EQ(dst->Blt(&d, row, &s, DDBLT_WAIT, nullptr), DD_OK);
    auto px = ReadPixels(dst);
    EXPECT_EQ(px[0], 3u);
    EXPECT_EQ(px[1], 4u);
    // Index 4 is the start of row 1, where source column 2 of the second row holds 7. Index 2 lies
    // right of the rectangle and stays 0.
    EXPECT_EQ(px[4], 7u);
    EXPECT_EQ(px[2], 0u);

    // A source rectangle reaching past the source: only the part that
    // exists is drawn.
    FillSurface(dst, 9);
    // Columns 2 and 3 exist and hold 3 and 4. Columns 4 and 5 do not, so the destination pixels
    // mapped to them keep the background 9 rather than being stretched over.
    RECT past{2, 0, 6, 2};
    RECT to{0, 0, 4, 2};
    ASSERT_EQ(dst->Blt(&to, row, &past, DDBLT_WAIT, nullptr), DD_OK);
    px = ReadPixels(dst);
    EXPECT_EQ((std::vector<uint32_t>(px.begin(), px.begin() + 4)), (std::vector<uint32_t>{3, 4, 9, 9}));

    // Keyed stretch leaves key pixels out.
    DDCOLORKEY key{2, 2};
    // The source still holds {1, 2, 3, 4}, so the key removes its top right pixel, and the whole
    // 2x2 block that pixel would cover keeps the destination's 0.
    src->SetColorKey(DDCKEY_SRCBLT, &key);
    FillSurface(dst, 0);
    ASSERT_EQ(dst->Blt(nullptr, src, nullptr, DDBLT_KEYSRC | DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(ReadPixels(dst), (std::vector<uint32_t>{1, 1, 0, 0, 1, 1, 0, 0, 3, 3, 4, 4, 3, 3, 4, 4}));

    RECT inverted{3, 0, 1, 2};
    EXPECT_EQ(dst->Blt(&inverted, src, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // The width is 4,000,000,000, which wraps to a negative number in 32-bit signed arithmetic.
    // Such a rectangle must be refused before its size is used for scaling.
    RECT vast{-2000000000, 0, 2000000000, 2};
    EXPECT_EQ(dst->Blt(&vast, src, &vast, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
    // Without a fill flag a blit needs a source, so a null one is a bad parameter and not an empty
    // operation.
    EXPECT_EQ(dst->Blt(nullptr, nullptr, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDPARAMS);
}

TEST_F(DirectDrawTest, OverlappingBlitsWithinOneSurface) {
    auto* s = Make(6, 1, 16);
    WritePixels(s, {1, 2, 3, 4, 5, 6});
    RECT r{0, 0, 4, 1};
    // Source columns 0 to 3 land on columns 2 to 5. A simple left-to-right copy would read pixels
    // it had just overwritten and end with 1, 2, 1, 2, 1, 2.
    ASSERT_EQ(s->BltFast(2, 0, s, &r, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(ReadPixels(s), (std::vector<uint32_t>{1, 2, 1, 2, 3, 4}));
    DDCOLORKEY key{2, 2};
    s->SetColorKey(DDCKEY_SRCBLT, &key);
    WritePixels(s, {1, 2, 3, 4, 5, 6});
    // The same hazard with a key. The 2 is skipped, so column 2 keeps its old 3, and the later
    // pixels must still come from the original row. Copying pixel by pixel in place would give 1,
    // 1, 1, 1, 1, 6.
    ASSERT_EQ(s->BltFast(1, 0, s, &r, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(ReadPixels(s), (std::vector<uint32_t>{1, 1, 3, 3, 4, 6}));
}

TEST_F(DirectDrawTest, ColourKeysAreSingleValues) {
    auto* s = Make(2, 2, 16);
    DDCOLORKEY k{};
    EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &k), DDERR_NOCOLORKEY);
    DDCOLORKEY range{1, 5};
    EXPECT_EQ(s->SetColorKey(DDCKEY_SRCBLT | DDCKEY_COLORSPACE, &range), DDERR_UNSUPPORTED);
    // Without DDCKEY_COLORSPACE the high value is ignored: a key of {1, 5} is stored as the single
    // value 1 and read back as {1, 1}.
    ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &range), DD_OK);
    ASSERT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &k), DD_OK);
    EXPECT_EQ(k.dwColorSpaceLowValue, 1u);
    EXPECT_EQ(k.dwColorSpaceHighValue, 1u);
    // Passing null removes the key, after which reading it fails as on a fresh surface.
    EXPECT_EQ(s->SetColorKey(DDCKEY_SRCBLT, nullptr), DD_OK);
    EXPECT_EQ(s->GetColorKey(DDCKEY_SRCBLT, &k), DDERR_NOCOLORKEY);
}

TEST_F(DirectDrawTest, ModeChangeLosesScreenAndVideoSurfacesUntilRestored) {
    // The last argument chooses system memory; false asks for a surface that does not survive a
    // mode change.
    auto* video = Make(4, 4, 16, false);
    auto* sys = Make(4, 4, 16, true);
    FillSurface(video, 0x1111);
    // Only the resolution changes here, not the depth, and that is enough to lose the video
    // surface.
    ASSERT_EQ(dd->SetDisplayMode(800, 600, 16), DD_OK);

    EXPECT_EQ(video->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(sys->IsLost(), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    EXPECT_EQ(video->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
    EXPECT_EQ(video->BltFast(0, 0, sys, nullptr, DDBLTFAST_WAIT), DDERR_SURFACELOST);
    // A lost surface spoils the blit from either side, so the intact system surface reports the
    // loss as well when its source is gone.
    EXPECT_EQ(sys->BltFast(0, 0, video, nullptr, DDBLTFAST_WAIT), DDERR_SURFACELOST);
    HDC dc = nullptr;
    EXPECT_EQ(video->GetDC(&dc), DDERR_SURFACELOST);
    kl::gdi::PixelTarget t;
    EXPECT_FALSE(kl::ddraw::GetSurfaceTarget(video, t));

    ASSERT_EQ(video->Restore(), DD_OK);
    EXPECT_EQ(video->IsLost(), DD_OK);
    // Restoring brings back the storage but not the picture: the 0x1111 fill is gone and the
    // caller has to draw again.
    EXPECT_EQ(ReadPixels(video), std::vector<uint32_t>(16, 0));  // content cleared
}

TEST_F(DirectDrawTest, FlipCopiesTheBackBufferToTheScreenAndCountsAPresent) {
    // The variable is set before the settings are reloaded and the clock is reset. The clock
    // checks below count on one present moving this virtual clock forward by exactly 20.
    setenv("KL_CLOCK", "virtual:20", 1);
    kl::ReloadSettings();
    kl::clock::ResetForTest();
    auto* primary = MakePrimary(1);
    ASSERT_TRUE(primary);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    // GetAttachedSurface hands out a reference, so the back buffer joins the surfaces the fixture
    // holds.
    owned.push_back(back);
    FillSurface(back, 0xBEEF);
    uint32_t before = kl::clock::Now();
    ASSERT_EQ(primary->Flip(nullptr, DDFLIP_WAIT), DD_OK);
    EXPECT_EQ(kl::clock::Now(), before + 20);
    const kl::gdi::PixelTarget& screen = kl::gdi::Screen();
    ASSERT_EQ(screen.width, 640);
    ASSERT_EQ(screen.format.bitsPerPixel, 16);
    uint16_t corner = 0, last = 0;
    std::memcpy(&corner, screen.bits, 2);
    // The bottom right pixel: row 479, column 639, two bytes per pixel. Together with the corner
    // it catches a copy that stops short or uses the wrong pitch.
    std::memcpy(&last, screen.bits + ptrdiff_t(479) * screen.pitch + 639 * 2, 2);
    EXPECT_EQ(corner, 0xBEEF);
    EXPECT_EQ(last, 0xBEEF);
    EXPECT_EQ(ReadPixels(back).front(), 0xBEEFu);  // the back buffer keeps its picture

    // A blit of the back buffer onto the primary is a present too.
    RECT all{0, 0, 640, 480};
    ASSERT_EQ(primary->Blt(&all, back, &all, DDBLT_WAIT, nullptr), DD_OK);
    // The total since the start: 20 for the flip and 20 for this full-screen blit.
    EXPECT_EQ(kl::clock::Now(), before + 40);
    auto* plain = Make(8, 8, 16);
    EXPECT_EQ(plain->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);

    // A second primary is refused while this one lives.
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    IDirectDrawSurface* second = nullptr;
    EXPECT_EQ(dd->CreateSurface(&d, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);

    // Another mode: the chain is lost and cannot be restored at the wrong size.
    ASSERT_EQ(dd->SetDisplayMode(800, 600, 16), DD_OK);
    EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
    EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_SURFACELOST);
    // The chain was made for 640x480, so at 800x600 it stays lost. Once the old mode is back, the
    // test restores the primary and the back buffer separately, and then flips again.
    EXPECT_EQ(primary->Restore(), DDERR_WRONGMODE);
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    EXPECT_EQ(primary->Restore(), DD_OK);
    EXPECT_EQ(back->Restore(), DD_OK);
    EXPECT_EQ(primary->Flip(nullptr, 0), DD_OK);
    // Environment and settings belong to the whole process, so the virtual clock is switched off
    // again for the tests that follow.
    unsetenv("KL_CLOCK");
    kl::ReloadSettings();
}

TEST_F(DirectDrawTest, FlippingChainNeedsExclusiveMode) {
    // A separate object is needed because the cooperative level is set per object, and the
    // fixture's own one is able to build flipping chains.
    IDirectDraw* normal = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &normal, nullptr), DD_OK);
    ASSERT_EQ(normal->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    d.dwBackBufferCount = 1;
    IDirectDrawSurface* s = nullptr;
    EXPECT_EQ(normal->CreateSurface(&d, &s, nullptr), DDERR_NOEXCLUSIVEMODE);
    EXPECT_EQ(normal->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    normal->Release();
}

TEST_F(DirectDrawTest, ZBufferAttachesToTheBackBufferAndTakesDepthFills) {
    auto* primary = MakePrimary(1);
    DDSCAPS caps{DDSCAPS_BACKBUFFER};
    IDirectDrawSurface* back = nullptr;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    owned.push_back(back);

    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_ZBUFFERBITDEPTH;
    d.ddsCaps.dwCaps = DDSCAPS_ZBUFFER;
    // The depth buffer has the size of the back buffer it is going to be attached to.
    d.dwWidth = 640;
    d.dwHeight = 480;
    d.dwZBufferBitDepth = 16;
    IDirectDrawSurface* z = nullptr;
    ASSERT_EQ(dd->CreateSurface(&d, &z, nullptr), DD_OK);
    owned.push_back(z);
    ASSERT_EQ(back->AddAttachedSurface(z), DD_OK);
    EXPECT_EQ(back->AddAttachedSurface(z), DDERR_SURFACEALREADYATTACHED);
    auto* wrong = Make(8, 8, 16);
    // An 8x8 plain surface is neither a depth buffer nor the size of the primary, and attaching it
    // must fail.
    EXPECT_EQ(primary->AddAttachedSurface(wrong), DDERR_CANNOTATTACHSURFACE);

    DDSCAPS zc{DDSCAPS_ZBUFFER};
    IDirectDrawSurface* got = nullptr;
    ASSERT_EQ(back->GetAttachedSurface(&zc, &got), DD_OK);
    EXPECT_EQ(got, z);
    // The COM getter adds a reference that has to be given back. The pointer from
    // GetAttachedZBuffer is only compared and is not released.
    got->Release();
    EXPECT_EQ(kl::ddraw::GetAttachedZBuffer(back), z);

    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillDepth = 0xFFFF;
    ASSERT_EQ(z->Blt(nullptr, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx), DD_OK);
    kl::gdi::PixelTarget t;
    ASSERT_TRUE(kl::ddraw::GetSurfaceTarget(z, t));
    EXPECT_EQ(t.format.bitsPerPixel, 16);
    EXPECT_EQ(t.width, 640);
    uint16_t v = 0;
    std::memcpy(&v, t.bits + ptrdiff_t(479) * t.pitch + 2 * 639, 2);
    EXPECT_EQ(v, 0xFFFF);
    DDPIXELFORMAT pf{};
    z->GetPixelFormat(&pf);
    // An exact comparison: a depth surface reports DDPF_ZBUFFER alone, without the RGB flag.
    EXPECT_EQ(pf.dwFlags, DDPF_ZBUFFER);
    EXPECT_EQ(pf.dwZBufferBitDepth, 16u);
    // The back buffer counts as primary too, so this asks about membership of the primary's chain,
    // not about the visible surface alone.
    EXPECT_TRUE(kl::ddraw::IsPrimary(back));
    EXPECT_FALSE(kl::ddraw::IsPrimary(z));
}

TEST_F(DirectDrawTest, PalettesKeepTheirEntriesAndColourThePrimary) {
    // The palette needs an 8-bit screen, so the mode is changed before the primary is created.
    ASSERT_EQ(dd->SetDisplayMode(640, 480, 8), DD_OK);
    PALETTEENTRY e[256];
    // Red rises, green falls and blue runs at half speed, so swapped channels show. Entry 10 is
    // (10, 245, 5), which the screen palette must hold as 0x0AF505, red in the high byte.
    for (int i = 0; i < 256; ++i) e[i] = {BYTE(i), BYTE(255 - i), BYTE(i / 2), 0};
    IDirectDrawPalette* pal = nullptr;
    EXPECT_EQ(dd->CreatePalette(DDPCAPS_4BIT, e, &pal, nullptr), DDERR_INVALIDPARAMS);
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, e, &pal, nullptr), DD_OK);
    PALETTEENTRY back[4];
    ASSERT_EQ(pal->GetEntries(0, 10, 4, back), DD_OK);
    EXPECT_EQ(back[0].peRed, 10);
    EXPECT_EQ(back[0].peGreen, 245);
    // Ten entries from 250 would run to 260, past the 256 the palette holds; the range is refused,
    // not shortened.
    EXPECT_EQ(pal->GetEntries(0, 250, 10, back), DDERR_INVALIDPARAMS);

    auto* primary = MakePrimary(0);
    ASSERT_EQ(primary->SetPalette(pal), DD_OK);
    const kl::gdi::PixelTarget& screen = kl::gdi::Screen();
    ASSERT_TRUE(screen.palette);
    EXPECT_EQ(screen.palette[10], 0x0AF505u);
    PALETTEENTRY red{255, 0, 0, 0};
    ASSERT_EQ(pal->SetEntries(0, 10, 1, &red), DD_OK);
    // Editing an attached palette reaches the screen without a second SetPalette.
    EXPECT_EQ(kl::gdi::Screen().palette[10], 0xFF0000u);
    IDirectDrawPalette* got = nullptr;
    ASSERT_EQ(primary->GetPalette(&got), DD_OK);
    EXPECT_EQ(got, pal);
    got->Release();
    pal->Release();  // the primary keeps it alive

    auto* deep = Make(2, 2, 16);
    // The pointer is still good here although both references taken above were released, because
    // the primary holds its own. The refusal comes from the surface being 16-bit.
    EXPECT_EQ(deep->SetPalette(got), DDERR_INVALIDPIXELFORMAT);
}

TEST_F(DirectDrawTest, DisplayModesAndDevices) {
    struct Count {
        int n = 0, with16 = 0;
    } count;
    // The lambda captures nothing so that it can convert to the plain callback pointer; the
    // counters travel through the context argument.
    ASSERT_EQ(dd->EnumDisplayModes(0, nullptr, &count,
                                   [](LPDDSURFACEDESC d, LPVOID ctx) -> HRESULT {
                                       auto* c = static_cast<Count*>(ctx);
                                       ++c->n;
                                       if (d->ddpfPixelFormat.dwRGBBitCount == 16) ++c->with16;
                                       return DDENUMRET_OK;
                                   }),
              DD_OK);
    EXPECT_EQ(count.n, 18);
    EXPECT_EQ(count.with16, 6);
    DDSURFACEDESC filter{};
    filter.dwSize = sizeof(filter);
    filter.dwFlags = DDSD_WIDTH | DDSD_HEIGHT;
    filter.dwWidth = 400;
    filter.dwHeight = 300;
    count = {};
    dd->EnumDisplayModes(0, &filter, &count, [](LPDDSURFACEDESC, LPVOID ctx) -> HRESULT {
        ++static_cast<Count*>(ctx)->n;
        return DDENUMRET_OK;
    });
    // Filtering on one size leaves one entry per depth. With 18 modes in total and 6 of them
    // 16-bit, the counts fit six sizes at three depths.
    EXPECT_EQ(count.n, 3);

    EXPECT_EQ(dd->SetDisplayMode(641, 480, 16), DDERR_INVALIDMODE);
    DDSURFACEDESC mode{};
    mode.dwSize = sizeof(mode);
    ASSERT_EQ(dd->GetDisplayMode(&mode), DD_OK);
    // The refused 641x480 request must leave the current mode as it was.
    EXPECT_EQ(mode.dwWidth, 640u);
    EXPECT_EQ(mode.ddpfPixelFormat.dwRGBBitCount, 16u);

    int devices = 0;
    DirectDrawEnumerate(
        [](GUID* guid, LPSTR, LPSTR, LPVOID ctx) -> BOOL {
            // The single device listed is the default one, which DirectDraw identifies by a null
            // GUID.
            EXPECT_EQ(guid, nullptr);
            ++*static_cast<int*>(ctx);
            return TRUE;
        },
        &devices);
    EXPECT_EQ(devices, 1);
    GUID other{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    IDirectDraw* x = nullptr;
    EXPECT_EQ(DirectDrawCreate(&other, &x, nullptr), DDERR_INVALIDDIRECTDRAWGUID);
    DDCAPS hal{};
    hal.dwSize = sizeof(hal);
    ASSERT_EQ(dd->GetCaps(&hal, nullptr), DD_OK);
    EXPECT_TRUE(hal.dwCaps & DDCAPS_BLT);
}

TEST_F(DirectDrawTest, ReleasingTheObjectRestoresTheModeItChanged) {
    IDirectDraw* other = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &other, nullptr), DD_OK);
    ASSERT_EQ(other->SetDisplayMode(320, 240, 8), DD_OK);
    EXPECT_EQ(kl::gdi::Screen().width, 320);
    // The second object changed the mode, so its release must put back the 640x480 16-bit mode
    // that was there before, even though the fixture's object is still alive.
    other->Release();
    EXPECT_EQ(kl::gdi::Screen().width, 640);
    EXPECT_EQ(kl::gdi::Screen().format.bitsPerPixel, 16);
}

}  // namespace

namespace {

TEST_F(DirectDrawTest, DeviceContextsDrawInTheSurfacesFormat) {
    PALETTEENTRY e[256] = {};
    // Red exists only at index 5 and the other entries are black, so drawing pure red on the 8-bit
    // surface must come out as the pixel value 5.
    e[5] = {255, 0, 0, 0};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, e, &pal, nullptr), DD_OK);
    const struct {
        int bits;
        uint32_t red;
    } cases[] = {{8, 5}, {15, 0x7C00}, {16, 0xF800}, {24, 0xFF0000}, {32, 0xFF0000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        auto* s = Make(3, 2, c.bits);
        if (c.bits == 8) {
            ASSERT_EQ(s->SetPalette(pal), DD_OK);
        }
        HDC dc = nullptr, second = nullptr;
        ASSERT_EQ(s->GetDC(&dc), DD_OK);
        ASSERT_TRUE(dc);
        EXPECT_EQ(s->GetDC(&second), DDERR_DCALREADYCREATED);
        SetPixel(dc, 1, 1, RGB(255, 0, 0));
        EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
        // The address of a local variable stands for a handle the surface never gave out. Its
        // refusal must leave the real context open, or the release that follows would fail.
        EXPECT_EQ(s->ReleaseDC(reinterpret_cast<HDC>(&second)), DDERR_INVALIDPARAMS);
        ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
        EXPECT_EQ(s->ReleaseDC(dc), DDERR_NODC);
        // Index 4 is pixel (1, 1) in a row of three. Reading raw memory proves the drawing reached
        // the surface itself and in its own format.
        EXPECT_EQ(ReadPixels(s)[4], c.red);
    }
    pal->Release();
}

// Whatever lands on the primary is on the display at once, in the
// primary's palette, without waiting for a present.
TEST_F(DirectDrawTest, ChangesToThePrimaryAreShown) {
    ASSERT_EQ(dd->SetDisplayMode(320, 240, 8), DD_OK);
    PALETTEENTRY e[256] = {};
    e[7] = {10, 20, 30, 0};
    IDirectDrawPalette* pal = nullptr;
    ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT, e, &pal, nullptr), DD_OK);
    auto* primary = MakePrimary(0);
    ASSERT_EQ(primary->SetPalette(pal), DD_OK);
    pal->Release();
    auto* block = Make(4, 4, 8);
    FillSurface(block, 7);
    ASSERT_EQ(primary->BltFast(100, 50, block, nullptr, DDBLTFAST_WAIT), DD_OK);
    std::vector<uint8_t> bgr;
    int w = 0, h = 0;
    ASSERT_TRUE(kl::display::Snapshot(bgr, w, h));
    ASSERT_EQ(w, 320);
    ASSERT_EQ(h, 240);
    // The block covers columns 100 to 103 and rows 50 to 53, so (101, 51) is inside it. The
    // snapshot has three bytes per pixel in blue, green, red order, which puts the 30 first.
    const uint8_t* px = &bgr[(size_t(51) * 320 + 101) * 3];
    EXPECT_EQ(px[0], 30);
    EXPECT_EQ(px[1], 20);
    EXPECT_EQ(px[2], 10);
    // A palette change alone re-shows the screen.
    PALETTEENTRY other{200, 100, 50, 0};
    IDirectDrawPalette* attached = nullptr;
    ASSERT_EQ(primary->GetPalette(&attached), DD_OK);
    ASSERT_EQ(attached->SetEntries(0, 7, 1, &other), DD_OK);
    attached->Release();
    ASSERT_TRUE(kl::display::Snapshot(bgr, w, h));
    // The pointer is taken again because the second snapshot may have moved the vector's storage.
    px = &bgr[(size_t(51) * 320 + 101) * 3];
    // No pixel was written since the first snapshot, so the new red value can only come from the
    // changed palette entry.
    EXPECT_EQ(px[2], 200);
}

}  // namespace
