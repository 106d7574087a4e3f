// The message queue: posted messages (from any thread), WM_QUIT, input
// turned into messages from the input queue, WM_PAINT for windows with
// something to paint, and WM_TIMER; PeekMessage / GetMessage and what a
// wait does when nothing can arrive; TranslateMessage, DispatchMessage,
// SendMessage and DefWindowProc.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <mutex>
#include <thread>

#include "platform/core/input.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

namespace kl::win {

// Calls from here into window.cpp when the input stream reports that the application gained or
// lost focus.
void ApplicationFocus(bool gained);  // window.cpp
// GetMessage asks this before it gives up on waiting, because another live thread could still post
// something.
int LiveThreads();                   // sync.cpp

namespace {

// WM_TIMER is never stored anywhere: TakeTimer builds it from this record when the due time has
// passed, so a killed timer leaves no late message behind.
struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT elapse;
    TIMERPROC proc;
    // A kl::clock time in 32 bits, which wraps; compare it by signed difference, never with a
    // plain less-than.
    uint32_t due;
};

// One queue serves the whole program. The posted list has a lock and the quit pair is atomic, so
// other threads may reach those; everything else is unguarded and has to stay on the application
// thread. Two key tables are kept: seen runs ahead with the converted events, keys follows as
// messages are taken.
struct Queue {
    std::mutex postedMutex;  // posted may be written by any thread
    std::deque<MSG> posted;
    std::atomic<bool> quit{false};
    std::atomic<int> quitCode{0};
    // Input messages, with the key each stands for (sided VK_*, buttons as
    // VK_LBUTTON...) so that GetKeyState changes when the message is taken.
    struct InputMsg {
        MSG msg;
        int keyVk;
        bool down;
    };
    std::deque<InputMsg> input;
    BYTE seen[256] = {};  // the keys as the converted input left them
    std::vector<Timer> timers;
    UINT_PTR nextTimerId = 0x7FF0;
    // Time of the message PeekMessage last returned; it also stamps WM_PAINT and WM_QUIT.
    DWORD lastTime = 0;
    BYTE keys[256] = {};  // GetKeyState: 0x80 down, 0x01 toggled
    // Double clicks: the last button press.
    UINT lastDownMsg = 0;
    HWND lastDownHwnd = nullptr;
    uint32_t lastDownTime = 0;
    POINT lastDownPt{};
};

// The queue is allocated once and never freed, so no destructor pulls it away from threads or exit
// handlers still running at shutdown.
Queue& Q() {
    static Queue* q = new Queue;
    return *q;
}

// A stack, since a window procedure may send further messages; the innermost call is at the back.
// Each thread has its own.
thread_local std::vector<MSG> t_current;

// A null hwnd accepts every window; otherwise the window itself or a descendant of it passes. A
// range of 0 to 0 means no filter, and other ranges include both ends.
bool Matches(const MSG& m, HWND hwnd, UINT first, UINT last) {
    if (hwnd && m.hwnd != hwnd && !IsChild(hwnd, m.hwnd)) return false;
    if (first == 0 && last == 0) return true;
    return m.message >= first && m.message <= last;
}

// Builds the MK_ bits of a mouse message from seen, not keys: the message must describe the
// buttons as they were at that event, while older input may still be waiting to be taken.
DWORD KeyFlags() {
    Queue& q = Q();
    DWORD f = 0;
    if (q.seen[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
    if (q.seen[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
    if (q.seen[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
    if (q.seen[VK_SHIFT] & 0x80) f |= MK_SHIFT;
    if (q.seen[VK_CONTROL] & 0x80) f |= MK_CONTROL;
    return f;
}

// Bit 0x01 flips only on the change from up to down, so auto-repeat leaves it alone. From 0x00 a
// press gives 0x81, the release 0x01, the next press 0x80 and its release 0x00. Codes outside 1 to
// 255 are ignored, which lets messages without a key pass 0.
void SetKey(BYTE* keys, int vk, bool down) {
    if (vk <= 0 || vk > 255) return;
    if (down && !(keys[vk] & 0x80)) keys[vk] ^= 0x01;
    keys[vk] = static_cast<BYTE>((keys[vk] & 0x01) | (down ? 0x80 : 0));
    // The generic modifier follows either side.
    auto both = [&](int generic, int l, int r) {
        // Releasing one side leaves the generic key down while the other side is still held. Its
        // toggle bit is kept as it was.
        bool any = (keys[l] & 0x80) || (keys[r] & 0x80) || (vk == generic && down);
        keys[generic] = static_cast<BYTE>((keys[generic] & 0x01) | (any ? 0x80 : 0));
    };
    both(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
    both(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
    both(VK_MENU, VK_LMENU, VK_RMENU);
}

int GenericVk(int vk) {
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) return VK_SHIFT;
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) return VK_CONTROL;
    if (vk == VK_LMENU || vk == VK_RMENU) return VK_MENU;
    return vk;
}

// Appends one input message. keyVk and down are not applied here but stored beside it, for
// TakeInput to apply when the message leaves the queue.
void AddInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, const input::Event& e, int keyVk = 0,
              bool down = false) {
    Queue& q = Q();
    int px, py;
    input::PointerPos(px, py);
    // Moves coalesce as they do in Windows: only the newest waiting one counts.
    if (message == WM_MOUSEMOVE && !q.input.empty() && q.input.back().msg.message == WM_MOUSEMOVE &&
        q.input.back().msg.hwnd == hwnd) {
        MSG& last = q.input.back().msg;
        last.lParam = lParam;
        last.wParam = wParam;
        last.time = e.time;
        last.pt = POINT{px, py};
        return;
    }
    q.input.push_back({MSG{hwnd, message, wParam, lParam, e.time, POINT{px, py}}, keyVk, down});
}

// The capture window wins wherever the pointer is, provided it still exists; otherwise the window
// under the point is used, which may be none.
HWND MouseTarget(POINT screen) {
    if (D().capture && Find(D().capture)) return D().capture;
    return HitTest(screen);
}

// Turns one pointer event into a message for its target in coordinates relative to that window's
// origin, and detects double clicks on the way. Callers update seen first, so a left press already
// carries MK_LBUTTON and its release no longer does.
void MouseMessage(UINT message, const input::Event& e, int keyVk = 0, bool down = false) {
    POINT screen{e.x, e.y};
    HWND target = MouseTarget(screen);
    if (!target) {
        // No message will carry this button change to TakeInput, so the key table is updated at
        // once.
        SetKey(Q().keys, keyVk, down);
        return;
    }
    Window* w = Find(target);
    POINT o = Origin(*w);
    int cx = e.x - o.x, cy = e.y - o.y;
    Queue& q = Q();
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN || message == WM_MBUTTONDOWN) {
        // A double click needs the same button on the same window within 500 ms and 2 pixels each
        // way, and a class with CS_DBLCLKS. The time difference is unsigned, so it survives a wrap
        // of the clock.
        bool dbl = (w->cls->style & CS_DBLCLKS) && q.lastDownMsg == message && q.lastDownHwnd == target &&
                   e.time - q.lastDownTime <= 500 && std::abs(e.x - q.lastDownPt.x) <= 2 &&
                   std::abs(e.y - q.lastDownPt.y) <= 2;
        if (dbl) {
            // Forgetting the press makes a third quick click a plain button down that can begin a
            // new pair.
            q.lastDownMsg = 0;
            message += 2;  // WM_xBUTTONDBLCLK
        } else {
            q.lastDownMsg = message;
            q.lastDownHwnd = target;
            q.lastDownTime = e.time;
            q.lastDownPt = screen;
        }
    }
    // Under capture the position can be negative; the WORD casts keep its low 16 bits, so -5
    // travels as 0xFFFB and reads back as -5 through a signed short.
    AddInput(target, message, KeyFlags(), MAKELPARAM(static_cast<WORD>(cx), static_cast<WORD>(cy)), e, keyVk, down);
}

// Picks the window for keyboard input and sets sys when the key should go out as a WM_SYS message.
// It reads Alt from seen, so the caller must have recorded the current event there already.
HWND KeyTarget(bool& sys) {
    Desktop& d = D();
    sys = (Q().seen[VK_MENU] & 0x80) != 0;
    if (d.focus && Find(d.focus)) return d.focus;
    // With no focus, the active window gets keys as system keys.
    sys = true;
    return d.active && Find(d.active) ? d.active : nullptr;
}

// Drains the pending input events into the queue, in order. It can also post messages, so it must
// not be called while postedMutex is held.
void ConvertInput() {
    std::vector<input::Event> events = input::TakeEvents();
    for (const auto& e : events) {
        switch (e.type) {
            case input::EventType::KeyDown:
            case input::EventType::KeyUp: {
                bool down = e.type == input::EventType::KeyDown;
                int vk = GenericVk(e.vk);
                // Read before SetKey below; afterwards every press would look like a repeat.
                bool wasDown = e.vk > 0 && e.vk < 256 && (Q().seen[e.vk] & 0x80);
                SetKey(Q().seen, e.vk, down);
                bool sys = false;
                HWND target = KeyTarget(sys);
                if (!target) {
                    SetKey(Q().keys, e.vk, down);  // no window takes it, but the key is held
                    break;
                }
                // When Alt itself is released, seen no longer shows it held, so KeyTarget alone
                // would not report a system key. F10 counts as one even without Alt.
                if (vk == VK_F10 || vk == VK_MENU) sys = true;
                // Packs the Win32 key lParam: repeat count 1 in the low word, scan code from bit
                // 16, extended flag in bit 24. A dik of 0x9C becomes 0x011C0001. The lines below
                // add bit 29 for Alt, bit 30 for a key that was already down and bit 31 for a
                // release.
                DWORD lp = 1u | (static_cast<DWORD>(e.dik & 0x7F) << 16) | ((e.dik & 0x80) ? 1u << 24 : 0u);
                if ((Q().seen[VK_MENU] & 0x80) && vk != VK_MENU) lp |= 1u << 29;
                if (down && wasDown) lp |= 1u << 30;
                if (!down) lp |= (1u << 30) | (1u << 31);
                UINT msg = down ? (sys ? WM_SYSKEYDOWN : WM_KEYDOWN) : (sys ? WM_SYSKEYUP : WM_KEYUP);
                AddInput(target, msg, static_cast<WPARAM>(vk), static_cast<LPARAM>(lp), e, e.vk, down);
                break;
            }
            case input::EventType::Text: {
                bool sys = false;
                HWND target = KeyTarget(sys);
                if (!target) break;
                // One WM_CHAR per byte. The unsigned type keeps bytes above 127 from turning into
                // huge sign-extended WPARAM values.
                for (unsigned char c : e.text) AddInput(target, WM_CHAR, c, 1, e);
                break;
            }
            case input::EventType::MouseMove:
            case input::EventType::MouseAt: MouseMessage(WM_MOUSEMOVE, e); break;
            case input::EventType::ButtonDown:
            case input::EventType::ButtonUp: {
                bool down = e.type == input::EventType::ButtonDown;
                int vk = e.button == input::Button::Left ? VK_LBUTTON : e.button == input::Button::Right ? VK_RBUTTON : VK_MBUTTON;
                SetKey(Q().seen, vk, down);
                UINT msg = e.button == input::Button::Left ? WM_LBUTTONDOWN
                           : e.button == input::Button::Right ? WM_RBUTTONDOWN
                                                              : WM_MBUTTONDOWN;
                // Each button's up message is its down message plus one: WM_LBUTTONDOWN is 0x201
                // and WM_LBUTTONUP 0x202.
                MouseMessage(down ? msg : msg + 1, e, vk, down);
                break;
            }
            case input::EventType::FocusGained: ApplicationFocus(true); break;
            case input::EventType::FocusLost:
                // Releases made while another application has the focus may not reach this one, so
                // everything held is let go now. SetKey keeps the toggle bits, so Caps Lock
                // survives.
                for (int vk = 1; vk < 256; ++vk) {
                    if (Q().seen[vk] & 0x80) SetKey(Q().seen, vk, false);
                    if (Q().keys[vk] & 0x80) SetKey(Q().keys, vk, false);
                }
                ApplicationFocus(false);
                break;
            case input::EventType::Quit:
                // The main window gets a chance to refuse or ask first; only without one does the
                // quit flag go up directly.
                if (HWND main = MainWindow()) PostMessage(main, WM_CLOSE, 0, 0);
                else PostQuitMessage(0);
                break;
        }
    }
}

// Finds the first posted message that fits the filter, oldest first. The lock is held throughout
// and is not recursive, so nothing called in this loop may post.
bool TakePosted(LPMSG msg, HWND hwnd, UINT first, UINT last, bool remove) {
    Queue& q = Q();
    std::lock_guard lock(q.postedMutex);
    for (auto it = q.posted.begin(); it != q.posted.end();) {
        // Messages for windows that have gone are dropped.
        if (it->hwnd && !Find(it->hwnd)) {
            it = q.posted.erase(it);
            continue;
        }
        if (Matches(*it, hwnd, first, last)) {
            *msg = *it;
            if (remove) q.posted.erase(it);
            return true;
        }
        ++it;
    }
    return false;
}

// Finds the first waiting input message that fits. Only removal applies its key change, so a peek
// leaves GetKeyState as it was.
bool TakeInput(LPMSG msg, HWND hwnd, UINT first, UINT last, bool remove) {
    Queue& q = Q();
    for (auto it = q.input.begin(); it != q.input.end();) {
        if (it->msg.hwnd && !Find(it->msg.hwnd)) {
            // The message is lost with its window but the key change is not; without this a key
            // released over a dead window would stay down.
            SetKey(q.keys, it->keyVk, it->down);
            it = q.input.erase(it);
            continue;
        }
        if (Matches(it->msg, hwnd, first, last)) {
            *msg = it->msg;
            if (remove) {
                SetKey(q.keys, it->keyVk, it->down);
                q.input.erase(it);
            }
            return true;
        }
        ++it;
    }
    return false;
}

// Searches depth first, a parent before its children. An invisible window ends the search of its
// whole subtree.
bool FindPaint(HWND h, LPMSG msg, HWND filter) {
    Window* w = Find(h);
    if (!w || !(w->style & WS_VISIBLE)) return false;
    // The flag is only read here, so the same WM_PAINT is produced again until something clears
    // hasUpdate.
    if (w->hasUpdate && (!filter || filter == h || IsChild(filter, h))) {
        *msg = MSG{h, WM_PAINT, 0, 0, Q().lastTime, {}};
        return true;
    }
    for (HWND k : w->children)
        if (FindPaint(k, msg, filter)) return true;
    return false;
}

// Takes no remove argument because a paint message is not stored: validating the window is what
// ends it.
bool TakePaint(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    if (!(first == 0 && last == 0) && !(WM_PAINT >= first && WM_PAINT <= last)) return false;
    for (HWND t : D().topLevel)
        if (FindPaint(t, msg, hwnd)) return true;
    return false;
}

bool TakeTimer(LPMSG msg, HWND hwnd, UINT first, UINT last, bool remove) {
    Queue& q = Q();
    if (q.timers.empty()) return false;
    if (!(first == 0 && last == 0) && !(WM_TIMER >= first && WM_TIMER <= last)) return false;
    uint32_t now = kl::clock::Now();
    for (auto& t : q.timers) {
        // The signed difference handles the wrap: with now at 0xFFFFFFFB and due at 5 it is -10,
        // so the timer still waits.
        if (static_cast<int32_t>(now - t.due) < 0) continue;
        if (hwnd && t.hwnd != hwnd && !IsChild(hwnd, t.hwnd)) continue;
        *msg = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, {}};
        // Counted from now, not from the old due time, so missed ticks are not made up: a 100 ms
        // timer due at 1000 and taken at 1350 fires once and is next due at 1450.
        if (remove) t.due = now + t.elapse;
        return true;
    }
    return false;
}

// The earliest time a timer falls due, if any is set.
std::optional<uint32_t> NextTimerDue() {
    std::optional<uint32_t> best;
    // Due times are compared by signed difference, so one just past the wrap still counts as later
    // than one just before it.
    for (const auto& t : Q().timers)
        if (!best || static_cast<int32_t>(t.due - *best) < 0) best = t.due;
    return best;
}

// Only compared for change and guards no other data, so relaxed ordering is enough.
std::atomic<uint64_t> g_screensShown{0};

// The second empty poll in a row with no new picture between: the caller
// only waits for input, so the real clock's thread sleeps a moment.
void YieldIfOnlyPolling() {
    // Starts at a value the counter will not have, so the first empty poll does not sleep.
    static uint64_t shownAtLastEmptyPoll = ~uint64_t(0);
    const uint64_t shown = g_screensShown.load(std::memory_order_relaxed);
    if (shown == shownAtLastEmptyPoll && !kl::GetSettings().virtualClock)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    shownAtLastEmptyPoll = shown;
}

}  // namespace

void NoteScreenShown() { g_screensShown.fetch_add(1, std::memory_order_relaxed); }

// Window procedures run through here so that CurrentMessage can tell which message is being
// handled. The push and pop must stay paired around the call, nested sends included.
LRESULT CallProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    t_current.push_back(MSG{hwnd, message, wParam, lParam, Q().lastTime, {}});
    LRESULT r = proc(hwnd, message, wParam, lParam);
    t_current.pop_back();
    return r;
}

// Points into the vector, so it holds only until the next CallProc on this thread or the end of
// the current one.
const MSG* CurrentMessage() { return t_current.empty() ? nullptr : &t_current.back(); }

// TakeTimer does not check that a timer's window exists, so a window that goes away needs this
// call or its timers would keep naming a dead handle.
void KillWindowTimers(HWND hwnd) {
    auto& v = Q().timers;
    v.erase(std::remove_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd; }), v.end());
}

