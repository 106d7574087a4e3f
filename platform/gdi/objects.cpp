// The handle table, stock objects, device contexts and their state
// (selection, colours, modes, SaveDC), regions and clipping, palettes,
// brushes and pens, and the device capabilities.
#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "platform/gdi/gdi_internal.h"
#include "platform/core/runtime.h"

namespace kl::gdi {
namespace {

// Keeps the live GDI objects and device contexts in two maps that own them, keyed by address, and
// looks handles up there through FindObject and FindDc. A DC state, current or saved, counts one
// selection on each object it points to: Retain adds it, Release drops it, and DeleteObject on a
// selected object leaves the freeing to the last Release. SaveDC and RestoreDC move whole states
// together with those counts. Clip regions are kept in DC coordinates; Dc::Clip turns them into
// target rectangles and caches the result, so a change to the clip, bounds or origin must be
// followed by ClipChanged.
struct Table {
    std::unordered_map<Object*, std::unique_ptr<Object>> objects;
    std::unordered_map<Dc*, std::unique_ptr<Dc>> dcs;
};

Table& Objects() {
    static Table table;
    return table;
}

// Rectangles that do not meet, or merely touch, give the all-zero rectangle, so no inverted edges
// reach later arithmetic. For example (0,0,10,10) and (10,0,20,10) share just an edge, so left =
// right = 10 and the result is zeroed.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.left >= r.right || r.top >= r.bottom) r = RECT{0, 0, 0, 0};
    return r;
}
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// Callers may give the corners in either order: (10,10,0,0) becomes (0,0,10,10). Without this,
// Empty would take a reversed rectangle for one that holds no pixels.
RECT Normalised(int l, int t, int r, int b) {
    return RECT{std::min(l, r), std::min(t, b), std::max(l, r), std::max(t, b)};
}

// Hands the object to the table but returns the typed pointer, which stays valid because Release
// and DeleteObject both refuse to erase an object marked stock.
template <class T>
T* MakeStock(std::unique_ptr<T> o) {
    o->stock = true;
    T* raw = o.get();
    AddObject(std::move(o));
    return raw;
}

Brush* StockBrush(COLORREF c, UINT style = BS_SOLID) {
    auto b = std::make_unique<Brush>();
    b->colour = c;
    b->style = style;
    return MakeStock(std::move(b));
}

Pen* StockPen(COLORREF c, int style = PS_SOLID) {
    auto p = std::make_unique<Pen>();
    p->colour = c;
    p->style = style;
    return MakeStock(std::move(p));
}

Font* StockFont() {
    auto f = std::make_unique<Font>();
    f->face = DefaultFace();
    // log is zero-initialised and at most LF_FACESIZE - 1 bytes are copied, so the name stays
    // zero-terminated.
    std::strncpy(f->log.lfFaceName, "System", LF_FACESIZE - 1);
    f->log.lfWeight = FW_NORMAL;
    return MakeStock(std::move(f));
}

struct Stock {
    Brush *white, *ltgray, *gray, *dkgray, *black, *null;
    Pen *whitePen, *blackPen, *nullPen;
    Font* font;
    Palette* palette;
    Bitmap* bitmap;  // the 1x1 monochrome bitmap every memory DC starts with
};

// Built on the first call and shared from then on. The pointers can be kept for good because the
// table does not erase stock objects.
const Stock& Stocks() {
    static const Stock stock = [] {
        Stock s{};
        s.white = StockBrush(RGB(255, 255, 255));
        s.ltgray = StockBrush(RGB(192, 192, 192));
        s.gray = StockBrush(RGB(128, 128, 128));
        s.dkgray = StockBrush(RGB(64, 64, 64));
        s.black = StockBrush(RGB(0, 0, 0));
        s.null = StockBrush(0, BS_NULL);
        s.whitePen = StockPen(RGB(255, 255, 255));
        s.blackPen = StockPen(RGB(0, 0, 0));
        s.nullPen = StockPen(0, PS_NULL);
        s.font = StockFont();
        auto pal = std::make_unique<Palette>();
        // These are 0x00RRGGBB, the reverse byte order of COLORREF. 0xA6CAF0 becomes red 166,
        // green 202, blue 240 in the entry, while colours takes the value unchanged; both lists
        // must stay the same length and in the same order.
        static const uint32_t vga[20] = {0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080,
                                         0xC0C0C0, 0xC0DCC0, 0xA6CAF0, 0xFFFBF0, 0xA0A0A4, 0x808080, 0xFF0000,
                                         0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};
        for (uint32_t c : vga) {
            pal->entries.push_back(PALETTEENTRY{BYTE(c >> 16), BYTE(c >> 8), BYTE(c), 0});
            pal->colours.push_back(c);
        }
        s.palette = MakeStock(std::move(pal));
        // Rows are aligned to 2 bytes here instead of MakeBitmap's default of 4.
        auto bmp = MakeBitmap(1, 1, FormatForBits(1), 2);
        s.bitmap = MakeStock(std::move(bmp));
        return s;
    }();
    return stock;
}

// Counts one selection for each object the state points to. The clip needs no count because the
// state holds it by value. A new object pointer in DcState has to be added both here and in
// ReleaseState, or the counts drift apart.
void RetainState(const DcState& s) {
    for (Object* o : {static_cast<Object*>(s.brush), static_cast<Object*>(s.pen), static_cast<Object*>(s.font),
                      static_cast<Object*>(s.palette), static_cast<Object*>(s.bitmap)})
        if (o) Retain(o);
}
// May free objects whose deletion was waiting, so the pointers in s must not be followed
// afterwards unless something else still holds them.
void ReleaseState(const DcState& s) {
    for (Object* o : {static_cast<Object*>(s.brush), static_cast<Object*>(s.pen), static_cast<Object*>(s.font),
                      static_cast<Object*>(s.palette), static_cast<Object*>(s.bitmap)})
        if (o) Release(o);
}

// Takes no counts itself; AddDc does that. The bitmap stays null, which is how target DCs remain,
// while CreateCompatibleDC attaches one afterwards.
DcState InitialState() {
    const Stock& s = Stocks();
    DcState st;
    st.brush = s.white;
    st.pen = s.blackPen;
    st.font = s.font;
    st.palette = s.palette;
    return st;
}

// The DC's target follows its bitmap.
void AttachBitmap(Dc& dc, Bitmap* bmp) {
    // Sets the pointer without touching selection counts, so the caller must already have retained
    // bmp. The target is a copy of the bitmap's descriptor, and the cached clip was cut to the
    // previous bitmap's size, hence the ClipChanged.
    dc.state.bitmap = bmp;
    dc.target = bmp->target;
    dc.bounds = RECT{0, 0, bmp->target.width, bmp->target.height};
    dc.ClipChanged();
}

}  // namespace

