// Fuzzes the wave reader that takes in espeak-ng's output: any bytes must
// give a wave or a reason, never a crash or an over-read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/mkcd/media_sound.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> bytes(data, data + size);
    mkcd::PcmWave w;
    std::string why;
    if (mkcd::ParseWave(bytes, w, &why)) {
        // What was read must be whole frames, and rewriting it canonically
        // must read back the same.
        const size_t frame = size_t(w.channels * w.bits / 8);
        if (frame == 0 || w.samples.size() % frame != 0) __builtin_trap();
        mkcd::PcmWave again;
        if (!mkcd::ParseWave(mkcd::CanonicalWave(w.rate, w.channels, w.bits, w.samples), again, &why) ||
            again.samples != w.samples)
            __builtin_trap();
    } else if (why.empty()) {
        __builtin_trap();
    }
    return 0;
}
