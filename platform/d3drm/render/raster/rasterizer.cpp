// The tiled software rasteriser (see rasterizer.h for the contract).
#include "platform/d3drm/render/raster/rasterizer.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3drm/render/raster/thread_pool.h"

namespace kl::d3drm {
namespace {

constexpr int kTile = 64;
constexpr int kSub = 16;  // sub-pixel steps per pixel
// Screen coordinates are kept within this many pixels of the origin before
// they are snapped, so that the fixed-point edge functions cannot overflow;
// the pipeline clips to the viewport long before that.
constexpr float kMaxCoord = 16384.0f;

// ---- pixel formats ---------------------------------------------------------

struct Channel {
    int shift = 0, bits = 8;
};

Channel FromMask(uint32_t mask) {
    Channel c;
    if (!mask) return c;
    c.shift = std::countr_zero(mask);
    c.bits = std::min(8, std::popcount(mask));
    return c;
}

struct Format {
    int bytes = 4;
    bool indexed = false;
    Channel r, g, b;
    const uint32_t* palette = nullptr;
    int paletteSize = 0;
    const uint8_t* inverse = nullptr;  // 15-bit colour -> palette index
};

Format Describe(const kl::gdi::PixelFormat& f, const uint32_t* palette, int paletteSize) {
    Format out;
    out.bytes = f.BytesPerPixel();
    if (f.Indexed()) {
        out.indexed = true;
        out.palette = palette;
        out.paletteSize = palette ? std::clamp(paletteSize, 0, 256) : 0;
        return out;
    }
    uint32_t rm = f.rMask, gm = f.gMask, bm = f.bMask;
    uint32_t limit = f.bitsPerPixel >= 32 ? 0xFFFFFFFFu : ((1u << f.bitsPerPixel) - 1);
    if (f.bitsPerPixel <= 16 && ((rm | gm | bm) & ~limit || !(rm && gm && bm))) {
        if (f.bitsPerPixel == 15) rm = 0x7C00, gm = 0x03E0, bm = 0x001F;
        else rm = 0xF800, gm = 0x07E0, bm = 0x001F;
    }
    if (!(rm && gm && bm)) rm = 0xFF0000, gm = 0xFF00, bm = 0xFF;
    out.r = FromMask(rm);
    out.g = FromMask(gm);
    out.b = FromMask(bm);
    return out;
}

int NearestIndex(const uint32_t* palette, int size, int r, int g, int b) {
    int best = 0, bestDist = 1 << 30;
    for (int i = 0; i < size; ++i) {
        int dr = int((palette[i] >> 16) & 0xFF) - r, dg = int((palette[i] >> 8) & 0xFF) - g,
            db = int(palette[i] & 0xFF) - b;
        int d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
        if (d < bestDist) bestDist = d, best = i;
    }
    return best;
}

// The inverse table of the palette last drawn into, rebuilt when it changes.
const uint8_t* InverseTable(const uint32_t* palette, int size) {
    static std::mutex mutex;
    static std::vector<uint32_t> key;
    static std::vector<uint8_t> table;
    std::lock_guard lock(mutex);
    if (table.empty() || key.size() != size_t(size) || !std::equal(key.begin(), key.end(), palette)) {
        key.assign(palette, palette + size);
        table.resize(32768);
        for (int c = 0; c < 32768; ++c) {
            int r = (c >> 10) << 3, g = ((c >> 5) & 31) << 3, b = (c & 31) << 3;
            table[c] = static_cast<uint8_t>(NearestIndex(palette, size, r | 4, g | 4, b | 4));
        }
    }
    return table.data();
}

inline uint32_t Pack(const Format& f, uint32_t r, uint32_t g, uint32_t b) {
    if (f.indexed) {
        if (!f.inverse) return 0;
        return f.inverse[((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)];
    }
    return ((r >> (8 - f.r.bits)) << f.r.shift) | ((g >> (8 - f.g.bits)) << f.g.shift) |
           ((b >> (8 - f.b.bits)) << f.b.shift);
}

// Channels come back with their low bits zero, so that packing an unpacked
// value, even with dither added, gives the same value again.
inline uint32_t Unpack(const Format& f, uint32_t v) {
    if (f.indexed) return v < uint32_t(f.paletteSize) ? (f.palette[v] & 0xFFFFFF) : 0;
    uint32_t r = ((v >> f.r.shift) & ((1u << f.r.bits) - 1)) << (8 - f.r.bits);
    uint32_t g = ((v >> f.g.shift) & ((1u << f.g.bits) - 1)) << (8 - f.g.bits);
    uint32_t b = ((v >> f.b.shift) & ((1u << f.b.bits) - 1)) << (8 - f.b.bits);
    return (r << 16) | (g << 8) | b;
}

inline uint32_t ReadPixel(const uint8_t* p, int bytes) {
    switch (bytes) {
        case 1: return p[0];
        case 2: { uint16_t v; std::memcpy(&v, p, 2); return v; }
        case 3: return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
        default: { uint32_t v; std::memcpy(&v, p, 4); return v; }
    }
}

inline void WritePixel(uint8_t* p, int bytes, uint32_t v) {
    switch (bytes) {
        case 1: p[0] = uint8_t(v); break;
        case 2: { uint16_t s = uint16_t(v); std::memcpy(p, &s, 2); break; }
        case 3: p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16); break;
        default: std::memcpy(p, &v, 4); break;
    }
}

// 4 x 4 ordered dither thresholds, 0..15.
constexpr uint8_t kBayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

inline uint32_t DitherChannel(uint32_t c, int bits, int threshold) {
    if (bits >= 8) return c;
    // Adds less than one output step, so a value moves up by at most one step.
    uint32_t step = 1u << (8 - bits);
    uint32_t add = (uint32_t(threshold) * step) >> 4;
    uint32_t v = c + add;
    return v > 255 ? 255 : v;
}

// ---- triangle set-up ---------------------------------------------------------

enum Plane { kInvW, kU, kV, kR, kG, kB, kA, kFog, kPlanes };

// Four lanes at a time: GCC/Clang vector extensions, which become SSE2 on
// x86-64 and NEON on ARM. Lane-wise they do exactly the scalar operations.
typedef float vf __attribute__((vector_size(16)));
typedef int32_t vi __attribute__((vector_size(16)));
typedef uint32_t vu __attribute__((vector_size(16)));
constexpr int kLanes = 4;

inline vf Splat(float f) { return vf{f, f, f, f}; }

struct Setup {
    int64_t c[3];      // edge functions at sub-pixel (0, 0)
    int32_t a[3], b[3];  // their steps per sub-pixel in x and y
    // Per plane: value at pixel-centre (0,0), d/dx, d/dy.
    alignas(16) float p0[kPlanes], dx[kPlanes], dy[kPlanes];
    int minX, minY, maxX, maxY;  // pixel bounds, max exclusive
    uint32_t state;
    Setup() {}  // left unset: a bin's new record is written in place
};

// A NaN or infinity anywhere makes the sum non-finite: one test for all.
bool Finite(const RasterVertex& v) {
    float sum = v.x + v.y + v.invW + v.u + v.v + v.r + v.g + v.b + v.a + v.fog;
    return std::isfinite(sum) && v.invW > 0 && std::fabs(v.x) < kMaxCoord && std::fabs(v.y) < kMaxCoord &&
           std::fabs(v.u) < 1e30f && std::fabs(v.v) < 1e30f;
}

// The vertex from invW on as two groups of four: {invW, u, v, r}, {g, b, a, fog}.
static_assert(sizeof(RasterVertex) == 10 * sizeof(float) && offsetof(RasterVertex, invW) == 8 &&
              offsetof(RasterVertex, g) == 24);
inline void Attributes(const RasterVertex& v, vf& first, vf& second) {
    std::memcpy(&first, &v.invW, sizeof first);
    std::memcpy(&second, &v.g, sizeof second);
}

// Finite for three vertices whose x and y are known to be in range, at a
// fraction of its cost when no value is near the float limits: then the
// sum cannot overflow, and only the bounds remain to be checked.
bool AllFinite(const RasterVertex* const* v) {
    // {invW, u, v, r} and {g, b, a, fog} strictly inside these (NaN is not).
    const vf aLow = {0.0f, -1e30f, -1e30f, -1e37f}, aHigh = {1e37f, 1e30f, 1e30f, 1e37f};
    const vf bLow = Splat(-1e37f), bHigh = Splat(1e37f);
    vi ok = {-1, -1, -1, -1};
    for (int i = 0; i < 3; ++i) {
        vf a, b;
        Attributes(*v[i], a, b);
        ok &= (a > aLow) & (a < aHigh) & (b > bLow) & (b < bHigh);
    }
    if ((ok[0] & ok[1] & ok[2] & ok[3]) != 0) return true;
    return Finite(*v[0]) && Finite(*v[1]) && Finite(*v[2]);
}

inline vf Clamp01(vf v) {
    v = v < 0.0f ? Splat(0.0f) : v;
    return 1.0f < v ? Splat(1.0f) : v;
}

// Most triangles of a dense scene cover no pixel centre or only a few: the
// position alone decides the first, so the rest of the vertex is looked at
// only for triangles that survive.
// What set-up reads of the list, in locals of the binning loop (which the
// stores of set-up records cannot be taken to change).
struct SetupInput {
    const RasterVertex* vertices;
    size_t vertexCount, stateCount;
    int clipL, clipT, clipR, clipB;
};

// A triangle's snapped corners (counter-clockwise) and pixel bounds: all
// that binning needs, and all that most rejected triangles cost.
struct Placed {
    const RasterVertex* v[3];
    int32_t X[3], Y[3];
    int minX, minY, maxX, maxY;
};

bool Place(const SetupInput& in, const RasterTriangle& t, Placed& s) {
    const size_t n = in.vertexCount;
    const int clipL = in.clipL, clipT = in.clipT, clipR = in.clipR, clipB = in.clipB;
    if (t.v[0] >= n || t.v[1] >= n || t.v[2] >= n || t.state >= in.stateCount) return false;
    const RasterVertex** v = s.v;
    v[0] = in.vertices + t.v[0], v[1] = in.vertices + t.v[1], v[2] = in.vertices + t.v[2];
    // Also false for NaN; AllFinite below checks the rest of the vertex.
    int inRange = 1;  // one branch for all six
    for (int i = 0; i < 3; ++i) inRange &= int(std::fabs(v[i]->x) < kMaxCoord) & int(std::fabs(v[i]->y) < kMaxCoord);
    if (!inRange) return false;
    // Sub-pixel positions: within 2^18 of the origin, so differences fit 32 bits.
    int32_t* X = s.X;
    int32_t* Y = s.Y;
    for (int i = 0; i < 3; ++i) {
        float fx = v[i]->x * kSub, fy = v[i]->y * kSub;
        X[i] = int32_t(fx + (fx >= 0 ? 0.5f : -0.5f));
        Y[i] = int32_t(fy + (fy >= 0 ? 0.5f : -0.5f));
    }
    int64_t area = int64_t(X[1] - X[0]) * (Y[2] - Y[0]) - int64_t(X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0) return false;
    {  // either winding draws (the pipeline culls back faces): make it counter-clockwise
        const bool flip = area < 0;
        int32_t x1 = X[1], y1 = Y[1];
        const RasterVertex* v1 = v[1];
        X[1] = flip ? X[2] : X[1], Y[1] = flip ? Y[2] : Y[1], v[1] = flip ? v[2] : v[1];
        X[2] = flip ? x1 : X[2], Y[2] = flip ? y1 : Y[2], v[2] = flip ? v1 : v[2];
    }
    int32_t minX = std::min({X[0], X[1], X[2]}), maxX = std::max({X[0], X[1], X[2]});
    int32_t minY = std::min({Y[0], Y[1], Y[2]}), maxY = std::max({Y[0], Y[1], Y[2]});
    // Pixel p is sampled at p * 16 + 8.
    s.minX = std::max(clipL, (minX - 8 + kSub - 1) >> 4);
    s.maxX = std::min(clipR, ((maxX - 8) >> 4) + 1);
    s.minY = std::max(clipT, (minY - 8 + kSub - 1) >> 4);
    s.maxY = std::min(clipB, ((maxY - 8) >> 4) + 1);
    return s.minX < s.maxX && s.minY < s.maxY;
}

// The rest of the set-up of a placed triangle; false if some value is not finite.
bool Finish(const Placed& p, uint32_t state, Setup& s) {
    const RasterVertex* const* v = p.v;
    const int32_t* X = p.X;
    const int32_t* Y = p.Y;
    if (!AllFinite(v)) return false;
    s.minX = p.minX, s.maxX = p.maxX, s.minY = p.minY, s.maxY = p.maxY;

    for (int e = 0; e < 3; ++e) {
        int i = e, j = (e + 1) % 3;
        // E(p) = (Xj - Xi) * (py - Yi) - (Yj - Yi) * (px - Xi): >= 0 inside.
        int32_t A = -(Y[j] - Y[i]), B = X[j] - X[i];
        int64_t C = -int64_t(A) * X[i] - int64_t(B) * Y[i];
        // Fill rule: a sample exactly on an edge belongs to one side only.
        bool owns = A > 0 || (A == 0 && B > 0);
        C -= !owns;
        s.a[e] = A;
        s.b[e] = B;
        s.c[e] = C;
    }

    // Every plane, four at a time; DrawTriangle reads only those its state uses.
    float x0 = v[0]->x, y0 = v[0]->y;
    float dx1 = float(X[1] - X[0]) / kSub, dy1 = float(Y[1] - Y[0]) / kSub;
    float dx2 = float(X[2] - X[0]) / kSub, dy2 = float(Y[2] - Y[0]) / kSub;
    float inv = 1.0f / (dx1 * dy2 - dx2 * dy1);
    vf lo[3], hi[3];  // planes kInvW..kR, kG..kFog
    for (int i = 0; i < 3; ++i) {
        float w = v[i]->invW;
        lo[i] = vf{1.0f, v[i]->u, v[i]->v, std::clamp(v[i]->r, 0.0f, 1.0f)} * w;
        hi[i] = Clamp01(vf{v[i]->g, v[i]->b, v[i]->a, v[i]->fog}) * w;
    }
    auto planes = [&](const vf a[3], int at) {
        vf d1 = a[1] - a[0], d2 = a[2] - a[0];
        vf ddx = (d1 * dy2 - d2 * dy1) * inv;
        vf ddy = (d2 * dx1 - d1 * dx2) * inv;
        vf c = a[0] - ddx * (x0 - 0.5f) - ddy * (y0 - 0.5f);
        std::memcpy(s.dx + at, &ddx, sizeof ddx);
        std::memcpy(s.dy + at, &ddy, sizeof ddy);
        std::memcpy(s.p0 + at, &c, sizeof c);
    };
    planes(lo, 0);
    planes(hi, 4);
    s.state = state;
    return true;
}

// ---- drawing a tile ---------------------------------------------------------

struct TileBuffer {
    uint32_t color[kTile * kTile + 8];  // a group of lanes may run past a row's end
    uint64_t touched[kTile];
};

struct TileContext {
    TileBuffer* buf;
    int tx, ty;          // tile origin in pixels
    int x0, y0, x1, y1;  // drawable part of the tile, in pixels
    uint16_t* zbits;     // z-buffer origin, null if none
    int zpitch;          // in uint16
};

// The pixel loops run on N lanes: N = 4 everywhere (SSE2 on x86-64, NEON
// on ARM) and N = 8 on x86-64 machines with AVX2 (chosen at run time, see
// DrawTriangleAvx2). Every lane does the same float operations in the same
// order whatever N is, so both give the same bytes.
//
// The lane helpers are always inlined: an eight-lane vector must never be
// passed to a function compiled without AVX (the two disagree on how).
#define KL_LANES inline __attribute__((always_inline))
template <int N>
struct Lanes;
template <>
struct Lanes<4> {
    typedef float F __attribute__((vector_size(16)));
    typedef int32_t I __attribute__((vector_size(16)));
    typedef uint32_t U __attribute__((vector_size(16)));
    typedef uint16_t Z __attribute__((vector_size(8)));
};
template <>
struct Lanes<8> {
    typedef float F __attribute__((vector_size(32)));
    typedef int32_t I __attribute__((vector_size(32)));
    typedef uint32_t U __attribute__((vector_size(32)));
    typedef uint16_t Z __attribute__((vector_size(16)));
};

template <class V, class S>
KL_LANES V Fill(S s) {
    V v;
    for (int k = 0; k < int(sizeof(V) / sizeof(S)); ++k) v[k] = s;
    return v;
}

template <class V>
constexpr int Width() {
    return int(sizeof(V) / 4);
}

template <class F>
KL_LANES F Clamp255(F v) {
    v = v < 0.0f ? Fill<F>(0.0f) : v;
    return v > 255.0f ? Fill<F>(255.0f) : v;
}

// The same function of the depth as DepthCode, on every lane.
template <class F, class I>
KL_LANES I DepthCodes(F invW) {
    constexpr int32_t kBase = int32_t(127 - 24) << 23;
    I bits;
    std::memcpy(&bits, &invW, sizeof bits);
    I code = (bits - kBase) >> 12;
    code = code < 0 ? Fill<I>(0) : code;
    code = code > 0xFFFF ? Fill<I>(0xFFFF) : code;
    return 0xFFFF - code;
}

template <class F, class U>
KL_LANES F Channel(U texels, int shift) {
    return __builtin_convertvector((texels >> shift) & 0xFF, F);
}

// Texel indices for every lane: floor, then wrap (a mask for power-of-two
// sizes, a remainder otherwise). Coordinates too large to matter wrap to 0.
template <class F, class I>
KL_LANES I WrapLanes(F f, int size) {
    f = (f > -1e9f && f < 1e9f) ? f : Fill<F>(0.0f);
    I i = __builtin_convertvector(f, I);
    i -= (__builtin_convertvector(i, F) > f) ? Fill<I>(1) : Fill<I>(0);
    if ((size & (size - 1)) == 0) return i & (size - 1);
    for (int k = 0; k < Width<I>(); ++k) {
        int v = i[k] % size;
        i[k] = v < 0 ? v + size : v;
    }
    return i;
}

// The texels a lane samples: one (nearest) or the four around it
// (bilinear, with the weights of the right and lower ones).
template <bool Bilinear, class F, class I, class U>
KL_LANES void Fetch(const RasterTexture& tex, F u, F v, I live, U texel[4], F& wx, F& wy) {
    constexpr int N = Width<F>();
    const int W = tex.width, H = tex.height;
    const uint32_t* t = tex.texels.data();
    if constexpr (!Bilinear) {
        I x = WrapLanes<F, I>(u * float(W), W), y = WrapLanes<F, I>(v * float(H), H);
        I idx = y * W + x;
        for (int k = 0; k < N; ++k) texel[0][k] = live[k] ? t[idx[k]] : 0xFF000000u;
        wx = wy = Fill<F>(0.0f);
    } else {
        F fu = u * float(W) - 0.5f, fv = v * float(H) - 0.5f;
        fu = (fu > -1e9f && fu < 1e9f) ? fu : Fill<F>(0.0f);
        fv = (fv > -1e9f && fv < 1e9f) ? fv : Fill<F>(0.0f);
        I iu = __builtin_convertvector(fu, I), iv = __builtin_convertvector(fv, I);
        iu -= (__builtin_convertvector(iu, F) > fu) ? Fill<I>(1) : Fill<I>(0);
        iv -= (__builtin_convertvector(iv, F) > fv) ? Fill<I>(1) : Fill<I>(0);
        wx = fu - __builtin_convertvector(iu, F);
        wy = fv - __builtin_convertvector(iv, F);
        I x0 = WrapLanes<F, I>(__builtin_convertvector(iu, F), W), y0 = WrapLanes<F, I>(__builtin_convertvector(iv, F), H);
        I x1 = x0 + 1, y1 = y0 + 1;
        x1 = x1 == W ? Fill<I>(0) : x1;
        y1 = y1 == H ? Fill<I>(0) : y1;
        I r0 = y0 * W, r1 = y1 * W;
        for (int k = 0; k < N; ++k) {
            if (!live[k]) {
                texel[0][k] = texel[1][k] = texel[2][k] = texel[3][k] = 0xFF000000u;
                continue;
            }
            texel[0][k] = t[r0[k] + x0[k]];
            texel[1][k] = t[r0[k] + x1[k]];
            texel[2][k] = t[r1[k] + x0[k]];
            texel[3][k] = t[r1[k] + x1[k]];
        }
    }
}

// One channel of four texels, weighted.
template <class F, class U>
KL_LANES F Bilerp(const U texel[4], int shift, F w00, F w10, F w01, F w11) {
    return Channel<F>(texel[0], shift) * w00 + Channel<F>(texel[1], shift) * w10 + Channel<F>(texel[2], shift) * w01 +
           Channel<F>(texel[3], shift) * w11;
}

// One bit per live lane.
template <class I>
KL_LANES uint32_t LiveBits(I live) {
    uint32_t bits = 0;
    for (int k = 0; k < Width<I>(); ++k) bits |= uint32_t(live[k] & 1) << k;
    return bits;
}

// The first and one-past-last pixel of row y (at sub-pixel sy) inside all
// three edges, exactly, from the edge functions at x = xs. The crossing is
// estimated in double, with `inverse` holding 1 / |a * 16| per edge (set once
// per triangle: division is slow), and then corrected in integers, so the
// fill rule holds to the last sub-pixel.
inline bool RowSpan(const Setup& s, const double inverse[3], int xs, int xe, int64_t sy, int& left, int& right) {
    int64_t sx = int64_t(xs) * kSub + 8;
    int64_t lo = xs, hi = xe;
    for (int e = 0; e < 3; ++e) {
        int64_t E = s.c[e] + s.a[e] * sx + s.b[e] * sy;
        int64_t step = int64_t(s.a[e]) * kSub;
        if (step > 0) {
            if (E < 0) {
                // Smallest k with E + k * step >= 0.
                int64_t k = int64_t(double(-E) * inverse[e]);
                while (E + k * step < 0) ++k;
                while (k > 0 && E + (k - 1) * step >= 0) --k;
                lo = std::max(lo, xs + k);
            }
        } else if (step < 0) {
            if (E < 0) return false;
            // Largest k with E + k * step >= 0.
            int64_t k = int64_t(double(E) * inverse[e]);
            while (E + k * step < 0) --k;
            while (E + (k + 1) * step >= 0) ++k;
            hi = std::min(hi, xs + k + 1);
        } else if (E < 0) {
            return false;
        }
        if (lo >= hi) return false;
    }
    left = int(lo), right = int(hi);
    return true;
}

// Planes a variant does not read stay zero: no garbage (or denormals) in the loop.
template <bool Textured, bool Fog, bool Blend>
constexpr bool PlaneUsed(int p) {
    return !((!Textured && (p == kU || p == kV)) || (!Fog && p == kFog) || (!Blend && p == kA));
}

// The pixels [left, right) of row y on N lanes. `cover` masks the first
// four lanes (the narrow path's coverage), `D` is every plane's step over
// four pixels.
template <int N, bool Textured, bool Bilinear, bool Fog, bool Blend>
KL_LANES void DrawSpan(const Setup& s, const RasterState& st, const TileContext& t, const vf D[kPlanes], int y,
                       int left, int right, vi cover4) {
    using F = typename Lanes<N>::F;
    using I = typename Lanes<N>::I;
    using U = typename Lanes<N>::U;
    using Z = typename Lanes<N>::Z;
    const RasterTexture* tex = st.texture;
    const F fogR = Fill<F>(float((st.fogColor >> 16) & 0xFF)), fogG = Fill<F>(float((st.fogColor >> 8) & 0xFF)),
            fogB = Fill<F>(float(st.fogColor & 0xFF));
    const bool zTest = st.zTest && t.zbits, zWrite = st.zWrite && t.zbits;
    const vf lane = {0, 1, 2, 3};
    I index;
    for (int k = 0; k < N; ++k) index[k] = k;
    I cover = Fill<I>(-1);
    if constexpr (N == kLanes) cover = cover4;
    auto Used = [](int p) { return PlaneUsed<Textured, Fog, Blend>(p); };
    float px = float(left), py = float(y);
    F P[kPlanes];
    for (int p = 0; p < kPlanes; ++p) {
        if (!Used(p)) {
            P[p] = Fill<F>(0.0f);
            continue;
        }
        vf first = Splat(s.p0[p] + s.dx[p] * px + s.dy[p] * py) + lane * s.dx[p];
        if constexpr (N == kLanes) {
            P[p] = first;
        } else {
            vf second = first + D[p];
            std::memcpy(&P[p], &first, sizeof first);
            std::memcpy(reinterpret_cast<char*>(&P[p]) + sizeof first, &second, sizeof second);
        }
    }
    uint32_t* crow = t.buf->color + (y - t.ty) * kTile - t.tx;
    uint16_t* zrow = t.zbits ? t.zbits + ptrdiff_t(y) * t.zpitch : nullptr;
    uint64_t touched = 0;
    for (int x = left; x < right; x += N) {
        const int n = std::min(N, right - x);
        // All N depths at once while they lie in this tile (no other
        // worker reads or writes there); lane by lane at its right edge.
        const bool wholeZ = x + N <= t.x1;
        F iw = P[kInvW];
        I z = DepthCodes<F, I>(iw);
        I live = (index < n) & cover;
        I old = {};
        if (zTest || (zWrite && wholeZ)) {
            if (wholeZ) {
                Z raw;
                std::memcpy(&raw, zrow + x, sizeof raw);
                old = __builtin_convertvector(raw, I);
            } else {
                for (int i = 0; i < n; ++i) old[i] = zrow[x + i];
            }
            if (zTest) live &= z <= old;
        }
        if (LiveBits(live)) {
            F w = 1.0f / iw;
            F k = w * 255.0f;
            F r = P[kR] * k, g = P[kG] * k, b = P[kB] * k;
            F alpha;
            if constexpr (Blend) alpha = P[kA] * w;
            if constexpr (Textured) {
                U texel[4] = {};
                F wx, wy;
                Fetch<Bilinear>(*tex, P[kU] * w, P[kV] * w, live, texel, wx, wy);
                F tr, tg, tb, ta;
                if constexpr (Bilinear) {
                    F w00 = (1.0f - wx) * (1.0f - wy), w10 = wx * (1.0f - wy), w01 = (1.0f - wx) * wy,
                      w11 = wx * wy;
                    tr = Bilerp(texel, 16, w00, w10, w01, w11), tg = Bilerp(texel, 8, w00, w10, w01, w11),
                    tb = Bilerp(texel, 0, w00, w10, w01, w11);
                    ta = Bilerp(texel, 24, w00, w10, w01, w11) * (1.0f / 255.0f);
                } else {
                    tr = Channel<F>(texel[0], 16), tg = Channel<F>(texel[0], 8), tb = Channel<F>(texel[0], 0);
                    ta = Channel<F>(texel[0], 24) * (1.0f / 255.0f);
                }
                live &= ta >= 0.5f;
                F inv = (1.0f / 255.0f) / ta;  // texels are premultiplied
                r *= tr * inv, g *= tg * inv, b *= tb * inv;
                if constexpr (Blend) alpha *= ta;
            }
            if constexpr (Fog) {
                F f = P[kFog] * w;
                r = fogR + (r - fogR) * f, g = fogG + (g - fogG) * f, b = fogB + (b - fogB) * f;
            }
            // The tile buffer has room past every row's end, so a whole
            // group is read and written back; dead lanes keep their pixel.
            U dst;
            std::memcpy(&dst, crow + x, sizeof dst);
            if constexpr (Blend) {
                F R = __builtin_convertvector((dst >> 16) & 0xFF, F), G = __builtin_convertvector((dst >> 8) & 0xFF, F),
                  B = __builtin_convertvector(dst & 0xFF, F);
                r = R + (r - R) * alpha, g = G + (g - G) * alpha, b = B + (b - B) * alpha;
            }
            I R = __builtin_convertvector(Clamp255(r) + 0.5f, I), G = __builtin_convertvector(Clamp255(g) + 0.5f, I),
              B = __builtin_convertvector(Clamp255(b) + 0.5f, I);
            U rgb = U((R << 16) | (G << 8) | B);
            dst = live ? rgb : dst;
            std::memcpy(crow + x, &dst, sizeof dst);
            if (zWrite) {
                if (wholeZ) {
                    Z raw = __builtin_convertvector(live ? z : old, Z);
                    std::memcpy(zrow + x, &raw, sizeof raw);
                } else {
                    for (int i = 0; i < n; ++i)
                        if (live[i]) zrow[x + i] = uint16_t(z[i]);
                }
            }
            touched |= uint64_t(LiveBits(live)) << (x - t.tx);
        }
        for (int p = 0; p < kPlanes; ++p) {
            if (!Used(p)) continue;
            if constexpr (N == kLanes) {
                P[p] += D[p];
            } else {
                vf upper;
                std::memcpy(&upper, reinterpret_cast<const char*>(&P[p]) + sizeof upper, sizeof upper);
                vf first = upper + D[p], second = first + D[p];
                std::memcpy(&P[p], &first, sizeof first);
                std::memcpy(reinterpret_cast<char*>(&P[p]) + sizeof first, &second, sizeof second);
            }
        }
    }
    t.buf->touched[y - t.ty] |= touched;
}

template <int N, bool Textured, bool Bilinear, bool Fog, bool Blend>
KL_LANES void DrawBody(const Setup& s, const RasterState& st, const TileContext& t) {
    int xs = std::max(s.minX, t.x0), xe = std::min(s.maxX, t.x1);
    int ys = std::max(s.minY, t.y0), ye = std::min(s.maxY, t.y1);
    if (xs >= xe || ys >= ye) return;
    if constexpr (N != kLanes) {
        // A span of at most four pixels is one group of four lanes.
        if (xe - xs <= kLanes) return DrawBody<kLanes, Textured, Bilinear, Fog, Blend>(s, st, t);
    }
    auto Used = [](int p) { return PlaneUsed<Textured, Fog, Blend>(p); };
    // Lanes advance four at a time, each group of four from the one before
    // it, so that N = 8 computes the very values of N = 4.
    vf D[kPlanes];
    for (int p = 0; p < kPlanes; ++p) D[p] = Used(p) ? Splat(s.dx[p] * kLanes) : Splat(0);
    // A triangle at most four pixels wide here is one group of lanes per
    // row: its coverage comes straight from the edge functions, with no span
    // search (most triangles of a dense scene are that small).
    const bool narrow = N == kLanes && xe - xs <= kLanes;
    int64_t e0[3] = {}, estep[3] = {};
    double inverse[3] = {};
    if (!narrow) {
        for (int e = 0; e < 3; ++e)
            if (s.a[e]) inverse[e] = 1.0 / double(std::abs(int64_t(s.a[e]) * kSub));
    } else {
        int64_t sx = int64_t(xs) * kSub + 8, sy = int64_t(ys) * kSub + 8;
        for (int e = 0; e < 3; ++e) {
            e0[e] = s.c[e] + s.a[e] * sx + s.b[e] * sy;
            estep[e] = int64_t(s.b[e]) * kSub;
        }
    }
    for (int y = ys; y < ye; ++y) {
        int left, right;
        vi cover = {-1, -1, -1, -1};
        if (narrow) {
            bool anyLane = false;
            for (int i = 0; i < kLanes; ++i) {
                int64_t dx = int64_t(i) * kSub;
                bool in = i < xe - xs && (e0[0] + s.a[0] * dx) >= 0 && (e0[1] + s.a[1] * dx) >= 0 &&
                          (e0[2] + s.a[2] * dx) >= 0;
                cover[i] = in ? -1 : 0;
                anyLane |= in;
            }
            for (int e = 0; e < 3; ++e) e0[e] += estep[e];
            if (!anyLane) continue;
            left = xs, right = xe;
        } else if (!RowSpan(s, inverse, xs, xe, int64_t(y) * kSub + 8, left, right)) {
            continue;
        }
        if constexpr (N != kLanes) {
            // A row of at most four pixels takes one group of four lanes.
            if (right - left <= kLanes) {
                DrawSpan<kLanes, Textured, Bilinear, Fog, Blend>(s, st, t, D, y, left, right, cover);
                continue;
            }
        }
        DrawSpan<N, Textured, Bilinear, Fog, Blend>(s, st, t, D, y, left, right, cover);
    }
}

using DrawFn = void (*)(const Setup&, const RasterState&, const TileContext&);

template <bool Textured, bool Bilinear, bool Fog, bool Blend>
void DrawTriangle(const Setup& s, const RasterState& st, const TileContext& t) {
    DrawBody<kLanes, Textured, Bilinear, Fog, Blend>(s, st, t);
}

#if defined(__x86_64__) || defined(__i386__)
#define KL_RASTER_AVX2 1
// Eight lanes, with every helper inlined so that all of it is AVX2 code.
// No FMA: a fused multiply-add rounds differently from the four-lane loop.
template <bool Textured, bool Bilinear, bool Fog, bool Blend>
__attribute__((target("avx2"), flatten)) void DrawTriangleAvx2(const Setup& s, const RasterState& st,
                                                                 const TileContext& t) {
    DrawBody<8, Textured, Bilinear, Fog, Blend>(s, st, t);
}
#endif

std::atomic<raster_internal::Path> g_path{raster_internal::Path::Auto};

bool UseAvx2() {
    switch (g_path.load(std::memory_order_relaxed)) {
        case raster_internal::Path::Baseline: return false;
        case raster_internal::Path::Avx2: return raster_internal::Available(raster_internal::Path::Avx2);
        default: break;
    }
    static const bool have = raster_internal::Available(raster_internal::Path::Avx2);
    return have;
}

template <bool T, bool L, bool F>
DrawFn Pick(bool blend, bool avx2) {
#ifdef KL_RASTER_AVX2
    if (avx2) return blend ? &DrawTriangleAvx2<T, L, F, true> : &DrawTriangleAvx2<T, L, F, false>;
#else
    (void)avx2;
#endif
    return blend ? &DrawTriangle<T, L, F, true> : &DrawTriangle<T, L, F, false>;
}

// A texture is sampled only when its texels are all there.
bool Sampled(const RasterState& st) {
    return st.texture && st.texture->width > 0 && st.texture->height > 0 &&
           st.texture->texels.size() >= size_t(st.texture->width) * st.texture->height;
}

DrawFn ChooseDraw(const RasterState& st, bool avx2) {
    bool tex = Sampled(st);
    if (!tex) return st.fog ? Pick<false, false, true>(st.blend, avx2) : Pick<false, false, false>(st.blend, avx2);
    if (st.bilinear)
        return st.fog ? Pick<true, true, true>(st.blend, avx2) : Pick<true, true, false>(st.blend, avx2);
    return st.fog ? Pick<true, false, true>(st.blend, avx2) : Pick<true, false, false>(st.blend, avx2);
}

// Sets up one chunk of the list and bins it; returns the triangles kept.
struct BinJob {
    SetupInput in;
    const RasterTriangle* triangles;
    const RasterState* states;
    size_t begin, end;
    int tilesX;
    std::vector<Setup>* bins;  // per tile
    uint8_t* blends;           // per tile
};

KL_LANES uint64_t BinBody(const BinJob& job) {
    uint64_t n = 0;
    const int clipL = job.in.clipL, clipT = job.in.clipT, tilesX = job.tilesX;
    Placed p;
    Setup s;
    for (size_t i = job.begin; i < job.end; ++i) {
        const RasterTriangle& t = job.triangles[i];
        if (!Place(job.in, t, p)) continue;
        int bx0 = (p.minX - clipL) / kTile, bx1 = (p.maxX - 1 - clipL) / kTile;
        int by0 = (p.minY - clipT) / kTile, by1 = (p.maxY - 1 - clipT) / kTile;
        const bool blend = job.states[t.state].blend;
        if (bx0 == bx1 && by0 == by1) {  // most: set up straight into the bin
            std::vector<Setup>& bin = job.bins[by0 * tilesX + bx0];
            if (!Finish(p, t.state, bin.emplace_back())) {
                bin.pop_back();
                continue;
            }
            if (blend) job.blends[by0 * tilesX + bx0] = 1;
            ++n;
            continue;
        }
        if (!Finish(p, t.state, s)) continue;
        ++n;
        for (int by = by0; by <= by1; ++by)
            for (int bx = bx0; bx <= bx1; ++bx) {
                job.bins[by * tilesX + bx].push_back(s);
                if (blend) job.blends[by * tilesX + bx] = 1;
            }
    }
    return n;
}

uint64_t Bin(const BinJob& job) { return BinBody(job); }

#ifdef KL_RASTER_AVX2
// The same in AVX2 encoding (three-operand forms, fewer moves); no FMA, so
// the planes come out the same.
__attribute__((target("avx2"), flatten)) uint64_t BinAvx2(const BinJob& job) { return BinBody(job); }
#endif

// Per-thread working memory kept from frame to frame: bins keep their
// capacity, so a steady scene allocates nothing per frame. A bin holds its
// set-up records by value (a triangle on several tiles is copied to each):
// a tile then reads its triangles in one sequential sweep, whatever order
// the list has.
struct Scratch {
    std::vector<std::vector<std::vector<Setup>>> bins;  // [chunk][tile]
    std::vector<std::vector<uint8_t>> blends;          // [chunk][tile]: a blended triangle is binned there
    std::vector<TileBuffer> buffers;                    // one per worker
    std::vector<DrawFn> fns;                            // per state
    std::vector<std::pair<uint32_t, int>> order;        // (triangles, tile), busiest first
};

// Sizes the bins; each chunk's task empties its own.
Scratch& ScratchFor(int chunks, int tiles, int workers) {
    thread_local Scratch sc;
    if (int(sc.bins.size()) < chunks) sc.bins.resize(chunks), sc.blends.resize(chunks);
    for (int c = 0; c < chunks; ++c) {
        if (int(sc.bins[c].size()) < tiles) sc.bins[c].resize(tiles), sc.blends[c].resize(tiles);
    }
    if (int(sc.buffers.size()) < workers) sc.buffers.resize(workers);
    return sc;
}

}  // namespace

namespace raster_internal {

bool Available(Path path) {
    if (path != Path::Avx2) return true;
#ifdef KL_RASTER_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

void Use(Path path) { g_path.store(path, std::memory_order_relaxed); }

}  // namespace raster_internal

uint16_t DepthCode(float invW) {
    constexpr uint32_t kBase = uint32_t(127 - 24) << 23;  // bits of 2^-24
    uint32_t bits = std::bit_cast<uint32_t>(invW);
    if (bits <= kBase || bits >= 0x7F800000u) return bits >= 0x7F800000u && bits < 0x80000000u ? 0 : 0xFFFF;
    uint32_t code = (bits - kBase) >> 12;
    return uint16_t(code >= 0xFFFF ? 0 : 0xFFFF - code);
}

uint32_t PackColor(const kl::gdi::PixelFormat& format, const uint32_t* palette, int paletteSize, uint32_t rgb) {
    Format f = Describe(format, palette, paletteSize);
    if (f.indexed) {
        if (!f.paletteSize) return 0;
        return uint32_t(NearestIndex(f.palette, f.paletteSize, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
    }
    return Pack(f, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

uint32_t UnpackColor(const kl::gdi::PixelFormat& format, const uint32_t* palette, int paletteSize, uint32_t value) {
    return Unpack(Describe(format, palette, paletteSize), value);
}

void FillColor(const kl::gdi::PixelTarget& target, int left, int top, int right, int bottom, uint32_t rgb) {
    if (!target.bits) return;
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, target.width), bottom = std::min(bottom, target.height);
    if (left >= right || top >= bottom) return;
    uint32_t v = PackColor(target.format, target.palette, target.paletteSize, rgb);
    int bytes = target.format.BytesPerPixel();
    for (int y = top; y < bottom; ++y) {
        uint8_t* row = target.bits + ptrdiff_t(y) * target.pitch;
        if (bytes == 4) {
            std::fill_n(reinterpret_cast<uint32_t*>(row) + left, right - left, v);
        } else if (bytes == 2) {
            std::fill_n(reinterpret_cast<uint16_t*>(row) + left, right - left, uint16_t(v));
        } else {
            for (int x = left; x < right; ++x) WritePixel(row + x * bytes, bytes, v);
        }
    }
}

void FillDepth(const kl::gdi::PixelTarget& target, int left, int top, int right, int bottom, uint16_t depth) {
    if (!target.bits) return;
    left = std::max(left, 0), top = std::max(top, 0);
    right = std::min(right, target.width), bottom = std::min(bottom, target.height);
    for (int y = top; y < bottom; ++y)
        std::fill_n(reinterpret_cast<uint16_t*>(target.bits + ptrdiff_t(y) * target.pitch) + left,
                    std::max(0, right - left), depth);
}

RasterStats Rasterize(const RenderList& list, const RasterTargets& targets) {
    RasterStats stats;
    stats.trianglesIn = list.triangles.size();
    const kl::gdi::PixelTarget* ct = targets.color;
    if (!ct || !ct->bits || ct->width <= 0 || ct->height <= 0 || list.triangles.empty()) return stats;
    int width = ct->width, height = ct->height;
    const kl::gdi::PixelTarget* zt = targets.depth;
    bool haveZ = zt && zt->bits;
    if (haveZ) width = std::min(width, zt->width), height = std::min(height, zt->height);
    int clipL = std::max(0, list.clipLeft), clipT = std::max(0, list.clipTop);
    int clipR = std::min(width, list.clipRight), clipB = std::min(height, list.clipBottom);
    if (clipL >= clipR || clipT >= clipB) return stats;

    Format fmt = Describe(ct->format, ct->palette, ct->paletteSize);
    if (fmt.indexed && fmt.paletteSize > 0) fmt.inverse = InverseTable(fmt.palette, fmt.paletteSize);

    ThreadPool& pool = ThreadPool::Get();
    const int workers = pool.Workers();
    const int tilesX = (clipR - clipL + kTile - 1) / kTile, tilesY = (clipB - clipT + kTile - 1) / kTile;
    const int tiles = tilesX * tilesY;
    const size_t count = list.triangles.size();
    // Chunks of the list, each set up and binned by one task; tiles then
    // visit the chunks in order, which keeps list order per pixel.
    const int chunks = int(std::min<size_t>(size_t(workers) * 4, (count + 255) / 256));
    Scratch& sc = ScratchFor(chunks, tiles, workers);
    std::atomic<uint64_t> drawn{0};
    const bool avx2 = UseAvx2();
    pool.Run(chunks, [&](int c, int) {
        BinJob job;
        job.in = {list.vertices.data(), list.vertices.size(), list.states.size(), clipL, clipT, clipR, clipB};
        job.triangles = list.triangles.data();
        job.states = list.states.data();
        job.begin = count * c / chunks, job.end = count * (c + 1) / chunks;
        job.tilesX = tilesX;
        job.bins = sc.bins[c].data();
        job.blends = sc.blends[c].data();
        for (int i = 0; i < tiles; ++i) job.bins[i].clear();
        std::fill_n(job.blends, tiles, 0);
#ifdef KL_RASTER_AVX2
        const uint64_t n = avx2 ? BinAvx2(job) : Bin(job);
#else
        const uint64_t n = Bin(job);
#endif
        drawn.fetch_add(n, std::memory_order_relaxed);
    });
    stats.trianglesDrawn = drawn.load();

    sc.fns.resize(list.states.size());
    for (size_t i = 0; i < list.states.size(); ++i) sc.fns[i] = ChooseDraw(list.states[i], avx2);
    const DrawFn* fns = sc.fns.data();
    const int bytes = fmt.bytes;
    const bool dither = targets.dither && !fmt.indexed && (fmt.r.bits < 8 || fmt.g.bits < 8 || fmt.b.bits < 8);
    const bool is565 = !fmt.indexed && bytes == 2 && fmt.r.shift == 11 && fmt.r.bits == 5 && fmt.g.shift == 5 &&
                       fmt.g.bits == 6 && fmt.b.shift == 0 && fmt.b.bits == 5;
    const bool isX888 = !fmt.indexed && bytes == 4 && fmt.r.bits == 8 && fmt.g.bits == 8 && fmt.b.bits == 8 &&
                        fmt.r.shift == 16 && fmt.g.shift == 8 && fmt.b.shift == 0;

    // Busiest tiles first, so that no worker is left with a big one at the end.
    sc.order.resize(tiles);
    if (workers > 1) {
        for (int tile = 0; tile < tiles; ++tile) {
            uint32_t n = 0;
            for (int c = 0; c < chunks; ++c) n += uint32_t(sc.bins[c][tile].size());
            sc.order[tile] = {n, tile};
        }
        std::sort(sc.order.begin(), sc.order.end(), [](auto a, auto b) { return a.first > b.first; });
    } else {
        for (int tile = 0; tile < tiles; ++tile) sc.order[tile] = {0, tile};
    }
    pool.Run(tiles, [&](int task, int worker) {
        const int tile = sc.order[task].second;
        bool any = false, blends = false;
        for (int c = 0; c < chunks; ++c) {
            any |= !sc.bins[c][tile].empty();
            blends |= sc.blends[c][tile] != 0;
        }
        if (!any) return;
        TileBuffer& buf = sc.buffers[worker];
        TileContext t;
        t.buf = &buf;
        t.tx = clipL + (tile % tilesX) * kTile;
        t.ty = clipT + (tile / tilesX) * kTile;
        t.x0 = t.tx, t.y0 = t.ty;
        t.x1 = std::min(t.tx + kTile, clipR), t.y1 = std::min(t.ty + kTile, clipB);
        t.zbits = haveZ ? reinterpret_cast<uint16_t*>(zt->bits) : nullptr;
        t.zpitch = haveZ ? zt->pitch / 2 : 0;
        for (int y = t.y0; y < t.y1; ++y) {
            buf.touched[y - t.ty] = 0;
            // Only blending reads what lies behind; opaque writes replace a
            // pixel whole and untouched pixels are never written back.
            if (!blends) continue;
            const uint8_t* row = ct->bits + ptrdiff_t(y) * ct->pitch;
            uint32_t* out = buf.color + (y - t.ty) * kTile;
            if (isX888) {
                const uint32_t* src = reinterpret_cast<const uint32_t*>(row) + t.x0;
                for (int x = 0; x < t.x1 - t.x0; ++x) out[x] = src[x] & 0xFFFFFF;
            } else {
                for (int x = t.x0; x < t.x1; ++x) out[x - t.tx] = Unpack(fmt, ReadPixel(row + x * bytes, bytes));
            }
        }
        for (int c = 0; c < chunks; ++c)
            for (const Setup& s : sc.bins[c][tile]) fns[s.state](s, list.states[s.state], t);
        for (int y = t.y0; y < t.y1; ++y) {
            uint64_t mask = buf.touched[y - t.ty];
            if (!mask) continue;
            uint8_t* row = ct->bits + ptrdiff_t(y) * ct->pitch;
            const uint32_t* in = buf.color + (y - t.ty) * kTile;
            const uint8_t* bayer = kBayer[y & 3];
            if (is565) {
                uint16_t* out = reinterpret_cast<uint16_t*>(row) + t.tx;
                // Four pixels at a time where all four lie in this tile: the
                // untouched ones are read and written back unchanged.
                vu red = {}, green = {};
                if (dither)
                    for (int i = 0; i < kLanes; ++i) {
                        uint32_t th = bayer[(t.tx + i) & 3];
                        red[i] = th >> 1, green[i] = th >> 2;
                    }
                const int whole = (t.x1 - t.tx) / kLanes;
                for (int q = 0; q < whole && mask; ++q) {
                    const uint32_t bits = uint32_t(mask >> (q * kLanes)) & 0xF;
                    if (!bits) continue;
                    mask &= ~(uint64_t(0xF) << (q * kLanes));
                    vu c;
                    std::memcpy(&c, in + q * kLanes, sizeof c);
                    vu r = ((c >> 16) & 0xFF) + red, g = ((c >> 8) & 0xFF) + green, b = (c & 0xFF) + red;
                    r = r > 255u ? Fill<vu>(255u) : r, g = g > 255u ? Fill<vu>(255u) : g,
                    b = b > 255u ? Fill<vu>(255u) : b;
                    vu packed = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
                    Lanes<4>::Z old;
                    std::memcpy(&old, out + q * kLanes, sizeof old);
                    vu keep = (Fill<vu>(bits) & vu{1, 2, 4, 8}) == 0;
                    Lanes<4>::Z result = __builtin_convertvector(keep ? __builtin_convertvector(old, vu) : packed, Lanes<4>::Z);
                    std::memcpy(out + q * kLanes, &result, sizeof result);
                }
                while (mask) {
                    int bit = std::countr_zero(mask);
                    mask &= mask - 1;
                    uint32_t c = in[bit];
                    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                    if (dither) {
                        uint32_t th = bayer[(t.tx + bit) & 3];
                        r = std::min(255u, r + (th >> 1)), g = std::min(255u, g + (th >> 2)),
                        b = std::min(255u, b + (th >> 1));
                    }
                    out[bit] = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
                }
            } else if (isX888) {
                uint32_t* out = reinterpret_cast<uint32_t*>(row) + t.tx;
                while (mask) {
                    int bit = std::countr_zero(mask);
                    mask &= mask - 1;
                    out[bit] = in[bit];
                }
            } else {
                while (mask) {
                    int bit = std::countr_zero(mask);
                    mask &= mask - 1;
                    int x = t.tx + bit;
                    uint32_t c = in[bit];
                    uint32_t r = (c >> 16) & 0xFF, g = (c >> 8) & 0xFF, b = c & 0xFF;
                    if (dither) {
                        int th = bayer[x & 3];
                        r = DitherChannel(r, fmt.r.bits, th);
                        g = DitherChannel(g, fmt.g.bits, th);
                        b = DitherChannel(b, fmt.b.bits, th);
                    }
                    WritePixel(row + x * bytes, bytes, Pack(fmt, r, g, b));
                }
            }
        }
    });
    return stats;
}

}  // namespace kl::d3drm
