// Dialogs in-process: dialog units from the font as the window system's
// formula gives them, the controls' messages (sorting, item data,
// selection, checks), mouse and keys on controls inside a modal loop, the
// owner disabled during it and given its input back, Enter and Esc, a
// disabled Cancel, and a dialog that swallows both.
#include <functional>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "platform/core/runtime.h"
#include "tests/win/win_fixture.h"

namespace {

using namespace kl::rc;

constexpr UINT kGallery = 200;

void RegisterGallery() {
    kl::DialogTemplate t;
    t.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 181;
    t.cy = 119;
    t.caption = "Gallery";
    t.items = {
        COMBOBOX(1003, 7, 7, 167, 85, CBS_DROPDOWNLIST | CBS_SORT | WS_VSCROLL | WS_TABSTOP),
        LISTBOX(1004, 7, 27, 80, 40, LBS_SORT | WS_VSCROLL | WS_TABSTOP),
        GROUPBOX("Quality", IDC_STATIC, 94, 24, 80, 46),
        AUTORADIOBUTTON("Min", 1011, 100, 34, 60, 10, WS_GROUP | WS_TABSTOP),
        AUTORADIOBUTTON("Medium", 1012, 100, 45, 60, 10),
        AUTORADIOBUTTON("Max", 1014, 100, 56, 60, 10),
        LTEXT("Two\nlines", 1015, 7, 72, 80, 18),
        DEFPUSHBUTTON("OK", IDOK, 37, 98, 50, 14, WS_GROUP),
        PUSHBUTTON("Cancel", IDCANCEL, 96, 98, 50, 14),
    };
    kl::RegisterDialogResource(kGallery, t);
}

// A dialog whose initialisation is the test's: it may fill the controls
// and push the input the modal loop will then take.
class CTestDialog : public CDialog {
public:
    explicit CTestDialog(CWnd* parent = nullptr, UINT id = kGallery) : CDialog(id, parent) {}
    std::function<void(CTestDialog&)> init, atOk;
    std::function<void(int)> onFocus;
    std::function<void(CTestDialog&)> onTimer;
    std::vector<int> commands;
    int changes = 0;
    bool swallow = false;
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        if (init) init(*this);
        return TRUE;
    }
    // Where the focus is when a Tab key comes up.
    BOOL PreTranslateMessage(MSG* m) override {
        if (onFocus && m->message == WM_KEYUP && m->wParam == VK_TAB) onFocus(::GetDlgCtrlID(::GetFocus()));
        return CDialog::PreTranslateMessage(m);
    }
    void OnOK() override {
        if (atOk) atOk(*this);
        CDialog::OnOK();
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) commands.push_back(LOWORD(wParam));
        if (message == WM_COMMAND && HIWORD(wParam) == EN_CHANGE) ++changes;
        if (message == WM_TIMER && onTimer) {
            onTimer(*this);
            return 0;
        }
        if (swallow && message == WM_COMMAND) return 0;  // as the launcher's menu does
        return CDialog::WindowProc(message, wParam, lParam);
    }
    // The screen centre of a control.
    POINT Centre(int id) {
        RECT r;
        GetDlgItem(id)->GetWindowRect(&r);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

void Click(POINT p) {
    kl::input::Push(kl::input::AtEvent(p.x, p.y));
    kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, true));
    kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, false));
}

void Key(int vk) {
    kl::input::Push(kl::input::KeyEvent(true, vk, 0));
    kl::input::Push(kl::input::KeyEvent(false, vk, 0));
}

class DialogTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        RegisterGallery();
    }
};

