// BVH construction (binned surface-area heuristic) and the triangle tree's
// nearest-hit traversal.
#include "platform/d3drm/scene/bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace kl::d3drm {

namespace {

// Centres are sorted into this many slices per axis, which leaves 11 places to split. A leaf of up
// to kLeafSize triangles fits one four-lane packet of MeshBvh.
constexpr int kBins = 12;
constexpr uint32_t kLeafSize = 4;

void Grow(Aabb& b, const Aabb& o) {
    for (int a = 0; a < 3; ++a) {
        b.mn[a] = std::min(b.mn[a], o.mn[a]);
        b.mx[a] = std::max(b.mx[a], o.mx[a]);
    }
}
// Inverted, so that growing it by a first box gives exactly that box.
Aabb EmptyBox() {
    float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}
// Half the surface area; the factor of two would be the same in every cost compared. Negative
// extents are clamped so that an empty box counts as 0 instead of a product of infinities.
float Area(const Aabb& b) {
    float d[3];
    for (int a = 0; a < 3; ++a) d[a] = std::max(0.0f, b.mx[a] - b.mn[a]);
    return d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
}

// Recursive construction. Each node owns a contiguous range of `order`, and splitting only
// permutes that range; boxes and centres stay put and are looked up by primitive number.
struct Builder {
    const std::vector<Aabb>& boxes;
    std::vector<float> centre;  // 3 per primitive
    std::vector<uint32_t>& order;
    std::vector<BvhNode> nodes;

    // Fills `nodes[node]` for the range [first, first + count), which must not be empty. A leaf
    // has count > 0 and `first` points into `order`; an inner node has count 0 and `first` names
    // its left child, with the right one directly after it.
    void Build(uint32_t node, uint32_t first, uint32_t count, int depth) {
        // `bounds` encloses the whole boxes and goes into the node; `cb` encloses only their
        // centres and sets the range of the bins, since a primitive's side is decided by its
        // centre.
        Aabb bounds = EmptyBox(), cb = EmptyBox();
        for (uint32_t i = first; i < first + count; ++i) {
            Grow(bounds, boxes[order[i]]);
            const float* c = &centre[3 * order[i]];
            Aabb p{{c[0], c[1], c[2]}, {c[0], c[1], c[2]}};
            Grow(cb, p);
        }
        BvhNode& n = nodes[node];
        for (int a = 0; a < 3; ++a) {
            n.mn[a] = bounds.mn[a];
            n.mx[a] = bounds.mx[a];
        }
        // Written as a leaf first, so each early return below leaves a finished node; a split
        // overwrites both fields.
        n.first = first;
        n.count = count;
        // The depth limit bounds the recursion when splits stay lopsided. A leaf made by it may
        // hold more than kLeafSize primitives.
        if (count <= kLeafSize || depth > 60) return;

        int bestAxis = -1, bestSplit = 0;
        // A split has to be strictly cheaper than this: each side costs its area times its count,
        // with nothing added for the extra node visit.
        float bestCost = Area(bounds) * static_cast<float>(count);  // the cost of a leaf
        for (int a = 0; a < 3; ++a) {
            float lo = cb.mn[a], hi = cb.mx[a];
            // With all centres equal on this axis there is nothing to separate, and the scale
            // would divide by zero.
            if (!(hi > lo)) continue;
            Aabb bin[kBins];
            uint32_t num[kBins] = {};
            for (auto& b : bin) b = EmptyBox();
            float scale = kBins / (hi - lo);
            for (uint32_t i = first; i < first + count; ++i) {
                // With centres from 0 to 6 the scale is 2, so 2.6 goes to bin 5. The highest
                // centre comes out as 12 and is clamped into the last bin.
                int k = std::min(kBins - 1, static_cast<int>((centre[3 * order[i] + a] - lo) * scale));
                ++num[k];
                Grow(bin[k], boxes[order[i]]);
            }
            float rightArea[kBins];
            uint32_t rightNum[kBins];
            Aabb acc = EmptyBox();
            uint32_t accNum = 0;
            // Sweep from the right: entry k describes bins k to 11 together. Entry 0 stays unset
            // because a split always leaves at least bin 0 on the left.
            for (int k = kBins - 1; k > 0; --k) {
                Grow(acc, bin[k]);
                accNum += num[k];
                rightArea[k] = Area(acc);
                rightNum[k] = accNum;
            }
            acc = EmptyBox();
            accNum = 0;
            // Sweep from the left: splitting at k puts bins 0 to k on the left and the rest on the
            // right, whose figures are ready in entry k + 1. One pass thus prices every split of
            // the axis.
            for (int k = 0; k < kBins - 1; ++k) {
                Grow(acc, bin[k]);
                accNum += num[k];
                if (accNum == 0 || rightNum[k + 1] == 0) continue;
                float cost = Area(acc) * accNum + rightArea[k + 1] * rightNum[k + 1];
                if (cost < bestCost) {
                    bestCost = cost;
                    bestAxis = a;
                    bestSplit = k;
                }
            }
        }
        uint32_t mid;
        if (bestAxis < 0) {
            // Centres all alike (or no split pays): halve a large leaf anyway
            // so that traversal stays logarithmic.
            if (count <= kLeafSize * 4) return;
            // Takes the range in its present order: 17 primitives become 8 and 9.
            mid = first + count / 2;
        } else {
            // Must stay the same formula as in the binning above, otherwise a primitive near a bin
            // border could land on the other side from the one it was priced on.
            float lo = cb.mn[bestAxis], scale = kBins / (cb.mx[bestAxis] - lo);
            auto* begin = order.data() + first;
            auto* split = std::partition(begin, begin + count, [&](uint32_t p) {
                int k = std::min(kBins - 1, static_cast<int>((centre[3 * p + bestAxis] - lo) * scale));
                return k <= bestSplit;
            });
            mid = static_cast<uint32_t>(split - order.data());
            // Neither child may be empty: its count of 0 would read as an inner node, and `first`
            // would be taken for a child's number.
            if (mid == first || mid == first + count) mid = first + count / 2;
        }
        // The two children are appended as a pair before either is built, so that one index is
        // enough to find both.
        uint32_t left = static_cast<uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes.emplace_back();
        // Goes through the index again, since the two insertions may have moved the storage and
        // left `n` dangling.
        nodes[node].first = left;
        nodes[node].count = 0;
        Build(left, first, mid - first, depth + 1);
        Build(left + 1, mid, first + count - mid, depth + 1);
    }
};

}  // namespace

