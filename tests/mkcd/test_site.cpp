// The site in memory: every feature the loader knows is used, the catalog
// covers every id and narration, the meshes are well formed, a visitor can
// walk from the start into the main hall under the navigation rules, and
// the map frames the site.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <set>

#include "map_draw.h"
#include "site.h"
#include "texture_gen.h"

using namespace site;

namespace {

const Site& TheSite() {
    static const Site s = BuildSite({});
    return s;
}

void Types(const xw::Object& o, std::set<std::string>& out) {
    if (!o.IsReference()) out.insert(o.type);
    for (const xw::Object& c : o.children) Types(c, out);
}

template <class F>
void ForFrames(const Frame& f, F&& fn) {
    fn(f);
    for (const Frame& c : f.children) ForFrames(c, fn);
}
template <class F>
void ForAllFrames(const Site& s, F&& fn) {
    for (const ModelFile& file : s.files)
        for (const Frame& f : file.frames) ForFrames(f, fn);
}

TEST(Site, FilesAreTheEightModelsInLoadOrderInTheirForms) {
    const Site& s = TheSite();
    std::vector<std::string> names;
    std::map<xw::Format, int> forms;
    for (const ModelFile& f : s.files) {
        names.push_back(f.fileName);
        forms[f.format]++;
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Kelmora mon.x", "Kelmora.x", "Nhabia.x", "Thaihoc.x", "KVC_lower_1.x",
                                               "KhuDaiBai2.x", "Honuoc.x", "Lands.x"}));
    EXPECT_GE(forms[xw::Format::Binary], 1);
    EXPECT_GE(forms[xw::Format::BinaryZip] + forms[xw::Format::TextZip], 1);
    EXPECT_GE(forms[xw::Format::Text], 4);
    // The ground file's last top-level frame is the land.
    EXPECT_EQ(s.files.back().frames.size(), 1u);
}

TEST(Site, UsesEveryTemplateTheLoaderActsOn) {
    const Site& s = TheSite();
    std::set<std::string> used;
    for (const ModelFile& f : s.files)
        for (const xw::Object& o : ToObjects(f, s.materials)) Types(o, used);
    for (const char* t : {"MeshCount", "Material", "TextureFilename", "Frame", "FrameTransformMatrix", "Mesh",
                          "MeshMaterialList", "MeshTextureCoords", "WaterMark", "InfoId", "NoPick",
                          "VisibilityAreas", "ImpostorRange", "CrossSprite", "SoundZoneList", "SoundZone"})
        EXPECT_TRUE(used.count(t)) << t;
    // Every template used is declared in Template.inp.
    for (const std::string& t : used) EXPECT_NE(TemplateText().find("template " + t + " {"), std::string::npos) << t;
}

TEST(Site, UsesTheLoadersMeshFeatures) {
    const Site& s = TheSite();
    int flatMerged = 0, smooth = 0, ownNormals = 0, withId = 0, perFace = 0, water = 0, sprites = 0, impostors = 0,
        areas = 0, sky = 0;
    ForAllFrames(s, [&](const Frame& f) {
        sprites += static_cast<int>(f.sprites.size());
        impostors += f.impostorDistance > 0;
        areas += !f.areas.empty();
        if (f.name == "BAUTROI") {
            ++sky;
            EXPECT_TRUE(f.noPick);
        }
        for (const Mesh& m : f.meshes) {
            if (m.infoId) ++withId;
            if (m.ownNormals) ++ownNormals;
            if (m.smooth) ++smooth;
            if (!m.infoId && !m.ownNormals && !m.smooth) {
                ++flatMerged;
            }
            if (m.materials.size() > 1) ++perFace;
            if (m.water) {
                ++water;
                // Water moves only when it is the last mesh of its frame and merged flat.
                EXPECT_EQ(&m, &f.meshes.back());
                EXPECT_FALSE(m.smooth || m.ownNormals || m.infoId);
            }
        }
    });
    EXPECT_GT(flatMerged, 10);
    EXPECT_GT(smooth, 5);
    EXPECT_GT(ownNormals, 5);
    EXPECT_GE(withId, 24);
    EXPECT_GT(perFace, 5);
    EXPECT_GE(water, 2);
    EXPECT_GT(sprites, 50);
    EXPECT_GE(impostors, 2);
    EXPECT_GE(areas, 2);
    EXPECT_EQ(sky, 1);
}

