// The compound itself: where every gate, wall, path, building, stele, tree
// and narration zone stands, and which model file holds it.
//
// World axes (file units): x across the compound (0 west wall, 1200 east
// wall), z along it (0 front wall with the main gate, 3460 back wall), y up.
// The compound's axis is x = 600. Going in, a visitor passes the front
// courtyard with the lotus pond, the inner gate (z 760), the pavilion
// courtyard with the gate pavilion, the two stele houses and the square well,
// the terrace gate (z 1900), the raised terrace with the main hall, and the
// rear gate (z 2700) into the rear courtyard with the rear hall. The visitor
// starts on the cross path at (114, 1, 567), just inside the west gate,
// looking east (+x).
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "site.h"

using namespace site;

namespace {

// The four gates on the axis and the wall gaps they stand in are both placed from this value, so
// they move together: the main gate's gap runs from 600 - 92 to 600 + 92, or 508 to 692. The paths
// and the stele houses are written with plain numbers (570 to 630, 280, 920) and do not follow it.
constexpr float kAxis = 600;
// Has to stay above 0: Land recognises the tops of the paths by all their corners lying above y 0,
// and lowers the grass only beneath those.
constexpr float kPathTop = 0.9f;   // paving stands this far above the grass
// The front steps in Terrace are given as six rises of 31/6 starting at y -1, which comes to 30. A
// new height here needs that 31 changed with it, or the flight ends above or below the paving.
constexpr float kTerraceTop = 30;  // 1.5 scene units: the back edge is a real drop
// The pond's parapet and the well's rim: a visitor (eye 14 above the ground)
// looks over them, and cannot climb them from the paving (0.9 + 7.5).
constexpr float kWaterWallTop = 9.5f;
// Land uses this three times: as the lowest point of the slope outside the walls, as the forced
// height of the grass's outer edge, and as the height of the fields where they join it. Sharing
// one value keeps the two meshes from parting at the seam.
constexpr float kFieldLevel = -6;  // the plain round the compound

// Material names, defined once in full in the first model file.
const char* const kBrick = "MatBrick";
const char* const kRoof = "MatRoof";
const char* const kStone = "MatStone";
const char* const kWood = "MatWood";
const char* const kLacquer = "MatLacquer";
const char* const kPlaster = "MatPlaster";
const char* const kPaving = "MatPaving";
const char* const kGrass = "MatGrass";
const char* const kWater = "MatWater";
const char* const kTree = "MatTree";
const char* const kPine = "MatPine";
const char* const kShrub = "MatShrub";
const char* const kLotus = "MatLotus";
const char* const kSky = "MatSky";
const char* const kGold = "MatGold";
const char* const kDark = "MatDark";
const char* const kFields = "MatFields";
const char* const kCountry = "MatCountry";
// Indexed by the inscription number given to Stele, which must be 0 to 3; SteleHouses gets it from
// a random number modulo 4.
const char* const kStele[4] = {"MatStele1", "MatStele2", "MatStele3", "MatStele4"};

// The order here is also the order of the catalog's material names. The lambda leaves alpha at 1
// and the specular colour at 0, and gives the same power to all; only the plants and the country
// band, which are cut out of their pictures, ask for black to be transparent.
std::vector<MaterialDef> Materials() {
    auto m = [](const char* name, float r, float g, float b, const char* tex = "", bool transparent = false) {
        MaterialDef d;
        d.name = name;
        d.r = r, d.g = g, d.b = b;
        d.power = 5;
        d.texture = tex;
        d.transparent = transparent;
        return d;
    };
    return {
        m(kBrick, 0.62f, 0.32f, 0.22f, "Brick.bmp"),
        m(kRoof, 0.55f, 0.25f, 0.15f, "RoofTile.bmp"),
        m(kStone, 0.60f, 0.60f, 0.58f, "Stone.bmp"),
        m(kWood, 0.45f, 0.28f, 0.15f, "Wood.bmp"),
        m(kLacquer, 0.62f, 0.12f, 0.11f, "Lacquer.bmp"),
        m(kPlaster, 0.86f, 0.74f, 0.48f, "Plaster.bmp"),
        m(kPaving, 0.70f, 0.45f, 0.35f, "Paving.bmp"),
        m(kGrass, 0.35f, 0.55f, 0.25f, "Grass.bmp"),
        m(kWater, 0.30f, 0.45f, 0.55f, "Water.bmp"),
        m(kTree, 0.20f, 0.45f, 0.15f, "Tree.bmp", true),
        m(kPine, 0.15f, 0.35f, 0.15f, "Pine.bmp", true),
        m(kShrub, 0.25f, 0.50f, 0.20f, "Shrub.bmp", true),
        m(kLotus, 0.30f, 0.55f, 0.30f, "Lotus.bmp", true),
        m(kSky, 0.55f, 0.70f, 0.90f, "Sky.bmp"),
        m(kGold, 0.85f, 0.65f, 0.20f, "Gold.bmp"),
        m(kDark, 0.20f, 0.13f, 0.11f, "DarkWood.bmp"),
        m(kFields, 0.40f, 0.52f, 0.22f, "Fields.bmp"),
        m(kCountry, 0.40f, 0.50f, 0.45f, "Country.bmp", true),
        m(kStele[0], 0.55f, 0.55f, 0.52f, "Bia1.bmp"),
        m(kStele[1], 0.55f, 0.55f, 0.52f, "Bia2.bmp"),
        m(kStele[2], 0.55f, 0.55f, 0.52f, "Bia3.bmp"),
        m(kStele[3], 0.55f, 0.55f, 0.52f, "Bia4.bmp"),
    };
}

// What the file builders share while the site is made. They take random numbers from one generator
// and append to one catalog, so the order in which they are called decides what each of them
// draws. The catalog is borrowed and must outlive the builder; BuildSite points it at the site it
// is filling.
struct Builder {
    // Doubles the curve subdivisions through Seg and halves the grass grid's step in Land. No
    // random draw depends on it, so trees, inscriptions and mounds come out the same at either
    // density.
    bool dense;
    // One sequence for the whole site: an extra draw anywhere shifts every later one, and with it
    // trees, inscriptions, lotus, mounds and fields built afterwards.
    Rng rng;
    Catalog* catalog;

    int Seg(int n) const { return dense ? n * 2 : n; }