// On return `order` is a permutation of the box numbers: a leaf covers boxes[order[first]] to
// boxes[order[first + count - 1]]. Without boxes both results are empty; otherwise node 0 is the
// root.
std::vector<BvhNode> BuildBvh(const std::vector<Aabb>& boxes, std::vector<uint32_t>& order) {
    order.resize(boxes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (boxes.empty()) return {};
    Builder b{boxes, {}, order, {}};
    b.centre.resize(boxes.size() * 3);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (int a = 0; a < 3; ++a) b.centre[3 * i + a] = 0.5f * (boxes[i].mn[a] + boxes[i].mx[a]);
    // An estimate, not a limit: 100 boxes reserve 52 nodes, and the vector grows if splitting goes
    // further.
    b.nodes.reserve(2 * boxes.size() / kLeafSize + 2);
    b.nodes.emplace_back();
    b.Build(0, 0, static_cast<uint32_t>(boxes.size()), 0);
    // A member of a local object is not moved implicitly on return; without std::move the nodes
    // would be copied.
    return std::move(b.nodes);
}

// Gathers the usable triangles of all groups, builds a binary tree over their boxes, repacks the
// triangles by leaf into packets of four and collapses the tree into the wide one. The local
// arrays run in parallel, indexed by the primitive number that `order` refers to.
MeshBvh::MeshBvh(const Mesh& mesh) {
    struct Tri {
        float v0[3], e1[3], e2[3];
    };
    std::vector<Aabb> boxes;
    std::vector<Tri> tris;
    std::vector<uint32_t> group, triangle;
    for (uint32_t g = 0; g < mesh.groups.size(); ++g) {
        const auto& grp = mesh.groups[g];
        // An incomplete triple at the end of the index list is left out.
        for (uint32_t t = 0; t + 2 < grp.indices.size(); t += 3) {
            uint32_t i0 = grp.indices[t], i1 = grp.indices[t + 1], i2 = grp.indices[t + 2];
            if (i0 >= grp.vertices.size() || i1 >= grp.vertices.size() || i2 >= grp.vertices.size()) continue;
            D3DVECTOR a = grp.vertices[i0].position, b = grp.vertices[i1].position, c = grp.vertices[i2].position;
            if (!Finite(a) || !Finite(b) || !Finite(c)) continue;
            D3DVECTOR e1 = b - a, e2 = c - a;
            if (Dot(Cross(e1, e2), Cross(e1, e2)) == 0.0f) continue;  // degenerate: never hit
            tris.push_back({{a.x, a.y, a.z}, {e1.x, e1.y, e1.z}, {e2.x, e2.y, e2.z}});
            Aabb box{{std::min({a.x, b.x, c.x}), std::min({a.y, b.y, c.y}), std::min({a.z, b.z, c.z})},
                     {std::max({a.x, b.x, c.x}), std::max({a.y, b.y, c.y}), std::max({a.z, b.z, c.z})}};
            boxes.push_back(box);
            group.push_back(g);
            // The number within the group's index list, counting skipped triangles too, so a hit
            // can be traced back to the mesh: indices 6 to 8 are triangle 2 even if an earlier one
            // was dropped.
            triangle.push_back(t / 3);
        }
    }
    std::vector<uint32_t> order;
    std::vector<BvhNode> binary = BuildBvh(boxes, order);
    if (binary.empty()) return;
    for (int a = 0; a < 3; ++a) {
        bounds_.mn[a] = binary[0].mn[a];
        bounds_.mx[a] = binary[0].mx[a];
    }
    // Each leaf's triangles, in leaf order, fill packets of their own; the
    // leaf then names its packets.
    for (BvhNode& n : binary) {
        if (!n.count) continue;
        // Rounded up: five triangles take two packets. Packets are not shared between leaves, so
        // some lanes may stay unfilled; a lane with zero edges has a zero determinant and is
        // passed over in Nearest.
        uint32_t first = static_cast<uint32_t>(tris_.size()), packets = (n.count + 3) / 4;
        tris_.resize(first + packets);
        for (uint32_t i = 0; i < n.count; ++i) {
            // Slots count lanes across all packets: with first = 3, the sixth triangle of a leaf
            // gets slot 17, which is packet 4, lane 1. Nearest takes its best slot apart in the
            // same way.
            uint32_t src = order[n.first + i], slot = 4 * first + i;
            Tri4& p = tris_[slot / 4];
            for (int a = 0; a < 3; ++a) {
                p.v0[a][slot % 4] = tris[src].v0[a];
                p.e1[a][slot % 4] = tris[src].e1[a];
                p.e2[a][slot % 4] = tris[src].e2[a];
            }
            p.group[slot % 4] = group[src];
            p.triangle[slot % 4] = triangle[src];
        }
        // Only now, because the loop above still needs the old values. From here the leaf's range
        // counts packets and no longer positions in `order`.
        n.first = first;
        n.count = packets;
    }
    tree_.Build(binary);
}

// Rebuilds from nothing, with the root as node 0. Leaf ranges are carried over unread, so their
// unit is up to the caller: packets for MeshBvh, positions in `order` for a tree that is to be
// refitted.
void WideTree::Build(const std::vector<BvhNode>& binary) {
    nodes_.clear();
    if (binary.empty()) return;
    nodes_.reserve(binary.size() / 2 + 1);
    nodes_.emplace_back();
    Collapse(binary, 0, 0);
}

// Recomputes the boxes after primitives have moved and leaves the tree's shape alone. `order` must
// be the one the tree was built with and `boxes` must keep its numbering. The leaf ranges are read
// as positions in `order`, so a tree whose leaves name packets does not fit here.
void WideTree::Refit(const std::vector<Aabb>& boxes, const std::vector<uint32_t>& order) {
    if (!nodes_.empty()) RefitNode(0, boxes, order);
}

// Works from the bottom up: each slot's box is rebuilt from its primitives or its child node, and
// the union of the used slots is returned for the parent's slot.
Aabb WideTree::RefitNode(uint32_t node, const std::vector<Aabb>& boxes, const std::vector<uint32_t>& order) {
    const float inf = std::numeric_limits<float>::infinity();
    Aabb all{{inf, inf, inf}, {-inf, -inf, -inf}};
    auto grow = [](Aabb& into, const Aabb& b) {
        for (int a = 0; a < 3; ++a) {
            into.mn[a] = std::min(into.mn[a], b.mn[a]);
            into.mx[a] = std::max(into.mx[a], b.mx[a]);
        }
    };
    for (int k = 0; k < 4; ++k) {
        // An unused slot has an inverted box; a used one never has.
        if (nodes_[node].mn[0][k] > nodes_[node].mx[0][k]) continue;
        Aabb b{{inf, inf, inf}, {-inf, -inf, -inf}};
        if (uint32_t count = nodes_[node].count[k]) {
            for (uint32_t i = nodes_[node].first[k]; i < nodes_[node].first[k] + count; ++i) grow(b, boxes[order[i]]);
        } else {
            b = RefitNode(nodes_[node].first[k], boxes, order);
        }
        Node4& w = nodes_[node];
        for (int a = 0; a < 3; ++a) {
            w.mn[a][k] = b.mn[a];
            w.mx[a][k] = b.mx[a];
        }
        grow(all, b);
    }
    return all;
}

void WideTree::Collapse(const std::vector<BvhNode>& binary, uint32_t node, uint32_t out) {
    // Up to four descendants of `node` become the children of one wide
    // node: the largest inner candidate is opened until four are found.
    uint32_t kids[4];
    int n = 0;
    if (binary[node].count) {
        kids[n++] = node;  // a root that is a leaf
    } else {
        kids[n++] = binary[node].first;
        kids[n++] = binary[node].first + 1;
        while (n < 4) {
            int open = -1;
            // Below any real area, so that an inner node with a flat, zero-area box can still be
            // opened.
            float area = -1;
            for (int k = 0; k < n; ++k) {
                const BvhNode& c = binary[kids[k]];
                if (c.count) continue;
                float dx = c.mx[0] - c.mn[0], dy = c.mx[1] - c.mn[1], dz = c.mx[2] - c.mn[2];
                float a = dx * dy + dy * dz + dz * dx;
                // The largest box is the one a ray is most likely to enter, so opening it saves
                // the most visits.
                if (a > area) {
                    area = a;
                    open = k;
                }
            }
            // Only leaves are left, so this node keeps fewer than four children.
            if (open < 0) break;
            uint32_t c = kids[open];
            // The opened node is replaced by its left child and the right one is appended: A, B
            // with B opened becomes A, B's left, B's right.
            kids[open] = binary[c].first;
            kids[n++] = binary[c].first + 1;
        }
    }
    for (int k = 0; k < 4; ++k) {
        Node4& w = nodes_[out];
        if (k >= n) {
            // The inverted box marks the slot as unused; first and count alone would look like an
            // inner child at node 0. RefitNode relies on this mark.
            for (int a = 0; a < 3; ++a) {
                w.mn[a][k] = std::numeric_limits<float>::infinity();
                w.mx[a][k] = -std::numeric_limits<float>::infinity();
            }
            w.first[k] = 0;
            w.count[k] = 0;
            continue;
        }
        const BvhNode& c = binary[kids[k]];
        for (int a = 0; a < 3; ++a) {
            w.mn[a][k] = c.mn[a];
            w.mx[a][k] = c.mx[a];
        }
        if (c.count) {
            w.first[k] = c.first;
            w.count[k] = c.count;
        } else {
            uint32_t child = static_cast<uint32_t>(nodes_.size());
            nodes_.emplace_back();  // may move the storage: `w` is not used after this
            nodes_[out].first[k] = child;
            nodes_[out].count[k] = 0;
            Collapse(binary, kids[k], child);
        }
    }
}

// Finds the nearest triangle with 0 <= t < tmax, t being in lengths of ray.dir, which is not
// normalised here. `hit` is written only when the result is true.
bool MeshBvh::Nearest(const Ray& ray, float tmax, TriangleHit& hit) const {
    if (tree_.Empty()) return false;
    // A finite limit keeps "missed" (above 2 x tmax) apart from "hit".
    float best = std::min(tmax, std::numeric_limits<float>::max());
    // Stays at UINT32_MAX until some triangle is hit, and so tells a miss from a hit at the end.
    uint32_t bestSlot = UINT32_MAX;
    float bestU = 0, bestV = 0;
    // Spares the walk for a ray that misses the whole mesh or reaches it only beyond the limit.
    if (EnterBox(ray, bounds_, best) > best) return false;
    const float* o = ray.o;
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};

    // Moeller-Trumbore on four triangles at once, each lane the same
    // operations in the same order as one at a time. Both sides count:
    // picking sees the back of a face too.
    auto leaf = [&](uint32_t first, uint32_t count) {
        for (uint32_t pi = first; pi < first + count; ++pi) {
            const Tri4& t = tris_[pi];
            float tt[4], uu[4], vv[4];
            unsigned ok = 0;
#if defined(__SSE2__)
            const __m128 dx = _mm_set1_ps(d[0]), dy = _mm_set1_ps(d[1]), dz = _mm_set1_ps(d[2]);
            // These loads need 16-byte alignment, so the arrays in Tri4 must keep it when fields
            // are added or moved.
            const __m128 e1x = _mm_load_ps(t.e1[0]), e1y = _mm_load_ps(t.e1[1]), e1z = _mm_load_ps(t.e1[2]);
            const __m128 e2x = _mm_load_ps(t.e2[0]), e2y = _mm_load_ps(t.e2[1]), e2z = _mm_load_ps(t.e2[2]);
            // p is dir x e2 and q below is s x e1. For v0 at the origin, e1 = (1,0,0), e2 =
            // (0,1,0) and a ray from (0.25, 0.25, -2) along +z: p = (-1,0,0), det = -1, u = 0.25,
            // q = (0,-2,-0.25), v = 0.25 and w = 2, the distance.
            __m128 px = _mm_sub_ps(_mm_mul_ps(dy, e2z), _mm_mul_ps(dz, e2y));
            __m128 py = _mm_sub_ps(_mm_mul_ps(dz, e2x), _mm_mul_ps(dx, e2z));
            __m128 pz = _mm_sub_ps(_mm_mul_ps(dx, e2y), _mm_mul_ps(dy, e2x));
            __m128 det = _mm_add_ps(_mm_add_ps(_mm_mul_ps(e1x, px), _mm_mul_ps(e1y, py)), _mm_mul_ps(e1z, pz));
            // A lane with det 0 becomes infinite or NaN here without disturbing the others; the
            // mask below drops it.
            __m128 inv = _mm_div_ps(_mm_set1_ps(1.0f), det);
            __m128 sx = _mm_sub_ps(_mm_set1_ps(o[0]), _mm_load_ps(t.v0[0]));
            __m128 sy = _mm_sub_ps(_mm_set1_ps(o[1]), _mm_load_ps(t.v0[1]));
            __m128 sz = _mm_sub_ps(_mm_set1_ps(o[2]), _mm_load_ps(t.v0[2]));
            __m128 u = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(sx, px), _mm_mul_ps(sy, py)), _mm_mul_ps(sz, pz)), inv);
            __m128 qx = _mm_sub_ps(_mm_mul_ps(sy, e1z), _mm_mul_ps(sz, e1y));
            __m128 qy = _mm_sub_ps(_mm_mul_ps(sz, e1x), _mm_mul_ps(sx, e1z));
            __m128 qz = _mm_sub_ps(_mm_mul_ps(sx, e1y), _mm_mul_ps(sy, e1x));
            __m128 v = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, qx), _mm_mul_ps(dy, qy)), _mm_mul_ps(dz, qz)), inv);
            __m128 w = _mm_mul_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(e2x, qx), _mm_mul_ps(e2y, qy)), _mm_mul_ps(e2z, qz)), inv);
            const __m128 zero = _mm_setzero_ps(), one = _mm_set1_ps(1.0f);
            __m128 in = _mm_and_ps(_mm_cmpneq_ps(det, zero), _mm_and_ps(_mm_cmpge_ps(u, zero), _mm_cmple_ps(u, one)));
            in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(v, zero), _mm_cmple_ps(_mm_add_ps(u, v), one)));
            in = _mm_and_ps(in, _mm_and_ps(_mm_cmpge_ps(w, zero), _mm_cmplt_ps(w, _mm_set1_ps(best))));
            ok = static_cast<unsigned>(_mm_movemask_ps(in));
            if (!ok) continue;
            _mm_storeu_ps(tt, w);
            _mm_storeu_ps(uu, u);
            _mm_storeu_ps(vv, v);
