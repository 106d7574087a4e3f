// The video control's decoder: FFmpeg demuxing and decoding of one file (or
// a block of bytes), with pictures scaled to a requested size as 32-bit BGRX
// rows and sound resampled to interleaved stereo floats at a requested rate.
// Internal to platform/media; the window control (player.cpp), the fuzz
// target and the benchmark drive it.
//
// It is pulled by time, not pushed: Advance(t) reads and decodes exactly as
// far as the picture for stream time t (seconds from the first frame) and
// the sound up to t plus a lead need, so a caller on a virtual clock gets
// the same pictures and samples on every run. Each call does bounded work:
// at most kMaxPacketsPerAdvance packets are read, and at most a few seconds
// of decoded pictures and sound wait in memory whatever the file's
// interleaving.
//
// Hostile files: nothing is opened but the one file (nested opens that
// playlist-like formats ask for are refused), pictures are capped at
// kMaxPixels, sound at kMaxChannels and rates in (0, 384 kHz]; every failure
// returns false with a reason naming the file in kl::GetError().
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kl::media {

class Decoder {
public:
    static constexpr int64_t kMaxPixels = 4096 * 4096;
    static constexpr int kMaxChannels = 16;
    static constexpr int kMaxPacketsPerAdvance = 256;

    Decoder();
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    // Opens a file named in Windows form (resolved by the platform's path
    // rules), or bytes held by the caller for the decoder's life. False with
    // the reason set when nothing in it can be played.
    bool OpenFile(const std::string& winPath);
    bool OpenMemory(const uint8_t* data, size_t size, const std::string& name);

    bool HasVideo() const;
    bool HasAudio() const;
    int VideoWidth() const;
    int VideoHeight() const;
    // The length the container states, in seconds; 0 when it states none.
    double StatedDuration() const;

    // Pictures are scaled to this size (at least 1 x 1); sound comes out at
    // this rate. Call before the first Advance; the size may change later.
    void SetPictureSize(int width, int height);
    void SetSoundRate(int rate);

    // Decodes up to stream time t. Returns true when the current picture
    // changed (Picture() holds it). Sound decoded on the way is appended
    // to the sound queue (TakeSound).
    bool Advance(double t);

    // The current picture: width * height BGRX pixels, top row first; empty
    // before the first frame.
    const std::vector<uint32_t>& Picture() const { return picture_; }
    int PictureWidth() const { return outW_; }
    int PictureHeight() const { return outH_; }

    // Moves up to maxFrames stereo frames of decoded sound into out
    // (appended). Returns the number moved.
    size_t TakeSound(std::vector<float>& out, size_t maxFrames);
    // Stereo frames decoded and not yet taken.
    size_t SoundQueued() const { return sound_.size() / 2; }

    // True when every stream has been read and decoded to its end.
    bool Drained() const;
    // Where the content ends, in seconds: the end of the last picture or of
    // the sound decoded so far, whichever is later.
    double ContentEnd() const;

    // Seconds of sound to decode ahead of Advance's t.
    static constexpr double kSoundLead = 0.35;

private:
    struct State;
    std::unique_ptr<State> s_;
    std::vector<uint32_t> picture_;
    std::deque<float> sound_;
    int outW_ = 1, outH_ = 1;
    int soundRate_ = 44100;

    bool Finish(const std::string& name);
    bool ReadOne();
    void ReceiveVideo();
    void ReceiveAudio();
    void Resample(const uint8_t** input, int frames);
    void ScaleCurrent();
};

}  // namespace kl::media
