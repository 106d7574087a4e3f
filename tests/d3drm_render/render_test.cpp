// The retained-mode pipeline drawn for real: scenes built with the public
// interfaces, rendered through a device on plain pixel targets, checked
// pixel by pixel against what lighting, fog, depth, perspective, decals,
// clipping and the culling rules say they must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "platform/d3drm/d3drm.h"
#include "platform/d3drm/render/raster/rasterizer.h"
#include "platform/d3drm/render/raster/thread_pool.h"
#include "platform/d3drm/render_internal.h"
#include "platform/core/bmp.h"
#include "platform/core/runtime.h"
#include "tests/support/pixel_canvas.h"

namespace {

using kl::ComPtr;

constexpr int kW = 160, kH = 120;

// The device's colour and depth targets, kW x kH.
struct Targets : kltest::PixelCanvas {
    explicit Targets(int bpp = 32) : PixelCanvas(kW, kH, bpp) {}
};

// A scene root, a camera at the origin looking along +z and a viewport of
// kW x kH with front 1, back 100, field 0.5 (uniform scaling).
class Scene : public ::testing::Test {
protected:
    void SetUp() override { Make(IID_IDirect3DRGBDevice); }

    void Make(const GUID& driver, int bpp = 32) {
        targets = std::make_unique<Targets>(bpp);
        IDirect3DRM* rm1 = nullptr;
        ASSERT_EQ(Direct3DRMCreate(&rm1), D3DRM_OK);
        rm1->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(rm.Put()));
        rm1->Release();
        ASSERT_TRUE(rm);
        ASSERT_EQ(rm->CreateFrame(nullptr, root.Put()), D3DRM_OK);
        ASSERT_EQ(rm->CreateFrame(root.get(), camera.Put()), D3DRM_OK);
        ASSERT_EQ(kl::d3drm::CreateDeviceOnTargets(driver, targets->color, targets->depth, device.Put()), D3DRM_OK);
        ASSERT_EQ(kl::d3drm::CreateViewport(device.get(), camera.get(), 0, 0, kW, kH, viewport.Put()), D3DRM_OK);
        viewport->SetFront(1.0f);
        viewport->SetBack(100.0f);
        viewport->SetField(0.5f);
    }

    void Draw(IDirect3DRMFrame3* frame = nullptr) {
        ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ALL), D3DRM_OK);
        ASSERT_EQ(viewport->Render(frame ? frame : root.get()), D3DRM_OK);
    }

    // A mesh of explicit vertices and triangles in one group.
    ComPtr<IDirect3DRMMesh> MakeMesh(std::vector<D3DRMVERTEX> v, std::vector<unsigned> tris, D3DCOLOR color,
                                     D3DRMRENDERQUALITY quality, IDirect3DRMTexture3* texture = nullptr) {
        ComPtr<IDirect3DRMMesh> mesh;
        EXPECT_EQ(rm->CreateMesh(mesh.Put()), D3DRM_OK);
        D3DRMGROUPINDEX id = 0;
        EXPECT_EQ(mesh->AddGroup(unsigned(v.size()), unsigned(tris.size() / 3), 3, tris.data(), &id), D3DRM_OK);
        EXPECT_EQ(mesh->SetVertices(id, 0, unsigned(v.size()), v.data()), D3DRM_OK);
        mesh->SetGroupColor(id, color);
        mesh->SetGroupQuality(id, quality);
        if (texture) mesh->SetGroupTexture(id, texture);
        return mesh;
    }

    // A square facing the camera (clockwise as seen from it) at depth z.
    ComPtr<IDirect3DRMMesh> Square(float cx, float cy, float z, float half, D3DCOLOR color,
                                   D3DRMRENDERQUALITY q = D3DRMRENDER_UNLITFLAT, IDirect3DRMTexture3* tex = nullptr) {
        D3DVECTOR n{0, 0, -1};
        std::vector<D3DRMVERTEX> v = {{{cx - half, cy + half, z}, n, 0, 0, 0},
                                      {{cx + half, cy + half, z}, n, 1, 0, 0},
                                      {{cx + half, cy - half, z}, n, 1, 1, 0},
                                      {{cx - half, cy - half, z}, n, 0, 1, 0}};
        return MakeMesh(v, {0, 1, 2, 0, 2, 3}, color, q, tex);
    }

    ComPtr<IDirect3DRMFrame3> Child(IDirect3DRMFrame3* parent, IUnknown* visual = nullptr) {
        ComPtr<IDirect3DRMFrame3> f;
        EXPECT_EQ(rm->CreateFrame(parent, f.Put()), D3DRM_OK);
        if (visual) f->AddVisual(visual);
        return f;
    }

    void AddLight(D3DRMLIGHTTYPE type, float r, float g, float b, D3DVECTOR dir = {0, 0, 1}) {
        ComPtr<IDirect3DRMLight> light;
        ASSERT_EQ(rm->CreateLightRGB(type, r, g, b, light.Put()), D3DRM_OK);
        ComPtr<IDirect3DRMFrame3> f = Child(root.get());
        if (type == D3DRMLIGHT_DIRECTIONAL) {
            D3DVECTOR up = std::fabs(dir.y) > 0.9f ? D3DVECTOR{0, 0, 1} : D3DVECTOR{0, 1, 0};
            ASSERT_EQ(f->SetOrientation(nullptr, dir.x, dir.y, dir.z, up.x, up.y, up.z), D3DRM_OK);
        }
        f->AddLight(light.get());
    }

    // A texture from pixels (0x00RRGGBB, top-down), through a BMP file.
    ComPtr<IDirect3DRMTexture3> MakeTexture(int w, int h, const std::vector<uint32_t>& pixels) {
        // CTest runs the cases of this binary as parallel processes: each
        // writes its textures into a folder of its own.
        std::filesystem::path dir =
            std::filesystem::path(KL_TEST_OUTPUT) / "d3drm_render" / std::to_string(getpid());
        std::filesystem::create_directories(dir);
        std::filesystem::path file = dir / ("tex" + std::to_string(counter_++) + ".bmp");
        std::vector<uint8_t> bytes = kl::bmp::Encode24(w, h, pixels.data());
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        ComPtr<IDirect3DRMTexture3> tex;
        EXPECT_EQ(rm->LoadTexture(file.string().c_str(), tex.Put()), D3DRM_OK);
        return tex;
    }

    // Where a camera-space point lands on the screen.
    void Project(float x, float y, float z, float& sx, float& sy) const {
        float tanX = 0.5f * kW / kH, tanY = 0.5f;  // field 0.5 at front 1
        sx = kW * 0.5f + x / z / tanX * kW * 0.5f;
        sy = kH * 0.5f - y / z / tanY * kH * 0.5f;
    }

    std::unique_ptr<Targets> targets;
    ComPtr<IDirect3DRM3> rm;
    ComPtr<IDirect3DRMFrame3> root, camera;
    ComPtr<IDirect3DRMDevice3> device;
    ComPtr<IDirect3DRMViewport2> viewport;

