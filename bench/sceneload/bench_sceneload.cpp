// The demo site's scene load on one core and what it is made of:
//   BM_AssembleScene   the whole assembly (eight model files, sky, lights, figures)
//   BM_XFileRead       the X-file reader alone: every object of the eight files and its data
//   BM_TextureLoad     loading every texture the materials name
// The mesh builders' share is what the assembly costs beyond the other two.
//   BM_UpdateFrame     the per-frame record walk over the loaded site from the
//                      start position (impostors kept), against a frame's budget.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "CFrame/CFrame.h"
#include "CNuoc/CNuoc.h"
#include "Common.h"
#include "DMain.h"
#include "DRGObject.h"
#include "DXLib/DeviceLayer.h"
#include "HFrame.h"
#include "tests/support/scene_frames.h"

namespace {

// ReadAll opens these names relative to g_szAppDir. The reader's time can be set against the
// assembly's only while this list matches what AssembleScene loads.
const char* const kFiles[] = {"Kelmora mon.x", "Kelmora.x",    "Nhabia.x", "Thaihoc.x",
                              "KVC_lower_1.x", "KhuDaiBai2.x", "Honuoc.x", "Lands.x"};

// Builds the frames first, since the record tree is made from g_pScene. Each call must be paired
// with DropWorld before the next one.
void MakeWorld() {
    kltest::CreateSceneFramesIn(KL_CD_DIR "/dodirozi");
    CreateRecord(g_pScene, &g_pSceneRecord);
}

// Takes down what MakeWorld and AssembleScene built, dependants first: records, scene, frames,
// tables, and the Direct3DRM object last.
void DropWorld() {
    DestroyRecordTree(g_pSceneRecord);
    g_pSceneRecord = nullptr;
    ReleaseScene();
    // The loop goes over the addresses of the globals, so each one is cleared as well as released
    // and no stale pointer reaches the next MakeWorld.
    for (IDirect3DRMFrame3** f : {&g_pCamera, &g_pBody, &g_pScene}) {
        (*f)->Release();
        *f = nullptr;
    }
    // Each load starts from empty tables, as a run of the program does.
    g_materials.~CMaterialTable();
    // Placement new rebuilds the table in the same storage right after the explicit destructor
    // call. Other code keeps a valid global, and the destructor that runs at exit finds a live
    // object.
    new (&g_materials) CMaterialTable;
    g_water.~CNuoc();
    new (&g_water) CNuoc;
    g_pD3DRM->Release();
    g_pD3DRM = nullptr;
}

void BM_AssembleScene(benchmark::State& state) {
    for (auto _ : state) {
        // Creating the frames and the root record is inside the timed part, so the figure covers a
        // little more than AssembleScene itself. The teardown below is not timed.
        MakeWorld();
        // SkipWithError marks the run as failed but does not leave the loop body, so DropWorld
        // still releases the world.
        if (!AssembleScene()) state.SkipWithError("the scene did not assemble");
        state.PauseTiming();
        DropWorld();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_AssembleScene)->Unit(benchmark::kMillisecond);

// Visits an object and, depth first, its nested data objects, adding their sizes to *bytes without
// resetting it. With textures null it only measures; otherwise it also collects texture file
// names.
void Walk(IDirectXFileData* d, std::vector<std::string>* textures, size_t* bytes) {
    DWORD size = 0;
    void* data = nullptr;
    // A null member name asks for the object's whole data block. The pointer stays the object's
    // property and is not freed here.
    d->GetData(nullptr, &size, &data);
    *bytes += size;
    const GUID* type = nullptr;
    d->GetType(&type);
    // The name is a char pointer stored at byte 16, so with 8-byte pointers the block must hold at
    // least 24 bytes before it is read.
    if (textures && *type == TID_D3DRMTextureFilename && size >= 16 + sizeof(char*)) {
        const char* name = nullptr;
        memcpy(&name, static_cast<char*>(data) + 16, sizeof(name));
        // The vector keeps its own copy of the text, which it needs because ReadAll releases the
        // file objects before the names are used.
        textures->push_back(name);
    }
    IDirectXFileObject* o = nullptr;
    while (SUCCEEDED(d->GetNextObject(&o)) && o) {
        IDirectXFileData* c = nullptr;
        // Children that are not data objects, such as references, fail this query and are passed
        // over. A success adds a second reference, so both c and o have to be released.
        if (SUCCEEDED(o->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&c)))) {
            Walk(c, textures, bytes);
            c->Release();
        }
        o->Release();
    }
}

