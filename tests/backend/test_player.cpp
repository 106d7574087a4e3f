// The script player in-process: lines carried out as the program's clock
// reaches them (at presents and pumps), probes, shots, message-box answers,
// quit, and GetMessage waits that jump to the next line.
#include <fstream>

#include "platform/backend/automation/automation.h"
#include "platform/backend/display.h"
#include "platform/backend/video/video_internal.h"
#include "platform/core/bmp.h"
#include "tests/win/win_fixture.h"

using kl::automation::Parse;
using kl::automation::Script;

namespace {
// Runs scripts against the real window, clock and display layers in one process and compares the
// messages, output and pictures they cause. ScriptOf parses the text, Play hands it to the player,
// and lines are carried out when a present, a message call or RunDue finds that the clock has
// reached them. The player, the display and the probes are shared by the whole process, so the
// fixture resets the display before each test and stops the player after it. RegisterRecorder
// supplies the window class whose messages are read back from g_log.
Script ScriptOf(const char* text) {
    Script s;
    std::string error;
    EXPECT_TRUE(Parse(text, "test.kls", s, error)) << error;
    return s;
}
}  // namespace

class PlayerTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        kl::display::ResetForTest();
    }
    // The player is stopped first, while the windows and clock set up by the base class still
    // exist, and the "log" probe is removed so that it does not outlast the test.
    void TearDown() override {
        kl::automation::Stop();
        kl::UnregisterProbe("log");
        WinTest::TearDown();
    }
};

TEST_F(PlayerTest, LinesFallDueOnTheProgramsClock) {
    RegisterRecorder();
    HWND main = CreateWindowEx(0, "Rec", "Main", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the probe reads it. The probe counts the two ERROR records and quotes the last
    // without its FILE line.
    std::ofstream(home_ / "KlError.log") << "ERROR: first\n**** FILE: HFrame, LINE: 1 *****\n"
                                         << "ERROR: second one\n**** FILE: Common, LINE: 2 *****\n";
    // Lines with equal times run in the order written: the key goes down before it comes up, and
    // the pointer is placed before the button is pressed.
    kl::automation::Play(ScriptOf("0 key down A\n0 key up A\n20 probe windows\n40 mouse at 10 12\n40 mouse down left\n"
                                  "60 probe log\n60 probe camera\n100 quit\n"));
    testing::internal::CaptureStdout();
    g_log.clear();
    // Pump delivers the input and Present moves the clock on. Twenty frames are only a limit that
    // keeps a failing run from hanging; quit normally ends the loop earlier.
    for (int frame = 0; frame < 20 && IsWindow(main); ++frame) {
        Pump();
        kl::clock::Present();
    }
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(IsWindow(main)) << "quit closes the main window";
    // The line for a probe that prints "none" counts as done too.
    EXPECT_EQ(kl::automation::LinesDone(), 8u);
    EXPECT_EQ(out,
              "probe windows t=20 count=1 w0=0:Rec:\"Main\":0,0,640,480\n"
              "probe log t=60 records=2 last=\"ERROR: second one\"\n"
              "probe camera t=60 none\n");
    auto keys = MessagesOf(main, {WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_LBUTTONDOWN, WM_CLOSE});
    EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_LBUTTONDOWN, WM_CLOSE}));
    for (auto& r : g_log) {
        if (r.message == WM_LBUTTONDOWN) {
            // The button line has no position of its own: the click lands where "mouse at" left
            // the pointer. The window sits at 0,0, so client and screen coordinates agree.
            EXPECT_EQ(r.lParam, MAKELPARAM(10, 12));
        }
    }
}

TEST_F(PlayerTest, MessageBoxesTakeTheEarliestUnusedAnswer) {
    kl::automation::Play(ScriptOf("0 answer NO\n500 answer CANCEL\n"));
    testing::internal::CaptureStdout();
    // Before any line ran: the answer line still to come is taken.
    EXPECT_EQ(MessageBox(nullptr, "Quit?", "Question", MB_YESNO), IDNO);
    MSG m;
    PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE);  // line 1 runs now, already used
    EXPECT_EQ(MessageBox(nullptr, "Again?", "Question", MB_OKCANCEL), IDCANCEL);
    EXPECT_EQ(MessageBox(nullptr, "Cannot initialize application, exit...\r\n", "Error message", MB_OK | MB_ICONERROR), IDOK);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "msgbox caption=\"Question\" text=\"Quit?\"\n"
              "msgbox caption=\"Question\" text=\"Again?\"\n"
              "msgbox caption=\"Error message\" text=\"Cannot initialize application, exit...\\r\\n\"\n");
}

