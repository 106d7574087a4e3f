// Hosting of embedded controls: what CWnd::CreateControl makes for a class
// id, and what CWnd::InvokeHelper, GetProperty and SetProperty reach. A
// platform module that provides a control (the video player, say)
// registers its class id with a factory; nothing else is needed. Shared
// between the platform's modules; the programs never include it (they see
// CreateControl and InvokeHelper in mfc.h).
//
// How a control is made and lives:
//  - CreateControl (or a dialog template item whose class is the control's
//    class id in braces) creates a child window of the site class at the
//    rectangle asked for, with the id, style and title asked for, and then
//    calls the factory with that window. A null result makes the creation
//    fail and the window goes again.
//  - The control owns nothing of the window: it draws into it (GetDC), may
//    set timers on it, and reads its place with GetWindowRect whenever it
//    needs it (the program moves it with MoveWindow).
//  - Every message of the window is offered to OnMessage first; what it
//    does not handle gets the default processing.
//  - The control object is deleted when its window is destroyed, after
//    the window's WM_DESTROY and before its handle dies.
//
// Register from start-up code that the program surely runs or links: a
// static initialiser in an object file that nothing references is
// dropped by the linker when the module is a static library.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/mfc.h"

namespace kl::mfc {

// One argument or result of a dispatch call; type says which field holds it.
struct DispValue {
    VARTYPE type = VT_EMPTY;  // VT_EMPTY, VT_BSTR, VT_R8, VT_BOOL or VT_I4
    std::string text;         // VT_BSTR: the bytes as the program gave them
    double number = 0;        // VT_R8
    bool flag = false;        // VT_BOOL
    LONG integer = 0;         // VT_I4
};

class HostedControl {
public:
    virtual ~HostedControl() = default;
    // A method call (DISPATCH_METHOD), property get (DISPATCH_PROPERTYGET)
    // or property put (DISPATCH_PROPERTYPUT, the new value as the only
    // argument), arguments in the order the program gave them. A get, or a
    // method with a result, fills result. Answers S_OK,
    // DISP_E_MEMBERNOTFOUND for a dispid it does not know, DISP_E_TYPEMISMATCH
    // or DISP_E_BADPARAMCOUNT for arguments it cannot take. The host
    // converts numbers to the type the caller asked for.
    virtual HRESULT Invoke(DISPID dispid, WORD flags, const std::vector<DispValue>& args, DispValue& result) = 0;
    // Offered every message of the control's window first; true when the
    // control handled it, with its result.
    virtual bool OnMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        (void)message, (void)wParam, (void)lParam, (void)result;
        return false;
    }
};

// Makes the control for its freshly created window; null when it cannot.
using ControlFactory = std::function<std::unique_ptr<HostedControl>(HWND window)>;

// Registering a class id again replaces the earlier factory.
void RegisterControlClass(REFCLSID clsid, ControlFactory factory);
void UnregisterControlClass(REFCLSID clsid);

// The control living in a window, null for any other window.
HostedControl* ControlOf(HWND window);

// Reads "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (as a dialog template
// names a control's class); false for anything else.
bool ParseClsid(const char* text, CLSID& out);
// The same form, for messages.
std::string ClsidText(REFCLSID clsid);

}  // namespace kl::mfc
