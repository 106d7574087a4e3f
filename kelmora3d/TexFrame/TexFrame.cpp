// Impostor snapshots: one frame rendered alone into its screen rectangle of
// the back buffer, copied into a power-of-two texture and made a decal. See
// TexFrame.h.
#include "TexFrame/TexFrame.h"

#include <cstring>

#include "Common.h"
#include "DMain.h"
#include "ErrorLog.h"

// Turns a 3D frame into a flat picture of itself. BuildImpostor notes where the camera looks and
// calls RenderImpostor, which projects the box to a screen rectangle, turns the camera to the
// frame if it has to, renders, and makes the texture with its size, origin and world position.
// NextPowerOfTwo gives the texture's sides. Camera, lights, back buffer and depth buffer are the
// program's shared ones, so the rectangle's contents are overwritten and the camera has to be
// aimed back on each way out.
DWORD NextPowerOfTwo(DWORD n) {
    // 0 and 1 give 1, 100 gives 128, 128 stays 128. The limit in the loop matters: shifting
    // 0x80000000 once more would give 0 and the loop would never end.
    DWORD p = 1;
    while (p < n && p < 0x80000000u) p <<= 1;
    return p;
}

// Turns the camera to look at point (in reference's coordinates; null:
// world) with up (0, 1, 0).
static void AimCamera(IDirect3DRMFrame3* reference, const D3DVECTOR& point) {
    // The point is converted before the camera turns, so g_pCamera itself can serve as the
    // reference.
    D3DVECTOR world = point;
    if (reference) reference->Transform(&world, const_cast<D3DVECTOR*>(&point));
    D3DVECTOR eye;
    if (FAILED(g_pCamera->GetPosition(g_pScene, &eye))) return;
    D3DVECTOR dir = {world.x - eye.x, world.y - eye.y, world.z - eye.z};
    g_pCamera->SetOrientation(g_pScene, dir.x, dir.y, dir.z, 0.0f, 1.0f, 0.0f);
}

// Gives the world point one unit ahead of the eye. The camera is only turned here, never moved, so
// aiming at this point later brings back the old direction.
static void LookPoint(D3DVECTOR* look) {
    D3DVECTOR ahead = {0.0f, 0.0f, 1.0f};
    g_pCamera->Transform(look, &ahead);
}

bool BuildImpostor(IDirect3DRMFrame3* parent, IDirect3DRMFrame3* frame, IDirect3DRMFrame3* impostorFrame,
                   const D3DRMBOX& box, IDirect3DRMTexture3** texture, D3DVECTOR* position) {
    D3DVECTOR look;
    LookPoint(&look);
    if (!RenderImpostor(parent, frame, impostorFrame, box, texture, position)) {
        // RenderImpostor may return false with the camera already turned; on success it has aimed
        // it back itself.
        AimCamera(nullptr, look);
        return false;
    }
    return true;
}

