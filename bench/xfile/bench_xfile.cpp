// Reading speed of the X-file reader on a 200,000-triangle mesh in the
// standard templates (Mesh, MeshNormals, MeshTextureCoords,
// MeshMaterialList), text and binary, plain and compressed (MSZIP), side by
// side with the cost of reading the bytes and, when built with it, Assimp's
// X importer on the same file. The run ends with each form's reading time
// as a multiple of reading its bytes.
#include <benchmark/benchmark.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/dxfile/dxfile.h"
#include "platform/core/runtime.h"
#include "tests/dxfile/xbuild.h"

#ifdef KL_BENCH_ASSIMP
#include <assimp/cimport.h>
#include <assimp/scene.h>
#endif

namespace {

// Builds one height-field mesh, writes it to the temporary folder in four forms and times two jobs
// on each form: a walk through every object by the reader, and the plain reading of the bytes.
// Reader and ReadBytes run their loops through Timed, which leaves milliseconds per iteration in
// two maps keyed by Form. main reads those maps after the benchmarks have run and divides one by
// the other. The files are made when the first path is asked for, ahead of the timed loops. The
// grid has 317 x 317 = 100,489 vertices and 316 x 316 x 2 = 199,712 triangles.
constexpr int kGrid = 317;  // (kGrid-1)^2 * 2 = 200,000 triangles

// Writes the lists item by item: an item ends with ',' when another follows and with ';' when it
// closes the list, so the last vertex ends in ";;". The header must stay 16 characters long,
// because Dir cuts exactly that many off before compressing the body.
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
            // The corners of one grid cell. At x = 0, z = 0 they are 0, 1, 317 and 318, and the
            // two triangles become 0,317,1 and 1,318,317. MakeBinary repeats this order, so both
            // forms hold the same faces.
            int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
            for (int t = 0; t < 2; ++t) {
                // Counted before the line is formatted, so the last face sees written == faces and
                // closes the list.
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
            // There is one normal per vertex, so the normals' faces use the same indices as the
            // mesh's faces.
            int a = z * n + x, b = a + 1, c = a + n, d = c + 1;
            for (int t = 0; t < 2; ++t) {
                ++written;
                std::snprintf(buf, sizeof buf, "3;%d,%d,%d;%c\n", t ? b : a, t ? d : c, t ? c : b, written == faces ? ';' : ',');
                s += buf;
            }
        }
    s += "}\nMeshTextureCoords {\n" + std::to_string(n * n) + ";\n";
    for (int i = 0; i < n * n; ++i) {
        // i % n is the column and i / n the row. Dividing by n rather than n - 1 keeps the largest
        // coordinate at 316 / 317, about 0.997.
        std::snprintf(buf, sizeof buf, "%.6f;%.6f;%c\n", (i % n) / double(n), (i / n) / double(n), i + 1 == n * n ? ';' : ',');
        s += buf;
    }
    s += "}\nMeshMaterialList {\n1;\n" + std::to_string(faces) + ";\n";
    // Every face takes index 0, the single material of the list, which is the reference to Stone
    // that follows. The three braces after it close the material list, the mesh and the frame.
    for (int i = 0; i < faces; ++i) s += i + 1 == faces ? "0;;\n" : "0,\n";
    s += "{ Stone }\n}\n}\n}\n";
    return s;
}

// The same content as a binary token stream: lists of numbers.
std::vector<uint8_t> MakeBinary() {
    const int n = kGrid;
    std::vector<uint8_t> b(reinterpret_cast<const uint8_t*>("xof 0302bin 0032"), reinterpret_cast<const uint8_t*>("xof 0302bin 0032") + 16);
    auto tok = [&](uint16_t t) { b.push_back(t & 0xFF); b.push_back(t >> 8); };
    // Low byte first whatever the host's byte order: 317 is 0x13D and goes out as 3D 01 00 00.
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back((v >> (8 * i)) & 0xFF); };
    // The length goes before the characters, and no terminating zero is written.
    auto name = [&](const char* s) { tok(1); u32(static_cast<uint32_t>(std::strlen(s))); b.insert(b.end(), s, s + std::strlen(s)); };
    auto ints = [&](const std::vector<uint32_t>& v) { tok(6); u32(static_cast<uint32_t>(v.size())); for (auto x : v) u32(x); };
    // The float's bits are copied unchanged through memcpy and then written like any other 32-bit
    // number.
    auto floats = [&](const std::vector<float>& v) { tok(7); u32(static_cast<uint32_t>(v.size())); for (float f : v) { uint32_t u; std::memcpy(&u, &f, 4); u32(u); } };
    // Tokens 10 and 11 stand where the text form has its opening and closing braces. The eleven
    // floats are the text's four colour values, the power and two triples, in one list.
    name("Material"); name("Stone"); tok(10); floats({0.8f, 0.8f, 0.8f, 1, 10, 0, 0, 0, 0, 0, 0}); tok(11);
    name("Frame"); name("Ground"); tok(10); name("Mesh"); name("Terrain"); tok(10);
    ints({static_cast<uint32_t>(n * n)});
    std::vector<float> v;
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) v.insert(v.end(), {float(x), float(std::sin(x * 0.1) * std::cos(z * 0.1) * 5.0), float(z)});
    floats(v);
    // The face count leads the list, followed by four numbers per face, 1 + 199,712 x 4 = 798,849
    // in all. The normals reuse the list whole, and the material list takes its count from f[0].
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
    // Two leading numbers, then a zero for each face: 199,714 entries.
    m.resize(2 + f[0], 0);
    // The inner pair of tokens encloses the reference to Stone; the second 11 closes the material
    // list, and the next line closes the mesh and the frame.
    ints(m); tok(10); name("Stone"); tok(11); tok(11);
    tok(11); tok(11);
    return b;
}

