// The input queue and the state it leaves behind; see input.h.
#include "platform/core/input.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/core/runtime.h"

namespace kl::input {

namespace {

// Keeps one process-wide record of input: a queue of events and the state they add up to, both
// behind one mutex. Push stamps an event, applies it to the held keys, buttons, pointer and
// counts, completes the event's own position fields, and queues it under the same lock. TakeEvents
// empties the queue without touching the state, and the state readers leave the queue alone, so
// either side can run at its own pace. The tables at the end translate between virtual keys, scan
// codes and characters; they are constant and need no lock.
struct State {
    std::mutex mutex;
    std::deque<Event> events;
    bool vkDown[256] = {};
    bool dikDown[256] = {};
    bool buttons[3] = {};
    int countX = 0, countY = 0;
    int x = 0, y = 0;
    int width = 640, height = 480;
    bool foreground = true;
    uint32_t losses = 0;
};

State& S() {
    static State* s = new State;  // pushed into from backend threads until exit
    return *s;
}

// Events are kept for the message queue only up to a bound: a program that
// never pumps messages (a busy animation) must not grow it without end.
constexpr size_t kMaxQueued = 4096;

// Positions run from 0 to size - 1, so a 640-wide screen stops at x = 639. The caller must hold
// the mutex.
void Clamp(State& s) {
    s.x = std::clamp(s.x, 0, std::max(0, s.width - 1));
    s.y = std::clamp(s.y, 0, std::max(0, s.height - 1));
}

}  // namespace

Event KeyEvent(bool down, int vk, int dik) {
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.vk = vk;
    e.dik = dik;
    return e;
}

Event TextEvent(std::string text) {
    Event e;
    e.type = EventType::Text;
    e.text = std::move(text);
    return e;
}

Event MoveEvent(int dx, int dy) {
    Event e;
    e.type = EventType::MouseMove;
    e.dx = dx;
    e.dy = dy;
    return e;
}

Event AtEvent(int x, int y) {
    Event e;
    e.type = EventType::MouseAt;
    e.x = x;
    e.y = y;
    return e;
}

Event ButtonEvent(Button button, bool down) {
    Event e;
    e.type = down ? EventType::ButtonDown : EventType::ButtonUp;
    e.button = button;
    return e;
}

Event PlainEvent(EventType type) {
    Event e;
    e.type = type;
    return e;
}

void Push(Event e) {
    // The clock has a mutex of its own; reading it before taking this one keeps the two from
    // nesting.
    e.time = kl::clock::Now();
    State& s = S();
    std::lock_guard lock(s.mutex);
    switch (e.type) {
        case EventType::KeyDown:
        case EventType::KeyUp: {
            bool down = e.type == EventType::KeyDown;
            // The key tables return 0 for a key they do not know, so 0 marks nothing here. The two
            // codes are checked separately: an event with only one of them still counts for that
            // one.
            if (e.vk > 0 && e.vk < 256) s.vkDown[e.vk] = down;
            if (e.dik > 0 && e.dik < 256) s.dikDown[e.dik] = down;
            break;
        }
        case EventType::MouseMove: {
            // The counts take the raw movement even when the pointer is stopped at an edge. With x
            // = 638 on a 640-wide screen, dx = 5 adds 5 to countX while x ends at 639.
            s.countX += e.dx;
            s.countY += e.dy;
            s.x += e.dx;
            s.y += e.dy;
            Clamp(s);
            e.x = s.x;
            e.y = s.y;
            break;
        }
        case EventType::MouseAt: {
            int ox = s.x, oy = s.y;
            s.x = e.x;
            s.y = e.y;
            Clamp(s);
            // Here the movement is worked out after clamping, so the counts match what the pointer
            // really did: from x = 600, a request for 700 on a 640-wide screen gives x = 639 and
            // dx = 39.
            e.dx = s.x - ox;
            e.dy = s.y - oy;
            s.countX += e.dx;
            s.countY += e.dy;
            e.x = s.x;
            e.y = s.y;
            break;
        }
        case EventType::ButtonDown:
        case EventType::ButtonUp:
            // The enum value is the array index, so the buttons must keep the values 0 to 2.
            // ButtonEvent sets no position; the event gets the pointer's current one here.
            s.buttons[static_cast<int>(e.button)] = e.type == EventType::ButtonDown;
            e.x = s.x;
            e.y = s.y;
            break;
        case EventType::FocusGained: s.foreground = true; break;
        case EventType::FocusLost:
            // Keys held when the foreground goes are released: the window
            // that had them no longer sees them come up.
            s.foreground = false;
            ++s.losses;
            // No KeyUp or ButtonUp is queued for what is released here; a reader of the queue has
            // to conclude it from FocusLost itself.
            std::memset(s.vkDown, 0, sizeof s.vkDown);
            std::memset(s.dikDown, 0, sizeof s.dikDown);
            std::memset(s.buttons, 0, sizeof s.buttons);
            break;
        case EventType::Text:
        case EventType::Quit: break;
    }
    // The dropped event was applied to the state when it was pushed, so only the reader of the
    // queue misses it; held keys and counts stay right.
    if (s.events.size() >= kMaxQueued) s.events.pop_front();
    s.events.push_back(std::move(e));
}

std::vector<Event> TakeEvents() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    std::vector<Event> out(std::make_move_iterator(s.events.begin()), std::make_move_iterator(s.events.end()));
    s.events.clear();
    return out;
}

