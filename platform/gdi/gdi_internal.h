// Inside GDI: the objects behind the handles, device contexts, pixel
// access and colour conversion shared by the blit, shape and text code.
// Only platform/gdi includes this header.
//
// Handles are the addresses of the objects; every use looks the address up
// in the table of live objects first, so a stale or foreign handle is
// refused instead of dereferenced.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/gdi/pixels_shared.h"

namespace kl::gdi {

struct FontFace;  // a loaded raster font size (font.cpp)

// Bitmaps larger than this are refused rather than allocated.
constexpr int kMaxBitmapSide = 16384;
constexpr size_t kMaxBitmapBytes = size_t(1) << 30;

enum class Kind { Bitmap, Brush, Pen, Font, Region, Palette };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    int selections = 0;          // DCs that hold it selected
    bool deletePending = false;  // DeleteObject while selected: freed at the last deselection
};

struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    PixelTarget target;               // points into storage
    std::vector<uint8_t> storage;
    std::vector<uint32_t> palette;    // indexed formats
    bool dib = false;                 // made by CreateDIBSection / LR_CREATEDIBSECTION
    int dibBits = 0;                  // the depth the DIB was asked for
    bool bottomUp = false;            // DIB rows as the caller sees them
    HDC selectedInto = nullptr;
};

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF colour = 0;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF colour = 0;
};

// A set of pixels as disjoint rectangles, in the coordinates it was made in.
struct RegionData {
    std::vector<RECT> rects;
    RECT Box() const;
    void Offset(int dx, int dy);
    int Complexity() const { return rects.empty() ? NULLREGION : rects.size() == 1 ? SIMPLEREGION : COMPLEXREGION; }
    static RegionData Combine(const RegionData& a, const RegionData& b, int mode);
    static RegionData FromRect(const RECT& r);
};

struct Region : Object {
    Region() : Object(Kind::Region) {}
    RegionData data;
};

struct Palette : Object {
    Palette() : Object(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
    std::vector<uint32_t> colours;  // the entries as 0x00RRGGBB, kept in step
};

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONT log{};
    std::shared_ptr<const FontFace> face;  // never null: falls back to the built-in font
    bool overstrike = false;               // synthetic bold
};

// Saved and restorable state of a DC.
struct DcState {
    COLORREF textColour = 0x000000;
    COLORREF bkColour = 0xFFFFFF;
    int bkMode = OPAQUE;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = TA_LEFT | TA_TOP;
    Brush* brush = nullptr;
    Pen* pen = nullptr;
    Font* font = nullptr;
    Palette* palette = nullptr;
    Bitmap* bitmap = nullptr;               // memory DCs
    std::optional<RegionData> clip;         // DC coordinates
    POINT position{0, 0};
    POINT viewport{0, 0};
};

enum class DcType { Memory, Target, Window };

struct Dc {
    DcType type = DcType::Memory;
    PixelTarget target;  // for memory DCs, the selected bitmap's
    // The part of the target this DC may touch (target coordinates) and the
    // target position of DC coordinate (0, 0), before the viewport origin.
    RECT bounds{0, 0, 0, 0};
    POINT origin{0, 0};
    HWND window = nullptr;
    bool showOnRelease = false;
    DcState state;
    std::vector<DcState> saved;

    // Target coordinates of DC point (x, y).
    // Saturated, so that far-off coordinates stay far off instead of wrapping.
    int TX(int x) const { return Saturate(int64_t(x) + origin.x + state.viewport.x); }
    int TY(int y) const { return Saturate(int64_t(y) + origin.y + state.viewport.y); }
    static int Saturate(int64_t v) { return int(std::clamp<int64_t>(v, -(int64_t(1) << 30), int64_t(1) << 30)); }
    // The rectangles drawing may touch, in target coordinates.
    const std::vector<RECT>& Clip();
    void ClipChanged() { clipValid = false; }

private:
    std::vector<RECT> clipRects;
    bool clipValid = false;
};

// ---- the object table ----------------------------------------------------

Object* FindObject(HGDIOBJ handle);
template <class T>
T* Find(HGDIOBJ handle, Kind kind) {
    Object* o = FindObject(handle);
    return o && o->kind == kind ? static_cast<T*>(o) : nullptr;
}
inline Bitmap* FindBitmap(HGDIOBJ h) { return Find<Bitmap>(h, Kind::Bitmap); }
inline Brush* FindBrush(HGDIOBJ h) { return Find<Brush>(h, Kind::Brush); }
inline Pen* FindPen(HGDIOBJ h) { return Find<Pen>(h, Kind::Pen); }
inline Font* FindFont(HGDIOBJ h) { return Find<Font>(h, Kind::Font); }
inline Region* FindRegion(HGDIOBJ h) { return Find<Region>(h, Kind::Region); }
inline Palette* FindPalette(HGDIOBJ h) { return Find<Palette>(h, Kind::Palette); }
// Takes ownership and returns the handle.
HGDIOBJ AddObject(std::unique_ptr<Object> object);
// Selection bookkeeping: Release frees an object whose deletion waited.
void Retain(Object* o);
void Release(Object* o);
Dc* FindDc(HDC dc);
HDC AddDc(std::unique_ptr<Dc> dc);