private:
    int counter_ = 0;
};

uint32_t Channel(uint32_t rgb, int i) { return (rgb >> (16 - 8 * i)) & 0xFF; }

TEST_F(Scene, LitColourFollowsTheLightingFormula) {
    struct Case {
        const char* name;
        float angleDeg;
        bool mono;
        float light[3];
        int bpp;
    } cases[] = {
        {"head-on", 0, false, {1, 1, 1}, 32},
        {"sixty degrees", 60, false, {1, 1, 1}, 32},
        {"grazing", 90, false, {1, 1, 1}, 32},
        {"behind", 150, false, {1, 1, 1}, 32},
        {"coloured light", 30, false, {0.2f, 0.9f, 0.5f}, 32},
        {"ramp: grey intensity", 30, true, {0.2f, 0.9f, 0.5f}, 32},
        {"16-bit target", 45, false, {0.9f, 0.8f, 0.7f}, 16},
        {"ramp into 16 bits", 45, true, {0.9f, 0.8f, 0.7f}, 16},
    };
    const float base[3] = {1.0f, 0.6f, 0.4f};
    const float ambient = 0.2f;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(c.mono ? IID_IDirect3DRampDevice : IID_IDirect3DRGBDevice, c.bpp);
        float a = c.angleDeg * 3.14159265f / 180.0f;
        AddLight(D3DRMLIGHT_AMBIENT, ambient, ambient, ambient);
        AddLight(D3DRMLIGHT_DIRECTIONAL, c.light[0], c.light[1], c.light[2], {std::sin(a), 0, std::cos(a)});
        auto mesh = Square(0, 0, 5, 1, D3DRMCreateColorRGB(base[0], base[1], base[2]), D3DRMRENDER_FLAT);
        auto f = Child(root.get(), mesh.get());
        Draw();
        float lambert = std::max(0.0f, std::cos(a));
        // Ramp lighting is an intensity: the grey of the light's colour,
        // shading the face's own colour.
        float grey = 0.299f * c.light[0] + 0.587f * c.light[1] + 0.114f * c.light[2];
        uint32_t got = targets->Rgb(kW / 2, kH / 2);
        for (int i = 0; i < 3; ++i) {
            float light = c.mono ? grey : c.light[i];
            float colour = base[i];
            float want = std::min(1.0f, colour * (ambient + lambert * light)) * 255.0f;
            // Within one step of the target format: 1 in 8 bits, 8 or 4 in 5 or 6 bits.
            float step = c.bpp == 32 ? 1.0f : (i == 1 ? 4.0f : 8.0f);
            EXPECT_NEAR(float(Channel(got, i)), want, step) << "channel " << i;
        }
    }
}

