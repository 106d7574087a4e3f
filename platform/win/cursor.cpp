// Cursors and the pointer: ShowCursor's count, the system and resource
// cursors (what the display device draws, through DescribeCursor), the
// pointer's position, and the key states read from the input queue.
#include <map>
#include <string>
#include <utility>

#include "platform/core/input.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

namespace kl::win {

namespace {

// Keeps the cursor state and answers pointer and key queries. An HCURSOR is the address of a
// CursorObject held in one of the two maps of CursorState: LoadCursor makes system cursors on
// demand, but finds resource cursors only after RegisterCursorResource has entered them. SetCursor
// picks the current handle, and DescribeCursor turns a handle back into its data. Pointer position
// and key states are not stored here; each call asks kl::input.
struct CursorObject {
    CursorInfo info;
};

struct CursorState {
    int showCount = 0;
    HCURSOR cursor = nullptr;
    std::map<int, CursorObject*> systemCursors;  // never freed: handles stay valid
    std::map<std::string, CursorObject*> resourceCursors;
};

CursorState& S() {
    static CursorState* s = new CursorState;
    return *s;
}

}  // namespace

int CursorShowCount() { return S().showCount; }
HCURSOR CurrentCursor() { return S().cursor; }

// Compares the handle with the known objects before reading any, so a null or foreign handle gives
// false and leaves out untouched.
bool DescribeCursor(HCURSOR cursor, CursorInfo& out) {
    CursorState& s = S();
    for (auto& [id, c] : s.systemCursors)
        if (reinterpret_cast<HCURSOR>(c) == cursor) return out = c->info, true;
    for (auto& [name, c] : s.resourceCursors)
        if (reinterpret_cast<HCURSOR>(c) == cursor) return out = c->info, true;
    return false;
}

// Both maps stay as they are, so handles loaded earlier still work after a reset.
void ResetCursors() {
    CursorState& s = S();
    s.showCount = 0;
    s.cursor = nullptr;
}

}  // namespace kl::win

using namespace kl::win;

// Returns the new count, which may go negative: from 0, hiding gives -1.
int ShowCursor(BOOL show) { return show ? ++S().showCount : --S().showCount; }

HCURSOR LoadCursor(HINSTANCE instance, LPCSTR name) {
    CursorState& s = S();
    if (!instance) {
        if (!IS_INTRESOURCE(name)) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "LoadCursor: no system cursor %s", name), nullptr;
        int id = static_cast<int>(reinterpret_cast<uintptr_t>(name));
        // Accepts any id from 32512 (IDC_ARROW) to 32650, both included.
        if (id < 32512 || id > 32650) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "LoadCursor: no system cursor %d", id), nullptr;
        auto& c = s.systemCursors[id];
        // The object is made at the first request, so loading the same id again gives the same
        // handle.
        if (!c) {
            c = new CursorObject;
            c->info.systemId = id;
        }
        return reinterpret_cast<HCURSOR>(c);
    }
    // The instance only selects this branch; all modules share one map of resource cursors.
    auto it = s.resourceCursors.find(ResourceKey(name));
    if (it == s.resourceCursors.end()) return Fail(ERROR_RESOURCE_NAME_NOT_FOUND, "LoadCursor: no cursor resource"), nullptr;
    return reinterpret_cast<HCURSOR>(it->second);
}

HICON LoadIcon(HINSTANCE, LPCSTR) {
    // Icons are never drawn (there is no task bar); any non-null handle serves.
    static char icon;
    return reinterpret_cast<HICON>(&icon);
}

HCURSOR SetCursor(HCURSOR cursor) { return std::exchange(S().cursor, cursor); }
HCURSOR GetCursor() { return S().cursor; }
BOOL DestroyCursor(HCURSOR) { return TRUE; }  // cursors live as long as the process

BOOL GetCursorPos(LPPOINT pt) {
    if (!pt) return FALSE;
    int x, y;
    kl::input::PointerPos(x, y);
    *pt = POINT{x, y};
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    kl::input::SetPointerPos(x, y);
    return TRUE;
}

BOOL ClipCursor(const RECT*) { return TRUE; }  // the backend keeps the pointer on the screen

SHORT GetAsyncKeyState(int vk) {
    bool down;
    switch (vk) {
        // The key without a side counts as down when either side is, or when the input reports the
        // plain code itself.
        case VK_SHIFT: down = kl::input::KeyDownVk(VK_LSHIFT) || kl::input::KeyDownVk(VK_RSHIFT) || kl::input::KeyDownVk(VK_SHIFT); break;
        case VK_CONTROL: down = kl::input::KeyDownVk(VK_LCONTROL) || kl::input::KeyDownVk(VK_RCONTROL) || kl::input::KeyDownVk(VK_CONTROL); break;
        case VK_MENU: down = kl::input::KeyDownVk(VK_LMENU) || kl::input::KeyDownVk(VK_RMENU) || kl::input::KeyDownVk(VK_MENU); break;
        case VK_LBUTTON: down = kl::input::ButtonDown(kl::input::Button::Left); break;
        case VK_RBUTTON: down = kl::input::ButtonDown(kl::input::Button::Right); break;
        case VK_MBUTTON: down = kl::input::ButtonDown(kl::input::Button::Middle); break;
        default: down = kl::input::KeyDownVk(vk);
    }
    // Only the top bit is set, which makes the SHORT negative; the low bit, pressed since the last
    // call, stays 0.
    return static_cast<SHORT>(down ? 0x8000 : 0);
}

UINT MapVirtualKey(UINT code, UINT mapType) {
    switch (mapType) {
        // The mask drops the top bit that marks extended keys: 0xCD becomes 0x4D.
        case 0: return static_cast<UINT>(kl::input::VkToDik(static_cast<int>(code)) & 0x7F);  // VK to scan code
        case 1: return static_cast<UINT>(kl::input::DikToVk(static_cast<int>(code)));         // scan code to VK
        case 2: return static_cast<UINT>(kl::input::VkToChar(static_cast<int>(code), false));
        default: return 0;
    }
}

namespace kl {

void RegisterCursorResource(LPCSTR name, const void* bmpBytes, size_t size, int hotX, int hotY) {
    // Registering a name again refills the same object, so handles already loaded show the new
    // image.
    auto& c = win::S().resourceCursors[win::ResourceKey(name)];
    if (!c) c = new win::CursorObject;
    const auto* b = static_cast<const uint8_t*>(bmpBytes);
    c->info.systemId = 0;
    // The bytes are copied, and a null pointer gives an empty image whatever the size says.
    c->info.bmp.assign(b, b + (b ? size : 0));
    c->info.hotX = hotX;
    c->info.hotY = hotY;
}

}  // namespace kl
