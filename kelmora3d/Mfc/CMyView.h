// The information dialog's scrolling text: an 8-bit text (TCVN3 or
// English) word-wrapped to the view's width, wrapped lines justified by
// spreading their words, drawn white with a black shadow in the program's
// bitmap font, and scrolled by whole lines in five animated steps.
#pragma once

#include "Mfc/CMyWindow.h"
#include "platform/gdi/gdi.h"

#define VIEW_MAX_LINES 1000

class CMyView : public CMyWindow {
public:
    enum { LINE_WRAPPED = 1, LINE_END = 2 };

    ~CMyView() override;

    virtual BOOL Create(int x, int y, int width, int height, CWnd* parent, int id);
    // Wraps a zero-terminated text whose paragraphs end with CR LF. Text
    // beyond VIEW_MAX_LINES lines is left out; a word wider than the view
    // is cut where it stops fitting and goes on in the next line.
    virtual void SetText(LPCSTR text);
    void Compose(int originX, int originY, const RECT& rect) override;

    void SetFont(LPCSTR faceName);
    // Scrolls by delta lines, animated; a target before the first line or
    // past the last offset (MaxOffset) is refused.
    void Step(int delta);
    // Scrolls to the line a thumb position (0..100 percent) stands for.
    void ScrollTo(int percent);
    // The largest offset the view scrolls to: the one at which
    // offset + visibleLines first reaches lineCount + 1.
    int MaxOffset() const;

    float visibleLines = 0.0f;
    int lineKind[VIEW_MAX_LINES] = {};
    int lineWords[VIEW_MAX_LINES] = {};
    int lineWidth[VIEW_MAX_LINES] = {};
    char* lines[VIEW_MAX_LINES] = {};
    int lineCount = 0;
    float offset = 0.0f;

protected:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void FreeLines();
    int LineHeight(HDC dc) const;
    void AddLine(const char* start, size_t length, int kind, int words, int width);

    HFONT font = nullptr;
};
