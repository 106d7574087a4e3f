// The pick structure of a frame hierarchy: every mesh instance below the
// frame with its world matrices, under a BVH of their world boxes. Built on
// the first RayPick after the pick epoch moved, kept on the picking frame.
#pragma once

#include <vector>

#include "platform/d3drm/scene/bvh.h"

namespace kl::d3drm {

class PickResult;

struct Frame::PickCache {
    struct Node {  // a frame on the way down, for the hit's frame chain
        Frame* frame;
        int parent;
    };
    struct Instance {
        Mesh* mesh;
        IDirect3DRMVisual* visual;  // held by its frame while the shape epoch stands
        int node;
        Matrix world, inverse;
        uint32_t slot;  // where the walk finds it
    };
    // What the walk reads of an instance, by the tree's leaf order, so that
    // reaching a mesh's tree takes no hops through the scene's objects.
    struct alignas(64) Slot {
        Aabb box;
        uint32_t instance;
        const MeshBvh* bvh;  // the mesh's tree, fetched on the first visit
        Matrix inverse;
    };
    uint64_t epoch = 0, shapeEpoch = 0;
    int refits = 0;  // since the tree was last built
    std::vector<Node> nodes;
    std::vector<Instance> instances;
    std::vector<Aabb> boxes;  // world box of each instance
    WideTree tree;
    std::vector<uint32_t> order;
    std::vector<Slot> slots;
    // Result arrays reused so that a pick allocates nothing once warm. The
    // cache owns one reference to each; a spare is free when that is the
    // only one left, and then it holds no frame or visual. A caller's array
    // may outlive the cache (its frame gone): the cache's destructor drops
    // its references, and the array keeps what it lists until released.
    std::vector<PickResult*> spares;
    PickCache() = default;
    PickCache(const PickCache&) = delete;
    PickCache& operator=(const PickCache&) = delete;
    ~PickCache();
};

}  // namespace kl::d3drm
