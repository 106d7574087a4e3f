// bmpconv IN OUT.bmp: reads any BMP the platform reads (every depth, RLE,
// bit fields, OS/2 and V4/V5 headers) and writes it as a plain 24-bit BMP.
// Exits 1 with a message naming the file and the reason when it cannot.
#include <cstdio>
#include <string>
#include <string_view>

#include "platform/core/bmp.h"
#include "platform/core/runtime.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bmpconv IN OUT.bmp\n");
        return 2;
    }
    kl::bmp::Image image;
    std::string error;
    if (!kl::bmp::Load(argv[1], image, &error)) {
        std::fprintf(stderr, "bmpconv: %s\n", error.c_str());
        return 1;
    }
    // Alpha, where the picture has any, is dropped: the output has none.
    for (uint32_t& p : image.pixels) p &= 0xFFFFFF;
    const std::vector<uint8_t> out = kl::bmp::Encode24(image.width, image.height, image.pixels.data());
    const auto path = kl::ResolvePathForWrite(argv[2]);
    if (!path || !kl::WriteFileAtomic(*path, std::string_view(reinterpret_cast<const char*>(out.data()), out.size()))) {
        std::fprintf(stderr, "bmpconv: %s: cannot be written\n", argv[2]);
        return 1;
    }
    return 0;
}
