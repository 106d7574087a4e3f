// The cost of the sound output: 16 narration-like voices (22,050 Hz mono,
// 16-bit, looping) mixed at the device rate, the General MIDI synthesiser
// playing a busy song, and both together. "core_pct" is the share of one
// core the mix takes in real time (the target for the voices is under 3).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/backend/audio/audio.h"
#include "platform/dmusic/internal.h"

namespace {

constexpr int kBlock = 512;

std::vector<std::shared_ptr<kl::audio::PcmVoice>> Voices(int count) {
    std::vector<std::shared_ptr<kl::audio::PcmVoice>> v;
    for (int n = 0; n < count; ++n) {
        kl::audio::PcmFormat f{22050, 1, 16};
        auto voice = std::make_shared<kl::audio::PcmVoice>(f, 22050 * 2 * 3);
        auto* s = reinterpret_cast<int16_t*>(voice->data());
        for (int i = 0; i < 22050 * 3; ++i) s[i] = static_cast<int16_t>(4000 * std::sin(i * (0.05 + 0.01 * n)));
        voice->SetGain(kl::audio::GainFromVolume(-300 * (n % 4)), kl::audio::GainFromVolume(-300 * (n % 4)));
        voice->Play(true);
        v.push_back(voice);
    }
    return v;
}

// Chords on eight channels, a new one every eighth note, for a minute.
std::shared_ptr<const kl::dmusic::Song> BusySong() {
    auto song = std::make_shared<kl::dmusic::Song>();
    const int programs[8] = {0, 24, 40, 48, 56, 73, 32, 88};
    for (int ch = 0; ch < 8; ++ch) song->events.push_back({0, static_cast<uint8_t>(0xC0 | ch), static_cast<uint8_t>(programs[ch]), 0});
    for (uint64_t t = 0, step = 0; t < 60000000; t += 250000, ++step) {
        for (int ch = 0; ch < 8; ++ch) {
            uint8_t note = static_cast<uint8_t>(48 + (step * 5 + ch * 4) % 36);
            song->events.push_back({t, static_cast<uint8_t>(0x90 | ch), note, 90});
            song->events.push_back({t + 240000, static_cast<uint8_t>(0x80 | ch), note, 0});
        }
        song->events.push_back({t, 0x99, 36, 100});
    }
    std::stable_sort(song->events.begin(), song->events.end(),
                     [](const kl::dmusic::MidiEvent& a, const kl::dmusic::MidiEvent& b) { return a.timeUs < b.timeUs; });
    song->lengthUs = 60000000;
    return song;
}

void Run(benchmark::State& state, kl::audio::Mixer& mixer) {
    std::vector<float> out(2 * kBlock);
    int64_t frames = 0;
    for (auto _ : state) {
        mixer.Mix(out.data(), kBlock);
        benchmark::DoNotOptimize(out.data());
        frames += kBlock;
    }
    // Seconds of sound made, as a rate inverted: elapsed time per second of
    // sound, in percent.
    double audioSeconds = static_cast<double>(frames) / mixer.rate();
    state.counters["core_pct"] =
        benchmark::Counter(audioSeconds / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_Voices16(benchmark::State& state) {
    kl::audio::Mixer mixer(static_cast<int>(state.range(0)));
    for (auto& v : Voices(16)) mixer.Attach(v);
    Run(state, mixer);
}
BENCHMARK(BM_Voices16)->Arg(44100)->Arg(48000);

void BM_Synth(benchmark::State& state) {
    int rate = static_cast<int>(state.range(0));
    kl::audio::Mixer mixer(rate);
    std::string error;
    auto synth = kl::dmusic::MakeSynthForBench(rate, BusySong(), error);
    if (!synth) {
        state.SkipWithError(error.c_str());
        return;
    }
    mixer.Attach(synth);
    if (state.range(1)) for (auto& v : Voices(16)) mixer.Attach(v);
    Run(state, mixer);
}
BENCHMARK(BM_Synth)->Args({44100, 0})->Args({44100, 1})->ArgNames({"rate", "voices16"});

}  // namespace

BENCHMARK_MAIN();
