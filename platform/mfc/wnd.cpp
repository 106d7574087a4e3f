// CWnd: the tie between a C++ object and its window. Every window made
// through CWnd runs through WindowProcEntry, which finds the object and
// calls its virtual WindowProc; the class's own procedure is kept as
// m_pfnSuper for DefWindowProc. The object is attached by the creation
// hook of platform/win before the window's first message.
#include <algorithm>
#include <map>
#include <memory>

#include "platform/mfc/mfc.h"
#include "platform/mfc/mfc_internal.h"
#include "platform/win/window_shared.h"

namespace {

// Ties CWnd objects to window handles and wraps the window calls. CreateEx leaves the object in
// t_creating; AttachCreating, run by the creation hook, enters it in the permanent map and
// installs WindowProcEntry. A message then goes through WindowProc to the message map and, if not
// handled, to DefWindowProc and the procedure kept in m_pfnSuper. WM_NCDESTROY undoes the tie. A
// handle with no object of its own gets a wrapper that the temporary map owns, while the permanent
// map only points to objects owned elsewhere.
std::map<HWND, CWnd*>& Permanent() {
    static auto* m = new std::map<HWND, CWnd*>;
    return *m;
}

// Erasing an entry deletes its wrapper, so pointers that FromHandle gave out for that window die
// with it.
std::map<HWND, std::unique_ptr<CWnd>>& Temporary() {
    static auto* m = new std::map<HWND, std::unique_ptr<CWnd>>;
    return *m;
}

// Set only while CreateEx waits for the hook. Being per thread, it keeps windows created on two
// threads at once from taking each other's object.
thread_local CWnd* t_creating = nullptr;

const char kDefaultClass[] = "AfxWnd";

void EnsureDefaultClass() {
    WNDCLASS wc{};
    if (GetClassInfo(nullptr, kDefaultClass, &wc)) return;
    // No CS_DBLCLKS: a quick second click stays a button-down, which is
    // what the programs' handlers expect.
    wc.lpfnWndProc = ::DefWindowProc;
    wc.lpszClassName = kDefaultClass;
    RegisterClass(&wc);
}

}  // namespace

void AttachCreating(HWND hwnd) {
    CWnd* w = t_creating;
    if (!w) return;
    // Cleared before the window gets its first message: a handler may create further windows, and
    // those must not be tied to this object too.
    t_creating = nullptr;
    w->m_hWnd = hwnd;
    Permanent()[hwnd] = w;
    WNDPROC old = reinterpret_cast<WNDPROC>(SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::WindowProcEntry)));
    // If the entry procedure were stored as its own super, DefWindowProc would call back into
    // WindowProcEntry without end.
    if (old != &CWnd::WindowProcEntry) w->m_pfnSuper = old;
}

namespace kl::mfc {
void ForgetWindow(HWND hwnd) {
    Permanent().erase(hwnd);
    Temporary().erase(hwnd);
}
}  // namespace kl::mfc

