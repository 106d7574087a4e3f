// The masked alpha blend: its rounding on the edge values, each pixel
// layout, the rows the mask is read from, and missing surfaces.
#include <gtest/gtest.h>

#include <random>

#include "Mfc/BlendMasked.h"
#include "tests/support/ddraw_fixture.h"

// Built a second time with only the base instruction set's loops, under
// its own name.
#if defined(KL_BLEND_BASE_ONLY)
#define BlendMaskedTest BlendMaskedBaseLoopsTest
#endif

using kltest::MakeSurface;
using kltest::ReadPixels;
using kltest::WritePixels;

namespace {

class BlendMaskedTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK); }
    void TearDown() override {
        for (auto* s : owned) s->Release();
        dd->Release();
    }

public:
    IDirectDrawSurface* Make(int w, int h, int bits) {
        auto* s = MakeSurface(dd, w, h, bits);
        owned.push_back(s);
        return s;
    }
    IDirectDraw* dd = nullptr;
    std::vector<IDirectDrawSurface*> owned;
};

// One pixel through the blend at 16 bits.
uint32_t Blend16(BlendMaskedTest* t, uint32_t s, uint32_t d, uint32_t a) {
    auto* src = t->Make(1, 1, 16);
    auto* dst = t->Make(1, 1, 16);
    auto* mask = t->Make(1, 1, 8);
    WritePixels(src, {s});
    WritePixels(dst, {d});
    WritePixels(mask, {a});
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(BlendMasked(dst, src, mask, 0, 0, r, 16), 0);
    return ReadPixels(dst)[0];
}

TEST_F(BlendMaskedTest, RoundsEachChannelTowardsMinusInfinity) {
    struct Case {
        const char* name;
        uint32_t s, d, a, expected;
    };
    const Case cases[] = {
        {"mask 0 keeps the destination", 0xFFFF, 0x1234, 0, 0x1234},
        // red 31 over 0 at 128: 15.5 -> 15; green 63 -> 31; blue 31 -> 15.
        {"mask 128 gives the midpoint, rounded down", 0xFFFF, 0x0000, 128, (15u << 11) | (31u << 5) | 15u},
        // Falling: 0 over 31 at 128: 31 + floor(-15.5) = 15.
        {"midpoint towards a darker source", 0x0000, 0xFFFF, 128, (15u << 11) | (31u << 5) | 15u},
        {"mask 255 reaches a darker source", 0x0000, 0xFFFF, 255, 0x0000},
        {"mask 255 stops one step below a brighter source", 0xFFFF, 0x0000, 255, (30u << 11) | (62u << 5) | 30u},
        {"equal colours stay", 0x8410, 0x8410, 77, 0x8410},
    };
    for (const auto& c : cases) EXPECT_EQ(Blend16(this, c.s, c.d, c.a), c.expected) << c.name;
}

// The same formula written per channel for each layout, over random pixels
// and masks, with a ragged width and a rectangle away from the origin.
uint32_t Expected(int depth, uint32_t s, uint32_t d, int a) {
    auto mix = [a](int sv, int dv) { return dv + (((sv - dv) * a) >> 8); };
    switch (depth) {
        case 15:
            return uint32_t(mix((s >> 10) & 31, (d >> 10) & 31) << 10 | mix((s >> 5) & 31, (d >> 5) & 31) << 5 |
                            mix(s & 31, d & 31));
        case 16:
            return uint32_t(mix(s >> 11, d >> 11) << 11 | mix((s >> 5) & 63, (d >> 5) & 63) << 5 | mix(s & 31, d & 31));
        default: {
            uint32_t out = depth == 32 ? (d & 0xFF000000u) : 0;
            for (int shift : {0, 8, 16}) out |= uint32_t(mix((s >> shift) & 255, (d >> shift) & 255)) << shift;
            return out;
        }
    }
}

TEST_F(BlendMaskedTest, EveryLayoutMatchesTheFormulaPixelByPixel) {
    std::mt19937 rng(7);
    for (int depth : {15, 16, 24, 32}) {
        SCOPED_TRACE(depth);
        const int w = 21, h = 9, dw = 30, dh = 14;
        auto* src = Make(w, h, depth);
        auto* mask = Make(w, h, 8);
        auto* dst = Make(dw, dh, depth);
        uint32_t pixelMask = depth == 15 ? 0xFFFF : depth == 16 ? 0xFFFF : depth == 24 ? 0xFFFFFF : 0xFFFFFFFF;
        std::vector<uint32_t> sp(w * h), mp(w * h), dp(dw * dh);
        for (auto& v : sp) v = rng() & pixelMask;
        for (auto& v : dp) v = rng() & pixelMask;
        for (size_t i = 0; i < mp.size(); ++i) mp[i] = i % 7 == 0 ? 0 : i % 7 == 1 ? 255 : rng() & 255;
        WritePixels(src, sp);
        WritePixels(mask, mp);
        WritePixels(dst, dp);
        RECT r{3, 2, 20, 8};
        const int destX = 5, destY = 4;
        ASSERT_EQ(BlendMasked(dst, src, mask, destX, destY, r, WORD(depth)), 0);
        auto out = ReadPixels(dst);
        for (int y = 0; y < dh; ++y) {
            for (int x = 0; x < dw; ++x) {
                int sx = x - destX + r.left, sy = y - destY + r.top;
                uint32_t expect = dp[y * dw + x];
                if (sx >= r.left && sx < r.right && sy >= r.top && sy < r.bottom)
                    expect = Expected(depth, sp[sy * w + sx], expect, int(mp[sy * w + sx]));
                ASSERT_EQ(out[y * dw + x], expect) << x << "," << y;
            }
        }
    }
}

