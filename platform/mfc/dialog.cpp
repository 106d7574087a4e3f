// CDialog: dialogs made from their templates (font, dialog units, frame
// and caption, the controls), the modal loop with its disabled owner,
// the dialog's keys (Tab, arrows in groups, Enter, Esc), its default
// processing (face, frame, the close box, the default button), and the
// "dialog" probe of the automation script.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/mfc/controls_internal.h"
#include "platform/mfc/mfc_internal.h"
#include "platform/core/runtime.h"
#include "platform/win/window_shared.h"

// Reaches the private state of dialogs for the dialog manager's helpers.
struct DialogAccess {
    static UINT& DefId(CDialog& d) { return d.defId_; }
    static HWND& LastFocus(CDialog& d) { return d.lastFocus_; }
    // A dialog that has called EndDialog stops counting as modal at once, although its window
    // lives on until DoModal destroys it.
    static bool Modal(const CDialog& d) { return d.modal_ && !d.ended_; }
};

namespace kl::mfc {
namespace {

// The caption bar takes 18 rows, 3 to 20, and the line under it row 21, so the contents of a
// captioned dialog start at row 22.
constexpr int kFrame = 3, kCaption = 19;  // frame edge and caption bar with its line
constexpr int kCloseW = 16, kCloseH = 14;

// Live dialogs in creation order, and the running modal ones, innermost last.
std::vector<CDialog*>& Live() {
    // Allocated once and not deleted, so a dialog destroyed during program exit can still take
    // itself off the list.
    static auto* v = new std::vector<CDialog*>;
    return *v;
}

// Null when the handle has no permanent CWnd or when that object is some other kind of window;
// callers must test it.
CDialog* DialogOf(HWND hwnd) { return dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd)); }

bool IsDialogWindow(HWND hwnd) {
    char name[16] = {};
    GetClassName(hwnd, name, sizeof name);
    return std::strcmp(name, "#32770") == 0;
}

HWND TopLevel(HWND h) {
    while (HWND p = kl::win::ParentOf(h)) h = p;
    return h;
}

DWORD StyleOf(HWND h) { return static_cast<DWORD>(GetWindowLong(h, GWL_STYLE)); }

// Its own style says so: the dialog itself may not be shown yet.
bool Usable(HWND h) { return (StyleOf(h) & WS_VISIBLE) && IsWindowEnabled(h); }

// Kind None passes too, so windows that are not standard controls, such as the sites of hosted
// controls, can still be tab stops.
bool TakesFocus(HWND h) {
    const ControlKind k = KindOf(h);
    return k != ControlKind::Static && k != ControlKind::Group;
}

// A snapshot in sibling order, the order that tab stops and groups follow. Callers can send
// messages while walking it without upsetting the walk.
std::vector<HWND> Children(HWND dialog) {
    std::vector<HWND> out;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) out.push_back(c);
    return out;
}

// The result holds the thickness of each side, not a position. WS_CAPTION is two bits, WS_BORDER
// and WS_DLGFRAME together, so the whole mask is compared; testing for any bit would give a
// thin-bordered dialog a caption.
RECT FrameFor(DWORD style) {
    if ((style & WS_CAPTION) == WS_CAPTION) return RECT{kFrame, kFrame + kCaption, kFrame, kFrame};
    if (style & (DS_MODALFRAME | WS_DLGFRAME | WS_THICKFRAME)) return RECT{kFrame, kFrame, kFrame, kFrame};
    if (style & WS_BORDER) return RECT{1, 1, 1, 1};
    return RECT{0, 0, 0, 0};
}

// The frame is painted inside the client area, so client coordinates start at the outer corner of
// the dialog. In a dialog 200 wide the box spans x 179 to 195, and y 5 to 19: top is 3 + (18 - 14)
// / 2.
RECT CloseBox(HWND dialog) {
    RECT w;
    GetClientRect(dialog, &w);
    const int top = kFrame + (kCaption - 1 - kCloseH) / 2;
    return RECT{w.right - kFrame - 2 - kCloseW, top, w.right - kFrame - 2, top + kCloseH};
}

RECT CaptionBar(HWND dialog) {
    RECT w;
    GetClientRect(dialog, &w);
    return RECT{kFrame, kFrame, w.right - kFrame, kFrame + kCaption - 1};
}

