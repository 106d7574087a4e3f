// PPM pictures (P3 text and P6 binary, any maxval up to 65535) decoded from
// a bounded buffer into 0x00RRGGBB texels. Hostile input gets a reason
// naming the offset, what was expected and what was found.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kl::d3drm {

constexpr int kMaxPpmDimension = 16384;

bool DecodePpm(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint32_t>& pixels,
               std::string* error);

}  // namespace kl::d3drm
