// BMP decoding, checked against ImageMagick's reading of the same file pixel
// by pixel: pictures of every form convert can write, and hand-built files
// for the forms it cannot (RLE4, deltas, OS/2 2.x, lying offsets, ...).
// Corrupt files must fail with a reason and never crash.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/bmp.h"
#include "tests/support/files.h"

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

namespace {

fs::path Scratch() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("kl_bmp_test_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

using kltest::ReadAll;

void WriteAll(const fs::path& p, const Bytes& b) {
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

bool Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// ImageMagick's reading of a file: 8-bit RGBA, top-down.
bool Reference(const fs::path& file, Bytes& rgba) {
    const fs::path out = Scratch() / (file.stem().string() + ".rgba");
    if (!Shell("convert '" + file.string() + "' -depth 8 RGBA:'" + out.string() + "'")) return false;
    rgba = ReadAll(out);
    return true;
}

// Compares our decode of file with ImageMagick's; alpha only when ours has it.
void ExpectSameAsReference(const fs::path& file, bool withAlpha = false) {
    SCOPED_TRACE(file.filename().string());
    kl::bmp::Image img;
    std::string error;
    const Bytes bytes = ReadAll(file);
    ASSERT_TRUE(kl::bmp::Decode(bytes.data(), bytes.size(), img, &error)) << error;
    Bytes ref;
    ASSERT_TRUE(Reference(file, ref));
    ASSERT_EQ(ref.size(), size_t(img.width) * img.height * 4);
    int mismatches = 0;
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const uint8_t* r = &ref[(size_t(y) * img.width + x) * 4];
            const uint32_t want = (uint32_t(r[0]) << 16) | (uint32_t(r[1]) << 8) | r[2] |
                                  (withAlpha ? uint32_t(r[3]) << 24 : 0);
            const uint32_t got = img.pixels[size_t(y) * img.width + x] & (withAlpha ? 0xFFFFFFFF : 0xFFFFFF);
            if (got != want && mismatches++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": expected " << std::hex << want << ", found " << got;
        }
    EXPECT_EQ(mismatches, 0);
}

// A deterministic source picture with many colours.
fs::path Source() {
    static const fs::path src = [] {
        fs::path p = Scratch() / "source.png";
        Shell("convert -seed 3 -size 37x23 plasma: '" + p.string() + "'");
        return p;
    }();
    return src;
}

void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = v & 0xFF;
    b[at + 1] = (v >> 8) & 0xFF;
}
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A hand-built file: headers of the given size, a palette, then pixel bytes.
struct Spec {
    uint32_t headerSize = 40;
    int32_t width = 0, height = 0;
    uint32_t bpp = 8, compression = 0, clrUsed = 0;
    std::vector<uint32_t> palette;  // 0x00RRGGBB
    std::vector<uint32_t> masks;    // written after a 40-byte header, or inside a V4/V5 one
    Bytes pixels;
    int64_t offBits = -1;  // -1: the true offset
    bool countColours = true;  // write the palette's length as the colour count
};

Bytes Build(const Spec& s) {
    const bool core = s.headerSize == 12;
    const size_t entry = core ? 3 : 4;
    const size_t maskBytes = (s.headerSize == 40) ? s.masks.size() * 4 : 0;
    const size_t offset = 14 + s.headerSize + maskBytes + s.palette.size() * entry;
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 10, s.offBits < 0 ? uint32_t(offset) : uint32_t(s.offBits));
    Put32(b, 14, s.headerSize);
    if (core) {
        Put16(b, 18, uint32_t(s.width));
        Put16(b, 20, uint32_t(s.height));
        Put16(b, 22, 1);
        Put16(b, 24, s.bpp);
    } else {
        Put32(b, 18, uint32_t(s.width));
        Put32(b, 22, uint32_t(s.height));
        Put16(b, 26, 1);
        Put16(b, 28, s.bpp);
        Put32(b, 30, s.compression);
        Put32(b, 34, uint32_t(s.pixels.size()));
        Put32(b, 46, s.clrUsed ? s.clrUsed : (s.countColours ? uint32_t(s.palette.size()) : 0));
        if (s.headerSize >= 52)
            for (size_t i = 0; i < s.masks.size(); ++i) Put32(b, 54 + 4 * i, s.masks[i]);
        if (s.headerSize >= 108) Put32(b, 70, 0x73524742);  // 'sRGB'
    }
    size_t at = 14 + s.headerSize;
    for (size_t i = 0; i < maskBytes / 4; ++i, at += 4) Put32(b, at, s.masks[i]);
    for (uint32_t c : s.palette) {
        b[at] = c & 0xFF;
        b[at + 1] = (c >> 8) & 0xFF;
        b[at + 2] = (c >> 16) & 0xFF;
        at += entry;
    }
    b.insert(b.end(), s.pixels.begin(), s.pixels.end());
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

std::vector<uint32_t> Decoded(const Bytes& file) {
    kl::bmp::Image img;
    std::string error;
    EXPECT_TRUE(kl::bmp::Decode(file.data(), file.size(), img, &error)) << error;
    return img.pixels;
}

const std::vector<uint32_t> kPal = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x808080,
                                     0x123456, 0xABCDEF, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x400000,
                                     0x004000, 0x000040, 0x777777, 0x010203};

}  // namespace

