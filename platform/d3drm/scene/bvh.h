// Bounding-volume hierarchies for ray picks: one over the triangles of a
// mesh (built once per set of vertex positions) and one over the mesh
// instances of a frame hierarchy (built once per pick epoch).
//
// Nodes are binned-SAH splits; a leaf holds up to four primitives. Rays are
// (origin, direction) with t measured in units of the direction, so a ray
// carried into a mesh's own space by an affine map keeps its t.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "platform/d3drm/scene_internal.h"

namespace kl::d3drm {

struct Aabb {
    float mn[3], mx[3];
};

struct BvhNode {
    float mn[3];
    uint32_t first;  // inner: index of the left child (the right one follows); leaf: first primitive
    float mx[3];
    uint32_t count;  // 0 for an inner node
};

// Builds the tree over `boxes`; `order` receives the primitive indices in
// leaf order. An empty input gives no nodes.
std::vector<BvhNode> BuildBvh(const std::vector<Aabb>& boxes, std::vector<uint32_t>& order);

struct Ray {
    D3DVECTOR origin, dir;
    float o[3], inv[3];
    bool neg[3];  // direction component below zero: the box's far side comes first
    uint8_t nearSide[3], farSide[3];  // of axis a in an Aabb's six floats
    explicit Ray(D3DVECTOR org, D3DVECTOR d) : origin(org), dir(d), o{org.x, org.y, org.z} {
        const float c[3] = {d.x, d.y, d.z};
        for (int a = 0; a < 3; ++a) {
            inv[a] = c[a] != 0.0f ? 1.0f / c[a] : std::copysign(1e30f, c[a]);
            neg[a] = inv[a] < 0.0f;
            nearSide[a] = static_cast<uint8_t>(neg[a] ? 3 + a : a);
            farSide[a] = static_cast<uint8_t>(neg[a] ? a : 3 + a);
        }
    }
};

// Entry distance of the ray into the box, or a value above tmax when it
// misses the box within [0, tmax]. Branch-free: the slab sides are chosen
// by the direction's signs once per ray.
inline float EnterBox(const Ray& r, const Aabb& box, float tmax) {
    static_assert(sizeof(Aabb) == 6 * sizeof(float));
    float side[6];  // mn and mx, end to end
    std::memcpy(side, &box, sizeof side);
    float t0 = 0.0f, t1 = tmax;
    for (int a = 0; a < 3; ++a) {
        float n = (side[r.nearSide[a]] - r.o[a]) * r.inv[a];
        float f = (side[r.farSide[a]] - r.o[a]) * r.inv[a];
        t0 = n > t0 ? n : t0;  // NaN (origin on a slab of a flat axis) keeps t0
        t1 = f < t1 ? f : t1;
    }
    return t0 <= t1 ? t0 : tmax * 2.0f + 1.0f;
}

struct TriangleHit {
    float t, u, v;       // barycentric: the point is (1-u-v) v0 + u v1 + v v2
    uint32_t group, triangle;
    D3DVECTOR faceNormal;  // (v1 - v0) x (v2 - v0), not normalised
};

// A binary tree collapsed into nodes of four children whose boxes are
// tested together. Leaves are ranges of primitives in the binary tree's
// leaf order.
class WideTree {
public:
    void Build(const std::vector<BvhNode>& binary);
    // New boxes for the same primitives (boxes[order[i]] for leaf slot i):
    // the tree keeps its shape, every node's box becomes the union of its
    // primitives' boxes again.
    void Refit(const std::vector<Aabb>& boxes, const std::vector<uint32_t>& order);
    bool Empty() const { return nodes_.empty(); }
    // Calls leaf(first, count) for every leaf whose box the ray enters
    // within [0, best], nearest box first; leaf may lower best, which then
    // rules out the boxes beyond it. fetch(first, count) is told of each
    // leaf that waits, so that its primitives can be asked for early.
    template <class Leaf, class Fetch>
    void Walk(const Ray& ray, float& best, Leaf&& leaf, Fetch&& fetch) const;

private:
    // Child slot k: box in lane k of the six arrays; count[k] > 0 makes it
    // a leaf of primitives first[k] .. first[k] + count[k], count[k] == 0 an
    // inner node first[k]; an unused slot has an empty (inverted) box.
    struct alignas(64) Node4 {
        float mn[3][4], mx[3][4];
        uint32_t first[4], count[4];
    };
    void Prefetch(uint32_t node) const {
#if defined(__SSE2__)
        const char* p = reinterpret_cast<const char*>(&nodes_[node]);
        _mm_prefetch(p, _MM_HINT_T0);
        _mm_prefetch(p + 64, _MM_HINT_T0);
#else
        (void)node;
#endif
    }
    void Collapse(const std::vector<BvhNode>& binary, uint32_t node, uint32_t out);
    Aabb RefitNode(uint32_t node, const std::vector<Aabb>& boxes, const std::vector<uint32_t>& order);
    std::vector<Node4> nodes_;
};

// The ray as four box tests at once read it: origin and inverse direction
// in every lane, and where in a node each axis's near and far sides lie.
struct RayLanes {
#if defined(__SSE2__)
    __m128 o[3], inv[3];
#endif
    unsigned nearSide[3], farSide[3];  // byte offsets into a node's boxes
    RayLanes(const Ray& r, unsigned mxOffset) {
        for (int a = 0; a < 3; ++a) {
#if defined(__SSE2__)
            o[a] = _mm_set1_ps(r.o[a]);
            inv[a] = _mm_set1_ps(r.inv[a]);
#endif
            nearSide[a] = (r.neg[a] ? mxOffset : 0) + 16 * a;
            farSide[a] = (r.neg[a] ? 0 : mxOffset) + 16 * a;
        }
    }
};

// The entry distances of the ray into four boxes (mn[3][4], then mx[3][4]
// at the offset the lanes were made for), in out for the lanes that do not
// miss within [0, best]; those lanes are returned, one bit each.
inline unsigned EnterBoxes4(const Ray& r, const RayLanes& l, const void* boxes, float best, float out[4]) {
    const char* base = static_cast<const char*>(boxes);
#if defined(__SSE2__)
    (void)r;
    __m128 t0 = _mm_setzero_ps(), t1 = _mm_set1_ps(best);
    for (int a = 0; a < 3; ++a) {
        __m128 lo = _mm_load_ps(reinterpret_cast<const float*>(base + l.nearSide[a]));
        __m128 hi = _mm_load_ps(reinterpret_cast<const float*>(base + l.farSide[a]));
        t0 = _mm_max_ps(t0, _mm_mul_ps(_mm_sub_ps(lo, l.o[a]), l.inv[a]));
        t1 = _mm_min_ps(t1, _mm_mul_ps(_mm_sub_ps(hi, l.o[a]), l.inv[a]));
    }
    _mm_storeu_ps(out, t0);
    __m128 in = _mm_andnot_ps(_mm_cmpgt_ps(t0, t1), _mm_cmple_ps(t0, _mm_set1_ps(best)));
    return static_cast<unsigned>(_mm_movemask_ps(in));
#else
    unsigned hits = 0;
    for (int k = 0; k < 4; ++k) {
        float t0 = 0.0f, t1 = best;
        for (int a = 0; a < 3; ++a) {
            float n = (reinterpret_cast<const float*>(base + l.nearSide[a])[k] - r.o[a]) * r.inv[a];
            float f = (reinterpret_cast<const float*>(base + l.farSide[a])[k] - r.o[a]) * r.inv[a];
            t0 = t0 > n ? t0 : n;  // as the vector maximum and minimum do it
            t1 = t1 < f ? t1 : f;
        }
        out[k] = t0;
        hits |= (!(t0 > t1) && t0 <= best ? 1u : 0u) << k;
    }
    return hits;
#endif
}

template <class Leaf, class Fetch>
void WideTree::Walk(const Ray& ray, float& best, Leaf&& leaf, Fetch&& fetch) const {
    if (nodes_.empty()) return;
    const RayLanes lanes(ray, offsetof(Node4, mx));
    // Slots waiting, each with its entry distance; the binary tree's depth
    // is capped at 61, so three slots a level are ample.
    struct Item {
        uint32_t node;   // inner node, or a leaf's first primitive
        uint32_t count;  // 0 for an inner node
        float enter;
    } stack[192];
    int sp = 0;
    uint32_t node = 0;
    for (;;) {
        const Node4& n = nodes_[node];
        float t[4];
        unsigned hits = EnterBoxes4(ray, lanes, &n, best, t);
        if (hits) {
            // Nearest first; of equal distances the later slot. The nearest
            // is taken at once, the others wait far to near, their nodes
            // already on their way from memory.
            // A lone hit is told by branches, not counted out of the mask:
            // predicted, they let the next node's loads start before this
            // node's test is done.
            int k;
            switch (hits) {
            case 1: k = 0; break;
            case 2: k = 1; break;
            case 4: k = 2; break;
            case 8: k = 3; break;
            default: {
                int order[4], m = 0;
                for (int c = 0; c < 4; ++c)
                    if (hits >> c & 1) {
                        int j = m++;
                        while (j > 0 && t[order[j - 1]] < t[c]) {
                            order[j] = order[j - 1];
                            --j;
                        }
                        order[j] = c;
                    }
                for (int j = 0; j < m - 1; ++j) {
                    int c = order[j];
                    if (n.count[c])
                        fetch(n.first[c], n.count[c]);
                    else
                        Prefetch(n.first[c]);
                    stack[sp++] = {n.first[c], n.count[c], t[c]};
                }
                k = order[m - 1];
            }
            }
            if (!n.count[k]) {
                node = n.first[k];
                continue;
            }
            leaf(n.first[k], n.count[k]);
        }
        for (;;) {
            if (!sp) return;
            const Item& it = stack[--sp];
            if (it.enter > best) continue;
            if (!it.count) {
                node = it.node;
                break;
            }
            leaf(it.node, it.count);
        }
    }
}

// The triangle tree of one mesh. What a pick reads first shares one line.
class alignas(64) MeshBvh {
public:
    explicit MeshBvh(const Mesh& mesh);
    // The nearest hit with 0 <= t < tmax; false when none.
    bool Nearest(const Ray& ray, float tmax, TriangleHit& hit) const;
    bool Empty() const { return tree_.Empty(); }
    const Aabb& Bounds() const { return bounds_; }

private:
    // Four triangles side by side, lane k of each array: a corner and the
    // two edges from it. The leaves of the tree are runs of these; a lane
    // left over at a leaf's end has zero edges, which no ray hits. Group and
    // face numbers ride along in the lines a hit has already read.
    struct alignas(64) Tri4 {
        float v0[3][4], e1[3][4], e2[3][4];
        uint32_t group[4], triangle[4];
    };
    Aabb bounds_{};
    WideTree tree_;
    std::vector<Tri4> tris_;
};

}  // namespace kl::d3drm
