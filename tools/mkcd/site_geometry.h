// The site's geometry in memory: meshes, frames and model files as the
// walkthrough's loader reads them, and the small builders the site is made
// of (boxes, curved roofs, columns, steps, walls, steles, grids).
//
// Lengths are in file units (20 per scene unit; a visitor is 20 tall with the
// eye at 14). The space is left-handed with y up. Every triangle is wound so
// that (b - a) x (c - a) points to the side it is seen from, which is the
// clockwise order of the renderer; faces meant to be seen from both sides
// are written twice.
#pragma once

#include <array>
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "xwriter.h"

namespace site {

struct Vec3 {
    float x = 0, y = 0, z = 0;
};
inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
Vec3 Cross(Vec3 a, Vec3 b);
float Dot(Vec3 a, Vec3 b);
Vec3 Normalize(Vec3 a);
Vec3 Lerp(Vec3 a, Vec3 b, float t);

struct Vec2 {
    float u = 0, v = 0;
};

// A fixed-seed generator, so that every run places trees and picks
// inscriptions the same way whatever the standard library.
class Rng {
public:
    explicit Rng(uint64_t seed) : state_(seed) {}
    uint32_t Next();
    float Uniform(float lo, float hi);  // [lo, hi)
private:
    uint64_t state_;
};

using Tri = std::array<uint32_t, 3>;

struct Mesh {
    std::string name;
    bool smooth = false;             // ask the loader for generated normals
    bool ownNormals = false;         // write `normals` (one per vertex)
    std::vector<Vec3> positions;
    std::vector<Vec3> normals;
    std::vector<Vec2> uvs;           // one per vertex; empty: no MeshTextureCoords
    std::vector<Tri> tris;
    std::vector<std::string> materials;    // the MeshMaterialList's references
    std::vector<uint32_t> faceMaterial;    // one per triangle, index into materials
    uint32_t infoId = 0;
    bool water = false;

    // Index of a material in this mesh's list, added when new.
    uint32_t Material(const std::string& name);
    uint32_t AddVertex(Vec3 p, Vec2 uv);
    void AddTri(uint32_t a, uint32_t b, uint32_t c, uint32_t material);
};

struct Area {
    float xMin, zMin, xMax, zMax;
};

struct SoundZone {
    Vec3 centre;
    float radius;
    float fromBearing, toBearing;  // degrees, bearing from the centre to the visitor
    std::string wave;
};

struct CrossSprite {
    Vec3 position;  // relative to the enclosing frame
    float left, right, height;
    std::string material;
};

struct Frame {
    std::string name;
    bool hasMatrix = false;
    std::array<float, 16> matrix{};  // row vectors: rows 0-2 rotation, row 3 translation
    // Lists, so that builders may hold on to a mesh or child while adding more.
    std::list<Mesh> meshes;
    std::list<Frame> children;
    std::vector<CrossSprite> sprites;
    std::vector<Area> areas;
    std::vector<SoundZone> zones;
    uint32_t infoId = 0;
    bool noPick = false;
    float impostorDistance = 0;  // 0: no impostor

