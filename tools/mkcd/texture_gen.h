// Procedural textures of the site: brick, roof tiles, stone, wood, plaster,
// paving, grass, water, foliage on a transparent (black) background, the
// sky, and the steles' inscriptions. Every picture is a power of two on each
// side (64 to 256) and comes out the same on every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace site {

struct Picture {
    std::string file;               // "Brick.bmp"
    int width = 0, height = 0;
    bool transparent = false;       // black (0) marks the see-through texels
    std::vector<uint32_t> pixels;   // 0x00RRGGBB, top-down rows
};

// All the textures the site's materials name, in a fixed order.
std::vector<Picture> MakeTextures();

}  // namespace site
