// The site's meshes, sprites and frames rebuilt with the retained-mode
// interfaces (lengths scaled to scene units as the loader scales them), and
// the three render passes.
#include "site_render.h"

#include <cmath>
#include <cstdio>
#include <map>

#include "platform/d3drm/d3drm.h"
#include "platform/d3drm/d3drm_render.h"
#include "platform/d3drm/render_internal.h"

using kl::ComPtr;
using namespace site;

namespace {

// Scene units per file unit: 20 file units make 1 scene unit. Positions are scaled once, where
// they are handed to the retained mode; the Site itself stays in file units.
constexpr float kUnit = 0.05f;

struct Preview {
    ComPtr<IDirect3DRM3> rm;
    std::filesystem::path folder;
    const Site* s = nullptr;
    // Loaded textures by file name. The map holds the reference behind each raw pointer Texture
    // returns, so those pointers last as long as this Preview. A failed load is not stored, so the
    // next group that wants the picture tries and reports again.
    std::map<std::string, ComPtr<IDirect3DRMTexture3>> textures;

    IDirect3DRMTexture3* Texture(const MaterialDef& d) {
        if (d.texture.empty()) return nullptr;
        auto it = textures.find(d.texture);
        if (it != textures.end()) return it->second.get();
        ComPtr<IDirect3DRMTexture3> t;
        if (rm->LoadTexture((folder / d.texture).string().c_str(), t.Put()) != D3DRM_OK) {
            std::fprintf(stderr, "site_render: cannot load %s\n", d.texture.c_str());
            return nullptr;
        }
        // Black is the see-through colour, which works because the texture painters keep opaque
        // texels of transparent pictures at kDarkest or above. It is set once, before the texture
        // is cached and shared.
        if (d.transparent) {
            t->SetDecalTransparency(TRUE);
            t->SetDecalTransparentColor(D3DRMCreateColorRGB(0, 0, 0));
        }
        return textures.emplace(d.texture, t).first->second.get();
    }

    const MaterialDef* Find(const std::string& name) const {
        for (const MaterialDef& d : s->materials)
            if (d.name == name) return &d;
        return nullptr;
    }

