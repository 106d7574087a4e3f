// Mesh builders: vertices, normals and polygon faces with their colours,
// materials and textures; crease-angle normal generation; conversion into
// meshes whose groups gather faces of one look. Also the face objects.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <array>
#include <unordered_map>

#include "platform/d3drm/scene/local.h"

namespace kl::d3drm {

namespace {

// Sizes beyond these are refused rather than allocated.
constexpr DWORD kMaxElements = 1u << 24;
// Caps each corner count that AddFaces reads from a face list, so an oversized count is refused
// before its corners are read.
constexpr DWORD kMaxFaceVertices = 4096;

// Keys of bit patterns (positions, normals) for hashing: equal floats weld.
template <size_t N>
struct BitsHash {
    // The hash sees raw bits, so +0 and -0 count as different values here; GenerateNormals folds
    // them together in its key before hashing.
    size_t operator()(const std::array<uint32_t, N>& k) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t v : k) h = (h ^ v) * 1099511628211ull;
        // Multiplication carries changes only towards the high bits, so the high half is folded
        // down to let the low bits of the result depend on it too.
        return static_cast<size_t>(h ^ (h >> 29));
    }
};
template <size_t N, class V>
using BitsMap = std::unordered_map<std::array<uint32_t, N>, V, BitsHash<N>>;

// The plane normal of a polygon (Newell's method), unit or zero.
D3DVECTOR PolygonNormal(const std::vector<D3DVECTOR>& pos, const CornerList<uint32_t>& idx) {
    D3DVECTOR n{0, 0, 0};
    for (size_t k = 0; k < idx.size(); ++k) {
        D3DVECTOR a = pos[idx[k]], b = pos[idx[(k + 1) % idx.size()]];
        n.x += (a.y - b.y) * (a.z + b.z);
        n.y += (a.z - b.z) * (a.x + b.x);
        n.z += (a.x - b.x) * (a.y + b.y);
    }
    // For a triangle this is (v1 - v0) x (v2 - v0): with the component cross
    // product it leaves the clockwise side, the front of a left-handed face.
    return Normalized(n);
}

// A handle to one face of a builder: it holds a reference to the builder plus an index and a
// generation number, not the face data itself. Each call looks the face up again through Get, so
// edits go straight into the builder and several handles may stand for the same face.
class FaceObject final : public RMObject<FaceObject, IDirect3DRMFace2> {
public:
    static constexpr const char* kClassName = "Face";
    FaceObject(MeshBuilder* b, uint32_t index)
        : builder_(kl::ComPtr<MeshBuilder>::Share(b)), index_(index), generation_(b->generation) {}