// Empties everything that could still deliver a message and releases all keys. Timer ids go on
// counting from where they were.
void ResetQueues() {
    Queue& q = Q();
    {
        std::lock_guard lock(q.postedMutex);
        q.posted.clear();
    }
    q.quit = false;
    q.quitCode = 0;
    q.input.clear();
    q.timers.clear();
    std::fill(std::begin(q.keys), std::end(q.keys), BYTE{0});
    std::fill(std::begin(q.seen), std::end(q.seen), BYTE{0});
    q.lastDownMsg = 0;
}

BYTE KeyStateByte(int vk) { return vk > 0 && vk < 256 ? Q().keys[vk] : 0; }

}  // namespace kl::win

using namespace kl::win;

// Looks for a message in fixed order: posted, quit, input, paint, timer. The order matters, as
// paint and timers are made on demand and would otherwise hold back real input. Without PM_REMOVE
// the queue keeps what was found.
BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove) {
    if (!msg) return FALSE;
    kl::loop::RunPumpHooks();
    ConvertInput();
    Queue& q = Q();
    bool take = remove & PM_REMOVE;
    bool found = TakePosted(msg, hwnd, first, last, take);
    // Checked after the posted messages, so those already waiting and matching the filter are
    // delivered before the loop is told to end.
    if (!found && q.quit && ((first == 0 && last == 0) || (WM_QUIT >= first && WM_QUIT <= last))) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode.load()), 0, q.lastTime, {}};
        // Taking WM_QUIT clears the flag, so it is delivered once per PostQuitMessage.
        if (take) q.quit = false;
        found = true;
    }
    if (!found) found = TakeInput(msg, hwnd, first, last, take);
    if (!found) found = TakePaint(msg, hwnd, first, last);
    if (!found) found = TakeTimer(msg, hwnd, first, last, take);
    if (!found) {
        // An empty look at the queue is a read of the clock: under the
        // virtual clock a loop that only polls still moves time on.
        kl::clock::Read();
        YieldIfOnlyPolling();
        return FALSE;
    }
    // Posted messages are stored with time 0 and get their time on retrieval.
    if (!msg->time) msg->time = kl::clock::Now();
    q.lastTime = msg->time;
    return TRUE;
}

