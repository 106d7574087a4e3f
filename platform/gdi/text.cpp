// Text: TextOut, ExtTextOut and DrawText with the DC's font, colours,
// background mode and alignment, and the measuring calls (extents,
// metrics, character widths). Each byte draws the font's glyph for that
// code; nothing converts encodings.
#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/gdi/font_internal.h"
#include "platform/gdi/gdi_internal.h"

namespace kl::gdi {
namespace {

// Draws and measures text one byte at a time from the glyph runs of the DC's font. The drawing
// calls add up advances, move from the alignment point to the cell's corner, convert to target
// coordinates and let DrawGlyphs clip and write the pixels. DrawText first has Layout break the
// text into measured lines, then draws each in pieces between tabs. Backgrounds are filled before
// the glyphs, which they would otherwise cover. Measuring and drawing share Advance, so a change
// to spacing belongs there.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
// Intersect leaves rectangles that don't overlap inverted, so this tests for left past right as
// well as for zero size.
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// An overstruck font draws each glyph twice, one pixel apart, and so needs one pixel more per
// character.
int Advance(const TextFont& f, uint8_t c) { return f.face->glyphs[c].advance + (f.overstrike ? 1 : 0); }

// Coordinates and widths are kept within +-2^29 so that sums and
// differences of two of them cannot overflow.
constexpr int64_t kFar = int64_t(1) << 29;
int Near(int64_t v) { return int(std::clamp<int64_t>(v, -kFar, kFar)); }

// Stops adding once the sum reaches kFar, so a huge text can't overflow. Advances of 7 and 5 give
// 12, or 14 when overstruck.
int Width(const TextFont& f, const char* text, size_t n) {
    int64_t w = 0;
    for (size_t i = 0; i < n && w < kFar; ++i) w += Advance(f, uint8_t(text[i]));
    return Near(w);
}

// Writes one glyph's runs at target (x, y), clipped to vis. P is the pixel
// type of 8-, 16- and 32-bit targets; other depths go through FillSpan.
template <class P>
void GlyphRuns(const PixelTarget& t, const Glyph& g, int x, int y, int height, const RECT& vis, uint32_t raw) {
    // One test for the whole glyph spares clipping each run. The larger of advance and extent is
    // used because strokes may reach past the advance: at x 10 with advance 7 and extent 9, the
    // glyph needs vis.right to be at least 20.
    const bool inside = x >= vis.left && x + std::max(g.advance, g.extent) + 1 <= vis.right && y >= vis.top && y + height <= vis.bottom;
    for (const GlyphRun& run : g.runs) {
        const int yy = y + run.y;
        // Runs are half open: x1 is the first pixel not drawn.
        int x0 = x + run.x0, x1 = x + run.x1;
        if (!inside) {
            if (yy < vis.top || yy >= vis.bottom) continue;
            x0 = std::max<int>(x0, vis.left);
            x1 = std::min<int>(x1, vis.right);
            if (x0 >= x1) continue;
        }
        P* row = reinterpret_cast<P*>(Row(t, yy));
        const P v = P(raw);
        for (int i = x0; i < x1; ++i) row[i] = v;
    }
}

struct AnyDepth {};  // 1- and 24-bit targets: through FillSpan

template <class P>
void DrawGlyphsAs(Dc& dc, const TextFont& f, int tx, int ty, const char* text, size_t n, const INT* advances,
                  uint32_t raw, const RECT& vis) {
    const int passes = f.overstrike ? 2 : 1;
    // Kept in 64 bits, because many wide steps can add up beyond an int.
    int64_t x = tx;
    for (size_t i = 0; i < n; ++i) {
        const uint8_t c = uint8_t(text[i]);
        const Glyph& g = f.face->glyphs[c];
        // Spacing given by the caller replaces the glyph's own advance, overstrike pixel included,
        // and may be negative.
        const int64_t step = advances ? std::clamp<int64_t>(advances[i], -kFar, kFar) : Advance(f, c);
        // Glyphs out of view are skipped but still move x. The loop doesn't stop at the right
        // edge, since a negative step can bring later glyphs back into view. The test also keeps x
        // close enough to the clip for the cast to int below.
        if (x < vis.right && x + std::max<int64_t>(step, g.extent) + 1 > vis.left) {
            for (int p = 0; p < passes; ++p) {
                if constexpr (std::is_same_v<P, AnyDepth>) {
                    for (const GlyphRun& run : g.runs) {
                        const int yy = ty + run.y;
                        if (yy < vis.top || yy >= vis.bottom) continue;
                        const int x0 = int(std::max<int64_t>(x + p + run.x0, vis.left));
                        const int x1 = int(std::min<int64_t>(x + p + run.x1, vis.right));
                        if (x0 < x1) FillSpan(dc.target, yy, x0, x1, raw);
                    }
                } else {
                    GlyphRuns<P>(dc.target, g, int(x) + p, ty, f.face->height, vis, raw);
                }
            }
        }
        x += step;
    }
}

// Draws the glyphs of text with their cell's top-left corner at target
// (tx, ty), each `advances[i]` (or its own advance) after the previous,
// clipped to the DC and to `limit` (target coordinates).
void DrawGlyphs(Dc& dc, const TextFont& f, int tx, int ty, const char* text, size_t n, const INT* advances,
                uint32_t raw, const RECT* limit) {
    int64_t total = 0;
    for (size_t i = 0; i < n; ++i)
        total += advances ? std::clamp<int64_t>(advances[i], -kFar, kFar) : Advance(f, uint8_t(text[i]));
    // The right edge leaves room for the overstrike pixel and for a last glyph wider than its
    // step: tx 100, total 50 and maxWidth 12 give 163.
    const RECT box{tx, ty, Near(int64_t(tx) + std::max<int64_t>(total, 0) + 1 + f.face->maxWidth), ty + f.face->height};
    // Direct pixel writes need rows aligned for the pixel type.
    const PixelTarget& t = dc.target;
    const int bytes = t.format.BytesPerPixel();
    const bool aligned = (reinterpret_cast<uintptr_t>(t.bits) % size_t(bytes)) == 0 && t.pitch % bytes == 0;
    // Each clip rectangle is taken by value, so narrowing it to the limit leaves the DC's own clip
    // alone.
    for (RECT c : dc.Clip()) {
        if (limit) c = Intersect(c, *limit);
        const RECT vis = Intersect(c, box);
        if (Empty(vis)) continue;
        // Zero matches no case, so a misaligned target of whatever depth takes the FillSpan path.
        // Depths 15 and 16 share 16-bit storage.
        switch (aligned ? t.format.bitsPerPixel : 0) {
            case 8: DrawGlyphsAs<uint8_t>(dc, f, tx, ty, text, n, advances, raw, vis); break;
            case 15:
            case 16: DrawGlyphsAs<uint16_t>(dc, f, tx, ty, text, n, advances, raw, vis); break;
            case 32: DrawGlyphsAs<uint32_t>(dc, f, tx, ty, text, n, advances, raw, vis); break;
            default: DrawGlyphsAs<AnyDepth>(dc, f, tx, ty, text, n, advances, raw, vis); break;
        }
    }
}

// Expects r and limit in target coordinates and raw already in the target's pixel format; callers
// convert with TX, TY and ColourMap first.
void FillTargetRect(Dc& dc, const RECT& r, uint32_t raw, const RECT* limit) {
    for (RECT c : dc.Clip()) {
        if (limit) c = Intersect(c, *limit);
        const RECT i = Intersect(c, r);
        for (int y = i.top; y < i.bottom; ++y) FillSpan(dc.target, y, i.left, i.right, raw);
    }
}

// One line of text at DC point (x, y), its cell's top-left corner.
void DrawLine(Dc& dc, const TextFont& f, int x, int y, const char* text, size_t n, const RECT* limit) {
    ColourMap map = MapFor(dc);
    const int tx = dc.TX(x), ty = dc.TY(y);
    if (dc.state.bkMode == OPAQUE) {
        const RECT cell{tx, ty, tx + Width(f, text, n), ty + f.face->height};
        FillTargetRect(dc, cell, map.ToRaw(dc.state.bkColour), limit);
    }
    DrawGlyphs(dc, f, tx, ty, text, n, nullptr, map.ToRaw(dc.state.textColour), limit);
}

// Moves (x, y) from the alignment point to the cell's top-left corner.
void Align(UINT align, const TextFont& f, int width, int& x, int& y) {
    // TA_CENTER contains the TA_RIGHT bit, so it has to be matched whole and first. With width 40,
    // x 100 becomes 80 when centred and 60 when right-aligned.
    if ((align & TA_CENTER) == TA_CENTER)
        x -= width / 2;
    else if (align & TA_RIGHT)
        x -= width;
    // TA_BASELINE contains the TA_BOTTOM bit in the same way, hence the same order of tests.
    if ((align & TA_BASELINE) == TA_BASELINE)
        y -= f.face->ascent;
    else if (align & TA_BOTTOM)
        y -= f.face->height;
}

struct Line {
    std::string text;          // as drawn (prefix marks removed)
    // Counts in text, not in the raw string with its marks; -1 means no underline.
    int underline = -1;        // index of the character a prefix mark underlines
    int width = 0;
};

// Eight average characters. The minimum of 1 keeps the divisions by this width from dividing by
// zero.
int TabWidth(const TextFont& f) { return 8 * std::max(1, f.face->avgWidth); }

int LineWidth(const TextFont& f, const std::string& s, UINT format) {
    int w = 0;
    for (char c : s) {
        // A tab moves to the next stop, at least one pixel on: with stops 48 apart, both 48 and 50
        // go to 96.
        if (c == '\t' && (format & DT_EXPANDTABS))
            w = (w / TabWidth(f) + 1) * TabWidth(f);
        else
            w += Advance(f, uint8_t(c));
    }
    return w;
}

// Removes prefix marks: "&x" underlines x, "&&" is one '&'.
Line Prefixed(const std::string& raw, UINT format, const TextFont& f) {
    Line l;
    if (format & DT_NOPREFIX) {
        l.text = raw;
    } else {
        for (size_t i = 0; i < raw.size(); ++i) {
            // The character after a mark is taken literally, so the second '&' of a pair doesn't
            // start a new mark. "A&&B &Cut" becomes "A&B Cut" with underline 4; with several marks
            // the last one wins.
            if (raw[i] == '&' && i + 1 < raw.size()) {
                ++i;
                if (raw[i] != '&') l.underline = int(l.text.size());
            } else if (raw[i] == '&') {
                // A lone '&' at the very end has nothing to mark and is dropped.
                continue;
            }
            l.text.push_back(raw[i]);
        }
    }
    l.width = LineWidth(f, l.text, format);
    return l;
}

// Splits text into lines: at CR LF, CR or LF unless single-line, and with
// DT_WORDBREAK at the last space before the line would pass maxWidth (a
// word wider than the line stands alone on its line).
std::vector<Line> Layout(const TextFont& f, const char* text, size_t n, UINT format, int maxWidth) {
    std::vector<std::string> paragraphs;
    if (format & DT_SINGLELINE) {
        std::string s;
        // Line breaks are removed without a space in their place, so "a", CR LF, "b" becomes "ab".
        for (size_t i = 0; i < n; ++i)
            if (text[i] != '\r' && text[i] != '\n') s.push_back(text[i]);
        paragraphs.push_back(s);
    } else {
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            if (text[i] == '\r' || text[i] == '\n') {
                paragraphs.push_back(s);
                s.clear();
                // CR LF counts as one break; without this skip the LF would add an empty line.
                if (text[i] == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
                continue;
            }
            s.push_back(text[i]);
        }
        // Added even when empty, so an empty text still yields one line and a trailing break
        // leaves an empty last line.
        paragraphs.push_back(s);
    }
    std::vector<Line> lines;
    const bool wrap = (format & DT_WORDBREAK) && !(format & DT_SINGLELINE);
    for (const std::string& p : paragraphs) {
        if (!wrap) {
            lines.push_back(Prefixed(p, format, f));
            continue;
        }
        size_t pos = 0;
        do {
            // Take words while they fit; always at least one.
            size_t end = pos, lastFit = pos;
            // Makes the first word accepted whatever its width. Together with skipping the spaces
            // after the break, this moves pos forward on each pass, so the loop ends.
            bool any = false;
            while (end <= p.size()) {
                size_t wordEnd = p.find(' ', end);
                if (wordEnd == std::string::npos) wordEnd = p.size();
                // The whole stretch from pos is measured again without its prefix marks. At 6
                // pixels a character and maxWidth 45, "one two three" tries 18, 42 and 78, breaks
                // after "two" and puts "three" on the next line.
                const Line candidate = Prefixed(p.substr(pos, wordEnd - pos), format, f);
                if (any && candidate.width > maxWidth) break;
                lastFit = wordEnd;
                any = true;
                if (wordEnd >= p.size()) break;
                end = wordEnd + 1;
            }
            std::string piece = p.substr(pos, lastFit - pos);
            while (!piece.empty() && piece.back() == ' ') piece.pop_back();
            // Measured after trimming, so spaces at the break don't shift a centred or
            // right-aligned line.
            lines.push_back(Prefixed(piece, format, f));
            // Spaces at the break belong to neither line.
            pos = lastFit;
            while (pos < p.size() && p[pos] == ' ') ++pos;
        } while (pos < p.size());
    }
    return lines;
}

}  // namespace
}  // namespace kl::gdi