// ---- table -----------------------------------------------------------------

Object* FindObject(HGDIOBJ handle) {
    if (!handle) return nullptr;
    auto& map = Objects().objects;
    // The cast makes a search key and reads nothing through it. It relies on Object being the sole
    // base of Bitmap, Brush and the rest, so that a derived pointer returned as a handle has the
    // same address as its Object part.
    auto it = map.find(static_cast<Object*>(handle));
    return it == map.end() ? nullptr : it->second.get();
}

HGDIOBJ AddObject(std::unique_ptr<Object> object) {
    if (!object) return nullptr;
    // The address is taken before the move empties the pointer; it serves as the key and as the
    // handle.
    Object* raw = object.get();
    Objects().objects.emplace(raw, std::move(object));
    return raw;
}

void Retain(Object* o) { ++o->selections; }

void Release(Object* o) {
    // After this line o may be gone. An object without a pending deletion stays in the table at
    // zero selections, ready to be selected again.
    if (--o->selections <= 0 && o->deletePending && !o->stock) Objects().objects.erase(o);
}

Dc* FindDc(HDC dc) {
    if (!dc) return nullptr;
    auto& map = Objects().dcs;
    auto it = map.find(reinterpret_cast<Dc*>(dc));
    return it == map.end() ? nullptr : it->second.get();
}

HDC AddDc(std::unique_ptr<Dc> dc) {
    Dc* raw = dc.get();
    // Replaces the whole state, so anything a caller put in dc->state beforehand is lost. Type,
    // target and bounds lie outside the state and survive, which is why CreateTargetDC can fill
    // them first.
    dc->state = InitialState();
    RetainState(dc->state);
    Objects().dcs.emplace(raw, std::move(dc));
    return reinterpret_cast<HDC>(raw);
}

RECT RegionData::Box() const {
    // An empty region has no first rectangle to start from, so it reports the zero box.
    if (rects.empty()) return RECT{0, 0, 0, 0};
    RECT b = rects[0];
    for (const RECT& r : rects) {
        b.left = std::min(b.left, r.left), b.top = std::min(b.top, r.top);
        b.right = std::max(b.right, r.right), b.bottom = std::max(b.bottom, r.bottom);
    }
    return b;
}

void RegionData::Offset(int dx, int dy) {
    for (RECT& r : rects) r.left += dx, r.right += dx, r.top += dy, r.bottom += dy;
}

// An empty rectangle gives a region with no rectangles instead of one degenerate one, so that
// Complexity reports NULLREGION.
RegionData RegionData::FromRect(const RECT& r) {
    RegionData d;
    if (!Empty(r)) d.rects.push_back(r);
    return d;
}

