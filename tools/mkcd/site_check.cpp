// The self-check: every picture through the platform's BMP decoder, every
// model file through its X-file reader.
#include "site_check.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "platform/core/bmp.h"
#include "platform/dxfile/dxfile.h"
#include "site.h"

namespace fs = std::filesystem;

namespace {

// Opening at the end lets tellg give the size before the rewind and a single read. A short read
// counts as failure. An empty file succeeds with an empty vector, so judging the content is left
// to the callers.
bool ReadAll(const fs::path& p, std::vector<uint8_t>& out) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const std::streamoff size = in.tellg();
    if (size < 0) return false;
    out.resize(static_cast<size_t>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(reinterpret_cast<char*>(out.data()), size));
}

// The extension must be passed in lower case with its dot, since names are lowered before
// comparing: "MAP.BMP" matches ".bmp". A root that cannot be opened gives an empty list, not an
// error.
std::vector<fs::path> Files(const fs::path& root, const char* extension) {
    std::vector<fs::path> out;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(root, ec); !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        std::string ext = it->path().extension().string();
        // Going through unsigned char matters, because tolower is undefined for negative char
        // values.
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (ext == extension) out.push_back(it->path());
    }
    // Directory order is unspecified; sorting keeps the order of the messages stable between runs.
    std::sort(out.begin(), out.end());
    return out;
}

bool CheckPicture(const fs::path& p) {
    std::vector<uint8_t> bytes;
    if (!ReadAll(p, bytes)) {
        std::fprintf(stderr, "mkcd: check: cannot read %s\n", p.c_str());
        return false;
    }
    kl::bmp::Image image;
    std::string error;
    if (!kl::bmp::Decode(bytes.data(), bytes.size(), image, &error)) {
        std::fprintf(stderr, "mkcd: check: %s does not load: %s\n", p.c_str(), error.c_str());
        return false;
    }
    return true;
}

// Walks one data object and everything below it; references are resolved.
HRESULT WalkData(IDirectXFileData* data, int depth) {
    // Bounds the recursion. The top object is depth 0, so 65 nested levels pass and the next one
    // fails.
    if (depth > 64) return E_FAIL;
    const GUID* type = nullptr;
    HRESULT hr = data->GetType(&type);
    if (FAILED(hr)) return hr;
    DWORD size = 0;
    void* bytes = nullptr;
    // The type and the bytes are not looked at; the calls are made so that a failure in either one
    // surfaces.
    hr = data->GetData(nullptr, &size, &bytes);
    if (FAILED(hr)) return hr;
    for (;;) {
        IDirectXFileObject* child = nullptr;
        hr = data->GetNextObject(&child);
        // Running out of children is the normal end and becomes S_OK, so CheckModel sees this code
        // only from its own enumeration.
        if (hr == DXFILEERR_NOMOREOBJECTS) return S_OK;
        if (FAILED(hr)) return hr;
        IDirectXFileData* childData = nullptr;
        IDirectXFileDataReference* ref = nullptr;
        if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&childData)))) {
            hr = WalkData(childData, depth + 1);
            childData->Release();
        } else if (SUCCEEDED(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)))) {
            IDirectXFileData* target = nullptr;
            // Resolving proves that the reference has a target. The target is released without
            // being walked, so a reference cannot lead the walk into a loop.
            hr = ref->Resolve(&target);
            if (SUCCEEDED(hr)) target->Release();
            ref->Release();
        }
        // The child is released before hr is tested, so the failing path lets go of it too.
        child->Release();
        if (FAILED(hr)) return hr;
    }
}

bool CheckModel(const fs::path& p, const std::string& templates) {
    std::vector<uint8_t> bytes;
    // The size test comes before memcmp, which would otherwise read past the end of a very short
    // file.
    if (!ReadAll(p, bytes) || bytes.size() < 16 || std::memcmp(bytes.data(), "xof 03", 6) != 0) {
        std::fprintf(stderr, "mkcd: check: %s is not an X file\n", p.c_str());
        return false;
    }
    IDirectXFile* reader = nullptr;
    HRESULT hr = DirectXFileCreate(&reader);
    // The templates have to be registered before the enumeration, because the reader parses the
    // file's objects by them.
    if (SUCCEEDED(hr)) hr = reader->RegisterTemplates(const_cast<char*>(templates.c_str()), static_cast<DWORD>(templates.size()));
    IDirectXFileEnumObject* objects = nullptr;
    const std::string path = p.string();
    if (SUCCEEDED(hr)) hr = reader->CreateEnumObject(const_cast<char*>(path.c_str()), DXFILELOAD_FROMFILE, &objects);
    int count = 0;
    while (SUCCEEDED(hr)) {
        IDirectXFileData* data = nullptr;
        hr = objects->GetNextDataObject(&data);
        if (FAILED(hr)) break;
        hr = WalkData(data, 0);
        data->Release();
        ++count;
    }
    if (objects) objects->Release();
    if (reader) reader->Release();
    // The loop can end only on a failure code, and "no more objects" is the good one. The count
    // also rejects a file that has a valid header but no objects in it.
    if (hr != DXFILEERR_NOMOREOBJECTS || count == 0) {
        std::fprintf(stderr, "mkcd: check: %s does not load through the X-file reader (0x%08X after %d objects)\n",
                     p.c_str(), static_cast<unsigned>(hr), count);
        return false;
    }
    return true;
}

}  // namespace

// Each check stands to the left of "&& ok", so it runs even after an earlier failure and every bad
// file gets its message in one run. Model files are taken from the catalog rather than from the
// folder, so a listed file that is absent fails.
bool CheckCd(const fs::path& cdRoot, const Catalog& catalog) {
    bool ok = true;
    for (const fs::path& p : Files(cdRoot, ".bmp")) ok = CheckPicture(p) && ok;
    const fs::path data = cdRoot / "dodirozi";
    for (const std::string& name : catalog.modelFiles) ok = CheckModel(data / name, TemplateText()) && ok;
    for (const fs::path& p : Files(data / "Database", ".db")) ok = CheckModel(p, TemplateText()) && ok;
    return ok;
}
