// The texture painters. Each works on a float RGB canvas with tileable value
// noise from a fixed seed, then quantises to 24-bit colour.
#include "texture_gen.h"

#include <algorithm>
#include <cmath>

#include "site_geometry.h"

namespace site {

namespace {

struct Rgb {
    float r, g, b;
};
Rgb operator*(Rgb c, float s) { return {c.r * s, c.g * s, c.b * s}; }
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb Mix(Rgb a, Rgb b, float t) { return a * (1 - t) + b * t; }

// Value noise on lattices that wrap at their own cell counts, so that every
// octave, and so the texture, tiles.
class Noise {
public:
    explicit Noise(uint64_t seed) : seed_(seed) {}
    // Sum of octaves over a picture of `size` pixels, `cells` lattice cells across.
    float Fractal(float px, float py, int size, int cells, int octaves) const {
        float sum = 0, amp = 0.5f, norm = 0;
        for (int o = 0; o < octaves; ++o) {
            const int period = cells << o;
            const float scale = static_cast<float>(period) / static_cast<float>(size);
            sum += amp * At(px * scale, py * scale, period, o);
            norm += amp;
            amp *= 0.5f;
        }
        return sum / norm;
    }
    // One octave at (x, y) in cells.
    float At(float x, float y, int period = 1 << 20, int octave = 0) const {
        const int x0 = static_cast<int>(std::floor(x)), y0 = static_cast<int>(std::floor(y));
        const float fx = Smooth(x - static_cast<float>(x0)), fy = Smooth(y - static_cast<float>(y0));
        const float a = Cell(x0, y0, period, octave), b = Cell(x0 + 1, y0, period, octave);
        const float c = Cell(x0, y0 + 1, period, octave), d = Cell(x0 + 1, y0 + 1, period, octave);
        return (a * (1 - fx) + b * fx) * (1 - fy) + (c * (1 - fx) + d * fx) * fy;
    }

private:
    static float Smooth(float t) { return t * t * (3 - 2 * t); }
    float Cell(int x, int y, int period, int octave) const {
        const uint64_t px = static_cast<uint64_t>(((x % period) + period) % period);
        const uint64_t py = static_cast<uint64_t>(((y % period) + period) % period);
        Rng r(seed_ * 0x100000001B3ull ^ (px << 24) ^ (py << 4) ^ static_cast<uint64_t>(octave));
        return static_cast<float>(r.Next() >> 8) * (1.0f / 16777216.0f);
    }
    uint64_t seed_;
};

class Canvas {
public:
    Canvas(int w, int h) : w_(w), h_(h), px_(static_cast<size_t>(w * h), Rgb{0, 0, 0}) {}
    int W() const { return w_; }
    int H() const { return h_; }
    Rgb& At(int x, int y) { return px_[static_cast<size_t>(((y % h_) + h_) % h_ * w_ + ((x % w_) + w_) % w_)]; }
    // Quantises to 24-bit. Every texel the site shows keeps each channel at
    // kDarkest or above (see NotBlack); only the see-through background of a
    // transparent picture stays black.
    Picture Finish(std::string file, bool transparent) const {
        Picture p;
        p.file = std::move(file);
        p.width = w_;
        p.height = h_;
        p.transparent = transparent;
        p.pixels.reserve(px_.size());
        for (const Rgb& c : px_) {
            const bool background = transparent && c.r == 0 && c.g == 0 && c.b == 0;
            auto q = [&](float v) {
                return static_cast<uint32_t>(std::clamp(v, background ? 0.0f : kDarkest, 1.0f) * 255.0f + 0.5f);
            };
            uint32_t r = q(c.r), g = q(c.g), b = q(c.b);
            p.pixels.push_back((r << 16) | (g << 8) | b);
        }
        return p;
    }

private:
    int w_, h_;
    std::vector<Rgb> px_;
};

// Opaque texels of a see-through picture must never come out pure black.
Rgb NotBlack(Rgb c) { return {std::max(c.r, kDarkest), std::max(c.g, kDarkest), std::max(c.b, kDarkest)}; }

Picture Brick() {
    Canvas c(128, 128);
    Noise n(11);
    Rng rng(12);
    const int bw = 32, bh = 16;
    std::vector<float> tone(64);
    for (float& t : tone) t = rng.Uniform(0.8f, 1.15f);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const int row = y / bh, shift = (row % 2) * (bw / 2);
            const int bx = (x + shift) % 128 / bw, lx = (x + shift) % bw, ly = y % bh;
            const float grain = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 8, 4);
            if (lx < 2 || ly < 2) {
                c.At(x, y) = Rgb{0.72f, 0.68f, 0.60f} * (0.85f + 0.3f * grain);
            } else {
                const float t = tone[static_cast<size_t>((row * 4 + bx) % 64)];
                c.At(x, y) = Rgb{0.62f, 0.30f, 0.20f} * (t * (0.8f + 0.4f * grain));
            }
        }
    return c.Finish("Brick.bmp", false);
}