    HRESULT SetColor(D3DCOLOR color) override {
        auto* f = Get();
        if (!f) return D3DRMERR_BADOBJECT;
        f->color = color;
        // The edit went into the builder's face list directly, so the builder must be told, or
        // RenderMesh would go on returning the mesh built with the old colour.
        builder_->Changed();
        return D3DRM_OK;
    }
    HRESULT SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) override { return SetColor(D3DRMCreateColorRGB(r, g, b)); }
    HRESULT SetTexture(IDirect3DRMTexture3* texture) override {
        auto* f = Get();
        if (!f) return D3DRMERR_BADOBJECT;
        // Null is let through and clears the face's texture; an object that Ours does not accept
        // is refused before TextureOf converts the pointer.
        if (texture && !Ours<IDirect3DRMTexture3>(texture)) return D3DRMERR_BADOBJECT;
        f->texture = kl::ComPtr<Texture>::Share(TextureOf(texture));
        builder_->Changed();
        return D3DRM_OK;
    }
    HRESULT SetMaterial(IDirect3DRMMaterial2* material) override {
        auto* f = Get();
        if (!f) return D3DRMERR_BADOBJECT;
        if (material && !Ours<IDirect3DRMMaterial2>(material)) return D3DRMERR_BADOBJECT;
        f->material = kl::ComPtr<Material>::Share(MaterialOf(material));
        builder_->Changed();
        return D3DRM_OK;
    }
    // Coordinates belong to the builder's vertex, not to the face corner, so setting them here
    // also changes every other face that uses the same vertex index.
    HRESULT SetTextureCoordinates(DWORD vertex, D3DVALUE u, D3DVALUE v) override {
        auto* f = Get();
        if (!f || vertex >= f->vertices.size()) return D3DRMERR_BADVALUE;
        return builder_->SetTextureCoordinates(f->vertices[vertex], u, v);
    }
    HRESULT GetTextureCoordinates(DWORD vertex, LPD3DVALUE u, LPD3DVALUE v) override {
        auto* f = Get();
        if (!f || vertex >= f->vertices.size()) return D3DRMERR_BADVALUE;
        return builder_->GetTextureCoordinates(f->vertices[vertex], u, v);
    }
    D3DCOLOR GetColor() override {
        auto* f = Get();
        return f ? f->color : 0;
    }
    HRESULT GetTexture(IDirect3DRMTexture3** texture) override {
        if (!texture) return D3DRMERR_BADVALUE;
        *texture = nullptr;
        auto* f = Get();
        if (!f) return D3DRMERR_BADOBJECT;
        // The temporary copy takes its own reference and Detach hands that one to the caller, so
        // the face keeps its reference.
        if (f->texture) *texture = kl::ComPtr<Texture>(f->texture).Detach();
        return D3DRM_OK;
    }
    HRESULT GetMaterial(IDirect3DRMMaterial2** material) override {
        if (!material) return D3DRMERR_BADVALUE;
        *material = nullptr;
        auto* f = Get();
        if (!f) return D3DRMERR_BADOBJECT;
        if (f->material) *material = kl::ComPtr<Material>(f->material).Detach();
        return D3DRM_OK;
    }
    int GetVertexCount() override {
        auto* f = Get();
        return f ? static_cast<int>(f->vertices.size()) : 0;
    }
    int GetVertexIndex(DWORD vertex) override {
        auto* f = Get();
        return (f && vertex < f->vertices.size()) ? static_cast<int>(f->vertices[vertex]) : -1;
    }
    // Gives -1 both when the corner has no normal of its own and when the corner or the face does
    // not exist.
    int GetNormalIndex(DWORD vertex) override {
        auto* f = Get();
        return (f && vertex < f->normals.size()) ? f->normals[vertex] : -1;
    }
    HRESULT GetVertex(DWORD vertex, LPD3DVECTOR position, LPD3DVECTOR normal) override {
        auto* f = Get();
        if (!f || vertex >= f->vertices.size()) return D3DRMERR_BADVALUE;
        if (position) *position = builder_->positions[f->vertices[vertex]];
        if (normal) {
            // A corner marked -1 reports the plane normal, the same value Build gives such a
            // corner in the mesh.
            int n = f->normals[vertex];
            *normal = n >= 0 ? builder_->normals[n] : PolygonNormal(builder_->positions, f->vertices);
        }
        return D3DRM_OK;
    }
    // This is the plane normal computed from the current positions; normals stored at the corners
    // play no part in it.
    HRESULT GetNormal(LPD3DVECTOR normal) override {
        auto* f = Get();
        if (!f || !normal) return D3DRMERR_BADVALUE;
        *normal = PolygonNormal(builder_->positions, f->vertices);
        return D3DRM_OK;
    }

private:
    // Finds the face behind the handle, or null once Empty has raised the builder's generation.
    // Without that test an old index would silently name a different face after the builder is
    // refilled. The pointer leads into the faces vector, so it must not be kept across anything
    // that adds faces or clears the list.
    MeshBuilder::Face* Get() {
        if (builder_->generation != generation_ || index_ >= builder_->faces.size()) return nullptr;
        return &builder_->faces[index_];
    }
    kl::ComPtr<MeshBuilder> builder_;
    uint32_t index_;
    uint64_t generation_;
};

}  // namespace

