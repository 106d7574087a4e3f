// The visitor's view: the frame operations that turn and aim the body and
// the camera (RotateFrame with its pitch limit, LookAtPoint, the animated
// TurnToward), point conversion between frames, and the frame of a blocking
// animation. Navigation (DInput) and position validation (PosVal) build on
// it; it calls only the frame rendering and the input devices below it.
#pragma once

#include "platform/d3drm/d3drm.h"

// out = in, a point in source's coordinates, in target's coordinates; a
// null frame stands for world coordinates.
void ConvertPoint(IDirect3DRMFrame3* target, IDirect3DRMFrame3* source, D3DVECTOR* out, const D3DVECTOR* in);

// Turns frame by angle x delta about (x, y, z) given in reference's
// coordinates. The body and the camera do not turn while the view is
// locked, and a turn that would tilt the view past |y/z| = 1.5 is dropped
// whole. False when a scene-graph call failed.
bool RotateFrame(IDirect3DRMFrame3* frame, IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z,
                 D3DVALUE angle, D3DVALUE delta);

// Turns the body to face the point horizontally and the camera to look at
// it; the point is in reference's coordinates (null: world). Centres the
// cursor.
bool LookAtPoint(IDirect3DRMFrame3* reference, D3DVECTOR point);

// A blocking animation: the aim swings over the given seconds from straight
// ahead to the point (in reference's coordinates), the look-mode cursor
// following the point on the screen, and ends looking exactly at it.
void TurnToward(IDirect3DRMFrame3* reference, D3DVECTOR point, float seconds);

// One frame of a blocking animation (a fall, a slide, a stagger, a view
// turn): the frame is rendered and presented. No input is read and no
// message handled; the automation's due lines run at the present.
bool AnimationFrame();

// The end of a blocking animation: the frame clock restarts, so that the
// animation's time never becomes one long navigation step; with takeInput,
// the messages that waited are handled and the input devices read again
// around it, as the collision response ends.
void EndAnimation(bool takeInput);
