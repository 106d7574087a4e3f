// Bounding-volume hierarchies for ray picks: one over the triangles of a
// mesh (built once per set of vertex positions) and one over the mesh
// instances of a frame hierarchy (built once per pick epoch).
//
// Nodes are binned-SAH splits; a leaf holds up to four primitives. Rays are
// (origin, direction) with t measured in units of the direction, so a ray
// carried into a mesh's own space by an affine map keeps its t.
#pragma once

#include <cstdint>
#include <vector>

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
    explicit Ray(D3DVECTOR o, D3DVECTOR d);
};

// Entry distance of the ray into the box, or a value above tmax when it
// misses the box within [0, tmax]. Branch-free: the slab sides are chosen
// by the direction's signs once per ray.
inline float EnterBox(const Ray& r, const float* mn, const float* mx, float tmax) {
    float t0 = 0.0f, t1 = tmax;
    for (int a = 0; a < 3; ++a) {
        float n = ((r.neg[a] ? mx : mn)[a] - r.o[a]) * r.inv[a];
        float f = ((r.neg[a] ? mn : mx)[a] - r.o[a]) * r.inv[a];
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

// The triangle tree of one mesh: the binary SAH tree collapsed into nodes
// of four children whose boxes are tested together.
class MeshBvh {
public:
    explicit MeshBvh(const Mesh& mesh);
    // The nearest hit with 0 <= t < tmax; false when none.
    bool Nearest(const Ray& ray, float tmax, TriangleHit& hit) const;
    bool Empty() const { return nodes_.empty(); }
    const Aabb& Bounds() const { return bounds_; }

private:
    struct Tri {
        float v0[3], e1[3], e2[3];
    };
    // Child slot k: box in lane k of the six arrays; count[k] > 0 makes it
    // a leaf of triangles first[k] .. first[k] + count[k], count[k] == 0 an
    // inner node first[k]; an unused slot has an empty (inverted) box.
    struct alignas(16) Node4 {
        float mn[3][4], mx[3][4];
        uint32_t first[4], count[4];
    };
    void Collapse(const std::vector<BvhNode>& binary, uint32_t node, uint32_t out);
    std::vector<Node4> nodes_;
    std::vector<Tri> tris_;
    std::vector<uint32_t> group_, triangle_;
    Aabb bounds_{};
};

}  // namespace kl::d3drm
