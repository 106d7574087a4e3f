// Frame rate of a fixed synthetic scene through the whole renderer (frames,
// meshes, lights, fog through a viewport into a 16-bit back buffer and
// z-buffer) and, in the same run, of the same triangles with the same state
// through Mesa's llvmpipe (OSMesa), when it is installed.
//
// The scene: a lattice of 300 walls standing at random headings, each a
// bumpy grid patch, every other one textured (bilinear), a third of them
// Gouraud and the rest flat, lit by an ambient and a directional light,
// fogged from 20 to 100 units, seen from a walking camera path at the
// clipping distances of the walkthrough (front 0.08, back 105, field 0.04).
//
// The two do the same work: the reference culls the walls by the same boxes
// and draws them front to back as our scene graph does, into a 16-bit RGB
// 565 buffer with dither; each row draws one untimed frame first (shader
// compilation, texture uploads, impostor-free caches).
//
//   bench_render_scene [--threads=N,M,...] [benchmark flags]
// Each row runs at each thread count (default 1, 2, 4 and the cores this
// process may use). llvmpipe reads its count (LP_NUM_THREADS) once per
// process, so each of its rows runs in a child process of its own. The run
// ends with the ratio of our frame rate to llvmpipe's for every row.
#include <benchmark/benchmark.h>

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/d3drm/d3drm.h"
#include "platform/d3drm/render/raster/thread_pool.h"
#include "platform/d3drm/render_internal.h"
#include "platform/core/bmp.h"

#ifdef KL_HAVE_OSMESA
#include <GL/gl.h>
#include <GL/osmesa.h>
#endif

namespace {

using kl::ComPtr;

constexpr int kObjects = 300;
constexpr int kPoses = 64;

// Frame rates by (size, triangles, threads), for the closing table.
using RowKey = std::tuple<int, int, int>;
std::map<RowKey, double> g_oursFps, g_referenceFps;

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};

struct Object {
    float x, z, heading;  // world placement: position on the ground, turn about y
    std::vector<Vertex> vertices;
    std::vector<unsigned> indices;
    uint32_t color;
    bool textured, gouraud;
    int texture;
};

struct SceneData {
    std::vector<Object> objects;
    std::vector<std::vector<uint32_t>> textures;  // 64 x 64, 0x00RRGGBB
    size_t triangles = 0;
};

SceneData MakeScene(size_t wantTriangles) {
    SceneData s;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> jitter(-2, 2), turn(0, 6.2832f), tint(0.4f, 1.0f);
    for (int t = 0; t < 4; ++t) {
        std::vector<uint32_t> tex(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                bool brick = ((y / 8) & 1) ? ((x + 8) / 16) & 1 : (x / 16) & 1;
                uint32_t a = 0x904030 + t * 0x102010, b = 0xC0B090 - t * 0x080810;
                tex[y * 64 + x] = (brick ^ ((y % 8) == 0)) ? a : b;
            }
        s.textures.push_back(tex);
    }
    int k = std::max(1, int(std::lround(std::sqrt(double(wantTriangles) / kObjects / 2.0))));
    for (int i = 0; i < kObjects; ++i) {
        Object o;
        o.x = (i % 20) * 8.0f - 76 + jitter(rng);
        o.z = (i / 20) * 8.0f + 4 + jitter(rng);
        o.heading = turn(rng);
        o.textured = i % 2 == 0;
        o.gouraud = i % 3 == 0;
        o.texture = i % 4;
        float c = tint(rng);
        o.color = 0xFF000000u | (uint32_t(255 * c) << 16) | (uint32_t(200 * c) << 8) | uint32_t(160 * c);
        // A wall 4 wide and 3 high in the object's x-y plane, bumped along z.
        for (int r = 0; r <= k; ++r)
            for (int q = 0; q <= k; ++q) {
                float u = float(q) / k, v = float(r) / k;
                float x = -2 + 4 * u, y = 3 - 3 * v;
                float z = 0.15f * std::sin(u * 9) * std::sin(v * 7);
                float dzdx = 0.15f * 9 / 4 * std::cos(u * 9) * std::sin(v * 7);
                float dzdy = -0.15f * 7 / 3 * std::sin(u * 9) * std::cos(v * 7);
                float nx = dzdx, ny = dzdy, nz = -1, l = std::sqrt(nx * nx + ny * ny + nz * nz);
                o.vertices.push_back({x, y, z, nx / l, ny / l, nz / l, u * 2, v * 2});
            }
        for (int r = 0; r < k; ++r)
            for (int q = 0; q < k; ++q) {
                unsigned a = r * (k + 1) + q, b = a + 1, c2 = a + k + 1, d = c2 + 1;
                // Clockwise seen from -z, the side the normals face.
                o.indices.insert(o.indices.end(), {a, b, d, a, d, c2});
            }
        s.triangles += o.indices.size() / 3;
        s.objects.push_back(std::move(o));
    }
    return s;
}

