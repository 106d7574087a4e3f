// The main window's messages: the device layer's hook first, then the
// display keys, the statistics toggle and the chat entry.
#include "Mfc/CWinMain.h"

#include <cstring>

#include "Common.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "Helper/ShowDesk.h"
#include "LoadDBFile/Loadxdb.h"

// Sorts the main window's messages and keeps the state of the chat line. WindowProc offers each
// message to the device layer first; what is left goes to OnKeyDown for the function and size
// keys, to the character cases, or to CWnd. Enter opens and closes the chat entry, and the
// characters between the two are added behind the prompt in the shared buffer. Closing with Enter
// marks a line that holds typed text as pending, while Esc drops it.
bool g_bChatActive = false;
char g_szChatLine[CHAT_INPUT_SIZE] = "";
bool g_bCaretVisible = false;
bool g_bSendPending = false;

namespace {

// The help the desk shows on Esc: English, then Vietnamese in TCVN3 bytes.
const char kHelpText[] =
    "Welcome to KL3D, a walk in three dimensions through the old Kelmora site: its gate, halls, steles, well and pond.\r\n"
    " -------oOo--------\r\n"
    "To walk arround:\r\n"
    "UP & DOWN arrow: walk forward and back\r\n"
    "LEFT & RIGHT arrow: rotate left and right\r\n"
    "Left & Right button: walk forward and back\r\n"
    "Drag mouse Left and Right: rotate left and right\r\n"
    "Hold CTRL to show the cursor; drag the mouse with CTRL held to look around.\r\n"
    "Hold CTRL and both mouse buttons to keep looking at the point under the cursor while you walk toward it or around it.\r\n"
    "Where the cursor turns into a hand, the object has a story to tell: a left click shows it here.\r\n"
    " -------oOo--------\r\n"
    "TAB: Display map and information about video driver\r\n"
    "F1: Switch Texture-Linear and Dither mode\r\n"
    "F5-F6: Change display mode\r\n"
    "F7-F8: Change 3D driver\r\n"
    "Esc leaves this page and takes you back to the walk; the Home button ends the visit.\r\n"
    " -------oOo--------\r\n"
    "Thanks for using!\r\n"
    " -------oOo--------\r\n"
    "Ch\xB5o m\xF5ng b\xB9n \xAE\xD5n v\xEDi KL3D, chuy\xD5n tham quan khu di t\xDD" "ch Kelmora trong kh\xABng gian ba chi\xD2u: c\xE6ng, c\xB8" "c t\xDF" "a nh\xB5, bia \xAE\xB8, gi\xD5ng v\xB5 h\xE5 n\xAD\xED" "c.\r\n"
    " -------oOo--------\r\n"
    "\xA7\xD3 \xAEi l\xB9i:\r\n"
    "Ph\xDDm m\xF2i t\xAAn l\xAAn & xu\xE8ng: \xAEi t\xEDi v\xB5 l\xEFi l\xB9i\r\n"
    "Ph\xDDm m\xF2i t\xAAn tr\xB8i & ph\xB6i: quay sang tr\xB8i v\xB5 sang ph\xB6i\r\n"
    "N\xF3t chu\xE9t tr\xB8i & ph\xB6i: \xAEi t\xEDi v\xB5 l\xEFi l\xB9i\r\n"
    "K\xD0o chu\xE9t sang tr\xB8i v\xB5 ph\xB6i: quay sang tr\xB8i v\xB5 sang ph\xB6i\r\n"
    "Page Up & Page Down: nh\xD7n l\xAAn v\xB5 nh\xD7n xu\xE8ng\r\n"
    "Gi\xF7 ph\xDDm CTRL \xAE\xD3 hi\xD6n con tr\xE1; gi\xF7 CTRL v\xB5 k\xD0o chu\xE9t \xAE\xD3 nh\xD7n quanh.\r\n"
    "Gi\xF7 CTRL v\xB5 c\xB6 hai n\xF3t chu\xE9t \xAE\xD3 lu\xABn nh\xD7n v\xB5o \xAEi\xD3m d\xAD\xEDi con tr\xE1 khi \xAEi t\xEDi hay \xAEi v\xDFng quanh n\xE3.\r\n"
    "Khi con tr\xE1 h\xE3" "a th\xB5nh b\xB5n tay, v\xCBt \xAE\xE3 c\xE3 c\xA9u chuy\xD6n \xAE\xD3 k\xD3: nh\xCAn n\xF3t tr\xB8i \xAE\xD3 xem \xEB \xAE\xA9y.\r\n"
    " -------oOo--------\r\n"
    "TAB: hi\xD6n b\xB6n \xAE\xE5 v\xB5 th\xABng tin v\xD2 tr\xD7nh \xAEi\xD2u khi\xD3n h\xD7nh\r\n"
    "F1: b\xCBt t\xBEt ch\xD5 \xAE\xE9 l\xB5m m\xDEn \xB6nh v\xB5 tr\xE9n m\xB5u\r\n"
    "F5-F6: \xAE\xE6i ch\xD5 \xAE\xE9 m\xB5n h\xD7nh\r\n"
    "F7-F8: \xAE\xE6i tr\xD7nh \xAEi\xD2u khi\xD3n 3D\r\n"
    "Esc r\xEAi trang n\xB5y \xAE\xD3 tr\xEB l\xB9i cu\xE9" "c tham quan; n\xF3t Home k\xD5t th\xF3" "c chuy\xD5n \xAEi.\r\n"
    " -------oOo--------\r\n"
    "C\xB6m \xACn b\xB9n \xAE\xB7 s\xF6 d\xF4ng!";

// Runs on each tick of the chat timer, every 400 milliseconds, so a full blink takes 800. It only
// flips the flag and draws nothing.
void CaretTimer(HWND, UINT, UINT_PTR, DWORD) { g_bCaretVisible = !g_bCaretVisible; }

}  // namespace

