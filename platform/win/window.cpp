// The window tree: classes, creation and destruction in the Windows order
// of messages, child order, geometry, visibility, update rectangles for
// WM_PAINT, window words, texts, focus, activation and capture.
//
// Windows are logical: only the top-level window of the program stands
// for the real window on the screen, and children are composed in software
// by the programs. A window keeps one update rectangle (the bounding box of
// what was invalidated), which is what BeginPaint hands out.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/backend/display.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/user_internal.h"

namespace kl::win {

namespace {

// Null means no hook. CreateWindowEx calls it once the new window can be found by handle and
// before WM_NCCREATE, so the hook sees the window before its own procedure does.
CreateHook g_createHook = nullptr;

bool SameNoCase(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The casts to unsigned char matter because toupper is undefined for negative values, which a
    // plain char above 127 can be.
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// Class names may arrive as atoms (MAKEINTATOM); those are "#<atom>".
std::string ClassKey(LPCSTR name) {
    std::string key;
    // MAKEINTATOM(5) becomes "#5" and MAKEINTATOM(32770) becomes "#32770", which is the dialog
    // class's stored name, so that lookup succeeds by name alone.
    if (IS_INTRESOURCE(name)) key.append("#").append(std::to_string(reinterpret_cast<uintptr_t>(name)));
    else key = name;
    return key;
}

// Shared by the built-in classes: a control made from one of them gets default handling only,
// until its procedure is replaced through GWL_WNDPROC.
LRESULT SystemClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Takes the desktop as a parameter instead of calling D(), because it runs inside the initializer
// of D()'s static; calling D() from here would re-enter that initialization.
void AddSystemClasses(Desktop& d) {
    for (const char* name : {"STATIC", "BUTTON", "EDIT", "LISTBOX", "COMBOBOX", "SCROLLBAR", "#32770"}) {
        auto c = std::make_shared<WindowClass>();
        c->name = name;
        c->proc = SystemClassProc;
        c->system = true;
        c->style = CS_GLOBALCLASS;
        if (std::strcmp(name, "#32770") == 0) c->wndExtra = 30;  // the dialog's own words (DWL_MSGRESULT...)
        d.classes.push_back(std::move(c));
    }
}

// Names are tried before positions, so a class named "#<n>" wins over the class at position n.
// Null gives null, and callers turn that into their own error.
std::shared_ptr<WindowClass> FindClass(LPCSTR name) {
    if (!name) return nullptr;
    std::string key = ClassKey(name);
    for (auto& c : D().classes)
        if (SameNoCase(c->name, key.c_str())) return c;
    // An atom returned by RegisterClass is the class's position plus one.
    if (IS_INTRESOURCE(name)) {
        size_t atom = reinterpret_cast<uintptr_t>(name);
        // With the seven system classes in place, the first class a program registers gets atom 8,
        // and looking up atom 8 reads index 7. Atom 0 is refused, since it would index before the
        // start.
        if (atom >= 1 && atom <= D().classes.size()) return D().classes[atom - 1];
    }
    return nullptr;
}

// Common end of both register calls. Names are compared without case and the system classes take
// part, so a program cannot register its own "button". Zero means failure, which is why atoms
// start at one.
ATOM AddClass(std::shared_ptr<WindowClass> c) {
    if (!c->proc || c->name.empty()) {
        Fail(ERROR_INVALID_PARAMETER, "RegisterClass: no procedure or name");
        return 0;
    }
    for (auto& e : D().classes) {
        if (SameNoCase(e->name, c->name.c_str())) {
            Fail(ERROR_CLASS_ALREADY_EXISTS, "RegisterClass %s: already registered", c->name.c_str());
            return 0;
        }
    }
    D().classes.push_back(std::move(c));
    return static_cast<ATOM>(D().classes.size());
}

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // Rectangles that do not meet come out inverted and are flattened to zeros: {0,0,10,10} with
    // {20,0,30,10} gives left 20 and right 10, hence an empty result.
    if (r.left >= r.right || r.top >= r.bottom) r = {0, 0, 0, 0};
    return r;
}

// Right and bottom are exclusive, so equal edges already mean no area. Inverted rectangles count
// as empty too.
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Empty inputs are passed over, because an empty {0,0,0,0} would otherwise stretch the result to
// the origin. {10,10,20,20} and {50,50,60,60} give {10,10,60,60}, including the ground between
// them.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right), std::max(a.bottom, b.bottom)};
}

// Returns the list that holds the window itself, by reference, so callers edit the tree directly.
// The choice depends on w.parent: fetch the list before changing that field. A parent that is set
// must still be live.
std::vector<HWND>& SiblingList(Window& w) {
    if (w.parent) return Find(w.parent)->children;
    return D().topLevel;
}

// Adds part of the window's client area to its update rectangle.
void Invalidate(Window& w, const RECT* rect, bool erase) {
    RECT client{0, 0, w.width, w.height};
    // A null rectangle means the whole client area. Anything outside the window is cut off, so a
    // window of zero size gets no update at all.
    RECT r = rect ? Intersect(*rect, client) : client;
    if (Empty(r)) return;
    w.update = w.hasUpdate ? Union(w.update, r) : r;
    w.hasUpdate = true;
    // The erase request is sticky: a later call without erase does not cancel it, and it lasts
    // until the update rectangle is validated away.
    w.erase = w.erase || erase;
}

// The rectangle is in the coordinates that w.x and w.y use: the parent's client area for a child,
// the screen for a top-level window.
void InvalidateInParent(Window& w, const RECT& inParent) {
    if (!w.parent) {
        // A top-level window going away uncovers the ones beneath it.
        for (HWND t : D().topLevel) {
            Window* o = Find(t);
            if (!o || o == &w || !(o->style & WS_VISIBLE)) continue;
            // Screen to client by subtracting the other window's corner: {100,100,200,200} seen
            // from a window at (150,150) is {-50,-50,50,50}, which Invalidate then clips to
            // {0,0,50,50}.
            const RECT local{inParent.left - o->x, inParent.top - o->y, inParent.right - o->x, inParent.bottom - o->y};
            Invalidate(*o, &local, true);
        }
        return;
    }
    if (Window* p = Find(w.parent)) Invalidate(*p, &inParent, true);
}

// Takes area out of the update rectangle; null clears it along with the erase flag. A part that
// would leave a shape other than a rectangle is ignored, which costs some extra painting but loses
// none.
void Validate(Window& w, const RECT* rect) {
    if (!w.hasUpdate) return;
    if (!rect) {
        w.hasUpdate = w.erase = false;
        w.update = {};
        return;
    }
    RECT& u = w.update;
    RECT v = *rect;
    // One rectangle can only shrink by a band that spans it fully.
    if (v.left <= u.left && v.right >= u.right) {
        if (v.top <= u.top && v.bottom >= u.bottom) {
            w.hasUpdate = w.erase = false;
            u = {};
            return;
        }
        // Full-width bands cut the top or the bottom. With {0,0,100,100} pending, validating
        // {0,0,100,40} leaves {0,40,100,100}, while {10,10,50,50} spans neither direction and
        // changes nothing.
        if (v.top <= u.top && v.bottom > u.top) u.top = v.bottom;
        else if (v.bottom >= u.bottom && v.top < u.bottom) u.bottom = v.top;
    } else if (v.top <= u.top && v.bottom >= u.bottom) {
        // The same for bands of full height, which cut the left or the right edge.
        if (v.left <= u.left && v.right > u.left) u.left = v.right;
        else if (v.right >= u.right && v.left < u.right) u.right = v.left;
    }
    if (Empty(u)) {
        w.hasUpdate = w.erase = false;
        u = {};
    }
}

// Climbs from h through the parents, so a window counts as part of its own subtree. Owners are not
// followed: an owned dialog is outside its owner's subtree.
bool InSubtree(HWND root, HWND h) {
    for (Window* w = Find(h); w; w = Find(w->parent))
        if (w->hwnd == root) return true;
    return false;
}

// A top-level window yields itself and a dead handle yields null. Activation works on the result,
// since only top-level windows are made active.
HWND TopLevelOf(HWND h) {
    Window* w = Find(h);
    while (w && w->parent) w = Find(w->parent);
    return w ? w->hwnd : nullptr;
}

void SendActivateApp(bool active) {
    // A copy, because a handler may create, destroy or reorder windows while the loop runs. The
    // check before each send skips those that have gone meanwhile.
    std::vector<HWND> tops = D().topLevel;
    for (HWND t : tops)
        if (Find(t)) SendMessage(t, WM_ACTIVATEAPP, active, 0);
}

void DestroyPass(HWND h) {
    // WM_DESTROY goes to the window first, then down through its children.
    if (!Find(h)) return;
    // Nothing leaves the tree in this pass, so a parent handling WM_DESTROY can still reach its
    // children and read their texts.
    SendMessage(h, WM_DESTROY, 0, 0);
    // Looked up again because the handler may have freed the window. The same pattern follows most
    // sends in this code: a Window pointer must not be trusted across SendMessage.
    Window* w = Find(h);
    if (!w) return;
    // Copied, as a child's handler may alter the parent's list during the loop.
    std::vector<HWND> kids = w->children;
    for (HWND k : kids) DestroyPass(k);
}

void NcDestroyPass(HWND h) {
    // WM_NCDESTROY children first; each window leaves the tree after its own.
    Window* w = Find(h);
    if (!w) return;
    std::vector<HWND> kids = w->children;
    // Children go before their parent because removing a child needs the parent's list, which
    // SiblingList reaches through the parent's Window.
    for (HWND k : kids) NcDestroyPass(k);
    // Timers stop before the last message, so none is left running for a handle that is about to
    // disappear.
    KillWindowTimers(h);
    SendMessage(h, WM_NCDESTROY, 0, 0);
    w = Find(h);
    if (!w) return;
    auto& siblings = SiblingList(*w);
    // The list entry goes before the map entry. The map owns the Window, so erasing it below frees
    // the object and ends every pointer to it.
    siblings.erase(std::remove(siblings.begin(), siblings.end(), h), siblings.end());
    D().windows.erase(reinterpret_cast<uintptr_t>(h));
}

// Marks the whole subtree before any destroy message is sent. A handler that calls DestroyWindow
// on itself or on a child then returns at once instead of starting a second pass, and MainWindow
// passes over marked windows.
void MarkDestroying(Window& w) {
    w.destroying = true;
    for (HWND k : w.children)
        if (Window* c = Find(k)) MarkDestroying(*c);
}

// Moves the window within its siblings for SetWindowPos.
void Reorder(Window& w, HWND after) {
    auto& list = SiblingList(w);
    // Taken out first so that the window cannot end up in the list twice.
    list.erase(std::remove(list.begin(), list.end(), w.hwnd), list.end());
    // The end of the list is the top, as hit testing reads it from the back. The topmost state
    // itself is a style bit set by SetWindowPos; here those values only mean the end of the list.
    if (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) {
        list.push_back(w.hwnd);
    } else if (after == HWND_BOTTOM) {
        list.insert(list.begin(), w.hwnd);
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        list.insert(it == list.end() ? list.end() : it + 1, w.hwnd);
    }
}

// Shared by MoveWindow and SetWindowPos. The new geometry is stored completely before any message
// goes out, so handlers that ask for the rectangle see the final values. An unchanged geometry
// invalidates nothing and sends nothing.
void Reposition(Window& w, int x, int y, int width, int height, bool repaint) {
    width = std::max(0, width);
    height = std::max(0, height);
    bool moved = x != w.x || y != w.y;
    bool sized = width != w.width || height != w.height;
    // Saved before the fields change; it is the area the window uncovers in its parent or in the
    // windows beneath it.
    RECT old{w.x, w.y, w.x + w.width, w.y + w.height};
    w.x = x;
    w.y = y;
    w.width = width;
    w.height = height;
    // Kept apart because the WM_SIZE handler may destroy the window. After that send only the
    // handle is used, not w.
    HWND h = w.hwnd;
    if (repaint && (moved || sized)) {
        InvalidateInParent(w, old);
        Invalidate(w, nullptr, true);
    }
    // Width goes into the low word and height into the high word: 640 by 480 is 0x01E00280. The
    // handler receives the clamped size, so a requested width of -5 arrives as 0.
    if (sized) SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
    if (moved && Find(h)) SendMessage(h, WM_MOVE, 0, MAKELPARAM(x, y));
}

}  // namespace

