// The pipeline from a frame hierarchy to the rasteriser (see pipeline.h).
#include "platform/d3drm/render/pipeline.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "platform/d3drm/render/device.h"
#include "platform/d3drm/render/raster/thread_pool.h"

namespace kl::d3drm {
namespace {

inline float Grey(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

inline void ColorOf(D3DCOLOR c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float((c >> 24) & 0xFF) / 255.0f;
}

}  // namespace

float Pipeline::Fog::Factor(float z) const {
    if (!on) return 1.0f;
    float f;
    switch (mode) {
        case D3DRMFOG_EXPONENTIAL: f = std::exp(-density * z); break;
        case D3DRMFOG_EXPONENTIALSQUARED: f = std::exp(-(density * z) * (density * z)); break;
        default: f = end > start ? (end - z) / (end - start) : (z < end ? 1.0f : 0.0f); break;
    }
    return std::clamp(f, 0.0f, 1.0f);
}

uint64_t Pipeline::Render(Frame* frame, const View& view, Device& device, const kl::gdi::PixelTarget& color,
                          const kl::gdi::PixelTarget& depth) {
    ++pass_;
    view_ = &view;
    device_ = &device;
    mono_ = device.Driver().colorModel == D3DCOLOR_MONO;
    bilinear_ = device.Bilinear();
    deviceQuality_ = device.GetQuality();
    DWORD mode = device.GetRenderMode();
    blendAlpha_ = (mode & D3DRMRENDERMODE_BLENDEDTRANSPARENCY) != 0;
    alphaZWrite_ = !((mode & D3DRMRENDERMODE_SORTEDTRANSPARENCY) && (mode & D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE));
    // Join sizes the vertex and triangle lists and writes every element;
    // keeping their length from the last frame spares zeroing them first.
    list_.states.clear();
    list_.clipLeft = std::max(0, view.x);
    list_.clipTop = std::max(0, view.y);
    list_.clipRight = std::min(color.width, view.x + view.width);
    list_.clipBottom = std::min(color.height, view.y + view.height);

    fog_ = Fog{};
    fog_.on = frame->fogEnabled;
    fog_.mode = frame->fogMode;
    fog_.start = frame->fogStart;
    fog_.end = frame->fogEnd;
    fog_.density = frame->fogDensity;
    fog_.color = frame->fogColor & 0xFFFFFF;

    lights_ = LightSet{};
    GatherLights(frame->Root(), Matrix::Identity(), mono_);

    items_.clear();
    Matrix parentWorld = frame->Parent() ? frame->Parent()->World() : Matrix::Identity();
    Traverse(frame, parentWorld, true);

    ThreadPool& pool = ThreadPool::Get();
    if (scratch_.size() < size_t(pool.Workers())) scratch_.resize(pool.Workers());
    if (pool.Workers() == 1 || items_.size() < 2) {
        ProcessInOrder();
    } else {
        const size_t n = MakeRuns(pool.Workers());
        if (outputs_.size() < n) outputs_.resize(n);
        vertexBase_.assign(n + 1, 0);
        triangleBase_.assign(n + 1, 0);
        done_.assign(n, 0);
        copied_.assign(n, 0);
        placed_ = 0;
        pool.Run(int(n), [&](int r, int worker) {
            Output& out = outputs_[r];
            out.vertices.clear();
            out.triangles.clear();
            out.blended.clear();
            out.blendedDepth.clear();
            for (size_t i = runStart_[r]; i < runStart_[r + 1]; ++i) Process(items_[i], out, scratch_[worker]);
            Place(size_t(r));
        });
        Join();
    }

    RasterTargets targets;
    targets.color = &color;
    targets.depth = depth.bits ? &depth : nullptr;
    targets.dither = device.GetDither() != 0;
    RasterStats stats = device.Driver().draw(list_, targets);

    // Forget textures and meshes not drawn for a while (their objects may be gone).
    if ((pass_ & 255) == 0) {
        std::erase_if(textures_, [&](const auto& e) { return pass_ - e.second.lastUsed > 256; });
        std::erase_if(meshes_, [&](const auto& e) { return pass_ - e.second.lastUsed > 256; });
    }
    return stats.trianglesDrawn;
}

void Pipeline::GatherLights(Frame* frame, const Matrix& parentWorld, bool mono) {
    Matrix world = frame->Local() * parentWorld;
    if (!frame->Lights().empty()) {
        Matrix toCamera = world * view_->worldToCamera;
        for (const auto& light : frame->Lights()) {
            float c[3] = {light->color.r, light->color.g, light->color.b};
            if (mono) c[0] = c[1] = c[2] = Grey(c[0], c[1], c[2]);
            switch (light->type) {
                case D3DRMLIGHT_AMBIENT:
                    for (int i = 0; i < 3; ++i) lights_.ambient[i] += c[i];
                    break;
                case D3DRMLIGHT_DIRECTIONAL:
                case D3DRMLIGHT_PARALLELPOINT: {
                    // The light shines along its frame's z axis.
                    D3DVECTOR d = Normalized(toCamera.Direction(V3(0, 0, 1)));
                    if (Dot(d, d) > 0) lights_.directional.push_back({-d, {c[0], c[1], c[2]}});
                    break;
                }
                default:
                    lights_.points.push_back({toCamera.Point(V3(0, 0, 0)), {c[0], c[1], c[2]}});
                    break;
            }
        }
    }
    for (const auto& child : frame->Children()) GatherLights(child.get(), world, mono);
}

bool Pipeline::BoxVisible(const D3DRMBOX& box, const Matrix& toCamera) const {
    D3DVECTOR c[8];
    for (int i = 0; i < 8; ++i)
        c[i] = toCamera.Point(V3(i & 1 ? box.max.x : box.min.x, i & 2 ? box.max.y : box.min.y,
                                 i & 4 ? box.max.z : box.min.z));
    auto allOutside = [&](auto outside) {
        for (auto& p : c)
            if (!outside(p)) return false;
        return true;
    };
    const View& v = *view_;
    if (allOutside([&](const D3DVECTOR& p) { return p.z < v.front; })) return false;
    if (allOutside([&](const D3DVECTOR& p) { return p.z > v.back; })) return false;
    if (allOutside([&](const D3DVECTOR& p) { return p.x > p.z * v.tanX; })) return false;
    if (allOutside([&](const D3DVECTOR& p) { return p.x < -p.z * v.tanX; })) return false;
    if (allOutside([&](const D3DVECTOR& p) { return p.y > p.z * v.tanY; })) return false;
    if (allOutside([&](const D3DVECTOR& p) { return p.y < -p.z * v.tanY; })) return false;
    return true;
}

void Pipeline::Traverse(Frame* frame, const Matrix& parentWorld, bool isRoot) {
    if (!(frame->traversal & D3DRMFRAME_RENDERENABLE)) return;
    if (!isRoot && frame->boxEnabled && frame->boxSet) {
        if (frame->ZeroBoxEnabled()) return;
        if (!BoxVisible(frame->box, parentWorld * view_->worldToCamera)) return;
    }
    Matrix world = frame->Local() * parentWorld;
    Matrix toCamera = world * view_->worldToCamera;
    for (const auto& visual : frame->Visuals()) {
        if (visual.texture) {
            AddDecal(visual.texture, toCamera);
        } else if (Mesh* mesh = visual.Geometry()) {
            AddMesh(frame, mesh, toCamera);
        }
    }
    const auto& children = frame->Children();
    if (children.empty()) return;
    D3DRMSORTMODE sort = frame->EffectiveSortMode();
    if (sort == D3DRMSORT_FRONTTOBACK || sort == D3DRMSORT_BACKTOFRONT) {
        std::vector<std::pair<float, Frame*>> order;
        order.reserve(children.size());
        for (const auto& child : children)
            order.push_back({(child->Local() * toCamera).Point(V3(0, 0, 0)).z, child.get()});
        if (sort == D3DRMSORT_FRONTTOBACK)
            std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first < b.first; });
        else
            std::stable_sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.first > b.first; });
        for (auto& [z, child] : order) Traverse(child, world, false);
    } else {
        for (const auto& child : children) Traverse(child.get(), world, false);
    }
}