kl::ComPtr<IDirect3DRMFace2> MakeFace(MeshBuilder* builder, uint32_t index) {
    return kl::ComPtr<IDirect3DRMFace2>::Adopt(new FaceObject(builder, index));
}

MeshBuilder::MeshBuilder() : version(NextVersion()) {}
MeshBuilder::~MeshBuilder() = default;

// Every change to the geometry or the look must end here. The new version number makes RenderMesh
// discard its cached mesh, and the touched epoch lets pick caches over frames notice that what
// they hold may be out of date.
void MeshBuilder::Changed() {
    version = NextVersion();
    TouchPickEpoch();
}

HRESULT MeshBuilder::Scale(D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) {
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sz)) return D3DRMERR_BADVALUE;
    for (auto& p : positions) p = {p.x * sx, p.y * sy, p.z * sz};
    // Normals scale by the inverse factors to stay perpendicular to their surface. Scaling by
    // (2,1,1) turns (0.707,0.707,0) into (0.354,0.707,0), which normalises to (0.447,0.894,0).
    // With a zero factor the division is impossible, so the normals stay as they were.
    if (sx != 0 && sy != 0 && sz != 0)
        for (auto& n : normals) {
            D3DVECTOR m = Normalized({n.x / sx, n.y / sy, n.z / sz});
            // A stored zero normal has no direction to rescale and is left alone.
            if (Dot(m, m) > 0) n = m;
        }
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::Translate(D3DVALUE tx, D3DVALUE ty, D3DVALUE tz) {
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(tz)) return D3DRMERR_BADVALUE;
    for (auto& p : positions) p = p + D3DVECTOR{tx, ty, tz};
    Changed();
    return D3DRM_OK;
}

// Covers all finite vertices, including those no face uses. When there are none, the caller's box
// is still written, as zeros, and the return code tells it apart from a real box.
HRESULT MeshBuilder::GetBox(LPD3DRMBOX box) {
    if (!box) return D3DRMERR_BADVALUE;
    bool any = false;
    D3DRMBOX b{};
    for (const auto& p : positions) {
        if (!Finite(p)) continue;
        if (!any) {
            b.min = b.max = p;
            any = true;
        }
        b.min = {std::min(b.min.x, p.x), std::min(b.min.y, p.y), std::min(b.min.z, p.z)};
        b.max = {std::max(b.max.x, p.x), std::max(b.max.y, p.y), std::max(b.max.z, p.z)};
    }
    *box = b;
    return any ? D3DRM_OK : D3DRMERR_BOXNOTSET;
}

