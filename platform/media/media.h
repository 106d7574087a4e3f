// The video control: the media player that dialogs embed by class id and
// drive through dispatch ids (CWnd::CreateControl, InvokeHelper,
// GetProperty, SetProperty in platform/mfc/mfc.h). It plays a video file
// (AVI, or anything else FFmpeg reads) scaled into its window, with its
// sound through the platform mixer. This is the one header of
// platform/media; including it registers the control's class.
//
// Class id {22D6F312-B0F6-11D0-94AB-0080C74C7E95}. Dispatch ids:
//   1026  FileName         put (VT_BSTR): opens the file (Windows-form name,
//                          relative to the current folder); shows nothing yet
//   2001  Play             method: plays from the beginning
//   1027  CurrentPosition  get (VT_R8): seconds
//   1003  Duration         get (VT_R8): seconds
//   -514  Enabled          put/get (VT_BOOL): false makes the window ignore
//                          the mouse and keyboard; playback goes on
//
// Contracts worth knowing before use:
//  - Everything belongs to the application thread. Nothing blocks: the
//    control decodes on a timer of its own window, a little at each tick,
//    while the owner's message loop runs.
//  - Time is the platform clock (GetTickCount's clock, virtual under
//    KL_CLOCK=virtual): a video of 3 s ends when that clock has moved 3 s
//    since Play, on any machine. The picture shown is the one of the clock's
//    time; the sound is kept in step with it.
//  - While playing, the position is the clock's time since Play, at most the
//    duration; once the file has played to its end the position equals the
//    duration. A container that states no length reports duration 0 until
//    the end, then its content's length.
//  - Failure: a file that cannot be read or decoded makes the FileName put
//    fail (E_FAIL, the reason in the platform's error text), Play then
//    fails with E_UNEXPECTED, the window stays black and position and
//    duration read 0. Damaged parts of a readable file are skipped.
//  - The control is deleted with its window (see platform/mfc/control_host_shared.h).
//  - The automation probe "video" describes the control created last that
//    still lives: `probe video t=<ms> playing=0|1 pos=<s> dur=<s> file="<name>"`,
//    or `none` when there is none.
#pragma once

#include "platform/win/com.h"

namespace kl::media {

constexpr CLSID kPlayerClsid = {0x22D6F312, 0xB0F6, 0x11D0, {0x94, 0xAB, 0x00, 0x80, 0xC7, 0x4C, 0x7E, 0x95}};

// Registers the control's class and the "video" probe (once; later calls
// do nothing).
int RegisterVideoControl();
inline const int g_videoControlRegistered = RegisterVideoControl();

}  // namespace kl::media
