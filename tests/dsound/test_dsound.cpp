// DirectSound on the null sink with the virtual clock: buffer creation and
// its errors, Lock's two parts, play states in program time, the 3D values
// and the "sounds" probe; and a device that cannot be opened.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <cstring>

#include "platform/backend/audio/audio.h"
#include "platform/dsound/dsound.h"
#include "platform/dsound/internal.h"
#include "platform/ext/klext.h"
#include "platform/core/runtime.h"

namespace {

// Derives block align and byte rate from the other values, so a description is consistent even
// when one argument is unsupported. 16-bit stereo at 22050 Hz gives 4 bytes a frame and 88200
// bytes a second.
WAVEFORMATEX Pcm(WORD channels, DWORD rate, WORD bits) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<WORD>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    f.wBitsPerSample = bits;
    return f;
}

// Opens a fresh DirectSound object on the virtual clock for each test and checks afterwards that
// audio has shut down. Time passes only through Advance, so positions and play states don't depend
// on how fast the machine runs. Tests release the buffers they make themselves.
class DSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KL_CLOCK", "virtual", 1);
        // The variable has no effect on settings already loaded, so the reload follows setenv, and
        // both come before the device is created.
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
        ASSERT_EQ(ds->SetCooperativeLevel(nullptr, DSSCL_NORMAL), DS_OK);
    }
    void TearDown() override {
        // The pointer is still null if creation failed in SetUp, as TearDown runs after a failed
        // assertion there too. Releasing the object must also close the audio output, which the
        // next line checks.
        if (ds) ds->Release();
        EXPECT_FALSE(kl::audio::IsOpen());
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
    }
    // The caller owns the returned reference. A failure is recorded with EXPECT because ASSERT
    // can't be used in a function that returns a value; the test then carries on with whatever
    // pointer came back.
    IDirectSoundBuffer* Make(WAVEFORMATEX f, DWORD bytes, DWORD flags = DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLFREQUENCY) {
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwFlags = flags;
        d.dwBufferBytes = bytes;
        d.lpwfxFormat = &f;
        IDirectSoundBuffer* b = nullptr;
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
        return b;
    }
    // Each Present moves the virtual clock on by 20 ms, so ms is rounded up to a multiple of 20:
    // 100 takes five calls, 30 would take two and pass 40 ms.
    static void Advance(int ms) {
        for (int t = 0; t < ms; t += 20) kl::clock::Present();
    }
    static DWORD Status(IDirectSoundBuffer* b) {
        // Starts from a value that is not a real status, so a call that writes nothing can't pass
        // for a stopped buffer, which reads 0.
        DWORD s = 0xFFFF;
        EXPECT_EQ(b->GetStatus(&s), DS_OK);
        return s;
    }
    IDirectSound* ds = nullptr;
};

// Faults in the wave format must give DSERR_BADFORMAT, faults in the size or the description
// itself DSERR_INVALIDPARAM. Pcm keeps the derived fields consistent, so in each row only the
// named property is wrong.
TEST_F(DSoundTest, RejectsBadDescriptions) {
    struct Case {
        const char* name;
        WAVEFORMATEX f;
        DWORD bytes;
        HRESULT expected;
    } cases[] = {
        {"not PCM", [] { auto f = Pcm(1, 22050, 16); f.wFormatTag = 2; return f; }(), 100, DSERR_BADFORMAT},
        {"three channels", Pcm(3, 22050, 16), 600, DSERR_BADFORMAT},
        {"24 bits", Pcm(1, 22050, 24), 300, DSERR_BADFORMAT},
        {"zero block align", [] { auto f = Pcm(1, 22050, 16); f.nBlockAlign = 0; return f; }(), 100, DSERR_BADFORMAT},
        {"zero rate", Pcm(1, 0, 16), 100, DSERR_BADFORMAT},
        {"rate too high", Pcm(1, 200000, 16), 100, DSERR_BADFORMAT},
        {"empty", Pcm(1, 22050, 16), 0, DSERR_INVALIDPARAM},
        {"absurd size", Pcm(1, 22050, 16), 0xFFFFFFF0u, DSERR_INVALIDPARAM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DSBUFFERDESC d{};
        d.dwSize = sizeof d;
        d.dwBufferBytes = c.bytes;
        WAVEFORMATEX f = c.f;
        d.lpwfxFormat = &f;
        // A non-null start value shows that a failed creation clears the out-pointer rather than
        // leaving it alone.
        IDirectSoundBuffer* b = reinterpret_cast<IDirectSoundBuffer*>(1);
        EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), c.expected);
        EXPECT_EQ(b, nullptr);
    }
    DSBUFFERDESC d{};
    d.dwSize = 7;
    IDirectSoundBuffer* b = nullptr;
    EXPECT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DSERR_INVALIDPARAM);
    EXPECT_EQ(ds->CreateSoundBuffer(nullptr, &b, nullptr), DSERR_INVALIDPARAM);
}

