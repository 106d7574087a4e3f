// Buttons, tooltips and the desk mode on our window system, with the demo
// CD's pictures: the command on the press and its repeats, the edges that
// still count, the hover timer, a tooltip at the desk's edge, and ShowDesk's
// pause, pointer and resumption.
#include <filesystem>

#include "DInput.h"
#include "Globals.h"
#include "Helper/ShowDesk.h"
#include "Mfc/CMyButton.h"
#include "Mfc/CToolTip.h"
#include "Mfc/CWinDesk.h"
#include "Mfc/CWinMain.h"
#include "NavState.h"
#include "tests/k3d_desk/desk_fixture.h"

using namespace desktest;

namespace {

// A root that records the commands its children send.
class Sink : public Solid {
public:
    Sink() : Solid(kGrey) {}
    // Returning TRUE marks the command as handled; the raw parameters are kept for the tests to
    // take apart.
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        commands.push_back({wParam, lParam});
        return TRUE;
    }
    std::vector<std::pair<WPARAM, LPARAM>> commands;
};

class CdDesk : public DeskFixture {
protected:
    void SetUp() override {
        DeskFixture::SetUp();
        // The button pictures and the font are named by relative paths, so the working folder has
        // to be set before any of them is loaded.
        std::filesystem::current_path(KL_CD_DIR "/dodirozi");
        AddFontResource("Glancer.fon");
        ASSERT_TRUE(sink.Make(0, 0, 639, 479, root.m_hWnd));
    }
    void TearDown() override {
        // The sink is a child of root, so it goes before the base fixture destroys its parent.
        sink.DestroyWindow();
        DeskFixture::TearDown();
    }
    // Runs the message loop for ms of virtual time (an empty poll moves the
    // virtual clock by a millisecond).
    void Run(int ms) {
        // Timers arrive as messages from PeekMessage. A poll that finds one dispatches it, and
        // only empty polls move time on, so handlers run at repeatable virtual times without real
        // waiting.
        const uint32_t end = kl::clock::Now() + uint32_t(ms);
        MSG msg;
        while (kl::clock::Now() < end)
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&msg);
    }
    // The button sits at (10, 20) in the sink, so client point (5, 5) is desk point (15, 25).
    bool MakeHome(CMyButton& b, int command) {
        return b.Create(10, 20, &sink, command, "mfc\\HomeNormal.bmp", "mfc\\HomeDown.bmp", "mfc\\HomeHigh.bmp");
    }
    Sink sink;
};

TEST_F(CdDesk, APressSendsItsCommandAtOnceAndADoubleClickIsASecondPress) {
    CMyButton button, silent;
    ASSERT_TRUE(MakeHome(button, 7));
    ASSERT_TRUE(MakeHome(silent, 0));
    // Messages are sent straight to a window handle, so it does not matter that both buttons cover
    // the same spot.
    SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(button.state, CMyButton::STATE_HOVER);
    SendMessage(button.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    ASSERT_EQ(sink.commands.size(), 1u) << "sent as the button goes down";
    // The low word is the button's command and the high word is 1; lParam carries the sender's
    // window handle.
    EXPECT_EQ(sink.commands[0].first, MAKEWPARAM(7, 1));
    EXPECT_EQ(sink.commands[0].second, reinterpret_cast<LPARAM>(button.m_hWnd));
    EXPECT_EQ(button.state, CMyButton::STATE_PRESSED);
    SendMessage(button.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    EXPECT_EQ(button.state, CMyButton::STATE_HOVER);
    // Windows replaces the second press of a quick pair with this message, so a button that
    // ignored it would lose every other fast click.
    SendMessage(button.m_hWnd, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(sink.commands.size(), 2u);

    SendMessage(silent.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    EXPECT_EQ(silent.state, CMyButton::STATE_PRESSED) << "the face changes";
    EXPECT_EQ(sink.commands.size(), 2u) << "command 0 sends nothing";
}

TEST_F(CdDesk, TheRightAndBottomEdgesStillCountAsOnTheButton) {
    CMyButton button;
    ASSERT_TRUE(MakeHome(button, 1));
    RECT c;
    button.GetClientRect(&c);
    // The client rectangle's right and bottom lie one past the last pixel, yet they count as
    // inside. For a width w, x = w is on the button and x = w + 1 is off.
    struct Case {
        int x, y;
        bool on;
    } const cases[] = {{c.right, c.bottom, true}, {0, 0, true}, {c.right + 1, 5, false},
                       {5, c.bottom + 1, false}, {-1, 5, false}, {5, -1, false}};
    for (const Case& k : cases) {
        SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));  // comes onto it
        ASSERT_TRUE(button.tracking);
        // The WORD cast packs a negative coordinate into its 16 bits: -1 travels as 0xFFFF and has
        // to be read back as signed.
        SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(WORD(k.x), WORD(k.y)));
        EXPECT_EQ(button.tracking, k.on) << k.x << "," << k.y;
        EXPECT_EQ(GetCapture() == button.m_hWnd, k.on) << k.x << "," << k.y;
        EXPECT_EQ(button.state, k.on ? CMyButton::STATE_HOVER : CMyButton::STATE_NORMAL) << k.x << "," << k.y;
        // Moves the pointer off again after a case that stayed on, so that the next case starts
        // untracked and its first move counts as entering.
        if (k.on) SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(WORD(-5), 5));
    }
}