// Regions stay small (a few rectangles), so combining works on the grid of
// all their edges: each cell is in or out, and cells merge back into bands.
RegionData RegionData::Combine(const RegionData& a, const RegionData& b, int mode) {
    // A copy ignores b and keeps a's rectangles as they are, without going through the grid.
    if (mode == RGN_COPY) return a;
    // All left and right edges go into xs, all top and bottom edges into ys, then each list is
    // sorted and stripped of duplicates. Neighbouring values bound the columns and rows of the
    // grid, and no rectangle's edge runs through the inside of a cell.
    std::vector<LONG> xs, ys;
    for (const auto* d : {&a, &b})
        for (const RECT& r : d->rects) {
            xs.push_back(r.left), xs.push_back(r.right);
            ys.push_back(r.top), ys.push_back(r.bottom);
        }
    std::sort(xs.begin(), xs.end());
    xs.erase(std::unique(xs.begin(), xs.end()), xs.end());
    std::sort(ys.begin(), ys.end());
    ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
    auto inside = [](const RegionData& d, LONG x, LONG y) {
        for (const RECT& r : d.rects)
            if (x >= r.left && x < r.right && y >= r.top && y < r.bottom) return true;
        return false;
    };
    RegionData out;
    std::vector<RECT> previous;  // spans of the band above, for vertical merging
    // Worked example: (0,0,10,10) OR (5,5,15,15) gives the edges 0, 5, 10, 15 on both axes. The
    // three bands come out as (0,0,10,5), (0,5,15,10) and (5,10,15,15), so the result is a
    // COMPLEXREGION of three rectangles. Writing j + 1 < size() also keeps the loop from running
    // when both inputs are empty, where size() - 1 would wrap.
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
        std::vector<RECT> band;
        for (size_t i = 0; i + 1 < xs.size(); ++i) {
            // Testing the top-left corner decides the whole cell, since no edge crosses it and
            // rectangles include their left and top edges.
            const bool ia = inside(a, xs[i], ys[j]), ib = inside(b, xs[i], ys[j]);
            bool in = false;
            switch (mode) {
                case RGN_AND: in = ia && ib; break;
                case RGN_OR: in = ia || ib; break;
                case RGN_XOR: in = ia != ib; break;
                // The one mode here where the order of a and b matters: b is cut out of a.
                case RGN_DIFF: in = ia && !ib; break;
                default: break;
            }
            if (!in) continue;
            // Cells are visited left to right, so a filled cell either touches the last span and
            // widens it, or starts a new one after a gap.
            if (!band.empty() && band.back().right == xs[i])
                band.back().right = xs[i + 1];
            else
                band.push_back(RECT{xs[i], ys[j], xs[i + 1], ys[j + 1]});
        }
        // A band with the same spans as the one above extends it.
        bool same = band.size() == previous.size() && !band.empty();
        // Besides equal spans this asks that the upper band end where this one begins. An empty
        // band replaces previous with an empty list, so spans on either side of a gap are not
        // joined.
        for (size_t k = 0; same && k < band.size(); ++k)
            same = band[k].left == previous[k].left && band[k].right == previous[k].right &&
                   previous[k].bottom == band[k].top;
        if (same) {
            // The last band.size() rectangles of out are the ones previous describes, because they
            // were appended together and nothing has been added since. They grow downwards in
            // place.
            for (size_t k = 0; k < band.size(); ++k) out.rects[out.rects.size() - band.size() + k].bottom = ys[j + 1];
            // Keeps previous in step with out; otherwise the third of three equal bands would fail
            // the bottom == top test and start new rectangles.
            for (RECT& r : previous) r.bottom = ys[j + 1];
        } else {
            out.rects.insert(out.rects.end(), band.begin(), band.end());
            previous = band;
        }
    }
    return out;
}

const std::vector<RECT>& Dc::Clip() {
    // The returned reference points at the cache, so its contents change when the clip is rebuilt
    // after a ClipChanged.
    if (clipValid) return clipRects;
    clipRects.clear();
    // Bounds may reach past the target, so both limits apply, and every rectangle handed to the
    // drawing code lies within the pixels.
    const RECT base = Intersect(bounds, RECT{0, 0, target.width, target.height});
    if (!Empty(base)) {
        // No clip and an empty clip differ: without one the whole base is open, while a clip with
        // no rectangles leaves the list empty and nothing can be drawn.
        if (!state.clip) {
            clipRects.push_back(base);
        } else {
            for (RECT r : state.clip->rects) {
                // The stored clip leaves out the origin but already includes any viewport offset,
                // so just the origin is added. With origin (100,50), a clip of (0,0,20,20) becomes
                // (100,50,120,70) on the target.
                r.left += origin.x, r.right += origin.x, r.top += origin.y, r.bottom += origin.y;
                const RECT c = Intersect(r, base);
                if (!Empty(c)) clipRects.push_back(c);
            }
        }
    }
    clipValid = true;
    return clipRects;
}

// The DC has no bitmap of its own: SelectObject refuses bitmaps for this type, and drawing goes to
// the pixels described by target.
HDC CreateTargetDC(const PixelTarget& target) {
    auto dc = std::make_unique<Dc>();
    dc->type = DcType::Target;
    dc->target = target;
    dc->bounds = RECT{0, 0, target.width, target.height};
    return AddDc(std::move(dc));
}

}  // namespace kl::gdi

using namespace kl::gdi;

// ---- DCs -------------------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_unique<Dc>();
    dc->type = DcType::Memory;
    HDC h = AddDc(std::move(dc));
    Dc* d = FindDc(h);
    Bitmap* bmp = Stocks().bitmap;
    // AddDc counted the initial state while its bitmap was still null, so the default bitmap needs
    // its own count here. It balances the Release when another bitmap replaces it or the DC is
    // deleted. selectedInto stays unset because memory DCs share this stock bitmap.
    Retain(bmp);
    AttachBitmap(*d, bmp);
    return h;
}

BOOL DeleteDC(HDC hdc) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    // Must come before ReleaseState, which may free the bitmap. Clearing the mark lets a surviving
    // bitmap be selected into another memory DC.
    if (dc->state.bitmap && dc->state.bitmap->selectedInto == hdc) dc->state.bitmap->selectedInto = nullptr;
    ReleaseState(dc->state);
    // Saved states hold counts of their own; skipping them would keep their objects selected for
    // good, and a pending deletion would not happen.
    for (const DcState& s : dc->saved) ReleaseState(s);
    Objects().dcs.erase(dc);
    return TRUE;
}