TEST_F(DSoundTest, LockReturnsTwoPartsAcrossTheEnd) {
    IDirectSoundBuffer* b = Make(Pcm(2, 22050, 16), 1000);
    void *p1, *p2;
    DWORD n1, n2;
    // The byte count 0 is ignored because of the entire-buffer flag. The buffer has not played, so
    // the write cursor is at the start and all 1000 bytes come back in one part.
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_FROMWRITECURSOR | DSBLOCK_ENTIREBUFFER), DS_OK);
    EXPECT_EQ(n1, 1000u);
    EXPECT_EQ(p2, nullptr);
    EXPECT_EQ(n2, 0u);
    std::memset(p1, 0, n1);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);

    // 800 + 500 runs 300 bytes past the end of 1000: the first part holds the last 200 bytes, the
    // second the 300 from the beginning. The pointer difference of 800 shows that the second part
    // starts at offset 0.
    ASSERT_EQ(b->Lock(800, 500, &p1, &n1, &p2, &n2, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(n2, 300u);
    EXPECT_EQ(static_cast<uint8_t*>(p1) - static_cast<uint8_t*>(p2), 800);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    EXPECT_EQ(b->Unlock(p1, n1, p2, n2), DSERR_INVALIDPARAM) << "nothing is locked any more";

    // Without a second out-pointer the lock stops at the end.
    ASSERT_EQ(b->Lock(800, 500, &p1, &n1, nullptr, nullptr, 0), DS_OK);
    EXPECT_EQ(n1, 200u);
    EXPECT_EQ(b->Unlock(p1, n1, nullptr, 0), DS_OK);

    // An offset equal to the size is already outside, and a length may not exceed the buffer even
    // when it starts at 0.
    EXPECT_EQ(b->Lock(1000, 4, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->Lock(0, 1001, &p1, &n1, &p2, &n2, 0), DSERR_INVALIDPARAM);
    b->Release();
}

// The steps build on each other: each Play starts at the cursor and frequency the part before left
// behind, so reordering them changes the expected positions.
TEST_F(DSoundTest, OneShotEndsInProgramTimeAndRewinds) {
    // 200 ms of 11025 Hz mono 8-bit.
    IDirectSoundBuffer* b = Make(Pcm(1, 11025, 8), 2205);
    EXPECT_EQ(Status(b), 0u);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    EXPECT_EQ(Status(b), static_cast<DWORD>(DSBSTATUS_PLAYING));
    Advance(100);
    DWORD play = 0, write = 0;
    ASSERT_EQ(b->GetCurrentPosition(&play, &write), DS_OK);
    // 100 ms at 11025 bytes a second is 1102.5 bytes; the tolerance of 30 bytes is just under 3
    // ms.
    EXPECT_NEAR(static_cast<double>(play), 1102.0, 30.0);
    EXPECT_GT(write, play);
    // Brackets the end at 200 ms: still playing at 180, stopped at 220. The cursor must then read
    // 0, not the buffer's length.
    Advance(80);
    EXPECT_EQ(Status(b), static_cast<DWORD>(DSBSTATUS_PLAYING));
    Advance(40);
    EXPECT_EQ(Status(b), 0u);
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_EQ(play, 0u);

    // Frequency doubled: the same buffer now lasts 100 ms; ORIGINAL restores it.
    ASSERT_EQ(b->SetFrequency(22050), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    Advance(120);
    EXPECT_EQ(Status(b), 0u);
    ASSERT_EQ(b->SetFrequency(DSBFREQUENCY_ORIGINAL), DS_OK);
    DWORD hz = 0;
    ASSERT_EQ(b->GetFrequency(&hz), DS_OK);
    EXPECT_EQ(hz, 11025u);
    EXPECT_EQ(b->SetFrequency(50), DSERR_INVALIDPARAM);

    // Looping runs on until stopped; Stop keeps the cursor where it is.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    Advance(500);
    EXPECT_EQ(Status(b), static_cast<DWORD>(DSBSTATUS_PLAYING | DSBSTATUS_LOOPING));
    ASSERT_EQ(b->Stop(), DS_OK);
    ASSERT_EQ(b->GetCurrentPosition(&play, nullptr), DS_OK);
    EXPECT_NEAR(static_cast<double>(play), 1102.0, 30.0);  // 500 ms = 2.5 loops
    EXPECT_EQ(Status(b), 0u);
    b->Release();
}

TEST_F(DSoundTest, VolumeIsCheckedAndKept) {
    IDirectSoundBuffer* b = Make(Pcm(1, 22050, 16), 4410);
    // Starts at a volume the buffer itself refuses, so the 0 read back must come from GetVolume.
    LONG v = 1;
    ASSERT_EQ(b->GetVolume(&v), DS_OK);
    EXPECT_EQ(v, 0);
    EXPECT_EQ(b->SetVolume(-1000), DS_OK);
    ASSERT_EQ(b->GetVolume(&v), DS_OK);
    EXPECT_EQ(v, -1000);
    EXPECT_EQ(b->SetVolume(1), DSERR_INVALIDPARAM);
    EXPECT_EQ(b->SetVolume(-10001), DSERR_INVALIDPARAM);
    b->Release();

    // Created with no control flags, so volume and frequency changes are refused, and the 3D
    // interface is not offered and its out-pointer is cleared.
    IDirectSoundBuffer* plain = Make(Pcm(1, 22050, 16), 4410, 0);
    EXPECT_EQ(plain->SetVolume(-100), DSERR_CONTROLUNAVAIL);
    EXPECT_EQ(plain->SetFrequency(8000), DSERR_CONTROLUNAVAIL);
    void* p3d = reinterpret_cast<void*>(1);
    EXPECT_EQ(plain->QueryInterface(IID_IDirectSound3DBuffer, &p3d), E_NOINTERFACE);
    EXPECT_EQ(p3d, nullptr);
    plain->Release();
}

TEST_F(DSoundTest, MixedOutputCarriesTheVolume) {
    struct Capture {
        double peak = 0;
    } cap;
    // The tap sees the mixed samples as interleaved stereo floats, hence 2 * frames values. It
    // writes to the local cap, so it is removed below before cap goes out of scope.
    kl::audio::SetTapForTest(
        [](const float* s, int frames, void* user) {
            auto* c = static_cast<Capture*>(user);
            for (int i = 0; i < 2 * frames; ++i) c->peak = std::max(c->peak, static_cast<double>(std::fabs(s[i])));
        },
        &cap);
    IDirectSoundBuffer* b = Make(Pcm(1, 22050, 16), 22050 * 2);
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    auto* s = static_cast<int16_t*>(p1);
    // 16384 of 32768 is an amplitude of 0.5. The sign flips every 25 samples, and the buffer lasts
    // a full second, so the 200 ms played stay inside it.
    for (DWORD i = 0; i < n1 / 2; ++i) s[i] = (i / 25) % 2 ? 16384 : -16384;  // square wave, 0.5
    ASSERT_EQ(b->Unlock(p1, n1, p2, n2), DS_OK);
    ASSERT_EQ(b->SetVolume(-600), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    Advance(200);
    kl::audio::SetTapForTest(nullptr, nullptr);
    // Volume is in hundredths of a decibel: -600 is -6 dB, a factor of 10^(-6/20) = 0.50119, so
    // the peak should be near 0.2506.
    EXPECT_NEAR(cap.peak, 0.5 * 0.50119, 0.01);
    b->Release();
}

TEST_F(DSoundTest, ListenerAndBufferKeep3DValues) {
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    // A primary buffer is described without size or format, both of which an ordinary buffer
    // needs. Its listener is reached through QueryInterface.
    d.dwFlags = DSBCAPS_PRIMARYBUFFER | DSBCAPS_CTRL3D;
    IDirectSoundBuffer* primary = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &primary, nullptr), DS_OK);
    IDirectSound3DListener* listener = nullptr;
    ASSERT_EQ(primary->QueryInterface(IID_IDirectSound3DListener, reinterpret_cast<void**>(&listener)), DS_OK);

    ASSERT_EQ(listener->SetRolloffFactor(0.01f, DS3D_DEFERRED), DS_OK);
    ASSERT_EQ(listener->SetOrientation(-1, 0, 0, 0, 1, 0, DS3D_DEFERRED), DS_OK);
    kl::dsound::ListenerValues lv;
    ASSERT_TRUE(kl::dsound::GetListenerValues(listener, &lv));
    // The rolloff still reads its default of 1 here; deferred values show only after
    // CommitDeferredSettings, which applies rolloff and orientation together.
    EXPECT_EQ(lv.rolloff, 1.0f) << "deferred until committed";
    ASSERT_EQ(listener->CommitDeferredSettings(), DS_OK);
    ASSERT_TRUE(kl::dsound::GetListenerValues(listener, &lv));
    EXPECT_FLOAT_EQ(lv.rolloff, 0.01f);
    EXPECT_EQ(lv.front.x, -1.0f);
    EXPECT_EQ(lv.top.y, 1.0f);
    EXPECT_EQ(listener->SetRolloffFactor(-1.0f, DS3D_IMMEDIATE), DSERR_INVALIDPARAM);

    IDirectSoundBuffer* b = Make(Pcm(1, 22050, 16), 441, DSBCAPS_CTRL3D | DSBCAPS_CTRLVOLUME);
    IDirectSound3DBuffer* b3 = nullptr;
    ASSERT_EQ(b->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&b3)), DS_OK);
    ASSERT_EQ(b3->SetPosition(1, 2, 3, DS3D_IMMEDIATE), DS_OK);
    kl::dsound::Buffer3DValues bv;
    ASSERT_TRUE(kl::dsound::GetBuffer3DValues(b3, &bv));
    EXPECT_EQ(bv.position.z, 3.0f);

    // Both interfaces share one object: the sound lives until both are gone.
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    // Drops only the reference from creation. b3 still holds the one from QueryInterface, so the
    // looping sound must survive the clock steps and vanish from the probe only at b3's release.
    b->Release();
    Advance(40);
    EXPECT_NE(kl::dsound::SoundsProbe().find("count=1"), std::string::npos);
    b3->Release();
    EXPECT_EQ(kl::dsound::SoundsProbe(), "count=0");

    listener->Release();
    primary->Release();
}

