// The navigation state: one record for the whole run (g_nav, defined in
// Globals.cpp), owned by the navigation step (DInput). Who else writes it,
// and which fields:
//   - the display set-up (Common): walkSpeed and viewLocked, through
//     ResetNavigation (DInput.h);
//   - the start-up (HFrame) and every blocking animation (Camera), through
//     RestartFrameClock, and the information desk (Helper): lastFrameTick;
//   - position validation (PosVal): bobPhase and swayTime;
//   - the look mode (DInput) and the camera's aiming (Camera): ctrlHeld ..
//     cursorY;
//   - the frame rendering's cursor choice (CCursor's DrawLookCursor):
//     clears pickedInfoId while CTRL is up.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/win/win.h"

struct NavState {
    DWORD lastFrameTick;   // tick of the previous step; reset by every blocking animation
    float swayTime;        // seconds of camera sway left after a collision
    float bobPhase;        // seconds walked since standing still or being blocked
    float walkSpeed;       // length units per second
    DWORD turnStartTick;   // when a turn key went down, 0 while none is held
    DWORD walkStartTick;   // when walking input began, 0 while none
    bool ctrlHeld;         // CTRL was held in the previous step
    bool viewLocked;       // the view is locked on lookTarget
    D3DVECTOR lookTarget;  // world point the locked view looks at
    DWORD pickedInfoId;    // information id under the cursor, 0 for none
    int cursorX, cursorY;  // cursor, pixels from the viewport centre, y down
};

// The start values: walking at 30 units of 0.05 per second, nothing held.
constexpr NavState kNavStart = {0, 0.0f, 0.0f, 30 * 0.05f, 0, 0, false, false, {0, 0, 0}, 0, 0, 0};

extern NavState g_nav;

// The next navigation step measures its frame time from now: after a
// blocking animation or the information desk, their duration never becomes
// one long step.
inline void RestartFrameClock() { g_nav.lastFrameTick = GetTickCount(); }
