// The chat log of a visit and its overlay: a ring of ten lines shown at the
// top of the 3D view until twenty seconds after the last one was added, and
// the line being typed shown near the bottom. Lines come from the session's
// receive thread and from the application thread; the ring is guarded so
// that two lines are never added at once nor read half-written.
#pragma once

#include <string>

#include "platform/win/win.h"

#define CHAT_LINES 10
#define CHAT_LINE_SIZE 100
#define CHAT_SHOW_MS 20000

// Appends a line (cut to 99 characters) and restarts the 20-second clock.
void AddChatLine(const char* text);
// Draws the log and, while a line is typed, the chat input, on the back
// buffer's device context. Called by every frame.
void DrawChatOverlay(HDC hdc);
// Empties the log and sets the time of the last line (display set-up).
void ResetChatLog(DWORD now);
// The lines shown now, oldest first, as DrawChatOverlay would draw them;
// returns how many were copied.
int GetShownChatLines(char lines[][CHAT_LINE_SIZE], int maxLines);

// A text as the probes print it: in double quotes, escaped as a C string,
// bytes outside printable ASCII as \xNN.
std::string ProbeQuote(const char* text);
// The "chat" probe: the lines shown and the line being typed.
void RegisterChatProbe();
