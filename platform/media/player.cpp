// The video control's window: a timer that advances the decoder to the
// clock's time, the picture drawn into the window, the sound fed to the
// mixer, the dispatch entry and the "video" probe. See media.h.
#include "platform/media/media.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/gdi/gdi.h"
#include "platform/media/decoder.h"
#include "platform/media/sound_track.h"
#include "platform/win/runtime.h"
#include "platform/win/win.h"
#include "platform/win/window_internal.h"

namespace kl::media {
namespace {

constexpr char kClassName[] = "KlVideoPlayer";
constexpr UINT_PTR kTickTimer = 1;
constexpr UINT kTickMs = 10;
constexpr double kSoundRingSeconds = 1.0;

// Live controls in creation order; the probe reports the last.
std::vector<Player*>& Live() {
    static std::vector<Player*> live;
    return live;
}

std::string VideoProbe() {
    if (Live().empty()) return "none";
    const Player* p = Live().back();
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "playing=%d pos=%.3f dur=%.3f file=", p->Playing() ? 1 : 0,
                  p->CurrentPosition(), p->Duration());
    return numbers + kl::win::QuoteForLine(p->FileName().c_str());
}

// The window class is registered at every creation: a second registration
// fails harmlessly, and one cleared with the window system comes back.
void RegisterWindowClass(WNDPROC proc) {
    WNDCLASS wc{};
    wc.lpfnWndProc = proc;
    wc.lpszClassName = kClassName;
    RegisterClass(&wc);
    static const bool probe = (kl::RegisterProbe("video", &VideoProbe), true);
    (void)probe;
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
            decoder.TakeSound(sound, decoder.SoundQueued());
            sound.clear();
            return;
        }
        sound.clear();
        decoder.TakeSound(sound, std::min(decoder.SoundQueued(), track->Room()));
        track->Write(sound.data(), sound.size() / 2);
    }
};

Player* Player::Create(HWND parent, const RECT& rect, UINT id, DWORD style) {
    RegisterWindowClass(&Player::WindowProc);
    auto* p = new Player();
    HWND hwnd = CreateWindowEx(0, kClassName, "", style | WS_CHILD, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, p);
    if (!hwnd) {
        delete p;
        return nullptr;
    }
    return p;
}

Player* Player::FromWindow(HWND hwnd) {
    for (Player* p : Live())
        if (p->hwnd_ == hwnd) return p;
    return nullptr;
}

Player::~Player() {
    auto& live = Live();
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

LRESULT CALLBACK Player::WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
        auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam);
        auto* p = static_cast<Player*>(cs->lpCreateParams);
        p->hwnd_ = hwnd;
        Live().push_back(p);
        return TRUE;
    }
    Player* p = FromWindow(hwnd);
    if (!p) return DefWindowProc(hwnd, message, wParam, lParam);
    switch (message) {
    case WM_TIMER:
        if (wParam == kTickTimer) p->Tick();
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        p->Paint(dc);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_SIZE:
        if (p->playback_) p->playback_->decoder.SetPictureSize(LOWORD(lParam), HIWORD(lParam));
        InvalidateRect(hwnd, nullptr, FALSE);
        return 0;
    case WM_NCDESTROY:
        delete p;
        return 0;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

HRESULT Player::PutFileName(const char* name) {
    KillTimer(hwnd_, kTickTimer);
    playback_.reset();
    playing_ = ended_ = false;
    fileName_ = name ? name : "";
    InvalidateRect(hwnd_, nullptr, FALSE);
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
        std::string name = fileName_;
        if (FAILED(PutFileName(name.c_str()))) return E_FAIL;
    }
    Playback& pb = *playback_;
    if (pb.decoder.HasAudio() && audio::Acquire()) {
        pb.audioOpen = true;
        pb.decoder.SetSoundRate(audio::Rate());
        pb.track = std::make_shared<SoundTrack>(size_t(kSoundRingSeconds * audio::Rate()));
    }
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
    pb.FeedSound();
    audio::Pump();
    if (changed) Draw();
    if (pb.decoder.Drained() && t >= pb.decoder.ContentEnd()) End();
}

void Player::End() {
    KillTimer(hwnd_, kTickTimer);
    playing_ = false;
    ended_ = true;
    if (playback_) playback_->StopSound();
}

double Player::Duration() const {
    if (!playback_) return 0;
    const double stated = playback_->decoder.StatedDuration();
    if (stated > 0) return stated;
    return ended_ ? playback_->decoder.ContentEnd() : 0;
}

double Player::CurrentPosition() const {
    if (!playback_ || (!playing_ && !ended_)) return 0;
    if (ended_) return Duration();
    const double t = playback_->Elapsed();
    const double stated = playback_->decoder.StatedDuration();
    return stated > 0 ? std::min(t, stated) : t;
}

HRESULT Player::PutEnabled(bool enabled) {
    EnableWindow(hwnd_, enabled ? TRUE : FALSE);
    return S_OK;
}

void Player::Draw() {
    HDC dc = GetDC(hwnd_);
    if (!dc) return;
    Paint(dc);
    ReleaseDC(hwnd_, dc);
}

// The current picture at the window's size; black before the first one and
// for a file that did not open.
void Player::Paint(HDC dc) const {
    RECT client{};
    GetClientRect(hwnd_, &client);
    const Decoder* d = playback_ ? &playback_->decoder : nullptr;
    if (!d || d->Picture().empty()) {
        PatBlt(dc, 0, 0, client.right, client.bottom, BLACKNESS);
        return;
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = d->PictureWidth();
    info.bmiHeader.biHeight = -d->PictureHeight();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    StretchDIBits(dc, 0, 0, client.right, client.bottom, 0, 0, d->PictureWidth(), d->PictureHeight(),
                  d->Picture().data(), &info, DIB_RGB_COLORS, SRCCOPY);
}

HRESULT Player::Invoke(LONG dispId, WORD kind, const DispValue* arg, DispValue* result) {
    auto put = [&](DispValue::Kind want) { return kind == kInvokePut && arg && arg->kind == want; };
    auto number = [&](double v) {
        if (!result) return E_POINTER;
        result->kind = DispValue::Kind::Double;
        result->number = v;
        return S_OK;
    };
    switch (dispId) {
    case kDispFileName:
        if (kind == kInvokeGet && result) {
            result->kind = DispValue::Kind::String;
            result->text = fileName_;
            return S_OK;
        }
        if (kind != kInvokePut) return DISP_E_MEMBERNOTFOUND;
        return put(DispValue::Kind::String) ? PutFileName(arg->text.c_str()) : DISP_E_TYPEMISMATCH;
    case kDispPlay:
        return kind == kInvokeMethod ? Play() : DISP_E_MEMBERNOTFOUND;
    case kDispCurrentPosition:
        return kind == kInvokeGet ? number(CurrentPosition()) : DISP_E_MEMBERNOTFOUND;
    case kDispDuration:
        return kind == kInvokeGet ? number(Duration()) : DISP_E_MEMBERNOTFOUND;
    case kDispEnabled:
        if (kind == kInvokeGet && result) {
            result->kind = DispValue::Kind::Bool;
            result->boolean = IsWindowEnabled(hwnd_) != FALSE;
            return S_OK;
        }
        if (kind != kInvokePut) return DISP_E_MEMBERNOTFOUND;
        return put(DispValue::Kind::Bool) ? PutEnabled(arg->boolean) : DISP_E_TYPEMISMATCH;
    default:
        return DISP_E_MEMBERNOTFOUND;
    }
}

}  // namespace kl::media
