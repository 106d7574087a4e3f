// The component object model the platform's services are offered through:
// GUIDs, IUnknown, and the helpers the platform's own objects are built with.
//
// Contract: every object handed out starts with one reference, owned by the
// caller. AddRef and Release are thread-safe; the object is destroyed by the
// Release that drops the count to zero, and any pointer to it is then dead.
// QueryInterface adds a reference on success and writes null on failure.
//
// Inside the platform, objects derive from kl::ComObject<Impl, Interfaces...>
// and are held with kl::ComPtr<T>; the programs see only the interfaces.
#pragma once

#include <atomic>
#include <cstring>
#include <tuple>
#include <utility>

#include "platform/win/types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;
using LPGUID = GUID*;
using LPCGUID = const GUID*;

inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)

constexpr GUID GUID_NULL = {0, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

struct IUnknown {
    static constexpr GUID iid = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
    virtual HRESULT QueryInterface(REFIID riid, void** out) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    virtual ~IUnknown() = default;
};
using LPUNKNOWN = IUnknown*;
inline constexpr IID IID_IUnknown = IUnknown::iid;

// COM start and stop per thread, and object creation by class identifier.
// The platform's modules register their classes (the music performance and
// loader, the session service and its lobby) at start-up.
#define COINIT_MULTITHREADED 0x0
#define COINIT_APARTMENTTHREADED 0x2
#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC 0x3
#define CLSCTX_ALL 0x17
HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID riid, void** out);

namespace kl {

// A class factory entry: creates a new object and returns it through riid.
using ComFactory = HRESULT (*)(REFIID riid, void** out);
void RegisterComClass(REFCLSID clsid, ComFactory factory);

// Reference-counting base for the platform's objects. Interfaces... are the
// interfaces the object answers QueryInterface for (each names its own
// static iid); IUnknown is answered through the first one.
template <class Impl, class... Interfaces>
class ComObject : public Interfaces... {
public:
    HRESULT QueryInterface(REFIID riid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (riid == IUnknown::iid) {
            *out = static_cast<First*>(this);
        } else {
            (void)((riid == Interfaces::iid ? (*out = static_cast<Interfaces*>(this), true) : false) || ...);
            if (!*out) {
                *out = static_cast<Impl*>(this)->ExtraInterface(riid);
                // A companion object made for the caller (DirectDraw's
                // Direct3D, say) comes with its own reference; only an
                // interface of this object needs one added here.
                if (*out && !IsPartOfThis(*out)) return S_OK;
            }
        }
        if (!*out) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
    ULONG Release() override {
        ULONG left = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete static_cast<Impl*>(this);
        return left;
    }
    ULONG RefCount() const { return refs_.load(std::memory_order_relaxed); }

    // Objects answering further interfaces hide this with their own: an
    // interface of this object (an older version of the same interface,
    // say), or a companion object that already holds a reference for the
    // caller.
    void* ExtraInterface(REFIID) { return nullptr; }

protected:
    ComObject() = default;
    ~ComObject() override = default;

private:
    using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;
    // Interface pointers of this object lie inside its own storage.
    bool IsPartOfThis(const void* p) const {
        const char* self = reinterpret_cast<const char*>(static_cast<const Impl*>(this));
        const char* q = static_cast<const char*>(p);
        return q >= self && q < self + sizeof(Impl);
    }
    std::atomic<ULONG> refs_{1};
};

// Owning pointer for COM objects inside the platform.
template <class T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already owns.
    static ComPtr Adopt(T* p) { ComPtr r; r.p_ = p; return r; }
    // Shares an object: adds a reference.
    static ComPtr Share(T* p) { if (p) p->AddRef(); return Adopt(p); }
    ComPtr(const ComPtr& o) : p_(o.p_) { if (p_) p_->AddRef(); }
    ComPtr(ComPtr&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    ComPtr& operator=(ComPtr o) noexcept { std::swap(p_, o.p_); return *this; }
    ~ComPtr() { if (p_) p_->Release(); }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    // Hands the reference to the caller (an out-pointer, usually).
    T* Detach() { return std::exchange(p_, nullptr); }
    void Reset() { if (p_) std::exchange(p_, nullptr)->Release(); }
    // Out-parameter form for creation calls: releases what is held first.
    T** Put() { Reset(); return &p_; }

private:
    T* p_ = nullptr;
};

}  // namespace kl