Desktop& D() {
    // Built on first use, which lets code that runs during static initialization call it. The
    // object is not deleted, so no static destructor can take it away from late callers.
    static Desktop* d = [] {
        auto* nd = new Desktop;
        AddSystemClasses(*nd);
        return nd;
    }();
    return *d;
}

// The handle is only a key and is not dereferenced, so a stale or null one gives null instead of a
// crash. The pointer belongs to the map and stays good until NcDestroyPass erases the window; look
// it up again after sending messages.
Window* Find(HWND hwnd) {
    auto& m = D().windows;
    auto it = m.find(reinterpret_cast<uintptr_t>(hwnd));
    return it == m.end() ? nullptr : it->second.get();
}

// Screen position of the client corner, summed up the parent chain: a child at (10,20) in a window
// at (100,50) lies at (110,70). There is no frame, so window and client corners coincide.
POINT Origin(const Window& w) {
    POINT p{w.x, w.y};
    for (Window* a = Find(w.parent); a; a = Find(a->parent)) {
        p.x += a->x;
        p.y += a->y;
    }
    return p;
}

bool IsAppThread() { return kl::IsApplicationThread(); }

namespace {
// Finds the deepest shown child under the point. The caller must pass a live window that already
// contains the point; with no child hit, that window is the answer.
HWND HitChild(HWND h, POINT screen) {
    Window* w = Find(h);
    POINT o = Origin(*w);
    // Later children lie over earlier ones: look from the last.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = Find(*it);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        int cx = o.x + c->x, cy = o.y + c->y;
        if (screen.x >= cx && screen.x < cx + c->width && screen.y >= cy && screen.y < cy + c->height) {
            // A disabled child gives the hit to its parent and ends the search, so siblings lying
            // beneath it do not receive the mouse.
            if (c->style & WS_DISABLED) return h;
            return HitChild(c->hwnd, screen);
        }
    }
    return h;
}
}  // namespace

