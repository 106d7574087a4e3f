// Rasteriser throughput on fixed render lists: a field of small lit,
// textured and fogged triangles at several sizes, drawn at 640x480 to
// 1024x768 with one thread and with all of them, through the baseline
// pixel loops (simd:0) and the ones the machine picks (simd:1, AVX2 where
// it has it).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "platform/d3drm/render/raster/rasterizer.h"
#include "platform/d3drm/render/raster/thread_pool.h"

namespace kl::d3drm {
namespace {

// A 16-bit 565 colour buffer and a 16-bit depth buffer of the same size. The two PixelTargets hold
// raw pointers into the vectors, so these must not be resized, and a copied Target would still
// point at the first one's pixels.
struct Target {
    std::vector<uint16_t> color, z;
    kl::gdi::PixelTarget c, d;
    Target(int w, int h) : color(size_t(w) * h), z(size_t(w) * h, 0xFFFF) {
        c.bits = reinterpret_cast<uint8_t*>(color.data());
        c.width = w, c.height = h, c.pitch = w * 2;
        c.format.bitsPerPixel = 16, c.format.rMask = 0xF800, c.format.gMask = 0x07E0, c.format.bMask = 0x1F;
        d = c;
        d.bits = reinterpret_cast<uint8_t*>(z.data());
        // Size and pitch carry over from the colour target, but its channel masks must not.
        d.format = {};
        d.format.bitsPerPixel = 16;
    }
};

RasterTexture MakeTexture(int size) {
    RasterTexture t;
    t.width = t.height = size;
    // Squares of 8 texels: (0,0) sums to 0 and gets 0xFF406080, (8,0) sums to 1 and gets
    // 0xFFC08040.
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) t.texels.push_back(((x / 8 + y / 8) & 1) ? 0xFFC08040u : 0xFF406080u);
    return t;
}

// Triangles of about `area` pixels spread over the screen, depth 2..50,
// `textured` of them textured.
RenderList MakeList(int w, int h, int count, float area, const RasterTexture* tex, bool bilinear, bool fog) {
    // The fixed seed gives rows that differ only in threads or simd the same triangles.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<float> ux(0, float(w)), uy(0, float(h)), uz(2, 50), ua(0, 6.283f);
    RenderList l;
    l.clipRight = w, l.clipBottom = h;
    RasterState flat, textured;
    flat.fog = textured.fog = fog;
    flat.fogColor = textured.fogColor = 0x808080;
    // Only the pointer is kept, so the texture must outlive the list.
    textured.texture = tex;
    textured.bilinear = bilinear;
    uint32_t sFlat = l.AddState(flat), sTex = l.AddState(textured);
    // An equilateral triangle with corners at distance r from its centre covers about 1.3 r². At
    // 640x480 with 5000 triangles the area is 184.3 and r about 11.9.
    float r = std::sqrt(area / 1.3f);
    for (int i = 0; i < count; ++i) {
        float cx = ux(rng), cy = uy(rng), z = uz(rng), a = ua(rng);
        uint32_t base = uint32_t(l.vertices.size());
        for (int k = 0; k < 3; ++k) {
            float ang = a + k * 2.094f;
            // Corners lie a third of a turn apart, each 0.3 deeper than the last, with depth
            // stored as its reciprocal.
            RasterVertex v{cx + r * std::cos(ang), cy + r * std::sin(ang), 1.0f / (z + k * 0.3f),
                           float(k == 1), float(k == 2), 0.8f, 0.7f, 0.6f, 1.0f, 1.0f - z / 60.0f};
            l.vertices.push_back(v);
        }
        l.triangles.push_back({{base, base + 1, base + 2}, (i & 1) ? sTex : sFlat});
    }
    return l;
}

void BM_Raster(benchmark::State& state) {
    const int w = int(state.range(0)), h = w * 3 / 4;
    const int count = int(state.range(1));
    const bool bilinear = state.range(2) != 0;
    const int threads = int(state.range(3));
    raster_internal::Use(state.range(4) ? raster_internal::Path::Auto : raster_internal::Path::Baseline);
    // Every list covers the screen about three times over.
    float area = 3.0f * w * h / count;
    RasterTexture tex = MakeTexture(64);
    RenderList list = MakeList(w, h, count, area, &tex, bilinear, true);
    Target t(w, h);
    RasterTargets targets;
    targets.color = &t.c;
    targets.depth = &t.d;
    targets.dither = true;
    ThreadPool::Get().SetLimit(threads);
    uint64_t drawn = 0;
    for (auto _ : state) {
        // Resets the depths the previous pass left; this fill is part of the measured time.
        std::fill(t.z.begin(), t.z.end(), 0xFFFF);
        drawn += Rasterize(list, targets).trianglesDrawn;
    }
    // Both settings outlive the row, so they are put back for the next one.
    ThreadPool::Get().SetLimit(0);
    raster_internal::Use(raster_internal::Path::Auto);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["tris/s"] = benchmark::Counter(double(drawn), benchmark::Counter::kIsRate);
    // A nominal figure from the threefold cover, 921600 per pass at 640x480, not a count of pixels
    // written.
    state.counters["pixels/s"] =
        benchmark::Counter(double(state.iterations()) * 3.0 * w * h, benchmark::Counter::kIsRate);
}

void Args(benchmark::internal::Benchmark* b) {
    int all = ThreadPool::Get().Workers();
    for (int w : {640, 800, 1024})
        for (int count : {5000, 50000, 200000})
            for (int threads : {1, all})
                for (int simd : {0, 1}) b->Args({w, count, 1, threads, simd});
    // Wall time, since the main thread's CPU time would miss work done on the pool's threads.
    b->Unit(benchmark::kMillisecond)->UseRealTime();
}
// The names follow the order of the values in Args, which BM_Raster reads by index.
BENCHMARK(BM_Raster)->Apply(Args)->ArgNames({"width", "tris", "bilinear", "threads", "simd"});

}  // namespace
}  // namespace kl::d3drm
BENCHMARK_MAIN();
