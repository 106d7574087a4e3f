// The message queue: retrieval order, WM_PAINT and update rectangles,
// timers on the virtual clock, input routing (capture, pointed-at window,
// focus), key translation, waits that nothing can end, and the cursor count.
#include <chrono>

#include "tests/win/win_fixture.h"

using Msgs = std::vector<UINT>;
using kl::input::EventType;

namespace {
// Checks which messages arrive, in what order and at which window, after the tests post messages,
// push synthetic input or move the clock. Some tests take messages off the queue themselves;
// others let Pump deliver them and then read what the recording window procedure left in g_log,
// clearing it before the step they compare. RegisterRecorder has to come before a "Rec" window is
// made, and an early Pump gets the first paint out of the way. Time is virtual, so timers and
// double clicks need no real waiting, except in the polling test at the end.
HWND MakeTop(const char* cls = "Rec", DWORD style = WS_POPUP | WS_VISIBLE) {
    return CreateWindowEx(0, cls, "", style, 0, 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
}
// Takes one message without waiting, dispatches it and returns its number, or 0 when the queue has
// nothing. The dispatch matters: a WM_PAINT that is only removed would come again.
UINT NextMessage() {
    MSG m{};
    if (!PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) return 0;
    DispatchMessage(&m);
    return m.message;
}
}  // namespace

TEST_F(WinTest, PostedThenInputThenPaintThenTimer) {
    RegisterRecorder();
    HWND h = MakeTop();
    Pump();  // the first paint
    // Leaves nothing to paint, so the WM_PAINT expected below can only come from the
    // InvalidateRect that follows.
    ValidateRect(h, nullptr);
    SetTimer(h, 1, 10, nullptr);
    // The timer is due at 10, so it is already waiting before the paint, the input and the posted
    // message are added. They are made ready in the reverse of the order expected, which shows
    // that the kind of message decides and not its age.
    kl::clock::AdvanceTo(50);
    InvalidateRect(h, nullptr, FALSE);
    kl::input::Push(kl::input::AtEvent(5, 5));
    PostMessage(h, WM_USER + 1, 0, 0);
    EXPECT_EQ(NextMessage(), UINT(WM_USER + 1));
    EXPECT_EQ(NextMessage(), UINT(WM_MOUSEMOVE));
    EXPECT_EQ(NextMessage(), UINT(WM_PAINT));  // DefWindowProc validated it
    EXPECT_EQ(NextMessage(), UINT(WM_TIMER));
    // Five periods of 10 have passed by 50, yet a single WM_TIMER came: missed periods do not pile
    // up.
    EXPECT_EQ(NextMessage(), 0u);
}

TEST_F(WinTest, PaintComesOnlyWhenNothingElseWaitsAndUntilValidated) {
    HWND h = MakeTop("STATIC");
    MSG m;
    PostMessage(h, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_USER));
    // Not dispatched, so not validated: WM_PAINT keeps coming.
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_PAINT));
    ASSERT_TRUE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, UINT(WM_PAINT));

    // A band across the whole width shrinks the rectangle; a hole does not.
    RECT band{0, 0, 640, 100}, hole{10, 200, 20, 210}, u;
    // Removing rows 0 to 100 across the full width leaves a rectangle that starts at 100. The hole
    // lies inside what is left, and cutting it out would not leave a rectangle, so the bounds stay
    // 100 to 480.
    ValidateRect(h, &band);
    ValidateRect(h, &hole);
    ASSERT_TRUE(GetUpdateRect(h, &u, FALSE));
    EXPECT_EQ(u.top, 100);
    EXPECT_EQ(u.bottom, 480);
    RECT taken;
    bool erase = false;
    // Hands over the rectangle together with the pending request to erase the background.
    ASSERT_TRUE(kl::win::TakeUpdateRect(h, taken, erase));
    EXPECT_EQ(taken.top, 100);
    EXPECT_TRUE(erase);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "taking the update rectangle validates it";

    RECT part{600, 400, 700, 500};
    InvalidateRect(h, &part, FALSE);
    GetUpdateRect(h, &u, FALSE);
    EXPECT_EQ(u.right, 640) << "clipped to the client area";
    // The part invalidated above is still pending, so hiding the window is the only thing that can
    // hold its paint back.
    ShowWindow(h, SW_HIDE);
    EXPECT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) << "hidden windows are not painted";
}

// Id and time of each timer call, in the order they came. It outlives a single test, so a test
// clears it before setting its timers.
static std::vector<std::pair<UINT_PTR, DWORD>> g_fired;
static void CALLBACK OnTimer(HWND, UINT, UINT_PTR id, DWORD time) { g_fired.push_back({id, time}); }