// Reads the eight files in turn and returns their summed data size. A file that cannot be opened
// adds nothing and raises no error, so a drop in data_bytes is the sign of it.
size_t ReadAll(std::vector<std::string>* textures) {
    size_t bytes = 0;
    for (const char* f : kFiles) {
        IDirectXFile* x = nullptr;
        DirectXFileCreate(&x);
        // Templates belong to the IDirectXFile object, so each new one needs them before it can
        // parse the scene's types.
        RegisterSceneTemplates(x);
        std::string path = std::string(g_szAppDir) + "\\" + f;
        IDirectXFileEnumObject* e = nullptr;
        if (SUCCEEDED(x->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e))) {
            IDirectXFileData* d = nullptr;
            // Any result other than DXFILE_OK ends the file, the normal end of objects included.
            while (e->GetNextDataObject(&d) == DXFILE_OK) {
                Walk(d, textures, &bytes);
                d->Release();
            }
            e->Release();
        }
        x->Release();
    }
    return bytes;
}

void BM_XFileRead(benchmark::State& state) {
    // No MakeWorld runs here, so the directory that ReadAll joins with the file names is set by
    // hand.
    strcpy(g_szAppDir, KL_CD_DIR "/dodirozi");
    size_t bytes = 0;
    // Each pass overwrites bytes, so the counter gives the size of one pass, not a sum over
    // iterations.
    for (auto _ : state) bytes = ReadAll(nullptr);
    state.counters["data_bytes"] = (double)bytes;
}
BENCHMARK(BM_XFileRead)->Unit(benchmark::kMillisecond);

void BM_TextureLoad(benchmark::State& state) {
    MakeWorld();
    std::vector<std::string> names;
    // The names are gathered before timing starts. Repeats are kept: a file named by three
    // materials is loaded three times per pass and counts as three in the textures counter.
    ReadAll(&names);
    for (auto _ : state) {
        for (const std::string& n : names) {
            IDirect3DRMTexture3* t = nullptr;
            if (SUCCEEDED(g_pD3DRM->LoadTexture(n.c_str(), &t))) t->Release();
        }
    }
    state.counters["textures"] = (double)names.size();
    DropWorld();
}
BENCHMARK(BM_TextureLoad)->Unit(benchmark::kMillisecond);

// Makes a surface on g_dl.lpDD, which must exist by then. The caller owns the reference. Passing
// zbits as 0 leaves the depth field out of the flags, so it is ignored for colour surfaces.
IDirectDrawSurface* Surface(DWORD caps, int w, int h, DWORD zbits) {
    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (zbits ? DDSD_ZBUFFERBITDEPTH : 0);
    desc.dwWidth = w;
    desc.dwHeight = h;
    desc.dwZBufferBitDepth = zbits;
    desc.ddsCaps.dwCaps = caps;
    IDirectDrawSurface* s = nullptr;
    g_dl.lpDD->CreateSurface(&desc, &s, nullptr);
    return s;
}

