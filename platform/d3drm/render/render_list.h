// The render list: the one boundary between building a frame (traversal,
// transforms, lighting, clipping: the pipeline) and drawing it (the
// rasteriser). Everything here is already in screen space and lit; the
// rasteriser knows nothing of frames, meshes or lights.
//
// Triangles are drawn in list order within every pixel, so sort orders and
// transparency decided by the pipeline survive the parallel rasteriser.
#pragma once

#include <cstdint>
#include <vector>

namespace kl::d3drm {

// A texture as the rasteriser samples it: premultiplied 0xAARRGGBB texels,
// top-down rows; a transparent texel is 0 (alpha 0). Owned by the pipeline's
// texture cache and alive for as long as a list that names it is drawn.
struct RasterTexture {
    int width = 0, height = 0;
    std::vector<uint32_t> texels;
    bool hasTransparent = false;  // some texel has alpha 0
};

struct RasterVertex {
    float x, y;   // pixels in the target, pixel centres at +0.5
    float invW;   // 1 / camera-space depth (> 0)
    float u, v;   // texture coordinates, 1.0 = one texture width / height
    float r, g, b, a;  // lit colour, 0..1; modulates the texture
    float fog;    // 1 = no fog, 0 = fully the fog colour
};

struct RasterState {
    const RasterTexture* texture = nullptr;
    bool bilinear = false;
    bool zTest = true;
    bool zWrite = true;
    bool blend = false;   // alpha blending with what lies behind
    bool fog = false;
    uint32_t fogColor = 0;  // 0x00RRGGBB
};

struct RasterTriangle {
    uint32_t v[3];
    uint32_t state;
};

struct RenderList {
    std::vector<RasterVertex> vertices;
    std::vector<RasterTriangle> triangles;
    std::vector<RasterState> states;
    // Pixels outside [clipLeft, clipRight) x [clipTop, clipBottom) are never written.
    int clipLeft = 0, clipTop = 0, clipRight = 0, clipBottom = 0;

    void Clear() {
        vertices.clear();
        triangles.clear();
        states.clear();
    }
    uint32_t AddState(const RasterState& s) {
        states.push_back(s);
        return static_cast<uint32_t>(states.size() - 1);
    }
};

}  // namespace kl::d3drm