// Returns -1 for a bad argument, FALSE for WM_QUIT and TRUE otherwise. Each round peeks, then
// works out how long nothing can happen and waits or moves the clock.
BOOL GetMessage(LPMSG msg, HWND hwnd, UINT first, UINT last) {
    if (!msg) return -1;
    if (hwnd && !IsWindow(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), -1;
    for (;;) {
        if (PeekMessage(msg, hwnd, first, last, PM_REMOVE)) return msg->message != WM_QUIT;
        std::optional<uint32_t> next = NextTimerDue();
        std::optional<uint32_t> script = kl::loop::NextEventDue();
        // Keeps the earlier of the next timer and the next scripted event.
        if (script && (!next || static_cast<int32_t>(*script - *next) < 0)) next = script;
        bool headless = kl::GetSettings().display == kl::DisplayKind::Headless;
        bool others = LiveThreads() > 0;
        // No timer, script event, other thread or input remains, and headless there is no person
        // to provide any, so waiting would last forever. The quit flag stays untouched.
        if (!next && !others && headless && !kl::input::HasEvents()) {
            static bool told = false;
            if (!told) {
                std::fprintf(stderr, "GetMessage: nothing is left that could send a message; ending as after WM_QUIT\n");
                std::fflush(stderr);
                told = true;
            }
            *msg = MSG{nullptr, WM_QUIT, 0, 0, kl::clock::Now(), {}};
            return FALSE;
        }
        if (kl::GetSettings().virtualClock && next) {
            // Jumps straight to the next due time instead of waiting; the next round then finds
            // what fell due.
            kl::clock::AdvanceTo(*next);
            continue;
        }
        uint32_t now = kl::clock::Now();
        uint32_t timeout = 10;
        // Due in 3 ms waits 3, due in 400 waits 10, and overdue waits 0. The cap matters because
        // PostMessage wakes nobody: a post from another thread is noticed on the next round.
        if (next) timeout = static_cast<uint32_t>(std::clamp<int64_t>(static_cast<int32_t>(*next - now), 0, 10));
        // If Wait did not do the waiting, sleep here, for at least 1 ms so that the loop cannot
        // spin.
        if (!kl::loop::Wait(timeout)) std::this_thread::sleep_for(std::chrono::milliseconds(timeout ? timeout : 1));
    }
}

// Peeks without removing, so the message that ends the wait is still there for the caller's next
// GetMessage or PeekMessage.
BOOL WaitMessage() {
    MSG m;
    while (!PeekMessage(&m, nullptr, 0, 0, PM_NOREMOVE)) {
        if (!kl::loop::Wait(10)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (kl::GetSettings().virtualClock) {
            if (auto next = NextTimerDue()) kl::clock::AdvanceTo(*next);
        }
    }
    return TRUE;
}

// Reads the keys as of the message just taken, so Shift counts as it was when the key was struck,
// even if its release is already queued.
BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    int vk = static_cast<int>(msg->wParam);
    bool shift = KeyStateByte(VK_SHIFT) & 0x80;
    bool caps = KeyStateByte(VK_CAPITAL) & 0x01;
    bool ctrl = KeyStateByte(VK_CONTROL) & 0x80;
    // Caps Lock affects letters only, and Shift reverses it: both together give a lower-case
    // letter, while a digit looks at Shift alone.
    int c = kl::input::VkToChar(vk, vk >= 'A' && vk <= 'Z' ? shift != caps : shift);
    // Ctrl with a letter gives control codes 1 to 26; Ctrl+C is 67 - 65 + 1 = 3.
    if (ctrl && vk >= 'A' && vk <= 'Z') c = vk - 'A' + 1;
    if (!c) return FALSE;
    // The character comes next, before anything already waiting.
    Queue& q = Q();
    UINT charMsg = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    q.input.push_front({MSG{msg->hwnd, charMsg, static_cast<WPARAM>(c), msg->lParam, msg->time, msg->pt}, 0, false});
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // A timer with a callback bypasses the window procedure, so it works for timers without a
    // window too.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, msg->time);
        return 0;
    }
    Window* w = Find(msg->hwnd);
    if (!w) return 0;
    // A mouse message outside capture first lets the window set its cursor.
    if (msg->message >= WM_MOUSEFIRST && msg->message <= WM_MOUSELAST && !D().capture) {
        SendMessage(msg->hwnd, WM_SETCURSOR, reinterpret_cast<WPARAM>(msg->hwnd), MAKELPARAM(HTCLIENT, msg->message));
        // The WM_SETCURSOR handler may have destroyed the window, so the old pointer cannot be
        // used.
        if (!(w = Find(msg->hwnd))) return 0;
    }
    return CallProc(w->proc, msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Queue& q = Q();
    // Only the application thread may look the window up; other threads
    // trust the handle, and a dead one is dropped at retrieval.
    if (hwnd && IsAppThread() && !Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    std::lock_guard lock(q.postedMutex);
    q.posted.push_back(MSG{hwnd, message, wParam, lParam, 0, {}});
    return TRUE;
}

// There is a single queue, so the thread id is ignored and the message goes in without a window.
BOOL PostThreadMessage(DWORD, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessage(nullptr, message, wParam, lParam);
}

// On the application thread this calls the window procedure directly, ahead of anything queued,
// and returns its result.
LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsAppThread()) {
        // Windows live on the application thread: another thread's send
        // becomes a post, answered with 0.
        PostMessage(hwnd, message, wParam, lParam);
        return 0;
    }
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    return CallProc(w->proc, hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    Queue& q = Q();
    // The code is stored before the flag, so a reader that sees quit set also sees its code.
    q.quitCode = exitCode;
    q.quit = true;
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallProc(proc, hwnd, message, wParam, lParam);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Window* w = Find(hwnd);
    if (!w) return 0;
    switch (message) {
        case WM_NCCREATE:
            // The name can be a small resource number in place of a pointer, which must not be
            // read as a string.
            if (auto* cs = reinterpret_cast<CREATESTRUCT*>(lParam); cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName))
                w->title = cs->lpszName;
            return TRUE;
        case WM_CLOSE: DestroyWindow(hwnd); return 0;
        // Without validation TakePaint would find the same window again at once and the message
        // loop would never get past it.
        case WM_PAINT: ValidateRect(hwnd, nullptr); return 0;
        case WM_ERASEBKGND: return 0;
        case WM_NCPAINT: return 0;
        case WM_SETTEXT:
            w->title = lParam ? reinterpret_cast<const char*>(lParam) : "";
            return TRUE;
        case WM_GETTEXT:
            return static_cast<LRESULT>(CopyOut(w->title, reinterpret_cast<char*>(lParam), static_cast<size_t>(wParam)));
        case WM_GETTEXTLENGTH: return static_cast<LRESULT>(w->title.size());
        case WM_SETCURSOR:
            if (LOWORD(lParam) == HTCLIENT && w->cls->cursor) {
                SetCursor(w->cls->cursor);
                return TRUE;
            }
            // A child without a cursor of its own lets its parent choose.
            if (w->parent) return SendMessage(w->parent, WM_SETCURSOR, wParam, lParam);
            return FALSE;
        case WM_MOUSEACTIVATE: return 1;  // MA_ACTIVATE
        case WM_NCHITTEST: return HTCLIENT;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command itself, so they are masked off: 0xF063
            // still means SC_CLOSE, 0xF060.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(hwnd, WM_CLOSE, 0, 0);
            return 0;
        case WM_SYSKEYDOWN:
            // Alt+F4 closes the window, as a person expects.
            if (wParam == VK_F4 && (lParam & (1 << 29))) PostMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
            return 0;
        default: return 0;
    }
}

