// The standard controls of dialogs: static text, push buttons, check and
// radio buttons, group boxes, drop-down lists and list boxes. Each keeps
// its state in an object tied to its window (the window's procedure is
// replaced when a dialog template makes it), paints itself with GDI in the
// classic look, works with mouse and keys, and tells its parent through
// WM_COMMAND notifications as the window system's controls do.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <memory>

#include "platform/mfc/controls_internal.h"
#include "platform/win/window_shared.h"

namespace kl::mfc {
namespace {

// Turns plain windows into the classic dialog controls. MakeStandardControl picks a Control
// subclass by window class name, stores it in Controls() and puts ControlProc in front of the
// window's old procedure. A message then runs through Control::Proc, the subclass's Handle and, if
// neither finishes it, the old procedure. List boxes and drop-down lists share Items for their
// contents. Controls report to the parent through Notify, whose receiver may destroy the control,
// so ControlProc holds the object until the message is done.
void Notify(HWND control, int code) {
    HWND parent = kl::win::ParentOf(control);
    if (parent) SendMessage(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code), reinterpret_cast<LPARAM>(control));
}

std::string TextOf(HWND h) {
    const int n = GetWindowTextLength(h);
    // GetWindowText writes an ending NUL, so the buffer is one byte longer than the text; the
    // resize below cuts it off again.
    std::string s(size_t(n) + 1, '\0');
    GetWindowText(h, s.data(), n + 1);
    s.resize(size_t(n));
    return s;
}

// Measures in a temporary memory DC, so no window is needed; a null font means SYSTEM_FONT. The
// result is at least 1 because the list code divides by it.
int FontHeight(HFONT font) {
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    SelectObject(dc, old);
    DeleteDC(dc);
    return std::max<int>(1, tm.tmHeight);
}

// Base of the controls: Proc does what they have in common, and subclasses fill in Paint, Handle
// and the two hooks. base_ is the procedure the window had before, which still stores its text and
// does the default work.
class Control {
public:
    explicit Control(HWND h, WNDPROC base) : hwnd_(h), base_(base) {}
    virtual ~Control() = default;
    virtual ControlKind Kind() const = 0;
    virtual int Value() const { return 0; }
    virtual std::string Text() const { return TextOf(hwnd_); }

    // Cases that return here are hidden from Handle. The focus messages break out of the switch
    // instead, so that the control repaints and the subclass still sees them for its own
    // notifications.
    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) {
        switch (message) {
            case WM_PAINT: {
                PAINTSTRUCT ps;
                HDC dc = BeginPaint(hwnd_, &ps);
                RECT client;
                GetClientRect(hwnd_, &client);
                if (dc) Paint(dc, client);
                EndPaint(hwnd_, &ps);
                return 0;
            }
            case WM_ERASEBKGND: return 1;  // painting covers the whole control
            case WM_SETFONT:
                font_ = reinterpret_cast<HFONT>(wParam);
                FontChanged();
                if (lParam) Repaint();
                return 0;
            case WM_GETFONT: return reinterpret_cast<LRESULT>(font_);
            case WM_ENABLE: Repaint(); return 0;
            case WM_SETTEXT: {
                // The old procedure stores the text first, so that TextSet and the repaint find
                // the new one.
                LRESULT r = CallWindowProc(base_, hwnd_, message, wParam, lParam);
                TextSet();
                Repaint();
                return r;
            }
            case WM_SETFOCUS:
                ControlFocused(hwnd_);
                Repaint();
                break;
            case WM_KILLFOCUS: Repaint(); break;
            default: break;
        }
        LRESULT result = 0;
        if (Handle(message, wParam, lParam, result)) return result;
        return CallWindowProc(base_, hwnd_, message, wParam, lParam);
    }

protected:
    virtual void Paint(HDC dc, const RECT& client) = 0;
    virtual void FontChanged() {}
    virtual void TextSet() {}
    // True means the message is finished and result is its answer; false hands it on to the old
    // procedure.
    virtual bool Handle(UINT, WPARAM, LPARAM, LRESULT&) { return false; }
    void Repaint() { InvalidateRect(hwnd_, nullptr, FALSE); }
    bool Enabled() const { return IsWindowEnabled(hwnd_); }
    bool Focused() const { return GetFocus() == hwnd_; }
    DWORD Style() const { return static_cast<DWORD>(GetWindowLong(hwnd_, GWL_STYLE)); }
    // The control's mouse messages go to the dialog under it, as for a
    // window that is transparent to hit testing.
    bool PassMouseToParent(UINT message, WPARAM wParam, LPARAM lParam) {
        if (message < WM_MOUSEFIRST || message > WM_MOUSELAST) return false;
        HWND parent = kl::win::ParentOf(hwnd_);
        if (!parent) return false;
        // Mouse positions are relative to the receiving window: for a control at (10, 20) in its
        // parent, a click at (3, 4) is passed on as (13, 24).
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        MapWindowPoints(hwnd_, parent, &p, 1);
        SendMessage(parent, message, wParam, MAKELPARAM(p.x, p.y));
        return true;
    }

    HWND hwnd_;
    WNDPROC base_;
    HFONT font_ = nullptr;
};

// ---- static text ---------------------------------------------------------

class StaticControl : public Control {
public:
    using Control::Control;
    ControlKind Kind() const override { return ControlKind::Static; }

protected:
    void Paint(HDC dc, const RECT& client) override {
        FillSys(dc, client, COLOR_BTNFACE);
        const DWORD type = Style() & SS_TYPEMASK;
        UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // Simple and no-word-wrap labels are not broken at the control's width; the other types
        // wrap at words.
        format |= type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP ? DT_EXPANDTABS : DT_WORDBREAK | DT_EXPANDTABS;
        if (Style() & SS_NOPREFIX) format |= DT_NOPREFIX;
        DrawLabel(dc, font_, Text(), client, format, COLOR_BTNTEXT, Enabled());
    }
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (message == WM_GETDLGCODE) {
            result = DLGC_STATIC;
            return true;
        }
        // A label with SS_NOTIFY keeps its mouse messages; without that style the dialog gets them
        // as if the label were not there.
        return !(Style() & SS_NOTIFY) && PassMouseToParent(message, wParam, lParam);
    }
};

// ---- buttons -------------------------------------------------------------

class ButtonControl : public Control {
public:
    using Control::Control;
    // Derived from the window's present style at each call, so a BM_SETSTYLE takes effect at once
    // in painting, keys and KindOf.
    ControlKind Kind() const override {
        switch (Type()) {
            case BS_RADIOBUTTON:
            case BS_AUTORADIOBUTTON: return ControlKind::Radio;
            case BS_CHECKBOX:
            case BS_AUTOCHECKBOX: return ControlKind::Check;
            case BS_GROUPBOX: return ControlKind::Group;
            default: return ControlKind::Button;
        }
    }
    int Value() const override { return checked_ ? 1 : 0; }

