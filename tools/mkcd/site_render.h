// Rendering the site through the platform's retained mode and software
// renderer, as the walkthrough draws it: used by site_preview and the tests.
//
// The site is taken as built in memory; its textures are read from a CD
// folder mkcd wrote. A view is the eye of a visitor standing on the ground
// at (x, z) in file units (yaw 0 looks along +x, 90 along +z), rendered in
// the walkthrough's three passes: the scene with the sky and land left out
// (back plane 105, the directional light on), the sky (back plane 5000,
// full ambient light), then the land (back plane 105), with black fog from
// 20 to 100 on the scene and the land.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

#include "site.h"

struct SiteView {
    float x = 0, z = 0;
    float yawDegrees = 0, pitchDegrees = 0;
};

// Fills `rgb` (0x00RRGGBB, top-down rows) with width x height pixels.
// False when the renderer cannot be set up.
bool RenderSite(const Site& s, const std::filesystem::path& textures, const SiteView& view, int width, int height,
                std::vector<uint32_t>& rgb);