// Every form convert writes, decoded by both and compared.
TEST(BmpDecode, MatchesImageMagickForEveryWrittenForm) {
    struct Case {
        const char* name;
        const char* options;
        bool alpha;
        int bpp;
    };
    const Case cases[] = {
        {"info24", "BMP3:", false, 24},
        {"v5_24", "BMP:", false, 24},
        {"core24", "BMP2:", false, 24},
        {"info8", "-colors 200 -type palette -compress none BMP3:", false, 8},
        {"rle8", "-colors 200 -type palette -compress RLE BMP3:", false, 8},
        {"core8", "-colors 200 -type palette BMP2:", false, 8},
        {"info4", "-colors 12 -compress none BMP3:", false, 4},
        {"info1", "-monochrome -compress none BMP3:", false, 1},
        {"v5_565", "-define bmp:subtype=RGB565 BMP:", false, 16},
        {"v5_555", "-define bmp:subtype=RGB555 BMP:", false, 16},
        {"v5_argb32", "-alpha set -channel A -fx 'i/w' +channel BMP:", true, 32},
    };
    for (const Case& c : cases) {
        const fs::path out = Scratch() / (std::string(c.name) + ".bmp");
        ASSERT_TRUE(Shell("convert '" + Source().string() + "' " + c.options + "'" + out.string() + "'")) << c.name;
        ExpectSameAsReference(out, c.alpha);
        kl::bmp::Image img;
        ASSERT_TRUE(kl::bmp::Load(out.string(), img));
        EXPECT_EQ(img.bitsPerPixel, c.bpp) << c.name;
        EXPECT_EQ(img.width, 37);
        EXPECT_EQ(img.height, 23);
        if (c.bpp <= 8) {
            EXPECT_EQ(img.indices.size(), size_t(37 * 23)) << c.name;
        }
    }
}

// ImageMagick flags bit fields after a 40-byte header but writes no masks;
// such files decode as the default 5-5-5 layout they hold.
TEST(BmpDecode, BitFieldsWithoutMasks) {
    const fs::path plain = Scratch() / "nomasks555.bmp", v5 = Scratch() / "masks555.bmp";
    ASSERT_TRUE(Shell("convert '" + Source().string() + "' -define bmp:subtype=RGB555 BMP3:'" + plain.string() + "'"));
    ASSERT_TRUE(Shell("convert '" + Source().string() + "' -define bmp:subtype=RGB555 BMP:'" + v5.string() + "'"));
    EXPECT_EQ(Decoded(ReadAll(plain)), Decoded(ReadAll(v5)));
}