using namespace kl::gdi;

BOOL TextOut(HDC hdc, int x, int y, LPCSTR text, int count) {
    Dc* dc = FindDc(hdc);
    // A null text is accepted with a count of zero, where nothing is read from it.
    if (!dc || count < 0 || (!text && count > 0)) return FALSE;
    const TextFont f = FontOf(*dc);
    const size_t n = size_t(count);
    const int width = Width(f, text, n);
    const UINT align = dc->state.textAlign;
    // With TA_UPDATECP the caller's x and y are ignored in favour of the DC's current position.
    if (align & TA_UPDATECP) x = dc->state.position.x, y = dc->state.position.y;
    int cx = Near(x), cy = Near(y);
    Align(align, f, width, cx, cy);
    DrawLine(*dc, f, cx, cy, text, n, nullptr);
    // The position moves to the right edge of the cell, so the next call continues there; y stays
    // as it was.
    if (align & TA_UPDATECP) dc->state.position.x = cx + width;
    return TRUE;
}

BOOL ExtTextOut(HDC hdc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT count, const INT* dx) {
    Dc* dc = FindDc(hdc);
    if (!dc || (!text && count > 0)) return FALSE;
    const TextFont f = FontOf(*dc);
    ColourMap map = MapFor(*dc);
    RECT limit{};
    const RECT* lim = nullptr;
    if (rect) {
        limit = RECT{dc->TX(rect->left), dc->TY(rect->top), dc->TX(rect->right), dc->TY(rect->bottom)};
        // Fills the full rectangle however little of it the text covers, and also when the text is
        // empty.
        if (options & ETO_OPAQUE) FillTargetRect(*dc, limit, map.ToRaw(dc->state.bkColour), nullptr);
        if (options & ETO_CLIPPED) lim = &limit;
    }
    int64_t sum = 0;
    // Adds up the same clamped steps that DrawGlyphs takes, so alignment matches what is drawn.
    for (UINT i = 0; i < count; ++i) sum += dx ? std::clamp<int64_t>(dx[i], -kFar, kFar) : Advance(f, uint8_t(text[i]));
    const int width = Near(sum);
    const UINT align = dc->state.textAlign;
    if (align & TA_UPDATECP) x = dc->state.position.x, y = dc->state.position.y;
    int cx = Near(x), cy = Near(y);
    Align(align, f, width, cx, cy);
    const int tx = dc->TX(cx), ty = dc->TY(cy);
    // With ETO_OPAQUE the cell isn't filled separately, even in opaque background mode.
    if (dc->state.bkMode == OPAQUE && !(options & ETO_OPAQUE))
        FillTargetRect(*dc, RECT{tx, ty, tx + width, ty + f.face->height}, map.ToRaw(dc->state.bkColour), lim);
    DrawGlyphs(*dc, f, tx, ty, text, count, dx, map.ToRaw(dc->state.textColour), lim);
    if (align & TA_UPDATECP) dc->state.position.x = cx + width;
    return TRUE;
}