    // The common end of a mouse click, the space key, BM_CLICK and ClickButton. Only the auto
    // types change their own check mark; a plain check box or radio button waits for a
    // BM_SETCHECK. The notification comes last because the parent may destroy the dialog in
    // answer, and nothing of the object is touched after it.
    void Click() {
        if (!IsWindow(hwnd_)) return;
        if (Type() == BS_AUTOCHECKBOX) SetCheck(!checked_);
        if (Type() == BS_AUTORADIOBUTTON) {
            // The other radio buttons of the group are cleared by BM_SETCHECK, which sends no
            // notification, so the parent hears one BN_CLICKED for the whole change.
            for (HWND h : GroupOf(hwnd_))
                if (h != hwnd_ && KindOf(h) == ControlKind::Radio) SendMessage(h, BM_SETCHECK, BST_UNCHECKED, 0);
            SetCheck(true);
        }
        Notify(hwnd_, BN_CLICKED);
    }

protected:
    DWORD Type() const { return Style() & BS_TYPEMASK; }

    void SetCheck(bool on) {
        if (on == checked_) return;
        checked_ = on;
        Repaint();
    }
    void SetPushed(bool on) {
        // Mouse moves during a press call this again and again; the early return limits repaints
        // to real changes.
        if (on == pushed_) return;
        pushed_ = on;
        Repaint();
    }

    void Paint(HDC dc, const RECT& client) override {
        FillSys(dc, client, COLOR_BTNFACE);
        switch (Kind()) {
            case ControlKind::Group: PaintGroup(dc, client); break;
            case ControlKind::Radio:
            case ControlKind::Check: PaintCheckable(dc, client); break;
            default: PaintPush(dc, client); break;
        }
    }

    void PaintPush(HDC dc, RECT r) {
        const bool isDefault = Type() == BS_DEFPUSHBUTTON;
        // The default button's dark frame takes one pixel on each side, and the raised or pressed
        // edge is drawn inside it.
        if (isDefault) {
            OutlineRect(dc, r, COLOR_WINDOWTEXT);
            InflateRect(&r, -1, -1);
        }
        RECT text = r;
        if (pushed_) {
            OutlineRect(dc, r, COLOR_BTNSHADOW);
            OffsetRect(&text, 1, 1);
        } else {
            RaisedEdge(dc, r);
        }
        DrawLabel(dc, font_, Text(), text, DT_CENTER | DT_VCENTER | DT_SINGLELINE, COLOR_BTNTEXT, Enabled());
        if (Focused()) {
            RECT f = r;
            InflateRect(&f, -3, -3);
            DrawFocusRect(dc, &f);
        }
    }

    void PaintCheckable(HDC dc, const RECT& r) {
        const int box = Kind() == ControlKind::Radio ? 12 : 13;
        // Centres the glyph: in a control 17 pixels high, a check box of 13 starts 2 pixels below
        // the top.
        const int y = r.top + (r.bottom - r.top - box) / 2;
        if (Kind() == ControlKind::Radio) DrawRadioGlyph(dc, r.left, y, checked_, Enabled());
        else DrawCheckGlyph(dc, r.left, y, checked_, Enabled());
        RECT text{r.left + box + 4, r.top, r.right, r.bottom};
        DrawLabel(dc, font_, Text(), text, DT_LEFT | DT_VCENTER | DT_SINGLELINE, COLOR_BTNTEXT, Enabled());
        if (Focused()) {
            RECT f = text;
            DrawText(dc, Text().c_str(), -1, &f, DT_CALCRECT | DT_SINGLELINE);
            const int h = f.bottom - f.top;
            f.top = r.top + (r.bottom - r.top - h) / 2 - 1;
            f.bottom = f.top + h + 2;
            f.left -= 1;
            f.right = std::min<LONG>(f.right + 1, r.right);
            DrawFocusRect(dc, &f);
        }
    }

    void PaintGroup(HDC dc, const RECT& r) {
        // With a font 13 pixels high, half is 6, so the frame's upper line runs 6 pixels below the
        // control's top, through the middle of the caption.
        const int half = FontHeight(font_) / 2;
        // An etched frame: a shadow line with a white one just inside.
        RECT outer{r.left, r.top + half, r.right - 1, r.bottom - 1};
        OutlineRect(dc, outer, COLOR_BTNSHADOW);
        RECT inner = outer;
        OffsetRect(&inner, 1, 1);
        OutlineRect(dc, inner, COLOR_BTNHIGHLIGHT);
        const std::string text = Text();
        if (text.empty()) return;
        RECT t{r.left + 8, r.top, r.right - 8, r.top + 2 * half + 2};
        // The caption's own font must be selected while measuring, or the gap below would not fit
        // the drawn text.
        HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
        SIZE size{};
        GetTextExtentPoint32(dc, text.c_str(), int(text.size()), &size);
        SelectObject(dc, old);
        // The frame's line stops short of the text.
        RECT gap{t.left - 2, t.top, std::min<LONG>(t.left + size.cx + 2, t.right), t.top + size.cy};
        // Paints over the frame drawn above and makes room for the caption, so frame, gap and
        // caption must keep this order.
        FillSys(dc, gap, COLOR_BTNFACE);
        DrawLabel(dc, font_, text, t, DT_LEFT | DT_SINGLELINE, COLOR_BTNTEXT, Enabled());
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        const ControlKind kind = Kind();
        // A group box takes no input of its own; mouse messages inside its frame go to the dialog.
        if (kind == ControlKind::Group) {
            if (message == WM_GETDLGCODE) {
                result = DLGC_STATIC;
                return true;
            }
            return PassMouseToParent(message, wParam, lParam);
        }
        switch (message) {
            case WM_GETDLGCODE:
                result = DLGC_BUTTON | (kind == ControlKind::Radio ? DLGC_RADIOBUTTON : 0) |
                         (kind == ControlKind::Button ? (Type() == BS_DEFPUSHBUTTON ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON) : 0);
                return true;
            case BM_GETCHECK: result = checked_ ? BST_CHECKED : BST_UNCHECKED; return true;
            case BM_SETCHECK:
                // A push button ignores the check state, yet the message counts as handled.
                if (kind == ControlKind::Radio || kind == ControlKind::Check) SetCheck(wParam == BST_CHECKED);
                return true;
            case BM_GETSTATE:
                result = (checked_ ? BST_CHECKED : 0) | (pushed_ ? BST_PUSHED : 0) | (Focused() ? BST_FOCUS : 0);
                return true;
            case BM_SETSTATE: SetPushed(wParam != 0); return true;
            case BM_SETSTYLE:
                // Replaces the type bits alone, so that visibility, tab stop and the other style
                // bits survive when a button becomes the default or stops being it.
                SetWindowLong(hwnd_, GWL_STYLE, static_cast<LONG>((Style() & ~BS_TYPEMASK) | (wParam & BS_TYPEMASK)));
                if (lParam) Repaint();
                return true;
            case BM_CLICK: Click(); return true;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK:
                SetFocus(hwnd_);
                // With the capture, moves and the release still arrive when the pointer has left
                // the button. It can then spring up outside, and a release there ends the press
                // without a click.
                SetCapture(hwnd_);
                tracking_ = true;
                SetPushed(true);
                return true;
            case WM_MOUSEMOVE:
                if (tracking_) SetPushed(Inside(lParam));
                return true;
            case WM_LBUTTONUP: {
                if (!tracking_) return true;
                // Cleared before ReleaseCapture, so that the WM_CAPTURECHANGED this causes finds
                // no press to cancel. The button is also drawn up before Click, whose receiver may
                // open another dialog or destroy this one.
                tracking_ = false;
                const bool click = Inside(lParam);
                SetPushed(false);
                if (GetCapture() == hwnd_) ReleaseCapture();
                if (click) Click();
                return true;
            }
            case WM_CAPTURECHANGED:
                // Another window took the mouse in the middle of a press: the press is dropped and
                // no click is sent.
                if (tracking_ && reinterpret_cast<HWND>(lParam) != hwnd_) {
                    tracking_ = false;
                    SetPushed(false);
                }
                return true;
            case WM_KEYDOWN:
                // Bit 30 of lParam is set when the key was already down, so auto-repeat does not
                // press the button again.
                if (wParam == VK_SPACE && !(lParam & (1 << 30))) SetPushed(true);
                return wParam == VK_SPACE;
            case WM_KEYUP:
                if (wParam != VK_SPACE) return false;
                // A release clicks only while the button is still down. If the focus left in
                // between, WM_KILLFOCUS has raised it and the release does nothing.
                if (pushed_) {
                    SetPushed(false);
                    Click();
                }
                return true;
            case WM_CHAR: return wParam == ' ';
            case WM_KILLFOCUS:
                SetPushed(false);
                return false;
            default: return false;
        }
    }

private:
    bool Inside(LPARAM lParam) const {
        RECT r;
        GetClientRect(hwnd_, &r);
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        return PtInRect(&r, p);
    }
    bool checked_ = false, pushed_ = false, tracking_ = false;
};