TEST(Site, MeshesAreWellFormed) {
    const Site& s = TheSite();
    ForAllFrames(s, [&](const Frame& f) {
        for (const Mesh& m : f.meshes) {
            SCOPED_TRACE(m.name);
            ASSERT_FALSE(m.tris.empty());
            for (const Tri& t : m.tris)
                for (uint32_t i : t) ASSERT_LT(i, m.positions.size());
            EXPECT_EQ(m.uvs.size(), m.positions.size());
            EXPECT_EQ(m.faceMaterial.size(), m.tris.size());
            for (uint32_t k : m.faceMaterial) ASSERT_LT(k, m.materials.size());
            if (m.ownNormals) {
                for (const Vec3& n : m.normals) EXPECT_NEAR(Dot(n, n), 1.0f, 1e-3f);
            }
        }
    });
}

TEST(Site, TriangleCountIsInRangeAndTheDenseVariantIsHeavier) {
    auto count = [](const Site& s) {
        size_t n = 0;
        for (const ModelFile& f : s.files) {
            std::vector<WorldTri> t;
            CollectWorld(f, t);
            n += t.size();
        }
        return n;
    };
    const size_t normal = count(TheSite());
    EXPECT_GE(normal, 40000u);
    EXPECT_LE(normal, 100000u);
    EXPECT_GT(count(BuildSite({.dense = true})), 2 * normal);
}

TEST(Site, CatalogCoversEveryInfoIdAndNarration) {
    const Site& s = TheSite();
    std::set<uint32_t> ids;
    std::set<std::string> waves;
    ForAllFrames(s, [&](const Frame& f) {
        if (f.infoId) ids.insert(f.infoId);
        for (const Mesh& m : f.meshes)
            if (m.infoId) ids.insert(m.infoId);
        for (const SoundZone& z : f.zones) waves.insert(z.wave);
    });
    std::set<uint32_t> listed;
    for (const Catalog::Info& i : s.catalog.infos) {
        EXPECT_TRUE(listed.insert(i.id).second) << "id listed twice: " << i.id;
        EXPECT_FALSE(i.nameEn.empty() || i.nameVi.empty() || i.kind.empty()) << i.id;
    }
    EXPECT_EQ(ids, listed);
    EXPECT_TRUE(std::is_sorted(s.catalog.infos.begin(), s.catalog.infos.end(),
                               [](const auto& a, const auto& b) { return a.id < b.id; }));
    std::set<std::string> narrated;
    for (const Catalog::Narration& n : s.catalog.narrations) {
        narrated.insert(n.file);
        // 8.3 names, as the CD's file system had them.
        const auto dot = n.file.find('.');
        EXPECT_TRUE(dot != std::string::npos && dot <= 8 && n.file.substr(dot) == ".WAV") << n.file;
        if (n.infoId) {
            EXPECT_NE(s.catalog.FindInfo(n.infoId), nullptr) << n.file;
        }
        EXPECT_FALSE(n.textEn.empty());
    }
    EXPECT_EQ(waves, narrated);
}