const RasterTexture* Pipeline::Prepare(Texture* texture) {
    if (!texture || texture->width <= 0 || texture->height <= 0 ||
        texture->pixels.size() < size_t(texture->width) * texture->height)
        return nullptr;
    CachedTexture& entry = textures_[texture];
    entry.lastUsed = pass_;
    if (entry.version != texture->version || entry.raster.texels.empty()) {
        entry.version = texture->version;
        RasterTexture& r = entry.raster;
        r.width = texture->width;
        r.height = texture->height;
        r.texels.resize(size_t(r.width) * r.height);
        r.hasTransparent = false;
        for (size_t i = 0; i < r.texels.size(); ++i) {
            uint32_t p = texture->pixels[i];
            if (texture->Clear(p)) {
                r.texels[i] = 0;
                r.hasTransparent = true;
            } else {
                r.texels[i] = 0xFF000000u | (p & 0xFFFFFF);
            }
        }
    }
    return &entry.raster;
}

uint32_t Pipeline::StateFor(const RasterTexture* texture, bool blend, bool zEnable) {
    RasterState s;
    s.texture = texture;
    s.bilinear = bilinear_ && texture;
    s.blend = blend;
    s.zTest = zEnable;
    s.zWrite = zEnable && (!blend || alphaZWrite_);
    s.fog = fog_.on;
    s.fogColor = fog_.color;
    // Groups repeat a few states over and over: look back a little first.
    size_t n = list_.states.size();
    for (size_t i = n; i > 0 && i + 8 > n; --i) {
        const RasterState& o = list_.states[i - 1];
        if (o.texture == s.texture && o.bilinear == s.bilinear && o.blend == s.blend && o.zTest == s.zTest &&
            o.zWrite == s.zWrite && o.fog == s.fog && o.fogColor == s.fogColor)
            return uint32_t(i - 1);
    }
    return list_.AddState(s);
}

