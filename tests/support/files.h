// Files the tests read whole: the bytes of a file, none when it cannot be
// opened.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace kltest {

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    std::vector<uint8_t> bytes(in ? size_t(in.tellg()) : 0);
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), std::streamsize(bytes.size()));
    return bytes;
}

}  // namespace kltest
