// Position validation: every step of the visitor goes through MoveBody,
// which refuses moves into obstacles (with a slide along a wall, or a
// stagger after walking straight into it), keeps the eye at its height above
// the ground found by a ray straight down, undoes moves onto nothing and lets
// the visitor fall to ground far below. Everything is ray picks against the
// rendered scene; there is no collision model of its own.
#pragma once

#include "platform/d3drm/d3drm.h"

// Moves the body by (x, y, z) x distance, the vector in reference's
// coordinates, when the move is allowed. A refused or undone move still
// returns true; false only when a scene-graph call failed.
bool MoveBody(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE distance);
// Puts the eye 0.7 above the ground below it (falling to it when it is far
// below). False when there is no ground below or a call failed.
bool FollowGround();

// Releases the picks the probes keep between frames; the next probe picks
// afresh. For the scene's release at shut-down (and tests that build a new
// scene), so that no pick outlives the scene it was made in.
void ReleaseProbeCaches();

// How many picks the forward and backward probes have made since the start
// (a pick reused from their cache is not counted); for the statistics and
// the benchmarks.
extern DWORD g_dwProbePicks;