// A new bitmap of the given format with zeroed pixels; null when the size
// is not sensible.
std::unique_ptr<Bitmap> MakeBitmap(int width, int height, const PixelFormat& format, int pitchAlign = 4);
PixelFormat FormatForBits(int bits);  // 1, 8, 16 (5-6-5), 24, 32; 15 for 5-5-5

// ---- pixels and colours --------------------------------------------------

inline uint8_t* Row(const PixelTarget& t, int y) { return t.bits + static_cast<ptrdiff_t>(y) * t.pitch; }
uint32_t ReadRaw(const PixelTarget& t, int x, int y);
void WriteRaw(const PixelTarget& t, int x, int y, uint32_t raw);
// Fills [x0, x1) of row y with one raw value.
void FillSpan(const PixelTarget& t, int y, int x0, int x1, uint32_t raw);
uint32_t RawMask(const PixelFormat& f);

// Turns COLORREFs into raw pixels of one target and back. Indexed targets
// match the nearest palette entry (remembered per colour).
class ColourMap {
public:
    explicit ColourMap(const PixelTarget& t, const Palette* selected = nullptr);
    uint32_t ToRaw(COLORREF c) {
        if (indexed_) return Nearest(c);
        const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
        return ((((r << 24) >> ch_[0].drop) << ch_[0].shift) & format_.rMask) |
               ((((g << 24) >> ch_[1].drop) << ch_[1].shift) & format_.gMask) |
               ((((b << 24) >> ch_[2].drop) << ch_[2].shift) & format_.bMask) | format_.aMask;
    }
    // 0x00RRGGBB (not COLORREF order) of a raw pixel, for the blit loops.
    uint32_t ToRgb(uint32_t raw) const {
        if (indexed_) return raw < uint32_t(paletteSize_) ? palette_[raw] & 0xFFFFFF : 0;
        return (Channel(raw, 0) << 16) | (Channel(raw, 1) << 8) | Channel(raw, 2);
    }
    COLORREF ToColour(uint32_t raw) const {
        const uint32_t rgb = ToRgb(raw);
        return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
    }
    uint32_t FromRgb(uint32_t rgb) { return ToRaw(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF)); }

private:
    struct ChannelInfo {
        uint32_t mask = 0;
        int shift = 0, bits = 0;
        int drop = 31;               // ToRaw: (c8 << 24) >> drop keeps the top `bits` bits
        const uint8_t* widen = nullptr;  // bits <= 8: value -> 8 bits
    };
    uint32_t Channel(uint32_t raw, int i) const {
        const ChannelInfo& c = ch_[i];
        const uint32_t v = (raw & c.mask) >> c.shift;
        // Wider channels were shifted to their top eight bits.
        return c.widen ? c.widen[v] : v & 0xFF;
    }
    uint32_t Nearest(COLORREF c);

    PixelFormat format_;
    bool indexed_ = false;
    ChannelInfo ch_[3];
    const uint32_t* palette_ = nullptr;
    int paletteSize_ = 0;
    std::array<uint32_t, 256> cacheKey_;
    std::array<uint8_t, 256> cacheValue_;
};

// The palette a DC matches colours against on an indexed target.
ColourMap MapFor(Dc& dc);
bool SameFormat(const PixelTarget& a, const PixelTarget& b);

// ---- text (font.cpp / text.cpp) ------------------------------------------

// The font a DC draws with: its selected one or the built-in default.
struct TextFont {
    const FontFace* face;
    bool overstrike;
};
TextFont FontOf(Dc& dc);
std::shared_ptr<const FontFace> DefaultFace();
std::shared_ptr<const FontFace> MatchFont(const LOGFONT& log, bool& overstrike);
// "MS Shell Dlg" and its aliases at the size the LOGFONT asks for (system_font.cpp);
// null for other faces, or when the system's font file is missing.
std::shared_ptr<const FontFace> SystemDialogFace(const LOGFONT& log);

// ---- screen and windows (screen.cpp) -------------------------------------

// Fills a window DC's geometry; false when the window is not live.
bool WindowGeometry(HWND hwnd, RECT& screenRect, RECT& visible);

}  // namespace kl::gdi
