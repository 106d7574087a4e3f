// Drawing surface and checked BMP writers; see media_draw.h.
#include "tools/mkcd/media_draw.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

#include "platform/core/bmp.h"

namespace mkcd {

// Works channel by channel and rounds to nearest, so black and white at 0.5 give 127.5, stored as
// 128 (0x808080). Bits above the red channel are dropped from the result.
uint32_t Mix(uint32_t a, uint32_t b, double t) {
    t = std::clamp(t, 0.0, 1.0);
    auto ch = [&](int shift) {
        const double x = double((a >> shift) & 255) * (1 - t) + double((b >> shift) & 255) * t;
        return uint32_t(std::lround(x)) << shift;
    };
    return ch(16) | ch(8) | ch(0);
}

Canvas::Canvas(int width, int height, uint32_t fill) : width_(width), height_(height), pixels_(size_t(width) * height, fill) {}

// Pixels outside the canvas are ignored, which lets the shape methods below walk boxes that spill
// over the edge. Full coverage stores c unchanged; anything less mixes with what is there, so
// overlapping translucent shapes build up.
void Canvas::blend(int x, int y, uint32_t c, double a) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_ || a <= 0) return;
    uint32_t& p = pixels_[size_t(y) * width_ + x];
    p = a >= 1 ? c : Mix(p, c, a);
}

// The ranges are clipped before the loops because pixels are written directly, without blend's
// bounds test. A zero or negative size draws nothing.
void Canvas::FillRect(int x, int y, int w, int h, uint32_t c) {
    for (int yy = std::max(0, y); yy < std::min(height_, y + h); ++yy)
        for (int xx = std::max(0, x); xx < std::min(width_, x + w); ++xx) pixels_[size_t(yy) * width_ + xx] = c;
}

void Canvas::GradientRect(int x, int y, int w, int h, uint32_t top, uint32_t bottom) {
    // Dividing by h - 1 makes the last row exactly the bottom colour: five rows use 0, 0.25, 0.5,
    // 0.75 and 1. A single row takes the top colour and avoids 0 / 0.
    for (int yy = 0; yy < h; ++yy) FillRect(x, y + yy, w, 1, Mix(top, bottom, h > 1 ? double(yy) / (h - 1) : 0));
}

// Both radii must be non-zero, as they are divisors. The box is a pixel wider on each side to hold
// the soft edge.
void Canvas::FillEllipse(double cx, double cy, double rx, double ry, uint32_t c, double alpha) {
    const int x0 = int(std::floor(cx - rx - 1)), x1 = int(std::ceil(cx + rx + 1));
    const int y0 = int(std::floor(cy - ry - 1)), y1 = int(std::ceil(cy + ry + 1));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const double dx = (x + 0.5 - cx) / rx, dy = (y + 0.5 - cy) / ry;
            // d is 1 on the outline. With both radii 10, d = 0.95 is half a pixel inside and fully
            // covered, d = 1 gets half coverage, and d = 1.05 gets none.
            const double d = std::sqrt(dx * dx + dy * dy);
            // Distance to the edge in pixels, roughly, for one pixel of soft edge.
            const double edge = (1 - d) * std::min(rx, ry);
            if (edge > -0.5) blend(x, y, c, alpha * std::clamp(edge + 0.5, 0.0, 1.0));
        }
}

void Canvas::FillRoundRect(int x, int y, int w, int h, double r, uint32_t c, double alpha) {
    for (int yy = y; yy < y + h; ++yy)
        for (int xx = x; xx < x + w; ++xx) {
            const double px = xx + 0.5, py = yy + 0.5;
            // qx and qy are zero between the corner centres, so only the corners measure a true
            // diagonal distance. With r = 4, the first column halfway down has qx = 3.5 and qy =
            // 0, hence d = -0.5 and full coverage: straight sides stay sharp.
            const double qx = std::max({x + r - px, px - (x + w - r), 0.0});
            const double qy = std::max({y + r - py, py - (y + h - r), 0.0});
            const double d = std::sqrt(qx * qx + qy * qy) - r;  // negative inside
            if (d < 0.5) blend(xx, yy, c, alpha * std::clamp(0.5 - d, 0.0, 1.0));
        }
}