TEST_F(BlendMaskedTest, Depth32KeepsTheFourthByteAndDepth15ClearsTheTopBit) {
    auto* src32 = Make(1, 1, 32);
    auto* dst32 = Make(1, 1, 32);
    auto* mask = Make(1, 1, 8);
    WritePixels(src32, {0x11FFFFFF});
    WritePixels(dst32, {0xAB000000});
    WritePixels(mask, {255});
    RECT r{0, 0, 1, 1};
    ASSERT_EQ(BlendMasked(dst32, src32, mask, 0, 0, r, 32), 0);
    EXPECT_EQ(ReadPixels(dst32)[0], 0xABFEFEFEu);

    auto* src15 = Make(1, 1, 15);
    auto* dst15 = Make(1, 1, 15);
    WritePixels(src15, {0x8000});
    WritePixels(dst15, {0x8000});
    WritePixels(mask, {0});
    ASSERT_EQ(BlendMasked(dst15, src15, mask, 0, 0, r, 15), 0);
    EXPECT_EQ(ReadPixels(dst15)[0], 0u);
}

TEST_F(BlendMaskedTest, MaskRowsFollowTheSourceRows) {
    // Only row 2 of the mask is opaque; a rectangle starting at row 2 must
    // take the source there and nowhere else.
    auto* src = Make(2, 4, 16);
    auto* mask = Make(2, 4, 8);
    auto* dst = Make(2, 2, 16);
    WritePixels(src, std::vector<uint32_t>(8, 0x0000));
    WritePixels(mask, {0, 0, 0, 0, 255, 255, 0, 0});
    WritePixels(dst, std::vector<uint32_t>(4, 0xFFFF));
    RECT r{0, 2, 2, 4};
    ASSERT_EQ(BlendMasked(dst, src, mask, 0, 0, r, 16), 0);
    EXPECT_EQ(ReadPixels(dst), (std::vector<uint32_t>{0, 0, 0xFFFF, 0xFFFF}));
}

TEST_F(BlendMaskedTest, MissingSurfacesAndOtherDepthsDrawNothing) {
    auto* src = Make(4, 4, 16);
    auto* mask = Make(4, 4, 8);
    auto* dst = Make(4, 4, 16);
    WritePixels(src, std::vector<uint32_t>(16, 0xFFFF));
    WritePixels(mask, std::vector<uint32_t>(16, 255));
    WritePixels(dst, std::vector<uint32_t>(16, 0x1111));
    RECT r{0, 0, 4, 4};
    EXPECT_EQ(BlendMasked(dst, src, nullptr, 0, 0, r, 16), 1);
    EXPECT_EQ(BlendMasked(dst, nullptr, mask, 0, 0, r, 16), 1);
    EXPECT_EQ(BlendMasked(nullptr, src, mask, 0, 0, r, 16), 1);
    EXPECT_EQ(BlendMasked(dst, src, mask, 0, 0, r, 8), 0);
    // A depth that does not match the surfaces is refused rather than read
    // past their rows.
    EXPECT_EQ(BlendMasked(dst, src, mask, 0, 0, r, 32), 0);
    EXPECT_EQ(ReadPixels(dst), std::vector<uint32_t>(16, 0x1111));

    // A rectangle hanging off every side is cut to the surfaces.
    RECT big{-2, -2, 10, 10};
    EXPECT_EQ(BlendMasked(dst, src, mask, 0, 0, big, 16), 0);
    auto px = ReadPixels(dst);
    EXPECT_EQ(px[0], 0x1111u);
    EXPECT_EQ(px[15], 0xF7DEu);  // 255 over 0x1111 from source 0xFFFF
    RECT extreme{INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX};
    EXPECT_EQ(BlendMasked(dst, src, mask, INT32_MIN, INT32_MAX, extreme, 16), 0);
    EXPECT_EQ(ReadPixels(dst), px);
}

}  // namespace