// ---- the item list shared by list boxes and drop-down lists --------------

struct Items {
    struct Item {
        std::string text;
        LPARAM data = 0;
    };
    std::vector<Item> list;
    // The index of the chosen item, -1 for none. Insert and Delete move it along with its item, so
    // it keeps naming the same text when the list changes around it.
    int selected = -1;
    bool sorted = false;

    int Add(const char* text) {
        Item it{text ? text : "", 0};
        int at = int(list.size());
        if (sorted) {
            // Goes past texts that are smaller or equal, ignoring case, so equal texts keep the
            // order in which they were added: "b" added to "a", "B", "c" lands at index 2.
            at = 0;
            while (at < int(list.size()) && lstrcmpi(list[size_t(at)].text.c_str(), it.text.c_str()) <= 0) ++at;
        }
        return Insert(at, std::move(it));
    }
    int Insert(int at, Item it) {
        // An index outside the list, -1 included, means the end. LB_INSERTSTRING comes straight
        // here, so it puts the item where it was told even in a sorted list.
        if (at < 0 || at > int(list.size())) at = int(list.size());
        list.insert(list.begin() + at, std::move(it));
        // With item 2 selected, an insertion at 1 makes the selection 3. With none selected
        // nothing changes, as at is not negative here.
        if (selected >= at) ++selected;
        return at;
    }
    bool Delete(int at) {
        if (!Valid(at)) return false;
        list.erase(list.begin() + at);
        // Deleting the selected item leaves no selection; deleting one before it moves the index
        // down by one.
        if (selected == at) selected = -1;
        else if (selected > at) --selected;
        return true;
    }
    bool Valid(int i) const { return i >= 0 && i < int(list.size()); }
    // The first item after start (wrapping) whose text begins with prefix,
    // or equals it when exact; -1 when none.
    int Find(int start, const char* prefix, bool exact) const {
        const size_t n = list.size();
        if (!prefix || n == 0) return -1;
        const size_t plen = std::strlen(prefix);
        for (size_t k = 1; k <= n; ++k) {
            // With 3 items and a start of 1 the order is 2, 0, 1, so the start item itself is
            // tried last. A start of -1 begins at item 0.
            const size_t i = (size_t(std::max(start, -1) + 1) + k - 1) % n;
            const std::string& t = list[i].text;
            if (exact ? lstrcmpi(t.c_str(), prefix) == 0
                      : t.size() >= plen && lstrcmpi(t.substr(0, plen).c_str(), prefix) == 0)
                return int(i);
        }
        return -1;
    }
    std::string SelectedText() const { return Valid(selected) ? list[size_t(selected)].text : ""; }

    // The LB_ / CB_ messages both share, given as the list box's numbers.
    bool Message(UINT lbMessage, WPARAM wParam, LPARAM lParam, LRESULT& result) {
        const int i = static_cast<int>(wParam);
        switch (lbMessage) {
            case LB_ADDSTRING: result = Add(reinterpret_cast<const char*>(lParam)); return true;
            case LB_INSERTSTRING: {
                const char* t = reinterpret_cast<const char*>(lParam);
                result = Insert(i, Item{t ? t : "", 0});
                return true;
            }
            // The answer is the number of items left.
            case LB_DELETESTRING: result = Delete(i) ? LRESULT(list.size()) : LB_ERR; return true;
            case LB_RESETCONTENT:
                list.clear();
                selected = -1;
                result = 0;
                return true;
            case LB_GETCOUNT: result = LRESULT(list.size()); return true;
            case LB_GETCURSEL: result = selected; return true;
            case LB_SETCURSEL:
                // An index outside the list, such as -1, clears the selection and answers LB_ERR.
                selected = Valid(i) ? i : -1;
                result = Valid(i) ? i : LB_ERR;
                return true;
            case LB_GETTEXT:
                if (!Valid(i) || !lParam) return result = LB_ERR, true;
                // Copies the ending NUL too. The caller's buffer must hold one byte more than
                // LB_GETTEXTLEN answers, as no size is passed.
                std::memcpy(reinterpret_cast<char*>(lParam), list[size_t(i)].text.c_str(), list[size_t(i)].text.size() + 1);
                result = LRESULT(list[size_t(i)].text.size());
                return true;
            case LB_GETTEXTLEN: result = Valid(i) ? LRESULT(list[size_t(i)].text.size()) : LB_ERR; return true;
            case LB_GETITEMDATA: result = Valid(i) ? list[size_t(i)].data : LB_ERR; return true;
            case LB_SETITEMDATA:
                if (!Valid(i)) return result = LB_ERR, true;
                list[size_t(i)].data = lParam;
                result = 0;
                return true;
            case LB_FINDSTRING:
            case LB_FINDSTRINGEXACT:
                result = Find(i, reinterpret_cast<const char*>(lParam), lbMessage == LB_FINDSTRINGEXACT);
                return true;
            case LB_SELECTSTRING: {
                const int found = Find(i, reinterpret_cast<const char*>(lParam), false);
                // A miss leaves the earlier selection in place and answers -1, which is LB_ERR.
                if (found >= 0) selected = found;
                result = found;
                return true;
            }
            default: return false;
        }
    }
};

