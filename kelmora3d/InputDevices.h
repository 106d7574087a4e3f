// The DirectInput keyboard and mouse that navigation reads once per frame,
// and the message pump of the blocking animations and the information desk.
//
// Order of use: InitInput during the display set-up, PollInput once per
// navigation step, ReleaseInput at shut-down.
#pragma once

#include "platform/dinput/dinput.h"
#include "platform/win/win.h"

// The state of the last successful reads: bit 7 of a key's byte (by DIK
// code: DIK_UP, DIK_LSHIFT, ...) is set while it is held; the mouse record
// holds the counts of that read.
extern BYTE g_keyState[256];
extern DIMOUSESTATE g_mouseState;

inline bool KeyHeld(int code) { return (g_keyState[code & 0xFF] & 0x80) != 0; }

// Creates and acquires the keyboard and the mouse; false (with a report and
// nothing kept) when a step fails.
bool InitInput(HINSTANCE hInstance, HWND hWnd);
bool ReleaseInput();
// Reads the mouse, then the keyboard. False when a read failed. A device
// that lost the foreground is acquired again at a later poll; until then
// its state reads as nothing held and no movement.
bool PollInput();
// Dispatches every message waiting in the thread's queue.
void PumpMessages();