CWnd::~CWnd() {
    // Only the object registered for the handle destroys the window. A temporary wrapper is not in
    // the permanent map, so deleting one leaves its window alone.
    if (m_hWnd && Permanent().count(m_hWnd) && Permanent()[m_hWnd] == this) {
        // The handle is copied because WM_NCDESTROY clears m_hWnd during the destroy call. The
        // derived part of the object is gone by now, so an override of WindowProc no longer sees
        // these last messages; a class that needs them must destroy its window earlier.
        HWND h = m_hWnd;
        ::DestroyWindow(h);
        kl::mfc::ForgetWindow(h);
        m_hWnd = nullptr;
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    auto it = Permanent().find(hwnd);
    return it == Permanent().end() ? nullptr : it->second;
}

// Gives the registered object, or else a temporary wrapper. Don't keep the result: a wrapper lives
// only until its window is found gone, forgotten or attached to another object.
CWnd* CWnd::FromHandle(HWND hwnd) {
    if (!hwnd) return nullptr;
    if (CWnd* p = FromHandlePermanent(hwnd)) return p;
    auto& temps = Temporary();
    // Wrappers of windows that have gone are dropped here.
    for (auto it = temps.begin(); it != temps.end();) it = ::IsWindow(it->first) ? std::next(it) : temps.erase(it);
    // Checked after the sweep, so a dead handle gives null and doesn't get a new wrapper.
    if (!::IsWindow(hwnd)) return nullptr;
    auto& slot = temps[hwnd];
    if (!slot) {
        slot = std::make_unique<CWnd>();
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

// Refuses when this object already has a window, the handle is dead or another object holds it,
// which keeps the tie one to one. Only the map and m_hWnd change; the window keeps its procedure.
BOOL CWnd::Attach(HWND hwnd) {
    if (m_hWnd || !::IsWindow(hwnd) || FromHandlePermanent(hwnd)) return FALSE;
    Temporary().erase(hwnd);
    m_hWnd = hwnd;
    Permanent()[hwnd] = this;
    return TRUE;
}

// The window lives on, and with m_hWnd null the destructor will not destroy it.
HWND CWnd::Detach() {
    HWND h = m_hWnd;
    if (h) Permanent().erase(h);
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, int x, int y, int width,
                    int height, HWND parent, HMENU idOrMenu, LPVOID param) {
    if (m_hWnd) return FALSE;
    if (!className) {
        EnsureDefaultClass();
        className = kDefaultClass;
    }
    // The initialisers follow the field order of CREATESTRUCT, where height comes before width and
    // y before x.
    CREATESTRUCT cs{param, AfxGetInstanceHandle(), idOrMenu, parent, height, width, y, x, static_cast<LONG>(style),
                    windowName, className, exStyle};
    // An override may change any field or refuse the window, so the creation call below reads
    // everything from cs and not from the arguments.
    if (!PreCreateWindow(cs)) return FALSE;
    kl::win::SetCreateHook(&AttachCreating);
    t_creating = this;
    HWND h = ::CreateWindowEx(cs.dwExStyle, cs.lpszClass, cs.lpszName, static_cast<DWORD>(cs.style), cs.x, cs.y, cs.cx,
                              cs.cy, cs.hwndParent, cs.hMenu, cs.hInstance, cs.lpCreateParams);
    // If creation failed before the hook ran, the object would still be waiting here and be tied
    // to the next window made on this thread.
    t_creating = nullptr;
    return h != nullptr;
}

BOOL CWnd::CreateEx(DWORD exStyle, LPCSTR className, LPCSTR windowName, DWORD style, const RECT& r, CWnd* parent,
                    UINT id, LPVOID param) {
    // The rectangle's edges become a size: left 10 and right 110 give width 100. A child window's
    // id travels in the menu parameter.
    return CreateEx(exStyle, className, windowName, style, r.left, r.top, r.right - r.left, r.bottom - r.top,
                    parent ? parent->m_hWnd : nullptr, reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), param);
}

BOOL CWnd::Create(LPCSTR className, LPCSTR windowName, DWORD style, const RECT& rect, CWnd* parent, UINT id, void*) {
    return CreateEx(0, className, windowName, style | WS_CHILD, rect, parent, id, nullptr);
}

// m_hWnd is not cleared here; WindowProcEntry does that when WM_NCDESTROY arrives.
BOOL CWnd::DestroyWindow() {
    if (!m_hWnd) return FALSE;
    return ::DestroyWindow(m_hWnd);
}

LRESULT CWnd::WindowProcEntry(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    CWnd* w = FromHandlePermanent(hwnd);
    if (!w) return ::DefWindowProc(hwnd, message, wParam, lParam);
    RECT painting{};
    // Read before the handler runs, since painting validates the window and the update rectangle
    // would then be empty.
    const bool paint = message == WM_PAINT && ::GetUpdateRect(hwnd, &painting, FALSE);
    LRESULT r = w->WindowProc(message, wParam, lParam);
    if (paint) kl::mfc::RepaintChildrenOver(hwnd, painting);
    // Looked up again because the handler may have detached or deleted the object; w is only
    // compared, not followed, until the map confirms it.
    if (message == WM_NCDESTROY && FromHandlePermanent(hwnd) == w) {
        // The window is gone: untie, tell the application, let the object go.
        kl::mfc::ForgetWindow(hwnd);
        w->m_hWnd = nullptr;
        if (CWinApp* app = AfxGetApp(); app && app->m_pMainWnd == w) {
            app->m_pMainWnd = nullptr;
            PostQuitMessage(0);
        }
        // Comes last because an override may delete the object; nothing after it touches w.
        w->PostNcDestroy();
    }
    return r;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (OnWndMsg(message, wParam, lParam, &result)) return result;
    return DefWindowProc(message, wParam, lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (m_pfnSuper) return ::CallWindowProc(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProc(m_hWnd, message, wParam, lParam);
}

// Passes on the message being dispatched with its original parameters, so values a handler changed
// have no effect. Returns 0 when no message is current or it belongs to another window.
LRESULT CWnd::Default() {
    const MSG* m = kl::win::CurrentMessage();
    if (!m || m->hwnd != m_hWnd) return 0;
    return DefWindowProc(m->message, m->wParam, m->lParam);
}

bool kl::mfc::PreTranslateWindows(MSG* msg) {
    // Windows without a registered object are skipped, and the first object to take the message
    // ends the walk. A message with no window gives false.
    for (HWND h = msg->hwnd; h; h = kl::win::ParentOf(h))
        if (CWnd* w = CWnd::FromHandlePermanent(h); w && w->PreTranslateMessage(msg)) return true;
    return false;
}

BOOL CWnd::PreCreateWindow(CREATESTRUCT&) { return TRUE; }
void CWnd::PostNcDestroy() {}
BOOL CWnd::PreTranslateMessage(MSG*) { return FALSE; }

BOOL CWnd::ShowWindow(int command) { return ::ShowWindow(m_hWnd, command); }
void CWnd::UpdateWindow() { ::UpdateWindow(m_hWnd); }
void CWnd::Invalidate(BOOL erase) { ::InvalidateRect(m_hWnd, nullptr, erase); }
void CWnd::InvalidateRect(LPCRECT rect, BOOL erase) { ::InvalidateRect(m_hWnd, rect, erase); }
void CWnd::ValidateRect(LPCRECT rect) { ::ValidateRect(m_hWnd, rect); }
void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint) { ::MoveWindow(m_hWnd, x, y, width, height, repaint); }
void CWnd::MoveWindow(LPCRECT r, BOOL repaint) { ::MoveWindow(m_hWnd, r->left, r->top, r->right - r->left, r->bottom - r->top, repaint); }
BOOL CWnd::SetWindowPos(const CWnd* after, int x, int y, int cx, int cy, UINT flags) {
    // A null handle means the top of the Z order, unless the flags say to leave the order alone.
    return ::SetWindowPos(m_hWnd, after ? after->m_hWnd : nullptr, x, y, cx, cy, flags);
}
void CWnd::GetClientRect(LPRECT rect) const { ::GetClientRect(m_hWnd, rect); }
void CWnd::GetWindowRect(LPRECT rect) const { ::GetWindowRect(m_hWnd, rect); }
void CWnd::ClientToScreen(LPPOINT pt) const { ::ClientToScreen(m_hWnd, pt); }
void CWnd::ClientToScreen(LPRECT r) const {
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ClientToScreen(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}
void CWnd::ScreenToClient(LPPOINT pt) const { ::ScreenToClient(m_hWnd, pt); }
void CWnd::ScreenToClient(LPRECT r) const {
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->left));
    ::ScreenToClient(m_hWnd, reinterpret_cast<LPPOINT>(&r->right));
}
UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC proc) { return ::SetTimer(m_hWnd, id, elapse, proc); }
BOOL CWnd::KillTimer(UINT_PTR id) { return ::KillTimer(m_hWnd, id); }
CWnd* CWnd::SetCapture() { return FromHandle(::SetCapture(m_hWnd)); }
CWnd* CWnd::SetFocus() { return FromHandle(::SetFocus(m_hWnd)); }
CWnd* CWnd::SetActiveWindow() { return FromHandle(::SetActiveWindow(m_hWnd)); }
BOOL CWnd::SetForegroundWindow() { return ::SetForegroundWindow(m_hWnd); }
CWnd* CWnd::GetParent() const { return FromHandle(::GetParent(m_hWnd)); }
CWnd* CWnd::GetWindow(UINT relation) const { return FromHandle(::GetWindow(m_hWnd, relation)); }
CWnd* CWnd::GetDlgItem(int id) const { return FromHandle(::GetDlgItem(m_hWnd, id)); }
int CWnd::GetDlgCtrlID() const { return ::GetDlgCtrlID(m_hWnd); }
LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::SendMessage(m_hWnd, message, wParam, lParam); }
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) { return ::PostMessage(m_hWnd, message, wParam, lParam); }
BOOL CWnd::IsWindowVisible() const { return ::IsWindowVisible(m_hWnd); }
BOOL CWnd::IsWindowEnabled() const { return ::IsWindowEnabled(m_hWnd); }
BOOL CWnd::EnableWindow(BOOL enable) { return ::EnableWindow(m_hWnd, enable); }
void CWnd::SetWindowText(LPCSTR text) { ::SetWindowText(m_hWnd, text); }
int CWnd::GetWindowText(LPSTR buffer, int size) const { return ::GetWindowText(m_hWnd, buffer, size); }
DWORD CWnd::GetStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_STYLE)); }
DWORD CWnd::GetExStyle() const { return static_cast<DWORD>(::GetWindowLong(m_hWnd, GWL_EXSTYLE)); }
CWnd* CWnd::GetCapture() { return FromHandle(::GetCapture()); }
CWnd* CWnd::GetFocus() { return FromHandle(::GetFocus()); }
CWnd* CWnd::GetActiveWindow() { return FromHandle(::GetActiveWindow()); }

