// The information dialog's vertical scroll bar: an up and a down arrow
// (auto-repeating buttons, commands 1001 and 1002) and a thumb dragged
// along the track between them, which reports its position (0..100
// percent) with WM_VSCROLL. It scrolls the text view it is given.
#pragma once

#include "Mfc/CMyButton.h"

class CMyView;

#define SCROLL_UP 1001
#define SCROLL_DOWN 1002

class CMyScrollThumb : public CMyButton {
public:
    void OnMouseMove(UINT flags, int x, int y) override;
    void OnLButtonDown(UINT flags, int x, int y) override;
    void OnLButtonUp(UINT flags, int x, int y) override;

    // The track, in the scroll bar's coordinates.
    void SetRange(int top, int bottom);
    void SetPos(int percent);
    int GetPos() const;

    int anchorX = 0, anchorY = 0;
    int trackTop = 0, trackBottom = 0;

private:
    // r moved back inside the track, top first.
    void Clamp(RECT& r) const;
    // Moves the thumb to r (scroll bar coordinates) and shows both places.
    void MoveTo(const RECT& r);
};

class CMyScrollBar : public CMyWindow {
public:
    ~CMyScrollBar() override;

    virtual BOOL Create(int x, int y, int width, int height, CMyView* view, CWnd* parent, int id);
    // Draws nothing of its own: the dialog's picture shows between its children.
    void Compose(int originX, int originY, const RECT& rect) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    CMyButton upButton;
    CMyButton downButton;
    CMyScrollThumb thumb;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void ShowOffset();

    CMyView* view = nullptr;
};