    // One retained-mode mesh with a group per material, lengths scaled.
    ComPtr<IDirect3DRMMesh> MakeMesh(const Mesh& m) {
        // One normal per position. A mesh with its own normals must not have more of them than
        // positions, since they are copied by index.
        std::vector<Vec3> normals(m.positions.size());
        if (m.ownNormals) {
            for (size_t i = 0; i < m.normals.size(); ++i) normals[i] = m.normals[i];
        } else {
            // The cross product is added unnormalised, so a larger triangle pulls a shared
            // vertex's normal harder: legs of 2 and 3 at a right angle add a vector of length 6.
            for (const Tri& t : m.tris) {
                const Vec3 n = Cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]]);
                for (uint32_t i : t) normals[i] = normals[i] + n;
            }
            for (Vec3& n : normals) n = Normalize(n);
        }
        ComPtr<IDirect3DRMMesh> mesh;
        rm->CreateMesh(mesh.Put());
        for (uint32_t k = 0; k < m.materials.size(); ++k) {
            std::vector<D3DRMVERTEX> v;
            std::vector<unsigned> idx;
            // Maps mesh vertex numbers to this group's own, in order of first use. Faces (4,7,9)
            // and (7,9,12) become (0,1,2) and (1,2,3) over four vertices; a vertex used by two
            // materials is copied into both groups.
            std::map<uint32_t, unsigned> remap;
            for (size_t f = 0; f < m.tris.size(); ++f) {
                if (m.faceMaterial[f] != k) continue;
                for (uint32_t i : m.tris[f]) {
                    auto [it, added] = remap.emplace(i, static_cast<unsigned>(v.size()));
                    if (added) {
                        const Vec3 p = m.positions[i] * kUnit;
                        v.push_back({{p.x, p.y, p.z}, {normals[i].x, normals[i].y, normals[i].z}, m.uvs[i].u, m.uvs[i].v, 0});
                    }
                    idx.push_back(it->second);
                }
            }
            // A material that no face uses gets no group, so group numbers need not match material
            // numbers; g carries the real one.
            if (idx.empty()) continue;
            D3DRMGROUPINDEX g = 0;
            mesh->AddGroup(static_cast<unsigned>(v.size()), static_cast<unsigned>(idx.size() / 3), 3, idx.data(), &g);
            mesh->SetVertices(g, 0, static_cast<unsigned>(v.size()), v.data());
            mesh->SetGroupQuality(g, m.smooth || m.ownNormals ? D3DRMRENDER_GOURAUD : D3DRMRENDER_FLAT);
            const MaterialDef* d = Find(m.materials[k]);
            IDirect3DRMTexture3* tex = d ? Texture(*d) : nullptr;
            // The loader's colours: a texture draws on white; a mesh of one
            // untextured material takes its colour; faces of a list of
            // several materials keep the builder's white unless textured.
            if (tex) {
                mesh->SetGroupTexture(g, tex);
                mesh->SetGroupColor(g, 0xFFFFFFFF);
            } else if (d && m.materials.size() == 1) {
                mesh->SetGroupColorRGB(g, d->r, d->g, d->b);
            } else {
                mesh->SetGroupColor(g, 0xFFFFFFFF);
            }
        }
        return mesh;
    }

    // Two crossed double-sided quads, as the loader makes a cross sprite.
    ComPtr<IDirect3DRMMesh> MakeSprite(const CrossSprite& c) {
        Mesh m;
        const uint32_t mat = m.Material(c.material);
        const float l = c.left, r = c.right, h = c.height;
        Quad(m, mat, {-l, 0, 0}, {-l, h, 0}, {r, h, 0}, {r, 0, 0}, 1, true);
        Quad(m, mat, {0, 0, r}, {0, h, r}, {0, h, -l}, {0, 0, -l}, 1, true);
        const Vec2 uv[8] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}, {1, 1}, {1, 0}, {0, 0}, {0, 1}};
        // Replaces the coordinates Quad gave. The table relies on each Quad adding four vertices
        // in the order of its corners. In both planes u is 0 on the -l side and 1 on the r side,
        // and v is 0 at the top.
        for (int i = 0; i < 8; ++i) m.uvs[static_cast<size_t>(i)] = uv[i];
        return MakeMesh(m);
    }

    // Builds a frame under its parent, then its children, depth first. The one rng runs through
    // the whole walk, so adding or moving a sprite changes the turn of the sprites built after it.
    void Build(const Frame& f, IDirect3DRMFrame3* parent, IDirect3DRMFrame3** sky, IDirect3DRMFrame3** land, Rng& rng) {
        ComPtr<IDirect3DRMFrame3> frame;
        rm->CreateFrame(parent, frame.Put());
        if (f.hasMatrix) {
            D3DRMMATRIX4D mx;
            // Elements 12 to 14 are the translation, a length, so only they are scaled; scaling
            // the rest would shrink the meshes a second time.
            for (int i = 0; i < 16; ++i) mx[i / 4][i % 4] = f.matrix[static_cast<size_t>(i)] * (i >= 12 && i < 15 ? kUnit : 1.0f);
            frame->AddTransform(D3DRMCOMBINE_REPLACE, mx);
        }
        for (const Mesh& m : f.meshes) frame->AddVisual(MakeMesh(m).get());
        for (const CrossSprite& c : f.sprites) {
            ComPtr<IDirect3DRMFrame3> sf;
            rm->CreateFrame(frame.get(), sf.Put());
            sf->SetPosition(frame.get(), c.position.x * kUnit, c.position.y * kUnit, c.position.z * kUnit);
            const float a = rng.Uniform(0, 3.2767f);
            sf->SetOrientation(frame.get(), std::sin(a), 0, std::cos(a), 0, 1, 0);
            sf->AddVisual(MakeSprite(c).get());
        }
        // These are borrowed pointers: the parent frame keeps its child alive after the local
        // reference goes. If a name occurs twice, the last one built wins.
        if (f.name == "BAUTROI") *sky = frame.get();
        if (f.name == "Land") *land = frame.get();
        for (const Frame& c : f.children) Build(c, frame.get(), sky, land, rng);
    }
};

}  // namespace

