// Ray picks over a frame hierarchy: a BVH over the world boxes of the mesh
// instances with their inverse transforms (refitted when only frames above
// geometry moved, rebuilt when anything else a pick sees changed), the ray
// carried into each instance's own space, and that mesh's triangle BVH for
// the nearest face.
#include <algorithm>
#include <cfloat>
#include <cstring>

#include "platform/d3drm/scene/local.h"
#include "platform/d3drm/scene/pick.h"

namespace kl::d3drm {

class PickResult final : public kl::ComObject<PickResult, IDirect3DRMPicked2Array>, protected LiveCounter {
public:
    // The frame chains of all entries lie end to end in one list.
    struct Entry {
        kl::ComPtr<IDirect3DRMVisual> visual;
        uint32_t firstFrame, frameCount;
        D3DRMPICKDESC2 desc;
    };
    std::vector<Entry> entries;
    std::vector<kl::ComPtr<Frame>> frames;

    DWORD GetSize() override { return static_cast<DWORD>(entries.size()); }
    HRESULT GetPick(DWORD index, IDirect3DRMVisual** visual, IDirect3DRMFrameArray** frameArray,
                    LPD3DRMPICKDESC2 desc) override {
        if (visual) *visual = nullptr;
        if (frameArray) *frameArray = nullptr;
        if (index >= entries.size()) return D3DRMERR_BADVALUE;
        const Entry& e = entries[index];
        if (visual) *visual = kl::ComPtr<IDirect3DRMVisual>(e.visual).Detach();
        if (frameArray)
            *frameArray = new FrameArray(std::vector<kl::ComPtr<Frame>>(frames.begin() + e.firstFrame,
                                                                      frames.begin() + e.firstFrame + e.frameCount));
        if (desc) *desc = e.desc;
        return D3DRM_OK;
    }
    // Given back to its cache (the caller's reference is the last but the
    // cache's): the frames it names are let go at once, so that a spare
    // keeps nothing alive, and its lists keep their room for the next pick.
    // Those frames may be the last references to the hierarchy whose frame
    // holds the cache; the cache then goes while the lists are being emptied
    // and drops its reference, so the caller's is given up only after.
    ULONG Release() override {
        if (pooled && RefCount() == 2) {
            entries.clear();
            frames.clear();
        }
        return ComObject::Release();
    }
    bool pooled = false;  // held by a pick cache as a spare
};

Frame::PickCache::~PickCache() {
    for (PickResult* r : spares) {
        r->pooled = false;  // a caller may still hold it: its contents stay
        r->Release();
    }
}

namespace {

constexpr size_t kSpareResults = 4;

// A result array for the caller (with the caller's reference): a spare that
// only the cache holds, or a new one, kept as a spare while there is room.
PickResult* TakeResult(Frame::PickCache& cache) {
    for (PickResult* r : cache.spares)
        if (r->RefCount() == 1) {
            r->AddRef();
            return r;
        }
    auto* r = new PickResult;
    if (cache.spares.size() < kSpareResults) {
        r->pooled = true;
        r->AddRef();
        cache.spares.push_back(r);
    }
    return r;
}

struct Candidate {
    float t;
    uint32_t instance;
    TriangleHit hit;
};

// The world box of a mesh placed by w; false when it is not finite.
bool WorldBox(const Mesh* mesh, const Matrix& w, Aabb& box) {
    D3DRMBOX b;
    if (!mesh->Bounds(b)) return false;
    box = {{FLT_MAX, FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX, -FLT_MAX}};
    for (int i = 0; i < 8; ++i) {
        D3DVECTOR p = w.Point({(i & 1) ? b.max.x : b.min.x, (i & 2) ? b.max.y : b.min.y, (i & 4) ? b.max.z : b.min.z});
        const float c[3] = {p.x, p.y, p.z};
        for (int a = 0; a < 3; ++a) {
            box.mn[a] = std::min(box.mn[a], c[a]);
            box.mx[a] = std::max(box.mx[a], c[a]);
        }
    }
    return Finite({box.mn[0], box.mn[1], box.mn[2]}) && Finite({box.mx[0], box.mx[1], box.mx[2]});
}

void Collect(Frame* f, int parentNode, Frame::PickCache& cache) {
    if (!(f->traversal & D3DRMFRAME_PICKENABLE)) return;  // with its whole subtree
    int node = static_cast<int>(cache.nodes.size());
    cache.nodes.push_back({f, parentNode});
    for (const auto& v : f->Visuals()) {
        Mesh* mesh = v.Geometry();
        Aabb box;
        if (!mesh || !WorldBox(mesh, f->World(), box)) continue;
        cache.instances.push_back({mesh, v.AsVisual(), node, f->World(), f->WorldInverse(), 0});
        cache.boxes.push_back(box);
    }
    for (const auto& c : f->Children()) Collect(c.get(), node, cache);
}

// Frames above geometry moved, nothing else changed: the instances take
// their new transforms and boxes and the tree is refitted, not rebuilt. False
// when an instance has no finite box any more (it must leave the tree) or
// the tree has been refitted often enough that its shape may have gone stale.
bool Refit(Frame::PickCache& cache) {
    constexpr int kRefitsBeforeRebuild = 64;
    if (cache.refits >= kRefitsBeforeRebuild) return false;
    for (size_t k = 0; k < cache.instances.size(); ++k) {
        auto& inst = cache.instances[k];
        Frame* f = cache.nodes[inst.node].frame;
        const Matrix& w = f->World();
        if (std::memcmp(&w, &inst.world, sizeof w) == 0) continue;  // this one did not move
        if (!WorldBox(inst.mesh, w, cache.boxes[k])) return false;
        inst.world = w;
        inst.inverse = f->WorldInverse();
        cache.slots[inst.slot].box = cache.boxes[k];
        cache.slots[inst.slot].inverse = inst.inverse;
    }
    cache.tree.Refit(cache.boxes, cache.order);
    ++cache.refits;
    return true;
}

}  // namespace

HRESULT Frame::RayPick(IDirect3DRMFrame3* reference, LPD3DRMRAY rayIn, DWORD flags, LPDIRECT3DRMPICKED2ARRAY* out) {
    if (!out) return D3DRMERR_BADVALUE;
    *out = nullptr;
    if (!rayIn || !Finite(rayIn->dvPos) || !Finite(rayIn->dvDir) || Dot(rayIn->dvDir, rayIn->dvDir) == 0)
        return D3DRMERR_BADVALUE;
    if (reference && !Ours<IDirect3DRMFrame3>(reference)) return D3DRMERR_BADOBJECT;

    if (pickCache_ && pickCache_->epoch != PickEpoch() && pickCache_->shapeEpoch == PickShapeEpoch() &&
        Refit(*pickCache_))
        pickCache_->epoch = PickEpoch();
    if (!pickCache_ || pickCache_->epoch != PickEpoch()) {
        auto cache = std::make_unique<PickCache>();
        Collect(this, -1, *cache);
        cache->tree.Build(BuildBvh(cache->boxes, cache->order));
        cache->slots.resize(cache->order.size());
        for (uint32_t i = 0; i < cache->order.size(); ++i) {
            uint32_t k = cache->order[i];
            cache->instances[k].slot = i;
            cache->slots[i] = {cache->boxes[k], k, nullptr, cache->instances[k].inverse};
        }
        // Read last: making a builder's mesh above moves the epoch.
        cache->epoch = PickEpoch();
        cache->shapeEpoch = PickShapeEpoch();
        if (pickCache_) cache->spares.swap(pickCache_->spares);
        pickCache_ = std::move(cache);
    }
    PickCache& cache = *pickCache_;

    const Matrix refWorld = RefWorld(reference);
    const D3DVECTOR origin = refWorld.Point(rayIn->dvPos), dir = refWorld.Direction(rayIn->dvDir);
    const Ray ray(origin, dir);
    const bool nearestOnly = (flags & D3DRMRAYPICK_IGNOREFURTHERPRIMITIVES) != 0;

    // Kept from pick to pick: a pick that keeps every hit allocates only
    // when it finds more than any before it on this thread.
    static thread_local std::vector<Candidate> found;
    found.clear();
    Candidate nearest{FLT_MAX, 0, {}};
    float best = FLT_MAX;
    // Nearest box first, so that a nearest-only pick prunes the rest.
    cache.tree.Walk(ray, best, [&](uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i) {
            PickCache::Slot& slot = cache.slots[i];
            if (count > 1 && EnterBox(ray, slot.box, best) > best) continue;
            const uint32_t k = slot.instance;
            if (!slot.bvh) slot.bvh = &cache.instances[k].mesh->Bvh();
            Ray local(slot.inverse.Point(origin), slot.inverse.Direction(dir));
            TriangleHit hit;
            if (!slot.bvh->Nearest(local, nearestOnly ? best : FLT_MAX, hit)) continue;
            if (nearestOnly) {
                best = hit.t;
                nearest = {hit.t, k, hit};
            } else {
                found.push_back({hit.t, k, hit});
            }
        }
    }, [](uint32_t, uint32_t) {});
    // Ties keep the order of the scene walk: the sort is total.
    std::sort(found.begin(), found.end(),
              [](const Candidate& a, const Candidate& b) { return a.t < b.t || (a.t == b.t && a.instance < b.instance); });
    const Candidate* list = nearestOnly ? &nearest : found.data();
    size_t count = nearestOnly ? (best < FLT_MAX ? 1 : 0) : found.size();