int SaveDC(HDC hdc) {
    Dc* dc = FindDc(hdc);
    if (!dc) return 0;
    dc->saved.push_back(dc->state);
    // The copy refers to the same objects as the live state, so each gets a second count and
    // outlives being deselected from the current state.
    RetainState(dc->state);
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC hdc, int which) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    const int n = int(dc->saved.size());
    // Levels count from 1, as SaveDC returns them. With three saved states, -1 means level 3 and
    // -3 means level 1; 0 and anything beyond the stack fail the check below and change nothing.
    const int level = which < 0 ? n + 1 + which : which;
    if (level < 1 || level > n) return FALSE;
    Bitmap* oldBitmap = dc->state.bitmap;
    ReleaseState(dc->state);
    // The saved state's counts pass to the live state, so this level is not released. With three
    // levels and a restore to 2, saved[1] becomes current, saved[2] is released below and saved
    // shrinks to one entry.
    dc->state = dc->saved[size_t(level - 1)];
    for (int i = n - 1; i >= level; --i) ReleaseState(dc->saved[size_t(i)]);
    dc->saved.resize(size_t(level - 1));
    if (dc->type == DcType::Memory && dc->state.bitmap && dc->state.bitmap != oldBitmap) {
        if (oldBitmap && oldBitmap->selectedInto == hdc) oldBitmap->selectedInto = nullptr;
        dc->state.bitmap->selectedInto = hdc;
        AttachBitmap(*dc, dc->state.bitmap);
    }
    // The clip was restored with the state, so the cached rectangles are stale even when the
    // bitmap stayed the same.
    dc->ClipChanged();
    return TRUE;
}

int GetDeviceCaps(HDC hdc, int index) {
    Dc* dc = FindDc(hdc);
    if (!dc) return 0;
    // A memory DC answers for the screen, not for the bitmap selected into it.
    const PixelTarget& t = dc->type == DcType::Memory ? Screen() : dc->target;
    // Depth 15 is the internal mark for 5-5-5 pixels, which occupy 16 bits, and is reported as 16.
    const int bits = t.format.bitsPerPixel == 15 ? 16 : t.format.bitsPerPixel;
    switch (index) {
        case TECHNOLOGY: return DT_RASDISPLAY;
        // 254/960 is 25.4 mm per inch over 96 pixels per inch, in integers. A width of 800 gives
        // 203200 / 960 = 211, rounded down.
        case HORZSIZE: return t.width * 254 / 960;  // millimetres at 96 dpi
        case VERTSIZE: return t.height * 254 / 960;
        case HORZRES: return t.width;
        case VERTRES: return t.height;
        case BITSPIXEL: return bits;
        case PLANES: return 1;
        case NUMCOLORS: return bits <= 8 ? 20 : -1;
        case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DIBTODEV | RC_STRETCHDIB | (bits <= 8 ? RC_PALETTE : 0);
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case SIZEPALETTE: return bits <= 8 ? 256 : 0;
        case NUMRESERVED: return bits <= 8 ? 20 : 0;
        case COLORRES: return bits <= 8 ? 18 : 24;
        default: return 0;
    }
}

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT previous) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->state.viewport;
    // No ClipChanged is needed: the stored clip does not follow the viewport, so moving it leaves
    // the clipped area where it was on the target.
    dc->state.viewport = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC hdc, LPPOINT origin) {
    Dc* dc = FindDc(hdc);
    if (!dc || !origin) return FALSE;
    *origin = dc->state.viewport;
    return TRUE;
}

BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT previous) {
    Dc* dc = FindDc(hdc);
    if (!dc) return FALSE;
    if (previous) *previous = dc->state.viewport;
    dc->state.viewport.x += dx;
    dc->state.viewport.y += dy;
    return TRUE;
}

// ---- objects ---------------------------------------------------------------

HGDIOBJ GetStockObject(int which) {
    const Stock& s = Stocks();
    switch (which) {
        case WHITE_BRUSH: return s.white;
        case LTGRAY_BRUSH: return s.ltgray;
        case GRAY_BRUSH: return s.gray;
        case DKGRAY_BRUSH: return s.dkgray;
        case BLACK_BRUSH: return s.black;
        case NULL_BRUSH: return s.null;
        case WHITE_PEN: return s.whitePen;
        case BLACK_PEN: return s.blackPen;
        case NULL_PEN: return s.nullPen;
        // One stock font answers for all of these indexes, so their handles compare equal.
        case OEM_FIXED_FONT:
        case ANSI_FIXED_FONT:
        case ANSI_VAR_FONT:
        case SYSTEM_FONT:
        case DEVICE_DEFAULT_FONT:
        case SYSTEM_FIXED_FONT:
        case DEFAULT_GUI_FONT: return s.font;
        case DEFAULT_PALETTE: return s.palette;
        default: return nullptr;
    }
}

