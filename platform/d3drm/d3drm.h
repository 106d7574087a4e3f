// Retained mode: the scene graph the programs build their 3D world from.
//
// Frames form a tree; each frame has a transform relative to its parent and
// carries visuals (meshes, mesh builders, textures shown as decals) and
// lights. Mesh builders collect faces and turn into meshes, whose vertices
// can be read and written in groups. A frame hierarchy is drawn through a
// viewport (d3drm_render.h, included at the end) and can be ray-picked.
//
//     IDirect3DRM* rm;   Direct3DRMCreate(&rm);
//     IDirect3DRM3* rm3; rm->QueryInterface(IID_IDirect3DRM3, (void**)&rm3);
//     IDirect3DRMFrame3* scene; rm3->CreateFrame(nullptr, &scene);
//     IDirect3DRMMeshBuilder3* mb; rm3->CreateMeshBuilder(&mb);
//     mb->AddFaces(4, verts, 0, nullptr, faceData, nullptr);
//     IDirect3DRMMesh* mesh; mb->CreateMesh(&mesh);
//     scene->AddVisual(mesh);
//
// Space and conventions. The scene space is left-handed with y up. Vectors
// are rows: a point p goes to p * M, the fourth row of a D3DRMMATRIX4D is the
// translation. A frame's orientation is its z axis ("direction") and y axis
// ("up"). A positive rotation about an axis turns y toward x for the y axis
// and z toward -y for the x axis (clockwise looking along the axis). Every
// call that takes a reference frame accepts null for the scene root of the
// frame it is called on (world coordinates).
//
// Ownership. Every object starts with one reference owned by its creator.
// A frame holds one reference to each child, each visual and each light; a
// child does not hold its parent (GetParent hands out a new reference), so
// releasing a scene root that nobody else holds frees the whole tree. A
// frame created with a parent is held by that parent: the creator still owns
// the reference it was given and must release it. Meshes hold their groups'
// materials and textures; mesh builders hold their faces' materials and
// textures; a face object holds its mesh builder. Pick arrays and frame
// arrays hold what they list. Nothing holds the IDirect3DRM3 object except
// its creator, and objects stay valid after it is released.
//
// Application data (SetAppData/GetAppData) is pointer-sized here so that a
// program can keep a pointer in it; names are copied and come back as set.
//
// Ray picks. RayPick searches the frame and its descendants for meshes and
// mesh builders hit by a ray (given in the reference frame's coordinates);
// frames without D3DRMFRAME_PICKENABLE are skipped with their subtrees;
// boxes are ignored; textures shown as decals are never hit. The result has
// one entry per visual instance hit (its nearest face), nearest first; with
// D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES only the nearest entry. Each entry
// gives the visual, the frames from the picked frame down to the one holding
// the visual, and the hit in the reference frame's coordinates: position,
// and the surface normal (interpolated from the vertex normals with
// D3DRMRAYPICK_INTERPOLATENORMAL, the face's own normal otherwise), never
// turned toward the ray: a face is hit from either side.
// D3DRMRAYPICK_ONLYBOUNDINGBOXES is accepted and picks faces all the same.
// Each mesh keeps a bounding-volume hierarchy, made at its first pick and
// again after its vertex positions change; the picking frame keeps one over
// its meshes, made again after a frame above geometry moves or the tree,
// its visuals or traversal options change. Picks cost microseconds; the
// first pick after such a change pays for the rebuild.
//
// Rendering semantics (what a viewport's Render does with the tree): lights
// are gathered from the whole scene of the frame rendered; fog and
// background come from the frame rendered; a frame whose enabled box is all
// zero is skipped when reached through its parent but drawn when it is the
// root of the pass; a frame without D3DRMFRAME_RENDERENABLE is skipped with
// its subtree; a texture added as a visual draws as a camera-facing decal
// anchored at its origin texel, scaled with depth.
#pragma once

#include <cstddef>

#include "platform/win/com.h"
#include "platform/win/types.h"

// ---- basic types ------------------------------------------------------------

using D3DVALUE = float;
using LPD3DVALUE = D3DVALUE*;
// 0xAARRGGBB.
using D3DCOLOR = DWORD;
using LPD3DCOLOR = D3DCOLOR*;

struct D3DVECTOR {
    D3DVALUE x, y, z;
};
using LPD3DVECTOR = D3DVECTOR*;

using D3DRMMATRIX4D = D3DVALUE[4][4];

struct D3DRMBOX {
    D3DVECTOR min, max;
};
using LPD3DRMBOX = D3DRMBOX*;

// The vertex record of a mesh group: 36 bytes.
struct D3DRMVERTEX {
    D3DVECTOR position;
    D3DVECTOR normal;
    D3DVALUE tu, tv;
    D3DCOLOR color;
};
using LPD3DRMVERTEX = D3DRMVERTEX*;
static_assert(sizeof(D3DRMVERTEX) == 36, "the vertex record is 36 bytes");

struct D3DRMRAY {
    D3DVECTOR dvDir;
    D3DVECTOR dvPos;
};
using LPD3DRMRAY = D3DRMRAY*;

struct D3DRMPICKDESC {
    ULONG ulFaceIdx;
    LONG lGroupIdx;
    D3DVECTOR vPosition;
};
using LPD3DRMPICKDESC = D3DRMPICKDESC*;

struct D3DRMPICKDESC2 {
    ULONG ulFaceIdx;        // triangle of the group
    LONG lGroupIdx;         // group (of the mesh a builder is drawn as, for a builder)
    D3DVECTOR dvPosition;   // in the reference frame's coordinates
    D3DVALUE tu, tv;        // with D3DRMRAYPICK_INTERPOLATEUV
    D3DVECTOR dvNormal;     // unit length, reference frame's coordinates
    D3DCOLOR dcColor;       // the face's colour
};
using LPD3DRMPICKDESC2 = D3DRMPICKDESC2*;

