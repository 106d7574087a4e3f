// The DirectInput stand-in: devices that read the state the input queue
// leaves behind (platform/core/input.h) instead of a hardware device.
// See dinput.h for the contract.
#include "platform/dinput/dinput.h"

#include <cstring>

#include "platform/core/input.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"

// Offers a keyboard and a mouse whose state is polled from kl::input at the moment of the call.
// DirectInputCreate() makes the object that creates devices; a device then needs SetDataFormat()
// and Acquire() before GetDeviceState() delivers anything. A foreground device drops its
// acquisition when the program has lost the foreground, and the caller has to acquire it again.
// Format and cooperative level can be changed only while the device is not acquired.
const GUID GUID_SysKeyboard = {0x6F1D2B61, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
const GUID GUID_SysMouse = {0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The object tables are not modelled (see dinput.h); sizes and counts are
// those of the real formats. Flag 2: relative axes.
const DIDATAFORMAT c_dfDIKeyboard = {sizeof(DIDATAFORMAT), 16, 2, 256, 256, nullptr};
// Its dwDataSize is what SetDataFormat() compares with, and so decides the buffer size
// GetDeviceState() accepts for a mouse.
const DIDATAFORMAT c_dfDIMouse = {sizeof(DIDATAFORMAT), 16, 2, sizeof(DIMOUSESTATE), 7, nullptr};

namespace {

enum class Kind { Keyboard, Mouse };

class Device final : public kl::ComObject<Device, IDirectInputDevice> {
public:
    // The device holds on to the object that created it, so a program may release its IDirectInput
    // first.
    Device(Kind kind, IDirectInput* owner) : kind_(kind), owner_(kl::ComPtr<IDirectInput>::Share(owner)) {}

    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
        if (acquired_) return DIERR_ACQUIRED;
        const DIDATAFORMAT& expected = kind_ == Kind::Keyboard ? c_dfDIKeyboard : c_dfDIMouse;
        // Only the two sizes are compared. A caller's own table with the same sizes is accepted,
        // and the data is still delivered in the standard layout.
        if (!format || format->dwSize != sizeof(DIDATAFORMAT) || format->dwDataSize != expected.dwDataSize) {
            kl::SetError("dinput: SetDataFormat: %s format expected (%u bytes), found %u bytes",
                         kind_ == Kind::Keyboard ? "keyboard" : "mouse", unsigned(expected.dwDataSize),
                         format ? unsigned(format->dwDataSize) : 0u);
            return DIERR_INVALIDPARAM;
        }
        // A value other than zero also marks the format as set, which Acquire() requires.
        dataSize_ = format->dwDataSize;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND hwnd, DWORD flags) override {
        if (acquired_) return DIERR_ACQUIRED;
        bool exclusive = flags & DISCL_EXCLUSIVE, shared = flags & DISCL_NONEXCLUSIVE;
        bool foreground = flags & DISCL_FOREGROUND, background = flags & DISCL_BACKGROUND;
        // Equality means that both flags of a pair were given or neither was. Bits outside the two
        // pairs are refused as well.
        if (exclusive == shared || foreground == background ||
            (flags & ~DWORD(DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND | DISCL_BACKGROUND))) {
            kl::SetError("dinput: SetCooperativeLevel: flags 0x%x need one of each pair", unsigned(flags));
            return DIERR_INVALIDPARAM;
        }
        // An exclusive keyboard in the background would take the keys from
        // every other program; the real service refuses it too.
        if (kind_ == Kind::Keyboard && exclusive && background) return DIERR_INVALIDPARAM;
        if (!hwnd || !IsWindow(hwnd)) {
            kl::SetError("dinput: SetCooperativeLevel: no such window");
            return DIERR_INVALIDPARAM;
        }
        foreground_ = foreground;
        return DI_OK;
    }

    HRESULT Acquire() override {
        // Acquiring twice is harmless and leaves the recorded loss count as it was.
        if (acquired_) return DI_NOEFFECT;
        if (dataSize_ == 0) {
            kl::SetError("dinput: Acquire before SetDataFormat");
            return DIERR_INVALIDPARAM;
        }
        // A foreground device cannot be acquired while another program is in front; the caller has
        // to try again later.
        if (foreground_ && !kl::input::HasForeground()) return DIERR_OTHERAPPHASPRIO;
        acquired_ = true;
        // GetDeviceState() compares with this count to notice a loss that happened between two
        // polls.
        lossesAtAcquire_ = kl::input::ForegroundLosses();
        // Counts gathered while not acquired belong to nobody.
        if (kind_ == Kind::Mouse) {
            int dx, dy;
            kl::input::TakeMouseCounts(dx, dy);
        }
        return DI_OK;
    }

    HRESULT Unacquire() override {
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        // The size must match exactly, because the copies below write a full state of that size
        // into the caller's buffer.
        if (!data || dataSize_ == 0 || size != dataSize_) {
            kl::SetError("dinput: GetDeviceState: %u bytes expected, found %u", unsigned(dataSize_), unsigned(size));
            return DIERR_INVALIDPARAM;
        }
        if (!acquired_) return DIERR_NOTACQUIRED;
        // Asking only for the current foreground would miss a switch away and back. If the count
        // was 3 at Acquire() and is 4 now, input was lost even though the program is in front
        // again.
        if (foreground_ && (kl::input::ForegroundLosses() != lossesAtAcquire_ || !kl::input::HasForeground())) {
            // Reported as lost once; further calls return DIERR_NOTACQUIRED until Acquire()
            // succeeds.
            acquired_ = false;
            return DIERR_INPUTLOST;
        }
        if (kind_ == Kind::Keyboard) {
            uint8_t state[256];
            kl::input::KeyStateDik(state);
            std::memcpy(data, state, sizeof state);
        } else {
            DIMOUSESTATE state{};
            int dx = 0, dy = 0;
            // Movement is relative and is taken only after all checks have passed, so a refused
            // call does not use up counts.
            kl::input::TakeMouseCounts(dx, dy);
            state.lX = dx;
            state.lY = dy;
            // A pressed button is shown by the high bit of its byte, which is the bit programs
            // test.
            state.rgbButtons[0] = kl::input::ButtonDown(kl::input::Button::Left) ? 0x80 : 0;
            state.rgbButtons[1] = kl::input::ButtonDown(kl::input::Button::Right) ? 0x80 : 0;
            state.rgbButtons[2] = kl::input::ButtonDown(kl::input::Button::Middle) ? 0x80 : 0;
            std::memcpy(data, &state, sizeof state);
        }
        return DI_OK;
    }

private:
    Kind kind_;
    kl::ComPtr<IDirectInput> owner_;
    // Zero until SetDataFormat() succeeds.
    DWORD dataSize_ = 0;
    // True from the start, so a device whose cooperative level was never set follows the
    // foreground rules.
    bool foreground_ = true;
    bool acquired_ = false;
    uint32_t lossesAtAcquire_ = 0;
};

// Keeps no list of its devices. Each call makes a new one with its own format and acquisition,
// even for the same GUID.
class DirectInput final : public kl::ComObject<DirectInput, IDirectInput> {
public:
    HRESULT CreateDevice(REFGUID guid, LPDIRECTINPUTDEVICE* device, LPUNKNOWN outer) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        // Tested after the output has been set to null, so a failed call leaves no stale pointer
        // behind.
        if (outer) return CLASS_E_NOAGGREGATION;
        Kind kind;
        if (guid == GUID_SysKeyboard) {
            kind = Kind::Keyboard;
        } else if (guid == GUID_SysMouse) {
            kind = Kind::Mouse;
        } else {
            kl::SetError("dinput: CreateDevice: only the system keyboard and mouse exist");
            return DIERR_DEVICENOTREG;
        }
        *device = new Device(kind, this);
        return DI_OK;
    }
};

}  // namespace

HRESULT DirectInputCreate(HINSTANCE, DWORD version, LPDIRECTINPUT* out, LPUNKNOWN outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Versions from 0x0300 up to DIRECTINPUT_VERSION are accepted; older and newer ones get
    // different errors, so the caller can tell which side it missed.
    if (version < 0x0300) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > DIRECTINPUT_VERSION) return DIERR_BETADIRECTINPUTVERSION;
    *out = new DirectInput();
    return DI_OK;
}