TEST_F(Scene, FlatLightsAFaceOnceGouraudEveryVertex) {
    // One face whose vertex normals lean left and right: flat shading uses
    // the face's own normal (uniform), Gouraud blends the vertex lighting.
    AddLight(D3DRMLIGHT_DIRECTIONAL, 1, 1, 1, {0, 0, 1});
    const float s = 0.7071f;
    D3DVECTOR left{-s, 0, -s}, right{s, 0, -s};
    std::vector<D3DRMVERTEX> v = {{{-1, 1, 5}, left, 0, 0, 0}, {{1, 1, 5}, right, 0, 0, 0},
                                  {{1, -1, 5}, right, 0, 0, 0}, {{-1, -1, 5}, left, 0, 0, 0}};
    struct Case {
        const char* name;
        D3DRMRENDERQUALITY quality;
        bool uniform;
    } cases[] = {{"flat", D3DRMRENDER_FLAT, true}, {"gouraud", D3DRMRENDER_GOURAUD, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device->SetQuality(D3DRMRENDER_GOURAUD);
        auto mesh = MakeMesh(v, {0, 1, 2, 0, 2, 3}, 0xFFFFFFFF, c.quality);
        auto f = Child(root.get(), mesh.get());
        Draw();
        uint32_t centre = Channel(targets->Rgb(kW / 2, kH / 2), 0);
        uint32_t edge = Channel(targets->Rgb(kW / 2 - 14, kH / 2), 0);
        if (c.uniform) {
            EXPECT_EQ(centre, 255u);
            EXPECT_EQ(edge, 255u);
        } else {
            // Both vertex normals are 45 degrees off: cos 45 everywhere.
            EXPECT_NEAR(float(centre), 0.7071f * 255, 2);
            EXPECT_NEAR(float(edge), 0.7071f * 255, 2);
        }
        root->DeleteChild(f.get());
    }
    // The device's quality caps the group's: a flat device draws Gouraud groups flat.
    device->SetQuality(D3DRMRENDER_FLAT);
    auto mesh = MakeMesh(v, {0, 1, 2, 0, 2, 3}, 0xFFFFFFFF, D3DRMRENDER_GOURAUD);
    auto f = Child(root.get(), mesh.get());
    Draw();
    EXPECT_EQ(Channel(targets->Rgb(kW / 2, kH / 2), 0), 255u);
}

TEST_F(Scene, FogIsTheFogColourBeyondItsEndAndAbsentBeforeItsStart) {
    root->SetSceneFogEnable(TRUE);
    root->SetSceneFogColor(D3DRMCreateColorRGB(0, 0, 1));
    root->SetSceneFogParams(10, 20, 1);
    auto nearMesh = Square(-2, 0, 5, 1.5f, 0xFFFF0000);   // before the start
    auto farMesh = Square(10, 0, 30, 4, 0xFFFF0000);      // beyond the end
    auto midMesh = Square(0, -3.5f, 15, 1.5f, 0xFFFF0000);  // half-way
    auto a = Child(root.get(), nearMesh.get()), b = Child(root.get(), farMesh.get()),
         c = Child(root.get(), midMesh.get());
    Draw();
    float x, y;
    Project(-2, 0, 5, x, y);
    EXPECT_EQ(targets->Rgb(int(x), int(y)), 0xFF0000u);
    Project(10, 0, 30, x, y);
    EXPECT_EQ(targets->Rgb(int(x), int(y)), 0x0000FFu);
    Project(0, -3.5f, 15, x, y);
    uint32_t mid = targets->Rgb(int(x), int(y));
    EXPECT_NEAR(float(Channel(mid, 0)), 127.5f, 2);
    EXPECT_NEAR(float(Channel(mid, 2)), 127.5f, 2);
    // Fog belongs to the frame rendered: rendering a child without fog shows none.
    ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ALL), D3DRM_OK);
    ASSERT_EQ(viewport->Render(b.get()), D3DRM_OK);
    Project(10, 0, 30, x, y);
    EXPECT_EQ(targets->Rgb(int(x), int(y)), 0xFF0000u);
}

TEST_F(Scene, NearerFacesHideFartherOnesWhateverTheOrder) {
    for (bool nearFirst : {true, false}) {
        SCOPED_TRACE(nearFirst ? "near added first" : "far added first");
        auto nearMesh = Square(0, 0, 5, 1, 0xFFFF0000), farMesh = Square(0, 0, 5.05f, 2, 0xFF00FF00);
        auto f1 = Child(root.get(), nearFirst ? nearMesh.get() : farMesh.get());
        auto f2 = Child(root.get(), nearFirst ? farMesh.get() : nearMesh.get());
        Draw();
        EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), 0xFF0000u);
        EXPECT_EQ(targets->Rgb(kW / 2 + 32, kH / 2), 0x00FF00u);
        root->DeleteChild(f1.get());
        root->DeleteChild(f2.get());
    }
}

TEST_F(Scene, BackFacesAreCulledAndDoubleSidedFacesShowFromBothSides) {
    D3DVECTOR n{0, 0, -1};
    std::vector<D3DRMVERTEX> v = {{{-1, 1, 5}, n, 0, 0, 0}, {{1, 1, 5}, n, 0, 0, 0}, {{1, -1, 5}, n, 0, 0, 0}};
    auto back = MakeMesh(v, {0, 2, 1}, 0xFFFFFFFF, D3DRMRENDER_UNLITFLAT);  // counter-clockwise: its back
    auto f = Child(root.get(), back.get());
    Draw();
    EXPECT_EQ(targets->Rgb(kW / 2 + 5, kH / 2 - 5), 0u);
    auto both = MakeMesh(v, {0, 2, 1, 0, 1, 2}, 0xFFFFFFFF, D3DRMRENDER_UNLITFLAT);  // given twice
    auto g = Child(root.get(), both.get());
    Draw();
    EXPECT_EQ(targets->Rgb(kW / 2 + 5, kH / 2 - 5), 0xFFFFFFu);
}

TEST_F(Scene, CullingFollowsTheFacesOnScreenThroughMovesAndMirrors) {
    // Back faces are decided before transforming (from cached model-space
    // planes): the result must be what the screen shows, wherever the
    // frame and camera stand, mirrored or not.
    AddLight(D3DRMLIGHT_DIRECTIONAL, 1, 1, 1, {0, 0, 1});
    struct Case {
        const char* name;
        float scaleX;
        float turn;     // the frame turned about y, radians
        bool visible;
    } cases[] = {{"facing the camera", 1, 0, true},
                 {"turned away", 1, 3.14159f, false},
                 {"turned partly", 1, 1.0f, true},
                 {"mirrored: its winding flips on screen", -1, 0, false},
                 {"mirrored and turned away", -1, 3.14159f, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mesh = Square(0, 0, 0, 1, 0xFFFFFFFF, D3DRMRENDER_UNLITFLAT);
        auto f = Child(root.get(), mesh.get());
        f->AddScale(D3DRMCOMBINE_REPLACE, c.scaleX, 1, 1);
        f->AddRotation(D3DRMCOMBINE_AFTER, 0, 1, 0, c.turn);
        f->AddTranslation(D3DRMCOMBINE_AFTER, 0, 0, 6);
        Draw();
        EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), c.visible ? 0xFFFFFFu : 0u);
        // Moving the camera round to the other side shows the other side.
        camera->SetPosition(root.get(), 0, 0, 12);
        camera->SetOrientation(root.get(), 0, 0, -1, 0, 1, 0);
        Draw();
        EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), c.visible ? 0u : 0xFFFFFFu);
        camera->SetPosition(root.get(), 0, 0, 0);
        camera->SetOrientation(root.get(), 0, 0, 1, 0, 1, 0);
        root->DeleteChild(f.get());
    }
}

