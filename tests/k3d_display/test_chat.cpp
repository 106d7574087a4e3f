// The chat log's ring and its 20-second life, and the main window's chat
// entry line.
#include <cstring>
#include <string>

#include "display_fixture.h"

namespace {

// Feeds lines to the chat log and reads back what it still shows, then types into the main
// window's entry line key by key. The log tests run on a virtual clock, so they pass seconds
// without waiting, and SetUp empties the log at the clock's reset time. The entry-line test goes
// through the real window and watches the line buffer, the active flag and the send flag.
std::vector<std::string> Shown() {
    char lines[CHAT_LINES][CHAT_LINE_SIZE];
    int n = GetShownChatLines(lines, CHAT_LINES);
    return std::vector<std::string>(lines, lines + n);
}

class ChatLog : public ::testing::Test {
protected:
    void SetUp() override {
        // The variable must be set before ReloadSettings runs, and the clock reset before
        // ResetChatLog takes its tick count.
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        ResetChatLog(GetTickCount());
    }
    void TearDown() override {
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
    }
};

TEST_F(ChatLog, TenLinesLeaveTheLastNine) {
    EXPECT_TRUE(Shown().empty());
    for (int i = 0; i < 10; ++i) AddChatLine(("line " + std::to_string(i)).c_str());
    auto shown = Shown();
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown.front(), "line 1");
    EXPECT_EQ(shown.back(), "line 9");
    for (int i = 10; i < 25; ++i) AddChatLine(("line " + std::to_string(i)).c_str());
    shown = Shown();
    ASSERT_EQ(shown.size(), 9u);
    EXPECT_EQ(shown.front(), "line 16");
}

TEST_F(ChatLog, AllLinesVanishTwentySecondsAfterTheLast) {
    AddChatLine("first");
    kl::clock::AdvanceBy(15000);
    AddChatLine("second");
    // The first line is now 34 s old but still shown, because the age counts from the last line,
    // which is 19 s old; 1.5 s more makes that 20.5 s and clears both.
    kl::clock::AdvanceBy(19000);
    EXPECT_EQ(Shown().size(), 2u);
    kl::clock::AdvanceBy(1500);
    EXPECT_TRUE(Shown().empty());
    AddChatLine("third");
    EXPECT_EQ(Shown(), std::vector<std::string>{"third"});
}

TEST_F(ChatLog, LongLinesAreCutTo99Characters) {
    std::string text(150, 'x');
    AddChatLine(text.c_str());
    ASSERT_EQ(Shown().size(), 1u);
    EXPECT_EQ(Shown()[0], std::string(99, 'x'));
    // A null text is stored as an empty line rather than dropped.
    AddChatLine(nullptr);
    EXPECT_EQ(Shown().back(), "");
}

using k3ddisplay::DisplayTest;

TEST_F(DisplayTest, ChatEntryLine) {
    Start("Auto");
    // Enter, then Enter at once, sends nothing.
    Char('\r');
    ASSERT_TRUE(g_bChatActive);
    EXPECT_STREQ(g_szChatLine, CHAT_PROMPT);
    Char('\b');
    EXPECT_STREQ(g_szChatLine, CHAT_PROMPT) << "the prompt cannot be erased";
    Char('\r');
    EXPECT_FALSE(g_bChatActive);
    EXPECT_FALSE(g_bSendPending);

    // Typing, Backspace and a finished line.
    Char('\r');
    for (char c : std::string("hellp")) Char(c);
    Char('\b');
    Char('o');
    EXPECT_STREQ(g_szChatLine, CHAT_PROMPT "hello");
    ASSERT_TRUE(RenderFrame()) << "the typed line is drawn with the frame";
    Char('\r');
    EXPECT_TRUE(g_bSendPending);

    // Esc cancels a line being typed.
    g_bSendPending = false;
    // The finished line above left the send flag set, so it was cleared by hand to let Esc be
    // judged alone.
    Char('\r');
    Char('x');
    Char(27);
    EXPECT_FALSE(g_bChatActive);
    EXPECT_FALSE(g_bSendPending);

    // A full line takes no more.
    Char('\r');
    for (int i = 0; i < 120; ++i) Char('a');
    EXPECT_EQ(std::strlen(g_szChatLine), size_t(CHAT_INPUT_SIZE - 1));
    Char(27);
}

}  // namespace
