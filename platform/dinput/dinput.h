// DirectInput: the keyboard and the mouse as devices whose whole state is
// read on demand, once per frame, from the platform's one input queue
// (platform/core/input.h). No buffered data, no force feedback, no other
// devices.
//
//     LPDIRECTINPUT di;        DirectInputCreate(hInst, DIRECTINPUT_VERSION, &di, nullptr);
//     LPDIRECTINPUTDEVICE kb;  di->CreateDevice(GUID_SysKeyboard, &kb, nullptr);
//     kb->SetDataFormat(&c_dfDIKeyboard);
//     kb->SetCooperativeLevel(hWnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
//     kb->Acquire();
//     BYTE keys[256];          kb->GetDeviceState(sizeof keys, keys);  // 0x80: held
//
// Contract:
//  - A device needs its data format before Acquire (DIERR_INVALIDPARAM
//    otherwise); the format must be the one of its kind (c_dfDIKeyboard for
//    the keyboard, c_dfDIMouse for the mouse) and GetDeviceState's size must
//    be the format's size. Data format and cooperative level cannot change
//    while acquired (DIERR_ACQUIRED).
//  - Keyboard state: 256 bytes by DIK code, 0x80 for a held key. Mouse
//    state: DIMOUSESTATE, the counts moved since the previous read (or since
//    Acquire), y growing downward, wheel always 0, button bytes 0x80 while
//    held (0 left, 1 right, 2 middle).
//  - Foreground devices (DISCL_FOREGROUND) can be acquired only while the
//    application has the foreground (DIERR_OTHERAPPHASPRIO otherwise) and are
//    unacquired when it loses it: the next GetDeviceState fails with
//    DIERR_INPUTLOST, later ones with DIERR_NOTACQUIRED until the caller
//    acquires the device again. A device acquired again starts from a clean
//    state: the input queue releases every key and button when the
//    foreground goes, and counts made meanwhile are dropped.
//  - A device holds its DirectInput object; releasing the object first is
//    safe.
#pragma once

#include "platform/win/com.h"
#include "platform/win/types.h"

#define DIRECTINPUT_VERSION 0x0700

// ---- result codes -----------------------------------------------------------

constexpr HRESULT DI_OK = S_OK;
constexpr HRESULT DI_NOEFFECT = S_FALSE;  // already acquired / not acquired
constexpr HRESULT DIERR_INVALIDPARAM = E_INVALIDARG;
constexpr HRESULT DIERR_NOINTERFACE = E_NOINTERFACE;
constexpr HRESULT DIERR_OUTOFMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DIERR_GENERIC = E_FAIL;
constexpr HRESULT DIERR_DEVICENOTREG = REGDB_E_CLASSNOTREG;
constexpr HRESULT DIERR_OTHERAPPHASPRIO = E_ACCESSDENIED;
constexpr HRESULT DIERR_NOTACQUIRED = KL_HR(0x8007000C);
constexpr HRESULT DIERR_INPUTLOST = KL_HR(0x8007001E);
constexpr HRESULT DIERR_NOTINITIALIZED = KL_HR(0x80070015);
constexpr HRESULT DIERR_ACQUIRED = KL_HR(0x800700AA);
constexpr HRESULT DIERR_OLDDIRECTINPUTVERSION = KL_HR(0x8007047E);
constexpr HRESULT DIERR_BETADIRECTINPUTVERSION = KL_HR(0x80070481);

// ---- cooperative levels -----------------------------------------------------

#define DISCL_EXCLUSIVE 0x00000001
#define DISCL_NONEXCLUSIVE 0x00000002
#define DISCL_FOREGROUND 0x00000004
#define DISCL_BACKGROUND 0x00000008

// ---- devices and formats ------------------------------------------------------

extern const GUID GUID_SysKeyboard;
extern const GUID GUID_SysMouse;

// A device data format. Only the two predefined ones are accepted; the
// object table of the real thing is not modelled, the size and kind are.
struct DIDATAFORMAT {
    DWORD dwSize;     // sizeof(DIDATAFORMAT)
    DWORD dwObjSize;  // the size of one object record (unused here)
    DWORD dwFlags;
    DWORD dwDataSize; // bytes GetDeviceState writes
    DWORD dwNumObjs;
    const void* rgodf;
};
using LPDIDATAFORMAT = DIDATAFORMAT*;
using LPCDIDATAFORMAT = const DIDATAFORMAT*;

extern const DIDATAFORMAT c_dfDIKeyboard;  // 256 bytes
extern const DIDATAFORMAT c_dfDIMouse;     // DIMOUSESTATE, 16 bytes

struct DIMOUSESTATE {
    LONG lX;
    LONG lY;
    LONG lZ;
    BYTE rgbButtons[4];
};
using LPDIMOUSESTATE = DIMOUSESTATE*;
static_assert(sizeof(DIMOUSESTATE) == 16, "the mouse record is 16 bytes");

// ---- key codes (scan codes; 0x80 bit: extended keys) -------------------------
// The keys the walkthrough reads; every other key has its code all the same
// (kl::input::VkToDik), only without a name here.

#define DIK_LCONTROL 0x1D
#define DIK_LSHIFT 0x2A
#define DIK_RSHIFT 0x36
#define DIK_RCONTROL 0x9D
#define DIK_UP 0xC8
#define DIK_LEFT 0xCB
#define DIK_RIGHT 0xCD
#define DIK_DOWN 0xD0

// ---- interfaces -------------------------------------------------------------

struct IDirectInputDevice : IUnknown {
    static constexpr GUID iid = {0x5944E680, 0xC92E, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    virtual HRESULT SetDataFormat(LPCDIDATAFORMAT format) = 0;
    virtual HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) = 0;
    // DI_OK, or DI_NOEFFECT when already acquired.
    virtual HRESULT Acquire() = 0;
    // DI_OK, or DI_NOEFFECT when not acquired.
    virtual HRESULT Unacquire() = 0;
    virtual HRESULT GetDeviceState(DWORD size, LPVOID data) = 0;
};
using LPDIRECTINPUTDEVICE = IDirectInputDevice*;

struct IDirectInput : IUnknown {
    static constexpr GUID iid = {0x89521360, 0xAA8A, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
    // GUID_SysKeyboard or GUID_SysMouse; DIERR_DEVICENOTREG for anything else.
    virtual HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE* device, LPUNKNOWN outer) = 0;
};
using LPDIRECTINPUT = IDirectInput*;

inline constexpr IID IID_IDirectInput = IDirectInput::iid;
inline constexpr IID IID_IDirectInputDevice = IDirectInputDevice::iid;

// Versions 0x0300 to 0x0700 are served; an older one fails with
// DIERR_OLDDIRECTINPUTVERSION, a newer one with DIERR_BETADIRECTINPUTVERSION.
// Aggregation is not supported (CLASS_E_NOAGGREGATION).
HRESULT DirectInputCreate(HINSTANCE instance, DWORD version, LPDIRECTINPUT* out, LPUNKNOWN outer);
