// Comparing two pictures of one view, as the impostor tests do: how much
// of the picture each covers against a background value, and how many of
// the pixels both cover agree in colour within a tolerance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace kltest {

struct Overlap {
    size_t inFirst = 0;   // pixels of the first picture that are not background
    size_t inBoth = 0;    // covered in both
    size_t inEither = 0;  // covered in one or the other
    size_t close = 0;     // covered in both, colours within the tolerance
};

// Two 5-6-5 pictures of the same size. tolerance: the most red and blue may
// differ in their 5-bit steps; green, with twice the steps, may differ by
// twice as much.
inline Overlap Compare565(const std::vector<uint16_t>& first, const std::vector<uint16_t>& second,
                          uint16_t background, int tolerance) {
    Overlap o;
    for (size_t i = 0; i < first.size() && i < second.size(); i++) {
        const bool a = first[i] != background, b = second[i] != background;
        o.inFirst += a;
        o.inBoth += a && b;
        o.inEither += a || b;
        if (a && b) {
            const int dr = std::abs((first[i] >> 11) - (second[i] >> 11));
            const int dg = std::abs(((first[i] >> 5) & 63) - ((second[i] >> 5) & 63));
            const int db = std::abs((first[i] & 31) - (second[i] & 31));
            o.close += dr <= tolerance && dg <= 2 * tolerance && db <= tolerance;
        }
    }
    return o;
}

}  // namespace kltest
