// The question for an address that platform/dplay asks when a program
// initialises its connection without one: a small dialog with a prompt, a
// one-line field, OK and Cancel. Registered with dplay at start-up
// (RegisterAddressDialog, from the entry point).
#include <string>

#include "platform/dplay/dplay_shared.h"
#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_internal.h"

namespace kl::mfc {
namespace {

constexpr UINT kAddressDialog = 30200;
constexpr int kPrompt = 30201, kAddress = 30202;

void RegisterTemplate() {
    using namespace kl::rc;
    kl::DialogTemplate t;
    t.style = DS_MODALFRAME | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cx = 196;
    t.cy = 70;
    t.caption = "Locate Session";
    t.items = {
        LTEXT("Enter the name or address of the computer to look for sessions on (blank: the local network):", kPrompt,
              7, 7, 182, 18),
        EDITTEXT(kAddress, 7, 28, 182, 13, ES_AUTOHSCROLL),
        DEFPUSHBUTTON("OK", IDOK, 43, 49, 50, 14, WS_GROUP),
        PUSHBUTTON("Cancel", IDCANCEL, 103, 49, 50, 14),
    };
    kl::RegisterDialogResource(kAddressDialog, t);
}

class CAddressDialog : public CDialog {
public:
    CAddressDialog(std::string& address, CWnd* owner) : CDialog(kAddressDialog, owner), address_(address) {}
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        SetDlgItemText(kAddress, address_.c_str());
        return TRUE;
    }
    void OnOK() override {
        char text[512] = {};
        GetDlgItemText(kAddress, text, sizeof text);
        address_ = text;
        CDialog::OnOK();
    }

private:
    std::string& address_;
};

bool AskAddress(std::string& address) {
    RegisterTemplate();
    // Owned by the window that asked (the program's own dialog, say).
    HWND active = GetActiveWindow();
    CAddressDialog dialog(address, active ? CWnd::FromHandle(active) : nullptr);
    return dialog.DoModal() == IDOK;
}

}  // namespace

void RegisterAddressDialog() { kl::dplay::SetAddressAsker(&AskAddress); }

}  // namespace kl::mfc