TEST_F(Scene, SquaresOnASlantedPlaneArePerspectiveCorrect) {
    // A floor at y = -1 from z = 2 to z = 18, 8 x 8 squares, each of its
    // own colour (red counts columns, green rows), so a square drawn in the
    // wrong place cannot pass for the right one.
    const int n = 8;
    auto colourOf = [](int i, int j) { return uint32_t((i * 32 + 16) << 16 | (j * 32 + 16) << 8 | 0x80); };
    std::vector<uint32_t> px(n * n);
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) px[y * n + x] = colourOf(x, y);
    auto tex = MakeTexture(n, n, px);
    D3DVECTOR up{0, 1, 0};
    const float x0 = -4, x1 = 4, z0 = 2, z1 = 18;
    std::vector<D3DRMVERTEX> v = {{{x0, -1, z1}, up, 0, 0, 0}, {{x1, -1, z1}, up, 1, 0, 0},
                                  {{x1, -1, z0}, up, 1, 1, 0}, {{x0, -1, z0}, up, 0, 1, 0}};
    auto mesh = MakeMesh(v, {0, 1, 2, 0, 2, 3}, 0xFFFFFFFF, D3DRMRENDER_UNLITFLAT, tex.get());
    auto f = Child(root.get(), mesh.get());
    Draw();
    int checked = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // The centre of square (i, j) in the world, projected.
            float wx = x0 + (x1 - x0) * (i + 0.5f) / n, wz = z1 - (z1 - z0) * (j + 0.5f) / n;
            float sx, sy, farY, nearY, dummy;
            Project(wx, -1, wz, sx, sy);
            Project(wx, -1, z1 - (z1 - z0) * j / n, dummy, farY);
            Project(wx, -1, z1 - (z1 - z0) * (j + 1) / n, dummy, nearY);
            // Only squares at least 4 pixels tall on screen say anything.
            if (sx < 0 || sx >= kW || sy < 0 || sy >= kH || nearY - farY < 4) continue;
            EXPECT_EQ(targets->Rgb(int(sx), int(sy)), colourOf(i, j)) << "square " << i << "," << j;
            ++checked;
        }
    EXPECT_GE(checked, 12);
    std::vector<uint32_t> shot(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) shot[size_t(y) * kW + x] = targets->Rgb(x, y);
    std::vector<uint8_t> bmp = kl::bmp::Encode24(kW, kH, shot.data());
    std::ofstream(std::filesystem::path(KL_TEST_OUTPUT) / "d3drm_render" / "checker.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
}

TEST_F(Scene, TransparentTexelsShowWhatLiesBehind) {
    auto tex = MakeTexture(2, 1, {0xFFFFFF, 0x000000});
    tex->SetDecalTransparency(TRUE);
    tex->SetDecalTransparentColor(D3DRMCreateColorRGB(0, 0, 0));
    auto front = Square(0, 0, 5, 1, 0xFFFFFFFF, D3DRMRENDER_UNLITFLAT, tex.get());
    auto back = Square(0, 0, 8, 3, 0xFF00FF00);
    auto a = Child(root.get(), front.get()), b = Child(root.get(), back.get());
    Draw();
    EXPECT_EQ(targets->Rgb(kW / 2 - 8, kH / 2), 0xFFFFFFu);  // left texel: white
    EXPECT_EQ(targets->Rgb(kW / 2 + 8, kH / 2), 0x00FF00u);  // right texel: clear
}

TEST_F(Scene, DecalHasItsSizeAtItsDepthAndItsOriginAtTheFramesPosition) {
    auto tex = MakeTexture(16, 16, std::vector<uint32_t>(256, 0xFF8000));
    tex->SetDecalScale(TRUE);
    tex->SetDecalSize(2.0f, 1.0f);
    ASSERT_EQ(tex->SetDecalOrigin(8, 15), D3DRM_OK);  // bottom row, centre: the picture stands on its position
    auto f = Child(root.get(), tex.get());
    f->SetPosition(root.get(), 1.0f, -0.5f, 10.0f);
    Draw();
    float sx, sy;
    Project(1.0f, -0.5f, 10.0f, sx, sy);
    // 2 units wide at depth 10: 2 / (10 tanX) of the half-width.
    float tanX = 0.5f * kW / kH;
    float w = 2.0f / (10 * tanX) * kW * 0.5f, h = 1.0f / (10 * 0.5f) * kH * 0.5f;
    auto drawn = [&](float x, float y) { return targets->Rgb(int(std::floor(x)), int(std::floor(y))) == 0xFF8000u; };
    EXPECT_TRUE(drawn(sx, sy - 1.5f));
    EXPECT_TRUE(drawn(sx - w / 2 + 1, sy - h + 1));
    EXPECT_TRUE(drawn(sx + w / 2 - 1.5f, sy - 1.5f));
    EXPECT_FALSE(drawn(sx, sy + 1.5f));
    EXPECT_FALSE(drawn(sx - w / 2 - 1.5f, sy - h / 2));
    EXPECT_FALSE(drawn(sx + w / 2 + 1, sy - h / 2));
    EXPECT_FALSE(drawn(sx, sy - h - 1.5f));
    // Twice as far: half the size.
    f->SetPosition(root.get(), 1.0f, -0.5f, 20.0f);
    Draw();
    Project(1.0f, -0.5f, 20.0f, sx, sy);
    EXPECT_TRUE(drawn(sx + w / 4 - 1.5f, sy - 1.5f));
    EXPECT_FALSE(drawn(sx + w / 4 + 1, sy - 1.5f));
}