HGDIOBJ SelectObject(HDC hdc, HGDIOBJ handle) {
    Dc* dc = FindDc(hdc);
    Object* o = FindObject(handle);
    if (!dc || !o) return nullptr;
    auto swap = [&](auto*& slot, auto* next) -> HGDIOBJ {
        auto* old = slot;
        // Retaining before releasing matters when next is the object already selected: its count
        // goes 1, 2, 1 instead of touching 0, where a pending deletion would free it.
        Retain(next);
        slot = next;
        HGDIOBJ result = old;
        if (old) Release(old);  // may free an object whose deletion waited; the handle is only returned
        return result;
    };
    switch (o->kind) {
        case Kind::Brush: return swap(dc->state.brush, static_cast<Brush*>(o));
        case Kind::Pen: return swap(dc->state.pen, static_cast<Pen*>(o));
        case Kind::Font: return swap(dc->state.font, static_cast<Font*>(o));
        case Kind::Region: {
            // The complexity travels in the handle's place, as Windows does it. ERROR is 0, so a
            // failure reads as null.
            const int complexity = SelectClipRgn(hdc, static_cast<HRGN>(handle));
            return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(complexity));
        }
        case Kind::Bitmap: {
            auto* bmp = static_cast<Bitmap*>(o);
            if (dc->type != DcType::Memory) return nullptr;
            // A bitmap held by another DC is refused before anything changes. Selecting it again
            // into the same DC is allowed, and the stock bitmap is exempt because many DCs start
            // with it.
            if (!bmp->stock && bmp->selectedInto && bmp->selectedInto != hdc) return nullptr;
            Bitmap* old = dc->state.bitmap;
            // Clears the old mark first and sets the new one after, so selecting the same bitmap
            // again ends with it marked. This also has to precede the swap, which may free old.
            if (old && old->selectedInto == hdc) old->selectedInto = nullptr;
            if (!bmp->stock) bmp->selectedInto = hdc;
            HGDIOBJ result = swap(dc->state.bitmap, bmp);
            AttachBitmap(*dc, bmp);
            return result;
        }
        case Kind::Palette: return nullptr;  // SelectPalette
    }
    return nullptr;
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type) {
    Dc* dc = FindDc(hdc);
    if (!dc) return nullptr;
    switch (type) {
        case OBJ_BRUSH: return dc->state.brush;
        case OBJ_PEN: return dc->state.pen;
        case OBJ_FONT: return dc->state.font;
        case OBJ_PAL: return dc->state.palette;
        case OBJ_BITMAP: return dc->state.bitmap;
        default: return nullptr;
    }
}

BOOL DeleteObject(HGDIOBJ handle) {
    Object* o = FindObject(handle);
    if (!o) return FALSE;
    if (o->stock) return TRUE;
    if (o->selections > 0) {
        // The handle stays valid while the object is selected. Release erases it when the last
        // state holding it, current or saved, lets go.
        o->deletePending = true;
        return TRUE;
    }
    Objects().objects.erase(o);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ handle) {
    // DCs live in their own table, so this lookup comes first; FindObject would not know the
    // handle.
    if (Dc* dc = FindDc(static_cast<HDC>(handle))) return dc->type == DcType::Memory ? OBJ_MEMDC : OBJ_DC;
    Object* o = FindObject(handle);
    if (!o) return 0;
    switch (o->kind) {
        case Kind::Bitmap: return OBJ_BITMAP;
        case Kind::Brush: return OBJ_BRUSH;
        case Kind::Pen: return OBJ_PEN;
        case Kind::Font: return OBJ_FONT;
        case Kind::Region: return OBJ_REGION;
        case Kind::Palette: return OBJ_PAL;
    }
    return 0;
}