TEST_F(DialogTest, DialogUnitsComeFromTheFontsAverageCharacter) {
    // The formula, measured here on the dialog's font: cx = mean width of
    // A-Z a-z rounded, cy = cell height; x * cx / 4 and y * cy / 8.
    HFONT font = CreateFont(-MulDiv(8, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, 0, 0, 0, 0, 0, "MS Shell Dlg");
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    SIZE letters;
    GetTextExtentPoint32(dc, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", 52, &letters);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    char face[32];
    GetTextFace(dc, sizeof face, face);
    DeleteDC(dc);
    DeleteObject(font);
    const int cx = (letters.cx / 26 + 1) / 2, cy = tm.tmHeight;
    EXPECT_STREQ(face, "MS Shell Dlg");
    EXPECT_GT(cx, 4);
    EXPECT_GT(cy, 10);

    CTestDialog d;
    ASSERT_TRUE(d.Create(kGallery));
    RECT window, combo;
    d.GetWindowRect(&window);
    d.GetDlgItem(1003)->GetWindowRect(&combo);
    // The client area is the template's size; frame (3) and caption (19) come on top.
    EXPECT_EQ(window.right - window.left, MulDiv(181, cx, 4) + 6);
    EXPECT_EQ(window.bottom - window.top, MulDiv(119, cy, 8) + 3 + 19 + 3);
    EXPECT_EQ(combo.left - window.left, 3 + MulDiv(7, cx, 4));
    EXPECT_EQ(combo.top - window.top, 22 + MulDiv(7, cy, 8));
    EXPECT_EQ(combo.right - combo.left, MulDiv(167, cx, 4));
    RECT r{4, 8, 181, 119};
    d.MapDialogRect(&r);
    EXPECT_EQ(r.left, cx);
    EXPECT_EQ(r.top, cy);
    EXPECT_EQ(r.right, MulDiv(181, cx, 4));
    // Centred on the 640 x 480 screen.
    EXPECT_EQ(window.left, (640 - (window.right - window.left)) / 2);
}

TEST_F(DialogTest, ListsSortKeepItemDataAndSelection) {
    CTestDialog d;
    ASSERT_TRUE(d.Create(kGallery));
    struct Case {
        int id;
        UINT add, setData, getData, setSel, getSel, count, reset, getText, err;
    };
    for (const Case& c : {Case{1003, CB_ADDSTRING, CB_SETITEMDATA, CB_GETITEMDATA, CB_SETCURSEL, CB_GETCURSEL, CB_GETCOUNT,
                               CB_RESETCONTENT, CB_GETLBTEXT, UINT(CB_ERR)},
                          Case{1004, LB_ADDSTRING, LB_SETITEMDATA, LB_GETITEMDATA, LB_SETCURSEL, LB_GETCURSEL, LB_GETCOUNT,
                               LB_RESETCONTENT, LB_GETTEXT, UINT(LB_ERR)}}) {
        auto send = [&](UINT m, WPARAM w = 0, LPARAM l = 0) { return d.SendDlgItemMessage(c.id, m, w, l); };
        EXPECT_EQ(send(c.add, 0, LPARAM("Serial")), 0) << c.id;
        EXPECT_EQ(send(c.setData, 0, 30), 0);
        EXPECT_EQ(send(c.add, 0, LPARAM("internet")), 0) << "sorted without regard to case";
        EXPECT_EQ(send(c.setData, 0, 20), 0);
        EXPECT_EQ(send(c.add, 0, LPARAM("<Select a service provider>")), 0);
        EXPECT_EQ(send(c.add, 0, LPARAM("Modem")), 2);
        EXPECT_EQ(send(c.count), 4);
        EXPECT_EQ(send(c.getData, 1), 20) << "item data moves with its item";
        EXPECT_EQ(send(c.getData, 3), 30);
        EXPECT_EQ(send(c.getData, 0), 0);
        EXPECT_EQ(send(c.getData, 4), LRESULT(int(c.err)));
        EXPECT_EQ(send(c.getSel), -1);
        EXPECT_EQ(send(c.setSel, 2), 2);
        EXPECT_EQ(send(c.getSel), 2);
        char text[64] = {};
        EXPECT_EQ(send(c.getText, 2, LPARAM(text)), 5);
        EXPECT_STREQ(text, "Modem");
        EXPECT_EQ(send(c.setSel, 9), LRESULT(int(c.err)));
        EXPECT_EQ(send(c.getSel), -1) << "an index past the end clears the selection";
        send(c.reset);
        EXPECT_EQ(send(c.count), 0);
    }
}

TEST_F(DialogTest, MouseAndKeysInsideTheModalLoop) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr));
    CTestDialog d(&owner);
    bool ownerDisabled = false;
    d.init = [&](CTestDialog& dlg) {
        ownerDisabled = !owner.IsWindowEnabled();
        dlg.CheckRadioButton(1011, 1014, 1012);
        for (const char* s : {"Beta", "Alpha", "Gamma"}) dlg.SendDlgItemMessage(1003, CB_ADDSTRING, 0, LPARAM(s));
        for (int i = 0; i < 3; ++i) dlg.SendDlgItemMessage(1003, CB_SETITEMDATA, i, 100 + i);
        dlg.SendDlgItemMessage(1003, CB_SETCURSEL, 0);
        Click(dlg.Centre(1014));  // a click on Max
        Key(VK_UP);               // the focus is on Max: the arrow goes to Medium and checks it
        Click(dlg.Centre(1003));  // opens the list
        Key(VK_DOWN);             // Beta
        Key(VK_DOWN);             // Gamma
        Key(VK_RETURN);           // chosen and closed: Enter stays in the list
        Key(VK_RETURN);           // now the default button
    };
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(GetCursor(), LoadCursor(nullptr, IDC_ARROW)) << "the pointer over a dialog is the arrow";
    EXPECT_TRUE(ownerDisabled);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(GetActiveWindow(), owner.m_hWnd);
    EXPECT_EQ(GetFocus(), owner.m_hWnd) << "the owner has its keys back";
    EXPECT_EQ(d.m_hWnd, nullptr);
    EXPECT_EQ(d.commands.back(), IDOK);
}