TEST_F(Scene, ClippingAtTheFrontDistanceLeavesNoArtefacts) {
    // A floor reaching from behind the eye to z = 30: every row below its
    // far edge is wholly floor, every row above wholly background.
    D3DVECTOR up{0, 1, 0};
    std::vector<D3DRMVERTEX> v = {{{-50, -1, 30}, up, 0, 0, 0}, {{50, -1, 30}, up, 0, 0, 0},
                                  {{50, -1, -10}, up, 0, 0, 0}, {{-50, -1, -10}, up, 0, 0, 0}};
    auto mesh = MakeMesh(v, {0, 1, 2, 0, 2, 3}, 0xFF00FF00, D3DRMRENDER_UNLITFLAT);
    auto f = Child(root.get(), mesh.get());
    root->SetSceneBackground(D3DRMCreateColorRGB(0.5f, 0, 0));
    Draw();
    float sx, horizon;
    Project(0, -1, 30, sx, horizon);
    for (int y = 0; y < kH; ++y) {
        if (std::fabs(y + 0.5f - horizon) < 1.0f) continue;
        uint32_t want = y + 0.5f > horizon ? 0x00FF00u : 0x800000u;
        for (int x = 0; x < kW; ++x) ASSERT_EQ(targets->Rgb(x, y), want) << x << "," << y;
    }
}

TEST_F(Scene, VerticesBehindTheEyeAndNaNsDrawNothingWrong) {
    const float nan = std::nanf("");
    D3DVECTOR n{0, 0, -1};
    std::vector<D3DRMVERTEX> v = {{{-1, 1, -5}, n, 0, 0, 0}, {{1, 1, -5}, n, 0, 0, 0}, {{1, -1, -5}, n, 0, 0, 0},
                                  {{nan, 0, 5}, n, 0, 0, 0},  {{1, 1, 5}, n, 0, 0, 0},  {{1, -1, 5}, n, 0, 0, 0},
                                  {{-1e30f, 1e30f, 5}, n, 0, 0, 0}, {{1e30f, 1e30f, 5}, n, 0, 0, 0}};
    auto mesh = MakeMesh(v, {0, 1, 2, 3, 4, 5, 6, 7, 5, 0, 0, 0}, 0xFFFFFFFF, D3DRMRENDER_FLAT);
    auto f = Child(root.get(), mesh.get());
    Draw();
    // Only the huge triangle may show (across the top); nothing behind the
    // eye or with a NaN does, and nothing is written out of bounds (ASan).
    EXPECT_EQ(targets->Rgb(2, kH - 2), 0u);
    EXPECT_EQ(targets->Rgb(kW / 2 + 5, kH / 2 + 5), 0u);
}

TEST_F(Scene, ZeroBoxFrameIsSkippedThroughItsParentButDrawnAsRoot) {
    auto mesh = Square(0, 0, 5, 1, 0xFFFFFFFF);
    auto f = Child(root.get(), mesh.get());
    D3DRMBOX zero{{0, 0, 0}, {0, 0, 0}};
    f->SetBox(&zero);
    f->SetBoxEnable(TRUE);
    Draw(root.get());
    EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), 0u);
    Draw(f.get());
    EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), 0xFFFFFFu);
    // A box wholly outside the view culls too; one around the mesh does not.
    D3DRMBOX away{{50, 50, 50}, {51, 51, 51}}, around{{-1, -1, 4}, {1, 1, 6}};
    f->SetBox(&away);
    Draw(root.get());
    EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), 0u);
    f->SetBox(&around);
    Draw(root.get());
    EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), 0xFFFFFFu);
}

TEST_F(Scene, LightsComeFromTheWholeSceneOfTheFrameRendered) {
    // The light hangs on a sibling branch; rendering only the mesh's frame still uses it.
    AddLight(D3DRMLIGHT_AMBIENT, 0.5f, 0.5f, 0.5f);
    auto mesh = Square(0, 0, 5, 1, 0xFFFFFFFF, D3DRMRENDER_FLAT);
    auto branch = Child(root.get());
    auto f = Child(branch.get(), mesh.get());
    Draw(f.get());
    EXPECT_NEAR(float(Channel(targets->Rgb(kW / 2, kH / 2), 0)), 127.5f, 1);
}

TEST_F(Scene, ClearUsesTheBackgroundOfTheFrameLastRendered) {
    auto other = Child(root.get());
    root->SetSceneBackground(0xFF102030);
    other->SetSceneBackground(0xFF405060);
    ASSERT_EQ(viewport->Clear(D3DRMCLEAR_ALL), D3DRM_OK);
    EXPECT_EQ(targets->Rgb(3, 3), 0x102030u);  // nothing rendered yet: the camera's scene
    ASSERT_EQ(viewport->Render(other.get()), D3DRM_OK);
    ASSERT_EQ(viewport->Clear(D3DRMCLEAR_TARGET), D3DRM_OK);
    EXPECT_EQ(targets->Rgb(3, 3), 0x405060u);
}

