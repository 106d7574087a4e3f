// The video control: the decoder's pictures and sound by stream time, the
// control in a window on the virtual clock (pictures on the screen, the
// sound in step, position and duration, the end), and files it cannot play.
//
// data/steps.avi: 16 x 12 raw BGR pictures at 10 a second for 1 s, frame n
// filled with (red 25n, green 255 - 25n, blue 128); 8 kHz sound, silent for
// the first half second and a tone after.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#include "cdmenu/CMediaPlayer2.h"
#include "platform/backend/audio/audio.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"
#include "platform/media/decoder.h"
#include "platform/media/media.h"
#include "platform/media/player.h"
#include "platform/mfc/mfc.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"
#include "platform/win/window_shared.h"

namespace fs = std::filesystem;
using kl::media::Decoder;

namespace {

const std::string kSteps = std::string(KL_SOURCE_DIR) + "/tests/media/data/steps.avi";

uint32_t StepColour(int n) { return uint32_t(25 * n) << 16 | uint32_t(255 - 25 * n) << 8 | 128; }

TEST(VideoDecoder, PicturesFollowStreamTime) {
    Decoder d;
    ASSERT_TRUE(d.OpenFile(kSteps)) << kl::GetError();
    EXPECT_TRUE(d.HasVideo());
    EXPECT_TRUE(d.HasAudio());
    EXPECT_EQ(d.VideoWidth(), 16);
    EXPECT_EQ(d.VideoHeight(), 12);
    EXPECT_DOUBLE_EQ(d.StatedDuration(), 1.0);
    d.SetPictureSize(16, 12);
    struct Case {
        double t;
        bool changes;
        int frame;
    } cases[] = {{0.0, true, 0}, {0.05, false, 0}, {0.1, true, 1}, {0.35, true, 3}, {0.36, false, 3},
                 {0.95, true, 9}, {5.0, false, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.t);
        EXPECT_EQ(d.Advance(c.t), c.changes);
        ASSERT_EQ(d.Picture().size(), 16u * 12u);
        EXPECT_EQ(d.Picture()[0] & 0xFFFFFF, StepColour(c.frame));
        EXPECT_EQ(d.Picture()[16 * 12 - 1] & 0xFFFFFF, StepColour(c.frame));
    }
    EXPECT_TRUE(d.Drained());
    EXPECT_NEAR(d.ContentEnd(), 1.0, 1e-6);
}

TEST(VideoDecoder, ScalesToTheRequestedSizeAndResamplesTheSound) {
    Decoder d;
    ASSERT_TRUE(d.OpenFile(kSteps));
    d.SetPictureSize(40, 30);
    d.SetSoundRate(44100);
    d.Advance(0.2);
    EXPECT_EQ(d.PictureWidth(), 40);
    EXPECT_EQ(d.PictureHeight(), 30);
    ASSERT_EQ(d.Picture().size(), 40u * 30u);
    EXPECT_EQ(d.Picture()[40 * 15 + 20] & 0xFFFFFF, StepColour(2));
    // The sound runs ahead of the picture by the lead, at the new rate.
    EXPECT_GE(d.SoundQueued(), size_t((0.2 + Decoder::kSoundLead) * 44100));
    d.SetPictureSize(8, 6);  // a resized window gets the current picture again
    EXPECT_EQ(d.Picture().size(), 48u);
    EXPECT_EQ(d.Picture()[0] & 0xFFFFFF, StepColour(2));
    d.Advance(10);
    std::vector<float> sound;
    EXPECT_EQ(d.TakeSound(sound, 1u << 30), size_t(44100));
    // Silent for half a second, then the tone, on both channels.
    float early = 0, late = 0;
    for (size_t i = 0; i < 22000; ++i) early = std::max(early, std::abs(sound[2 * i]));
    for (size_t i = 22100; i < 44100; ++i) late = std::max(late, std::abs(sound[2 * i + 1]));
    EXPECT_LT(early, 1e-3f);
    EXPECT_GT(late, 0.4f);
}

TEST(VideoDecoder, FilesItCannotPlayFailWithAReason) {
    const fs::path dir = fs::temp_directory_path() / ("kl_media_bad_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    struct Case {
        const char* name;
        std::string bytes;
    } cases[] = {{"empty.avi", ""},
                 {"text.avi", "this is not a video file at all\r\n"},
                 {"riff.avi", std::string("RIFF\x04\0\0\0AVI ", 12)},
                 {"playlist.m3u8", "#EXTM3U\n#EXTINF:1,\n" + kSteps + "\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(dir / c.name, std::ios::binary) << c.bytes;
        Decoder d;
        EXPECT_FALSE(d.OpenFile((dir / c.name).string()));
        EXPECT_NE(std::strstr(kl::GetError(), c.name), nullptr) << kl::GetError();
        EXPECT_FALSE(d.Advance(1));
        EXPECT_TRUE(d.Picture().empty());
    }
    Decoder missing;
    EXPECT_FALSE(missing.OpenFile((dir / "none.avi").string()));
    EXPECT_NE(std::strstr(kl::GetError(), "no such file"), nullptr);
    fs::remove_all(dir);
}

// ---- the control in a window, on the virtual clock -----------------------

// The launcher's wrapper of the control, with a way in to the control itself.
class PlayerWindow : public CMediaPlayer2 {
public:
    kl::media::Player* Control() const { return static_cast<kl::media::Player*>(kl::mfc::ControlOf(m_hWnd)); }
};

std::vector<float> g_heard;
void Listen(const float* stereo, int frames, void*) { g_heard.insert(g_heard.end(), stereo, stereo + 2 * frames); }

class VideoControl : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        kl::win::ResetForTest();
        kl::clock::ResetForTest();
        kl::gdi::SetScreenMode(200, 150, 32);
        ASSERT_TRUE(host_.CreateEx(0, nullptr, "host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr));
        ASSERT_TRUE(kl::audio::Acquire());
    }
    void TearDown() override {
        kl::audio::SetTapForTest(nullptr, nullptr);
        host_.DestroyWindow();
        kl::audio::Release();
        kl::win::ResetForTest();
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
    }
    // Runs the message loop until the clock reaches t (ms).
    static void RunUntil(uint32_t t) {
        MSG msg;
        while (kl::clock::Now() < t && GetMessage(&msg, nullptr, 0, 0)) DispatchMessage(&msg);
    }
    // Runs it until the control has played to its end (at most 10 s).
    static void RunToEnd(PlayerWindow& player) {
        const uint32_t limit = kl::clock::Now() + 10000;
        while (player.Control()->Playing() && kl::clock::Now() < limit) RunUntil(kl::clock::Now() + 1);
    }
    static uint32_t ScreenAt(int x, int y) {
        const kl::gdi::PixelTarget& s = kl::gdi::Screen();
        uint32_t v;
        std::memcpy(&v, s.bits + y * s.pitch + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    CWnd host_;
};

TEST_F(VideoControl, PlaysIntoItsRectangleOnTheClockAndEndsAtItsDuration) {
    PlayerWindow player;
    ASSERT_TRUE(player.Create(nullptr, "", WS_VISIBLE, RECT{40, 30, 120, 90}, &host_, 1000));
    player.SetFileName(kSteps.c_str());
    EXPECT_DOUBLE_EQ(player.GetDuration(), 1.0);
    EXPECT_EQ(player.GetCurrentPosition(), 0);
    const uint32_t start = kl::clock::Now();
    player.Play();
    EXPECT_EQ(ScreenAt(40, 30), StepColour(0));
    EXPECT_EQ(ScreenAt(119, 89), StepColour(0));
    EXPECT_EQ(ScreenAt(39, 30), 0u);  // outside: the host's own pixels
    EXPECT_EQ(ScreenAt(120, 89), 0u);

    RunUntil(start + 450);
    EXPECT_EQ(ScreenAt(80, 60), StepColour(4));
    EXPECT_NEAR(player.GetCurrentPosition(), (kl::clock::Now() - start) / 1000.0, 1e-9);
    EXPECT_NE(kl::RunProbe("video").find("playing=1 pos=0.45"), std::string::npos) << kl::RunProbe("video");
    // Disabled, it plays on.
    player.SetEnabled(FALSE);
    EXPECT_FALSE(player.IsWindowEnabled());

    // It ends when the clock has moved its duration, within one tick.
    RunToEnd(player);
    EXPECT_GE(kl::clock::Now() - start, 1000u);
    EXPECT_LE(kl::clock::Now() - start, 1000u + 20u);
    EXPECT_EQ(ScreenAt(80, 60), StepColour(9));
    EXPECT_EQ(player.GetCurrentPosition(), player.GetDuration());
    EXPECT_NE(kl::RunProbe("video").find("playing=0 pos=1.000 dur=1.000 file=\"" + kSteps + "\""),
              std::string::npos);

    // Moved and played again: the pictures fill the new place.
    player.MoveWindow(0, 0, 20, 20, FALSE);
    player.Play();
    EXPECT_EQ(ScreenAt(19, 19), StepColour(0));
    player.DestroyWindow();
    EXPECT_NE(kl::RunProbe("video").find(" none"), std::string::npos);
}

TEST_F(VideoControl, TheSoundStartsWithThePicture) {
    g_heard.clear();
    kl::audio::SetTapForTest(&Listen, nullptr);
    PlayerWindow player;
    ASSERT_TRUE(player.Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 16, 12}, &host_, 1000));
    player.SetFileName(kSteps.c_str());
    kl::audio::Pump();
    g_heard.clear();
    player.Play();
    RunUntil(kl::clock::Now() + 900);
    // The tone begins half a second into the file: the mixer reaches it half
    // a second of clock after Play, give or take a mixing block.
    size_t first = g_heard.size() / 2;
    for (size_t i = 0; i < g_heard.size() / 2; ++i)
        if (std::abs(g_heard[2 * i]) > 0.05f) {
            first = i;
            break;
        }
    EXPECT_NEAR(double(first) / kl::audio::Rate(), 0.5, 0.03);
}

TEST_F(VideoControl, AFileItCannotReadFailsAndLeavesTheWindowBlack) {
    HDC dc = GetDC(host_);
    PatBlt(dc, 0, 0, 200, 150, WHITENESS);
    ReleaseDC(host_, dc);
    PlayerWindow player;
    ASSERT_TRUE(player.Create(nullptr, "", WS_VISIBLE, RECT{10, 10, 50, 40}, &host_, 1000));
    player.UpdateWindow();
    player.SetFileName("missing.avi");
    EXPECT_NE(std::strstr(kl::GetError(), "0x80004005"), nullptr) << kl::GetError();
    player.Play();
    EXPECT_NE(std::strstr(kl::GetError(), "0x8000FFFF"), nullptr) << kl::GetError();
    EXPECT_EQ(ScreenAt(10, 10), 0u);
    EXPECT_EQ(ScreenAt(49, 39), 0u);
    EXPECT_EQ(ScreenAt(50, 40), 0xFFFFFFu);
    EXPECT_EQ(player.GetCurrentPosition(), 0);
    EXPECT_EQ(player.GetDuration(), 0);
    EXPECT_NE(kl::RunProbe("video").find("playing=0 pos=0.000 dur=0.000 file=\"missing.avi\""), std::string::npos);
}

TEST_F(VideoControl, RefusesCallsItDoesNotKnow) {
    PlayerWindow player;
    ASSERT_TRUE(player.Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 32, 24}, &host_, 1000));
    kl::media::Player* p = player.Control();
    ASSERT_TRUE(p);
    using kl::mfc::DispValue;
    DispValue text{VT_BSTR, kSteps, 0, false, 0}, flag{VT_BOOL, {}, 0, true, 0}, out;
    struct Case {
        DISPID id;
        WORD flags;
        std::vector<DispValue> args;
        HRESULT want;
    } cases[] = {{1026, DISPATCH_PROPERTYPUT, {flag}, DISP_E_TYPEMISMATCH},
                 {1026, DISPATCH_PROPERTYPUT, {}, DISP_E_BADPARAMCOUNT},
                 {DISPID_ENABLED, DISPATCH_PROPERTYPUT, {text}, DISP_E_TYPEMISMATCH},
                 {1003, DISPATCH_PROPERTYPUT, {flag}, DISP_E_MEMBERNOTFOUND},
                 {2001, DISPATCH_PROPERTYGET, {}, DISP_E_MEMBERNOTFOUND},
                 {4242, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND},
                 {1026, DISPATCH_PROPERTYPUT, {text}, S_OK},
                 {1026, DISPATCH_PROPERTYGET, {}, S_OK}};
    for (const Case& c : cases) EXPECT_EQ(p->Invoke(c.id, c.flags, c.args, out), c.want) << c.id;
    EXPECT_EQ(out.text, kSteps);
}

// The demo CD's introduction: 4 s of 320 x 240 in its 320 x 240 place.
TEST_F(VideoControl, DemoIntroductionPlaysForFourSeconds) {
    const fs::path logo = fs::path(KL_BINARY_DIR) / "cd" / "KLData" / "Logo.avi";
    if (!fs::exists(logo)) GTEST_SKIP() << "no demo CD";
    kl::gdi::SetScreenMode(640, 480, 16);
    host_.MoveWindow(0, 0, 640, 480, FALSE);
    PlayerWindow player;
    ASSERT_TRUE(player.Create(nullptr, "", WS_VISIBLE, RECT{160, 120, 480, 360}, &host_, 1000));
    player.SetFileName(logo.string().c_str());
    EXPECT_DOUBLE_EQ(player.GetDuration(), 4.0);
    const uint32_t start = kl::clock::Now();
    player.Play();
    RunToEnd(player);
    EXPECT_NEAR((kl::clock::Now() - start) / 1000.0, 4.0, 0.021);
    EXPECT_EQ(player.GetCurrentPosition(), 4.0);
}

}  // namespace