    // The id is what ties this text to the geometry: it has to equal the infoId set on a frame or
    // mesh. Call order does not matter, since BuildSite sorts the entries by id at the end.
    void Info(uint32_t id, const char* kind, const char* en, const char* vi, const char* dEn, const char* dVi) {
        catalog->infos.push_back({id, kind, en, vi, dEn, dVi});
    }
    // Makes a zone for a frame and, on the way, records the narration that goes with its wave. The
    // centre is in world coordinates even when the zone hangs on a placed or nested frame, unlike
    // sprite positions, which are relative to their frame.
    SoundZone Zone(Vec3 centre, float radius, float from, float to, const char* wave, uint32_t infoId,
                   const char* en, const char* vi, const char* text) {
        // A wave is listed once. A second zone with the same wave would still be returned, but its
        // id, titles and text would be dropped in favour of the first.
        bool known = false;
        for (const auto& n : catalog->narrations) known = known || n.file == wave;
        if (!known) catalog->narrations.push_back({wave, infoId, en, vi, text});
        return {centre, radius, from, to, wave};
    }
};

// ---- small structures ----------------------------------------------------------

// A wall along x at z (from x0 to x1) with openings [a, b); tiles on top.
void WallX(Mesh& m, Mesh& coping, float z, float x0, float x1, float height, float thick,
           std::vector<std::pair<float, float>> gaps) {
    // A material index belongs to one mesh's own list, so brick is looked up in the wall mesh and
    // roof in the coping mesh; the two numbers cannot be exchanged.
    const uint32_t brick = m.Material(kBrick), roof = coping.Material(kRoof);
    float at = x0;
    // An empty gap at the far end closes the last stretch, so the loop needs no code after it.
    // Gaps must come in ascending order without overlapping. For the front wall {508, 692} and
    // {1200, 1200} give the stretches 0 to 508 and 692 to 1200; with no gaps the sentinel alone
    // gives the full 0 to 1200.
    gaps.push_back({x1, x1});
    for (auto [a, b] : gaps) {
        // Makes no box where a gap starts right at the wall's beginning or touches the gap before
        // it.
        if (a > at) {
            // The foot goes down to -2 so that no slit shows where the ground lies a little below
            // 0.
            Box(m, brick, {at, -2, z - thick / 2}, {a, height, z + thick / 2}, 40);
            // The coping overhangs the wall by 3 on both faces and by 1 at the ends, and is made
            // without its bottom face.
            Box(coping, roof, {at - 1, height, z - thick / 2 - 3}, {a + 1, height + 4, z + thick / 2 + 3}, 40, 63 & ~4);
        }
        at = b;
    }
}

void WallZ(Mesh& m, Mesh& coping, float x, float z0, float z1, float height, float thick,
           std::vector<std::pair<float, float>> gaps) {
    // The same walk as WallX with x and z exchanged. The side walls are given from z 6 to 3454
    // because the front and back walls, 12 thick about z 0 and 3460, already fill the corners.
    const uint32_t brick = m.Material(kBrick), roof = coping.Material(kRoof);
    float at = z0;
    gaps.push_back({z1, z1});
    for (auto [a, b] : gaps) {
        if (a > at) {
            Box(m, brick, {x - thick / 2, -2, at}, {x + thick / 2, height, a}, 40);
            Box(coping, roof, {x - thick / 2 - 3, height, at - 1}, {x + thick / 2 + 3, height + 4, a + 1}, 40, 63 & ~4);
        }
        at = b;
    }
}

// A paved rectangle, its top kPathTop above the grass.
void Path(Mesh& m, float x0, float z0, float x1, float z1) {
    // All faces but the bottom, which would lie hidden in the ground. The top is the part that
    // Land later looks for by material and height, so a path made with another material would have
    // grass coming through it.
    Box(m, m.Material(kPaving), {x0, -2, z0}, {x1, kPathTop, z1}, 60, 1 | 2 | 8 | 16 | 32);
}

// A ridge beam with its end ornaments on a roof of the given shape.
void Ridge(Mesh& m, const RoofShape& r) {
    const uint32_t roof = m.Material(kRoof);
    // The beam begins 2 below the ridge line so that it sits into the tiles instead of resting on
    // an edge, and runs 4 past the ridge at each end, under the ornaments.
    Box(m, roof, {r.cx - r.ridgeHalf - 4, r.ridgeY - 2, r.cz - 4}, {r.cx + r.ridgeHalf + 4, r.ridgeY + 6, r.cz + 4}, 30);
    for (float s : {-1.0f, 1.0f}) {
        const float x = r.cx + s * (r.ridgeHalf + 2);
        Box(m, roof, {x - 3, r.ridgeY + 6, r.cz - 3}, {x + 3, r.ridgeY + 18, r.cz + 3}, 30);
    }
}

// A gate: a brick block with a central opening (and two smaller ones when
// wide), a tiled roof; the passage runs along the frame's z.
void Gate(Builder& b, Frame& f, float halfW, float height, bool threeBays, bool twoTier) {
    // Bricks, dark doors and threshold share this mesh, while the roof gets its own, because
    // generated smooth normals are chosen per mesh: they suit the curved tiles but would round off
    // the corners of the brick block.
    Mesh& body = f.AddMesh(f.name + "_Body");
    const uint32_t brick = body.Material(kBrick), dark = body.Material(kDark);
    // The block is 32 deep against walls 10 or 12 thick, so it stands out from the wall on both
    // sides.
    const float d = 16;  // half depth of the gate block
    // With openW 30 the passage is 60 wide, the width of the paths at x 570 to 630 that lead
    // through the gates on the axis.
    const float openW = 30, openH = 50;
    // Piers and lintel around the central opening.
    std::vector<std::pair<float, float>> piers;
    // The side bays are fixed at 46 to 70 from the middle, so halfW has to be more than 70. The
    // main gate passes 92, which gives outer piers 22 wide, inner piers 16 wide and side openings
    // 24 wide.
    if (threeBays) {
        piers = {{-halfW, -70}, {-46, -openW}, {openW, 46}, {70, halfW}};
        // Side openings, closed by dark doors set back.
        for (float s : {-1.0f, 1.0f}) {
            const float x0 = s < 0 ? -70 : 46, x1 = s < 0 ? -46 : 70;
            // Brick only from 36 upward, which leaves the side opening below it; the door slab
            // next fills that opening, 4 thick in the middle of the depth, so it lies 14 behind
            // each face.
            Box(body, brick, {x0, 36, -d}, {x1, height, d}, 40);
            Box(body, dark, {x0, 0, -2}, {x1, 36, 2}, 40);
        }
    } else {
        piers = {{-halfW, -openW}, {openW, halfW}};
    }
    for (auto [x0, x1] : piers) Box(body, brick, {x0, -2, -d}, {x1, height, d}, 40);
    Box(body, brick, {-openW, openH, -d}, {openW, height, d}, 40);
    // Threshold paving through the passage.
    Box(body, body.Material(kPaving), {-openW, -2, -d - 6}, {openW, kPathTop, d + 6}, 60, 1 | 2 | 8 | 16 | 32);

    Mesh& roof = f.AddMesh(f.name + "_Roof");
    roof.smooth = true;
    // The eaves reach 14 past the block along x and 22 along z. For the main gate (halfW 92,
    // height 62) this is a roof of half sizes 106 by 38, rising from 62 to 96, with a ridge 55.2
    // to either side of the middle.
    const RoofShape main{0, 0, halfW + 14, d + 22, height, height + 34, halfW * 0.6f, 10, b.Seg(6)};
    CurvedRoof(roof, roof.Material(kRoof), roof.Material(kWood), main);
    Ridge(roof, main);
    // The upper storey is sized by fixed numbers, not by halfW. At height 62 its brick core runs
    // from 82, which is 14 below the lower ridge, to 104, which is 2 above the upper eave at 102,
    // so both ends of the core are tucked into the roofs.
    if (twoTier) {
        const RoofShape upper{0, 0, 46, d + 14, height + 40, height + 64, 26, 8, b.Seg(5)};
        Box(body, brick, {-36, height + 20, -d + 4}, {36, height + 42, d - 4}, 40);
        CurvedRoof(roof, roof.Material(kRoof), roof.Material(kWood), upper);
        Ridge(roof, upper);
    }
}

// An open hall: plinth, columns on a grid, roof. Local x is the long side.
void OpenHall(Builder& b, Frame& f, float halfX, float halfZ, float colH, float colStep, const RoofShape& roofShape) {
    Mesh& plinth = f.AddMesh(f.name + "_Plinth");
    const uint32_t stone = plinth.Material(kStone), paving = plinth.Material(kPaving);
    // The stone gives only the four sides (no top or bottom) and the next call only the top, so
    // the floor can have its own material and tile length without two faces lying in one plane.
    Box(plinth, stone, {-halfX - 10, -2, -halfZ - 10}, {halfX + 10, 4, halfZ + 10}, 40, 63 & ~(4 | 8));
    Box(plinth, paving, {-halfX - 10, 3.9f, -halfZ - 10}, {halfX + 10, 4, halfZ + 10}, 60, 8);

    Mesh& cols = f.AddMesh(f.name + "_Columns");
    const uint32_t lac = cols.Material(kLacquer);
    // The number of spaces between columns, so each row has n + 1 of them. colStep should divide
    // the length, or the last column misses the corner: 600 / 120 gives 5 spaces and 6 columns in
    // a stele house, 48 / 48 gives one space and 2 columns in a bell pavilion. Rounding keeps a
    // quotient a hair below a whole number from losing a column.
    const int n = static_cast<int>(std::lround(2 * halfX / colStep));
    for (int i = 0; i <= n; ++i) {
        const float x = -halfX + colStep * static_cast<float>(i);
        // Here colH is the column's length, not a level: standing on the plinth at 4, a column
        // ends at colH + 4. The callers put the eave there too, at 62 for 58 and at 52 for 48.
        for (float z : {-halfZ, halfZ}) Column(cols, lac, {x, 4, z}, 4.5f, colH, b.Seg(10), 30);
    }
    Mesh& beams = f.AddMesh(f.name + "_Beams");
    const uint32_t wood = beams.Material(kWood);
    // The long beams start at colH, 4 below the column tops, so the columns run into them and no
    // gap can show.
    for (float z : {-halfZ, halfZ}) Box(beams, wood, {-halfX - 6, colH, z - 4}, {halfX + 6, colH + 8, z + 4}, 40);
    for (int i = 0; i <= n; ++i) {
        const float x = -halfX + colStep * static_cast<float>(i);
        // The cross beams are 6 high and lie 1 inside the long beams above and below, and their
        // ends come 4 further out. No face of one shares a plane with a face of the other where
        // they cross.
        Box(beams, wood, {x - 3, colH + 1, -halfZ - 8}, {x + 3, colH + 7, halfZ + 8}, 40);
    }
    Mesh& roof = f.AddMesh(f.name + "_Roof");
    roof.smooth = true;
    CurvedRoof(roof, roof.Material(kRoof), roof.Material(kWood), roofShape);
    Ridge(roof, roofShape);
}

// A closed hall: plinth, walls with doors in the +z side, columns on a porch
// at +z, roof. Local +z is the front.
void ClosedHall(Builder& b, Frame& f, float halfX, float halfZ, float wallH, int doors, const RoofShape& lower,
                const RoofShape* upper) {
    Mesh& plinth = f.AddMesh(f.name + "_Plinth");
    const uint32_t stone = plinth.Material(kStone), paving = plinth.Material(kPaving);
    // The plinth is longer on the +z side by this much, to carry the porch; local z 0 is therefore
    // the middle of the walled room, not of the plinth.
    const float porch = 30;
    Box(plinth, stone, {-halfX - 10, -2, -halfZ - 10}, {halfX + 10, 4, halfZ + porch + 6}, 40, 63 & ~(4 | 8));
    Box(plinth, paving, {-halfX - 10, 3.9f, -halfZ - 10}, {halfX + 10, 4, halfZ + porch + 6}, 60, 8);

    Mesh& walls = f.AddMesh(f.name + "_Walls");
    const uint32_t plaster = walls.Material(kPlaster), wood = walls.Material(kWood), dark = walls.Material(kDark);
    // wallH is a level in the frame, not a length: the walls start at 4 on the plinth and end at
    // wallH, and the porch columns below are given wallH - 4 to reach the same height.
    const float t = 8;
    Box(walls, plaster, {-halfX, 4, -halfZ}, {halfX, wallH, -halfZ + t}, 40);
    // The side walls begin where the back wall ends in depth, so the back corners are not built
    // twice.
    Box(walls, plaster, {-halfX, 4, -halfZ + t}, {-halfX + t, wallH, halfZ}, 40);
    Box(walls, plaster, {halfX - t, 4, -halfZ + t}, {halfX, wallH, halfZ}, 40);
    // Front wall of wooden panels with doors 60 wide and 50 high.
    const float doorW = 30, doorH = 54;
    std::vector<float> centres;
    // Doors stand 110 apart, centred on the front: three give -110, 0 and 110, two give -55 and
    // 55. The outermost centre plus 30 must stay below halfX, or the last panel would turn inside
    // out.
    for (int i = 0; i < doors; ++i) centres.push_back((static_cast<float>(i) - static_cast<float>(doors - 1) / 2) * 110);
    float at = -halfX;
    // Walks the front from left to right, laying a full panel up to each door and a lintel above
    // it. With halfX 180 and three doors the panels are -180 to -140, -80 to -30, 30 to 80 and,
    // after the loop, 140 to 180.
    for (float c : centres) {
        Box(walls, wood, {at, 4, halfZ - t}, {c - doorW, wallH, halfZ}, 40);
        Box(walls, wood, {c - doorW, doorH, halfZ - t}, {c + doorW, wallH, halfZ}, 40);
        at = c + doorW;
    }
    Box(walls, wood, {at, 4, halfZ - t}, {halfX, wallH, halfZ}, 40);
    // Dark window panels on the sides.
    for (float s : {-1.0f, 1.0f})
        for (float z : {-halfZ * 0.5f, halfZ * 0.2f}) {
            // Half a unit outside the wall: in the wall's own plane the dark panel and the plaster
            // would fight for the same depth.
            const float x = s * (halfX + 0.5f);
            // A quad shows from one side only, so the corner order is mirrored between the two
            // walls. Going up at z + 18 and then toward z - 18 makes the face point to -x; the
            // other branch points to +x.
            if (s < 0)
                Quad(walls, dark, {x, 20, z + 18}, {x, 44, z + 18}, {x, 44, z - 18}, {x, 20, z - 18}, 40);
            else
                Quad(walls, dark, {x, 20, z - 18}, {x, 44, z - 18}, {x, 44, z + 18}, {x, 20, z + 18}, 40);
        }
    // Ceiling, seen from inside.
    Box(walls, wood, {-halfX, wallH, -halfZ}, {halfX, wallH + 2, halfZ + porch}, 40, 4 | 8);

    // Porch columns at the corners and halfway between the doors, never in
    // front of one.
    Mesh& cols = f.AddMesh(f.name + "_Columns");
    const uint32_t lac = cols.Material(kLacquer);
    // Door centres with the two ends of the front added, so that taking the middle of each
    // neighbouring pair yields the column places. For the main hall the marks -180, -110, 0, 110,
    // 180 give -145, -55, 55 and 145, and with the corners that makes six columns.
    std::vector<float> marks{-halfX};
    marks.insert(marks.end(), centres.begin(), centres.end());
    marks.push_back(halfX);
    std::vector<float> xs{-halfX, halfX};
    for (size_t i = 0; i + 1 < marks.size(); ++i) xs.push_back((marks[i] + marks[i + 1]) / 2);
    std::sort(xs.begin(), xs.end());
    // The row stands 24 in front of the wall and 12 inside the plinth's front edge.
    for (float x : xs) Column(cols, lac, {x, 4, halfZ + porch - 6}, 4.5f, wallH - 4, b.Seg(10), 30);
    Mesh& roof = f.AddMesh(f.name + "_Roof");
    roof.smooth = true;
    CurvedRoof(roof, roof.Material(kRoof), roof.Material(kWood), lower);
    Ridge(roof, lower);
    // A null upper roof means a hall with a single roof. Otherwise a plaster storey fills the
    // space between the two roofs, 20 inside the upper eaves and ending 2 above them. In the main
    // hall it runs from 66 to 126 and from z -80 to 64, since the upper roof is shifted back by 8.
    if (upper) {
        Box(walls, plaster, {upper->cx - upper->halfX + 20, lower.eaveY, upper->cz - upper->halfZ + 20},
            {upper->cx + upper->halfX - 20, upper->eaveY + 2, upper->cz + upper->halfZ - 20}, 40);
        CurvedRoof(roof, roof.Material(kRoof), roof.Material(kWood), *upper);
        Ridge(roof, *upper);
    }
}

// One stele standing on a tortoise, its inscription on local +z.
void Stele(Frame& f, uint32_t infoId, int inscription) {
    Mesh& m = f.AddMesh(f.name + "_Stone");
    // Set on the mesh rather than the frame, and a mesh's id comes before those of the frames
    // around it, so pointing at a stone gives this stele and not its house.
    m.infoId = infoId;
    const uint32_t stone = m.Material(kStone), text = m.Material(kStele[inscription]);
    // Tortoise: shell, head, four feet; the slab stands about as tall as a
    // visitor above it.
    Box(m, stone, {-11, 0, -17}, {11, 6, 15}, 30);
    // The second step of the shell ends at 8, exactly where the slab begins.
    Box(m, stone, {-8, 6, -13}, {8, 8, 11}, 30);
    Box(m, stone, {-4, 1.5f, 15}, {4, 7, 23}, 30);
    for (float sx : {-1.0f, 1.0f})
        for (float sz : {-1.0f, 1.0f}) Box(m, stone, {sx * 12 - 3, 0, sz * 10 - 3}, {sx * 12 + 3, 3, sz * 10 + 3}, 30);
    // The slab and its rounded cap.
    InscribedSlab(m, stone, text, {-10, 8, -2}, {10, 34, 2}, 30);
    Box(m, stone, {-11, 34, -2.5f}, {11, 37, 2.5f}, 30);
    Box(m, stone, {-7, 37, -2.5f}, {7, 39, 2.5f}, 30);
}

// ---- the files -------------------------------------------------------------------

ModelFile Gates(Builder& b) {
    ModelFile file;
    file.fileName = "Kelmora mon.x";
    // This holds only while BuildSite puts this file first. The other files carry plain stubs
    // under the same names, and the first definition read is the one that counts.
    file.definesAllMaterials = true;

    Frame main;
    main.name = "CongChinh";
    main.Place({kAxis, 0, 0}, 0);
    main.infoId = 1;
    Gate(b, main, 92, 62, true, true);
    // The zone covers an arc of 140 degrees rather than a full circle, so the narration belongs to
    // one side of the gate only.
    main.zones.push_back(b.Zone({kAxis, 0, 0}, 200, 20, 160, "CONG.WAV", 1, "The main gate", "Cổng chính",
                                "You stand inside the main gate of the compound. Its three openings were opened "
                                "for the great festivals; the middle one was kept for the procession."));
    b.Info(1, "gate", "Main gate", "Cổng chính",
           "The three-bay main gate was raised in 1732 and rebuilt after the flood of 1811.",
           "Cổng chính ba gian dựng năm 1732, làm lại sau trận lụt năm 1811.");
    file.frames.push_back(std::move(main));

    Frame west;
    west.name = "CongTay";
    // Gate makes its passage along local z, so a quarter turn lets it run through the west wall.
    // Its half width of 50 then lies along z and fills the gap from 517 to 617 that Compound
    // leaves there.
    west.Place({0, 0, 567}, 90);
    west.infoId = 2;
    Gate(b, west, 50, 48, false, false);
    b.Info(2, "gate", "West gate", "Cổng phía tây",
           "The small west gate let the villagers in on market days.",
           "Cổng nhỏ phía tây mở cho dân làng vào những ngày phiên chợ.");
    file.frames.push_back(std::move(west));

    struct Inner {
        const char* name;
        float z;
        uint32_t id;
        const char* en;
        const char* vi;
        const char* dEn;
        const char* dVi;
    };
    const Inner inner[] = {
        {"CongTrong", 760, 12, "Inner gate", "Cổng trong", "The inner gate closes the front courtyard.",
         "Cổng trong khép lại sân trước."},
        {"CongDaiThanh", 1900, 13, "Terrace gate", "Cổng Đại Thành", "Beyond the terrace gate only scholars were allowed.",
         "Qua cổng Đại Thành chỉ các nho sinh được vào."},
        {"CongHau", 2700, 14, "Rear gate", "Cổng hậu", "The rear gate leads to the quiet garden of the rear hall.",
         "Cổng hậu dẫn vào khu vườn yên tĩnh của nhà hậu."},
    };
    for (const Inner& g : inner) {
        Frame f;
        f.name = g.name;
        f.Place({kAxis, 0, g.z}, 0);
        f.infoId = g.id;
        // The three inner gates are alike but for the terrace gate, id 13, which gets the second
        // tier. Their half width of 60 has to match the gaps of kAxis - 60 to kAxis + 60 in the
        // cross walls.
        Gate(b, f, 60, 52, false, g.id == 13);
        b.Info(g.id, "gate", g.en, g.vi, g.dEn, g.dVi);
        file.frames.push_back(std::move(f));
    }
    return file;
}

ModelFile Compound(Builder& b) {
    ModelFile file;
    file.fileName = "Kelmora.x";
    file.format = xw::Format::Binary;

    Frame walls;
    walls.name = "TuongBao";
    {
        Mesh& m = walls.AddMesh("TuongNgoai");
        // One coping mesh serves the outer and the inner walls alike, while the brick is split in
        // two.
        Mesh& coping = walls.AddMesh("MaiTuong");
        WallX(m, coping, 0, 0, 1200, 40, 12, {{kAxis - 92, kAxis + 92}});
        WallX(m, coping, 3460, 0, 1200, 40, 12, {});
        WallZ(m, coping, 0, 6, 3454, 40, 12, {{567 - 50, 567 + 50}});
        WallZ(m, coping, 1200, 6, 3454, 40, 12, {});
        Mesh& inner = walls.AddMesh("TuongTrong");
        WallX(inner, coping, 760, 6, 1194, 28, 10, {{kAxis - 60, kAxis + 60}});
        // The walls behind the courtyards open beside the terrace too.
        for (float z : {1900.0f, 2700.0f})
            WallX(inner, coping, z, 6, 1194, 28, 10, {{245, 295}, {kAxis - 60, kAxis + 60}, {905, 955}});
    }
    file.frames.push_back(std::move(walls));

    Frame paths;
    paths.name = "DuongDi";
    {
        Mesh& m = paths.AddMesh("LoiDi");
        // The pieces meet edge to edge and do not overlap, because all tops have the same height
        // and two of them in one place would flicker. Keep this when adding a path: split it at
        // the crossing, as the axis path is split at the cross path from 540 to 594.
        Path(m, 570, -110, 630, 170);          // through the main gate
        Path(m, 380, 170, 820, 210);           // in front of the pond
        // The four pieces round the pond leave 420 to 780 by 210 to 390 open, 2 more on each side
        // than the pond's kerb takes up in Water.
        Path(m, 380, 210, 420, 390);           // round the pond
        Path(m, 780, 210, 820, 390);
        Path(m, 380, 390, 820, 430);
        Path(m, 570, 430, 630, 540);
        Path(m, 6, 540, 1194, 594);            // the cross path from the west gate
        Path(m, 570, 594, 630, 1380);          // under the pavilion
        Path(m, 500, 1380, 700, 1400);         // round the well
        Path(m, 500, 1500, 700, 1520);
        Path(m, 500, 1400, 540, 1500);
        Path(m, 660, 1400, 700, 1500);
        Path(m, 370, 1430, 500, 1470);         // to the stele houses
        Path(m, 700, 1430, 830, 1470);
        // Ends at z 1940, where the terrace's front steps begin.
        Path(m, 570, 1520, 630, 1940);         // to the terrace steps
        Path(m, 290, 1850, 570, 1880);         // round the terrace
        Path(m, 630, 1850, 910, 1880);
        // Passes the cross walls at 1900 and 2700 through the gaps from 245 to 295, which leave 5
        // on either side of it; the path at 910 to 950 has its own gaps in the same way.
        Path(m, 250, 1850, 290, 2930);
        Path(m, 910, 1850, 950, 2930);
        Path(m, 290, 2520, 910, 2560);         // behind it
        Path(m, 570, 2560, 630, 2980);         // into the rear courtyard
        Path(m, 290, 2930, 570, 2965);
        Path(m, 630, 2930, 910, 2965);
    }
    file.frames.push_back(std::move(paths));

    // Trees and shrubs: lines along the walls, groves in the gardens.
    Frame trees;
    trees.name = "CayXanh";
    // Adds one tree at ground level. The width is given as two equal halves, so a tree is 0.56 to
    // 0.72 of its height across; pines are drawn from a taller range than the others.
    auto tree = [&](float x, float z, bool pine) {
        const float h = b.rng.Uniform(pine ? 110 : 80, pine ? 150 : 120);
        const float w = h * b.rng.Uniform(0.28f, 0.36f);
        trees.sprites.push_back({{x, 0, z}, w, w, h, pine ? kPine : kTree});
    };
    for (float z = 120; z < 3400; z += 95) {
        // Keeps the rows clear of the west gate with its path and of the three cross walls. With
        // steps of 95 from 120 this drops z 595, 785, 1925 and 2685. The test comes before any
        // draw, so a skipped place uses up no random numbers.
        if (std::fabs(z - 567) < 60 || std::fabs(z - 760) < 30 || std::fabs(z - 1900) < 30 || std::fabs(z - 2700) < 30) continue;
        tree(40 + b.rng.Uniform(-8, 8), z, z > 1900);
        tree(1160 + b.rng.Uniform(-8, 8), z, z > 1900);
    }
    // Groves on both sides of the rear courtyard, outside the paths at 250 and 950. The remainder
    // test makes 8 of the 24 trees on each side pines.
    for (int i = 0; i < 24; ++i) {
        tree(b.rng.Uniform(90, 220), b.rng.Uniform(2780, 3400), i % 3 == 0);
        tree(b.rng.Uniform(980, 1110), b.rng.Uniform(2780, 3400), i % 3 == 1);
    }
    // The front gardens stop at x 330 and begin again at 870, clear of the paving round the pond,
    // and end at z 500, before the cross path.
    for (int i = 0; i < 10; ++i) {
        tree(b.rng.Uniform(80, 330), b.rng.Uniform(80, 500), false);
        tree(b.rng.Uniform(870, 1120), b.rng.Uniform(80, 500), false);
    }
    for (float z = 800; z < 1880; z += 60) {
        // Leaves the way to the stele houses open: the paths at z 1430 to 1470 cross both rows of
        // shrubs. Of the values 800, 860 and so on, only 1460 falls in this range.
        if (z > 1410 && z < 1490) continue;
        for (float x : {470.0f, 730.0f}) {
            const float h = b.rng.Uniform(22, 30);
            trees.sprites.push_back({{x + b.rng.Uniform(-5, 5), 0, z}, h * 0.6f, h * 0.6f, h, kShrub});
        }
    }
    // Low hedges along the cross path, broken where paths meet it.
    for (float x = 60; x < 1150; x += 40) {
        // Drops the hedges at x 580 and 620, where the axis path crosses; their neighbours at 540
        // and 660 stay.
        if (std::fabs(x - kAxis) < 50) continue;
        for (float z : {530.0f, 604.0f}) {
            const float h = b.rng.Uniform(14, 20);
            trees.sprites.push_back({{x + b.rng.Uniform(-4, 4), 0, z}, h * 0.7f, h * 0.7f, h, kShrub});
        }
    }
    file.frames.push_back(std::move(trees));

    Frame sky;
    sky.name = "BAUTROI";
    // The dome encloses everything, so without this any click past the buildings would land on the
    // sky.
    sky.noPick = true;
    {
        Mesh& m = sky.AddMesh("VomTroi");
        SkyDome(m, m.Material(kSky), 36000, b.Seg(8), b.Seg(24));
        // The country round the horizon: one band of hills and trees, drawn
        // with the sky (beyond the land's clipping distance, without fog).
        Mesh& country = sky.AddMesh("DongQue");
        // Centred on the middle of the compound (1730 is half of 3460) and inside the dome, whose
        // radius is larger, so the hills cover the sky. Seen from the centre, 3683 over 30000 puts
        // the top about 7 degrees above the horizon, and the foot lies a little below it.
        CountryBand(country, country.Material(kCountry), {kAxis, 0, 1730}, 30000, -850, 3683, b.Seg(32), 8);
    }
    file.frames.push_back(std::move(sky));
    return file;
}

ModelFile SteleHouses(Builder& b) {
    ModelFile file;
    file.fileName = "Nhabia.x";
    file.format = xw::Format::BinaryZip;
    const struct {
        const char* name;
        float x;
        uint32_t id, firstStele;
        const char* en;
        const char* vi;
    } houses[] = {
        {"NhaBiaTay", 280, 5, 101, "West stele house", "Nhà bia phía tây"},
        {"NhaBiaDong", 920, 6, 113, "East stele house", "Nhà bia phía đông"},
    };
    static const char* const kGrades[] = {"first", "second", "third", "fourth", "fifth", "sixth"};
    for (const auto& h : houses) {
        Frame house;
        house.name = h.name;
        // The quarter turn lays the long side along z: half a length of 300 about 1450 covers z
        // 1150 to 1750, inside the courtyard.
        house.Place({h.x, 0, 1450}, 90);
        house.infoId = h.id;
        const RoofShape roof{0, 0, 330, 112, 62, 112, 250, 12, b.Seg(8)};
        OpenHall(b, house, 300, 80, 58, 120, roof);
        b.Info(h.id, "stele house", h.en, h.vi,
               "Its two rows of steles list the laureates of twelve examinations.",
               "Hai hàng bia ghi tên những người đỗ đạt trong mười hai khoa thi.");

        // The steles get a frame of their own so that the area limit applies to them alone; the
        // house itself is drawn from everywhere. The area is in world coordinates, although the
        // frame is nested in a turned one.
        Frame& rows = house.Child(std::string(h.name) + "_Hang");
        // Steles are drawn only while the visitor is in the pavilion courtyard.
        rows.areas.push_back({6, 760, 1194, 1900});
        for (int row = 0; row < 2; ++row)
            for (int i = 0; i < 6; ++i) {
                // Numbers run through the first row and then the second: 101 to 112 in the west
                // house and 113 to 124 in the east. The two starting numbers are 12 apart for this
                // reason, and more steles in a house would make ids collide.
                const uint32_t id = h.firstStele + static_cast<uint32_t>(row * 6 + i);
                char name[32];
                std::snprintf(name, sizeof name, "Bia%u", id);
                Frame& s = rows.Child(name);
                // Places from -250 to 250 fall in the spaces between the house's columns, which
                // stand at -300, -180 and so on. The second row is turned by 180, so both rows
                // show their inscriptions to the aisle between them. The 4 is the top of the
                // plinth.
                s.Place({-250.0f + 100.0f * static_cast<float>(i), 4, row == 0 ? -40.0f : 40.0f}, row == 0 ? 0 : 180);
                Stele(s, id, static_cast<int>(b.rng.Next() % 4));
                char en[96], vi[96], dEn[160], dVi[160];
                // Thirteen years from one stele to the next, across both houses: id 101 gives 1442
                // and id 124 gives 1442 + 23 * 13 = 1741. The text dates the stone itself 40 years
                // later.
                const int year = 1442 + static_cast<int>(id - 101) * 13;
                std::snprintf(en, sizeof en, "Stele of the examination of %d", year);
                std::snprintf(vi, sizeof vi, "Bia khoa thi năm %d", year);
                // The group depends on the place in the row only, so each row runs from first to
                // sixth anew.
                std::snprintf(dEn, sizeof dEn, "Set up in %d; it names the %s group of laureates.", year + 40,
                              kGrades[i]);
                std::snprintf(dVi, sizeof dVi, "Dựng năm %d, khắc tên các vị đỗ đạt khoa thi năm %d.", year + 40,
                              year);
                b.Info(id, "stele", en, vi, dEn, dVi);
            }
        file.frames.push_back(std::move(house));
    }
    return file;
}

ModelFile Terrace(Builder& b) {
    ModelFile file;
    file.fileName = "Thaihoc.x";

    Frame terrace;
    // This frame is never placed, so what it holds directly, including the hall and the small
    // pavilions, is positioned in world coordinates.
    terrace.name = "NenDien";
    {
        Mesh& m = terrace.AddMesh("Nen");
        const uint32_t stone = m.Material(kStone), paving = m.Material(kPaving);
        Box(m, stone, {340, -2, 2000}, {860, kTerraceTop - 0.1f, 2500}, 40, 63 & ~(4 | 8));
        Box(m, paving, {340, kTerraceTop - 0.1f, 2000}, {860, kTerraceTop, 2500}, 60, 8);
        // Side ledges halfway down (a drop of less than a visitor's height).
        Box(m, stone, {310, -2, 2000}, {340, 12, 2500}, 40, 63 & ~4);
        Box(m, stone, {860, -2, 2000}, {890, 12, 2500}, 40, 63 & ~4);
        // Front steps: six risers of 5.
        Steps(m, stone, kAxis - 60, kAxis + 60, 1940, -1, 6, 31.0f / 6.0f, 10, 40);
        // Balustrade along the front edge, open at the steps.
        Box(m, stone, {340, kTerraceTop, 2000}, {kAxis - 60, kTerraceTop + 10, 2004}, 40);
        Box(m, stone, {kAxis + 60, kTerraceTop, 2000}, {860, kTerraceTop + 10, 2004}, 40);
    }

    Frame hall;
    hall.name = "DienChinh";
    // Turned by 180 so that the doors, on local +z, look toward the steps at the front of the
    // terrace. Everything inside is therefore reversed: local z -85 is world z 2275 + 85.
    hall.Place({kAxis, kTerraceTop, 2275}, 180);
    hall.infoId = 7;
    hall.impostorDistance = 900;
    {
        const RoofShape lower{0, 0, 212, 150, 66, 112, 140, 14, b.Seg(8)};
        const RoofShape upper{0, -8, 150, 92, 124, 170, 90, 12, b.Seg(8)};
        ClosedHall(b, hall, 180, 110, 66, 3, lower, &upper);
    }
    b.Info(7, "hall", "Main hall", "Điện chính",
           "The main hall keeps the altar of the teacher; its double roof was last retiled in 1920.",
           "Điện chính thờ bậc thầy; mái chồng diêm được lợp lại năm 1920.");
    hall.zones.push_back(b.Zone({kAxis, kTerraceTop, 2275}, 320, 0, 360, "DIEN.WAV", 7, "The main hall", "Điện chính",
                                "The main hall stands on a terrace of laterite. Its double roof rests on forty "
                                "lacquered columns of ironwood."));

    // A child of the hall, so the furniture is turned and lifted with it, but separate so that it
    // can have its own drawing area. The reference is used only until the hall is moved into the
    // terrace.
    Frame& inside = hall.Child("NoiThat");
    // Drawn only from the porch and inside the hall.
    inside.areas.push_back({400, 2090, 800, 2440});
    {
        Mesh& cols = inside.AddMesh("CotTrong");
        // From 4 up by 62, the columns reach 66, the level of the ceiling that ClosedHall was
        // given as wallH; the two have to change together.
        for (float x : {-120.0f, -40.0f, 40.0f, 120.0f})
            for (float z : {-45.0f, 45.0f}) Column(cols, cols.Material(kLacquer), {x, 4, z}, 5.5f, 62, b.Seg(10), 30);

        Mesh& altar = inside.AddMesh("HuongAn");
        // Gives the altar its own entry: without it a click here would fall back to the hall's id
        // 7.
        altar.infoId = 8;
        const uint32_t lac = altar.Material(kLacquer), gold = altar.Material(kGold), wood = altar.Material(kWood);
        Box(altar, wood, {-50, 4, -100}, {50, 26, -70}, 30);          // the altar table
        Box(altar, gold, {-52, 26, -102}, {52, 28, -68}, 30);
        // Its back, at -102, lies against the inner face of the back wall (-110 plus a thickness
        // of 8).
        Box(altar, lac, {-70, 4, -102}, {70, 60, -100}, 30);          // the lacquered screen
        Box(altar, gold, {-12, 28, -96}, {12, 34, -80}, 30);          // the statue: seat, body, head
        Box(altar, gold, {-9, 34, -94}, {9, 50, -82}, 30);
        Box(altar, gold, {-5, 50, -91}, {5, 58, -85}, 30);
        Box(altar, gold, {-4, 28, -74}, {4, 36, -70}, 30);            // incense bowl
        // Horizontal board above: gold letters on lacquer (per-face materials).
        Box(altar, lac, {-60, 58, -98}, {60, 66, -96}, 30, 63 & ~32);
        // Fills the +z side that the board's box leaves out. The corners start at +x and go up
        // first, which turns the face toward the visitor coming from the doors.
        Quad(altar, gold, {60, 58, -96}, {60, 66, -96}, {-60, 66, -96}, {-60, 58, -96}, 30);
        for (float s : {-1.0f, 1.0f}) {
            // Cranes on tortoises beside the altar.
            Box(altar, gold, {s * 70 - 6, 4, -80}, {s * 70 + 6, 8, -66}, 30);
            Box(altar, gold, {s * 70 - 2, 8, -75}, {s * 70 + 2, 40, -71}, 30);
        }
    }
    b.Info(8, "altar", "Altar of the teacher", "Hương án",
           "The gilded altar and the statue of the teacher were carved in 1846.",
           "Hương án và tượng thầy được chạm thếp vàng năm 1846.");
    // The centre is the altar's place worked out in world coordinates: the terrace, the plinth's
    // 4, and local z -85 after the half turn. The arc from -150 to -30 is the same as 210 to 330,
    // the side from which the altar is approached.
    inside.zones.push_back(b.Zone({kAxis, kTerraceTop + 4, 2275 + 85}, 110, -150, -30, "BANTHO.WAV", 8,
                                  "The altar", "Hương án",
                                  "Before you is the altar of the teacher, with the cranes standing on tortoises "
                                  "that stand for long life."));
    terrace.children.push_back(std::move(hall));

    // Bell and drum pavilions at the front corners of the terrace.
    const struct {
        const char* name;
        float x;
        uint32_t id;
        const char* kind;
        const char* en;
        const char* vi;
    } small[] = {{"LauChuong", 400, 9, "bell", "Bell pavilion", "Lầu chuông"},
                 {"LauTrong", 800, 15, "drum", "Drum pavilion", "Lầu trống"}};
    for (const auto& p : small) {
        Frame& f = terrace.Child(p.name);
        f.Place({p.x, kTerraceTop, 2060}, 0);
        f.infoId = p.id;
        // The eave at 52 is the top of the columns that the next call makes, 4 + 48, and the ridge
        // is kept to 8 either way, so the square roof comes nearly to a point.
        const RoofShape roof{0, 0, 40, 40, 52, 80, 8, 10, b.Seg(5)};
        OpenHall(b, f, 24, 24, 48, 48, roof);
        Mesh& thing = f.AddMesh(std::string(p.name) + "_Vat");
        // The two pavilions differ only in what they hold, told apart by id: 9 gets the bell, a
        // cylinder hung from 22 to 44 just under the beams at 48, and the other the drum, a box.
        if (p.id == 9) {
            Column(thing, thing.Material(kGold), {0, 22, 0}, 9, 22, b.Seg(12), 30);
        } else {
            Box(thing, thing.Material(kLacquer), {-10, 14, -10}, {10, 34, 10}, 30);
        }
        b.Info(p.id, p.kind, p.en, p.vi, "It called the scholars to the ceremonies at dawn.",
               "Gọi các nho sinh đến buổi lễ lúc bình minh.");
    }
    // Potted shrubs along the terrace's front edge, and their pots.
    {
        Mesh& pots = terrace.AddMesh("ChauCay");
        const uint32_t brick = pots.Material(kBrick);
        // The pots stand behind the balustrade and leave out the steps, which span x 540 to 660.
        // Each shrub starts at the pot's top, 6 above the terrace.
        for (float x : {360.0f, 460.0f, 520.0f, 680.0f, 740.0f, 840.0f}) {
            Box(pots, brick, {x - 5, kTerraceTop, 2010}, {x + 5, kTerraceTop + 6, 2020}, 20);
            terrace.sprites.push_back({{x, kTerraceTop + 6, 2015}, 8, 8, 16, kShrub});
        }
    }
    file.frames.push_back(std::move(terrace));
    return file;
}

ModelFile Pavilion(Builder& b) {
    ModelFile file;
    file.fileName = "KVC_lower_1.x";

    Frame pav;
    pav.name = "GacCong";
    pav.Place({kAxis, 0, 1000}, 180);
    pav.infoId = 4;
    pav.impostorDistance = 700;
    {
        Mesh& pillars = pav.AddMesh("TruGach");
        const uint32_t brick = pillars.Material(kBrick), stone = pillars.Material(kStone);
        for (float sx : {-1.0f, 1.0f})
            for (float sz : {-1.0f, 1.0f}) {
                // The stone feet leave exactly 60 between them, -30 to 30, so the axis path passes
                // under the pavilion without touching them.
                Box(pillars, stone, {sx * 40 - 10, -2, sz * 40 - 10}, {sx * 40 + 10, 4, sz * 40 + 10}, 30);
                Box(pillars, brick, {sx * 40 - 8, 4, sz * 40 - 8}, {sx * 40 + 8, 72, sz * 40 + 8}, 40);
            }
        Mesh& storey = pav.AddMesh("GacTren");
        const uint32_t wood = storey.Material(kWood), lac = storey.Material(kLacquer), dark = storey.Material(kDark);
        Box(storey, wood, {-52, 72, -52}, {52, 78, 52}, 40);                      // floor
        for (float s : {-1.0f, 1.0f}) {                                           // balustrade
            Box(storey, lac, {-52, 78, s * 50 - 2}, {52, 86, s * 50 + 2}, 30);
            // These rails stop at 48, where the other pair begins, so the corners are not built
            // twice.
            Box(storey, lac, {s * 50 - 2, 78, -48}, {s * 50 + 2, 86, 48}, 30);
        }
        Box(storey, wood, {-34, 78, -34}, {34, 122, 34}, 40);                     // the room
        // Round windows, one per side, as dark discs.
        for (int side = 0; side < 4; ++side) {
            // Each window is a fan of 12 triangles about its centre, with three vertices of its
            // own per triangle. The centre lies at 100, the middle of the room's height from 78 to
            // 122, and the disc stands half a unit off the wall so that the two do not flicker.
            const int n = 12;
            for (int k = 0; k < n; ++k) {
                const float a0 = 6.2831853f * static_cast<float>(k) / n, a1 = 6.2831853f * static_cast<float>(k + 1) / n;
                // Maps an angle and a radius on the disc to a point on the chosen side of the
                // room. The sign of u differs per side so that the order centre, a0, a1 faces
                // outward on all four; with the wrong sign a window would be visible only from
                // inside the room.
                auto p = [&](float a, float r) {
                    const float u = std::cos(a) * r, v = 100 + std::sin(a) * r;
                    switch (side) {
                    case 0: return Vec3{u, v, 34.5f};
                    case 1: return Vec3{-u, v, -34.5f};
                    case 2: return Vec3{34.5f, v, -u};
                    default: return Vec3{-34.5f, v, u};
                    }
                };
                const uint32_t c = storey.AddVertex(p(0, 0), {0.5f, 0.5f});
                const uint32_t i0 = storey.AddVertex(p(a0, 14), {0, 0}), i1 = storey.AddVertex(p(a1, 14), {1, 0});
                storey.AddTri(c, i0, i1, dark);
            }
        }
        Mesh& roof = pav.AddMesh("MaiGac");
        roof.smooth = true;
        // The eave is the top of the room, 122, and its half size of 62 covers the balcony, which
        // reaches 52.
        const RoofShape r{0, 0, 62, 62, 122, 168, 6, 14, b.Seg(6)};
        CurvedRoof(roof, roof.Material(kRoof), roof.Material(kWood), r);
        Ridge(roof, r);
    }
    b.Info(4, "pavilion", "Gate pavilion", "Gác cổng",
           "The pavilion on four brick pillars was built in 1805; poems were read in its upper room.",
           "Gác trên bốn trụ gạch dựng năm 1805; thơ được bình trên gác.");
    pav.zones.push_back(b.Zone({kAxis, 0, 1000}, 230, 0, 360, "GACCONG.WAV", 4, "The gate pavilion", "Gác cổng",
                               "The pavilion stands on four brick pillars. Its round windows look to the four "
                               "directions, like the sun."));
    file.frames.push_back(std::move(pav));

    // The narrations of the stele houses hang on the courtyard.
    Frame yard;
    yard.name = "SanBia";
    // Ids 5 and 6 are the entries that SteleHouses records; only the number links the two, so it
    // has to be changed in both places. The frame is not placed, and these centres repeat the
    // houses' positions.
    yard.zones.push_back(b.Zone({280, 0, 1450}, 330, 0, 360, "BIATAY.WAV", 5, "The west stele house",
                                "Nhà bia phía tây",
                                "Each stele stands on a tortoise, the animal of long life, and bears the names of "
                                "the laureates of one examination."));
    yard.zones.push_back(b.Zone({920, 0, 1450}, 330, 0, 360, "BIADONG.WAV", 6, "The east stele house",
                                "Nhà bia phía đông",
                                "The east house keeps the later steles; their script is finer and their "
                                "borders carry dragons among clouds."));
    {
        // Stone lanterns along the axis.
        Mesh& m = yard.AddMesh("DenDa");
        const uint32_t stone = m.Material(kStone);
        // Pairs of lanterns 55 off the axis, which leaves 20 between each base and the path's
        // edge. The four boxes are stacked without gaps: foot, post, head and cap.
        for (float z : {820.0f, 1200.0f, 1600.0f, 1840.0f})
            for (float x : {545.0f, 655.0f}) {
                Box(m, stone, {x - 5, 0, z - 5}, {x + 5, 4, z + 5}, 30);
                Box(m, stone, {x - 2.5f, 4, z - 2.5f}, {x + 2.5f, 22, z + 2.5f}, 30);
                Box(m, stone, {x - 6, 22, z - 6}, {x + 6, 30, z + 6}, 30);
                Box(m, stone, {x - 7, 30, z - 7}, {x + 7, 33, z + 7}, 30);
            }
    }
    file.frames.push_back(std::move(yard));
    return file;
}

ModelFile RearCourt(Builder& b) {
    ModelFile file;
    file.fileName = "KhuDaiBai2.x";

    Frame rear;
    rear.name = "HauDien";
    // Turned like the main hall, so its doors face the rear gate. The zone's arc below, 200 to
    // 340, again covers one side only.
    rear.Place({kAxis, 0, 3125}, 180);
    rear.infoId = 10;
    rear.impostorDistance = 700;
    {
        const RoofShape roof{0, 0, 182, 128, 62, 110, 110, 14, b.Seg(8)};
        ClosedHall(b, rear, 150, 90, 62, 3, roof, nullptr);
    }
    b.Info(10, "hall", "Rear hall", "Nhà hậu", "The rear hall honours the parents of the teacher.",
           "Nhà hậu thờ song thân của bậc thầy.");
    rear.zones.push_back(b.Zone({kAxis, 0, 3125}, 300, 200, 340, "HAUDIEN.WAV", 10, "The rear hall", "Nhà hậu",
                                "The rear hall was the last building added to the compound. Its garden was "
                                "planted with pines and frangipani."));
    file.frames.push_back(std::move(rear));

    const struct {
        const char* name;
        float x;
        uint32_t id;
        const char* en;
        const char* vi;
    } sides[] = {{"TaVu", 330, 16, "West side house", "Tả vu"}, {"HuuVu", 870, 17, "East side house", "Hữu vu"}};
    for (const auto& s : sides) {
        Frame f;
        f.name = s.name;
        // Opposite quarter turns, so the fronts of the two side houses look in opposite directions
        // across the court.
        f.Place({s.x, 0, 3130}, s.x < kAxis ? 90 : -90);
        f.infoId = s.id;
        const RoofShape roof{0, 0, 190, 70, 50, 82, 140, 10, b.Seg(6)};
        ClosedHall(b, f, 160, 36, 50, 2, roof, nullptr);
        b.Info(s.id, "house", s.en, s.vi, "The side houses held the tablets of the famous pupils.",
               "Hai dãy nhà bên thờ bài vị các học trò nổi tiếng.");
        file.frames.push_back(std::move(f));
    }

    Frame burner;
    burner.name = "LuHuong";
    burner.infoId = 18;
    {
        Mesh& m = burner.AddMesh("LuDa");
        const uint32_t stone = m.Material(kStone);
        // The frame is not placed, so these are world coordinates. The burner stands in the middle
        // of the paved way, leaving 16 of paving on each side of its foot.
        Box(m, stone, {kAxis - 14, 0, 2886}, {kAxis + 14, 6, 2914}, 30);
        Box(m, stone, {kAxis - 10, 6, 2890}, {kAxis + 10, 22, 2910}, 30);
        Box(m, stone, {kAxis - 13, 22, 2887}, {kAxis + 13, 26, 2913}, 30);
    }
    b.Info(18, "burner", "Incense burner", "Lư hương", "The stone burner was the gift of a guild of stone cutters.",
           "Lư hương đá do phường thợ đá cung tiến.");
    file.frames.push_back(std::move(burner));
    return file;
}

ModelFile Water(Builder& b) {
    ModelFile file;
    file.fileName = "Honuoc.x";

    Frame pond;
    pond.name = "HoSen";
    pond.infoId = 3;
    {
        Mesh& rim = pond.AddMesh("BoHo");
        const uint32_t stone = rim.Material(kStone);
        const float x0 = 430, x1 = 770, z0 = 220, z1 = 380;
        // Stone kerb and a knee-high parapet: above what a visitor climbs
        // (7.5 over the paving beside it), low enough to look over at the
        // water and the lotus; low posts on it.
        const float top = kWaterWallTop, post = top + 3;
        // The two long pieces take in the corners and the short ones fit between them, so no stone
        // is doubled; the parapet on top is divided the same way.
        Box(rim, stone, {x0 - 8, -2, z0 - 8}, {x1 + 8, 4, z0}, 30);
        Box(rim, stone, {x0 - 8, -2, z1}, {x1 + 8, 4, z1 + 8}, 30);
        Box(rim, stone, {x0 - 8, -2, z0}, {x0, 4, z1}, 30);
        Box(rim, stone, {x1, -2, z0}, {x1 + 8, 4, z1}, 30);
        Box(rim, stone, {x0 - 6, 4, z0 - 6}, {x1 + 6, top, z0 - 2}, 30);
        Box(rim, stone, {x0 - 6, 4, z1 + 2}, {x1 + 6, top, z1 + 6}, 30);
        Box(rim, stone, {x0 - 6, 4, z0 - 2}, {x0 - 2, top, z1 + 2}, 30);
        Box(rim, stone, {x1 + 2, 4, z0 - 2}, {x1 + 6, top, z1 + 2}, 30);
        // The posts are 5 thick on a parapet of 4, so they stand out by half a unit on both faces
        // and share no plane with it.
        for (float x = x0 - 4; x <= x1 + 4.1f; x += 34) {
            Box(rim, stone, {x - 2.5f, top, z0 - 6.5f}, {x + 2.5f, post, z0 - 1.5f}, 30);
            Box(rim, stone, {x - 2.5f, top, z1 + 1.5f}, {x + 2.5f, post, z1 + 6.5f}, 30);
        }
        // Starts well inside the corners, as the long sides already have posts near them: z 248,
        // 280, 312 and 344 on both short sides.
        for (float z = z0 + 28; z <= z1 - 20; z += 32) {
            Box(rim, stone, {x0 - 6.5f, top, z - 2.5f}, {x0 - 1.5f, post, z + 2.5f}, 30);
            Box(rim, stone, {x1 + 1.5f, top, z - 2.5f}, {x1 + 6.5f, post, z + 2.5f}, 30);
        }

        Frame& surface = pond.Child("MatHo");
        Mesh& w = surface.AddMesh("NuocHo");
        w.water = true;
        const int nx = b.Seg(16), nz = b.Seg(8);
        // One more grid line than cells each way. The level 2 keeps the water above the grass,
        // which is at 0 beneath the pond, and below the kerb's top at 4.
        std::vector<float> h(static_cast<size_t>((nx + 1) * (nz + 1)), 2.0f);
        HeightField(w, w.Material(kWater), x0, z0, (x1 - x0) / static_cast<float>(nx), (z1 - z0) / static_cast<float>(nz),
                    nx, nz, h, 80);
        for (int i = 0; i < 14; ++i) {
            const float s = b.rng.Uniform(9, 14);
            // The flowers keep 15 from the edge while half a flower is less than 14 wide, so none
            // reaches through the kerb. They float at 2, the water's level.
            pond.sprites.push_back({{b.rng.Uniform(x0 + 15, x1 - 15), 2, b.rng.Uniform(z0 + 15, z1 - 15)}, s, s, s * 0.8f, kLotus});
        }
    }
    b.Info(3, "pond", "Lotus pond", "Hồ sen", "The pond mirrors the gate pavilion; its lotus flowers in June.",
           "Hồ soi bóng gác cổng; sen nở vào tháng sáu.");
    // The wide radius takes in the visitor's starting place at (114, 567): that is about 555 from
    // the centre at (600, 300), so the welcome can play from the first moment.
    pond.zones.push_back(b.Zone({kAxis, 0, 300}, 600, 0, 360, "HOSEN.WAV", 3, "The lotus pond", "Hồ sen",
                                "Welcome to the compound. Before you lies the lotus pond, dug when the first halls "
                                "were raised, to cool the courtyard in summer."));
    file.frames.push_back(std::move(pond));

    Frame well;
    well.name = "GiengNuoc";
    well.infoId = 11;
    {
        Mesh& rim = well.AddMesh("ThanhGieng");
        const uint32_t brick = rim.Material(kBrick), stone = rim.Material(kStone);
        const float x0 = 550, x1 = 650, z0 = 1400, z1 = 1500;
        // A knee-high brick rim with a stone coping, as the pond's parapet.
        const float top = kWaterWallTop;
        // The brick ends at 7.5 and the stone coping brings the rim to 9.5. The coping is 8 wide
        // on a wall of 6, overhanging by 1 on each side.
        Box(rim, brick, {x0, -2, z0}, {x1, top - 2, z0 + 6}, 40);
        Box(rim, brick, {x0, -2, z1 - 6}, {x1, top - 2, z1}, 40);
        Box(rim, brick, {x0, -2, z0 + 6}, {x0 + 6, top - 2, z1 - 6}, 40);
        Box(rim, brick, {x1 - 6, -2, z0 + 6}, {x1, top - 2, z1 - 6}, 40);
        Box(rim, stone, {x0 - 1, top - 2, z0 - 1}, {x1 + 1, top, z0 + 7}, 30, 63 & ~4);
        Box(rim, stone, {x0 - 1, top - 2, z1 - 7}, {x1 + 1, top, z1 + 1}, 30, 63 & ~4);
        Box(rim, stone, {x0 - 1, top - 2, z0 + 7}, {x0 + 7, top, z1 - 7}, 30, 63 & ~4);
        Box(rim, stone, {x1 - 7, top - 2, z0 + 7}, {x1 + 1, top, z1 - 7}, 30, 63 & ~4);
        Frame& surface = well.Child("MatGieng");
        Mesh& w = surface.AddMesh("NuocGieng");
        w.water = true;
        const int n = b.Seg(6);
        std::vector<float> h(static_cast<size_t>((n + 1) * (n + 1)), 4.0f);
        // The rim is 6 thick, so the water spans 100 - 2 * 6 = 88 each way, divided into n cells.
        // It lies at 4, which is 5.5 below the top of the rim.
        HeightField(w, w.Material(kWater), x0 + 6, z0 + 6, 88.0f / static_cast<float>(n), 88.0f / static_cast<float>(n), n, n, h, 60);
    }
    b.Info(11, "well", "Well of heavenly light", "Giếng Thiên Quang",
           "The square well reflects the sky; scholars came to its edge to clear their minds.",
           "Giếng vuông soi bóng trời; nho sinh ra bờ giếng cho thư thái.");
    well.zones.push_back(b.Zone({kAxis, 0, 1450}, 150, 0, 360, "GIENG.WAV", 11, "The square well", "Giếng Thiên Quang",
                                "The square well stands for the earth and the round window of the pavilion for "
                                "the sky."));
    file.frames.push_back(std::move(well));
    return file;
}

// Is (x, z) on a paved path or under a building (where the grass dips so
// that it never shows through the paving)?
bool UnderPaving(const std::vector<WorldTri>& paving, float x, float z) {
    // Tests the bounding rectangle of each triangle, not the triangle itself. That is exact enough
    // because paths are axis-aligned rectangles, whose two halves have the same bounds as the
    // whole. The margin of 1 counts grid points just beside an edge as covered. With no paving the
    // answer is false.
    for (const WorldTri& t : paving) {
        const float lx = std::min({t.a.x, t.b.x, t.c.x}) - 1, hx = std::max({t.a.x, t.b.x, t.c.x}) + 1;
        const float lz = std::min({t.a.z, t.b.z, t.c.z}) - 1, hz = std::max({t.a.z, t.b.z, t.c.z}) + 1;
        if (x >= lx && x <= hx && z >= lz && z <= hz) return true;
    }
    return false;
}

ModelFile Land(Builder& b, const ModelFile& compound) {
    ModelFile file;
    file.fileName = "Lands.x";
    Frame land;
    land.name = "Land";
    Mesh& m = land.AddMesh("MatDat");
    m.smooth = true;
    const Catalog& c = *b.catalog;
    // The extent comes from the catalog and must not be empty: equal limits would make the cell
    // count 0 and divide by it below.
    const float x0 = static_cast<float>(c.xMin), z0 = static_cast<float>(c.zMin);
    const float step = b.dense ? 10.0f : 20.0f;
    // Rounding up keeps cells no larger than the step; dx and dz are then worked out again from
    // the count, so the last grid line falls exactly on the limit. An extent of 1010 at step 20
    // would give 51 cells of about 19.8.
    const int nx = static_cast<int>(std::ceil((c.xMax - c.xMin) / step));
    const int nz = static_cast<int>(std::ceil((c.zMax - c.zMin) / step));
    const float dx = static_cast<float>(c.xMax - c.xMin) / static_cast<float>(nx);
    const float dz = static_cast<float>(c.zMax - c.zMin) / static_cast<float>(nz);

    // Holds the tops of the paths only: the sides of a path have corners at -2 and fail the height
    // test. The triangles point at material names stored in the compound, which has to stay in
    // place while they are used.
    std::vector<WorldTri> paving;
    {
        std::vector<WorldTri> all;
        CollectWorld(compound, all);
        for (const WorldTri& t : all)
            if (t.material && *t.material == kPaving && t.a.y > 0 && t.b.y > 0 && t.c.y > 0) paving.push_back(t);
    }
    // Low mounds in the rear garden, away from the paths.
    struct Mound {
        float x, z, r, h;
    };
    std::vector<Mound> mounds;
    for (int i = 0; i < 8; ++i) {
        // r is the distance at which a mound has fallen to about 0.37 of its height h, not its
        // edge. The places lie on either side of the rear court, in the same strips as the groves.
        mounds.push_back({b.rng.Uniform(90, 220), b.rng.Uniform(2800, 3380), b.rng.Uniform(50, 90), b.rng.Uniform(6, 14)});
        mounds.push_back({b.rng.Uniform(980, 1110), b.rng.Uniform(2800, 3380), b.rng.Uniform(50, 90), b.rng.Uniform(6, 14)});
    }
    std::vector<float> h(static_cast<size_t>((nx + 1) * (nz + 1)));
    for (int i = 0; i <= nx; ++i)
        for (int j = 0; j <= nz; ++j) {
            const float x = x0 + dx * static_cast<float>(i), z = z0 + dz * static_cast<float>(j);
            float y = 0;
            for (const Mound& md : mounds) {
                const float d2 = ((x - md.x) * (x - md.x) + (z - md.z) * (z - md.z)) / (md.r * md.r);
                // Cuts the bell shape at twice r, where only exp(-4), about 0.018, is left: for
                // the highest mound a step of some 0.26, too small to see. Where mounds overlap
                // their heights add up.
                if (d2 < 4) y += md.h * std::exp(-d2);
            }
            // Outside the walls the ground falls away gently to the fields.
            if (x < -6 || x > 1206 || z < -6 || z > 3466) {
                // The distance to the outer face of the nearest wall line, the largest of the four
                // and not a sum, so corners fall no faster. At x -26 it is 20 and the ground is at
                // -3; from 40 outward the limit of -6 holds.
                const float out = std::max({-6 - x, x - 1206, -6 - z, z - 3466, 0.0f});
                y += std::max(out * -0.15f, kFieldLevel);
            }
            // Taking the smaller value leaves ground that already lies lower as it is. This has to
            // follow the mounds and the slope, which would otherwise lift the grass through the
            // paving again.
            if (UnderPaving(paving, x, z)) y = std::min(y, -1.5f);
            // The edge is level, where the fields join it.
            if (i == 0 || j == 0 || i == nx || j == nz) y = kFieldLevel;
            // The row length nz + 1 is the layout HeightField expects: all z values for one x,
            // then the next x.
            h[static_cast<size_t>(i * (nz + 1) + j)] = y;
        }
    HeightField(m, m.Material(kGrass), x0, z0, dx, dz, nx, nz, h, 80);

    // Fields to the land pass's clipping distance (2100) and beyond, on all
    // sides: a coarse grid round the grass, level where it meets it, rolling
    // a little further out. Fog hides the coarseness.
    Mesh& fields = land.AddMesh("DongRuong");
    fields.smooth = true;
    const float x1 = static_cast<float>(c.xMax), z1 = static_cast<float>(c.zMax);
    std::vector<float> xs, zs;
    for (int k = 3; k >= 1; --k) xs.push_back(x0 - 800.0f * static_cast<float>(k));
    xs.push_back(x0);
    xs.push_back(x1);
    for (int k = 1; k <= 3; ++k) xs.push_back(x1 + 800.0f * static_cast<float>(k));
    for (int k = 3; k >= 1; --k) zs.push_back(z0 - 800.0f * static_cast<float>(k));
    zs.push_back(z0);
    zs.push_back(z1);
    for (int k = 1; k <= 3; ++k) zs.push_back(z1 + 800.0f * static_cast<float>(k));
    std::vector<float> fh(xs.size() * zs.size());
    for (size_t i = 0; i < xs.size(); ++i)
        for (size_t j = 0; j < zs.size(); ++j) {
            // The four corners of the opening are kept at the field level, so its long straight
            // sides lie level too and meet the grass's levelled edge, although the grass has many
            // more vertices there. The remaining points vary from -12 to just under 4.
            const bool joins = (i == 3 || i == 4) && (j == 3 || j == 4);
            fh[i * zs.size() + j] = joins ? kFieldLevel : kFieldLevel + b.rng.Uniform(-6, 10);
        }
    GridField(fields, fields.Material(kFields), xs, zs, fh, {3, 3}, 640);
    file.frames.push_back(std::move(land));
    return file;
}

}  // namespace