// These handlers are reached through CWnd::WindowProc, so a message that the hook or a case of
// WindowProc finishes never gets to them.
BEGIN_MESSAGE_MAP(CWinMain, CWnd)
    ON_WM_CREATE()
    ON_WM_DESTROY()
END_MESSAGE_MAP()

void CWinMain::OnDestroy() { g_bQuit = true; }

// A result of -1 makes the window system give up the creation, so a failure of the default
// handling is passed on.
int CWinMain::OnCreate(LPCREATESTRUCT) { return Default() == -1 ? -1 : 0; }

void CWinMain::ToggleChatEntry() {
    g_bChatActive = !g_bChatActive;
    if (g_bChatActive) {
        // Each entry starts from the bare prompt, which overwrites whatever the last one left in
        // the buffer.
        lstrcpyn(g_szChatLine, CHAT_PROMPT, CHAT_INPUT_SIZE);
        ::SetTimer(m_hWnd, CHAT_CARET_TIMER, 400, CaretTimer);
    } else {
        // The prompt alone is 19 characters and sends nothing; with "hi" typed the length is 21
        // and the line is marked.
        if (std::strlen(g_szChatLine) > CHAT_PROMPT_LENGTH) g_bSendPending = true;
        ::KillTimer(m_hWnd, CHAT_CARET_TIMER);
    }
}

void CWinMain::TypeChatCharacter(BYTE ch) {
    if (!g_bChatActive) return;
    size_t n = std::strlen(g_szChatLine);
    if (ch == 8) {
        // Backspace stops at the prompt, which therefore stays whole while the entry is open.
        if (n > CHAT_PROMPT_LENGTH) g_szChatLine[n - 1] = 0;
    } else if (ch >= 32 && n + 1 < CHAT_INPUT_SIZE) {
        // A full line takes no more characters.
        g_szChatLine[n] = char(ch);
        // The terminator moves along with each character. The last one accepted finds n at 98 and
        // puts the zero at index 99, so at most 80 characters fit behind the prompt.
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
            // The reciprocal of the factor for VK_ADD: 1.2 times 0.8333333 is 1 but for rounding,
            // so the two keys undo each other's factor.
            ScaleView(0.8333333f);
            return 0;
        case VK_F1: {
            HRESULT hr = ToggleSmoothing();
            // A failure code becomes the result of the message; a success code other than 0 is
            // flattened to 0.
            return FAILED(hr) ? LRESULT(hr) : 0;
        }
        case VK_F5:
            ChangeDisplayMode(MODE_NEXT);
            return 0;
        case VK_F6:
            ChangeDisplayMode(MODE_PREVIOUS);
            return 0;
        case VK_F7:
            // The driver keys run opposite to the mode keys: here the lower key goes back and the
            // higher one forward.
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
    // The hook can end a message in two ways: by returning false, which gives the result 0, or by
    // setting hookHandled, which gives its own result. Only when it does neither do the cases
    // below run.
    if (!DL_WindowProc(&hookHandled, m_hWnd, message, wParam, lParam, &hookResult)) return 0;
    if (hookHandled) return hookResult;

    switch (message) {
        // Nothing is drawn here, but the area must be marked valid, or the window system would
        // keep generating WM_PAINT.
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
                    // Before the scene is ready, Enter and Esc are swallowed without effect.
                    if (!g_bSceneReady) return 0;
                    if (g_bChatActive) {
                        ::KillTimer(m_hWnd, CHAT_CARET_TIMER);
                        // g_bSendPending is left alone, which is what makes Esc cancel the line
                        // where Enter would send it.
                        g_bChatActive = false;
                    } else {
                        // The text is in place before the desk opens. lstrcpyn cuts it to
                        // INFO_TEXT_SIZE - 1 characters and always terminates it.
                        lstrcpyn(g_infoText, kHelpText, INFO_TEXT_SIZE);
                        ShowDesk();
                    }
                    return 0;
                default:
                    // Outside the chat entry this call returns at once, so ordinary characters
                    // then get only the default handling.
                    TypeChatCharacter(BYTE(wParam));
                    return CWnd::WindowProc(message, wParam, lParam);
            }
        default:
            return CWnd::WindowProc(message, wParam, lParam);
    }
}
