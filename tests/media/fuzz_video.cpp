// The video decoder over hostile bytes: open, then play to the end in steps
// of a tenth of a second, taking the sound as the control does.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/media/decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kl::media::Decoder d;
    if (!d.OpenMemory(data, size, "fuzz.avi")) return 0;
    d.SetPictureSize(40, 30);
    d.SetSoundRate(22050);
    std::vector<float> sound;
    for (int step = 0; step < 600 && !d.Drained(); ++step) {
        d.Advance(step * 0.1);
        sound.clear();
        d.TakeSound(sound, d.SoundQueued());
    }
    return 0;
}