TEST(Site, MaterialsAndTexturesAgree) {
    const Site& s = TheSite();
    const std::vector<Picture> pictures = MakeTextures();
    std::set<std::string> defined;
    for (const MaterialDef& d : s.materials) {
        defined.insert(d.name);
        if (d.texture.empty()) continue;
        auto it = std::find_if(pictures.begin(), pictures.end(), [&](const Picture& p) { return p.file == d.texture; });
        ASSERT_NE(it, pictures.end()) << d.texture;
        EXPECT_EQ(it->transparent, d.transparent) << d.texture;
    }
    ForAllFrames(s, [&](const Frame& f) {
        for (const Mesh& m : f.meshes)
            for (const std::string& n : m.materials) EXPECT_TRUE(defined.count(n)) << n;
        for (const CrossSprite& sp : f.sprites) EXPECT_TRUE(defined.count(sp.material)) << sp.material;
    });
    for (const Picture& p : pictures) {
        SCOPED_TRACE(p.file);
        for (int side : {p.width, p.height}) {
            EXPECT_GE(side, 64);
            EXPECT_LE(side, 256);
            EXPECT_EQ(side & (side - 1), 0);
        }
        const auto black = std::count(p.pixels.begin(), p.pixels.end(), 0u);
        // See-through pictures have both background and opaque texels;
        // opaque pictures never use the transparent colour by accident.
        if (p.transparent) {
            EXPECT_GT(black, 0);
            EXPECT_LT(black, static_cast<long>(p.pixels.size()));
        }
        // Nothing shown comes near black, the impostors' transparent colour.
        const uint32_t darkest = static_cast<uint32_t>(kDarkest * 255.0f);
        const auto dark = std::count_if(p.pixels.begin(), p.pixels.end(), [&](uint32_t px) {
            return px != 0 && ((px >> 16 & 0xFF) < darkest || (px >> 8 & 0xFF) < darkest || (px & 0xFF) < darkest);
        });
        EXPECT_EQ(dark, 0);
        if (!p.transparent) {
            EXPECT_EQ(black, 0);
        }
    }
    for (const MaterialDef& d : s.materials)
        EXPECT_TRUE(d.r >= kDarkest && d.g >= kDarkest && d.b >= kDarkest) << d.name;
}

// Faces of a mesh with several materials keep the loader's white unless
// their material is textured: every such material carries a picture.
TEST(Site, MaterialsOfPerFaceListsAreTextured) {
    const Site& s = TheSite();
    ForAllFrames(s, [&](const Frame& f) {
        for (const Mesh& m : f.meshes) {
            if (m.materials.size() < 2) continue;
            for (const std::string& n : m.materials) {
                auto d = std::find_if(s.materials.begin(), s.materials.end(), [&](const MaterialDef& x) { return x.name == n; });
                ASSERT_NE(d, s.materials.end()) << n;
                EXPECT_FALSE(d->texture.empty()) << m.name << " uses " << n;
            }
        }
    });
}

// Faces are wound clockwise as seen from the side they show, so that
// (b - a) x (c - a) points there: out of solids, up from the ground and the
// roofs, into the sky dome.
TEST(SiteBuilders, WindFacesTowardTheirVisibleSide) {
    auto normal = [](const Mesh& m, const Tri& t) {
        return Cross(m.positions[t[1]] - m.positions[t[0]], m.positions[t[2]] - m.positions[t[0]]);
    };
    auto centroid = [](const Mesh& m, const Tri& t) {
        return (m.positions[t[0]] + m.positions[t[1]] + m.positions[t[2]]) * (1.0f / 3);
    };
    {
        Mesh m;
        Box(m, m.Material("M"), {-1, -2, -3}, {4, 5, 6}, 10);
        const Vec3 c{1.5f, 1.5f, 1.5f};
        ASSERT_EQ(m.tris.size(), 12u);
        for (const Tri& t : m.tris) EXPECT_GT(Dot(normal(m, t), centroid(m, t) - c), 0);
    }
    {
        Mesh m;
        Column(m, m.Material("M"), {0, 0, 0}, 2, 10, 12, 10);
        for (const Tri& t : m.tris) {
            Vec3 out = centroid(m, t);
            if (out.y < 9.99f) out.y = 0;  // the sides face away from the axis
            else out = {0, 1, 0};          // the cap faces up
            EXPECT_GT(Dot(normal(m, t), out), 0);
            EXPECT_EQ(m.normals.size(), m.positions.size());
        }
    }
    {
        Mesh m;
        const uint32_t tiles = m.Material("T"), under = m.Material("U");
        CurvedRoof(m, tiles, under, {0, 0, 50, 30, 10, 40, 20, 5, 6});
        for (size_t i = 0; i < m.tris.size(); ++i)
            EXPECT_EQ(normal(m, m.tris[i]).y > 0, m.faceMaterial[i] == tiles) << i;
    }
    {
        Mesh m;
        HeightField(m, m.Material("G"), 0, 0, 10, 10, 3, 4, std::vector<float>(20, 0.0f), 10);
        ASSERT_EQ(m.tris.size(), 24u);
        for (const Tri& t : m.tris) EXPECT_GT(normal(m, t).y, 0);
    }
    {
        Mesh m;
        SkyDome(m, m.Material("S"), 1000, 6, 12);
        for (const Tri& t : m.tris) EXPECT_LT(Dot(normal(m, t), centroid(m, t)), 0);
    }
    {
        // A frame turned by 90 degrees takes its +z to the parent's +x.
        Frame f;
        f.Place({10, 0, 20}, 90);
        Mesh& m = f.AddMesh("P");
        Quad(m, m.Material("M"), {0, 0, 1}, {0, 1, 1}, {0, 1, 2}, {0, 0, 2}, 1);
        ModelFile file;
        file.frames.push_back(f);
        std::vector<WorldTri> w;
        CollectWorld(file, w);
        ASSERT_EQ(w.size(), 2u);
        EXPECT_NEAR(w[0].a.x, 11, 1e-5f);
        EXPECT_NEAR(w[0].a.z, 20, 1e-5f);
    }
}