// The combo box's messages in list box numbers.
UINT ListMessageOf(UINT cb) {
    // 0 marks a message that the item list does not take, and ComboControl::Handle then looks at
    // it itself.
    switch (cb) {
        case CB_ADDSTRING: return LB_ADDSTRING;
        case CB_INSERTSTRING: return LB_INSERTSTRING;
        case CB_DELETESTRING: return LB_DELETESTRING;
        case CB_RESETCONTENT: return LB_RESETCONTENT;
        case CB_GETCOUNT: return LB_GETCOUNT;
        case CB_GETCURSEL: return LB_GETCURSEL;
        case CB_SETCURSEL: return LB_SETCURSEL;
        case CB_GETLBTEXT: return LB_GETTEXT;
        case CB_GETLBTEXTLEN: return LB_GETTEXTLEN;
        case CB_GETITEMDATA: return LB_GETITEMDATA;
        case CB_SETITEMDATA: return LB_SETITEMDATA;
        case CB_FINDSTRING: return LB_FINDSTRING;
        case CB_FINDSTRINGEXACT: return LB_FINDSTRINGEXACT;
        case CB_SELECTSTRING: return LB_SELECTSTRING;
        default: return 0;
    }
}

// Draws items first.. into r, one itemHeight each, the selected one
// highlighted (and framed when the list has the focus).
void PaintItems(HDC dc, HFONT font, const Items& items, int first, int highlight, RECT r, int itemHeight, bool enabled,
                bool focusFrame) {
    FillSys(dc, r, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    HRGN clip = CreateRectRgnIndirect(&r);
    SelectClipRgn(dc, clip);
    // SelectClipRgn works on a copy of the region, so the handle can go at once.
    DeleteObject(clip);
    for (int i = std::max(first, 0); i < int(items.list.size()); ++i) {
        // Rows count from first: with first 3 and a height of 13, item 5 starts 26 pixels down. A
        // last row that fits only in part is drawn and cut off by the clip region.
        const int top = r.top + (i - first) * itemHeight;
        if (top >= r.bottom) break;
        RECT row{r.left, top, r.right, top + itemHeight};
        const bool hot = i == highlight;
        if (hot && enabled) FillSys(dc, row, COLOR_HIGHLIGHT);
        RECT text{row.left + 2, row.top, row.right - 2, row.bottom};
        DrawLabel(dc, font, items.list[size_t(i)].text, text, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER,
                  hot && enabled ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT, enabled);
        if (hot && focusFrame) DrawFocusRect(dc, &row);
    }
    // Lifts the clipping again, since the list box draws its focus frame and scroll bar with the
    // same DC afterwards.
    SelectClipRgn(dc, nullptr);
}

constexpr int kScrollWidth = 16;

// ---- list box ------------------------------------------------------------

class ListControl : public Control {
public:
    // The sort style is read once, here; changing it later on the window has no effect on where
    // items go.
    ListControl(HWND h, WNDPROC base) : Control(h, base) { items_.sorted = Style() & LBS_SORT; }
    ControlKind Kind() const override { return ControlKind::List; }
    int Value() const override { return items_.selected; }
    std::string Text() const override { return items_.SelectedText(); }

protected:
    // Either border style costs two pixels on each side, the width the sunken edge is given.
    int Border() const { return (Style() & WS_BORDER) || (GetWindowLong(hwnd_, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) ? 2 : 0; }
    RECT Inner() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        InflateRect(&r, -Border(), -Border());
        if (HasScrollBar()) r.right -= kScrollWidth;
        return r;
    }
    // Whole rows that fit, at least 1. It measures the client area itself and does not use Inner,
    // because Inner asks HasScrollBar, which asks this method, and the calls would not end.
    int Visible() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        return std::max(1, (r.bottom - r.top - 2 * Border()) / itemHeight_);
    }
    bool HasScrollBar() const { return (Style() & WS_VSCROLL) && int(items_.list.size()) > Visible(); }

    void FontChanged() override {
        itemHeight_ = FontHeight(font_);
        if (Style() & LBS_NOINTEGRALHEIGHT) return;
        RECT r;
        GetWindowRect(hwnd_, &r);
        const int inner = r.bottom - r.top - 2 * Border();
        // Shrinks the box to whole rows: a height of 100 with borders of 2 leaves 96, which holds
        // 7 rows of 13, so the window becomes 91 + 4 = 95 high. A box lower than one row grows to
        // one.
        const int whole = std::max(1, inner / itemHeight_) * itemHeight_ + 2 * Border();
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, whole, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    void Paint(HDC dc, const RECT& client) override {
        if (Border()) SunkenEdge(dc, client);
        // Items may have been deleted or the box resized since the last paint, so the first row is
        // brought back into range before it is used.
        ClampTop();
        PaintItems(dc, font_, items_, top_, items_.selected, Inner(), itemHeight_, Enabled(), Focused());
        // With the focus but no selection, a frame on the first row shows where the keys will act.
        if (Focused() && items_.selected < 0) {
            RECT f = Inner();
            f.bottom = f.top + itemHeight_;
            DrawFocusRect(dc, &f);
        }
        if (HasScrollBar()) PaintScrollBar(dc);
    }

    void PaintScrollBar(HDC dc) {
        RECT bar = ScrollBar();
        FillSys(dc, bar, COLOR_SCROLLBAR);
        RECT up{bar.left, bar.top, bar.right, bar.top + kScrollWidth};
        RECT down{bar.left, bar.bottom - kScrollWidth, bar.right, bar.bottom};
        for (RECT* b : {&up, &down}) {
            FillSys(dc, *b, COLOR_BTNFACE);
            RaisedEdge(dc, *b);
        }
        DrawUpArrow(dc, (up.left + up.right) / 2, (up.top + up.bottom) / 2, Enabled());
        DrawDownArrow(dc, (down.left + down.right) / 2, (down.top + down.bottom) / 2, Enabled());
        RECT thumb = Thumb();
        FillSys(dc, thumb, COLOR_BTNFACE);
        RaisedEdge(dc, thumb);
    }

    RECT ScrollBar() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        InflateRect(&r, -Border(), -Border());
        return RECT{r.right - kScrollWidth, r.top, r.right, r.bottom};
    }
    RECT Thumb() const {
        RECT bar = ScrollBar();
        const int track = std::max(0, int(bar.bottom - bar.top) - 2 * kScrollWidth);
        const int count = int(items_.list.size()), shown = Visible();
        // The thumb takes the share of the track that the visible rows take of the list, but at
        // least 8 pixels. With a track of 68 and 5 of 20 items visible it is 17 high.
        const int size = std::max(8, track * shown / std::max(1, count));
        const int range = std::max(1, count - shown);
        // Spreads the free track over the possible first rows. In that example 51 pixels are free
        // and top_ runs from 0 to 15, so at 15 the thumb touches the lower arrow.
        const int at = bar.top + kScrollWidth + (track - size) * top_ / range;
        return RECT{bar.left, at, bar.right, at + size};
    }

    // The last useful first row is the count less the visible rows: 15 for 20 items with 5
    // visible, and 0 when they all fit.
    void ClampTop() { top_ = std::clamp(top_, 0, std::max(0, int(items_.list.size()) - Visible())); }
    void ShowSelected() {
        if (items_.selected < 0) return;
        // Scrolls only as far as needed: an item above becomes the first row, an item below the
        // last.
        if (items_.selected < top_) top_ = items_.selected;
        if (items_.selected >= top_ + Visible()) top_ = items_.selected - Visible() + 1;
        ClampTop();
    }

    // A change of the selection by the user: the parent hears of it.
    void Choose(int index) {
        index = std::clamp(index, 0, int(items_.list.size()) - 1);
        if (items_.list.empty() || index == items_.selected) return;
        items_.selected = index;
        ShowSelected();
        Repaint();
        // Sent last, when selection and scroll position are already up to date, because the parent
        // may query the control or destroy it in answer.
        if (Style() & LBS_NOTIFY) Notify(hwnd_, LBN_SELCHANGE);
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        // The shared messages come first. They may change items or selection, so a repaint follows
        // each of them, but no notification: the parent hears only of the user's choices.
        if (items_.Message(message, wParam, lParam, result)) {
            if (message == LB_SETCURSEL) ShowSelected();
            if (message == LB_SETTOPINDEX) top_ = static_cast<int>(wParam);
            Repaint();
            return true;
        }
        switch (message) {
            case LB_GETTOPINDEX: result = top_; return true;
            case LB_SETTOPINDEX:
                top_ = static_cast<int>(wParam);
                ClampTop();
                Repaint();
                return true;
            case LB_GETITEMHEIGHT: result = itemHeight_; return true;
            case WM_SETFOCUS:
            case WM_KILLFOCUS:
                if (Style() & LBS_NOTIFY) Notify(hwnd_, message == WM_SETFOCUS ? LBN_SETFOCUS : LBN_KILLFOCUS);
                return false;
            // Without these flags the dialog would use the arrow keys to move the focus and would
            // not send typed characters here.
            case WM_GETDLGCODE: result = DLGC_WANTARROWS | DLGC_WANTCHARS; return true;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                SetFocus(hwnd_);
                POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                // The scroll bar is painted inside this window and has no window of its own, so
                // presses on it are told apart by their x position.
                if (HasScrollBar() && p.x >= ScrollBar().left) {
                    ScrollClick(p.y);
                    return true;
                }
                const RECT in = Inner();
                if (p.y >= in.top && p.y < in.bottom) {
                    // With top_ 3 and rows of 13, a press 30 pixels below the inner top hits row 2
                    // and so item 5. A press below the last item fails Valid and leaves the
                    // selection alone.
                    const int index = top_ + (p.y - in.top) / itemHeight_;
                    if (items_.Valid(index)) Choose(index);
                    if (message == WM_LBUTTONDBLCLK && (Style() & LBS_NOTIFY)) Notify(hwnd_, LBN_DBLCLK);
                }
                return true;
            }
            case WM_KEYDOWN: {
                const int n = int(items_.list.size()), s = items_.selected;
                switch (wParam) {
                    case VK_UP: Choose(s < 0 ? 0 : s - 1); return true;
                    case VK_DOWN: Choose(s + 1); return true;
                    // A page keeps one row in common: with 5 rows visible, Page Up goes from item
                    // 10 to 6 and Page Down from 10 to 14. Choose limits the result to the list.
                    case VK_PRIOR: Choose(s - Visible() + 1); return true;
                    case VK_NEXT: Choose(std::max(s, 0) + Visible() - 1); return true;
                    case VK_HOME: Choose(0); return true;
                    case VK_END: Choose(n - 1); return true;
                    default: return false;
                }
            }
            case WM_CHAR: {
                const char prefix[2] = {static_cast<char>(wParam), 0};
                if (static_cast<unsigned char>(prefix[0]) < 32) return false;
                // The search starts after the selection, so pressing the same letter again walks
                // through the items that begin with it and wraps at the end.
                const int found = items_.Find(items_.selected, prefix, false);
                if (found >= 0) Choose(found);
                return true;
            }
            default: return false;
        }
    }