void CWnd::SetDlgItemText(int id, LPCSTR text) {
    if (HWND item = ::GetDlgItem(m_hWnd, id)) ::SetWindowText(item, text);
}

int CWnd::GetDlgItemText(int id, LPSTR buffer, int size) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    if (!item) {
        // Leaves the caller an empty string when the control does not exist.
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    return ::GetWindowText(item, buffer, size);
}

LRESULT CWnd::SendDlgItemMessage(int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND item = ::GetDlgItem(m_hWnd, id);
    // A missing control gives 0, which can't be told from a control that answers 0.
    return item ? ::SendMessage(item, message, wParam, lParam) : 0;
}

// Both ends of the range are included and missing ids are skipped. A checkId outside the range
// unchecks the whole group.
void CWnd::CheckRadioButton(int firstId, int lastId, int checkId) {
    for (int id = firstId; id <= lastId; ++id)
        if (HWND item = ::GetDlgItem(m_hWnd, id)) ::SendMessage(item, BM_SETCHECK, id == checkId ? BST_CHECKED : BST_UNCHECKED, 0);
}

int CWnd::GetCheckedRadioButton(int firstId, int lastId) {
    for (int id = firstId; id <= lastId; ++id)
        if (IsDlgButtonChecked(id) == BST_CHECKED) return id;
    return 0;
}