// Inlined into Process, where it runs for every face or vertex lit: its
// inputs and outputs then stay in registers.
[[gnu::always_inline]] inline void Pipeline::Light(const D3DVECTOR& p, const D3DVECTOR& n, const float base[4],
                                                 const Material* material, bool lit, float out[4]) const {
    out[3] = base[3];
    if (!lit) {
        out[0] = base[0], out[1] = base[1], out[2] = base[2];
        return;
    }
    float diffuse[3] = {lights_.ambient[0], lights_.ambient[1], lights_.ambient[2]};
    float spec[3] = {0, 0, 0};
    bool wantSpec = material && material->power > 0 &&
                    (material->specular.r > 0 || material->specular.g > 0 || material->specular.b > 0);
    auto add = [&](const D3DVECTOR& toLight, const float* c) {
        float d = Dot(n, toLight);
        if (d <= 0) return;
        for (int i = 0; i < 3; ++i) diffuse[i] += d * c[i];
        if (wantSpec) {
            D3DVECTOR h = Normalized(toLight + V3(0, 0, -1));
            float s = Dot(n, h);
            if (s > 0) {
                float k = std::pow(s, material->power);
                for (int i = 0; i < 3; ++i) spec[i] += k * c[i];
            }
        }
    };
    for (const auto& d : lights_.directional) add(d.dir, d.color);
    for (const auto& pl : lights_.points) add(Normalized(pl.pos - p), pl.color);
    float em[3] = {0, 0, 0}, sc[3] = {0, 0, 0};
    if (material) {
        em[0] = material->emissive.r, em[1] = material->emissive.g, em[2] = material->emissive.b;
        sc[0] = material->specular.r, sc[1] = material->specular.g, sc[2] = material->specular.b;
        if (mono_) {
            em[0] = em[1] = em[2] = Grey(em[0], em[1], em[2]);
            sc[0] = sc[1] = sc[2] = Grey(sc[0], sc[1], sc[2]);
        }
    }
    for (int i = 0; i < 3; ++i) out[i] = std::min(1.0f, base[i] * diffuse[i] + em[i] + sc[i] * spec[i]);
}

uint32_t Pipeline::Outcode(const CamVertex& v) const {
    const View& w = *view_;
    uint32_t c = 0;
    if (!(v.z >= w.front)) c |= 1;  // NaN counts as outside
    if (v.z > w.back) c |= 2;
    if (v.x > v.z * w.tanX) c |= 4;
    if (v.x < -v.z * w.tanX) c |= 8;
    if (v.y > v.z * w.tanY) c |= 16;
    if (v.y < -v.z * w.tanY) c |= 32;
    return c;
}