#else
            for (int k = 0; k < 4; ++k) {
                float p[3] = {d[1] * t.e2[2][k] - d[2] * t.e2[1][k], d[2] * t.e2[0][k] - d[0] * t.e2[2][k],
                              d[0] * t.e2[1][k] - d[1] * t.e2[0][k]};
                float det = t.e1[0][k] * p[0] + t.e1[1][k] * p[1] + t.e1[2][k] * p[2];
                if (det == 0.0f) continue;
                float inv = 1.0f / det;
                float s[3] = {o[0] - t.v0[0][k], o[1] - t.v0[1][k], o[2] - t.v0[2][k]};
                float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
                // Written as a negated range so that NaN is rejected too, as it is by the vector
                // comparisons.
                if (!(u >= 0.0f && u <= 1.0f)) continue;
                float q[3] = {s[1] * t.e1[2][k] - s[2] * t.e1[1][k], s[2] * t.e1[0][k] - s[0] * t.e1[2][k],
                              s[0] * t.e1[1][k] - s[1] * t.e1[0][k]};
                float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
                if (!(v >= 0.0f && u + v <= 1.0f)) continue;
                float w = (t.e2[0][k] * q[0] + t.e2[1][k] * q[1] + t.e2[2][k] * q[2]) * inv;
                if (!(w >= 0.0f && w < best)) continue;
                tt[k] = w;
                uu[k] = u;
                vv[k] = v;
                ok |= 1u << k;
            }