TEST_F(WinTest, TimersFireInDueOrderOnTheVirtualClock) {
    HWND h = MakeTop("STATIC");
    Pump();
    g_fired.clear();
    SetTimer(h, 10, 400, OnTimer);
    SetTimer(h, 11, 150, OnTimer);
    // Without a window the call picks the id itself. The returned value is the only way to
    // recognise the timer in g_fired and to kill it later.
    UINT_PTR free = SetTimer(nullptr, 0, 250, OnTimer);
    EXPECT_NE(free, 0u);
    MSG m;
    // GetMessage moves virtual time straight to the next due timer.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(GetMessage(&m, nullptr, 0, 0));
        DispatchMessage(&m);
    }
    std::vector<UINT_PTR> ids;
    for (auto& [id, t] : g_fired) ids.push_back(id);
    // The timers fall due at 150 (11), 250 (free), 300 (11), 400 (10) and 450 (11), which are the
    // five messages fetched above.
    EXPECT_EQ(ids, (std::vector<UINT_PTR>{11, free, 11, 10, 11}));
    EXPECT_EQ(g_fired[0].second, 150u);
    EXPECT_EQ(g_fired[3].second, 400u);
    KillTimer(h, 11);
    KillTimer(h, 10);
    KillTimer(nullptr, free);
    // The timer is already gone, so killing it again reports failure.
    EXPECT_FALSE(KillTimer(h, 11));
}

TEST_F(WinTest, GetMessageWithNothingThatCouldArriveEndsAsAfterQuit) {
    HWND h = MakeTop("STATIC");
    Pump();
    MSG m;
    // No message, paint or timer is pending and none can come, so waiting would never end. The
    // call returns as it does for WM_QUIT, but the window stays.
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
    EXPECT_EQ(m.message, UINT(WM_QUIT));
    EXPECT_TRUE(IsWindow(h));

    PostQuitMessage(3);
    EXPECT_EQ(GetMessage(&m, nullptr, 0, 0), FALSE);
    // The exit code given to PostQuitMessage travels in wParam.
    EXPECT_EQ(m.wParam, WPARAM(3));
}

