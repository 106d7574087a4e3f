// Fuzz target: any bytes through the BMP decoder. A decode that succeeds must
// describe a picture whose buffers match its size.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/core/bmp.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kl::bmp::Image img;
    std::string error;
    if (kl::bmp::Decode(data, size, img, &error)) {
        const size_t n = size_t(img.width) * size_t(img.height);
        if (img.pixels.size() != n) std::abort();
        if (img.bitsPerPixel <= 8 && img.indices.size() != n) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    return 0;
}