Picture RoofTiles() {
    Canvas c(128, 128);
    Noise n(21);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            // Half-round tiles in columns 16 wide; rows overlap every 32.
            const float across = static_cast<float>(x % 16) / 16.0f;
            const float round = std::sin(across * 3.14159f);
            const float along = static_cast<float>(y % 32) / 32.0f;
            const float lip = along > 0.85f ? 0.6f : 1.0f;
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 8, 3);
            const float shade = (0.45f + 0.55f * round) * lip * (0.85f + 0.3f * g);
            c.At(x, y) = Mix(Rgb{0.50f, 0.20f, 0.12f}, Rgb{0.70f, 0.35f, 0.20f}, g) * shade;
        }
    return c.Finish("RoofTile.bmp", false);
}

Picture Stone() {
    Canvas c(128, 128);
    Noise n(31);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 4, 5);
            const bool joint = (y % 64) < 2 || ((x + (y / 64) * 32) % 64) < 2;
            const float v = joint ? 0.4f : 0.5f + 0.35f * g;
            c.At(x, y) = Rgb{v, v * 0.98f, v * 0.93f};
        }
    return c.Finish("Stone.bmp", false);
}

Picture Wood() {
    Canvas c(128, 128);
    Noise n(41);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float warp = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 4, 3);
            const float ring = 0.5f + 0.5f * std::sin((static_cast<float>(y) + warp * 24.0f) * 0.6f);
            c.At(x, y) = Mix(Rgb{0.35f, 0.20f, 0.10f}, Rgb{0.55f, 0.34f, 0.18f}, ring * 0.7f + warp * 0.3f);
        }
    return c.Finish("Wood.bmp", false);
}

Picture Plaster() {
    Canvas c(128, 128);
    Noise n(51);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 4, 5);
            const float stain = std::clamp((g - 0.6f) * 3.0f, 0.0f, 1.0f);
            c.At(x, y) = Mix(Rgb{0.88f, 0.76f, 0.50f}, Rgb{0.55f, 0.52f, 0.40f}, stain) * (0.9f + 0.15f * g);
        }
    return c.Finish("Plaster.bmp", false);
}

Picture Paving() {
    Canvas c(128, 128);
    Noise n(61);
    Rng rng(62);
    std::vector<float> tone(16);
    for (float& t : tone) t = rng.Uniform(0.85f, 1.1f);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 8, 4);
            if (x % 32 < 2 || y % 32 < 2) {
                c.At(x, y) = Rgb{0.45f, 0.42f, 0.38f} * (0.9f + 0.2f * g);
            } else {
                const float t = tone[static_cast<size_t>((y / 32) * 4 + x / 32)];
                c.At(x, y) = Rgb{0.72f, 0.44f, 0.32f} * (t * (0.85f + 0.3f * g));
            }
        }
    return c.Finish("Paving.bmp", false);
}

Picture Grass() {
    Canvas c(256, 256);
    Noise n(71);
    Noise blades(72);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 256, 4, 4);
            const float b = blades.Fractal(static_cast<float>(x), static_cast<float>(y), 256, 64, 2);
            c.At(x, y) = Mix(Rgb{0.22f, 0.42f, 0.14f}, Rgb{0.45f, 0.58f, 0.22f}, g) * (0.8f + 0.35f * b);
        }
    return c.Finish("Grass.bmp", false);
}

