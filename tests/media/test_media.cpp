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

#include "platform/backend/audio/audio.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels.h"
#include "platform/media/decoder.h"
#include "platform/media/media.h"
#include "platform/win/runtime.h"
#include "platform/win/win.h"
#include "platform/win/window_internal.h"

namespace fs = std::filesystem;
using kl::media::Decoder;
using kl::media::DispValue;
using kl::media::Player;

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
    const fs::path dir = fs::temp_directory_path() / "kl_media_bad";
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
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "VideoHost";
        RegisterClass(&wc);
        host_ = CreateWindowEx(0, "VideoHost", "host", WS_POPUP | WS_VISIBLE, 0, 0, 200, 150, nullptr, nullptr,
                               nullptr, nullptr);
        ASSERT_TRUE(host_);
        ASSERT_TRUE(kl::audio::Acquire());
    }
    void TearDown() override {
        kl::audio::SetTapForTest(nullptr, nullptr);
        DestroyWindow(host_);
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
    static uint32_t ScreenAt(int x, int y) {
        const kl::gdi::PixelTarget& s = kl::gdi::Screen();
        uint32_t v;
        std::memcpy(&v, s.bits + y * s.pitch + 4 * x, 4);
        return v & 0xFFFFFF;
    }
    HWND host_ = nullptr;
};

TEST_F(VideoControl, PlaysIntoItsRectangleOnTheClockAndEndsAtItsDuration) {
    Player* p = Player::Create(host_, RECT{40, 30, 120, 90}, 1000, WS_VISIBLE);
    ASSERT_TRUE(p);
    EXPECT_EQ(GetDlgCtrlID(p->Window()), 1000);
    EXPECT_EQ(Player::FromWindow(p->Window()), p);
    ASSERT_EQ(p->PutFileName(kSteps.c_str()), S_OK);
    EXPECT_DOUBLE_EQ(p->Duration(), 1.0);
    EXPECT_EQ(p->CurrentPosition(), 0);
    const uint32_t start = kl::clock::Now();
    ASSERT_EQ(p->Play(), S_OK);
    EXPECT_EQ(ScreenAt(40, 30), StepColour(0));
    EXPECT_EQ(ScreenAt(119, 89), StepColour(0));
    EXPECT_EQ(ScreenAt(39, 30), 0u);   // outside: the host's own pixels
    EXPECT_EQ(ScreenAt(120, 89), 0u);

    RunUntil(start + 450);
    EXPECT_EQ(ScreenAt(80, 60), StepColour(4));
    EXPECT_TRUE(p->Playing());
    EXPECT_NEAR(p->CurrentPosition(), (kl::clock::Now() - start) / 1000.0, 1e-9);
    EXPECT_NE(kl::RunProbe("video").find("playing=1 pos=0.45"), std::string::npos) << kl::RunProbe("video");

    // It ends when the clock has moved its duration, within one tick.
    while (p->Playing() && kl::clock::Now() < start + 5000) RunUntil(kl::clock::Now() + 1);
    EXPECT_GE(kl::clock::Now() - start, 1000u);
    EXPECT_LE(kl::clock::Now() - start, 1000u + 20u);
    EXPECT_EQ(ScreenAt(80, 60), StepColour(9));
    EXPECT_EQ(p->CurrentPosition(), p->Duration());
    EXPECT_NE(kl::RunProbe("video").find("playing=0 pos=1.000 dur=1.000 file=\"" + kSteps + "\""),
              std::string::npos);

    DestroyWindow(p->Window());
    EXPECT_NE(kl::RunProbe("video").find(" none"), std::string::npos);
}

TEST_F(VideoControl, TheSoundStartsWithThePicture) {
    g_heard.clear();
    kl::audio::SetTapForTest(&Listen, nullptr);
    Player* p = Player::Create(host_, RECT{0, 0, 16, 12}, 1000, WS_VISIBLE);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->PutFileName(kSteps.c_str()), S_OK);
    kl::audio::Pump();
    g_heard.clear();
    ASSERT_EQ(p->Play(), S_OK);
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
    DestroyWindow(p->Window());
}

