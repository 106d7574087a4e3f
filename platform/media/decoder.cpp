// FFmpeg behind the video control: a custom reader over the one file (or
// bytes), the best video and audio streams, pictures scaled by swscale and
// sound converted by swresample. See decoder.h.
#include "platform/media/decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "platform/core/runtime.h"

namespace kl::media {
namespace {

// Size of the block handed to libavformat as its first read buffer; libavformat may replace it
// later, so ~State frees the buffer through io->buffer.
constexpr int kIoBufferSize = 32 * 1024;
// Pictures pile up when a file stores many of them ahead of the sound that Advance still needs;
// Advance checks this limit between packets.
constexpr size_t kMaxQueuedFrames = 16;
// Multiplied by the output rate before use: at 44100 Hz, Advance stops reading once more than
// 176400 stereo frames wait.
constexpr double kMaxQueuedSoundSeconds = 4.0;
// A picture time further than this past the previous one is taken as a
// damaged timestamp: the picture follows its predecessor by one frame.
constexpr double kMaxPictureGap = 10.0;

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

void QuietLibraries() {
    static std::once_flag once;
    // The log level is shared by the whole process, so it is set once, however many decoders are
    // made.
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

// Where the reader gets its bytes: the one file, or a caller's block.
struct Source {
    std::FILE* file = nullptr;
    const uint8_t* data = nullptr;
    size_t size = 0, pos = 0;

    // Closes the file but leaves data alone: the block belongs to the caller and has to outlive
    // the decoder.
    ~Source() {
        if (file) std::fclose(file);
    }
    static int Read(void* opaque, uint8_t* buf, int len) {
        auto* s = static_cast<Source*>(opaque);
        if (s->file) {
            size_t n = std::fread(buf, 1, size_t(len), s->file);
            // libavformat expects an explicit end code, not a count of 0. fread gives 0 for a read
            // error too, so that also ends the stream.
            return n ? int(n) : AVERROR_EOF;
        }
        // Seek keeps pos within 0..size, so this subtraction cannot wrap. With size 100, pos 90
        // and len 32 the call returns 10 bytes, and the next one returns AVERROR_EOF.
        size_t n = std::min(size_t(len), s->size - s->pos);
        if (!n) return AVERROR_EOF;
        std::memcpy(buf, s->data + s->pos, n);
        s->pos += n;
        return int(n);
    }
    static int64_t Seek(void* opaque, int64_t offset, int whence) {
        auto* s = static_cast<Source*>(opaque);
        // AVSEEK_FORCE is a flag that may be added to any whence value; it is stripped so the
        // comparisons below match.
        whence &= ~AVSEEK_FORCE;
        if (s->file) {
            if (whence == AVSEEK_SIZE) {
                // The size is found by going to the end and back. The old position must be
                // restored, as the caller goes on reading from there.
                long here = std::ftell(s->file);
                if (std::fseek(s->file, 0, SEEK_END) != 0) return -1;
                long end = std::ftell(s->file);
                std::fseek(s->file, here, SEEK_SET);
                return end;
            }
            if (whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) return -1;
            if (std::fseek(s->file, long(offset), whence) != 0) return -1;
            return std::ftell(s->file);
        }
        int64_t base = 0;
        switch (whence) {
        case AVSEEK_SIZE: return int64_t(s->size);
        case SEEK_SET: base = 0; break;
        case SEEK_CUR: base = int64_t(s->pos); break;
        case SEEK_END: base = int64_t(s->size); break;
        default: return -1;
        }
        // The first test compares with the bytes left, so a huge offset is refused before base +
        // offset is computed and could overflow. With size 100 and pos 40, SEEK_CUR by 60 lands on
        // the end and is allowed; by 61 it fails and pos stays.
        if (offset > int64_t(s->size) - base || base + offset < 0) return -1;
        s->pos = size_t(base + offset);
        return int64_t(s->pos);
    }
};

// Formats that name further files (playlists, concatenations) get nothing:
// the control plays the one file it was given.
int RefuseNestedOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// A decoded picture and its time in seconds from the start of the stream. The struct frees nothing
// itself: the frame belongs to the queue until Advance makes it current, and ~State frees what is
// left.
struct TimedFrame {
    AVFrame* frame;
    double time;
};

}  // namespace

// Everything one open file needs. libavformat holds a pointer to source, so the State must stay at
// one address; the unique_ptr in Decoder sees to that.
struct Decoder::State {
    Source source;
    std::string name;
    AVIOContext* io = nullptr;
    AVFormatContext* format = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* scratch = nullptr;

