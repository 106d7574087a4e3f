// Message maps: the lookup through a class's map and its bases' maps, the
// dispatch of window messages and commands to their entries, the default
// handlers of CWnd, and the application's map for thread messages.
#include "platform/mfc/mfc.h"

// Routes window messages, commands and thread messages to handler functions through static tables.
// FindMessageEntry is the shared lookup: it starts at the object's own map and moves to base maps
// until one matches. OnWndMsg, OnCmdMsg and DispatchThreadMessage call the entry found, or return
// FALSE so that the caller can fall back. The CWnd handlers near the end pass the current message
// to Default, so an override that calls its base still gets the window procedure's behaviour.
const AFX_MSGMAP* CCmdTarget::GetThisMessageMap() {
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {nullptr, entries};
    return &map;
}

const AFX_MSGMAP* CCmdTarget::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP_ENTRY* CCmdTarget::FindMessageEntry(UINT message, UINT code, UINT id) const {
    // Derived maps first: a class's entry hides its base's for the same message.
    for (const AFX_MSGMAP* map = GetMessageMap(); map; map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
        // A null pfn ends the table, so an entry placed after one is never reached.
        for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e && e->pfn; ++e) {
            if (e->nMessage != message) continue;
            // Code and id count for commands alone; other messages match on the number, whatever
            // the entry holds in those fields.
            if (message == WM_COMMAND && (e->nCode != code || e->nID != id)) continue;
            return e;
        }
    }
    return nullptr;
}

BOOL CCmdTarget::OnCmdMsg(UINT id, int code, void*, void*) {
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(WM_COMMAND, static_cast<UINT>(code), id);
    if (!e) return FALSE;
    LRESULT ignored = 0;
    // The handler gets id and code packed as in WM_COMMAND, but lParam is 0, so it can't learn the
    // control's window from it.
    e->pfn(this, MAKEWPARAM(id, code), 0, &ignored);
    return TRUE;
}

BEGIN_MESSAGE_MAP(CWnd, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (!OnCommand(wParam, lParam)) return FALSE;
        *result = 0;
        return TRUE;
    }
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(message, 0, 0);
    if (!e) return FALSE;
    *result = 0;
    // The result is already 0 here, which is what the sender gets when the handler writes none.
    e->pfn(this, wParam, lParam, result);
    return TRUE;
}

// Splits the packed word: 0x000103E9 gives id 1001 and code 1.
BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) { return OnCmdMsg(LOWORD(wParam), HIWORD(wParam)); }

int CWnd::OnCreate(LPCREATESTRUCT) { return static_cast<int>(Default()); }
void CWnd::OnDestroy() { Default(); }
void CWnd::OnClose() { Default(); }
void CWnd::OnPaint() { Default(); }
BOOL CWnd::OnEraseBkgnd(CDC*) { return static_cast<BOOL>(Default()); }
void CWnd::OnTimer(UINT_PTR) { Default(); }
void CWnd::OnMouseMove(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnLButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnLButtonDblClk(UINT, CPoint) { Default(); }
void CWnd::OnRButtonDown(UINT, CPoint) { Default(); }
void CWnd::OnRButtonUp(UINT, CPoint) { Default(); }
void CWnd::OnShowWindow(BOOL, UINT) { Default(); }
void CWnd::OnChar(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyDown(UINT, UINT, UINT) { Default(); }
void CWnd::OnKeyUp(UINT, UINT, UINT) { Default(); }
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) { return static_cast<BOOL>(Default()); }

BEGIN_MESSAGE_MAP(CWinApp, CCmdTarget)
END_MESSAGE_MAP()

BOOL CWinThread::DispatchThreadMessage(MSG* msg) {
    if (msg->hwnd) return FALSE;
    const AFX_MSGMAP_ENTRY* e = FindMessageEntry(msg->message, 0, 0);
    // Commands are refused even when an entry matches, since the lookup ran with code and id 0.
    if (!e || msg->message == WM_COMMAND) return FALSE;
    LRESULT ignored = 0;
    e->pfn(this, msg->wParam, msg->lParam, &ignored);
    return TRUE;
}