// Draws t nested one-pixel rings, moving inwards. The dark sides come after the light ones and so
// own the top-right and bottom-left corner pixels.
void Canvas::Bevel(int x, int y, int w, int h, int t, uint32_t light, uint32_t dark) {
    for (int i = 0; i < t; ++i) {
        FillRect(x + i, y + i, w - 2 * i, 1, light);
        FillRect(x + i, y + i, 1, h - 2 * i, light);
        FillRect(x + i, y + h - 1 - i, w - 2 * i, 1, dark);
        FillRect(x + w - 1 - i, y + i, 1, h - 2 * i, dark);
    }
}

void Canvas::Line(double x0, double y0, double x1, double y1, double width, uint32_t c, double alpha) {
    const double len2 = (x1 - x0) * (x1 - x0) + (y1 - y0) * (y1 - y0);
    const int bx0 = int(std::floor(std::min(x0, x1) - width)), bx1 = int(std::ceil(std::max(x0, x1) + width));
    const int by0 = int(std::floor(std::min(y0, y1) - width)), by1 = int(std::ceil(std::max(y0, y1) + width));
    for (int y = by0; y <= by1; ++y)
        for (int x = bx0; x <= bx1; ++x) {
            const double px = x + 0.5, py = y + 0.5;
            // Finds the nearest point of the segment, as a fraction of its length. Clamping it
            // gives the line round ends, and a segment of zero length uses t = 0 and becomes a
            // round dot.
            double t = len2 > 0 ? ((px - x0) * (x1 - x0) + (py - y0) * (y1 - y0)) / len2 : 0;
            t = std::clamp(t, 0.0, 1.0);
            const double dx = px - (x0 + t * (x1 - x0)), dy = py - (y0 + t * (y1 - y0));
            const double d = std::sqrt(dx * dx + dy * dy) - width / 2;
            if (d < 0.5) blend(x, y, c, alpha * std::clamp(0.5 - d, 0.0, 1.0));
        }
}

void Canvas::FillPolygon(const std::vector<std::pair<double, double>>& pts, uint32_t c, double alpha) {
    if (pts.size() < 3) return;
    double minY = pts[0].second, maxY = minY;
    for (const auto& p : pts) minY = std::min(minY, p.second), maxY = std::max(maxY, p.second);
    const int y0 = std::max(0, int(std::floor(minY))), y1 = std::min(height_ - 1, int(std::ceil(maxY)));
    // Scanlines at four sub-rows per pixel; each span adds the sub-columns
    // (four per pixel) it covers. Even-odd rule.
    std::vector<int> cover(size_t(width_) + 1);
    std::vector<double> xs;
    for (int y = y0; y <= y1; ++y) {
        // The counts belong to one pixel row and must be cleared before the next.
        std::fill(cover.begin(), cover.end(), 0);
        bool any = false;
        for (int sy = 0; sy < 4; ++sy) {
            const double py = y + (sy + 0.5) / 4;
            xs.clear();
            for (size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++) {
                const auto [xi, yi] = pts[i];
                const auto [xj, yj] = pts[j];
                // Exactly one end must lie below the sub-row. A vertex passed through is therefore
                // counted once, and level edges are skipped, so yj - yi is never zero here. A
                // closed outline gives an even number of crossings.
                if ((yi > py) != (yj > py)) xs.push_back(xi + (py - yi) * (xj - xi) / (yj - yi));
            }
            // Sorting makes each successive pair of crossings one inside span.
            std::sort(xs.begin(), xs.end());
            for (size_t k = 0; k + 1 < xs.size(); k += 2) {
                // Sub-columns s (x = s / 4 + 1/8) with xs[k] <= x < xs[k + 1].
                const long s0 = std::max(0L, long(std::ceil((xs[k] - 0.125) * 4)));
                // Clipping to the canvas keeps s / 4 a valid column. A span from 1.0 to 2.5 gives
                // s0 = 4 and s1 = 10: four sub-columns for pixel 1 and two for pixel 2.
                const long s1 = std::min(long(width_) * 4, long(std::ceil((xs[k + 1] - 0.125) * 4)));
                for (long s = s0; s < s1; ++s) ++cover[size_t(s / 4)];
                any = any || s1 > s0;
            }
        }
        if (!any) continue;
        // A pixel inside on all four sub-rows counts 16 and gets the full alpha; one half covered
        // on each counts 8 and gets half.
        for (int x = 0; x < width_; ++x)
            if (cover[size_t(x)]) blend(x, y, c, alpha * cover[size_t(x)] / 16.0);
    }
}

