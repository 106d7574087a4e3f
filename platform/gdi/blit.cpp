// Blits: BitBlt, StretchBlt, PatBlt and StretchDIBits with every ternary
// raster operation, GDI's monochrome/colour conversions, nearest and
// HALFTONE (area-averaging) stretching, and GetPixel / SetPixel.
//
// Raster operations work on the destination's raw pixel bits, as GDI does:
// on an 8-bit target SRCAND ands palette indexes. Same-format SRCCOPY
// without stretching is a memmove per row.
#include <algorithm>
#include <cstring>

#include "platform/gdi/gdi_internal.h"
#include "platform/core/runtime.h"

namespace kl::gdi {
namespace {

bool UsesSource(DWORD rop) { return (((rop >> 2) ^ rop) & 0x00330000u) != 0; }
bool UsesPattern(DWORD rop) { return (((rop >> 4) ^ rop) & 0x000F0000u) != 0; }
bool UsesDest(DWORD rop) { return (((rop >> 1) ^ rop) & 0x00550000u) != 0; }

// The ternary operation `code` on pattern, source and destination bits:
// bit (P << 2 | S << 1 | D) of the code is the result for those inputs.
inline uint32_t Rop3(uint8_t code, uint32_t p, uint32_t s, uint32_t d) {
    switch (code) {
        case 0xCC: return s;
        case 0x88: return s & d;
        case 0xEE: return s | d;
        case 0x66: return s ^ d;
        case 0x44: return s & ~d;
        case 0x33: return ~s;
        case 0x11: return ~(s | d);
        case 0xC0: return p & s;
        case 0xBB: return ~s | d;
        case 0xF0: return p;
        case 0x5A: return p ^ d;
        case 0x55: return ~d;
        case 0x00: return 0;
        case 0xFF: return ~0u;
        case 0xAA: return d;
        default: break;
    }
    uint32_t r = 0;
    for (int k = 0; k < 8; ++k)
        if ((code >> k) & 1) r |= ((k & 4) ? p : ~p) & ((k & 2) ? s : ~s) & ((k & 1) ? d : ~d);
    return r;
}

RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}
bool Empty(const RECT& r) { return r.left >= r.right || r.top >= r.bottom; }

// An 8-bit source whose colours are the first entries of an 8-bit
// destination's palette copies its indexes unchanged, even where two
// entries share a colour (alpha masks whose index is the opacity rely on it).
bool PalettePrefix(const PixelTarget& s, const PixelTarget& d) {
    if (s.format.bitsPerPixel != 8 || d.format.bitsPerPixel != 8 || !s.palette || !d.palette) return false;
    if (s.paletteSize > d.paletteSize) return false;
    for (int i = 0; i < s.paletteSize; ++i)
        if ((s.palette[i] & 0xFFFFFF) != (d.palette[i] & 0xFFFFFF)) return false;
    return true;
}

bool MonoDdb(const Dc& dc) {
    return dc.target.format.bitsPerPixel == 1 && !(dc.state.bitmap && dc.state.bitmap->dib);
}

// Turns source raw pixels into destination raw pixels (or colours, for
// HALFTONE) following GDI's rules for monochrome on either side.
class SourceConverter {
public:
    SourceConverter(Dc& src, Dc& dst) : srcMap_(MapFor(src)), dstMap_(MapFor(dst)) {
        const PixelTarget &s = src.target, &d = dst.target;
        if (MonoDdb(src)) {
            // Monochrome bitmaps: 0 takes the text colour, 1 the background.
            colours_[0] = dst.state.textColour & 0xFFFFFF;
            colours_[1] = dst.state.bkColour & 0xFFFFFF;
            monoSource_ = true;
        }
        if (d.format.bitsPerPixel == 1 && s.format.bitsPerPixel != 1) {
            toMono_ = true;
            srcBkRaw_ = srcMap_.ToRaw(src.state.bkColour);
        } else if (monoSource_ && d.format.bitsPerPixel == 1) {
            identity_ = true;
        } else if (!monoSource_ && (SameFormat(s, d) || PalettePrefix(s, d))) {
            identity_ = true;
        } else if (s.format.bitsPerPixel <= 8) {
            lut_.resize(size_t(1) << s.format.bitsPerPixel);
            for (size_t i = 0; i < lut_.size(); ++i) lut_[i] = dstMap_.ToRaw(Colour(uint32_t(i)));
        }
    }
    bool Identity() const { return identity_; }
    uint32_t ToDest(uint32_t raw) {
        if (identity_) return raw;
        if (toMono_) return raw == srcBkRaw_ ? 1 : 0;
        if (!lut_.empty()) return lut_[raw & (lut_.size() - 1)];
        return dstMap_.ToRaw(srcMap_.ToColour(raw));
    }
    COLORREF Colour(uint32_t raw) const {
        if (monoSource_) return colours_[raw & 1];
        return srcMap_.ToColour(raw);
    }
    // 0x00RRGGBB of a source pixel.
    uint32_t Rgb(uint32_t raw) const {
        if (monoSource_) {
            const COLORREF c = colours_[raw & 1];
            return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
        }
        return srcMap_.ToRgb(raw);
    }
    ColourMap& DestMap() { return dstMap_; }

private:
    ColourMap srcMap_, dstMap_;
    bool identity_ = false, toMono_ = false, monoSource_ = false;
    uint32_t srcBkRaw_ = 0;
    COLORREF colours_[2] = {0, 0xFFFFFF};
    std::vector<uint32_t> lut_;
};

// Area weights of one axis: destination pixel i of m covers source pixels
// [i n / m, (i + 1) n / m); each tap's weight is its overlap measured in
// 1/m source pixels, so a pixel's weights add up to n.
struct Tap {
    int index;
    uint32_t weight;
};
struct AxisTaps {
    std::vector<size_t> first;  // taps of pixel i: [first[i], first[i + 1])
    std::vector<Tap> taps;
};
AxisTaps AreaTaps(int n, int m, bool flip) {
    AxisTaps a;
    a.first.reserve(size_t(m) + 1);
    for (int i = 0; i < m; ++i) {
        a.first.push_back(a.taps.size());
        const int u = flip ? m - 1 - i : i;
        const int64_t lo = int64_t(u) * n, hi = int64_t(u + 1) * n;
        for (int64_t j = lo / m; j * m < hi; ++j) {
            const int64_t w = std::min(hi, (j + 1) * m) - std::max(lo, j * m);
            if (w > 0) a.taps.push_back(Tap{int(j), uint32_t(w)});
        }
    }
    a.first.push_back(a.taps.size());
    return a;
}

struct BlitGeometry {
    RECT dest;        // target coordinates, normalised
    int srcX, srcY;   // source target coordinates of the source rectangle's corner
    int srcW, srcH;   // positive
    bool flipX, flipY;
    RECT srcLimit;    // where the source may be read
};

void PatternOnly(Dc& d, const RECT& dest, uint8_t code) {
    ColourMap map = MapFor(d);
    const uint32_t mask = RawMask(d.target.format);
    const uint32_t pat = d.state.brush ? map.ToRaw(d.state.brush->colour) : 0;
    const bool useDest = UsesDest(uint32_t(code) << 16);
    for (const RECT& c : d.Clip()) {
        const RECT r = Intersect(c, dest);
        if (Empty(r)) continue;
        for (int y = r.top; y < r.bottom; ++y) {
            if (!useDest) {
                FillSpan(d.target, y, r.left, r.right, Rop3(code, pat, 0, 0) & mask);
                continue;
            }
            for (int x = r.left; x < r.right; ++x)
                WriteRaw(d.target, x, y, Rop3(code, pat, 0, ReadRaw(d.target, x, y)) & mask);
        }
    }
}

// Reads columns [x0, x1) of source row y as 0x00RRGGBB.
void SourceRowRgb(const PixelTarget& st, const SourceConverter& conv, int y, int x0, int x1, uint32_t* out) {
    const uint8_t* row = Row(st, y);
    switch (st.format.bitsPerPixel) {
        case 8:
            for (int x = x0; x < x1; ++x) *out++ = conv.Rgb(row[x]);
            break;
        case 15:
        case 16:
            for (int x = x0; x < x1; ++x) {
                uint16_t v;
                std::memcpy(&v, row + 2 * x, 2);
                *out++ = conv.Rgb(v);
            }
            break;
        case 32:
            for (int x = x0; x < x1; ++x) {
                uint32_t v;
                std::memcpy(&v, row + 4 * x, 4);
                *out++ = conv.Rgb(v);
            }
            break;
        default:
            for (int x = x0; x < x1; ++x) *out++ = conv.Rgb(ReadRaw(st, x, y));
            break;
    }
}

void Halftone(Dc& d, const PixelTarget& st, SourceConverter& conv, const BlitGeometry& g, uint8_t code, uint32_t pat) {
    const int dw = g.dest.right - g.dest.left, dh = g.dest.bottom - g.dest.top;
    const AxisTaps xt = AreaTaps(g.srcW, dw, g.flipX);
    const AxisTaps yt = AreaTaps(g.srcH, dh, g.flipY);
    const uint64_t total = uint64_t(g.srcW) * uint64_t(g.srcH);
    // The rounded average sum / total, by a reciprocal with an exact fix-up
    // instead of a division per channel.
    const double inverse = 1.0 / double(total);
    auto divide = [total, inverse](uint64_t sum) {
        const uint64_t x = sum + total / 2;
        uint64_t q = uint64_t(double(x) * inverse);
        if (q * total > x)
            --q;
        else if ((q + 1) * total <= x)
            ++q;
        return uint32_t(std::min<uint64_t>(q, 255));
    };
    const uint32_t mask = RawMask(d.target.format);
    ColourMap& dmap = conv.DestMap();
    // Source pixels outside the readable area repeat its edge.
    const int limitX0 = g.srcLimit.left, limitX1 = g.srcLimit.right;
    const int limitY0 = g.srcLimit.top, limitY1 = g.srcLimit.bottom;

    for (const RECT& c : d.Clip()) {
        const RECT r = Intersect(c, g.dest);
        if (Empty(r)) continue;
        const int c0 = r.left - g.dest.left, c1 = r.right - g.dest.left;
        const size_t cols = size_t(c1 - c0);
        int jlo = g.srcW, jhi = -1;
        for (size_t t = xt.first[size_t(c0)]; t < xt.first[size_t(c1)]; ++t)
            jlo = std::min(jlo, xt.taps[t].index), jhi = std::max(jhi, xt.taps[t].index);
        if (jhi < jlo) continue;
        // The source row in RGB, with its edge repeated where it leaves the readable area.
        std::vector<uint32_t> srcRgb(size_t(jhi - jlo + 1));
        // Horizontally averaged rows (sums of weight srcW per channel), kept
        // by row number modulo 16: neighbouring destination rows share
        // rows, and the at most 8 consecutive rows of one destination row
        // never evict one another.
        struct CachedRow {
            int row = -1;
            std::vector<uint32_t> sums;
        };
        CachedRow cache[16];
        auto hrow = [&](int sy) -> const std::vector<uint32_t>& {
            CachedRow& cr = cache[sy % 16];
            if (cr.row == sy) return cr.sums;
            cr.row = sy;
            cr.sums.assign(cols * 3, 0);
            const int y = std::clamp(g.srcY + sy, limitY0, limitY1 - 1);
            const int x0 = g.srcX + jlo, x1 = g.srcX + jhi + 1;
            const int in0 = std::clamp(x0, limitX0, limitX1), in1 = std::clamp(x1, limitX0, limitX1);
            if (in0 < in1) SourceRowRgb(st, conv, y, in0, in1, srcRgb.data() + (in0 - x0));
            if (in0 >= in1) {
                const int edge = x0 < limitX0 ? limitX0 : limitX1 - 1;
                SourceRowRgb(st, conv, y, edge, edge + 1, srcRgb.data());
                std::fill(srcRgb.begin(), srcRgb.end(), srcRgb[0]);
            } else {
                std::fill(srcRgb.begin(), srcRgb.begin() + (in0 - x0), srcRgb[size_t(in0 - x0)]);
                std::fill(srcRgb.begin() + (in1 - x0), srcRgb.end(), srcRgb[size_t(in1 - x0 - 1)]);
            }
            uint32_t* out = cr.sums.data();
            for (int i = c0; i < c1; ++i, out += 3) {
                uint32_t rs = 0, gs = 0, bs = 0;
                for (size_t t = xt.first[size_t(i)]; t < xt.first[size_t(i) + 1]; ++t) {
                    const uint32_t rgb = srcRgb[size_t(xt.taps[t].index - jlo)];
                    const uint32_t w = xt.taps[t].weight;
                    rs += ((rgb >> 16) & 0xFF) * w;
                    gs += ((rgb >> 8) & 0xFF) * w;
                    bs += (rgb & 0xFF) * w;
                }
                out[0] = rs, out[1] = gs, out[2] = bs;
            }
            return cr.sums;
        };
        // Destination rows: each channel is the weighted sum of at most a
        // few horizontally averaged rows, divided by the whole area.
        const bool direct = code == 0xCC && (d.target.format.bitsPerPixel == 16 || d.target.format.bitsPerPixel == 15 ||
                                             d.target.format.bitsPerPixel == 32) &&
                            reinterpret_cast<uintptr_t>(d.target.bits) % 4 == 0 && d.target.pitch % 4 == 0;
        const std::vector<uint32_t>* rows[8];
        uint64_t weights[8];
        std::vector<uint64_t> acc;
        for (int y = r.top; y < r.bottom; ++y) {
            const size_t j = size_t(y - g.dest.top);
            const size_t t0 = yt.first[j], t1 = yt.first[j + 1];
            const size_t taps = t1 - t0;
            const bool few = taps <= 8;
            if (few) {
                for (size_t t = 0; t < taps; ++t) {
                    weights[t] = yt.taps[t0 + t].weight;
                    rows[t] = &hrow(yt.taps[t0 + t].index);
                }
                uint8_t* drow = Row(d.target, y);
                for (size_t i = 0; i < cols; ++i) {
                    uint64_t sr = 0, sg = 0, sb = 0;
                    for (size_t t = 0; t < taps; ++t) {
                        const uint32_t* v = rows[t]->data() + i * 3;
                        sr += v[0] * weights[t], sg += v[1] * weights[t], sb += v[2] * weights[t];
                    }
                    const uint32_t rgb = divide(sr) << 16 | divide(sg) << 8 | divide(sb);
                    const int x = r.left + int(i);
                    const uint32_t sv = dmap.FromRgb(rgb);
                    if (direct && d.target.format.bitsPerPixel == 32) {
                        reinterpret_cast<uint32_t*>(drow)[x] = sv & mask;
                    } else if (direct) {
                        reinterpret_cast<uint16_t*>(drow)[x] = uint16_t(sv & mask);
                    } else {
                        const uint32_t out = code == 0xCC ? sv : Rop3(code, pat, sv, ReadRaw(d.target, x, y));
                        WriteRaw(d.target, x, y, out & mask);
                    }
                }
                continue;
            }
            // Strong reductions: many source rows per destination row.
            acc.assign(cols * 3, 0);
            for (size_t t = t0; t < t1; ++t) {
                const auto& row = hrow(yt.taps[t].index);
                const uint64_t w = yt.taps[t].weight;
                for (size_t k = 0; k < cols * 3; ++k) acc[k] += uint64_t(row[k]) * w;
            }
            for (size_t i = 0; i < cols; ++i) {
                const uint32_t rgb = divide(acc[i * 3]) << 16 | divide(acc[i * 3 + 1]) << 8 | divide(acc[i * 3 + 2]);
                const int x = r.left + int(i);
                const uint32_t sv = dmap.FromRgb(rgb);
                const uint32_t out = code == 0xCC ? sv : Rop3(code, pat, sv, ReadRaw(d.target, x, y));
                WriteRaw(d.target, x, y, out & mask);
            }
        }
    }
}

BOOL Blit(HDC hdst, int x, int y, int w, int h, HDC hsrc, int sx, int sy, int sw, int sh, DWORD rop) {
    Dc* d = FindDc(hdst);
    if (!d) return FALSE;
    const uint8_t code = uint8_t((rop >> 16) & 0xFF);
    const bool needSrc = UsesSource(rop);
    Dc* s = needSrc ? FindDc(hsrc) : nullptr;
    if (needSrc && !s) return FALSE;
    if (w == 0 || h == 0) return TRUE;
    if (needSrc && (sw == 0 || sh == 0)) return TRUE;
    // Nothing real is this large; refusing keeps the sampling tables small.
    constexpr int kMaxExtent = 1 << 20;
    if (std::abs(int64_t(w)) > kMaxExtent || std::abs(int64_t(h)) > kMaxExtent ||
        std::abs(int64_t(sw)) > kMaxExtent || std::abs(int64_t(sh)) > kMaxExtent) {
        kl::SetError("StretchBlt: extent %dx%d from %dx%d is too large", w, h, sw, sh);
        return FALSE;
    }
    if (UsesPattern(rop) && d->state.brush && d->state.brush->style == BS_NULL) return TRUE;

    BlitGeometry g{};
    // A negative extent runs leftwards (upwards) from the pixel at x (y).
    const bool dFlipX = w < 0, dFlipY = h < 0;
    if (w < 0) x += w + 1, w = -w;
    if (h < 0) y += h + 1, h = -h;
    g.dest = RECT{d->TX(x), d->TY(y), d->TX(x) + w, d->TY(y) + h};
    if (!needSrc) {
        PatternOnly(*d, g.dest, code);
        return TRUE;
    }
    const bool sFlipX = sw < 0, sFlipY = sh < 0;
    if (sw < 0) sx += sw + 1, sw = -sw;
    if (sh < 0) sy += sh + 1, sh = -sh;
    g.flipX = dFlipX != sFlipX;
    g.flipY = dFlipY != sFlipY;
    g.srcX = s->TX(sx), g.srcY = s->TY(sy), g.srcW = sw, g.srcH = sh;
    g.srcLimit = Intersect(s->bounds, RECT{0, 0, s->target.width, s->target.height});
    if (Empty(g.srcLimit)) return TRUE;

    // A blit within one picture reads a copy, so overlapping moves work.
    PixelTarget st = s->target;
    std::vector<uint8_t> copy;
    const bool stretch = sw != w || sh != h || g.flipX || g.flipY;
    if (st.bits == d->target.bits && (stretch || st.pitch < 0)) {
        const size_t pitch = size_t(std::abs(st.pitch));
        copy.resize(pitch * size_t(st.height));
        for (int row = 0; row < st.height; ++row) std::memcpy(copy.data() + pitch * size_t(row), Row(st, row), pitch);
        st.bits = copy.data();
        st.pitch = int(pitch);
    }

    SourceConverter conv(*s, *d);
    const uint32_t mask = RawMask(d->target.format);
    const uint32_t pat = UsesPattern(rop) && d->state.brush ? conv.DestMap().ToRaw(d->state.brush->colour) : 0;

    if (stretch && d->state.stretchMode == HALFTONE) {
        Halftone(*d, st, conv, g, code, pat);
        return TRUE;
    }

    // Nearest source pixel of each destination column and row.
    std::vector<int> xmap(static_cast<size_t>(w)), ymap(static_cast<size_t>(h));
    for (int i = 0; i < w; ++i) {
        const int u = g.flipX ? w - 1 - i : i;
        xmap[size_t(i)] = g.srcX + int((int64_t(u) * 2 + 1) * sw / (int64_t(w) * 2));
    }
    for (int j = 0; j < h; ++j) {
        const int v = g.flipY ? h - 1 - j : j;
        ymap[size_t(j)] = g.srcY + int((int64_t(v) * 2 + 1) * sh / (int64_t(h) * 2));
    }

    const bool fastCopy = !stretch && code == 0xCC && conv.Identity() && d->target.format.bitsPerPixel >= 8;
    const int bpp = d->target.format.BytesPerPixel();
    for (const RECT& c : d->Clip()) {
        RECT r = Intersect(c, g.dest);
        if (Empty(r)) continue;
        if (!stretch) {
            // Only where the source exists.
            RECT srcInDest{g.srcLimit.left - g.srcX + g.dest.left, g.srcLimit.top - g.srcY + g.dest.top,
                           g.srcLimit.right - g.srcX + g.dest.left, g.srcLimit.bottom - g.srcY + g.dest.top};
            r = Intersect(r, srcInDest);
            if (Empty(r)) continue;
        }
        if (fastCopy) {
            // Moving down within one picture copies the lowest row first.
            const bool upward = st.bits == d->target.bits && g.dest.top > g.srcY;
            for (int k = 0; k < r.bottom - r.top; ++k) {
                const int yy = upward ? r.bottom - 1 - k : r.top + k;
                const int sxx = xmap[size_t(r.left - g.dest.left)];
                std::memmove(Row(d->target, yy) + size_t(r.left) * bpp,
                             Row(st, ymap[size_t(yy - g.dest.top)]) + size_t(sxx) * bpp, size_t(r.right - r.left) * bpp);
            }
            continue;
        }
        for (int yy = r.top; yy < r.bottom; ++yy) {
            const int srow = ymap[size_t(yy - g.dest.top)];
            if (srow < g.srcLimit.top || srow >= g.srcLimit.bottom) continue;
            for (int xx = r.left; xx < r.right; ++xx) {
                const int scol = xmap[size_t(xx - g.dest.left)];
                if (scol < g.srcLimit.left || scol >= g.srcLimit.right) continue;
                const uint32_t sv = conv.ToDest(ReadRaw(st, scol, srow));
                const uint32_t out = code == 0xCC ? sv : Rop3(code, pat, sv, ReadRaw(d->target, xx, yy));
                WriteRaw(d->target, xx, yy, out & mask);
            }
        }
    }
    return TRUE;
}

bool InClip(Dc& dc, int tx, int ty) {
    for (const RECT& c : dc.Clip())
        if (tx >= c.left && tx < c.right && ty >= c.top && ty < c.bottom) return true;
    return false;
}

}  // namespace
}  // namespace kl::gdi