// Replaces all normals. Each corner sums the normals of the faces meeting at its position,
// weighted by their angle there, and with the crease flag only those faces turned less than the
// crease angle from its own. Every corner of every face gets a new index, so the old list can be
// dropped whole; face handles stay valid because the face list itself does not change.
HRESULT MeshBuilder::GenerateNormals(D3DVALUE crease, DWORD flags) {
    if (!std::isfinite(crease)) return D3DRMERR_BADVALUE;
    bool useCrease = (flags & D3DRMGENERATENORMALS_USECREASEANGLE) != 0;
    // Faces meet at the crease angle or more (with a margin for rounding,
    // so that a right-angled box with a crease of pi/2 stays sharp): they
    // keep apart.
    double limit = std::cos(std::max(0.0, static_cast<double>(crease) - 1e-4));

    std::vector<D3DVECTOR> faceNormal(faces.size());
    for (size_t f = 0; f < faces.size(); ++f) faceNormal[f] = PolygonNormal(positions, faces[f].vertices);

    // Corners meet where positions are equal, not only where indices are:
    // models repeat vertices along texture seams.
    auto key = [](D3DVECTOR p) {
        p = {p.x + 0.0f, p.y + 0.0f, p.z + 0.0f};  // -0 welds with +0
        std::array<uint32_t, 3> b;
        std::memcpy(b.data(), &p, sizeof b);
        return b;
    };
    // Numbers the distinct positions 0, 1, 2 and so on: emplace offers the current map size as the
    // next number but keeps the existing one when the position is already known. So spot maps each
    // vertex index to a number shared by all vertices at the same place.
    BitsMap<3, uint32_t> weld;
    std::vector<uint32_t> spot(positions.size());
    for (size_t i = 0; i < positions.size(); ++i) spot[i] = weld.emplace(key(positions[i]), weld.size()).first->second;

    struct Corner {
        uint32_t face;
        float angle;  // the polygon's angle at the corner: its weight
    };
    // The corners meeting at each spot, spot after spot (counted first).
    std::vector<uint32_t> start(weld.size() + 1, 0);
    // Counts are stored one slot to the right so that the running sum turns them into start
    // offsets. Spots with 2, 0 and 3 corners give {0,2,0,3}, then {0,2,2,5}: spot 2 owns entries 2
    // to 4, and the last value is the total. Faces without a plane normal are left out, and the
    // filling loop below must skip exactly the same ones.
    for (uint32_t f = 0; f < faces.size(); ++f)
        if (Dot(faceNormal[f], faceNormal[f]) != 0)
            for (uint32_t v : faces[f].vertices) ++start[spot[v] + 1];
    for (size_t i = 1; i < start.size(); ++i) start[i] += start[i - 1];
    std::vector<Corner> around(start.back());
    // A moving write position for each spot; start itself must stay intact because the last pass
    // reads its ranges.
    std::vector<uint32_t> fill(start.begin(), start.end() - 1);
    for (uint32_t f = 0; f < faces.size(); ++f) {
        const auto& vs = faces[f].vertices;
        if (Dot(faceNormal[f], faceNormal[f]) == 0) continue;
        for (size_t k = 0; k < vs.size(); ++k) {
            D3DVECTOR p = positions[vs[k]];
            D3DVECTOR a = Normalized(positions[vs[(k + vs.size() - 1) % vs.size()]] - p);
            D3DVECTOR b = Normalized(positions[vs[(k + 1) % vs.size()]] - p);
            // Weighting by angle keeps the result independent of how a flat side is cut up: two
            // triangles with 45 degrees each at a corner count as much as one square with 90. The
            // clamp is there because rounding can push the dot product just past 1, where acos
            // gives NaN.
            float angle = std::acos(std::clamp(Dot(a, b), -1.0f, 1.0f));
            around[fill[spot[vs[k]]]++] = {f, angle};
        }
    }

    std::vector<D3DVECTOR> out;
    // Corners share a normal only when both the spot and the exact bits of the normal agree, so
    // equal normals at different places remain separate entries.
    BitsMap<4, int32_t> unique;
    for (uint32_t f = 0; f < faces.size(); ++f) {
        auto& face = faces[f];
        for (size_t k = 0; k < face.vertices.size(); ++k) {
            uint32_t s = spot[face.vertices[k]];
            D3DVECTOR sum{0, 0, 0};
            for (uint32_t ci = start[s]; ci < start[s + 1]; ++ci) {
                const Corner& c = around[ci];
                // The face's own corners join unconditionally, as rounding could otherwise exclude
                // a face from its own normal. For a crease of pi/2 the limit is about 0.0001, so
                // box sides with a dot product of 0 stay apart while sides 80 degrees apart, at
                // 0.17, are smoothed.
                bool join = c.face == f || !useCrease || Dot(faceNormal[c.face], faceNormal[f]) > limit;
                if (join) sum = sum + faceNormal[c.face] * c.angle;
            }
            D3DVECTOR n = Normalized(sum);
            // The sum is zero when opposing faces cancel out or when nothing joined, as can happen
            // to a face without area. The face's own plane normal stands in, or straight up if it
            // has none, so no zero normal is stored here.
            if (Dot(n, n) == 0) n = Dot(faceNormal[f], faceNormal[f]) > 0 ? faceNormal[f] : D3DVECTOR{0, 1, 0};
            auto b = key(n);
            auto it = unique.emplace(std::array<uint32_t, 4>{s, b[0], b[1], b[2]}, static_cast<int32_t>(out.size()));
            if (it.second) out.push_back(n);
            face.normals[k] = it.first->second;
        }
    }
    normals = std::move(out);
    Changed();
    return D3DRM_OK;
}

