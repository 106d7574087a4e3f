// Vector, matrix and colour helpers of retained mode, and the module's
// counters: live objects, unique versions, the transform and pick epochs.
#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/d3drm/scene_internal.h"

namespace kl::d3drm {

namespace {
// Supplies the vector, matrix and colour arithmetic of the scene, and the counters by which caches
// notice change. One version counter feeds both object versions and the two pick epochs, so a
// cache need only compare a stored number with the current one. Matrices act on row vectors, with
// the translation in the fourth row. RotateAbout serves Matrix::Rotation and D3DRMVectorRotate,
// and both normalise the axis before calling it.
std::atomic<int> g_live{0};
std::atomic<uint64_t> g_version{1};
uint64_t g_pickEpoch = 1;
uint64_t g_pickShapeEpoch = 1;
}  // namespace

LiveCounter::LiveCounter() { g_live.fetch_add(1, std::memory_order_relaxed); }
LiveCounter::~LiveCounter() { g_live.fetch_sub(1, std::memory_order_relaxed); }
int LiveObjectCount() { return g_live.load(std::memory_order_relaxed); }
// Returns the value before the increment, so the first caller gets 1 and the next 2. Relaxed order
// is enough for unique numbers; it does not publish other data between threads.
uint64_t NextVersion() { return g_version.fetch_add(1, std::memory_order_relaxed); }
uint64_t PickEpoch() { return g_pickEpoch; }
void TouchPickEpoch() { g_pickEpoch = g_pickShapeEpoch = NextVersion(); }
uint64_t PickShapeEpoch() { return g_pickShapeEpoch; }
// Leaves the shape epoch alone, so whatever depends on shapes and not on transforms can stay valid
// when a frame moves.
void TouchPickTransforms() { g_pickEpoch = NextVersion(); }

// The axis a must have unit length, or the result is scaled and skewed.
D3DVECTOR RotateAbout(D3DVECTOR v, D3DVECTOR a, float theta) {
    // Rodrigues' formula; with the component cross product it turns y toward
    // x about +y and z toward -y about +x, the left-handed sense of frames.
    float c = std::cos(theta), s = std::sin(theta);
    // With a = +y and a quarter turn, z (0, 0, 1) becomes x (1, 0, 0): the cosine is 0, Cross(a,
    // v) is (1, 0, 0) and Dot(a, v) is 0.
    return v * c + Cross(a, v) * s + a * (Dot(a, v) * (1.0f - c));
}

Matrix Matrix::Identity() {
    Matrix r{};
    for (int i = 0; i < 4; ++i) r.m[i][i] = 1.0f;
    return r;
}

Matrix Matrix::Translation(float x, float y, float z) {
    Matrix r = Identity();
    r.m[3][0] = x;
    r.m[3][1] = y;
    r.m[3][2] = z;
    return r;
}

Matrix Matrix::Scaling(float x, float y, float z) {
    Matrix r = Identity();
    r.m[0][0] = x;
    r.m[1][1] = y;
    r.m[2][2] = z;
    return r;
}

Matrix Matrix::Rotation(D3DVECTOR axis, float theta) {
    Matrix r = Identity();
    D3DVECTOR a = Normalized(axis);
    // An axis without a direction gives the identity rather than a collapsed matrix.
    if (Dot(a, a) == 0.0f) return r;
    // Row i is where the basis vector i goes.
    r.SetRow(0, RotateAbout({1, 0, 0}, a, theta));
    r.SetRow(1, RotateAbout({0, 1, 0}, a, theta));
    r.SetRow(2, RotateAbout({0, 0, 1}, a, theta));
    return r;
}

Matrix Matrix::From(const D3DRMMATRIX4D a) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = a[i][j];
    return r;
}

void Matrix::To(D3DRMMATRIX4D a) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) a[i][j] = m[i][j];
}

// With row vectors, a * b applies a first and then b; swapping the operands changes the result.
Matrix operator*(const Matrix& a, const Matrix& b) {
    Matrix r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return r;
}

// Reads only the first three columns, so the fourth is taken to be 0, 0, 0, 1.
Matrix Matrix::AffineInverse() const {
    // Inverse of the 3x3 part by cofactors (in double: frames nest), then
    // the translation brought back through it.
    double a00 = m[0][0], a01 = m[0][1], a02 = m[0][2];
    double a10 = m[1][0], a11 = m[1][1], a12 = m[1][2];
    double a20 = m[2][0], a21 = m[2][1], a22 = m[2][2];
    // These cofactors of the first row give the determinant and then, divided by it, the first
    // column of the inverse.
    double c00 = a11 * a22 - a12 * a21, c01 = a12 * a20 - a10 * a22, c02 = a10 * a21 - a11 * a20;
    double det = a00 * c00 + a01 * c01 + a02 * c02;
    // Written as a negated comparison so that NaN fails too. A flattened matrix such as Scaling(1,
    // 0, 1) has determinant 0 and yields the identity, losing its translation as well.
    if (!(std::fabs(det) > 1e-30) || !std::isfinite(det)) return Identity();
    double inv = 1.0 / det;
    double r[3][3] = {
        {c00 * inv, (a02 * a21 - a01 * a22) * inv, (a01 * a12 - a02 * a11) * inv},
        {c01 * inv, (a00 * a22 - a02 * a20) * inv, (a02 * a10 - a00 * a12) * inv},
        {c02 * inv, (a01 * a20 - a00 * a21) * inv, (a00 * a11 - a01 * a10) * inv},
    };
    Matrix out = Identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) out.m[i][j] = static_cast<float>(r[i][j]);
    double t[3] = {m[3][0], m[3][1], m[3][2]};
    // For a scale of 2 with translation (4, 0, 0), r has 0.5 on its diagonal and the new x
    // translation is -(4 * 0.5) = -2: 1 maps to 6, and 6 * 0.5 - 2 is 1 again.
    for (int j = 0; j < 3; ++j)
        out.m[3][j] = static_cast<float>(-(t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j]));
    return out;
}

}  // namespace kl::d3drm

