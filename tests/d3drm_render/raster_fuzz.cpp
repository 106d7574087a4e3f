// Fuzz target: arbitrary bytes as a render list (vertices with any float
// values, triangles with any indices and states, textures of any small
// size) drawn into small targets of every depth. Nothing may crash or write
// outside the targets (run under the address sanitizer).
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/d3drm/render/raster/rasterizer.h"

namespace {

// Hands out the input front to back as typed values. Once the bytes run out, Get keeps returning
// zeros, so an input of any length, even an empty one, still builds a complete scene.
struct Reader {
    const uint8_t* p;
    size_t n;
    template <class T>
    T Get() {
        T v{};
        // With 2 bytes left, a uint32_t takes those two and its other bytes stay zero.
        size_t k = std::min(sizeof(T), n);
        if (k) std::memcpy(&v, p, k);
        p += k, n -= k;
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kl::d3drm;
    Reader in{data, size};
    // Each side is 1 to 80, never zero. The order of the reads defines the input layout, so moving
    // one changes what a saved input means.
    const int w = 1 + in.Get<uint8_t>() % 80, h = 1 + in.Get<uint8_t>() % 80;
    const int depths[] = {8, 15, 16, 24, 32};
    kl::gdi::PixelTarget color;
    color.format.bitsPerPixel = depths[in.Get<uint8_t>() % 5];
    if (color.format.bitsPerPixel == 16) color.format.rMask = 0xF800, color.format.gMask = 0x7E0, color.format.bMask = 0x1F;
    if (color.format.bitsPerPixel == 15) color.format.rMask = 0x7C00, color.format.gMask = 0x3E0, color.format.bMask = 0x1F;
    uint32_t palette[16];
    for (int i = 0; i < 16; ++i) palette[i] = uint32_t(i) * 0x111111u;
    if (color.format.bitsPerPixel == 8) color.palette = palette, color.paletteSize = 16;
    color.width = w, color.height = h, color.pitch = w * color.format.BytesPerPixel();
    // Sized to the exact picture with no slack, so a write past the last row leaves the allocation
    // and the address sanitizer reports it.
    std::vector<uint8_t> bits(size_t(color.pitch) * h);
    color.bits = bits.data();
    std::vector<uint16_t> z(size_t(w) * h, 0xFFFF);
    kl::gdi::PixelTarget depth;
    depth.bits = reinterpret_cast<uint8_t*>(z.data());
    depth.width = w, depth.height = h, depth.pitch = w * 2, depth.format.bitsPerPixel = 16;

    RasterTexture tex;
    tex.width = 1 + in.Get<uint8_t>() % 17, tex.height = 1 + in.Get<uint8_t>() % 17;
    for (int i = 0; i < tex.width * tex.height; ++i) tex.texels.push_back(in.Get<uint8_t>() & 1 ? 0 : 0xFF808080u);

    RenderList list;
    // The signed reads give -128 to 127 and the unsigned ones 0 to 255, so the clip rectangle can
    // reach outside the target or be inverted.
    list.clipLeft = in.Get<int8_t>(), list.clipTop = in.Get<int8_t>();
    list.clipRight = in.Get<uint8_t>(), list.clipBottom = in.Get<uint8_t>();
    int states = 1 + in.Get<uint8_t>() % 4;
    for (int i = 0; i < states; ++i) {
        uint8_t f = in.Get<uint8_t>();
        RasterState s;
        s.texture = f & 1 ? &tex : nullptr;
        s.bilinear = f & 2, s.blend = f & 4, s.fog = f & 8, s.zTest = f & 16, s.zWrite = f & 32;
        s.fogColor = in.Get<uint32_t>();
        list.AddState(s);
    }
    int vertices = in.Get<uint8_t>() % 64;
    // Vertices are raw bytes, so NaN, infinities and huge values all occur.
    for (int i = 0; i < vertices; ++i) list.vertices.push_back(in.Get<RasterVertex>());
    // Only whole triangles are read, which also ends the loop, as Get would go on yielding zeros
    // for ever.
    while (in.n >= sizeof(RasterTriangle)) {
        RasterTriangle t = in.Get<RasterTriangle>();
        // Mostly valid indices, so that triangles reach the pixels.
        if (vertices && !(t.state & 0x80000000u))
            for (uint32_t& v : t.v) v %= uint32_t(vertices);
        // Reduced only after its top bit has decided whether the vertex indices stay raw. The
        // result runs from 0 to states inclusive.
        t.state %= uint32_t(states + 1);
        list.triangles.push_back(t);
    }
    RasterTargets targets;
    targets.color = &color;
    targets.depth = &depth;
    // Taken from the parity of the input length, so it uses up no input byte.
    targets.dither = size & 1;
    Rasterize(list, targets);
    return 0;
}
