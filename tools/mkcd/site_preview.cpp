// site_preview: pictures of the site as the walkthrough's renderer draws it,
// without the walkthrough, for checking a change to the site by eye.
//
//   site_preview <dodirozi> <out.bmp> <x> <z> <yaw degrees> [pitch degrees]
//
// One 640 x 480 frame from the eye of a visitor standing at (x, z) (file
// units; yaw 0 looks along +x, 90 along +z); see site_render.h.
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "platform/core/bmp.h"
#include "site_render.h"

int main(int argc, char** argv) {
    if (argc < 6) {
        std::fprintf(stderr, "usage: site_preview <dodirozi> <out.bmp> <x> <z> <yaw degrees> [pitch degrees]\n");
        return 2;
    }
    const Site s = BuildSite({});
    SiteView view;
    view.x = std::strtof(argv[3], nullptr);
    view.z = std::strtof(argv[4], nullptr);
    view.yawDegrees = std::strtof(argv[5], nullptr);
    view.pitchDegrees = argc > 6 ? std::strtof(argv[6], nullptr) : 0;
    constexpr int kW = 640, kH = 480;
    std::vector<uint32_t> rgb;
    if (!RenderSite(s, argv[1], view, kW, kH, rgb)) return 1;
    const std::vector<uint8_t> bmp = kl::bmp::Encode24(kW, kH, rgb.data());
    std::ofstream out(argv[2], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    return out ? 0 : 1;
}