// The camera walks down the lattice, turning gently, 1.7 units above ground.
void Pose(int i, float& x, float& y, float& z, float& dx, float& dz) {
    float t = float(i % kPoses) / kPoses;
    x = -20 + 40 * t;
    y = 1.7f;
    z = -6 + 30 * t;
    float a = 0.6f * std::sin(t * 6.2832f);
    dx = std::sin(a), dz = std::cos(a);
}

struct Sizes {
    int width, height;
};

// With KL_BENCH_SHOTS=<folder>, the last frame of each row is saved there as
// a BMP, to compare the two renderers by eye.
void SaveShot(const std::string& name, int w, int h, const std::vector<uint32_t>& rgb) {
    const char* dir = std::getenv("KL_BENCH_SHOTS");
    if (!dir) return;
    std::vector<uint8_t> bmp = kl::bmp::Encode24(w, h, rgb.data());
    std::string path = std::string(dir) + "/" + name + ".bmp";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(bmp.data(), 1, bmp.size(), f);
        std::fclose(f);
    }
}

// ---- this renderer -------------------------------------------------------------

struct Ours {
    std::vector<uint16_t> color, z;
    kl::gdi::PixelTarget c, d;
    ComPtr<IDirect3DRM3> rm;
    ComPtr<IDirect3DRMFrame3> root, camera;
    std::vector<ComPtr<IDirect3DRMFrame3>> frames;
    ComPtr<IDirect3DRMDevice3> device;
    ComPtr<IDirect3DRMViewport2> viewport;