private:
    // The arrows move one row, the track above or below the thumb a full page, and a press on the
    // thumb itself does nothing. Only the view moves; the selection stays.
    void ScrollClick(int y) {
        const RECT bar = ScrollBar();
        const RECT thumb = Thumb();
        if (y < bar.top + kScrollWidth) --top_;
        else if (y >= bar.bottom - kScrollWidth) ++top_;
        else if (y < thumb.top) top_ -= Visible();
        else if (y >= thumb.bottom) top_ += Visible();
        ClampTop();
        Repaint();
    }

    Items items_;
    int top_ = 0;
    int itemHeight_ = 13;
};

// ---- drop-down list ------------------------------------------------------

const char kDropClass[] = "KlComboDrop";
class ComboControl;
// Finds the owner of an open list from its popup window. An entry lasts from Open until Close or
// the owner's destructor.
std::map<HWND, ComboControl*>& Drops();

class ComboControl : public Control {
public:
    // Must run while the window still has the height from the template, because FontChanged later
    // shrinks it to the closed field and the height for the open list would be lost.
    ComboControl(HWND h, WNDPROC base) : Control(h, base) {
        items_.sorted = Style() & CBS_SORT;
        RECT r;
        GetWindowRect(h, &r);
        droppedHeight_ = r.bottom - r.top;  // the template's height is the open list's
    }
    ~ComboControl() override {
        if (!drop_) return;
        // The entry goes before the popup does, so that a paint message during DestroyWindow
        // cannot reach an object that is being destroyed.
        Drops().erase(drop_);
        DestroyWindow(drop_);
    }
    ControlKind Kind() const override { return ControlKind::Combo; }
    int Value() const override { return items_.selected; }
    std::string Text() const override { return items_.SelectedText(); }

