// The window tree: message order of creation and destruction, child order,
// geometry, activation and focus, window words.
#include "tests/win/win_fixture.h"

using Msgs = std::vector<UINT>;

TEST_F(WinTest, CreationSendsMessagesInWindowsOrder) {
    RegisterRecorder();
    g_log.clear();
    int param = 7;
    // The class was registered as "Rec"; class names match whatever their case.
    HWND main = CreateWindowEx(WS_EX_TOPMOST, "rec", "Kelmora3D", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                               nullptr, nullptr, &param);
    ASSERT_TRUE(main);
    // No message loop has run, so all of these were sent from inside CreateWindowEx. WS_VISIBLE
    // brings the part from WM_SHOWWINDOW on: the application is activated first, then the window,
    // then it gets the focus. The log is compared before GetWindowText, which would add a
    // WM_GETTEXT.
    EXPECT_EQ(MessagesOf(main), (Msgs{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_ACTIVATEAPP,
                                      WM_ACTIVATE, WM_SETFOCUS}));
    char title[32];
    // The length returned leaves out the terminating zero.
    EXPECT_EQ(GetWindowText(main, title, sizeof title), 9);
    EXPECT_STREQ(title, "Kelmora3D");
    EXPECT_EQ(GetActiveWindow(), main);
    EXPECT_EQ(GetFocus(), main);
    EXPECT_EQ(kl::win::MainWindow(), main);
}

TEST_F(WinTest, CreateFailsCleanlyForBadClassOrOrphanChild) {
    EXPECT_FALSE(CreateWindowEx(0, "NoSuchClass", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CANNOT_FIND_WND_CLASS));
    // A WS_CHILD window must have a parent, so a null one is refused even though the class exists.
    EXPECT_FALSE(CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr));
    RegisterRecorder();
    WNDCLASS again{};
    again.lpfnWndProc = RecordingProc;
    // Differs from "Rec" only in case and therefore clashes with it.
    again.lpszClassName = "REC";
    EXPECT_EQ(RegisterClass(&again), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLASS_ALREADY_EXISTS));
}

