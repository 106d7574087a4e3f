// The audio output the platform's sound modules share: one mixer at the
// device rate and the sink that consumes it. dsound's buffers and dmusic's
// synthesiser are sources of this mixer; the programs never include this
// header.
//
// The sink is an SDL2 audio device pulling from the mixer on SDL's thread,
// or, headless (KL_DISPLAY=headless), a null sink that mixes on the
// application thread exactly the samples that the program's clock says have
// elapsed: at every present (kl::clock listener) and whenever a sound module
// calls Pump(). Under KL_CLOCK=virtual playback therefore starts, ends and
// fades deterministically.
//
// Threads: Acquire, Release, Attach, Detach and Pump are called on the
// application thread. Sources render on the mixer thread (SDL's callback, or
// the application thread for the null sink). The mixer never waits for the
// application thread: it picks up new sources with a try-lock, so a stalled
// application never makes the output glitch, and the application thread
// waits at most for the mixer's few-instruction hand-over.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kl::audio {

// Something the mixer plays. MixInto adds `frames` stereo float frames
// (interleaved left, right) at `rate` into out; it runs on the mixer thread.
// Once Retire() is called the mixer stops rendering it and hands it back to
// the application thread to be destroyed there.
class Source {
public:
    virtual ~Source() = default;
    virtual void MixInto(float* out, int frames, int rate) = 0;

    void Retire() { retired_.store(true, std::memory_order_release); }
    bool Retired() const { return retired_.load(std::memory_order_acquire); }

private:
    std::atomic<bool> retired_{false};
};

// Opens the sink on first use (reference-counted). False when no output
// device can be opened: the reason is in kl::GetError() and callers run
// silent. Headless always succeeds.
bool Acquire();
// Drops one reference; the last one closes the device. Sources still
// attached are retired and destroyed.
void Release();
// True while the sink is open.
bool IsOpen();
// The device rate in frames per second (44100 headless).
int Rate();

// Hands a source to the mixer (it starts rendering at the next block).
void Attach(std::shared_ptr<Source> source);
// Retires a source; the mixer lets go of it at its next block. The last
// reference may be held by the mixer until then; it is released on the
// application thread by a later Pump, Attach or Detach.
void Detach(const std::shared_ptr<Source>& source);

// Brings the null sink up to kl::clock::Now() and destroys retired sources.
// Cheap; sound modules call it at every entry so that positions and play
// states are current without a present.
void Pump();

// Frames the sink has consumed since it opened (for tests and probes).
uint64_t FramesMixed();

// Tests: while set, every block the null sink mixes is also handed to the
// function (interleaved stereo floats).
using Tap = void (*)(const float* stereo, int frames, void* user);
void SetTapForTest(Tap tap, void* user);

// ---- PCM voices ----------------------------------------------------------

struct PcmFormat {
    uint32_t rate = 22050;  // frames per second of the data
    int channels = 1;       // 1 or 2
    int bits = 16;          // 8 (unsigned) or 16 (signed, little-endian)
};

// A block of PCM bytes played at its own rate, converted to the device's by
// linear interpolation. The application thread owns the bytes (it fills them
// before playing; rewriting bytes that are playing is allowed and heard
// within a block); every control is an atomic the mixer reads once a block.
// A one-shot play that reaches the end stops and puts the cursor back at 0.
class PcmVoice : public Source {
public:
    PcmVoice(const PcmFormat& format, uint32_t bytes);
    ~PcmVoice() override;

    uint8_t* data() { return data_.get(); }
    uint32_t size() const { return bytes_; }
    const PcmFormat& format() const { return format_; }
    uint32_t blockAlign() const { return blockAlign_; }

    void Play(bool loop);
    void Stop();
    bool Playing() const { return state_.load(std::memory_order_acquire) != kStopped; }
    bool Looping() const { return state_.load(std::memory_order_acquire) == kLooping; }
    // Byte offsets, rounded down to whole frames.
    void SetPosition(uint32_t byteOffset);
    uint32_t Position() const;
    // Linear gains per channel (a mono voice is heard on both).
    void SetGain(float left, float right);
    // Playback rate in Hz; the data's own rate is format().rate.
    void SetRate(uint32_t hz) { rate_.store(hz, std::memory_order_release); }
    uint32_t CurrentRate() const { return rate_.load(std::memory_order_acquire); }

    void MixInto(float* out, int frames, int rate) override;

private:
    enum : int { kStopped, kPlaying, kLooping };
    template <int Bits, int Channels, bool Glide>
    void Render(float* out, int frames, int deviceRate, bool loop, float gl, float gr);

    PcmFormat format_;
    uint32_t bytes_;
    uint32_t blockAlign_;
    uint32_t frameCount_;
    std::unique_ptr<uint8_t[]> data_;
    std::atomic<int> state_{kStopped};
    std::atomic<uint32_t> rate_;
    std::atomic<float> gainL_{1.0f}, gainR_{1.0f};
    std::atomic<int64_t> seek_{-1};        // frame to jump to, -1 none
    std::atomic<uint32_t> published_{0};   // frame the mixer stands at
    uint64_t pos_ = 0;                     // mixer thread: frame << 32 | fraction
    float lastGainL_ = 1.0f, lastGainR_ = 1.0f;  // mixer thread: gains the last block ended at
    bool wasStopped_ = true;                       // mixer thread: silent in the last block
};

// DirectSound volume (hundredths of a decibel, 0 full, -10000 silent) to a
// linear gain: 10^(v/2000), 0 at or below -10000.
float GainFromVolume(long hundredthsDb);

// ---- the mixer ---------------------------------------------------------
// Exposed so that tests and benchmarks can drive one without a sink.
class Mixer {
public:
    explicit Mixer(int rate);
    ~Mixer();
    Mixer(const Mixer&) = delete;
    Mixer& operator=(const Mixer&) = delete;

    int rate() const { return rate_; }
    void Attach(std::shared_ptr<Source> source);
    // Renders frames into out (overwritten, not added), stereo interleaved.
    // Mixer thread only.
    void Mix(float* out, int frames);
    // Destroys sources the mixer has let go of. Application thread.
    void Collect();
    // Retires and drops every source. Only while nothing calls Mix (the
    // device is closed).
    void Clear();

private:
    struct Shared;
    int rate_;
    std::unique_ptr<Shared> shared_;
};

}  // namespace kl::audio