TEST_F(CdDesk, HeldRepeatsEvery80MsUntilReleasedOrLeft) {
    CMyButton button;
    ASSERT_TRUE(MakeHome(button, 3));
    button.autoRepeat = true;
    SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(5, 5));
    SendMessage(button.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Repeats fall at 80, 160, 240, 320 and 400 ms; the 5 ms beyond that leave room for the last
    // one without reaching a sixth.
    Run(405);
    EXPECT_EQ(sink.commands.size(), 1u + 5u) << "the press, then one every 80 ms";
    SendMessage(button.m_hWnd, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
    // 200 ms would hold two more repeats if the timer were still running.
    Run(200);
    EXPECT_EQ(sink.commands.size(), 6u) << "the release stops them";
    SendMessage(button.m_hWnd, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
    // Long enough for one repeat, so the press and the repeat bring the count from 6 to 8 before
    // the pointer leaves.
    Run(85);
    SendMessage(button.m_hWnd, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(WORD(-3), 5));
    Run(200);
    EXPECT_EQ(sink.commands.size(), 8u) << "leaving the button stops them";
}

TEST_F(CdDesk, ATooltipAfterHalfASecondOnTheDeskAndGoneWithThePointer) {
    CMyButton button;
    ASSERT_TRUE(MakeHome(button, 1));
    button.SetTooltipText("Home");
    // Counts direct children of the root only. The sink is one too, but the cast rejects it, and a
    // window with no permanent object gives a null pointer that the cast passes on as null.
    auto tooltips = [&] {
        int n = 0;
        for (HWND h = GetWindow(root.m_hWnd, GW_CHILD); h; h = GetWindow(h, GW_HWNDNEXT))
            n += dynamic_cast<CToolTip*>(CWnd::FromHandlePermanent(h)) != nullptr;
        return n;
    };
    // Desk point (30, 40) is client point (20, 20) of a button at (10, 20), so the cursor agrees
    // with the message sent next.
    SetCursorPos(30, 40);
    SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    // Stops 10 ms short of the half second; the next 20 ms carry the clock past it.
    Run(490);
    EXPECT_EQ(tooltips(), 0);
    Run(20);
    ASSERT_EQ(tooltips(), 1) << "a child of the root, not of the button";
    SendMessage(button.m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(WORD(-1), 20));
    EXPECT_EQ(tooltips(), 0);

    // Near the desk's right edge the label moves left to stay on it.
    struct Case {
        int px, py;
    } const places[] = {{629, 100}, {100, 470}, {300, 200}};
    for (const Case& c : places) {
        SetCursorPos(c.px, c.py);
        CToolTip tip;
        ASSERT_TRUE(tip.Create("Volume"));
        RECT r, desk;
        tip.GetWindowRect(&r);
        root.GetWindowRect(&desk);
        const int w = r.right - r.left, h = r.bottom - r.top;
        // The label's right end is limited to the desk's, 639. At x = 629 the limit applies and
        // left is 639 - w - 1; at x = 300 a label that fits starts at 315. Vertically, y = 200
        // gives a top of 206, while y = 470 gives 479 - h - 10.
        EXPECT_EQ(r.left, std::min(c.px + 16 + w, int(desk.right)) - w - 1) << c.px;
        EXPECT_EQ(r.top, std::min(c.py + 16 + h, int(desk.bottom)) - h - 10) << c.py;
        if (c.px == 629) {
            EXPECT_EQ(r.right, desk.right - 1) << "ends one pixel inside the desk";
        }
    }
}

TEST_F(CdDesk, ShowDeskPausesShowsThePointerAndResumesOnABlackScreen) {
    // The desk replaces the fixture's root and makes its own surfaces.
    g_pRootWindow = nullptr;
    // The fixture's surface is given up here, and the null pointer tells TearDown that there is
    // nothing left to release.
    g_pComposeSurface->Release();
    g_pComposeSurface = nullptr;
    IDirectDrawSurface* back = kltest::MakeSurface(dd, 640, 480, 16);
    Fill(back, kGreen);
    g_dl.lpBackBuffer = back;
    g_bSceneReady = true;
    g_pMainWnd = new CWinMain;
    ASSERT_TRUE(g_pMainWnd->CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(0), "Kelmora3D", WS_POPUP | WS_VISIBLE, 0,
                                     0, 640, 480, nullptr, nullptr));
    // Static, because the timer callback is a plain function pointer and its lambda cannot capture
    // locals. It is reset on each pass so that old readings cannot satisfy the checks.
    static struct Seen {
        bool ready;
        int cursor;
        WORD frozen;
        WORD screen;
    } seen;
    // ShowCursor moves a counter by one per call, and the pointer is visible from 0 upwards. The
    // three starts cover deeply hidden, just visible and shown more than once.
    for (int before : {-3, 0, 2}) {
        while (kl::win::CursorShowCount() > before) ShowCursor(FALSE);
        while (kl::win::CursorShowCount() < before) ShowCursor(TRUE);
        seen = {};
        // Esc on the desk once it is up.
        SetTimer(nullptr, 0, 900, [](HWND, UINT, UINT_PTR id, DWORD) {
            // A timer repeats until killed, so it is stopped first and fires once per pass.
            KillTimer(nullptr, id);
            auto* desk = dynamic_cast<CWinDesk*>(g_pRootWindow);
            ASSERT_TRUE(desk);
            // ShowDesk does not return until the desk closes, so the state during it can only be
            // read from inside its message loop, here.
            seen = {g_bSceneReady, kl::win::CursorShowCount(), At(desk->snapshot, 5, 5), At(g_dl.lpFrontBuffer, 5, 5)};
            // Posted rather than sent, so the desk handles the key after this callback has
            // returned and is not closed while its pointer is in use.
            PostMessage(desk->m_hWnd, WM_CHAR, 27, 0);
        });
        EXPECT_TRUE(ShowDesk()) << before;
        EXPECT_FALSE(seen.ready) << before;
        EXPECT_GE(seen.cursor, 0) << before << ": the pointer shows on the desk";
        EXPECT_EQ(seen.frozen, kGreen) << "the last frame frozen";
        EXPECT_NE(seen.screen, kSentinel) << "the desk on the screen";
        EXPECT_LT(kl::win::CursorShowCount(), 0) << before << ": hidden again after it";
        // The counter ends at exactly -1 whatever it was before, so a single ShowCursor(TRUE)
        // would show the pointer again.
        EXPECT_EQ(kl::win::CursorShowCount(), -1) << before;
        EXPECT_TRUE(g_bSceneReady);
        EXPECT_EQ(At(primary, 5, 5), 0) << "the screen cleared to black";
        // The stored tick may be at most 5 ms old, so the time spent on the desk does not count as
        // one long frame.
        EXPECT_GE(g_nav.lastFrameTick + 5, GetTickCount()) << "the frame clock starts afresh";
        EXPECT_EQ(g_pRootWindow, nullptr);
        EXPECT_EQ(g_pComposeSurface, nullptr);
        EXPECT_EQ(GetFocus(), g_pMainWnd->m_hWnd);
    }
    g_pMainWnd->DestroyWindow();
    delete g_pMainWnd;
    g_pMainWnd = nullptr;
    // Cleared before the release, so the global never points at a freed surface.
    g_dl.lpBackBuffer = nullptr;
    back->Release();
}

}  // namespace
