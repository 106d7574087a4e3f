// The map picture "map\map.bmp": the site seen from above, drawn from the
// site's own geometry on a white background (white is the overlay's colour
// key, so only the buildings, walls, paths, water and trees show).
//
// The picture is square. Its columns run along the site's z range and its
// rows along the x range, exactly as the statistics overlay maps a world
// point (x, z) to the picture: column = (z - zMin) / (zMax - zMin) * size,
// row = (x - xMin) / (xMax - xMin) * size.
#pragma once

#include <cstdint>
#include <vector>

#include "site.h"

namespace site {

constexpr uint32_t kMapBackground = 0xFFFFFF;

// A size x size picture, 0x00RRGGBB top-down rows.
std::vector<uint32_t> DrawMap(const Site& s, int size);

// The same view without the overlay's distortion, for the documentation:
// x down, z across, `scale` pixels per 10 file units.
std::vector<uint32_t> DrawTopView(const Site& s, float scale, int& width, int& height);

}  // namespace site