// All arithmetic is unsigned and wraps, so negative coordinates are fine and results repeat
// exactly. The top 24 bits are divided by 2^24, which keeps the value below 1.
double Hash01(uint32_t seed, int x, int y) {
    uint32_t h = seed * 0x9E3779B1u ^ uint32_t(x) * 0x85EBCA77u ^ uint32_t(y) * 0xC2B2AE3Du;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return (h >> 8) / double(1u << 24);
}

void Canvas::Grain(uint32_t seed, int amplitude) {
    for (int y = 0; y < height_; ++y)
        for (int x = 0; x < width_; ++x) {
            // Two octaves of lattice noise: fine grain plus soft blotches.
            const double fine = Hash01(seed, x, y) - 0.5;
            // Integer division gives each block of 7 by 5 pixels one shared value; the other seed
            // keeps it from following the fine noise.
            const double coarse = Hash01(seed + 1, x / 7, y / 5) - 0.5;
            // The sum stays within 0.7 of the amplitude either way, so 10 shifts a pixel by at
            // most 7. The same shift goes to all three channels, which changes brightness rather
            // than tint until a channel clamps.
            const int d = int(std::lround((fine * 0.6 + coarse * 0.8) * amplitude));
            uint32_t& p = pixels_[size_t(y) * width_ + x];
            const int r = std::clamp(int((p >> 16) & 255) + d, 0, 255);
            const int g = std::clamp(int((p >> 8) & 255) + d, 0, 255);
            const int b = std::clamp(int(p & 255) + d, 0, 255);
            p = Rgb(r, g, b);
        }
}

// An opaque copy: source pixels replace what is there, and set drops those that fall outside.
void Canvas::Paste(const Canvas& src, int x, int y) {
    for (int yy = 0; yy < src.height(); ++yy)
        for (int xx = 0; xx < src.width(); ++xx) set(x + xx, y + yy, src.at(xx, yy));
}

std::vector<uint32_t> GreyPalette() {
    std::vector<uint32_t> p(256);
    for (int i = 0; i < 256; ++i) p[size_t(i)] = Rgb(i, i, i);
    return p;
}

bool WriteFileBytes(const std::filesystem::path& path, const void* data, size_t size) {
    std::error_code ec;
    // An error here is not reported on its own; if the folder is unusable, the stream fails to
    // open and the test below catches it.
    std::filesystem::create_directories(path.parent_path(), ec);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(static_cast<const char*>(data), std::streamsize(size));
    // Closing flushes buffered data, so a full disk may show only now. The stream must be tested
    // after this, not before.
    f.close();
    if (!f) {
        std::fprintf(stderr, "mkcd: cannot write %s\n", path.string().c_str());
        return false;
    }
    return true;
}

bool WriteFileText(const std::filesystem::path& path, const std::string& bytes) {
    return WriteFileBytes(path, bytes.data(), bytes.size());
}

