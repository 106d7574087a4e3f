// The mixer on its own: format and rate conversion, gains, looping and the
// end of a one-shot, checked on rendered samples.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "platform/backend/audio/audio.h"

using namespace kl::audio;

namespace {

// Renders voices through a Mixer with no sound device and judges the samples that come out.
// SineVoice or a hand-filled buffer supplies the data, a test starts the voice and attaches it,
// Render pulls interleaved stereo floats block by block, and Measure turns them back into a
// frequency and a peak. Position and gain live on between Render calls, so a second call continues
// where the first stopped and the order of calls within a test matters.
constexpr double kPi = 3.14159265358979323846;

// The size passed to PcmVoice is in bytes: one second of 22050 Hz mono at 16 bits is 44100. 8-bit
// samples are unsigned with silence at 128, 16-bit ones are signed around 0, so the two need
// separate scaling.
std::shared_ptr<PcmVoice> SineVoice(uint32_t rate, int channels, int bits, double hz, double seconds, double amp) {
    PcmFormat f{rate, channels, bits};
    uint32_t frames = static_cast<uint32_t>(rate * seconds);
    auto v = std::make_shared<PcmVoice>(f, frames * channels * bits / 8);
    uint8_t* p = v->data();
    for (uint32_t i = 0; i < frames; ++i) {
        double s = amp * std::sin(2 * kPi * hz * i / rate);
        for (int c = 0; c < channels; ++c) {
            double cs = c == 0 ? s : -s;  // right channel inverted, to tell them apart
            if (bits == 8) {
                *p++ = static_cast<uint8_t>(std::lround(128 + cs * 127));
            } else {
                int16_t x = static_cast<int16_t>(std::lround(cs * 32767));
                std::memcpy(p, &x, 2);
                p += 2;
            }
        }
    }
    return v;
}

// The last block is cut to what is left: 10 frames in blocks of 3 are mixed as 3, 3, 3 and 1. Each
// frame takes two floats, hence the factor 2 in the offset.
std::vector<float> Render(Mixer& m, int frames, int block = 256) {
    std::vector<float> out(2 * static_cast<size_t>(frames));
    for (int done = 0; done < frames; done += block) m.Mix(out.data() + 2 * done, std::min(block, frames - done));
    return out;
}

// Frequency from rising zero crossings, and the peak, of one channel.
void Measure(const std::vector<float>& st, int channel, int rate, int from, int to, double& hz, double& peak) {
    int crossings = 0, first = -1, last = -1;
    peak = 0;
    for (int i = from + 1; i < to; ++i) {
        float a = st[2 * (i - 1) + channel], b = st[2 * i + channel];
        peak = std::max(peak, static_cast<double>(std::fabs(b)));
        if (a < 0 && b >= 0) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    // n rising crossings enclose n - 1 periods. Five crossings spread over 200 samples at 44100 Hz
    // give 4 * 44100 / 200 = 882 Hz. With fewer than two there is no period to measure, and the
    // result is 0.
    hz = crossings > 1 ? (crossings - 1) * static_cast<double>(rate) / (last - first) : 0;
}

}  // namespace

TEST(Mixer, ConvertsFormatsAndRates) {
    struct Case {
        const char* name;
        uint32_t rate;
        int channels, bits;
        int deviceRate;
    } cases[] = {
        {"22050 mono 16 to 44100", 22050, 1, 16, 44100},
        {"11025 mono 8 to 44100", 11025, 1, 8, 44100},
        {"44100 stereo 16 to 48000", 44100, 2, 16, 48000},
        {"22050 stereo 8 to 48000", 22050, 2, 8, 48000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Mixer m(c.deviceRate);
        auto v = SineVoice(c.rate, c.channels, c.bits, 440.0, 1.0, 0.5);
        v->Play(false);
        m.Attach(v);
        // Half a second of a one-second voice, so the data cannot run out inside the measured
        // stretch.
        auto out = Render(m, c.deviceRate / 2);
        for (int ch = 0; ch < 2; ++ch) {
            double hz, peak;
            Measure(out, ch, c.deviceRate, 100, c.deviceRate / 2, hz, peak);
            EXPECT_NEAR(hz, 440.0, 2.0);
            EXPECT_NEAR(peak, 0.5, 0.02);
        }
        // A stereo voice keeps its channels apart; a mono one is on both.
        float l = out[2 * 1000], r = out[2 * 1000 + 1];
        if (c.channels == 2) EXPECT_NEAR(l, -r, 0.02);
        else EXPECT_FLOAT_EQ(l, r);
    }
}

TEST(Mixer, RateChangePlaysFasterAndEndsSooner) {
    Mixer m(44100);
    auto v = SineVoice(22050, 1, 16, 441.0, 0.5, 0.5);
    // The 11025 frames of data now last 11025 output frames instead of 22050.
    v->SetRate(44100);  // twice the data's own rate: 882 Hz, over in 0.25 s
    v->Play(false);
    m.Attach(v);
    auto out = Render(m, 44100 / 5);
    double hz, peak;
    Measure(out, 0, 44100, 10, 44100 / 5, hz, peak);
    EXPECT_NEAR(hz, 882.0, 3.0);
    // The first render took 8820 frames and this one takes 2505, which is 300 past the end of the
    // data. The voice must then have stopped and rewound itself.
    Render(m, 44100 / 20 + 300);
    EXPECT_FALSE(v->Playing());
    EXPECT_EQ(v->Position(), 0u);
}

TEST(Mixer, GainsFollowHundredthsOfDecibels) {
    // The gain is 10 to the power of volume / 2000, so -600 gives 0.50119 and -2000 gives 0.1. At
    // -10000 that would still leave 0.00001, but the lowest volume must be exact silence.
    EXPECT_FLOAT_EQ(GainFromVolume(0), 1.0f);
    EXPECT_NEAR(GainFromVolume(-600), 0.50119, 1e-4);
    EXPECT_NEAR(GainFromVolume(-2000), 0.1, 1e-6);
    EXPECT_NEAR(GainFromVolume(-9999), 1.0e-5, 1e-7);
    EXPECT_EQ(GainFromVolume(-10000), 0.0f);

    Mixer m(22050);
    auto v = SineVoice(22050, 1, 16, 500.0, 1.0, 0.8);
    // The data is mono, so the different peaks on the two sides can come only from the two gains:
    // 0.8 * 0.50119 and 0.8 * 0.1.
    v->SetGain(GainFromVolume(-600), GainFromVolume(-2000));
    v->Play(true);
    m.Attach(v);
    auto out = Render(m, 11025);
    double hz, peakL, peakR;
    Measure(out, 0, 22050, 0, 11025, hz, peakL);
    Measure(out, 1, 22050, 0, 11025, hz, peakR);
    EXPECT_NEAR(peakL, 0.8 * 0.50119, 0.005);
    EXPECT_NEAR(peakR, 0.08, 0.002);
}

TEST(Mixer, GainChangesGlideAcrossABlock) {
    PcmFormat f{8000, 1, 16};
    auto dc = std::make_shared<PcmVoice>(f, 64);
    auto* s = reinterpret_cast<int16_t*>(dc->data());
    // A constant level, 16384 / 32768 = 0.5, looped without end: a change in the output can come
    // only from the gain.
    for (int i = 0; i < 32; ++i) s[i] = 16384;
    Mixer m(8000);
    dc->Play(true);
    m.Attach(dc);
    auto out = Render(m, 100, 100);
    EXPECT_FLOAT_EQ(out[0], 0.5f) << "a start is at full gain from its first sample";
    dc->SetGain(0.0f, 0.0f);
    out = Render(m, 100, 100);
    // The gain falls in equal steps over the 100 frames of the block, 0.5 / 100 = 0.005 each. The
    // first frame is already one step down, at 0.495, and the last one reaches zero.
    for (int i = 1; i < 100; ++i) {
        EXPECT_LT(out[2 * i], out[2 * (i - 1)]);
        EXPECT_NEAR(out[2 * (i - 1)] - out[2 * i], 0.005f, 1e-4f);
    }
    EXPECT_NEAR(out[2 * 99], 0.0f, 1e-6f);
}

TEST(Mixer, LoopWrapsAndOneShotStopsAtTheEnd) {
    // A 4-frame ramp at the device rate: a loop repeats it exactly.
    PcmFormat f{8000, 1, 16};
    auto loop = std::make_shared<PcmVoice>(f, 8);
    int16_t ramp[4] = {0, 8192, 16384, 24576};
    std::memcpy(loop->data(), ramp, sizeof ramp);
    auto once = std::make_shared<PcmVoice>(f, 8);
    std::memcpy(once->data(), ramp, sizeof ramp);

    Mixer m(8000);
    loop->Play(true);
    m.Attach(loop);
    auto out = Render(m, 10, 3);  // blocks that do not divide the loop
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(out[2 * i], ramp[i % 4] / 32768.0f) << i;
    EXPECT_TRUE(loop->Looping());
    // Positions are in bytes: ten frames leave the loop at frame 2, which is byte 4.
    EXPECT_EQ(loop->Position(), (10 % 4) * 2u);
    // From frame 2, six more frames reach frame 8, the end of the second pass. The position must
    // already read 0 there, not the buffer's size.
    Render(m, 6);  // a block that ends exactly at the end of the loop
    EXPECT_EQ(loop->Position(), 0u);

    Mixer m2(8000);
    once->SetPosition(4);  // bytes: starts at the third frame
    once->Play(false);
    m2.Attach(once);
    out = Render(m2, 6);
    EXPECT_FLOAT_EQ(out[0], ramp[2] / 32768.0f);
    EXPECT_FLOAT_EQ(out[2], ramp[3] / 32768.0f);
    // Two frames were left to play, so the rest of the block must be filled with silence.
    for (int i = 2; i < 6; ++i) EXPECT_EQ(out[2 * i], 0.0f) << i;
    EXPECT_FALSE(once->Playing());
    EXPECT_EQ(once->Position(), 0u);

    // Ending exactly with a block: stopped at once, not one block later.
    once->Play(false);
    Render(m2, 4);
    EXPECT_FALSE(once->Playing());
    EXPECT_EQ(once->Position(), 0u);
}

TEST(Mixer, RetiredSourcesAreReturnedToTheCaller) {
    Mixer m(8000);
    auto v = SineVoice(8000, 1, 16, 100, 0.1, 0.5);
    // Observes the voice without owning it. After v.reset() below, the mixer holds the last
    // reference.
    std::weak_ptr<PcmVoice> watch = v;
    v->Play(true);
    m.Attach(v);
    Render(m, 16);
    v->Retire();
    v.reset();
    // A retired voice is silent from the next block on, although it was looping. Its memory is
    // freed only in Collect, so Mix never runs the destructor.
    auto out = Render(m, 16);
    for (float s : out) EXPECT_EQ(s, 0.0f);
    EXPECT_FALSE(watch.expired());  // the mixer let go, but destroys nothing itself
    m.Collect();
    EXPECT_TRUE(watch.expired());
}
