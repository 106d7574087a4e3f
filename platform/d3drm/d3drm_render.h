// The rendering side of retained mode: the Direct3D driver list the device
// layer chooses from, the Direct3D device made on a back buffer, and the
// retained-mode device and viewport that draw a frame hierarchy into it.
//
// Included at the end of "platform/d3drm/d3drm.h" (which declares the scene
// objects, D3DVALUE, D3DCOLOR, D3DVECTOR and D3DRMRENDERQUALITY); programs
// include d3drm.h only.
//
// How the device layer gets from DirectDraw to a retained-mode device:
//
//     IDirect3D* d3d;           Direct3DCreate(dd, &d3d);
//     d3d->EnumDevices(cb, ctx);                    // "Ramp Emulation", "RGB Emulation"
//     IDirect3DDevice* dev;     d3d->CreateDevice(guid, backBuffer, &dev);
//     IDirect3DRMDevice3* rmdev; rm3->CreateDeviceFromD3D(d3d, dev, &rmdev);
//     IDirect3DRMViewport2* vp; rm3->CreateViewport(rmdev, camera, 0, 0, w, h, &vp);
//
// The back buffer must have a z-buffer attached (AddAttachedSurface) before
// CreateDevice; the device renders into both and never presents: the device
// layer flips or blits through DirectDraw, and Update only counts the frame.
//
// Every driver is software: rendering is synchronous, Render returns with
// the pixels in the back buffer, so a Lock or GetDC of it right after sees
// exactly what was drawn. Worker threads are used inside Render only.
#pragma once

#include "platform/d3drm/d3drm.h"
#include "platform/win/com.h"
#include "platform/win/types.h"

struct IDirectDraw;
struct IDirectDrawSurface;
struct IDirect3DRMFrame3;

// ---- DirectDraw bit depths (the render depths a driver reports) -----------
#ifndef DDBD_1
#define DDBD_1 0x00004000
#define DDBD_2 0x00002000
#define DDBD_4 0x00001000
#define DDBD_8 0x00000800
#define DDBD_16 0x00000400
#define DDBD_24 0x00000200
#define DDBD_32 0x00000100
#endif

// ---- the driver list -------------------------------------------------------

using D3DCOLORMODEL = DWORD;
constexpr D3DCOLORMODEL D3DCOLOR_MONO = 1;  // ramp: lighting is a grey intensity
constexpr D3DCOLORMODEL D3DCOLOR_RGB = 2;   // lighting in red, green and blue

// Which fields of a D3DDEVICEDESC are valid.
constexpr DWORD D3DDD_COLORMODEL = 0x00000001;
constexpr DWORD D3DDD_DEVCAPS = 0x00000002;
constexpr DWORD D3DDD_DEVICERENDERBITDEPTH = 0x00000080;
constexpr DWORD D3DDD_DEVICEZBUFFERBITDEPTH = 0x00000100;
constexpr DWORD D3DDD_MAXBUFFERSIZE = 0x00000200;
constexpr DWORD D3DDD_MAXVERTEXCOUNT = 0x00000400;

constexpr DWORD D3DDEVCAPS_FLOATTLVERTEX = 0x00000001;
constexpr DWORD D3DDEVCAPS_SORTINCREASINGZ = 0x00000002;
constexpr DWORD D3DDEVCAPS_TEXTURESYSTEMMEMORY = 0x00000100;
constexpr DWORD D3DDEVCAPS_HWRASTERIZATION = 0x00080000;

struct D3DDEVICEDESC {
    DWORD dwSize;
    DWORD dwFlags;                  // D3DDD_*
    D3DCOLORMODEL dcmColorModel;    // 0 in the hardware description of a software driver
    DWORD dwDevCaps;                // D3DDEVCAPS_*
    DWORD dwDeviceRenderBitDepth;   // DDBD_* of the targets it renders into
    DWORD dwDeviceZBufferBitDepth;  // DDBD_* of the z-buffers it uses
    DWORD dwMaxBufferSize;
    DWORD dwMaxVertexCount;
};
using LPD3DDEVICEDESC = D3DDEVICEDESC*;

