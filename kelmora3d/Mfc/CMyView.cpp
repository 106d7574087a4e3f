// The text view: word wrap, justified drawing and the scroll animation.
#include "Mfc/CMyView.h"

#include <cmath>
#include <cstring>

#include "ErrorLog.h"

namespace {

// Text is cut once into separately allocated lines, each stored with its word count, the summed
// width of its words and a kind that decides whether it is stretched. Compose draws the lines
// around a fractional offset, and the scroll methods change that offset in small steps, presenting
// after each. Measuring and drawing both borrow a device context from the composition surface. The
// window must exist before SetFont, and SetFont must come before SetText, because wrapping depends
// on the client width and the font.
SIZE Extent(HDC dc, const char* text, int length) {
    SIZE size{};
    GetTextExtentPoint32(dc, text, length, &size);
    return size;
}

// Text with a one-pixel black shadow below right.
void ShadowText(HDC dc, int x, int y, const char* text, int length) {
    SetTextColor(dc, RGB(0, 0, 0));
    TextOut(dc, x + 1, y + 1, text, length);
    SetTextColor(dc, RGB(255, 255, 255));
    TextOut(dc, x, y, text, length);
}

// A line feed does not end a word; SetText skips the one that follows a carriage return.
bool EndsWord(char c) { return c == ' ' || c == '\r' || c == 0; }

}  // namespace

CMyView::~CMyView() {
    if (m_hWnd) DestroyWindow();
    FreeLines();
    if (font) DeleteObject(font);
}

BOOL CMyView::Create(int x, int y, int width, int height, CWnd* parent, int) {
    return CreateSkinned("STATIC", WS_CHILD | WS_VISIBLE, x, y, width, height, parent->m_hWnd);
}

void CMyView::FreeLines() {
    // Entries below lineCount are owned copies, so the count has to be reset along with them.
    for (int i = 0; i < lineCount; ++i) {
        delete[] lines[i];
        lines[i] = nullptr;
    }
    lineCount = 0;
}

int CMyView::LineHeight(HDC dc) const { return int(Extent(dc, "A", 1).cy); }