    Ours(const SceneData& s, int w, int h) : color(size_t(w) * h), z(size_t(w) * h) {
        c.bits = reinterpret_cast<uint8_t*>(color.data());
        c.width = w, c.height = h, c.pitch = w * 2;
        c.format.bitsPerPixel = 16, c.format.rMask = 0xF800, c.format.gMask = 0x07E0, c.format.bMask = 0x1F;
        d = c;
        d.bits = reinterpret_cast<uint8_t*>(z.data());
        d.format = {};
        d.format.bitsPerPixel = 16;
        IDirect3DRM* rm1 = nullptr;
        Direct3DRMCreate(&rm1);
        rm1->QueryInterface(IID_IDirect3DRM3, reinterpret_cast<void**>(rm.Put()));
        rm1->Release();
        rm->CreateFrame(nullptr, root.Put());
        rm->CreateFrame(root.get(), camera.Put());
        root->SetSortMode(D3DRMSORT_FRONTTOBACK);
        root->SetSceneBackground(0xFF6090C0);
        root->SetSceneFogEnable(TRUE);
        root->SetSceneFogColor(0xFF6090C0);
        root->SetSceneFogParams(20, 100, 1);
        ComPtr<IDirect3DRMLight> ambient, sun;
        rm->CreateLightRGB(D3DRMLIGHT_AMBIENT, 0.3f, 0.3f, 0.3f, ambient.Put());
        rm->CreateLightRGB(D3DRMLIGHT_DIRECTIONAL, 0.9f, 0.9f, 0.8f, sun.Put());
        root->AddLight(ambient.get());
        ComPtr<IDirect3DRMFrame3> sunFrame;
        rm->CreateFrame(root.get(), sunFrame.Put());
        sunFrame->SetOrientation(root.get(), 0.4f, -0.8f, 0.5f, 0, 1, 0);
        sunFrame->AddLight(sun.get());
        std::vector<ComPtr<IDirect3DRMTexture3>> textures;
        for (const auto& px : s.textures) textures.push_back(MakeTexture(px));
        for (const Object& o : s.objects) {
            ComPtr<IDirect3DRMFrame3> f;
            rm->CreateFrame(root.get(), f.Put());
            f->SetPosition(root.get(), o.x, 0, o.z);
            f->SetOrientation(root.get(), std::sin(o.heading), 0, std::cos(o.heading), 0, 1, 0);
            ComPtr<IDirect3DRMMesh> mesh;
            rm->CreateMesh(mesh.Put());
            std::vector<unsigned> idx = o.indices;
            D3DRMGROUPINDEX g = 0;
            mesh->AddGroup(unsigned(o.vertices.size()), unsigned(idx.size() / 3), 3, idx.data(), &g);
            std::vector<D3DRMVERTEX> v;
            for (const Vertex& p : o.vertices) v.push_back({{p.x, p.y, p.z}, {p.nx, p.ny, p.nz}, p.u, p.v, 0});
            mesh->SetVertices(g, 0, unsigned(v.size()), v.data());
            mesh->SetGroupColor(g, o.textured ? 0xFFFFFFFF : o.color);
            mesh->SetGroupQuality(g, o.gouraud ? D3DRMRENDER_GOURAUD : D3DRMRENDER_FLAT);
            if (o.textured) mesh->SetGroupTexture(g, textures[o.texture].get());
            f->AddVisual(mesh.get());
            // Boxes are in the parent's coordinates: a generous one around the wall.
            D3DRMBOX world{{o.x - 2.5f, -0.5f, o.z - 2.5f}, {o.x + 2.5f, 3.5f, o.z + 2.5f}};
            f->SetBox(&world);
            f->SetBoxEnable(TRUE);
            frames.push_back(f);
        }
        kl::d3drm::CreateDeviceOnTargets(IID_IDirect3DRGBDevice, c, d, device.Put());
        device->SetQuality(D3DRMRENDER_GOURAUD);
        device->SetTextureQuality(D3DRMTEXTURE_LINEAR);
        device->SetDither(TRUE);
        device->SetRenderMode(D3DRMRENDERMODE_DISABLESORTEDALPHAZWRITE);
        kl::d3drm::CreateViewport(device.get(), camera.get(), 0, 0, w, h, viewport.Put());
        viewport->SetBack(105);
        viewport->SetFront(0.08f);
        viewport->SetField(0.04f);
    }

    ComPtr<IDirect3DRMTexture3> MakeTexture(const std::vector<uint32_t>& px) {
        std::vector<uint8_t> bmp = kl::bmp::Encode24(64, 64, px.data());
        // A file of its own in the temporary folder: benchmarks write nothing
        // into the build or the CD.
        std::string path = (std::filesystem::temp_directory_path() /
                            ("kl_bench_render_tex" + std::to_string(getpid()) + "_" + std::to_string(px[0]) + ".bmp"))
                               .string();
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(bmp.data(), 1, bmp.size(), f);
        std::fclose(f);
        ComPtr<IDirect3DRMTexture3> t;
        rm->LoadTexture(path.c_str(), t.Put());
        std::remove(path.c_str());
        return t;
    }

    void Frame(int i) {
        float x, y, z, dx, dz;
        Pose(i, x, y, z, dx, dz);
        camera->SetPosition(root.get(), x, y, z);
        camera->SetOrientation(root.get(), dx, 0, dz, 0, 1, 0);
        viewport->Clear(D3DRMCLEAR_ALL);
        viewport->Render(root.get());
        device->Update();
    }
};