int DrawText(HDC hdc, LPCSTR text, int count, LPRECT given, UINT format) {
    Dc* dc = FindDc(hdc);
    // Refusing a null text with any nonzero count also keeps strlen below from being given null.
    if (!dc || !given || (!text && count != 0)) return 0;
    // Works on a clamped copy, so right minus left can't overflow; the caller's rectangle is
    // written for DT_CALCRECT alone.
    RECT box{Near(given->left), Near(given->top), Near(given->right), Near(given->bottom)};
    RECT* rect = &box;
    const size_t n = count < 0 ? std::strlen(text) : size_t(count);
    const TextFont f = FontOf(*dc);
    // External leading widens the step between lines but not the background cell or the glyphs.
    const int lineHeight = f.face->height + ((format & DT_EXTERNALLEADING) ? f.face->externalLeading : 0);
    const std::vector<Line> lines = Layout(f, text, n, format, rect->right - rect->left);
    const int total = lineHeight * int(lines.size());
    if (format & DT_CALCRECT) {
        int widest = 0;
        for (const Line& l : lines) widest = std::max(widest, l.width);
        given->right = rect->left + widest;
        given->bottom = rect->top + total;
        return total;
    }
    int y = rect->top;
    // Vertical placement applies to single lines; otherwise text starts at the top. Centring a
    // 13-pixel line in a 40-pixel box starts it 13 down.
    if (format & DT_SINGLELINE) {
        if (format & DT_VCENTER)
            y = rect->top + (rect->bottom - rect->top - lineHeight) / 2;
        else if (format & DT_BOTTOM)
            y = rect->bottom - lineHeight;
    }
    RECT limit{dc->TX(rect->left), dc->TY(rect->top), dc->TX(rect->right), dc->TY(rect->bottom)};
    const RECT* lim = (format & DT_NOCLIP) ? nullptr : &limit;
    ColourMap map = MapFor(*dc);
    for (const Line& l : lines) {
        int x = rect->left;
        // A line wider than the box gives a negative offset and sticks out on both sides, where
        // the limit cuts it unless DT_NOCLIP is set.
        if (format & DT_CENTER)
            x = rect->left + (rect->right - rect->left - l.width) / 2;
        else if (format & DT_RIGHT)
            x = rect->right - l.width;
        // Tabs expand by drawing the pieces between them at their stops.
        size_t start = 0;
        // Measured from the line's start, so tab stops fall where LineWidth counted them, whatever
        // the alignment.
        int pen = 0;
        // Runs one step past the last character so that the piece after the last tab, or the whole
        // line without tabs, is drawn too.
        for (size_t i = 0; i <= l.text.size(); ++i) {
            const bool tab = i < l.text.size() && l.text[i] == '\t' && (format & DT_EXPANDTABS);
            if (!tab && i < l.text.size()) continue;
            const char* piece = l.text.data() + start;
            const size_t len = i - start;
            if (dc->state.bkMode == OPAQUE) {
                const int tx = dc->TX(x + pen), ty = dc->TY(y);
                FillTargetRect(*dc, RECT{tx, ty, tx + Width(f, piece, len), ty + f.face->height},
                               map.ToRaw(dc->state.bkColour), lim);
            }
            DrawGlyphs(*dc, f, dc->TX(x + pen), dc->TY(y), piece, len, nullptr, map.ToRaw(dc->state.textColour), lim);
            // True for the one piece that holds the marked character; the text before it in that
            // piece gives its offset.
            if (l.underline >= int(start) && l.underline < int(i)) {
                const int ux = x + pen + Width(f, piece, size_t(l.underline) - start);
                const int uw = Advance(f, uint8_t(l.text[size_t(l.underline)]));
                // One pixel high, in the row just below the font's ascent.
                const int tx = dc->TX(ux), ty = dc->TY(y + f.face->ascent);
                FillTargetRect(*dc, RECT{tx, ty, tx + uw, ty + 1}, map.ToRaw(dc->state.textColour), lim);
            }
            pen += Width(f, piece, len);
            // Must stay the same rule as in LineWidth, or lines with tabs would be placed by a
            // width they don't have.
            if (tab) pen = (pen / TabWidth(f) + 1) * TabWidth(f);
            start = i + 1;
        }
        y += lineHeight;
    }
    // y has already passed the line here, so the result runs from the box's top to the line's
    // bottom: 26 for a 13-pixel line centred in 40 pixels, 40 for one at the bottom.
    return (format & DT_SINGLELINE) && (format & (DT_VCENTER | DT_BOTTOM)) ? y - rect->top : total;
}