Pipeline::ScreenPoint Pipeline::ToScreen(const CamVertex& v) const {
    const View& w = *view_;
    float iz = 1.0f / v.z;
    float hw = w.width * 0.5f, hh = w.height * 0.5f;
    return {w.x + hw + v.x * iz / w.tanX * hw, w.y + hh - v.y * iz / w.tanY * hh, iz};
}

uint32_t Pipeline::Project(const CamVertex& v, Output& out) const {
    ScreenPoint s = ToScreen(v);
    RasterVertex r;
    r.x = s.x, r.y = s.y, r.invW = s.invW;
    r.u = v.u, r.v = v.v;
    r.r = v.r, r.g = v.g, r.b = v.b, r.a = v.a;
    r.fog = v.fog;
    out.vertices.push_back(r);
    return uint32_t(out.vertices.size() - 1);
}

void Pipeline::EmitIndexed(uint32_t ia, uint32_t ib, uint32_t ic, uint32_t state, Output& out) const {
    if (list_.states[state].blend) {
        out.blended.push_back({{ia, ib, ic}, state});
        float d = std::max({1 / out.vertices[ia].invW, 1 / out.vertices[ib].invW, 1 / out.vertices[ic].invW});
        out.blendedDepth.push_back(d);
    } else {
        out.triangles.push_back({{ia, ib, ic}, state});
    }
}

// Clips against the six planes of the view in camera space (Sutherland-
// Hodgman: attributes interpolated linearly, which is exact before the
// divide) and emits the fan of what is left.
void Pipeline::EmitTriangle(const CamVertex& a, const CamVertex& b, const CamVertex& c, uint32_t ca, uint32_t cb,
                            uint32_t cc, uint32_t state, Output& out) const {
    if (ca & cb & cc) return;
    if (!(ca | cb | cc)) {
        EmitIndexed(Project(a, out), Project(b, out), Project(c, out), state, out);
        return;
    }
    const View& w = *view_;
    CamVertex bufA[12], bufB[12];
    CamVertex* in = bufA;
    CamVertex* res = bufB;
    int n = 3;
    in[0] = a, in[1] = b, in[2] = c;
    auto dist = [&](int plane, const CamVertex& v) {
        switch (plane) {
            case 0: return v.z - w.front;
            case 1: return w.back - v.z;
            case 2: return v.z * w.tanX - v.x;
            case 3: return v.z * w.tanX + v.x;
            case 4: return v.z * w.tanY - v.y;
            default: return v.z * w.tanY + v.y;
        }
    };
    uint32_t any = ca | cb | cc;
    for (int plane = 0; plane < 6 && n >= 3; ++plane) {
        if (!(any & (1u << plane))) continue;
        int m = 0;
        for (int i = 0; i < n; ++i) {
            const CamVertex& p = in[i];
            const CamVertex& q = in[(i + 1) % n];
            float dp = dist(plane, p), dq = dist(plane, q);
            if (dp >= 0) res[m++] = p;
            if ((dp >= 0) != (dq >= 0) && m < 12) {
                float t = dp / (dp - dq);
                CamVertex r;
                r.x = p.x + (q.x - p.x) * t;
                r.y = p.y + (q.y - p.y) * t;
                r.z = p.z + (q.z - p.z) * t;
                r.u = p.u + (q.u - p.u) * t;
                r.v = p.v + (q.v - p.v) * t;
                r.r = p.r + (q.r - p.r) * t;
                r.g = p.g + (q.g - p.g) * t;
                r.b = p.b + (q.b - p.b) * t;
                r.a = p.a + (q.a - p.a) * t;
                r.fog = p.fog + (q.fog - p.fog) * t;
                if (plane == 0) r.z = std::max(r.z, w.front);  // exactly on the plane, never in front of it
                res[m++] = r;
            }
            if (m >= 12) break;
        }
        std::swap(in, res);
        n = m;
    }
    if (n < 3) return;
    uint32_t first = Project(in[0], out);
    uint32_t prev = Project(in[1], out);
    for (int i = 2; i < n; ++i) {
        uint32_t cur = Project(in[i], out);
        EmitIndexed(first, prev, cur, state, out);
        prev = cur;
    }
}

