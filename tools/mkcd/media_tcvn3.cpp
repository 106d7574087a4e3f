// TCVN3 tables and the UTF-8 encoder; see media_tcvn3.h.
#include "tools/mkcd/media_tcvn3.h"

#include <cstdio>

namespace mkcd {

// Maps between TCVN3 bytes and Unicode, with this table as the one source for both directions.
// Tables starts from ASCII, Windows-1252 and Latin-1 and lays the letters over them; EncodeTcvn3
// decodes UTF-8 first, then searches the letters directly. The encoder therefore accepts fewer
// characters than the byte map can show: a curly quote has a byte there but is refused in a text.
const Tcvn3Letter kTcvn3Letters[74] = {
    {0xA1, 0x0102}, {0xA2, 0x00C2}, {0xA3, 0x00CA}, {0xA4, 0x00D4}, {0xA5, 0x01A0}, {0xA6, 0x01AF},
    {0xA7, 0x0110}, {0xA8, 0x0103}, {0xA9, 0x00E2}, {0xAA, 0x00EA}, {0xAB, 0x00F4}, {0xAC, 0x01A1},
    {0xAD, 0x01B0}, {0xAE, 0x0111}, {0xB5, 0x00E0}, {0xB6, 0x1EA3}, {0xB7, 0x00E3}, {0xB8, 0x00E1},
    {0xB9, 0x1EA1}, {0xBB, 0x1EB1}, {0xBC, 0x1EB3}, {0xBD, 0x1EB5}, {0xBE, 0x1EAF}, {0xC6, 0x1EB7},
    {0xC7, 0x1EA7}, {0xC8, 0x1EA9}, {0xC9, 0x1EAB}, {0xCA, 0x1EA5}, {0xCB, 0x1EAD}, {0xCC, 0x00E8},
    {0xCE, 0x1EBB}, {0xCF, 0x1EBD}, {0xD0, 0x00E9}, {0xD1, 0x1EB9}, {0xD2, 0x1EC1}, {0xD3, 0x1EC3},
    {0xD4, 0x1EC5}, {0xD5, 0x1EBF}, {0xD6, 0x1EC7}, {0xD7, 0x00EC}, {0xD8, 0x1EC9}, {0xDC, 0x0129},
    {0xDD, 0x00ED}, {0xDE, 0x1ECB}, {0xDF, 0x00F2}, {0xE1, 0x1ECF}, {0xE2, 0x00F5}, {0xE3, 0x00F3},
    {0xE4, 0x1ECD}, {0xE5, 0x1ED3}, {0xE6, 0x1ED5}, {0xE7, 0x1ED7}, {0xE8, 0x1ED1}, {0xE9, 0x1ED9},
    {0xEA, 0x1EDD}, {0xEB, 0x1EDF}, {0xEC, 0x1EE1}, {0xED, 0x1EDB}, {0xEE, 0x1EE3}, {0xEF, 0x00F9},
    {0xF1, 0x1EE7}, {0xF2, 0x0169}, {0xF3, 0x00FA}, {0xF4, 0x1EE5}, {0xF5, 0x1EEB}, {0xF6, 0x1EED},
    {0xF7, 0x1EEF}, {0xF8, 0x1EE9}, {0xF9, 0x1EF1}, {0xFA, 0x1EF3}, {0xFB, 0x1EF7}, {0xFC, 0x1EF9},
    {0xFD, 0x00FD}, {0xFE, 0x1EF5},
};

namespace {

// Windows-1252 above 0x7F where it differs from Latin-1; its five holes get
// a middle dot so that no byte draws as nothing.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0x00B7, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x00B7, 0x017D, 0x00B7,
    0x00B7, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x00B7, 0x017E, 0x0178,
};

struct Tables {
    char32_t toUnicode[256];
    Tables() {
        // Codes 0xA0 to 0xFF start as Latin-1, where the byte equals the code point.
        for (int b = 0; b < 256; ++b) toUnicode[b] = b < 0x80 ? char32_t(b) : b < 0xA0 ? kCp1252High[b - 0x80] : char32_t(b);
        // Must come after the fill, since the letters replace part of it: 0xD5 changes from U+00D5
        // to U+1EBF.
        for (const auto& l : kTcvn3Letters) toUnicode[l.code] = l.unicode;
    }
};

const Tables& GetTables() {
    // Built on first use and once only, even when several threads arrive together.
    static const Tables t;
    return t;
}

}  // namespace

char32_t Tcvn3ToUnicode(uint8_t b) { return GetTables().toUnicode[b]; }

bool DecodeUtf8(std::string_view s, std::u32string& out) {
    out.clear();
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<uint8_t>(s[i]);
        // n is the number of continuation bytes the lead byte announces; -1 marks a byte that
        // cannot start a character.
        const int n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // The character takes n + 1 bytes, so n or fewer left means it is cut off.
        if (n < 0 || s.size() - i <= size_t(n)) return false;
        char32_t cp = n == 0 ? c : n == 1 ? (c & 0x1F) : n == 2 ? (c & 0x0F) : (c & 0x07);
        for (int k = 1; k <= n; ++k) {
            const auto cc = static_cast<uint8_t>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            // Each continuation byte adds six bits: E1 BA BF gives 0x1, 0x7A, then 0x1EBF.
            cp = (cp << 6) | (cc & 0x3F);
        }
        out.push_back(cp);
        i += n + 1;
    }
    return true;
}

// On failure out holds the text converted so far and must not be used.
bool EncodeTcvn3(std::string_view utf8, std::string& out, std::string* error) {
    out.clear();
    std::u32string cps;
    if (!DecodeUtf8(utf8, cps)) {
        if (error) *error = "malformed UTF-8";
        return false;
    }
    size_t offset = 0;  // byte offset of the current character in the source
    for (char32_t cp : cps) {
        // Recovers the UTF-8 length from the code point, because the decoder passes on no
        // positions and the error message needs one.
        const size_t len = cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
        if (cp == '\n') {
            out += "\r\n";
        } else if (cp == '\r') {
            // CR LF in the source stays one line end
        } else if (cp < 0x80 && (cp >= 0x20 || cp == '\t')) {
            out.push_back(static_cast<char>(cp));
        } else {
            // No letter has code 0, so 0 can stand for "not found". Combining marks end up there
            // too, which is why the source must be NFC.
            uint8_t code = 0;
            for (const auto& l : kTcvn3Letters)
                if (l.unicode == cp) code = l.code;
            if (code == 0) {
                if (error) {
                    char buf[96];
                    std::snprintf(buf, sizeof buf, "U+%04X at byte %zu has no TCVN3 code", unsigned(cp), offset);
                    *error = buf;
                }
                return false;
            }
            out.push_back(static_cast<char>(code));
        }
        offset += len;
    }
    return true;
}

}  // namespace mkcd