// EnumDevices' callback: return D3DENUMRET_OK to go on, D3DENUMRET_CANCEL to
// stop. A software driver reports its abilities in `hel` and a zero colour
// model in `hal`; a hardware driver the other way round.
constexpr HRESULT D3DENUMRET_CANCEL = 0;
constexpr HRESULT D3DENUMRET_OK = 1;
using LPD3DENUMDEVICESCALLBACK = HRESULT (*)(GUID* guid, LPSTR description, LPSTR name,
                                            LPD3DDEVICEDESC hal, LPD3DDEVICEDESC hel, LPVOID context);

// Driver identifiers, as EnumDevices passes them and CreateDevice takes them.
inline constexpr GUID IID_IDirect3DRampDevice = {0xF2086B20, 0x259F, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
inline constexpr GUID IID_IDirect3DRGBDevice = {0xA4665C60, 0x2673, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};

constexpr HRESULT D3D_OK = 0;
constexpr HRESULT D3DERR_INVALID_DEVICE = KL_HR(0x88760081);  // no driver of that identifier
constexpr HRESULT D3DERR_INITFAILED = KL_HR(0x88760082);
constexpr HRESULT D3DERR_ZBUFF_NEEDS_SYSTEMMEMORY = KL_HR(0x8876029A);

struct IDirect3DDevice : IUnknown {
    static constexpr GUID iid = {0x64108800, 0x957D, 0x11D0, {0x89, 0xAB, 0x00, 0xA0, 0xC9, 0x05, 0x41, 0x29}};
    virtual HRESULT GetCaps(LPD3DDEVICEDESC hal, LPD3DDEVICEDESC hel) = 0;
};

struct IDirect3D : IUnknown {
    static constexpr GUID iid = {0x3BBA0080, 0x2421, 0x11CF, {0xA3, 0x1A, 0x00, 0xAA, 0x00, 0xB9, 0x33, 0x56}};
    // Lists the drivers in a fixed order: "Ramp Emulation", then "RGB Emulation".
    virtual HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK callback, LPVOID context) = 0;
    // A device of driver `guid` rendering into `target` (a back buffer or an
    // off-screen 3D surface) and the z-buffer attached to it, if any.
    // Fails with D3DERR_INVALID_DEVICE for an unknown driver and
    // DDERR_INVALIDPIXELFORMAT when the driver cannot render at the target's depth.
    virtual HRESULT CreateDevice(REFCLSID guid, IDirectDrawSurface* target, IDirect3DDevice** out) = 0;
};
using LPDIRECT3D = IDirect3D*;
using LPDIRECT3DDEVICE = IDirect3DDevice*;
inline constexpr IID IID_IDirect3D = IDirect3D::iid;
inline constexpr IID IID_IDirect3DDevice = IDirect3DDevice::iid;

// The Direct3D object of a DirectDraw object (what QueryInterface for
// IID_IDirect3D gives on the original platform). One per DirectDraw object;
// it holds no reference to `dd`, so release it before `dd`.
HRESULT Direct3DCreate(IDirectDraw* dd, IDirect3D** out);

// ---- the retained-mode device ---------------------------------------------

using D3DRMTEXTUREQUALITY = DWORD;
constexpr D3DRMTEXTUREQUALITY D3DRMTEXTURE_NEAREST = 0;
constexpr D3DRMTEXTUREQUALITY D3DRMTEXTURE_LINEAR = 1;
constexpr D3DRMTEXTUREQUALITY D3DRMTEXTURE_MIPNEAREST = 2;  // drawn as NEAREST
constexpr D3DRMTEXTUREQUALITY D3DRMTEXTURE_MIPLINEAR = 3;   // drawn as LINEAR
constexpr D3DRMTEXTUREQUALITY D3DRMTEXTURE_LINEARMIPNEAREST = 4;
constexpr D3DRMTEXTUREQUALITY D3DRMTEXTURE_LINEARMIPLINEAR = 5;

