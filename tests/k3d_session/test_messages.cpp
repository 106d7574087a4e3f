// The messages of a shared visit as the receive thread handles them: the
// numbering by the host, poses bound to their sender, chat lines and the
// join, leave and host texts, and what a peer cannot do; the figure's
// picture by the angle it is seen from.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Session/Chat.h"
#include "Session/Messages.h"
#include "fake_directplay.h"

namespace {

// Hands hand-built messages to HandleMessage and reads the effect back through GetOtherVisitors,
// GetShownChatLines and the fake session's record of what was sent. The visitor table and the chat
// log live outside the fixture, so a session test calls Start first to reset them and to choose
// between host and joiner. Player ids and visitor numbers are separate things: bob's id is 3, but
// he poses as number 2 in these tests. FigurePicture is checked by itself, without a session.
constexpr DPID kOwn = 100, kAlice = 2, kBob = 3, kCarol = 4;

// The index is the sender's visitor number. Tests give each figure its own x, so a list of x
// values shows which figure moved.
std::vector<BYTE> Pose(DWORD index, float x, float y, float z, float dx = 1, float dz = 0) {
    PoseMessage m{};
    m.dwType = MSG_POSE;
    m.dwIndex = index;
    m.position = {x, y, z};
    m.direction = {dx, 0, dz};
    m.up = {0, 1, 0};
    std::vector<BYTE> b(sizeof m);
    std::memcpy(b.data(), &m, sizeof m);
    return b;
}

std::vector<BYTE> Count(DWORD count) {
    CountMessage m{};
    m.dwType = MSG_COUNT;
    m.dwCount = count;
    std::vector<BYTE> b(sizeof m);
    std::memcpy(b.data(), &m, sizeof m);
    return b;
}

// The text starts at byte 48, and the 4 bytes left over after it stay zero and end it: Chat("abc")
// is 55 bytes, with the text in 48 to 50.
std::vector<BYTE> Chat(const std::string& text) {
    std::vector<BYTE> b(52 + text.size(), 0);
    b[0] = MSG_CHAT;
    std::memcpy(b.data() + 48, text.data(), text.size());
    return b;
}

std::vector<std::string> ShownLines() {
    char lines[CHAT_LINES][CHAT_LINE_SIZE];
    int n = GetShownChatLines(lines, CHAT_LINES);
    // Building a string from a row stops at its terminating zero, so what follows in the row is
    // not compared.
    return std::vector<std::string>(lines, lines + n);
}

class SessionMessages : public ::testing::Test {
protected:
    void Start(bool host) {
        dp.names = {{kOwn, "me"}, {kAlice, "alice"}, {kBob, "bob"}, {kCarol, "carol"}};
        info = {&dp, nullptr, kOwn, host};
        StartVisitorTable(host);
        ResetChatLog(GetTickCount());
    }
    // Goes straight to HandleMessage on the test's own thread, so the effects can be checked as
    // soon as it returns.
    void Receive(DPID from, const std::vector<BYTE>& m) { HandleMessage(&info, from, m.data(), DWORD(m.size())); }
    // Positions of the other visitors, as the map draws them.
    std::vector<float> OthersX() {
        D3DVECTOR v[MAX_VISITORS];
        int n = GetOtherVisitors(v);
        std::vector<float> x;
        for (int i = 0; i < n; ++i) x.push_back(v[i].x);
        return x;
    }
    FakeDirectPlay dp;
    SessionInfo info{};
};

TEST_F(SessionMessages, TheHostCountsNewcomersAndTellsEveryone) {
    Start(true);
    Receive(DPID_SYSMSG, PlayerMessage(DPSYS_CREATEPLAYERORGROUP, kBob, "bob"));
    Receive(DPID_SYSMSG, PlayerMessage(DPSYS_CREATEPLAYERORGROUP, kCarol, "carol"));
    ASSERT_EQ(dp.sent.size(), 2u);
    for (DWORD i = 0; i < 2; ++i) {
        // The size is written out as a number, so a change in the layout of CountMessage fails
        // here even if both sides of the code still agree.
        ASSERT_EQ(dp.sent[i].size(), 52u);
        CountMessage m;
        std::memcpy(&m, dp.sent[i].data(), sizeof m);
        EXPECT_EQ(m.dwType, DWORD(MSG_COUNT));
        // The host itself is number 1, so bob's arrival makes the count 2 and carol's makes it 3.
        EXPECT_EQ(m.dwCount, 2 + i);
        EXPECT_EQ(m.dwReserved, 0u);
    }
    EXPECT_EQ(ShownLines(), (std::vector<std::string>{"\"bob\" \xAE\xB7 tham gia v\xB5o tr\xDF ch\xACi",
                                                      "\"carol\" \xAE\xB7 tham gia v\xB5o tr\xDF ch\xACi"}));
    // A host takes no counts, whoever sends them.
    Receive(kBob, Count(9));
    Receive(kBob, Pose(2, 1, 0, 0));
    Receive(kCarol, Pose(3, 2, 0, 0));
    // Had bob's count of 9 been taken, there would be eight other figures here instead of two.
    EXPECT_EQ(OthersX(), (std::vector<float>{1, 2}));
}

TEST_F(SessionMessages, AJoinerTakesItsNumberFromTheHostsFirstCountAndFollowsOnlyTheHost) {
    Start(false);
    // The first count a joiner hears does two things: it gives this copy its own number, 2, and
    // marks alice, its sender, as the host.
    Receive(kAlice, Count(2));
    Receive(kAlice, Pose(1, 5, 0, 0));
    EXPECT_EQ(OthersX(), (std::vector<float>{5})) << "number 2 is ours, 1 is alice's";
    Receive(kCarol, Count(7));  // not the host
    Receive(kAlice, Count(2));  // a count never falls or repeats
    EXPECT_EQ(OthersX(), (std::vector<float>{5}));
    // A higher count from the host is taken, which opens number 3 for carol's pose.
    Receive(kAlice, Count(3));
    Receive(kCarol, Pose(3, 6, 0, 0));
    EXPECT_EQ(OthersX(), (std::vector<float>{5, 6}));
    EXPECT_FALSE(SessionIsHost(&info));

    // The host leaves: its figure stays. This copy, number 2, is now the
    // oldest; it counts once DPSYS_HOST says it hosts.
    Receive(DPID_SYSMSG, PlayerMessage(DPSYS_DESTROYPLAYERORGROUP, kAlice, "alice"));
    EXPECT_EQ(OthersX(), (std::vector<float>{5, 6}));
    Receive(DPID_SYSMSG, std::vector<BYTE>{0x01, 0x01, 0, 0});  // DPSYS_HOST
    EXPECT_TRUE(SessionIsHost(&info));
    Receive(DPID_SYSMSG, PlayerMessage(DPSYS_CREATEPLAYERORGROUP, kBob, "bob"));
    ASSERT_EQ(dp.sent.size(), 1u);
    CountMessage m;
    std::memcpy(&m, dp.sent[0].data(), sizeof m);
    // The count does not go down when alice leaves, so it goes from 3 to 4 and her number 1 is not
    // given out again.
    EXPECT_EQ(m.dwCount, 4u) << "the new host counts on from the count it last heard";
    EXPECT_EQ(ShownLines(), (std::vector<std::string>{"\"alice\" \xAE\xB7 ra kh\xE1i tr\xDF ch\xACi",
                                                      "M\xB8y ch\xF1 tho\xB8t ra r\xE5i",
                                                      "\"bob\" \xAE\xB7 tham gia v\xB5o tr\xDF ch\xACi"}));
}

TEST_F(SessionMessages, CountsComeFromTheHostOrTheOldestVisitorAfterIt) {
    Start(false);
    // Bob is number 2; this copy joined as 3, then carol as 4.
    Receive(kAlice, Count(3));
    Receive(kAlice, Count(4));
    // These first poses tie alice to 1, bob to 2 and carol to 4, which is what lets this copy tell
    // who is oldest after the host.
    Receive(kAlice, Pose(1, 1, 0, 0));
    Receive(kBob, Pose(2, 2, 0, 0));
    Receive(kCarol, Pose(4, 4, 0, 0));
    D3DVECTOR v[MAX_VISITORS];
    Receive(kCarol, Count(5));
    // The count is still 4, which leaves three figures besides this copy's own.
    EXPECT_EQ(GetOtherVisitors(v), 3) << "carol does not count";
    // Bob hosts once alice is gone, and may count before this copy hears
    // of her leaving (each copy notices a lost host in its own time).
    Receive(kBob, Count(5));
    // The same count of 5 that carol could not set is taken from bob, so the sender made the
    // difference and not the number.
    EXPECT_EQ(GetOtherVisitors(v), 4);
    Receive(DPID_SYSMSG, PlayerMessage(DPSYS_DESTROYPLAYERORGROUP, kAlice, "alice"));
    // With alice gone, bob at number 2 is the oldest left, so carol at number 4 is still refused.
    Receive(kCarol, Count(6));
    EXPECT_EQ(GetOtherVisitors(v), 4);
    Receive(kBob, Count(6));
    EXPECT_EQ(GetOtherVisitors(v), 5);
}

TEST_F(SessionMessages, APeerMovesOnlyTheFigureOfTheNumberItFirstSent) {
    // This copy is number 1 and the two joins raise the count to 3, so bob and carol can claim 2
    // and 3 with their first poses.
    Start(true);
    for (DPID p : {kBob, kCarol}) Receive(DPID_SYSMSG, PlayerMessage(DPSYS_CREATEPLAYERORGROUP, p, "x"));
    Receive(kBob, Pose(2, 1, 0, 0));
    Receive(kCarol, Pose(3, 2, 0, 0));
    // The refused poses carry x = 9, or NAN, which equals nothing, so one that got through would
    // show in OthersX whichever figure it moved.
    const struct {
        const char* what;
        DPID from;
        std::vector<BYTE> message;
    } refused[] = {
        {"another's number", kCarol, Pose(2, 9, 0, 0)},
        {"a second number", kBob, Pose(3, 9, 0, 0)},
        {"this copy's own number", kBob, Pose(1, 9, 0, 0)},
        {"a free number, by a player that has one", kBob, Pose(4, 9, 0, 0)},
        {"a pose cut short", kBob, [] { auto p = Pose(2, 9, 0, 0); p.pop_back(); return p; }()},
        {"a pose too long", kBob, [] { auto p = Pose(2, 9, 0, 0); p.push_back(0); return p; }()},
        {"a position that is not a number", kBob, Pose(2, NAN, 0, 0)},
        {"number 0", kBob, Pose(0, 9, 0, 0)},
        {"number 11", kBob, Pose(11, 9, 0, 0)},
        {"a count cut short", kBob, [] { auto c = Count(9); c.resize(12); return c; }()},
        {"three bytes", kBob, {10, 0, 0}},
        {"an unknown type", kBob, [] { auto p = Pose(2, 9, 0, 0); p[0] = 11; return p; }()},
    };
    // The cases share one table and run in turn, so a message must leave no trace for the later
    // cases to pass too.
    for (const auto& r : refused) {
        Receive(r.from, r.message);
        EXPECT_EQ(OthersX(), (std::vector<float>{1, 2})) << r.what;
    }
}

TEST_F(SessionMessages, ChatLinesShowTheSendersNameCutToTheLine) {
    Start(true);
    Receive(kBob, Chat("hello there"));
    // This id is not in the names map, so GetPlayerName answers DPERR_INVALIDPLAYER and the line
    // shows "unknown".
    Receive(12345, Chat("from nobody known"));
    Receive(kBob, Chat(std::string(200, 'z')));
    std::vector<BYTE> unterminated = Chat("abc");
    // Overwrites the zeros behind the text as well, so the message holds no end of string and must
    // be dropped.
    std::fill(unterminated.begin() + 48, unterminated.end(), 'q');
    Receive(kBob, unterminated);
    // Ends exactly where the text would begin, so there is nothing to show.
    Receive(kBob, std::vector<BYTE>(48, 0));
    std::vector<std::string> lines = ShownLines();
    // Five messages went in; the unterminated one and the one without text leave no line.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " bob> hello there");
    EXPECT_EQ(lines[1], " unknown> from nobody known");
    // A line holds 99 characters and the prefix " bob> " takes 6 of them, which leaves 93 for the
    // text.
    EXPECT_EQ(lines[2], " bob> " + std::string(99 - 6, 'z'));
}

TEST_F(SessionMessages, TenQuickLinesLeaveTheLastNine) {
    Start(true);
    for (int i = 0; i < 10; ++i) AddChatLine(("line " + std::to_string(i)).c_str());
    std::vector<std::string> lines = ShownLines();
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.front(), "line 1");
    EXPECT_EQ(lines.back(), "line 9");
}