// ---- walking over the site -----------------------------------------------------

// Brute-force ray casting over the pickable triangles, bucketed on a grid
// of the ground plan.
class Picker {
public:
    explicit Picker(const Site& s) {
        for (const ModelFile& f : s.files) CollectWorld(f, tris_);
        tris_.erase(std::remove_if(tris_.begin(), tris_.end(), [](const WorldTri& t) { return !t.pickable; }), tris_.end());
        for (uint32_t i = 0; i < tris_.size(); ++i) {
            const WorldTri& t = tris_[i];
            const int x0 = Cell(std::min({t.a.x, t.b.x, t.c.x})), x1 = Cell(std::max({t.a.x, t.b.x, t.c.x}));
            const int z0 = Cell(std::min({t.a.z, t.b.z, t.c.z})), z1 = Cell(std::max({t.a.z, t.b.z, t.c.z}));
            for (int x = x0; x <= x1; ++x)
                for (int z = z0; z <= z1; ++z) cells_[{x, z}].push_back(i);
        }
    }
    struct Hit {
        float distance;
        const WorldTri* tri;
    };
    // Nearest hit along the ray within maxDistance (horizontal rays only look
    // at the cells they cross).
    std::optional<Hit> Cast(Vec3 o, Vec3 d, float maxDistance) const {
        std::set<uint32_t> seen;
        std::optional<Hit> best;
        const int steps = static_cast<int>(std::ceil(maxDistance * std::sqrt(d.x * d.x + d.z * d.z) / (kCell / 2))) + 1;
        for (int k = 0; k <= steps; ++k) {
            const float t = std::min(maxDistance, maxDistance * static_cast<float>(k) / static_cast<float>(steps));
            auto it = cells_.find({Cell(o.x + d.x * t), Cell(o.z + d.z * t)});
            if (it == cells_.end()) continue;
            for (uint32_t i : it->second) {
                if (!seen.insert(i).second) continue;
                const float hit = Intersect(o, d, tris_[i]);
                if (hit >= 0 && hit <= maxDistance && (!best || hit < best->distance)) best = Hit{hit, &tris_[i]};
            }
        }
        return best;
    }
    // Height of the ground below an eye at (x, y, z), as navigation finds it.
    std::optional<float> Ground(float x, float y, float z) const {
        auto h = Cast({x, y, z}, {0, -1, 0}, 1000);
        if (!h) return std::nullopt;
        return y - h->distance;
    }

private:
    static constexpr float kCell = 40;
    static int Cell(float v) { return static_cast<int>(std::floor(v / kCell)); }
    // Two-sided: picking takes faces from either side.
    static float Intersect(Vec3 o, Vec3 d, const WorldTri& t) {
        const Vec3 e1 = t.b - t.a, e2 = t.c - t.a, p = Cross(d, e2);
        const float det = Dot(e1, p);
        if (std::fabs(det) < 1e-9f) return -1;
        const Vec3 s = o - t.a;
        const float u = Dot(s, p) / det;
        if (u < 0 || u > 1) return -1;
        const Vec3 q = Cross(s, e1);
        const float v = Dot(d, q) / det;
        if (v < 0 || u + v > 1) return -1;
        return Dot(e2, q) / det;
    }
    std::vector<WorldTri> tris_;
    std::map<std::pair<int, int>, std::vector<uint32_t>> cells_;
};

const Picker& ThePicker() {
    static const Picker p(TheSite());
    return p;
}