bool HasEvents() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return !s.events.empty();
}

bool KeyDownVk(int vk) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return vk > 0 && vk < 256 && s.vkDown[vk];
}

bool KeyDownDik(int dik) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return dik > 0 && dik < 256 && s.dikDown[dik];
}

void KeyStateDik(uint8_t state[256]) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    for (int i = 0; i < 256; ++i) state[i] = s.dikDown[i] ? 0x80 : 0;
}

bool ButtonDown(Button b) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.buttons[static_cast<int>(b)];
}

void TakeMouseCounts(int& dx, int& dy) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    dx = s.countX;
    dy = s.countY;
    s.countX = s.countY = 0;
}

void PointerPos(int& x, int& y) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    x = s.x;
    y = s.y;
}

void SetPointerPos(int x, int y) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.x = x;
    s.y = y;
    // Neither the counts nor the queue learn of this move; only the stored position changes.
    Clamp(s);
}

void SetScreenSize(int width, int height) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    // At least 1 by 1, so the largest valid position never falls below 0. A pointer left outside a
    // smaller screen is pulled in at once.
    s.width = std::max(1, width);
    s.height = std::max(1, height);
    Clamp(s);
}

void ScreenSize(int& width, int& height) {
    State& s = S();
    std::lock_guard lock(s.mutex);
    width = s.width;
    height = s.height;
}

bool HasForeground() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.foreground;
}

uint32_t ForegroundLosses() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    return s.losses;
}

void ResetForTest() {
    State& s = S();
    std::lock_guard lock(s.mutex);
    s.events.clear();
    std::memset(s.vkDown, 0, sizeof s.vkDown);
    std::memset(s.dikDown, 0, sizeof s.dikDown);
    std::memset(s.buttons, 0, sizeof s.buttons);
    s.countX = s.countY = 0;
    s.x = s.y = 0;
    s.width = 640;
    s.height = 480;
    s.foreground = true;
    s.losses = 0;
}

// ---- key tables ----------------------------------------------------------

namespace {

// Row order matters: both lookups scan from the top and take the first match. Generic shift 0x10
// gives scan code 0x2A, but 0x2A gives back 0xA0, because the row of the left key comes first.
struct KeyRow {
    int vk, dik;
};

// Windows virtual keys against DirectInput scan codes (US keyboard).
constexpr KeyRow kKeys[] = {
    {0x1B, 0x01}, {'1', 0x02}, {'2', 0x03}, {'3', 0x04}, {'4', 0x05}, {'5', 0x06}, {'6', 0x07}, {'7', 0x08},
    {'8', 0x09}, {'9', 0x0A}, {'0', 0x0B}, {0xBD, 0x0C}, {0xBB, 0x0D}, {0x08, 0x0E}, {0x09, 0x0F},
    {'Q', 0x10}, {'W', 0x11}, {'E', 0x12}, {'R', 0x13}, {'T', 0x14}, {'Y', 0x15}, {'U', 0x16}, {'I', 0x17},
    {'O', 0x18}, {'P', 0x19}, {0xDB, 0x1A}, {0xDD, 0x1B}, {0x0D, 0x1C}, {0xA2, 0x1D}, {'A', 0x1E},
    {'S', 0x1F}, {'D', 0x20}, {'F', 0x21}, {'G', 0x22}, {'H', 0x23}, {'J', 0x24}, {'K', 0x25}, {'L', 0x26},
    {0xBA, 0x27}, {0xDE, 0x28}, {0xC0, 0x29}, {0xA0, 0x2A}, {0xDC, 0x2B}, {'Z', 0x2C}, {'X', 0x2D},
    {'C', 0x2E}, {'V', 0x2F}, {'B', 0x30}, {'N', 0x31}, {'M', 0x32}, {0xBC, 0x33}, {0xBE, 0x34},
    {0xBF, 0x35}, {0xA1, 0x36}, {0x6A, 0x37}, {0xA4, 0x38}, {0x20, 0x39}, {0x14, 0x3A},
    {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41},
    {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x90, 0x45}, {0x91, 0x46}, {0x67, 0x47}, {0x68, 0x48},
    {0x69, 0x49}, {0x6D, 0x4A}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x6B, 0x4E}, {0x61, 0x4F},
    {0x62, 0x50}, {0x63, 0x51}, {0x60, 0x52}, {0x6E, 0x53}, {0x7A, 0x57}, {0x7B, 0x58},
    {0xA3, 0x9D}, {0x6F, 0xB5}, {0xA5, 0xB8}, {0x24, 0xC7}, {0x26, 0xC8}, {0x21, 0xC9}, {0x25, 0xCB},
    {0x27, 0xCD}, {0x23, 0xCF}, {0x28, 0xD0}, {0x22, 0xD1}, {0x2D, 0xD2}, {0x2E, 0xD3},
    // Generic modifiers map to their left keys.
    {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38},
};

}  // namespace