    // Called by DropProc for the popup's WM_PAINT. It highlights hot_, the item under the pointer
    // or keys, which may differ from the selection until the list closes.
    void PaintDrop(HDC dc, const RECT& client) {
        OutlineRect(dc, client, COLOR_WINDOWTEXT);
        RECT in = client;
        InflateRect(&in, -1, -1);
        PaintItems(dc, font_, items_, dropTop_, hot_, in, itemHeight_, true, false);
    }

protected:
    void FontChanged() override {
        itemHeight_ = FontHeight(font_);
        RECT r;
        GetWindowRect(hwnd_, &r);
        // The closed field: the text with room for the sunken edge.
        SetWindowPos(hwnd_, nullptr, 0, 0, r.right - r.left, itemHeight_ + 8, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    RECT Button() const {
        RECT r;
        GetClientRect(hwnd_, &r);
        return RECT{r.right - 2 - kScrollWidth, r.top + 2, r.right - 2, r.bottom - 2};
    }

    void Paint(HDC dc, const RECT& client) override {
        SunkenEdge(dc, client);
        RECT field{client.left + 2, client.top + 2, client.right - 2 - kScrollWidth, client.bottom - 2};
        FillSys(dc, field, Enabled() ? COLOR_WINDOW : COLOR_BTNFACE);
        // While the list is open the highlight is shown there, so the field itself is drawn plain.
        const bool focusLook = Focused() && !drop_;
        RECT text{field.left + 1, field.top + 1, field.right - 1, field.bottom - 1};
        if (focusLook) FillSys(dc, text, COLOR_HIGHLIGHT);
        RECT label{text.left + 2, text.top, text.right, text.bottom};
        DrawLabel(dc, font_, items_.SelectedText(), label, DT_LEFT | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                  focusLook ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT, Enabled());
        if (focusLook) DrawFocusRect(dc, &text);
        RECT b = Button();
        FillSys(dc, b, COLOR_BTNFACE);
        if (buttonDown_) OutlineRect(dc, b, COLOR_BTNSHADOW);
        else RaisedEdge(dc, b);
        const int shift = buttonDown_ ? 1 : 0;
        DrawDownArrow(dc, (b.left + b.right) / 2 + shift, (b.top + b.bottom) / 2 + shift, Enabled());
    }

    void Open() {
        if (drop_) return;
        // Sent before the list is measured, so a parent that fills it in answer gets a popup of
        // the right size.
        Notify(hwnd_, CBN_DROPDOWN);
        RECT r;
        GetWindowRect(hwnd_, &r);
        // Rows that fit in the open height: a template height of 100 less a closed field of 21 and
        // the 2 outline pixels leaves 77, which is 5 rows of 13. A shorter list takes fewer rows,
        // an empty one still takes 1.
        const int rows = std::clamp(int(items_.list.size()), 1, std::max(1, (droppedHeight_ - (r.bottom - r.top) - 2) / itemHeight_));
        int top = r.bottom;
        const int height = rows * itemHeight_ + 2;
        if (top + height > GetSystemMetrics(SM_CYSCREEN)) top = r.top - height;  // no room below: above
        WNDCLASS wc{};
        if (!GetClassInfo(nullptr, kDropClass, &wc)) {
            wc.lpfnWndProc = DropProc;
            wc.lpszClassName = kDropClass;
            RegisterClass(&wc);
        }
        HWND owner = kl::win::ParentOf(hwnd_);
        drop_ = CreateWindowEx(WS_EX_TOPMOST, kDropClass, "", WS_POPUP, r.left, top, r.right - r.left, height, owner,
                               nullptr, nullptr, nullptr);
        if (!drop_) return;
        Drops()[drop_] = this;
        hot_ = items_.selected;
        // Puts the selection in the last visible row where it can: item 7 of 10 with 5 rows gives
        // a first row of 3. Without a selection the value is negative and becomes 0.
        dropTop_ = std::clamp(items_.selected - rows + 1, 0, std::max(0, int(items_.list.size()) - rows));
        dropRows_ = rows;
        ShowWindow(drop_, SW_SHOWNA);
        // The combo takes the mouse for the popup, so presses anywhere arrive in its own
        // coordinates. That lets a press outside close the list, and it is why ItemAt has to map
        // the point.
        SetCapture(hwnd_);
        Repaint();
    }

    // Closes the open list; with choose, the highlighted item becomes the selection.
    void Close(bool choose) {
        if (!drop_) return;
        HWND d = drop_;
        // Forgotten before anything is torn down: ReleaseCapture below brings a WM_CAPTURECHANGED,
        // whose Close(false) must find no list and return at once.
        drop_ = nullptr;
        Drops().erase(d);
        DestroyWindow(d);
        if (GetCapture() == hwnd_) ReleaseCapture();
        buttonDown_ = false;
        if (!IsWindow(hwnd_)) return;
        Repaint();
        // The selection is stored before its notification, and an unchanged choice sends no
        // CBN_SELCHANGE. After that come the accept or cancel notice and then CBN_CLOSEUP. The
        // window is checked before each, since the parent may have destroyed it in answer to the
        // one before.
        if (choose && items_.Valid(hot_) && hot_ != items_.selected) {
            items_.selected = hot_;
            Notify(hwnd_, CBN_SELCHANGE);
        }
        if (IsWindow(hwnd_)) Notify(hwnd_, choose ? CBN_SELENDOK : CBN_SELENDCANCEL);
        if (IsWindow(hwnd_)) Notify(hwnd_, CBN_CLOSEUP);
    }

    void Choose(int index) {
        index = std::clamp(index, 0, int(items_.list.size()) - 1);
        if (items_.list.empty() || index == items_.selected) return;
        items_.selected = index;
        Repaint();
        Notify(hwnd_, CBN_SELCHANGE);
    }

    void MoveHot(int index) {
        hot_ = std::clamp(index, 0, int(items_.list.size()) - 1);
        // Scrolls the open list just enough: with 5 rows from item 0, a highlight on item 6 moves
        // the first row to 2.
        if (hot_ < dropTop_) dropTop_ = hot_;
        if (hot_ >= dropTop_ + dropRows_) dropTop_ = hot_ - dropRows_ + 1;
        if (drop_) InvalidateRect(drop_, nullptr, FALSE);
    }

    // The item under a point of this control's coordinates in the open list, or -1.
    int ItemAt(LPARAM lParam) const {
        POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        MapWindowPoints(hwnd_, drop_, &p, 1);
        RECT r;
        GetClientRect(drop_, &r);
        if (!PtInRect(&r, p)) return -1;
        // The popup's outline takes the first pixel row, hence the 1. With dropTop_ 3 and rows of
        // 13, a point at y 30 gives 29 / 13 = 2 and so item 5.
        const int i = dropTop_ + (p.y - 1) / itemHeight_;
        return items_.Valid(i) ? i : -1;
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result) override {
        if (UINT lb = ListMessageOf(message)) {
            items_.Message(lb, wParam, lParam, result);
            Repaint();
            return true;
        }
        switch (message) {
            case CB_SHOWDROPDOWN:
                if (wParam) Open();
                else Close(false);
                result = TRUE;
                return true;
            case CB_GETDROPPEDSTATE: result = drop_ != nullptr; return true;
            // An open list also asks for Enter and Escape, which the dialog would otherwise take
            // as OK and Cancel.
            case WM_GETDLGCODE: result = DLGC_WANTARROWS | DLGC_WANTCHARS | (drop_ ? DLGC_WANTALLKEYS : 0); return true;
            case WM_LBUTTONDOWN:
            case WM_LBUTTONDBLCLK: {
                if (drop_) {
                    // A press anywhere but on an item closes the list; on an
                    // item, the release chooses it.
                    if (ItemAt(lParam) < 0) Close(false);
                    return true;
                }
                SetFocus(hwnd_);
                // Set before Open, so that the repaint it asks for shows the arrow button pressed.
                buttonDown_ = true;
                Open();
                return true;
            }
            case WM_MOUSEMOVE:
                if (drop_) {
                    const int i = ItemAt(lParam);
                    // Moving over the list changes the highlight alone; the selection waits for
                    // the release. Away from the items the last highlight stays.
                    if (i >= 0 && i != hot_) MoveHot(i);
                }
                return true;
            case WM_LBUTTONUP:
                if (buttonDown_) {
                    buttonDown_ = false;
                    Repaint();
                }
                // The release that ends the opening press lies over the field, where ItemAt gives
                // -1, so the list stays open. Dragging from the button onto an item and releasing
                // there chooses it in one gesture.
                if (drop_ && ItemAt(lParam) >= 0) {
                    hot_ = ItemAt(lParam);
                    Close(true);
                }
                return true;
            case WM_CAPTURECHANGED:
                if (drop_ && reinterpret_cast<HWND>(lParam) != hwnd_) Close(false);
                return true;
            case WM_SETFOCUS:
                Notify(hwnd_, CBN_SETFOCUS);
                return false;
            case WM_KILLFOCUS:
                // The list closes first, so the parent hears of the cancelled list before
                // CBN_KILLFOCUS. Those notifications may destroy the window, hence the check
                // below.
                Close(false);
                if (IsWindow(hwnd_)) Notify(hwnd_, CBN_KILLFOCUS);
                return false;
            case WM_SYSKEYDOWN:
                // Alt with the up or down arrow opens the list, or closes it and accepts the
                // highlighted item.
                if (wParam == VK_DOWN || wParam == VK_UP) {
                    if (drop_) Close(true);
                    else Open();
                    return true;
                }
                return false;
            case WM_KEYDOWN: {
                // In an open list the keys go on from the highlight, which the mouse may have
                // moved away from the selection.
                const int s = drop_ ? hot_ : items_.selected;
                int next = s;
                switch (wParam) {
                    case VK_F4:
                        if (drop_) Close(true);
                        else Open();
                        return true;
                    case VK_RETURN:
                        if (drop_) Close(true);
                        return true;
                    case VK_ESCAPE:
                        if (drop_) Close(false);
                        return true;
                    case VK_UP:
                    case VK_LEFT: next = s < 0 ? 0 : s - 1; break;
                    case VK_DOWN:
                    case VK_RIGHT: next = s + 1; break;
                    // Page keys move by a fixed 8 items, not by the rows that are visible.
                    case VK_PRIOR: next = s - 8; break;
                    case VK_NEXT: next = std::max(s, 0) + 8; break;
                    case VK_HOME: next = 0; break;
                    case VK_END: next = int(items_.list.size()) - 1; break;
                    default: return false;
                }
                // The selection follows the arrows, open or closed.
                if (drop_) MoveHot(next);
                Choose(next);
                return true;
            }
            case WM_CHAR: {
                const char prefix[2] = {static_cast<char>(wParam), 0};
                // The characters of Enter and Escape are swallowed, as their key-down was already
                // dealt with; other control characters go to the old procedure.
                if (static_cast<unsigned char>(prefix[0]) < 32) return wParam == VK_RETURN || wParam == VK_ESCAPE;
                const int found = items_.Find(items_.selected, prefix, false);
                if (found >= 0) {
                    if (drop_) MoveHot(found);
                    Choose(found);
                }
                return true;
            }
            default: return false;
        }
    }

private:
    static LRESULT DropProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_PAINT) {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            auto it = Drops().find(hwnd);
            // The popup has no entry while it is being created or destroyed. Such a paint draws
            // nothing, but BeginPaint and EndPaint still mark the window as painted.
            if (dc && it != Drops().end()) it->second->PaintDrop(dc, client);
            EndPaint(hwnd, &ps);
            return 0;
        }
        if (message == WM_ERASEBKGND) return 1;
        // A click must not activate the popup: the combo would lose the focus, and its
        // WM_KILLFOCUS closes the list before an item can be chosen.
        if (message == WM_MOUSEACTIVATE) return 3;  // MA_NOACTIVATE
        return DefWindowProc(hwnd, message, wParam, lParam);
    }