TEST_F(Scene, ViewportGeometry) {
    D3DVALUE l, r, b, t;
    viewport->SetField(0.04f);
    viewport->SetFront(0.08f);
    ASSERT_EQ(viewport->GetPlane(&l, &r, &b, &t), D3DRM_OK);
    EXPECT_FLOAT_EQ(t, 0.04f);
    EXPECT_FLOAT_EQ(b, -0.04f);
    EXPECT_FLOAT_EQ(r, 0.04f * kW / kH);
    EXPECT_EQ(viewport->SetFront(200.0f), D3DRMERR_BADVALUE);  // beyond the back
    EXPECT_FLOAT_EQ(viewport->GetFront(), 0.08f);
    EXPECT_EQ(viewport->Configure(10, 10, kW, kH), D3DRMERR_BADVALUE);  // off the device
    EXPECT_EQ(viewport->GetWidth(), DWORD(kW));
    ASSERT_EQ(viewport->Configure(20, 10, 80, 60), D3DRM_OK);
    EXPECT_EQ(viewport->GetX(), 20);
    EXPECT_EQ(viewport->GetHeight(), 60u);
    // Drawing stays inside the rectangle.
    auto big = Square(0, 0, 5, 50, 0xFFFFFFFF);
    auto f = Child(root.get(), big.get());
    Draw();
    EXPECT_EQ(targets->Rgb(19, 30), 0u);
    EXPECT_EQ(targets->Rgb(20, 30), 0xFFFFFFu);
    EXPECT_EQ(targets->Rgb(99, 69), 0xFFFFFFu);
    EXPECT_EQ(targets->Rgb(100, 69), 0u);
    EXPECT_EQ(targets->Rgb(50, 70), 0u);
    // World to screen and back.
    viewport->Configure(0, 0, kW, kH);
    viewport->SetFront(1.0f);
    viewport->SetField(0.5f);
    D3DVECTOR p{1, 2, 10}, back{};
    D3DRMVECTOR4D s;
    ASSERT_EQ(viewport->Transform(&s, &p), D3DRM_OK);
    float sx, sy;
    Project(1, 2, 10, sx, sy);
    EXPECT_NEAR(s.x / s.w, sx, 1e-3);
    EXPECT_NEAR(s.y / s.w, sy, 1e-3);
    ASSERT_EQ(viewport->InverseTransform(&back, &s), D3DRM_OK);
    EXPECT_NEAR(back.x, 1, 1e-4);
    EXPECT_NEAR(back.y, 2, 1e-4);
    EXPECT_NEAR(back.z, 10, 1e-4);
}

TEST_F(Scene, DeviceSettingsAreKeptAndCheckedAndDitherTouchesOnlyLowBits) {
    EXPECT_EQ(device->SetShades(3), D3DRMERR_BADVALUE);
    EXPECT_EQ(device->SetShades(32), D3DRM_OK);
    EXPECT_EQ(device->GetShades(), 32u);
    EXPECT_EQ(device->SetRenderMode(D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE), D3DRM_OK);
    EXPECT_EQ(device->GetRenderMode(), 0x20u);
    EXPECT_EQ(device->SetQuality(0x88), D3DRM_OK);
    EXPECT_EQ(device->GetQuality(), 0x88u);
    EXPECT_EQ(device->SetTextureQuality(D3DRMTEXTURE_LINEAR), D3DRM_OK);
    EXPECT_EQ(device->SetBufferCount(2), D3DRM_OK);
    EXPECT_EQ(device->GetWidth(), DWORD(kW));
    EXPECT_EQ(device->GetColorModel(), D3DCOLOR_RGB);
    // The same Gouraud-lit sphere-ish fan into a 16-bit target, with and without dither.
    std::vector<uint16_t> images[2];
    for (int dither = 0; dither < 2; ++dither) {
        Make(IID_IDirect3DRGBDevice, 16);
        device->SetDither(dither);
        AddLight(D3DRMLIGHT_DIRECTIONAL, 1, 1, 1, {0.5f, -0.3f, 1});
        D3DVECTOR l{-0.7f, 0, -0.7f}, r{0.7f, 0, -0.7f};
        std::vector<D3DRMVERTEX> v = {{{-2, 2, 5}, l, 0, 0, 0}, {{2, 2, 5}, r, 0, 0, 0}, {{2, -2, 5}, r, 0, 0, 0},
                                      {{-2, -2, 5}, l, 0, 0, 0}};
        auto mesh = MakeMesh(v, {0, 1, 2, 0, 2, 3}, 0xFFC08040, D3DRMRENDER_GOURAUD);
        device->SetQuality(D3DRMRENDER_GOURAUD);
        auto f = Child(root.get(), mesh.get());
        Draw();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) images[dither].push_back(uint16_t(targets->Raw(x, y)));
    }
    int changed = 0;
    for (size_t i = 0; i < images[0].size(); ++i) {
        uint16_t p = images[0][i], q = images[1][i];
        int dr = (q >> 11) - (p >> 11), dg = ((q >> 5) & 63) - ((p >> 5) & 63), db = (q & 31) - (p & 31);
        ASSERT_TRUE(dr >= 0 && dr <= 1 && dg >= 0 && dg <= 1 && db >= 0 && db <= 1) << i;
        changed += p != q;
    }
    EXPECT_GT(changed, 100);
}