// c is created but not played, so it must be missing from the count. Listed entries read
// name=volume, and a name containing a space is put in quotes with its backslash unchanged.
TEST_F(DSoundTest, ProbeListsPlayingBuffersByName) {
    IDirectSoundBuffer* a = Make(Pcm(1, 22050, 16), 22050);
    IDirectSoundBuffer* b = Make(Pcm(1, 22050, 16), 22050);
    IDirectSoundBuffer* c = Make(Pcm(1, 22050, 16), 22050);
    ASSERT_EQ(KlSetBufferName(a, "BLOCK2.WAV"), DS_OK);
    ASSERT_EQ(KlSetBufferName(b, "Gt\\dinh 1.wav"), DS_OK);
    ASSERT_EQ(b->SetVolume(-800), DS_OK);
    ASSERT_EQ(a->Play(0, 0, 0), DS_OK);
    ASSERT_EQ(b->Play(0, 0, DSBPLAY_LOOPING), DS_OK);
    EXPECT_EQ(kl::dsound::SoundsProbe(), "count=2 BLOCK2.WAV=0 \"Gt\\dinh 1.wav\"=-800");
    EXPECT_NE(kl::RunProbe("sounds").find("count=2"), std::string::npos);
    // 22050 bytes of 16-bit mono at 22050 Hz last 500 ms, so after 600 only the looping buffer is
    // left.
    Advance(600);  // the one-shot (500 ms) is over
    EXPECT_EQ(kl::dsound::SoundsProbe(), "count=1 \"Gt\\dinh 1.wav\"=-800");
    EXPECT_EQ(KlSetBufferName(nullptr, "x"), DSERR_INVALIDPARAM);
    a->Release();
    b->Release();
    c->Release();
}

