// Geometry builders and the translation of frames and meshes into the X
// objects of the walkthrough's templates.
#include "site_geometry.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace site {

namespace {
constexpr float kPi = 3.14159265358979f;
}

Vec3 Cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float Dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// A zero vector comes back as zero instead of dividing by zero, so a degenerate edge or a point on
// the roof's centre gives no direction rather than NaN.
Vec3 Normalize(Vec3 a) {
    const float len = std::sqrt(Dot(a, a));
    return len > 0 ? a * (1.0f / len) : Vec3{0, 0, 0};
}
Vec3 Lerp(Vec3 a, Vec3 b, float t) { return a + (b - a) * t; }

uint32_t Rng::Next() {
    // splitmix64: the same sequence on every platform.
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) >> 32);
}

// Dropping 8 bits leaves 24, which a float holds exactly, and the last factor is 1/2^24. The
// fraction therefore runs from 0 to just under 1. A Next() of 0x80000000 becomes 8388608, or 0.5,
// so Uniform(2, 6) gives 4.
float Rng::Uniform(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(Next() >> 8) * (1.0f / 16777216.0f);
}

// Returns the index of the name within this mesh, adding it on first use. Faces store these
// indices and MeshObject writes the names in the same order, so the list must not be reordered
// once faces exist.
uint32_t Mesh::Material(const std::string& matName) {
    for (size_t i = 0; i < materials.size(); ++i)
        if (materials[i] == matName) return static_cast<uint32_t>(i);
    materials.push_back(matName);
    return static_cast<uint32_t>(materials.size() - 1);
}

// Keeps positions and uvs the same length. Normals are not touched here; Column and MeshObject
// fill the gaps that this leaves.
uint32_t Mesh::AddVertex(Vec3 p, Vec2 uv) {
    positions.push_back(p);
    uvs.push_back(uv);
    return static_cast<uint32_t>(positions.size() - 1);
}

// Corners are expected clockwise as seen from the visible side, in a left-handed space. Cross(b -
// a, c - a) then points toward the viewer.
void Mesh::AddTri(uint32_t a, uint32_t b, uint32_t c, uint32_t material) {
    tris.push_back({a, b, c});
    faceMaterial.push_back(material);
}

// The matrix is meant for row vectors: the first three rows are the images of the axes and the
// last is the position. At 90 degrees the third row is (1, 0, 0), so local +z ends up along +x. A
// second call replaces the placement instead of adding to it.
void Frame::Place(Vec3 at, float yawDegrees) {
    const float r = yawDegrees * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    // Turning by yaw about y in a left-handed space: +z goes toward +x for a
    // positive angle. Exact values for the quarter turns keep files tidy.
    auto snap = [](float v) { return std::fabs(v) < 1e-6f ? 0.0f : (std::fabs(std::fabs(v) - 1) < 1e-6f ? std::round(v) : v); };
    matrix = {snap(c), 0, snap(-s), 0,
              0, 1, 0, 0,
              snap(s), 0, snap(c), 0,
              at.x, at.y, at.z, 1};
    hasMatrix = true;
}

Frame& Frame::Child(std::string childName) {
    children.emplace_back();
    children.back().name = std::move(childName);
    return children.back();
}

Mesh& Frame::AddMesh(std::string meshName) {
    meshes.emplace_back();
    meshes.back().name = std::move(meshName);
    return meshes.back();
}

// ---- builders ----------------------------------------------------------------