// Groups become items of at most this many triangles, so that one big mesh
// is shared among the workers too.
constexpr uint32_t kItemTriangles = 2048;

void Pipeline::AddMesh(Frame* frame, Mesh* mesh, const Matrix& toCamera) {
    Matrix inverse = toCamera.AffineInverse();
    bool zEnable = frame->EffectiveZbufferMode() != D3DRMZBUFFER_DISABLE;
    CachedMesh& cache = meshes_[mesh];
    cache.lastUsed = pass_;
    if (cache.version != mesh->positionsVersion || cache.planes.size() != mesh->groups.size()) {
        cache.version = mesh->positionsVersion;
        cache.planes.resize(mesh->groups.size());
        for (size_t k = 0; k < mesh->groups.size(); ++k) {
            const Mesh::Group& g = mesh->groups[k];
            std::vector<float>& planes = cache.planes[k];
            planes.assign(g.indices.size() / 3 * 4, 0.0f);
            for (size_t t = 0; t + 2 < g.indices.size(); t += 3) {
                uint32_t i0 = g.indices[t], i1 = g.indices[t + 1], i2 = g.indices[t + 2];
                if (i0 >= g.vertices.size() || i1 >= g.vertices.size() || i2 >= g.vertices.size()) continue;
                D3DVECTOR p0 = g.vertices[i0].position;
                D3DVECTOR n = Cross(g.vertices[i1].position - p0, g.vertices[i2].position - p0);
                float* pl = &planes[t / 3 * 4];
                pl[0] = n.x, pl[1] = n.y, pl[2] = n.z, pl[3] = Dot(n, p0);
            }
        }
    }
    const D3DVECTOR eye = inverse.Point(V3(0, 0, 0));
    const D3DVECTOR ax = toCamera.Row(0), ay = toCamera.Row(1), az = toCamera.Row(2);
    const bool mirrored = Dot(Cross(ax, ay), az) < 0;
    for (size_t k = 0; k < mesh->groups.size(); ++k) {
        const Mesh::Group& g = mesh->groups[k];
        if (g.vertices.empty() || g.indices.size() < 3) continue;
        Item item;
        item.group = &g;
        item.toCamera = toCamera;
        item.inverse = inverse;
        item.planes = cache.planes[k].data();
        item.eye = eye;
        item.mirrored = mirrored;
        DWORD q = g.quality;
        item.gouraud = (q & D3DRMSHADE_MASK) != D3DRMSHADE_FLAT && (deviceQuality_ & D3DRMSHADE_MASK) != D3DRMSHADE_FLAT;
        item.lit = (q & D3DRMLIGHT_MASK) == D3DRMLIGHT_ON && (deviceQuality_ & D3DRMLIGHT_MASK) == D3DRMLIGHT_ON;
        const RasterTexture* tex = Prepare(g.texture.get());
        ColorOf(g.color, item.base);
        bool blend = blendAlpha_ && item.base[3] < 1.0f;
        if (!blendAlpha_) item.base[3] = 1.0f;
        item.state = StateFor(tex, blend, zEnable);
        item.material = g.material.get();
        uint32_t triangles = uint32_t(g.indices.size() / 3);
        for (uint32_t t = 0; t < triangles; t += kItemTriangles) {
            item.first = t;
            item.last = std::min(triangles, t + kItemTriangles);
            items_.push_back(item);
        }
    }
}

