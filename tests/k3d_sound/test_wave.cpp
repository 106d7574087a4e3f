// The walkthrough's sound device, effects, wave reader and narration
// manager, on the null sink and the virtual clock, with waves made here.
#include <cstdlib>
#include <cstring>

#include "DSound/DxSound.h"
#include "WavInfo/CWaveInfo.h"
#include "fixture.h"
#include "platform/backend/audio/audio.h"
#include "platform/core/runtime.h"
#include "platform/ext/klext.h"

namespace {

// Plays effects and narrations from waves written for the test and checks them through the sounds
// probe, g_waveInfo and g_reports. SetUp writes both effect files because InitSound fails without
// them; the tests call InitSound themselves. Run presents a frame and then updates the manager, so
// fades move there, while Advance moves just the clock. g_waveInfo outlives the fixture, so
// TearDown empties it before the device is released and the folder is removed.
class SoundTest : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        WaveSpec effect;
        effect.seconds = 0.3;
        WriteFile(dir / "BLOCK2.WAV", MakeWave(effect));
        // The second effect has another sample size and rate, so the tests that load both cover
        // two formats.
        effect.bits = 8;
        effect.rate = 11025;
        WriteFile(dir / "STRIKE.WAV", MakeWave(effect));
    }
    void TearDown() override {
        while (g_waveInfo.GetCount() > 0) g_waveInfo.Remove(0);
        ReleaseSound();
        EXPECT_FALSE(kl::audio::IsOpen());
        ProgramFolder::TearDown();
    }
    // The volume the probe reports for a playing narration, or 1 if absent.
    static long Volume(const std::string& name) {
        // Volumes are 0 at full and negative below, so 1 cannot be mistaken for one. The folder in
        // front and the "=" behind make the key match the whole name.
        std::string s = Sounds(), key = " Gt\\" + name + "=";
        size_t at = s.find(key);
        return at == std::string::npos ? 1 : std::strtol(s.c_str() + at + key.size(), nullptr, 10);
    }
    void Narration(const std::string& name, double seconds = 10.0) {
        WaveSpec w;
        w.seconds = seconds;
        w.rate = 8000;
        WriteFile(dir / "Gt" / name, MakeWave(w));
    }
    // Advances and updates the manager at every frame, as the main loop does.
    static void Run(int ms) {
        for (int t = 0; t < ms; t += 20) {
            kl::clock::Present();
            g_waveInfo.Update();
        }
    }
};

TEST_F(SoundTest, EffectsLoadAndPlayOncePerCall) {
    ASSERT_TRUE(InitSound(nullptr));
    EXPECT_TRUE(g_bSoundAvailable);
    EXPECT_TRUE(g_reports.codes.empty());
    EXPECT_EQ(Sounds(), "count=0");
    ASSERT_TRUE(PlayEffect(EFFECT_BLOCK));
    EXPECT_EQ(Sounds(), "count=1 BLOCK2.WAV=0");
    Advance(100);
    ASSERT_TRUE(PlayEffect(EFFECT_STRIKE));
    EXPECT_EQ(Sounds(), "count=2 BLOCK2.WAV=0 STRIKE.WAV=0");
    // BLOCK2.WAV is now at 340 ms, past its 300, while STRIKE.WAV is at 240 and still sounds.
    Advance(240);
    EXPECT_EQ(Sounds(), "count=1 STRIKE.WAV=0");
    Advance(100);
    EXPECT_EQ(Sounds(), "count=0");
    // Over and rewound: the next stagger hears it again from the start.
    ASSERT_TRUE(PlayEffect(EFFECT_BLOCK));
    Advance(200);
    EXPECT_EQ(Sounds(), "count=1 BLOCK2.WAV=0");
    // MAX_EFFECTS is one past the last slot.
    EXPECT_FALSE(PlayEffect(MAX_EFFECTS));
    EXPECT_FALSE(PlayEffect(5)) << "an empty slot";
}

TEST_F(SoundTest, MissingEffectStopsTheStart) {
    std::filesystem::remove(dir / "STRIKE.WAV");
    EXPECT_FALSE(InitSound(nullptr));
    ASSERT_EQ(g_reports.messages.size(), 1u);
    EXPECT_EQ(g_reports.messages[0], "Couldn't load STRIKE.WAV!\n");
}