void BM_Ours(benchmark::State& state) {
    const Sizes sizes[] = {{640, 480}, {800, 600}, {1024, 768}};
    Sizes sz = sizes[state.range(0)];
    SceneData s = MakeScene(size_t(state.range(1)));
    kl::d3drm::ThreadPool::Get().SetLimit(int(state.range(2)));
    Ours r(s, sz.width, sz.height);
    r.Frame(kPoses - 1);  // untimed: textures converted, caches filled
    int i = 0;
    DWORD before = r.device->GetTrianglesDrawn();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state) r.Frame(i++);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double frames = double(state.iterations());
    g_oursFps[{int(state.range(0)), int(state.range(1)), int(state.range(2))}] = frames / seconds;
    state.counters["fps"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
    state.counters["scene_tris"] = double(s.triangles);
    state.counters["raster_tris/s"] =
        benchmark::Counter(double(r.device->GetTrianglesDrawn() - before), benchmark::Counter::kIsRate);
    state.counters["pixels/s"] = benchmark::Counter(frames * sz.width * sz.height, benchmark::Counter::kIsRate);
    r.Frame(0);  // the same pose for the saved picture of either renderer
    std::vector<uint32_t> rgb;
    for (uint16_t p : r.color)
        rgb.push_back(uint32_t((p >> 11) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3));
    SaveShot("ours_" + std::to_string(sz.width) + "_" + std::to_string(state.range(1)), sz.width, sz.height, rgb);
}

// ---- llvmpipe ---------------------------------------------------------------------