// Appends the groups' triangles as faces, each carrying its group's colour, material and texture.
// The size check covers all groups before anything is added, so a refusal leaves the builder
// unchanged.
HRESULT MeshBuilder::AddMesh(IDirect3DRMMesh* meshIface) {
    if (!meshIface || !Ours<IDirect3DRMMesh>(meshIface)) return D3DRMERR_BADOBJECT;
    Mesh* mesh = MeshOf(meshIface);
    size_t addV = 0, addF = 0;
    for (const auto& g : mesh->groups) {
        addV += g.vertices.size();
        addF += g.indices.size() / 3;
    }
    if (positions.size() + addV > kMaxElements || faces.size() + addF > kMaxElements) return D3DRMERR_BADALLOC;
    for (const auto& g : mesh->groups) {
        uint32_t base = static_cast<uint32_t>(positions.size());
        uint32_t nbase = static_cast<uint32_t>(normals.size());
        for (const auto& v : g.vertices) {
            positions.push_back(v.position);
            uvs.push_back({v.tu, v.tv});
            // One normal is stored per vertex, even a zero one, so that nbase + i belongs to the
            // same vertex as base + i.
            normals.push_back(v.normal);
        }
        for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
            Face f;
            for (int k = 0; k < 3; ++k) {
                uint32_t i = g.indices[t + k];
                f.vertices.push_back(base + i);
                // A zero normal (a group made without normals) stays "none".
                D3DVECTOR n = g.vertices[i].normal;
                f.normals.push_back(Dot(n, n) > 0 ? static_cast<int32_t>(nbase + i) : -1);
            }
            f.color = g.color;
            f.material = g.material;
            f.texture = g.texture;
            faces.push_back(std::move(f));
        }
    }
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::AddMeshBuilder(IDirect3DRMMeshBuilder3* other, DWORD) {
    if (!other || !Ours<IDirect3DRMMeshBuilder3>(other)) return D3DRMERR_BADOBJECT;
    MeshBuilder* b = BuilderOf(other);
    if (positions.size() + b->positions.size() > kMaxElements || faces.size() + b->faces.size() > kMaxElements)
        return D3DRMERR_BADALLOC;
    // Copies first: the other builder may be this one.
    auto pos = b->positions;
    auto uv = b->uvs;
    auto nor = b->normals;
    auto fs = b->faces;
    // The offsets must be taken before the lists grow. With 8 vertices already present, an added
    // face (0,1,2) becomes (8,9,10); a normal index of -1 means none and is not shifted.
    uint32_t base = static_cast<uint32_t>(positions.size()), nbase = static_cast<uint32_t>(normals.size());
    positions.insert(positions.end(), pos.begin(), pos.end());
    uvs.insert(uvs.end(), uv.begin(), uv.end());
    normals.insert(normals.end(), nor.begin(), nor.end());
    for (auto& f : fs) {
        for (auto& v : f.vertices) v += base;
        for (auto& n : f.normals)
            if (n >= 0) n += static_cast<int32_t>(nbase);
        faces.push_back(std::move(f));
    }
    Changed();
    return D3DRM_OK;
}