HWND HitTest(POINT screen) {
    auto& tops = D().topLevel;
    for (int pass = 0; pass < 2; ++pass) {  // topmost windows first
        for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
            Window* w = Find(*it);
            // Unlike a disabled child, a disabled top-level window is skipped entirely, and the
            // point can reach the window beneath it.
            if (!w || !(w->style & WS_VISIBLE) || (w->style & WS_DISABLED)) continue;
            // The first pass accepts only windows with WS_EX_TOPMOST, the second only those
            // without, so a topmost window wins whatever its place in the list.
            if (((w->exStyle & WS_EX_TOPMOST) != 0) != (pass == 0)) continue;
            if (screen.x >= w->x && screen.x < w->x + w->width && screen.y >= w->y && screen.y < w->y + w->height)
                return HitChild(w->hwnd, screen);
        }
    }
    return nullptr;
}

// ---- window_shared.h -----------------------------------------------------

bool ScreenRect(HWND hwnd, RECT& out) {
    Window* w = Find(hwnd);
    if (!w) return false;
    POINT o = Origin(*w);
    out = {o.x, o.y, o.x + w->width, o.y + w->height};
    return true;
}

// The full window size, since no border or caption is subtracted. GetClientRect and GetWindowRect
// therefore differ only in origin.
bool ClientRect(HWND hwnd, RECT& out) {
    Window* w = Find(hwnd);
    if (!w) return false;
    out = {0, 0, w->width, w->height};
    return true;
}

// Needs WS_VISIBLE on the window and on each ancestor. A child of a hidden parent keeps its own
// bit but is not shown.
bool IsShown(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return false;
    for (; w; w = Find(w->parent))
        if (!(w->style & WS_VISIBLE)) return false;
    return true;
}

HWND ParentOf(HWND hwnd) {
    Window* w = Find(hwnd);
    return w ? w->parent : nullptr;
}

bool IsLive(HWND hwnd) { return Find(hwnd) != nullptr; }

// Hands the pending rectangle to the caller and clears it in one step, so a second call gets an
// empty one. True means only that the window exists, not that there is something to paint.
bool TakeUpdateRect(HWND hwnd, RECT& out, bool& erase) {
    Window* w = Find(hwnd);
    if (!w) return false;
    // Clipped again because the window may have shrunk since: an update of {0,0,200,200} in a
    // window now 100 by 100 comes out as {0,0,100,100}.
    out = w->hasUpdate ? Intersect(w->update, RECT{0, 0, w->width, w->height}) : RECT{0, 0, 0, 0};
    erase = w->hasUpdate && w->erase;
    Validate(*w, nullptr);
    return true;
}

void SetCreateHook(CreateHook hook) { g_createHook = hook; }

// Picks the lowest serial, meaning the oldest live top-level window. List order would not do,
// because raising a window changes it.
HWND MainWindow() {
    Window* best = nullptr;
    for (HWND t : D().topLevel) {
        Window* w = Find(t);
        if (w && !w->destroying && (!best || w->serial < best->serial)) best = w;
    }
    return best ? best->hwnd : nullptr;
}

std::vector<WindowSummary> VisibleWindows() {
    std::vector<WindowSummary> out;
    // A std::function so that the lambda can call itself. A hidden window ends its branch, so
    // shown children of a hidden parent are not listed.
    std::function<void(HWND, int)> walk = [&](HWND h, int depth) {
        Window* w = Find(h);
        if (!w || !(w->style & WS_VISIBLE)) return;
        WindowSummary s{h, depth, w->cls->name, w->title, {}};
        ScreenRect(h, s.screen);
        out.push_back(std::move(s));
        std::vector<HWND> kids = w->children;
        for (HWND k : kids) walk(k, depth + 1);
    };
    std::vector<HWND> tops = D().topLevel;
    for (HWND t : tops) walk(t, 0);
    return out;
}

// The automation script's "windows" probe: every visible window, depth
// first, as depth:class:"title":left,top,right,bottom.
std::string WindowsProbe() {
    auto windows = VisibleWindows();
    // One line for all windows, for example count=1 w0=0:MAIN:"Demo":0,0,640,480. The number after
    // w is the running index and the one after the equals sign is the depth.
    std::string s = "count=" + std::to_string(windows.size());
    for (size_t i = 0; i < windows.size(); ++i) {
        const auto& w = windows[i];
        s += " w" + std::to_string(i) + "=" + std::to_string(w.depth) + ":" + w.className + ":" +
             kl::loop::QuoteForLine(w.title.c_str()) + ":" + std::to_string(w.screen.left) + "," +
             std::to_string(w.screen.top) + "," + std::to_string(w.screen.right) + "," + std::to_string(w.screen.bottom);
    }
    return s;
}