void CMyView::SetFont(LPCSTR faceName) {
    // The methods here put the previous font back before releasing their device context, so the
    // old font is not selected anywhere when it is deleted.
    if (font) DeleteObject(font);
    font = CreateFont(7, 6, 0, 0, 100, FALSE, FALSE, FALSE, ANSI_CHARSET, 0, 0, 0, 0, faceName);
    if (!g_pComposeSurface) return;
    HDC dc = nullptr;
    HRESULT hr = g_pComposeSurface->GetDC(&dc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    HGDIOBJ old = SelectObject(dc, font);
    const int h = LineHeight(dc);
    SelectObject(dc, old);
    g_pComposeSurface->ReleaseDC(dc);
    RECT client;
    GetClientRect(&client);
    // The fraction is kept: a view 190 high with lines of 8 shows 23.75 lines.
    visibleLines = h > 0 ? float(client.bottom) / float(h) : 0.0f;
}

// There is no check for a full table here; callers make sure that lineCount is below
// VIEW_MAX_LINES.
void CMyView::AddLine(const char* start, size_t length, int kind, int words, int width) {
    char* copy = new char[length + 1];
    std::memcpy(copy, start, length);
    copy[length] = 0;
    lines[lineCount] = copy;
    lineKind[lineCount] = kind;
    lineWords[lineCount] = words;
    lineWidth[lineCount] = width;
    ++lineCount;
}

void CMyView::SetText(LPCSTR text) {
    // The old text goes first, so a null text or a failed GetDC leaves the view empty.
    FreeLines();
    if (!g_pComposeSurface) return;
    HDC dc = nullptr;
    HRESULT hr = g_pComposeSurface->GetDC(&dc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    HGDIOBJ old = SelectObject(dc, font);
    RECT client;
    GetClientRect(&client);
    const int W = client.right;

    const char* p = text && *text ? text : nullptr;
    while (p && lineCount < VIEW_MAX_LINES) {
        const char* lineStart = p;
        const char* lastBreak = p;
        // sum adds up the words without their spaces, and allowance reserves 3 pixels for each
        // gap. In a width of 100, words of 40 and 30 need 73; a third of 25 would need 95 + 6 =
        // 101 and starts the next line.
        int words = 0, sum = 0, allowance = 0;
        bool cut = false;
        for (;;) {
            const char* end = p;
            while (!EndsWord(*end)) ++end;
            int ww = int(Extent(dc, p, int(end - p)).cx);
            if (allowance + ww + sum > W) {
                if (words != 0 || end == p) break;
                // A word wider than the view: as much of it as fits (at
                // least one character), the rest on the next line.
                const char* fit = p + 1;
                while (fit < end && Extent(dc, p, int(fit + 1 - p)).cx <= W) ++fit;
                if (fit < end) {
                    words = 1;
                    sum = int(Extent(dc, p, int(fit - p)).cx);
                    lastBreak = fit;
                    cut = true;
                    break;
                }
                // A single character wider than the view stands alone.
            }
            // Two spaces in a row count an empty word between them. Compose splits in the same
            // way, so the counts agree.
            ++words;
            sum += ww;
            allowance += 3;
            lastBreak = end;
            if (*end != ' ') break;
            p = end + 1;
        }
        if (cut) {
            AddLine(lineStart, size_t(lastBreak - lineStart), LINE_WRAPPED, words, sum);
            // A cut falls inside a word, so there is no space to step over here, unlike at an
            // ordinary wrap.
            p = lastBreak;
            continue;
        }
        // A carriage return ends a paragraph, which is followed by an empty line: "One", a line
        // break and "Two" make three lines.
        if (*lastBreak == '\r') {
            AddLine(lineStart, size_t(lastBreak - lineStart), LINE_END, words, sum);
            if (lineCount < VIEW_MAX_LINES) AddLine("", 0, LINE_END, 0, 0);
            const char* next = lastBreak + 1;
            if (*next == '\n') ++next;
            p = *next ? next : nullptr;
        } else {
            AddLine(lineStart, size_t(lastBreak - lineStart), LINE_WRAPPED, words, sum);
            p = *lastBreak ? lastBreak + 1 : nullptr;
            if (p && !*p) p = nullptr;
        }
    }
    // The last line is not stretched, even if the text ran out or the table filled in the middle
    // of a paragraph.
    if (lineCount > 0) lineKind[lineCount - 1] = LINE_END;
    SelectObject(dc, old);
    hr = g_pComposeSurface->ReleaseDC(dc);
    if (FAILED(hr)) REPORT_ERROR(hr);
}

void CMyView::Compose(int originX, int originY, const RECT& rect) {
    if (!g_pComposeSurface) return;
    HDC dc = nullptr;
    HRESULT hr = g_pComposeSurface->GetDC(&dc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    // TextOut would draw past the rectangle, as lines partly scrolled out do at the top and
    // bottom, so the region limits it.
    HRGN clip = CreateRectRgn(originX + rect.left, originY + rect.top, originX + rect.right,
                              originY + rect.bottom - 1);
    SelectClipRgn(dc, clip);
    SetBkMode(dc, TRANSPARENT);
    HGDIOBJ old = SelectObject(dc, font);
    const int h = LineHeight(dc);
    RECT client;
    GetClientRect(&client);

    const int top = int(std::trunc(offset));
    int y = int(std::trunc(float(originY) - (1.0f - float(top) + offset) * float(h)));
    for (int i = top - 1; i < lineCount && i < int(std::trunc(visibleLines + offset + 1.0f)); ++i, y += h) {
        if (i < 0) continue;
        const char* line = lines[i];
        if (lineKind[i] != LINE_WRAPPED) {
            ShadowText(dc, originX, y, line, lstrlen(line));
            continue;
        }
        // Justified: the spare pixels spread over the gaps, later gaps
        // taking the remainders.
        int spare = client.right - lineWidth[i] - 2;
        int remaining = lineWords[i];
        int x = originX;
        const char* word = line;
        while (remaining > 0) {
            const char* end = word;
            while (*end && *end != ' ') ++end;
            const int length = int(end - word);
            ShadowText(dc, x, y, word, length);
            const int ww = int(Extent(dc, word, length).cx);
            if (--remaining != 0) {
                // Dividing what is left by the gaps left uses up every pixel: 10 spare over three
                // gaps gives 3, 3 and 4. The wrapping allowance keeps spare positive whenever a
                // line has two or more words.
                const int gap = spare / remaining;
                x += ww + gap;
                spare -= gap;
            }
            if (!*end) break;
            word = end + 1;
        }
    }
    SelectObject(dc, old);
    SelectClipRgn(dc, nullptr);
    DeleteObject(clip);
    hr = g_pComposeSurface->ReleaseDC(dc);
    if (FAILED(hr)) {
        REPORT_ERROR(hr);
        return;
    }
    ValidateRect(&rect);
}

int CMyView::MaxOffset() const {
    // With 40 lines and 11.5 visible this is 29.5, rounded up to 30. A text that fits gives 0.
    const float last = std::ceil(float(lineCount) + 1.0f - visibleLines);
    return last > 0.0f ? int(last) : 0;
}

void CMyView::Step(int delta) {
    if (delta == 0) return;
    const float target = offset + float(delta);
    // A target outside the range is refused outright, not shortened to the nearest end.
    if (target < 0.0f || target > float(MaxOffset())) return;
    // From 2 to 3 the view shows 2.2, 2.4, 2.6 and 2.8, each held for at least 5 ms; the exact
    // target is then assigned, so rounding errors do not build up. The caller is blocked
    // meanwhile.
    for (int i = 0; i < 4; ++i) {
        const DWORD start = GetTickCount();
        offset += float(delta) * 0.2f;
        Present();
        while (GetTickCount() - start < 5) {
        }
    }
    offset = target;
    Present();
}

void CMyView::ScrollTo(int percent) {
    if (lineCount == 0) return;
    // The distance is cut to whole lines, so a whole offset stays whole. With 40 lines, 11 visible
    // and offset 12, 51 percent means 15.3 and steps by 3; less than a line gives 0, which Step
    // ignores.
    Step(int(std::trunc((float(lineCount) - visibleLines + 1.0f) * float(percent) * 0.01f - offset)));
}

LRESULT CMyView::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) return 0;  // commands are taken and ignored
    return CMyWindow::WindowProc(message, wParam, lParam);
}