// Hand-built forms, each checked against ImageMagick and, where the pixels
// are simple, against the expected values.
TEST(BmpDecode, HandBuiltFormsMatchReference) {
    // 3x2 picture at 8 bits, bottom-up: bottom row 1 2 3, top row 4 5 6.
    Spec base;
    base.width = 3;
    base.height = 2;
    base.palette = kPal;
    base.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    const std::vector<uint32_t> want = {0xFFFFFF, 0x808080, 0x123456, 0xFF0000, 0x00FF00, 0x0000FF};

    struct Case {
        const char* name;
        Spec spec;
    };
    std::vector<Case> cases;
    cases.push_back({"plain8", base});
    {
        Spec s = base;  // top-down: rows in reading order
        s.height = -2;
        s.pixels = {4, 5, 6, 0, 1, 2, 3, 0};
        cases.push_back({"topdown8", s});
    }
    {
        Spec s = base;  // OS/2 2.x header of 64 bytes
        s.headerSize = 64;
        cases.push_back({"os2v2_8", s});
    }
    {
        Spec s = base;  // OS/2 core header, 3-byte palette entries
        s.headerSize = 12;
        s.palette.resize(256);
        cases.push_back({"core8", s});
    }
    {
        Spec s = base;  // palette of 7 entries, told by the colour count
        s.palette.resize(7);
        s.clrUsed = 7;
        cases.push_back({"short_palette", s});
    }
    {
        Spec s = base;  // no colour count: the pixel offset tells the palette's length
        s.countColours = false;
        cases.push_back({"palette_by_offset", s});
    }
    {
        Spec s = base;  // pixel offset of zero
        s.offBits = 0;
        cases.push_back({"offset_zero", s});
    }
    {
        Spec s = base;  // pixel offset past the end of the file
        s.offBits = 100000;
        cases.push_back({"offset_past_end", s});
    }
    {
        Spec s = base;  // the last row's padding left out
        s.pixels.pop_back();
        cases.push_back({"no_last_padding", s});
    }
    {
        Spec s = base;  // V4 header, 8 bits
        s.headerSize = 108;
        cases.push_back({"v4_8", s});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Build(c.spec);
        EXPECT_EQ(Decoded(file), want);
        const fs::path p = Scratch() / (std::string(c.name) + ".bmp");
        WriteAll(p, file);
        const std::string name = c.name;
        // ImageMagick rejects these, or (OS/2 2.x) reads three-byte palette
        // entries where that header has four.
        if (name != "offset_past_end" && name != "offset_zero" && name != "palette_by_offset" &&
            name != "no_last_padding" && name != "os2v2_8")
            ExpectSameAsReference(p);
    }
}

TEST(BmpDecode, DeepFormsWithoutPalette) {
    struct Case {
        const char* name;
        Spec spec;
        std::vector<uint32_t> want;
    };
    std::vector<Case> cases;
    {
        Spec s;  // 16 bits, no masks: 5-5-5
        s.width = 2, s.height = 1, s.bpp = 16;
        s.pixels = {0x00, 0x7C, 0x1F, 0x00};  // red, blue
        cases.push_back({"rgb555", s, {0xFF0000, 0x0000FF}});
    }
    {
        Spec s;  // 16 bits, 5-6-5 masks after a 40-byte header
        s.width = 2, s.height = 1, s.bpp = 16, s.compression = 3;
        s.masks = {0xF800, 0x07E0, 0x001F};
        s.pixels = {0xE0, 0x07, 0x10, 0x84};  // green, mid grey
        cases.push_back({"bitfields565", s, {0x00FF00, 0x848284}});
    }
    {
        Spec s;  // 32 bits, no masks: the top byte is not alpha
        s.width = 2, s.height = 1, s.bpp = 32;
        s.pixels = {0x30, 0x20, 0x10, 0xFF, 0x01, 0x02, 0x03, 0x00};
        cases.push_back({"rgb32", s, {0x102030, 0x030201}});
    }
    {
        Spec s;  // 32 bits, V5 masks with alpha
        s.headerSize = 124, s.width = 2, s.height = 1, s.bpp = 32, s.compression = 3;
        s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
        s.pixels = {0x30, 0x20, 0x10, 0x80, 0x01, 0x02, 0x03, 0xFF};
        cases.push_back({"v5_alpha", s, {0x80102030, 0xFF030201}});
    }
    {
        Spec s;  // 32 bits, masks in an unusual order (blue high)
        s.width = 1, s.height = 1, s.bpp = 32, s.compression = 3;
        s.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
        s.pixels = {0x11, 0x22, 0x33, 0x00};
        cases.push_back({"swapped_masks", s, {0x112233}});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes file = Build(c.spec);
        EXPECT_EQ(Decoded(file), c.want);
        const fs::path p = Scratch() / (std::string(c.name) + ".bmp");
        WriteAll(p, file);
        ExpectSameAsReference(p, c.want[0] >> 24 != 0);
    }
}

