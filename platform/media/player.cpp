// The video control in its site window: a timer that advances the decoder
// to the clock's time, the picture drawn into the window, the sound fed to
// the mixer, the dispatch entry and the "video" probe. See media.h.
#include "platform/media/media.h"
#include "platform/media/player.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"
#include "platform/gdi/gdi.h"
#include "platform/media/decoder.h"
#include "platform/media/sound_track.h"
#include "platform/win/win.h"
#include "platform/win/window_shared.h"

namespace kl::media {
namespace {

// A timer id of its own on the site window.
constexpr UINT_PTR kTickTimer = 0x4B4C;
constexpr UINT kTickMs = 10;
constexpr double kSoundRingSeconds = 1.0;
constexpr DISPID kDispFileName = 1026, kDispPlay = 2001, kDispCurrentPosition = 1027, kDispDuration = 1003;

// Live controls in creation order; the probe reports the last.
std::vector<Player*>& Live() {
    // Created on first use, so it does not depend on the order in which static objects are set up.
    static std::vector<Player*> live;
    return live;
}

std::string VideoProbe() {
    if (Live().empty()) return "none";
    const Player* p = Live().back();
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "playing=%d pos=%.3f dur=%.3f file=", p->Playing() ? 1 : 0,
                  p->CurrentPosition(), p->Duration());
    // The file name is appended outside the fixed buffer, so a long path is not cut off.
    return numbers + kl::loop::QuoteForLine(p->FileName().c_str());
}

}  // namespace

// One opened file and, while it plays, its sound on the mixer.
struct Player::Playback {
    Decoder decoder;
    std::shared_ptr<SoundTrack> track;
    bool audioOpen = false;
    uint32_t start = 0;
    std::vector<float> sound;

    ~Playback() { StopSound(); }
    // Undoes what Play set up, the track before the mixer hold. Both fields are cleared, so the
    // call from End and the later one from the destructor do not release twice.
    void StopSound() {
        if (track) audio::Detach(track);
        track.reset();
        if (audioOpen) audio::Release();
        audioOpen = false;
    }
    double Elapsed() const { return double(kl::clock::Now() - start) / 1000.0; }
    // Moves decoded sound into the ring, as much as fits.
    void FeedSound() {
        if (!track) {
            // Without a track the sound is thrown away. Left in the queue, it would reach the
            // decoder's limit and Advance would stop reading, pictures included.
            decoder.TakeSound(sound, decoder.SoundQueued());
            sound.clear();
            return;
        }
        sound.clear();
        // What does not fit stays in the decoder's queue for the next tick.
        decoder.TakeSound(sound, std::min(decoder.SoundQueued(), track->Room()));
        track->Write(sound.data(), sound.size() / 2);
    }
};

int RegisterVideoControl() {
    // The static local makes the registration run once, however often the function is called.
    static const int once = [] {
        kl::mfc::RegisterControlClass(kPlayerClsid, [](HWND window) { return std::make_unique<Player>(window); });
        kl::RegisterProbe("video", &VideoProbe);
        return 1;
    }();
    return once;
}

Player::Player(HWND window) : hwnd_(window) { Live().push_back(this); }

Player::~Player() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool Player::OnMessage(UINT message, WPARAM wParam, LPARAM, LRESULT& result) {
    switch (message) {
    case WM_TIMER:
        // Other timers on the window are not handled here; returning false reports that.
        if (wParam != kTickTimer) return false;
        Tick();
        result = 0;
        return true;
    case WM_ERASEBKGND:
        // Reports the background as erased, since Paint covers the whole client area; erasing
        // first would make the picture flicker.
        result = 1;
        return true;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd_, &ps);
        Paint(dc);
        EndPaint(hwnd_, &ps);
        result = 0;
        return true;
    }
    default:
        return false;
    }
}

HRESULT Player::PutFileName(const std::string& name) {
    // The old playback goes before the new file is tried, so a failed open leaves none behind.
    // Play then returns E_UNEXPECTED and Paint draws black, while fileName_ keeps the name that
    // failed.
    KillTimer(hwnd_, kTickTimer);
    playback_.reset();
    playing_ = ended_ = false;
    fileName_ = name;
    InvalidateRect(hwnd_, nullptr, FALSE);
    // Held locally until the file has opened, so a non-null playback_ means a file that can be
    // played.
    auto playback = std::make_unique<Playback>();
    if (!playback->decoder.OpenFile(fileName_)) return E_FAIL;
    RECT client{};
    GetClientRect(hwnd_, &client);
    playback->decoder.SetPictureSize(client.right, client.bottom);
    playback_ = std::move(playback);
    return S_OK;
}

