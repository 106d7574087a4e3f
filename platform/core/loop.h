// Where the window system's message loop (platform/win) and the machine
// side (platform/backend: the display device, the automation script) meet,
// so that neither includes the other. The machine side registers hooks
// here; the message loop runs them.
//
//  - pump hooks run at the start of every PeekMessage / GetMessage, before
//    the queues are looked at: the display device turns its events into
//    input, the script carries out the lines that fell due;
//  - the next-event hook tells a GetMessage with nothing to do when more
//    input falls due (the script's next line);
//  - the wait hook is the real-clock wait of such a GetMessage: the device
//    waits for its events;
//  - the message-box hook answers MessageBox (the script's "answer" lines,
//    or a dialog of the desktop for a person).
// All calls are for the application thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kl::loop {

// ---- the message pump ----------------------------------------------------

int AddPumpHook(std::function<void()> hook);
void RemovePumpHook(int id);
// Runs every pump hook once; a hook that pumps messages itself does not
// run the hooks again from inside.
void RunPumpHooks();

using NextEventHook = std::function<std::optional<uint32_t>()>;
void SetNextEventHook(NextEventHook hook);
// When the next input falls due; nullopt without a hook or when it has
// nothing more to give.
std::optional<uint32_t> NextEventDue();

using WaitHook = std::function<void(uint32_t timeoutMs)>;
void SetWaitHook(WaitHook hook);
// Waits through the hook; false (and no wait) when none is set.
bool Wait(uint32_t timeoutMs);

// ---- message boxes -------------------------------------------------------

// Button ids as MessageBox returns them (IDOK, IDCANCEL, ...).
enum Button : int { kOk = 1, kCancel = 2, kAbort = 3, kRetry = 4, kIgnore = 5, kYes = 6, kNo = 7 };
enum class Icon { Information, Warning, Error };

struct MessageBoxRequest {
    const char* text = "";
    const char* caption = "";
    std::vector<int> buttons;  // the box's buttons, its default (first) button first
    Icon icon = Icon::Information;
};

// Returns the id of the button chosen, one of request.buttons.
using MessageBoxHook = std::function<int(const MessageBoxRequest& request)>;
void SetMessageBoxHook(MessageBoxHook hook);
// Asks the hook; without one, prints the box's line and takes the first
// button.
int AskMessageBox(const MessageBoxRequest& request);

// A text quoted for a line of automation output: bytes as they are, with
// quotes, backslashes, CR and LF escaped.
std::string QuoteForLine(const char* text);
// The line a message box prints: `msgbox caption="..." text="..."`.
void PrintMessageBoxLine(const char* text, const char* caption);

// Tests start with no hooks.
void ResetForTest();

}  // namespace kl::loop