TEST_F(Scene, SortModeOrdersChildrenWhenTheZBufferIsOff) {
    struct Case {
        const char* name;
        D3DRMSORTMODE sort;
        uint32_t seen;  // what shows where both squares overlap
    } cases[] = {{"back to front: the near one last", D3DRMSORT_BACKTOFRONT, 0xFF0000u},
                 {"front to back: the far one last", D3DRMSORT_FRONTTOBACK, 0x00FF00u}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Make(IID_IDirect3DRGBDevice);
        root->SetZbufferMode(D3DRMZBUFFER_DISABLE);
        root->SetSortMode(c.sort);
        auto nearMesh = Square(0, 0, 0, 1, 0xFFFF0000), farMesh = Square(0, 0, 0, 2, 0xFF00FF00);
        auto n = Child(root.get(), nearMesh.get()), f = Child(root.get(), farMesh.get());
        n->SetPosition(root.get(), 0, 0, 5);
        f->SetPosition(root.get(), 0, 0, 9);
        Draw();
        EXPECT_EQ(targets->Rgb(kW / 2, kH / 2), c.seen);
    }
}

TEST_F(Scene, MaterialEmissiveAddsToTheLitColour) {
    AddLight(D3DRMLIGHT_AMBIENT, 0.25f, 0.25f, 0.25f);
    ComPtr<IDirect3DRMMaterial2> material;
    ASSERT_EQ(rm->CreateMaterial(10.0f, material.Put()), D3DRM_OK);
    material->SetEmissive(0.5f, 0, 0);
    auto mesh = Square(0, 0, 5, 1, 0xFFFFFFFF, D3DRMRENDER_FLAT);
    mesh->SetGroupMaterial(0, material.get());
    auto f = Child(root.get(), mesh.get());
    Draw();
    uint32_t got = targets->Rgb(kW / 2, kH / 2);
    EXPECT_NEAR(float(Channel(got, 0)), 0.75f * 255, 1);
    EXPECT_NEAR(float(Channel(got, 1)), 0.25f * 255, 1);
}

TEST_F(Scene, TextureSlidesWhenTheVerticesChange) {
    // Water: the texture coordinates written with SetVertices move the picture.
    auto tex = MakeTexture(2, 1, {0xFF0000, 0x0000FF});
    auto mesh = Square(0, 0, 5, 1, 0xFFFFFFFF, D3DRMRENDER_UNLITFLAT, tex.get());
    auto f = Child(root.get(), mesh.get());
    Draw();
    EXPECT_EQ(targets->Rgb(kW / 2 - 8, kH / 2), 0xFF0000u);
    std::vector<D3DRMVERTEX> v(4);
    ASSERT_EQ(mesh->GetVertices(0, 0, 4, v.data()), D3DRM_OK);
    for (auto& p : v) p.tu += 200.5f;  // far along, as after a long visit
    ASSERT_EQ(mesh->SetVertices(0, 0, 4, v.data()), D3DRM_OK);
    Draw();
    EXPECT_EQ(targets->Rgb(kW / 2 - 8, kH / 2), 0x0000FFu);
    EXPECT_EQ(targets->Rgb(kW / 2 + 8, kH / 2), 0xFF0000u);
}

TEST_F(Scene, CameraProbeReportsTheCameraOfTheViewportRenderedLast) {
    camera->SetPosition(root.get(), 5.7f, 0.75f, 28.35f);
    camera->SetOrientation(root.get(), 1, 0, 0, 0, 1, 0);
    Draw();
    std::string line = kl::RunProbe("camera");
    EXPECT_NE(line.find("probe camera t="), std::string::npos) << line;
    EXPECT_NE(line.find(" pos=5.7,0.75,28.35 dir=1,0,0 up=0,1,0"), std::string::npos) << line;
}