int GetObject(HGDIOBJ handle, int size, LPVOID buffer) {
    Object* o = FindObject(handle);
    if (!o || size < 0) return 0;
    // A null buffer asks for the size needed. Otherwise at most size bytes are copied, so a short
    // buffer gets a truncated record and the return value tells how much.
    auto give = [&](const void* data, int bytes) {
        if (!buffer) return bytes;
        const int n = std::min(size, bytes);
        std::memcpy(buffer, data, size_t(n));
        return n;
    };
    switch (o->kind) {
        case Kind::Bitmap: {
            auto* b = static_cast<Bitmap*>(o);
            const PixelTarget& t = b->target;
            const int bits = t.format.bitsPerPixel == 15 ? 16 : t.format.bitsPerPixel;
            DIBSECTION ds{};
            ds.dsBm.bmType = 0;
            ds.dsBm.bmWidth = t.width;
            ds.dsBm.bmHeight = t.height;
            // A DIB reports its real row stride, made positive because pitch can be negative.
            // Other bitmaps report rows padded to 16 bits whatever the storage uses: 3 pixels of
            // 24 bits are 72 bits, (72 + 15) / 16 = 5 words, 10 bytes.
            ds.dsBm.bmWidthBytes = b->dib ? std::abs(t.pitch) : ((t.width * bits + 15) / 16) * 2;
            ds.dsBm.bmPlanes = 1;
            ds.dsBm.bmBitsPixel = WORD(bits);
            if (b->dib) {
                ds.dsBm.bmBits = b->storage.data();
                ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
                ds.dsBmih.biWidth = t.width;
                // A positive height tells the caller the rows run bottom-up, a negative one
                // top-down.
                ds.dsBmih.biHeight = b->bottomUp ? t.height : -t.height;
                ds.dsBmih.biPlanes = 1;
                ds.dsBmih.biBitCount = WORD(bits);
                // Plain BI_RGB at 16 bits means 5-5-5, so a format marked 16 rather than 15 has to
                // point the reader to the masks.
                ds.dsBmih.biCompression = (bits == 16 && t.format.bitsPerPixel == 16) ? BI_BITFIELDS : BI_RGB;
                ds.dsBmih.biSizeImage = DWORD(b->storage.size());
                ds.dsBmih.biClrUsed = DWORD(b->palette.size());
                ds.dsBitfields[0] = t.format.rMask;
                ds.dsBitfields[1] = t.format.gMask;
                ds.dsBitfields[2] = t.format.bMask;
            }
            // The caller picks the record through size: room for a DIBSECTION gets the full one,
            // anything less the BITMAP. A size query with a null buffer and size 0 therefore
            // returns sizeof(BITMAP), even for a DIB.
            if (b->dib && size >= int(sizeof(DIBSECTION))) return give(&ds, sizeof(DIBSECTION));
            return give(&ds.dsBm, sizeof(BITMAP));
        }
        case Kind::Brush: {
            auto* b = static_cast<Brush*>(o);
            LOGBRUSH lb{b->style, b->colour, 0};
            return give(&lb, sizeof lb);
        }
        case Kind::Pen: {
            auto* p = static_cast<Pen*>(o);
            LOGPEN lp{UINT(p->style), POINT{p->width, 0}, p->colour};
            return give(&lp, sizeof lp);
        }
        case Kind::Font: return give(&static_cast<Font*>(o)->log, sizeof(LOGFONT));
        case Kind::Palette: {
            const WORD n = WORD(static_cast<Palette*>(o)->entries.size());
            return give(&n, sizeof n);
        }
        case Kind::Region: return 0;
    }
    return 0;
}

// ---- colours and modes -------------------------------------------------------

COLORREF SetTextColor(HDC hdc, COLORREF c) {
    Dc* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->state.textColour, c);
}
COLORREF GetTextColor(HDC hdc) {
    Dc* dc = FindDc(hdc);
    return dc ? dc->state.textColour : CLR_INVALID;
}
COLORREF SetBkColor(HDC hdc, COLORREF c) {
    Dc* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    return std::exchange(dc->state.bkColour, c);
}
COLORREF GetBkColor(HDC hdc) {
    Dc* dc = FindDc(hdc);
    return dc ? dc->state.bkColour : CLR_INVALID;
}
int SetBkMode(HDC hdc, int mode) {
    Dc* dc = FindDc(hdc);
    // 0 can stand for failure because the two valid modes are 1 and 2.
    if (!dc || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    return std::exchange(dc->state.bkMode, mode);
}
int GetBkMode(HDC hdc) {
    Dc* dc = FindDc(hdc);
    return dc ? dc->state.bkMode : 0;
}
int SetStretchBltMode(HDC hdc, int mode) {
    Dc* dc = FindDc(hdc);
    if (!dc || mode < BLACKONWHITE || mode > HALFTONE) return 0;
    return std::exchange(dc->state.stretchMode, mode);
}
int GetStretchBltMode(HDC hdc) {
    Dc* dc = FindDc(hdc);
    return dc ? dc->state.stretchMode : 0;
}
UINT SetTextAlign(HDC hdc, UINT align) {
    Dc* dc = FindDc(hdc);
    // 0 is a valid alignment (TA_LEFT | TA_TOP), so failure needs a value of its own.
    if (!dc) return GDI_ERROR;
    return std::exchange(dc->state.textAlign, align);
}
UINT GetTextAlign(HDC hdc) {
    Dc* dc = FindDc(hdc);
    return dc ? dc->state.textAlign : GDI_ERROR;
}

DWORD GetSysColor(int index) {
    switch (index) {
        case COLOR_SCROLLBAR: return RGB(200, 200, 200);
        case COLOR_BACKGROUND: return RGB(0, 128, 128);
        case COLOR_ACTIVECAPTION: return RGB(0, 0, 128);
        case COLOR_WINDOW: return RGB(255, 255, 255);
        case COLOR_WINDOWFRAME: return RGB(0, 0, 0);
        case COLOR_WINDOWTEXT: return RGB(0, 0, 0);
        case COLOR_CAPTIONTEXT: return RGB(255, 255, 255);
        case COLOR_HIGHLIGHT: return RGB(0, 0, 128);
        case COLOR_HIGHLIGHTTEXT: return RGB(255, 255, 255);
        case COLOR_BTNFACE: return RGB(192, 192, 192);
        case COLOR_BTNSHADOW: return RGB(128, 128, 128);
        case COLOR_GRAYTEXT: return RGB(128, 128, 128);
        case COLOR_BTNTEXT: return RGB(0, 0, 0);
        case COLOR_BTNHIGHLIGHT: return RGB(255, 255, 255);
        case COLOR_3DDKSHADOW: return RGB(64, 64, 64);
        case COLOR_3DLIGHT: return RGB(223, 223, 223);
        // An unlisted index gives 0, the same value as black, so callers cannot tell the two
        // apart.
        default: return 0;
    }
}

HBRUSH GetSysColorBrush(int index) {
    // Brushes are made on first use, one per index, and kept. Being stock, they survive a
    // DeleteObject by the caller, so the cached pointers stay good. An index in range without a
    // colour of its own, such as 3, gets a black brush.
    static std::unordered_map<int, Brush*> brushes;
    if (index < 0 || index > COLOR_3DLIGHT) return nullptr;
    Brush*& b = brushes[index];
    if (!b) b = StockBrush(GetSysColor(index));
    return reinterpret_cast<HBRUSH>(b);
}

// ---- pens and brushes --------------------------------------------------------

HPEN CreatePen(int style, int width, COLORREF colour) {
    if (style < PS_SOLID || style > PS_INSIDEFRAME) return nullptr;
    auto p = std::make_unique<Pen>();
    p->style = style;
    // Widths of 0 and below become 1, so the drawing code does not meet a pen without thickness.
    p->width = std::max(1, width);
    p->colour = colour;
    return static_cast<HPEN>(AddObject(std::move(p)));
}

HBRUSH CreateSolidBrush(COLORREF colour) {
    auto b = std::make_unique<Brush>();
    b->colour = colour;
    return static_cast<HBRUSH>(AddObject(std::move(b)));
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb) {
    if (!lb) return nullptr;
    // Hatched brushes draw solid in their colour: nothing here hatches.
    if (lb->lbStyle != BS_SOLID && lb->lbStyle != BS_NULL && lb->lbStyle != BS_HATCHED) return nullptr;
    auto b = std::make_unique<Brush>();
    // The two remaining styles collapse to BS_SOLID, so GetObject later reports a hatched brush as
    // solid.
    b->style = lb->lbStyle == BS_NULL ? BS_NULL : BS_SOLID;
    b->colour = lb->lbColor;
    return static_cast<HBRUSH>(AddObject(std::move(b)));
}

// ---- regions and clipping ----------------------------------------------------

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_unique<Region>();
    // A rectangle without area still gives a valid handle, to a region with no rectangles; such
    // regions serve as destinations for CombineRgn.
    r->data = RegionData::FromRect(Normalised(left, top, right, bottom));
    return static_cast<HRGN>(AddObject(std::move(r)));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

BOOL SetRectRgn(HRGN h, int left, int top, int right, int bottom) {
    Region* r = FindRegion(h);
    if (!r) return FALSE;
    r->data = RegionData::FromRect(Normalised(left, top, right, bottom));
    return TRUE;
}

int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    Region* d = FindRegion(dest);
    Region* ra = FindRegion(a);
    // RGN_COPY does not look at b, so a null or stale b is accepted; reusing ra lets the common
    // check below pass.
    Region* rb = mode == RGN_COPY ? ra : FindRegion(b);
    if (!d || !ra || !rb || mode < RGN_AND || mode > RGN_COPY) return ERROR;
    // Combine builds a new set before the assignment, so dest may be the same region as a or b.
    d->data = RegionData::Combine(ra->data, rb->data, mode);
    return d->data.Complexity();
}

