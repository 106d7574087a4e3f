// Fuzzes bitmap loading with hostile pictures, as a compiled-in resource
// and as a file: the palette reader's header and colour-table handling and
// the surfaces made from whatever decodes. Nothing may read past the bytes
// given; every call returns (a palette, a surface or none).
#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "DDUtil/Ddutil.h"
#include "platform/core/runtime.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IDirectDraw* dd = [] {
        IDirectDraw* d = nullptr;
        DirectDrawCreate(nullptr, &d, nullptr);
        d->SetDisplayMode(640, 480, 16);
        return d;
    }();
    static const std::string file = (std::filesystem::temp_directory_path() / ("kl_fuzz_bitmap_" + std::to_string(::getpid()) + ".bmp")).string();
    kl::RegisterResource(RT_BITMAP, "fuzz_picture", data, size);
    kl::WriteFileAtomic(file, std::string_view(reinterpret_cast<const char*>(data), size));
    for (const char* name : {"fuzz_picture", file.c_str()}) {
        if (IDirectDrawPalette* p = LoadBitmapPalette(dd, name)) p->Release();
    }
    // The surfaces go through the resource only: a file that does not
    // decode would put up the missing-picture box on every input.
    for (int depth : {8, 16}) {
        if (IDirectDrawSurface* s = LoadScaledBitmapSurface(dd, "fuzz_picture", 0.5f, 1.25f, depth)) s->Release();
    }
    return 0;
}
