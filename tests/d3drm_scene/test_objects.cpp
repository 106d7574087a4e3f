// The retained-mode objects themselves: interfaces, names and application
// data, ownership and freeing, lights and materials, textures from files
// (BMP, PPM, through the search path, corrupt ones) and from surfaces.
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "platform/core/bmp.h"
#include "platform/core/runtime.h"
#include "tests/d3drm_scene/scene_test.h"
#include "tests/support/ddraw_fixture.h"

namespace {

namespace fs = std::filesystem;

// Two fixtures share the work: tests on Objects need only the base scene, while those on Textures
// also write image files to a scratch directory and load them back. Tests drive the objects
// through their public interfaces and check result codes as well as values. Where ownership
// matters, a test records LiveObjectCount first, drops its references in a chosen order and
// compares the count again. Those tests therefore release by hand, while objects given to Hold are
// left to the fixture.
class Objects : public scene_test::SceneTest {};

TEST_F(Objects, InterfacesAnswered) {
    auto* f = NewFrame(nullptr);
    void* p = nullptr;
    ASSERT_EQ(f->QueryInterface(IID_IDirect3DRMVisual, &p), S_OK);
    // The object has several interface bases, so the pointer is compared after a cast to the very
    // base that was asked for.
    EXPECT_EQ(p, static_cast<void*>(static_cast<IDirect3DRMVisual*>(f)));
    static_cast<IUnknown*>(p)->Release();
    ASSERT_EQ(f->QueryInterface(IID_IDirect3DRMObject, &p), S_OK);
    static_cast<IUnknown*>(p)->Release();
    // p still has its old non-null value here, so the null check that follows shows that a refused
    // query clears the output.
    EXPECT_EQ(f->QueryInterface(IID_IDirect3DRMMesh, &p), E_NOINTERFACE);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(rm3_->QueryInterface(IID_IDirect3DRMFrame3, &p), E_NOINTERFACE);
    auto* mesh = MeshOf(NewBuilder());
    EXPECT_EQ(f->AddVisual(f), D3DRMERR_BADOBJECT) << "a frame is not a visual of frames here";
    EXPECT_EQ(f->AddVisual(nullptr), D3DRMERR_BADOBJECT);
    ASSERT_EQ(f->AddVisual(mesh), D3DRM_OK);
    ASSERT_EQ(f->AddVisual(mesh), D3DRM_OK);
    DWORD count = 0;
    ASSERT_EQ(f->GetVisuals(&count, nullptr), D3DRM_OK);
    EXPECT_EQ(count, 1u) << "adding a visual twice adds it once";
    // One delete undoes both adds, because the second add kept no second entry; the next delete
    // finds nothing.
    EXPECT_EQ(f->DeleteVisual(mesh), D3DRM_OK);
    EXPECT_EQ(f->DeleteVisual(mesh), D3DRMERR_NOTFOUND);
}

TEST_F(Objects, NamesAndApplicationDataComeBackAsSet) {
    auto* f = NewFrame(nullptr);
    struct Record {
        int x;
    } record{7};
    ASSERT_EQ(f->SetAppData(reinterpret_cast<DWORD_PTR>(&record)), D3DRM_OK);
    EXPECT_EQ(reinterpret_cast<Record*>(f->GetAppData())->x, 7);
    ASSERT_EQ(f->SetName("BauTroi \xE2\xE3"), D3DRM_OK);
    DWORD size = 0;
    ASSERT_EQ(f->GetName(&size, nullptr), D3DRM_OK);
    // Eight characters with the space, two high bytes and the terminator make 11.
    EXPECT_EQ(size, 11u);
    char buf[16];
    std::memset(buf, 'x', sizeof buf);
    // One byte short: the text would fit but not its terminator. The fill of x makes any partial
    // write visible.
    size = 10;
    EXPECT_EQ(f->GetName(&size, buf), D3DRMERR_BADVALUE);
    EXPECT_EQ(buf[0], 'x') << "a short buffer is left alone";
    // The size is both capacity in and length out, so it is set afresh before each call that fills
    // buf.
    size = sizeof buf;
    ASSERT_EQ(f->GetName(&size, buf), D3DRM_OK);
    EXPECT_STREQ(buf, "BauTroi \xE2\xE3");
    size = sizeof buf;
    ASSERT_EQ(f->GetClassName(&size, buf), D3DRM_OK);
    EXPECT_STREQ(buf, "Frame");
    auto* mesh = MeshOf(NewBuilder());
    ASSERT_EQ(mesh->SetAppData(123456), D3DRM_OK);
    EXPECT_EQ(mesh->GetAppData(), 123456u);
    // A null name is accepted and reads back as an empty string.
    ASSERT_EQ(mesh->SetName(nullptr), D3DRM_OK);
    size = sizeof buf;
    ASSERT_EQ(mesh->GetName(&size, buf), D3DRM_OK);
    EXPECT_STREQ(buf, "");
}

// Follows the references by hand. The root holds the child, and the child holds the light and
// `kept`; only `kept` also has a reference of the test's own when the root goes.
TEST_F(Objects, ParentsHoldChildrenVisualsAndLights) {
    int before = kl::d3drm::LiveObjectCount();
    IDirect3DRMFrame3 *root = nullptr, *child = nullptr, *kept = nullptr;
    ASSERT_EQ(rm3_->CreateFrame(nullptr, &root), D3DRM_OK);
    ASSERT_EQ(rm3_->CreateFrame(root, &child), D3DRM_OK);
    ASSERT_EQ(rm3_->CreateFrame(child, &kept), D3DRM_OK);
    IDirect3DRMLight* light = nullptr;
    ASSERT_EQ(rm3_->CreateLightRGB(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f, &light), D3DRM_OK);
    ASSERT_EQ(child->AddLight(light), D3DRM_OK);
    light->Release();
    child->Release();  // the root still holds it
    EXPECT_EQ(root->GetChildren(nullptr), D3DRMERR_BADVALUE);
    IDirect3DRMFrameArray* children = nullptr;
    ASSERT_EQ(root->GetChildren(&children), D3DRM_OK);
    EXPECT_EQ(children->GetSize(), 1u);
    // The array holds the frames it lists, so it must go before the root, or the child and its
    // light would outlive the count below.
    children->Release();
    root->Release();  // frees the root and the child with its light; `kept` survives
    EXPECT_EQ(kl::d3drm::LiveObjectCount(), before + 1);
    // Starts from a non-null dummy, so the null check below proves that GetParent wrote the output
    // even though it failed.
    IDirect3DRMFrame3* parent = reinterpret_cast<IDirect3DRMFrame3*>(1);
    EXPECT_EQ(kept->GetParent(&parent), D3DRMERR_NOTFOUND) << "a freed parent leaves a root";
    EXPECT_EQ(parent, nullptr);
    D3DVECTOR p;
    EXPECT_EQ(kept->GetPosition(nullptr, &p), D3DRM_OK);
    kept->Release();
    EXPECT_EQ(kl::d3drm::LiveObjectCount(), before);
}

TEST_F(Objects, LightsAndMaterialsKeepTheirValues) {
    IDirect3DRMLight* light = nullptr;
    ASSERT_EQ(rm3_->CreateLightRGB(D3DRMLIGHT_DIRECTIONAL, 0.8f, 0.8f, 0.8f, &light), D3DRM_OK);
    Hold(light);
    EXPECT_EQ(light->GetType(), D3DRMLIGHT_DIRECTIONAL);
    ASSERT_EQ(light->SetColorRGB(1, 0.5f, 0), D3DRM_OK);
    // Packed as alpha, red, green, blue: 1 gives FF, 0.5 of 255 is 127.5 and rounds up to 80 hex,
    // 0 gives 00, and alpha is full.
    EXPECT_EQ(light->GetColor(), 0xFFFF8000u);
    EXPECT_EQ(rm3_->CreateLightRGB(9, 1, 1, 1, &light), D3DRMERR_BADVALUE);
    IDirect3DRMMaterial2* m = nullptr;
    ASSERT_EQ(rm3_->CreateMaterial(1000.0f, &m), D3DRM_OK);
    Hold(m);
    EXPECT_FLOAT_EQ(m->GetPower(), 1000.0f);
    ASSERT_EQ(m->SetAmbient(0.1f, 0.2f, 0.3f), D3DRM_OK);
    ASSERT_EQ(m->SetSpecular(1, 1, 1), D3DRM_OK);
    ASSERT_EQ(m->SetEmissive(0, 0, 0), D3DRM_OK);
    D3DVALUE r, g, b;
    ASSERT_EQ(m->GetAmbient(&r, &g, &b), D3DRM_OK);
    EXPECT_FLOAT_EQ(g, 0.2f);
    // A NaN in one component is enough to have the whole call refused.
    EXPECT_EQ(m->SetAmbient(NAN, 0, 0), D3DRMERR_BADVALUE);
}

// A scene built the way the model loader builds one, then released: every
// object made on the way is freed.
TEST_F(Objects, LoadedSceneIsFreedWhole) {
    int before = kl::d3drm::LiveObjectCount();
    {
        IDirect3DRMFrame3* root = nullptr;
        ASSERT_EQ(rm3_->CreateFrame(nullptr, &root), D3DRM_OK);
        IDirect3DRMMaterial2* material = nullptr;
        ASSERT_EQ(rm3_->CreateMaterial(1000.0f, &material), D3DRM_OK);
        // Made with new rather than loaded, so no file is needed; the test owns this first
        // reference and releases it after the loop.
        auto* texture = static_cast<IDirect3DRMTexture3*>(new kl::d3drm::Texture(1, 1, {0xFFFFFF}, 8, 16));
        for (int i = 0; i < 5; ++i) {
            IDirect3DRMFrame3* frame = nullptr;
            ASSERT_EQ(rm3_->CreateFrame(root, &frame), D3DRM_OK);
            IDirect3DRMMeshBuilder3 *flat = nullptr, *part = nullptr;
            ASSERT_EQ(rm3_->CreateMeshBuilder(&flat), D3DRM_OK);
            ASSERT_EQ(rm3_->CreateMeshBuilder(&part), D3DRM_OK);
            D3DVECTOR v[3] = {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}};
            // One face: a count of 3, the vertex indices 0, 1, 2, then a 0 that ends the list. No
            // normals are passed, so no normal indices stand between them.
            DWORD data[] = {3, 0, 1, 2, 0};
            IDirect3DRMFaceArray* faces = nullptr;
            ASSERT_EQ(part->AddFaces(3, v, 0, nullptr, data, &faces), D3DRM_OK);
            IDirect3DRMFace2* face = nullptr;
            ASSERT_EQ(faces->GetElement(0, &face), D3DRM_OK);
            ASSERT_EQ(face->SetMaterial(material), D3DRM_OK);
            ASSERT_EQ(face->SetTexture(texture), D3DRM_OK);
            face->Release();
            faces->Release();
            IDirect3DRMMesh* mesh = nullptr;
            ASSERT_EQ(part->CreateMesh(&mesh), D3DRM_OK);
            ASSERT_EQ(flat->AddMesh(mesh), D3DRM_OK);
            // The same variable receives the second mesh next, so the first reference has to be
            // given back before it is overwritten.
            mesh->Release();
            ASSERT_EQ(flat->CreateMesh(&mesh), D3DRM_OK);
            ASSERT_EQ(frame->AddVisual(mesh), D3DRM_OK);
            // The texture is now shared by faces and frames alike, so it can be freed only when
            // the last of them lets go.
            ASSERT_EQ(frame->AddVisual(texture), D3DRM_OK);
            mesh->Release();
            flat->Release();
            part->Release();
            frame->Release();
        }
        IDirect3DRMLight* light = nullptr;
        ASSERT_EQ(rm3_->CreateLightRGB(D3DRMLIGHT_AMBIENT, 1, 1, 1, &light), D3DRM_OK);
        ASSERT_EQ(root->AddLight(light), D3DRM_OK);
        light->Release();
        material->Release();
        texture->Release();
        // Picks and their arrays hold what they list until released.
        D3DRMRAY ray{{0, 0, 1}, {0.2f, 0.2f, -1}};
        IDirect3DRMPicked2Array* picks = nullptr;
        // The ray starts at (0.2, 0.2, -1) and runs along +z. Since 0.2 + 0.2 is below 1 it
        // crosses the triangle, and all five frames stand at the origin, so there are five hits;
        // the textures shown as visuals add none.
        ASSERT_EQ(root->RayPick(nullptr, &ray, 0, &picks), D3DRM_OK);
        ASSERT_EQ(picks->GetSize(), 5u);
        // The root, its light, five frames and their five meshes already make 12.
        EXPECT_GT(kl::d3drm::LiveObjectCount(), before + 10);
        // The root goes before the picks on purpose: the results still hold the frames and visuals
        // they list, and the last objects are freed only with them.
        root->Release();
        picks->Release();
    }
    EXPECT_EQ(kl::d3drm::LiveObjectCount(), before);
}

