// Fuzz target: any bytes through the MIDI file reader must give a song or a
// reason, never a crash, a hang or an unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dmusic/smf.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kl::dmusic::Song song;
    std::string error;
    if (kl::dmusic::ParseSmf(data, size, song, error)) {
        uint64_t last = 0;
        for (const auto& e : song.events) {
            if (e.timeUs < last || e.status < 0x80 || e.status >= 0xF0) __builtin_trap();
            last = e.timeUs;
        }
    } else if (error.empty()) {
        __builtin_trap();
    }
    return 0;
}
