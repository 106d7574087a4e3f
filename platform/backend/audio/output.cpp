// The sink under the mixer: an SDL2 audio device, or the null sink that
// keeps time on the program's clock when headless. See audio.h.
#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/core/runtime.h"

namespace kl::audio {
namespace {

constexpr int kNullRate = 44100;
constexpr int kBlockFrames = 1024;

struct Output {
    std::recursive_mutex mutex;  // the application-thread calls
    int refs = 0;
    bool headless = false;
    std::unique_ptr<Mixer> mixer;
    // SDL device
    SDL_AudioDeviceID device = 0;
    // null sink
    int listener = 0;
    uint32_t baseMs = 0;
    uint32_t lastMs = 0;
    std::vector<float> block;
    Tap tap = nullptr;
    void* tapUser = nullptr;
    std::atomic<uint64_t> framesMixed{0};
};

Output& Out() {
    static Output* o = new Output;  // lives for the process: releases may run at exit
    return *o;
}

void SdlCallback(void* user, Uint8* stream, int len) {
    auto* o = static_cast<Output*>(user);
    auto* out = reinterpret_cast<float*>(stream);
    int frames = len / static_cast<int>(2 * sizeof(float));
    o->mixer->Mix(out, frames);
    for (int i = 0; i < 2 * frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
    o->framesMixed.fetch_add(static_cast<uint64_t>(frames), std::memory_order_relaxed);
}

// Mixes what the clock says has been heard since the sink opened.
void PumpNull(Output& o, uint32_t now) {
    if (now < o.lastMs) {
        // The clock went back (a test restarted it): start counting anew.
        o.baseMs = now;
        o.framesMixed = 0;
    }
    o.lastMs = now;
    uint64_t target = static_cast<uint64_t>(now - o.baseMs) * kNullRate / 1000;
    uint64_t mixed = o.framesMixed.load(std::memory_order_relaxed);
    while (mixed < target) {
        int n = static_cast<int>(std::min<uint64_t>(target - mixed, kBlockFrames));
        o.mixer->Mix(o.block.data(), n);
        if (o.tap) o.tap(o.block.data(), n, o.tapUser);
        mixed += static_cast<uint64_t>(n);
        o.framesMixed.store(mixed, std::memory_order_relaxed);
    }
}

// ALSA's own error handler prints a dozen lines on stderr while SDL probes a
// machine without a sound card. SDL loads the library at run time, so the
// same library is loaded here first and given a handler that keeps quiet;
// the reason SDL gives still reaches the error text.
void SilentAlsaHandler(const char*, int, const char*, int, const char*, ...) {}

void QuietAlsa() {
    static bool done = false;
    if (done) return;
    done = true;
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);  // kept loaded: SDL uses it
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set) set(SilentAlsaHandler);
}

// Says once per process, on one line, that there is no sound and how to get
// it; the programs go on silently as their sound modules allow.
void TellNoSound(const char* reason) {
    static bool told = false;
    if (told) return;
    told = true;
    std::fprintf(stderr,
                 "%s: no sound device (%s), so it runs silently; for sound, connect a sound card or start a "
                 "sound server (PipeWire or PulseAudio)\n",
                 program_invocation_short_name, reason);
}

bool OpenSdl(Output& o) {
    QuietAlsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        kl::SetError("audio: no sound device (%s)", SDL_GetError());
        TellNoSound(SDL_GetError());
        return false;
    }
    SDL_AudioSpec want{}, have{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = 512;
    want.callback = SdlCallback;
    want.userdata = &o;
    // The mixer runs at whatever rate the device prefers (44100 or 48000
    // usually); SDL converts the sample format and channel count if needed.
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE);
    if (dev == 0) {
        kl::SetError("audio: cannot open the sound device (%s)", SDL_GetError());
        TellNoSound(SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return false;
    }
    o.mixer = std::make_unique<Mixer>(have.freq);
    o.device = dev;
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

}  // namespace

bool Acquire() {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    if (o.refs > 0) {
        ++o.refs;
        return true;
    }
    o.headless = kl::GetSettings().display == kl::DisplayKind::Headless;
    o.framesMixed = 0;
    if (o.headless) {
        o.mixer = std::make_unique<Mixer>(kNullRate);
        o.block.assign(2 * kBlockFrames, 0.0f);
        o.baseMs = o.lastMs = kl::clock::Now();
        o.listener = kl::clock::Subscribe([](uint32_t now) {
            Output& out = Out();
            std::lock_guard l(out.mutex);
            if (out.refs > 0 && out.headless) {
                PumpNull(out, now);
                out.mixer->Collect();
            }
        });
    } else if (!OpenSdl(o)) {
        return false;
    }
    o.refs = 1;
    return true;
}

void Release() {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    if (o.refs == 0 || --o.refs > 0) return;
    if (o.headless) {
        kl::clock::Unsubscribe(o.listener);
        o.listener = 0;
    } else {
        SDL_CloseAudioDevice(o.device);  // waits for the callback to finish
        o.device = 0;
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    o.mixer->Clear();
    o.mixer.reset();
}

bool IsOpen() {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    return o.refs > 0;
}

int Rate() {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    return o.mixer ? o.mixer->rate() : kNullRate;
}

void Attach(std::shared_ptr<Source> source) {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    if (!o.mixer) return;
    if (o.headless) PumpNull(o, kl::clock::Now());
    o.mixer->Attach(std::move(source));
}

void Detach(const std::shared_ptr<Source>& source) {
    if (!source) return;
    source->Retire();
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    if (o.mixer) o.mixer->Collect();
}

void Pump() {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    if (!o.mixer) return;
    if (o.headless) PumpNull(o, kl::clock::Now());
    o.mixer->Collect();
}

uint64_t FramesMixed() { return Out().framesMixed.load(std::memory_order_relaxed); }

void SetTapForTest(Tap tap, void* user) {
    Output& o = Out();
    std::lock_guard lock(o.mutex);
    o.tap = tap;
    o.tapUser = user;
}

}  // namespace kl::audio