constexpr float kEye = 14;       // 0.7 scene units
constexpr float kProbe = 7.5f;   // obstacle probes this far above the ground
constexpr float kClear = 8;      // forward moves refused nearer than this
constexpr float kFall = 20;      // falls of more than this are animated

TEST(SiteWalk, StartStandsOnThePathJustBelowTheStartPoint) {
    const Catalog& c = TheSite().catalog;
    auto hit = ThePicker().Cast({static_cast<float>(c.startX), static_cast<float>(c.startY), static_cast<float>(c.startZ)},
                                {0, -1, 0}, 100);
    ASSERT_TRUE(hit);
    EXPECT_LT(hit->distance, 1.0f);
    ASSERT_NE(hit->tri->material, nullptr);
    EXPECT_EQ(*hit->tri->material, "MatPaving");
}

// Walks a route in steps of 2 as the validated move does: the knee-height
// probe must see nothing within the clearance, every rise must be below the
// probe height, and the ground must never be missing. Returns what stopped
// the walk, empty when it got through.
std::string Walk(const std::vector<std::pair<float, float>>& route, float startY) {
    const Picker& p = ThePicker();
    float ground = startY;
    for (size_t leg = 0; leg + 1 < route.size(); ++leg) {
        const auto [x0, z0] = route[leg];
        const auto [x1, z1] = route[leg + 1];
        const float len = std::hypot(x1 - x0, z1 - z0);
        const Vec3 dir{(x1 - x0) / len, 0, (z1 - z0) / len};
        for (float t = 0; t < len; t += 2) {
            const float x = x0 + dir.x * t, z = z0 + dir.z * t;
            const std::string where = " at x=" + std::to_string(x) + " z=" + std::to_string(z);
            if (auto ahead = p.Cast({x, ground + kProbe, z}, dir, kClear))
                return "blocked by " + (ahead->tri->material ? *ahead->tri->material : std::string("?")) + where;
            auto g = p.Ground(x + dir.x * 2, ground + kEye, z + dir.z * 2);
            if (!g) return "no ground" + where;
            if (*g - ground >= kProbe) return "a rise too high to climb" + where;
            if (ground - *g > kFall) return "a fall" + where;
            ground = *g;
        }
    }
    return "";
}

TEST(SiteWalk, FromTheStartThroughTheCourtyardsIntoTheMainHall) {
    const Catalog& c = TheSite().catalog;
    EXPECT_EQ(Walk({{static_cast<float>(c.startX), static_cast<float>(c.startZ)}, {600, 567}, {600, 1390}, {520, 1390},
                    {520, 1510}, {600, 1510}, {600, 2300}},
                   0.9f),
              "");
    // Inside the hall: the floor is found under a roof.
    auto floor = ThePicker().Ground(600, 34 + kEye, 2300);
    ASSERT_TRUE(floor);
    EXPECT_NEAR(*floor, 34, 0.5f);
}

TEST(SiteWalk, ThroughTheMainGateAndIntoASteleHouse) {
    EXPECT_EQ(Walk({{600, -100}, {600, 180}, {400, 180}, {400, 410}, {600, 410}, {600, 1390}, {520, 1390},
                    {520, 1450}, {280, 1450}, {280, 1300}},
                   0.9f),
              "");
}

TEST(SiteWalk, RoundTheTerraceIntoTheRearCourtyard) {
    EXPECT_EQ(Walk({{600, 1860}, {270, 1860}, {270, 2540}, {600, 2540}, {600, 2860}, {580, 2860}}, 0.9f), "");
}

TEST(SiteWalk, WaterWallsAndTheTerraceFrontStopAVisitor) {
    const struct {
        const char* what;
        std::vector<std::pair<float, float>> route;
        float startY;
        const char* stop;
    } cases[] = {
        {"into the lotus pond", {{600, 190}, {600, 300}}, 0.9f, "blocked"},
        {"into the well", {{600, 1390}, {600, 1450}}, 0.9f, "blocked"},
        {"through the west wall", {{114, 700}, {-30, 700}}, 0, "blocked"},
        {"up the terrace's front face", {{450, 1960}, {450, 2100}}, 0, "blocked"},
        {"off the back of the terrace", {{600, 2480}, {600, 2530}}, 30, "a fall"},
    };
    for (const auto& c : cases) {
        const std::string r = Walk(c.route, c.startY);
        EXPECT_EQ(r.rfind(c.stop, 0), 0u) << c.what << ": " << r;
    }
}