namespace {

// Every picture is read back through the platform's decoder before it is
// written.
bool CheckBack(const std::filesystem::path& path, const std::vector<uint8_t>& file, int width, int height, int bpp,
               const std::vector<uint32_t>& expected) {
    kl::bmp::Image img;
    std::string error;
    if (!kl::bmp::Decode(file.data(), file.size(), img, &error)) {
        std::fprintf(stderr, "mkcd: %s does not read back: %s\n", path.string().c_str(), error.c_str());
        return false;
    }
    // The sizes must agree before the loop below, which indexes the decoded pixels by the expected
    // count.
    if (img.width != width || img.height != height || img.bitsPerPixel != bpp) {
        std::fprintf(stderr, "mkcd: %s reads back as %dx%dx%d, expected %dx%dx%d\n", path.string().c_str(), img.width,
                     img.height, img.bitsPerPixel, width, height, bpp);
        return false;
    }
    // Only the decoded side is masked, so expected colours must have a zero top byte; a canvas
    // pixel with stray high bits fails the comparison.
    for (size_t i = 0; i < expected.size(); ++i)
        if ((img.pixels[i] & 0xFFFFFF) != expected[i]) {
            std::fprintf(stderr, "mkcd: %s pixel %zu reads back as %06X, expected %06X\n", path.string().c_str(), i,
                         unsigned(img.pixels[i] & 0xFFFFFF), unsigned(expected[i]));
            return false;
        }
    return true;
}

}  // namespace

// The check runs on the encoded bytes in memory, and a failure skips the write, leaving an
// existing file untouched.
bool WriteBmp24(const std::filesystem::path& path, const Canvas& canvas) {
    const auto file = kl::bmp::Encode24(canvas.width(), canvas.height(), canvas.pixels().data());
    return CheckBack(path, file, canvas.width(), canvas.height(), 24, canvas.pixels()) &&
           WriteFileBytes(path, file.data(), file.size());
}

// indices must hold width * height entries, each below the palette's size, since the lookup below
// is unchecked.
bool WriteBmp8Indices(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& indices,
                      const std::vector<uint32_t>& palette) {
    const auto file = kl::bmp::Encode8(width, height, indices.data(), palette);
    std::vector<uint32_t> expected(indices.size());
    for (size_t i = 0; i < indices.size(); ++i) expected[i] = palette[indices[i]] & 0xFFFFFF;
    return CheckBack(path, file, width, height, 8, expected) && WriteFileBytes(path, file.data(), file.size());
}

// Turns colours into palette indices, then hands over to WriteBmp8Indices. That check compares
// against the chosen palette colours, so a colour replaced by its nearest entry passes without a
// message. Indices are single bytes, so the palette may have at most 256 entries.
bool WriteBmp8(const std::filesystem::path& path, const Canvas& canvas, const std::vector<uint32_t>& palette) {
    std::vector<uint8_t> idx(canvas.pixels().size());
    // No 0x00RRGGBB pixel equals this value, so the first pixel always triggers a search. Later
    // ones reuse the last result while the colour repeats, saving a palette scan per pixel in flat
    // areas.
    uint32_t lastColour = 0xFFFFFFFF;
    uint8_t lastIndex = 0;
    for (size_t i = 0; i < idx.size(); ++i) {
        const uint32_t c = canvas.pixels()[i];
        if (c != lastColour) {
            int best = 0;
            long bestD = 1L << 40;
            for (size_t k = 0; k < palette.size(); ++k) {
                const long dr = long((c >> 16) & 255) - long((palette[k] >> 16) & 255);
                const long dg = long((c >> 8) & 255) - long((palette[k] >> 8) & 255);
                const long db = long(c & 255) - long(palette[k] & 255);
                // Green differences weigh most and blue least: being 10 off costs 400 in green,
                // 300 in red and 200 in blue.
                const long d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
                // The strict comparison keeps the earliest of equally near entries, so duplicates
                // in the palette resolve to the lowest index.
                if (d < bestD) bestD = d, best = int(k);
            }
            lastColour = c;
            lastIndex = uint8_t(best);
        }
        idx[i] = lastIndex;
    }
    return WriteBmp8Indices(path, canvas.width(), canvas.height(), idx, palette);
}

}  // namespace mkcd