#endif
            // Of equal distances the first lane, as one at a time would keep.
            for (; ok; ok &= ok - 1)
                if (int k = __builtin_ctz(ok); tt[k] < best) {
                    // The mask was made against `best` as it stood before this packet, so the
                    // lanes still have to be compared with each other: 5.0 in lane 0 and 3.0 in
                    // lane 2 leave lane 2.
                    best = tt[k];
                    bestSlot = 4 * pi + k;
                    bestU = uu[k];
                    bestV = vv[k];
                }
        }
    };
    // Asks for a leaf's packets one 64-byte cache line at a time. It is only a hint and has no
    // effect on the result.
    auto fetch = [&](uint32_t first, uint32_t count) {
#if defined(__SSE2__)
        const char* p = reinterpret_cast<const char*>(&tris_[first]);
        for (size_t at = 0; at < count * sizeof(Tri4); at += 64) _mm_prefetch(p + at, _MM_HINT_T0);
#else
        (void)first, (void)count;
#endif
    };

    tree_.Walk(ray, best, leaf, fetch);
    if (bestSlot == UINT32_MAX) return false;
    hit.t = best;
    hit.u = bestU;
    hit.v = bestV;
    const Tri4& tri = tris_[bestSlot / 4];
    const uint32_t k = bestSlot % 4;
    // Follows the winding of the triangle, whichever side the ray came from, and is not
    // normalised: its length is twice the triangle's area.
    hit.faceNormal = Cross({tri.e1[0][k], tri.e1[1][k], tri.e1[2][k]}, {tri.e2[0][k], tri.e2[1][k], tri.e2[2][k]});
    hit.group = tri.group[k];
    hit.triangle = tri.triangle[k];
    return true;
}

}  // namespace kl::d3drm
