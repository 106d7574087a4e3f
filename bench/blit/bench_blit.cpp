// 640x480 at 16 and 32 bits: BlendMasked of the whole screen, a
// colour-keyed BltFast of the same size, and memcpy of the destination's
// bytes, in one run so the rates compare directly. Targets: the blend at
// least a quarter of the memcpy rate, the keyed blit at least half.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "Mfc/BlendMasked.h"
#include "platform/ddraw/ddraw.h"

namespace {

constexpr int kW = 640, kH = 480;

IDirectDrawSurface* Make(IDirectDraw* dd, int bits) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    d.dwWidth = kW;
    d.dwHeight = kH;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    d.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    d.ddpfPixelFormat.dwFlags = DDPF_RGB | (bits == 8 ? DDPF_PALETTEINDEXED8 : 0);
    d.ddpfPixelFormat.dwRGBBitCount = DWORD(bits);
    IDirectDrawSurface* s = nullptr;
    dd->CreateSurface(&d, &s, nullptr);
    return s;
}

// Random content; a third of the source pixels are the key, in runs, like
// the transparent surroundings of a cursor or a button face.
void Scribble(IDirectDrawSurface* s, uint32_t seed, uint32_t key) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof(d);
    s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr);
    std::mt19937 rng(seed);
    int bpp = int(d.ddpfPixelFormat.dwRGBBitCount / 8);
    for (int y = 0; y < kH; ++y) {
        auto* row = static_cast<uint8_t*>(d.lpSurface) + ptrdiff_t(y) * d.lPitch;
        for (int x = 0; x < kW; ++x) {
            uint32_t v = ((x / 16 + y / 16) % 3 == 0) ? key : rng();
            std::memcpy(row + x * bpp, &v, size_t(bpp));
        }
    }
    s->Unlock(nullptr);
}

struct Fixture {
    explicit Fixture(int bits) {
        DirectDrawCreate(nullptr, &dd, nullptr);
        src = Make(dd, bits);
        dst = Make(dd, bits);
        mask = Make(dd, 8);
        Scribble(src, 1, kKey);
        Scribble(dst, 2, 0);
        Scribble(mask, 3, 0);
        DDCOLORKEY key{kKey, kKey};
        src->SetColorKey(DDCKEY_SRCBLT, &key);
    }
    ~Fixture() {
        mask->Release();
        dst->Release();
        src->Release();
        dd->Release();
    }
    static constexpr uint32_t kKey = 0xF81F;
    IDirectDraw* dd = nullptr;
    IDirectDrawSurface *src = nullptr, *dst = nullptr, *mask = nullptr;
};

void SetRate(benchmark::State& state, int bits) {
    state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * (bits / 8));
}

void BM_BlendMasked(benchmark::State& state) {
    int bits = int(state.range(0));
    Fixture f(bits);
    RECT r{0, 0, kW, kH};
    for (auto _ : state) {
        BlendMasked(f.dst, f.src, f.mask, 0, 0, r, WORD(bits));
        benchmark::ClobberMemory();
    }
    SetRate(state, bits);
}

void BM_BltFastKeyed(benchmark::State& state) {
    int bits = int(state.range(0));
    Fixture f(bits);
    for (auto _ : state) {
        f.dst->BltFast(0, 0, f.src, nullptr, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
        benchmark::ClobberMemory();
    }
    SetRate(state, bits);
}

void BM_Memcpy(benchmark::State& state) {
    int bits = int(state.range(0));
    size_t bytes = size_t(kW) * kH * size_t(bits / 8);
    std::vector<uint8_t> a(bytes, 1), b(bytes, 2);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), bytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    SetRate(state, bits);
}

}  // namespace

BENCHMARK(BM_Memcpy)->Arg(16)->Arg(32);
BENCHMARK(BM_BltFastKeyed)->Arg(16)->Arg(32);
BENCHMARK(BM_BlendMasked)->Arg(16)->Arg(32);

BENCHMARK_MAIN();