void Quad(Mesh& m, uint32_t mat, Vec3 a, Vec3 b, Vec3 c, Vec3 d, float tile, bool twoSided) {
    // Texture coordinates are the corner's position projected on the bottom and left edges,
    // divided by the tile size. With tile 40, a point 80 units along the bottom direction has u 2.
    // As the position is measured from the mesh's origin, not from the corner a, neighbouring
    // quads in one plane continue the same pattern. The minus sign makes v grow downward.
    const Vec3 ud = Normalize(d - a);
    const Vec3 vd = Normalize(b - a);
    auto uv = [&](Vec3 p) { return Vec2{Dot(p, ud) / tile, -Dot(p, vd) / tile}; };
    const uint32_t ia = m.AddVertex(a, uv(a)), ib = m.AddVertex(b, uv(b));
    const uint32_t ic = m.AddVertex(c, uv(c)), id = m.AddVertex(d, uv(d));
    m.AddTri(ia, ib, ic, mat);
    m.AddTri(ia, ic, id, mat);
    if (twoSided) {
        // The back uses the same four vertices with the order reversed, so it adds faces but no
        // vertices.
        m.AddTri(ia, ic, ib, mat);
        m.AddTri(ia, id, ic, mat);
    }
}

// The bits of faces choose the sides: 1 is -x, 2 is +x, 4 the bottom, 8 the top, 16 is -z and 32
// is +z; 63 gives the closed box. Each side has its own four vertices, because the texture
// projection differs from side to side. The value lo must be below hi on each axis, or the sides
// turn inward.
void Box(Mesh& m, uint32_t mat, Vec3 lo, Vec3 hi, float tile, int faces) {
    const float x0 = lo.x, y0 = lo.y, z0 = lo.z, x1 = hi.x, y1 = hi.y, z1 = hi.z;
    if (faces & 1) Quad(m, mat, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}, {x0, y0, z0}, tile);
    if (faces & 2) Quad(m, mat, {x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}, tile);
    if (faces & 4) Quad(m, mat, {x0, y0, z1}, {x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, tile);
    if (faces & 8) Quad(m, mat, {x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}, tile);
    if (faces & 16) Quad(m, mat, {x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}, tile);
    if (faces & 32) Quad(m, mat, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}, {x0, y0, z1}, tile);
}

void InscribedSlab(Mesh& m, uint32_t stone, uint32_t inscription, Vec3 lo, Vec3 hi, float tile) {
    // 63 & ~32 is 31: the plain +z side is left out, since a second face in the same plane would
    // flicker against the inscription.
    Box(m, stone, lo, hi, tile, 63 & ~32);
    // The inscription spans the face once: u across, v down.
    const uint32_t a = m.AddVertex({hi.x, lo.y, hi.z}, {0, 1});
    const uint32_t b = m.AddVertex({hi.x, hi.y, hi.z}, {0, 0});
    const uint32_t c = m.AddVertex({lo.x, hi.y, hi.z}, {1, 0});
    const uint32_t d = m.AddVertex({lo.x, lo.y, hi.z}, {1, 1});
    m.AddTri(a, b, c, inscription);
    m.AddTri(a, c, d, inscription);
}

// Builds the wall and the top cap, with no underside. Setting ownNormals makes MeshObject write
// the mesh's normals, which concerns the other shapes in the same mesh as well.
void Column(Mesh& m, uint32_t mat, Vec3 base, float radius, float height, int segments, float tile) {
    m.ownNormals = true;
    const float around = 2 * kPi * radius;
    auto add = [&](Vec3 p, Vec3 n, Vec2 uv) {
        const uint32_t i = m.AddVertex(p, uv);
        // Other builders add vertices without normals, so the list is first padded up to the new
        // vertex. After a full Box there are 24 positions and no normals: the first vertex here is
        // number 25, 24 up normals are filled in, and its own lands at index 24.
        if (m.normals.size() < m.positions.size() - 1) m.normals.resize(m.positions.size() - 1, Vec3{0, 1, 0});
        m.normals.push_back(n);
        return i;
    };
    std::vector<uint32_t> bottom, top;
    // The ring starts at the -z side and has segments + 1 vertices. The last one repeats the first
    // position but carries the full u, so the texture doesn't run backwards across the final
    // strip.
    for (int k = 0; k <= segments; ++k) {
        const float t = -kPi / 2 + 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
        const Vec3 n{std::cos(t), 0, std::sin(t)};
        const float u = around * static_cast<float>(k) / static_cast<float>(segments) / tile;
        bottom.push_back(add(base + n * radius, n, {u, height / tile}));
        top.push_back(add(base + n * radius + Vec3{0, height, 0}, n, {u, 0}));
    }
    for (int k = 0; k < segments; ++k) {
        m.AddTri(bottom[k], top[k], top[k + 1], mat);
        m.AddTri(bottom[k], top[k + 1], bottom[k + 1], mat);
    }
    // Top cap, seen from above.
    const uint32_t centre = add(base + Vec3{0, height, 0}, {0, 1, 0}, {0.5f, 0.5f});
    std::vector<uint32_t> rim;
    for (int k = 0; k <= segments; ++k) {
        const float t = -kPi / 2 + 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
        rim.push_back(add(base + Vec3{std::cos(t) * radius, height, std::sin(t) * radius}, {0, 1, 0},
                          {0.5f + 0.5f * std::cos(t), 0.5f + 0.5f * std::sin(t)}));
    }
    for (int k = 0; k < segments; ++k) m.AddTri(centre, rim[k + 1], rim[k], mat);
}