TEST_F(VideoControl, AFileItCannotReadFailsAndLeavesTheWindowBlack) {
    HDC dc = GetDC(host_);
    PatBlt(dc, 0, 0, 200, 150, WHITENESS);
    ReleaseDC(host_, dc);
    Player* p = Player::Create(host_, RECT{10, 10, 50, 40}, 1000, WS_VISIBLE);
    ASSERT_TRUE(p);
    UpdateWindow(p->Window());
    const std::string missing = std::string(KL_SOURCE_DIR) + "/tests/media/data/missing.avi";
    EXPECT_EQ(p->PutFileName(missing.c_str()), E_FAIL);
    EXPECT_EQ(p->Play(), E_UNEXPECTED);
    RunUntil(kl::clock::Now() + 100);
    EXPECT_EQ(ScreenAt(10, 10), 0u);
    EXPECT_EQ(ScreenAt(49, 39), 0u);
    EXPECT_EQ(ScreenAt(50, 40), 0xFFFFFFu);
    EXPECT_EQ(p->CurrentPosition(), 0);
    EXPECT_EQ(p->Duration(), 0);
    EXPECT_FALSE(p->Playing());
    DestroyWindow(p->Window());
}

TEST_F(VideoControl, AnswersItsDispatchIds) {
    Player* p = Player::Create(host_, RECT{0, 0, 32, 24}, 1000, WS_VISIBLE);
    ASSERT_TRUE(p);
    DispValue name{DispValue::Kind::String, false, 0, kSteps}, off{DispValue::Kind::Bool, false, 0, {}};
    DispValue out;
    using kl::media::kInvokeGet, kl::media::kInvokeMethod, kl::media::kInvokePut;
    EXPECT_EQ(p->Invoke(kl::media::kDispFileName, kInvokePut, &name, nullptr), S_OK);
    EXPECT_EQ(p->Invoke(kl::media::kDispPlay, kInvokeMethod, nullptr, nullptr), S_OK);
    EXPECT_EQ(p->Invoke(kl::media::kDispDuration, kInvokeGet, nullptr, &out), S_OK);
    EXPECT_EQ(out.kind, DispValue::Kind::Double);
    EXPECT_DOUBLE_EQ(out.number, 1.0);
    RunUntil(kl::clock::Now() + 300);
    EXPECT_EQ(p->Invoke(kl::media::kDispCurrentPosition, kInvokeGet, nullptr, &out), S_OK);
    EXPECT_NEAR(out.number, 0.3, 0.011);
    EXPECT_EQ(p->Invoke(kl::media::kDispEnabled, kInvokePut, &off, nullptr), S_OK);
    EXPECT_FALSE(IsWindowEnabled(p->Window()));
    EXPECT_TRUE(p->Playing());
    struct Bad {
        LONG id;
        WORD kind;
        const DispValue* arg;
        HRESULT want;
    } bad[] = {{kl::media::kDispFileName, kInvokePut, &off, kl::media::DISP_E_TYPEMISMATCH},
               {kl::media::kDispEnabled, kInvokePut, &name, kl::media::DISP_E_TYPEMISMATCH},
               {kl::media::kDispDuration, kInvokePut, &off, kl::media::DISP_E_MEMBERNOTFOUND},
               {kl::media::kDispPlay, kInvokeGet, nullptr, kl::media::DISP_E_MEMBERNOTFOUND},
               {4242, kInvokeMethod, nullptr, kl::media::DISP_E_MEMBERNOTFOUND}};
    for (const Bad& b : bad) EXPECT_EQ(p->Invoke(b.id, b.kind, b.arg, &out), b.want) << b.id;
    DestroyWindow(p->Window());
}

// The demo CD's introduction: 4 s of 320 x 240 in its 320 x 240 place.
TEST_F(VideoControl, DemoIntroductionPlaysForFourSeconds) {
    const fs::path logo = fs::path(KL_BINARY_DIR) / "cd" / "KLData" / "Logo.avi";
    if (!fs::exists(logo)) GTEST_SKIP() << "no demo CD";
    kl::gdi::SetScreenMode(640, 480, 16);
    MoveWindow(host_, 0, 0, 640, 480, FALSE);
    Player* p = Player::Create(host_, RECT{160, 120, 480, 360}, 1000, WS_VISIBLE);
    ASSERT_TRUE(p);
    ASSERT_EQ(p->PutFileName(logo.string().c_str()), S_OK);
    EXPECT_DOUBLE_EQ(p->Duration(), 4.0);
    const uint32_t start = kl::clock::Now();
    ASSERT_EQ(p->Play(), S_OK);
    while (p->Playing() && kl::clock::Now() < start + 10000) RunUntil(kl::clock::Now() + 1);
    EXPECT_NEAR((kl::clock::Now() - start) / 1000.0, 4.0, 0.021);
    EXPECT_EQ(p->CurrentPosition(), 4.0);
    DestroyWindow(p->Window());
}

}  // namespace