void CWnd::CheckDlgButton(int id, UINT check) { SendDlgItemMessage(id, BM_SETCHECK, check, 0); }

UINT CWnd::IsDlgButtonChecked(int id) const {
    HWND item = ::GetDlgItem(m_hWnd, id);
    return item ? static_cast<UINT>(::SendMessage(item, BM_GETCHECK, 0, 0)) : 0;
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    RECT me{}, over{};
    ::GetWindowRect(m_hWnd, &me);
    const int sw = GetSystemMetrics(SM_CXSCREEN), sh = GetSystemMetrics(SM_CYSCREEN);
    const RECT screen{0, 0, sw, sh};
    HWND parent = kl::win::ParentOf(m_hWnd);
    // The given window comes first, then the parent, then the owner; if the one chosen is hidden,
    // the screen takes its place.
    HWND center = alternateOwner ? alternateOwner->m_hWnd : parent ? parent : ::GetWindow(m_hWnd, GW_OWNER);
    if (!center || !::IsWindowVisible(center)) over = screen;
    else ::GetWindowRect(center, &over);
    const int w = me.right - me.left, h = me.bottom - me.top;
    // Works in screen coordinates: over a window from 100 to 500, one 200 wide starts at (100 +
    // 500 - 200) / 2 = 200.
    int x = (over.left + over.right - w) / 2, y = (over.top + over.bottom - h) / 2;
    // Kept wholly on the screen where it fits.
    x = std::max(0, std::min(x, sw - w));
    // The outer max wins when the window is larger than the screen: height 700 on a screen of 600
    // gives at most -100, then 0, so the top edge stays visible.
    y = std::max(0, std::min(y, sh - h));
    // A child is positioned in its parent's client coordinates, so the screen position must be
    // converted.
    if (parent) {
        POINT p{x, y};
        ::ScreenToClient(parent, &p);
        x = p.x;
        y = p.y;
    }
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}