TEST_F(PlayerTest, ShotsAreTheScreenAtTheModesSize) {
    auto dir = home_ / "shots";
    std::filesystem::create_directories(dir);
    std::string text = "0 shot " + (dir / "black.bmp").string() + "\n20 shot " + (dir / "frame.bmp").string() + "\n";
    kl::display::SetMode(64, 48, 16);
    kl::automation::Play(ScriptOf(text.c_str()));
    // Runs the first shot before any frame is shown, so it must be a black picture of the mode's
    // size and not an error.
    kl::automation::RunDue();
    std::vector<uint16_t> frame(64 * 48, 0x07E0);
    // Shown before the Present, because that Present makes the second shot due, and the shot must
    // contain this frame. The pitch is 64 * 2 = 128 bytes.
    kl::display::Show({frame.data(), 64, 48, 128, {16, 0xF800, 0x07E0, 0x001F, nullptr}});
    kl::clock::Present();
    for (const char* name : {"black.bmp", "frame.bmp"}) {
        kl::bmp::Image img;
        std::string error;
        ASSERT_TRUE(kl::bmp::Load((dir / name).string(), img, &error)) << name << ": " << error;
        EXPECT_EQ(img.width, 64);
        EXPECT_EQ(img.height, 48);
        EXPECT_EQ(img.bitsPerPixel, 24);
        // Both pictures are of one colour, so any pixel will do. The mask drops the top byte,
        // which carries no colour.
        EXPECT_EQ(img.pixels[100] & 0xFFFFFF, std::string(name) == "black.bmp" ? 0u : 0x00FF00u) << name;
    }
}

TEST_F(PlayerTest, GetMessageJumpsToTheNextLineThenEnds) {
    RegisterRecorder();
    HWND main = CreateWindowEx(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    // Empties the queue of the messages from creating the window, so that the first GetMessage has
    // to wait for the script.
    Pump();
    kl::automation::Play(ScriptOf("500 key down ESC\n700 key up ESC\n"));
    MSG m;
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_KEYDOWN));
    EXPECT_EQ(m.wParam, WPARAM(VK_ESCAPE));
    // The clock jumps straight to the line's time instead of passing 500 ms in waiting.
    EXPECT_EQ(kl::clock::Now(), 500u);
    // No TranslateMessage is called here, so no WM_CHAR comes between the key's two messages.
    ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, UINT(WM_KEYUP));
    EXPECT_GE(kl::clock::Now(), 700u);
    // FALSE ends a normal message loop as WM_QUIT would, though the window still exists. Otherwise
    // the program would wait for ever.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE) << "the script is over and nothing else can come";
    EXPECT_TRUE(IsWindow(main));
}

TEST_F(PlayerTest, LinesThatNeverFellDueAreReported) {
    kl::automation::Play(ScriptOf("0 probe sounds\n9000 probe log\n"));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kl::automation::RunDue();
    // Stop writes the report to stderr. The line number in it is the script file's own. The first
    // probe's output on stdout is captured only to keep it out of the test log.
    kl::automation::Stop();
    std::string err = testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    EXPECT_NE(err.find("test.kls: 1 line never fell due (the first at 9000 ms, line 2"), std::string::npos) << err;
}

TEST_F(PlayerTest, TextIsTypedWithShiftWhereAKeyTypesIt) {
    RegisterRecorder();
    HWND main = CreateWindowEx(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    // The doubled backslashes leave the escapes for the script parser to decode.
    kl::automation::Play(ScriptOf("0 text \"aB!\\xb8\\r\"\n"));
    g_log.clear();
    Pump();
    std::vector<WPARAM> chars;
    for (auto& r : g_log)
        if (r.hwnd == main && r.message == WM_CHAR) chars.push_back(r.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'a', 'B', '!', 0xB8, '\r'})) << "an 8-bit letter comes as a character alone";
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000) << "shift is released again";
    // 'a' and enter take one key each, 'B' and '!' two with their shift, and 0xB8 none: 1 + 2 + 2
    // + 1 = 6.
    EXPECT_EQ(MessagesOf(main, {WM_KEYDOWN}).size(), 6u) << "a, shift, b, shift, 1, enter";
}