// The static's initializer runs once per process, so repeated calls by the benchmarks neither
// rebuild nor rewrite the files. Each stream is a temporary that closes at the end of its
// statement, so the files are complete before a path is handed out.
const std::filesystem::path& Dir() {
    static std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / "kl_bench_xfile";
        std::filesystem::create_directories(d);
        std::string text = MakeText();
        std::ofstream(d / "mesh_text.x", std::ios::binary).write(text.data(), static_cast<long>(text.size()));
        auto bin = MakeBinary();
        std::ofstream(d / "mesh_bin.x", std::ios::binary).write(reinterpret_cast<const char*>(bin.data()), static_cast<long>(bin.size()));
        // The compressed forms of the same files (the header's form field
        // names the compressed format; the body is the plain file's).
        auto tzip = xbuild::Compress("xof 0302tzip0032", std::vector<uint8_t>(text.begin() + 16, text.end()));
        std::ofstream(d / "mesh_tzip.x", std::ios::binary).write(reinterpret_cast<const char*>(tzip.data()), static_cast<long>(tzip.size()));
        auto bzip = xbuild::Compress("xof 0302bzip0032", std::vector<uint8_t>(bin.begin() + 16, bin.end()));
        std::ofstream(d / "mesh_bzip.x", std::ios::binary).write(reinterpret_cast<const char*>(bzip.data()), static_cast<long>(bzip.size()));
        return d;
    }();
    return dir;
}

// The values index kFormNames and the file names in PathOf, and they order the rows of the closing
// table. A new form has to be added to all of these in the same place.
enum Form { kText, kBinary, kTextZip, kBinaryZip };
const char* const kFormNames[] = {"text", "binary", "text, compressed", "binary, compressed"};

std::string PathOf(Form form) {
    const char* names[] = {"mesh_text.x", "mesh_bin.x", "mesh_tzip.x", "mesh_bzip.x"};
    return (Dir() / names[form]).string();
}

// Milliseconds per read of each form, by the reader and by reading the bytes.
std::map<Form, double> g_readerMs, g_bytesMs;

// Runs the whole benchmark loop once and divides its wall time by the iterations made, which are
// known only after the loop. The library may call a benchmark several times with growing counts;
// each call overwrites the entry, so the last one stays. The check keeps a run without iterations
// from dividing by zero.
template <class Loop>
void Timed(benchmark::State& state, std::map<Form, double>& into, Form form, Loop loop) {
    auto start = std::chrono::steady_clock::now();
    loop();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (state.iterations() > 0) into[form] = ms / double(state.iterations());
}

// Adds the size of this object's data and then goes depth first through its children, so bytes
// ends as the total of the whole tree. Children that do not offer the data interface are passed
// over.
void ReadObjects(IDirectXFileData* d, size_t& bytes) {
    DWORD size;
    void* data;
    d->GetData(nullptr, &size, &data);
    bytes += size;
    IDirectXFileObject* c;
    while (d->GetNextObject(&c) == DXFILE_OK) {
        IDirectXFileData* cd;
        // A successful query adds a reference of its own, so both cd and c are released.
        if (c->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            ReadObjects(cd, bytes);
            cd->Release();
        }
        c->Release();
    }
}

