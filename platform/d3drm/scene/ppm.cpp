// PPM decoding: the header is "P3" or "P6", then width, height and maxval as
// decimal numbers separated by white space and '#' comments; P3 samples
// follow as numbers, P6 samples after exactly one white-space byte as one
// byte each (two, big-endian, when maxval exceeds 255).
#include "platform/d3drm/scene/ppm.h"

#include <cstdio>

namespace kl::d3drm {

namespace {

// Turns a bounded buffer of PPM text or binary into packed 0x00RRGGBB pixels. DecodePpm moves one
// Reader cursor through the magic, the three header numbers and the samples, in that order, and
// checks the remaining size before it allocates the pixels. Each failure goes through Reader,
// which words the reason from the cursor's position, so the cursor has to stand at the offending
// byte when a check fails. Width, height and pixels are assigned only after the last sample, so a
// failed decode leaves the caller's values as they were.
struct Reader {
    const uint8_t* p;
    size_t size;
    size_t at = 0;
    std::string* error;

    // Returns false so that a caller can report and leave in one statement. Without a found text,
    // the byte under the cursor is named, or the end of the file when none is left.
    bool Fail(const char* expected, const char* found = nullptr) {
        if (error) {
            char buf[160];
            if (found)
                std::snprintf(buf, sizeof buf, "PPM offset %zu: expected %s, found %s", at, expected, found);
            else if (at < size)
                std::snprintf(buf, sizeof buf, "PPM offset %zu: expected %s, found byte 0x%02X", at, expected, p[at]);
            else
                std::snprintf(buf, sizeof buf, "PPM offset %zu: expected %s, found the end of the file", at, expected);
            *error = buf;
        }
        return false;
    }
    static bool Space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
    void SkipSpaceAndComments() {
        while (at < size) {
            if (Space(p[at])) {
                ++at;
            } else if (p[at] == '#') {
                while (at < size && p[at] != '\n' && p[at] != '\r') ++at;
            } else {
                break;
            }
        }
    }
    // A decimal number no larger than limit.
    bool Number(uint32_t limit, uint32_t& out, const char* what) {
        // White space and comments are skipped before the digits, never after them. The cursor
        // ends on the byte behind the last digit, where the P6 path looks for its single
        // separator.
        SkipSpaceAndComments();
        if (at >= size || p[at] < '0' || p[at] > '9') return Fail(what);
        uint64_t v = 0;
        while (at < size && p[at] >= '0' && p[at] <= '9') {
            v = v * 10 + (p[at] - '0');
            // Tested after each digit, so v stays near ten times the limit and a long run of
            // digits cannot overflow it.
            if (v > limit) return Fail(what, "a number out of range");
            ++at;
        }
        out = static_cast<uint32_t>(v);
        return true;
    }
};

}  // namespace

bool DecodePpm(const uint8_t* data, size_t size, int& width, int& height, std::vector<uint32_t>& pixels,
               std::string* error) {
    Reader r{data, size, 0, error};
    if (size < 2 || data[0] != 'P' || (data[1] != '3' && data[1] != '6')) return r.Fail("\"P3\" or \"P6\"");
    bool binary = data[1] == '6';
    r.at = 2;
    // Without this check "P612 8" would pass as a P6 file of width 12.
    if (r.at < size && !Reader::Space(data[r.at]) && data[r.at] != '#') return r.Fail("white space after the magic");
    uint32_t w = 0, h = 0, maxval = 0;
    if (!r.Number(kMaxPpmDimension, w, "a width of 1 to 16384")) return false;
    if (!r.Number(kMaxPpmDimension, h, "a height of 1 to 16384")) return false;
    if (w == 0 || h == 0) return r.Fail("a non-zero size", "zero");
    if (!r.Number(65535, maxval, "a maxval of 1 to 65535")) return false;
    if (maxval == 0) return r.Fail("a maxval of 1 to 65535", "0");
    // At most 16384 * 16384 = 2^28 pixels, so even six bytes for each still fit a 32-bit size_t.
    size_t count = size_t(w) * h;
    size_t bytesPerSample = maxval > 255 ? 2 : 1;
    if (binary) {
        if (r.at >= size || !Reader::Space(data[r.at])) return r.Fail("one white-space byte before the samples");
        // Just one byte is passed over: the next may be a sample that happens to equal a space or
        // '#'.
        ++r.at;
        size_t need = count * 3 * bytesPerSample;
        if (size - r.at < need) {
            char found[64];
            std::snprintf(found, sizeof found, "%zu bytes", size - r.at);
            char expected[64];
            std::snprintf(expected, sizeof expected, "%zu bytes of samples", need);
            return r.Fail(expected, found);
        }
    } else if (size - r.at < count * 3 * 2 - 1) {
        // Every text sample takes at least a digit and a separator: a short
        // file is refused before anything is allocated for it.
        return r.Fail("a sample for every pixel", "a file too short for them");
    }
    std::vector<uint32_t> out(count);
    for (size_t i = 0; i < count; ++i) {
        uint32_t rgb[3];
        for (uint32_t& s : rgb) {
            if (binary) {
                // No bounds check is needed here, since the size test above covered all the binary
                // samples.
                s = data[r.at++];
                if (bytesPerSample == 2) s = (s << 8) | data[r.at++];
            } else if (!r.Number(65535, s, "a sample")) {
                return false;
            }
            if (s > maxval) return r.Fail("a sample no larger than maxval", "a larger one");
            // Scales to 0..255, rounding to nearest: with maxval 100, a sample of 50 gives (12750
            // + 50) / 100 = 128. The largest product, 65535 * 255, fits 32 bits.
            s = (s * 255 + maxval / 2) / maxval;
        }
        out[i] = (rgb[0] << 16) | (rgb[1] << 8) | rgb[2];
    }
    width = static_cast<int>(w);
    height = static_cast<int>(h);
    pixels = std::move(out);
    return true;
}

}  // namespace kl::d3drm
