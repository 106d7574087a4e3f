// BVH construction (binned surface-area heuristic) and the triangle tree's
// nearest-hit traversal.
#include "platform/d3drm/scene/bvh.h"

#include <algorithm>
#include <cmath>
#include <limits>


namespace kl::d3drm {

namespace {

constexpr int kBins = 12;
constexpr uint32_t kLeafSize = 4;

void Grow(Aabb& b, const Aabb& o) {
    for (int a = 0; a < 3; ++a) {
        b.mn[a] = std::min(b.mn[a], o.mn[a]);
        b.mx[a] = std::max(b.mx[a], o.mx[a]);
    }
}
Aabb EmptyBox() {
    float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf, inf}, {-inf, -inf, -inf}};
}
float Area(const Aabb& b) {
    float d[3];
    for (int a = 0; a < 3; ++a) d[a] = std::max(0.0f, b.mx[a] - b.mn[a]);
    return d[0] * d[1] + d[1] * d[2] + d[2] * d[0];
}

struct Builder {
    const std::vector<Aabb>& boxes;
    std::vector<float> centre;  // 3 per primitive
    std::vector<uint32_t>& order;
    std::vector<BvhNode> nodes;

    void Build(uint32_t node, uint32_t first, uint32_t count, int depth) {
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
        n.first = first;
        n.count = count;
        if (count <= kLeafSize || depth > 60) return;

        int bestAxis = -1, bestSplit = 0;
        float bestCost = Area(bounds) * static_cast<float>(count);  // the cost of a leaf
        for (int a = 0; a < 3; ++a) {
            float lo = cb.mn[a], hi = cb.mx[a];
            if (!(hi > lo)) continue;
            Aabb bin[kBins];
            uint32_t num[kBins] = {};
            for (auto& b : bin) b = EmptyBox();
            float scale = kBins / (hi - lo);
            for (uint32_t i = first; i < first + count; ++i) {
                int k = std::min(kBins - 1, static_cast<int>((centre[3 * order[i] + a] - lo) * scale));
                ++num[k];
                Grow(bin[k], boxes[order[i]]);
            }
            float rightArea[kBins];
            uint32_t rightNum[kBins];
            Aabb acc = EmptyBox();
            uint32_t accNum = 0;
            for (int k = kBins - 1; k > 0; --k) {
                Grow(acc, bin[k]);
                accNum += num[k];
                rightArea[k] = Area(acc);
                rightNum[k] = accNum;
            }
            acc = EmptyBox();
            accNum = 0;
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
            mid = first + count / 2;
        } else {
            float lo = cb.mn[bestAxis], scale = kBins / (cb.mx[bestAxis] - lo);
            auto* begin = order.data() + first;
            auto* split = std::partition(begin, begin + count, [&](uint32_t p) {
                int k = std::min(kBins - 1, static_cast<int>((centre[3 * p + bestAxis] - lo) * scale));
                return k <= bestSplit;
            });
            mid = static_cast<uint32_t>(split - order.data());
            if (mid == first || mid == first + count) mid = first + count / 2;
        }
        uint32_t left = static_cast<uint32_t>(nodes.size());
        nodes.emplace_back();
        nodes.emplace_back();
        nodes[node].first = left;
        nodes[node].count = 0;
        Build(left, first, mid - first, depth + 1);
        Build(left + 1, mid, first + count - mid, depth + 1);
    }
};

}  // namespace

std::vector<BvhNode> BuildBvh(const std::vector<Aabb>& boxes, std::vector<uint32_t>& order) {
    order.resize(boxes.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    if (boxes.empty()) return {};
    Builder b{boxes, {}, order, {}};
    b.centre.resize(boxes.size() * 3);
    for (size_t i = 0; i < boxes.size(); ++i)
        for (int a = 0; a < 3; ++a) b.centre[3 * i + a] = 0.5f * (boxes[i].mn[a] + boxes[i].mx[a]);
    b.nodes.reserve(2 * boxes.size() / kLeafSize + 2);
    b.nodes.emplace_back();
    b.Build(0, 0, static_cast<uint32_t>(boxes.size()), 0);
    return std::move(b.nodes);
}

Ray::Ray(D3DVECTOR org, D3DVECTOR d) : origin(org), dir(d), o{org.x, org.y, org.z} {
    const float c[3] = {d.x, d.y, d.z};
    for (int a = 0; a < 3; ++a) {
        inv[a] = c[a] != 0.0f ? 1.0f / c[a] : std::copysign(1e30f, c[a]);
        neg[a] = inv[a] < 0.0f;
    }
}

MeshBvh::MeshBvh(const Mesh& mesh) {
    std::vector<Aabb> boxes;
    std::vector<Tri> tris;
    for (uint32_t g = 0; g < mesh.groups.size(); ++g) {
        const auto& grp = mesh.groups[g];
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
            group_.push_back(g);
            triangle_.push_back(t / 3);
        }
    }
    std::vector<uint32_t> order;
    std::vector<BvhNode> binary = BuildBvh(boxes, order);
    if (!binary.empty()) {
        for (int a = 0; a < 3; ++a) {
            bounds_.mn[a] = binary[0].mn[a];
            bounds_.mx[a] = binary[0].mx[a];
        }
        tree_.Build(binary);
    }
    tris_.resize(tris.size());
    std::vector<uint32_t> group(order.size()), triangle(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        tris_[i] = tris[order[i]];
        group[i] = group_[order[i]];
        triangle[i] = triangle_[order[i]];
    }
    group_ = std::move(group);
    triangle_ = std::move(triangle);
}