    Items items_;
    HWND drop_ = nullptr;
    // For the open list: the highlighted item, the first item shown and the number of rows shown.
    int hot_ = -1, dropTop_ = 0, dropRows_ = 1;
    int droppedHeight_ = 0;
    int itemHeight_ = 13;
    bool buttonDown_ = false;
};

std::map<HWND, ComboControl*>& Drops() {
    static auto* m = new std::map<HWND, ComboControl*>;
    return *m;
}

// ---- one-line edit fields -------------------------------------------------

// The text lives in the window's text (WM_SETTEXT and WM_GETTEXT are the
// window's own); the control keeps the caret, a byte index into it, and
// the first byte shown when the text is wider than the field.
class EditControl : public Control {
public:
    using Control::Control;
    ControlKind Kind() const override { return ControlKind::Edit; }
    int Value() const override { return caret_; }

protected:
    static constexpr int kMargin = 3;  // the sunken edge and a pixel of space

    void Paint(HDC dc, const RECT& client) override {
        FillSys(dc, client, Enabled() ? COLOR_WINDOW : COLOR_BTNFACE);
        SunkenEdge(dc, client);
        const std::string text = Text();
        Clamp(text);
        RECT inner = client;
        InflateRect(&inner, -kMargin, -2);
        // first_ is kept between paints, so the text moves only when the caret would leave the
        // field. One pixel of the width is kept for the caret: in a width of 100, the text before
        // it may take 99.
        const int width = inner.right - inner.left;
        // Scroll so that the caret stays inside the field.
        if (caret_ < first_) first_ = caret_;
        while (first_ < caret_ && Extent(dc, text.substr(size_t(first_), size_t(caret_ - first_))) > width - 1) ++first_;
        const std::string shown = text.substr(size_t(first_));
        const int height = FontHeight(font_);
        RECT line = inner;
        line.top = inner.top + std::max(0, (inner.bottom - inner.top - height) / 2);
        line.bottom = line.top + height;
        HRGN clip = CreateRectRgn(inner.left, inner.top, inner.right, inner.bottom);
        SelectClipRgn(dc, clip);
        DrawLabel(dc, font_, shown, line, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX, COLOR_WINDOWTEXT, Enabled());
        if (Focused()) {
            // The caret is drawn here as a bar one pixel wide, placed by the measured width of the
            // text between first_ and it.
            const int x = line.left + Extent(dc, text.substr(size_t(first_), size_t(caret_ - first_)));
            RECT bar{x, line.top, x + 1, line.bottom};
            FillSys(dc, bar, COLOR_WINDOWTEXT);
        }
        SelectClipRgn(dc, nullptr);
        DeleteObject(clip);
    }

