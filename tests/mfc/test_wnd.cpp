// CWnd in-process: the object tied to its window before WM_NCCREATE,
// subclassed system classes, Default, temporary wrappers, deletion
// destroying the window, PostNcDestroy, and the main window's WM_QUIT.
#include "platform/mfc/mfc.h"
#include "tests/win/win_fixture.h"

namespace {

// Records each message before acting on it, so seen also holds those that Default or the base
// class then handles.
struct CLogWnd : CWnd {
    std::vector<UINT> seen;
    bool postNcDestroy = false;
    HWND hwndAtNcCreate = nullptr;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        seen.push_back(message);
        // Copied while the message is being handled: checking m_hWnd after CreateEx would not show
        // when it was set.
        if (message == WM_NCCREATE) hwndAtNcCreate = m_hWnd;
        // Default passes on the message being handled without being given its arguments. Adding 1
        // to its 0 shows that the sender gets this procedure's own result.
        if (message == WM_USER) return Default() + 1;  // DefWindowProc of WM_USER is 0
        if (message == WM_SETTEXT) return Default();
        return CWnd::WindowProc(message, wParam, lParam);
    }
    // Only sets a flag and does not delete the object, because the tests own it: one on the stack,
    // the other on the heap.
    void PostNcDestroy() override { postNcDestroy = true; }
};

struct CCommandWnd : CWnd {
    WPARAM command = 0;
    // TRUE marks the command as handled.
    BOOL OnCommand(WPARAM wParam, LPARAM) override {
        command = wParam;
        return TRUE;
    }
};

}  // namespace

TEST_F(WinTest, CWndIsTiedBeforeTheFirstMessage) {
    CLogWnd w;
    ASSERT_TRUE(w.CreateEx(WS_EX_TOPMOST, "STATIC", "Title", WS_POPUP | WS_VISIBLE, 0, 0, 64, 32, nullptr, nullptr));
    EXPECT_EQ(w.hwndAtNcCreate, w.m_hWnd);
    EXPECT_EQ(w.seen.front(), UINT(WM_NCCREATE));
    EXPECT_EQ(CWnd::FromHandlePermanent(w.m_hWnd), &w);
    EXPECT_EQ(w.SendMessage(WM_USER), 1);
    // Sent as WM_SETTEXT, which WindowProc hands to Default; the text can be read back only if
    // STATIC's own procedure stored it.
    w.SetWindowText("New");
    char t[8];
    w.GetWindowText(t, sizeof t);
    EXPECT_STREQ(t, "New") << "Default reaches the class's own procedure";
    RECT r;
    w.GetWindowRect(&r);
    EXPECT_EQ(r.right, 64);
    EXPECT_TRUE(w.DestroyWindow());
    EXPECT_EQ(w.m_hWnd, nullptr);
    EXPECT_TRUE(w.postNcDestroy);
    EXPECT_EQ(w.seen.back(), UINT(WM_NCDESTROY));
}

TEST_F(WinTest, CWndChildrenCommandsAndTemporaryWrappers) {
    CCommandWnd parent;
    ASSERT_TRUE(parent.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    // On the heap, because the test deletes it while its window still exists.
    auto* child = new CLogWnd;
    RECT rc{10, 10, 30, 30};
    ASSERT_TRUE(child->Create("BUTTON", "", WS_VISIBLE, rc, &parent, 7));
    EXPECT_EQ(parent.GetDlgItem(7), child);
    EXPECT_EQ(child->GetParent(), &parent);
    EXPECT_TRUE(child->GetStyle() & WS_CHILD);
    parent.SendMessage(WM_COMMAND, MAKEWPARAM(7, 0), reinterpret_cast<LPARAM>(child->m_hWnd));
    EXPECT_EQ(parent.command, MAKEWPARAM(7, 0));

    // Created without a CWnd, so FromHandle has to supply a temporary wrapper. The permanent
    // lookup must not find it, and asking again gives the same wrapper. The test does not delete
    // it.
    HWND raw = CreateWindowEx(0, "STATIC", "", WS_CHILD, 0, 0, 5, 5, parent.m_hWnd, nullptr, nullptr, nullptr);
    CWnd* temp = CWnd::FromHandle(raw);
    ASSERT_TRUE(temp);
    EXPECT_EQ(temp->m_hWnd, raw);
    EXPECT_EQ(CWnd::FromHandlePermanent(raw), nullptr);
    EXPECT_EQ(CWnd::FromHandle(raw), temp);

    // Saved first, since the object cannot be read once it is deleted.
    HWND childHwnd = child->m_hWnd;
    delete child;  // deleting the object destroys its window
    EXPECT_FALSE(IsWindow(childHwnd));
    EXPECT_TRUE(IsWindow(raw));
}

TEST_F(WinTest, DestroyingTheMainWindowPostsQuit) {
    struct App : CWinApp {
    } app;
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, "", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr));
    // Must be set before Run: it is what makes this window's destruction end the message loop.
    app.m_pMainWnd = &main;
    // Posted, not sent, so that Run's own loop handles it. The default close processing destroys
    // the window, WM_QUIT follows, and Run returns its exit code, 0.
    main.PostMessage(WM_CLOSE);
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.m_pMainWnd, nullptr);
    EXPECT_EQ(main.m_hWnd, nullptr);
    EXPECT_EQ(AfxGetApp(), &app);
}

TEST_F(WinTest, RegisteredClassNamesAreReused) {
    LPCSTR a = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
    LPCSTR b = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
    // Compares the pointers, not the text: the second call must return the very same name.
    EXPECT_EQ(a, b);
    WNDCLASS wc;
    ASSERT_TRUE(GetClassInfo(nullptr, a, &wc));
    EXPECT_EQ(wc.style, UINT(CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS));
}
