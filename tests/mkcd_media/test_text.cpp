// The TCVN3 encoder: every letter of the shared table round-trips, line ends
// become CR LF, and characters the encoding lacks are refused with their
// position instead of being replaced.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tools/mkcd/media_tcvn3.h"

namespace {

// Runs the encoder over a table file, then over short texts it must encode and others it must
// refuse. The table test turns each row's code point into UTF-8 with Utf8, which writes one to
// three bytes and so serves values up to 0xFFFF, and checks the mapping in both directions. Every
// case starts with new output and error strings, so no result carries over into the next.
std::string Utf8(char32_t cp) {
    std::string s;
    if (cp < 0x80) {
        s += char(cp);
    } else if (cp < 0x800) {
        // U+0110 gives 0xC4 0x90: 0x110 >> 6 is 4, and the low six bits are 0x10.
        s += char(0xC0 | (cp >> 6));
        s += char(0x80 | (cp & 0x3F));
    } else {
        s += char(0xE0 | (cp >> 12));
        s += char(0x80 | ((cp >> 6) & 0x3F));
        s += char(0x80 | (cp & 0x3F));
    }
    return s;
}

TEST(Tcvn3, EmbeddedTableMatchesTheSharedTsv) {
    std::ifstream tsv(KL_SOURCE_DIR "/../shared/tcvn3.tsv");
    if (!tsv) GTEST_SKIP() << "shared/tcvn3.tsv is not beside the sources";
    std::string line;
    std::getline(tsv, line);  // header
    int rows = 0;
    while (std::getline(tsv, line)) {
        if (line.empty()) continue;
        std::istringstream in(line);
        std::string byte, unicode;
        in >> byte >> unicode;
        const auto code = uint8_t(std::stoul(byte, nullptr, 16));
        const auto cp = char32_t(std::stoul(unicode.substr(2), nullptr, 16));
        EXPECT_EQ(mkcd::Tcvn3ToUnicode(code), cp) << byte;
        std::string out, error;
        ASSERT_TRUE(mkcd::EncodeTcvn3(Utf8(cp), out, &error)) << error;
        EXPECT_EQ(out, std::string(1, char(code))) << byte;
        ++rows;
    }
    // Without the count, a file cut short or holding only its header would pass.
    EXPECT_EQ(rows, 74);
}

TEST(Tcvn3, EncodesTextsAndLineEnds) {
    // Some literals are split because a hex escape takes in every hex digit after it: an a right
    // behind \xF9 would join the number.
    struct Case {
        const char* utf8;
        const char* tcvn3;
    } const cases[] = {
        {"abc", "abc"},
        {"a\nb", "a\r\nb"},
        {"a\r\nb", "a\r\nb"},
        {"Đền", "\xA7\xD2n"},
        {"Lựa chọn cấu hình", "L\xF9" "a ch\xE4n c\xCA" "u h\xD7nh"},
        {"", ""},
    };
    for (const auto& c : cases) {
        std::string out, error;
        ASSERT_TRUE(mkcd::EncodeTcvn3(c.utf8, out, &error)) << c.utf8 << ": " << error;
        EXPECT_EQ(out, c.tcvn3) << c.utf8;
    }
}

TEST(Tcvn3, RefusesWhatItCannotEncode) {
    struct Case {
        const char* utf8;
        const char* reason;
    } const cases[] = {
        {"Ấn", "U+1EA4 at byte 0"},            // capitals with tones have no code
        {"ab\xE2\x80\x9C", "U+201C at byte 2"},  // a typographic quote
        {"e\xCC\x81", "U+0301 at byte 1"},       // decomposed marks
        {"\xC3", "malformed"},
        {"\xFF", "malformed"},
    };
    for (const auto& c : cases) {
        std::string out, error;
        EXPECT_FALSE(mkcd::EncodeTcvn3(c.utf8, out, &error)) << c.utf8;
        // A substring match leaves the rest of the message free. Positions are offsets in the
        // UTF-8 input, so the mark after e is at byte 1.
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

}  // namespace