namespace {

// The display device shows the main window's title and the cursor, and the
// script's "windows" probe reads the window tree: the window system
// registers both with the layers below it once, as the process starts.
[[maybe_unused]] const bool g_registered = [] {
    kl::display::DesktopSource source;
    source.title = [] {
        char title[256] = "";
        // Asks through WM_GETTEXT, so the window procedure can supply the title. The buffer limits
        // it to 255 characters, and without a main window the title is empty.
        if (HWND main = MainWindow()) GetWindowText(main, title, sizeof title);
        return std::string(title);
    };
    // ShowCursor works as a counter in Windows: the cursor shows from zero upwards, and one
    // unmatched hide makes the count -1.
    source.cursorShown = [] { return CursorShowCount() >= 0; };
    source.cursor = [] { return reinterpret_cast<uintptr_t>(CurrentCursor()); };
    source.describeCursor = [](uintptr_t cursor, kl::display::CursorPicture& out) {
        CursorInfo info;
        if (!DescribeCursor(reinterpret_cast<HCURSOR>(cursor), info)) return false;
        out = kl::display::CursorPicture{info.systemId, std::move(info.bmp), info.hotX, info.hotY};
        return true;
    };
    kl::display::SetDesktopSource(std::move(source));
    kl::RegisterProbe("windows", WindowsProbe);
    return true;
}();

}  // namespace

void ResetForTest() {
    Desktop& d = D();
    // Windows are dropped without any destroy messages. The handle and serial counters are left
    // running, so a handle kept from an earlier test does not match a new window.
    d.windows.clear();
    d.topLevel.clear();
    d.capture = d.focus = d.active = nullptr;
    d.appActive = false;
    d.classes.clear();
    AddSystemClasses(d);
    ResetQueues();
    ResetCursors();
    kl::loop::ResetForTest();
}

}  // namespace kl::win

using namespace kl::win;

// ---- classes -------------------------------------------------------------

ATOM RegisterClass(const WNDCLASS* wc) {
    if (!wc || !wc->lpszClassName) return Fail(ERROR_INVALID_PARAMETER, "RegisterClass: no class"), 0;
    auto c = std::make_shared<WindowClass>();
    c->name = ClassKey(wc->lpszClassName);
    c->style = wc->style;
    c->proc = wc->lpfnWndProc;
    // Negative sizes become 0 and large ones stop at 40000. The per-window figure later sets how
    // many bytes CreateWindowEx allocates for each window.
    c->clsExtra = std::clamp(wc->cbClsExtra, 0, 40000);
    c->wndExtra = std::clamp(wc->cbWndExtra, 0, 40000);
    c->instance = wc->hInstance;
    c->cursor = wc->hCursor;
    c->background = wc->hbrBackground;
    // A missing procedure is caught in AddClass, together with duplicate names.
    return AddClass(std::move(c));
}

ATOM RegisterClassEx(const WNDCLASSEX* wc) {
    // The size field is how Windows callers state which structure they filled in, so any other
    // value is refused before the remaining fields are used. The small icon is not carried over.
    if (!wc || wc->cbSize != sizeof(WNDCLASSEX)) return Fail(ERROR_INVALID_PARAMETER, "RegisterClassEx: bad cbSize"), 0;
    WNDCLASS plain{wc->style, wc->lpfnWndProc, wc->cbClsExtra, wc->cbWndExtra, wc->hInstance,
                   wc->hIcon, wc->hCursor, wc->hbrBackground, wc->lpszMenuName, wc->lpszClassName};
    return RegisterClass(&plain);
}

BOOL UnregisterClass(LPCSTR className, HINSTANCE) {
    auto c = FindClass(className);
    if (!c || c->system) return Fail(ERROR_CANNOT_FIND_WND_CLASS, "UnregisterClass: no such class"), FALSE;
    // A class must have no windows left when it goes; system classes were already turned away
    // above as if they did not exist.
    for (auto& [h, w] : D().windows)
        if (w->cls == c) return Fail(ERROR_ACCESS_DENIED, "UnregisterClass %s: windows remain", c->name.c_str()), FALSE;
    auto& v = D().classes;
    v.erase(std::remove(v.begin(), v.end(), c), v.end());
    return TRUE;
}

BOOL GetClassInfo(HINSTANCE, LPCSTR className, WNDCLASS* wc) {
    auto c = FindClass(className);
    if (!c || !wc) return Fail(ERROR_CANNOT_FIND_WND_CLASS, "GetClassInfo: no such class"), FALSE;
    *wc = WNDCLASS{c->style, c->proc, c->clsExtra, c->wndExtra, c->instance, nullptr,
                   c->cursor, c->background, nullptr, c->name.c_str()};
    return TRUE;
}

int GetClassName(HWND hwnd, LPSTR buffer, int size) {
    Window* w = Find(hwnd);
    if (!w || size <= 0) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    return static_cast<int>(CopyOut(w->cls->name, buffer, static_cast<size_t>(size)));
}

// ---- creation and destruction --------------------------------------------

