// A small program with one dialog of each shape, run by the tests through
// the automation script: "gallery" (every kind of control), "quality
// [first] FONTFILE" (the rendering-quality shape in the raster font, Cancel
// disabled on a first run), "swallow" (Enter and Esc ignored). A full-screen
// owner window stays beneath; what it gets after the dialog ends is printed,
// so a run shows that the owner has its input back.
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "tests/mfc/dialog_demo/demo_dialogs.h"

namespace {

// Shows one modal dialog, picked by the first word of the command line, and reports what happens
// as lines on standard output. CDemoApp registers the templates, creates the owner window, runs
// the dialog and prints its result; returning TRUE then lets the application's message loop run,
// so the owner can report its own keys and clicks. The lines go through this function, which
// flushes after each one because output to a pipe would otherwise sit in the buffer.
void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

class COwner : public CWnd {
protected:
    afx_msg void OnKeyDown(UINT key, UINT, UINT) { Say("owner key " + std::to_string(key)); }
    afx_msg void OnLButtonDown(UINT, CPoint p) { Say("owner click " + std::to_string(p.x) + "," + std::to_string(p.y)); }
    afx_msg void OnPaint() {
        PAINTSTRUCT ps;
        // BeginPaint also validates the update region; without it WM_PAINT would keep coming.
        HDC dc = BeginPaint(m_hWnd, &ps);
        FillRect(dc, &ps.rcPaint, GetSysColorBrush(COLOR_BACKGROUND));
        EndPaint(m_hWnd, &ps);
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(COwner, CWnd)
    ON_WM_KEYDOWN()
    ON_WM_LBUTTONDOWN()
    ON_WM_PAINT()
END_MESSAGE_MAP()

// Every kind of control; the session list is refilled with the same
// entries every half second and keeps its selection by item data.
class CGalleryDialog : public CDialog {
public:
    explicit CGalleryDialog(CWnd* owner) : CDialog(demo::kGallery, owner) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        struct Entry {
            const char* text;
            LPARAM data;
        };
        for (Entry e : {Entry{"Serial Connection", 13}, Entry{"<Select a service provider>", 0},
                        Entry{"Internet TCP/IP Connection", 11}, Entry{"Modem Connection", 12}}) {
            // The combo box sorts, so an entry may land anywhere; its data must go to the index
            // that CB_ADDSTRING returns, not to a running count.
            const LRESULT at = SendDlgItemMessage(demo::kProviders, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text));
            SendDlgItemMessage(demo::kProviders, CB_SETITEMDATA, WPARAM(at), e.data);
        }
        // The "<" sorts ahead of the letters, so index 0 is the prompt with data 0, although it
        // was added second.
        SendDlgItemMessage(demo::kProviders, CB_SETCURSEL, 0);
        FillSessions();
        CheckRadioButton(demo::kMin, demo::kMax, demo::kMedium);
        SetTimer(1, 500, nullptr);
        return TRUE;
    }
    void FillSessions() {
        const LRESULT sel = SendDlgItemMessage(demo::kSessions, LB_GETCURSEL);
        // With nothing selected keep is -1, which equals none of the data values 1 to 3, so the
        // refilled list stays unselected.
        const LRESULT keep = sel >= 0 ? SendDlgItemMessage(demo::kSessions, LB_GETITEMDATA, WPARAM(sel)) : -1;
        SendDlgItemMessage(demo::kSessions, LB_RESETCONTENT);
        int select = -1;
        struct Entry {
            const char* text;
            LPARAM data;
        };
        for (Entry e : {Entry{"Main Hall", 3}, Entry{"Bell Tower", 2}, Entry{"Lake Pavilion", 1}}) {
            const LRESULT at = SendDlgItemMessage(demo::kSessions, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(e.text));
            SendDlgItemMessage(demo::kSessions, LB_SETITEMDATA, WPARAM(at), e.data);
            if (e.data == keep) select = int(at);
        }
        // Setting the selection by message sends no LBN_SELCHANGE, so a refill does not print
        // "session changed".
        if (select >= 0) SendDlgItemMessage(demo::kSessions, LB_SETCURSEL, WPARAM(select));
        refills_++;
    }
    afx_msg void OnTimer(UINT_PTR) { FillSessions(); }
    afx_msg void OnProviderChanged() {
        // When CBN_SELCHANGE arrives the new entry is already current, so this reads the new
        // choice.
        const LRESULT sel = SendDlgItemMessage(demo::kProviders, CB_GETCURSEL);
        Say("provider data=" + std::to_string(SendDlgItemMessage(demo::kProviders, CB_GETITEMDATA, WPARAM(sel))));
    }
    afx_msg void OnSessionChanged() { Say("session changed"); }
    // The controls are read before CDialog::OnOK, which ends the dialog. OK pressed at once,
    // before the first timer tick, prints radio=1012 smooth=0 provider=0, an empty session and
    // refills=1.
    void OnOK() override {
        const LRESULT sel = SendDlgItemMessage(demo::kProviders, CB_GETCURSEL);
        // LB_GETTEXT is given no buffer size, so the array must hold the longest entry with its
        // terminator; "Lake Pavilion" needs 14 bytes.
        char session[64] = {};
        const LRESULT s = SendDlgItemMessage(demo::kSessions, LB_GETCURSEL);
        if (s >= 0) SendDlgItemMessage(demo::kSessions, LB_GETTEXT, WPARAM(s), reinterpret_cast<LPARAM>(session));
        Say("chosen radio=" + std::to_string(GetCheckedRadioButton(demo::kMin, demo::kMax)) +
            " smooth=" + std::to_string(IsDlgButtonChecked(demo::kSmooth)) +
            " provider=" + std::to_string(SendDlgItemMessage(demo::kProviders, CB_GETITEMDATA, WPARAM(sel))) +
            " session=\"" + session + "\" refills=" + std::to_string(refills_));
        CDialog::OnOK();
    }
    void OnCancel() override {
        Say("cancelled");
        CDialog::OnCancel();
    }
    DECLARE_MESSAGE_MAP()

private:
    // Counts the filling in OnInitDialog too, so it is 1 before the timer first fires.
    int refills_ = 0;
};

BEGIN_MESSAGE_MAP(CGalleryDialog, CDialog)
    ON_WM_TIMER()
    ON_CBN_SELCHANGE(demo::kProviders, OnProviderChanged)
    ON_LBN_SELCHANGE(demo::kSessions, OnSessionChanged)
END_MESSAGE_MAP()

// The rendering-quality shape: the stored choice checked, Cancel disabled
// on a first run, OK reports the checked choice.
class CQualityDialog : public CDialog {
public:
    CQualityDialog(CWnd* owner, bool first) : CDialog(demo::kQuality, owner), first_(first) {}

protected:
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        // The stored choice is fixed here: Good, whatever the arguments.
        SendDlgItemMessage(demo::kGood, BM_SETCHECK, BST_CHECKED);
        if (first_) GetDlgItem(IDCANCEL)->EnableWindow(FALSE);
        return TRUE;
    }
    void OnOK() override {
        static const char* const kValues[] = {"Min", "Medium", "Good", "Max"};
        const char* value = "";
        // The id's distance from kMin picks the name: kGood is 1013, and 1013 - 1011 = 2 gives
        // "Good".
        for (int id = demo::kMin; id <= demo::kMax; ++id)
            if (SendDlgItemMessage(id, BM_GETCHECK) == BST_CHECKED) value = kValues[id - demo::kMin];
        Say(std::string("quality value=") + value);
        CDialog::OnOK();
    }

private:
    bool first_;
};

