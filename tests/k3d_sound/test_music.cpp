// The background music on the null sink and the virtual clock: the playlist
// order, a single song repeating, slots left empty by bad files, and a
// missing sound font.
#include <string>
#include <vector>

#include "Music/Music.h"
#include "fixture.h"
#include "platform/dmusic/internal.h"
#include "platform/core/runtime.h"

namespace {

class MusicTest : public ProgramFolder {
protected:
    void TearDown() override {
        ShutdownMusic();
        kl::dmusic::SetSoundFontForTest("");
        ProgramFolder::TearDown();
    }
    void Song(const char* name, double seconds) { WriteFile(dir / "Midi" / name, MakeMidi(seconds)); }

    // Runs the main loop's music part for ms: a frame every 20 ms and
    // MusicTick when more than a second has passed since the last one.
    // Returns what played, one entry per change: "name@start".
    std::vector<std::string> Listen(int ms) {
        std::vector<std::string> plays;
        std::string last = "segment=none";
        uint32_t lastTick = 0;
        bool first = true;
        for (int t = 0; t < ms; t += 20) {
            uint32_t now = kl::clock::Now();
            if (first || now - lastTick > 1000) {
                EXPECT_TRUE(MusicTick());
                lastTick = now;
                first = false;
            }
            std::string p = kl::dmusic::MusicProbe();
            if (p != last) {
                if (p != "segment=none") plays.push_back(p.substr(8) + "@" + std::to_string(now));
                last = p;
            }
            kl::clock::Present();
        }
        return plays;
    }
};

TEST_F(MusicTest, PlaylistPlaysInSlotOrderOverAndOver) {
    Song("hanoipho.mid", 0.5);
    Song("VNQht.mid", 0.3);
    ASSERT_TRUE(InitMusic());
    ASSERT_TRUE(SetSong("hanoipho.mid", 0));
    ASSERT_TRUE(SetSong("VNQht.mid", 1));
    std::vector<std::string> plays = Listen(3500);
    // Back to back within a cycle; the next cycle at the tick after both end.
    std::vector<std::string> expected = {"hanoipho.mid@0", "VNQht.mid@500", "hanoipho.mid@1020", "VNQht.mid@1520",
                                         "hanoipho.mid@2040", "VNQht.mid@2540", "hanoipho.mid@3060"};
    EXPECT_EQ(plays, expected);
    EXPECT_TRUE(g_reports.codes.empty());
}

TEST_F(MusicTest, SingleSongRepeatsWithAGapOfUpToASecond) {
    Song("VNQht.mid", 0.7);
    ASSERT_TRUE(InitMusic());
    ASSERT_TRUE(SetSong("hanoipho.mid", 0));  // not there: the slot stays empty
    ASSERT_TRUE(SetSong("VNQht.mid", 1));
    std::vector<std::string> plays = Listen(4000);
    ASSERT_GE(plays.size(), 3u);
    for (size_t i = 0; i < plays.size(); ++i) {
        EXPECT_EQ(plays[i].substr(0, 10), "VNQht.mid@");
        if (i == 0) continue;
        long gap = std::stol(plays[i].substr(10)) - std::stol(plays[i - 1].substr(10)) - 700;
        EXPECT_GT(gap, 0);
        EXPECT_LE(gap, 1040);
    }
}

TEST_F(MusicTest, CorruptSongLeavesItsSlotEmpty) {
    WriteFile(dir / "Midi" / "hanoipho.mid", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 1, 0, 0});
    Song("VNQht.mid", 0.3);
    ASSERT_TRUE(InitMusic());
    ASSERT_TRUE(SetSong("hanoipho.mid", 0));
    ASSERT_TRUE(SetSong("VNQht.mid", 1));
    std::vector<std::string> plays = Listen(1500);
    std::vector<std::string> expected = {"VNQht.mid@0", "VNQht.mid@1020"};
    EXPECT_EQ(plays, expected);
    EXPECT_TRUE(g_reports.codes.empty()) << "song failures are not logged";
}

TEST_F(MusicTest, WithoutASoundFontTheVisitHasNoMusic) {
    kl::dmusic::SetSoundFontForTest((dir / "none.sf2").string());
    Song("VNQht.mid", 0.3);
    EXPECT_FALSE(InitMusic());
    ASSERT_EQ(g_reports.codes.size(), 1u) << "one line in the log says why";
    EXPECT_EQ(g_reports.codes[0], DMUS_E_DRIVER_FAILED);
    EXPECT_FALSE(SetSong("VNQht.mid", 1));
    EXPECT_FALSE(MusicTick());
    EXPECT_EQ(kl::dmusic::MusicProbe(), "segment=none");
}

}  // namespace