TEST_F(WinTest, DestroyGoesParentFirstThenNcDestroyChildrenFirst) {
    RegisterRecorder();
    // The tree is top with children a and b, and a1 inside a. The last window, owned, is a popup,
    // so top is its owner and not its parent.
    HWND top = CreateWindowEx(0, "Rec", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    HWND a = CreateWindowEx(0, "Rec", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    HWND a1 = CreateWindowEx(0, "Rec", "", WS_CHILD, 0, 0, 5, 5, a, nullptr, nullptr, nullptr);
    HWND b = CreateWindowEx(0, "Rec", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    HWND owned = CreateWindowEx(0, "Rec", "", WS_POPUP, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(top));
    std::vector<std::pair<HWND, UINT>> seq;
    for (auto& r : g_log)
        if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) seq.push_back({r.hwnd, r.message});
    // The owned popup goes completely before top hears anything. WM_DESTROY then runs downwards
    // (top, a, a1, b), so a parent's handler still finds its children alive. WM_NCDESTROY runs
    // upwards (a1, a, b, top), so it is the last message a window gets after its children are
    // gone.
    std::vector<std::pair<HWND, UINT>> expect = {
        {owned, WM_DESTROY}, {owned, WM_NCDESTROY}, {top, WM_DESTROY}, {a, WM_DESTROY},   {a1, WM_DESTROY},
        {b, WM_DESTROY},     {a1, WM_NCDESTROY},    {a, WM_NCDESTROY}, {b, WM_NCDESTROY}, {top, WM_NCDESTROY}};
    EXPECT_EQ(seq, expect);
    for (HWND h : {top, a, a1, b, owned}) EXPECT_FALSE(IsWindow(h));
    HWND fresh = CreateWindowEx(0, "Rec", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    for (HWND h : {top, a, a1, b, owned}) EXPECT_NE(fresh, h) << "handles are never reused";
    // A stale handle makes the call fail instead of reaching another window.
    EXPECT_FALSE(DestroyWindow(top));
}

// A handler that destroys its own child from WM_DESTROY, as interface
// windows do when they delete their child objects.
static HWND g_child;
// IsWindow guards against a child handle that is not set yet or whose window is already gone.
static LRESULT DestroyChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_DESTROY && IsWindow(g_child)) DestroyWindow(g_child);
    return DefWindowProc(h, m, w, l);
}

TEST_F(WinTest, DestroyingAChildFromWmDestroyIsSafe) {
    WNDCLASS wc{};
    wc.lpfnWndProc = DestroyChildProc;
    wc.lpszClassName = "Owner";
    RegisterClass(&wc);
    HWND top = CreateWindowEx(0, "Owner", "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
    g_child = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    // The child vanishes through a nested DestroyWindow while the outer one is still at work on
    // top, so the outer one has to cope with a list of children that changes under it.
    EXPECT_TRUE(DestroyWindow(top));
    EXPECT_FALSE(IsWindow(g_child));
    EXPECT_FALSE(IsWindow(top));
}

TEST_F(WinTest, ChildOrderGeometryAndDialogItems) {
    HWND top = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 10, 20, 300, 200, nullptr, nullptr, nullptr, nullptr);
    // For a child window the menu argument carries the control id, which GetDlgItem and
    // GetDlgCtrlID look at below.
    HWND c1 = CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 5, 6, 50, 40, top, reinterpret_cast<HMENU>(101), nullptr, nullptr);
    HWND c2 = CreateWindowEx(0, "BUTTON", "", WS_CHILD | WS_VISIBLE, 30, 30, 50, 40, top, reinterpret_cast<HMENU>(102), nullptr, nullptr);
    HWND g = CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 1, 2, 3, 4, c2, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c1);
    EXPECT_EQ(GetWindow(c1, GW_HWNDNEXT), c2);
    EXPECT_EQ(GetWindow(c2, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetParent(g), c2);
    EXPECT_EQ(GetDlgItem(top, 102), c2);
    EXPECT_EQ(GetDlgCtrlID(c1), 101);
    RECT r;
    GetWindowRect(g, &r);
    EXPECT_EQ(r.left, 10 + 30 + 1);
    EXPECT_EQ(r.top, 20 + 30 + 2);
    EXPECT_EQ(r.right - r.left, 3);
    GetClientRect(c2, &r);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.right, 50);
    POINT p{0, 0};
    // The origin of c2 lies at x = 10 + 30 = 40 on the screen. Seen from c1, whose left edge is at
    // 10 + 5 = 15, the same point is at 25.
    ClientToScreen(c2, &p);
    EXPECT_EQ(p.x, 40);
    ScreenToClient(c1, &p);
    EXPECT_EQ(p.x, 40 - 15);
    char cls[16];
    GetClassName(c2, cls, sizeof cls);
    EXPECT_STREQ(cls, "BUTTON");

    // The two flags make the zero position and size ignored, so only the order changes. Siblings
    // are listed from the bottom up, which is why c2 now comes first.
    SetWindowPos(c1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    EXPECT_EQ(GetWindow(top, GW_CHILD), c2) << "HWND_TOP puts a window over its siblings: last in order";
    // A child's position counts from its parent's client area: 10 + 7 gives 17 on the screen.
    MoveWindow(c1, 7, 8, 9, 10, FALSE);
    GetWindowRect(c1, &r);
    EXPECT_EQ(r.left, 17);
    EXPECT_EQ(r.bottom - r.top, 10);

    ShowWindow(c2, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(g)) << "a hidden parent hides its children";
    // Hiding c2 leaves the style bit of g alone. IsWindowVisible looks at the parents as well, so
    // g needs no change of its own to appear again with c2.
    EXPECT_TRUE(GetWindowLong(g, GWL_STYLE) & WS_VISIBLE);
}

// Answers WM_USER itself and passes everything else to the procedure kept in GWL_USERDATA. That
// word must hold the old procedure before any other message arrives.
static LRESULT CountingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER) return 1000 + static_cast<LRESULT>(w);
    return CallWindowProc(reinterpret_cast<WNDPROC>(GetWindowLongPtr(h, GWL_USERDATA)), h, m, w, l);
}

