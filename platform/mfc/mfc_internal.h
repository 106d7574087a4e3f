// Shared between the files of platform/mfc; the programs never include it.
#pragma once

#include <cstdarg>
#include <string>
#include <vector>

#include "platform/mfc/control_host_shared.h"
#include "platform/win/win.h"

namespace kl::mfc {
// Drops the window from the handle maps (it has been destroyed).
void ForgetWindow(HWND hwnd);
// Offers the message to the CWnd objects of its window and of that
// window's parents up to the top-level one; true when one took it.
bool PreTranslateWindows(MSG* msg);
// After a dialog window painted, its controls paint again over the part
// it painted (dialog.cpp); nothing for other windows.
void RepaintChildrenOver(HWND dialog, const RECT& painted);
// Registers the address question with platform/dplay (address_dialog.cpp),
// at start-up.
void RegisterAddressDialog();

// ---- embedded controls (control_host.cpp) --------------------------------

// The window class that carries a control, registered at first use.
const char* SiteClassName();
bool IsControlClassRegistered(REFCLSID clsid);
// Makes the control of the class for a fresh site window; false (reason
// set) when the class is unknown or the factory gave nothing.
bool StartControl(HWND site, REFCLSID clsid);
// The arguments of a dispatch call, typed by a VTS_* list.
bool ReadArgs(DISPID dispid, const BYTE* paramInfo, va_list args, std::vector<DispValue>& values);
void Invoke(HWND hwnd, DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const std::vector<DispValue>& values);
}  // namespace kl::mfc