void WideTree::Build(const std::vector<BvhNode>& binary) {
    nodes_.clear();
    if (binary.empty()) return;
    nodes_.reserve(binary.size() / 2 + 1);
    nodes_.emplace_back();
    Collapse(binary, 0, 0);
}

void WideTree::Refit(const std::vector<Aabb>& boxes, const std::vector<uint32_t>& order) {
    if (!nodes_.empty()) RefitNode(0, boxes, order);
}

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
            float area = -1;
            for (int k = 0; k < n; ++k) {
                const BvhNode& c = binary[kids[k]];
                if (c.count) continue;
                float dx = c.mx[0] - c.mn[0], dy = c.mx[1] - c.mn[1], dz = c.mx[2] - c.mn[2];
                float a = dx * dy + dy * dz + dz * dx;
                if (a > area) {
                    area = a;
                    open = k;
                }
            }
            if (open < 0) break;
            uint32_t c = kids[open];
            kids[open] = binary[c].first;
            kids[n++] = binary[c].first + 1;
        }
    }
    for (int k = 0; k < 4; ++k) {
        Node4& w = nodes_[out];
        if (k >= n) {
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

bool MeshBvh::Nearest(const Ray& ray, float tmax, TriangleHit& hit) const {
    if (tree_.Empty()) return false;
    // A finite limit keeps "missed" (above 2 x tmax) apart from "hit".
    float best = std::min(tmax, std::numeric_limits<float>::max());
    uint32_t bestIndex = UINT32_MAX;
    float bestU = 0, bestV = 0;
    if (EnterBox(ray, bounds_.mn, bounds_.mx, best) > best) return false;
    const float* o = ray.o;
    const float d[3] = {ray.dir.x, ray.dir.y, ray.dir.z};

    auto leaf = [&](uint32_t first, uint32_t count) {
        for (uint32_t i = first; i < first + count; ++i) {
            const Tri& t = tris_[i];
            // Both sides count: picking sees the back of a face too.
            float p[3] = {d[1] * t.e2[2] - d[2] * t.e2[1], d[2] * t.e2[0] - d[0] * t.e2[2],
                          d[0] * t.e2[1] - d[1] * t.e2[0]};
            float det = t.e1[0] * p[0] + t.e1[1] * p[1] + t.e1[2] * p[2];
            if (det == 0.0f) continue;
            float inv = 1.0f / det;
            float s[3] = {o[0] - t.v0[0], o[1] - t.v0[1], o[2] - t.v0[2]};
            float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) * inv;
            if (!(u >= 0.0f && u <= 1.0f)) continue;
            float q[3] = {s[1] * t.e1[2] - s[2] * t.e1[1], s[2] * t.e1[0] - s[0] * t.e1[2],
                          s[0] * t.e1[1] - s[1] * t.e1[0]};
            float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) * inv;
            if (!(v >= 0.0f && u + v <= 1.0f)) continue;
            float tt = (t.e2[0] * q[0] + t.e2[1] * q[1] + t.e2[2] * q[2]) * inv;
            if (tt >= 0.0f && tt < best) {
                best = tt;
                bestIndex = i;
                bestU = u;
                bestV = v;
            }
        }
    };

    tree_.Walk(ray, best, leaf);
    if (bestIndex == UINT32_MAX) return false;
    hit.t = best;
    hit.u = bestU;
    hit.v = bestV;
    const Tri& tri = tris_[bestIndex];
    hit.faceNormal = Cross({tri.e1[0], tri.e1[1], tri.e1[2]}, {tri.e2[0], tri.e2[1], tri.e2[2]});
    hit.group = group_[bestIndex];
    hit.triangle = triangle_[bestIndex];
    return true;
}

}  // namespace kl::d3drm
