// The scene objects behind the retained-mode interfaces, as the rest of the
// module (the renderer's traversal, picks, tests) reads them.
//
// Internal to platform/d3drm. An interface pointer handed out by this module
// is always one of these classes, so the renderer turns it back with
// kl::d3drm::FrameOf(IDirect3DRMFrame3*) and friends (null stays null).
//
// Everything here runs on the application thread: world matrices and pick
// structures are cached lazily, without locks. Data the renderer caches
// (converted textures, transformed meshes) is keyed by the `version`
// fields, which are unique across all objects and change with every edit.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/d3drm/d3drm.h"
#include "platform/win/com.h"

namespace kl::d3drm {

// ---- vector and matrix algebra ------------------------------------------------

inline D3DVECTOR V3(float x, float y, float z) { return D3DVECTOR{x, y, z}; }
inline D3DVECTOR operator+(D3DVECTOR a, D3DVECTOR b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline D3DVECTOR operator-(D3DVECTOR a, D3DVECTOR b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline D3DVECTOR operator-(D3DVECTOR a) { return {-a.x, -a.y, -a.z}; }
inline D3DVECTOR operator*(D3DVECTOR a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float Dot(D3DVECTOR a, D3DVECTOR b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline D3DVECTOR Cross(D3DVECTOR a, D3DVECTOR b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(D3DVECTOR a) { return std::sqrt(Dot(a, a)); }
// Unit vector, or zero for a zero (or non-finite) input.
inline D3DVECTOR Normalized(D3DVECTOR a) {
    float l = Length(a);
    return (l > 0.0f && std::isfinite(l)) ? a * (1.0f / l) : D3DVECTOR{0, 0, 0};
}
inline bool Finite(D3DVECTOR a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }
// v turned by theta about the unit axis, the frames' rotation sense.
D3DVECTOR RotateAbout(D3DVECTOR v, D3DVECTOR unitAxis, float theta);

// A row-vector transform: p' = p * M, translation in row 3.
struct Matrix {
    float m[4][4];

    static Matrix Identity();
    static Matrix Translation(float x, float y, float z);
    static Matrix Scaling(float x, float y, float z);
    static Matrix Rotation(D3DVECTOR axis, float theta);  // axis need not be unit
    static Matrix From(const D3DRMMATRIX4D a);
    void To(D3DRMMATRIX4D a) const;

    D3DVECTOR Point(D3DVECTOR p) const {
        return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
                p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
                p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
    }
    D3DVECTOR Direction(D3DVECTOR d) const {
        return {d.x * m[0][0] + d.y * m[1][0] + d.z * m[2][0],
                d.x * m[0][1] + d.y * m[1][1] + d.z * m[2][1],
                d.x * m[0][2] + d.y * m[1][2] + d.z * m[2][2]};
    }
    // Normals go through the inverse transpose: called on the inverse.
    D3DVECTOR NormalThroughInverse(D3DVECTOR n) const {
        return {n.x * m[0][0] + n.y * m[0][1] + n.z * m[0][2],
                n.x * m[1][0] + n.y * m[1][1] + n.z * m[1][2],
                n.x * m[2][0] + n.y * m[2][1] + n.z * m[2][2]};
    }
    D3DVECTOR Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void SetRow(int i, D3DVECTOR v) { m[i][0] = v.x; m[i][1] = v.y; m[i][2] = v.z; }
    // The inverse of an affine matrix (last column 0, 0, 0, 1); a singular
    // one gives the identity.
    Matrix AffineInverse() const;
};
// a then b: p * (a * b) = (p * a) * b.
Matrix operator*(const Matrix& a, const Matrix& b);

// ---- bookkeeping ------------------------------------------------------------------

// Scene objects alive now (frames, builders, meshes, faces, textures,
// materials, lights, arrays, retained-mode objects): leak tests compare it.
int LiveObjectCount();
// A number never handed out before.
uint64_t NextVersion();
// Changes whenever something a ray pick sees changes: a transform of a frame
// above geometry, the tree, traversal options, visuals, mesh positions.
uint64_t PickEpoch();
void TouchPickEpoch();
// Changes with all of those but the transforms: while it stands, a pick's
// instance tree keeps its shape and only its boxes are refitted.
uint64_t PickShapeEpoch();
// A transform above geometry changed (the pick epoch moves, the shape stays).
void TouchPickTransforms();

struct LiveCounter {
    LiveCounter();
    LiveCounter(const LiveCounter&) = delete;
    LiveCounter& operator=(const LiveCounter&) = delete;
    ~LiveCounter();
};

// The IDirect3DRMObject side every scene object shares: name, application
// data, class name, and QueryInterface answers for IDirect3DRMObject and
// IDirect3DRMVisual where Iface is one.
template <class Impl, class Iface>
class RMObject : public kl::ComObject<Impl, Iface>, protected LiveCounter {
public:
    HRESULT SetAppData(DWORD_PTR data) override {
        appData_ = data;
        return D3DRM_OK;
    }
    DWORD_PTR GetAppData() override { return appData_; }
    HRESULT SetName(LPCSTR name) override {
        name_ = name ? name : "";
        return D3DRM_OK;
    }
    HRESULT GetName(LPDWORD size, LPSTR name) override { return CopyOut(name_, size, name); }
    HRESULT GetClassName(LPDWORD size, LPSTR name) override { return CopyOut(Impl::kClassName, size, name); }
    void* ExtraInterface(REFIID riid) {
        if (riid == IDirect3DRMObject::iid) return static_cast<Iface*>(this);
        if constexpr (std::is_base_of_v<IDirect3DRMVisual, Iface>)
            if (riid == IDirect3DRMVisual::iid) return static_cast<Iface*>(this);
        return nullptr;
    }
    const std::string& Name() const { return name_; }

protected:
    static HRESULT CopyOut(const std::string& s, LPDWORD size, LPSTR out) {
        if (!size) return D3DRMERR_BADVALUE;
        DWORD need = static_cast<DWORD>(s.size() + 1);
        if (!out) {
            *size = need;
            return D3DRM_OK;
        }
        if (*size < need) return D3DRMERR_BADVALUE;
        s.copy(out, s.size());
        out[s.size()] = '\0';
        *size = need;
        return D3DRM_OK;
    }

private:
    DWORD_PTR appData_ = 0;
    std::string name_;
};

class Frame;
class Mesh;
class MeshBuilder;
class Texture;
class Material;
class Light;
class MeshBvh;

// ---- materials, lights, textures --------------------------------------------------

struct RGB3 {
    float r = 0, g = 0, b = 0;
};

class Material final : public RMObject<Material, IDirect3DRMMaterial2> {
public:
    static constexpr const char* kClassName = "Material";
    explicit Material(float power) : power(power), version(NextVersion()) {}

    HRESULT SetPower(D3DVALUE p) override;
    HRESULT SetSpecular(D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    HRESULT SetEmissive(D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    HRESULT SetAmbient(D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    D3DVALUE GetPower() override { return power; }
    HRESULT GetSpecular(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) override;
    HRESULT GetEmissive(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) override;
    HRESULT GetAmbient(LPD3DVALUE r, LPD3DVALUE g, LPD3DVALUE b) override;

    float power;
    RGB3 specular;
    RGB3 emissive;
    RGB3 ambient{1, 1, 1};
    uint64_t version;
};

class Light final : public RMObject<Light, IDirect3DRMLight> {
public:
    static constexpr const char* kClassName = "Light";
    Light(D3DRMLIGHTTYPE type, RGB3 color) : type(type), color(color), version(NextVersion()) {}

    HRESULT SetType(D3DRMLIGHTTYPE t) override;
    HRESULT SetColor(D3DCOLOR c) override;
    HRESULT SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    D3DCOLOR GetColor() override;
    D3DRMLIGHTTYPE GetType() override { return type; }

    D3DRMLIGHTTYPE type;
    RGB3 color;  // 0..1 each
    uint64_t version;
};

class Texture final : public RMObject<Texture, IDirect3DRMTexture3> {
public:
    static constexpr const char* kClassName = "Texture";
    Texture(int width, int height, std::vector<uint32_t> pixels, DWORD colors, DWORD shades);

    HRESULT SetDecalSize(D3DVALUE w, D3DVALUE h) override;
    HRESULT SetDecalOrigin(LONG x, LONG y) override;
    HRESULT SetDecalScale(DWORD scale) override;
    HRESULT SetDecalTransparency(BOOL t) override;
    HRESULT SetDecalTransparentColor(D3DCOLOR c) override;
    HRESULT GetDecalSize(LPD3DVALUE w, LPD3DVALUE h) override;
    HRESULT GetDecalOrigin(LPLONG x, LPLONG y) override;
    DWORD GetDecalScale() override { return decalScale ? TRUE : FALSE; }
    BOOL GetDecalTransparency() override { return transparent ? TRUE : FALSE; }
    D3DCOLOR GetDecalTransparentColor() override { return transparentColor; }
    HRESULT SetColors(DWORD c) override;
    HRESULT SetShades(DWORD s) override;
    DWORD GetColors() override { return colors; }
    DWORD GetShades() override { return shades; }
    HRESULT SetCacheOptions(LONG importance, DWORD flags) override;
    HRESULT GetCacheOptions(LPLONG importance, LPDWORD flags) override;
    HRESULT GetSize(LPDWORD w, LPDWORD h) override;
    HRESULT Changed(DWORD flags, DWORD rects, LPRECT rectangles) override;

    // True when a texel of this value is not drawn (transparency on and
    // exactly the transparent colour).
    bool Clear(uint32_t texel) const { return transparent && (texel & 0xFFFFFF) == (transparentColor & 0xFFFFFF); }

    int width, height;
    std::vector<uint32_t> pixels;    // 0x00RRGGBB, top-down rows, width * height
    std::vector<uint8_t> indices;    // from an 8-bit (or less) picture: palette index per texel
    std::vector<uint32_t> palette;   // its 0x00RRGGBB entries
    bool transparent = false;
    D3DCOLOR transparentColor = 0;   // compared on its 0x00RRGGBB bits
    float decalWidth = 1.0f, decalHeight = 1.0f;
    LONG originX = 0, originY = 0;
    bool decalScale = true;          // size in scene units (else pixels)
    DWORD colors, shades;
    LONG cacheImportance = 0;
    DWORD cacheFlags = 0;
    uint64_t version;                // changes with pixels and every setting
};

// ---- meshes -------------------------------------------------------------------------

class Mesh final : public RMObject<Mesh, IDirect3DRMMesh> {
public:
    static constexpr const char* kClassName = "Mesh";
    struct Group {
        std::vector<D3DRMVERTEX> vertices;
        std::vector<uint32_t> indices;  // three per triangle, into vertices
        D3DCOLOR color = 0xFFFFFFFF;
        D3DRMRENDERQUALITY quality = D3DRMRENDER_GOURAUD;
        bool perspective = false;
        kl::ComPtr<Material> material;
        kl::ComPtr<Texture> texture;
    };

    Mesh();
    ~Mesh() override;

    HRESULT Scale(D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) override;
    HRESULT Translate(D3DVALUE tx, D3DVALUE ty, D3DVALUE tz) override;
    HRESULT GetBox(LPD3DRMBOX box) override;
    HRESULT AddGroup(unsigned vCount, unsigned fCount, unsigned vPerFace, unsigned* data, D3DRMGROUPINDEX* id) override;
    HRESULT SetVertices(D3DRMGROUPINDEX id, unsigned index, unsigned count, D3DRMVERTEX* values) override;
    HRESULT GetVertices(D3DRMGROUPINDEX id, DWORD index, DWORD count, D3DRMVERTEX* values) override;
    HRESULT SetGroupColor(D3DRMGROUPINDEX id, D3DCOLOR color) override;
    HRESULT SetGroupColorRGB(D3DRMGROUPINDEX id, D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    HRESULT SetGroupQuality(D3DRMGROUPINDEX id, D3DRMRENDERQUALITY quality) override;
    HRESULT SetGroupMaterial(D3DRMGROUPINDEX id, IDirect3DRMMaterial2* material) override;
    HRESULT SetGroupTexture(D3DRMGROUPINDEX id, IDirect3DRMTexture3* texture) override;
    unsigned GetGroupCount() override { return static_cast<unsigned>(groups.size()); }
    HRESULT GetGroup(D3DRMGROUPINDEX id, unsigned* vCount, unsigned* fCount, unsigned* vPerFace,
                     DWORD* faceDataSize, unsigned* faceData) override;
    D3DCOLOR GetGroupColor(D3DRMGROUPINDEX id) override;
    D3DRMRENDERQUALITY GetGroupQuality(D3DRMGROUPINDEX id) override;
    HRESULT GetGroupMaterial(D3DRMGROUPINDEX id, IDirect3DRMMaterial2** material) override;
    HRESULT GetGroupTexture(D3DRMGROUPINDEX id, IDirect3DRMTexture3** texture) override;

    // Geometry edits made inside the module go through these so that the
    // versions, the box and the pick structure follow.
    void Changed();           // colours, materials, coordinates: anything but positions
    void PositionsChanged();  // also rebuilds the box and, on the next pick, the BVH
    // The bounding box of every finite vertex; false when there is none.
    bool Bounds(D3DRMBOX& box) const;
    // The pick structure, built on first use and after position changes.
    const MeshBvh& Bvh();

    std::vector<Group> groups;
    uint64_t version;          // any change
    uint64_t positionsVersion; // position changes only

private:
    D3DRMBOX box_{};
    bool hasBox_ = false;
    std::unique_ptr<MeshBvh> bvh_;
    uint64_t bvhVersion_ = 0;
};

// The corners of one face: four kept inline (triangles and quads, nearly
// every face), more on the heap, so that a face costs no allocation.
template <class T>
class CornerList {
public:
    size_t size() const { return n_; }
    const T* begin() const { return n_ <= 4 ? inline_ : heap_.data(); }
    T* begin() { return n_ <= 4 ? inline_ : heap_.data(); }
    const T* end() const { return begin() + n_; }
    T* end() { return begin() + n_; }
    const T& operator[](size_t i) const { return begin()[i]; }
    T& operator[](size_t i) { return begin()[i]; }
    void push_back(T v) {
        if (n_ < 4) {
            inline_[n_] = v;
        } else {
            if (n_ == 4) heap_.assign(inline_, inline_ + 4);
            heap_.push_back(v);
        }
        ++n_;
    }

private:
    T inline_[4] = {};
    std::vector<T> heap_;
    uint32_t n_ = 0;
};

class MeshBuilder final : public RMObject<MeshBuilder, IDirect3DRMMeshBuilder3> {
public:
    static constexpr const char* kClassName = "MeshBuilder";
    struct Face {
        CornerList<uint32_t> vertices;  // builder vertex indices
        CornerList<int32_t> normals;    // builder normal indices, -1: none
        D3DCOLOR color = 0xFFFFFFFF;
        kl::ComPtr<Material> material;
        kl::ComPtr<Texture> texture;
    };

    MeshBuilder();
    ~MeshBuilder() override;

    HRESULT Scale(D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) override;
    HRESULT Translate(D3DVALUE tx, D3DVALUE ty, D3DVALUE tz) override;
    HRESULT GetBox(LPD3DRMBOX box) override;
    HRESULT GenerateNormals(D3DVALUE crease, DWORD flags) override;
    HRESULT AddMesh(IDirect3DRMMesh* mesh) override;
    HRESULT AddMeshBuilder(IDirect3DRMMeshBuilder3* builder, DWORD flags) override;
    HRESULT AddFaces(DWORD vCount, LPD3DVECTOR vertices, DWORD nCount, LPD3DVECTOR normals, LPDWORD data,
                     LPDIRECT3DRMFACEARRAY* faces) override;
    HRESULT ReserveSpace(DWORD vertexCount, DWORD normalCount, DWORD faceCount) override;
    HRESULT SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    HRESULT SetColor(D3DCOLOR color) override;
    HRESULT SetTexture(IDirect3DRMTexture3* texture) override;
    HRESULT SetMaterial(IDirect3DRMMaterial2* material) override;
    HRESULT SetQuality(D3DRMRENDERQUALITY quality) override;
    HRESULT SetPerspective(BOOL perspective) override;
    HRESULT SetVertex(DWORD index, D3DVALUE x, D3DVALUE y, D3DVALUE z) override;
    HRESULT SetNormal(DWORD index, D3DVALUE x, D3DVALUE y, D3DVALUE z) override;
    HRESULT SetTextureCoordinates(DWORD index, D3DVALUE u, D3DVALUE v) override;
    HRESULT GetTextureCoordinates(DWORD index, LPD3DVALUE u, LPD3DVALUE v) override;
    HRESULT GetFaces(LPDIRECT3DRMFACEARRAY* faces) override;
    HRESULT GetFace(DWORD index, LPDIRECT3DRMFACE2* face) override;
    HRESULT GetVertex(DWORD index, LPD3DVECTOR position) override;
    HRESULT GetNormal(DWORD index, LPD3DVECTOR normal) override;
    int AddVertex(D3DVALUE x, D3DVALUE y, D3DVALUE z) override;
    int AddNormal(D3DVALUE x, D3DVALUE y, D3DVALUE z) override;
    D3DRMRENDERQUALITY GetQuality() override { return quality; }
    BOOL GetPerspective() override { return perspective ? TRUE : FALSE; }
    int GetFaceCount() override { return static_cast<int>(faces.size()); }
    int GetVertexCount() override { return static_cast<int>(positions.size()); }
    int GetNormalCount() override { return static_cast<int>(normals.size()); }
    HRESULT CreateMesh(LPDIRECT3DRMMESH* mesh) override;
    HRESULT Empty(DWORD flags) override;

    // A new mesh made from the builder's present contents.
    kl::ComPtr<Mesh> Build() const;
    // The mesh the builder draws and is picked as, rebuilt after edits.
    Mesh* RenderMesh();
    // Every edit calls this: bumps the version and the pick epoch.
    void Changed();

    std::vector<D3DVECTOR> positions;
    std::vector<std::array<float, 2>> uvs;  // one per position
    std::vector<D3DVECTOR> normals;
    std::vector<Face> faces;
    D3DCOLOR color = 0xFFFFFFFF;
    kl::ComPtr<Material> material;
    kl::ComPtr<Texture> texture;
    D3DRMRENDERQUALITY quality = D3DRMRENDER_GOURAUD;
    bool perspective = false;
    uint64_t version;
    uint64_t generation = 0;  // bumped by Empty: face objects of before go stale

private:
    kl::ComPtr<Mesh> renderMesh_;
    uint64_t renderMeshVersion_ = 0;
};

// ---- frames -----------------------------------------------------------------------------

class Frame final : public RMObject<Frame, IDirect3DRMFrame3> {
public:
    static constexpr const char* kClassName = "Frame";
    // One visual as a frame carries it: exactly one of the typed pointers is set.
    struct Visual {
        kl::ComPtr<IUnknown> object;  // the identity it was added as
        Mesh* mesh = nullptr;
        MeshBuilder* builder = nullptr;
        Texture* texture = nullptr;   // a decal
        // The mesh to draw or pick (the builder's mesh for a builder).
        Mesh* Geometry() const;
        IDirect3DRMVisual* AsVisual() const;
    };
    struct PickCache;

    Frame();
    ~Frame() override;

    HRESULT AddChild(IDirect3DRMFrame3* child) override;
    HRESULT DeleteChild(IDirect3DRMFrame3* child) override;
    HRESULT GetChildren(LPDIRECT3DRMFRAMEARRAY* children) override;
    HRESULT GetParent(IDirect3DRMFrame3** parent) override;
    HRESULT GetScene(IDirect3DRMFrame3** root) override;
    HRESULT AddVisual(IUnknown* visual) override;
    HRESULT DeleteVisual(IUnknown* visual) override;
    HRESULT GetVisuals(LPDWORD count, IUnknown** visuals) override;
    HRESULT AddLight(IDirect3DRMLight* light) override;
    HRESULT DeleteLight(IDirect3DRMLight* light) override;
    HRESULT GetLights(LPDIRECT3DRMLIGHTARRAY* lights) override;
    HRESULT AddTransform(D3DRMCOMBINETYPE type, D3DRMMATRIX4D matrix) override;
    HRESULT AddTranslation(D3DRMCOMBINETYPE type, D3DVALUE x, D3DVALUE y, D3DVALUE z) override;
    HRESULT AddScale(D3DRMCOMBINETYPE type, D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) override;
    HRESULT AddRotation(D3DRMCOMBINETYPE type, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) override;
    HRESULT GetTransform(IDirect3DRMFrame3* reference, D3DRMMATRIX4D matrix) override;
    HRESULT SetPosition(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) override;
    HRESULT GetPosition(IDirect3DRMFrame3* reference, LPD3DVECTOR position) override;
    HRESULT SetOrientation(IDirect3DRMFrame3* reference, D3DVALUE dx, D3DVALUE dy, D3DVALUE dz, D3DVALUE ux,
                           D3DVALUE uy, D3DVALUE uz) override;
    HRESULT GetOrientation(IDirect3DRMFrame3* reference, LPD3DVECTOR direction, LPD3DVECTOR up) override;
    HRESULT SetRotation(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) override;
    HRESULT GetRotation(IDirect3DRMFrame3* reference, LPD3DVECTOR axis, LPD3DVALUE theta) override;
    HRESULT SetVelocity(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, BOOL withRotation) override;
    HRESULT GetVelocity(IDirect3DRMFrame3* reference, LPD3DVECTOR velocity, BOOL withRotation) override;
    HRESULT Move(D3DVALUE delta) override;
    HRESULT Transform(LPD3DVECTOR dst, LPD3DVECTOR src) override;
    HRESULT InverseTransform(LPD3DVECTOR dst, LPD3DVECTOR src) override;
    HRESULT TransformVectors(IDirect3DRMFrame3* reference, DWORD count, LPD3DVECTOR dst, LPD3DVECTOR src) override;
    HRESULT InverseTransformVectors(IDirect3DRMFrame3* reference, DWORD count, LPD3DVECTOR dst,
                                    LPD3DVECTOR src) override;
    HRESULT RayPick(IDirect3DRMFrame3* reference, LPD3DRMRAY ray, DWORD flags,
                    LPDIRECT3DRMPICKED2ARRAY* picks) override;
    HRESULT GetHierarchyBox(LPD3DRMBOX box) override;
    HRESULT SetBox(LPD3DRMBOX box) override;
    HRESULT GetBox(LPD3DRMBOX box) override;
    HRESULT SetBoxEnable(BOOL enable) override;
    BOOL GetBoxEnable() override { return boxEnabled ? TRUE : FALSE; }
    HRESULT SetSortMode(D3DRMSORTMODE mode) override;
    D3DRMSORTMODE GetSortMode() override { return sortMode; }
    HRESULT SetMaterialMode(D3DRMMATERIALMODE mode) override;
    D3DRMMATERIALMODE GetMaterialMode() override { return materialMode; }
    HRESULT SetZbufferMode(D3DRMZBUFFERMODE mode) override;
    D3DRMZBUFFERMODE GetZbufferMode() override { return zbufferMode; }
    HRESULT SetTraversalOptions(DWORD flags) override;
    HRESULT GetTraversalOptions(LPDWORD flags) override;
    HRESULT SetSceneBackground(D3DCOLOR color) override;
    HRESULT SetSceneBackgroundRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) override;
    D3DCOLOR GetSceneBackground() override { return background; }
    HRESULT SetSceneFogEnable(BOOL enable) override;
    BOOL GetSceneFogEnable() override { return fogEnabled ? TRUE : FALSE; }
    HRESULT SetSceneFogColor(D3DCOLOR color) override;
    D3DCOLOR GetSceneFogColor() override { return fogColor; }
    HRESULT SetSceneFogMode(D3DRMFOGMODE mode) override;
    D3DRMFOGMODE GetSceneFogMode() override { return fogMode; }
    HRESULT SetSceneFogParams(D3DVALUE start, D3DVALUE end, D3DVALUE density) override;
    HRESULT GetSceneFogParams(LPD3DVALUE start, LPD3DVALUE end, LPD3DVALUE density) override;

    // ---- what the renderer reads ----
    Frame* Parent() const { return parent_; }
    Frame* Root();
    const std::vector<kl::ComPtr<Frame>>& Children() const { return children_; }
    const std::vector<Visual>& Visuals() const { return visuals_; }
    const std::vector<kl::ComPtr<Light>>& Lights() const { return lights_; }
    // Relative to the parent. A traversal can build world matrices itself as
    // Local() * parent's world; World() caches them until a transform changes.
    const Matrix& Local() const { return local_; }
    const Matrix& World();
    const Matrix& WorldInverse();
    // An all-zero box that is enabled: the frame is left out when reached
    // through its parent.
    bool ZeroBoxEnabled() const;
    // Sort, material and z-buffer modes with FROMPARENT resolved up the tree
    // (the root's FROMPARENT gives SORT_NONE, MATERIAL_FROMMESH, ZBUFFER_ENABLE).
    D3DRMSORTMODE EffectiveSortMode() const;
    D3DRMMATERIALMODE EffectiveMaterialMode() const;
    D3DRMZBUFFERMODE EffectiveZbufferMode() const;

    D3DRMBOX box{};
    bool boxSet = false, boxEnabled = false;
    DWORD traversal = D3DRMFRAME_RENDERENABLE | D3DRMFRAME_PICKENABLE;
    D3DRMSORTMODE sortMode = D3DRMSORT_FROMPARENT;
    D3DRMMATERIALMODE materialMode = D3DRMMATERIAL_FROMPARENT;
    D3DRMZBUFFERMODE zbufferMode = D3DRMZBUFFER_FROMPARENT;
    D3DCOLOR background = 0xFF000000;
    bool fogEnabled = false;
    D3DCOLOR fogColor = 0xFF000000;
    D3DRMFOGMODE fogMode = D3DRMFOG_LINEAR;
    float fogStart = 1.0f, fogEnd = 100.0f, fogDensity = 1.0f;
    // Changes with every edit of this frame's own state (not its subtree).
    uint64_t version;

private:
    void SetLocal(const Matrix& m);
    HRESULT CombineLocal(D3DRMCOMBINETYPE type, const Matrix& m);
    bool SubtreeHasGeometry() const;
    bool IsAncestorOrSelf(const Frame* f) const;
    void Detach(Frame* child);
    void MoveRecursive(float delta);
    // World matrix of a reference frame, the identity for null (the root of
    // this frame's scene: world coordinates).
    static Matrix RefWorld(IDirect3DRMFrame3* reference);
    static Matrix RefWorldInverse(IDirect3DRMFrame3* reference);

    Frame* parent_ = nullptr;
    std::vector<kl::ComPtr<Frame>> children_;
    std::vector<Visual> visuals_;
    std::vector<kl::ComPtr<Light>> lights_;
    Matrix local_;
    Matrix world_, worldInverse_;
    uint64_t worldEpoch_ = 0, inverseEpoch_ = 0;
    D3DVECTOR rotationAxis_{0, 0, 0};  // unit, parent's coordinates
    float rotationTheta_ = 0;
    D3DVECTOR velocity_{0, 0, 0};      // parent's coordinates
    bool velocityWithRotation_ = false;
    std::unique_ptr<PickCache> pickCache_;
};

// ---- turning interface pointers back into objects ---------------------------------------

inline Frame* FrameOf(IDirect3DRMFrame3* f) { return static_cast<Frame*>(f); }
inline Mesh* MeshOf(IDirect3DRMMesh* m) { return static_cast<Mesh*>(m); }
inline MeshBuilder* BuilderOf(IDirect3DRMMeshBuilder3* b) { return static_cast<MeshBuilder*>(b); }
inline Texture* TextureOf(IDirect3DRMTexture3* t) { return static_cast<Texture*>(t); }
inline Material* MaterialOf(IDirect3DRMMaterial2* m) { return static_cast<Material*>(m); }
inline Light* LightOf(IDirect3DRMLight* l) { return static_cast<Light*>(l); }

// The world transform counter: every transform or tree change moves it, and
// cached world matrices older than it are recomputed.
uint64_t TransformEpoch();

}  // namespace kl::d3drm
