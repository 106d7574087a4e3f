// The DirectInput keyboard and mouse of the navigation (see InputDevices.h).
#include "InputDevices.h"

#include <cstring>

#include "ErrorLog.h"

BYTE g_keyState[256];
DIMOUSESTATE g_mouseState;

static LPDIRECTINPUT g_pDI = nullptr;
static LPDIRECTINPUTDEVICE g_pKeyboard = nullptr;
static LPDIRECTINPUTDEVICE g_pMouse = nullptr;
// A device whose read found it unacquired (the window lost the foreground)
// is acquired again at the next poll, and reads as idle until that works.
static bool g_bKeyboardLost = false;
static bool g_bMouseLost = false;

// After a failed step of the set-up nothing is kept.
static bool AbandonInput() {
    ReleaseInput();
    return false;
}

bool InitInput(HINSTANCE hInstance, HWND hWnd) {
    HRESULT hr = DirectInputCreate(hInstance, DIRECTINPUT_VERSION, &g_pDI, nullptr);
    if (REPORT_FAILED(hr)) return AbandonInput();

    hr = g_pDI->CreateDevice(GUID_SysKeyboard, &g_pKeyboard, nullptr);
    if (REPORT_FAILED(hr)) return AbandonInput();
    hr = g_pKeyboard->SetDataFormat(&c_dfDIKeyboard);
    if (REPORT_FAILED(hr)) return AbandonInput();
    hr = g_pKeyboard->SetCooperativeLevel(hWnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    if (REPORT_FAILED(hr)) return AbandonInput();
    g_pKeyboard->Acquire();

    hr = g_pDI->CreateDevice(GUID_SysMouse, &g_pMouse, nullptr);
    if (REPORT_FAILED(hr)) return AbandonInput();
    hr = g_pMouse->SetDataFormat(&c_dfDIMouse);
    if (REPORT_FAILED(hr)) return AbandonInput();
    hr = g_pMouse->SetCooperativeLevel(hWnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    if (REPORT_FAILED(hr)) return AbandonInput();
    g_pMouse->Acquire();

    g_bKeyboardLost = g_bMouseLost = false;
    std::memset(g_keyState, 0, sizeof g_keyState);
    std::memset(&g_mouseState, 0, sizeof g_mouseState);
    return true;
}

bool ReleaseInput() {
    if (g_pKeyboard) {
        g_pKeyboard->Unacquire();
        g_pKeyboard->Release();
        g_pKeyboard = nullptr;
    }
    if (g_pMouse) {
        g_pMouse->Unacquire();
        g_pMouse->Release();
        g_pMouse = nullptr;
    }
    if (g_pDI) {
        g_pDI->Release();
        g_pDI = nullptr;
    }
    return true;
}

// One device's read. A device that lost the foreground is tried again
// first; while that fails it reads as idle without a report (it is not a
// failed read: none is made). A lost device's state is cleared at once, so
// a key held when the foreground went does not stay held.
static bool ReadDevice(LPDIRECTINPUTDEVICE device, bool& lost, DWORD size, void* state) {
    if (lost) {
        if (FAILED(device->Acquire())) {
            std::memset(state, 0, size);
            return false;
        }
        lost = false;
    }
    HRESULT hr = device->GetDeviceState(size, state);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        if (hr == DIERR_INPUTLOST || hr == DIERR_NOTACQUIRED) {
            lost = true;
            std::memset(state, 0, size);
        }
        return false;
    }
    return true;
}

bool PollInput() {
    if (!g_pMouse || !g_pKeyboard) return false;
    if (!ReadDevice(g_pMouse, g_bMouseLost, sizeof g_mouseState, &g_mouseState)) {
        // The keyboard is not read this time; when the mouse is gone with the
        // foreground, the keyboard is too, and its state must not linger.
        if (g_bMouseLost) std::memset(g_keyState, 0, sizeof g_keyState);
        return false;
    }
    return ReadDevice(g_pKeyboard, g_bKeyboardLost, sizeof g_keyState, g_keyState);
}

void PumpMessages() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}
