// Shared by the 2D module tests: a DirectDraw object in a known display
// mode, a scratch folder for the pictures each test writes, and BMP files
// built in memory.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/ddraw/ddraw.h"
#include "platform/core/bmp.h"
#include "platform/core/runtime.h"
#include "tests/support/ddraw_fixture.h"

namespace k3dtest {

inline std::filesystem::path OutDir(const std::string& name) {
    auto dir = std::filesystem::path(KL_BINARY_DIR) / "tests" / "k3d_2d" / "out" / name;
    std::filesystem::create_directories(dir);
    return dir;
}

inline void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(kl::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())))
        << path;
}

// A 4-bit BMP file (16 colours) of w x h pixels, indexes given top-down.
inline std::vector<uint8_t> Encode4(int w, int h, const std::vector<uint8_t>& indexes,
                                    const std::vector<uint32_t>& palette) {
    const int rowBytes = ((w + 1) / 2 + 3) & ~3;
    const uint32_t offBits = 14 + 40 + 64, size = offBits + uint32_t(rowBytes * h);
    std::vector<uint8_t> b(size, 0);
    auto put16 = [&](size_t at, uint32_t v) { b[at] = uint8_t(v); b[at + 1] = uint8_t(v >> 8); };
    auto put32 = [&](size_t at, uint32_t v) { put16(at, v & 0xFFFF); put16(at + 2, v >> 16); };
    b[0] = 'B';
    b[1] = 'M';
    put32(2, size);
    put32(10, offBits);
    put32(14, 40);
    put32(18, uint32_t(w));
    put32(22, uint32_t(h));
    put16(26, 1);
    put16(28, 4);
    put32(46, 16);
    for (size_t i = 0; i < 16; ++i) {
        uint32_t c = i < palette.size() ? palette[i] : 0;
        b[54 + 4 * i] = uint8_t(c);           // blue
        b[54 + 4 * i + 1] = uint8_t(c >> 8);  // green
        b[54 + 4 * i + 2] = uint8_t(c >> 16); // red
    }
    for (int y = 0; y < h; ++y) {
        uint8_t* row = b.data() + offBits + size_t(h - 1 - y) * rowBytes;  // bottom-up
        for (int x = 0; x < w; ++x) {
            uint8_t v = indexes[size_t(y * w + x)] & 15;
            row[x / 2] |= (x % 2 == 0) ? uint8_t(v << 4) : v;
        }
    }
    return b;
}

// DirectDraw in 640x480x16 with the objects a test owns.
using DisplayFixture = kltest::DirectDrawFixture;

}  // namespace k3dtest
