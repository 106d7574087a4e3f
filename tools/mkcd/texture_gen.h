// Procedural textures of the site: brick, roof tiles, stone, wood, plaster,
// paving, grass, water, foliage on a transparent (black) background, the
// sky, lacquer, gilding, dark door boards, the fields outside, the distant
// country round the horizon and the steles' inscriptions. Every picture is
// a power of two on each side (64 to 256) and comes out the same on every
// run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace site {

// The darkest a channel of anything the site shows may be (0 to 1): black
// is the transparent colour of impostors, and a texel this dark still stays
// off black when lit by the ambient light alone and written to a 16-bit
// display.
constexpr float kDarkest = 0.11f;

// The row of Sky.bmp (128 rows, zenith at row 0) that the dome's horizon
// maps to; the rows below belong to its skirt.
constexpr float kSkyHorizonRow = 109.0f;

struct Picture {
    std::string file;               // "Brick.bmp"
    int width = 0, height = 0;
    bool transparent = false;       // black (0) marks the see-through texels
    std::vector<uint32_t> pixels;   // 0x00RRGGBB, top-down rows
};

// All the textures the site's materials name, in a fixed order.
std::vector<Picture> MakeTextures();

}  // namespace site
