// The cost of kl::display::Show (conversion into the kept frame, headless,
// so no device time is counted) for every layout at 640x480 and 800x600.
// A frame must cost well under a millisecond so that presenting never
// limits the frame rate.
#include <benchmark/benchmark.h>

#include <numeric>
#include <vector>

#include "platform/backend/display.h"

namespace {

void Show(benchmark::State& state) {
    const int w = int(state.range(0)), h = int(state.range(1)), bits = int(state.range(2));
    kl::display::SetMode(w, h, bits);
    const int bpp = bits == 15 ? 2 : bits / 8;
    const int pitch = w * bpp;
    std::vector<uint8_t> pixels(size_t(pitch) * size_t(h));
    std::iota(pixels.begin(), pixels.end(), uint8_t{0});
    static uint32_t palette[256];
    for (uint32_t i = 0; i < 256; ++i) palette[i] = i * 0x010203u;
    kl::display::PixelLayout layout;
    layout.bitsPerPixel = bits;
    if (bits == 16) layout = {16, 0xF800, 0x07E0, 0x001F, nullptr};
    if (bits == 15) layout = {15, 0x7C00, 0x03E0, 0x001F, nullptr};
    if (bits == 8) layout = {8, 0, 0, 0, palette};
    const kl::display::FrameView frame{pixels.data(), w, h, pitch, layout};
    for (auto _ : state) {
        kl::display::Show(frame);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * w * h);
}

}  // namespace

BENCHMARK(Show)
    ->ArgNames({"w", "h", "bits"})
    ->Args({640, 480, 8})
    ->Args({640, 480, 15})
    ->Args({640, 480, 16})
    ->Args({640, 480, 24})
    ->Args({640, 480, 32})
    ->Args({800, 600, 16})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