    // Places the frame at `at` in its parent, turned by `yawDegrees` about y
    // (180 turns the frame's +z toward the parent's -z).
    void Place(Vec3 at, float yawDegrees);
    Frame& Child(std::string childName);
    Mesh& AddMesh(std::string meshName);
};

struct MaterialDef {
    std::string name;
    float r = 1, g = 1, b = 1, a = 1;
    float power = 0;
    float sr = 0, sg = 0, sb = 0;
    std::string texture;       // empty: untextured
    bool transparent = false;  // black is the transparent colour
};

struct ModelFile {
    std::string fileName;   // "Kelmora.x"
    xw::Format format = xw::Format::Text;
    // Materials written in full (with their texture); the other materials
    // the file refers to are written as plain stubs of the same name, which
    // the loader ignores because the first definition of a name wins.
    bool definesAllMaterials = false;
    std::vector<Frame> frames;
};

// ---- builders ----------------------------------------------------------------
// `tile` is the length in file units over which a texture repeats once.

// A quad a-b-c-d given clockwise as seen from its visible side.
void Quad(Mesh& m, uint32_t mat, Vec3 a, Vec3 b, Vec3 c, Vec3 d, float tile, bool twoSided = false);
// An axis-aligned box; `faces` is a mask of the sides to make:
// 1 -x, 2 +x, 4 -y (bottom), 8 +y (top), 16 -z, 32 +z.
void Box(Mesh& m, uint32_t mat, Vec3 lo, Vec3 hi, float tile, int faces = 63);
// A box whose +z side uses a material of its own (a stele's inscription
// fills that side once).
void InscribedSlab(Mesh& m, uint32_t stone, uint32_t inscription, Vec3 lo, Vec3 hi, float tile);
// A vertical cylinder with its own smooth normals (for meshes that keep them).
void Column(Mesh& m, uint32_t mat, Vec3 base, float radius, float height, int segments, float tile);
// A hipped roof curving up from eave to ridge, its corners turned upward.
// Outer eave rectangle half sizes halfX, halfZ about (cx, cz); the ridge runs
// along x. Tiles on top, `under` material below.
struct RoofShape {
    float cx, cz, halfX, halfZ;
    float eaveY, ridgeY;
    float ridgeHalf;   // half length of the ridge along x (< halfX)
    float upturn;      // how far the corners lift
    int segments;      // subdivisions across a side and from eave to ridge
};
void CurvedRoof(Mesh& m, uint32_t tiles, uint32_t under, const RoofShape& shape);
// A flight of steps rising toward +z from z0: `count` steps of `rise` and `run`.
void Steps(Mesh& m, uint32_t mat, float x0, float x1, float z0, float baseY, int count, float rise, float run, float tile);
// A height field over a regular grid: heights[(i * (nz + 1)) + j] at
// x0 + i * dx, z0 + j * dz.
void HeightField(Mesh& m, uint32_t mat, float x0, float z0, float dx, float dz, int nx, int nz,
                 const std::vector<float>& heights, float tile);
// A height field over a grid of lines xs (ascending) by zs (ascending):
// heights[i * zs.size() + j] at (xs[i], zs[j]). The cell whose lower lines
// are `hole` (i, j) is left out.
void GridField(Mesh& m, uint32_t mat, const std::vector<float>& xs, const std::vector<float>& zs,
               const std::vector<float>& heights, std::array<size_t, 2> hole, float tile);
// An inward-facing dome (hemisphere and a skirt 15 degrees below the
// horizon), its picture running from the zenith to the skirt's foot.
void SkyDome(Mesh& m, uint32_t mat, float radius, int rings, int segments);
// An inward-facing cylinder round `centre` from y `low` to `high`: its
// picture stands upright (top row at `high`) and wraps `repeats` times.
void CountryBand(Mesh& m, uint32_t mat, Vec3 centre, float radius, float low, float high, int segments, int repeats);

// ---- the file ----------------------------------------------------------------

// The X objects of one model file, with the materials it refers to.
std::vector<xw::Object> ToObjects(const ModelFile& file, const std::vector<MaterialDef>& materials);
// Number of Mesh objects in a file (its MeshCount).
uint32_t CountMeshes(const ModelFile& file);

// World-space triangles of a file (transforms applied), for the map, the
// tests and the inventory: `pickable` is false under a NoPick frame and for
// cross sprites (which are not listed here at all).
struct WorldTri {
    Vec3 a, b, c;
    const std::string* material;  // the face's material name, or null
    bool pickable;
    uint32_t infoId;              // mesh id, else the nearest frame id up the chain
};
void CollectWorld(const ModelFile& file, std::vector<WorldTri>& out);
// World positions of cross sprites, for the map.
struct WorldSprite {
    Vec3 position;
    float radius;
    const std::string* material;
};
void CollectSprites(const ModelFile& file, std::vector<WorldSprite>& out);

}  // namespace site
