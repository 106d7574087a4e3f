// Meshes: groups of 36-byte vertex records and triangles, each group with
// its colour, quality, material and texture; the box and the pick BVH
// follow the vertex positions.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3drm/scene/bvh.h"
#include "platform/d3drm/scene/local.h"

namespace kl::d3drm {

namespace {
// Keeps a mesh as groups of vertices and triangle indices and tracks what each edit makes stale.
// Edits that can move vertices end in PositionsChanged, which recomputes the box and touches the
// pick epoch; edits of looks end in Changed, which moves only the version. The BVH is built on
// demand, when Bvh finds that positionsVersion has moved since the last build. Code that writes
// vertex positions must therefore finish with PositionsChanged, or picking and bounds go on using
// old geometry.
constexpr unsigned kMaxGroupElements = 1u << 24;
}

// Members are initialised in declaration order, so positionsVersion can copy version only while
// version is declared before it.
Mesh::Mesh() : version(NextVersion()), positionsVersion(version) {}
Mesh::~Mesh() = default;

void Mesh::Changed() { version = NextVersion(); }

// Rescans every vertex of every group, so its cost grows with the whole mesh and not with the
// edit.
void Mesh::PositionsChanged() {
    version = NextVersion();
    positionsVersion = version;
    // Cleared first, so a mesh with no finite vertex ends up without a box instead of keeping the
    // former one.
    hasBox_ = false;
    Aabb b{};
    bool any = false;
    for (const auto& g : groups)
        for (const auto& v : g.vertices) {
            // One NaN or infinite coordinate would spoil the box for the whole mesh, so such a
            // vertex is left out.
            if (!Finite(v.position)) continue;
            const float p[3] = {v.position.x, v.position.y, v.position.z};
            for (int a = 0; a < 3; ++a) {
                b.mn[a] = any ? std::min(b.mn[a], p[a]) : p[a];
                b.mx[a] = any ? std::max(b.mx[a], p[a]) : p[a];
            }
            // Set after the axis loop, so the first finite vertex seeds all three axes; seeding
            // from zero would pull the origin into the box.
            any = true;
        }
    if (any) {
        box_ = {{b.mn[0], b.mn[1], b.mn[2]}, {b.mx[0], b.mx[1], b.mx[2]}};
        hasBox_ = true;
    }
    TouchPickEpoch();
}

bool Mesh::Bounds(D3DRMBOX& box) const {
    if (!hasBox_) return false;
    box = box_;
    return true;
}

// Changes of colour or texture leave positionsVersion alone and keep the tree. The returned
// reference dies when a later call rebuilds it.
const MeshBvh& Mesh::Bvh() {
    if (!bvh_ || bvhVersion_ != positionsVersion) {
        bvh_ = std::make_unique<MeshBvh>(*this);
        bvhVersion_ = positionsVersion;
    }
    return *bvh_;
}

HRESULT Mesh::Scale(D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) {
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(sz)) return D3DRMERR_BADVALUE;
    for (auto& g : groups)
        for (auto& v : g.vertices) {
            v.position = {v.position.x * sx, v.position.y * sy, v.position.z * sz};
            // Normals follow the inverse scale, so that they stay perpendicular.
            if (sx != 0 && sy != 0 && sz != 0) {
                // With sx = 2 and the other factors 1, the normal (0.707, 0.707, 0) becomes
                // (0.354, 0.707, 0), normalised to about (0.447, 0.894, 0). A zero factor has no
                // inverse, so normals then stay as they were.
                D3DVECTOR n = Normalized({v.normal.x / sx, v.normal.y / sy, v.normal.z / sz});
                if (Dot(n, n) > 0) v.normal = n;
            }
        }
    PositionsChanged();
    return D3DRM_OK;
}

HRESULT Mesh::Translate(D3DVALUE tx, D3DVALUE ty, D3DVALUE tz) {
    if (!std::isfinite(tx) || !std::isfinite(ty) || !std::isfinite(tz)) return D3DRMERR_BADVALUE;
    for (auto& g : groups)
        for (auto& v : g.vertices) v.position = v.position + D3DVECTOR{tx, ty, tz};
    PositionsChanged();
    return D3DRM_OK;
}

HRESULT Mesh::GetBox(LPD3DRMBOX box) {
    if (!box) return D3DRMERR_BADVALUE;
    if (!hasBox_) {
        *box = {};
        return D3DRMERR_BOXNOTSET;
    }
    *box = box_;
    return D3DRM_OK;
}