constexpr DWORD D3DRMRENDERMODE_BLENDEDTRANSPARENCY = 0x01;
constexpr DWORD D3DRMRENDERMODE_SORTEDTRANSPARENCY = 0x02;
constexpr DWORD D3DRMRENDERMODE_LIGHTINMODELSPACE = 0x08;
constexpr DWORD D3DRMRENDERMODE_VIEWDEPENDENTSPECULAR = 0x10;
constexpr DWORD D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE = 0x20;

struct IDirect3DRMDevice3 : IUnknown {
    static constexpr GUID iid = {0x549F498B, 0xBFEB, 0x11D1, {0x8E, 0xD8, 0x00, 0xA0, 0xC9, 0x67, 0xA4, 0x82}};
    // Ends a frame: counts it. Presenting is the device layer's business.
    virtual HRESULT Update() = 0;
    virtual HRESULT SetBufferCount(DWORD count) = 0;  // 1 or 2; kept, no effect on drawing
    virtual DWORD GetBufferCount() = 0;
    virtual HRESULT SetDither(BOOL dither) = 0;       // ordered dither into 15/16-bit targets
    virtual BOOL GetDither() = 0;
    virtual HRESULT SetShades(DWORD shades) = 0;      // a power of two, 1 to 256; kept
    virtual DWORD GetShades() = 0;
    // The quality every mesh group is drawn with at most: a group is drawn
    // Gouraud only when both it and the device ask for it (Phong counts as
    // Gouraud), and lit only when both have lighting on. Every fill mode is
    // drawn solid.
    virtual HRESULT SetQuality(D3DRMRENDERQUALITY quality) = 0;
    virtual D3DRMRENDERQUALITY GetQuality() = 0;
    virtual HRESULT SetTextureQuality(D3DRMTEXTUREQUALITY quality) = 0;
    virtual D3DRMTEXTUREQUALITY GetTextureQuality() = 0;
    virtual HRESULT SetRenderMode(DWORD flags) = 0;   // D3DRMRENDERMODE_*
    virtual DWORD GetRenderMode() = 0;
    virtual DWORD GetWidth() = 0;
    virtual DWORD GetHeight() = 0;
    virtual D3DCOLORMODEL GetColorModel() = 0;
    // Triangles handed to the rasteriser since the device was made.
    virtual DWORD GetTrianglesDrawn() = 0;
};
using LPDIRECT3DRMDEVICE3 = IDirect3DRMDevice3*;
inline constexpr IID IID_IDirect3DRMDevice3 = IDirect3DRMDevice3::iid;

// ---- the viewport ----------------------------------------------------------

constexpr DWORD D3DRMCLEAR_TARGET = 0x1;
constexpr DWORD D3DRMCLEAR_ZBUFFER = 0x2;
constexpr DWORD D3DRMCLEAR_DIRTYRECTS = 0x4;
constexpr DWORD D3DRMCLEAR_ALL = D3DRMCLEAR_TARGET | D3DRMCLEAR_ZBUFFER | D3DRMCLEAR_DIRTYRECTS;

using D3DRMPROJECTIONTYPE = DWORD;
constexpr D3DRMPROJECTIONTYPE D3DRMPROJECT_PERSPECTIVE = 0;
constexpr D3DRMPROJECTIONTYPE D3DRMPROJECT_ORTHOGRAPHIC = 1;
constexpr D3DRMPROJECTIONTYPE D3DRMPROJECT_RIGHTHANDPERSPECTIVE = 2;
constexpr D3DRMPROJECTIONTYPE D3DRMPROJECT_RIGHTHANDORTHOGRAPHIC = 3;

