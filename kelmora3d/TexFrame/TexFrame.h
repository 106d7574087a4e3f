// Impostor snapshots: renders one frame alone from the visitor's camera into
// its rectangle of the back buffer, copies that into a new texture and makes
// it a black-transparent decal anchored at the frame's lowest corner. The
// camera may be turned for the snapshot and always looks where it looked
// before when the call returns.
#pragma once

#include "platform/d3drm/d3drm.h"

// box: the frame's culling box in the parent's coordinates. On success
// *texture holds a new decal (the caller owns it) and *position the world
// point where it must stand.
bool BuildImpostor(IDirect3DRMFrame3* parent, IDirect3DRMFrame3* frame, IDirect3DRMFrame3* impostorFrame,
                   const D3DRMBOX& box, IDirect3DRMTexture3** texture, D3DVECTOR* position);
bool RenderImpostor(IDirect3DRMFrame3* parent, IDirect3DRMFrame3* frame, IDirect3DRMFrame3* impostorFrame,
                    const D3DRMBOX& box, IDirect3DRMTexture3** texture, D3DVECTOR* position);
// The smallest power of two not below n; 1 for n <= 1.
DWORD NextPowerOfTwo(DWORD n);
