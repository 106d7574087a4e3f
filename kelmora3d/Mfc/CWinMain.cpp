// The main window's messages: the device layer's hook first, then the
// display keys, the statistics toggle and the chat entry.
#include "Mfc/CWinMain.h"

#include <cstring>

#include "Common.h"
#include "ErrorLog.h"
#include "HFrame.h"

bool g_bChatActive = false;
char g_szChatLine[CHAT_INPUT_SIZE] = "";
bool g_bCaretVisible = false;
bool g_bSendPending = false;

namespace {

void CaretTimer(HWND, UINT, UINT_PTR, DWORD) { g_bCaretVisible = !g_bCaretVisible; }

}  // namespace

void CWinMain::OnDestroy() { g_bQuit = true; }

int CWinMain::OnCreate(LPCREATESTRUCT) { return Default() == -1 ? -1 : 0; }

void CWinMain::ToggleChatEntry() {
    g_bChatActive = !g_bChatActive;
    if (g_bChatActive) {
        lstrcpyn(g_szChatLine, CHAT_PROMPT, CHAT_INPUT_SIZE);
        ::SetTimer(m_hWnd, CHAT_CARET_TIMER, 400, CaretTimer);
    } else {
        if (std::strlen(g_szChatLine) > CHAT_PROMPT_LENGTH) g_bSendPending = true;
        ::KillTimer(m_hWnd, CHAT_CARET_TIMER);
    }
}

void CWinMain::TypeChatCharacter(BYTE ch) {
    if (!g_bChatActive) return;
    size_t n = std::strlen(g_szChatLine);
    if (ch == 8) {
        if (n > CHAT_PROMPT_LENGTH) g_szChatLine[n - 1] = 0;
    } else if (ch >= 32 && n + 1 < CHAT_INPUT_SIZE) {
        // A full line takes no more characters.
        g_szChatLine[n] = char(ch);
        g_szChatLine[n + 1] = 0;
    }
}

LRESULT CWinMain::OnKeyDown(WPARAM key, LPARAM, bool* handled) {
    *handled = true;
    switch (key) {
        case VK_ADD:
            ScaleView(1.2f);
            return 0;
        case VK_SUBTRACT:
            ScaleView(0.8333333f);
            return 0;
        case VK_F1: {
            HRESULT hr = ToggleSmoothing();
            return FAILED(hr) ? LRESULT(hr) : 0;
        }
        case VK_F5:
            ChangeDisplayMode(MODE_NEXT);
            return 0;
        case VK_F6:
            ChangeDisplayMode(MODE_PREVIOUS);
            return 0;
        case VK_F7:
            ChangeDriver(MODE_PREVIOUS);
            return 0;
        case VK_F8:
            ChangeDriver(MODE_NEXT);
            return 0;
        default:
            *handled = false;
            return 0;
    }
}

LRESULT CWinMain::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    BOOL hookHandled = FALSE;
    LRESULT hookResult = 0;
    if (!DL_WindowProc(&hookHandled, m_hWnd, message, wParam, lParam, &hookResult)) return 0;
    if (hookHandled) return hookResult;

    switch (message) {
        case WM_CREATE:
            return OnCreate(reinterpret_cast<LPCREATESTRUCT>(lParam));
        case WM_DESTROY:
            OnDestroy();
            return CWnd::WindowProc(message, wParam, lParam);
        case WM_PAINT:
        case WM_NCPAINT:
            ::ValidateRect(m_hWnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            return 0;
        case WM_KEYDOWN: {
            bool handled = false;
            LRESULT result = OnKeyDown(wParam, lParam, &handled);
            if (handled) return result;
            return CWnd::WindowProc(message, wParam, lParam);
        }
        case WM_CHAR:
            switch (wParam) {
                case 9:
                    g_bShowStatistics = !g_bShowStatistics;
                    return 0;
                case 13:
                    if (g_bSceneReady) ToggleChatEntry();
                    return 0;
                case 27:
                    // The desk with the help text is not part of the program yet:
                    // Esc only cancels a chat line.
                    if (g_bSceneReady && g_bChatActive) {
                        ::KillTimer(m_hWnd, CHAT_CARET_TIMER);
                        g_bChatActive = false;
                    }
                    return 0;
                default:
                    TypeChatCharacter(BYTE(wParam));
                    return CWnd::WindowProc(message, wParam, lParam);
            }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
    }
}