// A screen-space point: x, y in pixels and z in 0 (front) to 1 (back), each
// multiplied by w; w is 1 / the camera-space depth.
struct D3DRMVECTOR4D {
    D3DVALUE x, y, z, w;
};
using LPD3DRMVECTOR4D = D3DRMVECTOR4D*;

// Viewport geometry. The camera looks along its frame's +z, x right, y up
// (left-handed). The projection plane at the front distance spans
// [-field, field] in the smaller direction of the viewport with uniform
// scaling on (both directions with it off, stretching the picture); GetPlane
// reports that rectangle. Render draws only inside the viewport rectangle
// and only what lies between the front and back distances.
struct IDirect3DRMViewport2 : IUnknown {
    static constexpr GUID iid = {0x4A1B1BE6, 0xBFED, 0x11D1, {0x8E, 0xD8, 0x00, 0xA0, 0xC9, 0x67, 0xA4, 0x82}};
    // Fills the viewport rectangle of the target with the scene background
    // (of the frame last rendered through this viewport, else of the
    // camera's scene root) and/or the z-buffer with the far value.
    virtual HRESULT Clear(DWORD flags) = 0;
    // Draws `frame` and its descendants as one pass (see d3drm.h for the
    // scene semantics); lights come from frame's whole scene.
    virtual HRESULT Render(IDirect3DRMFrame3* frame) = 0;
    virtual HRESULT SetFront(D3DVALUE front) = 0;  // > 0 and < back, else D3DRMERR_BADVALUE
    virtual HRESULT SetBack(D3DVALUE back) = 0;
    virtual HRESULT SetField(D3DVALUE field) = 0;  // > 0
    virtual HRESULT SetUniformScaling(BOOL uniform) = 0;
    virtual HRESULT SetCamera(IDirect3DRMFrame3* camera) = 0;
    virtual HRESULT GetCamera(IDirect3DRMFrame3** camera) = 0;
    // Kept and reported; every projection is drawn as D3DRMPROJECT_PERSPECTIVE.
    virtual HRESULT SetProjection(D3DRMPROJECTIONTYPE type) = 0;
    virtual D3DRMPROJECTIONTYPE GetProjection() = 0;
    // Replaces the field: the plane is drawn centred, with the half-width
    // and half-height of the rectangle given.
    virtual HRESULT SetPlane(D3DVALUE left, D3DVALUE right, D3DVALUE bottom, D3DVALUE top) = 0;
    virtual HRESULT GetPlane(D3DVALUE* left, D3DVALUE* right, D3DVALUE* bottom, D3DVALUE* top) = 0;
    // The rectangle must lie inside the device; a failure keeps the old one.
    virtual HRESULT Configure(LONG x, LONG y, DWORD width, DWORD height) = 0;
    virtual HRESULT ForceUpdate(DWORD x1, DWORD y1, DWORD x2, DWORD y2) = 0;
    virtual D3DVALUE GetFront() = 0;
    virtual D3DVALUE GetBack() = 0;
    virtual D3DVALUE GetField() = 0;
    virtual BOOL GetUniformScaling() = 0;
    virtual LONG GetX() = 0;
    virtual LONG GetY() = 0;
    virtual DWORD GetWidth() = 0;
    virtual DWORD GetHeight() = 0;
    virtual HRESULT GetDevice(IDirect3DRMDevice3** device) = 0;
    // World point to screen (homogeneous, see D3DRMVECTOR4D) and back.
    virtual HRESULT Transform(LPD3DRMVECTOR4D out, D3DVECTOR* world) = 0;
    virtual HRESULT InverseTransform(D3DVECTOR* world, LPD3DRMVECTOR4D in) = 0;
};
using LPDIRECT3DRMVIEWPORT2 = IDirect3DRMViewport2*;
inline constexpr IID IID_IDirect3DRMViewport2 = IDirect3DRMViewport2::iid;