    const Matrix refInverse = RefWorldInverse(reference);
    PickResult* result = TakeResult(cache);
    *out = result;
    result->entries.reserve(count);
    for (size_t ci = 0; ci < count; ++ci) {
        const Candidate& c = list[ci];
        const auto& inst = cache.instances[c.instance];
        const Mesh::Group& g = inst.mesh->groups[c.hit.group];
        D3DRMPICKDESC2 desc{};
        desc.ulFaceIdx = c.hit.triangle;
        desc.lGroupIdx = static_cast<LONG>(c.hit.group);
        desc.dvPosition = refInverse.Point(origin + dir * c.t);
        D3DVECTOR n = c.hit.faceNormal;
        // The vertex records are read only when asked for: they are cold.
        if (flags & (D3DRMRAYPICK_INTERPOLATEUV | D3DRMRAYPICK_INTERPOLATENORMAL)) {
            const D3DRMVERTEX& a = g.vertices[g.indices[3 * c.hit.triangle]];
            const D3DRMVERTEX& b = g.vertices[g.indices[3 * c.hit.triangle + 1]];
            const D3DRMVERTEX& d = g.vertices[g.indices[3 * c.hit.triangle + 2]];
            float w0 = 1.0f - c.hit.u - c.hit.v;
            if (flags & D3DRMRAYPICK_INTERPOLATEUV) {
                desc.tu = a.tu * w0 + b.tu * c.hit.u + d.tu * c.hit.v;
                desc.tv = a.tv * w0 + b.tv * c.hit.u + d.tv * c.hit.v;
            }
            if (flags & D3DRMRAYPICK_INTERPOLATENORMAL) n = a.normal * w0 + b.normal * c.hit.u + d.normal * c.hit.v;
        }
        n = Normalized(refWorld.NormalThroughInverse(inst.inverse.NormalThroughInverse(n)));
        desc.dvNormal = n;
        desc.dcColor = g.color;

        uint32_t first = static_cast<uint32_t>(result->frames.size());
        for (int k = inst.node; k >= 0; k = cache.nodes[k].parent)
            result->frames.push_back(kl::ComPtr<Frame>::Share(cache.nodes[k].frame));
        std::reverse(result->frames.begin() + first, result->frames.end());
        result->entries.push_back({kl::ComPtr<IDirect3DRMVisual>::Share(inst.visual), first,
                                   static_cast<uint32_t>(result->frames.size() - first), desc});
    }
    return D3DRM_OK;
}

}  // namespace kl::d3drm
