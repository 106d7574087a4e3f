// Message maps: entries of a class and its bases, a derived entry hiding
// its base's, commands and control notifications by id, custom message
// numbers, a map next to an overridden WindowProc (the walkthrough's main
// window keeps both), and the application's map for thread messages.
#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "tests/win/win_fixture.h"

namespace {

// Shared by the handlers of all the classes here except CEveryEntry, which keeps its own log.
// Tests compare the whole list, so an unexpected call fails them just as a missing one does.
std::vector<std::string> g_calls;

class CBaseWnd : public CWnd {
public:
    afx_msg void OnTimer(UINT_PTR id) { g_calls.push_back("base timer " + std::to_string(id)); }
    afx_msg void OnLButtonDown(UINT, CPoint p) { g_calls.push_back("base down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    DECLARE_MESSAGE_MAP()
};

// The second argument names the class whose map is searched when this one has no matching entry.
BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
public:
    // Not virtual, so C++ overriding plays no part: this handler wins because the derived map is
    // searched first and the search ends at the first match. The base's handler is not called as
    // well.
    afx_msg void OnLButtonDown(UINT, CPoint) { g_calls.push_back("derived down"); }
    // The value returned by an ON_MESSAGE handler is what SendMessage gives its caller, here 42.
    afx_msg LRESULT OnMenuItem(WPARAM w, LPARAM) {
        g_calls.push_back("message " + std::to_string(w));
        return 42;
    }
    // Leaves nothing in g_calls; its result of 7 is the only sign that it ran. Its number, 1000,
    // lies below WM_USER (1024), and a map entry takes it all the same.
    afx_msg LRESULT OnPageButton(WPARAM, LPARAM) { return 7; }
    afx_msg void OnHost() { g_calls.push_back("host"); }
    afx_msg void OnProviderChanged() { g_calls.push_back("provider changed"); }
    afx_msg void OnKeyDown(UINT key, UINT repeats, UINT) {
        g_calls.push_back("key " + std::to_string(key) + " x" + std::to_string(repeats));
    }
    // The message's HDC arrives wrapped in a CDC. The logged text tells whether a real handle came
    // through. TRUE reports the background as erased.
    afx_msg BOOL OnEraseBkgnd(CDC* dc) {
        g_calls.push_back(dc->m_hDC ? "erase with dc" : "erase");
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

// The timer has no entry here and so falls through to CBaseWnd. The last two entries both answer
// WM_COMMAND: ON_COMMAND for id 1005, ON_CBN_SELCHANGE only when both the id 1003 and the
// notification code match.
BEGIN_MESSAGE_MAP(CDerivedWnd, CBaseWnd)
    ON_WM_LBUTTONDOWN()
    ON_WM_KEYDOWN()
    ON_WM_ERASEBKGND()
    ON_MESSAGE(0x8001, OnMenuItem)
    ON_MESSAGE(1000, OnPageButton)
    ON_COMMAND(1005, OnHost)
    ON_CBN_SELCHANGE(1003, OnProviderChanged)
END_MESSAGE_MAP()

// The walkthrough's main window: a map for create and destroy, a
// WindowProc of its own for the rest, with its own virtual handlers.
class CMainLike : public CWnd {
public:
    // Has to be set before CreateEx, since OnCreate runs inside that call.
    bool failCreate = false;
    // Being virtual, this handler can be replaced by a further derived class without a new map
    // entry: the call made from the map still goes to the final override.
    virtual void OnDestroy() { g_calls.push_back("own destroy"); }
    // Returning -1 makes the window creation fail, 0 lets it go on. The window needs a name, as
    // lpszName is appended to a string.
    virtual int OnCreate(LPCREATESTRUCT cs) {
        g_calls.push_back(std::string("own create ") + cs->lpszName);
        return failCreate ? -1 : 0;
    }
    // Sees each message before the map does. WM_CHAR ends here; the others must be passed on to
    // CWnd::WindowProc, which does the map lookup, or OnCreate and OnDestroy would not be called.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_CHAR) {
            g_calls.push_back("proc char");
            return 0;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CMainLike, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

class CThreadApp : public CWinApp {
public:
    afx_msg void OnWake(WPARAM w, LPARAM) { g_calls.push_back("thread " + std::to_string(w)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CThreadApp, CWinApp)
    ON_THREAD_MESSAGE(WM_APP + 5, OnWake)
END_MESSAGE_MAP()

// Every window-message entry, each handler logging its unpacked arguments.
class CEveryEntry : public CWnd {
public:
    // Kept in the object instead of g_calls, so it can be emptied before each message under test.
    std::vector<std::string> log;
    void Say(std::string s) { log.push_back(std::move(s)); }
    static std::string P(CPoint p) { return std::to_string(p.x) + "," + std::to_string(p.y); }
    // The comma operator logs first and then yields the value after it, so one statement does
    // both. The handlers that return TRUE work the same way.
    afx_msg int OnCreate(LPCREATESTRUCT) { return Say("create"), 0; }
    afx_msg void OnDestroy() { Say("destroy"); }
    // Only logs and does not destroy the window, which has to survive the close message for the
    // rest of the table.
    afx_msg void OnClose() { Say("close"); }
    // A paint handler has to clear the update region, or the system would keep producing WM_PAINT.
    // No CPaintDC is used here, so ValidateRect does it.
    afx_msg void OnPaint() {
        ValidateRect(nullptr);
        Say("paint");
    }
    afx_msg BOOL OnEraseBkgnd(CDC*) { return Say("erase"), TRUE; }
    afx_msg void OnTimer(UINT_PTR id) { Say("timer " + std::to_string(id)); }
    afx_msg void OnMouseMove(UINT f, CPoint p) { Say("move " + std::to_string(f) + " " + P(p)); }
    afx_msg void OnLButtonDown(UINT, CPoint p) { Say("ldown " + P(p)); }
    afx_msg void OnLButtonUp(UINT, CPoint p) { Say("lup " + P(p)); }
    afx_msg void OnLButtonDblClk(UINT, CPoint p) { Say("ldbl " + P(p)); }
    afx_msg void OnRButtonDown(UINT, CPoint p) { Say("rdown " + P(p)); }
    afx_msg void OnRButtonUp(UINT, CPoint p) { Say("rup " + P(p)); }
    afx_msg void OnShowWindow(BOOL show, UINT status) { Say("show " + std::to_string(show) + " " + std::to_string(status)); }
    // The repeat count is the low word of lParam and the flags are the high word: MAKELPARAM(3,
    // 0x2D) with 'x' is logged as "char 120 3 45".
    afx_msg void OnChar(UINT c, UINT n, UINT f) { Say("char " + std::to_string(c) + " " + std::to_string(n) + " " + std::to_string(f)); }
    afx_msg void OnKeyDown(UINT k, UINT n, UINT) { Say("keydown " + std::to_string(k) + " " + std::to_string(n)); }
    afx_msg void OnKeyUp(UINT k, UINT, UINT) { Say("keyup " + std::to_string(k)); }
    // The comparison with this checks that the window handle in wParam was turned back into this
    // very object and not into a temporary wrapper.
    afx_msg BOOL OnSetCursor(CWnd* w, UINT hit, UINT msg) {
        return Say("cursor " + std::to_string(w == this) + " " + std::to_string(hit) + " " + std::to_string(msg)), TRUE;
    }
    afx_msg void OnClicked() { Say("clicked"); }
    afx_msg void OnListChanged() { Say("list changed"); }
    afx_msg void OnListDouble() { Say("list double"); }
    DECLARE_MESSAGE_MAP()
};

// The two entries for id 8 differ only in their notification code, so a selection change and a
// double click reach different handlers.
BEGIN_MESSAGE_MAP(CEveryEntry, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
    ON_WM_CLOSE()
    ON_WM_PAINT()
    ON_WM_ERASEBKGND()
    ON_WM_TIMER()
    ON_WM_MOUSEMOVE()
    ON_WM_LBUTTONDOWN()
    ON_WM_LBUTTONUP()
    ON_WM_LBUTTONDBLCLK()
    ON_WM_RBUTTONDOWN()
    ON_WM_RBUTTONUP()
    ON_WM_SHOWWINDOW()
    ON_WM_CHAR()
    ON_WM_KEYDOWN()
    ON_WM_KEYUP()
    ON_WM_SETCURSOR()
    ON_BN_CLICKED(7, OnClicked)
    ON_LBN_SELCHANGE(8, OnListChanged)
    ON_LBN_DBLCLK(8, OnListDouble)
END_MESSAGE_MAP()

class MessageMapTest : public WinTest {
protected:
    // g_calls outlives a test, so what an earlier one logged must be dropped before exact
    // comparisons are made.
    void SetUp() override {
        WinTest::SetUp();
        g_calls.clear();
    }
};

TEST_F(MessageMapTest, EntriesChainToTheBaseAndDerivedOnesWin) {
    CDerivedWnd w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    // CDerivedWnd has no timer entry, so this one shows the search going on to the base; the mouse
    // message after it, which both maps have, shows the derived entry winning.
    w.SendMessage(WM_TIMER, 3, 0);
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    // The low word of lParam is the repeat count, so 2 is logged as "x2"; F5 is key 116.
    w.SendMessage(WM_KEYDOWN, VK_F5, MAKELPARAM(2, 0x3F));
    EXPECT_EQ(w.SendMessage(0x8001, 9, 0), 42);
    EXPECT_EQ(w.SendMessage(1000, 0, 0), 7);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), 0);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1003, CBN_SELCHANGE), 0);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1003, CBN_DROPDOWN), 0);  // no entry for this code
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1004, CBN_SELCHANGE), 0);  // nor for this id
    // A real device context, so that the handler can tell a wrapped handle from an empty one. It
    // is borrowed from the window and must be released.
    HDC dc = GetDC(w.m_hWnd);
    EXPECT_EQ(w.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), TRUE);
    ReleaseDC(w.m_hWnd, dc);
    EXPECT_EQ(w.SendMessage(0x8002, 0, 0), 0) << "a number without an entry gets the default processing";
    // The order matters too, and the messages without a matching entry must have left no trace.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"base timer 3", "derived down", "key 116 x2", "message 9", "host",
                                                 "provider changed", "erase with dc"}));
}