void CurvedRoof(Mesh& m, uint32_t tiles, uint32_t under, const RoofShape& r) {
    const float H = r.ridgeY - r.eaveY;
    struct Side {
        Vec3 eave0, eave1, ridge0, ridge1;
    };
    const float x0 = r.cx - r.halfX, x1 = r.cx + r.halfX, z0 = r.cz - r.halfZ, z1 = r.cz + r.halfZ;
    const float rx0 = r.cx - r.ridgeHalf, rx1 = r.cx + r.ridgeHalf;
    // Each side runs from eave0 to eave1 left to right as seen from outside, and its end is the
    // start of the next side. Both compute the shared hip line from the same corner and ridge
    // point, so the slopes meet. On the two hips the ridge points coincide and the side narrows to
    // a point. The y values are placeholders, set later from the profile.
    const Side sides[4] = {
        {{x0, 0, z0}, {x1, 0, z0}, {rx0, 0, r.cz}, {rx1, 0, r.cz}},   // front (-z)
        {{x1, 0, z0}, {x1, 0, z1}, {rx1, 0, r.cz}, {rx1, 0, r.cz}},   // +x hip
        {{x1, 0, z1}, {x0, 0, z1}, {rx1, 0, r.cz}, {rx0, 0, r.cz}},   // back (+z)
        {{x0, 0, z1}, {x0, 0, z0}, {rx0, 0, r.cz}, {rx0, 0, r.cz}},   // -x hip
    };
    const int n = std::max(2, r.segments);
    const Vec3 centre{r.cx, 0, r.cz};
    for (const Side& side : sides) {
        const float sideLen = std::sqrt(Dot(side.eave1 - side.eave0, side.eave1 - side.eave0));
        std::vector<Vec3> grid(static_cast<size_t>((n + 1) * (n + 1)));
        for (int i = 0; i <= n; ++i) {
            const float s = static_cast<float>(i) / static_cast<float>(n);
            for (int j = 0; j <= n; ++j) {
                const float t = static_cast<float>(j) / static_cast<float>(n);
                Vec3 p = Lerp(Lerp(side.eave0, side.eave1, s), Lerp(side.ridge0, side.ridge1, s), t);
                // Concave profile: flat at the eave, steep toward the ridge.
                p.y = r.eaveY + H * (0.3f * t + 0.7f * t * t);
                // Corners sweep up and out.
                const float corner = std::pow(std::fabs(2 * s - 1), 6.0f) * (1 - t) * (1 - t);
                p.y += r.upturn * corner;
                const Vec3 out = Normalize(Vec3{p.x - centre.x, 0, p.z - centre.z});
                p = p + out * (r.upturn * 0.5f * corner);
                grid[static_cast<size_t>(i * (n + 1) + j)] = p;
            }
        }
        // This is the straight distance from eave to ridge on the front slope, used on all four
        // sides and ignoring the curve. With H 30 and halfZ 40 it is 50, so v runs from 0 at the
        // ridge to 1.25 at the eave, at 40 units per repeat.
        const float slopeLen = std::sqrt(H * H + r.halfZ * r.halfZ);
        auto at = [&](int i, int j) { return grid[static_cast<size_t>(i * (n + 1) + j)]; };
        // The first pass lays the tiles facing outward. The second lays the same grid again with
        // its own vertices, the other material and reversed triangles, so the roof is also visible
        // from below.
        for (int pass = 0; pass < 2; ++pass) {
            const uint32_t mat = pass == 0 ? tiles : under;
            std::vector<uint32_t> idx(grid.size());
            for (int i = 0; i <= n; ++i)
                for (int j = 0; j <= n; ++j) {
                    const Vec2 uv{sideLen * static_cast<float>(i) / static_cast<float>(n) / 40.0f,
                                  slopeLen * (1.0f - static_cast<float>(j) / static_cast<float>(n)) / 40.0f};
                    idx[static_cast<size_t>(i * (n + 1) + j)] = m.AddVertex(at(i, j), uv);
                }
            auto id = [&](int i, int j) { return idx[static_cast<size_t>(i * (n + 1) + j)]; };
            for (int i = 0; i < n; ++i)
                for (int j = 0; j < n; ++j) {
                    const uint32_t a = id(i, j), b = id(i, j + 1), c = id(i + 1, j + 1), d = id(i + 1, j);
                    // Tests the squared length of the cross product. In the top row of a hip, b
                    // and c fall on the same ridge point, so the triangle a, b, c has no area and
                    // is dropped, while a, c, d stays.
                    auto area = [&](uint32_t p, uint32_t q, uint32_t w) {
                        const Vec3 cr = Cross(m.positions[q] - m.positions[p], m.positions[w] - m.positions[p]);
                        return Dot(cr, cr) > 1e-6f;
                    };
                    if (pass == 0) {
                        if (area(a, b, c)) m.AddTri(a, b, c, mat);
                        if (area(a, c, d)) m.AddTri(a, c, d, mat);
                    } else {
                        if (area(a, b, c)) m.AddTri(a, c, b, mat);
                        if (area(a, c, d)) m.AddTri(a, d, c, mat);
                    }
                }
        }
    }
}