// Builds the whole site in memory, one model file after another, through a shared Builder. Each
// file function returns its geometry and meanwhile adds its texts and narrations to the site's
// catalog. The calls have a fixed order: the file with the full materials comes first, Land needs
// the finished compound, and the random numbers are handed out in sequence. Only when all files
// exist is the catalog sorted and completed.
Site BuildSite(const SiteOptions& options) {
    Site s;
    s.materials = Materials();
    // A fixed seed makes the sequence repeatable; another value would move the trees and change
    // the inscriptions, mounds and fields.
    Builder b{options.dense, Rng(0x4B454C4D4F5241ull), &s.catalog};

    s.files.push_back(Gates(b));
    s.files.push_back(Compound(b));
    s.files.push_back(SteleHouses(b));
    s.files.push_back(Terrace(b));
    s.files.push_back(Pavilion(b));
    s.files.push_back(RearCourt(b));
    s.files.push_back(Water(b));
    // Index 1 is the compound, so the order of the calls above matters here as well. Land uses the
    // reference only during its own call and returns before push_back can move the elements.
    s.files.push_back(Land(b, s.files[1]));

    // The files record their entries in building order (1, 2, 12, 13, 14, 5 and so on). The ids
    // are all different, so the sorted order is fully determined.
    std::sort(s.catalog.infos.begin(), s.catalog.infos.end(),
              [](const Catalog::Info& l, const Catalog::Info& r) { return l.id < r.id; });
    for (const MaterialDef& d : s.materials) s.catalog.materials.push_back(d.name);
    // The names keep the order of the files, with the one that defines the materials in front.
    for (const ModelFile& f : s.files) s.catalog.modelFiles.push_back(f.fileName);
    return s;
}
