// Reading speed of the X-file reader on a 200,000-triangle mesh in the
// standard templates (Mesh, MeshNormals, MeshTextureCoords,
// MeshMaterialList), text and binary, side by side with the cost of reading
// the bytes and, when built with it, Assimp's X importer on the same file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dxfile/dxfile.h"
#include "platform/core/runtime.h"

#ifdef KL_BENCH_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace {

constexpr int kGrid = 317;  // (kGrid-1)^2 * 2 = 200,000 triangles

std::string MakeText() {
    const int n = kGrid;
    std::string s = "xof 0302txt 0032\nMaterial Stone { 0.8;0.8;0.8;1.0;; 10.0; 0;0;0;; 0;0;0;; }\nFrame Ground {\nMesh Terrain {\n";
    char buf[128];
    s += std::to_string(n * n) + ";\n";
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            std::snprintf(buf, sizeof buf, "%.6f;%.6f;%.6f;%c\n", x * 1.0, std::sin(x * 0.1) * std::cos(z * 0.1) * 5.0,
                          z * 1.0, (z == n - 1 && x == n - 1) ? ';' : ',');
            s += buf;
        }
    const int faces = (n - 1) * (n - 1) * 2;
    s += std::to_string(faces) + ";\n";
    int written = 0;
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
            for (int t = 0; t < 2; ++t) {
                ++written;
                std::snprintf(buf, sizeof buf, "3;%d,%d,%d;%c\n", t ? b : a, t ? d : c, t ? c : b, written == faces ? ';' : ',');
                s += buf;
            }
        }
    s += "MeshNormals {\n" + std::to_string(n * n) + ";\n";
    for (int i = 0; i < n * n; ++i) s += i + 1 == n * n ? "0.000000;1.000000;0.000000;;\n" : "0.000000;1.000000;0.000000;,\n";
    s += std::to_string(faces) + ";\n";
    written = 0;
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
            for (int t = 0; t < 2; ++t) {
                ++written;
                std::snprintf(buf, sizeof buf, "3;%d,%d,%d;%c\n", t ? b : a, t ? d : c, t ? c : b, written == faces ? ';' : ',');
                s += buf;
            }
        }
    s += "}\nMeshTextureCoords {\n" + std::to_string(n * n) + ";\n";
    for (int i = 0; i < n * n; ++i) {
        std::snprintf(buf, sizeof buf, "%.6f;%.6f;%c\n", (i % n) / double(n), (i / n) / double(n), i + 1 == n * n ? ';' : ',');
        s += buf;
    }
    s += "}\nMeshMaterialList {\n1;\n" + std::to_string(faces) + ";\n";
    for (int i = 0; i < faces; ++i) s += i + 1 == faces ? "0;;\n" : "0,\n";
    s += "{ Stone }\n}\n}\n}\n";
    return s;
}

