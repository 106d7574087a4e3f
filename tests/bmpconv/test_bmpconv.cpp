// The bmpconv tool, run for real: an RLE8 picture comes out as a 24-bit BMP
// of the same pixels; a corrupt input fails with a message and no output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/bmp.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;

using kltest::ReadAll;

TEST(Bmpconv, ConvertsAndRefuses) {
    const fs::path dir = fs::temp_directory_path() / ("kl_bmpconv_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path in = fs::path(KL_SOURCE_DIR) / "tests/core/corpus_bmp/rle8.bmp";
    const fs::path out = dir / "out.bmp";
    ASSERT_EQ(std::system(("'" BMPCONV "' '" + in.string() + "' '" + out.string() + "'").c_str()), 0);
    kl::bmp::Image a, b;
    ASSERT_TRUE(kl::bmp::Load(in.string(), a));
    const auto bytes = ReadAll(out);
    ASSERT_TRUE(kl::bmp::Decode(bytes.data(), bytes.size(), b));
    EXPECT_EQ(b.bitsPerPixel, 24);
    EXPECT_EQ(a.pixels, b.pixels);

    const fs::path bad = fs::path(KL_SOURCE_DIR) / "tests/core/corrupt_bmp/huge_rle.bmp";
    const fs::path none = dir / "none.bmp";
    const fs::path log = dir / "log.txt";
    EXPECT_NE(std::system(("'" BMPCONV "' '" + bad.string() + "' '" + none.string() + "' 2>'" + log.string() + "'").c_str()), 0);
    EXPECT_FALSE(fs::exists(none));
    const auto message = ReadAll(log);
    EXPECT_NE(std::string(message.begin(), message.end()).find("huge_rle.bmp"), std::string::npos);
    fs::remove_all(dir);
}
