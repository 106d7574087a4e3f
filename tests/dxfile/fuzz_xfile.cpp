// Fuzzes the X-file reader in one form (chosen at build time): the input is
// the body after the header. Every object, child and reference is walked.
#include <cstdint>
#include <vector>

#include "platform/dxfile/dxfile.h"

#if defined(KL_FUZZ_FORM_TEXT)
static const char kHeader[] = "xof 0302txt 0032";
#elif defined(KL_FUZZ_FORM_BINARY)
static const char kHeader[] = "xof 0302bin 0032";
#else
static const char kHeader[] = "xof 0302tzip0032";
#endif

// Reads one object as a loader would: its data, its name, then its children until GetNextObject
// gives anything but DXFILE_OK. No result is checked; the calls only have to run to the end.
static void Walk(IDirectXFileData* d, int depth) {
    DWORD size;
    void* data;
    d->GetData(nullptr, &size, &data);
    char name[80];
    DWORD n = sizeof name;
    d->GetName(name, &n);
    IDirectXFileObject* child = nullptr;
    while (d->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileData* cd = nullptr;
        IDirectXFileDataReference* ref = nullptr;
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            // Depth 8 is the last level entered, nine levels counting the root as 0. Children
            // below that are still fetched and released, but not walked.
            if (depth < 8) Walk(cd, depth + 1);
            cd->Release();
        } else if (child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)) == DXFILE_OK) {
            IDirectXFileData* target = nullptr;
            // The target is released without being walked, so objects that refer to each other
            // cannot send Walk round in a loop.
            if (ref->Resolve(&target) == DXFILE_OK) target->Release();
            ref->Release();
        }
        child->Release();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Made on the first input and kept for the process, so the standard templates are parsed once.
    // Templates from the input go to a fresh object below instead, or one input would change how
    // the next is read.
    static IDirectXFile* xf = [] {
        IDirectXFile* f = nullptr;
        DirectXFileCreate(&f);
        f->RegisterTemplates(const_cast<char*>(kStandardTemplates), kStandardTemplatesSize);
        return f;
    }();
    // The first 16 bytes leave out the NUL that ends the array, so the input follows the header
    // directly.
    std::vector<uint8_t> file(kHeader, kHeader + 16);
    file.insert(file.end(), data, data + size);
    DXFILELOADMEMORY mem{file.data(), static_cast<DWORD>(file.size())};
    IDirectXFileEnumObject* en = nullptr;
    if (xf->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en) != DXFILE_OK) return 0;
    IDirectXFileData* d = nullptr;
    while (en->GetNextDataObject(&d) == DXFILE_OK) {
        Walk(d, 0);
        d->Release();
    }
    if (en->GetDataObjectByName("_1", &d) == DXFILE_OK) d->Release();
    en->Release();
    // Template declarations are parsed by the same code: feed them too.
    IDirectXFile* fresh = nullptr;
    DirectXFileCreate(&fresh);
    fresh->RegisterTemplates(file.data(), static_cast<DWORD>(file.size()));
    fresh->Release();
    return 0;
}