void Pipeline::Process(const Item& given, Output& out, Scratch& sc) const {
    // A copy of its own, which no store into the output can change, so its
    // fields stay in registers.
    const Item item = given;
    if (item.decal) {
        uint32_t base = uint32_t(out.vertices.size());
        out.vertices.insert(out.vertices.end(), item.quad, item.quad + 4);
        out.triangles.push_back({{base, base + 1, base + 2}, item.state});
        out.triangles.push_back({{base, base + 2, base + 3}, item.state});
        return;
    }
    const Mesh::Group& g = *item.group;
    const size_t nv = g.vertices.size();
    if (sc.stamp.size() < nv) {
        sc.cam.resize(nv);
        sc.screen.resize(nv);
        sc.codes.resize(nv);
        sc.stamp.assign(nv, 0);
        sc.litStamp.assign(nv, 0);
        sc.projected.resize(nv);
        sc.generation = 0;
    }
    if (++sc.generation == 0) {  // wrapped: forget every stamp
        std::fill(sc.stamp.begin(), sc.stamp.end(), 0);
        std::fill(sc.litStamp.begin(), sc.litStamp.end(), 0);
        sc.generation = 1;
    }
    const uint32_t gen = sc.generation;
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    // Plain pointers, for the same reason.
    CamVertex* const cam = sc.cam.data();
    ScreenPoint* const screen = sc.screen.data();
    uint8_t* const codes = sc.codes.data();
    uint32_t* const stamp = sc.stamp.data();
    uint32_t* const litStamp = sc.litStamp.data();
    uint32_t* const projected = sc.projected.data();
    const D3DRMVERTEX* const vertices = g.vertices.data();
    const uint32_t* const indices = g.indices.data();
    // Camera-space vertex i with its outcode and, inside the view, its
    // place on screen, made once per item.
    auto transform = [&](uint32_t i) {
        if (stamp[i] == gen) return;
        stamp[i] = gen;
        projected[i] = kNone;
        const D3DRMVERTEX& src = vertices[i];
        CamVertex& v = cam[i];
        D3DVECTOR p = item.toCamera.Point(src.position);
        v.x = p.x, v.y = p.y, v.z = p.z;
        v.u = src.tu, v.v = src.tv;
        v.fog = fog_.Factor(p.z);
        uint32_t code = Outcode(v);
        codes[i] = uint8_t(code);
        if (!code) screen[i] = ToScreen(v);
    };
    // Its Gouraud colour, once per item.
    auto light = [&](uint32_t i) {
        if (litStamp[i] == gen) return;
        litStamp[i] = gen;
        CamVertex& v = cam[i];
        D3DVECTOR n = Normalized(item.inverse.NormalThroughInverse(vertices[i].normal));
        float c[4];
        Light(V3(v.x, v.y, v.z), n, item.base, item.material, item.lit, c);
        v.r = c[0], v.g = c[1], v.b = c[2], v.a = c[3];
    };
    // Vertex i inside the view, in the colour given, added to the output.
    auto emit = [&](uint32_t i, const float col[4]) {
        const CamVertex& v = cam[i];
        const ScreenPoint& p = screen[i];
        out.vertices.push_back({p.x, p.y, p.invW, v.u, v.v, col[0], col[1], col[2], col[3], v.fog});
        return uint32_t(out.vertices.size() - 1);
    };
    for (uint32_t t = item.first; t < item.last; ++t) {
        uint32_t i0 = indices[3 * t], i1 = indices[3 * t + 1], i2 = indices[3 * t + 2];
        if (i0 >= nv || i1 >= nv || i2 >= nv) continue;
        // Front faces are clockwise seen from the eye: the eye lies on the
        // side their normal points to. Decided in model space, before any
        // corner is transformed.
        const float* pl = item.planes + 4 * size_t(t);
        float side = pl[0] * item.eye.x + pl[1] * item.eye.y + pl[2] * item.eye.z - pl[3];
        if (!((item.mirrored ? -side : side) > 0)) continue;
        transform(i0), transform(i1), transform(i2);
        uint32_t c0 = codes[i0], c1 = codes[i1], c2 = codes[i2];
        if (c0 & c1 & c2) continue;
        const CamVertex &a = cam[i0], &b = cam[i1], &c = cam[i2];
        if (!item.gouraud) {
            D3DVECTOR pa = V3(a.x, a.y, a.z), pb = V3(b.x, b.y, b.z), pc = V3(c.x, c.y, c.z);
            // The corners' own normal: it faces the eye for every face that got here.
            D3DVECTOR n = Normalized(Cross(pb - pa, pc - pa));
            D3DVECTOR centre = (pa + pb + pc) * (1.0f / 3.0f);
            float col[4];
            Light(centre, n, item.base, item.material, item.lit, col);
            if (!(c0 | c1 | c2)) {
                uint32_t ia = emit(i0, col), ib = emit(i1, col), ic = emit(i2, col);
                EmitIndexed(ia, ib, ic, item.state, out);
                continue;
            }
            CamVertex fa = a, fb = b, fc = c;
            for (CamVertex* v : {&fa, &fb, &fc}) v->r = col[0], v->g = col[1], v->b = col[2], v->a = col[3];
            EmitTriangle(fa, fb, fc, c0, c1, c2, item.state, out);
            continue;
        }
        light(i0), light(i1), light(i2);
        if (!(c0 | c1 | c2)) {
            // Shared vertices are projected once.
            uint32_t idx[3] = {i0, i1, i2};
            for (uint32_t i : idx)
                if (projected[i] == kNone) {
                    const CamVertex& v = cam[i];
                    const float col[4] = {v.r, v.g, v.b, v.a};
                    projected[i] = emit(i, col);
                }
            EmitIndexed(projected[i0], projected[i1], projected[i2], item.state, out);
        } else {
            EmitTriangle(a, b, c, c0, c1, c2, item.state, out);
        }
    }
}