// With vPerFace 0, data holds a count before each face, as in 3, 0, 1, 2; otherwise it holds only
// indices. Its length is not passed, so the caller must supply enough entries for fCount faces.
HRESULT Mesh::AddGroup(unsigned vCount, unsigned fCount, unsigned vPerFace, unsigned* data, D3DRMGROUPINDEX* id) {
    if (!id || (fCount && !data) || vCount > kMaxGroupElements || fCount > kMaxGroupElements ||
        (vPerFace != 0 && vPerFace < 3) || vPerFace > 256)
        return D3DRMERR_BADVALUE;
    // Built aside and moved into groups only at the end, so a bad face leaves the mesh unchanged.
    Group g;
    // Vertices start white at the origin and count towards the box from there until SetVertices
    // places them.
    g.vertices.resize(vCount, D3DRMVERTEX{{0, 0, 0}, {0, 0, 0}, 0, 0, 0xFFFFFFFF});
    // Faces are polygons: each becomes a fan of triangles.
    const unsigned* p = data;
    for (unsigned f = 0; f < fCount; ++f) {
        unsigned n = vPerFace ? vPerFace : *p++;
        if (n < 3 || n > 256) return D3DRMERR_BADVALUE;
        for (unsigned k = 0; k < n; ++k)
            if (p[k] >= vCount) return D3DRMERR_BADVALUE;
        // The face 0, 1, 2, 3 becomes the triangles 0, 1, 2 and 0, 2, 3; n corners give n - 2
        // triangles in the same winding.
        for (unsigned k = 1; k + 1 < n; ++k) {
            g.indices.push_back(p[0]);
            g.indices.push_back(p[k]);
            g.indices.push_back(p[k + 1]);
        }
        p += n;
    }
    groups.push_back(std::move(g));
    *id = static_cast<D3DRMGROUPINDEX>(groups.size() - 1);
    PositionsChanged();
    return D3DRM_OK;
}

HRESULT Mesh::SetVertices(D3DRMGROUPINDEX id, unsigned index, unsigned count, D3DRMVERTEX* values) {
    if (id < 0 || static_cast<size_t>(id) >= groups.size() || !values) return D3DRMERR_BADVALUE;
    auto& vs = groups[id].vertices;
    // Testing index first keeps the subtraction from wrapping, and index + count is never formed,
    // as it could overflow. With 10 vertices and index 4, a count of 7 exceeds the remaining 6 and
    // is refused.
    if (index > vs.size() || count > vs.size() - index) return D3DRMERR_BADVALUE;
    bool moved = false;
    for (unsigned i = 0; i < count; ++i) {
        D3DRMVERTEX& v = vs[index + i];
        // Must run before the copy below overwrites the old position. The comparison is bytewise,
        // so 0.0 against -0.0 counts as a move.
        if (std::memcmp(&v.position, &values[i].position, sizeof(D3DVECTOR)) != 0) moved = true;
        v = values[i];
    }
    // Only a change of position costs a new box and BVH; texture
    // coordinates (flowing water) do not.
    if (moved)
        PositionsChanged();
    else
        Changed();
    return D3DRM_OK;
}

HRESULT Mesh::GetVertices(D3DRMGROUPINDEX id, DWORD index, DWORD count, D3DRMVERTEX* values) {
    if (id < 0 || static_cast<size_t>(id) >= groups.size() || !values) return D3DRMERR_BADVALUE;
    const auto& vs = groups[id].vertices;
    if (index > vs.size() || count > vs.size() - index) return D3DRMERR_BADVALUE;
    std::copy_n(vs.begin() + index, count, values);
    return D3DRM_OK;
}

namespace {
// The groups a SetGroup... call names: one, or all for D3DRMGROUP_ALLGROUPS;
// false for any other index out of range.
bool Named(std::vector<Mesh::Group>& groups, D3DRMGROUPINDEX id, Mesh::Group*& first, Mesh::Group*& last) {
    // Tested before the range check, which would refuse this negative index. On a mesh without
    // groups the range is empty and the call still succeeds.
    if (id == D3DRMGROUP_ALLGROUPS) {
        first = groups.data();
        last = groups.data() + groups.size();
        return true;
    }
    if (id < 0 || static_cast<size_t>(id) >= groups.size()) return false;
    first = &groups[id];
    last = first + 1;
    return true;
}
}  // namespace

HRESULT Mesh::SetGroupColor(D3DRMGROUPINDEX id, D3DCOLOR color) {
    Group *first, *last;
    if (!Named(groups, id, first, last)) return D3DRMERR_BADVALUE;
    for (Group* g = first; g != last; ++g) {
        g->color = color;
        // Overwrites the colours that SetVertices gave single vertices; a later SetVertices can
        // replace them again without changing the group's colour.
        for (auto& v : g->vertices) v.color = color;
    }
    Changed();
    return D3DRM_OK;
}

