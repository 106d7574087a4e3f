// The scroll bar: arrows that step the view, a thumb that drags it.
#include "Mfc/CMyScrollBar.h"

#include <cmath>

#include "Mfc/CMyView.h"

// ---- thumb ---------------------------------------------------------------

void CMyScrollThumb::SetRange(int top, int bottom) {
    // The limits are edges in the bar's client coordinates. They must be set before SetPos or
    // GetPos, which derive the thumb's travel from them.
    trackTop = top;
    trackBottom = bottom;
}

void CMyScrollThumb::Clamp(RECT& r) const {
    // If the thumb is taller than the track both tests can apply, and the bottom edge wins because
    // it is tested last.
    if (r.top < trackTop) OffsetRect(&r, 0, trackTop - r.top);
    if (r.bottom > trackBottom) OffsetRect(&r, 0, -(r.bottom - trackBottom));
}

void CMyScrollThumb::MoveTo(const RECT& r) {
    RECT old = RectInParent();
    SetWindowPos(nullptr, r.left, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOREDRAW);
    RECT both;
    UnionRect(&both, &old, &r);
    // The bar is presented rather than the thumb, since the place just left has to show what lies
    // behind it.
    if (auto* bar = dynamic_cast<CMyWindow*>(GetParent())) bar->Present(&both);
}

void CMyScrollThumb::SetPos(int percent) {
    RECT r = RectInParent();
    const int height = r.bottom - r.top;
    const int travel = (trackBottom - trackTop) - height;
    // With a track from 20 to 190 and a thumb 30 high the travel is 140, so 50 percent puts the
    // top at 20 + 70 = 90.
    const int newTop = int(std::trunc(double(travel * percent) * 0.01 + trackTop));
    OffsetRect(&r, 0, newTop - r.top);
    Clamp(r);
    MoveTo(r);
}

int CMyScrollThumb::GetPos() const {
    RECT r = RectInParent();
    const double travel = double((trackBottom - trackTop) - (r.bottom - r.top));
    // The inverse of SetPos, relying on a track longer than the thumb. Both truncate, so a value
    // may read back one lower: with a travel of 140, 33 percent moves the thumb 46 pixels, which
    // reads as 32.
    return int(std::trunc(100.0 * double(r.top - trackTop) / travel));
}

void CMyScrollThumb::OnLButtonDown(UINT flags, int x, int y) {
    SetCapture();
    RECT w;
    GetWindowRect(&w);
    // The anchor is kept in screen coordinates because client coordinates shift with the thumb as
    // it moves.
    anchorX = w.left + x;
    anchorY = w.top + y;
    CMyButton::OnLButtonDown(flags, x, y);
}

void CMyScrollThumb::OnLButtonUp(UINT flags, int x, int y) {
    ReleaseCapture();
    CMyButton::OnLButtonUp(flags, x, y);
}

void CMyScrollThumb::OnMouseMove(UINT flags, int x, int y) {
    // The thumb does not track hovering; it follows a held button only.
    if (!(flags & MK_LBUTTON)) return;
    RECT w;
    GetWindowRect(&w);
    const POINT pointer{w.left + x, w.top + y};
    RECT r = RectInParent();
    OffsetRect(&r, 0, pointer.y - anchorY);
    Clamp(r);
    MoveTo(r);
    // Sent after MoveTo, so the percentage reflects the clamped position. The whole wParam is the
    // percentage, not the packed value of a standard WM_VSCROLL.
    if (HWND bar = ::GetParent(m_hWnd)) ::SendMessage(bar, WM_VSCROLL, WPARAM(GetPos()), 0);
    // The anchor follows the pointer even where Clamp held the thumb back, so the thumb responds
    // to the first pixel of a reversal.
    anchorX = pointer.x;
    anchorY = pointer.y;
}

// ---- scroll bar ----------------------------------------------------------

CMyScrollBar::~CMyScrollBar() {
    if (m_hWnd) DestroyWindow();
}

BOOL CMyScrollBar::Create(int x, int y, int width, int height, CMyView* target, CWnd* parent, int) {
    if (!CreateSkinned("STATIC", WS_CHILD | WS_VISIBLE, x, y, width, height, parent->m_hWnd)) return FALSE;
    view = target;
    upButton.Create(0, 0, this, SCROLL_UP, "mfc\\dialog\\Up_N.bmp", "mfc\\dialog\\Up_P.bmp", "mfc\\dialog\\Up_O.bmp");
    if (downButton.Create(0, 0, this, SCROLL_DOWN, "mfc\\dialog\\Down_N.bmp", "mfc\\dialog\\Down_P.bmp",
                          "mfc\\dialog\\Down_O.bmp")) {
        RECT d;
        downButton.GetClientRect(&d);
        // The button's height is known only once its bitmap is loaded, hence the move afterwards.
        // In a bar 210 high, a button 18 high goes to y = 193 with height 17 and ends exactly at
        // 210.
        downButton.MoveWindow(0, height - d.bottom + 1, d.right - 1, d.bottom - 1, TRUE);
    }
    thumb.Create(0, 0, this, 0, "mfc\\dialog\\Scroll_N.bmp", "mfc\\dialog\\Scroll_P.bmp", "mfc\\dialog\\Scroll_O.bmp");
    upButton.autoRepeat = true;
    downButton.autoRepeat = true;
    // A missing arrow leaves its end of the track at the bar's own edge.
    RECT up{}, down{0, height, 0, height};
    if (upButton.m_hWnd) up = upButton.RectInParent();
    if (downButton.m_hWnd) down = downButton.RectInParent();
    thumb.SetRange(up.bottom, down.top);
    if (thumb.m_hWnd) thumb.SetPos(0);
    return TRUE;
}

void CMyScrollBar::Compose(int, int, const RECT& rect) { ValidateRect(&rect); }

void CMyScrollBar::ShowOffset() {
    if (view->lineCount == 0 || !thumb.m_hWnd) return;
    // The divisor is the same scroll range that ScrollTo uses: 40 lines with 11 visible give 30,
    // so offset 15 is 50 percent. A fractional line count can push the result slightly above 100,
    // which SetPos clamps.
    thumb.SetPos(int(std::trunc(100.0f * view->offset / float(view->lineCount - view->visibleLines + 1.0f))));
}

BOOL CMyScrollBar::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
        case SCROLL_UP:
            if (view && view->offset > 0.0f) {
                view->Step(-1);
                ShowOffset();
            }
            return TRUE;
        case SCROLL_DOWN:
            // Allows scrolling until one blank row shows below the last line, in agreement with
            // the view's MaxOffset.
            if (view && view->offset + view->visibleLines < float(view->lineCount + 1)) {
                view->Step(+1);
                ShowOffset();
            }
            return TRUE;
        default:
            return CWnd::OnCommand(wParam, lParam);
    }
}

LRESULT CMyScrollBar::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_COMMAND:
            OnCommand(wParam, lParam);
            return 0;
        case WM_VSCROLL:
            // The thumb is not repositioned from here, so it stays where the drag put it while the
            // view moves by whole lines.
            if (view) view->ScrollTo(int(wParam));
            return 0;
        default:
            return CMyWindow::WindowProc(message, wParam, lParam);
    }
}
