// Message boxes: the box's buttons and icon, handed to whoever answers
// them (platform/core/loop.h: the script, a person, or the first button).
#include "platform/core/loop.h"
#include "platform/win/win.h"

// Turns a Win32 message box call into a request for AskMessageBox and returns its answer
// unconverted, which is why the button constants must equal the Win32 IDs.
static_assert(kl::loop::kOk == IDOK && kl::loop::kCancel == IDCANCEL && kl::loop::kAbort == IDABORT &&
              kl::loop::kRetry == IDRETRY && kl::loop::kIgnore == IDIGNORE && kl::loop::kYes == IDYES &&
              kl::loop::kNo == IDNO);

int MessageBox(HWND, LPCSTR text, LPCSTR caption, UINT type) {
    using namespace kl::loop;
    MessageBoxRequest request;
    request.text = text ? text : "";
    request.caption = caption ? caption : "Error";
    // The low four bits choose the buttons and the next four the icon, so other flags do not
    // disturb either: 0x34 is Yes and No with a warning icon. An unlisted button value gets OK
    // alone, an unlisted icon Information.
    switch (type & 0xF) {
        case MB_OKCANCEL: request.buttons = {kOk, kCancel}; break;
        case MB_ABORTRETRYIGNORE: request.buttons = {kAbort, kRetry, kIgnore}; break;
        case MB_YESNOCANCEL: request.buttons = {kYes, kNo, kCancel}; break;
        case MB_YESNO: request.buttons = {kYes, kNo}; break;
        case MB_RETRYCANCEL: request.buttons = {kRetry, kCancel}; break;
        default: request.buttons = {kOk}; break;
    }
    request.icon = (type & 0xF0) == MB_ICONERROR ? Icon::Error : (type & 0xF0) == MB_ICONWARNING ? Icon::Warning : Icon::Information;
    return AskMessageBox(request);
}

BOOL MessageBeep(UINT) { return TRUE; }
