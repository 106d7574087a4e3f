// The video's sound ring; see sound_track.h.
#include "platform/media/sound_track.h"

#include <algorithm>

namespace kl::media {

// Carries interleaved stereo frames from the writing thread to the mixer through counters that
// only grow. Write advances written_ and MixInto advances read_, so their difference is the fill
// and each counter modulo capacity_ is a slot. MixInto counts the frames it lacked, and Write
// drops as many later. A capacity of 0 becomes 1, which keeps the modulo valid.
SoundTrack::SoundTrack(size_t capacityFrames)
    : ring_(std::max<size_t>(capacityFrames, 1) * 2), capacity_(std::max<size_t>(capacityFrames, 1)) {}

size_t SoundTrack::Room() const {
    return capacity_ - size_t(written_.load(std::memory_order_relaxed) - read_.load(std::memory_order_acquire));
}

size_t SoundTrack::Write(const float* stereo, size_t frames) {
    const uint64_t missed = missed_.load(std::memory_order_acquire);
    // With 100 frames missed, 30 of them already skipped and 50 offered, all 50 are dropped and 20
    // stay owed.
    const size_t skip = size_t(std::min<uint64_t>(missed - skipped_, frames));
    skipped_ += skip;
    const size_t n = std::min(frames - skip, Room());
    uint64_t w = written_.load(std::memory_order_relaxed);
    for (size_t i = 0; i < n; ++i, ++w) {
        const size_t at = size_t(w % capacity_) * 2;
        ring_[at] = stereo[(skip + i) * 2];
        ring_[at + 1] = stereo[(skip + i) * 2 + 1];
    }
    // Release order makes the samples visible before the count that MixInto acquires.
    written_.store(w, std::memory_order_release);
    return skip + n;
}

void SoundTrack::MixInto(float* out, int frames, int) {
    uint64_t r = read_.load(std::memory_order_relaxed);
    const uint64_t available = written_.load(std::memory_order_acquire) - r;
    const size_t n = size_t(std::min<uint64_t>(available, uint64_t(frames)));
    for (size_t i = 0; i < n; ++i, ++r) {
        const size_t at = size_t(r % capacity_) * 2;
        out[i * 2] += ring_[at];
        out[i * 2 + 1] += ring_[at + 1];
    }
    read_.store(r, std::memory_order_release);
    if (n < size_t(frames)) missed_.fetch_add(uint64_t(frames) - n, std::memory_order_acq_rel);
    played_.fetch_add(uint64_t(frames), std::memory_order_acq_rel);
}

}  // namespace kl::media