// Cuts the items into runs of about equal numbers of triangles, a few per
// worker so that one slow run leaves the others work to take; each run is
// processed in order into one output. Returns the number of runs.
size_t Pipeline::MakeRuns(int workers) {
    constexpr size_t kRunsPerWorker = 4;
    auto weight = [](const Item& item) -> size_t { return item.decal ? 2 : item.last - item.first; };
    size_t total = 0;
    for (const Item& item : items_) total += weight(item);
    const size_t n = items_.size(), runs = std::min(n, kRunsPerWorker * size_t(workers));
    runStart_.assign(1, 0);
    size_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        sum += weight(items_[i]);
        // Cut where run r's share ends, keeping an item for every run to come.
        size_t r = runStart_.size(), left = n - 1 - i;
        if (r < runs && left >= runs - r && (sum * runs >= total * r || left == runs - r)) runStart_.push_back(i + 1);
    }
    runStart_.push_back(n);
    return runs;
}

// Runs are handed out in order and mostly finish in order, so a run's
// place in the list is usually known as soon as it is done: it is copied
// there at once, while its output is still in this core's cache, if the
// list (as long as the last frame's until Join sizes it) has room. A run
// whose place was not yet known waits for Join, which copies all such runs
// in parallel: a run that also copied the earlier runs its finish placed
// would keep one worker copying while the others wait at the end.
void Pipeline::Place(size_t run) {
    bool placed;
    const size_t runs = runStart_.size() - 1;
    {
        std::lock_guard lock(placeMutex_);
        done_[run] = 1;
        for (; placed_ < runs && done_[placed_]; ++placed_) {
            vertexBase_[placed_ + 1] = vertexBase_[placed_] + outputs_[placed_].vertices.size();
            triangleBase_[placed_ + 1] = triangleBase_[placed_] + outputs_[placed_].triangles.size();
        }
        placed = run < placed_;
    }
    if (placed && vertexBase_[run + 1] <= list_.vertices.size() && triangleBase_[run + 1] <= list_.triangles.size()) {
        Copy(run);
        copied_[run] = 1;
    }
}

// Run k's vertices and triangles into their place in the list, the
// triangles' indices made the list's.
void Pipeline::Copy(size_t k) {
    const Output& o = outputs_[k];
    std::copy(o.vertices.begin(), o.vertices.end(), list_.vertices.begin() + vertexBase_[k]);
    uint32_t off = uint32_t(vertexBase_[k]);
    RasterTriangle* dst = list_.triangles.data() + triangleBase_[k];
    for (const RasterTriangle& t : o.triangles) *dst++ = {{t.v[0] + off, t.v[1] + off, t.v[2] + off}, t.state};
}

// The runs' output, in order, becomes the render list; blended triangles
// go last, farthest first.
void Pipeline::Join() {
    const size_t n = runStart_.size() - 1;
    list_.vertices.resize(vertexBase_[n]);
    list_.triangles.resize(triangleBase_[n]);
    pending_.clear();
    size_t nb = 0;
    for (size_t k = 0; k < n; ++k) {
        if (!copied_[k]) pending_.push_back(k);
        nb += outputs_[k].blended.size();
    }
    ThreadPool::Get().Run(int(pending_.size()), [&](int i, int) { Copy(pending_[i]); });
    if (!nb) return;
    blended_.clear();
    blended_.reserve(nb);
    for (size_t k = 0; k < n; ++k) AddBlended(outputs_[k], uint32_t(vertexBase_[k]));
    AppendBlended();
}