using D3DRMGROUPINDEX = LONG;
// For the SetGroup... calls of a mesh: every group.
constexpr D3DRMGROUPINDEX D3DRMGROUP_ALLGROUPS = -1;

// ---- result codes -------------------------------------------------------------

constexpr HRESULT D3DRM_OK = 0;
#define KL_D3DRMERR(n) KL_HR(0x88760000u + (n))
constexpr HRESULT D3DRMERR_BADOBJECT = KL_D3DRMERR(781);
constexpr HRESULT D3DRMERR_BADTYPE = KL_D3DRMERR(782);
constexpr HRESULT D3DRMERR_BADALLOC = KL_D3DRMERR(783);
constexpr HRESULT D3DRMERR_FACEUSED = KL_D3DRMERR(784);
constexpr HRESULT D3DRMERR_NOTFOUND = KL_D3DRMERR(785);
constexpr HRESULT D3DRMERR_NOTDONEYET = KL_D3DRMERR(786);
constexpr HRESULT D3DRMERR_FILENOTFOUND = KL_D3DRMERR(787);
constexpr HRESULT D3DRMERR_BADFILE = KL_D3DRMERR(788);
constexpr HRESULT D3DRMERR_BADDEVICE = KL_D3DRMERR(789);
constexpr HRESULT D3DRMERR_BADVALUE = KL_D3DRMERR(790);
constexpr HRESULT D3DRMERR_BADMAJORVERSION = KL_D3DRMERR(791);
constexpr HRESULT D3DRMERR_BADMINORVERSION = KL_D3DRMERR(792);
constexpr HRESULT D3DRMERR_UNABLETOEXECUTE = KL_D3DRMERR(793);
constexpr HRESULT D3DRMERR_LIBRARYNOTFOUND = KL_D3DRMERR(794);
constexpr HRESULT D3DRMERR_INVALIDLIBRARY = KL_D3DRMERR(795);
constexpr HRESULT D3DRMERR_PENDING = KL_D3DRMERR(796);
constexpr HRESULT D3DRMERR_NOTENOUGHDATA = KL_D3DRMERR(797);
constexpr HRESULT D3DRMERR_REQUESTTOOLARGE = KL_D3DRMERR(798);
constexpr HRESULT D3DRMERR_REQUESTTOOSMALL = KL_D3DRMERR(799);
constexpr HRESULT D3DRMERR_CONNECTIONLOST = KL_D3DRMERR(800);
constexpr HRESULT D3DRMERR_LOADABORTED = KL_D3DRMERR(801);
constexpr HRESULT D3DRMERR_NOINTERNET = KL_D3DRMERR(802);
constexpr HRESULT D3DRMERR_BADCACHEFILE = KL_D3DRMERR(803);
constexpr HRESULT D3DRMERR_BOXNOTSET = KL_D3DRMERR(804);
constexpr HRESULT D3DRMERR_BADPMDATA = KL_D3DRMERR(805);
constexpr HRESULT D3DRMERR_CLIENTNOTREGISTERED = KL_D3DRMERR(806);
constexpr HRESULT D3DRMERR_NOTCREATEDFROMDDS = KL_D3DRMERR(807);
constexpr HRESULT D3DRMERR_NOSUCHKEY = KL_D3DRMERR(808);
constexpr HRESULT D3DRMERR_INCOMPATABLEKEY = KL_D3DRMERR(809);
constexpr HRESULT D3DRMERR_ELEMENTINUSE = KL_D3DRMERR(810);
constexpr HRESULT D3DRMERR_TEXTUREFORMATNOTFOUND = KL_D3DRMERR(811);
constexpr HRESULT D3DRMERR_NOTAGGREGATED = KL_D3DRMERR(812);

// ---- modes, flags and qualities -----------------------------------------------

// Render quality: shade mode | lighting | fill.
using D3DRMRENDERQUALITY = DWORD;
constexpr DWORD D3DRMSHADE_FLAT = 0x00;
constexpr DWORD D3DRMSHADE_GOURAUD = 0x01;
constexpr DWORD D3DRMSHADE_PHONG = 0x02;
constexpr DWORD D3DRMSHADE_MASK = 0x07;
constexpr DWORD D3DRMLIGHT_OFF = 0x00;
constexpr DWORD D3DRMLIGHT_ON = 0x08;
constexpr DWORD D3DRMLIGHT_MASK = 0x38;
constexpr DWORD D3DRMFILL_POINTS = 0x00;
constexpr DWORD D3DRMFILL_WIREFRAME = 0x40;
constexpr DWORD D3DRMFILL_SOLID = 0x80;
constexpr DWORD D3DRMFILL_MASK = 0x1C0;
constexpr D3DRMRENDERQUALITY D3DRMRENDER_WIREFRAME = D3DRMSHADE_FLAT | D3DRMLIGHT_OFF | D3DRMFILL_WIREFRAME;
constexpr D3DRMRENDERQUALITY D3DRMRENDER_UNLITFLAT = D3DRMSHADE_FLAT | D3DRMLIGHT_OFF | D3DRMFILL_SOLID;
constexpr D3DRMRENDERQUALITY D3DRMRENDER_FLAT = D3DRMSHADE_FLAT | D3DRMLIGHT_ON | D3DRMFILL_SOLID;      // 0x88
constexpr D3DRMRENDERQUALITY D3DRMRENDER_GOURAUD = D3DRMSHADE_GOURAUD | D3DRMLIGHT_ON | D3DRMFILL_SOLID;  // 0x89
constexpr D3DRMRENDERQUALITY D3DRMRENDER_PHONG = D3DRMSHADE_PHONG | D3DRMLIGHT_ON | D3DRMFILL_SOLID;