// The caption's font: the dialog's, bold.
HFONT CaptionFont(HFONT dialogFont) {
    // The caller owns the new font and must delete it. Null means there was no font to copy, and
    // the caller falls back to the dialog's own.
    LOGFONT lf{};
    if (!dialogFont || !GetObject(dialogFont, sizeof lf, &lf)) return nullptr;
    lf.lfWeight = FW_BOLD;
    return CreateFontIndirect(&lf);
}

// The left thickness from FrameFor tells the cases apart: 1 is a plain outline, 0 no frame, and 3
// the raised frame, with or without a caption.
void PaintFrame(HWND dialog, HDC dc, HFONT font, bool closePushed) {
    const DWORD style = StyleOf(dialog);
    RECT w;
    GetClientRect(dialog, &w);
    const RECT frame = FrameFor(style);
    if (frame.left == 1) {
        OutlineRect(dc, w, COLOR_WINDOWFRAME);
        return;
    }
    if (frame.left == 0) return;
    FrameEdge(dc, w);
    // FrameEdge covers two pixels; the third of kFrame is filled here in the face colour.
    RECT face = w;
    InflateRect(&face, -2, -2);
    OutlineRect(dc, face, COLOR_BTNFACE);
    if ((style & WS_CAPTION) != WS_CAPTION) return;
    RECT bar = CaptionBar(dialog);
    FillSys(dc, RECT{bar.left, bar.bottom, bar.right, bar.bottom + 1}, COLOR_BTNFACE);
    const bool active = GetActiveWindow() == dialog;
    FillSys(dc, bar, active ? COLOR_ACTIVECAPTION : COLOR_BTNSHADOW);
    char title[256];
    GetWindowText(dialog, title, sizeof title);
    // The close box starts 18 pixels left of the bar's right end, so stopping the title at 22
    // leaves a gap of 4.
    RECT text{bar.left + 3, bar.top, bar.right - kCloseW - 6, bar.bottom};
    HFONT bold = CaptionFont(font);
    DrawLabel(dc, bold ? bold : font, title, text, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX,
              active ? COLOR_CAPTIONTEXT : COLOR_3DLIGHT, true);
    if (bold) DeleteObject(bold);
    if (style & WS_SYSMENU) {
        RECT box = CloseBox(dialog);
        FillSys(dc, box, COLOR_BTNFACE);
        if (closePushed) SunkenEdge(dc, box);
        else RaisedEdge(dc, box);
        const int shift = closePushed ? 1 : 0;
        // The cross is 8 by 7 pixels in a box of 16 by 14, so offsets of 4 and 3 centre it. While
        // pushed, it moves one pixel down and right with the sunken edge.
        DrawCloseGlyph(dc, box.left + 4 + shift, box.top + 3 + shift);
    }
}

// The C-string form of a text for a probe line: quotes, backslashes and
// bytes outside printable ASCII escaped, 8-bit bytes as \xNN.
std::string Escaped(const std::string& s) {
    std::string out = "\"";
    // The bytes must be unsigned: a negative char would widen to eight hex digits in the \x form
    // and not fit in hex. Byte 0xE9 comes out as \xE9.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// Null marks a window the probe leaves out of its list.
const char* KindName(ControlKind k) {
    switch (k) {
        case ControlKind::Static: return "static";
        case ControlKind::Button: return "button";
        case ControlKind::Radio: return "radio";
        case ControlKind::Check: return "check";
        case ControlKind::Group: return "group";
        case ControlKind::Combo: return "combo";
        case ControlKind::List: return "list";
        case ControlKind::Edit: return "edit";
        default: return nullptr;
    }
}

// Reports the innermost running modal dialog, or failing that the newest one with a window. Later
// entries overwrite active, so the creation order of Live decides. An item reads
// id:kind:state:text, with the value directly after the state letter, so a ticked, enabled check
// box 5 gives 5:check:e1:"Sound".
std::string DialogProbe() {
    CDialog* active = nullptr;
    for (CDialog* d : Live())
        if (d->m_hWnd && DialogAccess::Modal(*d)) active = d;
    if (!active)
        for (CDialog* d : Live())
            if (d->m_hWnd) active = d;
    if (!active) return "id=none caption=\"\" items=";
    char title[256];
    GetWindowText(active->m_hWnd, title, sizeof title);
    std::string line = "id=" + std::to_string(active->m_nIDTemplate) + " caption=" + Escaped(title) + " items=";
    bool first = true;
    for (HWND c : Children(active->m_hWnd)) {
        const ControlKind kind = KindOf(c);
        const char* name = KindName(kind);
        if (!name) continue;
        if (!first) line += ',';
        first = false;
        // The cast to WORD shows an id of -1, usual for static text, as 65535.
        line += std::to_string(static_cast<WORD>(GetDlgCtrlID(c))) + ':' + name + ':' + (IsWindowEnabled(c) ? 'e' : 'd');
        if (kind == ControlKind::Radio || kind == ControlKind::Check || kind == ControlKind::Combo || kind == ControlKind::List)
            line += std::to_string(ControlValue(c));
        line += ':' + Escaped(ControlText(c));
    }
    return line;
}

void EnsureProbe() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    kl::RegisterProbe("dialog", &DialogProbe);
}