TEST_F(Scene, ManyPiecesOfWorkDrawTheSameOnOneThreadAsOnAll) {
    // Grids tilted through one another and through the front plane, flat,
    // Gouraud and see-through, the biggest split into several pieces of
    // work: the workers finish them in any order and their output must
    // still join in traversal order. Frames that grow and shrink the scene
    // change where every piece goes from one frame to the next.
    AddLight(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f);
    AddLight(D3DRMLIGHT_DIRECTIONAL, 0.8f, 0.8f, 0.8f, {0.3f, -0.4f, 1});
    device->SetQuality(D3DRMRENDER_GOURAUD);
    device->SetRenderMode(D3DRMRENDERMODE_BLENDEDTRANSPARENCY);
    auto grid = [&](int k, int cells) {
        std::vector<D3DRMVERTEX> v;
        std::vector<unsigned> tris;
        float z0 = 1.3f + 0.35f * float(k % 9), tilt = 0.6f * float(k % 5) - 1.2f;
        for (int r = 0; r <= cells; ++r)
            for (int q = 0; q <= cells; ++q) {
                float x = -2 + 4.0f * float(q) / float(cells), y = 1.5f - 3.0f * float(r) / float(cells);
                v.push_back({{x, y, z0 + tilt * x + 0.2f * std::sin(float(k + r))}, {0, 0, -1}, 0, 0, 0});
            }
        for (int r = 0; r < cells; ++r)
            for (int q = 0; q < cells; ++q) {
                unsigned a = unsigned(r * (cells + 1) + q), b = a + 1, c = a + unsigned(cells) + 1, d = c + 1;
                tris.insert(tris.end(), {a, b, d, a, d, c});
            }
        D3DCOLOR color = (k % 4 == 3 ? 0x80000000u : 0xFF000000u) | (uint32_t(k * 73) & 0xFFFFFF);
        return MakeMesh(v, tris, color, k % 3 ? D3DRMRENDER_FLAT : D3DRMRENDER_GOURAUD);
    };
    std::vector<ComPtr<IDirect3DRMMesh>> meshes;
    std::vector<ComPtr<IDirect3DRMFrame3>> frames;
    for (int k = 0; k < 40; ++k) {
        meshes.push_back(grid(k, k % 10 == 0 ? 48 : 16 + k % 7));  // 48 x 48 cells: two pieces of work
        frames.push_back(Child(root.get(), meshes.back().get()));
    }
    kl::d3drm::ThreadPool& pool = kl::d3drm::ThreadPool::Get();
    auto shot = [&](IDirect3DRMViewport2* view, int threads) {
        pool.SetLimit(threads);
        view->Clear(D3DRMCLEAR_ALL);
        view->Render(root.get());
        std::vector<uint32_t> px;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) px.push_back(targets->Rgb(x, y));
        return px;
    };
    for (int shown : {6, 40, 2, 25, 40}) {
        SCOPED_TRACE(shown);
        for (int k = 0; k < 40; ++k) frames[k]->SetTraversalOptions(k < shown ? D3DRMFRAME_RENDERENABLE : 0);
        // A viewport of its own draws its first frame: nothing kept from before.
        ComPtr<IDirect3DRMViewport2> fresh;
        ASSERT_EQ(kl::d3drm::CreateViewport(device.get(), camera.get(), 0, 0, kW, kH, fresh.Put()), D3DRM_OK);
        fresh->SetFront(1.0f);
        fresh->SetBack(100.0f);
        fresh->SetField(0.5f);
        std::vector<uint32_t> first = shot(fresh.get(), 1);
        for (int threads : {0, 1}) {
            // A frame seen from elsewhere in between leaves other lists behind.
            camera->SetPosition(root.get(), 0.3f, 0.2f, -0.5f);
            shot(viewport.get(), threads);
            camera->SetPosition(root.get(), 0, 0, 0);
            EXPECT_EQ(shot(viewport.get(), threads), first) << threads << " threads";
        }
    }
    pool.SetLimit(0);
}

TEST_F(Scene, ScreenShotOfASmallTexturedScene) {
    std::vector<uint32_t> px(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) px[y * 32 + x] = (((x / 4) + (y / 4)) & 1) ? 0xE0C090 : 0x805030;
    auto tex = MakeTexture(32, 32, px);
    device->SetTextureQuality(D3DRMTEXTURE_LINEAR);
    device->SetQuality(D3DRMRENDER_GOURAUD);
    AddLight(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f);
    AddLight(D3DRMLIGHT_DIRECTIONAL, 0.9f, 0.9f, 0.8f, {0.4f, -0.8f, 0.5f});
    root->SetSceneBackground(D3DRMCreateColorRGB(0.4f, 0.6f, 0.9f));
    root->SetSceneFogEnable(TRUE);
    root->SetSceneFogColor(D3DRMCreateColorRGB(0.4f, 0.6f, 0.9f));
    root->SetSceneFogParams(8, 30, 1);
    D3DVECTOR up{0, 1, 0};
    std::vector<D3DRMVERTEX> floor = {{{-20, -1, 40}, up, 0, 0, 0}, {{20, -1, 40}, up, 8, 0, 0},
                                      {{20, -1, 1}, up, 8, 8, 0}, {{-20, -1, 1}, up, 0, 8, 0}};
    auto floorMesh = MakeMesh(floor, {0, 1, 2, 0, 2, 3}, 0xFFFFFFFF, D3DRMRENDER_GOURAUD, tex.get());
    auto a = Child(root.get(), floorMesh.get());
    // A cube from a mesh builder, turned.
    ComPtr<IDirect3DRMMeshBuilder3> mb;
    ASSERT_EQ(rm->CreateMeshBuilder(mb.Put()), D3DRM_OK);
    D3DVECTOR cv[8] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {1, 1, 1}, {-1, 1, 1}};
    DWORD faces[] = {4, 0, 3, 2, 1, 4, 4, 5, 6, 7, 4, 0, 4, 7, 3, 4, 1, 2, 6, 5, 4, 3, 7, 6, 2, 4, 0, 1, 5, 4, 0};
    ASSERT_EQ(mb->AddFaces(8, cv, 0, nullptr, faces, nullptr), D3DRM_OK);
    mb->SetColor(0xFFD04020);
    mb->SetQuality(D3DRMRENDER_FLAT);
    auto cube = Child(root.get(), mb.get());
    cube->SetPosition(root.get(), 1.5f, 0.2f, 7);
    cube->AddRotation(D3DRMCOMBINE_BEFORE, 0, 1, 0, 0.6f);
    Draw();
    // The cube is in front of the floor, lit on its visible sides.
    float sx, sy;
    Project(1.5f, 0.2f, 6, sx, sy);
    uint32_t cubePixel = targets->Rgb(int(sx), int(sy));
    EXPECT_GT(Channel(cubePixel, 0), Channel(cubePixel, 2));
    std::vector<uint32_t> shot(size_t(kW) * kH);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) shot[size_t(y) * kW + x] = targets->Rgb(x, y);
    std::vector<uint8_t> bmp = kl::bmp::Encode24(kW, kH, shot.data());
    std::filesystem::path file = std::filesystem::path(KL_TEST_OUTPUT) / "d3drm_render" / "scene.bmp";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()), std::streamsize(bmp.size()));
    EXPECT_TRUE(std::filesystem::exists(file));
}

}  // namespace