// The data list holds, for each face, a corner count and then its corners, and a count of 0 ends
// it. Without normals a triangle is 3,0,1,2,0; with normals each corner is a vertex and normal
// pair, as in 3,0,0,1,0,2,0,0. Indices refer to the arrays of this call and are shifted past what
// the builder already holds. The caller must supply the final 0, since no length is passed.
HRESULT MeshBuilder::AddFaces(DWORD vCount, LPD3DVECTOR vertices, DWORD nCount, LPD3DVECTOR normalsIn,
                              LPDWORD data, LPDIRECT3DRMFACEARRAY* faceArray) {
    if (faceArray) *faceArray = nullptr;
    if (!data || (vCount && !vertices) || (nCount && !normalsIn)) return D3DRMERR_BADVALUE;
    if (vCount > kMaxElements || nCount > kMaxElements || positions.size() + vCount > kMaxElements)
        return D3DRMERR_BADALLOC;
    bool pairs = nCount > 0;
    // Check the whole list first, so that a bad face adds nothing.
    std::vector<Face> added;
    const DWORD* p = data;
    uint32_t base = static_cast<uint32_t>(positions.size()), nbase = static_cast<uint32_t>(normals.size());
    for (;;) {
        DWORD n = *p++;
        if (n == 0) break;
        if (n < 3 || n > kMaxFaceVertices || added.size() >= kMaxElements) return D3DRMERR_BADVALUE;
        Face f;
        // New faces take the builder's current look, which is why SetColor, SetTexture and
        // SetMaterial also store their value on the builder.
        f.color = color;
        f.material = material;
        f.texture = texture;
        for (DWORD k = 0; k < n; ++k) {
            DWORD vi = *p++;
            if (vi >= vCount) return D3DRMERR_BADVALUE;
            f.vertices.push_back(base + vi);
            if (pairs) {
                DWORD ni = *p++;
                if (ni >= nCount) return D3DRMERR_BADVALUE;
                f.normals.push_back(static_cast<int32_t>(nbase + ni));
            } else {
                f.normals.push_back(-1);
            }
        }
        added.push_back(std::move(f));
    }
    positions.insert(positions.end(), vertices, vertices + vCount);
    // Keeps uvs as long as positions; Build and the coordinate accessors index it by vertex
    // number.
    uvs.resize(positions.size(), {0.0f, 0.0f});
    if (pairs) normals.insert(normals.end(), normalsIn, normalsIn + nCount);
    uint32_t firstFace = static_cast<uint32_t>(faces.size());
    for (auto& f : added) faces.push_back(std::move(f));
    Changed();
    // The returned array covers only the faces added by this call, not those that were there
    // before.
    if (faceArray) {
        std::vector<kl::ComPtr<IDirect3DRMFace2>> list;
        for (uint32_t i = firstFace; i < faces.size(); ++i) list.push_back(MakeFace(this, i));
        *faceArray = new FaceArray(std::move(list));
    }
    return D3DRM_OK;
}

// The counts are room for further elements on top of the present ones; nothing visible changes, so
// the version stays the same.
HRESULT MeshBuilder::ReserveSpace(DWORD vertexCount, DWORD normalCount, DWORD faceCount) {
    if (vertexCount > kMaxElements || normalCount > kMaxElements || faceCount > kMaxElements) return D3DRMERR_BADALLOC;
    positions.reserve(positions.size() + vertexCount);
    uvs.reserve(uvs.size() + vertexCount);
    normals.reserve(normals.size() + normalCount);
    faces.reserve(faces.size() + faceCount);
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) { return SetColor(D3DRMCreateColorRGB(r, g, b)); }

