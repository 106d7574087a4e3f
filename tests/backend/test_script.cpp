// Script parsing: every form of line, and bad lines reported with their
// file and line number, nothing half-parsed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/backend/automation/automation.h"
#include "platform/win/win.h"

using kl::automation::Action;
using kl::automation::Parse;
using kl::automation::Script;

// Feeds text to the script parser and checks the lines it returns or the error it reports; no
// script is played. Most tests call Parse on text in memory, where the name passed in only serves
// to start the error message, and the last two go through Load and real files. Parse stops at the
// first bad line, and its error reads name, line number, then the problem. The line number counts
// comments and blank lines, so it matches what an editor shows.
TEST(ScriptParse, GoodLinesGiveTheirActions) {
    const char* text =
        "# a comment line\n"
        "\n"
        "0 key down UP   # trailing comment\n"
        "10 key up F12\r\n"
        "20 text \"Ab #1\\\"\\x8a\"\n"
        "30 mouse move -5 7\n"
        "40 mouse at 320 240\n"
        "50 mouse down right\n"
        "60 shot out/frame.BMP\n"
        "70 probe camera\n"
        "80 answer NO\n"
        "80 quit\n";
    Script s;
    std::string error;
    ASSERT_TRUE(Parse(text, "t.kls", s, error)) << error;
    ASSERT_EQ(s.lines.size(), 10u);
    const auto& l = s.lines;
    EXPECT_EQ(l[0].action, Action::Key);
    EXPECT_TRUE(l[0].down);
    EXPECT_EQ(l[0].vk, VK_UP);
    // The up arrow's code has the high bit set, unlike that of the 8 on the keypad, which shares
    // the lower bits.
    EXPECT_EQ(l[0].dik, 0xC8);
    // The comment and the blank line before it give no entry but are counted.
    EXPECT_EQ(l[0].number, 3);
    EXPECT_EQ(l[1].vk, VK_F12);
    EXPECT_EQ(l[1].dik, 0x58);
    // Inside quotes a # is text and does not start a comment. The escaped quote does not end the
    // string, and \x8a becomes a single byte.
    EXPECT_EQ(l[2].text, "Ab #1\"\x8a");
    // A relative move may be negative; "mouse at" takes screen positions and refuses a minus sign,
    // as the bad lines below show.
    EXPECT_EQ(l[3].x, -5);
    EXPECT_EQ(l[3].y, 7);
    EXPECT_EQ(l[4].action, Action::MouseAt);
    EXPECT_TRUE(l[5].right);
    // The .bmp ending is accepted in capitals, and the name is kept as written.
    EXPECT_EQ(l[6].text, "out/frame.BMP");
    EXPECT_EQ(l[7].text, "camera");
    EXPECT_EQ(l[8].answer, IDNO);
    EXPECT_EQ(l[9].action, Action::Quit);
    // Equal times are allowed: the answer before it is also at 80.
    EXPECT_EQ(l[9].time, 80u);
}

TEST(ScriptParse, EveryNamedKeyIsKnown) {
    std::string text;
    const char* keys[] = {"UP", "DOWN", "LEFT", "RIGHT", "LCTRL", "RCTRL", "LSHIFT", "RSHIFT", "ESC", "ENTER",
                          "TAB", "BACKSPACE", "SPACE", "PGUP", "PGDN", "F1", "F10", "F11", "KP_PLUS", "KP_MINUS",
                          "A", "Q", "Z", "M", "0", "9"};
    // Every line is at time 0, which is valid since time only must not run backwards.
    for (const char* k : keys) text += std::string("0 key down ") + k + "\n";
    Script s;
    std::string error;
    ASSERT_TRUE(Parse(text, "k", s, error)) << error;
    for (const auto& l : s.lines) {
        // Each name needs both codes, so one that is missing from either table fails here.
        EXPECT_NE(l.vk, 0);
        EXPECT_NE(l.dik, 0);
    }
}