using D3DRMCOMBINETYPE = DWORD;
constexpr D3DRMCOMBINETYPE D3DRMCOMBINE_REPLACE = 0;
constexpr D3DRMCOMBINETYPE D3DRMCOMBINE_BEFORE = 1;  // the new transform applies first
constexpr D3DRMCOMBINETYPE D3DRMCOMBINE_AFTER = 2;   // the new transform applies last

using D3DRMSORTMODE = DWORD;
constexpr D3DRMSORTMODE D3DRMSORT_FROMPARENT = 0;
constexpr D3DRMSORTMODE D3DRMSORT_NONE = 1;
constexpr D3DRMSORTMODE D3DRMSORT_FRONTTOBACK = 2;
constexpr D3DRMSORTMODE D3DRMSORT_BACKTOFRONT = 3;

using D3DRMMATERIALMODE = DWORD;
constexpr D3DRMMATERIALMODE D3DRMMATERIAL_FROMMESH = 0;
constexpr D3DRMMATERIALMODE D3DRMMATERIAL_FROMPARENT = 1;
constexpr D3DRMMATERIALMODE D3DRMMATERIAL_FROMFRAME = 2;

using D3DRMZBUFFERMODE = DWORD;
constexpr D3DRMZBUFFERMODE D3DRMZBUFFER_FROMPARENT = 0;
constexpr D3DRMZBUFFERMODE D3DRMZBUFFER_ENABLE = 1;
constexpr D3DRMZBUFFERMODE D3DRMZBUFFER_DISABLE = 2;

using D3DRMFOGMODE = DWORD;
constexpr D3DRMFOGMODE D3DRMFOG_LINEAR = 0;
constexpr D3DRMFOGMODE D3DRMFOG_EXPONENTIAL = 1;
constexpr D3DRMFOGMODE D3DRMFOG_EXPONENTIALSQUARED = 2;

// Frame traversal options; a new frame has both.
constexpr DWORD D3DRMFRAME_RENDERENABLE = 0x00000001;
constexpr DWORD D3DRMFRAME_PICKENABLE = 0x00000002;

constexpr DWORD D3DRMRAYPICK_ONLYBOUNDINGBOXES = 0x01;
constexpr DWORD D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES = 0x02;
constexpr DWORD D3DRMRAYPICK_INTERPOLATEUV = 0x04;
constexpr DWORD D3DRMRAYPICK_INTERPOLATECOLOR = 0x08;
constexpr DWORD D3DRMRAYPICK_INTERPOLATENORMAL = 0x10;

constexpr DWORD D3DRMGENERATENORMALS_PRECOMPACT = 0x01;
constexpr DWORD D3DRMGENERATENORMALS_USECREASEANGLE = 0x02;

// Texture cache options (kept; the software device keeps every texture).
constexpr DWORD D3DRMTEXTURE_FORCERESIDENT = 0x01;
constexpr DWORD D3DRMTEXTURE_STATIC = 0x02;
constexpr DWORD D3DRMTEXTURE_DOWNSAMPLEPOINT = 0x04;
constexpr DWORD D3DRMTEXTURE_DOWNSAMPLEBILINEAR = 0x08;
constexpr DWORD D3DRMTEXTURE_DOWNSAMPLEREDUCEDEPTH = 0x10;
constexpr DWORD D3DRMTEXTURE_DOWNSAMPLENONE = 0x20;
constexpr DWORD D3DRMTEXTURE_CHANGEDPIXELS = 0x40;
constexpr DWORD D3DRMTEXTURE_CHANGEDPALETTE = 0x80;
constexpr DWORD D3DRMTEXTURE_INVALIDATEONLY = 0x100;

using D3DRMLIGHTTYPE = DWORD;
constexpr D3DRMLIGHTTYPE D3DRMLIGHT_AMBIENT = 0;
constexpr D3DRMLIGHTTYPE D3DRMLIGHT_POINT = 1;
constexpr D3DRMLIGHTTYPE D3DRMLIGHT_SPOT = 2;
constexpr D3DRMLIGHTTYPE D3DRMLIGHT_DIRECTIONAL = 3;
constexpr D3DRMLIGHTTYPE D3DRMLIGHT_PARALLELPOINT = 4;

// ---- colours and vectors ------------------------------------------------------

// Components are clamped to 0..1 and scaled to 0..255; alpha is full.
D3DCOLOR D3DRMCreateColorRGB(D3DVALUE red, D3DVALUE green, D3DVALUE blue);
D3DCOLOR D3DRMCreateColorRGBA(D3DVALUE red, D3DVALUE green, D3DVALUE blue, D3DVALUE alpha);
D3DVALUE D3DRMColorGetRed(D3DCOLOR color);
D3DVALUE D3DRMColorGetGreen(D3DCOLOR color);
D3DVALUE D3DRMColorGetBlue(D3DCOLOR color);
D3DVALUE D3DRMColorGetAlpha(D3DCOLOR color);

