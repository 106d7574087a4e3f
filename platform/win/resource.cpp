// Compiled-in resources: strings (LoadString), resources by type and name
// (FindResource, LoadResource, LockResource, SizeofResource), registered
// by the programs' resource tables at start.
#include <cctype>
#include <map>
#include <string>
#include <vector>

#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

namespace kl::win {

namespace {

// Keeps strings by number and byte resources by a type-and-name key, both in the one state that
// S() hands out. Registration fills the maps; FindResource then builds the same key and returns
// the entry's address as the handle. LoadResource passes that handle on unchanged, and
// LockResource and SizeofResource cast it back to read the bytes. Registration has to come before
// the lookup.
struct Resource {
    std::vector<uint8_t> bytes;
};

struct ResourceState {
    std::map<UINT, std::string> strings;
    std::map<std::string, Resource*> resources;  // type + "/" + name; never freed: handles stay valid
};

ResourceState& S() {
    // Made on first use, so static initialisers in other sources can register before this one's
    // own statics are set up.
    static ResourceState* s = new ResourceState;
    return *s;
}

}  // namespace

std::string ResourceKey(LPCSTR name) {
    std::string s;
    // An integer has to be told apart first, since it is no readable address. Type 2 with name
    // "up" ends up as "#2/UP"; the text "#2" gives the same key as the integer 2.
    if (IS_INTRESOURCE(name)) return s.append("#").append(std::to_string(reinterpret_cast<uintptr_t>(name)));
    s = name;
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace kl::win

using namespace kl::win;

namespace kl {

void RegisterStringResource(UINT id, const char* text) { win::S().strings[id] = text ? text : ""; }

void RegisterResource(LPCSTR type, LPCSTR name, const void* bytes, size_t size) {
    auto& slot = win::S().resources[win::ResourceKey(type) + "/" + win::ResourceKey(name)];
    if (!slot) slot = new win::Resource;  // handles to it stay valid
    const auto* b = static_cast<const uint8_t*>(bytes);
    // Registering again replaces the bytes inside the same entry, so an address from LockResource
    // holds only until then. Null bytes store an empty resource, whatever the size.
    slot->bytes.assign(b, b + (b ? size : 0));
}

}  // namespace kl

int LoadString(HINSTANCE, UINT id, LPSTR buffer, int size) {
    auto& strings = S().strings;
    auto it = strings.find(id);
    if (it == strings.end() || !buffer || size <= 0) {
        // A caller that ignores the result still finds an empty string.
        if (buffer && size > 0) buffer[0] = 0;
        return Fail(ERROR_RESOURCE_NAME_NOT_FOUND), 0;
    }
    return static_cast<int>(CopyOut(it->second, buffer, static_cast<size_t>(size)));
}

HRSRC FindResource(HMODULE, LPCSTR name, LPCSTR type) {
    auto& r = S().resources;
    auto it = r.find(ResourceKey(type) + "/" + ResourceKey(name));
    if (it == r.end()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "FindResource: none registered"), nullptr;
    return reinterpret_cast<HRSRC>(it->second);
}

HGLOBAL LoadResource(HMODULE, HRSRC resource) { return reinterpret_cast<HGLOBAL>(resource); }

LPVOID LockResource(HGLOBAL resource) {
    if (!resource) return nullptr;
    return reinterpret_cast<Resource*>(resource)->bytes.data();
}

DWORD SizeofResource(HMODULE, HRSRC resource) {
    if (!resource) return 0;
    return static_cast<DWORD>(reinterpret_cast<Resource*>(resource)->bytes.size());
}
