// The DirectDraw fixture of the tests: a display in a known mode, the
// surfaces a test makes (released with it), and pixel access through Lock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "tests/support/surfaces.h"

namespace kltest {

// Every pixel of the surface, as values of its own format, row by row.
inline std::vector<uint32_t> ReadPixels(IDirectDrawSurface* s) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    std::vector<uint32_t> out;
    if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
    int bpp = int(d.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        const uint8_t* row = static_cast<const uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch;
        for (DWORD x = 0; x < d.dwWidth; ++x) {
            uint32_t v = 0;
            std::memcpy(&v, row + x * bpp, size_t(bpp));
            out.push_back(v);
        }
    }
    s->Unlock(nullptr);
    return out;
}

inline void WritePixels(IDirectDrawSurface* s, const std::vector<uint32_t>& px) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    int bpp = int(d.ddpfPixelFormat.dwRGBBitCount + 7) / 8;
    ASSERT_EQ(px.size(), size_t(d.dwWidth) * d.dwHeight);
    for (DWORD y = 0; y < d.dwHeight; ++y) {
        uint8_t* row = static_cast<uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch;
        for (DWORD x = 0; x < d.dwWidth; ++x) std::memcpy(row + x * bpp, &px[y * d.dwWidth + x], size_t(bpp));
    }
    s->Unlock(nullptr);
}

inline void FillSurface(IDirectDrawSurface* s, uint32_t value) {
    DDBLTFX fx{};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = value;
    ASSERT_EQ(s->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
}

// DirectDraw in 640x480x16, exclusive; what Make and Own hand out is
// released at the end of the test.
class DirectDrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
        ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
        ASSERT_EQ(dd->SetDisplayMode(640, 480, 16), DD_OK);
    }
    void TearDown() override {
        for (auto* o : owned) o->Release();
        dd->Release();
    }
    IDirectDrawSurface* Make(int w, int h, int bits, bool sysmem = true) {
        IDirectDrawSurface* s = MakeSurface(dd, w, h, bits, sysmem);
        EXPECT_NE(s, nullptr) << w << "x" << h << " at " << bits << " bits";
        return Own(s);
    }
    template <class T>
    T* Own(T* p) {
        if (p) owned.push_back(p);
        return p;
    }
    IDirectDraw* dd = nullptr;
    std::vector<IUnknown*> owned;
};

}  // namespace kltest
