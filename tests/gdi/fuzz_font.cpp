// Fuzz target: any bytes as a .fon / .fnt file image. A font that loads must
// have metrics a DC can draw with.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/gdi/font_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string error;
    const auto faces = kl::gdi::LoadFontFile(data, size, error);
    if (faces.empty() && error.empty()) std::abort();
    for (const auto& f : faces) {
        if (f->height <= 0 || f->ascent > f->height) std::abort();
        for (const auto& g : f->glyphs)
            for (const auto& run : g.runs)
                if (run.y < 0 || run.y >= f->height || run.x0 >= run.x1) std::abort();
    }
    return 0;
}
