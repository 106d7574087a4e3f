// The one queue all input passes through, in platform/core below the window
// system and the backends. The display backend (SDL2) and the automation
// script push timestamped events into it; nothing reads a device behind
// its back.
//
// Two readers take from it:
//  - the window message queue (platform/win) takes the events in order
//    (TakeEvents) and turns them into WM_KEYDOWN, WM_MOUSEMOVE, ... for the
//    focus, capture or pointed-at window, and WM_ACTIVATEAPP on focus
//    changes;
//  - the DirectInput stand-in reads the state the events leave behind,
//    at any moment and without taking anything from the queue: which keys
//    are held (by DIK scan code, KeyDownDik), which buttons are held, the
//    relative mouse counts accumulated since its last read (TakeMouseCounts),
//    and whether the application has the foreground (HasForeground,
//    ForegroundLosses).
// Push may be called from any thread; the state is updated at once, so a
// key pushed is held for the state readers even before the message queue
// has taken the event.
//
// Screen positions are in the virtual display mode's pixels; the pointer is
// kept inside the screen size set with SetScreenSize.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kl::input {

enum class EventType {
    KeyDown,      // vk, dik
    KeyUp,        // vk, dik
    Text,         // text: characters typed that no key stands for (8-bit)
    MouseMove,    // dx, dy: relative counts; the pointer moves with them
    MouseAt,      // x, y: the pointer to a screen position (counts: the difference)
    ButtonDown,   // button
    ButtonUp,     // button
    FocusGained,  // the application became the foreground
    FocusLost,    // the application lost the foreground
    Quit,         // the user closed the application's window
};

enum class Button { Left = 0, Right = 1, Middle = 2 };

struct Event {
    EventType type = EventType::KeyDown;
    uint32_t time = 0;  // kl::clock::Now() when pushed
    int vk = 0;         // Windows virtual key (VK_*)
    int dik = 0;        // DirectInput scan code (DIK_*); 0x80 bit: extended keys
    int dx = 0, dy = 0;
    int x = 0, y = 0;
    Button button = Button::Left;
    std::string text;
};

// Events of each kind, ready to push.
Event KeyEvent(bool down, int vk, int dik);
Event TextEvent(std::string text);
Event MoveEvent(int dx, int dy);
Event AtEvent(int x, int y);
Event ButtonEvent(Button button, bool down);
Event PlainEvent(EventType type);  // focus gained / lost, quit

// Adds an event, stamping it with the current time, and updates the state.
void Push(Event event);
// Removes and returns every event pushed so far, oldest first.
std::vector<Event> TakeEvents();
bool HasEvents();

// ---- state ---------------------------------------------------------------

bool KeyDownVk(int vk);
bool KeyDownDik(int dik);
// The 256-byte DirectInput keyboard state: 0x80 for a held key.
void KeyStateDik(uint8_t state[256]);
bool ButtonDown(Button button);
// Relative counts since the last call; resets them.
void TakeMouseCounts(int& dx, int& dy);
void PointerPos(int& x, int& y);
// SetCursorPos: moves the pointer without counts.
void SetPointerPos(int x, int y);
void SetScreenSize(int width, int height);
void ScreenSize(int& width, int& height);
bool HasForeground();
// Increases at every FocusLost: a reader that remembers it learns that the
// foreground was lost since its last look, even if it is back by now.
uint32_t ForegroundLosses();

// Tests start from nothing held, pointer at (0, 0), foreground on.
void ResetForTest();

// ---- key tables ----------------------------------------------------------

// VK <-> DIK for the keys of a US keyboard. Extended DIK codes (arrows,
// right control, keypad Enter...) have their 0x80 bit set as DirectInput
// numbers them. 0 when there is no such key.
int VkToDik(int vk);
int DikToVk(int dik);
// The character a key types on a US layout, given shift; 0 for none.
int VkToChar(int vk, bool shift);
// The key (and whether shift is needed) that types a character; false when
// no key types it.
bool CharToVk(unsigned char c, int& vk, bool& shift);

}  // namespace kl::input
