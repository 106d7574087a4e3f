// The video's sound as a source of the platform mixer: a single-producer,
// single-consumer ring of stereo float frames at the mixer's rate. The
// application thread writes what the decoder gave; the mixer thread plays it.
// When the ring runs dry the mixer plays silence and counts the frames it
// missed; the writer drops as many frames from what it writes next, so the
// sound stays in step with the pictures, which follow the clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/backend/audio/audio.h"

namespace kl::media {

class SoundTrack final : public audio::Source {
public:
    explicit SoundTrack(size_t capacityFrames);

    // Application thread: frames that fit now.
    size_t Room() const;
    // Application thread: writes up to Room() frames (fewer after an
    // underrun, whose missed frames are skipped first). Returns the frames
    // taken from the input, written or skipped.
    size_t Write(const float* stereo, size_t frames);
    // Frames the mixer has played, silence of underruns included.
    uint64_t FramesPlayed() const { return played_.load(std::memory_order_acquire); }

    void MixInto(float* out, int frames, int rate) override;

private:
    std::vector<float> ring_;
    size_t capacity_;
    std::atomic<uint64_t> written_{0};  // frames ever written (producer)
    std::atomic<uint64_t> read_{0};     // frames ever read (consumer)
    std::atomic<uint64_t> missed_{0};   // frames of silence played for want of data
    std::atomic<uint64_t> played_{0};
    uint64_t skipped_ = 0;              // producer: missed frames already skipped
};

}  // namespace kl::media
