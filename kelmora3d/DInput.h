// Input and camera navigation: the DirectInput keyboard and mouse, the
// navigation state, the per-frame step Navigate that turns held keys and
// buttons into turns and validated moves of the visitor, and RotateFrame,
// the one turning operation (with the pitch limit) that every other turn of
// the body or the camera goes through.
//
// Order of use: InitInput during the display set-up; lastFrameTick set just
// before the main loop; Navigate once per frame; ReleaseInput at shut-down.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/dinput/dinput.h"
#include "platform/win/win.h"

// The navigation state. Position validation writes bobPhase and swayTime;
// the look mode owns ctrlHeld..cursorY; the frame rendering reads ctrlHeld,
// viewLocked and lookTarget and clears pickedInfoId.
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
extern NavState g_nav;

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
// One navigation step; the main loop calls it once per frame.
void Navigate();
// Turns frame by angle x delta about (x, y, z) given in reference's
// coordinates. The body and the camera do not turn while the view is
// locked, and a turn that would tilt the view past |y/z| = 1.5 is dropped
// whole. False when a scene-graph call failed.
bool RotateFrame(IDirect3DRMFrame3* frame, IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z,
                 D3DVALUE angle, D3DVALUE delta);

// Look mode (CTRL held). LookStep runs inside Navigate while CTRL is held;
// it returns true when Navigate goes on with its mouse turning and walking,
// false when the step ends there. OrbitStep walks around lookTarget while
// the view is locked and the mouse moves sideways.
bool LookStep(float dt);
void OrbitStep(float dt, LONG mouseX);
// Turns the body to face the point horizontally and the camera to look at
// it; the point is in reference's coordinates (null: world).
bool LookAtPoint(IDirect3DRMFrame3* reference, D3DVECTOR point);
// CTRL released: the view comes back to level, facing where it looked.
bool RestoreView();