// The stairs climb toward +z. Each step is a block standing on baseY, not a thin slab: with rise
// 10 the tops lie at 10, 20, 30. The underside and the +z side are not built.
void Steps(Mesh& m, uint32_t mat, float x0, float x1, float z0, float baseY, int count, float rise, float run, float tile) {
    for (int i = 0; i < count; ++i) {
        const float za = z0 + run * static_cast<float>(i);
        // The bits leave the two ends, the top and the riser that faces -z.
        Box(m, mat, {x0, baseY, za}, {x1, baseY + rise * static_cast<float>(i + 1), za + run}, tile, 1 | 2 | 8 | 16);
    }
}

// Expects (nx + 1) * (nz + 1) heights with z running fastest. With nz = 3, the point i = 1, j = 2
// is entry 1 * 4 + 2 = 6. The size is not checked here.
void HeightField(Mesh& m, uint32_t mat, float x0, float z0, float dx, float dz, int nx, int nz,
                 const std::vector<float>& heights, float tile) {
    // Indices are offset by what the mesh already holds, so a field can be added to a mesh that
    // has other shapes in it.
    const uint32_t first = static_cast<uint32_t>(m.positions.size());
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= nz; ++j) {
            const float x = x0 + dx * static_cast<float>(i), z = z0 + dz * static_cast<float>(j);
            m.AddVertex({x, heights[static_cast<size_t>(i * (nz + 1) + j)], z}, {x / tile, -z / tile});
        }
    auto id = [&](int i, int j) { return first + static_cast<uint32_t>(i * (nz + 1) + j); };
    for (int i = 0; i < nx; ++i)
        for (int j = 0; j < nz; ++j) {
            const uint32_t a = id(i, j), b = id(i, j + 1), c = id(i + 1, j + 1), d = id(i + 1, j);
            m.AddTri(a, b, c, mat);
            m.AddTri(a, c, d, mat);
        }
}

