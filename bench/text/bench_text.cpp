// Text and stretching as the interface uses them: TextOut of a 2,000-
// character page in a raster font (target: well under 1 ms), DrawText of
// the same page word-wrapped, and HALFTONE StretchBlt of a 640x480 picture
// (scaled to 800x600, and 1:1) into 16-bit targets.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"
#include "tests/gdi/fnt_builder.h"

namespace {

// A bitmap in memory with a device context that draws into it. target.bits points into memory, so
// the vector must not be resized once the constructor has run.
struct Target {
    std::vector<uint8_t> memory;
    kl::gdi::PixelTarget target;
    HDC dc = nullptr;
    Target(int w, int h, int bits) {
        target.width = w;
        target.height = h;
        target.format.bitsPerPixel = bits;
        // Five bits red, six green, five blue. Other depths keep the format's default masks.
        if (bits == 16) target.format.rMask = 0xF800, target.format.gMask = 0x7E0, target.format.bMask = 0x1F;
        // Rows follow each other without padding: 640 pixels at 16 bits give 1280 bytes.
        target.pitch = w * target.format.BytesPerPixel();
        memory.assign(size_t(target.pitch) * h, 0);
        target.bits = memory.data();
        dc = kl::gdi::CreateTargetDC(target);
    }
    // The context is deleted here, before the members, and with them the pixels it draws into, are
    // destroyed.
    ~Target() { DeleteDC(dc); }
};

// A 16-pixel raster font with glyphs of 5 to 8 pixels and real strokes.
HFONT PageFont() {
    // The static initialiser runs once, so the benchmarks share one font and its cost stays
    // outside their timed loops.
    static HFONT font = [] {
        fnt::Font f;
        f.face = "BenchFace";
        f.height = 16;
        f.ascent = 13;
        f.firstChar = 32;
        for (int c = 32; c < 256; ++c) {
            fnt::Glyph g;
            // The width follows from the character code: 'A' is 65, 65 % 4 is 1, so it is 6 pixels
            // wide.
            g.width = 5 + c % 4;
            for (int y = 0; y < 16; ++y) {
                std::string row(size_t(g.width), '.');
                // Stopping one short leaves the last column blank as the gap between letters. Ink
                // falls only in rows 3 to 13.
                for (int x = 0; x < g.width - 1; ++x)
                    if ((x * 7 + y * 3 + c) % 5 < 2 && y > 2 && y < 14) row[size_t(x)] = '#';
                g.rows.push_back(row);
            }
            f.glyphs.push_back(g);
        }
        // The process id keeps two runs at the same time from writing the same file.
        const auto path = std::filesystem::temp_directory_path() / ("kl_bench_font_" + std::to_string(getpid()) + ".fnt");
        const auto bytes = fnt::BuildFnt(f);
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before AddFontResource reads the file.
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        AddFontResource(path.c_str());
        std::filesystem::remove(path);
        // The font is found by face name, which must match f.face above. The height matches too,
        // so the glyphs need no scaling.
        return CreateFont(16, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, "BenchFace");
    }();
    return font;
}

// Repeats eight words up to exactly 2,000 bytes, cutting the last word if needed. The escaped
// bytes are above 127, which is why the font's glyphs run to 255.
std::string Page() {
    std::string page;
    const char* words[] = {"Van", "Mieu", "\xE1\xB5", "pagoda", "stele", "courtyard", "\xAE\xCC", "gate"};
    for (int i = 0; page.size() < 2000; ++i) {
        page += words[i % 8];
        page += ' ';
    }
    page.resize(2000);
    return page;
}

void BM_TextOutPage(benchmark::State& state) {
    Target t(640, 480, 16);
    SelectObject(t.dc, PageFont());
    SetTextColor(t.dc, RGB(255, 255, 255));
    SetBkMode(t.dc, TRANSPARENT);
    const std::string page = Page();
    // Twenty lines of a hundred characters: the whole page, visible.
    for (auto _ : state) {
        // Twenty lines of 100 bytes use up the page exactly, and at 16 pixels each they take 320
        // of the 480 rows.
        for (int line = 0; line < 20; ++line) TextOut(t.dc, 0, line * 16, page.data() + line * 100, 100);
        // Makes the compiler treat the pixels as read, so the drawing cannot be dropped as unused.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_TextOutPage)->Unit(benchmark::kMicrosecond);

// The same page as one TextOut on a target wide enough to show all of it.
void BM_TextOutOneCall(benchmark::State& state) {
    // Glyphs are at most 8 pixels wide, so 2,000 of them need at most 16,000 of these 16,384
    // pixels.
    Target t(16384, 16, 16);
    SelectObject(t.dc, PageFont());
    SetTextColor(t.dc, RGB(255, 255, 255));
    SetBkMode(t.dc, TRANSPARENT);
    const std::string page = Page();
    for (auto _ : state) {
        TextOut(t.dc, 0, 0, page.data(), int(page.size()));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_TextOutOneCall)->Unit(benchmark::kMicrosecond);

void BM_DrawTextWrappedPage(benchmark::State& state) {
    Target t(640, 480, 16);
    SelectObject(t.dc, PageFont());
    SetTextColor(t.dc, RGB(255, 255, 255));
    SetBkMode(t.dc, TRANSPARENT);
    const std::string page = Page();
    for (auto _ : state) {
        // DrawText takes the rectangle by pointer and may change it, so every pass starts from a
        // new one.
        RECT r{20, 20, 620, 460};
        DrawText(t.dc, page.data(), int(page.size()), &r, DT_WORDBREAK);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_DrawTextWrappedPage)->Unit(benchmark::kMicrosecond);

void BM_HalftoneStretch(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1));
    Target src(640, 480, 16);
    // Fills the source with bytes that change from one to the next, so the filter has differing
    // pixels to blend. Values wrap at 256: byte 9 is 279, stored as 23.
    for (size_t i = 0; i < src.memory.size(); ++i) src.memory[i] = uint8_t(i * 31 + (i >> 9));
    Target dst(w, h, 16);
    // The stretch mode is a property of the destination context, so it is set on dst and not on
    // src.
    SetStretchBltMode(dst.dc, HALFTONE);
    for (auto _ : state) {
        StretchBlt(dst.dc, 0, 0, w, h, src.dc, 0, 0, 640, 480, SRCCOPY);
        benchmark::ClobberMemory();
    }
    // Items are destination pixels, 480,000 for 800x600, which makes the rates of the three sizes
    // comparable.
    state.SetItemsProcessed(state.iterations() * int64_t(w) * h);
}
// The three sizes cover enlarging, shrinking and a copy at equal size.
BENCHMARK(BM_HalftoneStretch)->Args({800, 600})->Args({512, 384})->Args({640, 480})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