TEST_F(WinTest, MouseGoesToCaptureOrTheTopmostEnabledChild) {
    RegisterRecorder();
    HWND top = MakeTop();
    // Covers 100 to 200 both ways. The next child covers 150 to 250, so the two overlap between
    // 150 and 200.
    HWND under = CreateWindowEx(0, "Rec", "", WS_CHILD | WS_VISIBLE, 100, 100, 100, 100, top, nullptr, nullptr, nullptr);
    HWND over = CreateWindowEx(0, "Rec", "", WS_CHILD | WS_VISIBLE, 150, 150, 100, 100, top, nullptr, nullptr, nullptr);
    HWND off = CreateWindowEx(0, "Rec", "", WS_CHILD | WS_VISIBLE | WS_DISABLED, 400, 400, 50, 50, top, nullptr, nullptr, nullptr);
    (void)off;
    Pump();
    // The last two numbers are the point in the receiving window's own coordinates: 160,170 in the
    // child placed at 150,150 becomes 10,20.
    struct Case {
        int x, y;
        HWND expect;
        int cx, cy;
    } cases[] = {
        {120, 120, under, 20, 20},  // only the older child
        {160, 170, over, 10, 20},   // both: the later one lies over
        {410, 410, top, 410, 410},  // a disabled child passes to its parent
        {10, 10, top, 10, 10},
    };
    for (const auto& c : cases) {
        g_log.clear();
        kl::input::Push(kl::input::AtEvent(c.x, c.y));
        kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, true));
        kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, false));
        Pump();
        auto msgs = MessagesOf(c.expect, {WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP});
        EXPECT_EQ(msgs, (Msgs{WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP})) << c.x << "," << c.y;
        for (auto& r : g_log) {
            if (r.message != WM_LBUTTONDOWN) continue;
            EXPECT_EQ(r.hwnd, c.expect);
            EXPECT_EQ(GET_X_LPARAM(r.lParam), c.cx);
            EXPECT_EQ(GET_Y_LPARAM(r.lParam), c.cy);
            // The state sent with a button press already includes that button.
            EXPECT_EQ(r.wParam, WPARAM(MK_LBUTTON));
        }
    }
    // With capture, everything goes to the capturing window, in its
    // coordinates, even far outside it.
    SetCapture(under);
    g_log.clear();
    // The capturing window starts at 100,100, so this point becomes -80,-70. Reading it needs the
    // signed GET_X_LPARAM; LOWORD would give 65456 for -80.
    kl::input::Push(kl::input::AtEvent(20, 30));
    kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Right, true));
    // Held down so that the mouse move after it carries MK_CONTROL next to the right button, which
    // is still pressed.
    kl::input::Push(kl::input::KeyEvent(true, VK_LCONTROL, 0x1D));
    kl::input::Push(kl::input::MoveEvent(1, 0));
    Pump();
    // A null window matches the messages of every window here. The second move comes from the
    // relative MoveEvent.
    ASSERT_EQ(MessagesOf(nullptr, {WM_MOUSEMOVE, WM_RBUTTONDOWN}), (Msgs{WM_MOUSEMOVE, WM_RBUTTONDOWN, WM_MOUSEMOVE}));
    for (auto& r : g_log) {
        if (r.message == WM_RBUTTONDOWN) {
            EXPECT_EQ(r.hwnd, under);
            EXPECT_EQ(GET_X_LPARAM(r.lParam), -80);
            EXPECT_EQ(GET_Y_LPARAM(r.lParam), -70);
        }
    }
    EXPECT_EQ(g_log.back().wParam & (MK_RBUTTON | MK_CONTROL), WPARAM(MK_RBUTTON | MK_CONTROL));
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(WinTest, KeysGoToTheFocusAndTranslateToCharacters) {
    RegisterRecorder();
    HWND top = MakeTop();
    HWND edit = CreateWindowEx(0, "Rec", "", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, top, nullptr, nullptr, nullptr);
    SetFocus(edit);
    Pump();
    g_log.clear();
    // Takes the virtual key, then the DIK code, then the direction, whereas KeyEvent wants the
    // direction first.
    auto key = [](int vk, int dik, bool down) {
        kl::input::Push(kl::input::KeyEvent(down, vk, dik));
    };
    key(VK_LSHIFT, 0x2A, true);
    key('A', 0x1E, true);
    key('A', 0x1E, false);
    key(VK_LSHIFT, 0x2A, false);
    // Shift is up again by now, so this key gives the plain '1'. It and the two keys after it are
    // never released, which the key state checks at the end rely on.
    key('1', 0x02, true);
    key(VK_ESCAPE, 0x01, true);
    key(VK_UP, 0xC8, true);
    Pump();
    std::vector<std::pair<UINT, WPARAM>> seq;
    for (auto& r : g_log)
        if (r.hwnd == edit) seq.push_back({r.message, r.wParam});
    // The left Shift arrives as plain VK_SHIFT. Escape yields character 27 after its key message,
    // while Shift and the arrow yield none.
    std::vector<std::pair<UINT, WPARAM>> expect = {
        {WM_KEYDOWN, VK_SHIFT}, {WM_KEYDOWN, 'A'}, {WM_CHAR, 'A'},   {WM_KEYUP, 'A'},         {WM_KEYUP, VK_SHIFT},
        {WM_KEYDOWN, '1'},      {WM_CHAR, '1'},    {WM_KEYDOWN, VK_ESCAPE}, {WM_CHAR, 27}, {WM_KEYDOWN, VK_UP}};
    EXPECT_EQ(seq, expect);
    for (auto& r : g_log)
        if (r.message == WM_KEYDOWN && r.wParam == VK_UP) {
            // Bits 16 to 23 carry the scan code without the extended mark: 0xC8 less 0x80 is 0x48,
            // and the mark moves to bit 24.
            EXPECT_EQ((r.lParam >> 16) & 0xFF, 0x48);
            EXPECT_TRUE(r.lParam & (1 << 24)) << "arrows are extended keys";
        }
    // The high bit, 0x8000, means the key is down at this moment.
    EXPECT_TRUE(GetKeyState(VK_UP) & 0x8000);
    EXPECT_TRUE(GetAsyncKeyState(VK_UP) & 0x8000);
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
    EXPECT_TRUE(kl::input::KeyDownDik(0xC8));
}

TEST_F(WinTest, QuitFromTheWindowClosesTheMainWindow) {
    RegisterRecorder();
    HWND main = MakeTop();
    Pump();
    kl::input::Push(kl::input::PlainEvent(EventType::Quit));
    Pump();
    EXPECT_FALSE(IsWindow(main)) << "WM_CLOSE reaches DefWindowProc, which destroys";
}