HRESULT Mesh::SetGroupColorRGB(D3DRMGROUPINDEX id, D3DVALUE r, D3DVALUE g, D3DVALUE b) {
    return SetGroupColor(id, D3DRMCreateColorRGB(r, g, b));
}

HRESULT Mesh::SetGroupQuality(D3DRMGROUPINDEX id, D3DRMRENDERQUALITY quality) {
    Group *first, *last;
    if (!Named(groups, id, first, last)) return D3DRMERR_BADVALUE;
    for (Group* g = first; g != last; ++g) g->quality = quality;
    Changed();
    return D3DRM_OK;
}

HRESULT Mesh::SetGroupMaterial(D3DRMGROUPINDEX id, IDirect3DRMMaterial2* material) {
    Group *first, *last;
    if (!Named(groups, id, first, last)) return D3DRMERR_BADVALUE;
    // Checked before the loop, so a refused object leaves all groups untouched. Null skips the
    // check.
    if (material && !Ours<IDirect3DRMMaterial2>(material)) return D3DRMERR_BADOBJECT;
    for (Group* g = first; g != last; ++g) g->material = kl::ComPtr<Material>::Share(MaterialOf(material));
    Changed();
    return D3DRM_OK;
}

HRESULT Mesh::SetGroupTexture(D3DRMGROUPINDEX id, IDirect3DRMTexture3* texture) {
    Group *first, *last;
    if (!Named(groups, id, first, last)) return D3DRMERR_BADVALUE;
    if (texture && !Ours<IDirect3DRMTexture3>(texture)) return D3DRMERR_BADOBJECT;
    for (Group* g = first; g != last; ++g) g->texture = kl::ComPtr<Texture>::Share(TextureOf(texture));
    Changed();
    return D3DRM_OK;
}

// Reports triangles, not the polygons given to AddGroup: one quad comes back as 2 faces of 3
// vertices and 6 indices.
HRESULT Mesh::GetGroup(D3DRMGROUPINDEX id, unsigned* vCount, unsigned* fCount, unsigned* vPerFace,
                       DWORD* faceDataSize, unsigned* faceData) {
    if (id < 0 || static_cast<size_t>(id) >= groups.size()) return D3DRMERR_BADVALUE;
    const Group& g = groups[id];
    if (vCount) *vCount = static_cast<unsigned>(g.vertices.size());
    if (fCount) *fCount = static_cast<unsigned>(g.indices.size() / 3);
    if (vPerFace) *vPerFace = 3;
    if (faceData) {
        // faceDataSize is the capacity on entry and the count on return, in indices and not bytes.
        // Calling first with null faceData yields the size needed.
        if (!faceDataSize || *faceDataSize < g.indices.size()) return D3DRMERR_BADVALUE;
        std::copy(g.indices.begin(), g.indices.end(), faceData);
    }
    if (faceDataSize) *faceDataSize = static_cast<DWORD>(g.indices.size());
    return D3DRM_OK;
}

D3DCOLOR Mesh::GetGroupColor(D3DRMGROUPINDEX id) {
    // A bad id yields 0, which a group may also hold as its colour, so the result alone does not
    // show failure.
    if (id < 0 || static_cast<size_t>(id) >= groups.size()) return 0;
    return groups[id].color;
}

D3DRMRENDERQUALITY Mesh::GetGroupQuality(D3DRMGROUPINDEX id) {
    if (id < 0 || static_cast<size_t>(id) >= groups.size()) return 0;
    return groups[id].quality;
}

HRESULT Mesh::GetGroupMaterial(D3DRMGROUPINDEX id, IDirect3DRMMaterial2** material) {
    if (!material) return D3DRMERR_BADVALUE;
    *material = nullptr;
    if (id < 0 || static_cast<size_t>(id) >= groups.size()) return D3DRMERR_BADVALUE;
    if (auto& m = groups[id].material) {
        // The caller receives its own reference and must release it. A group without a material
        // gives null with D3DRM_OK.
        m->AddRef();
        *material = m.get();
    }
    return D3DRM_OK;
}

HRESULT Mesh::GetGroupTexture(D3DRMGROUPINDEX id, IDirect3DRMTexture3** texture) {
    if (!texture) return D3DRMERR_BADVALUE;
    *texture = nullptr;
    if (id < 0 || static_cast<size_t>(id) >= groups.size()) return D3DRMERR_BADVALUE;
    if (auto& t = groups[id].texture) {
        // As with materials, the added reference belongs to the caller, and null with D3DRM_OK
        // means an untextured group.
        t->AddRef();
        *texture = t.get();
    }
    return D3DRM_OK;
}

}  // namespace kl::d3drm
