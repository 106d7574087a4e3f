// The DirectInput stand-in over the input queue: creation and versions,
// the order of set-up calls, the keyboard and mouse records, and losing and
// regaining the foreground.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/core/input.h"
#include "platform/dinput/dinput.h"
#include "platform/win/win.h"

using kl::input::Button;
using kl::input::EventType;

namespace {

// Feeds events into the input queue and checks what DirectInput devices make of them. Each fixture
// test starts with an emptied queue, a visible window for the cooperative level and a DirectInput
// object; devices come either from the helper that runs the full set-up or step by step in the
// test. Events pushed by a test wait until a device is read, so the tests control exactly what
// lies between two reads. Focus events travel through the same queue as keys and mouse motion,
// which makes their order relative to input matter.
class DInputTest : public ::testing::Test {
protected:
    void SetUp() override {
        kl::input::ResetForTest();
        hwnd = CreateWindowEx(0, "STATIC", "", WS_POPUP | WS_VISIBLE, 0, 0, 64, 64, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(hwnd, nullptr);
        ASSERT_EQ(DirectInputCreate(nullptr, DIRECTINPUT_VERSION, &di, nullptr), DI_OK);
    }
    // gtest runs this even when an assertion in SetUp failed, and not every test fills both device
    // members, hence the null checks. The queue is reset again so that leftover events or a lost
    // focus do not reach the next test.
    void TearDown() override {
        if (keyboard) keyboard->Release();
        if (mouse) mouse->Release();
        if (di) di->Release();
        DestroyWindow(hwnd);
        kl::input::ResetForTest();
    }
    // A device set up the way the walkthrough does it.
    LPDIRECTINPUTDEVICE Ready(const GUID& guid, const DIDATAFORMAT& format) {
        // The order is fixed: a device refuses Acquire without a data format, and refuses a new
        // format or cooperative level once acquired.
        LPDIRECTINPUTDEVICE d = nullptr;
        EXPECT_EQ(di->CreateDevice(guid, &d, nullptr), DI_OK);
        EXPECT_EQ(d->SetDataFormat(&format), DI_OK);
        EXPECT_EQ(d->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DI_OK);
        EXPECT_EQ(d->Acquire(), DI_OK);
        return d;
    }
    // The event carries the virtual key and its DirectInput scan code; keyboard records are
    // indexed by the latter.
    static void Key(bool down, int vk) { kl::input::Push(kl::input::KeyEvent(down, vk, kl::input::VkToDik(vk))); }

    HWND hwnd = nullptr;
    LPDIRECTINPUT di = nullptr;
    LPDIRECTINPUTDEVICE keyboard = nullptr, mouse = nullptr;
};

TEST(DInputCreate, VersionsAndDevices) {
    struct Case {
        DWORD version;
        HRESULT expected;
    } cases[] = {{0x0200, DIERR_OLDDIRECTINPUTVERSION}, {0x0300, DI_OK}, {0x0500, DI_OK},
                 {0x0700, DI_OK}, {0x0800, DIERR_BETADIRECTINPUTVERSION}};
    for (const Case& c : cases) {
        // The marker value lets the refused versions prove that the output pointer is cleared, as
        // the unknown device GUID does for the device pointer below.
        LPDIRECTINPUT di = reinterpret_cast<LPDIRECTINPUT>(1);
        EXPECT_EQ(DirectInputCreate(nullptr, c.version, &di, nullptr), c.expected) << std::hex << c.version;
        if (SUCCEEDED(c.expected)) {
            ASSERT_NE(di, nullptr);
            LPDIRECTINPUTDEVICE d = reinterpret_cast<LPDIRECTINPUTDEVICE>(1);
            EXPECT_EQ(di->CreateDevice(GUID_NULL, &d, nullptr), DIERR_DEVICENOTREG);
            EXPECT_EQ(d, nullptr);
            // A device keeps its DirectInput object alive.
            ASSERT_EQ(di->CreateDevice(GUID_SysMouse, &d, nullptr), DI_OK);
            di->Release();
            // A count of zero shows this was the last reference to the device, still valid after
            // the caller let go of the DirectInput object.
            EXPECT_EQ(d->Release(), 0u);
        } else {
            EXPECT_EQ(di, nullptr);
        }
    }
}

TEST_F(DInputTest, SetUpOrderIsEnforced) {
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &keyboard, nullptr), DI_OK);
    BYTE keys[256];
    EXPECT_EQ(keyboard->Acquire(), DIERR_INVALIDPARAM);  // no data format yet
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIMouse), DIERR_INVALIDPARAM);  // the mouse's format
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    // With the format in place the error changes from a bad parameter to not acquired, which tells
    // a caller which step is still missing.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);

    struct Level {
        // A valid level names one of exclusive or non-exclusive and one of foreground or
        // background; exclusive with background is refused for the keyboard. The table ends with
        // an accepted row, so the Acquire further down has a level to work with.
        DWORD flags;
        HRESULT expected;
    } levels[] = {{DISCL_NONEXCLUSIVE, DIERR_INVALIDPARAM},
                  {DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DIERR_INVALIDPARAM},
                  {DISCL_EXCLUSIVE | DISCL_BACKGROUND, DIERR_INVALIDPARAM},
                  {DISCL_NONEXCLUSIVE | DISCL_BACKGROUND, DI_OK},
                  {DISCL_NONEXCLUSIVE | DISCL_FOREGROUND, DI_OK}};
    for (const Level& l : levels) EXPECT_EQ(keyboard->SetCooperativeLevel(hwnd, l.flags), l.expected) << l.flags;
    EXPECT_EQ(keyboard->SetCooperativeLevel(nullptr, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_INVALIDPARAM);

    EXPECT_EQ(keyboard->Acquire(), DI_OK);
    EXPECT_EQ(keyboard->Acquire(), DI_NOEFFECT);
    EXPECT_EQ(keyboard->SetDataFormat(&c_dfDIKeyboard), DIERR_ACQUIRED);
    EXPECT_EQ(keyboard->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND), DIERR_ACQUIRED);
    // The keyboard format is a 256-byte record, so a 128-byte buffer is refused and not partly
    // filled.
    EXPECT_EQ(keyboard->GetDeviceState(128, keys), DIERR_INVALIDPARAM);
    EXPECT_EQ(keyboard->Unacquire(), DI_OK);
    EXPECT_EQ(keyboard->Unacquire(), DI_NOEFFECT);
}