TEST_F(WinTest, WindowWordsAndSubclassing) {
    RegisterRecorder();
    HWND h = CreateWindowEx(0, "Rec", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
    auto old = SetWindowLongPtr(h, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(CountingProc));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(RecordingProc));
    // Has to follow the replacement directly: until it is stored, CountingProc has no procedure to
    // pass messages on to.
    SetWindowLongPtr(h, GWL_USERDATA, old);
    EXPECT_EQ(SendMessage(h, WM_USER, 5, 0), 1005);
    g_log.clear();
    SetWindowText(h, "caf\xE9 TCVN \xB8");
    char text[32];
    GetWindowText(h, text, sizeof text);
    EXPECT_STREQ(text, "caf\xE9 TCVN \xB8") << "8-bit texts pass untouched";
    // Setting and reading the text are messages too, and they reach the recorder through
    // CountingProc, which shows that the chain works.
    EXPECT_EQ(MessagesOf(h), (Msgs{WM_SETTEXT, WM_GETTEXT}));
    SetWindowLong(h, GWL_STYLE, WS_POPUP | WS_DISABLED);
    EXPECT_FALSE(IsWindowEnabled(h));
    // The recorder's class asks for no extra bytes, so offset 64 is out of range. As 0 could also
    // be a stored value, the error code is what tells the refusal apart.
    EXPECT_EQ(GetWindowLong(h, 64), 0);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER)) << "extra bytes beyond the class's are refused";
}

TEST_F(WinTest, ActivationFocusAndApplicationFocusChanges) {
    RegisterRecorder();
    HWND a = CreateWindowEx(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    HWND child = CreateWindowEx(0, "Rec", "", WS_CHILD | WS_VISIBLE, 0, 0, 5, 5, a, nullptr, nullptr, nullptr);
    g_log.clear();
    // SetFocus returns the window that had the focus before, here a. The null handle below selects
    // the messages of both windows: a loses the focus, then child gets it.
    EXPECT_EQ(SetFocus(child), a);
    EXPECT_EQ(MessagesOf(nullptr), (Msgs{WM_KILLFOCUS, WM_SETFOCUS}));
    g_log.clear();
    // Push only queues the event; the messages are looked for after Pump has run the loop.
    kl::input::Push(kl::input::PlainEvent(kl::input::EventType::FocusLost));
    Pump();
    EXPECT_EQ(MessagesOf(nullptr, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}), (Msgs{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS}));
    // This indexes the unfiltered log, so it holds only if WM_ACTIVATEAPP is the second message
    // recorded since the clear. FALSE means that the application is being deactivated.
    EXPECT_EQ(g_log[1].wParam, WPARAM(FALSE));
    g_log.clear();
    kl::input::Push(kl::input::PlainEvent(kl::input::EventType::FocusGained));
    Pump();
    // On the way back the application comes before the window, the reverse of the loss above, and
    // the focus returns to child rather than to the top window.
    EXPECT_EQ(MessagesOf(nullptr, {WM_ACTIVATE, WM_ACTIVATEAPP, WM_SETFOCUS}), (Msgs{WM_ACTIVATEAPP, WM_ACTIVATE, WM_SETFOCUS}));
    EXPECT_EQ(GetFocus(), child);
    DestroyWindow(child);
    // The focus is dropped with its window and does not pass to the parent.
    EXPECT_EQ(GetFocus(), nullptr);
}

// Rectangles hold their left and top edges but not their right and bottom ones. The first pair
// meets in the larger lefts and tops and the smaller rights and bottoms, {5, 5, 10, 10}; pairs
// that do not meet must give an all-zero rectangle.
TEST(Rects, IntersectUnionAndPointTests) {
    struct Case {
        RECT a, b;
        BOOL meets;
        RECT inter, uni;
    } cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, TRUE, {5, 5, 10, 10}, {0, 0, 20, 20}},
        {{0, 0, 10, 10}, {10, 0, 20, 10}, FALSE, {0, 0, 0, 0}, {0, 0, 20, 10}},  // edges do not overlap
        {{0, 0, 0, 0}, {2, 2, 4, 4}, FALSE, {0, 0, 0, 0}, {2, 2, 4, 4}},        // an empty one adds nothing
    };
    for (const auto& c : cases) {
        RECT r;
        EXPECT_EQ(IntersectRect(&r, &c.a, &c.b), c.meets);
        EXPECT_TRUE(EqualRect(&r, &c.inter));
        UnionRect(&r, &c.a, &c.b);
        EXPECT_TRUE(EqualRect(&r, &c.uni));
    }
    RECT r{0, 0, 4, 4};
    EXPECT_TRUE(PtInRect(&r, POINT{3, 3}));
    EXPECT_FALSE(PtInRect(&r, POINT{4, 3})) << "the right edge is outside";
    // {0, 0, 4, 4} moves to {2, 3, 6, 7} and then grows by one on each side to {1, 2, 7, 8}.
    OffsetRect(&r, 2, 3);
    InflateRect(&r, 1, 1);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.bottom, 8);
    EXPECT_TRUE(IsRectEmpty(nullptr));
}