// The water walls stop a visitor but not the eye: from the paving at the
// nearest a visitor comes, the line of sight meets the water.
TEST(SiteWalk, VisitorsLookOverThePondAndTheWellOntoTheWater) {
    const struct {
        const char* what;
        Vec3 eye, water;
    } cases[] = {
        {"pond from the front path", {600, 0.9f + kEye, 202}, {600, 2, 250}},
        {"pond from its west side", {412, 0.9f + kEye, 300}, {460, 2, 300}},
        {"well from the path before it", {600, 0.9f + kEye, 1388}, {600, 4, 1430}},
    };
    for (const auto& c : cases) {
        const Vec3 d = c.water - c.eye;
        const float len = std::sqrt(Dot(d, d));
        auto hit = ThePicker().Cast(c.eye, d * (1 / len), len + 1);
        ASSERT_TRUE(hit) << c.what;
        ASSERT_NE(hit->tri->material, nullptr) << c.what;
        EXPECT_EQ(*hit->tri->material, "MatWater") << c.what << " at " << hit->distance << " of " << len;
    }
}

TEST(SiteWalk, TerraceBackEdgeIsARealDropAndItsSidesAreNot) {
    const Picker& p = ThePicker();
    struct Case {
        const char* what;
        float xTop, zTop, xBelow, zBelow;
        bool animated;
    } cases[] = {
        {"back edge", 600, 2490, 600, 2510, true},
        {"west ledge", 345, 2250, 325, 2250, false},
        {"below the west ledge", 325, 2250, 300, 2250, false},
        {"east ledge", 855, 2250, 875, 2250, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto top = p.Ground(c.xTop, 60, c.zTop);
        auto below = p.Ground(c.xBelow, 60, c.zBelow);
        ASSERT_TRUE(top && below);
        const float drop = *top - *below;
        EXPECT_GT(drop, kProbe);  // nobody climbs it back
        EXPECT_EQ(drop > kFall, c.animated) << drop;
    }
}

TEST(SiteWalk, SkyAndSpritesAreNeverTakenForGround) {
    // High above the site a downward ray meets roofs or ground, never the dome.
    const Picker& p = ThePicker();
    auto h = p.Cast({600, 20000, 1450}, {0, -1, 0}, 30000);
    ASSERT_TRUE(h);
    EXPECT_LT(20000 - h->distance, 300);
}

// ---- the map -------------------------------------------------------------------

TEST(SiteMap, IsSquareOnWhiteAndPlacesTheSiteAsTheOverlayDoes) {
    const Site& s = TheSite();
    constexpr int kSize = 160;
    const std::vector<uint32_t> map = DrawMap(s, kSize);
    ASSERT_EQ(map.size(), static_cast<size_t>(kSize * kSize));
    const Catalog& c = s.catalog;
    // The overlay's formula: column from z, row from x.
    auto at = [&](float x, float z) {
        const int col = static_cast<int>((z - c.zMin) / (c.zMax - c.zMin) * kSize);
        const int row = static_cast<int>((x - c.xMin) / (c.xMax - c.xMin) * kSize);
        return map[static_cast<size_t>(row * kSize + col)];
    };
    auto blue = [](uint32_t rgb) { return (rgb & 0xFF) > ((rgb >> 16) & 0xFF) + 20; };
    EXPECT_EQ(at(-40, -110), kMapBackground);
    EXPECT_EQ(at(1250, 3520), kMapBackground);
    EXPECT_NE(at(static_cast<float>(c.startX), static_cast<float>(c.startZ)), kMapBackground);
    EXPECT_TRUE(blue(at(600, 300))) << std::hex << at(600, 300);   // the lotus pond
    EXPECT_NE(at(600, 2275), kMapBackground);                        // the main hall
    // Nothing but the background is pure white.
    const auto white = std::count(map.begin(), map.end(), kMapBackground);
    EXPECT_GT(white, kSize * kSize / 10);
    EXPECT_LT(white, kSize * kSize * 9 / 10);
}

}  // namespace