TEST_F(WinTest, ShowCursorCountsAndCursorsLoad) {
    // The call returns the new count, which starts at 0. Two hides and two shows balance, so the
    // count ends where it began.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    EXPECT_EQ(kl::win::CursorShowCount(), 0);
    HCURSOR arrow = LoadCursor(nullptr, IDC_ARROW);
    ASSERT_TRUE(arrow);
    // Loading the same cursor twice gives the same handle, so handles can be compared.
    EXPECT_EQ(LoadCursor(nullptr, IDC_ARROW), arrow);
    EXPECT_FALSE(LoadCursor(nullptr, MAKEINTRESOURCE(5)));
    EXPECT_FALSE(LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(134)));
    const uint8_t bmp[] = {'B', 'M'};
    // The same id failed to load just above and succeeds after this. The hot spot is given beside
    // the image, and the two bytes come back uninterpreted from DescribeCursor.
    kl::RegisterCursorResource(MAKEINTRESOURCE(134), bmp, sizeof bmp, 3, 4);
    HCURSOR hand = LoadCursor(GetModuleHandle(nullptr), MAKEINTRESOURCE(134));
    ASSERT_TRUE(hand);
    SetCursor(hand);
    kl::win::CursorInfo info;
    ASSERT_TRUE(kl::win::DescribeCursor(kl::win::CurrentCursor(), info));
    EXPECT_EQ(info.hotX, 3);
    EXPECT_EQ(info.bmp.size(), 2u);
}

TEST_F(WinTest, MessageBoxWithoutAHookPrintsAndTakesTheFirstButton) {
    testing::internal::CaptureStdout();
    int r = MessageBox(nullptr, "Line \"one\"\r\n", "Error message", MB_YESNO | MB_ICONERROR);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r, IDYES);
    // Quotes, carriage returns and line feeds in the text are escaped, so a box always takes up a
    // single line of output.
    EXPECT_EQ(out, "msgbox caption=\"Error message\" text=\"Line \\\"one\\\"\\r\\n\"\n");
    std::vector<int> offered;
    // Once a hook is set, its return value is the answer. It is handed the buttons in the order
    // the box offers them.
    kl::loop::SetMessageBoxHook([&](const kl::loop::MessageBoxRequest& box) {
        offered = box.buttons;
        return IDNO;
    });
    EXPECT_EQ(MessageBox(nullptr, "x", "y", MB_YESNO), IDNO);
    EXPECT_EQ(offered, (std::vector<int>{IDYES, IDNO}));
}

TEST_F(WinTest, DoubleClicksOnlyForClassesThatAskAndOnlyWhenQuick) {
    WNDCLASS wc{};
    wc.style = CS_DBLCLKS;
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = "Dbl";
    RegisterClass(&wc);
    RegisterRecorder();
    HWND dbl = MakeTop("Dbl");
    HWND plain = CreateWindowEx(0, "Rec", "", WS_POPUP | WS_VISIBLE, 0, 100, 50, 50, nullptr, nullptr, nullptr, nullptr);
    // The first window fills the whole 640 by 480, so the small one has to be put above it to
    // receive the clicks at 10,110.
    SetWindowPos(plain, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    Pump();
    // Time moves on by 100 after each click, while Pump runs only when all clicks are in. The
    // interval between clicks therefore has to come from when they were pushed, not from when they
    // are fetched.
    auto click = [](int x, int y) {
        kl::input::Push(kl::input::AtEvent(x, y));
        kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, true));
        kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, false));
        kl::clock::AdvanceBy(100);
    };
    const std::vector<UINT> buttons = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK};
    g_log.clear();
    click(300, 300);
    click(300, 300);
    // With the 100 already added by the click before, the third one comes 700 after the second,
    // too late to count as a double click.
    kl::clock::AdvanceBy(600);
    click(300, 300);
    Pump();
    // The double click message takes the place of the second WM_LBUTTONDOWN; the release after it
    // is an ordinary one.
    EXPECT_EQ(MessagesOf(dbl, buttons), (Msgs{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP,
                                              WM_LBUTTONDOWN, WM_LBUTTONUP}));
    g_log.clear();
    click(10, 110);
    click(10, 110);
    Pump();
    EXPECT_EQ(MessagesOf(plain, buttons), (Msgs{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN, WM_LBUTTONUP}))
        << "a topmost window is hit first; without CS_DBLCLKS no double click";
}

namespace {

TEST_F(WinTest, ALoopThatOnlyPollsGivesTheProcessorAway) {
    // On the real clock every empty poll after an empty poll, with no new
    // picture on the screen between, sleeps about a millisecond.
    ::unsetenv("KL_CLOCK");
    // The variable has just been removed, and the settings must be read again for the real clock
    // to take over.
    kl::ReloadSettings();
    MSG m;
    // Only an empty poll that follows another empty one sleeps, so this one comes before the
    // timing starts and makes all 20 below count.
    PeekMessage(&m, nullptr, 0, 0, PM_REMOVE);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) ASSERT_FALSE(PeekMessage(&m, nullptr, 0, 0, PM_REMOVE));
    // Twenty sleeps of about a millisecond are measured against 19, which leaves one of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(19));
}

}  // namespace