// The next usable member of the control's group, forward or back, wrapping.
HWND NextGroupItem(HWND control, bool backward) {
    std::vector<HWND> group = GroupOf(control);
    auto it = std::find(group.begin(), group.end(), control);
    if (it == group.end() || group.size() < 2) return control;
    const size_t n = group.size();
    size_t at = size_t(it - group.begin());
    // Starts at 1 and stops before n, so the control itself is not tried. Adding n before
    // subtracting keeps the unsigned index from wrapping below zero: in a group of 3, going back
    // from index 0 gives (0 + 3 - 1) % 3 = 2.
    for (size_t k = 1; k < n; ++k) {
        const size_t i = backward ? (at + n - k) % n : (at + k) % n;
        if (Usable(group[i]) && TakesFocus(group[i])) return group[i];
    }
    // Getting the same control back tells DialogKeys that there is nowhere to move.
    return control;
}

// Sends what a click would send to the parent, so keys and mouse end in the same command handlers.
// The control may be null when the dialog has no button with that id.
void SendCommand(HWND dialog, int id, HWND control) {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

// The dialog's keys, for messages to the dialog or its controls.
bool DialogKeys(HWND dialog, MSG* msg) {
    // True means the key is used up and must not be dispatched; false lets it go on to the focused
    // window. The window in msg may have been changed even when the result is false.
    if (msg->message < WM_KEYFIRST || msg->message > WM_KEYLAST) return false;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return false;
    // Keys queued before the focus moved go where the focus is now.
    if (HWND now = GetFocus(); now && IsChild(dialog, now)) msg->hwnd = now;
    if (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) return false;
    HWND focus = msg->hwnd;
    // The focused control may claim keys for itself, and its answer decides the Tab and arrow
    // cases below. The dialog window is not asked and claims none.
    const LRESULT code = focus != dialog ? SendMessage(focus, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg)) : 0;
    if (code & DLGC_WANTALLKEYS) return false;
    const WPARAM key = msg->wParam;
    if (msg->message == WM_CHAR) return key == '\t' || key == '\r' || key == 27;  // done at the key press
    switch (key) {
        case VK_TAB: {
            if (code & DLGC_WANTTAB) return false;
            const bool back = GetKeyState(VK_SHIFT) & 0x8000;
            // With the focus on the dialog itself there is no starting control, so Tab goes to the
            // first stop and Shift+Tab to the last.
            if (HWND next = NextTabItem(dialog, focus == dialog ? nullptr : focus, back)) SetFocus(next);
            return true;
        }
        case VK_LEFT:
        case VK_UP:
        case VK_RIGHT:
        case VK_DOWN: {
            if ((code & DLGC_WANTARROWS) || focus == dialog) return false;
            HWND next = NextGroupItem(focus, key == VK_LEFT || key == VK_UP);
            // The focus moves before the click, so handlers of BN_CLICKED already find it on the
            // new button.
            if (next != focus) {
                SetFocus(next);
                // Moving onto an auto radio button chooses it.
                if (KindOf(next) == ControlKind::Radio && (StyleOf(next) & BS_TYPEMASK) == BS_AUTORADIOBUTTON)
                    ClickButton(next);
            }
            return true;
        }
        case VK_RETURN: {
            // A focused push button takes Enter ahead of the dialog's default button.
            if (focus != dialog && IsPushButton(focus)) {
                SendCommand(dialog, GetDlgCtrlID(focus), focus);
                return true;
            }
            const DWORD def = static_cast<DWORD>(SendMessage(dialog, DM_GETDEFID, 0, 0));
            const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
            HWND button = GetDlgItem(dialog, id);
            if (button && !IsWindowEnabled(button)) return true;  // a disabled default button ignores Enter
            // The command goes out even without such a button, so Enter still reaches OnOK in a
            // dialog that has no OK button.
            SendCommand(dialog, id, button);
            return true;
        }
        case VK_ESCAPE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            // As with Enter, a disabled Cancel button blocks the key, while a missing one does
            // not.
            if (cancel && !IsWindowEnabled(cancel)) return true;
            SendCommand(dialog, IDCANCEL, cancel);
            return true;
        }
        default: return false;
    }
}

}  // namespace

