// Shapes: rectangles filled and framed with brushes, lines and polylines
// with the pen, Rectangle, Ellipse and Polygon (pen outline inside the
// shape, brush interior), all clipped to the DC.
#include <algorithm>
#include <cmath>

#include "platform/gdi/gdi_internal.h"

namespace kl::gdi {
namespace {

// Rectangles that do not overlap give a result with its left past its right, or its top past its
// bottom, not a zeroed one: columns 0 to 10 and 20 to 30 give left 20, right 10. Users must treat
// that as empty.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Fills a rectangle given in target coordinates.
void FillTarget(Dc& dc, const RECT& r, uint32_t raw) {
    // Each clip rectangle is filled on its own. Overlapping ones would only write the same raw
    // value twice, which changes nothing for a plain overwrite.
    for (const RECT& c : dc.Clip()) {
        const RECT i = Intersect(c, r);
        for (int y = i.top; y < i.bottom; ++y) FillSpan(dc.target, y, i.left, i.right, raw);
    }
}

// The right and bottom edges are exclusive. An empty or inverted rectangle draws nothing, and
// callers rely on that: Rectangle passes an inverted interior when the pen covers the whole box.
void FillDc(Dc& dc, int l, int t, int r, int b, uint32_t raw) {
    if (l >= r || t >= b) return;
    FillTarget(dc, RECT{dc.TX(l), dc.TY(t), dc.TX(r), dc.TY(b)}, raw);
}

// Stops at the first clip rectangle that holds the point, so a pixel is written at most once. A
// point in none of them is dropped.
void Plot(Dc& dc, int x, int y, uint32_t raw) {
    const int tx = dc.TX(x), ty = dc.TY(y);
    for (const RECT& c : dc.Clip())
        if (tx >= c.left && tx < c.right && ty >= c.top && ty < c.bottom) {
            WriteRaw(dc.target, tx, ty, raw);
            return;
        }
}

// Must be true before state.pen is dereferenced for its colour or width. A PS_NULL pen counts as
// no pen.
bool HasPen(const Dc& dc) { return dc.state.pen && dc.state.pen->style != PS_NULL; }
bool HasBrush(const Dc& dc) { return dc.state.brush && dc.state.brush->style != BS_NULL; }

// A line from (x0, y0) up to, not including, (x1, y1); wide pens draw a
// square of their width centred on each point.
void Line(Dc& dc, int x0, int y0, int x1, int y1, uint32_t raw, int width) {
    // Lines beyond any picture's size are not walked pixel by pixel.
    constexpr int64_t kMaxLength = 1 << 20;
    // The differences are taken in 64 bits because int subtraction could overflow for far-apart
    // ends. Passing this test also keeps dx, dy and twice err within int below. A longer line is
    // left out whole, not shortened.
    if (std::abs(int64_t(x1) - x0) > kMaxLength || std::abs(int64_t(y1) - y0) > kMaxLength) return;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int stepX = x0 < x1 ? 1 : -1, stepY = y0 < y1 ? 1 : -1;
    // Integer error stepping, with dy held negative. From (0, 0) to (3, 1), dx is 3, dy is -1 and
    // err starts at 2; the loop plots (0, 0), (1, 0) and (2, 1), then stops on reaching (3, 1).
    int err = dx + dy;
    // Division truncates toward zero, so an even width puts its extra pixel to the right and
    // below: width 3 gives -1 to 1, width 4 gives -1 to 2.
    const int lo = -(width - 1) / 2, hi = width / 2;
    while (x0 != x1 || y0 != y1) {
        if (width == 1) {
            Plot(dc, x0, y0, raw);
        } else {
            FillDc(dc, x0 + lo, y0 + lo, x0 + hi + 1, y0 + hi + 1, raw);
        }
        // Taken once, before either test, so both axes can step in the same pass and give a
        // diagonal move.
        const int e2 = 2 * err;
        if (e2 >= dy) err += dy, x0 += stepX;
        if (e2 <= dx) err += dx, y0 += stepY;
    }
}

// Lets Rectangle and Ellipse accept their corners in either order.
RECT Normalised(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

}  // namespace
}  // namespace kl::gdi

using namespace kl::gdi;

int FillRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
    Dc* dc = FindDc(hdc);
    Brush* brush = FindBrush(hbrush);
    if (!dc || !rect || !brush) return 0;
    if (brush->style == BS_NULL) return 1;
    // The rectangle is not normalised, so an inverted one paints nothing and the call still
    // returns 1.
    FillDc(*dc, rect->left, rect->top, rect->right, rect->bottom, MapFor(*dc).ToRaw(brush->colour));
    return 1;
}