    int videoIndex = -1, audioIndex = -1;
    AVCodecContext* video = nullptr;
    AVCodecContext* audio = nullptr;
    // Here frameDuration is a fallback of 25 pictures a second, kept when the stream gives no
    // plausible rate. origin is the container's start time, subtracted from each timestamp.
    double videoTimeBase = 0, frameDuration = 1.0 / 25, origin = 0;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // The input format the resampler was built for; ReceiveAudio compares each frame with it and
    // rebuilds the resampler when it differs.
    AVChannelLayout resamplerInLayout{};
    int resamplerInRate = 0, resamplerInFormat = -1;
    bool resamplerMono = false;

    std::deque<TimedFrame> frames;
    // Kept after it has been scaled, so that SetPictureSize can scale it again without decoding.
    AVFrame* current = nullptr;
    // A negative lastFrameTime means that no picture has been queued yet.
    double lastFrameTime = -1, lastFrameEnd = 0;
    // Counts all sound produced at the output rate, taken or not, so divided by that rate it tells
    // how far the sound has been decoded.
    uint64_t soundFramesDecoded = 0;
    // A missing stream counts as ended; Finish clears the flag of each stream it opens, and
    // ReadOne sets both again at the end of the file.
    bool demuxEnd = false, videoEnd = true, audioEnd = true;

    ~State() {
        for (auto& f : frames) av_frame_free(&f.frame);
        av_frame_free(&current);
        av_frame_free(&scratch);
        av_packet_free(&packet);
        avcodec_free_context(&video);
        avcodec_free_context(&audio);
        sws_freeContext(scaler);
        swr_free(&resampler);
        av_channel_layout_uninit(&resamplerInLayout);
        // With custom I/O this call leaves the AVIOContext alone, so the buffer and the context
        // are freed after it. The source member is destroyed after this body, so its file is still
        // open here.
        avformat_close_input(&format);
        if (io) av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

Decoder::Decoder() : s_(std::make_unique<State>()) { QuietLibraries(); }
Decoder::~Decoder() = default;

bool Decoder::OpenFile(const std::string& winPath) {
    auto path = kl::ResolvePath(winPath);
    if (!path) {
        kl::SetError("video %s: no such file", winPath.c_str());
        return false;
    }
    s_->source.file = std::fopen(path->c_str(), "rb");
    if (!s_->source.file) {
        kl::SetError("video %s: cannot read %s", winPath.c_str(), path->c_str());
        return false;
    }
    return Finish(winPath);
}

bool Decoder::OpenMemory(const uint8_t* data, size_t size, const std::string& name) {
    s_->source.data = data;
    // A null block is treated as empty, so the first read reports the end and opening fails in the
    // normal way.
    s_->source.size = data ? size : 0;
    return Finish(name);
}

// Opens the container over the reader and the best stream of each kind.
bool Decoder::Finish(const std::string& name) {
    State& s = *s_;
    s.name = name;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kIoBufferSize));
    s.io = buffer ? avio_alloc_context(buffer, kIoBufferSize, 0, &s.source, &Source::Read, nullptr, &Source::Seek)
                  : nullptr;
    s.format = avformat_alloc_context();
    s.packet = av_packet_alloc();
    s.scratch = av_frame_alloc();
    if (!s.io || !s.format || !s.packet || !s.scratch) {
        // Until the context exists the buffer has no other owner; afterwards ~State frees it
        // through the context.
        if (!s.io) av_free(buffer);
        kl::SetError("video %s: out of memory", name.c_str());
        return false;
    }
    s.format->pb = s.io;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    // The formats' own requests to open further files come through this callback, which refuses
    // them with EPERM.
    s.format->io_open = &RefuseNestedOpen;
    // On failure this frees the format context and sets the pointer to null, which Advance and
    // StatedDuration test for.
    int r = avformat_open_input(&s.format, name.c_str(), nullptr, nullptr);
    if (r < 0) {
        kl::SetError("video %s: not a video file FFmpeg reads (%s)", name.c_str(), AvError(r).c_str());
        return false;
    }
    r = avformat_find_stream_info(s.format, nullptr);
    if (r < 0) {
        kl::SetError("video %s: no stream information (%s)", name.c_str(), AvError(r).c_str());
        return false;
    }
    // start_time counts in AV_TIME_BASE units: 1400000 gives an origin of 1.4 s, and a picture
    // stamped 1.4 s is then shown at time 0.
    if (s.format->start_time != AV_NOPTS_VALUE) s.origin = double(s.format->start_time) / AV_TIME_BASE;