HWND CreateWindowEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    auto cls = FindClass(className);
    if (!cls) {
        Fail(ERROR_CANNOT_FIND_WND_CLASS, "CreateWindowEx: no class %s",
             IS_INTRESOURCE(className) ? "(atom)" : className ? className : "(null)");
        return nullptr;
    }
    // Style decides the meaning of two arguments: for a child, parent is the real parent and menu
    // its control id; otherwise parent only names the owner.
    bool child = style & WS_CHILD;
    if (parent && !Find(parent)) return Fail(ERROR_INVALID_WINDOW_HANDLE, "CreateWindowEx: bad parent window"), nullptr;
    if (child && !parent) return Fail(ERROR_INVALID_WINDOW_HANDLE, "CreateWindowEx: a child window needs a parent"), nullptr;

    Desktop& d = D();
    auto w = std::make_unique<Window>();
    HWND h = reinterpret_cast<HWND>(d.nextHandle);
    // Handles only count upwards here and are not reused, so one kept after destruction does not
    // come to mean a later window.
    d.nextHandle += 2;
    w->hwnd = h;
    w->serial = d.nextSerial++;
    w->cls = cls;
    w->proc = cls->proc;
    w->style = style & ~static_cast<DWORD>(WS_VISIBLE);  // shown below, after WM_CREATE
    w->exStyle = exStyle;
    // An integer in place of a text pointer must not be read as a string; such a title becomes
    // empty.
    w->title = windowName && !IS_INTRESOURCE(windowName) ? windowName : "";
    w->instance = instance;
    // Zero-filled, so programs find 0 in their window words before they first set them, also
    // during WM_NCCREATE.
    w->extra.assign(static_cast<size_t>(cls->wndExtra), 0);
    int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // The default for x decides both coordinates; whatever was passed for y is dropped.
    if (x == CW_USEDEFAULT) x = y = 0;
    // The default width replaces the height as well: a top-level window fills the screen, a child
    // starts with no size.
    if (width == CW_USEDEFAULT) {
        width = child ? 0 : screenW;
        height = child ? 0 : screenH;
    }
    w->x = x;
    w->y = y;
    w->width = std::max(0, width);
    w->height = std::max(0, height);
    if (child) {
        w->parent = parent;
        w->id = static_cast<int>(reinterpret_cast<intptr_t>(menu));
        // No message is sent between this and the insertion into the map, so no handler can meet a
        // listed child that cannot be found.
        Find(parent)->children.push_back(h);
    } else {
        // A top-level window's "parent" is its owner; owners are top-level.
        w->owner = parent ? TopLevelOf(parent) : nullptr;
        d.topLevel.push_back(h);
    }
    // Ownership moves to the map here and w is empty afterwards. From now on the window is reached
    // through Find(h).
    d.windows.emplace(reinterpret_cast<uintptr_t>(h), std::move(w));

    if (g_createHook) g_createHook(h);
    // Height comes before width and y before x, as CREATESTRUCT lays them out. Defaults are
    // already resolved, but the sizes are not clamped, and the style still has WS_VISIBLE although
    // the window is not shown yet.
    CREATESTRUCT cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style),
                    windowName, className, exStyle};
    if (!Find(h)) return nullptr;
    // A refusal at this stage skips WM_DESTROY, since WM_CREATE was not sent: the window gets
    // WM_NCDESTROY only and leaves the tree.
    if (!SendMessage(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        if (Find(h)) {
            MarkDestroying(*Find(h));
            NcDestroyPass(h);
        }
        Fail(ERROR_ACCESS_DENIED, "CreateWindowEx: WM_NCCREATE refused");
        return nullptr;
    }
    // Here -1 is the refusal, and zero means go on, the reverse of WM_NCCREATE. The window has
    // been through creation, so it gets the full DestroyWindow sequence.
    if (!Find(h) || SendMessage(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        if (Find(h)) DestroyWindow(h);
        Fail(ERROR_ACCESS_DENIED, "CreateWindowEx: WM_CREATE refused");
        return nullptr;
    }
    if (!Find(h)) return nullptr;
    Window* nw = Find(h);
    // Tells the program its first size and position, while the window is still hidden, so that it
    // can lay out its contents before it is shown.
    SendMessage(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(nw->width, nw->height));
    if (!Find(h)) return nullptr;
    SendMessage(h, WM_MOVE, 0, MAKELPARAM(Find(h)->x, Find(h)->y));
    // Tests the caller's style, because the bit was removed from the window's own.
    if (Find(h) && (style & WS_VISIBLE)) ShowWindow(h, SW_SHOW);
    // Any of the handlers above may have destroyed the window, and the caller must then get null
    // and not a dead handle.
    return Find(h) ? h : nullptr;
}

HWND CreateWindow(LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width, int height,
                  HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    return CreateWindowEx(0, className, windowName, style, x, y, width, height, parent, menu, instance, param);
}

// The order is: owned windows, hiding, capture, activation, focus, WM_DESTROY downwards,
// WM_NCDESTROY upwards, then a new active window. Handlers run at many of these steps.
BOOL DestroyWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE, "DestroyWindow: not a window"), FALSE;
    if (w->destroying) return TRUE;  // already on its way (a handler destroying it again)
    Desktop& d = D();
    // Owned windows go first.
    std::vector<HWND> owned;
    for (HWND t : d.topLevel)
        if (Window* o = Find(t); o && o->owner == hwnd) owned.push_back(t);
    for (HWND o : owned) DestroyWindow(o);

    // The owned windows' handlers may have destroyed this one in the meantime; that counts as
    // success.
    w = Find(hwnd);
    if (!w || w->destroying) return TRUE;
    MarkDestroying(*w);
    if (w->style & WS_VISIBLE) {
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        InvalidateInParent(*w, RECT{w->x, w->y, w->x + w->width, w->y + w->height});
    }
    if (d.capture && InSubtree(hwnd, d.capture)) ReleaseCapture();
    if (d.active == hwnd) {
        // Sent while the window is still recorded as active, and cleared afterwards so that the
        // search at the end can choose a successor.
        SendMessage(hwnd, WM_ACTIVATE, WA_INACTIVE, 0);
        d.active = nullptr;
        // The application's last shown window going takes the activation
        // away from the application.
        bool another = false;
        for (HWND t : d.topLevel)
            if (Window* o = Find(t); o && !o->destroying && (o->style & WS_VISIBLE)) another = true;
        if (!another && d.appActive) {
            d.appActive = false;
            // WM_ACTIVATEAPP goes to this window alone, because no other shown top-level window
            // remains.
            SendMessage(hwnd, WM_ACTIVATEAPP, FALSE, 0);
        }
    }
    if (d.focus && InSubtree(hwnd, d.focus)) {
        HWND old = d.focus;
        // Cleared before the message, so a handler that calls GetFocus gets null and not the dying
        // window.
        d.focus = nullptr;
        SendMessage(old, WM_KILLFOCUS, 0, 0);
    }
    DestroyPass(hwnd);
    NcDestroyPass(hwnd);
    // Activation passes to the owner, or to another shown top-level window.
    if (!d.active) {
        HWND next = nullptr;
        // Searching from the end takes the last shown window in the list. SetActiveWindow then
        // also gives it the focus.
        for (auto it = d.topLevel.rbegin(); it != d.topLevel.rend() && !next; ++it) {
            Window* t = Find(*it);
            if (t && !t->destroying && (t->style & WS_VISIBLE)) next = *it;
        }
        if (next) SetActiveWindow(next);
    }
    return TRUE;
}

BOOL IsWindow(HWND hwnd) { return Find(hwnd) != nullptr; }
BOOL IsWindowVisible(HWND hwnd) { return IsShown(hwnd); }

