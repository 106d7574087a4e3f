// Embedded controls (control_host_shared.h): the registry of control classes by
// class id, the site window that carries a control and hands it its
// messages, and CWnd's CreateControl and dispatch calls.
#include "platform/mfc/control_host_shared.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>

#include "platform/mfc/mfc_internal.h"
#include "platform/core/runtime.h"

namespace kl::mfc {
namespace {

// Keeps two tables, factories by class id and live controls by site window. CreateControl makes a
// window of the site class, StartControl runs the factory on it and stores the object, and
// SiteProc offers that object the window's messages until WM_NCDESTROY removes it. InvokeHelper
// turns its variable arguments into DispValues and, like GetProperty, calls Invoke, which finds
// the control, runs the call and converts the answer. Failures are reported through kl::SetError.
struct ClassEntry {
    CLSID clsid;
    ControlFactory factory;
};

std::vector<ClassEntry>& Classes() {
    // Made on first use and not freed, so the table is there for a static initialiser that
    // registers a class, whatever the order of initialisation, and is still there during static
    // destruction.
    static auto* v = new std::vector<ClassEntry>;
    return *v;
}

std::map<HWND, std::unique_ptr<HostedControl>>& Controls() {
    static auto* m = new std::map<HWND, std::unique_ptr<HostedControl>>;
    return *m;
}

const char kSiteClass[] = "KlControlSite";

LRESULT SiteProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    HostedControl* control = ControlOf(hwnd);
    const bool handled = control && control->OnMessage(message, wParam, lParam, result);
    // The control goes with its window, after WM_DESTROY has reached it.
    if (message == WM_NCDESTROY) Controls().erase(hwnd);
    return handled ? result : DefWindowProc(hwnd, message, wParam, lParam);
}

ControlFactory FindFactory(REFCLSID clsid) {
    for (const auto& e : Classes())
        if (e.clsid == clsid) return e.factory;
    return nullptr;
}

// Numbers convert among themselves; text converts to nothing else.
bool Convert(const DispValue& v, VARTYPE want, void* out) {
    // Numbers pass through double: 2.9 asked for as VT_I4 gives 2, and a true flag gives 1.
    double n = v.type == VT_R8 ? v.number : v.type == VT_I4 ? double(v.integer) : v.type == VT_BOOL ? (v.flag ? 1 : 0) : 0;
    // A control that left its result empty fits only a caller that asked for VT_EMPTY.
    if (v.type == VT_BSTR || (v.type == VT_EMPTY && want != VT_EMPTY)) return false;
    switch (want) {
        case VT_EMPTY: return true;
        case VT_R8: *static_cast<double*>(out) = n; return true;
        case VT_I4: *static_cast<LONG*>(out) = static_cast<LONG>(n); return true;
        case VT_BOOL: *static_cast<BOOL*>(out) = n != 0; return true;
        default: return false;
    }
}

void Zero(VARTYPE type, void* out) {
    if (!out) return;
    if (type == VT_R8) *static_cast<double*>(out) = 0;
    if (type == VT_I4) *static_cast<LONG*>(out) = 0;
    if (type == VT_BOOL) *static_cast<BOOL*>(out) = FALSE;
}

// Reads one argument of the given type from the variable list.
bool TakeArg(BYTE type, va_list* args, DispValue& out) {
    out.type = type;
    switch (type) {
        case VT_BSTR: {
            const char* s = va_arg(*args, const char*);
            out.text = s ? s : "";
            return true;
        }
        case VT_R8: out.number = va_arg(*args, double); return true;
        case VT_BOOL: out.flag = va_arg(*args, BOOL) != 0; return true;
        case VT_I4: out.integer = va_arg(*args, LONG); return true;
        default: return false;
    }
}

}  // namespace

bool ReadArgs(DISPID dispid, const BYTE* paramInfo, va_list args, std::vector<DispValue>& values) {
    va_list ap;
    // The copy is a real local va_list whose address TakeArg can advance. Where va_list is an
    // array type, the parameter args is only a pointer and &args would have the wrong type.
    va_copy(ap, args);
    bool ok = true;
    // paramInfo is a list of type bytes ended by 0; null means no arguments. An unknown type stops
    // the reading, because its size is unknown and the arguments after it could not be found.
    for (const BYTE* p = paramInfo; p && *p && ok; ++p) {
        DispValue v;
        ok = TakeArg(*p, &ap, v);
        if (ok) values.push_back(std::move(v));
        else kl::SetError("InvokeHelper: dispid %d: argument type %d is not one the host passes", int(dispid), int(*p));
    }
    va_end(ap);
    return ok;
}

void Invoke(HWND hwnd, DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const std::vector<DispValue>& values) {
    // Cleared first, so the early returns below leave a numeric result at 0 and not at whatever
    // the caller's variable held.
    Zero(vtRet, pvRet);
    HostedControl* control = ControlOf(hwnd);
    if (!control) {
        kl::SetError("InvokeHelper: dispid %d: the window holds no embedded control", int(dispid));
        return;
    }
    if (vtRet == VT_BSTR) {
        kl::SetError("InvokeHelper: dispid %d: text results are not passed back", int(dispid));
        return;
    }
    DispValue result;
    const HRESULT hr = control->Invoke(dispid, flags, values, result);
    if (FAILED(hr)) {
        kl::SetError("InvokeHelper: dispid %d: the control answered 0x%08X", int(dispid), unsigned(hr));
        return;
    }
    // A null pvRet discards the result without converting it, so a method called for its effect
    // may answer anything.
    if (pvRet && !Convert(result, vtRet, pvRet)) {
        Zero(vtRet, pvRet);
        kl::SetError("InvokeHelper: dispid %d: result of type %d does not convert to type %d", int(dispid),
                     int(result.type), int(vtRet));
    }
}

