// What the introduction video costs: the demo CD's 4 s, 320 x 240 Logo.avi
// decoded, scaled and resampled as the control plays it, alone and with the
// control drawing into a 640 x 480 x 16 screen on the virtual clock.
// core_share is the time spent per second of video: under 0.10 is under a
// tenth of one core.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/gdi/pixels_shared.h"
#include "platform/media/decoder.h"
#include "platform/media/media.h"
#include "platform/media/player.h"
#include "platform/mfc/mfc.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"

namespace {

const std::string kLogo = std::string(KL_BINARY_DIR) + "/cd/KLData/Logo.avi";
constexpr double kSeconds = 4.0;

void SetShare(benchmark::State& state) {
    state.counters["core_share"] = benchmark::Counter(
        kSeconds, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DecodeIntro(benchmark::State& state) {
    if (!std::filesystem::exists(kLogo)) return state.SkipWithError("no demo CD: build the target cd");
    std::vector<float> sound;
    for (auto _ : state) {
        kl::media::Decoder d;
        if (!d.OpenFile(kLogo)) return state.SkipWithError(kl::GetError());
        d.SetPictureSize(320, 240);
        d.SetSoundRate(44100);
        // The control's ticks: every 10 ms of clock.
        for (int ms = 0; !d.Drained() || ms <= 4000; ms += 10) {
            d.Advance(ms / 1000.0);
            sound.clear();
            d.TakeSound(sound, d.SoundQueued());
        }
        benchmark::DoNotOptimize(d.Picture().data());
    }
    SetShare(state);
}
BENCHMARK(BM_DecodeIntro)->Unit(benchmark::kMillisecond);

void BM_PlayIntroInWindow(benchmark::State& state) {
    if (!std::filesystem::exists(kLogo)) return state.SkipWithError("no demo CD: build the target cd");
    setenv("KL_DISPLAY", "headless", 1);
    setenv("KL_CLOCK", "virtual", 1);
    kl::ReloadSettings();
    kl::gdi::SetScreenMode(640, 480, 16);
    kl::audio::Acquire();
    for (auto _ : state) {
        CWnd host, player;
        host.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr);
        player.CreateControl(kl::media::kPlayerClsid, "", WS_VISIBLE, RECT{160, 120, 480, 360}, &host, 1000);
        static BYTE parms[] = VTS_BSTR;
        player.InvokeHelper(1026, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, kLogo.c_str());
        player.InvokeHelper(2001, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr);
        const auto* p = static_cast<kl::media::Player*>(kl::mfc::ControlOf(player.m_hWnd));
        MSG msg;
        while (p->Playing() && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
        host.DestroyWindow();
    }
    kl::audio::Release();
    SetShare(state);
}
BENCHMARK(BM_PlayIntroInWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
