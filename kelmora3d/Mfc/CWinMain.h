// The walkthrough's main window: the window the rendering device covers
// and that takes the keyboard while the visit runs. Its keys change the
// view size, smoothing, display mode and driver, toggle the statistics and
// map, and type the chat line of a shared visit. Its destruction ends the
// visit.
#pragma once

#include "platform/mfc/mfc.h"

#define CHAT_INPUT_SIZE 100
#define CHAT_PROMPT "Enter chat string: "
#define CHAT_PROMPT_LENGTH 19
#define CHAT_CARET_TIMER 10

// The chat entry line: typed while g_bChatActive, starting with the prompt;
// g_bSendPending when a finished line waits for the main loop to send it.
extern bool g_bChatActive;
extern char g_szChatLine[CHAT_INPUT_SIZE];
extern bool g_bCaretVisible;
extern bool g_bSendPending;

class CWinMain : public CWnd {
public:
    virtual void OnDestroy();
    virtual int OnCreate(LPCREATESTRUCT createStruct);

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    DECLARE_MESSAGE_MAP()

private:
    LRESULT OnKeyDown(WPARAM key, LPARAM lParam, bool* handled);
    void ToggleChatEntry();
    void TypeChatCharacter(BYTE ch);
};