using namespace kl::gdi;

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, DWORD rop) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, width, height, rop);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop) {
    return Blit(dest, x, y, width, height, src, xSrc, ySrc, wSrc, hSrc, rop);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    if (UsesSource(rop)) return FALSE;
    return Blit(dc, x, y, width, height, nullptr, 0, 0, 0, 0, rop);
}

int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (!FindDc(dc) || !bits || !info) return 0;
    void* dibBits = nullptr;
    HBITMAP bmp = CreateDIBSection(dc, info, usage, &dibBits, nullptr, 0);
    Bitmap* b = FindBitmap(bmp);
    if (!b) return 0;
    std::memcpy(dibBits, bits, b->storage.size());
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    // DIB source coordinates count rows from the bottom for bottom-up DIBs.
    const int height = b->target.height;
    const int ys = b->bottomUp ? height - ySrc - hSrc : ySrc;
    const BOOL ok = StretchBlt(dc, xDest, yDest, wDest, hDest, mem, xSrc, ys, wSrc, hSrc, rop);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return ok ? height : 0;
}

COLORREF GetPixel(HDC hdc, int x, int y) {
    Dc* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    const int tx = dc->TX(x), ty = dc->TY(y);
    if (!InClip(*dc, tx, ty)) return CLR_INVALID;
    return MapFor(*dc).ToColour(ReadRaw(dc->target, tx, ty));
}

COLORREF SetPixel(HDC hdc, int x, int y, COLORREF colour) {
    Dc* dc = FindDc(hdc);
    if (!dc) return CLR_INVALID;
    const int tx = dc->TX(x), ty = dc->TY(y);
    if (!InClip(*dc, tx, ty)) return CLR_INVALID;
    ColourMap map = MapFor(*dc);
    const uint32_t raw = map.ToRaw(colour);
    WriteRaw(dc->target, tx, ty, raw);
    return map.ToColour(raw);
}
