// Libraries loaded by name: the platform builds in the few system libraries
// the programs load at run time and answers GetProcAddress from their
// export tables. Only the DirectX setup library is known; its ordinal 11
// reports the installed DirectX version (the platform stands in for
// DirectX 7).
#include <cctype>
#include <string>

#include "platform/win/kernel_internal.h"
#include "platform/win/win.h"

namespace kl::win {
namespace {

DWORD g_directXVersion = 0x00040007, g_directXRevision = 0x00000700;

// Ordinal 11 of DSETUP.dll: version (major in the high word, minor in the
// low word) and revision.
INT WINAPI DirectXSetupGetVersion(DWORD* version, DWORD* revision) {
    if (version) *version = g_directXVersion;
    if (revision) *revision = g_directXRevision;
    return 1;
}

struct Export {
    WORD ordinal;
    const char* name;
    FARPROC proc;
};
struct Library {
    const char* file;
    Export exports[1];
};
const Library kLibraries[] = {
    {"dsetup.dll", {{11, "DirectXSetupGetVersion", reinterpret_cast<FARPROC>(&DirectXSetupGetVersion)}}},
};

// The file part of a name, lower case, ".dll" added when there is no
// extension.
std::string LibraryKey(const char* name) {
    std::string s = name;
    const size_t slash = s.find_last_of("\\/");
    if (slash != std::string::npos) s.erase(0, slash + 1);
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (s.find('.') == std::string::npos) s += ".dll";
    return s;
}

}  // namespace

void SetDirectXVersionForTest(DWORD version, DWORD revision) {
    g_directXVersion = version;
    g_directXRevision = revision;
}

}  // namespace kl::win

HMODULE LoadLibrary(LPCSTR name) {
    if (!name) return kl::win::Fail(ERROR_INVALID_PARAMETER, "LoadLibrary: no name"), nullptr;
    const std::string key = kl::win::LibraryKey(name);
    for (const auto& lib : kl::win::kLibraries)
        if (key == lib.file) return reinterpret_cast<HMODULE>(const_cast<kl::win::Library*>(&lib));
    kl::win::Fail(ERROR_MOD_NOT_FOUND, "LoadLibrary %s: no such library", name);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR proc) {
    for (const auto& lib : kl::win::kLibraries) {
        if (reinterpret_cast<HMODULE>(const_cast<kl::win::Library*>(&lib)) != module) continue;
        for (const auto& e : lib.exports)
            if (IS_INTRESOURCE(proc) ? e.ordinal == reinterpret_cast<ULONG_PTR>(proc)
                                     : proc && std::string(proc) == e.name)
                return e.proc;
        kl::win::Fail(ERROR_PROC_NOT_FOUND, "GetProcAddress: %s has no such export", lib.file);
        return nullptr;
    }
    kl::win::Fail(ERROR_INVALID_HANDLE, "GetProcAddress: not a loaded library");
    return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
    for (const auto& lib : kl::win::kLibraries)
        if (reinterpret_cast<HMODULE>(const_cast<kl::win::Library*>(&lib)) == module) return TRUE;
    return FALSE;
}