// Works like HeightField, but the lines may be unevenly spaced, so a cell can be fitted to the
// outline of an opening. Heights are indexed by xs first, with zs running fastest. The coordinates
// should rise, or the faces turn downward.
void GridField(Mesh& m, uint32_t mat, const std::vector<float>& xs, const std::vector<float>& zs,
               const std::vector<float>& heights, std::array<size_t, 2> hole, float tile) {
    const uint32_t first = static_cast<uint32_t>(m.positions.size());
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = 0; j < zs.size(); ++j)
            m.AddVertex({xs[i], heights[i * zs.size() + j], zs[j]}, {xs[i] / tile, -zs[j] / tile});
    auto id = [&](size_t i, size_t j) { return first + static_cast<uint32_t>(i * zs.size() + j); };
    // Written as i + 1 < size because the sizes are unsigned: size - 1 would wrap to a huge number
    // for an empty list.
    for (size_t i = 0; i + 1 < xs.size(); ++i)
        for (size_t j = 0; j + 1 < zs.size(); ++j) {
            // The hole is named by its cell's lower indices, and just its two triangles are left
            // out. The corner vertices stay, as the neighbouring cells use them. A pair beyond the
            // last cell leaves the field whole.
            if (i == hole[0] && j == hole[1]) continue;
            const uint32_t a = id(i, j), b = id(i, j + 1), c = id(i + 1, j + 1), d = id(i + 1, j);
            m.AddTri(a, b, c, mat);
            m.AddTri(a, c, d, mat);
        }
}

void CountryBand(Mesh& m, uint32_t mat, Vec3 centre, float radius, float low, float high, int segments, int repeats) {
    std::vector<uint32_t> top, foot;
    for (int k = 0; k <= segments; ++k) {
        const float theta = 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
        const float x = centre.x + radius * std::cos(theta), z = centre.z + radius * std::sin(theta);
        // As repeats is a whole number, u ends on an integer and the picture closes at the seam.
        // With 3 repeats, u 3 at the last column shows the same texels as u 0 at the first.
        const float u = static_cast<float>(repeats) * static_cast<float>(k) / static_cast<float>(segments);
        // Texel centres of the first and last rows, so that nothing wraps.
        top.push_back(m.AddVertex({x, high, z}, {u, 0.5f / 64.0f}));
        foot.push_back(m.AddVertex({x, low, z}, {u, 63.5f / 64.0f}));
    }
    for (int k = 0; k < segments; ++k) {
        const uint32_t a = foot[static_cast<size_t>(k)], b = top[static_cast<size_t>(k)];
        const uint32_t c = top[static_cast<size_t>(k + 1)], d = foot[static_cast<size_t>(k + 1)];
        // Seen from inside, as the dome.
        m.AddTri(a, d, c, mat);
        m.AddTri(a, c, b, mat);
    }
}

