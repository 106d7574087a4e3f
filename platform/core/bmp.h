// BMP pictures in memory (platform/core): decoding every form a Windows BMP
// file can take, and encoding the 8- and 24-bit forms the tools and screen
// shots write.
//
// The decoder reads from a bounded buffer and treats it as hostile: sizes
// are checked against the bytes present and against kMaxDimension, and a
// failure leaves `error` saying what was expected and what was found.
// This part has no dependencies, so that every layer (screen shots, the CD
// generator, the renderer's textures, GDI) can use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kl::bmp {

constexpr int kMaxDimension = 16384;

struct Image {
    int width = 0, height = 0;
    int bitsPerPixel = 0;            // the file's depth: 1, 4, 8, 16, 24 or 32
    std::vector<uint32_t> pixels;    // 0x00RRGGBB (0xAARRGGBB when the file has alpha), top-down rows
    std::vector<uint8_t> indices;    // depth <= 8: palette index of each pixel, top-down
    std::vector<uint32_t> palette;   // depth <= 8: 0x00RRGGBB entries as stored (may be short)
};

// Decodes a whole BMP file image. Accepts 1/4/8/16/24/32 bits, RLE4/RLE8,
// bit-field masks, bottom-up and top-down rows, OS/2 (core) and V4/V5
// headers, palettes shorter than the depth allows.
bool Decode(const uint8_t* data, size_t size, Image& out, std::string* error = nullptr);

// Reads a file named in Windows form (see kl::ResolvePath) and decodes it.
bool Load(std::string_view winPath, Image& out, std::string* error = nullptr);

// A 24-bit bottom-up BMP of pixels (0x00RRGGBB, top-down rows).
std::vector<uint8_t> Encode24(int width, int height, const uint32_t* pixels);
// The same from rows already in blue-green-red order, top-down.
std::vector<uint8_t> Encode24FromBgr(int width, int height, const uint8_t* bgr);
// An 8-bit bottom-up BMP with a palette of up to 256 0x00RRGGBB entries.
std::vector<uint8_t> Encode8(int width, int height, const uint8_t* indices, const std::vector<uint32_t>& palette);

}  // namespace kl::bmp
