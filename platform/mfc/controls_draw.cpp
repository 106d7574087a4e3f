// The classic flat-3D look of dialogs and their controls: one-pixel lines
// in the system colours, two-pixel raised and sunken edges, embossed
// disabled text, and the small pictures (radio circle, check mark, arrows,
// the close box's cross) drawn pixel by pixel.
#include <cmath>

#include "platform/mfc/controls_internal.h"

namespace kl::mfc {
namespace {

void Line(HDC dc, int x0, int y0, int x1, int y1, int sysColor) {
    // Horizontal or vertical, both ends included.
    RECT r{std::min(x0, x1), std::min(y0, y1), std::max(x0, x1) + 1, std::max(y0, y1) + 1};
    FillRect(dc, &r, GetSysColorBrush(sysColor));
}

// Two nested one-pixel frames: the outer one's top-left and bottom-right
// colours, then the inner one's.
void Edge(HDC dc, const RECT& r, int outerTL, int outerBR, int innerTL, int innerBR) {
    const int l = r.left, t = r.top, rt = r.right - 1, b = r.bottom - 1;
    if (rt - l < 3 || b - t < 3) return;
    Line(dc, l, t, rt - 1, t, outerTL);
    Line(dc, l, t, l, b - 1, outerTL);
    Line(dc, l, b, rt, b, outerBR);
    Line(dc, rt, t, rt, b, outerBR);
    Line(dc, l + 1, t + 1, rt - 2, t + 1, innerTL);
    Line(dc, l + 1, t + 1, l + 1, b - 2, innerTL);
    Line(dc, l + 1, b - 1, rt - 1, b - 1, innerBR);
    Line(dc, rt - 1, t + 1, rt - 1, b - 1, innerBR);
}

void Pattern(HDC dc, int x, int y, const char* const* rows, int count, COLORREF colour) {
    for (int j = 0; j < count; ++j)
        for (int i = 0; rows[j][i]; ++i)
            if (rows[j][i] == '#') SetPixel(dc, x + i, y + j, colour);
}

}  // namespace

void FillSys(HDC dc, const RECT& r, int sysColor) { FillRect(dc, &r, GetSysColorBrush(sysColor)); }

void RaisedEdge(HDC dc, const RECT& r) {
    Edge(dc, r, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT, COLOR_BTNSHADOW);
}

void SunkenEdge(HDC dc, const RECT& r) {
    Edge(dc, r, COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT, COLOR_3DDKSHADOW, COLOR_3DLIGHT);
}

void FrameEdge(HDC dc, const RECT& r) { Edge(dc, r, COLOR_3DLIGHT, COLOR_3DDKSHADOW, COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW); }

void OutlineRect(HDC dc, const RECT& r, int sysColor) { FrameRect(dc, &r, GetSysColorBrush(sysColor)); }

void DrawLabel(HDC dc, HFONT font, const std::string& text, RECT r, UINT format, int sysColor, bool enabled) {
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    if (!enabled) {
        // Embossed: a white copy one pixel down and right under the grey.
        RECT shadow = r;
        OffsetRect(&shadow, 1, 1);
        SetTextColor(dc, GetSysColor(COLOR_BTNHIGHLIGHT));
        DrawText(dc, text.c_str(), int(text.size()), &shadow, format);
        sysColor = COLOR_GRAYTEXT;
    }
    SetTextColor(dc, GetSysColor(sysColor));
    DrawText(dc, text.c_str(), int(text.size()), &r, format);
    SelectObject(dc, old);
}

void DrawRadioGlyph(HDC dc, int x, int y, bool checked, bool enabled) {
    // A 12-pixel circle: the outer ring shadow above and left, white below
    // and right; the inner ring dark shadow and light; a white well.
    for (int j = 0; j < 12; ++j)
        for (int i = 0; i < 12; ++i) {
            const double d = std::hypot(i - 5.5, j - 5.5);
            const bool upperLeft = i + j < 11;
            int colour = -1;
            if (d <= 4.3) colour = enabled ? COLOR_WINDOW : COLOR_BTNFACE;
            else if (d <= 5.2) colour = upperLeft ? COLOR_3DDKSHADOW : COLOR_3DLIGHT;
            else if (d <= 6.1) colour = upperLeft ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT;
            if (checked && d <= 1.9) colour = enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT;
            if (colour >= 0) SetPixel(dc, x + i, y + j, GetSysColor(colour));
        }
}

void DrawCheckGlyph(HDC dc, int x, int y, bool checked, bool enabled) {
    RECT box{x, y, x + 13, y + 13};
    SunkenEdge(dc, box);
    RECT well{x + 2, y + 2, x + 11, y + 11};
    FillSys(dc, well, enabled ? COLOR_WINDOW : COLOR_BTNFACE);
    static const char* const kTick[] = {"......#", ".....##", "#...###", "##.###.", "#####..", ".###...", "..#...."};
    if (checked) Pattern(dc, x + 3, y + 3, kTick, 7, GetSysColor(enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
}

void DrawDownArrow(HDC dc, int cx, int cy, bool enabled) {
    static const char* const kArrow[] = {"#######", ".#####.", "..###..", "...#..."};
    if (!enabled) Pattern(dc, cx - 2, cy - 1, kArrow, 4, GetSysColor(COLOR_BTNHIGHLIGHT));
    Pattern(dc, cx - 3, cy - 2, kArrow, 4, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

void DrawUpArrow(HDC dc, int cx, int cy, bool enabled) {
    static const char* const kArrow[] = {"...#...", "..###..", ".#####.", "#######"};
    if (!enabled) Pattern(dc, cx - 2, cy - 1, kArrow, 4, GetSysColor(COLOR_BTNHIGHLIGHT));
    Pattern(dc, cx - 3, cy - 2, kArrow, 4, GetSysColor(enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
}

void DrawCloseGlyph(HDC dc, int x, int y) {
    static const char* const kCross[] = {"##....##", ".##..##.", "..####..", "...##...", "..####..", ".##..##.", "##....##"};
    Pattern(dc, x, y, kCross, 7, GetSysColor(COLOR_BTNTEXT));
}

}  // namespace kl::mfc