void SkyDome(Mesh& m, uint32_t mat, float radius, int rings, int segments) {
    // From 15 degrees below the horizon to the zenith.
    const float low = -15.0f * kPi / 180.0f;
    std::vector<uint32_t> idx;
    for (int j = 0; j <= rings; ++j) {
        const float phi = low + (kPi / 2 - low) * static_cast<float>(j) / static_cast<float>(rings);
        for (int k = 0; k <= segments; ++k) {
            const float theta = 2 * kPi * static_cast<float>(k) / static_cast<float>(segments);
            const Vec3 p{radius * std::cos(phi) * std::cos(theta), radius * std::sin(phi),
                         radius * std::cos(phi) * std::sin(theta)};
            // The whole picture from the zenith (v 0) to the skirt's foot (its
            // last row), so that the rows below the horizon are the skirt's.
            const float v = (kPi / 2 - phi) / (kPi / 2 - low) * (127.0f / 128.0f);
            // The picture goes round four times. The repeated last column carries u 4, as the one
            // at angle 0 carries u 0.
            idx.push_back(m.AddVertex(p, {4.0f * static_cast<float>(k) / static_cast<float>(segments), v}));
        }
    }
    auto id = [&](int j, int k) { return idx[static_cast<size_t>(j * (segments + 1) + k)]; };
    for (int j = 0; j < rings; ++j)
        for (int k = 0; k < segments; ++k) {
            const uint32_t a = id(j, k), b = id(j + 1, k), c = id(j + 1, k + 1), d = id(j, k + 1);
            // Seen from inside: the outside order reversed.
            m.AddTri(a, d, c, mat);
            // In the last ring b and c both lie at the zenith, so this triangle would have no
            // area.
            if (j + 1 < rings) m.AddTri(a, c, b, mat);
        }
}

// ---- X objects ---------------------------------------------------------------

