// The launcher's text pages on the demo CD: laying out a page of the
// longest text (target under 2 ms), and page turns, whose frames are counted
// on the virtual clock, where each frame of the slide moves it 2 pixels
// (frames_per_second: target at least 60).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>

#include "CTextPagesDialog.h"
#include "platform/core/runtime.h"
#include "resource.h"

namespace fs = std::filesystem;

namespace {

const fs::path kData = fs::path(KL_BINARY_DIR) / "cd" / "KLData";

// The reader open on the longest text of the Vietnamese pages.
struct Reader {
    CTextPagesDialog pages;
    std::string longest;
    bool Open() {
        if (!fs::exists(kData / "klfont.fon")) return false;
        setenv("KL_DISPLAY", "headless", 1);
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        RegisterLauncherResources();
        AddFontResource((kData / "klfont.fon").string().c_str());
        fs::current_path(kData / "TimhieuV");
        uintmax_t size = 0;
        for (const char* f : {"Lichsu.txt", "Kientruc.txt", "Hoctap.txt"})
            if (fs::file_size(f) > size) size = fs::file_size(f), longest = f;
        if (!pages.Create(IDD_TEXTPAGES)) return false;
        pages.ReadText(longest.c_str());
        return true;
    }
};

void BM_LayOutAPage(benchmark::State& state) {
    Reader r;
    if (!r.Open()) return state.SkipWithError("no demo CD: build the target cd");
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP mask = CreateBitmap(800, 600, 1, 1, nullptr);
    SelectObject(dc, mask);
    HFONT font = CreateFont(16, 4, 0, 0, 100, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                            CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, "Glancer");
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    for (auto _ : state) r.pages.DrawPage(dc, 140, 100, 620, 400, false);
    DeleteDC(dc);
    DeleteObject(mask);
    DeleteObject(font);
}
BENCHMARK(BM_LayOutAPage)->Unit(benchmark::kMicrosecond);

void BM_TurnAPageAndBack(benchmark::State& state) {
    Reader r;
    if (!r.Open()) return state.SkipWithError("no demo CD: build the target cd");
    r.pages.ShowNextPage();
    if (r.pages.CurrentPage() != 1) return state.SkipWithError("the longest text has one page only");
    r.pages.ShowPreviousPage();
    for (auto _ : state) {
        r.pages.ShowNextPage();
        r.pages.ShowPreviousPage();
    }
    // Each slide covers the 660 pixels from the page's left edge to the
    // screen's right edge, 2 pixels a frame.
    state.counters["frames_per_second"] = benchmark::Counter(2 * 330.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_TurnAPageAndBack)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