// Walks back to the nearest WS_GROUP control, which may be this one, and on to just before the
// next. With WS_GROUP on controls 0 and 3, control 1 belongs to 0, 1, 2. Without a group mark
// before it, the group starts at the first child. The result includes the control itself, even
// when it has no parent.
std::vector<HWND> GroupOf(HWND control) {
    HWND parent = kl::win::ParentOf(control);
    if (!parent) return {control};
    std::vector<HWND> all = Children(parent);
    auto it = std::find(all.begin(), all.end(), control);
    if (it == all.end()) return {control};
    auto start = it;
    while (start != all.begin() && !(StyleOf(*start) & WS_GROUP)) --start;
    auto end = it + 1;
    while (end != all.end() && !(StyleOf(*end) & WS_GROUP)) ++end;
    return std::vector<HWND>(start, end);
}

HWND NextTabItem(HWND dialog, HWND from, bool backward) {
    // The stops: usable controls with WS_TABSTOP; a radio group's stop is
    // its checked button when it has one.
    std::vector<HWND> stops;
    // The list is rebuilt on each call, so it reflects the current enabled, visible and checked
    // states.
    for (HWND c : Children(dialog)) {
        if (!Usable(c) || !(StyleOf(c) & WS_TABSTOP) || !TakesFocus(c)) continue;
        HWND stop = c;
        if (KindOf(c) == ControlKind::Radio)
            for (HWND g : GroupOf(c))
                if (KindOf(g) == ControlKind::Radio && ControlValue(g) && Usable(g)) stop = g;
        // Several radio buttons of one group may carry WS_TABSTOP and lead to the same checked
        // button; it must be listed once, or Tab would seem to stick there.
        if (std::find(stops.begin(), stops.end(), stop) == stops.end()) stops.push_back(stop);
    }
    if (stops.empty()) return nullptr;
    // Where from stands: itself, or its group's stop.
    auto it = std::find(stops.begin(), stops.end(), from);
    if (it == stops.end() && from) {
        // An unchecked radio button can hold the focus without being a stop. Its group's stop then
        // stands in for it, so Tab leaves the group from there.
        for (HWND g : GroupOf(from))
            if ((it = std::find(stops.begin(), stops.end(), g)) != stops.end()) break;
    }
    if (it == stops.end()) return backward ? stops.back() : stops.front();
    const size_t n = stops.size(), at = size_t(it - stops.begin());
    // Wraps at both ends: with 3 stops, going back from 0 gives 2, and going on from 2 gives 0. A
    // single stop leads to itself.
    return stops[backward ? (at + n - 1) % n : (at + 1) % n];
}