// As the launcher's menu: every WM_COMMAND but its own button is ignored.
class CSwallowDialog : public CDialog {
public:
    explicit CSwallowDialog(CWnd* owner) : CDialog(demo::kSwallow, owner) {}
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Handled ahead of CDialog, whose own handling of IDOK and IDCANCEL would end the dialog.
        // Enter prints "ignored command 1" and Esc "ignored command 2", while the button ends the
        // dialog with 1001 as its result.
        if (message == WM_COMMAND) {
            if (LOWORD(wParam) == demo::kClose) EndDialog(demo::kClose);
            else Say("ignored command " + std::to_string(LOWORD(wParam)));
            return 0;
        }
        return CDialog::WindowProc(message, wParam, lParam);
    }
};

class CDemoApp : public CWinApp {
public:
    BOOL InitInstance() override {
        demo::RegisterDialogs();
        AfxEnableControlContainer();
        Enable3dControls();
        std::string args = m_lpCmdLine ? m_lpCmdLine : "";
        if (!owner_.CreateEx(0, nullptr, "Owner", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr)) return FALSE;
        owner_.UpdateWindow();
        m_pMainWnd = &owner_;
        INT_PTR result = -1;
        // rfind with position 0 can match only at the start, so this is a prefix test.
        if (args.rfind("gallery", 0) == 0) {
            CGalleryDialog d(&owner_);
            result = d.DoModal();
        } else if (args.rfind("quality", 0) == 0) {
            // The font is what follows the last space: "quality first a.fnt" gives "a.fnt" and a
            // first run. The font is added before the dialog is created, so that its controls can
            // use it; a failure is only reported and the dialog still opens.
            const size_t space = args.rfind(' ');
            const std::string font = space == std::string::npos ? "" : args.substr(space + 1);
            if (!AddFontResource(font.c_str())) Say("no font " + font);
            CQualityDialog d(&owner_, args.find(" first") != std::string::npos);
            result = d.DoModal();
        } else if (args.rfind("swallow", 0) == 0) {
            CSwallowDialog d(&owner_);
            result = d.DoModal();
        } else {
            Say("usage: dialog_demo gallery | quality [first] FONT | swallow");
            // FALSE ends the program without entering the message loop.
            return FALSE;
        }
        Say("result=" + std::to_string(result));
        return TRUE;
    }
    // The owner goes with the run, not with the program's static objects.
    int ExitInstance() override {
        // The handle is null if the window was never created or has already been destroyed.
        if (owner_.m_hWnd) owner_.DestroyWindow();
        return CWinApp::ExitInstance();
    }

private:
    COwner owner_;
};

// The framework finds the application through this one global object, whose constructor registers
// it before the program's entry code runs.
CDemoApp theApp;

}  // namespace
