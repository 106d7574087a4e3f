// Frames: the tree, local transforms and the world matrices cached from
// them, positions and orientations relative to any frame, motion by Move,
// visuals, lights, boxes, modes and scene settings.
#include <algorithm>
#include <cmath>

#include "platform/d3drm/scene/local.h"
#include "platform/d3drm/scene/pick.h"

namespace kl::d3drm {

namespace {
// Keeps a tree of frames and answers questions about places and directions between any two of
// them. Parents own their children through counted pointers, while a child sees its parent through
// a plain pointer that is cleared when they part. Matrices act on row vectors, so a world matrix
// is the local one times the parent's world matrix. Every change of a local matrix or of the tree
// gives this shared epoch a new number, and the cached world matrices are worked out again when
// their own stamp differs. Changes that involve meshes or builders are also reported to the
// picking side.
uint64_t g_transformEpoch = 1;
// One number serves all frames, so moving a single frame makes every cached matrix stale, even in
// unrelated trees. The cost is paid later, by the frames whose matrices are read.
void TouchTransforms() { g_transformEpoch = NextVersion(); }

// Guards the setters: a single NaN stored in a local matrix would spread through the products into
// the whole subtree.
bool FiniteAll(std::initializer_list<float> values) {
    for (float v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// All eight corners are moved, since after a rotation any of them can be the outermost. Bits 0, 1
// and 2 of i choose max over min for x, y and z: i = 5 is (max.x, min.y, max.z). The result is
// parallel to the axes and may be larger than the shape inside.
D3DRMBOX TransformBox(const D3DRMBOX& b, const Matrix& m) {
    D3DRMBOX out{};
    for (int i = 0; i < 8; ++i) {
        D3DVECTOR c{(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z};
        D3DVECTOR p = m.Point(c);
        // The first corner sets both ends. Starting from the zeroed box would pull the origin into
        // the result.
        if (i == 0) {
            out.min = out.max = p;
        } else {
            out.min = {std::min(out.min.x, p.x), std::min(out.min.y, p.y), std::min(out.min.z, p.z)};
            out.max = {std::max(out.max.x, p.x), std::max(out.max.y, p.y), std::max(out.max.z, p.z)};
        }
    }
    return out;
}

// The flag marks a box that holds nothing yet. Without it, a first box from 2 to 3 would be merged
// with zeros and come out as 0 to 3.
void Grow(D3DRMBOX& box, bool& any, const D3DRMBOX& b) {
    if (!any) {
        box = b;
        any = true;
        return;
    }
    box.min = {std::min(box.min.x, b.min.x), std::min(box.min.y, b.min.y), std::min(box.min.z, b.min.z)};
    box.max = {std::max(box.max.x, b.max.x), std::max(box.max.y, b.max.y), std::max(box.max.z, b.max.z)};
}

// The box is in f's own coordinates: f's local matrix is not applied, but each child's box is
// carried through that child's local matrix on the way up. A false result means no geometry was
// found, and box is then left as it was.
bool HierarchyBounds(Frame* f, D3DRMBOX& box) {
    bool any = false;
    for (const auto& v : f->Visuals()) {
        Mesh* m = v.Geometry();
        D3DRMBOX b;
        if (m && m->Bounds(b)) Grow(box, any, b);
    }
    for (const auto& c : f->Children()) {
        D3DRMBOX b;
        if (HierarchyBounds(c.get(), b)) Grow(box, any, TransformBox(b, c->Local()));
    }
    return any;
}
}  // namespace

uint64_t TransformEpoch() { return g_transformEpoch; }

// A builder is asked for its mesh on each call, and a texture has none, so callers must expect
// null.
Mesh* Frame::Visual::Geometry() const {
    if (mesh) return mesh;
    if (builder) return builder->RenderMesh();
    return nullptr;
}

// Gives one pointer per object whichever interface it was added by, which is what the duplicate
// and removal checks compare.
IDirect3DRMVisual* Frame::Visual::AsVisual() const {
    if (mesh) return mesh;
    if (builder) return builder;
    return texture;
}

// Both caches are copied from local_, so local_ has to be declared before them in the class:
// members are initialised in the order of declaration.
Frame::Frame() : version(NextVersion()), local_(Matrix::Identity()), world_(local_), worldInverse_(local_) {}

// Children that others still hold live on as roots. Their parent pointer must not dangle, and
// their world matrices now equal their local ones, hence the new epoch.
Frame::~Frame() {
    for (auto& c : children_) c->parent_ = nullptr;
    if (!children_.empty()) TouchTransforms();
}

Frame* Frame::Root() {
    Frame* f = this;
    while (f->parent_) f = f->parent_;
    return f;
}

// Refreshes the ancestors first, by recursion, then this frame. A child at (1,0,0) under an
// unrotated parent at (0,2,0) ends up at (1,2,0). The returned reference is to the cache, so its
// contents change when World is called after a later change.
const Matrix& Frame::World() {
    if (worldEpoch_ != g_transformEpoch) {
        world_ = parent_ ? local_ * parent_->World() : local_;
        worldEpoch_ = g_transformEpoch;
    }
    return world_;
}

const Matrix& Frame::WorldInverse() {
    // The inverse has its own stamp, so it is computed only for frames that are asked for it, and
    // at most once per epoch.
    if (inverseEpoch_ != g_transformEpoch) {
        worldInverse_ = World().AffineInverse();
        inverseEpoch_ = g_transformEpoch;
    }
    return worldInverse_;
}

// A null reference stands for world space. The matrix is returned by value, so it still holds the
// old state after the reference frame changes.
Matrix Frame::RefWorld(IDirect3DRMFrame3* reference) {
    return reference ? FrameOf(reference)->World() : Matrix::Identity();
}

Matrix Frame::RefWorldInverse(IDirect3DRMFrame3* reference) {
    return reference ? FrameOf(reference)->WorldInverse() : Matrix::Identity();
}

// Textures do not count as geometry. The answer decides whether a change must be reported to the
// picking side, and the search stops at the first mesh or builder.
bool Frame::SubtreeHasGeometry() const {
    for (const auto& v : visuals_)
        if (v.mesh || v.builder) return true;
    for (const auto& c : children_)
        if (c->SubtreeHasGeometry()) return true;
    return false;
}

// Walks upwards from this frame, so its cost grows with the depth and not with the size of the
// tree.
bool Frame::IsAncestorOrSelf(const Frame* f) const {
    for (const Frame* p = this; p; p = p->parent_)
        if (p == f) return true;
    return false;
}

// Local matrices are changed through here, which keeps the version, the epoch and the pick data in
// step. A move leaves the set of visuals as it is, so it reports TouchPickTransforms, where adding
// or removing geometry reports TouchPickEpoch.
void Frame::SetLocal(const Matrix& m) {
    local_ = m;
    version = NextVersion();
    TouchTransforms();
    if (SubtreeHasGeometry()) TouchPickTransforms();
}

bool Frame::ZeroBoxEnabled() const {
    return boxEnabled && boxSet && box.min.x == 0 && box.min.y == 0 && box.min.z == 0 && box.max.x == 0 &&
           box.max.y == 0 && box.max.z == 0;
}

// The nearest frame with a mode of its own decides, starting with this one. If every frame up to
// the root says FROMPARENT, the default after the loop applies. The other two mode lookups work
// the same way.
D3DRMSORTMODE Frame::EffectiveSortMode() const {
    for (const Frame* f = this; f; f = f->parent_)
        if (f->sortMode != D3DRMSORT_FROMPARENT) return f->sortMode;
    return D3DRMSORT_NONE;
}

D3DRMMATERIALMODE Frame::EffectiveMaterialMode() const {
    for (const Frame* f = this; f; f = f->parent_)
        if (f->materialMode != D3DRMMATERIAL_FROMPARENT) return f->materialMode;
    return D3DRMMATERIAL_FROMMESH;
}

D3DRMZBUFFERMODE Frame::EffectiveZbufferMode() const {
    for (const Frame* f = this; f; f = f->parent_)
        if (f->zbufferMode != D3DRMZBUFFER_FROMPARENT) return f->zbufferMode;
    return D3DRMZBUFFER_ENABLE;
}

// ---- the tree ----

void Frame::Detach(Frame* child) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return;
    // Asked while the child is certain to exist: the reference given up below may be its last.
    bool geometry = child->SubtreeHasGeometry();
    child->parent_ = nullptr;
    kl::ComPtr<Frame> keep = std::move(*it);  // released after the bookkeeping
    children_.erase(it);
    version = NextVersion();
    TouchTransforms();
    if (geometry) TouchPickEpoch();
}

HRESULT Frame::AddChild(IDirect3DRMFrame3* childIface) {
    if (!childIface || !Ours<IDirect3DRMFrame3>(childIface)) return D3DRMERR_BADOBJECT;
    Frame* child = FrameOf(childIface);
    // A frame may not go under itself or one of its descendants. A loop in the parent pointers
    // would make Root and World run without end.
    if (IsAncestorOrSelf(child)) return D3DRMERR_BADVALUE;  // no cycles
    if (child->parent_ == this) return D3DRM_OK;
    // The old parent may hold the only reference, and Detach gives that one up, so the child needs
    // another one meanwhile.
    auto keep = kl::ComPtr<Frame>::Share(child);
    // A frame has at most one parent. Its local matrix is kept, so it moves in the world: at
    // (1,0,0) locally, going from a parent at the origin to one at (5,0,0) takes it to (6,0,0).
    if (child->parent_) child->parent_->Detach(child);
    child->parent_ = this;
    children_.push_back(keep);
    version = NextVersion();
    TouchTransforms();
    if (child->SubtreeHasGeometry()) TouchPickEpoch();
    return D3DRM_OK;
}

HRESULT Frame::DeleteChild(IDirect3DRMFrame3* childIface) {
    if (!childIface || !Ours<IDirect3DRMFrame3>(childIface)) return D3DRMERR_BADOBJECT;
    Frame* child = FrameOf(childIface);
    // Only direct children can be removed; a grandchild gives "not found".
    if (child->parent_ != this) return D3DRMERR_NOTFOUND;
    Detach(child);
    return D3DRM_OK;
}

HRESULT Frame::GetChildren(LPDIRECT3DRMFRAMEARRAY* out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = new FrameArray(children_);
    return D3DRM_OK;
}

HRESULT Frame::GetParent(IDirect3DRMFrame3** out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = nullptr;
    if (!parent_) return D3DRMERR_NOTFOUND;
    // The caller receives a reference of its own and has to release it.
    parent_->AddRef();
    *out = parent_;
    return D3DRM_OK;
}

HRESULT Frame::GetScene(IDirect3DRMFrame3** out) {
    if (!out) return D3DRMERR_BADVALUE;
    // A frame without a parent is its own scene, so this succeeds even where GetParent finds
    // nothing.
    Frame* r = Root();
    r->AddRef();
    *out = r;
    return D3DRM_OK;
}

// ---- visuals and lights ----

HRESULT Frame::AddVisual(IUnknown* object) {
    if (!object) return D3DRMERR_BADOBJECT;
    Visual v;
    if (auto* m = Ours<IDirect3DRMMesh>(object))
        v.mesh = MeshOf(m);
    else if (auto* b = Ours<IDirect3DRMMeshBuilder3>(object))
        v.builder = BuilderOf(b);
    else if (auto* t = Ours<IDirect3DRMTexture3>(object))
        v.texture = TextureOf(t);
    else
        return D3DRMERR_BADOBJECT;
    // Adding the same object twice succeeds and changes nothing, even if it comes through a
    // different interface the second time.
    IDirect3DRMVisual* identity = v.AsVisual();
    for (const auto& e : visuals_)
        if (e.AsVisual() == identity) return D3DRM_OK;
    // This reference keeps the plain mesh, builder or texture pointer valid. It holds the very
    // interface that was passed in, which GetVisuals later hands back.
    v.object = kl::ComPtr<IUnknown>::Share(object);
    bool geometry = v.mesh || v.builder;
    visuals_.push_back(std::move(v));
    version = NextVersion();
    if (geometry) TouchPickEpoch();
    return D3DRM_OK;
}

HRESULT Frame::DeleteVisual(IUnknown* object) {
    if (!object) return D3DRMERR_BADOBJECT;
    for (auto it = visuals_.begin(); it != visuals_.end(); ++it) {
        IUnknown* id = it->object.get();
        bool same = id == object;
        if (!same) {
            // The caller may hold another interface of the same object.
            IDirect3DRMVisual* v = Ours<IDirect3DRMVisual>(object);
            same = v && v == it->AsVisual();
        }
        if (same) {
            bool geometry = it->mesh || it->builder;
            // Moved out of the list first, so the object is released only on return, when the list
            // and the versions are already up to date.
            Visual keep = std::move(*it);
            visuals_.erase(it);
            version = NextVersion();
            if (geometry) TouchPickEpoch();
            return D3DRM_OK;
        }
    }
    return D3DRMERR_NOTFOUND;
}

HRESULT Frame::GetVisuals(LPDWORD count, IUnknown** out) {
    if (!count) return D3DRMERR_BADVALUE;
    if (!out) {
        *count = static_cast<DWORD>(visuals_.size());
        return D3DRM_OK;
    }
    // On entry count is the room in the array, on return the number written. With five visuals and
    // room for three, the first three are returned and the call still succeeds. Each pointer
    // carries a reference for the caller.
    DWORD n = std::min<DWORD>(*count, static_cast<DWORD>(visuals_.size()));
    for (DWORD i = 0; i < n; ++i) {
        visuals_[i].object->AddRef();
        out[i] = visuals_[i].object.get();
    }
    *count = n;
    return D3DRM_OK;
}

HRESULT Frame::AddLight(IDirect3DRMLight* light) {
    if (!light || !Ours<IDirect3DRMLight>(light)) return D3DRMERR_BADOBJECT;
    for (const auto& l : lights_)
        if (l.get() == LightOf(light)) return D3DRM_OK;
    lights_.push_back(kl::ComPtr<Light>::Share(LightOf(light)));
    // Lights are not geometry and move no frame, so neither the transform epoch nor the pick data
    // is touched.
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::DeleteLight(IDirect3DRMLight* light) {
    if (!light) return D3DRMERR_BADOBJECT;
    auto it = std::find_if(lights_.begin(), lights_.end(), [&](const auto& l) { return l.get() == LightOf(light); });
    if (it == lights_.end()) return D3DRMERR_NOTFOUND;
    lights_.erase(it);
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::GetLights(LPDIRECT3DRMLIGHTARRAY* out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = new LightArray(lights_);
    return D3DRM_OK;
}

// ---- transforms ----

// Replaces or extends the local transform: m before (m * old) or after it.
HRESULT Frame::CombineLocal(D3DRMCOMBINETYPE type, const Matrix& m) {
    switch (type) {
        case D3DRMCOMBINE_REPLACE: SetLocal(m); return D3DRM_OK;
        // A point meets m first and the old transform second. With an old shift of 5 along x and m
        // doubling sizes, x = 1 becomes 2 and then 7.
        case D3DRMCOMBINE_BEFORE: SetLocal(m * local_); return D3DRM_OK;
        // Here the old transform comes first: in the same case x = 1 becomes 6 and then 12.
        case D3DRMCOMBINE_AFTER: SetLocal(local_ * m); return D3DRM_OK;
        default: return D3DRMERR_BADVALUE;
    }
}

HRESULT Frame::AddTransform(D3DRMCOMBINETYPE type, D3DRMMATRIX4D matrix) {
    if (!matrix) return D3DRMERR_BADVALUE;
    Matrix m = Matrix::From(matrix);
    for (auto& row : m.m)
        for (float v : row)
            if (!std::isfinite(v)) return D3DRMERR_BADVALUE;
    return CombineLocal(type, m);
}

// BEFORE moves the frame along its own axes, since the shift then passes through the old rotation
// and scale. AFTER moves it along the parent's axes.
HRESULT Frame::AddTranslation(D3DRMCOMBINETYPE type, D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    if (!FiniteAll({x, y, z})) return D3DRMERR_BADVALUE;
    return CombineLocal(type, Matrix::Translation(x, y, z));
}

HRESULT Frame::AddScale(D3DRMCOMBINETYPE type, D3DVALUE sx, D3DVALUE sy, D3DVALUE sz) {
    if (!FiniteAll({sx, sy, sz})) return D3DRMERR_BADVALUE;
    return CombineLocal(type, Matrix::Scaling(sx, sy, sz));
}

HRESULT Frame::AddRotation(D3DRMCOMBINETYPE type, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) {
    if (!FiniteAll({x, y, z, theta})) return D3DRMERR_BADVALUE;
    return CombineLocal(type, Matrix::Rotation({x, y, z}, theta));
}

// The product leads from this frame's coordinates to world space and on into the reference's. With
// the parent as reference it gives the local matrix back, apart from rounding.
HRESULT Frame::GetTransform(IDirect3DRMFrame3* reference, D3DRMMATRIX4D matrix) {
    if (!matrix) return D3DRMERR_BADVALUE;
    (World() * RefWorldInverse(reference)).To(matrix);
    return D3DRM_OK;
}

HRESULT Frame::SetPosition(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z) {
    if (!FiniteAll({x, y, z})) return D3DRMERR_BADVALUE;
    // The reference may be this frame: its matrix is read before the change.
    D3DVECTOR world = RefWorld(reference).Point({x, y, z});
    // Row 3 of the local matrix is the position in the parent's coordinates. With an unrotated,
    // unscaled parent at (10,0,0) and no reference, asking for (12,0,0) stores (2,0,0). Rows 0 to
    // 2 are untouched, so rotation and scale stay.
    D3DVECTOR local = parent_ ? parent_->WorldInverse().Point(world) : world;
    Matrix m = local_;
    m.SetRow(3, local);
    SetLocal(m);
    return D3DRM_OK;
}

HRESULT Frame::GetPosition(IDirect3DRMFrame3* reference, LPD3DVECTOR out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = RefWorldInverse(reference).Point(World().Row(3));
    return D3DRM_OK;
}

HRESULT Frame::SetOrientation(IDirect3DRMFrame3* reference, D3DVALUE dx, D3DVALUE dy, D3DVALUE dz, D3DVALUE ux,
                              D3DVALUE uy, D3DVALUE uz) {
    if (!FiniteAll({dx, dy, dz, ux, uy, uz})) return D3DRMERR_BADVALUE;
    // Both vectors into the parent's coordinates, then an orthonormal basis
    // with z along the direction and y in the plane of the up vector.
    Matrix toParent = RefWorld(reference) * (parent_ ? parent_->WorldInverse() : Matrix::Identity());
    D3DVECTOR z = Normalized(toParent.Direction({dx, dy, dz}));
    D3DVECTOR up = toParent.Direction({ux, uy, uz});
    if (Dot(z, z) == 0) return D3DRMERR_BADVALUE;
    // Takes away the part of up that lies along z: for z = (0,0,1) and up = (0,1,1) this leaves
    // (0,1,0).
    D3DVECTOR y = Normalized(up - z * Dot(up, z));
    // An up vector parallel to the direction, or nearly so, leaves no usable y axis. The limit is
    // relative to the length of up, so short and long vectors are judged alike. The frame has not
    // been changed at this point.
    if (Dot(y, y) == 0 || Length(up - z * Dot(up, z)) < 1e-6f * Length(up)) return D3DRMERR_BADVALUE;
    D3DVECTOR x = Cross(y, z);
    Matrix m = local_;
    // The lengths of the old rows are the scale factors and are put back onto the new unit axes.
    // An axis of zero length gets 1, as it would otherwise stay flat.
    float sx = Length(local_.Row(0)), sy = Length(local_.Row(1)), sz = Length(local_.Row(2));
    m.SetRow(0, x * (sx > 0 ? sx : 1.0f));
    m.SetRow(1, y * (sy > 0 ? sy : 1.0f));
    m.SetRow(2, z * (sz > 0 ? sz : 1.0f));
    SetLocal(m);
    return D3DRM_OK;
}

HRESULT Frame::GetOrientation(IDirect3DRMFrame3* reference, LPD3DVECTOR direction, LPD3DVECTOR up) {
    if (!direction || !up) return D3DRMERR_BADVALUE;
    // Rows 2 and 1 of the world matrix are the frame's z and y axes. They are turned into the
    // reference's coordinates, and normalising removes the scale.
    const Matrix inv = RefWorldInverse(reference);
    const Matrix& w = World();
    *direction = Normalized(inv.Direction(w.Row(2)));
    *up = Normalized(inv.Direction(w.Row(1)));
    return D3DRM_OK;
}

// ---- motion ----

HRESULT Frame::SetRotation(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, D3DVALUE theta) {
    if (!FiniteAll({x, y, z, theta})) return D3DRMERR_BADVALUE;
    // Kept in the parent's coordinates, as the axis stands now.
    Matrix toParent = RefWorld(reference) * (parent_ ? parent_->WorldInverse() : Matrix::Identity());
    // A later turn of the reference frame does not alter the stored axis. Nothing moves yet: the
    // spin is applied by Move.
    rotationAxis_ = Normalized(toParent.Direction({x, y, z}));
    rotationTheta_ = theta;
    return D3DRM_OK;
}

HRESULT Frame::GetRotation(IDirect3DRMFrame3* reference, LPD3DVECTOR axis, LPD3DVALUE theta) {
    if (!axis || !theta) return D3DRMERR_BADVALUE;
    // Converts with the matrices as they are now, so the axis can differ from the one set if the
    // frames have turned since.
    Matrix fromParent = (parent_ ? parent_->World() : Matrix::Identity()) * RefWorldInverse(reference);
    *axis = Normalized(fromParent.Direction(rotationAxis_));
    *theta = rotationTheta_;
    return D3DRM_OK;
}

HRESULT Frame::SetVelocity(IDirect3DRMFrame3* reference, D3DVALUE x, D3DVALUE y, D3DVALUE z, BOOL withRotation) {
    if (!FiniteAll({x, y, z})) return D3DRMERR_BADVALUE;
    Matrix toParent = RefWorld(reference) * (parent_ ? parent_->WorldInverse() : Matrix::Identity());
    // The length is kept, unlike that of a rotation axis, because it is the distance covered per
    // unit of delta in the parent's coordinates.
    velocity_ = toParent.Direction({x, y, z});
    velocityWithRotation_ = withRotation != 0;
    return D3DRM_OK;
}

HRESULT Frame::GetVelocity(IDirect3DRMFrame3* reference, LPD3DVECTOR out, BOOL) {
    if (!out) return D3DRMERR_BADVALUE;
    Matrix fromParent = (parent_ ? parent_->World() : Matrix::Identity()) * RefWorldInverse(reference);
    *out = fromParent.Direction(velocity_);
    return D3DRM_OK;
}

void Frame::MoveRecursive(float delta) {
    // An axis of length zero names no direction to turn about, so such a frame keeps its
    // orientation whatever its angle.
    if (rotationTheta_ != 0 && Dot(rotationAxis_, rotationAxis_) > 0) {
        // The frame turns about its own origin: its axes turn, its position stays.
        float angle = rotationTheta_ * delta;
        Matrix m = local_;
        for (int i = 0; i < 3; ++i) m.SetRow(i, RotateAbout(local_.Row(i), rotationAxis_, angle));
        // The velocity turns before the step below uses it, so this very step already goes in the
        // new direction and repeated moves follow a curve.
        if (velocityWithRotation_) velocity_ = RotateAbout(velocity_, rotationAxis_, angle);
        SetLocal(m);
    }
    if (velocity_.x != 0 || velocity_.y != 0 || velocity_.z != 0) {
        Matrix m = local_;
        // Velocity (2,0,0) with a delta of 0.5 shifts the frame by 1 along the parent's x axis.
        m.SetRow(3, local_.Row(3) + velocity_ * delta);
        SetLocal(m);
    }
    // Children may be added or removed by nobody meanwhile: a copy keeps
    // the walk safe all the same.
    auto children = children_;
    // Children move after their parent and relative to it, so they are carried along and add their
    // own motion on top.
    for (auto& c : children) c->MoveRecursive(delta);
}

// Moves this frame and everything below it, but no ancestor or sibling. Calling it on the root
// advances the whole tree.
HRESULT Frame::Move(D3DVALUE delta) {
    if (!std::isfinite(delta)) return D3DRMERR_BADVALUE;
    MoveRecursive(delta);
    return D3DRM_OK;
}

// ---- points ----

HRESULT Frame::Transform(LPD3DVECTOR dst, LPD3DVECTOR src) {
    if (!dst || !src) return D3DRMERR_BADVALUE;
    *dst = World().Point(*src);
    return D3DRM_OK;
}

HRESULT Frame::InverseTransform(LPD3DVECTOR dst, LPD3DVECTOR src) {
    if (!dst || !src) return D3DRMERR_BADVALUE;
    *dst = WorldInverse().Point(*src);
    return D3DRM_OK;
}

HRESULT Frame::TransformVectors(IDirect3DRMFrame3* reference, DWORD count, LPD3DVECTOR dst, LPD3DVECTOR src) {
    if (count && (!dst || !src)) return D3DRMERR_BADVALUE;
    // The two matrices are joined once, ahead of the loop. The elements are treated as points, so
    // the frame's position counts as well as its rotation and scale.
    Matrix m = World() * RefWorldInverse(reference);
    for (DWORD i = 0; i < count; ++i) dst[i] = m.Point(src[i]);
    return D3DRM_OK;
}

HRESULT Frame::InverseTransformVectors(IDirect3DRMFrame3* reference, DWORD count, LPD3DVECTOR dst, LPD3DVECTOR src) {
    if (count && (!dst || !src)) return D3DRMERR_BADVALUE;
    // The way back: from the reference's coordinates to world space, then into this frame's own.
    Matrix m = RefWorld(reference) * WorldInverse();
    for (DWORD i = 0; i < count; ++i) dst[i] = m.Point(src[i]);
    return D3DRM_OK;
}

// ---- boxes, modes, options, scene settings ----

HRESULT Frame::GetHierarchyBox(LPD3DRMBOX out) {
    if (!out) return D3DRMERR_BADVALUE;
    D3DRMBOX b{};
    // A hierarchy without geometry succeeds with an all-zero box. The box is in this frame's own
    // coordinates, so moving the frame itself does not change it.
    if (!HierarchyBounds(this, b)) b = {};
    *out = b;
    return D3DRM_OK;
}

HRESULT Frame::SetBox(LPD3DRMBOX b) {
    if (!b || !Finite(b->min) || !Finite(b->max)) return D3DRMERR_BADVALUE;
    box = *b;
    // Records that a box was given, which GetBox requires. Whether the box is in use is a separate
    // switch, SetBoxEnable.
    boxSet = true;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::GetBox(LPD3DRMBOX b) {
    if (!b) return D3DRMERR_BADVALUE;
    if (!boxSet) return D3DRMERR_BOXNOTSET;
    *b = box;
    return D3DRM_OK;
}

HRESULT Frame::SetBoxEnable(BOOL enable) {
    boxEnabled = enable != 0;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetSortMode(D3DRMSORTMODE mode) {
    if (mode > D3DRMSORT_BACKTOFRONT) return D3DRMERR_BADVALUE;
    sortMode = mode;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetMaterialMode(D3DRMMATERIALMODE mode) {
    if (mode > D3DRMMATERIAL_FROMFRAME) return D3DRMERR_BADVALUE;
    materialMode = mode;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetZbufferMode(D3DRMZBUFFERMODE mode) {
    if (mode > D3DRMZBUFFER_DISABLE) return D3DRMERR_BADVALUE;
    zbufferMode = mode;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetTraversalOptions(DWORD flags) {
    // An unknown bit rejects the whole value, and the old flags stay in force.
    if (flags & ~(D3DRMFRAME_RENDERENABLE | D3DRMFRAME_PICKENABLE)) return D3DRMERR_BADVALUE;
    traversal = flags;
    version = NextVersion();
    // The flags include the one that enables picking, so the pick data must not outlive a change,
    // even though no geometry was added or removed.
    TouchPickEpoch();
    return D3DRM_OK;
}

HRESULT Frame::GetTraversalOptions(LPDWORD flags) {
    if (!flags) return D3DRMERR_BADVALUE;
    *flags = traversal;
    return D3DRM_OK;
}

HRESULT Frame::SetSceneBackground(D3DCOLOR color) {
    // The scene settings are stored on the frame they are called on and are not passed up to the
    // root.
    background = color;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetSceneBackgroundRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) {
    return SetSceneBackground(D3DRMCreateColorRGB(r, g, b));
}

HRESULT Frame::SetSceneFogEnable(BOOL enable) {
    fogEnabled = enable != 0;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetSceneFogColor(D3DCOLOR color) {
    fogColor = color;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetSceneFogMode(D3DRMFOGMODE mode) {
    if (mode > D3DRMFOG_EXPONENTIALSQUARED) return D3DRMERR_BADVALUE;
    fogMode = mode;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::SetSceneFogParams(D3DVALUE start, D3DVALUE end, D3DVALUE density) {
    // All three numbers are checked before the first is stored, so a refused call leaves the old
    // set complete.
    if (!FiniteAll({start, end, density})) return D3DRMERR_BADVALUE;
    fogStart = start;
    fogEnd = end;
    fogDensity = density;
    version = NextVersion();
    return D3DRM_OK;
}

HRESULT Frame::GetSceneFogParams(LPD3DVALUE start, LPD3DVALUE end, LPD3DVALUE density) {
    if (!start || !end || !density) return D3DRMERR_BADVALUE;
    *start = fogStart;
    *end = fogEnd;
    *density = fogDensity;
    return D3DRM_OK;
}

}  // namespace kl::d3drm