TEST_F(DialogTest, RadioGroupKeepsOneChoiceAndComboReportsItsData) {
    CTestDialog d;
    std::vector<UINT> checks;
    LRESULT data = -1;
    d.init = [&](CTestDialog& dlg) {
        for (const char* s : {"Beta", "Alpha"}) dlg.SendDlgItemMessage(1003, CB_ADDSTRING, 0, LPARAM(s));
        dlg.SendDlgItemMessage(1003, CB_SETITEMDATA, 0, 7);
        dlg.SendDlgItemMessage(1003, CB_SETITEMDATA, 1, 8);
        Click(dlg.Centre(1011));
        Click(dlg.Centre(1014));
        Click(dlg.Centre(1003));  // open the list, choose the last item
        Key(VK_END);
        Key(VK_RETURN);
        Click(dlg.Centre(IDOK));
    };
    d.atOk = [&](CTestDialog& dlg) {
        for (int id : {1011, 1012, 1014}) checks.push_back(dlg.IsDlgButtonChecked(id));
        const LRESULT sel = dlg.SendDlgItemMessage(1003, CB_GETCURSEL);
        data = dlg.SendDlgItemMessage(1003, CB_GETITEMDATA, WPARAM(sel));
    };
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(checks, (std::vector<UINT>{0, 0, 1}));
    EXPECT_EQ(data, 8) << "Beta sorts last and keeps its data";
}

TEST_F(DialogTest, TabVisitsTheStopsAndARadioGroupAtItsChoice) {
    CTestDialog d;
    std::vector<int> visited;
    d.init = [&](CTestDialog& dlg) {
        dlg.CheckRadioButton(1011, 1014, 1012);
        dlg.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
        for (int i = 0; i < 5; ++i) Key(VK_TAB);
        Key(VK_ESCAPE);  // ignored: Cancel is disabled
        Key(VK_RETURN);
    };
    d.onFocus = [&](int id) { visited.push_back(id); };
    EXPECT_EQ(d.DoModal(), IDOK);
    // The focus starts on the combo; then the list, the group's checked
    // radio, OK; Cancel is skipped while disabled, and the tour wraps.
    EXPECT_EQ(visited, (std::vector<int>{1004, 1012, IDOK, 1003, 1004}));
}

TEST_F(DialogTest, ModelessDialogTakesItsKeysThroughTheApplicationsLoop) {
    CWinApp app;
    CTestDialog d;
    ASSERT_TRUE(d.Create(kGallery));
    EXPECT_FALSE(d.IsWindowVisible()) << "the template has no WS_VISIBLE";
    d.ShowWindow(SW_SHOW);
    auto loop = [&] {
        MSG m;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (app.PreTranslateMessage(&m)) continue;
            TranslateMessage(&m);
            DispatchMessage(&m);
        }
    };
    Key(VK_TAB);
    loop();
    EXPECT_EQ(GetDlgCtrlID(GetFocus()), 1004) << "Tab moved on from the combo";
    Key(VK_ESCAPE);
    loop();
    EXPECT_EQ(d.commands, (std::vector<int>{IDCANCEL}));
    EXPECT_FALSE(d.IsWindowVisible()) << "EndDialog hides a modeless dialog";
    EXPECT_TRUE(IsWindow(d.m_hWnd));
}

TEST_F(DialogTest, TheCaptionDragsTheDialogAndTheCloseBoxCancels) {
    CTestDialog d;
    RECT before{}, after{};
    int step = 0;
    d.init = [&](CTestDialog& dlg) {
        dlg.GetWindowRect(&before);
        kl::input::Push(kl::input::AtEvent(before.left + 40, before.top + 10));
        kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, true));
        dlg.SetTimer(1, 50, nullptr);
    };
    // The pointer moves on while the button is held, one step at a time.
    d.onTimer = [&](CTestDialog& dlg) {
        if (++step == 1) {
            kl::input::Push(kl::input::AtEvent(before.left + 10, before.top + 30));
            kl::input::Push(kl::input::ButtonEvent(kl::input::Button::Left, false));
            return;
        }
        dlg.KillTimer(1);
        dlg.GetWindowRect(&after);
        Click(POINT{after.right - 3 - 2 - 8, after.top + 3 + 9});  // the close box
    };
    EXPECT_EQ(d.DoModal(), IDCANCEL);
    EXPECT_EQ(after.left, before.left - 30);
    EXPECT_EQ(after.top, before.top + 20);
}