int OffsetRgn(HRGN h, int dx, int dy) {
    Region* r = FindRegion(h);
    if (!r) return ERROR;
    r->data.Offset(dx, dy);
    return r->data.Complexity();
}

BOOL PtInRegion(HRGN h, int x, int y) {
    Region* r = FindRegion(h);
    if (!r) return FALSE;
    for (const RECT& c : r->data.rects)
        if (x >= c.left && x < c.right && y >= c.top && y < c.bottom) return TRUE;
    return FALSE;
}

int GetRgnBox(HRGN h, LPRECT box) {
    Region* r = FindRegion(h);
    if (!r || !box) return ERROR;
    *box = r->data.Box();
    return r->data.Complexity();
}

int SelectClipRgn(HDC hdc, HRGN h) {
    Dc* dc = FindDc(hdc);
    if (!dc) return ERROR;
    if (!h) {
        dc->state.clip.reset();
    } else {
        Region* r = FindRegion(h);
        if (!r) return ERROR;
        // Copies the rectangles, so the caller may change or delete the region afterwards. They
        // are taken as DC coordinates, with no viewport offset added.
        dc->state.clip = r->data;
    }
    dc->ClipChanged();
    // Judged after cutting to the DC's area: a region of two rectangles with one wholly outside
    // reports SIMPLEREGION.
    return dc->Clip().empty() ? NULLREGION : dc->Clip().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

namespace {
// The current clip in device coordinates (the DC's whole area when none).
RegionData CurrentClip(Dc& dc) {
    if (dc.state.clip) return *dc.state.clip;
    RECT b = dc.bounds;
    // Undoes the shift that Dc::Clip applies, so that the whole area becomes an explicit region in
    // the same coordinates as a stored clip. ExcludeClipRect needs this, since a hole can be cut
    // just from a known area.
    b.left -= dc.origin.x, b.right -= dc.origin.x, b.top -= dc.origin.y, b.bottom -= dc.origin.y;
    return RegionData::FromRect(b);
}

// Shared by IntersectClipRect and ExcludeClipRect. The rectangle is in logical coordinates, so the
// viewport is added before it meets the stored clip: with viewport (10,0), (0,0,5,5) becomes
// (10,0,15,5). An empty result is stored too and blocks all drawing until the clip is replaced or
// removed.
int ClipWithRect(HDC hdc, int left, int top, int right, int bottom, int mode) {
    Dc* dc = FindDc(hdc);
    if (!dc) return ERROR;
    RECT r = Normalised(left, top, right, bottom);
    r.left += dc->state.viewport.x, r.right += dc->state.viewport.x;
    r.top += dc->state.viewport.y, r.bottom += dc->state.viewport.y;
    dc->state.clip = RegionData::Combine(CurrentClip(*dc), RegionData::FromRect(r), mode);
    dc->ClipChanged();
    return dc->Clip().empty() ? NULLREGION : dc->Clip().size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}
}  // namespace

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ClipWithRect(hdc, left, top, right, bottom, RGN_AND);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom) {
    return ClipWithRect(hdc, left, top, right, bottom, RGN_DIFF);
}

