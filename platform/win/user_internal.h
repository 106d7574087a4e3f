// The window tree and the state of the message queue, shared by window.cpp
// (classes, windows, geometry, painting, focus), message.cpp (queues,
// timers, input), cursor.cpp (cursors, keys) and the other user-side files
// (resources, program start, system metrics). Application
// thread only, except where a comment says otherwise.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/win/window_shared.h"

namespace kl::win {

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0, wndExtra = 0;
    HINSTANCE instance = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    bool system = false;
};

struct Window {
    HWND hwnd = nullptr;
    uint64_t serial = 0;  // creation order
    std::shared_ptr<WindowClass> cls;
    WNDPROC proc = nullptr;
    DWORD style = 0, exStyle = 0;
    std::string title;
    HWND parent = nullptr;  // children only
    HWND owner = nullptr;   // top-level windows only
    std::vector<HWND> children;  // child order: first is GW_CHILD, later lies over earlier
    int x = 0, y = 0, width = 0, height = 0;  // in the parent's client area (screen for top-level)
    int id = 0;
    HINSTANCE instance = nullptr;
    LONG_PTR userData = 0;
    std::vector<uint8_t> extra;
    bool hasUpdate = false, erase = false;
    RECT update{};
    bool destroying = false;
};

struct Desktop {
    std::map<uintptr_t, std::unique_ptr<Window>> windows;
    std::vector<HWND> topLevel;  // z-order, bottom first
    uintptr_t nextHandle = 0x10000;
    uint64_t nextSerial = 1;
    HWND capture = nullptr, focus = nullptr, active = nullptr;
    bool appActive = false;
    std::vector<std::shared_ptr<WindowClass>> classes;
};

Desktop& D();
Window* Find(HWND hwnd);
// Calls a window procedure with the message recorded for CurrentMessage.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Screen position of the window's client origin.
POINT Origin(const Window& w);
// The deepest visible, enabled window under a screen point; null for none.
HWND HitTest(POINT screen);
// Timers of a window that is going away.
void KillWindowTimers(HWND hwnd);
// The application thread is the process's first thread.
bool IsAppThread();
// Clears the message-queue state and the cursors (for ResetForTest).
void ResetQueues();
void ResetCursors();
// A resource or cursor name as the tables key it: "#<id>" for an integer
// resource, else the name in capitals.
std::string ResourceKey(LPCSTR name);

}  // namespace kl::win
