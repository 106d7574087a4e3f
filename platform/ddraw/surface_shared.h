// What the rest of the platform (the software renderer, the device layer's
// helpers) may know about a DirectDraw surface beyond the COM interface: its
// pixels as a kl::gdi::PixelTarget and its attached z-buffer. The programs
// never include this header.
//
// Every IDirectDrawSurface in the process is made by platform/ddraw, so any
// non-null surface pointer may be passed here.
//
// Lifetime and lost-state rules for a target obtained here:
//  - The bits stay valid while the caller holds a reference to the surface
//    and no display-mode change happens. A mode change loses the primary,
//    its back buffers and every surface not in system memory; the primary's
//    memory is the screen's framebuffer and moves with the mode. Ask again
//    after every mode change (and after Restore).
//  - GetSurfaceTarget fails on a lost surface, so a renderer that asks once
//    per frame never writes into a lost one.
//  - No Lock is needed to write through a target, but nothing else may draw
//    on the surface meanwhile (all of this runs on the application thread,
//    or on workers the caller joins before it returns).
//  - A z-buffer's target has bitsPerPixel 16 and zero colour masks: rows of
//    16-bit unsigned depth values at the pitch, cleared to 0 by Restore and
//    filled by Blt with DDBLT_DEPTHFILL.
//  - Writes into the primary's target are not shown until the next present
//    (Flip, a blit to the primary) or ShowSurface.
#pragma once

#include "platform/ddraw/ddraw.h"
#include "platform/gdi/pixels_shared.h"

namespace kl::ddraw {

// The surface's pixels; false (target untouched) when surface is null or lost.
bool GetSurfaceTarget(IDirectDrawSurface* surface, kl::gdi::PixelTarget& target);

// The z-buffer attached to surface (AddAttachedSurface), or null. No
// reference is added: it lives as long as it stays attached.
IDirectDrawSurface* GetAttachedZBuffer(IDirectDrawSurface* surface);

// Whether the surface is the primary (the screen) or one of its back buffers.
bool IsPrimary(IDirectDrawSurface* surface);

// Shows the screen now if surface is the primary; otherwise nothing.
void ShowSurface(IDirectDrawSurface* surface);

// The number of display-mode changes so far: a renderer that caches targets
// compares it to know when to ask again.
uint32_t ModeGeneration();

// Lets another module answer QueryInterface on DirectDraw objects for an
// interface of its own (the Direct3D driver list on a DirectDraw object).
// The hook returns the interface with a reference added, or null.
using DirectDrawInterfaceHook = void* (*)(IDirectDraw* directDraw, REFIID riid);
void SetDirectDrawInterfaceHook(DirectDrawInterfaceHook hook);

}  // namespace kl::ddraw
