// Navigation: the per-frame step Navigate that turns held keys and buttons
// into turns and validated moves of the visitor, and the CTRL look mode
// inside it (free cursor, picking, locking the view on a point, orbiting).
// It reads the input devices (InputDevices.h), moves through position
// validation (PosVal.h) and turns through the camera unit (Camera.h).
//
// Order of use: InitInput during the display set-up, with ResetNavigation;
// lastFrameTick set just before the main loop; Navigate once per frame;
// ReleaseInput at shut-down.
#pragma once

#include "InputDevices.h"
#include "NavState.h"
#include "platform/d3drm/d3drm.h"

// The display set-up's start of navigation: walking speed 1.5 units per
// second, the view not locked.
void ResetNavigation();
// One navigation step; the main loop calls it once per frame.
void Navigate();

// Look mode (CTRL held). LookStep runs inside Navigate while CTRL is held;
// it returns true when Navigate goes on with its mouse turning and walking,
// false when the step ends there. OrbitStep walks around lookTarget while
// the view is locked and the mouse moves sideways.
bool LookStep(float dt);
void OrbitStep(float dt, LONG mouseX);
// CTRL released: the view comes back to level, facing where it looked.
bool RestoreView();
// The ray through a cursor position (pixels from the viewport centre):
// the nearest surface it hits, (0, 0, 0) when none; the information id of
// the object hit (the visual's own, else the nearest frame record's up the
// chain toward the root), 0 when none.
D3DVECTOR PickPoint(int cx, int cy);
DWORD PickInfoId(int cx, int cy);

// The automation's "info" probe: ctrl, locked, cursor, picked and the
// start of the information text.
void RegisterInfoProbe();