// Run-length forms: runs, absolute runs of odd length, end of line, delta,
// end of bitmap. Pixels a delta skips stay index 0.
TEST(BmpDecode, RunLengthCodes) {
    struct Case {
        const char* name;
        uint32_t bpp, compression;
        int width, height;
        Bytes stream;
        std::vector<uint8_t> want;  // indices, top-down
    };
    const Case cases[] = {
        {"rle8_runs_eol",
         8, 1, 4, 2,
         {2, 5, 0, 3, 1, 2, 3, 0, 0, 0,  // bottom: 5 5 | absolute 1 2 3 (padded) | EOL
          4, 7, 0, 1},                   // top: 7 7 7 7, EOB
         {7, 7, 7, 7, 5, 5, 1, 2}},
        {"rle8_delta",
         8, 1, 4, 3,
         {1, 9, 0, 2, 2, 1, 1, 8, 0, 1},  // (0,0)=9, delta +2,+1 -> (3,1)=8
         {0, 0, 0, 0, 0, 0, 0, 8, 9, 0, 0, 0}},
        {"rle8_no_eob",
         8, 1, 2, 1,
         {2, 4},
         {4, 4}},
        {"rle8_clipped_run",
         8, 1, 2, 2,
         {5, 3, 0, 0, 1, 6, 0, 1},  // a run longer than the row is cut at the edge
         {6, 0, 3, 3}},
        {"rle4_runs",
         4, 2, 5, 1,
         {5, 0x12, 0, 1},
         {1, 2, 1, 2, 1}},
        {"rle4_absolute_odd",
         4, 2, 5, 2,
         {0, 3, 0x34, 0x50, 0, 0,  // absolute 3 4 5, padded to a word
          2, 0xAB, 0, 2, 1, 0, 1, 0xCC, 0, 1},
         {0xA, 0xB, 0, 0xC, 0, 3, 4, 5, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Spec s;
        s.width = c.width, s.height = c.height, s.bpp = c.bpp, s.compression = c.compression;
        s.palette = kPal;
        s.pixels = c.stream;
        const Bytes file = Build(s);
        kl::bmp::Image img;
        std::string error;
        ASSERT_TRUE(kl::bmp::Decode(file.data(), file.size(), img, &error)) << error;
        EXPECT_EQ(img.indices, c.want);
        ASSERT_EQ(img.pixels.size(), c.want.size());
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(img.pixels[i], kPal[c.want[i]]) << i;
    }
}

TEST(BmpDecode, CorruptFilesFailWithAReason) {
    Spec ok;
    ok.width = 3, ok.height = 2, ok.palette = kPal, ok.pixels = {1, 2, 3, 0, 4, 5, 6, 0};
    const Bytes good = Build(ok);
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    std::vector<Case> cases;
    cases.push_back({"empty", {}, "shorter"});
    cases.push_back({"signature", [&] { Bytes b = good; b[0] = 'X'; return b; }(), "expected \"BM\""});
    cases.push_back({"header_size", [&] { Bytes b = good; Put32(b, 14, 99); return b; }(), "info header size"});
    cases.push_back({"truncated_header", Bytes(good.begin(), good.begin() + 30), "runs past the end"});
    cases.push_back({"width_zero", [&] { Bytes b = good; Put32(b, 18, 0); return b; }(), "width"});
    cases.push_back({"width_negative", [&] { Bytes b = good; Put32(b, 18, 0xFFFFFFFF); return b; }(), "width"});
    cases.push_back({"height_huge", [&] { Bytes b = good; Put32(b, 22, 20000); return b; }(), "height"});
    cases.push_back({"depth", [&] { Bytes b = good; Put16(b, 28, 7); return b; }(), "bits per pixel"});
    cases.push_back({"rle8_at_4_bits", [&] { Bytes b = good; Put16(b, 28, 4); Put32(b, 30, 1); return b; }(), "RLE8"});
    cases.push_back({"jpeg", [&] { Bytes b = good; Put32(b, 30, 4); return b; }(), "JPEG"});
    cases.push_back({"truncated_pixels", Bytes(good.begin(), good.end() - 4), "pixel data"});
    cases.push_back({"claims_huge_uncompressed", [&] {
        Bytes b = good; Put32(b, 18, 16384); Put32(b, 22, 16384); return b; }(), "pixel data"});
    {
        Spec s;  // a hundred bytes claiming 16384x16384 in RLE
        s.width = 16384, s.height = 16384, s.compression = 1, s.palette.resize(2);
        s.pixels = Bytes(40, 0);
        cases.push_back({"claims_huge_rle", Build(s), "RLE picture"});
    }
    {
        Spec s;  // an absolute run that runs off the end
        s.width = 8, s.height = 1, s.compression = 1, s.palette = kPal;
        s.pixels = {0, 8, 1, 2};
        cases.push_back({"rle_absolute_short", Build(s), "absolute run"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kl::bmp::Image img;
        img.width = 99;
        std::string error;
        EXPECT_FALSE(kl::bmp::Decode(c.file.data(), c.file.size(), img, &error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(img.width, 0);
        EXPECT_TRUE(img.pixels.empty());
    }
}

// The folder of corrupt files beside the tests: each must fail cleanly.
TEST(BmpDecode, CorruptFolder) {
    const fs::path dir = fs::path(KL_SOURCE_DIR) / "tests/core/corrupt_bmp";
    int seen = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        SCOPED_TRACE(e.path().filename().string());
        const Bytes b = ReadAll(e.path());
        kl::bmp::Image img;
        std::string error;
        EXPECT_FALSE(kl::bmp::Decode(b.data(), b.size(), img, &error));
        EXPECT_FALSE(error.empty());
        ++seen;
    }
    EXPECT_GT(seen, 0);
}

TEST(BmpDecode, LoadResolvesWindowsPathsAndNamesTheFile) {
    const fs::path dir = Scratch() / "Pics";
    fs::create_directories(dir);
    Spec s;
    s.width = 1, s.height = 1, s.bpp = 24, s.pixels = {0x10, 0x20, 0x30, 0};
    WriteAll(dir / "One.BMP", Build(s));
    kl::bmp::Image img;
    std::string error;
    ASSERT_TRUE(kl::bmp::Load((Scratch() / "pics\\one.bmp").string(), img, &error)) << error;
    EXPECT_EQ(img.pixels, std::vector<uint32_t>{0x302010});
    EXPECT_FALSE(kl::bmp::Load((Scratch() / "pics\\missing.bmp").string(), img, &error));
    EXPECT_NE(error.find("missing.bmp"), std::string::npos) << error;
}

// Encoders round-trip through the decoder.
TEST(BmpEncode, RoundTrips) {
    const std::vector<uint32_t> px = {0x112233, 0x445566, 0x778899, 0xAABBCC, 0xDDEEFF, 0x000001};
    const Bytes b24 = kl::bmp::Encode24(3, 2, px.data());
    EXPECT_EQ(Decoded(b24), px);
    const std::vector<uint8_t> idx = {0, 1, 2, 3, 4, 5};
    const Bytes b8 = kl::bmp::Encode8(3, 2, idx.data(), kPal);
    EXPECT_EQ(Decoded(b8), std::vector<uint32_t>(kPal.begin(), kPal.begin() + 6));
}