HRESULT Player::Play() {
    if (!playback_) return E_UNEXPECTED;
    if (playing_ || ended_) {
        // Again from the start: the file is opened anew.
        const std::string name = fileName_;
        if (FAILED(PutFileName(name))) return E_FAIL;
    }
    Playback& pb = *playback_;
    // If the mixer cannot be acquired there is no track, and the video plays silently.
    if (pb.decoder.HasAudio() && audio::Acquire()) {
        pb.audioOpen = true;
        // Must come before the first Advance, which builds the resampler with this rate.
        pb.decoder.SetSoundRate(audio::Rate());
        pb.track = std::make_shared<SoundTrack>(size_t(kSoundRingSeconds * audio::Rate()));
    }
    // The clock starts before the first decoding, so the time that takes counts as playing time
    // and the next tick catches up.
    pb.start = kl::clock::Now();
    playing_ = true;
    // The first picture and the sound's lead are ready before the mixer
    // starts, so the sound begins with the picture.
    if (pb.decoder.Advance(0)) Draw();
    pb.FeedSound();
    if (pb.track) audio::Attach(pb.track);
    SetTimer(hwnd_, kTickTimer, kTickMs, nullptr);
    return S_OK;
}

void Player::Tick() {
    if (!playing_ || !playback_) return;
    Playback& pb = *playback_;
    const double t = pb.Elapsed();
    const bool changed = pb.decoder.Advance(t);
    // Feeding comes right after decoding and before the pump, so new sound is in the track by the
    // time the mixer runs.
    pb.FeedSound();
    audio::Pump();
    if (changed) Draw();
    // Both tests are needed: ContentEnd covers what has been decoded so far, so it means the real
    // end once the decoder is drained. The time test then keeps the last picture up for its full
    // duration.
    if (pb.decoder.Drained() && t >= pb.decoder.ContentEnd()) End();
}

void Player::End() {
    KillTimer(hwnd_, kTickTimer);
    playing_ = false;
    // playback_ is kept, so the last picture can still be repainted and Duration can still read
    // the content's length.
    ended_ = true;
    if (playback_) playback_->StopSound();
}

double Player::Duration() const {
    if (!playback_) return 0;
    const double stated = playback_->decoder.StatedDuration();
    if (stated > 0) return stated;
    // Until the end, ContentEnd would report just the part decoded so far, so 0 is returned
    // instead.
    return ended_ ? playback_->decoder.ContentEnd() : 0;
}

double Player::CurrentPosition() const {
    if (!playback_ || (!playing_ && !ended_)) return 0;
    if (ended_) return Duration();
    const double t = playback_->Elapsed();
    const double stated = playback_->decoder.StatedDuration();
    // A tick may come late: with a stated length of 3 s and 3.01 s on the clock, the position
    // reads 3.
    return stated > 0 ? std::min(t, stated) : t;
}

void Player::Draw() {
    // Paints at once through the window's own DC instead of waiting for a WM_PAINT.
    HDC dc = GetDC(hwnd_);
    if (!dc) return;
    Paint(dc);
    ReleaseDC(hwnd_, dc);
}

// The current picture at the window's size; black before the first one and
// for a file that did not open.
void Player::Paint(HDC dc) {
    RECT client{};
    GetClientRect(hwnd_, &client);
    Decoder* d = playback_ ? &playback_->decoder : nullptr;
    if (d) d->SetPictureSize(client.right, client.bottom);  // the program may have moved the window
    if (!d || d->Picture().empty()) {
        PatBlt(dc, 0, 0, client.right, client.bottom, BLACKNESS);
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = d->PictureWidth();
    // A negative height marks the rows as top first, the order swscale wrote them in; a positive
    // one would show the picture upside down.
    info.bmiHeader.biHeight = -d->PictureHeight();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // Source and target sizes are equal unless the decoder clamped the window's size, in which
    // case the picture is stretched to fit.
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, d->PictureWidth(), d->PictureHeight(),
                  d->Picture().data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

HRESULT Player::Invoke(DISPID dispid, WORD flags, const std::vector<kl::mfc::DispValue>& args,
                       kl::mfc::DispValue& result) {
    const bool get = flags & DISPATCH_PROPERTYGET, put = flags & DISPATCH_PROPERTYPUT;
    // Checks the count before reading args[0], and wants the exact type; nothing is converted.
    auto argument = [&](VARTYPE type) -> HRESULT {
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        return args[0].type == type ? S_OK : DISP_E_TYPEMISMATCH;
    };
    auto number = [&](double v) {
        result.type = VT_R8;
        result.number = v;
        return S_OK;
    };
    // A known id used in a way it does not support breaks out of the switch and gets the same
    // answer as an unknown id. Where get and put are both set, get wins.
    switch (dispid) {
    case kDispFileName:
        if (get) {
            result.type = VT_BSTR;
            result.text = fileName_;
            return S_OK;
        }
        if (!put) break;
        if (HRESULT hr = argument(VT_BSTR); FAILED(hr)) return hr;
        return PutFileName(args[0].text);
    case kDispPlay:
        if (flags & DISPATCH_METHOD) return Play();
        break;
    case kDispCurrentPosition:
        if (get) return number(CurrentPosition());
        break;
    case kDispDuration:
        if (get) return number(Duration());
        break;
    case DISPID_ENABLED:
        if (get) {
            result.type = VT_BOOL;
            // Asks the window itself, so the answer is right even if other code enabled or
            // disabled it.
            result.flag = IsWindowEnabled(hwnd_) != FALSE;
            return S_OK;
        }
        if (!put) break;
        if (HRESULT hr = argument(VT_BOOL); FAILED(hr)) return hr;
        EnableWindow(hwnd_, args[0].flag ? TRUE : FALSE);
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace kl::media