TEST_F(WinTest, DestroyingTheLastShownWindowDeactivatesFirst) {
    RegisterRecorder();
    HWND main = CreateWindowEx(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    g_log.clear();
    DestroyWindow(main);
    // The window loses activation and focus before WM_DESTROY, while its handle is still valid for
    // the handlers of those messages.
    EXPECT_EQ(MessagesOf(main), (Msgs{WM_ACTIVATE, WM_ACTIVATEAPP, WM_KILLFOCUS, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    EXPECT_EQ(GetFocus(), nullptr);
    g_log.clear();
    HWND next = CreateWindowEx(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    // This message comes only on a change, so it shows that losing the last window had left the
    // application inactive.
    EXPECT_EQ(MessagesOf(next, {WM_ACTIVATEAPP}), (Msgs{WM_ACTIVATEAPP})) << "the application is activated again";
}

namespace {

// The rows build on each other, since the windows are not reset between them. The first gives a
// the size 70 by 30 and ignores the 99s; the second moves it to 20, 25 and ignores the 9s, which
// makes {20, 25, 90, 55}. As top sits at 0, 0, positions in it are also screen positions.
TEST_F(WinTest, SetWindowPosAndMoveWindowRepaintOnlyAsTheirFlagsSay) {
    HWND top = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 300, 200, nullptr, nullptr, nullptr, nullptr);
    HWND a = CreateWindowEx(0, "STATIC", "", WS_CHILD | WS_VISIBLE, 10, 10, 50, 40, top, nullptr, nullptr, nullptr);
    HWND b = CreateWindowEx(0, "STATIC", "", WS_CHILD, 100, 10, 50, 40, top, nullptr, nullptr, nullptr);
    struct Case {
        const char* name;
        HWND hwnd;
        int x, y, cx, cy;
        UINT flags;
        RECT screen;     // the window's rectangle afterwards
        bool visible;
        bool windowUpdate, parentUpdate;  // what waits to be painted afterwards
    } const cases[] = {
        {"size only", a, 99, 99, 70, 30, SWP_NOMOVE | SWP_NOZORDER, {10, 10, 80, 40}, true, true, true},
        {"move only, no redraw", a, 20, 25, 9, 9, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW, {20, 25, 90, 55}, true,
         false, false},
        {"shown while moved, no redraw", b, 120, 0, 0, 0,
         SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW | SWP_SHOWWINDOW, {120, 0, 170, 40}, true, false, false},
        {"hidden: the parent repaints", b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_HIDEWINDOW,
         {120, 0, 170, 40}, false, false, true},
        {"shown again with redraw", b, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW,
         {120, 0, 170, 40}, true, true, false},
    };
    for (const Case& c : cases) {
        // Empties what waits to be painted, so that anything found after the call comes from this
        // row alone.
        for (HWND h : {top, a, b}) ValidateRect(h, nullptr);
        ASSERT_TRUE(SetWindowPos(c.hwnd, nullptr, c.x, c.y, c.cx, c.cy, c.flags)) << c.name;
        RECT r, u;
        GetWindowRect(c.hwnd, &r);
        EXPECT_TRUE(EqualRect(&r, &c.screen)) << c.name << ": " << r.left << "," << r.top << "," << r.right << ","
                                              << r.bottom;
        EXPECT_EQ(bool(IsWindowVisible(c.hwnd)), c.visible) << c.name;
        EXPECT_EQ(bool(GetUpdateRect(c.hwnd, &u, FALSE)), c.windowUpdate) << c.name;
        EXPECT_EQ(bool(GetUpdateRect(top, &u, FALSE)), c.parentUpdate) << c.name;
        // The null second argument equals HWND_TOP and would put the window last; SWP_NOZORDER,
        // set in each row, makes it ignored.
        EXPECT_EQ(GetWindow(top, GW_CHILD), a) << c.name << ": the order stays";
    }
    // MoveWindow repaints the old and the new place only when asked to.
    for (BOOL repaint : {FALSE, TRUE}) {
        for (HWND h : {top, a, b}) ValidateRect(h, nullptr);
        // Adding repaint gives x = 30 and then 31, so the second call really moves the window and
        // uncovers a strip of its parent.
        MoveWindow(a, 30 + repaint, 30, 20, 20, repaint);
        RECT u;
        EXPECT_EQ(GetUpdateRect(a, &u, FALSE), repaint);
        EXPECT_EQ(GetUpdateRect(top, &u, FALSE), repaint);
    }
}

}  // namespace
