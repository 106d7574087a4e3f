// The software rasteriser: draws a render list into a pixel target and a
// 16-bit z-buffer.
//
// The screen is cut into 64 x 64 tiles. Triangles are set up and binned to
// the tiles they touch in parallel chunks (list order kept), then every tile
// is drawn by one worker: half-space edge functions in 1/16-pixel fixed
// point with a consistent fill rule (shared edges are drawn once), early z,
// perspective-correct texture coordinates, colour and fog, nearest or
// bilinear sampling, colour-key transparency, alpha blending, linear fog.
// A tile is drawn into a 32-bit buffer and written back in the target's
// format (ordered dither into 15/16-bit targets when asked), touching only
// the pixels some triangle covered.
//
// Depth values are a function of the camera-space depth alone (not of the
// front and back distances), so passes with different clipping distances
// share one z-buffer correctly; 0xFFFF is farthest. See DepthCode.
#pragma once

#include <cstdint>

#include "platform/d3drm/render/render_list.h"
#include "platform/gdi/pixels_shared.h"

namespace kl::d3drm {

struct RasterTargets {
    const kl::gdi::PixelTarget* color = nullptr;
    const kl::gdi::PixelTarget* depth = nullptr;  // 16-bit; null or no bits: no z-buffer
    bool dither = false;
};

struct RasterStats {
    uint64_t trianglesIn = 0;     // triangles in the list
    uint64_t trianglesDrawn = 0;  // those that survived set-up (area, bounds, finite)
};

// The 16-bit depth of a point at camera-space 1/depth `invW`: monotonic in
// depth, about 1/2000 of the depth apart per step from 0.004 to 16 million.
uint16_t DepthCode(float invW);

// Draws every triangle of `list`. Bad vertices (non-finite, w <= 0) drop
// their triangle; nothing is written outside the list's clip rectangle
// intersected with the targets.
RasterStats Rasterize(const RenderList& list, const RasterTargets& targets);

// Internal: which compiled pixel loops draw. Auto (the default) takes the
// AVX2 ones where the CPU has AVX2, else the baseline ones; both give the
// same bytes. Only tests (comparing the two) and measurements set it.
namespace raster_internal {
enum class Path { Auto, Baseline, Avx2 };
bool Available(Path path);
void Use(Path path);
}  // namespace raster_internal

// Fills a rectangle of the colour target with 0x00RRGGBB and/or of the depth
// target with `depth`, clipped to the targets.
void FillColor(const kl::gdi::PixelTarget& target, int left, int top, int right, int bottom, uint32_t rgb);
void FillDepth(const kl::gdi::PixelTarget& target, int left, int top, int right, int bottom, uint16_t depth);

// Packs 0x00RRGGBB into a target's pixel value (nearest palette entry for
// indexed formats) and back.
uint32_t PackColor(const kl::gdi::PixelFormat& format, const uint32_t* palette, int paletteSize, uint32_t rgb);
uint32_t UnpackColor(const kl::gdi::PixelFormat& format, const uint32_t* palette, int paletteSize, uint32_t value);

}  // namespace kl::d3drm
