// Fuzzes the UTF-8 to TCVN3 encoder: any bytes are encoded or refused with a
// reason; what is encoded decodes back to the same characters.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tools/mkcd/media_tcvn3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view in(reinterpret_cast<const char*>(data), size);
    std::string out, why;
    if (!mkcd::EncodeTcvn3(in, out, &why)) {
        if (why.empty()) __builtin_trap();
        return 0;
    }
    std::u32string cps;
    if (!mkcd::DecodeUtf8(in, cps)) __builtin_trap();
    std::u32string back;
    for (size_t i = 0; i < out.size(); ++i) {
        if (out[i] == '\r' && i + 1 < out.size() && out[i + 1] == '\n') continue;
        back.push_back(mkcd::Tcvn3ToUnicode(uint8_t(out[i])));
    }
    std::u32string expected;
    for (char32_t c : cps)
        if (c != '\r') expected.push_back(c);
    if (back != expected) __builtin_trap();
    return 0;
}
