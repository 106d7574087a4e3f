// Shared between the files of platform/mfc; the programs never include it.
#pragma once

#include "platform/win/win.h"

namespace kl::mfc {
// Drops the window from the handle maps (it has been destroyed).
void ForgetWindow(HWND hwnd);
}  // namespace kl::mfc