namespace {

// Collects each name once, in order of first use: a frame's own meshes, then its sprites, then its
// children.
void ReferencedMaterials(const Frame& f, std::vector<std::string>& names) {
    auto note = [&](const std::string& n) {
        if (std::find(names.begin(), names.end(), n) == names.end()) names.push_back(n);
    };
    for (const Mesh& m : f.meshes)
        for (const std::string& n : m.materials) note(n);
    for (const CrossSprite& s : f.sprites) note(s.material);
    for (const Frame& c : f.children) ReferencedMaterials(c, names);
}

uint32_t CountFrameMeshes(const Frame& f) {
    uint32_t n = static_cast<uint32_t>(f.meshes.size());
    for (const Frame& c : f.children) n += CountFrameMeshes(c);
    return n;
}

// With full unset, the colours are written without the texture child, even if the definition names
// a texture.
xw::Object MaterialObject(const MaterialDef& d, bool full) {
    xw::Object o;
    o.type = "Material";
    o.name = d.name;
    // Data in an X file carries no member names, so the order of these calls has to follow the
    // template exactly. The same holds for the other objects built below.
    o.data.FloatStruct({d.r, d.g, d.b, d.a}).Float(d.power).FloatStruct({d.sr, d.sg, d.sb}).FloatStruct({0, 0, 0});
    if (full && !d.texture.empty()) {
        xw::Object t;
        t.type = "TextureFilename";
        t.data.Dword(d.transparent ? 1 : 0).Float(0).Float(0).Float(0).String(d.texture);
        o.children.push_back(std::move(t));
    }
    return o;
}

xw::Object MeshObject(const Mesh& m) {
    xw::Object o;
    o.type = "Mesh";
    o.name = m.name;
    std::vector<float> flat;
    flat.reserve(m.positions.size() * 3);
    for (const Vec3& p : m.positions) flat.insert(flat.end(), {p.x, p.y, p.z});
    o.data.Dword(m.smooth ? 1 : 0).Dword(static_cast<uint32_t>(m.positions.size()));
    o.data.FloatStructArray(flat.data(), m.positions.size(), 3);
    o.data.Dword(static_cast<uint32_t>(m.tris.size())).TriangleArray(m.tris);
    if (m.ownNormals) {
        // Vertices added by other builders before a column get an up normal.
        std::vector<Vec3> normals = m.normals;
        // This catches vertices added after the last column; Column's own padding covers those
        // added before it. The count of normals must match the positions, as the two are paired by
        // index.
        normals.resize(m.positions.size(), Vec3{0, 1, 0});
        flat.clear();
        for (const Vec3& n : normals) flat.insert(flat.end(), {n.x, n.y, n.z});
        o.data.Dword(static_cast<uint32_t>(normals.size())).FloatStructArray(flat.data(), normals.size(), 3);
    } else {
        // The count is written even when there are no normals, because the member is part of the
        // mesh's fixed data and a reader expects it.
        o.data.Dword(0);
    }
    if (!m.materials.empty()) {
        xw::Object list;
        list.type = "MeshMaterialList";
        list.data.Dword(static_cast<uint32_t>(m.materials.size())).Dword(static_cast<uint32_t>(m.faceMaterial.size()));
        list.data.DwordArray(m.faceMaterial);
        // Materials are referenced by name, in the order that the face indices count in. ToObjects
        // puts the definitions ahead of the frames, so the names are known by the time a mesh uses
        // them.
        for (const std::string& n : m.materials) list.children.push_back(xw::Object::Reference(n));
        o.children.push_back(std::move(list));
    }
    if (!m.uvs.empty()) {
        xw::Object coords;
        coords.type = "MeshTextureCoords";
        flat.clear();
        for (const Vec2& t : m.uvs) flat.insert(flat.end(), {t.u, t.v});
        coords.data.Dword(static_cast<uint32_t>(m.uvs.size())).FloatStructArray(flat.data(), m.uvs.size(), 2);
        o.children.push_back(std::move(coords));
    }
    if (m.water) {
        xw::Object w;
        w.type = "WaterMark";
        w.data.Dword(1);
        o.children.push_back(std::move(w));
    }
    if (m.infoId != 0) {
        xw::Object id;
        id.type = "InfoId";
        id.data.Dword(m.infoId);
        o.children.push_back(std::move(id));
    }
    return o;
}

// Turns a frame and everything below it into one object tree. Optional properties become children
// only when set, with 0 or an empty list meaning absent, so a plain group frame holds just its
// meshes, sprites and child frames.
xw::Object FrameObject(const Frame& f) {
    xw::Object o;
    o.type = "Frame";
    o.name = f.name;
    auto add = [&](const char* type) -> xw::Object& {
        o.children.emplace_back();
        o.children.back().type = type;
        return o.children.back();
    };
    if (f.hasMatrix) add("FrameTransformMatrix").data.FloatArrayStruct(f.matrix.data(), 16);
    if (f.infoId != 0) add("InfoId").data.Dword(f.infoId);
    if (f.noPick) add("NoPick").data.Dword(1);
    if (!f.areas.empty()) {
        std::vector<float> flat;
        for (const Area& a : f.areas) flat.insert(flat.end(), {a.xMin, a.zMin, a.xMax, a.zMax});
        add("VisibilityAreas").data.Dword(static_cast<uint32_t>(f.areas.size())).FloatStructArray(flat.data(), f.areas.size(), 4);
    }
    if (f.impostorDistance > 0) add("ImpostorRange").data.FloatStruct({0, 0, 0}).Float(f.impostorDistance);
    if (!f.zones.empty()) {
        xw::Object& list = add("SoundZoneList");
        for (const SoundZone& z : f.zones) {
            xw::Object zo;
            zo.type = "SoundZone";
            zo.data.FloatStruct({z.centre.x, z.centre.y, z.centre.z}).Float(z.radius).Float(z.fromBearing).Float(z.toBearing).String(z.wave);
            list.children.push_back(std::move(zo));
        }
    }
    for (const Mesh& m : f.meshes) o.children.push_back(MeshObject(m));
    for (const CrossSprite& s : f.sprites) {
        xw::Object& so = add("CrossSprite");
        so.data.FloatStruct({s.position.x, s.position.y, s.position.z}).Float(s.left).Float(s.right).Float(s.height);
        so.children.push_back(xw::Object::Reference(s.material));
    }
    for (const Frame& c : f.children) o.children.push_back(FrameObject(c));
    return o;
}

}  // namespace

// Counts meshes at every depth but not sprites. ToObjects writes the number at the head of the
// file, ahead of the meshes themselves.
uint32_t CountMeshes(const ModelFile& file) {
    uint32_t n = 0;
    for (const Frame& f : file.frames) n += CountFrameMeshes(f);
    return n;
}

