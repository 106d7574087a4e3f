// The mixer and its PCM voices: every source renders into one stereo float
// block at the device rate. See audio.h for the threading contract.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/backend/audio/audio.h"

namespace kl::audio {

float GainFromVolume(long hundredthsDb) {
    if (hundredthsDb <= -10000) return 0.0f;
    if (hundredthsDb >= 0) return 1.0f;
    return static_cast<float>(std::pow(10.0, static_cast<double>(hundredthsDb) / 2000.0));
}

// ---- PcmVoice ------------------------------------------------------------

PcmVoice::PcmVoice(const PcmFormat& format, uint32_t bytes)
    : format_(format),
      bytes_(bytes),
      blockAlign_(static_cast<uint32_t>(format.channels * format.bits / 8)),
      frameCount_(blockAlign_ ? bytes / blockAlign_ : 0),
      rate_(format.rate) {
    // calloc leaves untouched pages unmapped: a large buffer costs memory
    // only where it is written. 8-bit silence is 0x80.
    data_.reset(static_cast<uint8_t*>(std::calloc(bytes ? bytes : 1, 1)));
    if (data_ && format.bits == 8) std::memset(data_.get(), 0x80, bytes);
}

PcmVoice::~PcmVoice() { std::free(data_.release()); }

void PcmVoice::Play(bool loop) { state_.store(loop ? kLooping : kPlaying, std::memory_order_release); }

void PcmVoice::Stop() { state_.store(kStopped, std::memory_order_release); }

void PcmVoice::SetPosition(uint32_t byteOffset) {
    uint32_t frame = blockAlign_ ? byteOffset / blockAlign_ : 0;
    if (frame >= frameCount_) frame = 0;
    seek_.store(frame, std::memory_order_release);
}

uint32_t PcmVoice::Position() const {
    int64_t pending = seek_.load(std::memory_order_acquire);
    uint32_t frame = pending >= 0 ? static_cast<uint32_t>(pending) : published_.load(std::memory_order_acquire);
    return frame * blockAlign_;
}

void PcmVoice::SetGain(float left, float right) {
    gainL_.store(left, std::memory_order_relaxed);
    gainR_.store(right, std::memory_order_relaxed);
}

namespace {

template <int Bits>
inline float Sample(const uint8_t* p) {
    if constexpr (Bits == 8) {
        return (static_cast<int>(*p) - 128) * (1.0f / 128.0f);
    } else {
        int16_t v;
        std::memcpy(&v, p, 2);
        return v * (1.0f / 32768.0f);
    }
}

}  // namespace

// The gain moves from the last block's to the new one across the block, so
// that fades and volume changes do not step audibly.
template <int Bits, int Channels, bool Glide>
void PcmVoice::Render(float* out, int frames, int deviceRate, bool loop, float gl, float gr) {
    const uint32_t rate = rate_.load(std::memory_order_acquire);
    if (rate == 0 || frameCount_ == 0) return;
    const uint64_t step = (static_cast<uint64_t>(rate) << 32) / static_cast<uint64_t>(deviceRate);
    const uint64_t end = static_cast<uint64_t>(frameCount_) << 32;
    const uint8_t* data = data_.get();
    constexpr int kBytes = Bits / 8;
    constexpr int kFrame = kBytes * Channels;
    const float startL = lastGainL_, startR = lastGainR_;
    const float stepL = (gl - startL) / static_cast<float>(frames), stepR = (gr - startR) / static_cast<float>(frames);
    lastGainL_ = gl;
    lastGainR_ = gr;
    uint64_t pos = pos_;
    // Past the end: a loop wraps; a one-shot is over, stopped with its
    // cursor back at the start (unless the application restarted it
    // meanwhile). False when the voice stopped.
    auto wrap = [&]() {
        if (pos < end) return true;
        if (loop) {
            pos %= end;
            return true;
        }
        int expected = kPlaying;
        state_.compare_exchange_strong(expected, kStopped, std::memory_order_acq_rel);
        pos = 0;
        return false;
    };
    for (int i = 0; i < frames; ++i) {
        if (!wrap()) break;
        const uint32_t f = static_cast<uint32_t>(pos >> 32);
        const float frac = static_cast<float>(static_cast<uint32_t>(pos)) * (1.0f / 4294967296.0f);
        uint32_t g = f + 1;
        if (g >= frameCount_) g = loop ? 0 : f;
        const uint8_t* a = data + static_cast<size_t>(f) * kFrame;
        const uint8_t* b = data + static_cast<size_t>(g) * kFrame;
        float l0 = Sample<Bits>(a), l1 = Sample<Bits>(b);
        float left = l0 + (l1 - l0) * frac;
        float right = left;
        if constexpr (Channels == 2) {
            float r0 = Sample<Bits>(a + kBytes), r1 = Sample<Bits>(b + kBytes);
            right = r0 + (r1 - r0) * frac;
        }
        if constexpr (Glide) {
            const float fi = static_cast<float>(i + 1);
            out[2 * i] += (startL + stepL * fi) * left;
            out[2 * i + 1] += (startR + stepR * fi) * right;
        } else {
            out[2 * i] += gl * left;
            out[2 * i + 1] += gr * right;
        }
        pos += step;
    }
    wrap();
    pos_ = pos;
}

void PcmVoice::MixInto(float* out, int frames, int rate) {
    if (frames <= 0) return;
    int64_t seek = seek_.exchange(-1, std::memory_order_acq_rel);
    if (seek >= 0) pos_ = static_cast<uint64_t>(seek) << 32;
    int state = state_.load(std::memory_order_acquire);
    float gl = gainL_.load(std::memory_order_relaxed), gr = gainR_.load(std::memory_order_relaxed);
    if (state != kStopped && wasStopped_) {
        // A start is heard at its gain from the first sample.
        lastGainL_ = gl;
        lastGainR_ = gr;
    }
    if (state != kStopped) {
        bool loop = state == kLooping;
        // Constant gains (the usual case) skip the glide.
        bool glide = gl != lastGainL_ || gr != lastGainR_;
        int key = format_.bits * 100 + format_.channels * 10 + glide;
        switch (key) {
            case 810: Render<8, 1, false>(out, frames, rate, loop, gl, gr); break;
            case 811: Render<8, 1, true>(out, frames, rate, loop, gl, gr); break;
            case 820: Render<8, 2, false>(out, frames, rate, loop, gl, gr); break;
            case 821: Render<8, 2, true>(out, frames, rate, loop, gl, gr); break;
            case 1610: Render<16, 1, false>(out, frames, rate, loop, gl, gr); break;
            case 1611: Render<16, 1, true>(out, frames, rate, loop, gl, gr); break;
            case 1620: Render<16, 2, false>(out, frames, rate, loop, gl, gr); break;
            case 1621: Render<16, 2, true>(out, frames, rate, loop, gl, gr); break;
            default: break;
        }
    }
    wasStopped_ = state_.load(std::memory_order_acquire) == kStopped;
    published_.store(static_cast<uint32_t>(pos_ >> 32), std::memory_order_release);
}

// ---- Mixer ---------------------------------------------------------------

struct Mixer::Shared {
    std::mutex mutex;                               // guards inbox and outbox
    std::vector<std::shared_ptr<Source>> inbox;     // attached, not yet seen by the mixer
    std::vector<std::shared_ptr<Source>> outbox;    // let go of, to destroy on the app thread
    std::vector<std::shared_ptr<Source>> active;    // mixer thread only
};

Mixer::Mixer(int rate) : rate_(rate), shared_(std::make_unique<Shared>()) { shared_->active.reserve(64); }

Mixer::~Mixer() { Clear(); }

void Mixer::Attach(std::shared_ptr<Source> source) {
    std::lock_guard lock(shared_->mutex);
    shared_->inbox.push_back(std::move(source));
}

void Mixer::Mix(float* out, int frames) {
    Shared& s = *shared_;
    std::fill(out, out + 2 * static_cast<size_t>(frames), 0.0f);
    // Hand-over with the application thread; when it holds the lock this
    // block simply plays what it already has.
    if (s.mutex.try_lock()) {
        for (auto& src : s.inbox) s.active.push_back(std::move(src));
        s.inbox.clear();
        auto keep = s.active.begin();
        for (auto it = s.active.begin(); it != s.active.end(); ++it) {
            if ((*it)->Retired()) s.outbox.push_back(std::move(*it));
            else *keep++ = std::move(*it);
        }
        s.active.erase(keep, s.active.end());
        s.mutex.unlock();
    }
    for (auto& src : s.active)
        if (!src->Retired()) src->MixInto(out, frames, rate_);
}

void Mixer::Collect() {
    std::vector<std::shared_ptr<Source>> dead;
    {
        std::lock_guard lock(shared_->mutex);
        dead.swap(shared_->outbox);
    }
}

void Mixer::Clear() {
    std::vector<std::shared_ptr<Source>> dead;
    {
        std::lock_guard lock(shared_->mutex);
        for (auto* list : {&shared_->inbox, &shared_->outbox, &shared_->active})
            for (auto& src : *list) {
                src->Retire();
                dead.push_back(std::move(src));
            }
        shared_->inbox.clear();
        shared_->outbox.clear();
        shared_->active.clear();
    }
}

}  // namespace kl::audio
