// A small drawing surface for the generated pictures: 0x00RRGGBB pixels,
// top-down rows, with the few shapes the interface art needs (fills,
// gradients, soft ellipses, lines, frames) and alpha coverage for
// anti-aliased edges. Everything is integer or fixed-order floating point so
// that every run gives the same bytes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mkcd {

constexpr uint32_t Rgb(int r, int g, int b) { return (uint32_t(r & 255) << 16) | (uint32_t(g & 255) << 8) | uint32_t(b & 255); }
uint32_t Mix(uint32_t a, uint32_t b, double t);  // t = 0 gives a, 1 gives b

class Canvas {
public:
    Canvas() = default;
    Canvas(int width, int height, uint32_t fill = 0);

    int width() const { return width_; }
    int height() const { return height_; }
    uint32_t at(int x, int y) const { return pixels_[size_t(y) * width_ + x]; }
    void set(int x, int y, uint32_t c) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_) pixels_[size_t(y) * width_ + x] = c;
    }
    // Blends c over the pixel with coverage a (0..1).
    void blend(int x, int y, uint32_t c, double a);
    const std::vector<uint32_t>& pixels() const { return pixels_; }

    void FillRect(int x, int y, int w, int h, uint32_t c);
    // Vertical gradient from top colour to bottom colour.
    void GradientRect(int x, int y, int w, int h, uint32_t top, uint32_t bottom);
    // Filled ellipse inside the box, edges anti-aliased.
    void FillEllipse(double cx, double cy, double rx, double ry, uint32_t c, double alpha = 1.0);
    // Rounded rectangle, filled, anti-aliased corners.
    void FillRoundRect(int x, int y, int w, int h, double radius, uint32_t c, double alpha = 1.0);
    // A bevelled frame of the given thickness: light on top/left, dark below.
    void Bevel(int x, int y, int w, int h, int thickness, uint32_t light, uint32_t dark);
    // Anti-aliased line of the given width.
    void Line(double x0, double y0, double x1, double y1, double width, uint32_t c, double alpha = 1.0);
    // Filled polygon (even-odd), 4x4 supersampled.
    void FillPolygon(const std::vector<std::pair<double, double>>& pts, uint32_t c, double alpha = 1.0);
    // Adds deterministic grain (value noise from a seed) of the given amplitude.
    void Grain(uint32_t seed, int amplitude);
    // Copies src with its top-left corner at (x, y).
    void Paste(const Canvas& src, int x, int y);

private:
    int width_ = 0, height_ = 0;
    std::vector<uint32_t> pixels_;
};

// Deterministic noise in [0, 1) for an integer lattice point and seed.
double Hash01(uint32_t seed, int x, int y);

// Writers. Each reads its file back through the BMP decoder and checks size,
// depth and pixels; a failure prints a message naming the file and returns
// false.
bool WriteBmp24(const std::filesystem::path& path, const Canvas& canvas);
// 8-bit: every pixel must be one of the palette's colours (exact match);
// otherwise the nearest entry is used.
bool WriteBmp8(const std::filesystem::path& path, const Canvas& canvas, const std::vector<uint32_t>& palette);
// 8-bit from indices directly (masks: index = opacity, grey palette).
bool WriteBmp8Indices(const std::filesystem::path& path, int width, int height, const std::vector<uint8_t>& indices,
                      const std::vector<uint32_t>& palette);
// A grey ramp palette: entry i is (i, i, i).
std::vector<uint32_t> GreyPalette();

// Writes bytes to a file, creating its folder; false with a message on failure.
bool WriteFileBytes(const std::filesystem::path& path, const void* data, size_t size);
bool WriteFileText(const std::filesystem::path& path, const std::string& bytes);

}  // namespace mkcd
