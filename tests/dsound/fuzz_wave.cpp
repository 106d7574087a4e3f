// Fuzz target: any bytes taken as a wave file the way the walkthrough reads
// one (fixed 44-byte header, samples after it) go into a sound buffer that
// is played at a rate and volume taken from the input, then mixed. Every
// format must be refused cleanly or played without reading out of bounds.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/dsound/dsound.h"
#include "platform/core/runtime.h"

namespace {

uint32_t Le(const uint8_t* p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static IDirectSound* ds = [] {
        setenv("KL_DISPLAY", "headless", 1);
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        IDirectSound* d = nullptr;
        DirectSoundCreate(nullptr, &d, nullptr);
        return d;
    }();
    if (!ds || size < 44) return 0;
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = Le(data + 22, 2) > 1 ? 2 : 1;
    f.nSamplesPerSec = Le(data + 24, 4);
    f.nBlockAlign = static_cast<WORD>(Le(data + 32, 2));
    f.wBitsPerSample = static_cast<WORD>(Le(data + 34, 2));
    f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
    // The stated size, capped by what the input holds (the reader refuses
    // larger ones before asking for a buffer).
    DWORD bytes = Le(data + 40, 4);
    if (bytes > size - 44) bytes = static_cast<DWORD>(size - 44);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DSBCAPS_CTRL3D | DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME;
    d.dwBufferBytes = bytes;
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    if (FAILED(ds->CreateSoundBuffer(&d, &b, nullptr))) return 0;
    void *p1 = nullptr, *p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // Offsets 4 and 28 (unused by the reader) choose a lock start, a rate
    // and a volume.
    DWORD start = Le(data + 4, 4) % bytes;
    if (SUCCEEDED(b->Lock(start, bytes, &p1, &n1, &p2, &n2, 0))) {
        std::memcpy(p1, data + 44, n1);
        if (p2) std::memcpy(p2, data + 44 + n1, n2);
        b->Unlock(p1, n1, p2, n2);
    }
    b->SetFrequency(Le(data + 28, 4) % 120000);
    b->SetVolume(-static_cast<LONG>(Le(data + 8, 2) % 10001));
    b->Play(0, 0, data[12] & 1 ? DSBPLAY_LOOPING : 0);
    for (int i = 0; i < 3; ++i) kl::clock::Present();
    DWORD status = 0, play = 0;
    b->GetStatus(&status);
    b->GetCurrentPosition(&play, nullptr);
    if (play >= bytes) __builtin_trap();
    b->Release();
    kl::audio::Pump();
    return 0;
}