// Pictures go round in steps of 45 degrees, measured from the line of sight and not from a fixed
// axis. A figure straight ahead gives 0 when facing away, 1 when turned 45 degrees left, 2 at
// left, 4 when facing the viewer and 6 at right. Heading {1, 0, 0} is picture 6 for a figure ahead
// but 0 for one to the right. A figure without position or heading has no angle and must still
// give 0.
TEST(FigurePicture, TheAngleBetweenViewAndHeadingChoosesThePicture) {
    const D3DVECTOR me = {0, 0, 0};
    const struct {
        const char* what;
        D3DVECTOR position, direction;
        int picture;
    } cases[] = {
        {"ahead, facing away", {0, 0, 10}, {0, 0, 1}, 0},
        {"ahead, facing the viewer", {0, 0, 10}, {0, 0, -1}, 4},
        {"ahead, facing right", {0, 0, 10}, {1, 0, 0}, 6},
        {"ahead, facing left", {0, 0, 10}, {-1, 0, 0}, 2},
        {"to the right, facing away", {10, 0, 0}, {1, 0, 0}, 0},
        {"to the right, facing the viewer", {10, 0, 0}, {-1, 0, 0}, 4},
        {"behind, facing away", {0, 0, -10}, {0, 0, -1}, 0},
        {"ahead, turned 45 degrees", {0, 0, 10}, {-0.7071f, 0, 0.7071f}, 1},
        {"never posed: all zero", {0, 0, 0}, {0, 0, 0}, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(FigurePicture(me, c.position, c.direction), c.picture) << c.what;
}

}  // namespace