using namespace kl::d3drm;

namespace {
BYTE Channel(D3DVALUE v) {
    // The negated test sends NaN to 0 along with negatives; clamping before the cast keeps large
    // values from wrapping in a BYTE.
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return static_cast<BYTE>(std::lround(v * 255.0f));
}
}  // namespace

// Packs as ARGB: (1, 0.5, 0, 1) gives 0xFFFF8000, as 0.5 * 255 = 127.5 rounds to 128.
D3DCOLOR D3DRMCreateColorRGBA(D3DVALUE r, D3DVALUE g, D3DVALUE b, D3DVALUE a) {
    return (static_cast<D3DCOLOR>(Channel(a)) << 24) | (static_cast<D3DCOLOR>(Channel(r)) << 16) |
           (static_cast<D3DCOLOR>(Channel(g)) << 8) | Channel(b);
}
D3DCOLOR D3DRMCreateColorRGB(D3DVALUE r, D3DVALUE g, D3DVALUE b) { return D3DRMCreateColorRGBA(r, g, b, 1.0f); }
D3DVALUE D3DRMColorGetAlpha(D3DCOLOR c) { return static_cast<float>((c >> 24) & 0xFF) / 255.0f; }
D3DVALUE D3DRMColorGetRed(D3DCOLOR c) { return static_cast<float>((c >> 16) & 0xFF) / 255.0f; }
D3DVALUE D3DRMColorGetGreen(D3DCOLOR c) { return static_cast<float>((c >> 8) & 0xFF) / 255.0f; }
D3DVALUE D3DRMColorGetBlue(D3DCOLOR c) { return static_cast<float>(c & 0xFF) / 255.0f; }

LPD3DVECTOR D3DRMVectorAdd(LPD3DVECTOR d, LPD3DVECTOR s1, LPD3DVECTOR s2) {
    if (!d || !s1 || !s2) return nullptr;
    *d = *s1 + *s2;
    return d;
}
LPD3DVECTOR D3DRMVectorSubtract(LPD3DVECTOR d, LPD3DVECTOR s1, LPD3DVECTOR s2) {
    if (!d || !s1 || !s2) return nullptr;
    *d = *s1 - *s2;
    return d;
}
LPD3DVECTOR D3DRMVectorScale(LPD3DVECTOR d, LPD3DVECTOR s, D3DVALUE factor) {
    if (!d || !s) return nullptr;
    *d = *s * factor;
    return d;
}
LPD3DVECTOR D3DRMVectorCrossProduct(LPD3DVECTOR d, LPD3DVECTOR s1, LPD3DVECTOR s2) {
    if (!d || !s1 || !s2) return nullptr;
    *d = Cross(*s1, *s2);
    return d;
}
LPD3DVECTOR D3DRMVectorNormalize(LPD3DVECTOR v) {
    if (!v) return nullptr;
    // A vector with no direction becomes the x axis, so callers get a unit vector for zero input
    // too.
    D3DVECTOR n = Normalized(*v);
    *v = Dot(n, n) > 0.0f ? n : D3DVECTOR{1, 0, 0};
    return v;
}
// The result is normalised, so the length of v is lost: (0, 0, 5) turned a quarter about +y gives
// (1, 0, 0). On a null pointer or zero axis r is not written.
LPD3DVECTOR D3DRMVectorRotate(LPD3DVECTOR r, LPD3DVECTOR v, LPD3DVECTOR axis, D3DVALUE theta) {
    if (!r || !v || !axis) return nullptr;
    D3DVECTOR a = Normalized(*axis);
    if (Dot(a, a) == 0.0f) return nullptr;
    D3DVECTOR out = Normalized(RotateAbout(*v, a, theta));
    *r = out;
    return r;
}
D3DVALUE D3DRMVectorModulus(LPD3DVECTOR v) { return v ? Length(*v) : 0.0f; }
D3DVALUE D3DRMVectorDotProduct(LPD3DVECTOR s1, LPD3DVECTOR s2) { return (s1 && s2) ? Dot(*s1, *s2) : 0.0f; }