// Uses plain TEST because the fixture would open a working device first. The window setting leads
// to a real SDL device, and the made-up driver name makes opening it fail; creation must then
// clear the pointer and leave audio closed.
TEST(DSoundDevice, MissingDeviceFailsWithAReason) {
    setenv("KL_DISPLAY", "window", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    kl::ReloadSettings();
    IDirectSound* ds = reinterpret_cast<IDirectSound*>(1);
    EXPECT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DSERR_NODRIVER);
    EXPECT_EQ(ds, nullptr);
    EXPECT_NE(std::string(KlGetSoundError()).find("sound device"), std::string::npos) << KlGetSoundError();
    EXPECT_FALSE(kl::audio::IsOpen());
    // The fixture sets only the clock, not the display, so the settings are put back here for
    // tests that run later in the same process.
    setenv("KL_DISPLAY", "headless", 1);
    unsetenv("SDL_AUDIODRIVER");
    kl::ReloadSettings();
}

// Without a sound card the terminal gets one line that says so and how to
// get sound, however often the programs ask, and nothing from the audio
// libraries (ALSA is told of a card that does not exist).
TEST(DSoundDevice, MissingDeviceSaysSoOnceAndQuietly) {
    setenv("KL_DISPLAY", "window", 1);
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("ALSA_CARD", "KlNoSuchCard", 1);
    kl::ReloadSettings();
    testing::internal::CaptureStderr();
    IDirectSound* ds = nullptr;
    // Two attempts with a single captured line show that the notice is not repeated, while both
    // calls still return the error.
    HRESULT first = DirectSoundCreate(nullptr, &ds, nullptr);
    HRESULT second = DirectSoundCreate(nullptr, &ds, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    // Output and results are already held in locals, so the environment is restored before the
    // checks. "ALSA lib" below is how that library starts its own error lines.
    setenv("KL_DISPLAY", "headless", 1);
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("ALSA_CARD");
    kl::ReloadSettings();
    EXPECT_EQ(first, DSERR_NODRIVER);
    EXPECT_EQ(second, DSERR_NODRIVER);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("no sound device"), std::string::npos) << err;
    EXPECT_NE(err.find("runs silently"), std::string::npos) << err;
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
}