TEST_F(MessageMapTest, EveryEntryUnpacksItsMessage) {
    CEveryEntry w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    // One row per message: what is sent, the one line its handler must log, and the value
    // SendMessage must return.
    struct Case {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        const char* logged;
        LRESULT result;
    };
    // The low word holds -3 as 0xFFFD. The coordinates must be unpacked as signed 16-bit numbers;
    // taken as unsigned, x would come out as 65533.
    const LPARAM at = MAKELPARAM(-3, 40);  // a point left of the window (under capture)
    const Case cases[] = {
        {WM_CLOSE, 0, 0, "close", 0},
        {WM_PAINT, 0, 0, "paint", 0},
        {WM_ERASEBKGND, 0, 0, "erase", TRUE},
        {WM_TIMER, 12, 0, "timer 12", 0},
        {WM_MOUSEMOVE, MK_LBUTTON, at, "move 1 -3,40", 0},
        {WM_LBUTTONDOWN, 0, at, "ldown -3,40", 0},
        {WM_LBUTTONUP, 0, at, "lup -3,40", 0},
        {WM_LBUTTONDBLCLK, 0, at, "ldbl -3,40", 0},
        {WM_RBUTTONDOWN, 0, at, "rdown -3,40", 0},
        {WM_RBUTTONUP, 0, at, "rup -3,40", 0},
        {WM_SHOWWINDOW, TRUE, 0, "show 1 0", 0},
        {WM_CHAR, 'x', MAKELPARAM(3, 0x2D), "char 120 3 45", 0},
        {WM_KEYDOWN, VK_F8, MAKELPARAM(1, 0), "keydown 119 1", 0},
        {WM_KEYUP, VK_F8, 0, "keyup 119", 0},
        {WM_SETCURSOR, 0, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE), "cursor 1 1 512", TRUE},
        {WM_COMMAND, MAKEWPARAM(7, BN_CLICKED), 0, "clicked", 0},
        {WM_COMMAND, MAKEWPARAM(8, LBN_SELCHANGE), 0, "list changed", 0},
        {WM_COMMAND, MAKEWPARAM(8, LBN_DBLCLK), 0, "list double", 0},
    };
    for (const Case& c : cases) {
        // Drops what the creation or the previous row logged, so that exactly one line is expected
        // below.
        w.log.clear();
        // WM_SETCURSOR carries a window handle, which is known only once the window exists, so its
        // row in the table holds 0.
        const WPARAM wp = c.message == WM_SETCURSOR ? reinterpret_cast<WPARAM>(w.m_hWnd) : c.wParam;
        EXPECT_EQ(w.SendMessage(c.message, wp, c.lParam), c.result) << c.logged;
        EXPECT_EQ(w.log, (std::vector<std::string>{c.logged}));
    }
    // Destruction is tested last and outside the table, since no message could be sent to the
    // window afterwards.
    w.log.clear();
    w.DestroyWindow();
    EXPECT_EQ(w.log, (std::vector<std::string>{"destroy"}));
}

TEST_F(MessageMapTest, AMapWorksBesideAnOverriddenWindowProc) {
    CMainLike w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    w.SendMessage(WM_CHAR, 'a', 0);
    w.DestroyWindow();
    // Checked before the second window is created, because its create handler also adds a line.
    // The first and last entries came through the map, the middle one from WindowProc.
    EXPECT_EQ(g_calls, (std::vector<std::string>{"own create main", "proc char", "own destroy"}));

    CMainLike refused;
    refused.failCreate = true;
    EXPECT_FALSE(refused.CreateEx(0, nullptr, "second", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr))
        << "-1 from the create handler fails the creation";
}

TEST_F(MessageMapTest, ThreadMessagesReachTheApplicationsMap) {
    CThreadApp app;
    // A thread message has no window, hence the null handle. 11 is the wParam that OnWake logs.
    MSG m{nullptr, WM_APP + 5, 11, 0, 0, {}};
    EXPECT_TRUE(app.DispatchThreadMessage(&m));
    m.message = WM_APP + 6;
    // FALSE tells the caller that the map has no entry for this number, and nothing is logged.
    EXPECT_FALSE(app.DispatchThreadMessage(&m));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"thread 11"}));
}

}  // namespace