    // Each early return leaves index and ctx untouched, so an unusable stream looks like a missing
    // one. A file with broken sound still plays its pictures; opening fails when neither kind is
    // usable.
    auto openStream = [&](AVMediaType type, int& index, AVCodecContext*& ctx) {
        const AVCodec* codec = nullptr;
        int i = av_find_best_stream(s.format, type, -1, -1, &codec, 0);
        if (i < 0 || !codec) return;
        AVCodecParameters* par = s.format->streams[i]->codecpar;
        // The product is taken in 64 bits because two large int sizes could overflow. 8192 x 2048
        // is exactly kMaxPixels and passes.
        if (type == AVMEDIA_TYPE_VIDEO &&
            (par->width <= 0 || par->height <= 0 || int64_t(par->width) * par->height > kMaxPixels))
            return;
        if (type == AVMEDIA_TYPE_AUDIO && (par->ch_layout.nb_channels <= 0 ||
                                           par->ch_layout.nb_channels > kMaxChannels || par->sample_rate <= 0 ||
                                           par->sample_rate > 384000))
            return;
        AVCodecContext* c = avcodec_alloc_context3(codec);
        if (!c) return;
        // One thread keeps decoding on the caller's thread, without the extra picture delay of
        // frame threading.
        c->thread_count = 1;
        c->max_pixels = kMaxPixels;
        if (avcodec_parameters_to_context(c, par) < 0 || avcodec_open2(c, codec, nullptr) < 0) {
            avcodec_free_context(&c);
            return;
        }
        index = i;
        ctx = c;
    };
    openStream(AVMEDIA_TYPE_VIDEO, s.videoIndex, s.video);
    openStream(AVMEDIA_TYPE_AUDIO, s.audioIndex, s.audio);
    if (!s.video && !s.audio) {
        kl::SetError("video %s: no picture or sound stream that can be decoded", name.c_str());
        return false;
    }
    // The demuxer drops packets of discarded streams, so they do not use up Advance's packet
    // budget.
    for (int i = 0; i < int(s.format->nb_streams); ++i)
        if (i != s.videoIndex && i != s.audioIndex) s.format->streams[i]->discard = AVDISCARD_ALL;
    if (s.video) {
        AVStream* st = s.format->streams[s.videoIndex];
        s.videoTimeBase = av_q2d(st->time_base);
        AVRational rate = av_guess_frame_rate(s.format, st, nullptr);
        // A rate outside 0.5 to 1000 is taken as meaningless and the 1/25 s default stays. A rate
        // of 30000/1001 gives about 0.0334 s.
        if (rate.num > 0 && rate.den > 0 && av_q2d(rate) >= 0.5 && av_q2d(rate) <= 1000)
            s.frameDuration = 1.0 / av_q2d(rate);
        s.videoEnd = false;
    }
    s.audioEnd = !s.audio;
    return true;
}

bool Decoder::HasVideo() const { return s_->video != nullptr; }
bool Decoder::HasAudio() const { return s_->audio != nullptr; }
int Decoder::VideoWidth() const { return s_->video ? s_->video->width : 0; }
int Decoder::VideoHeight() const { return s_->video ? s_->video->height : 0; }

double Decoder::StatedDuration() const {
    if (!s_->format || s_->format->duration <= 0 || s_->format->duration == AV_NOPTS_VALUE) return 0;
    return double(s_->format->duration) / AV_TIME_BASE;
}

void Decoder::SetPictureSize(int width, int height) {
    width = std::clamp(width, 1, 8192);
    height = std::clamp(height, 1, 8192);
    // Player calls this at each paint, so an unchanged size must cost nothing.
    if (width == outW_ && height == outH_) return;
    outW_ = width;
    outH_ = height;
    if (!picture_.empty()) ScaleCurrent();
}

// The resampler is built with this rate and soundFramesDecoded is divided by it, so a change after
// sound has been decoded would shift the time already counted.
void Decoder::SetSoundRate(int rate) { soundRate_ = std::clamp(rate, 8000, 192000); }

bool Decoder::Drained() const {
    // An empty queue means the last picture has become current. Sound not yet taken is not
    // considered.
    return s_->demuxEnd && s_->videoEnd && s_->audioEnd && s_->frames.empty();
}

double Decoder::ContentEnd() const {
    return std::max(s_->lastFrameEnd, double(s_->soundFramesDecoded) / soundRate_);
}

// Each pass first shows what is due, then reads one packet if something is missing. When a limit
// or the packet budget stops the loop early, the next call carries on from the same place.
bool Decoder::Advance(double t) {
    State& s = *s_;
    if (!s.format) return false;
    bool changed = false;
    for (int reads = 0;;) {
        // Every due picture is taken and the last one stays, so a late call skips pictures instead
        // of falling behind.
        while (!s.frames.empty() && s.frames.front().time <= t) {
            av_frame_free(&s.current);
            s.current = s.frames.front().frame;
            s.frames.pop_front();
            changed = true;
        }
        // A queued picture later than t proves that the current one is right for t; an empty queue
        // proves nothing, so reading goes on.
        const bool needVideo = !s.videoEnd && s.frames.empty();
        // At t = 2 and 44100 Hz, sound is needed until 103635 frames (2.35 s) have been decoded.
        const bool needSound = !s.audioEnd && double(s.soundFramesDecoded) / soundRate_ < t + kSoundLead;
        if (!needVideo && !needSound) break;
        if (s.frames.size() >= kMaxQueuedFrames || SoundQueued() > size_t(kMaxQueuedSoundSeconds * soundRate_))
            break;
        if (reads++ >= kMaxPacketsPerAdvance || !ReadOne()) break;
    }
    // Scaling waits until the loop is over, so skipped pictures are never scaled.
    if (changed) ScaleCurrent();
    return changed;
}

// Reads one packet and decodes what it gives; at the end of the file the
// decoders are flushed. False once there is nothing left to read.
bool Decoder::ReadOne() {
    State& s = *s_;
    if (s.demuxEnd) return false;
    int r = av_read_frame(s.format, s.packet);
    if (r < 0) {
        // Any read error ends the stream, not just the end of the file. A null packet then makes
        // each decoder give out the frames it still holds back, and the resampler is emptied last.
        s.demuxEnd = true;
        if (s.video) {
            avcodec_send_packet(s.video, nullptr);
            ReceiveVideo();
        }
        if (s.audio) {
            avcodec_send_packet(s.audio, nullptr);
            ReceiveAudio();
            if (s.resampler) Resample(nullptr, 0);
        }
        s.videoEnd = s.audioEnd = true;
        return false;
    }
    // A damaged packet is skipped; the decoder goes on with the next one.
    if (s.packet->stream_index == s.videoIndex && s.video) {
        // EAGAIN means the decoder takes no input until its output is collected; the same packet
        // is then sent again, or it would be lost.
        if (avcodec_send_packet(s.video, s.packet) == AVERROR(EAGAIN)) {
            ReceiveVideo();
            avcodec_send_packet(s.video, s.packet);
        }
        ReceiveVideo();
    } else if (s.packet->stream_index == s.audioIndex && s.audio) {
        if (avcodec_send_packet(s.audio, s.packet) == AVERROR(EAGAIN)) {
            ReceiveAudio();
            avcodec_send_packet(s.audio, s.packet);
        }
        ReceiveAudio();
    }
    av_packet_unref(s.packet);
    return true;
}

void Decoder::ReceiveVideo() {
    State& s = *s_;
    while (avcodec_receive_frame(s.video, s.scratch) == 0) {
        const int64_t pts = s.scratch->best_effort_timestamp;
        const double next = s.lastFrameTime < 0 ? 0 : s.lastFrameTime + s.frameDuration;
        double time = pts == AV_NOPTS_VALUE ? next : double(pts) * s.videoTimeBase - s.origin;
        // Accepts times from the previous picture's up to 10 s past the expected one. With the
        // last at 2.0 and 0.04 s a picture, a stamp of 30 s exceeds 12.04 and becomes 2.04.
        if (!std::isfinite(time) || time < s.lastFrameTime || time > std::max(next, 0.0) + kMaxPictureGap)
            time = next;
        time = std::max(time, 0.0);
        // The size is checked again because a stream may change it midway. A dropped picture
        // leaves lastFrameTime as it was.
        if (s.scratch->width <= 0 || s.scratch->height <= 0 ||
            int64_t(s.scratch->width) * s.scratch->height > kMaxPixels) {
            av_frame_unref(s.scratch);
            continue;
        }
        AVFrame* kept = av_frame_alloc();
        if (!kept) {
            av_frame_unref(s.scratch);
            continue;
        }
        // Hands over the picture's buffers without copying and leaves scratch blank for the next
        // receive.
        av_frame_move_ref(kept, s.scratch);
        s.frames.push_back({kept, time});
        s.lastFrameTime = time;
        s.lastFrameEnd = std::max(s.lastFrameEnd, time + s.frameDuration);
    }
}

void Decoder::ReceiveAudio() {
    State& s = *s_;
    while (avcodec_receive_frame(s.audio, s.scratch) == 0) {
        AVFrame* f = s.scratch;
        const bool sameInput = s.resampler && f->sample_rate == s.resamplerInRate &&
                               f->format == s.resamplerInFormat &&
                               av_channel_layout_compare(&f->ch_layout, &s.resamplerInLayout) == 0;
        if (!sameInput) {
            swr_free(&s.resampler);
            av_channel_layout_uninit(&s.resamplerInLayout);
            // Mono stays mono through the resampler and is heard at full
            // level on both sides, as the mixer plays mono voices.
            AVChannelLayout mono = AV_CHANNEL_LAYOUT_MONO, stereo = AV_CHANNEL_LAYOUT_STEREO;
            s.resamplerMono = f->ch_layout.nb_channels == 1;
            // On failure the resampler stays null, so this frame is dropped and the next one tries
            // to build it again.
            if (f->sample_rate <= 0 || f->sample_rate > 384000 || f->ch_layout.nb_channels <= 0 ||
                f->ch_layout.nb_channels > kMaxChannels ||
                swr_alloc_set_opts2(&s.resampler, s.resamplerMono ? &mono : &stereo, AV_SAMPLE_FMT_FLT, soundRate_,
                                    &f->ch_layout,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr) < 0 ||
                swr_init(s.resampler) < 0) {
                swr_free(&s.resampler);
                av_frame_unref(f);
                continue;
            }
            av_channel_layout_copy(&s.resamplerInLayout, &f->ch_layout);
            s.resamplerInRate = f->sample_rate;
            s.resamplerInFormat = f->format;
        }
        // Planar sound may have up to kMaxChannels planes, more than data can point to;
        // extended_data covers them all.
        Resample(const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
        av_frame_unref(f);
    }
}

// Converts input frames (null: what the resampler still holds) and appends
// them to the sound queue as stereo.
void Decoder::Resample(const uint8_t** input, int frames) {
    State& s = *s_;
    // An upper bound that includes samples held from earlier calls; got, below, is the true count.
    const int room = swr_get_out_samples(s.resampler, frames);
    if (room <= 0) return;
    std::vector<float> out(size_t(room) * 2);
    uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(out.data())};
    const int got = swr_convert(s.resampler, planes, room, input, frames);
    if (got <= 0) return;
    if (s.resamplerMono) {
        // Spreads mono to pairs in place, from the end: with 3 samples, the third goes to slots 4
        // and 5, then the second to 2 and 3. Going forward would overwrite the second before it
        // was read.
        for (int i = got - 1; i >= 0; --i) out[size_t(i) * 2] = out[size_t(i) * 2 + 1] = out[size_t(i)];
    }
    sound_.insert(sound_.end(), out.begin(), out.begin() + ptrdiff_t(got) * 2);
    s.soundFramesDecoded += uint64_t(got);
}

void Decoder::ScaleCurrent() {
    State& s = *s_;
    AVFrame* f = s.current;
    if (!f) return;
    // Returns the same scaler while sizes and format match, and otherwise frees it and makes a new
    // one.
    s.scaler = sws_getCachedContext(s.scaler, f->width, f->height, AVPixelFormat(f->format), outW_, outH_,
                                    AV_PIX_FMT_BGR0, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!s.scaler) return;
    picture_.assign(size_t(outW_) * size_t(outH_), 0);
    uint8_t* dst[4] = {reinterpret_cast<uint8_t*>(picture_.data()), nullptr, nullptr, nullptr};
    // Rows are packed without padding, 4 bytes a pixel: a width of 320 gives 1280 bytes.
    int dstStride[4] = {outW_ * 4, 0, 0, 0};
    sws_scale(s.scaler, f->data, f->linesize, 0, f->height, dst, dstStride);
}

size_t Decoder::TakeSound(std::vector<float>& out, size_t maxFrames) {
    // Counts are in stereo frames, each two floats in the queue, hence the doubled offsets below.
    const size_t n = std::min(maxFrames, SoundQueued());
    out.insert(out.end(), sound_.begin(), sound_.begin() + ptrdiff_t(n * 2));
    sound_.erase(sound_.begin(), sound_.begin() + ptrdiff_t(n * 2));
    return n;
}

}  // namespace kl::media