int FrameRect(HDC hdc, const RECT* rect, HBRUSH hbrush) {
    Dc* dc = FindDc(hdc);
    Brush* brush = FindBrush(hbrush);
    if (!dc || !rect || !brush) return 0;
    const RECT& r = *rect;
    if (brush->style == BS_NULL || r.left >= r.right || r.top >= r.bottom) return 1;
    const uint32_t raw = MapFor(*dc).ToRaw(brush->colour);
    // Four strips one pixel thick, inside the rectangle. The corners are painted twice in the same
    // colour, and in a rectangle one pixel high or wide opposite strips coincide.
    FillDc(*dc, r.left, r.top, r.right, r.top + 1, raw);
    FillDc(*dc, r.left, r.bottom - 1, r.right, r.bottom, raw);
    FillDc(*dc, r.left, r.top, r.left + 1, r.bottom, raw);
    FillDc(*dc, r.right - 1, r.top, r.right, r.bottom, raw);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rect) {
    Dc* dc = FindDc(hdc);
    if (!dc || !rect) return FALSE;
    // PatBlt takes a width and height, not a second corner.
    return PatBlt(hdc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC hdc, const RECT* rect) {
    Dc* dc = FindDc(hdc);
    if (!dc || !rect) return FALSE;
    const RECT& r = *rect;
    const uint32_t mask = RawMask(dc->target.format);
    // A dotted frame drawn by inverting every other pixel, so a second call removes it.
    auto flip = [&](int x, int y) {
        const int tx = dc->TX(x), ty = dc->TY(y);
        // Returning after the first match matters more here than for a plain write: a pixel in two
        // overlapping clip rectangles would be inverted twice and look untouched.
        for (const RECT& c : dc->Clip())
            if (tx >= c.left && tx < c.right && ty >= c.top && ty < c.bottom) {
                WriteRaw(dc->target, tx, ty, (ReadRaw(dc->target, tx, ty) ^ mask) & mask);
                return;
            }
    };
    for (int x = r.left; x < r.right; x += 2) {
        flip(x, r.top);
        // In a rectangle one pixel high the top and bottom rows are the same, and a second flip
        // would undo the first.
        if (r.bottom - 1 > r.top) flip(x, r.bottom - 1);
    }
    // Starts below the top row and ends above the bottom one, so no corner is flipped twice. For
    // 0, 0, 5, 5 the rows flip x 0, 2 and 4, and the sides flip only y 2.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
        flip(r.left, y);
        if (r.right - 1 > r.left) flip(r.right - 1, y);
    }
    return TRUE;
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    const RECT r = Normalised(left, top, right, bottom);
    ColourMap map = MapFor(*dc);
    if (!HasPen(*dc)) {
        // Without a pen the fill covers one pixel less on the right and bottom.
        if (HasBrush(*dc)) FillDc(*dc, r.left, r.top, r.right - 1, r.bottom - 1, map.ToRaw(dc->state.brush->colour));
        return TRUE;
    }
    const int64_t side = std::min(int64_t(r.right) - r.left, int64_t(r.bottom) - r.top);
    // Half the shorter side plus one is enough to leave no interior. With a side of 10 and a pen
    // of 50, pw is 6, and the interior would run from 6 to 4, which FillDc skips. The cap also
    // keeps the additions below small.
    const int pw = int(std::min<int64_t>(dc->state.pen->width, side / 2 + 1));
    if (HasBrush(*dc))
        FillDc(*dc, r.left + pw, r.top + pw, r.right - pw, r.bottom - pw, map.ToRaw(dc->state.brush->colour));
    const uint32_t pen = map.ToRaw(dc->state.pen->colour);
    // The min and max in these four bands matter for a box with a zero side: pw is still 1 there,
    // and without them a line would appear outside the empty box.
    FillDc(*dc, r.left, r.top, r.right, std::min<int>(r.top + pw, r.bottom), pen);
    FillDc(*dc, r.left, std::max<int>(r.bottom - pw, r.top), r.right, r.bottom, pen);
    FillDc(*dc, r.left, r.top, std::min<int>(r.left + pw, r.right), r.bottom, pen);
    FillDc(*dc, std::max<int>(r.right - pw, r.left), r.top, r.right, r.bottom, pen);
    return TRUE;
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    const RECT box = Normalised(left, top, right, bottom);
    // Also keeps the half-axes a and b above zero, as inside divides by them.
    if (box.right <= box.left || box.bottom <= box.top) return TRUE;
    // Pixel centres inside the ellipse inscribed in the box; the outline is
    // the pixels that have an outside pixel within the pen's width.
    const double cx = (double(box.left) + box.right - 1) / 2.0, cy = (double(box.top) + box.bottom - 1) / 2.0;
    // Pixels are measured at whole coordinates, so a box from 0 to 10 has its centre at 4.5 and a
    // half-axis of 5; column 0 then lies at -0.9 of the axis.
    const double a = (double(box.right) - box.left) / 2.0, b = (double(box.bottom) - box.top) / 2.0;
    auto inside = [&](int x, int y) {
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return false;
        const double u = (x - cx) / a, v = (y - cy) / b;
        // The small tolerance keeps pixels exactly on the curve from being lost to rounding.
        return u * u + v * v <= 1.0 + 1e-9;
    };
    ColourMap map = MapFor(*dc);
    const bool pen = HasPen(*dc), brush = HasBrush(*dc);
    const uint32_t penRaw = pen ? map.ToRaw(dc->state.pen->colour) : 0;
    const uint32_t brushRaw = brush ? map.ToRaw(dc->state.brush->colour) : 0;
    const int pw = pen ? dc->state.pen->width : 0;
    // Only the part of the box that can be seen is visited.
    RECT visible{};
    // This is only the bounding box of the clip, so Plot still has to test each pixel against the
    // separate rectangles.
    GetClipBox(hdc, &visible);
    const int y0 = std::max<int>(box.top, visible.top), y1 = std::min<int>(box.bottom, visible.bottom);
    const int x0 = std::max<int>(box.left, visible.left), x1 = std::min<int>(box.right, visible.right);
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            if (!inside(x, y)) continue;
            // Looks pw pixels away in the four axis directions. In a 10 by 10 box with a pen of 1,
            // (0, 4) is inside but (-1, 4) is not, so it takes the pen colour.
            const bool edge = pen && (!inside(x - pw, y) || !inside(x + pw, y) || !inside(x, y - pw) ||
                                      !inside(x, y + pw));
            if (edge)
                Plot(*dc, x, y, penRaw);
            else if (brush)
                Plot(*dc, x, y, brushRaw);
        }
    return TRUE;
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT previous) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->state.position;
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    if (HasPen(*dc))
        Line(*dc, dc->state.position.x, dc->state.position.y, x, y, MapFor(*dc).ToRaw(dc->state.pen->colour),
             dc->state.pen->width);
    // The position moves even without a pen. Line leaves out its end point, so the next LineTo
    // starts by drawing it, and joined segments do not plot it twice.
    dc->state.position = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC hdc, const POINT* points, int count) {
    Dc* dc = FindDc(hdc);
    if (!dc || !points || count < 2) return FALSE;
    // Having no pen is a success. Unlike LineTo, this neither reads nor moves the current
    // position, and the last point itself is not drawn.
    if (!HasPen(*dc)) return TRUE;
    const uint32_t raw = MapFor(*dc).ToRaw(dc->state.pen->colour);
    for (int i = 1; i < count; ++i)
        Line(*dc, points[i - 1].x, points[i - 1].y, points[i].x, points[i].y, raw, dc->state.pen->width);
    return TRUE;
}