BOOL GetTextExtentPoint32(HDC hdc, LPCSTR text, int count, LPSIZE size) {
    Dc* dc = FindDc(hdc);
    if (!dc || !size || count < 0 || (!text && count > 0)) return FALSE;
    const TextFont f = FontOf(*dc);
    // Tabs and line breaks count as ordinary glyphs here; nothing is expanded or split.
    size->cx = Width(f, text, size_t(count));
    size->cy = f.face->height;
    return TRUE;
}

BOOL GetTextExtentPoint(HDC hdc, LPCSTR text, int count, LPSIZE size) {
    return GetTextExtentPoint32(hdc, text, count, size);
}

BOOL GetTextMetrics(HDC hdc, LPTEXTMETRIC tm) {
    Dc* dc = FindDc(hdc);
    if (!dc || !tm) return FALSE;
    const TextFont f = FontOf(*dc);
    const FontFace& face = *f.face;
    const int extra = f.overstrike ? 1 : 0;
    *tm = TEXTMETRIC{};
    tm->tmHeight = face.height;
    tm->tmAscent = face.ascent;
    // Derived from the other two, so ascent and descent add up to the height.
    tm->tmDescent = face.height - face.ascent;
    tm->tmInternalLeading = face.internalLeading;
    tm->tmExternalLeading = face.externalLeading;
    tm->tmAveCharWidth = face.avgWidth + extra;
    tm->tmMaxCharWidth = face.maxWidth + extra;
    // Overstriking stands in for a bold face, so bold is reported whatever weight the face itself
    // has.
    tm->tmWeight = f.overstrike ? FW_BOLD : face.weight;
    // The overstrike pixel is already part of the character widths and must not be counted again.
    tm->tmOverhang = 0;
    tm->tmDigitizedAspectX = 96;
    tm->tmDigitizedAspectY = 96;
    tm->tmFirstChar = face.firstChar;
    tm->tmLastChar = face.lastChar;
    tm->tmDefaultChar = face.defaultChar;
    tm->tmBreakChar = face.breakChar;
    tm->tmItalic = face.italic;
    tm->tmUnderlined = face.underline;
    tm->tmStruckOut = face.strikeOut;
    tm->tmPitchAndFamily = BYTE(face.pitchAndFamily);
    tm->tmCharSet = BYTE(face.charset);
    return TRUE;
}

BOOL GetCharWidth32(HDC hdc, UINT first, UINT last, int* widths) {
    Dc* dc = FindDc(hdc);
    // Codes index the glyph table by byte, hence the limit of 255. The caller's array needs last -
    // first + 1 entries.
    if (!dc || !widths || first > last || last > 255) return FALSE;
    const TextFont f = FontOf(*dc);
    for (UINT c = first; c <= last; ++c) widths[c - first] = Advance(f, uint8_t(c));
    return TRUE;
}

BOOL GetCharWidth(HDC hdc, UINT first, UINT last, int* widths) { return GetCharWidth32(hdc, first, last, widths); }

int GetTextFace(HDC hdc, int size, LPSTR name) {
    Dc* dc = FindDc(hdc);
    if (!dc) return 0;
    const std::string& face = FontOf(*dc).face->name;
    // Without a buffer the result counts the terminating zero; with one it counts just the
    // characters copied.
    if (!name) return int(face.size()) + 1;
    if (size <= 0) return 0;
    // Leaves room for the terminator: a size of 6 and "MS Shell Dlg" give "MS Sh" and return 5.
    const size_t n = std::min(face.size(), size_t(size - 1));
    std::memcpy(name, face.data(), n);
    name[n] = 0;
    return int(n);
}
