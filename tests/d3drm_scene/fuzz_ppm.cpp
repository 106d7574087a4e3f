// PPM decoding of hostile bytes: it either fails with a reason or yields a
// picture whose texel count matches its size.
#include <cstdint>
#include <cstdlib>

#include "platform/d3drm/scene/ppm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    std::string error;
    if (kl::d3drm::DecodePpm(data, size, w, h, px, &error)) {
        if (w <= 0 || h <= 0 || px.size() != size_t(w) * size_t(h)) std::abort();
        for (uint32_t p : px)
            if (p > 0xFFFFFF) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