BOOL IsWindowEnabled(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// A window is not its own child, so equality is ruled out before the subtree test, which would
// accept it.
BOOL IsChild(HWND parent, HWND hwnd) { return hwnd != parent && Find(parent) && InSubtree(parent, hwnd); }

BOOL IsIconic(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

// Returns the former disabled state, not success: enabling a window that was already enabled gives
// FALSE and sends no WM_ENABLE.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    BOOL wasDisabled = (w->style & WS_DISABLED) != 0;
    if (bool(enable) == !wasDisabled) return wasDisabled;
    if (enable) {
        w->style &= ~static_cast<DWORD>(WS_DISABLED);
    } else {
        w->style |= WS_DISABLED;
        // A disabled window must not keep keyboard or mouse input, and neither may its
        // descendants, so focus and capture are taken away from the whole subtree.
        if (D().focus && InSubtree(hwnd, D().focus)) SetFocus(nullptr);
        if (D().capture && InSubtree(hwnd, D().capture)) ReleaseCapture();
    }
    // Losing focus or capture runs handlers, so the window may be gone by now.
    if (Find(hwnd)) SendMessage(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled;
}

// ---- relations -----------------------------------------------------------

HWND GetWindow(HWND hwnd, UINT relation) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    if (relation == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    if (relation == GW_OWNER) return w->owner;
    const auto& list = SiblingList(*w);
    auto it = std::find(list.begin(), list.end(), hwnd);
    switch (relation) {
        case GW_HWNDFIRST: return list.empty() ? nullptr : list.front();
        case GW_HWNDLAST: return list.empty() ? nullptr : list.back();
        case GW_HWNDNEXT: return it != list.end() && it + 1 != list.end() ? *(it + 1) : nullptr;
        case GW_HWNDPREV: return it != list.end() && it != list.begin() ? *(it - 1) : nullptr;
        default: return Fail(ERROR_INVALID_PARAMETER), nullptr;
    }
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) return D().topLevel.empty() ? nullptr : D().topLevel.front();
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetParent(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    // Top-level windows report their owner here, so a result does not prove that the window is a
    // child.
    return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    Window* w = Find(hwnd);
    // Refuses the window itself and its descendants as the new parent. That would close a loop in
    // the parent chain, and walks such as Origin would not end.
    if (!w || (newParent && !Find(newParent)) || (newParent && InSubtree(hwnd, newParent)))
        return Fail(ERROR_INVALID_WINDOW_HANDLE, "SetParent: bad window"), nullptr;
    HWND old = w->parent;
    // Must come before the parent field changes, because SiblingList uses it to find the list the
    // window is leaving.
    auto& from = SiblingList(*w);
    from.erase(std::remove(from.begin(), from.end(), hwnd), from.end());
    // The x and y values stay as they are and are read relative to the new parent from now on, so
    // the window usually shifts on the screen.
    w->parent = newParent;
    if (newParent) {
        w->style |= WS_CHILD;
        Find(newParent)->children.push_back(hwnd);
    } else {
        w->style &= ~static_cast<DWORD>(WS_CHILD);
        D().topLevel.push_back(hwnd);
    }
    return old;
}

// Null stands for the desktop, which fits the other calls: MapWindowPoints takes it as the screen
// and GetTopWindow as the top level.
HWND GetDesktopWindow() { return nullptr; }

HWND GetDlgItem(HWND dialog, int id) {
    Window* w = Find(dialog);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    for (HWND k : w->children)
        if (Find(k)->id == id) return k;
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    Window* w = Find(hwnd);
    return w && w->parent ? w->id : 0;
}

// A null argument matches anything. Class names compare without case, titles must be exactly
// equal, and child windows are not searched.
HWND FindWindow(LPCSTR className, LPCSTR windowName) {
    for (HWND t : D().topLevel) {
        Window* w = Find(t);
        if (className && !SameNoCase(w->cls->name, ClassKey(className).c_str())) continue;
        if (windowName && w->title != windowName) continue;
        return t;
    }
    return nullptr;
}

HWND WindowFromPoint(POINT pt) { return HitTest(pt); }

// Works in the parent's client coordinates and goes down one level only. Unlike HitTest it also
// reports hidden and disabled children.
HWND ChildWindowFromPoint(HWND parent, POINT pt) {
    Window* w = Find(parent);
    if (!w || pt.x < 0 || pt.y < 0 || pt.x >= w->width || pt.y >= w->height) return nullptr;
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it) {
        Window* c = Find(*it);
        if (pt.x >= c->x && pt.x < c->x + c->width && pt.y >= c->y && pt.y < c->y + c->height) return *it;
    }
    return parent;
}

// ---- geometry ------------------------------------------------------------

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    if (!rect || !ScreenRect(hwnd, *rect)) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    if (!rect || !ClientRect(hwnd, *rect)) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT pt) {
    Window* w = Find(hwnd);
    if (!w || !pt) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    POINT o = Origin(*w);
    pt->x += o.x;
    pt->y += o.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT pt) {
    Window* w = Find(hwnd);
    if (!w || !pt) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    POINT o = Origin(*w);
    pt->x -= o.x;
    pt->y -= o.y;
    return TRUE;
}

// Null stands for the screen, with offset (0,0). From a window at (100,50) to one at (30,20) each
// point moves by (70,30).
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    POINT a{0, 0}, b{0, 0};
    if (from) {
        Window* w = Find(from);
        if (!w) return 0;
        a = Origin(*w);
    }
    if (to) {
        Window* w = Find(to);
        if (!w) return 0;
        b = Origin(*w);
    }
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // The shift, dx in the low word and dy in the high word. Zero is also the failure result, so
    // it does not tell an error from windows at the same place.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    Reposition(*w, x, y, width, height, repaint);
    return TRUE;
}