// Each returns its first argument; arguments may alias.
LPD3DVECTOR D3DRMVectorAdd(LPD3DVECTOR d, LPD3DVECTOR s1, LPD3DVECTOR s2);
LPD3DVECTOR D3DRMVectorSubtract(LPD3DVECTOR d, LPD3DVECTOR s1, LPD3DVECTOR s2);
LPD3DVECTOR D3DRMVectorScale(LPD3DVECTOR d, LPD3DVECTOR s, D3DVALUE factor);
LPD3DVECTOR D3DRMVectorCrossProduct(LPD3DVECTOR d, LPD3DVECTOR s1, LPD3DVECTOR s2);
// Scales to unit length; a zero vector becomes (1, 0, 0).
LPD3DVECTOR D3DRMVectorNormalize(LPD3DVECTOR v);
// r = v turned by theta about axis (normalised first), the rotation sense of
// frames; r is normalised. Null when axis is zero.
LPD3DVECTOR D3DRMVectorRotate(LPD3DVECTOR r, LPD3DVECTOR v, LPD3DVECTOR axis, D3DVALUE theta);
D3DVALUE D3DRMVectorModulus(LPD3DVECTOR v);
D3DVALUE D3DRMVectorDotProduct(LPD3DVECTOR s1, LPD3DVECTOR s2);

// ---- interfaces -------------------------------------------------------------

struct IDirect3DRMFrame3;
struct IDirect3DRMMeshBuilder3;
struct IDirect3DRMMesh;
struct IDirect3DRMFace2;
struct IDirect3DRMTexture3;
struct IDirect3DRMLight;
struct IDirect3DRMMaterial2;
struct IDirect3DRMFrameArray;
struct IDirect3DRMFaceArray;
struct IDirect3DRMLightArray;
struct IDirect3DRMPicked2Array;
struct IDirect3DRMDevice3;
struct IDirect3DRMViewport2;
struct IDirect3D;
struct IDirect3DDevice;
struct IDirectDrawSurface;

using LPDIRECT3DRMFRAME3 = IDirect3DRMFrame3*;
using LPDIRECT3DRMMESHBUILDER3 = IDirect3DRMMeshBuilder3*;
using LPDIRECT3DRMMESH = IDirect3DRMMesh*;
using LPDIRECT3DRMFACE2 = IDirect3DRMFace2*;
using LPDIRECT3DRMTEXTURE3 = IDirect3DRMTexture3*;
using LPDIRECT3DRMLIGHT = IDirect3DRMLight*;
using LPDIRECT3DRMMATERIAL2 = IDirect3DRMMaterial2*;
using LPDIRECT3DRMFRAMEARRAY = IDirect3DRMFrameArray*;
using LPDIRECT3DRMFACEARRAY = IDirect3DRMFaceArray*;
using LPDIRECT3DRMLIGHTARRAY = IDirect3DRMLightArray*;
using LPDIRECT3DRMPICKED2ARRAY = IDirect3DRMPicked2Array*;