TEST_F(DInputTest, KeyboardAndMouseRecords) {
    keyboard = Ready(GUID_SysKeyboard, c_dfDIKeyboard);
    mouse = Ready(GUID_SysMouse, c_dfDIMouse);
    Key(true, VK_UP);
    Key(true, VK_LSHIFT);
    Key(true, VK_RCONTROL);
    // Shift goes down and up between two reads. The record shows the state at the time of reading,
    // so the press leaves no trace in it.
    Key(false, VK_LSHIFT);
    kl::input::Push(kl::input::MoveEvent(7, -3));
    kl::input::Push(kl::input::MoveEvent(5, 10));
    kl::input::Push(kl::input::ButtonEvent(Button::Right, true));

    BYTE keys[256];
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    for (int code = 0; code < 256; ++code) {
        // The right control key must appear under its own code and not also under the left one,
        // which the loop over the full record would catch.
        bool held = code == DIK_UP || code == DIK_RCONTROL;
        EXPECT_EQ(keys[code], held ? 0x80 : 0) << std::hex << code;
    }
    DIMOUSESTATE m;
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    // The two moves add up: 7 + 5 = 12 across and -3 + 10 = 7 down.
    EXPECT_EQ(m.lX, 12);
    EXPECT_EQ(m.lY, 7);
    EXPECT_EQ(m.lZ, 0);
    EXPECT_EQ(m.rgbButtons[0], 0);
    EXPECT_EQ(m.rgbButtons[1], 0x80);
    // Counts are relative to the previous read; held buttons stay held.
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    EXPECT_EQ(m.lX, 0);
    EXPECT_EQ(m.lY, 0);
    EXPECT_EQ(m.rgbButtons[1], 0x80);
}

TEST_F(DInputTest, ForegroundLossAndReacquireStartClean) {
    keyboard = Ready(GUID_SysKeyboard, c_dfDIKeyboard);
    mouse = Ready(GUID_SysMouse, c_dfDIMouse);
    // A second keyboard with background access serves as the control: it sees the same events but
    // must keep working without the foreground. TearDown does not know it, so the test releases it
    // itself.
    LPDIRECTINPUTDEVICE background = nullptr;
    ASSERT_EQ(di->CreateDevice(GUID_SysKeyboard, &background, nullptr), DI_OK);
    ASSERT_EQ(background->SetDataFormat(&c_dfDIKeyboard), DI_OK);
    ASSERT_EQ(background->SetCooperativeLevel(hwnd, DISCL_NONEXCLUSIVE | DISCL_BACKGROUND), DI_OK);
    ASSERT_EQ(background->Acquire(), DI_OK);

    Key(true, VK_UP);
    kl::input::Push(kl::input::PlainEvent(EventType::FocusLost));
    kl::input::Push(kl::input::MoveEvent(40, 40));  // made while away

    BYTE keys[256];
    DIMOUSESTATE m;
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    // The loss is reported once. From then on the device is simply not acquired, until the caller
    // acquires it again.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_NOTACQUIRED);
    EXPECT_EQ(mouse->GetDeviceState(sizeof m, &m), DIERR_INPUTLOST);
    EXPECT_EQ(background->GetDeviceState(sizeof keys, keys), DI_OK);
    // A foreground device cannot be taken back while the window is still without the focus.
    EXPECT_EQ(keyboard->Acquire(), DIERR_OTHERAPPHASPRIO);

    // A loss and return between two reads is still a loss.
    kl::input::Push(kl::input::PlainEvent(EventType::FocusGained));
    EXPECT_EQ(background->GetDeviceState(sizeof keys, keys), DI_OK);
    ASSERT_EQ(keyboard->Acquire(), DI_OK);
    ASSERT_EQ(mouse->Acquire(), DI_OK);
    ASSERT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DI_OK);
    // The key was pressed before the loss and never released, yet it must not read as held. The
    // text after the check is printed only on failure and so describes the wrong outcome.
    EXPECT_EQ(keys[DIK_UP], 0) << "a key held when the foreground went stays held";
    ASSERT_EQ(mouse->GetDeviceState(sizeof m, &m), DI_OK);
    // The move of 40 made while away is dropped rather than delivered as a jump on return.
    EXPECT_EQ(m.lX, 0);
    EXPECT_EQ(m.lY, 0);

    kl::input::Push(kl::input::PlainEvent(EventType::FocusLost));
    kl::input::Push(kl::input::PlainEvent(EventType::FocusGained));
    // The focus is back by the time of this read, but the loss in between still costs the device
    // its acquisition, so the caller learns that input may be missing.
    EXPECT_EQ(keyboard->GetDeviceState(sizeof keys, keys), DIERR_INPUTLOST);
    background->Release();
}

}  // namespace