TEST_F(SoundTest, WithoutADeviceTheVisitIsSilent) {
    setenv("KL_DISPLAY", "window", 1);
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    kl::ReloadSettings();
    bool ok = InitSound(nullptr);
    // The settings go back before the first assertion, because a failed ASSERT leaves the test at
    // once and would pass the broken driver on to later tests.
    setenv("KL_DISPLAY", "headless", 1);
    unsetenv("SDL_AUDIODRIVER");
    kl::ReloadSettings();
    ASSERT_TRUE(ok);
    EXPECT_FALSE(g_bSoundAvailable);
    ASSERT_EQ(g_reports.codes.size(), 1u) << "one line in the log says why";
    EXPECT_EQ(g_reports.codes[0], DSERR_NODRIVER);
    EXPECT_STRNE(KlGetSoundError(), "");
    // Silence is treated differently by the two: an effect reports success without a sound, while
    // a narration is refused and leaves no entry.
    EXPECT_TRUE(PlayEffect(EFFECT_BLOCK));
    Narration("a.wav");
    EXPECT_FALSE(g_waveInfo.Play("a.wav"));
    EXPECT_EQ(g_waveInfo.GetCount(), 0);
}

TEST_F(SoundTest, BadWaveFilesMakeNoBuffer) {
    ASSERT_TRUE(InitSound(nullptr));
    // Each case starts from the default good wave. The 12-bit case states its block align because
    // 12 / 8 would come out as 1 and could be refused for that instead.
    struct Case {
        const char* name;
        WaveSpec spec;
    } cases[] = {
        {"shorter than the header", [] { WaveSpec s; s.truncateTo = 30; return s; }()},
        {"no samples after the header", [] { WaveSpec s; s.truncateTo = 44; return s; }()},
        {"less than one whole sample", [] { WaveSpec s; s.truncateTo = 44 + 1; return s; }()},
        {"zero block align", [] { WaveSpec s; s.blockAlign = 0; return s; }()},
        {"block align against the format", [] { WaveSpec s; s.blockAlign = 3; return s; }()},
        {"zero rate", [] { WaveSpec s; s.rate = 0; return s; }()},
        {"12-bit samples", [] { WaveSpec s; s.bits = 12; s.blockAlign = 2; return s; }()},
        {"no data", [] { WaveSpec s; s.seconds = 0; return s; }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(dir / "bad.wav", MakeWave(c.spec));
        // The pointers start out non-null, so the checks below show that LoadWaveFile itself
        // clears them when it fails.
        LPDIRECTSOUNDBUFFER b = reinterpret_cast<LPDIRECTSOUNDBUFFER>(1);
        LPDIRECTSOUND3DBUFFER b3 = reinterpret_cast<LPDIRECTSOUND3DBUFFER>(1);
        EXPECT_FALSE(LoadWaveFile("bad.wav", &b, &b3));
        EXPECT_EQ(b, nullptr);
        EXPECT_EQ(b3, nullptr);
        // The same bytes go through the narration manager, which must keep no entry for a file
        // that failed to load.
        WriteFile(dir / "Gt" / "bad.wav", MakeWave(c.spec));
        EXPECT_FALSE(g_waveInfo.Play("bad.wav"));
        EXPECT_EQ(g_waveInfo.GetCount(), 0);
        EXPECT_EQ(Sounds(), "count=0");
    }
    LPDIRECTSOUNDBUFFER b = nullptr;
    LPDIRECTSOUND3DBUFFER b3 = nullptr;
    EXPECT_FALSE(LoadWaveFile("missing.wav", &b, &b3));
}

// A wave cut short, or whose header claims more than the file holds, plays
// the whole samples it has; each load leaves one record naming the file.
TEST_F(SoundTest, CutShortWavePlaysWhatItHolds) {
    WaveSpec cut;
    cut.seconds = 0.3;
    cut.truncateTo = 44 + 4410 + 1;  // 100 ms of 16-bit samples and half a sample
    WriteFile(dir / "BLOCK2.WAV", MakeWave(cut));
    ASSERT_TRUE(InitSound(nullptr)) << "the start goes on";
    ASSERT_EQ(g_reports.texts.size(), 1u);
    // The header states 0.3 s * 22050 * 2 = 13230 bytes. The file holds 4411 of them, and the odd
    // last byte is dropped because it is half a sample.
    EXPECT_EQ(g_reports.texts[0],
              "BLOCK2.WAV is cut short: it holds 4410 of the 13230 bytes of samples its header states, and plays "
              "what it holds.");
    EXPECT_TRUE(g_reports.codes.empty());
    ASSERT_TRUE(PlayEffect(EFFECT_BLOCK));
    Advance(80);
    EXPECT_EQ(Sounds(), "count=1 BLOCK2.WAV=0");
    // 140 ms in all, past the 100 ms of samples but well short of the 300 ms the header promises.
    Advance(60);
    EXPECT_EQ(Sounds(), "count=0") << "over after the 100 ms it holds";

    // The last number is the size the buffer must get. 0.1 s is 2205 samples or 4410 bytes; a
    // 16-bit stereo frame is 4 bytes, so 1003 bytes hold 250 whole frames, or 1000 bytes.
    struct Case {
        const char* name;
        WaveSpec spec;
        DWORD bytes;
    } cases[] = {
        {"cut in the samples", [] { WaveSpec s; s.truncateTo = 44 + 1000; return s; }(), 1000},
        {"absurd data size", [] { WaveSpec s; s.seconds = 0.1; s.dataSize = 0xFFFFFFF0u; return s; }(), 4410},
        {"stereo, cut inside a frame", [] { WaveSpec s; s.channels = 2; s.truncateTo = 44 + 1003; return s; }(), 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_reports.Clear();
        WriteFile(dir / "Gt" / "cut.wav", MakeWave(c.spec));
        LPDIRECTSOUNDBUFFER b = nullptr;
        LPDIRECTSOUND3DBUFFER b3 = nullptr;
        ASSERT_TRUE(LoadWaveFile("Gt\\cut.wav", &b, &b3));
        void *p1, *p2;
        DWORD n1, n2;
        // With DSBLOCK_ENTIREBUFFER the size argument is ignored and the whole buffer is locked,
        // so n1 is the buffer's size.
        ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
        EXPECT_EQ(n1, c.bytes);
        b->Unlock(p1, n1, p2, n2);
        b3->Release();
        b->Release();
        ASSERT_EQ(g_reports.texts.size(), 1u);
        EXPECT_EQ(g_reports.texts[0].rfind("Gt\\cut.wav is cut short", 0), 0u) << g_reports.texts[0];
    }
    // A narration cut short is told once, when it is loaded.
    g_reports.Clear();
    // The file on disk is still the last case's stereo wave.
    ASSERT_TRUE(g_waveInfo.Play("cut.wav"));
    ASSERT_TRUE(g_waveInfo.Play("cut.wav"));
    EXPECT_EQ(g_reports.texts.size(), 1u);
}

TEST_F(SoundTest, HeaderIsReadAtFixedOffsetsWhateverTheChunks) {
    ASSERT_TRUE(InitSound(nullptr));
    // A file with a LIST chunk before "data": offset 40 holds the LIST size
    // and the samples are taken from 44, LIST contents and all.
    std::vector<uint8_t> w = MakeWave(WaveSpec{});
    std::vector<uint8_t> list = {'L', 'I', 'S', 'T', 8, 0, 0, 0, 'I', 'N', 'F', 'O', 'a', 'b', 'c', 'd'};
    // Offset 36 is where the "data" tag stood. After the insertion the LIST size of 8 sits at
    // offset 40 and "INFOabcd" begins at 44.
    w.insert(w.begin() + 36, list.begin(), list.end());
    WriteFile(dir / "list.wav", w);
    LPDIRECTSOUNDBUFFER b = nullptr;
    LPDIRECTSOUND3DBUFFER b3 = nullptr;
    ASSERT_TRUE(LoadWaveFile("list.wav", &b, &b3));
    void *p1, *p2;
    DWORD n1, n2;
    ASSERT_EQ(b->Lock(0, 0, &p1, &n1, &p2, &n2, DSBLOCK_ENTIREBUFFER), DS_OK);
    // The 8 is read as the data size, so the buffer holds the LIST contents and none of the tone.
    EXPECT_EQ(n1, 8u);
    EXPECT_EQ(std::memcmp(p1, "INFOabcd", 8), 0);
    b->Unlock(p1, n1, p2, n2);
    b3->Release();
    b->Release();

    // More than 2 channels in the header make a stereo buffer.
    WaveSpec four;
    four.channels = 4;
    four.blockAlign = 4;  // what a stereo 16-bit buffer needs
    WriteFile(dir / "four.wav", MakeWave(four));
    ASSERT_TRUE(LoadWaveFile("four.wav", &b, &b3));
    b3->Release();
    b->Release();
}

TEST_F(SoundTest, NarrationFadesInThenOutAndIsRemoved) {
    ASSERT_TRUE(InitSound(nullptr));
    Narration("a.wav");
    ASSERT_TRUE(g_waveInfo.Play("a.wav"));
    EXPECT_EQ(g_waveInfo.GetState(0), CWaveInfo::STATE_FADING_IN);
    EXPECT_EQ(Volume("a.wav"), -1000);
    Run(500);
    // The fade-in rises from -1000 by 1 each millisecond. The tolerance of 25 allows for one 20 ms
    // frame.
    EXPECT_NEAR(Volume("a.wav"), -500, 25);
    Run(520);
    EXPECT_EQ(Volume("a.wav"), 0);
    EXPECT_EQ(g_waveInfo.GetState(0), CWaveInfo::STATE_STEADY);

    ASSERT_TRUE(g_waveInfo.FadeOut("a.wav"));
    Run(1000);
    // Fading out falls at the same rate from 0, so it takes 3000 ms to reach the end.
    EXPECT_NEAR(Volume("a.wav"), -1000, 25);
    Run(1960);
    EXPECT_NEAR(Volume("a.wav"), -2980, 30);
    EXPECT_EQ(g_waveInfo.GetCount(), 1);
    // This brings the fade to 3020 ms, the first frames past its end, and the update there removes
    // the entry.
    Run(60);
    EXPECT_EQ(g_waveInfo.GetCount(), 0);
    EXPECT_EQ(Sounds(), "count=0");
    EXPECT_FALSE(g_waveInfo.FadeOut("a.wav"));

    // Entering again starts it from the beginning.
    ASSERT_TRUE(g_waveInfo.Play("a.wav"));
    EXPECT_EQ(Volume("a.wav"), -1000);
}

TEST_F(SoundTest, ReentryWithinTheFadeReturnsToFullWithoutRestart) {
    ASSERT_TRUE(InitSound(nullptr));
    Narration("a.wav");
    ASSERT_TRUE(g_waveInfo.Play("a.wav"));
    Run(300);  // left while still fading in
    ASSERT_TRUE(g_waveInfo.FadeOut("a.wav"));
    Run(1500);
    // The fade-in had only reached about -700, yet the fade-out counts from full volume: 1500 ms
    // gives -1500 and not -2200.
    EXPECT_NEAR(Volume("a.wav"), -1500, 25);
    ASSERT_TRUE(g_waveInfo.Play("a.wav"));
    EXPECT_EQ(g_waveInfo.GetCount(), 1);
    Run(20);
    // One frame is enough to be back at full; the fade-in is not run a second time.
    EXPECT_EQ(Volume("a.wav"), 0);
    EXPECT_EQ(g_waveInfo.GetState(0), CWaveInfo::STATE_STEADY);
    Run(5000);
    EXPECT_EQ(Volume("a.wav"), 0) << "not restarted, not removed";
    Run(3400);  // the 10 s wave is over now: 1.8 + 5 + 3.4 s
    // The volume 1 means the probe no longer lists it as playing, although the manager still holds
    // its entry.
    EXPECT_EQ(Volume("a.wav"), 1);
    EXPECT_EQ(g_waveInfo.GetCount(), 1) << "an ended narration stays until faded out";
}

TEST_F(SoundTest, RemovingAnEntryMovesTheLaterOnesDown) {
    ASSERT_TRUE(InitSound(nullptr));
    for (const char* n : {"a.wav", "b.wav", "c.wav"}) Narration(n);
    ASSERT_TRUE(g_waveInfo.Play("a.wav"));
    Run(2000);
    ASSERT_TRUE(g_waveInfo.FadeOut("a.wav"));
    ASSERT_TRUE(g_waveInfo.Play("b.wav"));
    Run(400);
    ASSERT_TRUE(g_waveInfo.Play("c.wav"));
    Run(2600);  // a fades out for 3 s; b is full; c is at -1000 + 2600 -> full
    ASSERT_TRUE(g_waveInfo.FadeOut("c.wav"));
    // At 5020 ms a has been fading for 3020 and is removed, so b moves to index 0 and c to 1. c
    // began at 2400 and had long finished its fade-in when it was told to fade out at 5000.
    Run(20);
    ASSERT_EQ(g_waveInfo.GetCount(), 2);
    EXPECT_STREQ(g_waveInfo.GetName(0), "b.wav");
    EXPECT_STREQ(g_waveInfo.GetName(1), "c.wav");
    EXPECT_EQ(g_waveInfo.GetState(0), CWaveInfo::STATE_STEADY);
    EXPECT_EQ(g_waveInfo.GetState(1), CWaveInfo::STATE_FADING_OUT);
    Run(500);
    EXPECT_EQ(Volume("b.wav"), 0);
    // c has been fading for 20 + 500 ms. Had the removal mixed up the entries' start times, the
    // volume would be off or b would have changed.
    EXPECT_NEAR(Volume("c.wav"), -520, 25) << "its fade kept its own start";
    EXPECT_EQ(Volume("a.wav"), 1);
}

TEST_F(SoundTest, SixthNarrationIsRefused) {
    ASSERT_TRUE(InitSound(nullptr));
    for (const char* n : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav", "6.wav"}) Narration(n);
    for (const char* n : {"1.wav", "2.wav", "3.wav", "4.wav", "5.wav"}) ASSERT_TRUE(g_waveInfo.Play(n)) << n;
    EXPECT_FALSE(g_waveInfo.Play("6.wav"));
    // The refusal must leave the five held entries as they were.
    ASSERT_EQ(g_waveInfo.GetCount(), 5);
    EXPECT_STREQ(g_waveInfo.GetName(4), "5.wav");
    EXPECT_EQ(Volume("6.wav"), 1);
    EXPECT_TRUE(g_waveInfo.Play("3.wav")) << "a held narration can still come back";
    // Once one has faded away there is room again.
    ASSERT_TRUE(g_waveInfo.FadeOut("1.wav"));
    // Just over the 3000 ms a fade-out takes, so 1.wav has been removed.
    Run(3020);
    EXPECT_TRUE(g_waveInfo.Play("6.wav"));
    // The remaining four moved down to 0 to 3, so the new one lands at index 4.
    EXPECT_STREQ(g_waveInfo.GetName(4), "6.wav");
}

TEST_F(SoundTest, MissingNarrationIsTriedAgainNextTime) {
    ASSERT_TRUE(InitSound(nullptr));
    EXPECT_FALSE(g_waveInfo.Play("late.wav"));
    // A failed load leaves no entry behind, so the next call goes to the file again and finds it
    // once it exists.
    EXPECT_EQ(g_waveInfo.GetCount(), 0);
    EXPECT_TRUE(g_reports.codes.empty());
    Narration("late.wav");
    EXPECT_TRUE(g_waveInfo.Play("late.wav"));
    EXPECT_FALSE(g_waveInfo.Play(nullptr));
    // The narration is already held, so this call succeeds without adding a second entry.
    EXPECT_TRUE(g_waveInfo.Play("late.wav"));
    EXPECT_EQ(g_waveInfo.GetCount(), 1);
    // Keys are compared exactly: another spelling is another entry, though
    // the file is found whatever its case.
    EXPECT_TRUE(g_waveInfo.Play("LATE.WAV"));
    EXPECT_EQ(g_waveInfo.GetCount(), 2);
}

}  // namespace