// Overwrites any colour set on single faces, and also becomes the colour of faces that AddFaces
// adds later.
HRESULT MeshBuilder::SetColor(D3DCOLOR c) {
    color = c;
    for (auto& f : faces) f.color = c;
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetTexture(IDirect3DRMTexture3* t) {
    if (t && !Ours<IDirect3DRMTexture3>(t)) return D3DRMERR_BADOBJECT;
    texture = kl::ComPtr<Texture>::Share(TextureOf(t));
    for (auto& f : faces) f.texture = texture;
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetMaterial(IDirect3DRMMaterial2* m) {
    if (m && !Ours<IDirect3DRMMaterial2>(m)) return D3DRMERR_BADOBJECT;
    material = kl::ComPtr<Material>::Share(MaterialOf(m));
    for (auto& f : faces) f.material = material;
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetQuality(D3DRMRENDERQUALITY q) {
    quality = q;
    // Build copies quality and perspective into each group, so a mesh already built would be out
    // of date.
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetPerspective(BOOL p) {
    perspective = p != 0;
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetVertex(DWORD index, D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    if (index >= positions.size()) return D3DRMERR_BADVALUE;
    positions[index] = {x, y, z};
    Changed();
    return D3DRM_OK;
}

// The vector is stored as given, without normalising, and changes every corner that refers to this
// index.
HRESULT MeshBuilder::SetNormal(DWORD index, D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    if (index >= normals.size()) return D3DRMERR_BADVALUE;
    normals[index] = {x, y, z};
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::SetTextureCoordinates(DWORD index, D3DVALUE u, D3DVALUE v) {
    if (index >= uvs.size()) return D3DRMERR_BADVALUE;
    uvs[index] = {u, v};
    Changed();
    return D3DRM_OK;
}

HRESULT MeshBuilder::GetTextureCoordinates(DWORD index, LPD3DVALUE u, LPD3DVALUE v) {
    if (index >= uvs.size() || !u || !v) return D3DRMERR_BADVALUE;
    *u = uvs[index][0];
    *v = uvs[index][1];
    return D3DRM_OK;
}

HRESULT MeshBuilder::GetFaces(LPDIRECT3DRMFACEARRAY* out) {
    if (!out) return D3DRMERR_BADVALUE;
    std::vector<kl::ComPtr<IDirect3DRMFace2>> list;
    for (uint32_t i = 0; i < faces.size(); ++i) list.push_back(MakeFace(this, i));
    *out = new FaceArray(std::move(list));
    return D3DRM_OK;
}

HRESULT MeshBuilder::GetFace(DWORD index, LPDIRECT3DRMFACE2* out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = nullptr;
    if (index >= faces.size()) return D3DRMERR_BADVALUE;
    *out = MakeFace(this, index).Detach();
    return D3DRM_OK;
}

HRESULT MeshBuilder::GetVertex(DWORD index, LPD3DVECTOR out) {
    if (!out || index >= positions.size()) return D3DRMERR_BADVALUE;
    *out = positions[index];
    return D3DRM_OK;
}

HRESULT MeshBuilder::GetNormal(DWORD index, LPD3DVECTOR out) {
    if (!out || index >= normals.size()) return D3DRMERR_BADVALUE;
    *out = normals[index];
    return D3DRM_OK;
}

// The new vertex belongs to no face yet. Zero texture coordinates go in with it so that both lists
// keep the same length; -1 reports a full builder.
int MeshBuilder::AddVertex(D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    if (positions.size() >= kMaxElements) return -1;
    positions.push_back({x, y, z});
    uvs.push_back({0.0f, 0.0f});
    Changed();
    return static_cast<int>(positions.size() - 1);
}

int MeshBuilder::AddNormal(D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    if (normals.size() >= kMaxElements) return -1;
    normals.push_back({x, y, z});
    Changed();
    return static_cast<int>(normals.size() - 1);
}

// Turns the faces into triangle groups. Each face finds or opens the group of its look, its
// corners are mapped to shared vertex records in that group, and the polygon is cut into
// triangles. The builder is not modified.
kl::ComPtr<Mesh> MeshBuilder::Build() const {
    auto mesh = kl::ComPtr<Mesh>::Adopt(new Mesh);
    // One group per look (colour, material, texture), in order of first use.
    std::vector<std::tuple<D3DCOLOR, Material*, Texture*>> looks;
    std::vector<std::unordered_map<uint64_t, uint32_t>> shared;
    std::vector<BitsMap<4, uint32_t>> sharedFlat;
    for (uint32_t fi = 0; fi < faces.size(); ++fi) {
        const Face& f = faces[fi];
        bool finite = true;
        // Tested before the group lookup, so that a look used only by dropped faces leaves no
        // empty group behind.
        for (uint32_t v : f.vertices) finite = finite && Finite(positions[v]);
        if (!finite) continue;  // a face with a NaN or infinite corner is dropped
        auto look = std::make_tuple(f.color, f.material.get(), f.texture.get());
        // Looks compare by object address: two materials with equal settings still make two
        // groups. The position in looks is also the index into shared, sharedFlat and the mesh's
        // groups, so all four must grow together.
        size_t g = std::find(looks.begin(), looks.end(), look) - looks.begin();
        if (g == looks.size()) {
            looks.push_back(look);
            shared.emplace_back();
            sharedFlat.emplace_back();
            Mesh::Group grp;
            grp.color = f.color;
            grp.quality = quality;
            grp.perspective = perspective;
            grp.material = f.material;
            grp.texture = f.texture;
            mesh->groups.push_back(std::move(grp));
        }
        Mesh::Group& grp = mesh->groups[g];
        D3DVECTOR flat = PolygonNormal(positions, f.vertices);
        CornerList<uint32_t> corner;
        for (size_t k = 0; k < f.vertices.size(); ++k) {
            uint32_t v = f.vertices[k];
            int32_t n = f.normals[k];
            // A corner may refer past the end of the normals list; it is then treated as having no
            // normal.
            if (n >= static_cast<int32_t>(normals.size())) n = -1;
            // Corners share a vertex record when position and normal are the
            // same; a face without normals uses its plane normal, so that
            // neighbours in one plane share their corners.
            uint32_t next = static_cast<uint32_t>(grp.vertices.size());
            bool fresh;
            if (n >= 0) {
                // Vertex and normal index fill the two halves of the key. The offered value is the
                // index the record would get, so it holds only if the record is really appended,
                // which the fresh test below takes care of.
                auto it = shared[g].emplace((static_cast<uint64_t>(v) << 32) | static_cast<uint32_t>(n), next);
                corner.push_back(it.first->second);
                fresh = it.second;
            } else {
                uint32_t b[3];
                std::memcpy(b, &flat, sizeof b);
                // There is no normal index to use here, so the bits of the plane normal take its
                // place. Two faces meeting at an angle get separate records for a shared vertex,
                // which keeps the edge between them sharp.
                auto it = sharedFlat[g].emplace(std::array<uint32_t, 4>{v, b[0], b[1], b[2]}, next);
                corner.push_back(it.first->second);
                fresh = it.second;
            }
            if (fresh) grp.vertices.push_back({positions[v], n >= 0 ? normals[n] : flat, uvs[v][0], uvs[v][1], f.color});
        }
        // Cuts the polygon into a fan around its first corner: five corners give (0,1,2), (0,2,3)
        // and (0,3,4), so n corners make n - 2 triangles with the winding of the face.
        for (size_t k = 1; k + 1 < corner.size(); ++k) {
            grp.indices.push_back(corner[0]);
            grp.indices.push_back(corner[k]);
            grp.indices.push_back(corner[k + 1]);
        }
    }
    mesh->PositionsChanged();
    return mesh;
}

// Each call builds a separate mesh, which the caller owns and which does not follow later changes
// to the builder.
HRESULT MeshBuilder::CreateMesh(LPDIRECT3DRMMESH* out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = Build().Detach();
    return D3DRM_OK;
}

// Builds only when the version has moved since the last call, so several edits in a row cost one
// rebuild. The builder keeps the reference; a caller that holds on to the pointer across edits
// needs its own, because the next rebuild replaces the mesh.
Mesh* MeshBuilder::RenderMesh() {
    if (!renderMesh_ || renderMeshVersion_ != version) {
        renderMesh_ = Build();
        renderMeshVersion_ = version;
    }
    return renderMesh_.get();
}

// Clears the geometry but keeps the builder's colour, material, texture, quality and perspective
// for the faces that follow.
HRESULT MeshBuilder::Empty(DWORD) {
    positions.clear();
    uvs.clear();
    normals.clear();
    faces.clear();
    // Cuts off existing face handles, whose indices would otherwise match unrelated faces added
    // later.
    ++generation;
    Changed();
    return D3DRM_OK;
}

}  // namespace kl::d3drm