std::vector<xw::Object> ToObjects(const ModelFile& file, const std::vector<MaterialDef>& materials) {
    std::vector<xw::Object> out;
    xw::Object count;
    count.type = "MeshCount";
    count.data.Dword(CountMeshes(file));
    out.push_back(std::move(count));

    std::vector<std::string> used;
    for (const Frame& f : file.frames) ReferencedMaterials(f, used);
    // A file that defines all materials gets the complete list with textures, including those its
    // own frames never use. The others get the ones they use, colours only, in order of first use.
    if (file.definesAllMaterials) {
        for (const MaterialDef& d : materials) out.push_back(MaterialObject(d, true));
    } else {
        for (const std::string& n : used) {
            auto it = std::find_if(materials.begin(), materials.end(), [&](const MaterialDef& d) { return d.name == n; });
            if (it != materials.end()) out.push_back(MaterialObject(*it, false));
        }
    }
    for (const Frame& f : file.frames) out.push_back(FrameObject(f));
    return out;
}

// ---- world space -------------------------------------------------------------

namespace {

using Mat = std::array<float, 16>;

Mat Identity() { return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}; }

// For row vectors, a * b applies a first and then b. Swapping the factors would turn a child's
// offset wrongly.
Mat Multiply(const Mat& a, const Mat& b) {
    Mat r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a[static_cast<size_t>(i * 4 + k)] * b[static_cast<size_t>(k * 4 + j)];
            r[static_cast<size_t>(i * 4 + j)] = s;
        }
    return r;
}

Vec3 Apply(const Mat& m, Vec3 p) {
    return {p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12], p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13],
            p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14]};
}

// Carries the transform, the pick state and the info id down the tree. NoPick on a frame covers
// everything below it and can't be undone by a child. An id holds until a deeper frame sets
// another.
void Walk(const Frame& f, const Mat& parent, bool pickable, uint32_t frameId, std::vector<WorldTri>* tris,
          std::vector<WorldSprite>* sprites) {
    // Local first, then parent: a child placed at z 10 under a parent turned by 90 degrees ends up
    // 10 units along the parent's +x side.
    const Mat world = f.hasMatrix ? Multiply(f.matrix, parent) : parent;
    pickable = pickable && !f.noPick;
    if (f.infoId != 0) frameId = f.infoId;
    if (tris) {
        for (const Mesh& m : f.meshes) {
            for (size_t i = 0; i < m.tris.size(); ++i) {
                const Tri& t = m.tris[i];
                // This points at the name inside the mesh, so the model file must outlive any use
                // of the pointer. It is null for a mesh without face materials.
                const std::string* mat = m.faceMaterial.empty() ? nullptr : &m.materials[m.faceMaterial[i]];
                // The mesh's own id wins over the frame's: under a frame with id 7, a mesh with id
                // 9 reports 9 and one with id 0 reports 7.
                tris->push_back({Apply(world, m.positions[t[0]]), Apply(world, m.positions[t[1]]),
                                 Apply(world, m.positions[t[2]]), mat, pickable, m.infoId ? m.infoId : frameId});
            }
        }
    }
    if (sprites)
        for (const CrossSprite& s : f.sprites)
            sprites->push_back({Apply(world, s.position), std::max(s.left, s.right), &s.material});
    for (const Frame& c : f.children) Walk(c, world, pickable, frameId, tris, sprites);
}

}  // namespace

// Results are appended, so one list can gather several files. Each top frame starts from the
// identity, pickable and with id 0, meaning no info.
void CollectWorld(const ModelFile& file, std::vector<WorldTri>& out) {
    for (const Frame& f : file.frames) Walk(f, Identity(), true, 0, &out, nullptr);
}

void CollectSprites(const ModelFile& file, std::vector<WorldSprite>& out) {
    for (const Frame& f : file.frames) Walk(f, Identity(), true, 0, nullptr, &out);
}

}  // namespace site
