// Basic types of the platform surface: the integer widths, handles, result
// codes and geometry records that every module and both programs share.
//
// Widths follow the 32-bit platform the programs were written for: LONG and
// DWORD are 32 bits on every host, pointers and the message parameters are
// pointer-sized. Handles are distinct opaque pointer types so that passing a
// window where a device context is expected fails to compile.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = uint8_t;
using WORD = uint16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using INT = int;
using LONG = int32_t;
using ULONG = uint32_t;
using SHORT = int16_t;
using USHORT = uint16_t;
using BOOL = int;
using BOOLEAN = uint8_t;
using CHAR = char;
using UCHAR = unsigned char;
using FLOAT = float;
using LONGLONG = int64_t;
using ULONGLONG = uint64_t;
using DWORD_PTR = uintptr_t;
using UINT_PTR = uintptr_t;
using LONG_PTR = intptr_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using HRESULT = int32_t;
using COLORREF = DWORD;
using ATOM = WORD;
using TCHAR = char;
using LPSTR = char*;
using LPCSTR = const char*;
using LPTSTR = char*;
using LPCTSTR = const char*;
using LPVOID = void*;
using LPCVOID = const void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

#ifndef TRUE
#define TRUE 1
#define FALSE 0
#endif
#ifndef CONST
#define CONST const
#endif
#define WINAPI
#define CALLBACK
#define APIENTRY
#define STDMETHODCALLTYPE
#define MAX_PATH 260

// Opaque handles: each is a pointer to its own incomplete struct.
#define KL_DECLARE_HANDLE(name) struct name##__; using name = name##__*
KL_DECLARE_HANDLE(HWND);
KL_DECLARE_HANDLE(HINSTANCE);
KL_DECLARE_HANDLE(HDC);
KL_DECLARE_HANDLE(HCURSOR);
KL_DECLARE_HANDLE(HICON);
KL_DECLARE_HANDLE(HMENU);
KL_DECLARE_HANDLE(HFONT);
KL_DECLARE_HANDLE(HBITMAP);
KL_DECLARE_HANDLE(HBRUSH);
KL_DECLARE_HANDLE(HPEN);
KL_DECLARE_HANDLE(HRGN);
KL_DECLARE_HANDLE(HPALETTE);
KL_DECLARE_HANDLE(HGDIOBJ_);
KL_DECLARE_HANDLE(HRSRC);
KL_DECLARE_HANDLE(HGLOBAL_);
using HMODULE = HINSTANCE;
using HGDIOBJ = void*;
using HANDLE = void*;
using HGLOBAL = void*;
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))

struct POINT { LONG x, y; };
struct SIZE { LONG cx, cy; };
struct RECT { LONG left, top, right, bottom; };
using LPPOINT = POINT*;
using LPSIZE = SIZE*;
using LPRECT = RECT*;
using LPCRECT = const RECT*;

// Result codes. A failure has the top bit set.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define MAKE_HRESULT(sev, fac, code) \
    static_cast<HRESULT>((static_cast<uint32_t>(sev) << 31) | (static_cast<uint32_t>(fac) << 16) | static_cast<uint32_t>(code))
#define KL_HR(v) static_cast<HRESULT>(static_cast<uint32_t>(v))

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = KL_HR(0x80004001);
constexpr HRESULT E_NOINTERFACE = KL_HR(0x80004002);
constexpr HRESULT E_POINTER = KL_HR(0x80004003);
constexpr HRESULT E_ABORT = KL_HR(0x80004004);
constexpr HRESULT E_FAIL = KL_HR(0x80004005);
constexpr HRESULT E_UNEXPECTED = KL_HR(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = KL_HR(0x80070005);
constexpr HRESULT E_HANDLE = KL_HR(0x80070006);
constexpr HRESULT E_OUTOFMEMORY = KL_HR(0x8007000E);
constexpr HRESULT E_INVALIDARG = KL_HR(0x80070057);
constexpr HRESULT CO_E_NOTINITIALIZED = KL_HR(0x800401F0);
constexpr HRESULT CLASS_E_NOAGGREGATION = KL_HR(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = KL_HR(0x80040154);

#define RGB(r, g, b) \
    (static_cast<COLORREF>((static_cast<BYTE>(r)) | (static_cast<DWORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#define GetRValue(c) (static_cast<BYTE>((c) & 0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF))
#define MAKELONG(a, b) (static_cast<LONG>((static_cast<WORD>(a)) | (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
#define MAKELPARAM(l, h) (static_cast<LPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define MAKEWPARAM(l, h) (static_cast<WPARAM>(static_cast<DWORD>(MAKELONG(l, h))))
#define GET_X_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(LOWORD(lp))))
#define GET_Y_LPARAM(lp) (static_cast<int>(static_cast<SHORT>(HIWORD(lp))))