int VkToDik(int vk) {
    for (const auto& k : kKeys)
        if (k.vk == vk) return k.dik;
    return 0;
}

int DikToVk(int dik) {
    for (const auto& k : kKeys)
        if (k.dik == dik) return k.vk;
    return 0;
}

namespace {
// Letters have no rows here; VkToChar and CharToVk compute them from the character codes.
struct CharRow {
    int vk;
    char plain, shifted;
};
constexpr CharRow kChars[] = {
    {'1', '1', '!'}, {'2', '2', '@'}, {'3', '3', '#'}, {'4', '4', '$'}, {'5', '5', '%'}, {'6', '6', '^'},
    {'7', '7', '&'}, {'8', '8', '*'}, {'9', '9', '('}, {'0', '0', ')'}, {0xBD, '-', '_'}, {0xBB, '=', '+'},
    {0xDB, '[', '{'}, {0xDD, ']', '}'}, {0xBA, ';', ':'}, {0xDE, '\'', '"'}, {0xC0, '`', '~'},
    {0xDC, '\\', '|'}, {0xBC, ',', '<'}, {0xBE, '.', '>'}, {0xBF, '/', '?'}, {0x20, ' ', ' '},
    {0x0D, '\r', '\r'}, {0x1B, 27, 27}, {0x08, 8, 8}, {0x09, 9, 9}, {0x6A, '*', '*'}, {0x6B, '+', '+'},
    {0x6D, '-', '-'}, {0x6E, '.', '.'}, {0x6F, '/', '/'},
    {0x60, '0', '0'}, {0x61, '1', '1'}, {0x62, '2', '2'}, {0x63, '3', '3'}, {0x64, '4', '4'},
    {0x65, '5', '5'}, {0x66, '6', '6'}, {0x67, '7', '7'}, {0x68, '8', '8'}, {0x69, '9', '9'},
};
}  // namespace

int VkToChar(int vk, bool shift) {
    // A letter's virtual key equals its capital's code, so only the unshifted case needs shifting
    // down the table: 'A' is 65, and 65 - 65 + 97 gives 'a'.
    if (vk >= 'A' && vk <= 'Z') return shift ? vk : vk - 'A' + 'a';
    for (const auto& c : kChars)
        if (c.vk == vk) return static_cast<unsigned char>(shift ? c.shifted : c.plain);
    return 0;
}

bool CharToVk(unsigned char ch, int& vk, bool& shift) {
    // vk and shift are written only on success; when the result is false they keep the caller's
    // values.
    if (ch >= 'a' && ch <= 'z') return vk = ch - 'a' + 'A', shift = false, true;
    if (ch >= 'A' && ch <= 'Z') return vk = ch, shift = true, true;
    if (ch == '\n') ch = '\r';
    // Main keyboard rows first, so '1' is typed on the digit row.
    for (const auto& c : kChars) {
        // Leaves out the keypad keys 0x60 to 0x6F, so '+' comes out as 0xBB with shift and never
        // as keypad 0x6B.
        if (c.vk >= 0x60 && c.vk <= 0x6F) continue;
        if (static_cast<unsigned char>(c.plain) == ch) return vk = c.vk, shift = false, true;
        // Tested after the plain column, so characters that are the same in both, such as space,
        // are reported without shift.
        if (static_cast<unsigned char>(c.shifted) == ch) return vk = c.vk, shift = true, true;
    }
    return false;
}

}  // namespace kl::input