TEST_F(DialogTest, AMissingTemplateFailsAndGivesTheOwnerBack) {
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, "owner", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr));
    CDialog d(999, &owner);
    EXPECT_EQ(d.DoModal(), -1);
    EXPECT_NE(std::string(kl::GetError()).find("dialog 999: no such dialog template"), std::string::npos) << kl::GetError();
    EXPECT_TRUE(owner.IsWindowEnabled());
    CDialog m;
    EXPECT_FALSE(m.Create(999));
}

TEST_F(DialogTest, DisabledCancelIgnoresEscAndClicksAndSwallowedKeysKeepTheDialog) {
    {
        CTestDialog d;
        d.init = [&](CTestDialog& dlg) {
            dlg.GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
            Key(VK_ESCAPE);
            Click(dlg.Centre(IDCANCEL));
            Click(dlg.Centre(IDOK));
        };
        EXPECT_EQ(d.DoModal(), IDOK);
        EXPECT_EQ(d.commands, (std::vector<int>{IDOK}));
    }
    {
        CTestDialog d;
        d.init = [&](CTestDialog&) { Key(VK_ESCAPE); };
        EXPECT_EQ(d.DoModal(), IDCANCEL) << "an enabled Cancel: Esc reaches OnCancel";
    }
    {
        CTestDialog d;
        d.swallow = true;
        d.init = [&](CTestDialog&) {
            Key(VK_RETURN);
            Key(VK_ESCAPE);
        };
        EXPECT_EQ(d.DoModal(), -1) << "still open when the input ran out";
        EXPECT_EQ(d.commands, (std::vector<int>{IDOK, IDCANCEL}));
    }
}

// A one-line field: typed 8-bit characters go in at the caret, which the
// arrows, Home and End move; Backspace and Delete take a character out;
// Enter still reaches the default button; each change is notified.
TEST_F(DialogTest, TheEditFieldTypesAndMovesItsCaret) {
    kl::DialogTemplate t;
    t.style = DS_MODALFRAME | WS_POPUP | WS_CAPTION;
    t.cx = 120;
    t.cy = 50;
    t.items = {EDITTEXT(1020, 7, 7, 106, 13, ES_AUTOHSCROLL), DEFPUSHBUTTON("OK", IDOK, 35, 29, 50, 14)};
    kl::RegisterDialogResource(201, t);
    CTestDialog d(nullptr, 201);
    std::string typed, probe;
    int focusId = 0;
    d.init = [&](CTestDialog& dlg) {
        dlg.SetDlgItemText(1020, "kelmora");  // the caret goes to the end
        kl::input::Push(kl::input::TextEvent("3d"));
        Key(VK_HOME);
        Key(VK_RIGHT);
        kl::input::Push(kl::input::TextEvent("X"));  // kXelmora3d
        Key(VK_END);
        Key(VK_BACK);  // kXelmora3
        Key(VK_LEFT);
        Key(VK_LEFT);
        Key(VK_DELETE);                                  // kXelmor3
        kl::input::Push(kl::input::TextEvent("\xE9\x7F"));  // the control character stays out
        Key(VK_LEFT);
        Key(VK_LEFT);
        Key(VK_LEFT);
        Key(VK_BACK);  // kXelor\xE93
        Key(VK_RETURN);
    };
    d.atOk = [&](CTestDialog& dlg) {
        char text[64] = {};
        dlg.GetDlgItemText(1020, text, sizeof text);
        typed = text;
        char viaMessage[64] = {};
        dlg.SendDlgItemMessage(1020, WM_GETTEXT, sizeof viaMessage, LPARAM(viaMessage));
        probe = viaMessage;
        focusId = ::GetDlgCtrlID(::GetFocus());
    };
    EXPECT_EQ(d.DoModal(), IDOK);
    EXPECT_EQ(focusId, 1020) << "the field, the first tab stop, kept the focus";
    EXPECT_EQ(typed, "kXelor\xE9" "3");
    EXPECT_EQ(probe, typed);
    EXPECT_EQ(d.changes, 1 + 2 + 1 + 1 + 1 + 1 + 1) << "SetDlgItemText, two letters, X, Backspace, Delete, \\xE9, Backspace";
}

}  // namespace