// Each iteration makes a fresh reader and registers the templates again, so that cost is part of
// the reader's time. The path and the file size are fetched before the clock starts.
void Reader(benchmark::State& state, Form form) {
    std::string path = PathOf(form);
    size_t fileSize = std::filesystem::file_size(path);
    Timed(state, g_readerMs, form, [&] {
    for (auto _ : state) {
        IDirectXFile* xf;
        DirectXFileCreate(&xf);
        xf->RegisterTemplates(const_cast<char*>(kStandardTemplates), kStandardTemplatesSize);
        IDirectXFileEnumObject* e;
        if (xf->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &e) != DXFILE_OK) {
            state.SkipWithError("cannot open");
            // Leaves only the lambda; Timed and Reader still run to their ends.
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
    });
    // Counts the bytes of the file as stored, so for the compressed forms the rate is per
    // compressed byte, as in ReadBytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fileSize));
}

// The least any reader of a compressed file does: inflate its blocks, each
// primed with the output before it. Returns the bytes made.
size_t Inflate(const uint8_t* file, size_t size) {
    std::vector<uint8_t> out;
    size_t at = 20;  // header and the whole file's size
    while (at + 6 <= size) {
        // Both sizes are 16 bits, low byte first, and the packed size includes the two bytes "CK".
        // Bytes 00 80 0A 01 mean 32,768 bytes made from 266 - 2 = 264 packed ones.
        size_t made = file[at] | file[at + 1] << 8, packed = (file[at + 2] | file[at + 3] << 8) - 2;
        at += 6;  // the two sizes and "CK"
        if (at + packed > size) break;
        z_stream z{};
        // Negative window bits select raw deflate data without a zlib header.
        inflateInit2(&z, -MAX_WBITS);
        // Deflate looks back at most 32 KB, so the tail of the output is enough. It is handed over
        // before the resize below, which may move the buffer.
        size_t dict = std::min<size_t>(out.size(), 32768);
        if (dict) inflateSetDictionary(&z, out.data() + out.size() - dict, static_cast<uInt>(dict));
        size_t base = out.size();
        out.resize(base + made);
        z.next_in = const_cast<Bytef*>(file + at);
        z.avail_in = static_cast<uInt>(packed);
        // Taken after the resize for the same reason: an earlier pointer could refer to the old
        // buffer.
        z.next_out = out.data() + base;
        z.avail_out = static_cast<uInt>(made);
        inflate(&z, Z_FINISH);
        inflateEnd(&z);
        at += packed;
    }
    return out.size();
}

// Reading the bytes, and for the compressed forms inflating them too.
void ReadBytes(benchmark::State& state, Form form) {
    std::string path = PathOf(form);
    const bool compressed = form == kTextZip || form == kBinaryZip;
    Timed(state, g_bytesMs, form, [&] {
        for (auto _ : state) {
            // Into room that is not cleared first, as the reader reads them.
            std::unique_ptr<uint8_t[]> bytes;
            size_t size = 0;
            kl::ReadFileBytes(path, [&](size_t n) {
                // The callback learns the size, makes the room and keeps ownership in bytes, so
                // each iteration pays for its own allocation.
                bytes.reset(new uint8_t[n]);
                size = n;
                return bytes.get();
            });
            if (compressed) benchmark::DoNotOptimize(Inflate(bytes.get(), size));
            benchmark::DoNotOptimize(bytes.get());
            state.SetBytesProcessed(state.bytes_processed() + static_cast<int64_t>(size));
        }
    });
}

#ifdef KL_BENCH_ASSIMP
// Does not go through Timed, so these runs show in the library's report but not in the closing
// table. The flags are 0, so no post-processing step is asked for.
void Assimp(benchmark::State& state, Form form) {
    std::string path = PathOf(form);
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
BENCHMARK_CAPTURE(Assimp, text, kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Assimp, binary, kBinary)->Unit(benchmark::kMillisecond);
#endif

BENCHMARK_CAPTURE(Reader, text, kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, binary, kBinary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, text_compressed, kTextZip)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Reader, binary_compressed, kBinaryZip)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBytes, text, kText)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBytes, binary, kBinary)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBytes, text_compressed, kTextZip)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ReadBytes, binary_compressed, kBinaryZip)->Unit(benchmark::kMillisecond);

}  // namespace

// The table pairs the two maps by form. When a filter on the command line leaves out one side of a
// pair, that form gets no row. A reader time of 30 ms against 2 ms for the bytes prints the ratio
// 15.0.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The reference: reading the bytes (and inflating them, compressed).
    std::printf("\n%-20s %10s %10s %7s\n", "form", "reader ms", "bytes ms", "ratio");
    for (const auto& [form, ms] : g_readerMs) {
        auto bytes = g_bytesMs.find(form);
        if (bytes == g_bytesMs.end()) continue;
        std::printf("%-20s %10.2f %10.2f %7.1f\n", kFormNames[form], ms, bytes->second, ms / bytes->second);
    }
    return 0;
}