// On one thread the items write straight into the list: one output for
// them all, whose indices are the list's from the start.
void Pipeline::ProcessInOrder() {
    Output& out = inOrder_;
    std::swap(out.vertices, list_.vertices);
    std::swap(out.triangles, list_.triangles);
    out.vertices.clear();
    out.triangles.clear();
    out.blended.clear();
    out.blendedDepth.clear();
    for (const Item& item : items_) Process(item, out, scratch_[0]);
    std::swap(out.vertices, list_.vertices);
    std::swap(out.triangles, list_.triangles);
    if (out.blended.empty()) return;
    blended_.clear();
    AddBlended(out, 0);
    AppendBlended();
}

void Pipeline::AddBlended(const Output& o, uint32_t off) {
    for (size_t j = 0; j < o.blended.size(); ++j) {
        const RasterTriangle& t = o.blended[j];
        blended_.push_back({o.blendedDepth[j], {{t.v[0] + off, t.v[1] + off, t.v[2] + off}, t.state}});
    }
}

// Blended triangles go after all others, farthest first.
void Pipeline::AppendBlended() {
    std::stable_sort(blended_.begin(), blended_.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& b : blended_) list_.triangles.push_back(b.second);
}

// A decal stands at its frame's origin, facing the camera: the origin texel
// on the projected point, its size in scene units shrinking with depth (or
// in pixels with decal scale off). It is cut to the view here, in screen
// space, so that a huge one near the eye stays cheap and exact.
void Pipeline::AddDecal(Texture* texture, const Matrix& toCamera) {
    const View& w = *view_;
    D3DVECTOR p = toCamera.Point(V3(0, 0, 0));
    if (!Finite(p) || p.z < w.front || p.z > w.back) return;
    const RasterTexture* tex = Prepare(texture);
    if (!tex) return;
    float hw = w.width * 0.5f, hh = w.height * 0.5f;
    float sx = w.x + hw + p.x / p.z / w.tanX * hw;
    float sy = w.y + hh - p.y / p.z / w.tanY * hh;
    float pw, ph;
    if (texture->decalScale) {
        pw = texture->decalWidth / (p.z * w.tanX) * hw;
        ph = texture->decalHeight / (p.z * w.tanY) * hh;
    } else {
        pw = texture->decalWidth, ph = texture->decalHeight;
    }
    if (!(pw > 0 && ph > 0) || !std::isfinite(pw) || !std::isfinite(ph)) return;
    float l = sx - float(texture->originX) * pw / float(tex->width);
    float t = sy - float(texture->originY) * ph / float(tex->height);
    float r = l + pw, b = t + ph;
    float ul = 0, ur = 1, vt = 0, vb = 1;
    auto cut = [](float& lo, float& hi, float& tlo, float& thi, float minV, float maxV) {
        float span = hi - lo, tspan = thi - tlo;
        if (lo < minV) tlo += (minV - lo) / span * tspan, lo = minV;
        if (hi > maxV) thi -= (hi - maxV) / span * tspan, hi = maxV;
    };
    cut(l, r, ul, ur, float(list_.clipLeft), float(list_.clipRight));
    cut(t, b, vt, vb, float(list_.clipTop), float(list_.clipBottom));
    if (!(l < r && t < b)) return;
    float fog = fog_.Factor(p.z);
    float iz = 1.0f / p.z;
    Item item;
    item.decal = true;
    item.state = StateFor(tex, false, true);
    item.quad[0] = {l, t, iz, ul, vt, 1, 1, 1, 1, fog};
    item.quad[1] = {r, t, iz, ur, vt, 1, 1, 1, 1, fog};
    item.quad[2] = {r, b, iz, ur, vb, 1, 1, 1, 1, fog};
    item.quad[3] = {l, b, iz, ul, vb, 1, 1, 1, 1, fog};
    items_.push_back(item);
}

}  // namespace kl::d3drm
