// Top-down rasterisation of the site's triangles (the land and the sky left
// out): every triangle is filled with its material's colour, the highest
// surface winning, at four times the picture's resolution; each picture
// pixel then takes the highest of its sixteen samples, so that walls thinner
// than a pixel still show.
#include "map_draw.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace site {

namespace {

// Colour samples with a height beside each. Fill and Disc both write a sample only when the new
// height is strictly greater, so drawing order matters only between equal heights, where the first
// one drawn stays. Heights start at minus infinity so that the first finite surface wins; samples
// never covered keep kMapBackground.
struct Raster {
    int w, h;
    std::vector<float> height;
    std::vector<uint32_t> colour;
    Raster(int width, int hgt)
        : w(width), h(hgt), height(static_cast<size_t>(width * hgt), -std::numeric_limits<float>::infinity()),
          colour(static_cast<size_t>(width * hgt), kMapBackground) {}

    // (px, py) in raster pixels; y is the world height used for depth.
    void Fill(float ax, float ay, float ah, float bx, float by, float bh, float cx, float cy, float ch, uint32_t rgb) {
        // Twice the signed area; its sign follows the winding. The weights below are divided by
        // it, so they come out positive inside for either winding. Slivers with almost no area
        // leave here, before that division.
        const float area = (bx - ax) * (cy - ay) - (by - ay) * (cx - ax);
        if (std::fabs(area) < 1e-9f) return;
        // The bounding box is cut to the raster, which keeps the index i in range; a triangle
        // wholly outside gives an empty loop.
        const int x0 = std::max(0, static_cast<int>(std::floor(std::min({ax, bx, cx}))));
        const int x1 = std::min(w - 1, static_cast<int>(std::ceil(std::max({ax, bx, cx}))));
        const int y0 = std::max(0, static_cast<int>(std::floor(std::min({ay, by, cy}))));
        const int y1 = std::min(h - 1, static_cast<int>(std::ceil(std::max({ay, by, cy}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
                // Each weight is the share of the area opposite its corner. With a = (0,0), b =
                // (4,0), c = (0,4) the area term is 16, and sample (0,0), tested at (0.5, 0.5),
                // gets w0 = 12/16 = 0.75 and w1 = w2 = 0.125.
                const float w0 = ((bx - px) * (cy - py) - (by - py) * (cx - px)) / area;
                const float w1 = ((cx - px) * (ay - py) - (cy - py) * (ax - px)) / area;
                const float w2 = 1 - w0 - w1;
                // A weight of exactly 0 still counts as inside, so a sample centre on an edge
                // shared by two triangles is not left as a gap.
                if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                const float hh = w0 * ah + w1 * bh + w2 * ch;
                const size_t i = static_cast<size_t>(y * w + x);
                if (hh > height[i]) {
                    height[i] = hh;
                    colour[i] = rgb;
                }
            }
    }
    // A flat disc at the single height hh, under the same height test as Fill, so a roof above hh
    // hides it.
    void Disc(float cx, float cy, float r, float hh, uint32_t rgb) {
        for (int y = std::max(0, static_cast<int>(cy - r)); y <= std::min(h - 1, static_cast<int>(cy + r)); ++y)
            for (int x = std::max(0, static_cast<int>(cx - r)); x <= std::min(w - 1, static_cast<int>(cx + r)); ++x) {
                const float dx = static_cast<float>(x) + 0.5f - cx, dy = static_cast<float>(y) + 0.5f - cy;
                const size_t i = static_cast<size_t>(y * w + x);
                if (dx * dx + dy * dy <= r * r && hh > height[i]) {
                    height[i] = hh;
                    colour[i] = rgb;
                }
            }
    }
};

// A null or unknown name gives mid grey. The search does not stop at a match, so the last material
// of that name decides.
uint32_t MaterialColour(const Site& s, const std::string* name, float shade) {
    float r = 0.5f, g = 0.5f, b = 0.5f;
    if (name)
        for (const MaterialDef& d : s.materials)
            if (d.name == *name) r = d.r, g = d.g, b = d.b;
    // The cap at 254 keeps a fully lit white surface at 0xFEFEFE, distinct from kMapBackground,
    // which the overlay treats as its colour key.
    auto q = [&](float v) { return std::min<uint32_t>(254, static_cast<uint32_t>(std::clamp(v * shade, 0.0f, 1.0f) * 255)); };
    return (q(r) << 16) | (q(g) << 8) | q(b);
}

// Draws with a mapping from world (x, z) to raster (column, row).
template <class Map>
Raster Draw(const Site& s, int w, int h, Map map, float spriteScale) {
    Raster r(w, h);
    for (const ModelFile& f : s.files) {
        if (f.fileName == "Lands.x") continue;
        std::vector<WorldTri> tris;
        CollectWorld(f, tris);
        for (const WorldTri& t : tris) {
            if (!t.pickable) continue;  // the sky
            const Vec3 n = Normalize(Cross(t.b - t.a, t.c - t.a));
            // Downward faces and those within about three degrees of vertical are dropped, so a
            // wall shows through its top face.
            if (n.y < 0.05f) continue;  // only what is seen from above
            // Level ground keeps its full colour, while a 60 degree slope (n.y = 0.5) gets 0.875.
            const float shade = 0.75f + 0.25f * n.y;
            auto [ax, ay] = map(t.a);
            auto [bx, by] = map(t.b);
            auto [cx, cy] = map(t.c);
            r.Fill(ax, ay, t.a.y, bx, by, t.b.y, cx, cy, t.c.y, MaterialColour(s, t.material, shade));
        }
        std::vector<WorldSprite> sprites;
        CollectSprites(f, sprites);
        for (const WorldSprite& sp : sprites) {
            auto [x, y] = map(sp.position);
            // The radius is at least 1.5 samples so that a small sprite still leaves a mark, and
            // the extra 1 in height lets it win over ground at its own level.
            r.Disc(x, y, std::max(1.5f, sp.radius * spriteScale), sp.position.y + 1, MaterialColour(s, sp.material, 0.8f));
        }
    }
    return r;
}

// Keeps, for each block x block cell, the sample of the highest surface.
std::vector<uint32_t> Reduce(const Raster& r, int block) {
    const int w = r.w / block, h = r.h / block;
    std::vector<uint32_t> out(static_cast<size_t>(w * h), kMapBackground);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float best = -std::numeric_limits<float>::infinity();
            for (int sy = 0; sy < block; ++sy)
                for (int sx = 0; sx < block; ++sx) {
                    const size_t i = static_cast<size_t>((y * block + sy) * r.w + x * block + sx);
                    if (r.height[i] > best) {
                        best = r.height[i];
                        out[static_cast<size_t>(y * w + x)] = r.colour[i];
                    }
                }
        }
    return out;
}

}  // namespace

// Each axis is stretched to the full picture on its own, so both ranges of the catalog must be
// non-zero. Discs have one radius and take their scale from z alone.
std::vector<uint32_t> DrawMap(const Site& s, int size) {
    constexpr int kSuper = 4;
    const Catalog& c = s.catalog;
    const float k = static_cast<float>(size * kSuper);
    auto map = [&](Vec3 p) {
        return std::pair<float, float>{static_cast<float>((p.z - c.zMin) / (c.zMax - c.zMin)) * k,
                                       static_cast<float>((p.x - c.xMin) / (c.xMax - c.xMin)) * k};
    };
    return Reduce(Draw(s, size * kSuper, size * kSuper, map, k / static_cast<float>(c.zMax - c.zMin)), kSuper);
}

// One factor serves both axes, so shapes keep their proportions. With scale = 5 and a z range of
// 1000, width is 500, k is 1 and the raster is 1000 samples wide. Fractions of a pixel are cut
// off.
std::vector<uint32_t> DrawTopView(const Site& s, float scale, int& width, int& height) {
    constexpr int kSuper = 2;
    const Catalog& c = s.catalog;
    const float k = scale / 10.0f * kSuper;
    width = static_cast<int>((c.zMax - c.zMin) * scale / 10.0);
    height = static_cast<int>((c.xMax - c.xMin) * scale / 10.0);
    auto map = [&](Vec3 p) {
        return std::pair<float, float>{static_cast<float>(p.z - c.zMin) * k, static_cast<float>(p.x - c.xMin) * k};
    };
    return Reduce(Draw(s, width * kSuper, height * kSuper, map, k), kSuper);
}

}  // namespace site
