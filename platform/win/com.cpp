// COM start-up per thread and creation by class identifier over the classes
// that the platform's modules register.
#include "platform/win/com.h"

#include <mutex>
#include <vector>

namespace {

struct ClassEntry {
    CLSID clsid;
    kl::ComFactory factory;
};

std::mutex g_classMutex;
std::vector<ClassEntry>& Classes() {
    static auto* v = new std::vector<ClassEntry>;
    return *v;
}

thread_local int t_comInits = 0;

}  // namespace

namespace kl {
void RegisterComClass(REFCLSID clsid, ComFactory factory) {
    std::lock_guard lock(g_classMutex);
    for (auto& e : Classes()) {
        if (e.clsid == clsid) {
            e.factory = factory;
            return;
        }
    }
    Classes().push_back({clsid, factory});
}
}  // namespace kl

HRESULT CoInitialize(void* reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(void*, DWORD) {
    // A second initialisation on the same thread succeeds with S_FALSE, and
    // needs its own CoUninitialize.
    return t_comInits++ == 0 ? S_OK : S_FALSE;
}

void CoUninitialize() {
    if (t_comInits > 0) --t_comInits;
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD, REFIID riid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (t_comInits == 0) return CO_E_NOTINITIALIZED;
    kl::ComFactory factory = nullptr;
    {
        std::lock_guard lock(g_classMutex);
        for (auto& e : Classes())
            if (e.clsid == clsid) factory = e.factory;
    }
    if (!factory) return REGDB_E_CLASSNOTREG;
    return factory(riid, out);
}
