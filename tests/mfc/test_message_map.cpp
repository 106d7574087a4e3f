// Message maps: entries of a class and its bases, a derived entry hiding
// its base's, commands and control notifications by id, custom message
// numbers, a map next to an overridden WindowProc (the walkthrough's main
// window keeps both), and the application's map for thread messages.
#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "tests/win/win_fixture.h"

namespace {

std::vector<std::string> g_calls;

class CBaseWnd : public CWnd {
public:
    afx_msg void OnTimer(UINT_PTR id) { g_calls.push_back("base timer " + std::to_string(id)); }
    afx_msg void OnLButtonDown(UINT, CPoint p) { g_calls.push_back("base down " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CBaseWnd, CWnd)
    ON_WM_TIMER()
    ON_WM_LBUTTONDOWN()
END_MESSAGE_MAP()

class CDerivedWnd : public CBaseWnd {
public:
    afx_msg void OnLButtonDown(UINT, CPoint) { g_calls.push_back("derived down"); }
    afx_msg LRESULT OnMenuItem(WPARAM w, LPARAM) {
        g_calls.push_back("message " + std::to_string(w));
        return 42;
    }
    afx_msg LRESULT OnPageButton(WPARAM, LPARAM) { return 7; }
    afx_msg void OnHost() { g_calls.push_back("host"); }
    afx_msg void OnProviderChanged() { g_calls.push_back("provider changed"); }
    afx_msg void OnKeyDown(UINT key, UINT repeats, UINT) {
        g_calls.push_back("key " + std::to_string(key) + " x" + std::to_string(repeats));
    }
    afx_msg BOOL OnEraseBkgnd(CDC* dc) {
        g_calls.push_back(dc->m_hDC ? "erase with dc" : "erase");
        return TRUE;
    }
    DECLARE_MESSAGE_MAP()
};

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
    bool failCreate = false;
    virtual void OnDestroy() { g_calls.push_back("own destroy"); }
    virtual int OnCreate(LPCREATESTRUCT cs) {
        g_calls.push_back(std::string("own create ") + cs->lpszName);
        return failCreate ? -1 : 0;
    }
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

class MessageMapTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        g_calls.clear();
    }
};

TEST_F(MessageMapTest, EntriesChainToTheBaseAndDerivedOnesWin) {
    CDerivedWnd w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    w.SendMessage(WM_TIMER, 3, 0);
    w.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
    w.SendMessage(WM_KEYDOWN, VK_F5, MAKELPARAM(2, 0x3F));
    EXPECT_EQ(w.SendMessage(0x8001, 9, 0), 42);
    EXPECT_EQ(w.SendMessage(1000, 0, 0), 7);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1005, BN_CLICKED), 0);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1003, CBN_SELCHANGE), 0);
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1003, CBN_DROPDOWN), 0);  // no entry for this code
    w.SendMessage(WM_COMMAND, MAKEWPARAM(1004, CBN_SELCHANGE), 0);  // nor for this id
    HDC dc = GetDC(w.m_hWnd);
    EXPECT_EQ(w.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0), TRUE);
    ReleaseDC(w.m_hWnd, dc);
    EXPECT_EQ(w.SendMessage(0x8002, 0, 0), 0) << "a number without an entry gets the default processing";
    EXPECT_EQ(g_calls, (std::vector<std::string>{"base timer 3", "derived down", "key 116 x2", "message 9", "host",
                                                 "provider changed", "erase with dc"}));
}

TEST_F(MessageMapTest, AMapWorksBesideAnOverriddenWindowProc) {
    CMainLike w;
    ASSERT_TRUE(w.CreateEx(0, nullptr, "main", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr));
    w.SendMessage(WM_CHAR, 'a', 0);
    w.DestroyWindow();
    EXPECT_EQ(g_calls, (std::vector<std::string>{"own create main", "proc char", "own destroy"}));

    CMainLike refused;
    refused.failCreate = true;
    EXPECT_FALSE(refused.CreateEx(0, nullptr, "second", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr))
        << "-1 from the create handler fails the creation";
}

TEST_F(MessageMapTest, ThreadMessagesReachTheApplicationsMap) {
    CThreadApp app;
    MSG m{nullptr, WM_APP + 5, 11, 0, 0, {}};
    EXPECT_TRUE(app.DispatchThreadMessage(&m));
    m.message = WM_APP + 6;
    EXPECT_FALSE(app.DispatchThreadMessage(&m));
    EXPECT_EQ(g_calls, (std::vector<std::string>{"thread 11"}));
}

}  // namespace