// Returns false when there is no picture to make. The early returns leave *texture untouched, but
// the fail path releases whatever it holds, so on entry it must be null or a reference that may be
// given up.
bool RenderImpostor(IDirect3DRMFrame3* parent, IDirect3DRMFrame3* frame, IDirect3DRMFrame3* /*impostorFrame*/,
                    const D3DRMBOX& box, IDirect3DRMTexture3** texture, D3DVECTOR* position) {
    // Before the device exists (or after it is gone) there is nothing to snap into.
    if (!g_dl.lpDD || !g_dl.lpBackBuffer || !g_dl.lpZBuffer || !g_pViewport) return false;
    D3DVECTOR origin;
    if (FAILED(frame->GetPosition(g_pCamera, &origin)) || origin.z < 0.0f) return false;
    D3DVECTOR look;
    LookPoint(&look);
    // Allows one turn of the camera, so the loop below runs at most twice.
    bool retried = false;

    const float front = g_fFrontPlane;
    const float upx = g_fPlanePerPixelX, upy = g_fPlanePerPixelY;
    const int width = g_nScreenWidth, height = g_nScreenHeight;
    D3DVECTOR corners[8];
    float minX = 0, maxX = 0, minY = 0, maxY = 0;
    int lowest = 0;
    LONG x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    for (;;) {
        const D3DVECTOR& a = box.min;
        const D3DVECTOR& b = box.max;
        // Built anew on each pass, because the transform overwrites the array and the camera may
        // have turned since.
        D3DVECTOR c[8] = {{a.x, a.y, a.z}, {b.x, b.y, b.z}, {b.x, a.y, a.z}, {a.x, b.y, a.z},
                          {a.x, a.y, b.z}, {a.x, b.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, a.z}};
        // From the parent's coordinates to the camera's, where z is the distance ahead of the eye.
        if (parent) parent->TransformVectors(g_pCamera, 8, c, c);
        memcpy(corners, c, sizeof(c));
        // A corner at or behind the eye has no meaningful projection: the
        // frame reaches past the camera and is too near to be a picture.
        bool behind = false;
        for (const D3DVECTOR& v : corners) behind = behind || v.z <= 0.0f;
        if (behind) {
            if (retried) return false;
            AimCamera(g_pCamera, origin);
            retried = true;
            continue;
        }
        for (int i = 0; i < 8; i++) {
            // Perspective projection onto the front plane: with front 1, a corner at x = 2, z = 10
            // lands at 0.2.
            float k = front / corners[i].z;
            float sx = k * corners[i].x, sy = k * corners[i].y;
            if (i == 0 || sx < minX) minX = sx;
            if (i == 0 || sx > maxX) maxX = sx;
            if (i == 0 || sy > maxY) maxY = sy;
            // The lowest corner on screen is remembered, as it later anchors the decal.
            if (i == 0 || sy < minY) {
                minY = sy;
                lowest = i;
            }
        }
        // The box lies wholly beside the view, so nothing of it would be drawn.
        if (maxX < g_fPlaneLeft || minX > g_fPlaneRight || maxY < g_fPlaneBottom || minY > g_fPlaneTop) return false;
        // Plane units to pixels, counted from the screen's centre: with width 640 and 0.01 per
        // pixel, minX = -1 gives column 220.
        x0 = (LONG)(minX / upx + width / 2);
        x1 = (LONG)(maxX / upx + width / 2);
        // The top row comes from maxY, so g_fPlanePerPixelY has to be negative: with height 480
        // and -0.01, maxY = 1 gives row 140.
        y0 = (LONG)(maxY / upy + height / 2);
        y1 = (LONG)(minY / upy + height / 2);
        // A box that is partly off the screen is tried again with the camera on the frame's
        // origin; if it still sticks out, it is cut to the screen below.
        if (!retried && (x0 < 0 || x1 >= width || y0 < 0 || y1 >= height)) {
            AimCamera(g_pCamera, origin);
            retried = true;
            continue;
        }
        break;
    }
    if (x0 < 0) x0 = 0;
    if (x1 > width - 1) x1 = width - 1;
    if (y0 < 0) y0 = 0;
    if (y1 > height - 1) y1 = height - 1;
    {
        const LONG w = x1 - x0, h = y1 - y0;
        if (w <= 0 || h <= 0) return false;
        // A 100x60 rectangle gets a 128x64 texture.
        const DWORD W2 = NextPowerOfTwo((DWORD)w), H2 = NextPowerOfTwo((DWORD)h);

        IDirectDrawSurface* surface = nullptr;
        DDSURFACEDESC ddsd;
        memset(&ddsd, 0, sizeof(ddsd));
        ddsd.dwSize = sizeof(ddsd);
        ddsd.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
        ddsd.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
        ddsd.dwWidth = W2;
        ddsd.dwHeight = H2;
        DDBLTFX fx;
        RECT rc = {x0, y0, x1, y1};
        const D3DVECTOR& L = corners[lowest];
        // Scale from camera units to plane units at the lowest corner's depth; dividing by it goes
        // the other way.
        const float kL = front / L.z;
        // Declared ahead of the first goto, since a jump may not skip an initialisation in the
        // same scope.
        float decalW = 0, decalH = 0;
        D3DVECTOR world;
        if (REPORT_FAILED(g_dl.lpDD->CreateSurface(&ddsd, &surface, nullptr))) goto fail;
        memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillColor = D3DRMCreateColorRGB(0.0f, 0.0f, 0.0f);
        // The texture is larger than the picture, and the black left around it becomes transparent
        // below.
        if (REPORT_FAILED(surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx))) goto fail;
        if (REPORT_FAILED(g_pAmbientLight->SetColorRGB(0.3f, 0.3f, 0.3f))) goto fail;
        if (REPORT_FAILED(g_pLightFrame->AddLight(g_pDirectionalLight))) goto fail;
        if (REPORT_FAILED(g_dl.lpBackBuffer->Blt(&rc, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx))) goto fail;
        memset(&fx, 0, sizeof(fx));
        fx.dwSize = sizeof(fx);
        fx.dwFillDepth = 0xFFFFFFFF;
        // Sets the rectangle to the farthest depth, so depths of earlier drawing can't hide the
        // frame.
        if (REPORT_FAILED(g_dl.lpZBuffer->Blt(&rc, nullptr, nullptr, DDBLT_DEPTHFILL | DDBLT_WAIT, &fx))) goto fail;
        if (REPORT_FAILED(frame->SetSceneBackgroundRGB(0.0f, 0.0f, 0.0f))) goto fail;
        if (REPORT_FAILED(g_pViewport->Render(frame))) goto fail;
        if (REPORT_FAILED(surface->BltFast(0, H2 - (DWORD)h - 1, g_dl.lpBackBuffer, &rc,
                                           DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT)))
            goto fail;
        if (REPORT_FAILED(g_pD3DRM->CreateTextureFromSurface(surface, texture))) goto fail;
        if (REPORT_FAILED((*texture)->SetDecalTransparency(TRUE))) goto fail;
        // Must match the fill and background colour, or the surroundings would show as a solid
        // box.
        if (REPORT_FAILED((*texture)->SetDecalTransparentColor(D3DRMCreateColorRGB(0.0f, 0.0f, 0.0f)))) goto fail;
        // The decal spans the whole texture with its padding: a plane width of 0.5 at kL 0.1 is 5
        // units, and 128 texels for 100 pixels make it 6.4.
        decalW = (maxX - minX) / kL * (float)W2 / (float)w;
        decalH = (maxY - minY) / kL * (float)H2 / (float)h;
        if (REPORT_FAILED((*texture)->SetDecalSize(decalW, decalH))) goto fail;
        {
            // A lowest corner left of a clamped rectangle would put the
            // origin outside the picture; it is kept on the picture's edge.
            LONG originX = (LONG)((kL * L.x) / upx + width / 2 - x0);
            // originX is the corner's column within the picture: screen column 250 with x0 = 220
            // gives 30.
            if (originX < 0) originX = 0;
            if (originX > (LONG)W2 - 1) originX = (LONG)W2 - 1;
            if (REPORT_FAILED((*texture)->SetDecalOrigin(originX, (LONG)H2 - 1))) goto fail;
        }
        // L is in the coordinates of the camera as it is turned now, so this has to come before
        // the camera is aimed back.
        g_pCamera->Transform(&world, const_cast<D3DVECTOR*>(&L));
        *position = world;
        surface->Release();
        AimCamera(nullptr, look);
        return true;
    fail:
        if (*texture) {
            (*texture)->Release();
            *texture = nullptr;
        }
        if (surface) surface->Release();
        // The camera is left as it is here; BuildImpostor aims it back.
        return false;
    }
}
