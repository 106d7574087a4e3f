// What the platform's own modules (GDI's window DCs and BeginPaint, MFC)
// need to know about windows beyond the Windows calls of win.h. The
// message loop's hooks are in platform/core/loop.h. The programs never
// include this header.
//
// All calls are for the application thread. A handle that is not a live
// window makes every query fail (false / null) without side effects.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win/win.h"

namespace kl::win {

// ---- geometry for GDI ----------------------------------------------------

// The window's rectangle in screen coordinates (the client rectangle is
// the same: windows have no frame).
bool ScreenRect(HWND hwnd, RECT& out);
// The client rectangle: (0, 0, width, height).
bool ClientRect(HWND hwnd, RECT& out);
// True when the window and all its ancestors have WS_VISIBLE.
bool IsShown(HWND hwnd);
// The parent of a child window; null for a top-level window.
HWND ParentOf(HWND hwnd);
bool IsLive(HWND hwnd);

// For BeginPaint: takes the window's update rectangle (client coordinates,
// clipped to the client area) and validates it, so that no further
// WM_PAINT comes for it. erase says whether an InvalidateRect asked for the
// background to be erased. An empty rectangle when nothing was invalid.
bool TakeUpdateRect(HWND hwnd, RECT& out, bool& erase);

// ---- hooks for MFC -------------------------------------------------------

// Called by CreateWindowEx for every new window before its first message
// (WM_NCCREATE), so a class library can attach its object and subclass it.
using CreateHook = void (*)(HWND hwnd);
void SetCreateHook(CreateHook hook);

// The message being dispatched to a window procedure right now (the
// innermost SendMessage / DispatchMessage), for CWnd::Default.
const MSG* CurrentMessage();

// ---- what the display backend and the automation script read ------------

// Called whenever the screen shows a new picture. PeekMessage uses it to
// tell a loop that only polls (two empty polls with nothing shown between)
// from one that draws: on the real clock the former gives the processor
// away for a millisecond at each such poll, so an idle poll loop does not
// hold a core.
void NoteScreenShown();

// The application's main window: the first top-level window created and
// not yet destroyed; what the script's "quit" closes. Null when none.
HWND MainWindow();

// Current ShowCursor count and SetCursor cursor, for the backend to draw.
int CursorShowCount();
HCURSOR CurrentCursor();
// What a cursor handle stands for: a system cursor id (IDC_ARROW's 32512,
// ...) or a registered resource (picture as BMP bytes and hot spot).
struct CursorInfo {
    int systemId = 0;  // 0 for a resource cursor
    std::vector<uint8_t> bmp;
    int hotX = 0, hotY = 0;
};
bool DescribeCursor(HCURSOR cursor, CursorInfo& out);

// One visible window of the tree, for the "windows" probe.
struct WindowSummary {
    HWND hwnd;
    int depth;  // 0 for a top-level window
    std::string className, title;
    RECT screen;
};
std::vector<WindowSummary> VisibleWindows();
// The "windows" probe's text (registered with the probes at start).
std::string WindowsProbe();

// Tests start from an empty desktop: every window destroyed (without
// messages), queues, timers, capture, focus and key states cleared.
void ResetForTest();

}  // namespace kl::win