DWORD GetMessageTime() { return Q().lastTime; }

DWORD GetQueueStatus(UINT) {
    // Must run before the lock is taken: a quit event makes it post a message, which locks the
    // same mutex.
    ConvertInput();
    Queue& q = Q();
    std::lock_guard lock(q.postedMutex);
    return (q.posted.empty() && q.input.empty()) ? 0 : 1;
}

BOOL GetInputState() {
    ConvertInput();
    return !Q().input.empty();
}

// Creates a timer, or restarts the one with the same window and id so that no duplicate arises.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    if (hwnd && !Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    Queue& q = Q();
    elapse = std::max<UINT>(elapse, 10);  // the shortest interval Windows keeps
    if (!hwnd) {
        bool reuse = false;
        for (const auto& t : q.timers)
            if (!t.hwnd && t.id == id && id) reuse = true;
        // Without a window the caller's id counts only if it names an existing timer; otherwise a
        // new one is given out, the first being 0x7FF1.
        if (!reuse) id = ++q.nextTimerId;
    }
    uint32_t due = kl::clock::Now() + elapse;
    for (auto& t : q.timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.elapse = elapse;
            t.proc = proc;
            t.due = due;
            // Zero would read as failure, so a window's timer with id 0 reports 1. It is still
            // filed under 0, the id that WM_TIMER carries and KillTimer expects.
            return hwnd ? (id ? id : 1) : id;
        }
    }
    q.timers.push_back(Timer{hwnd, id, elapse, proc, due});
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    auto& v = Q().timers;
    auto it = std::find_if(v.begin(), v.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == v.end()) return Fail(ERROR_INVALID_PARAMETER), FALSE;
    v.erase(it);
    return TRUE;
}

SHORT GetKeyState(int vk) {
    BYTE b = KeyStateByte(vk);
    // The down bit lands in the sign bit, so a held key reads as negative: byte 0x81 becomes
    // 0x8001.
    return static_cast<SHORT>(((b & 0x80) ? 0x8000 : 0) | (b & 0x01));
}

BOOL GetKeyboardState(BYTE* state) {
    if (!state) return FALSE;
    for (int i = 0; i < 256; ++i) state[i] = KeyStateByte(i);
    return TRUE;
}