// Also run when the default id changes, to move the look to the right button. A parent that is not
// a CDialog still gets the default-button look, but nothing is remembered for WM_SETFOCUS.
void ControlFocused(HWND control) {
    HWND dialog = kl::win::ParentOf(control);
    if (!dialog) return;
    CDialog* d = DialogOf(dialog);
    if (d) DialogAccess::LastFocus(*d) = control;
    // The default look goes to the focused push button, else back to the
    // dialog's default button.
    const DWORD def = static_cast<DWORD>(SendMessage(dialog, DM_GETDEFID, 0, 0));
    const int defId = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : 0;
    const bool onPush = IsPushButton(control);
    for (HWND c : Children(dialog)) {
        if (!IsPushButton(c)) continue;
        const bool wantDefault = onPush ? c == control : GetDlgCtrlID(c) == defId;
        // The button's style records only where the look is at the moment; the dialog's real
        // default stays in defId_. That is how the look finds its way back when the focus leaves
        // the push buttons.
        const bool isDefault = (StyleOf(c) & BS_TYPEMASK) == BS_DEFPUSHBUTTON;
        // Only buttons whose look changes get the message, which spares the others a redraw.
        if (wantDefault != isDefault) SendMessage(c, BM_SETSTYLE, wantDefault ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON, TRUE);
    }
}

// After a dialog painted, its controls paint again over what it drew.
void RepaintChildrenOver(HWND dialog, const RECT& painted) {
    // The painted rectangle is in the dialog's client coordinates.
    if (IsRectEmpty(&painted) || !IsDialogWindow(dialog)) return;
    for (HWND c : Children(dialog)) {
        if (!IsWindowVisible(c)) continue;
        RECT r, hit;
        GetWindowRect(c, &r);
        // A RECT is passed as two points, turned from screen to dialog coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<LPPOINT>(&r), 2);
        if (!IntersectRect(&hit, &r, &painted)) continue;
        // From the dialog's coordinates to the control's own: for a control at (50, 40), an
        // overlap starting at (60, 45) becomes (10, 5).
        OffsetRect(&hit, -r.left, -r.top);
        InvalidateRect(c, &hit, FALSE);
    }
}

}  // namespace kl::mfc

using namespace kl::mfc;

BOOL MapDialogRect(HWND dialog, LPRECT rect) {
    if (!rect || !IsWindow(dialog)) return FALSE;
    // Dialog units are quarters of the font's base width and eighths of its base height, so the
    // result depends on the dialog's font. With a base of 6 by 13, a size of 50 by 14 units
    // becomes 75 by 23 pixels, as MulDiv rounds to the nearest.
    const SIZE base = GetDialogBaseUnits(reinterpret_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0)));
    *rect = RECT{MulDiv(rect->left, base.cx, 4), MulDiv(rect->top, base.cy, 8),
                 MulDiv(rect->right, base.cx, 4), MulDiv(rect->bottom, base.cy, 8)};
    return TRUE;
}

BEGIN_MESSAGE_MAP(CDialog, CWnd)
    ON_COMMAND(IDOK, OnOK)
    ON_COMMAND(IDCANCEL, OnCancel)
    ON_MESSAGE(WM_INITDIALOG, HandleInitDialog)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() {
    auto& live = Live();
    // Off the list first, so the probe cannot reach a half-destroyed object. The font goes last,
    // because the controls use it until their window is destroyed.
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
    if (m_hWnd) DestroyWindow();
    if (font_) DeleteObject(font_);
}