namespace {
BOOL Show(HWND hwnd, int command, bool redraw);
}  // namespace

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    if (!(flags & SWP_NOZORDER)) {
        if (insertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
        if (insertAfter == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
        // Placing a window after itself is skipped: Reorder removes the window first, would not
        // find it again and would send it to the end.
        if (insertAfter != hwnd) Reorder(*w, insertAfter);
        if (w->style & WS_VISIBLE) Invalidate(*w, nullptr, true);
    }
    // Parts that are not to change are replaced by the current values, so Reposition sees no
    // difference and leaves out WM_MOVE or WM_SIZE.
    int nx = flags & SWP_NOMOVE ? w->x : x, ny = flags & SWP_NOMOVE ? w->y : y;
    int nw = flags & SWP_NOSIZE ? w->width : cx, nh = flags & SWP_NOSIZE ? w->height : cy;
    Reposition(*w, nx, ny, nw, nh, !(flags & SWP_NOREDRAW));
    if (!Find(hwnd)) return TRUE;
    const bool redraw = !(flags & SWP_NOREDRAW);
    if (flags & SWP_SHOWWINDOW) Show(hwnd, flags & SWP_NOACTIVATE ? SW_SHOWNA : SW_SHOW, redraw);
    if (flags & SWP_HIDEWINDOW) Show(hwnd, SW_HIDE, redraw);
    return TRUE;
}

// Changes the order without activating the window, since SetWindowPos activates only on the way
// through Show.
BOOL BringWindowToTop(HWND hwnd) { return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

namespace {
// ShowWindow's work; without redraw (SetWindowPos with SWP_NOREDRAW) neither
// the shown window nor the part of the parent a hidden one uncovers is
// invalidated.
BOOL Show(HWND hwnd, int command, bool redraw) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    // The result tells whether the window was visible before, as ShowWindow does in Windows; it is
    // no sign of success.
    BOOL wasVisible = (w->style & WS_VISIBLE) != 0;
    Desktop& d = D();
    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        // Sent while the window still counts as visible. The bit is cleared only after the handler
        // returns, and the window has to be found again by then.
        SendMessage(hwnd, WM_SHOWWINDOW, FALSE, 0);
        if (!(w = Find(hwnd))) return TRUE;
        w->style &= ~static_cast<DWORD>(WS_VISIBLE);
        if (redraw) InvalidateInParent(*w, RECT{w->x, w->y, w->x + w->width, w->y + w->height});
        if (d.capture && InSubtree(hwnd, d.capture)) ReleaseCapture();
        // Hiding a child moves the focus to its top-level window; hiding a top-level window leaves
        // nobody with the focus.
        if (d.focus && InSubtree(hwnd, d.focus)) SetFocus(w->parent ? TopLevelOf(hwnd) : nullptr);
        return TRUE;
    }
    // Minimize and maximize are only style bits here, which IsIconic and IsZoomed read back;
    // position and size stay unchanged.
    if (command == SW_MINIMIZE || command == SW_SHOWMINIMIZED || command == SW_SHOWMINNOACTIVE) {
        w->style |= WS_MINIMIZE;
        w->style &= ~static_cast<DWORD>(WS_MAXIMIZE);
    } else if (command == SW_RESTORE || command == SW_SHOWNORMAL) {
        w->style &= ~static_cast<DWORD>(WS_MINIMIZE | WS_MAXIMIZE);
    } else if (command == SW_SHOWMAXIMIZED) {
        w->style |= WS_MAXIMIZE;
    }
    if (!wasVisible) {
        // As with hiding, the message comes before the change, so the handler still finds the
        // window hidden.
        SendMessage(hwnd, WM_SHOWWINDOW, TRUE, 0);
        if (!(w = Find(hwnd))) return FALSE;
        w->style |= WS_VISIBLE;
        if (redraw) Invalidate(*w, nullptr, true);
    }
    // These commands show the window without taking the activation from another one. Child windows
    // do not activate through this path with any command.
    bool activates = command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && command != SW_SHOWMINNOACTIVE &&
                     command != SW_MINIMIZE;
    if (!w->parent && activates && d.active != hwnd) SetActiveWindow(hwnd);
    return wasVisible;
}
}  // namespace

BOOL ShowWindow(HWND hwnd, int command) { return Show(hwnd, command, true); }

BOOL UpdateWindow(HWND hwnd) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    // Sent directly, so painting is finished when the call returns. Nothing happens without a
    // pending update or with a hidden ancestor; in the latter case the update stays pending.
    if (w->hasUpdate && IsShown(hwnd)) SendMessage(hwnd, WM_PAINT, 0, 0);
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        // A null handle marks every top-level window in full and ignores the rectangle, which has
        // no single client area to refer to.
        for (HWND t : D().topLevel) Invalidate(*Find(t), nullptr, erase);
        return TRUE;
    }
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    Invalidate(*w, rect, erase);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    Validate(*w, rect);
    return TRUE;
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    // Only looks: the update stays pending, unlike with TakeUpdateRect. The rectangle pointer may
    // be null when just the yes or no is wanted.
    if (rect) *rect = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
    return w->hasUpdate;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN, UINT flags) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    std::function<void(Window&, const RECT*)> apply = [&](Window& x, const RECT* r) {
        if (flags & RDW_INVALIDATE) Invalidate(x, r, flags & RDW_ERASE);
        if (flags & RDW_VALIDATE) Validate(x, r);
        if (flags & RDW_ALLCHILDREN)
            for (HWND k : x.children)
                if (Window* c = Find(k)) apply(*c, nullptr);
    };
    apply(*w, rect);
    if (flags & RDW_UPDATENOW) UpdateWindow(hwnd);
    return TRUE;
}

// ---- window words and texts ----------------------------------------------

LONG_PTR GetWindowLongPtr(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    switch (index) {
        case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
        case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
        case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
        case GWL_ID: return w->id;
        // Going through LONG keeps the sign: a style with the top bit set, such as WS_POPUP, comes
        // back as a negative number, as it does from GetWindowLong.
        case GWL_STYLE: return static_cast<LONG>(w->style);
        case GWL_EXSTYLE: return static_cast<LONG>(w->exStyle);
        case GWL_USERDATA: return w->userData;
        default: break;
    }
    // From zero upwards the index is a byte offset into the extra bytes, and the whole value must
    // fit: with 30 bytes and an 8-byte LONG_PTR the last valid index is 22. Negative ones are
    // refused before the cast would make them huge.
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return Fail(ERROR_INVALID_PARAMETER), 0;
    LONG_PTR v;
    // Copied byte by byte because the offset need not be aligned for a LONG_PTR.
    std::memcpy(&v, w->extra.data() + index, sizeof v);
    return v;
}

LONG_PTR SetWindowLongPtr(HWND hwnd, int index, LONG_PTR value) {
    Window* w = Find(hwnd);
    if (!w) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    // Read before anything is stored, as the former value is the result. Programs that replace a
    // window procedure need it to call the old one.
    LONG_PTR old = GetWindowLongPtr(hwnd, index);
    switch (index) {
        case GWL_WNDPROC: w->proc = reinterpret_cast<WNDPROC>(value); return old;
        case GWL_HINSTANCE: w->instance = reinterpret_cast<HINSTANCE>(value); return old;
        case GWL_HWNDPARENT:
            // The new owner is raised to its top-level window, as in CreateWindowEx. For a child
            // this index changes nothing; SetParent does that.
            if (!w->parent) w->owner = TopLevelOf(reinterpret_cast<HWND>(value));
            return old;
        case GWL_ID: w->id = static_cast<int>(value); return old;
        // Stored as given: changing WS_VISIBLE this way sends no WM_SHOWWINDOW and invalidates
        // nothing.
        case GWL_STYLE: w->style = static_cast<DWORD>(value); return old;
        case GWL_EXSTYLE: w->exStyle = static_cast<DWORD>(value); return old;
        case GWL_USERDATA: w->userData = value; return old;
        default: break;
    }
    if (index < 0 || static_cast<size_t>(index) + sizeof(LONG_PTR) > w->extra.size()) return Fail(ERROR_INVALID_PARAMETER), 0;
    std::memcpy(w->extra.data() + index, &value, sizeof value);
    return old;
}