// What every retained-mode object answers.
struct IDirect3DRMObject : IUnknown {
    static constexpr GUID iid = {0xEB16CB00, 0xD271, 0x11CE, {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
    virtual HRESULT SetAppData(DWORD_PTR data) = 0;
    virtual DWORD_PTR GetAppData() = 0;
    // The name is copied; null clears it.
    virtual HRESULT SetName(LPCSTR name) = 0;
    // *size is the buffer's size in bytes, the NUL included. With a null
    // buffer it receives the size needed; a buffer too small for the name
    // fails with D3DRMERR_BADVALUE and leaves the buffer untouched.
    virtual HRESULT GetName(LPDWORD size, LPSTR name) = 0;
    virtual HRESULT GetClassName(LPDWORD size, LPSTR name) = 0;
};

// Anything a frame can carry as a visual.
struct IDirect3DRMVisual : IDirect3DRMObject {
    static constexpr GUID iid = {0xEB16CB04, 0xD271, 0x11CE, {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
};
using LPDIRECT3DRMVISUAL = IDirect3DRMVisual*;

struct IDirect3DRMMaterial2 : IDirect3DRMObject {
    static constexpr GUID iid = {0xFF6B7F75, 0xA40E, 0x11D1, {0x91, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0x8E, 0x66}};
    virtual HRESULT SetPower(D3DVALUE power) = 0;
    virtual HRESULT SetSpecular(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual HRESULT SetEmissive(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual HRESULT SetAmbient(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual D3DVALUE GetPower() = 0;
    virtual HRESULT GetSpecular(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) = 0;
    virtual HRESULT GetEmissive(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) = 0;
    virtual HRESULT GetAmbient(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) = 0;
};

struct IDirect3DRMLight : IDirect3DRMObject {
    static constexpr GUID iid = {0xEB16CB03, 0xD271, 0x11CE, {0xAC, 0x48, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
    virtual HRESULT SetType(D3DRMLIGHTTYPE type) = 0;
    virtual HRESULT SetColor(D3DCOLOR color) = 0;
    virtual HRESULT SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual D3DCOLOR GetColor() = 0;
    virtual D3DRMLIGHTTYPE GetType() = 0;
};

// A picture: a mesh texture, or a decal when added to a frame as a visual.
// Transparency (SetDecalTransparency) makes texels of exactly the
// transparent colour invisible wherever the texture is drawn.
struct IDirect3DRMTexture3 : IDirect3DRMVisual {
    static constexpr GUID iid = {0xFF6B7F73, 0xA40E, 0x11D1, {0x91, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0x8E, 0x66}};
    // Decal size in scene units when decal scale is on (the default), else
    // in pixels.
    virtual HRESULT SetDecalSize(D3DVALUE width, D3DVALUE height) = 0;
    // The texel drawn at the carrying frame's position; it may lie outside
    // the picture (the anchor is then beyond its edge).
    virtual HRESULT SetDecalOrigin(LONG x, LONG y) = 0;
    virtual HRESULT SetDecalScale(DWORD scale) = 0;
    virtual HRESULT SetDecalTransparency(BOOL transparent) = 0;
    virtual HRESULT SetDecalTransparentColor(D3DCOLOR color) = 0;
    virtual HRESULT GetDecalSize(LPD3DVALUE width, LPD3DVALUE height) = 0;
    virtual HRESULT GetDecalOrigin(LPLONG x, LPLONG y) = 0;
    virtual DWORD GetDecalScale() = 0;
    virtual BOOL GetDecalTransparency() = 0;
    virtual D3DCOLOR GetDecalTransparentColor() = 0;
    // Colours the texture may use on palettised devices, and shades of each.
    virtual HRESULT SetColors(DWORD colors) = 0;
    virtual HRESULT SetShades(DWORD shades) = 0;
    virtual DWORD GetColors() = 0;
    virtual DWORD GetShades() = 0;
    virtual HRESULT SetCacheOptions(LONG importance, DWORD flags) = 0;
    virtual HRESULT GetCacheOptions(LPLONG importance, LPDWORD flags) = 0;
    // Size of the picture in texels.
    virtual HRESULT GetSize(LPDWORD width, LPDWORD height) = 0;
    // The pixels changed (D3DRMTEXTURE_CHANGEDPIXELS); draws see it.
    virtual HRESULT Changed(DWORD flags, DWORD rects, LPRECT rectangles) = 0;
};

// One face of a mesh builder. It stays bound to its builder: after the
// builder is emptied its calls fail with D3DRMERR_BADOBJECT.
struct IDirect3DRMFace2 : IDirect3DRMObject {
    static constexpr GUID iid = {0x4516EC81, 0x8F20, 0x11D0, {0x9B, 0x6D, 0x00, 0x00, 0xC0, 0x78, 0x1B, 0xC3}};
    virtual HRESULT SetColor(D3DCOLOR color) = 0;
    virtual HRESULT SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual HRESULT SetTexture(IDirect3DRMTexture3* texture) = 0;  // null: none
    virtual HRESULT SetMaterial(IDirect3DRMMaterial2* material) = 0;  // null: none
    // Sets the coordinates of the builder vertex at position `vertex` of this face.
    virtual HRESULT SetTextureCoordinates(DWORD vertex, D3DVALUE u, D3DVALUE v) = 0;
    virtual HRESULT GetTextureCoordinates(DWORD vertex, LPD3DVALUE u, LPD3DVALUE v) = 0;
    virtual D3DCOLOR GetColor() = 0;
    virtual HRESULT GetTexture(IDirect3DRMTexture3** texture) = 0;
    virtual HRESULT GetMaterial(IDirect3DRMMaterial2** material) = 0;
    virtual int GetVertexCount() = 0;
    // Builder indices of the face's vertex and normal at position `vertex`
    // (-1 when out of range or when the face has no normal there).
    virtual int GetVertexIndex(DWORD vertex) = 0;
    virtual int GetNormalIndex(DWORD vertex) = 0;
    virtual HRESULT GetVertex(DWORD vertex, LPD3DVECTOR position, LPD3DVECTOR normal) = 0;
    // The plane normal of the face (from its first three vertices).
    virtual HRESULT GetNormal(LPD3DVECTOR normal) = 0;
};

struct IDirect3DRMFaceArray : IUnknown {
    static constexpr GUID iid = {0x2BC49367, 0x8327, 0x11CF, {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
    virtual DWORD GetSize() = 0;
    virtual HRESULT GetElement(DWORD index, IDirect3DRMFace2** face) = 0;
};

// A mesh: groups of vertices and faces, each group with one colour,
// material, texture and quality. Groups are numbered from 0.
struct IDirect3DRMMesh : IDirect3DRMVisual {
    static constexpr GUID iid = {0xA3A80D01, 0x6E12, 0x11CF, {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
    virtual HRESULT Scale(D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) = 0;
    virtual HRESULT Translate(D3DVALUE tx, D3DVALUE ty, D3DVALUE tz) = 0;
    // D3DRMERR_BOXNOTSET for a mesh without vertices.
    virtual HRESULT GetBox(LPD3DRMBOX box) = 0;
    // A new group of vCount vertices (all zero, white) and fCount faces of
    // vPerFace vertices each (0: each face starts with its own count) given
    // as vertex indices in `data`.
    virtual HRESULT AddGroup(unsigned vCount, unsigned fCount, unsigned vPerFace, unsigned* data,
                             D3DRMGROUPINDEX* id) = 0;
    virtual HRESULT SetVertices(D3DRMGROUPINDEX id, unsigned index, unsigned count, D3DRMVERTEX* values) = 0;
    virtual HRESULT GetVertices(D3DRMGROUPINDEX id, DWORD index, DWORD count, D3DRMVERTEX* values) = 0;
    virtual HRESULT SetGroupColor(D3DRMGROUPINDEX id, D3DCOLOR color) = 0;
    virtual HRESULT SetGroupColorRGB(D3DRMGROUPINDEX id, D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual HRESULT SetGroupQuality(D3DRMGROUPINDEX id, D3DRMRENDERQUALITY quality) = 0;
    virtual HRESULT SetGroupMaterial(D3DRMGROUPINDEX id, IDirect3DRMMaterial2* material) = 0;
    virtual HRESULT SetGroupTexture(D3DRMGROUPINDEX id, IDirect3DRMTexture3* texture) = 0;
    virtual unsigned GetGroupCount() = 0;
    // Any out-pointer may be null. faceData receives vPerFace indices per
    // face (all faces are triangles: vPerFace is 3); *faceDataSize is its
    // capacity in unsigned ints on entry and the size used on return.
    virtual HRESULT GetGroup(D3DRMGROUPINDEX id, unsigned* vCount, unsigned* fCount, unsigned* vPerFace,
                             DWORD* faceDataSize, unsigned* faceData) = 0;
    virtual D3DCOLOR GetGroupColor(D3DRMGROUPINDEX id) = 0;
    // 0 for a group that does not exist.
    virtual D3DRMRENDERQUALITY GetGroupQuality(D3DRMGROUPINDEX id) = 0;
    virtual HRESULT GetGroupMaterial(D3DRMGROUPINDEX id, IDirect3DRMMaterial2** material) = 0;
    virtual HRESULT GetGroupTexture(D3DRMGROUPINDEX id, IDirect3DRMTexture3** texture) = 0;
};

// Collects vertices, normals and faces; CreateMesh turns them into a mesh
// whose groups gather the faces of one colour, material and texture, in the
// order their first faces were added (group 0 holds the first face).
struct IDirect3DRMMeshBuilder3 : IDirect3DRMVisual {
    static constexpr GUID iid = {0xFF6B7F71, 0xA40E, 0x11D1, {0x91, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0x8E, 0x66}};
    virtual HRESULT Scale(D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) = 0;
    virtual HRESULT Translate(D3DVALUE tx, D3DVALUE ty, D3DVALUE tz) = 0;
    virtual HRESULT GetBox(LPD3DRMBOX box) = 0;
    // Normals shared by faces meeting at a vertex; with
    // D3DRMGENERATENORMALS_USECREASEANGLE faces whose planes meet at the
    // crease angle or more (within 1e-4 radians) keep their own normals.
    virtual HRESULT GenerateNormals(D3DVALUE crease, DWORD flags) = 0;
    // Appends the mesh's groups as faces with their colours, materials and textures.
    virtual HRESULT AddMesh(IDirect3DRMMesh* mesh) = 0;
    virtual HRESULT AddMeshBuilder(IDirect3DRMMeshBuilder3* builder, DWORD flags) = 0;
    // Appends vertices, normals and faces. `data` is a list of faces, each a
    // vertex count n >= 3 followed by n vertex indices (no normals given) or
    // n pairs of vertex index and normal index (normals given), the list
    // ending in a count of 0; indices refer to the arrays passed. An index
    // out of range or a count of 1 or 2 fails with D3DRMERR_BADVALUE and
    // adds nothing. New faces take the builder's colour, material and texture.
    virtual HRESULT AddFaces(DWORD vCount, LPD3DVECTOR vertices, DWORD nCount, LPD3DVECTOR normals,
                             LPDWORD data, LPDIRECT3DRMFACEARRAY* faces) = 0;
    virtual HRESULT ReserveSpace(DWORD vertexCount, DWORD normalCount, DWORD faceCount) = 0;
    // These four apply to every face now in the builder and to faces added later.
    virtual HRESULT SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual HRESULT SetColor(D3DCOLOR color) = 0;
    virtual HRESULT SetTexture(IDirect3DRMTexture3* texture) = 0;
    virtual HRESULT SetMaterial(IDirect3DRMMaterial2* material) = 0;
    virtual HRESULT SetQuality(D3DRMRENDERQUALITY quality) = 0;
    virtual HRESULT SetPerspective(BOOL perspective) = 0;
    virtual HRESULT SetVertex(DWORD index, D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0;
    virtual HRESULT SetNormal(DWORD index, D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0;
    virtual HRESULT SetTextureCoordinates(DWORD index, D3DVALUE u, D3DVALUE v) = 0;
    virtual HRESULT GetTextureCoordinates(DWORD index, LPD3DVALUE u, LPD3DVALUE v) = 0;
    virtual HRESULT GetFaces(LPDIRECT3DRMFACEARRAY* faces) = 0;
    virtual HRESULT GetFace(DWORD index, LPDIRECT3DRMFACE2* face) = 0;
    virtual HRESULT GetVertex(DWORD index, LPD3DVECTOR position) = 0;
    virtual HRESULT GetNormal(DWORD index, LPD3DVECTOR normal) = 0;
    // The index of the new vertex or normal.
    virtual int AddVertex(D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0;
    virtual int AddNormal(D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0;
    virtual D3DRMRENDERQUALITY GetQuality() = 0;
    virtual BOOL GetPerspective() = 0;
    virtual int GetFaceCount() = 0;
    virtual int GetVertexCount() = 0;
    virtual int GetNormalCount() = 0;
    // Faces with a vertex that is not finite are left out of the mesh.
    virtual HRESULT CreateMesh(LPDIRECT3DRMMESH* mesh) = 0;
    // Drops every vertex, normal and face; the builder's colour, material,
    // texture and quality stay.
    virtual HRESULT Empty(DWORD flags) = 0;
};

struct IDirect3DRMFrameArray : IUnknown {
    static constexpr GUID iid = {0x2BC49366, 0x8327, 0x11CF, {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
    virtual DWORD GetSize() = 0;
    virtual HRESULT GetElement(DWORD index, IDirect3DRMFrame3** frame) = 0;
};

struct IDirect3DRMLightArray : IUnknown {
    static constexpr GUID iid = {0x2BC4936B, 0x8327, 0x11CF, {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
    virtual DWORD GetSize() = 0;
    virtual HRESULT GetElement(DWORD index, IDirect3DRMLight** light) = 0;
};

struct IDirect3DRMPicked2Array : IUnknown {
    static constexpr GUID iid = {0x4516EC7B, 0x8F20, 0x11D0, {0x9B, 0x6D, 0x00, 0x00, 0xC0, 0x78, 0x1B, 0xC3}};
    virtual DWORD GetSize() = 0;
    // Any out-pointer may be null; the visual and frame array are new references.
    virtual HRESULT GetPick(DWORD index, IDirect3DRMVisual** visual, IDirect3DRMFrameArray** frames,
                            LPD3DRMPICKDESC2 desc) = 0;
};

struct IDirect3DRMFrame3 : IDirect3DRMVisual {
    static constexpr GUID iid = {0xFF6B7F70, 0xA40E, 0x11D1, {0x91, 0xF9, 0x00, 0x00, 0xF8, 0x75, 0x8E, 0x66}};

    // Hierarchy. AddChild moves a frame from its old parent, keeping its
    // local transform; a frame cannot become its own descendant.
    virtual HRESULT AddChild(IDirect3DRMFrame3* child) = 0;
    virtual HRESULT DeleteChild(IDirect3DRMFrame3* child) = 0;
    virtual HRESULT GetChildren(LPDIRECT3DRMFRAMEARRAY* children) = 0;  // insertion order
    // D3DRMERR_NOTFOUND (and null) for a root.
    virtual HRESULT GetParent(IDirect3DRMFrame3** parent) = 0;
    virtual HRESULT GetScene(IDirect3DRMFrame3** root) = 0;

    // Visuals: a mesh, a mesh builder or a texture (a decal). Adding one
    // already there adds nothing.
    virtual HRESULT AddVisual(IUnknown* visual) = 0;
    virtual HRESULT DeleteVisual(IUnknown* visual) = 0;
    // With a null array *count receives the number of visuals; otherwise up
    // to *count new references are written and *count is set to that number.
    virtual HRESULT GetVisuals(LPDWORD count, IUnknown** visuals) = 0;
    virtual HRESULT AddLight(IDirect3DRMLight* light) = 0;
    virtual HRESULT DeleteLight(IDirect3DRMLight* light) = 0;
    virtual HRESULT GetLights(LPDIRECT3DRMLIGHTARRAY* lights) = 0;

    // Transform relative to the parent.
    virtual HRESULT AddTransform(D3DRMCOMBINETYPE type, D3DRMMATRIX4D matrix) = 0;
    virtual HRESULT AddTranslation(D3DRMCOMBINETYPE type, D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0;
    virtual HRESULT AddScale(D3DRMCOMBINETYPE type, D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) = 0;
    virtual HRESULT AddRotation(D3DRMCOMBINETYPE type, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) = 0;
    // The matrix taking this frame's coordinates to the reference's.
    virtual HRESULT GetTransform(IDirect3DRMFrame3* reference, D3DRMMATRIX4D matrix) = 0;

    // Position and orientation relative to a reference frame.
    virtual HRESULT SetPosition(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) = 0;
    virtual HRESULT GetPosition(IDirect3DRMFrame3* reference, LPD3DVECTOR position) = 0;
    // Keeps the position and any scale; up is made perpendicular to the
    // direction. A zero direction, or up parallel to it, fails with
    // D3DRMERR_BADVALUE.
    virtual HRESULT SetOrientation(IDirect3DRMFrame3* reference, D3DVALUE dx, D3DVALUE dy, D3DVALUE dz,
                                   D3DVALUE ux, D3DVALUE uy, D3DVALUE uz) = 0;
    virtual HRESULT GetOrientation(IDirect3DRMFrame3* reference, LPD3DVECTOR direction, LPD3DVECTOR up) = 0;

    // Motion applied by Move(delta): the frame turns by theta x delta about
    // the axis (given in the reference frame, through the frame's origin) and
    // moves by velocity x delta (given in the reference frame). Move applies
    // the motion of this frame and of every descendant.
    virtual HRESULT SetRotation(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) = 0;
    virtual HRESULT GetRotation(IDirect3DRMFrame3* reference, LPD3DVECTOR axis, LPD3DVALUE theta) = 0;
    virtual HRESULT SetVelocity(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, BOOL withRotation) = 0;
    virtual HRESULT GetVelocity(IDirect3DRMFrame3* reference, LPD3DVECTOR velocity, BOOL withRotation) = 0;
    virtual HRESULT Move(D3DVALUE delta) = 0;

    // Points: this frame's coordinates to world (Transform) and back; to and
    // from a reference frame's coordinates for arrays.
    virtual HRESULT Transform(LPD3DVECTOR dst, LPD3DVECTOR src) = 0;
    virtual HRESULT InverseTransform(LPD3DVECTOR dst, LPD3DVECTOR src) = 0;
    virtual HRESULT TransformVectors(IDirect3DRMFrame3* reference, DWORD count, LPD3DVECTOR dst, LPD3DVECTOR src) = 0;
    virtual HRESULT InverseTransformVectors(IDirect3DRMFrame3* reference, DWORD count, LPD3DVECTOR dst,
                                            LPD3DVECTOR src) = 0;

    virtual HRESULT RayPick(IDirect3DRMFrame3* reference, LPD3DRMRAY ray, DWORD flags,
                            LPDIRECT3DRMPICKED2ARRAY* picks) = 0;

    // The box around every mesh of this frame and its descendants, in this
    // frame's coordinates; an all-zero box (and D3DRM_OK) when there is none.
    virtual HRESULT GetHierarchyBox(LPD3DRMBOX box) = 0;
    // The culling box, in the parent's coordinates; used while enabled.
    virtual HRESULT SetBox(LPD3DRMBOX box) = 0;
    virtual HRESULT GetBox(LPD3DRMBOX box) = 0;  // D3DRMERR_BOXNOTSET before SetBox
    virtual HRESULT SetBoxEnable(BOOL enable) = 0;
    virtual BOOL GetBoxEnable() = 0;

    virtual HRESULT SetSortMode(D3DRMSORTMODE mode) = 0;
    virtual D3DRMSORTMODE GetSortMode() = 0;
    virtual HRESULT SetMaterialMode(D3DRMMATERIALMODE mode) = 0;
    virtual D3DRMMATERIALMODE GetMaterialMode() = 0;
    virtual HRESULT SetZbufferMode(D3DRMZBUFFERMODE mode) = 0;
    virtual D3DRMZBUFFERMODE GetZbufferMode() = 0;
    virtual HRESULT SetTraversalOptions(DWORD flags) = 0;  // D3DRMFRAME_*
    virtual HRESULT GetTraversalOptions(LPDWORD flags) = 0;

    // Scene settings, used when this frame is rendered as the root of a pass.
    virtual HRESULT SetSceneBackground(D3DCOLOR color) = 0;
    virtual HRESULT SetSceneBackgroundRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) = 0;
    virtual D3DCOLOR GetSceneBackground() = 0;
    virtual HRESULT SetSceneFogEnable(BOOL enable) = 0;
    virtual BOOL GetSceneFogEnable() = 0;
    virtual HRESULT SetSceneFogColor(D3DCOLOR color) = 0;
    virtual D3DCOLOR GetSceneFogColor() = 0;
    virtual HRESULT SetSceneFogMode(D3DRMFOGMODE mode) = 0;
    virtual D3DRMFOGMODE GetSceneFogMode() = 0;
    virtual HRESULT SetSceneFogParams(D3DVALUE start, D3DVALUE end, D3DVALUE density) = 0;
    virtual HRESULT GetSceneFogParams(LPD3DVALUE start, LPD3DVALUE end, LPD3DVALUE density) = 0;
};

// The first version of the retained-mode object; only QueryInterface is used.
struct IDirect3DRM : IUnknown {
    static constexpr GUID iid = {0x2BC49361, 0x8327, 0x11CF, {0xAC, 0x4A, 0x00, 0x00, 0xC0, 0x38, 0x25, 0xA1}};
};
using LPDIRECT3DRM = IDirect3DRM*;

struct IDirect3DRM3 : IUnknown {
    static constexpr GUID iid = {0x4516EC83, 0x8F20, 0x11D0, {0x9B, 0x6D, 0x00, 0x00, 0xC0, 0x78, 0x1B, 0xC3}};
    // A new frame, a child of parent when one is given (see Ownership).
    virtual HRESULT CreateFrame(IDirect3DRMFrame3* parent, IDirect3DRMFrame3** frame) = 0;
    virtual HRESULT CreateMeshBuilder(IDirect3DRMMeshBuilder3** builder) = 0;
    virtual HRESULT CreateMesh(IDirect3DRMMesh** mesh) = 0;
    virtual HRESULT CreateMaterial(D3DVALUE power, IDirect3DRMMaterial2** material) = 0;
    virtual HRESULT CreateLight(D3DRMLIGHTTYPE type, D3DCOLOR color, IDirect3DRMLight** light) = 0;
    virtual HRESULT CreateLightRGB(D3DRMLIGHTTYPE type, D3DVALUE r, D3DVALUE g, D3DVALUE b, IDirect3DRMLight** light) = 0;
    // A BMP or PPM (P3, P6) picture, named in Windows form, looked for as
    // given (from the current directory) and then in each folder of the
    // search path in order. D3DRMERR_FILENOTFOUND when no file is found,
    // D3DRMERR_BADFILE when the file is not a picture we read.
    virtual HRESULT LoadTexture(LPCSTR file, IDirect3DRMTexture3** texture) = 0;
    // A texture holding a copy of the surface's pixels.
    virtual HRESULT CreateTextureFromSurface(IDirectDrawSurface* surface, IDirect3DRMTexture3** texture) = 0;
    virtual HRESULT CreateDeviceFromD3D(IDirect3D* d3d, IDirect3DDevice* device, IDirect3DRMDevice3** rmDevice) = 0;
    virtual HRESULT CreateViewport(IDirect3DRMDevice3* device, IDirect3DRMFrame3* camera, DWORD x, DWORD y,
                                   DWORD width, DWORD height, IDirect3DRMViewport2** viewport) = 0;
    // Folders separated by ';'. Set replaces the list, Add appends to it.
    virtual HRESULT SetSearchPath(LPCSTR path) = 0;
    virtual HRESULT AddSearchPath(LPCSTR path) = 0;
    virtual HRESULT GetSearchPath(LPDWORD size, LPSTR path) = 0;
    // Colours and shades given to textures made from then on.
    virtual HRESULT SetDefaultTextureColors(DWORD colors) = 0;
    virtual HRESULT SetDefaultTextureShades(DWORD shades) = 0;
};
using LPDIRECT3DRM3 = IDirect3DRM3*;

inline constexpr IID IID_IDirect3DRM = IDirect3DRM::iid;
inline constexpr IID IID_IDirect3DRM3 = IDirect3DRM3::iid;
inline constexpr IID IID_IDirect3DRMObject = IDirect3DRMObject::iid;
inline constexpr IID IID_IDirect3DRMVisual = IDirect3DRMVisual::iid;
inline constexpr IID IID_IDirect3DRMFrame3 = IDirect3DRMFrame3::iid;
inline constexpr IID IID_IDirect3DRMMeshBuilder3 = IDirect3DRMMeshBuilder3::iid;
inline constexpr IID IID_IDirect3DRMMesh = IDirect3DRMMesh::iid;
inline constexpr IID IID_IDirect3DRMFace2 = IDirect3DRMFace2::iid;
inline constexpr IID IID_IDirect3DRMTexture3 = IDirect3DRMTexture3::iid;
inline constexpr IID IID_IDirect3DRMLight = IDirect3DRMLight::iid;
inline constexpr IID IID_IDirect3DRMMaterial2 = IDirect3DRMMaterial2::iid;

// The retained-mode object; QueryInterface it for IID_IDirect3DRM3.
HRESULT Direct3DRMCreate(LPDIRECT3DRM* rm);

#include "platform/d3drm/d3drm_render.h"