std::string ClsidText(REFCLSID c) {
    char t[40];
    // The text is 38 characters, which with the ending NUL takes 39 of the 40 bytes.
    std::snprintf(t, sizeof t, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", c.Data1, c.Data2, c.Data3,
                  c.Data4[0], c.Data4[1], c.Data4[2], c.Data4[3], c.Data4[4], c.Data4[5], c.Data4[6], c.Data4[7]);
    return t;
}

void RegisterControlClass(REFCLSID clsid, ControlFactory factory) {
    // Dropping the earlier entry first keeps one entry per class id, which is why the removal can
    // stop at its first match.
    UnregisterControlClass(clsid);
    Classes().push_back(ClassEntry{clsid, std::move(factory)});
}

void UnregisterControlClass(REFCLSID clsid) {
    auto& v = Classes();
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it->clsid == clsid) {
            v.erase(it);
            return;
        }
}

HostedControl* ControlOf(HWND window) {
    auto& m = Controls();
    auto it = m.find(window);
    if (it == m.end()) return nullptr;
    if (!IsWindow(window)) {  // a desktop reset drops windows without messages
        m.erase(it);
        return nullptr;
    }
    return it->second.get();
}

bool ParseClsid(const char* text, CLSID& out) {
    // 32 digits, 4 dashes and 2 braces make 38 characters; the fixed length also bounds the
    // indexes used below.
    if (!text || std::strlen(text) != 38 || text[0] != '{' || text[37] != '}') return false;
    static const int kDashes[] = {9, 14, 19, 24};
    uint8_t bytes[16];
    int n = 0;
    for (int i = 1; i < 37; ++i) {
        if (i == kDashes[0] || i == kDashes[1] || i == kDashes[2] || i == kDashes[3]) {
            if (text[i] != '-') return false;
            continue;
        }
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) || !std::isxdigit(static_cast<unsigned char>(text[i + 1])))
            return false;
        char pair[3] = {text[i], text[i + 1], 0};
        bytes[n++] = static_cast<uint8_t>(std::strtoul(pair, nullptr, 16));
        // Steps over the second digit of the pair. The groups between the dashes have even
        // lengths, so pairs do not straddle a dash and exactly 16 bytes are filled.
        ++i;
    }
    // The text gives the highest byte first, so "12345678" becomes 0x12345678 whatever the
    // machine's byte order; Data4 is plain bytes and is copied as it stands.
    out.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
    out.Data2 = uint16_t(bytes[4] << 8 | bytes[5]);
    out.Data3 = uint16_t(bytes[6] << 8 | bytes[7]);
    std::memcpy(out.Data4, bytes + 8, 8);
    return true;
}

const char* SiteClassName() {
    WNDCLASS wc{};
    if (!GetClassInfo(nullptr, kSiteClass, &wc)) {
        wc.lpfnWndProc = SiteProc;
        wc.lpszClassName = kSiteClass;
        RegisterClass(&wc);
    }
    return kSiteClass;
}

bool StartControl(HWND site, REFCLSID clsid) {
    ControlFactory factory = FindFactory(clsid);
    // The object enters the table after the factory returns, so messages that reach the window
    // during the factory call find no control and get the default processing.
    std::unique_ptr<HostedControl> control = factory ? factory(site) : nullptr;
    if (!control) {
        kl::SetError(factory ? "control %s did not start" : "control class %s is not registered", ClsidText(clsid).c_str());
        return false;
    }
    Controls()[site] = std::move(control);
    return true;
}

bool IsControlClassRegistered(REFCLSID clsid) { return FindFactory(clsid) != nullptr; }

}  // namespace kl::mfc

BOOL CWnd::CreateControl(REFCLSID clsid, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // Asked before a window is made, so an unknown class leaves nothing to undo.
    if (!kl::mfc::IsControlClassRegistered(clsid)) {
        kl::SetError("CreateControl: class %s is not registered", kl::mfc::ClsidText(clsid).c_str());
        return FALSE;
    }
    if (!CreateEx(0, kl::mfc::SiteClassName(), windowName, style | WS_CHILD, rect, parent, id)) return FALSE;
    if (kl::mfc::StartControl(m_hWnd, clsid)) return TRUE;
    // Copied before DestroyWindow, since handlers that run while the window goes may set an error
    // of their own.
    std::string reason = kl::GetError();
    DestroyWindow();
    kl::SetError("CreateControl: %s", reason.c_str());
    return FALSE;
}

void CWnd::InvokeHelper(DISPID dispid, WORD flags, VARTYPE vtRet, void* pvRet, const BYTE* paramInfo, ...) {
    std::vector<kl::mfc::DispValue> values;
    va_list args;
    va_start(args, paramInfo);
    const bool ok = kl::mfc::ReadArgs(dispid, paramInfo, args, values);
    va_end(args);
    if (ok) kl::mfc::Invoke(m_hWnd, dispid, flags, vtRet, pvRet, values);
}

void CWnd::GetProperty(DISPID dispid, VARTYPE vtProp, void* value) const {
    kl::mfc::Invoke(m_hWnd, dispid, DISPATCH_PROPERTYGET, vtProp, value, {});
}