LONG GetWindowLong(HWND hwnd, int index) {
    Window* w = Find(hwnd);
    // Extra bytes are read at LONG width here and not through the pointer version: with 30 bytes,
    // a 4-byte LONG still fits at index 26, where an 8-byte value would be refused. Named fields
    // and dead handles go on to GetWindowLongPtr.
    if (w && index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return Fail(ERROR_INVALID_PARAMETER), 0;
        LONG v;
        std::memcpy(&v, w->extra.data() + index, sizeof v);
        return v;
    }
    return static_cast<LONG>(GetWindowLongPtr(hwnd, index));
}

LONG SetWindowLong(HWND hwnd, int index, LONG value) {
    Window* w = Find(hwnd);
    if (w && index >= 0) {
        if (static_cast<size_t>(index) + sizeof(LONG) > w->extra.size()) return Fail(ERROR_INVALID_PARAMETER), 0;
        LONG old;
        // The old value is saved before the copy below overwrites the same bytes.
        std::memcpy(&old, w->extra.data() + index, sizeof old);
        std::memcpy(w->extra.data() + index, &value, sizeof value);
        return old;
    }
    return static_cast<LONG>(SetWindowLongPtr(hwnd, index, value));
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    if (!Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    // Goes through WM_SETTEXT so that the window procedure can react to the text or keep its own.
    // A null text is sent as an empty string.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) != 0;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    if (!Find(hwnd) || !buffer || size <= 0) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

int GetWindowTextLength(HWND hwnd) {
    if (!Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), 0;
    return static_cast<int>(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

// ---- focus, activation, capture ------------------------------------------

HWND SetFocus(HWND hwnd) {
    Desktop& d = D();
    if (hwnd && !Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    HWND old = d.focus;
    if (hwnd == old) return old;
    if (hwnd) {
        HWND top = TopLevelOf(hwnd);
        // Activation comes first, as the focus belongs inside the active window. It runs handlers,
        // so the target is checked again before it gets the focus.
        if (d.active != top) SetActiveWindow(top);
        if (!Find(hwnd)) return old;
    }
    // Stored before either message, so GetFocus already names the new window while the old one
    // handles WM_KILLFOCUS.
    d.focus = hwnd;
    if (old && Find(old)) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    // The WM_KILLFOCUS handler may have destroyed the window or moved the focus on; then
    // WM_SETFOCUS would announce something no longer true.
    if (hwnd && Find(hwnd) && d.focus == hwnd) SendMessage(hwnd, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() { return D().focus; }

HWND SetActiveWindow(HWND hwnd) {
    Desktop& d = D();
    if (hwnd) hwnd = TopLevelOf(hwnd);
    if (hwnd && !Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    HWND old = d.active;
    if (hwnd == old) return old;
    // The old window hears of the change first, while it is still recorded as active, and learns
    // the new one from lParam.
    if (old && Find(old)) SendMessage(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(hwnd));
    d.active = hwnd;
    if (!hwnd) return old;
    if (!d.appActive) {
        // Set before the broadcast, so an activation made from one of the handlers does not send
        // WM_ACTIVATEAPP a second time.
        d.appActive = true;
        SendActivateApp(true);
    }
    if (Find(hwnd)) SendMessage(hwnd, WM_ACTIVATE, WA_ACTIVE, reinterpret_cast<LPARAM>(old));
    // A focus already inside the window is left alone. Otherwise the window itself gets it;
    // SetFocus finds it active by then and does not come back here.
    if (Find(hwnd) && d.active == hwnd && !(d.focus && InSubtree(hwnd, d.focus))) SetFocus(hwnd);
    return old;
}

HWND GetActiveWindow() { return D().active; }

BOOL SetForegroundWindow(HWND hwnd) {
    if (!Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), FALSE;
    SetActiveWindow(hwnd);
    return TRUE;
}

// The active window is remembered while the application is in the background, but it is the
// foreground window only while the application is active.
HWND GetForegroundWindow() { return D().appActive ? D().active : nullptr; }

HWND SetCapture(HWND hwnd) {
    Desktop& d = D();
    if (!Find(hwnd)) return Fail(ERROR_INVALID_WINDOW_HANDLE), nullptr;
    HWND old = d.capture;
    d.capture = hwnd;
    // The former holder is told after the change, with the new one in lParam. Capturing again with
    // the same window sends nothing.
    if (old && old != hwnd && Find(old)) SendMessage(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(hwnd));
    return old;
}

BOOL ReleaseCapture() {
    Desktop& d = D();
    HWND old = d.capture;
    // Cleared before the message, so a handler that calls ReleaseCapture again finds no holder and
    // the calls do not repeat without end.
    d.capture = nullptr;
    if (old && Find(old)) SendMessage(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() { return D().capture; }

namespace kl::win {
// Focus changes of the whole application (the backend's window gained or
// lost the foreground), in the Windows order of messages.
void ApplicationFocus(bool gained) {
    Desktop& d = D();
    // Repeated reports of the same state are dropped, so each change is announced once.
    if (gained == d.appActive) return;
    if (!gained) {
        if (d.active && Find(d.active)) SendMessage(d.active, WM_ACTIVATE, WA_INACTIVE, 0);
        // The active and focus windows stay recorded while the application is away, which is how
        // the return below can give both back to the same windows. Capture is released for good.
        d.appActive = false;
        SendActivateApp(false);
        if (d.focus && Find(d.focus)) SendMessage(d.focus, WM_KILLFOCUS, 0, 0);
        if (d.capture) ReleaseCapture();
        return;
    }
    // Before any window is active there is nobody to tell; the first
    // activation (ShowWindow) sends WM_ACTIVATEAPP itself.
    if (!d.active || !Find(d.active)) return;
    d.appActive = true;
    SendActivateApp(true);
    // Checked again after the broadcast, whose handlers may have destroyed or changed the active
    // window. Focus follows activation, as in SetActiveWindow.
    if (d.active && Find(d.active)) SendMessage(d.active, WM_ACTIVATE, WA_ACTIVE, 0);
    if (d.focus && Find(d.focus)) SendMessage(d.focus, WM_SETFOCUS, 0, 0);
}
}  // namespace kl::win
