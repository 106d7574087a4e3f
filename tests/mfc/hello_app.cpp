// A tiny program on the class library, run for real by test_app_run: it
// makes its folder current, creates its main window and logs on stdout the
// messages it gets. Two ways to run: its own PeekMessage loop that "renders"
// whenever the queue is empty (as the walkthrough does), or, with "/run",
// the library's message loop with the window as m_pMainWnd.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/backend/display.h"
#include "platform/mfc/mfc.h"
#include "platform/core/runtime.h"

namespace {

bool g_quit = false;

void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    std::printf("\n");
    std::fflush(stdout);
}

// A frame on the virtual display: blue with a red square.
void ShowFrame() {
    kl::display::SetMode(320, 240, 16);
    std::vector<uint16_t> pixels(320 * 240, 0x001F);
    for (int y = 10; y < 20; ++y)
        for (int x = 10; x < 20; ++x) pixels[size_t(y) * 320 + size_t(x)] = 0xF800;
    kl::display::Show({pixels.data(), 320, 240, 640, {16, 0xF800, 0x07E0, 0x001F, nullptr}});
}

class CHelloWnd : public CWnd {
public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        switch (message) {
            case WM_CREATE: Say("create"); break;
            case WM_ACTIVATEAPP: Say("activateapp %d", int(wParam)); break;
            case WM_KEYDOWN:
                Say("keydown %d", int(wParam));
                if (wParam == VK_F1) ShowFrame();
                return 0;
            case WM_CHAR:
                Say("char %d", int(wParam));
                if (wParam == 'm') Say("answer %d", MessageBox(m_hWnd, "Sure?", "Hello", MB_YESNO | MB_ICONQUESTION));
                return 0;
            case WM_LBUTTONDOWN: Say("lbuttondown %d,%d", GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)); return 0;
            case WM_TIMER: Say("timer %d t=%u", int(wParam), unsigned(GetTickCount())); KillTimer(wParam); return 0;
            case WM_CLOSE: Say("close"); break;
            case WM_DESTROY:
                Say("destroy");
                g_quit = true;
                break;
            default: break;
        }
        return CWnd::WindowProc(message, wParam, lParam);
    }
    void PostNcDestroy() override { Say("ncdestroy"); }
};

class CHelloApp : public CWinApp {
public:
    BOOL InitInstance() override {
        Say("cmdline=[%s]", m_lpCmdLine);
        char path[MAX_PATH];
        GetModuleFileName(nullptr, path, MAX_PATH);
        *(std::strrchr(path, '\\') + 1) = 0;
        SetCurrentDirectory(path);
        char cwd[MAX_PATH];
        GetCurrentDirectory(MAX_PATH, cwd);
        Say("cwd=%s", cwd);
        LPCSTR cls = AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS);
        if (!wnd_.CreateEx(WS_EX_TOPMOST, cls, "Hello", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr)) {
            Say("create failed");
            return FALSE;
        }
        wnd_.ShowWindow(SW_SHOW);
        wnd_.SetTimer(5, 50, nullptr);
        if (std::strcmp(m_lpCmdLine, "/run") == 0) {
            m_pMainWnd = &wnd_;
            return TRUE;
        }
        MSG msg;
        while (!g_quit) {
            if (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&msg);
                DispatchMessage(&msg);
            } else {
                kl::clock::Present();  // a frame drawn
            }
        }
        Say("loop ended t=%u", unsigned(GetTickCount()));
        return TRUE;
    }
    int ExitInstance() override {
        Say("exit");
        return CWinApp::ExitInstance();
    }

private:
    CHelloWnd wnd_;
};

CHelloApp theApp;

}  // namespace