TEST(ScriptParse, BadLinesNameFileLineAndProblem) {
    struct Case {
        const char* line;
        const char* expect;
    } cases[] = {
        {"abc key down UP", "expected a time in milliseconds, found 'abc'"},
        {"-5 quit", "expected a time in milliseconds, found '-5'"},
        {"10", "expected an action after the time"},
        {"10 jump", "unknown action 'jump'"},
        {"10 key down", "too few words"},
        {"10 key press UP", "expected down or up, found 'press'"},
        {"10 key down HOME", "unknown key 'HOME'"},
        {"10 key down up", "unknown key 'up'"},
        {"10 text hello", "the text must be in double quotes"},
        {"10 text \"open", "no closing quote"},
        {"10 text \"\\q\"", "unknown escape \\q"},
        {"10 text \"\\x4\"", "\\x needs two hex digits"},
        {"10 mouse move 1", "too few words"},
        {"10 mouse move a b", "expected two counts"},
        {"10 mouse at -1 5", "expected two screen positions"},
        {"10 mouse down middle", "expected left or right"},
        {"10 mouse wheel 3", "expected move, at, down or up"},
        {"10 shot frame.png", "expected a file name ending in .bmp"},
        {"10 probe weather", "unknown probe 'weather'"},
        {"10 answer MAYBE", "expected OK, CANCEL, YES or NO"},
        {"10 quit now", "too many words"},
    };
    for (const auto& c : cases) {
        // The bad line comes third, after a comment and a good line and before another good one.
        // That fixes the expected prefix at run.kls:3 and shows whether parsing goes on after the
        // error.
        std::string text = std::string("# header\n5 key down UP\n") + c.line + "\n20 quit\n";
        Script s;
        std::string error;
        EXPECT_FALSE(Parse(text, "run.kls", s, error)) << c.line;
        // rfind with position 0 tests that the message starts with the prefix, not merely that it
        // contains it.
        EXPECT_EQ(error.rfind("run.kls:3: ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.line << " -> " << error;
        // Only the key line above the bad one may remain; the quit line after it must not appear.
        EXPECT_TRUE(s.lines.size() <= 1) << "nothing after the bad line is kept";
    }
    Script s;
    std::string error;
    // Both lines are valid by themselves; the second fails only against the time before it, so the
    // error quotes both times.
    EXPECT_FALSE(Parse("100 quit\n50 quit\n", "b", s, error));
    EXPECT_EQ(error, "b:2: time 50 is before the previous line's 100");
}

TEST(ScriptParse, MissingFileIsAClearError) {
    Script s;
    std::string error;
    EXPECT_FALSE(kl::automation::Load("/nonexistent/run.kls", s, error));
    // With no line to blame, the path is followed directly by the problem.
    EXPECT_NE(error.find("/nonexistent/run.kls: cannot read the script"), std::string::npos) << error;
}

// Each file of bad_scripts/ names, in its first line, the line and problem
// its load must report ("# expect: <line>: <text>").
TEST(ScriptParse, CorruptFilesAreRefusedWithTheirLine) {
    namespace fs = std::filesystem;
    int seen = 0;
    for (const auto& entry : fs::directory_iterator(fs::path(KL_SOURCE_DIR) / "tests/backend/bad_scripts")) {
        // Binary mode keeps a \r at the end of the line on every platform, so it is cut off by
        // hand below.
        std::ifstream in(entry.path(), std::ios::binary);
        std::string first;
        std::getline(in, first);
        if (!first.empty() && first.back() == '\r') first.pop_back();
        ASSERT_EQ(first.rfind("# expect: ", 0), 0u) << entry.path();
        // Skips the 10 characters of "# expect: ". A rest of "3: unknown key 'up'" splits into
        // line "3" and the text after the first ": ", so further colons stay in the text.
        std::string expect = first.substr(10);
        std::string line = expect.substr(0, expect.find(':'));
        std::string what = expect.substr(expect.find(": ") + 2);
        Script s;
        std::string error;
        EXPECT_FALSE(kl::automation::Load(entry.path().string(), s, error)) << entry.path();
        // The name in the error is the path exactly as passed to Load. Only the first 200
        // characters are printed, since a corrupt file may be quoted at length.
        EXPECT_EQ(error.rfind(entry.path().string() + ":" + line + ": ", 0), 0u) << error.substr(0, 200);
        EXPECT_NE(error.find(what), std::string::npos) << entry.path() << ": " << error.substr(0, 200);
        ++seen;
    }
    // An empty directory would otherwise pass without checking anything.
    EXPECT_GE(seen, 1);
}