Picture Water() {
    Canvas c(128, 128);
    Noise n(81);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float fx = static_cast<float>(x) * 6.2831853f / 128.0f, fy = static_cast<float>(y) * 6.2831853f / 128.0f;
            const float ripple = 0.5f + 0.25f * std::sin(fx * 3 + std::sin(fy * 2) * 1.5f) + 0.25f * std::sin(fy * 5 + fx);
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 4, 3);
            c.At(x, y) = Mix(Rgb{0.12f, 0.28f, 0.36f}, Rgb{0.40f, 0.60f, 0.66f}, ripple * 0.6f + g * 0.4f);
        }
    return c.Finish("Water.bmp", false);
}

// Foliage: clumps of leaves around a trunk, black elsewhere.
Picture Foliage(const char* file, int w, int h, uint64_t seed, bool pine) {
    Canvas c(w, h);
    Noise n(seed);
    const float cx = static_cast<float>(w) / 2;
    // Trunk.
    for (int y = h * 55 / 100; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float half = 3.0f + static_cast<float>(y - h / 2) * 0.03f * static_cast<float>(w) / 128.0f;
            if (std::fabs(static_cast<float>(x) - cx) < half)
                c.At(x, y) = NotBlack(Rgb{0.30f, 0.20f, 0.12f} * (0.8f + 0.3f * n.At(static_cast<float>(x) * 0.3f, static_cast<float>(y) * 0.05f)));
        }
    for (int y = 0; y < h * 80 / 100; ++y)
        for (int x = 0; x < w; ++x) {
            const float fx = (static_cast<float>(x) - cx) / (static_cast<float>(w) / 2);
            const float fy = static_cast<float>(y) / static_cast<float>(h);
            float inside;
            if (pine) {
                // Tiers of a cone.
                const float tier = std::fmod(fy * 5.0f, 1.0f);
                const float width = fy * 0.9f * (0.6f + 0.4f * tier);
                inside = width - std::fabs(fx);
            } else {
                const float dy = (fy - 0.38f) / 0.38f;
                inside = 1.0f - std::sqrt(fx * fx + dy * dy);
            }
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), w, 8, 4);
            if (inside + (g - 0.5f) * 0.35f > 0.02f) {
                const float light = std::clamp(0.6f + 0.5f * (g - 0.5f) - fx * 0.2f - fy * 0.2f, 0.2f, 1.0f);
                c.At(x, y) = NotBlack((pine ? Rgb{0.10f, 0.32f, 0.14f} : Rgb{0.20f, 0.48f, 0.16f}) * (light * 1.3f));
            }
        }
    return c.Finish(file, true);
}

Picture Lotus() {
    Canvas c(64, 64);
    Noise n(91);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float fx = (static_cast<float>(x) - 32) / 32, fy = static_cast<float>(y) / 64;
            // Leaves low, a pink bud on a stem in the middle.
            const float leaf = 1.0f - std::sqrt(fx * fx + (fy - 0.85f) * (fy - 0.85f) / 0.03f);
            const float bud = 1.0f - std::sqrt(fx * fx / 0.03f + (fy - 0.3f) * (fy - 0.3f) / 0.02f);
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 64, 4, 3);
            if (bud > 0) c.At(x, y) = NotBlack(Mix(Rgb{0.95f, 0.55f, 0.70f}, Rgb{1.0f, 0.85f, 0.90f}, bud));
            else if (std::fabs(fx) < 0.04f && fy > 0.35f && fy < 0.8f) c.At(x, y) = Rgb{0.25f, 0.45f, 0.18f};
            else if (leaf > 0) c.At(x, y) = NotBlack(Rgb{0.18f, 0.45f, 0.20f} * (0.8f + 0.4f * g));
        }
    return c.Finish("Lotus.bmp", true);
}

// The sky from the zenith (row 0) down to the foot of the dome's skirt
// (row 127); the horizon lies at row kSkyHorizonRow. Below it the picture is
// one calm haze, so that nothing busy shows where the land ends.
Picture Sky() {
    Canvas c(256, 128);
    Noise n(101);
    const Rgb below{0.62f, 0.70f, 0.72f};
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x) {
            const float v = std::min(1.0f, static_cast<float>(y) / kSkyHorizonRow);  // 0 zenith, 1 horizon
            const Rgb base = Mix(Rgb{0.25f, 0.45f, 0.80f}, Rgb{0.80f, 0.88f, 0.95f}, v * v);
            const float cloud = std::clamp((n.Fractal(static_cast<float>(x), static_cast<float>(y) * 2, 256, 4, 5) - 0.55f) * 3.0f, 0.0f, 1.0f);
            // Clouds thin out toward the horizon.
            const float haze = std::clamp((1.0f - v) / 0.2f, 0.0f, 1.0f);
            const Rgb sky = Mix(base, Rgb{0.97f, 0.97f, 0.98f}, cloud * (0.3f + 0.7f * v) * haze);
            const float fall = std::clamp((static_cast<float>(y) - kSkyHorizonRow) / 4.0f, 0.0f, 1.0f);
            c.At(x, y) = Mix(sky, below, fall);
        }
    return c.Finish("Sky.bmp", false);
}