// Gives each test an empty scratch directory, made the current one so that bare file names resolve
// there.
class Textures : public scene_test::SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        old_ = fs::current_path();
        // The process id keeps test processes running at the same time apart; anything left under
        // the same name is removed first.
        dir_ = fs::temp_directory_path() / ("kl_scene_tex_" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Nguoi");
        fs::current_path(dir_);
    }
    void TearDown() override {
        // The old directory is restored before the scratch one is deleted, so the process never
        // stands in a removed directory.
        fs::current_path(old_);
        fs::remove_all(dir_);
        SceneTest::TearDown();
    }
    static void Write(const fs::path& p, const std::vector<uint8_t>& bytes) {
        // Binary mode keeps the bytes exact, and the temporary stream closes at the end of the
        // statement, so the file is complete before a load reads it.
        std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static void Write(const fs::path& p, const std::string& text) {
        Write(p, std::vector<uint8_t>(text.begin(), text.end()));
    }
    // Loads by name and checks the result code without stopping the test. Returns null when no
    // texture came back, so callers assert on the pointer before using it. The reference goes to
    // Hold, and the implementation object is returned so that tests can read pixels, indices and
    // palette directly.
    kl::d3drm::Texture* Load(const char* name, HRESULT expected = D3DRM_OK) {
        IDirect3DRMTexture3* t = nullptr;
        EXPECT_EQ(rm3_->LoadTexture(name, &t), expected) << name << ": " << kl::GetError();
        if (!t) return nullptr;
        Hold(t);
        return kl::d3drm::TextureOf(t);
    }
    fs::path old_, dir_;
};