void BM_UpdateFrame(benchmark::State& state) {
    // The viewport below is made on g_pCamera by g_pD3DRM, so the world has to come before the
    // device setup.
    MakeWorld();
    const int w = 640, h = 480;
    DirectDrawCreate(nullptr, &g_dl.lpDD, nullptr);
    g_dl.lpDD->SetCooperativeLevel(nullptr, DDSCL_NORMAL);
    g_dl.lpDD->SetDisplayMode(w, h, 16);
    g_dl.lpBackBuffer = Surface(DDSCAPS_OFFSCREENPLAIN | DDSCAPS_3DDEVICE, w, h, 0);
    g_dl.lpZBuffer = Surface(DDSCAPS_ZBUFFER, w, h, 16);
    // The depth buffer is attached before CreateDevice, because a Direct3D device takes its depth
    // buffer from the render target's attachments.
    g_dl.lpBackBuffer->AddAttachedSurface(g_dl.lpZBuffer);
    IDirect3D* d3d = nullptr;
    IDirect3DDevice* dev = nullptr;
    Direct3DCreate(g_dl.lpDD, &d3d);
    d3d->CreateDevice(IID_IDirect3DRGBDevice, g_dl.lpBackBuffer, &dev);
    g_pD3DRM->CreateDeviceFromD3D(d3d, dev, &g_pDevice);
    g_pD3DRM->CreateViewport(g_pDevice, g_pCamera, 0, 0, w, h, &g_pViewport);
    g_nScreenWidth = w;
    g_nScreenHeight = h;
    g_fFrontPlane = g_pViewport->GetFront();
    g_pViewport->GetPlane(&g_fPlaneLeft, &g_fPlaneRight, &g_fPlaneBottom, &g_fPlaneTop);
    // Size of one pixel on the front plane. A plane from -0.5 to 0.5 over 640 pixels gives
    // 0.0015625. The vertical step is negative because screen rows count downwards while the
    // plane's y axis points up.
    g_fPlanePerPixelX = std::fabs(g_fPlaneRight - g_fPlaneLeft) / w;
    g_fPlanePerPixelY = -(std::fabs(g_fPlaneTop - g_fPlaneBottom) / h);
    AssembleScene();
    // The start: inside the west gate, facing along x.
    g_pBody->SetPosition(g_pScene, 114 * kUnit, 15 * kUnit, 567 * kUnit);
    g_pBody->SetOrientation(g_pScene, 1, 0, 0, 0, 1, 0);
    D3DVECTOR eye;
    // The eye is read once, after the body is placed, and passed to every later call, so each walk
    // starts from the same view.
    g_pCamera->GetPosition(g_pScene, &eye);
    g_rebuildImpostors = false;
    UpdateFrame(g_pSceneRecord, eye);  // builds the impostors once
    // Counts the records with an explicit stack instead of recursion. The root is included: a root
    // with two leaf children gives 3.
    int records = 0;
    std::vector<CFrame*> stack = {g_pSceneRecord};
    while (!stack.empty()) {
        CFrame* r = stack.back();
        stack.pop_back();
        records++;
        for (DWORD i = 0, n = ChildCount(r); i < n; i++) {
            CFrame* c = nullptr;
            if (ChildRecord(r, i, &c) && c) stack.push_back(c);
        }
    }
    for (auto _ : state) UpdateFrame(g_pSceneRecord, eye);
    state.counters["records"] = records;
    // Against the frame it belongs to: the scene, sky and land passes from
    // the same eye (the renderer's own clipping and fog aside).
    g_pLightFrame->AddLight(g_pDirectionalLight);
    // The passes are averaged over ten frames, by wall clock and outside the benchmark loop.
    const int frames = 10;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; i++) {
        g_pViewport->Clear(D3DRMCLEAR_ALL);
        g_pViewport->Render(g_pScene);
        if (g_pSkyFrame) g_pViewport->Render(g_pSkyFrame);
        if (g_pLandFrame) g_pViewport->Render(g_pLandFrame);
    }
    double passes = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count() / frames;
    // The walk is timed again with the same clock as the passes, so the two can be added. An
    // update of 1 ms beside passes of 9 ms gives a share of 10 percent.
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; i++) UpdateFrame(g_pSceneRecord, eye);
    double update = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count() / 1000;
    state.counters["passes_ms"] = passes * 1e3;
    state.counters["update_share_pct"] = 100.0 * update / (update + passes);
    // Viewport and device go before DropWorld, which releases the g_pD3DRM that made them. The
    // Direct3D objects and surfaces follow, with DirectDraw last.
    g_pViewport->Release();
    g_pDevice->Release();
    g_pViewport = nullptr;
    g_pDevice = nullptr;
    DropWorld();
    dev->Release();
    d3d->Release();
    g_dl.lpZBuffer->Release();
    g_dl.lpBackBuffer->Release();
    g_dl.lpDD->Release();
    // The library may call this function several times while it settles the iteration count, so no
    // released pointer may stay in g_dl.
    g_dl = DLInfo{};
}
BENCHMARK(BM_UpdateFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