BOOL Polygon(HDC hdc, const POINT* points, int count) {
    Dc* dc = FindDc(hdc);
    if (!dc || !points || count < 2) return FALSE;
    ColourMap map = MapFor(*dc);
    if (HasBrush(*dc)) {
        // Even-odd fill of pixel centres, row by row.
        LONG top = points[0].y, bottom = points[0].y;
        for (int i = 0; i < count; ++i) top = std::min(top, points[i].y), bottom = std::max(bottom, points[i].y);
        const uint32_t raw = map.ToRaw(dc->state.brush->colour);
        std::vector<double> xs;
        RECT visible{};
        GetClipBox(hdc, &visible);
        // Trimming the rows to the clip box keeps a very tall polygon from costing a pass for each
        // unseen row.
        top = std::max(top, visible.top);
        bottom = std::min(bottom, visible.bottom);
        for (LONG y = top; y < bottom; ++y) {
            // Vertices have whole coordinates, so a line at half a pixel never passes through one.
            // Each edge then either crosses it or does not, horizontal edges drop out, and the
            // division below cannot be by zero.
            const double yc = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& p = points[i];
                const POINT& q = points[(i + 1) % count];
                if ((p.y <= yc) == (q.y <= yc)) continue;
                const double x = p.x + (yc - p.y) * (double(q.x) - p.x) / (double(q.y) - p.y);
                // Bounds the value so that the conversion to int in the fill stays in range.
                xs.push_back(std::clamp(x, -1e9, 1e9));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings pair up as entry and exit. For (0, 0), (10, 0), (0, 10) at row 2
            // they are 0 and 7.5, which fills columns 0 to 6.
            for (size_t k = 0; k + 1 < xs.size(); k += 2)
                FillDc(*dc, int(std::ceil(xs[k] - 0.5)), int(y), int(std::ceil(xs[k + 1] - 0.5)), int(y) + 1, raw);
        }
    }
    if (HasPen(*dc)) {
        const uint32_t raw = map.ToRaw(dc->state.pen->colour);
        // The modulo closes the shape by joining the last point to the first. Each edge omits its
        // end, which the next one draws. The outline comes after the fill because the two overlap.
        for (int i = 0; i < count; ++i) {
            const POINT& p = points[i];
            const POINT& q = points[(i + 1) % count];
            Line(*dc, p.x, p.y, q.x, q.y, raw, dc->state.pen->width);
        }
    }
    return TRUE;
}