TEST_F(Textures, BmpAndPpmThroughTheSearchPath) {
    const uint32_t px[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    Write(dir_ / "Nguoi" / "Zerin01.bmp", kl::bmp::Encode24(2, 2, px));
    const uint8_t idx[4] = {1, 0, 0, 1};
    Write(dir_ / "Nguoi" / "pal.bmp", kl::bmp::Encode8(2, 2, idx, {0x102030, 0xFFFFFF}));
    Write(dir_ / "Nguoi" / "stone.ppm", std::string("P3\n2 1\n255\n255 0 0  0 0 255\n"));
    // The explicit length of 3 takes the binary pixel as raw bytes instead of reading up to a
    // terminator.
    Write(dir_ / "water.ppm", std::string("P6\n1 1\n255\n") + std::string("\x10\x20\x30", 3));

    // Names arrive in Windows form, in any letter case.
    auto* t = Load("nguoi\\ZERIN01.BMP");
    ASSERT_TRUE(t);
    EXPECT_EQ(t->width, 2);
    EXPECT_EQ(t->pixels, std::vector<uint32_t>(px, px + 4));
    EXPECT_EQ(t->GetColors(), 8u);
    ASSERT_EQ(rm3_->SetDefaultTextureColors(64), D3DRM_OK);
    ASSERT_EQ(rm3_->SetDefaultTextureShades(32), D3DRM_OK);
    // The refused value leaves the default at 32, as the shades of stone.ppm show below.
    EXPECT_EQ(rm3_->SetDefaultTextureShades(33), D3DRMERR_BADVALUE);

    // The file is in Nguoi, which is neither the current directory nor on the search path yet.
    Load("stone.ppm", D3DRMERR_FILENOTFOUND);
    // The first entry names a directory that does not exist, so the search has to go on to the
    // second. That one ends in a backslash, which the size checked at the end no longer counts.
    ASSERT_EQ(rm3_->AddSearchPath((dir_.string() + "\\nothing;" + (dir_ / "Nguoi").string() + "\\").c_str()), D3DRM_OK);
    auto* stone = Load("stone.ppm");
    ASSERT_TRUE(stone);
    EXPECT_EQ(stone->pixels, (std::vector<uint32_t>{0xFF0000, 0x0000FF}));
    // The new defaults reach textures loaded after they were set; the first one was loaded with 8
    // colours.
    EXPECT_EQ(stone->GetColors(), 64u);
    EXPECT_EQ(stone->GetShades(), 32u);
    auto* pal = Load("pal.bmp");
    ASSERT_TRUE(pal);
    EXPECT_EQ(pal->indices, std::vector<uint8_t>(idx, idx + 4));
    EXPECT_EQ(pal->palette[0], 0x102030u);
    // Pixel 1 has index 0, and palette entry 0 is 0x102030: the expanded pixels are kept beside
    // the indices.
    EXPECT_EQ(pal->pixels[1], 0x102030u);
    // This file lies in the scratch directory itself, so the current directory is still searched
    // once a path is set.
    auto* water = Load("water.ppm");
    ASSERT_TRUE(water);
    EXPECT_EQ(water->pixels[0], 0x102030u);
    DWORD size = 0;
    ASSERT_EQ(rm3_->GetSearchPath(&size, nullptr), D3DRM_OK);
    EXPECT_EQ(size, (dir_.string() + "\\nothing;" + (dir_ / "Nguoi").string()).size() + 1);
}

TEST_F(Textures, DecalSettings) {
    // A 128 by 1 image whose largest sample value is 1, so each "1 1 1" is a white pixel.
    Write(dir_ / "fig.ppm", std::string("P3\n128 1\n1\n") + [] {
        std::string s;
        for (int i = 0; i < 128; ++i) s += "1 1 1 ";
        return s;
    }());
    auto* t = Load("fig.ppm");
    ASSERT_TRUE(t);
    EXPECT_TRUE(t->GetDecalScale()) << "decal sizes are in scene units unless switched off";
    ASSERT_EQ(t->SetDecalTransparency(TRUE), D3DRM_OK);
    ASSERT_EQ(t->SetDecalTransparentColor(0xFFFFFF), D3DRM_OK);
    ASSERT_EQ(t->SetDecalSize(0.5f, 1.0f), D3DRM_OK);
    ASSERT_EQ(t->SetDecalOrigin(64, 0), D3DRM_OK);
    ASSERT_EQ(t->SetCacheOptions(0, D3DRMTEXTURE_DOWNSAMPLEPOINT), D3DRM_OK);
    ASSERT_EQ(t->SetColors(16), D3DRM_OK);
    LONG x, y;
    ASSERT_EQ(t->GetDecalOrigin(&x, &y), D3DRM_OK);
    EXPECT_EQ(x, 64);
    D3DVALUE w, h;
    ASSERT_EQ(t->GetDecalSize(&w, &h), D3DRM_OK);
    EXPECT_FLOAT_EQ(w, 0.5f);
    EXPECT_TRUE(t->Clear(0xFFFFFF));
    // One step of blue away from the transparent colour is already opaque: the match is exact.
    EXPECT_FALSE(t->Clear(0xFFFFFE));
    EXPECT_EQ(t->GetColors(), 16u);
}

TEST_F(Textures, CorruptFilesFailWithAReason) {
    // Every file in the folder is tried, so a new sample needs no code here, but it must fail as a
    // bad file with an error giving its PPM offset.
    for (const auto& e : fs::directory_iterator(fs::path(KL_SOURCE_DIR) / "tests/d3drm_scene/corrupt_ppm")) {
        fs::copy_file(e.path(), dir_ / e.path().filename());
        Load(e.path().filename().c_str(), D3DRMERR_BADFILE);
        EXPECT_NE(std::string(kl::GetError()).find("PPM offset"), std::string::npos) << kl::GetError();
    }
    auto bmp = kl::bmp::Encode24(4, 4, std::vector<uint32_t>(16).data());
    // The header still promises 4 by 4 pixels while the last ten bytes are gone.
    bmp.resize(bmp.size() - 10);
    Write(dir_ / "short.bmp", bmp);
    Load("short.bmp", D3DRMERR_BADFILE);
    Write(dir_ / "text.bmp", std::string("not a picture"));
    Load("text.bmp", D3DRMERR_BADFILE);
    Load("missing.bmp", D3DRMERR_FILENOTFOUND);
    IDirect3DRMTexture3* t = nullptr;
    EXPECT_EQ(rm3_->LoadTexture(nullptr, &t), D3DRMERR_BADVALUE);
}

TEST_F(Textures, FromSurfacesOfEachDepth) {
    IDirectDraw* dd = nullptr;
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    // A pixel as stored at the given depth, and the 0xRRGGBB value the texture should hold. For
    // 0x8410, 16 of 31 becomes 132 (0x84) and 32 of 63 becomes 130 (0x82).
    struct Case {
        int bits;
        uint32_t raw;
        uint32_t rgb;
    } cases[] = {
        {15, 0x7C00 | 0x001F, 0xFF00FF},
        {16, 0x07E0, 0x00FF00},
        {16, 0x8410, 0x848284},  // half of each: 16/31, 32/63, 16/31
        {24, 0x123456, 0x123456},
        {32, 0x00ABCDEF, 0xABCDEF},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bits);
        IDirectDrawSurface* s = kltest::MakeSurface(dd, 2, 1, c.bits);
        ASSERT_TRUE(s);
        // The second pixel is black, so a wrong pixel stride or a value spilling into its
        // neighbour would show.
        kltest::WritePixels(s, {c.raw, 0});
        IDirect3DRMTexture3* t = nullptr;
        ASSERT_EQ(rm3_->CreateTextureFromSurface(s, &t), D3DRM_OK);
        s->Release();  // the texture keeps its own copy
        EXPECT_EQ(kl::d3drm::TextureOf(t)->pixels, (std::vector<uint32_t>{c.rgb, 0}));
        t->Release();
    }
    IDirect3DRMTexture3* t = nullptr;
    EXPECT_EQ(rm3_->CreateTextureFromSurface(nullptr, &t), D3DRMERR_BADOBJECT);
    dd->Release();
}

}  // namespace