    bool Handle(UINT message, WPARAM wParam, LPARAM, LRESULT& result) override {
        switch (message) {
            case WM_GETDLGCODE: result = DLGC_WANTCHARS | DLGC_WANTARROWS; return true;
            case WM_LBUTTONDOWN:
                if (!Focused()) SetFocus(hwnd_);
                result = 0;
                return true;
            case WM_CHAR: {
                const unsigned char c = static_cast<unsigned char>(wParam);
                std::string text = Text();
                Clamp(text);
                if (c == '\b') {
                    if (caret_ == 0) return true;
                    // The caret steps back first and the byte it then stands before is removed: in
                    // "abc" with the caret at 2, "b" goes and the caret ends at 1.
                    text.erase(size_t(--caret_), 1);
                } else if (c >= 0x20 && c != 0x7F) {
                    text.insert(text.begin() + caret_, char(c));
                    ++caret_;
                } else {
                    // Other control characters, Enter and Tab among them, are consumed without
                    // changing the text.
                    return true;
                }
                Store(text);
                result = 0;
                return true;
            }
            case WM_KEYDOWN: {
                std::string text = Text();
                Clamp(text);
                const int n = int(text.size());
                switch (wParam) {
                    case VK_LEFT: caret_ = std::max(0, caret_ - 1); break;
                    case VK_RIGHT: caret_ = std::min(n, caret_ + 1); break;
                    case VK_HOME: caret_ = 0; break;
                    case VK_END: caret_ = n; break;
                    case VK_DELETE:
                        // Delete removes the byte after the caret, which stays where it is; at the
                        // end of the text there is nothing to remove and no EN_CHANGE.
                        if (caret_ < n) {
                            text.erase(size_t(caret_), 1);
                            Store(text);
                        }
                        break;
                    default: return false;
                }
                Repaint();
                result = 0;
                return true;
            }
            default: return false;
        }
    }

    // Text set from outside: the caret goes to its end; the parent hears
    // of the change as of a typed one.
    void TextSet() override {
        // Store's own WM_SETTEXT arrives here as well. It has already placed its caret and sends
        // EN_CHANGE itself, so the text set for typing is passed over.
        if (storing_) return;
        caret_ = GetWindowTextLength(hwnd_);
        first_ = 0;
        Notify(hwnd_, EN_CHANGE);
    }

private:
    // The caret is limited first, because first_ may not lie beyond it: Paint takes the piece from
    // first_ to caret_.
    void Clamp(const std::string& text) { caret_ = std::clamp(caret_, 0, int(text.size())); first_ = std::clamp(first_, 0, caret_); }
    // The new text, without moving the caret as WM_SETTEXT does.
    void Store(const std::string& text) {
        // Works because SetWindowText sends WM_SETTEXT and returns only when it is handled. The
        // flag is cleared before the notification, so text that the parent sets in answer counts
        // as set from outside and moves the caret to its end.
        storing_ = true;
        SetWindowText(hwnd_, text.c_str());
        storing_ = false;
        Notify(hwnd_, EN_CHANGE);
    }
    int Extent(HDC dc, const std::string& s) const {
        HGDIOBJ old = SelectObject(dc, font_ ? static_cast<HGDIOBJ>(font_) : GetStockObject(SYSTEM_FONT));
        SIZE size{};
        GetTextExtentPoint32(dc, s.c_str(), int(s.size()), &size);
        SelectObject(dc, old);
        return size.cx;
    }

    int caret_ = 0, first_ = 0;
    bool storing_ = false;
};

// ---- the tie between windows and control objects -------------------------

std::map<HWND, std::shared_ptr<Control>>& Controls() {
    static auto* m = new std::map<HWND, std::shared_ptr<Control>>;
    return *m;
}

// Looks up a control for the functions below and drops entries whose window is gone. The pointer
// it returns is not owned and lasts only as long as the entry.
Control* Find(HWND hwnd) {
    auto it = Controls().find(hwnd);
    if (it == Controls().end()) return nullptr;
    if (!IsWindow(hwnd)) {  // a desktop reset drops windows without messages
        Controls().erase(it);
        return nullptr;
    }
    return it->second.get();
}

LRESULT ControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto it = Controls().find(hwnd);
    if (it == Controls().end()) return DefWindowProc(hwnd, message, wParam, lParam);
    std::shared_ptr<Control> keep = it->second;  // a handler may destroy the window
    LRESULT r = keep->Proc(message, wParam, lParam);
    // WM_NCDESTROY is a window's last message, so the entry goes after the control has seen it;
    // the object itself lives until keep leaves scope.
    if (message == WM_NCDESTROY) Controls().erase(hwnd);
    return r;
}

}  // namespace

// Answers false and leaves the window as it was when its class is not one of these; class names
// compare without regard to case. Call it once per window, since a second call would take
// ControlProc as the old procedure, and messages passed on would come back to it without end. The
// window should have its template size by now, as a combo reads its open height from it.
bool MakeStandardControl(HWND hwnd) {
    char name[32] = {};
    GetClassName(hwnd, name, sizeof name);
    const WNDPROC base = reinterpret_cast<WNDPROC>(GetWindowLongPtr(hwnd, GWL_WNDPROC));
    std::shared_ptr<Control> c;
    if (lstrcmpi(name, "STATIC") == 0) c = std::make_shared<StaticControl>(hwnd, base);
    else if (lstrcmpi(name, "BUTTON") == 0) c = std::make_shared<ButtonControl>(hwnd, base);
    else if (lstrcmpi(name, "LISTBOX") == 0) c = std::make_shared<ListControl>(hwnd, base);
    else if (lstrcmpi(name, "COMBOBOX") == 0) c = std::make_shared<ComboControl>(hwnd, base);
    else if (lstrcmpi(name, "EDIT") == 0) c = std::make_shared<EditControl>(hwnd, base);
    if (!c) return false;
    // Stored before the procedure is replaced, because ControlProc gives a window without an entry
    // the default processing only.
    Controls()[hwnd] = std::move(c);
    SetWindowLongPtr(hwnd, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&ControlProc));
    return true;
}

ControlKind KindOf(HWND hwnd) {
    Control* c = Find(hwnd);
    return c ? c->Kind() : ControlKind::None;
}

// The check state for buttons, the selected index for lists (-1 for none) and the caret position
// for edit fields; 0 for static text and for windows that are no control of this kind.
int ControlValue(HWND hwnd) {
    Control* c = Find(hwnd);
    return c ? c->Value() : 0;
}

// For list boxes and drop-down lists this is the selected item's text, empty without a selection;
// otherwise it is the window's own text, also for windows without a control object.
std::string ControlText(HWND hwnd) {
    Control* c = Find(hwnd);
    return c ? c->Text() : TextOf(hwnd);
}

void ClickButton(HWND button) {
    // The cast gives null for other controls and for unknown windows, so the call does nothing for
    // them.
    if (auto* b = dynamic_cast<ButtonControl*>(Find(button))) b->Click();
}

// True for plain and default push buttons; check boxes, radio buttons and group boxes share the
// window class but have kinds of their own.
bool IsPushButton(HWND hwnd) { return KindOf(hwnd) == ControlKind::Button; }

}  // namespace kl::mfc