#ifdef KL_HAVE_OSMESA
// One row of llvmpipe in this process: the frame rate over at least a
// second of frames after an untimed first one.
double LlvmpipeRow(int size, int tris) {
    const Sizes sizes[] = {{640, 480}, {800, 600}, {1024, 768}};
    Sizes sz = sizes[size];
    SceneData s = MakeScene(size_t(tris));
    OSMesaContext ctx = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
    if (!ctx) return -1;
    std::vector<uint16_t> buffer(size_t(sz.width) * sz.height);
    OSMesaMakeCurrent(ctx, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, sz.width, sz.height);
    std::vector<GLuint> tex(s.textures.size());
    glGenTextures(GLsizei(tex.size()), tex.data());
    for (size_t t = 0; t < tex.size(); ++t) {
        std::vector<uint32_t> rgba;
        for (uint32_t p : s.textures[t])
            rgba.push_back(0xFF000000u | ((p & 0xFF) << 16) | (p & 0xFF00) | ((p >> 16) & 0xFF));
        glBindTexture(GL_TEXTURE_2D, tex[t]);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 64, 64, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glViewport(0, 0, sz.width, sz.height);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    GLfloat ambient[] = {0.3f, 0.3f, 0.3f, 1}, sun[] = {0.9f, 0.9f, 0.8f, 1}, zero[] = {0, 0, 0, 1};
    glLightModelfv(GL_LIGHT_MODEL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, sun);
    glLightfv(GL_LIGHT0, GL_AMBIENT, zero);
    glLightfv(GL_LIGHT0, GL_SPECULAR, zero);
    glEnable(GL_FOG);
    GLfloat fog[] = {0x60 / 255.0f, 0x90 / 255.0f, 0xC0 / 255.0f, 1};
    glFogi(GL_FOG_MODE, GL_LINEAR);
    glFogf(GL_FOG_START, 20);
    glFogf(GL_FOG_END, 100);
    glFogfv(GL_FOG_COLOR, fog);
    glHint(GL_FOG_HINT, GL_NICEST);
    glEnable(GL_DITHER);
    glClearColor(fog[0], fog[1], fog[2], 1);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);

    // The walkthrough's projection: left-handed camera space (x right, y
    // up, z ahead) into clip space, plane half-extents 0.04 at 0.08.
    const float n = 0.08f, f = 105, tanY = 0.04f / n, tanX = tanY * sz.width / sz.height;
    // Row-vector matrices (p * M) loaded as they are: GL reads them column-major.
    GLfloat proj[16] = {1 / tanX, 0, 0, 0, 0, 1 / tanY, 0, 0, 0, 0, (f + n) / (f - n), 1, 0, 0, -2 * f * n / (f - n), 0};
    std::vector<std::pair<float, const Object*>> order;
    auto drawFrame = [&](int pose) {
        float x, y, z, dx, dz;
        Pose(pose, x, y, z, dx, dz);
        float rx = dz, rz = -dx;  // right = up x ahead in a left-handed space
        // The scene graph's work: walls whose box lies outside the view are
        // left out, the rest drawn nearest first.
        order.clear();
        for (const Object& o : s.objects) {
            bool out[6] = {true, true, true, true, true, true};
            for (int c = 0; c < 8; ++c) {
                float px = o.x + ((c & 1) ? 2.5f : -2.5f) - x, py = ((c & 2) ? 3.5f : -0.5f) - y,
                      pz = o.z + ((c & 4) ? 2.5f : -2.5f) - z;
                float cx = px * rx + pz * rz, cz = px * dx + pz * dz;
                out[0] &= cz < n;
                out[1] &= cz > f;
                out[2] &= cx > cz * tanX;
                out[3] &= cx < -cz * tanX;
                out[4] &= py > cz * tanY;
                out[5] &= py < -cz * tanY;
            }
            if (std::none_of(out, out + 6, [](bool b) { return b; }))
                order.push_back({(o.x - x) * dx + (o.z - z) * dz, &o});
        }
        std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(proj);
        glMatrixMode(GL_MODELVIEW);
        // World to camera: the inverse of the camera's frame (right, up, ahead, position).
        GLfloat view[16] = {rx, 0, dx, 0, 0, 1, 0, 0, rz, 0, dz, 0,
                            -(x * rx + z * rz), -y, -(x * dx + z * dz), 1};
        glLoadMatrixf(view);
        GLfloat toSun[] = {-0.4f, 0.8f, -0.5f, 0};  // world space, set under the view matrix
        glLightfv(GL_LIGHT0, GL_POSITION, toSun);
        for (const auto& [depth, object] : order) {
            const Object& o = *object;
            glPushMatrix();
            float c = std::cos(o.heading), sn = std::sin(o.heading);
            // The frame's axes: x = right of its heading, z = its heading.
            GLfloat world[16] = {c, 0, -sn, 0, 0, 1, 0, 0, sn, 0, c, 0, o.x, 0, o.z, 1};
            glMultMatrixf(world);
            glShadeModel(o.gouraud ? GL_SMOOTH : GL_FLAT);
            if (o.textured) {
                glEnable(GL_TEXTURE_2D);
                glBindTexture(GL_TEXTURE_2D, tex[o.texture]);
                glColor3f(1, 1, 1);
            } else {
                glDisable(GL_TEXTURE_2D);
                glColor3ub(GLubyte(o.color >> 16), GLubyte(o.color >> 8), GLubyte(o.color));
            }
            glVertexPointer(3, GL_FLOAT, sizeof(Vertex), &o.vertices[0].x);
            glNormalPointer(GL_FLOAT, sizeof(Vertex), &o.vertices[0].nx);
            glTexCoordPointer(2, GL_FLOAT, sizeof(Vertex), &o.vertices[0].u);
            glDrawElements(GL_TRIANGLES, GLsizei(o.indices.size()), GL_UNSIGNED_INT, o.indices.data());
            glPopMatrix();
        }
        glFinish();
    };
    drawFrame(kPoses - 1);  // untimed: shaders compiled, textures uploaded
    int frames = 0;
    auto start = std::chrono::steady_clock::now();
    double seconds = 0;
    while (seconds < 1.0 || frames < 10) {
        drawFrame(frames++);
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    drawFrame(0);
    std::vector<uint32_t> rgb(size_t(sz.width) * sz.height);
    for (int y = 0; y < sz.height; ++y)
        for (int x = 0; x < sz.width; ++x) {
            uint16_t p = buffer[size_t(sz.height - 1 - y) * sz.width + x];  // GL rows are bottom-up
            rgb[size_t(y) * sz.width + x] = uint32_t((p >> 11) << 19 | ((p >> 5) & 63) << 10 | (p & 31) << 3);
        }
    SaveShot("llvmpipe_" + std::to_string(sz.width) + "_" + std::to_string(tris), sz.width, sz.height, rgb);
    glDeleteTextures(GLsizei(tex.size()), tex.data());
    OSMesaDestroyContext(ctx);
    return frames / seconds;
}

void BM_Llvmpipe(benchmark::State& state) {
    // llvmpipe takes its thread count once per process: each row measures
    // in a child of its own and sends back its frame rate.
    int size = int(state.range(0)), tris = int(state.range(1)), threads = int(state.range(2));
    int link[2];
    if (pipe(link) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    pid_t pid = fork();
    if (pid == 0) {
        close(link[0]);
        setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
        double fps = LlvmpipeRow(size, tris);
        ssize_t sent = write(link[1], &fps, sizeof fps);
        _exit(sent == sizeof fps ? 0 : 1);
    }
    close(link[1]);
    double fps = -1;
    ssize_t got = read(link[0], &fps, sizeof fps);
    close(link[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (got != sizeof fps || fps <= 0) {
        state.SkipWithError("llvmpipe row failed");
        return;
    }
    g_referenceFps[{size, tris, threads}] = fps;
    for (auto _ : state) state.SetIterationTime(1.0 / fps);
    state.counters["fps"] = fps;
}
#endif

std::vector<int> g_threadCounts;

void Args(benchmark::internal::Benchmark* b) {
    for (int size = 0; size < 3; ++size)
        for (int tris : {50000, 200000})
            for (int threads : g_threadCounts) b->Args({size, tris, threads});
    b->ArgNames({"size", "tris", "threads"})->Unit(benchmark::kMillisecond);
}

// The cores this process may run on.
int UsableCores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : int(std::thread::hardware_concurrency());
}

}  // namespace

int main(int argc, char** argv) {
    const int cores = UsableCores();
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--threads=", 10) == 0) {
            for (const char* p = argv[i] + 10; *p;) {
                int t = std::atoi(p);
                if (t > 0) g_threadCounts.push_back(t);
                const char* comma = std::strchr(p, ',');
                p = comma ? comma + 1 : p + std::strlen(p);
            }
        } else {
            rest.push_back(argv[i]);
        }
    }
    if (g_threadCounts.empty())
        for (int t : {1, 2, 4, cores})
            if (t <= cores && std::find(g_threadCounts.begin(), g_threadCounts.end(), t) == g_threadCounts.end())
                g_threadCounts.push_back(t);
    benchmark::RegisterBenchmark("BM_Ours", BM_Ours)->Apply(Args)->UseRealTime();
#ifdef KL_HAVE_OSMESA
    benchmark::RegisterBenchmark("BM_Llvmpipe", BM_Llvmpipe)->Apply(Args)->UseManualTime();
#endif
    int n = int(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::AddCustomContext("cores", std::to_string(cores));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Our frame rate beside the reference's at the same thread count, and
    // the scaling: the speed-up over one thread divided by the threads.
    const char* names[] = {"640x480", "800x600", "1024x768"};
    std::printf("\n%-10s %7s %7s %10s %10s %7s %9s\n", "size", "tris", "threads", "ours fps", "llvm fps", "ratio",
                "scaling");
    for (const auto& [key, ours] : g_oursFps) {
        auto [size, tris, threads] = key;
        auto single = g_oursFps.find({size, tris, 1});
        double scaling = single != g_oursFps.end() ? ours / single->second / threads : 0;
        auto ref = g_referenceFps.find(key);
        if (ref != g_referenceFps.end())
            std::printf("%-10s %7d %7d %10.1f %10.1f %7.2f %9.2f\n", names[size], tris, threads, ours, ref->second,
                        ours / ref->second, scaling);
        else
            std::printf("%-10s %7d %7d %10.1f %10s %7s %9.2f\n", names[size], tris, threads, ours, "-", "-", scaling);
    }
    return 0;
}