// Red lacquer: a deep even red with a faint brush grain along v.
Picture Lacquer() {
    Canvas c(64, 64);
    Noise n(131);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float grain = n.Fractal(static_cast<float>(x) * 0.25f, static_cast<float>(y) * 4.0f, 64, 4, 3);
            c.At(x, y) = Rgb{0.66f, 0.12f, 0.11f} * (0.85f + 0.3f * grain);
        }
    return c.Finish("Lacquer.bmp", false);
}

// Gilding: warm gold with brighter streaks where the leaf catches light.
Picture Gold() {
    Canvas c(64, 64);
    Noise n(141);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 64, 4, 4);
            const float sheen = std::pow(0.5f + 0.5f * std::sin((static_cast<float>(x + y) + g * 20.0f) * 0.2f), 6.0f);
            c.At(x, y) = Mix(Rgb{0.72f, 0.52f, 0.16f}, Rgb{1.0f, 0.88f, 0.50f}, sheen * 0.7f + g * 0.2f);
        }
    return c.Finish("Gold.bmp", false);
}

// Dark door and window boards: vertical planks of dark wood with a frame,
// two cross rails and rows of studs.
Picture DarkWood() {
    Canvas c(64, 128);
    Noise n(151);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) {
            const float warp = n.Fractal(static_cast<float>(x) * 2.0f, static_cast<float>(y) * 0.25f, 64, 4, 3);
            Rgb col = Mix(Rgb{0.22f, 0.13f, 0.08f}, Rgb{0.34f, 0.21f, 0.12f}, warp);
            if (x % 16 == 0) col = col * 0.6f;                                   // plank joints
            const bool rail = (y >= 30 && y < 38) || (y >= 90 && y < 98), frame = x < 3 || x >= 61 || y < 3 || y >= 125;
            if (rail || frame) col = Rgb{0.40f, 0.25f, 0.14f} * (0.9f + 0.2f * warp);
            const int sx = (x + 8) % 16, sy = (y - 10) % 20;
            if (!rail && y > 6 && y < 122 && sx >= 7 && sx <= 9 && sy >= 0 && sy <= 2) col = Rgb{0.70f, 0.55f, 0.25f};
            c.At(x, y) = col;
        }
    return c.Finish("DarkWood.bmp", false);
}

// The fields around the compound: strips of rice, vegetables and fallow
// land of a few widths, seen from afar (one picture covers 640 units).
Picture Fields() {
    Canvas c(128, 128);
    Noise n(161);
    Rng rng(162);
    const Rgb crops[] = {{0.34f, 0.52f, 0.20f}, {0.46f, 0.58f, 0.24f}, {0.52f, 0.50f, 0.26f}, {0.28f, 0.44f, 0.18f}};
    std::vector<int> strip(128);
    for (int y = 0, k = 0; y < 128; ++k) {
        const int w = 8 << (rng.Next() % 2);
        for (int i = 0; i < w && y < 128; ++i, ++y) strip[static_cast<size_t>(y)] = k % 4 == 3 ? 3 : static_cast<int>(rng.Next() % 3);
    }
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 128; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 128, 8, 4);
            const bool dyke = y % 32 == 0 || x % 64 == 0;
            c.At(x, y) = dyke ? Rgb{0.50f, 0.44f, 0.30f} : crops[strip[static_cast<size_t>(y)]] * (0.85f + 0.3f * g);
        }
    return c.Finish("Fields.bmp", false);
}

