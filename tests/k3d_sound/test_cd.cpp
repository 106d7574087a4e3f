// The sound modules on the demo CD that the build generates: the effects,
// every narration and both songs load and play. Skipped when the CD has not
// been built into this build folder.
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "DSound/DxSound.h"
#include "Music/Music.h"
#include "WavInfo/CWaveInfo.h"
#include "fixture.h"
#include "platform/dmusic/internal.h"
#include "platform/core/runtime.h"

// Plays the generated CD's own files through the sound and music modules, with time moved by the
// test. SetUp makes the CD's program folder both the current directory and g_szAppDir, so the
// modules find files by their relative names. Each test then starts the module it needs, and
// TearDown shuts both down and restores the directory and the clock setting.
extern char g_szAppDir[];

namespace {

class DemoCd : public ::testing::Test {
protected:
    void SetUp() override {
        program = std::filesystem::path(KL_BINARY_DIR) / "cd" / "dodirozi";
        if (!std::filesystem::exists(program / "BLOCK2.WAV")) GTEST_SKIP() << "no demo CD in " << program;
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        previous = std::filesystem::current_path();
        std::filesystem::current_path(program);
        // The array is declared above without a size, so sizeof cannot be used here.
        std::snprintf(g_szAppDir, MAX_PATH, "%s", program.c_str());
        g_reports.Clear();
    }
    void TearDown() override {
        // An empty path means SetUp skipped before it changed anything, so there is nothing to
        // undo.
        if (previous.empty()) return;
        while (g_waveInfo.GetCount() > 0) g_waveInfo.Remove(0);
        // The narrations are removed first, while the device their buffers came from still exists.
        ReleaseSound();
        ShutdownMusic();
        std::filesystem::current_path(previous);
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
    }
    std::filesystem::path program, previous;
};

TEST_F(DemoCd, EffectsAndNarrationsPlay) {
    ASSERT_TRUE(InitSound(nullptr));
    EXPECT_TRUE(g_reports.messages.empty());
    ASSERT_TRUE(PlayEffect(EFFECT_BLOCK));
    ASSERT_TRUE(PlayEffect(EFFECT_STRIKE));
    // No time has passed since the two calls, so both effects are still at their start.
    EXPECT_EQ(kl::RunProbe("sounds"), "probe sounds t=0 count=2 BLOCK2.WAV=0 STRIKE.WAV=0");
    int narrations = 0;
    for (const auto& e : std::filesystem::directory_iterator(program / "Gt")) {
        std::string name = e.path().filename().string();
        SCOPED_TRACE(name);
        ASSERT_TRUE(g_waveInfo.Play(name.c_str()));
        kl::clock::Present();
        g_waveInfo.Update();
        EXPECT_NE(kl::RunProbe("sounds").find("Gt\\" + name + "="), std::string::npos);
        // Emptying the table each time keeps this narration at index 0 and lets the folder hold
        // more files than the manager has room for.
        g_waveInfo.Remove(0);
        ++narrations;
    }
    // Without this, an empty folder would pass with nothing played.
    EXPECT_GT(narrations, 0);
    EXPECT_TRUE(g_reports.codes.empty());
}

TEST_F(DemoCd, BothSongsPlayInTurn) {
    ASSERT_TRUE(InitMusic());
    ASSERT_TRUE(SetSong("hanoipho.mid", 0));
    ASSERT_TRUE(SetSong("VNQht.mid", 1));
    // The single tick starts the whole cycle. The loop below does not tick again, so the second
    // song has to follow the first by itself.
    ASSERT_TRUE(MusicTick());
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=hanoipho.mid");
    // Run until the second song has started (each lasts at most minutes).
    bool second = false;
    // At 50 frames of 20 ms a second this allows 15 minutes of program time, or 45000 frames,
    // before giving up.
    for (int frame = 0; frame < 15 * 60 * 50 && !second; ++frame) {
        kl::clock::Present();
        second = kl::dmusic::MusicProbe() == "segment=VNQht.mid";
    }
    EXPECT_TRUE(second);
    EXPECT_TRUE(g_reports.codes.empty());
}

}  // namespace