// The same content as a binary token stream: lists of numbers.
std::vector<uint8_t> MakeBinary() {
    const int n = kGrid;
    std::vector<uint8_t> b(reinterpret_cast<const uint8_t*>("xof 0302bin 0032"), reinterpret_cast<const uint8_t*>("xof 0302bin 0032") + 16);
    auto tok = [&](uint16_t t) { b.push_back(t & 0xFF); b.push_back(t >> 8); };
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
    auto name = [&](const char* s) { tok(1); u32(static_cast<uint32_t>(std::strlen(s))); b.insert(b.end(), s, s + std::strlen(s)); };
    auto ints = [&](const std::vector<uint32_t>& v) { tok(6); u32(static_cast<uint32_t>(v.size())); for (auto x : v) u32(x); };
    auto floats = [&](const std::vector<float>& v) { tok(7); u32(static_cast<uint32_t>(v.size())); for (float f : v) { uint32_t u; std::memcpy(&u, &f, 4); u32(u); } };
    name("Material"); name("Stone"); tok(10); floats({0.8f, 0.8f, 0.8f, 1, 10, 0, 0, 0, 0, 0, 0}); tok(11);
    name("Frame"); name("Ground"); tok(10); name("Mesh"); name("Terrain"); tok(10);
    ints({static_cast<uint32_t>(n * n)});
    std::vector<float> v;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) v.insert(v.end(), {float(x), float(std::sin(x * 0.1) * std::cos(z * 0.1) * 5.0), float(z)});
    floats(v);
    std::vector<uint32_t> f{static_cast<uint32_t>((n - 1) * (n - 1) * 2)};
    for (int z = 0; z + 1 < n; ++z)
        for (int x = 0; x + 1 < n; ++x) {
            uint32_t a = z * n + x, bb = a + 1, c = a + n, d = c + 1;
            f.insert(f.end(), {3, a, c, bb, 3, bb, d, c});
        }
    ints(f);
    name("MeshNormals"); tok(10); ints({static_cast<uint32_t>(n * n)});
    std::vector<float> normals;
    for (int i = 0; i < n * n; ++i) normals.insert(normals.end(), {0, 1, 0});
    floats(normals); ints(f); tok(11);
    name("MeshTextureCoords"); tok(10); ints({static_cast<uint32_t>(n * n)});
    std::vector<float> uv;
    for (int i = 0; i < n * n; ++i) uv.insert(uv.end(), {float((i % n) / double(n)), float((i / n) / double(n))});
    floats(uv); tok(11);
    name("MeshMaterialList"); tok(10);
    std::vector<uint32_t> m{1, f[0]};
    m.resize(2 + f[0], 0);
    ints(m); tok(10); name("Stone"); tok(11); tok(11);
    tok(11); tok(11);
    return b;
}

const std::filesystem::path& Dir() {
    static std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "kl_bench_xfile";
        std::filesystem::create_directories(d);
        std::string text = MakeText();
        std::ofstream(d / "mesh_text.x", std::ios::binary).write(text.data(), static_cast<long>(text.size()));
        auto bin = MakeBinary();
        std::ofstream(d / "mesh_bin.x", std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), static_cast<long>(bin.size()));
        return d;
    }();
    return dir;
}

std::string PathOf(bool binary) { return (Dir() / (binary ? "mesh_bin.x" : "mesh_text.x")).string(); }

void ReadObjects(IDirectXFileData* d, size_t& bytes) {
    DWORD size;
    void* data;
    d->GetData(nullptr, &size, &data);
    bytes += size;
    IDirectXFileObject* c;
    while (d->GetNextObject(&c) == DXFILE_OK) {
        IDirectXFileData* cd;
        if (c->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            ReadObjects(cd, bytes);
            cd->Release();
        }
        c->Release();
    }
}

void Reader(benchmark::State& state, bool binary) {
    std::string path = PathOf(binary);
    size_t fileSize = std::filesystem::file_size(path);
    for (auto _ : state) {
        IDirectXFile* xf;
        DirectXFileCreate(&xf);
        xf->RegisterTemplates(const_cast<char*>(kStandardTemplates), kStandardTemplatesSize);
        IDirectXFileEnumObject* e;
        if (xf->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e) != DXFILE_OK) {
            state.SkipWithError("cannot open");
            return;
        }
        size_t bytes = 0;
        IDirectXFileData* d;
        while (e->GetNextDataObject(&d) == DXFILE_OK) {
            ReadObjects(d, bytes);
            d->Release();
        }
        benchmark::DoNotOptimize(bytes);
        e->Release();
        xf->Release();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

void ReadBytes(benchmark::State& state, bool binary) {
    std::string path = PathOf(binary);
    for (auto _ : state) {
        std::vector<uint8_t> bytes;
        kl::ReadFileBytes(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
        state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(bytes.size()));
    }
}

#ifdef KL_BENCH_ASSIMP
void Assimp(benchmark::State& state, bool binary) {
    std::string path = PathOf(binary);
    size_t fileSize = std::filesystem::file_size(path);
    for (auto _ : state) {
        const aiScene* scene = aiImportFile(path.c_str(), 0);
        if (!scene) {
            state.SkipWithError(aiGetErrorString());
            return;
        }
        aiReleaseImport(scene);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}
BENCHMARK_CAPTURE(Assimp, text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, binary, true)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_CAPTURE(Reader, text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, binary, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBytes, text, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBytes, binary, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