// The band of distant country on the sky: hills and a tree line above the
// haze of the plain, see-through above the hills. Rows run from the top of
// the band (above the highest hill) to its foot below the horizon; the
// picture wraps eight times round the band.
Picture Country() {
    Canvas c(256, 64);
    Noise hills(171), trees(172), tone(173);
    const float horizon = 52;  // the row of the horizon
    for (int x = 0; x < 256; ++x) {
        const float fx = static_cast<float>(x);
        const float hill = horizon - 10 - 34 * hills.Fractal(fx, 0, 256, 3, 3);
        const float near = horizon - 6 - 8 * trees.Fractal(fx, 0, 256, 32, 2);
        for (int y = 0; y < 64; ++y) {
            const float fy = static_cast<float>(y);
            const float g = tone.Fractal(fx, fy, 256, 16, 3);
            if (fy >= horizon) {
                // Below the horizon: the plain in haze, as the fog leaves it.
                c.At(x, y) = Mix(Rgb{0.30f, 0.36f, 0.34f}, Rgb{0.20f, 0.24f, 0.24f}, (fy - horizon) / 12.0f);
            } else if (fy >= near) {
                c.At(x, y) = Rgb{0.20f, 0.34f, 0.22f} * (0.85f + 0.3f * g);       // the tree line
            } else if (fy >= hill) {
                const float far = (fy - hill) / std::max(1.0f, near - hill);
                c.At(x, y) = Mix(Rgb{0.52f, 0.62f, 0.70f}, Rgb{0.38f, 0.50f, 0.48f}, far) * (0.92f + 0.16f * g);
            }
        }
    }
    return c.Finish("Country.bmp", true);
}

// A stele's face: a border of clouds, a title band, columns of characters.
Picture Inscription(int which) {
    Canvas c(64, 128);
    Noise n(200 + static_cast<uint64_t>(which));
    Rng rng(300 + static_cast<uint64_t>(which));
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 64; ++x) {
            const float g = n.Fractal(static_cast<float>(x), static_cast<float>(y), 64, 4, 4);
            c.At(x, y) = Rgb{0.60f, 0.60f, 0.57f} * (0.85f + 0.25f * g);
        }
    const Rgb cut{0.22f, 0.22f, 0.22f};
    for (int y = 2; y < 126; ++y)
        for (int x : {3, 60}) c.At(x, y) = cut;
    for (int x = 3; x <= 60; ++x)
        for (int y : {2, 125, 22}) c.At(x, y) = cut;
    // Title: two large characters.
    for (int k = 0; k < 2; ++k)
        for (int s = 0; s < 5; ++s) {
            const int x0 = 20 + k * 14 + static_cast<int>(rng.Next() % 8), y0 = 7 + static_cast<int>(rng.Next() % 10);
            const bool across = rng.Next() % 2;
            for (int t = 0; t < 8; ++t) c.At(across ? x0 + t - 4 : x0, across ? y0 : y0 + t - 4) = cut;
        }
    // Text: columns of small characters, read top to bottom.
    for (int col = 0; col < 8; ++col)
        for (int row = 0; row < 16; ++row) {
            const int cx = 7 + col * 6, cy = 26 + row * 6;
            if (which % 2 == 0 && col == 7 && row > 10) continue;
            for (int s = 0; s < 3; ++s) {
                const int sx = cx + static_cast<int>(rng.Next() % 4), sy = cy + static_cast<int>(rng.Next() % 4);
                const bool across = rng.Next() % 2;
                for (int t = 0; t < 3; ++t) c.At(across ? sx + t : sx, across ? sy : sy + t) = cut;
            }
        }
    return c.Finish("Bia" + std::to_string(which + 1) + ".bmp", false);
}

}  // namespace

std::vector<Picture> MakeTextures() {
    std::vector<Picture> out;
    out.push_back(Brick());
    out.push_back(RoofTiles());
    out.push_back(Stone());
    out.push_back(Wood());
    out.push_back(Plaster());
    out.push_back(Paving());
    out.push_back(Grass());
    out.push_back(Water());
    out.push_back(Foliage("Tree.bmp", 128, 256, 111, false));
    out.push_back(Foliage("Pine.bmp", 128, 256, 112, true));
    out.push_back(Foliage("Shrub.bmp", 64, 64, 113, false));
    out.push_back(Lotus());
    out.push_back(Sky());
    out.push_back(Lacquer());
    out.push_back(Gold());
    out.push_back(DarkWood());
    out.push_back(Fields());
    out.push_back(Country());
    for (int i = 0; i < 4; ++i) out.push_back(Inscription(i));
    return out;
}

}  // namespace site