bool RenderSite(const Site& s, const std::filesystem::path& textures, const SiteView& view, int width, int height,
                std::vector<uint32_t>& rgb) {
    Preview p;
    p.s = &s;
    p.folder = textures;
    IDirect3DRM* rm1 = nullptr;
    if (Direct3DRMCreate(&rm1) != D3DRM_OK) return false;
    rm1->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(p.rm.Put()));
    rm1->Release();

    ComPtr<IDirect3DRMFrame3> root, camera, lightFrame;
    p.rm->CreateFrame(nullptr, root.Put());
    IDirect3DRMFrame3* sky = nullptr;
    IDirect3DRMFrame3* land = nullptr;
    // The fixed seed gives the same sprite turns on each run, so two pictures of one site can be
    // compared.
    Rng rng(7);
    for (const ModelFile& f : s.files)
        for (const Frame& fr : f.frames) p.Build(fr, root.get(), &sky, &land, rng);
    // The empty box keeps the sky and the land out of the pass that renders root; their own passes
    // start at these frames directly.
    D3DRMBOX zero{};
    for (IDirect3DRMFrame3* f : {sky, land})
        if (f) f->SetBox(&zero), f->SetBoxEnable(TRUE);

    // The eye on the ground below the given point.
    const float x = view.x, z = view.z;
    const float yaw = view.yawDegrees * 3.14159265f / 180;
    const float pitch = view.pitchDegrees * 3.14159265f / 180;
    float ground = 0;
    {
        std::vector<WorldTri> tris;
        for (const ModelFile& f : s.files) CollectWorld(f, tris);
        float best = -1e9f;
        for (const WorldTri& t : tris) {
            if (!t.pickable) continue;
            // Barycentric test in the ground plan, height interpolated.
            const float d = (t.b.z - t.c.z) * (t.a.x - t.c.x) + (t.c.x - t.b.x) * (t.a.z - t.c.z);
            // d is twice the triangle's area in plan. A vertical wall has none, and dividing by it
            // would give useless weights.
            if (std::fabs(d) < 1e-6f) continue;
            const float w0 = ((t.b.z - t.c.z) * (x - t.c.x) + (t.c.x - t.b.x) * (z - t.c.z)) / d;
            const float w1 = ((t.c.z - t.a.z) * (x - t.c.x) + (t.a.x - t.c.x) * (z - t.c.z)) / d;
            const float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            const float y = w0 * t.a.y + w1 * t.b.y + w2 * t.c.y;
            // The highest surface below 60 wins: with surfaces at 0, 8 and 75 over the point, the
            // ground is 8. If none is found, ground stays 0.
            if (y < 60 && y > best) best = y;  // under roofs, not on them
        }
        if (best > -1e8f) ground = best;
    }
    p.rm->CreateFrame(root.get(), camera.Put());
    // The eye is 14 file units above the ground; on ground at 8 it sits at (8 + 14) * 0.05 = 1.1
    // scene units.
    camera->SetPosition(root.get(), x * kUnit, (ground + 14) * kUnit, z * kUnit);
    camera->SetOrientation(root.get(), std::cos(yaw) * std::cos(pitch), std::sin(pitch), std::sin(yaw) * std::cos(pitch), 0, 1, 0);

    ComPtr<IDirect3DRMLight> ambient, sun;
    p.rm->CreateLightRGB(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f, ambient.Put());
    p.rm->CreateLightRGB(D3DRMLIGHT_DIRECTIONAL, 0.8f, 0.8f, 0.8f, sun.Put());
    root->AddLight(ambient.get());
    p.rm->CreateFrame(camera.get(), lightFrame.Put());
    // The light hangs on the camera's frame, so it turns with the view, pointing 60 degrees below
    // the line of sight.
    lightFrame->SetOrientation(camera.get(), 0, -0.866f, 0.5f, 0, 0.5f, 0.866f);

    std::vector<uint8_t> color(static_cast<size_t>(width * height * 4));
    std::vector<uint16_t> depth(static_cast<size_t>(width * height), 0xFFFF);
    kl::gdi::PixelTarget c, d;
    c.format.bitsPerPixel = 32;
    // The targets point into color and depth without owning them. Both vectors are declared before
    // the device and viewport, so they are destroyed after them.
    c.width = width, c.height = height, c.pitch = width * 4, c.bits = color.data();
    d.format.bitsPerPixel = 16;
    d.width = width, d.height = height, d.pitch = width * 2, d.bits = reinterpret_cast<uint8_t*>(depth.data());
    ComPtr<IDirect3DRMDevice3> device;
    ComPtr<IDirect3DRMViewport2> viewport;
    if (kl::d3drm::CreateDeviceOnTargets(IID_IDirect3DRGBDevice, c, d, device.Put()) != D3DRM_OK ||
        kl::d3drm::CreateViewport(device.get(), camera.get(), 0, 0, width, height, viewport.Put()) != D3DRM_OK) {
        std::fprintf(stderr, "site_render: no rendering device\n");
        return false;
    }
    viewport->SetFront(0.5f);
    viewport->SetField(0.5f);
    // The sky gets no fog of its own; at its distances black fog ending at 100 would hide it.
    for (IDirect3DRMFrame3* f : {root.get(), land}) {
        if (!f) continue;
        f->SetSceneFogEnable(TRUE);
        f->SetSceneFogColor(0);
        f->SetSceneFogParams(20.0f, 100.0f, 0.7f);
    }
    // Cleared once only, since the three passes build up one picture.
    viewport->Clear(D3DRMCLEAR_ALL);
    // The back plane lies just past the fog's end at 100, so geometry is cut off where the fog has
    // already covered it.
    viewport->SetBack(105.0f);
    lightFrame->AddLight(sun.get());
    viewport->Render(root.get());
    // The sun lights the first pass only; the sky and the land are drawn by ambient light alone.
    lightFrame->DeleteLight(sun.get());
    ambient->SetColorRGB(1, 1, 1);
    if (sky) {
        viewport->SetBack(5000.0f);
        viewport->Render(sky);
    }
    // Back to the scene's level, or the land would be drawn at the sky's full brightness.
    ambient->SetColorRGB(0.3f, 0.3f, 0.3f);
    if (land) {
        viewport->SetBack(105.0f);
        viewport->Render(land);
    }

    rgb.assign(static_cast<size_t>(width * height), 0);
    // The target holds blue, green, red and a spare byte per pixel: bytes 0x10, 0x20, 0x30 give
    // 0x302010.
    for (size_t i = 0; i < rgb.size(); ++i)
        rgb[i] = (uint32_t(color[i * 4 + 2]) << 16) | (uint32_t(color[i * 4 + 1]) << 8) | color[i * 4];
    return true;
}