// Builds the window hidden, then its controls, and then runs WM_INITDIALOG. The order matters: the
// font gives the base units that positions and sizes are computed from, and the initialisation
// handler expects its controls to exist. Returns FALSE when the template is missing, the window
// cannot be made, or the handler destroyed it.
BOOL CDialog::CreateFromTemplate(HWND owner, bool modal) {
    const kl::DialogTemplate* t = kl::FindDialogResource(m_nIDTemplate);
    if (!t) {
        kl::SetError("dialog %u: no such dialog template", m_nIDTemplate);
        return FALSE;
    }
    EnsureProbe();
    // A dialog object can be shown more than once, and each run makes a new font.
    if (font_) DeleteObject(font_);
    // Points become pixels at 96 per inch, so 8 points give 11. The negative height asks for
    // character height, without the internal leading.
    font_ = CreateFont(-MulDiv(t->pointSize, 96, 72), 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, 0,
                       t->faceName.c_str());
    const SIZE base = GetDialogBaseUnits(font_);
    auto px = [&](int v, bool horizontal) { return MulDiv(v, horizontal ? base.cx : base.cy, horizontal ? 4 : 8); };
    // Kept hidden while the controls are made and initialised; DoModal or the end of this function
    // shows it.
    DWORD style = t->style & ~WS_VISIBLE;
    if (!(style & WS_CHILD)) style |= WS_POPUP;
    frame_ = FrameFor(style);
    // The template gives the size of the inside only. As the frame is drawn in the client area,
    // its thickness is added here, and each control is shifted by it below.
    const int width = px(t->cx, true) + frame_.left + frame_.right;
    const int height = px(t->cy, false) + frame_.top + frame_.bottom;
    POINT at{px(t->x, true), px(t->y, false)};
    // Without DS_ABSALIGN the template's position counts from the corner of the owner's client
    // area.
    if (owner && !(style & DS_ABSALIGN)) ::ClientToScreen(owner, &at);
    // The state of an earlier run is cleared before the window exists, because messages sent
    // during its creation already reach this object.
    modal_ = modal;
    ended_ = false;
    result_ = -1;
    defId_ = IDOK;
    lastFocus_ = nullptr;
    if (!CreateEx(t->exStyle, "#32770", t->caption.c_str(), style, at.x, at.y, width, height, owner, nullptr)) return FALSE;
    Live().push_back(this);
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);

    bool defaultSeen = false;
    for (const kl::DialogItem& item : t->items) {
        const int x = px(item.x, true) + frame_.left, y = px(item.y, false) + frame_.top;
        const int cx = px(item.cx, true), cy = px(item.cy, false);
        // Through WORD, so that an id of -1 becomes 65535 and is not sign-extended into the
        // handle-sized value.
        HMENU id = reinterpret_cast<HMENU>(static_cast<uintptr_t>(static_cast<WORD>(item.id)));
        CLSID clsid{};
        // A class name that parses as a CLSID is a hosted control: it gets a site window and takes
        // no part in the font and default-button steps below.
        if (ParseClsid(item.className.c_str(), clsid)) {
            HWND site = CreateWindowEx(item.exStyle, SiteClassName(), item.text.c_str(), item.style | WS_CHILD, x, y, cx,
                                       cy, m_hWnd, id, nullptr, nullptr);
            // A control whose class nobody registered leaves its place empty.
            if (site && !StartControl(site, clsid)) ::DestroyWindow(site);
            continue;
        }
        HWND c = CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD, x, y,
                                cx, cy, m_hWnd, id, nullptr, nullptr);
        if (!c) continue;
        MakeStandardControl(c);
        ::SendMessage(c, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
        // The first default push button in the template sets the default id; later ones do not
        // change it. Without one, IDOK stays.
        if (!defaultSeen && KindOf(c) == ControlKind::Button && (item.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
            defId_ = static_cast<WORD>(item.id);
            defaultSeen = true;
        }
    }
    if (style & DS_CENTER) CenterWindow();
    HWND first = NextTabItem(m_hWnd, nullptr, false);
    // A nonzero answer asks for the focus to be set here; zero means the handler placed it itself.
    // The handler may also have destroyed the window, hence the test of m_hWnd.
    if (SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(first), 0) && m_hWnd) {
        first = NextTabItem(m_hWnd, nullptr, false);  // initialisation may have disabled some
        ::SetFocus(first ? first : m_hWnd);
    }
    if (!m_hWnd) return FALSE;
    // Looks at the template's style, since the local copy has lost WS_VISIBLE.
    if (!modal && (t->style & WS_VISIBLE)) ShowWindow(SW_SHOW);
    return TRUE;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent) {
    if (m_hWnd) return FALSE;
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    // The outermost window of the parent becomes the owner, as a child window cannot own another.
    HWND owner = parent ? TopLevel(parent->m_hWnd) : nullptr;
    return CreateFromTemplate(owner, false);
}