int GetClipBox(HDC hdc, LPRECT box) {
    Dc* dc = FindDc(hdc);
    if (!dc || !box) return ERROR;
    const auto& clip = dc->Clip();
    RegionData d;
    d.rects = clip;
    RECT b = d.Box();
    const int dx = dc->origin.x + dc->state.viewport.x, dy = dc->origin.y + dc->state.viewport.y;
    // Clip rectangles are target positions; taking off origin and viewport gives the logical
    // coordinates callers draw with. An empty clip keeps the zero box instead of a shifted one.
    if (!clip.empty()) b.left -= dx, b.right -= dx, b.top -= dy, b.bottom -= dy;
    *box = b;
    return d.Complexity();
}

// ---- palettes ----------------------------------------------------------------

HPALETTE CreatePalette(const LOGPALETTE* lp) {
    // The upper limit of 256 is what an 8-bit pixel can index, and an empty palette would leave
    // nothing to match colours against.
    if (!lp || lp->palNumEntries == 0 || lp->palNumEntries > 256) return nullptr;
    auto p = std::make_unique<Palette>();
    for (WORD i = 0; i < lp->palNumEntries; ++i) {
        const PALETTEENTRY& e = lp->palPalEntry[i];
        p->entries.push_back(e);
        p->colours.push_back((uint32_t(e.peRed) << 16) | (uint32_t(e.peGreen) << 8) | e.peBlue);
    }
    return static_cast<HPALETTE>(AddObject(std::move(p)));
}

HPALETTE SelectPalette(HDC hdc, HPALETTE h, BOOL) {
    Dc* dc = FindDc(hdc);
    Palette* p = FindPalette(h);
    if (!dc || !p) return nullptr;
    Palette* old = dc->state.palette;
    // Retained before the old one is released, so choosing the current palette again does not drop
    // its count to zero. The returned handle may belong to a palette that Release has just freed.
    Retain(p);
    dc->state.palette = p;
    if (old) Release(old);
    return static_cast<HPALETTE>(static_cast<void*>(old));
}

UINT RealizePalette(HDC hdc) {
    Dc* dc = FindDc(hdc);
    if (!dc || !dc->state.palette) return GDI_ERROR;
    // Changes nothing: it reports the palette's size for indexed targets and 0 for the others.
    return dc->target.format.Indexed() ? UINT(dc->state.palette->entries.size()) : 0;
}

UINT GetPaletteEntries(HPALETTE h, UINT start, UINT count, LPPALETTEENTRY out) {
    Palette* p = FindPalette(h);
    if (!p) return 0;
    const UINT n = UINT(p->entries.size());
    if (!out) return n;
    if (start >= n) return 0;
    // start < n is settled above, so the unsigned subtraction cannot wrap. With 256 entries, start
    // 250 and count 20 yield 6.
    const UINT take = std::min(count, n - start);
    std::copy(p->entries.begin() + start, p->entries.begin() + start + take, out);
    return take;
}

UINT SetPaletteEntries(HPALETTE h, UINT start, UINT count, const PALETTEENTRY* in) {
    Palette* p = FindPalette(h);
    if (!p || !in) return 0;
    const UINT n = UINT(p->entries.size());
    if (start >= n) return 0;
    const UINT take = std::min(count, n - start);
    for (UINT i = 0; i < take; ++i) {
        p->entries[start + i] = in[i];
        // Matching reads colours while GetPaletteEntries reads entries, so both must change
        // together. Entries are overwritten in place and the palette keeps its length.
        p->colours[start + i] = (uint32_t(in[i].peRed) << 16) | (uint32_t(in[i].peGreen) << 8) | in[i].peBlue;
    }
    return take;
}

UINT GetNearestPaletteIndex(HPALETTE h, COLORREF colour) {
    Palette* p = FindPalette(h);
    if (!p || p->colours.empty()) return CLR_INVALID;
    // A target without pixels, set up to give ColourMap an 8-bit format and this palette, so the
    // search is the same one drawing uses.
    PixelTarget t;
    t.format.bitsPerPixel = 8;
    t.palette = p->colours.data();
    t.paletteSize = int(p->colours.size());
    ColourMap map(t);
    // The mask drops the top byte, which carries flags such as PALETTERGB's 0x02, and leaves the
    // plain colour to match.
    return map.ToRaw(colour & 0xFFFFFF);
}
