// The pipeline: one pass of a viewport's Render, from a frame hierarchy to
// a render list and through the rasteriser.
//
// It walks the tree from the frame rendered: boxes culled against the view
// (a child's enabled box is in its parent's coordinates; an all-zero one
// drops the child; the root of the pass is always drawn), frames without
// D3DRMFRAME_RENDERENABLE dropped, children ordered by the sort mode.
// Every vertex is transformed and lit once per pass; back faces are culled;
// triangles are clipped against the front and back distances and the sides
// of the view in camera space before the divide, so nothing behind the eye
// reaches the screen. Lights come from the whole scene the frame belongs
// to; fog comes from the frame rendered. Textures added as visuals draw as
// camera-facing decals.
#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/d3drm/render/raster/rasterizer.h"
#include "platform/d3drm/render/render_list.h"
#include "platform/d3drm/scene_internal.h"

namespace kl::d3drm {

class Device;

struct View {
    Matrix worldToCamera;
    float front = 1, back = 100;
    float tanX = 0.5f, tanY = 0.5f;  // plane half-extents / front
    int x = 0, y = 0, width = 0, height = 0;
};

class Pipeline {
public:
    // Draws `frame` into the device's targets. Returns the triangles handed
    // to the rasteriser.
    uint64_t Render(Frame* frame, const View& view, Device& device, const kl::gdi::PixelTarget& color,
                    const kl::gdi::PixelTarget& depth);

private:
    struct LightSet {
        float ambient[3] = {0, 0, 0};
        struct Dir { D3DVECTOR dir; float color[3]; };      // towards the light, camera space
        struct Point { D3DVECTOR pos; float color[3]; };
        std::vector<Dir> directional;
        std::vector<Point> points;
    };
    struct Fog {
        bool on = false;
        D3DRMFOGMODE mode = D3DRMFOG_LINEAR;
        float start = 0, end = 1, density = 1;
        uint32_t color = 0;
        float Factor(float z) const;
    };
    // A vertex in camera space with everything the rasteriser interpolates.
    struct CamVertex {
        float x, y, z;
        float u, v;
        float r, g, b, a;
        float fog;
    };
    struct CachedTexture {
        uint64_t version = 0;
        uint64_t lastUsed = 0;
        RasterTexture raster;
    };
    // What a mesh keeps from frame to frame while its positions stay: the
    // plane of every triangle in model space (normal, and its dot with the
    // first corner), so back faces are dropped before their corners are
    // transformed or lit.
    struct CachedMesh {
        uint64_t version = 0;
        uint64_t lastUsed = 0;
        std::vector<std::vector<float>> planes;  // per group, four floats per triangle
    };

    // A piece of work for one worker: a range of a mesh group's triangles
    // under one frame, or a decal already in screen space. Items are made
    // in traversal order and their output joined in that order, so the list
    // is the same whatever the number of threads.
    struct Item {
        const Mesh::Group* group = nullptr;
        Matrix toCamera, inverse;
        const Material* material = nullptr;
        float base[4] = {1, 1, 1, 1};
        bool gouraud = false, lit = false;
        uint32_t first = 0, last = 0;  // triangles [first, last) of the group
        uint32_t state = 0;
        const float* planes = nullptr;   // the group's triangle planes
        D3DVECTOR eye{};                 // the camera's position in model space
        bool mirrored = false;           // the transform turns faces inside out
        bool decal = false;
        RasterVertex quad[4];
    };
    struct Output {
        std::vector<RasterVertex> vertices;
        std::vector<RasterTriangle> triangles, blended;  // indices local to `vertices`
        std::vector<float> blendedDepth;
    };
    // Where a vertex inside the view lands on screen.
    struct ScreenPoint {
        float x, y, invW;
    };
    // Per-worker memory: camera-space vertices of the group in hand, made
    // on first use (stamped with the item's generation) and lit apart, only
    // once a triangle that uses them is known to be in view.
    struct Scratch {
        std::vector<CamVertex> cam;
        std::vector<ScreenPoint> screen;
        std::vector<uint8_t> codes;
        std::vector<uint32_t> stamp, litStamp, projected;
        uint32_t generation = 0;
    };

    void GatherLights(Frame* frame, const Matrix& parentWorld, bool mono);
    void Traverse(Frame* frame, const Matrix& parentWorld, bool isRoot);
    void AddMesh(Frame* frame, Mesh* mesh, const Matrix& modelToCamera);
    void AddDecal(Texture* texture, const Matrix& modelToCamera);
    void Process(const Item& item, Output& out, Scratch& scratch) const;
    void Light(const D3DVECTOR& p, const D3DVECTOR& n, const float base[4], const Material* material, bool lit,
               float out[4]) const;
    void EmitTriangle(const CamVertex& a, const CamVertex& b, const CamVertex& c, uint32_t ca, uint32_t cb,
                      uint32_t cc, uint32_t state, Output& out) const;
    void EmitIndexed(uint32_t ia, uint32_t ib, uint32_t ic, uint32_t state, Output& out) const;
    ScreenPoint ToScreen(const CamVertex& v) const;
    uint32_t Project(const CamVertex& v, Output& out) const;
    uint32_t Outcode(const CamVertex& v) const;
    size_t MakeRuns(int workers);
    void Place(size_t run);
    void Copy(size_t run);
    void Join();
    void ProcessInOrder();
    void AddBlended(const Output& o, uint32_t vertexBase);
    void AppendBlended();
    const RasterTexture* Prepare(Texture* texture);
    uint32_t StateFor(const RasterTexture* texture, bool blend, bool zEnable);
    bool BoxVisible(const D3DRMBOX& box, const Matrix& toCamera) const;

    const View* view_ = nullptr;
    Device* device_ = nullptr;
    Fog fog_;
    LightSet lights_;
    bool mono_ = false;
    bool bilinear_ = false;
    bool blendAlpha_ = false, alphaZWrite_ = true;
    D3DRMRENDERQUALITY deviceQuality_ = D3DRMRENDER_FLAT;
    RenderList list_;
    std::vector<Item> items_;
    std::vector<Output> outputs_;
    Output inOrder_;  // the list's own vectors while items are processed in order
    // On several threads, items [runStart_[r], runStart_[r + 1]) are run r,
    // with output outputs_[r]. Where it goes in the list: vertexBase_[r] and
    // triangleBase_[r] (the totals at the end), known for every run before
    // placed_; done_ and placed_ are guarded by placeMutex_. copied_[r]:
    // run r is in the list already.
    std::vector<size_t> runStart_;
    std::vector<size_t> vertexBase_, triangleBase_;
    std::vector<uint8_t> done_, copied_;
    std::vector<size_t> pending_;
    std::vector<std::pair<float, RasterTriangle>> blended_;
    size_t placed_ = 0;
    std::mutex placeMutex_;
    std::vector<Scratch> scratch_;
    std::unordered_map<const Texture*, CachedTexture> textures_;
    std::unordered_map<const Mesh*, CachedMesh> meshes_;
    uint64_t pass_ = 0;
};

}  // namespace kl::d3drm