// Runs its own message loop until EndDialog is called, the window goes or WM_QUIT arrives, then
// destroys the window. The result is the value given to EndDialog, or -1 when the dialog is
// already open, could not be made or was ended by WM_QUIT.
INT_PTR CDialog::DoModal() {
    if (m_hWnd) return -1;
    result_ = -1;
    CWnd* ownerWnd = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    HWND owner = ownerWnd && ownerWnd != this && ownerWnd->m_hWnd ? TopLevel(ownerWnd->m_hWnd) : nullptr;
    // Remembers whether this call did the disabling. An owner that was disabled before, for
    // instance by an outer modal dialog, must stay so afterwards.
    const bool disableOwner = owner && ::IsWindowEnabled(owner);
    if (disableOwner) ::EnableWindow(owner, FALSE);
    // EndDialog may already have been called during initialisation; the dialog is then neither
    // shown nor run, and its result is kept.
    if (CreateFromTemplate(owner, true) && !ended_) {
        ShowWindow(SW_SHOW);
        MSG msg;
        while (!ended_ && m_hWnd) {
            if (GetMessage(&msg, nullptr, 0, 0) <= 0) {
                // WM_QUIT ends the dialog and goes on to the outer loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                result_ = -1;
                break;
            }
            // Messages posted to the thread have no window, so DispatchMessage would drop them;
            // the application gets them first.
            if (CWinApp* app = AfxGetApp(); app && app->DispatchThreadMessage(&msg)) continue;
            // Dialog keys have to be caught before TranslateMessage and DispatchMessage; a message
            // used up here goes no further.
            if (PreTranslateWindows(&msg)) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // Needed for the ways out that did not pass through EndDialog, so the probe no longer takes
    // this dialog for a running modal one.
    ended_ = true;
    // The owner gets its input back before the dialog goes, so it becomes
    // the active window again.
    if (disableOwner && IsWindow(owner)) ::EnableWindow(owner, TRUE);
    if (owner && IsWindow(owner)) ::SetActiveWindow(owner);
    if (m_hWnd) {
        SetWindowPos(nullptr, 0, 0, 0, 0, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        DestroyWindow();
    }
    return result_;
}

// Only notes the result. A modal dialog keeps its window until the current handler returns and the
// loop in DoModal sees ended_, so the caller may still read its controls. A modeless one is
// hidden, not destroyed.
void CDialog::EndDialog(int result) {
    result_ = result;
    ended_ = true;
    if (!modal_ && m_hWnd) ShowWindow(SW_HIDE);
}

BOOL CDialog::OnInitDialog() { return TRUE; }
void CDialog::OnOK() { EndDialog(IDOK); }
void CDialog::OnCancel() { EndDialog(IDCANCEL); }

// The answer of OnInitDialog travels back to CreateFromTemplate, where it decides who sets the
// focus.
LRESULT CDialog::HandleInitDialog(WPARAM, LPARAM) { return OnInitDialog(); }

void CDialog::NextDlgCtrl() const {
    if (HWND next = NextTabItem(m_hWnd, ::GetFocus(), false)) ::SetFocus(next);
}

void CDialog::PrevDlgCtrl() const {
    if (HWND prev = NextTabItem(m_hWnd, ::GetFocus(), true)) ::SetFocus(prev);
}

void CDialog::GotoDlgCtrl(CWnd* control) {
    if (control && control->m_hWnd) ::SetFocus(control->m_hWnd);
}

// Goes through the message, not straight to defId_, so that the default look moves as well.
void CDialog::SetDefID(UINT id) { SendMessage(DM_SETDEFID, id, 0); }
DWORD CDialog::GetDefID() const { return static_cast<DWORD>(::SendMessage(m_hWnd, DM_GETDEFID, 0, 0)); }

void CDialog::MapDialogRect(LPRECT rect) const { ::MapDialogRect(m_hWnd, rect); }

// Handles keys for the dialog and its descendants; without a window it claims nothing.
BOOL CDialog::PreTranslateMessage(MSG* msg) { return m_hWnd && DialogKeys(m_hWnd, msg); }

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(&r);
            FillSys(reinterpret_cast<HDC>(wParam), r, COLOR_BTNFACE);
            return TRUE;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(m_hWnd, &ps);
            // The box looks pushed only while the dialog holds the mouse capture.
            if (dc) PaintFrame(m_hWnd, dc, font_, closePushed_ && GetCapture() == this);
            EndPaint(m_hWnd, &ps);
            return 0;
        }
        case WM_ACTIVATE: {
            // The caption's colours depend on whether the dialog is active, so only the bar needs
            // painting again.
            RECT bar = CaptionBar(m_hWnd);
            ::InvalidateRect(m_hWnd, &bar, FALSE);
            break;
        }
        case WM_SETCURSOR:
            // The dialog class's cursor is the arrow, over the dialog and its controls.
            if (LOWORD(lParam) == HTCLIENT) {
                ::SetCursor(::LoadCursor(nullptr, IDC_ARROW));
                return TRUE;
            }
            break;
        case WM_SETFONT: font_ = reinterpret_cast<HFONT>(wParam); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
        case DM_GETDEFID: return MAKELONG(defId_, DC_HASDEFID);
        case DM_SETDEFID:
            defId_ = static_cast<UINT>(wParam);
            // With the focus inside the dialog, the look is worked out again at once, so it
            // follows the new id unless a push button has the focus.
            if (HWND f = ::GetFocus(); f && IsChild(m_hWnd, f)) ControlFocused(f);
            return TRUE;
        case WM_SETFOCUS:
            // The focus goes on to the control that had it, or the first stop.
            if (lastFocus_ && IsWindow(lastFocus_) && IsChild(m_hWnd, lastFocus_) && Usable(lastFocus_)) ::SetFocus(lastFocus_);
            else if (HWND first = NextTabItem(m_hWnd, nullptr, false)) ::SetFocus(first);
            return 0;
        // Closing is turned into the Cancel command and destroys nothing here, so OnCancel
        // decides. It is posted, so it runs after the current message. A disabled Cancel button
        // blocks closing; a missing one does not.
        case WM_CLOSE: {
            HWND cancel = ::GetDlgItem(m_hWnd, IDCANCEL);
            if (!cancel || ::IsWindowEnabled(cancel))
                ::PostMessage(m_hWnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_LBUTTONDOWN: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            RECT box = CloseBox(m_hWnd);
            const bool caption = (GetStyle() & WS_CAPTION) == WS_CAPTION;
            RECT bar = CaptionBar(m_hWnd);
            if (caption && (GetStyle() & WS_SYSMENU) && PtInRect(&box, p)) {
                // The press only arms the box; the release decides. The capture brings the release
                // here even when the mouse has left the dialog.
                closePushed_ = true;
                SetCapture();
                ::InvalidateRect(m_hWnd, &box, FALSE);
            } else if (caption && PtInRect(&bar, p)) {
                // The caption drags the dialog.
                RECT w;
                GetWindowRect(&w);
                // Both starting points are in screen coordinates. Client coordinates would shift
                // along with the window as it moves.
                dragStart_ = POINT{w.left, w.top};
                GetCursorPos(&dragFrom_);
                dragging_ = true;
                SetCapture();
            }
            return 0;
        }
        case WM_MOUSEMOVE:
            if (dragging_) {
                POINT now;
                GetCursorPos(&now);
                // Computed from the starting points each time, so rounding or skipped moves do not
                // add up. A window at (100, 80) grabbed at (150, 90) goes to (120, 75) when the
                // cursor reaches (170, 85).
                SetWindowPos(nullptr, dragStart_.x + now.x - dragFrom_.x, dragStart_.y + now.y - dragFrom_.y, 0, 0,
                             SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            }
            return 0;
        case WM_CAPTURECHANGED:
            // Another window may take the capture in mid-drag; the dialog must then stop following
            // the mouse.
            dragging_ = false;
            return 0;
        case WM_LBUTTONUP:
            if (dragging_) {
                dragging_ = false;
                ReleaseCapture();
            }
            if (closePushed_ && GetCapture() == this) {
                // Cleared before the repaint, so the box is drawn raised again.
                closePushed_ = false;
                ReleaseCapture();
                RECT box = CloseBox(m_hWnd);
                ::InvalidateRect(m_hWnd, &box, FALSE);
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // Sliding off the box before letting go calls the close off. SC_CLOSE leads on to
                // WM_CLOSE, and so to Cancel.
                if (PtInRect(&box, p)) SendMessage(WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_NCDESTROY: {
            auto& live = Live();
            // The window can go while the CDialog object lives on, so it leaves the list here as
            // well as in the destructor; removing it twice does no harm. The message then goes on
            // to CWnd.
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
            break;
        }
        default: break;
    }
    return CWnd::DefWindowProc(message, wParam, lParam);
}