// Nothing calls Present here, so the buffer can only finish if SDL's thread pulls the samples by
// itself.
TEST(DSoundDevice, SdlDevicePlaysOnItsOwnThread) {
    // SDL's dummy driver consumes samples at the real rate on SDL's thread.
    setenv("KL_DISPLAY", "window", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    kl::ReloadSettings();
    IDirectSound* ds = nullptr;
    ASSERT_EQ(DirectSoundCreate(nullptr, &ds, nullptr), DS_OK);
    WAVEFORMATEX f = Pcm(1, 22050, 16);
    DSBUFFERDESC d{};
    d.dwSize = sizeof d;
    d.dwBufferBytes = 2205 * 2;  // 100 ms
    d.lpwfxFormat = &f;
    IDirectSoundBuffer* b = nullptr;
    ASSERT_EQ(ds->CreateSoundBuffer(&d, &b, nullptr), DS_OK);
    ASSERT_EQ(b->Play(0, 0, 0), DS_OK);
    DWORD status = DSBSTATUS_PLAYING;
    // Polls every 10 ms for at most about 3 seconds, ample for a 100 ms sound on a loaded machine.
    // Status starts as playing so that the loop is entered.
    for (int i = 0; i < 300 && (status & DSBSTATUS_PLAYING); ++i) {
        struct timespec ts{0, 10 * 1000 * 1000};
        nanosleep(&ts, nullptr);
        b->GetStatus(&status);
    }
    EXPECT_EQ(status, 0u);
    EXPECT_GT(kl::audio::FramesMixed(), 0u);
    b->Release();
    ds->Release();
    setenv("KL_DISPLAY", "headless", 1);
    unsetenv("SDL_AUDIODRIVER");
    kl::ReloadSettings();
}

}  // namespace
