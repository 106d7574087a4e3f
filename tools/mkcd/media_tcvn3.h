// TCVN3, the 8-bit Vietnamese encoding every text and font of the CD uses.
//
// Bytes below 0x80 are ASCII. The 74 Vietnamese letters sit at the codes of
// kTcvn3Letters; the remaining high codes are filled with the Windows-1252
// characters of the same code so that the fonts have a glyph for every byte.
// EncodeTcvn3 turns UTF-8 source text (NFC) into TCVN3 bytes with CR LF line
// ends and refuses any character the encoding lacks, so a typo in a text
// stops the build instead of turning into '?'.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace mkcd {

struct Tcvn3Letter {
    uint8_t code;
    char32_t unicode;
};

// The 74 Vietnamese letters, in code order.
extern const Tcvn3Letter kTcvn3Letters[74];

// The character a font draws for byte b (never 0 for b >= 0x20).
char32_t Tcvn3ToUnicode(uint8_t b);

// UTF-8 to TCVN3; LF becomes CR LF. On a character outside the encoding it
// returns false and says which character at which byte offset.
bool EncodeTcvn3(std::string_view utf8, std::string& out, std::string* error);

// Decodes UTF-8 into code points; false on malformed input.
bool DecodeUtf8(std::string_view utf8, std::u32string& out);

}  // namespace mkcd
