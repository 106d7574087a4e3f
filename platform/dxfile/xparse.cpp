// Lexing and parsing of X files: one token model for the text and binary
// forms, template declarations, and data objects laid out as dxfile.h says.
#include "platform/dxfile/xparse.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kl::xfile {

// ---- templates -----------------------------------------------------------

void TemplateSet::Add(TemplatePtr t) {
    for (auto& existing : all_) {
        if (existing->guid == t->guid) {
            existing = t;
            byName_[t->name] = t;
            return;
        }
    }
    all_.push_back(t);
    byName_[t->name] = t;
}

const Template* TemplateSet::ByName(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second.get();
}

const Template* TemplateSet::ByGuid(const GUID& g) const {
    for (auto& t : all_)
        if (t->guid == g) return t.get();
    return nullptr;
}

// ---- data bytes ------------------------------------------------------------

void DataBytes::Grow(size_t k) {
    if (k > SIZE_MAX / 2 - n_) throw std::bad_alloc();
    const size_t grown = std::max(cap_ * 2, std::max<size_t>(n_ + k, 256));
    // realloc moves large blocks by remapping pages, not by copying them.
    void* q = std::realloc(p_, grown);
    if (!q) throw std::bad_alloc();
    p_ = static_cast<uint8_t*>(q);
    cap_ = grown;
}

DataBytes DataBytes::Take() {
    DataBytes out;
    if (n_ < cap_) {
        if (void* q = std::realloc(p_, n_ ? n_ : 1)) p_ = static_cast<uint8_t*>(q), cap_ = n_;
    }
    std::swap(out.p_, p_), std::swap(out.n_, n_), std::swap(out.cap_, cap_);
    return out;
}

void DataBytes::Assign(const uint8_t* src, size_t n) {
    n_ = 0;
    if (n == 0) return;
    if (cap_ < n) Grow(n);
    std::memcpy(p_, src, n);
    n_ = n;
}

// ---- header and compression ----------------------------------------------

HRESULT ReadHeader(const uint8_t* data, size_t size, FileHeader& header, std::string& error) {
    if (size < 16) {
        error = "file too short for its header: " + std::to_string(size) + " bytes, 16 expected";
        return DXFILEERR_BADFILETYPE;
    }
    if (std::memcmp(data, "xof ", 4) != 0) {
        error = "not an X file: the header does not start with \"xof \"";
        return DXFILEERR_BADFILETYPE;
    }
    for (int i = 4; i < 8; ++i) {
        if (!std::isdigit(data[i])) {
            error = "bad version in header";
            return DXFILEERR_BADFILEVERSION;
        }
    }
    if (std::memcmp(data + 4, "03", 2) != 0) {
        error = "unsupported major version " + std::string(reinterpret_cast<const char*>(data + 4), 2);
        return DXFILEERR_BADFILEVERSION;
    }
    std::string_view format(reinterpret_cast<const char*>(data + 8), 4);
    if (format == "txt ") {
        header.binary = false, header.compressed = false;
    } else if (format == "bin ") {
        header.binary = true, header.compressed = false;
    } else if (format == "tzip") {
        header.binary = false, header.compressed = true;
    } else if (format == "bzip") {
        header.binary = true, header.compressed = true;
    } else {
        error = "unknown format \"" + std::string(format) + "\" in header";
        return format.substr(1) == "zip" ? DXFILEERR_BADFILECOMPRESSIONTYPE : DXFILEERR_BADFILETYPE;
    }
    std::string_view floats(reinterpret_cast<const char*>(data + 12), 4);
    if (floats == "0032") {
        header.doubles = false;
    } else if (floats == "0064") {
        header.doubles = true;
    } else {
        error = "float size \"" + std::string(floats) + "\" in header, 0032 or 0064 expected";
        return DXFILEERR_BADFILEFLOATSIZE;
    }
    return DXFILE_OK;
}

HRESULT Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error) {
    out.clear();
    size_t pos = 16;
    if (size < pos + 4) {
        error = "compressed file too short for its size field";
        return DXFILEERR_BADFILE;
    }
    uint32_t total = data[pos] | data[pos + 1] << 8 | data[pos + 2] << 16 | uint32_t(data[pos + 3]) << 24;
    pos += 4;
    if (total < 16) {
        error = "compressed file states an uncompressed size of " + std::to_string(total);
        return DXFILEERR_BADFILE;
    }
    const size_t want = total - 16;
    // A deflate block expands at most about 1032:1; refuse sizes the input
    // cannot justify before reserving anything.
    if (want / 1032 > size) {
        error = "compressed file states " + std::to_string(total) + " bytes uncompressed from " +
                std::to_string(size) + " bytes";
        return DXFILEERR_BADFILE;
    }
    out.reserve(want);
    z_stream z{};
    if (inflateInit2(&z, -MAX_WBITS) != Z_OK) {
        error = "cannot start the decompressor";
        return DXFILEERR_BADALLOC;
    }
    HRESULT hr = DXFILE_OK;
    while (out.size() < want) {
        if (size - pos < 6) {
            error = "compressed block header cut short at offset " + std::to_string(pos);
            hr = DXFILEERR_BADFILE;
            break;
        }
        uint32_t blockOut = data[pos] | data[pos + 1] << 8;
        uint32_t blockIn = data[pos + 2] | data[pos + 3] << 8;
        if (data[pos + 4] != 'C' || data[pos + 5] != 'K' || blockIn < 2 || blockOut == 0 || blockOut > 32768) {
            error = "bad compressed block at offset " + std::to_string(pos) + " (sizes " + std::to_string(blockOut) +
                    "/" + std::to_string(blockIn) + ", signature CK expected)";
            hr = DXFILEERR_BADFILE;
            break;
        }
        if (blockIn - 2 > size - pos - 6) {
            error = "compressed block at offset " + std::to_string(pos) + " runs past the end of the file";
            hr = DXFILEERR_BADFILE;
            break;
        }
        if (blockOut > want - out.size()) blockOut = static_cast<uint32_t>(want - out.size());
        inflateReset(&z);
        if (!out.empty()) {
            size_t dict = std::min<size_t>(out.size(), 32768);
            inflateSetDictionary(&z, out.data() + out.size() - dict, static_cast<uInt>(dict));
        }
        size_t at = out.size();
        out.resize(at + blockOut);
        z.next_in = const_cast<Bytef*>(data + pos + 6);
        z.avail_in = blockIn - 2;
        z.next_out = out.data() + at;
        z.avail_out = blockOut;
        int rc = inflate(&z, Z_FINISH);
        if ((rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) || z.avail_out != 0) {
            error = "corrupt compressed block at offset " + std::to_string(pos);
            hr = DXFILEERR_BADFILE;
            break;
        }
        pos += 6 + (blockIn - 2);
    }
    inflateEnd(&z);
    if (hr != DXFILE_OK) out.clear();
    return hr;
}

// ---- tokens --------------------------------------------------------------

namespace {

enum Tok : uint16_t {
    T_NONE = 0,
    T_NAME = 1,
    T_STRING = 2,
    T_INTEGER = 3,
    T_GUID = 5,
    T_INTEGER_LIST = 6,
    T_FLOAT_LIST = 7,
    T_OBRACE = 10,
    T_CBRACE = 11,
    T_OPAREN = 12,
    T_CPAREN = 13,
    T_OBRACKET = 14,
    T_CBRACKET = 15,
    T_OANGLE = 16,
    T_CANGLE = 17,
    T_DOT = 18,
    T_COMMA = 19,
    T_SEMICOLON = 20,
    T_TEMPLATE = 31,
    T_WORD = 40,
    T_DWORD = 41,
    T_FLOAT = 42,
    T_DOUBLE = 43,
    T_CHAR = 44,
    T_UCHAR = 45,
    T_SWORD = 46,
    T_SDWORD = 47,
    T_VOID = 48,
    T_LPSTR = 49,
    T_UNICODE = 50,
    T_CSTRING = 51,
    T_ARRAY = 52,
    // Text only: a single number with a fraction or exponent, and the end.
    T_REAL = 1000,
    T_BYTE = 1001,
    T_ULONGLONG = 1002,
    T_EOF = 1003,
};

struct Token {
    Tok type = T_NONE;
    size_t offset = 0;
    std::string_view text;  // NAME, STRING
    uint32_t integer = 0;   // INTEGER
    double real = 0;        // REAL
    GUID guid{};
    // Lists (binary): count and the raw little-endian elements.
    uint32_t count = 0;
    const uint8_t* list = nullptr;
};

const char* TokName(Tok t) {
    switch (t) {
        case T_NAME: return "a name";
        case T_STRING: return "a string";
        case T_INTEGER: return "an integer";
        case T_GUID: return "a GUID";
        case T_INTEGER_LIST: return "an integer list";
        case T_FLOAT_LIST: return "a float list";
        case T_OBRACE: return "'{'";
        case T_CBRACE: return "'}'";
        case T_OBRACKET: return "'['";
        case T_CBRACKET: return "']'";
        case T_COMMA: return "','";
        case T_SEMICOLON: return "';'";
        case T_DOT: return "'.'";
        case T_TEMPLATE: return "'template'";
        case T_ARRAY: return "'array'";
        case T_REAL: return "a number";
        case T_EOF: return "the end of the file";
        default: return "a keyword";
    }
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool ParseGuidText(std::string_view s, GUID& g) {
    // XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX
    if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
    auto hex = [&](size_t at, size_t n, uint64_t& v) {
        v = 0;
        for (size_t i = at; i < at + n; ++i) {
            char c = s[i];
            int d = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                    : (c >= 'a' && c <= 'f')                     ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F')                     ? c - 'A' + 10
                                                                 : -1;
            if (d < 0) return false;
            v = v << 4 | static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t a, b, c, d, e;
    if (!hex(0, 8, a) || !hex(9, 4, b) || !hex(14, 4, c) || !hex(19, 4, d) || !hex(24, 12, e)) return false;
    g.Data1 = static_cast<uint32_t>(a);
    g.Data2 = static_cast<uint16_t>(b);
    g.Data3 = static_cast<uint16_t>(c);
    g.Data4[0] = static_cast<uint8_t>(d >> 8);
    g.Data4[1] = static_cast<uint8_t>(d);
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
    return true;
}

// A decimal beyond double's range: too small reads as (signed) zero, too
// large as infinity, as a correctly rounded parse gives them.
double OutOfRange(const char* first, const char* last, bool negative) {
    char buf[256];
    const size_t n = std::min<size_t>(static_cast<size_t>(last - first), sizeof buf - 1);
    std::memcpy(buf, first, n);
    buf[n] = 0;
    const double v = std::strtod(buf, nullptr);
    if (v == 0.0 || std::isinf(v)) return v;
    return negative ? -HUGE_VAL : HUGE_VAL;
}

struct Keyword {
    const char* word;
    Tok tok;
};
constexpr Keyword kKeywords[] = {
    {"template", T_TEMPLATE}, {"array", T_ARRAY},   {"WORD", T_WORD},     {"DWORD", T_DWORD},
    {"FLOAT", T_FLOAT},       {"DOUBLE", T_DOUBLE}, {"CHAR", T_CHAR},     {"UCHAR", T_UCHAR},
    {"SWORD", T_SWORD},       {"SDWORD", T_SDWORD}, {"VOID", T_VOID},     {"STRING", T_LPSTR},
    {"LPSTR", T_LPSTR},       {"UNICODE", T_UNICODE}, {"CSTRING", T_CSTRING}, {"BYTE", T_BYTE},
    {"ULONGLONG", T_ULONGLONG},
};

bool EqualNoCase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// What may stand between two values in text: blanks, separators and NULs.
constexpr auto kValueGap = [] {
    std::array<bool, 256> gap{};
    for (unsigned char c : {' ', '\n', '\r', '\t', ',', ';', '\0'}) gap[c] = true;
    return gap;
}();

// Reads tokens from the body of a text or binary file.
class Lexer {
public:
    Lexer(const uint8_t* data, size_t size, bool binary, bool doubles)
        : p_(data), size_(size), binary_(binary), doubles_(doubles) {}

    // Text fast path for values: skips blanks, comments and separators and
    // reads a number in place. 1: read; 0: the next token is no number (the
    // general path reports it); a peeked token disables the fast path.
    int TextNumber(double& real, uint32_t& integer, bool& isReal) {
        if (havePeek_ || binary_) return 0;
        const uint8_t* q = p_ + pos_;
        const uint8_t* const end = p_ + size_;
        for (;;) {
            while (q < end && kValueGap[*q]) ++q;
            if (q < end && (*q == '#' || (*q == '/' && q + 1 < end && q[1] == '/'))) {
                const void* nl = std::memchr(q, '\n', static_cast<size_t>(end - q));
                q = nl ? static_cast<const uint8_t*>(nl) : end;
                continue;
            }
            break;
        }
        pos_ = static_cast<size_t>(q - p_);
        if (q >= end) return 0;
        const uint8_t c = *q;
        if (!(static_cast<unsigned>(c - '0') < 10u || c == '-' || c == '+' || c == '.')) return 0;
        if (const uint8_t* after = ShortNumberAt(q, end, real, integer, isReal)) {
            pos_ = static_cast<size_t>(after - p_);
            return 1;
        }
        return ScanNumber(real, integer, isReal) ? 1 : 0;
    }

    // Runs of short numbers for TextRun: put(real, integer, isReal) for
    // each, up to max of them. Stops before anything else (a comment, a
    // long number, a token), which TextNumber then takes.
    template <class Put>
    size_t ShortNumbers(size_t max, Put&& put) {
        if (havePeek_ || binary_) return 0;
        const uint8_t* q = p_ + pos_;
        const uint8_t* const end = p_ + size_;
        size_t k = 0;
        for (; k < max; ++k) {
            const uint8_t* v = q;
            while (v < end && kValueGap[*v]) ++v;
            double real;
            uint32_t integer;
            bool isReal;
            const uint8_t* after = v < end ? ShortNumberAt(v, end, real, integer, isReal) : nullptr;
            if (!after) break;
            put(real, integer, isReal);
            q = after;
        }
        pos_ = static_cast<size_t>(q - p_);
        return k;
    }

    bool Binary() const { return binary_; }
    bool Doubles() const { return doubles_; }
    size_t Offset() const { return pos_; }
    size_t Remaining() const { return size_ - pos_; }
    const std::string& Error() const { return error_; }

    // false on a lexical error (Error() says why); T_EOF at the end.
    bool Next(Token& t) {
        if (havePeek_) {
            t = peek_;
            havePeek_ = false;
            return true;
        }
        return binary_ ? NextBinary(t) : NextText(t);
    }
    bool Peek(Token& t) {
        if (!havePeek_) {
            if (!(binary_ ? NextBinary(peek_) : NextText(peek_))) return false;
            havePeek_ = true;
        }
        t = peek_;
        return true;
    }

private:
    bool Fail(const std::string& why) {
        error_ = why + " at offset " + std::to_string(pos_);
        return false;
    }

    bool NextText(Token& t) {
        for (;;) {
            while (pos_ < size_ && (std::isspace(p_[pos_]) || p_[pos_] == 0)) ++pos_;
            if (pos_ < size_ && (p_[pos_] == '#' || (p_[pos_] == '/' && pos_ + 1 < size_ && p_[pos_ + 1] == '/'))) {
                while (pos_ < size_ && p_[pos_] != '\n') ++pos_;
                continue;
            }
            break;
        }
        t = Token{};
        t.offset = pos_;
        if (pos_ >= size_) {
            t.type = T_EOF;
            return true;
        }
        const char c = static_cast<char>(p_[pos_]);
        switch (c) {
            case '{': ++pos_; t.type = T_OBRACE; return true;
            case '}': ++pos_; t.type = T_CBRACE; return true;
            case '(': ++pos_; t.type = T_OPAREN; return true;
            case ')': ++pos_; t.type = T_CPAREN; return true;
            case '[': ++pos_; t.type = T_OBRACKET; return true;
            case ']': ++pos_; t.type = T_CBRACKET; return true;
            case ',': ++pos_; t.type = T_COMMA; return true;
            case ';': ++pos_; t.type = T_SEMICOLON; return true;
            case '>': ++pos_; t.type = T_CANGLE; return true;
            default: break;
        }
        if (c == '<') {
            size_t end = pos_ + 1;
            while (end < size_ && p_[end] != '>' && end - pos_ < 64) ++end;
            if (end >= size_ || p_[end] != '>') return Fail("unterminated GUID");
            std::string_view inner(reinterpret_cast<const char*>(p_ + pos_ + 1), end - pos_ - 1);
            while (!inner.empty() && std::isspace(static_cast<unsigned char>(inner.front()))) inner.remove_prefix(1);
            while (!inner.empty() && std::isspace(static_cast<unsigned char>(inner.back()))) inner.remove_suffix(1);
            if (!ParseGuidText(inner, t.guid)) return Fail("malformed GUID <" + std::string(inner) + ">");
            pos_ = end + 1;
            t.type = T_GUID;
            return true;
        }
        if (c == '"') {
            size_t end = pos_ + 1;
            while (end < size_ && p_[end] != '"') ++end;
            if (end >= size_) return Fail("unterminated string");
            t.type = T_STRING;
            t.text = std::string_view(reinterpret_cast<const char*>(p_ + pos_ + 1), end - pos_ - 1);
            pos_ = end + 1;
            return true;
        }
        const bool numberStart = std::isdigit(static_cast<unsigned char>(c)) ||
                                 ((c == '-' || c == '+' || c == '.') && pos_ + 1 < size_ &&
                                  (std::isdigit(p_[pos_ + 1]) || (p_[pos_ + 1] == '.' && c != '.')));
        if (numberStart) return LexNumber(t);
        if (c == '.') {
            ++pos_;
            t.type = T_DOT;
            return true;
        }
        if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            size_t end = pos_ + 1;
            while (end < size_ && (std::isalnum(p_[end]) || p_[end] == '_' || p_[end] == '-' ||
                                   (p_[end] == '.' && end + 1 < size_ && p_[end + 1] != '.')))
                ++end;
            std::string_view word(reinterpret_cast<const char*>(p_ + pos_), end - pos_);
            pos_ = end;
            for (const auto& k : kKeywords) {
                if (EqualNoCase(word, k.word)) {
                    t.type = k.tok;
                    return true;
                }
            }
            t.type = T_NAME;
            t.text = word;
            return true;
        }
        return Fail(std::string("unexpected character '") + c + "'");
    }

    bool LexNumber(Token& t) {
        bool isReal = false;
        if (!ScanNumber(t.real, t.integer, isReal)) return false;
        t.type = isReal ? T_REAL : T_INTEGER;
        return true;
    }

    // Fewer than eight digits, eight bytes at a time: length, value and
    // leading zeros of the run at q. false when the window is all digits.
    struct ShortRun {
        unsigned length, zeros;
        uint64_t value;
    };
    static bool ShortDigits(const uint8_t* q, ShortRun& run) {
        uint64_t v;
        std::memcpy(&v, q, 8);
        const uint64_t t = v ^ 0x3030303030303030ull;  // a digit becomes its value
        const uint64_t other = (t | ((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull)) & 0x8080808080808080ull;
        if (!other) return false;
        run.length = static_cast<unsigned>(std::countr_zero(other)) / 8;
        run.zeros = std::min(static_cast<unsigned>(std::countr_zero(t)) / 8, run.length);
        run.value = 0;
        if (run.length) {
            uint64_t x = t << (8 * (8 - run.length));
            x = x * 10 + (x >> 8);
            x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                 (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
            run.value = static_cast<uint32_t>(x);
        }
        return true;
    }

    // The common number, [sign] digits [. digits] with fewer than eight
    // digits on either side and no exponent, read in place with the result
    // ScanNumber gives it. false: ScanNumber takes it from the start.
    static const uint8_t* ShortNumberAt(const uint8_t* q, const uint8_t* end, double& real, uint32_t& integer,
                                        bool& isReal) {
        static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};
        static constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        if constexpr (std::endian::native != std::endian::little) return nullptr;
        const bool negative = *q == '-';
        if (*q == '-' || *q == '+') ++q;
        ShortRun whole, part{0, 0, 0};
        if (end - q < 8 || !ShortDigits(q, whole)) return nullptr;
        q += whole.length;
        const bool point = q < end && *q == '.';
        if (point) {
            ++q;
            if (end - q < 8 || !ShortDigits(q, part)) return nullptr;
            q += part.length;
        }
        if (whole.length + part.length == 0 || (q < end && (*q | 0x20) == 'e')) return nullptr;
        const uint64_t mantissa = whole.value * kPow10Int[part.length] + part.value;
        if (!point) {
            integer = static_cast<uint32_t>(negative ? 0 - mantissa : mantissa);
            real = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
            isReal = false;
            return q;
        }
        const double v = static_cast<double>(mantissa) / kScale[part.length];
        real = negative ? -v : v;
        integer = 0;
        isReal = true;
        return q;
    }

    // One run of decimal digits into mantissa: significant digits (from the
    // first non-zero one) count in digits up to 19; beyond that the number
    // is marked (digits 99) for from_chars. Digits after the point count in
    // fraction while they are taken.
    static const uint8_t* DigitRun(const uint8_t* q, const uint8_t* end, uint64_t& mantissa, int& digits,
                                   int& fraction, bool afterPoint) {
        static constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
        // A run of fewer than eight digits, read eight bytes at a time; with
        // at most 11 digits so far it cannot pass 19.
        if constexpr (std::endian::native == std::endian::little) {
            if (end - q >= 8 && digits <= 11) {
                uint64_t v;
                std::memcpy(&v, q, 8);
                const uint64_t t = v ^ 0x3030303030303030ull;  // a digit becomes its value
                const uint64_t other = (t | ((t & 0x7F7F7F7F7F7F7F7Full) + 0x7676767676767676ull)) & 0x8080808080808080ull;
                if (other) {
                    const unsigned length = static_cast<unsigned>(std::countr_zero(other)) / 8;
                    uint64_t value = 0;
                    if (length) {
                        uint64_t x = t << (8 * (8 - length));
                        x = x * 10 + (x >> 8);
                        x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
                             (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
                        value = static_cast<uint32_t>(x);
                    }
                    const unsigned zeros = static_cast<unsigned>(std::countr_zero(t)) / 8;
                    digits += static_cast<int>(mantissa == 0 ? length - std::min(zeros, length) : length);
                    mantissa = mantissa * kPow10Int[length] + value;
                    if (afterPoint) fraction += static_cast<int>(length);
                    return q + length;
                }
            }
        }
        for (unsigned d; q < end && (d = static_cast<unsigned>(*q - '0')) < 10u; ++q) {
            if (digits < 19) {
                mantissa = mantissa * 10 + d;
                digits += mantissa != 0;
                fraction += afterPoint;
            } else {
                digits = 99;
            }
        }
        return q;
    }

    // Reads one number at pos_. Plain decimals of up to 19 digits with a
    // small exponent are converted exactly here (one rounding, as a
    // correctly rounded parse gives); anything else goes to from_chars.
    bool ScanNumber(double& real, uint32_t& integer, bool& isReal) {
        static constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                            1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
        // Locals, not members, in the loops: the stores through the
        // reference arguments would otherwise reload them every digit.
        const uint8_t* const start = p_ + pos_;
        const uint8_t* const end = p_ + size_;
        const uint8_t* q = start;
        bool negative = false;
        if (q < end && (*q == '-' || *q == '+')) negative = *q++ == '-';
        uint64_t mantissa = 0;
        int digits = 0, fraction = 0;
        // Significant digits count from the first non-zero one; past 19 the
        // rest only marks the number as one for from_chars.
        const uint8_t* const intStart = q;
        q = DigitRun(q, end, mantissa, digits, fraction, false);
        bool any = q != intStart;
        bool real_ = false;
        if (q < end && *q == '.') {
            real_ = true;
            ++q;
            const uint8_t* const fracStart = q;
            q = DigitRun(q, end, mantissa, digits, fraction, true);
            any = any || q != fracStart;
        }
        if (!any) {
            isReal = real_;
            return Fail("malformed number");
        }
        int exponent = 0;
        if (q < end && (*q == 'e' || *q == 'E')) {
            const uint8_t* e = q + 1;
            bool eneg = false;
            if (e < end && (*e == '-' || *e == '+')) eneg = *e++ == '-';
            if (e < end && static_cast<unsigned>(*e - '0') < 10u) {
                real_ = true;
                for (unsigned d; e < end && (d = static_cast<unsigned>(*e - '0')) < 10u;) {
                    if (exponent < 10000) exponent = exponent * 10 + static_cast<int>(d);
                    ++e;
                }
                if (eneg) exponent = -exponent;
                q = e;
            }
        }
        pos_ = static_cast<size_t>(q - p_);
        if (!real_) {
            if (digits <= 10 && (negative ? mantissa <= 0x80000000ull : mantissa <= 0xFFFFFFFFull)) {
                integer = static_cast<uint32_t>(negative ? 0 - mantissa : mantissa);
                real = negative ? -static_cast<double>(mantissa) : static_cast<double>(mantissa);
                isReal = false;
                return true;
            }
            // too large for 32 bits: kept as a real number
        }
        isReal = true;
        const int scale = exponent - fraction;
        if (digits <= 19 && mantissa < (uint64_t(1) << 53) && scale >= -22 && scale <= 22) {
            double v = static_cast<double>(mantissa);
            v = scale < 0 ? v / kPow10[-scale] : v * kPow10[scale];
            real = negative ? -v : v;
        } else {
            const char* first = reinterpret_cast<const char*>(start);
            const char* last = reinterpret_cast<const char*>(q);
            if (*first == '+') ++first;
            auto r = std::from_chars(first, last, real);
            if (r.ec == std::errc::result_out_of_range) real = OutOfRange(first, last, negative);
            else if (r.ec != std::errc()) return Fail("malformed number");
        }
        integer = 0;
        return true;
    }

    bool NeedBytes(size_t n) {
        if (size_ - pos_ < n) return Fail("token cut short: " + std::to_string(n) + " bytes needed, " +
                                          std::to_string(size_ - pos_) + " left");
        return true;
    }

    bool NextBinary(Token& t) {
        t = Token{};
        t.offset = pos_;
        if (pos_ >= size_) {
            t.type = T_EOF;
            return true;
        }
        if (!NeedBytes(2)) return false;
        uint16_t type = p_[pos_] | p_[pos_ + 1] << 8;
        pos_ += 2;
        switch (type) {
            case T_NAME:
            case T_STRING: {
                if (!NeedBytes(4)) return false;
                uint32_t n = Le32(p_ + pos_);
                pos_ += 4;
                if (!NeedBytes(n)) return false;
                t.text = std::string_view(reinterpret_cast<const char*>(p_ + pos_), n);
                pos_ += n;
                t.type = static_cast<Tok>(type);
                if (type == T_STRING) {
                    // A string token carries its terminator (';' or ',').
                    if (!NeedBytes(2)) return false;
                    pos_ += 2;
                }
                return true;
            }
            case T_INTEGER:
                if (!NeedBytes(4)) return false;
                t.type = T_INTEGER;
                t.integer = Le32(p_ + pos_);
                t.real = t.integer;
                pos_ += 4;
                return true;
            case T_GUID:
                if (!NeedBytes(16)) return false;
                t.type = T_GUID;
                t.guid.Data1 = Le32(p_ + pos_);
                t.guid.Data2 = static_cast<uint16_t>(p_[pos_ + 4] | p_[pos_ + 5] << 8);
                t.guid.Data3 = static_cast<uint16_t>(p_[pos_ + 6] | p_[pos_ + 7] << 8);
                std::memcpy(t.guid.Data4, p_ + pos_ + 8, 8);
                pos_ += 16;
                return true;
            case T_INTEGER_LIST:
            case T_FLOAT_LIST: {
                if (!NeedBytes(4)) return false;
                uint32_t n = Le32(p_ + pos_);
                pos_ += 4;
                size_t elem = (type == T_FLOAT_LIST && doubles_) ? 8 : 4;
                if (n > (size_ - pos_) / elem) return Fail("list of " + std::to_string(n) + " elements runs past the end");
                t.type = static_cast<Tok>(type);
                t.count = n;
                t.list = p_ + pos_;
                pos_ += static_cast<size_t>(n) * elem;
                return true;
            }
            case T_OBRACE: case T_CBRACE: case T_OPAREN: case T_CPAREN: case T_OBRACKET: case T_CBRACKET:
            case T_OANGLE: case T_CANGLE: case T_DOT: case T_COMMA: case T_SEMICOLON: case T_TEMPLATE:
            case T_WORD: case T_DWORD: case T_FLOAT: case T_DOUBLE: case T_CHAR: case T_UCHAR: case T_SWORD:
            case T_SDWORD: case T_VOID: case T_LPSTR: case T_UNICODE: case T_CSTRING: case T_ARRAY:
                t.type = static_cast<Tok>(type);
                return true;
            default:
                pos_ -= 2;
                return Fail("unknown binary token " + std::to_string(type));
        }
    }

    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    bool binary_, doubles_;
    bool havePeek_ = false;
    Token peek_;
    std::string error_;
};

bool PrimOf(Tok t, Prim& p) {
    switch (t) {
        case T_WORD: p = Prim::Word; return true;
        case T_DWORD: p = Prim::Dword; return true;
        case T_FLOAT: p = Prim::Float; return true;
        case T_DOUBLE: p = Prim::Double; return true;
        case T_CHAR: p = Prim::Char; return true;
        case T_UCHAR: p = Prim::UChar; return true;
        case T_BYTE: p = Prim::Byte; return true;
        case T_SWORD: p = Prim::SWord; return true;
        case T_SDWORD: p = Prim::SDword; return true;
        case T_ULONGLONG: p = Prim::ULongLong; return true;
        case T_LPSTR: case T_CSTRING: case T_UNICODE: p = Prim::String; return true;
        default: return false;
    }
}

bool IsInteger(Prim p) {
    return p == Prim::Word || p == Prim::Dword || p == Prim::Char || p == Prim::UChar || p == Prim::Byte ||
           p == Prim::SWord || p == Prim::SDword || p == Prim::ULongLong;
}

constexpr int kMaxNesting = 64;
constexpr size_t kHandOverBytes = 64 * 1024;

// A number read where an integer belongs: NaN becomes 0, and values beyond
// 64 bits are clamped, so hostile numbers cannot trigger undefined casts.
int64_t ToInteger(double v) {
    if (!(v == v)) return 0;
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// A number as a member of type P holds it, from what NextNumber gives.
template <Prim P>
auto Stored(double real, uint32_t integer, bool isReal) {
    if constexpr (P == Prim::Word) return static_cast<uint16_t>(isReal ? ToInteger(real) : integer);
    else if constexpr (P == Prim::Dword) return isReal ? static_cast<uint32_t>(ToInteger(real)) : integer;
    else if constexpr (P == Prim::Byte) return static_cast<uint8_t>(isReal ? ToInteger(real) : integer);
    else if constexpr (P == Prim::ULongLong) return static_cast<uint64_t>(isReal ? ToInteger(real) : integer);
    else if constexpr (P == Prim::Float) return static_cast<float>(real);
    else return real;
}

}  // namespace

// ---- the parser ------------------------------------------------------------

class ParsedFile::Parser {
public:
    Parser(const uint8_t* data, size_t size, const FileHeader& h, std::string name, TemplateSet& templates)
        : lex_(data, size, h.binary, h.doubles), name_(std::move(name)), templates_(templates) {}

    const std::string& Error() const { return error_; }

    // Declarations up to the next data object, then the object.
    HRESULT Next(std::shared_ptr<DataObject>& out) {
        for (;;) {
            Token t;
            if (!lex_.Next(t)) return LexFail();
            if (t.type == T_EOF) return DXFILEERR_NOMOREOBJECTS;
            if (t.type == T_SEMICOLON || t.type == T_COMMA) continue;
            if (t.type == T_TEMPLATE) {
                HRESULT hr = ParseTemplate();
                if (hr != DXFILE_OK) return hr;
                continue;
            }
            if (t.type == T_NAME) return ParseObject(t, out, 0);
            return Fail(t, "a template declaration or a data object", t);
        }
    }

    // The whole input must be declarations only.
    HRESULT TemplatesOnly() {
        for (;;) {
            Token t;
            if (!lex_.Next(t)) return LexFail();
            if (t.type == T_EOF) return DXFILE_OK;
            if (t.type == T_SEMICOLON || t.type == T_COMMA) continue;
            if (t.type != T_TEMPLATE) return Fail(t, "a template declaration", t);
            HRESULT hr = ParseTemplate();
            if (hr != DXFILE_OK) return hr;
        }
    }

private:
    HRESULT LexFail() {
        error_ = name_ + ": " + lex_.Error();
        return DXFILEERR_PARSEERROR;
    }
    HRESULT Fail(const Token& at, const std::string& expected, const Token& found, HRESULT code = DXFILEERR_PARSEERROR) {
        error_ = name_ + ": offset " + std::to_string(at.offset) + ": expected " + expected + ", found " +
                 (found.type == T_NAME ? "\"" + std::string(found.text) + "\"" : TokName(found.type));
        return code;
    }
    HRESULT FailWhy(size_t offset, const std::string& why, HRESULT code) {
        error_ = name_ + ": offset " + std::to_string(offset) + ": " + why;
        return code;
    }
    bool Expect(Tok type, Token& t) {
        if (!lex_.Next(t)) return false;
        return t.type == type;
    }

    // template Name { <guid> members [restriction] }
    HRESULT ParseTemplate() {
        auto tpl = std::make_shared<Template>();
        Token t;
        if (!Expect(T_NAME, t)) return t.type == T_NONE ? LexFail() : Fail(t, "the template's name", t);
        tpl->name = std::string(t.text);
        if (!Expect(T_OBRACE, t)) return Fail(t, "'{'", t);
        if (!Expect(T_GUID, t)) return Fail(t, "the template's GUID", t);
        tpl->guid = t.guid;
        for (;;) {
            if (!lex_.Next(t)) return LexFail();
            if (t.type == T_CBRACE) break;
            if (t.type == T_SEMICOLON) continue;
            if (t.type == T_OBRACKET) {
                HRESULT hr = ParseRestriction(*tpl);
                if (hr != DXFILE_OK) return hr;
                continue;
            }
            Member m;
            bool array = false;
            if (t.type == T_ARRAY) {
                array = true;
                if (!lex_.Next(t)) return LexFail();
            }
            if (!PrimOf(t.type, m.type)) {
                if (t.type != T_NAME) return Fail(t, "a member type", t);
                m.type = Prim::Template;
                m.typeName = std::string(t.text);
                if (!templates_.ByName(m.typeName) && m.typeName != tpl->name)
                    return FailWhy(t.offset, "member type \"" + m.typeName + "\" is not a known template",
                                   DXFILEERR_NOTEMPLATE);
            }
            if (!Expect(T_NAME, t)) return Fail(t, "a member name", t);
            m.name = std::string(t.text);
            if (array) {
                Token d;
                while (lex_.Peek(d) && d.type == T_OBRACKET) {
                    lex_.Next(d);
                    if (!lex_.Next(d)) return LexFail();
                    Dim dim;
                    if (d.type == T_INTEGER) {
                        dim.fixed = d.integer;
                    } else if (d.type == T_NAME) {
                        for (size_t i = 0; i < tpl->members.size(); ++i)
                            if (tpl->members[i].name == d.text && tpl->members[i].dims.empty() &&
                                IsInteger(tpl->members[i].type))
                                dim.member = static_cast<int>(i);
                        if (dim.member < 0)
                            return FailWhy(d.offset, "array size \"" + std::string(d.text) +
                                                         "\" is not an earlier integer member",
                                           DXFILEERR_BADARRAYSIZE);
                    } else {
                        return Fail(d, "an array size", d);
                    }
                    m.dims.push_back(dim);
                    if (!Expect(T_CBRACKET, d)) return Fail(d, "']'", d);
                }
                if (m.dims.empty()) return Fail(t, "'[' after an array member", t);
            }
            tpl->members.push_back(std::move(m));
        }
        templates_.Add(tpl);
        return DXFILE_OK;
    }

    // [...] or [Name <guid>, Name, ...]
    HRESULT ParseRestriction(Template& tpl) {
        Token t;
        if (!lex_.Next(t)) return LexFail();
        if (t.type == T_DOT) {
            for (int i = 0; i < 2; ++i)
                if (!Expect(T_DOT, t)) return Fail(t, "'...'", t);
            if (!Expect(T_CBRACKET, t)) return Fail(t, "']'", t);
            tpl.kind = Template::Kind::Open;
            return DXFILE_OK;
        }
        tpl.kind = Template::Kind::Restricted;
        for (;;) {
            if (t.type == T_CBRACKET) return DXFILE_OK;
            if (t.type == T_COMMA) {
                if (!lex_.Next(t)) return LexFail();
                continue;
            }
            if (t.type != T_NAME) return Fail(t, "a template name in the restriction", t);
            std::pair<std::string, std::optional<GUID>> entry{std::string(t.text), std::nullopt};
            if (!lex_.Next(t)) return LexFail();
            if (t.type == T_GUID) {
                entry.second = t.guid;
                if (!lex_.Next(t)) return LexFail();
            }
            tpl.allowed.push_back(std::move(entry));
        }
    }

    // Values of members come one by one, from single tokens or from lists.
    bool NextNumber(double& real, uint32_t& integer, bool& isReal, size_t& offset) {
        if (listLeft_ > 0) {
            if (listFloat_) {
                if (lex_.Doubles()) {
                    std::memcpy(&real, listAt_, 8);
                    listAt_ += 8;
                } else {
                    float f;
                    std::memcpy(&f, listAt_, 4);
                    real = f;
                    listAt_ += 4;
                }
                isReal = true;
            } else {
                integer = Le32(listAt_);
                real = integer;
                listAt_ += 4;
                isReal = false;
            }
            --listLeft_;
            offset = listOffset_;
            return true;
        }
        offset = lex_.Offset();
        if (lex_.TextNumber(real, integer, isReal) == 1) {
            if (isReal) integer = static_cast<uint32_t>(ToInteger(real));
            return true;
        }
        Token t;
        for (;;) {
            if (!lex_.Next(t)) return false;
            if (t.type != T_COMMA && t.type != T_SEMICOLON) break;
        }
        offset = t.offset;
        if (t.type == T_INTEGER) {
            integer = t.integer;
            real = lex_.Binary() ? static_cast<double>(t.integer) : t.real;  // binary integers are DWORDs
            isReal = false;
            return true;
        }
        if (t.type == T_REAL) {
            real = t.real;
            integer = static_cast<uint32_t>(ToInteger(t.real));
            isReal = true;
            return true;
        }
        if ((t.type == T_INTEGER_LIST || t.type == T_FLOAT_LIST) && t.count > 0) {
            listFloat_ = t.type == T_FLOAT_LIST;
            listLeft_ = t.count;
            listAt_ = t.list;
            listOffset_ = t.offset;
            return NextNumber(real, integer, isReal, offset);
        }
        if (t.type == T_INTEGER_LIST || t.type == T_FLOAT_LIST) return NextNumber(real, integer, isReal, offset);
        badToken_ = t;
        haveBad_ = true;
        return false;
    }

    HRESULT ValueFail(const char* expected) {
        if (!haveBad_) return LexFail();
        haveBad_ = false;
        return Fail(badToken_, expected, badToken_);
    }

    template <class T>
    void Put(T v) {
        out_.Reserve(sizeof v);
        std::memcpy(out_.End(), &v, sizeof v);
        out_.SetSize(out_.size() + sizeof v);
    }
    void Append(const uint8_t* src, size_t k) {
        out_.Reserve(k);
        std::memcpy(out_.End(), src, k);
        out_.SetSize(out_.size() + k);
    }

    HRESULT ReadPrim(Prim p, DataObject& obj, uint32_t* integerOut) {
        if (p == Prim::String) {
            if (listLeft_ > 0) return FailWhy(listOffset_, "a string where the list still holds numbers", DXFILEERR_PARSEERROR);
            Token t;
            for (;;) {
                if (!lex_.Next(t)) return LexFail();
                if (t.type != T_COMMA && t.type != T_SEMICOLON) break;
            }
            if (t.type != T_STRING) return Fail(t, "a string", t);
            auto s = std::make_unique<char[]>(t.text.size() + 1);
            std::memcpy(s.get(), t.text.data(), t.text.size());
            s[t.text.size()] = 0;
            const char* ptr = s.get();
            obj.strings.push_back(std::move(s));
            Put(ptr);
            return DXFILE_OK;
        }
        double real = 0;
        uint32_t integer = 0;
        bool isReal = false;
        size_t offset = 0;
        if (!NextNumber(real, integer, isReal, offset)) return ValueFail("a number");
        if (integerOut) *integerOut = isReal ? static_cast<uint32_t>(ToInteger(real)) : integer;
        switch (p) {
            case Prim::Word: case Prim::SWord: Put(Stored<Prim::Word>(real, integer, isReal)); break;
            case Prim::Dword: case Prim::SDword: Put(Stored<Prim::Dword>(real, integer, isReal)); break;
            case Prim::Char: case Prim::UChar: case Prim::Byte: Put(Stored<Prim::Byte>(real, integer, isReal)); break;
            case Prim::ULongLong: Put(Stored<Prim::ULongLong>(real, integer, isReal)); break;
            case Prim::Float: Put(Stored<Prim::Float>(real, integer, isReal)); break;
            case Prim::Double: Put(Stored<Prim::Double>(real, integer, isReal)); break;
            default: break;
        }
        return DXFILE_OK;
    }

    // A template whose members are all numbers of one type (Vector,
    // Coords2d, Matrix4x4) reads as a run of that type: n values an element.
    bool Uniform(const Template& t, Prim& type, uint32_t& n) {
        auto it = uniform_.find(&t);
        if (it == uniform_.end()) {
            Prim first = Prim::String;
            uint64_t count = 0;
            bool ok = !t.members.empty();
            for (const Member& m : t.members) {
                if (m.type == Prim::Template || m.type == Prim::String || (count && m.type != first)) ok = false;
                uint64_t k = 1;
                for (const Dim& d : m.dims) {
                    if (d.member >= 0) ok = false;
                    k *= d.fixed;
                }
                first = m.type;
                count += k;
                if (!ok || count > 4096) {
                    ok = false;
                    break;
                }
            }
            it = uniform_.emplace(&t, std::make_pair(ok ? first : Prim::String, ok ? static_cast<uint32_t>(count) : 0)).first;
        }
        type = it->second.first;
        n = it->second.second;
        return n > 0;
    }

    // A template that is an integer count and an array of numbers of that
    // count (MeshFace, FloatKeys) reads element by element without the
    // general member walk.
    static bool Counted(const Template& t) {
        if (t.members.size() != 2) return false;
        const Member& c = t.members[0];
        const Member& a = t.members[1];
        return c.dims.empty() && IsInteger(c.type) && a.type != Prim::Template && a.type != Prim::String &&
               a.dims.size() == 1 && a.dims[0].member == 0;
    }

    // n elements of a Counted template, as ReadMembers reads them.
    HRESULT ReadCounted(const Template& t, uint64_t n, DataObject& obj) {
        const Prim countType = t.members[0].type;
        const Member& array = t.members[1];
        const bool dwordCount = countType == Prim::Dword || countType == Prim::SDword;
        const bool dwordArray = array.type == Prim::Dword || array.type == Prim::SDword;
        for (uint64_t k = 0; k < n; ++k) {
            if (listLeft_ > 0 && !listFloat_ && dwordCount && dwordArray) {
                // Elements that lie wholly in a binary integer list are the
                // list's bytes as they stand: find how far they go, copy once.
                const uint8_t* at = listAt_;
                uint32_t left = listLeft_;
                uint64_t whole = k;
                for (uint32_t c; whole < n && left > 0 && (c = Le32(at)) < left; ++whole) {
                    at += (static_cast<size_t>(c) + 1) * 4;
                    left -= c + 1;
                }
                if (whole > k) {
                    Append(listAt_, static_cast<size_t>(at - listAt_));
                    listAt_ = at;
                    listLeft_ = left;
                    k = whole - 1;
                    continue;
                }
            }
            uint32_t count;
            double real;
            bool isReal;
            if (listLeft_ > 0 && !listFloat_ && dwordCount) {
                count = Le32(listAt_);
                Append(listAt_, 4);
                listAt_ += 4;
                --listLeft_;
            } else if (dwordCount && lex_.ShortNumbers(1, [&count](double r, uint32_t i, bool isR) {
                           count = isR ? static_cast<uint32_t>(ToInteger(r)) : i;
                       }) == 1) {
                Put(count);
            } else if (dwordCount && lex_.TextNumber(real, count, isReal) == 1) {
                if (isReal) count = static_cast<uint32_t>(ToInteger(real));
                Put(count);
            } else {
                HRESULT hr = ReadPrim(countType, obj, &count);
                if (hr != DXFILE_OK) return hr;
            }
            if (count > lex_.Remaining() + static_cast<uint64_t>(listLeft_) * 4 + 1 && count > 0)
                return FailWhy(lex_.Offset(), "array \"" + array.name + "\" of " + std::to_string(count) +
                                                  " elements is larger than the data left",
                               DXFILEERR_BADARRAYSIZE);
            HRESULT hr = ReadRun(array.type, count, obj);
            if (hr != DXFILE_OK) return hr;
        }
        return DXFILE_OK;
    }

    // n values of one numeric type; whole runs of a binary list are copied.
    HRESULT ReadRun(Prim p, uint64_t n, DataObject& obj) {
        if (!lex_.Binary()) {
            switch (p) {
                case Prim::Word: case Prim::SWord: return TextRun<Prim::Word>(n, obj);
                case Prim::Dword: case Prim::SDword: return TextRun<Prim::Dword>(n, obj);
                case Prim::Char: case Prim::UChar: case Prim::Byte: return TextRun<Prim::Byte>(n, obj);
                case Prim::ULongLong: return TextRun<Prim::ULongLong>(n, obj);
                case Prim::Float: return TextRun<Prim::Float>(n, obj);
                case Prim::Double: return TextRun<Prim::Double>(n, obj);
                default: break;
            }
        }
        const bool dword = p == Prim::Dword || p == Prim::SDword;
        const bool flt = p == Prim::Float;
        while (n > 0) {
            if (listLeft_ > 0 && ((dword && !listFloat_) || (flt && listFloat_ && !lex_.Doubles()))) {
                const uint64_t take = std::min<uint64_t>(n, listLeft_);
                Append(listAt_, take * 4);
                listAt_ += take * 4;
                listLeft_ -= static_cast<uint32_t>(take);
                n -= take;
                continue;
            }
            HRESULT hr = ReadPrim(p, obj, nullptr);
            if (hr != DXFILE_OK) return hr;
            --n;
        }
        return DXFILE_OK;
    }

    // n numbers of type P from text: plain numbers are scanned in place a
    // block at a time; anything else (a peeked token, a malformed value)
    // goes through ReadPrim, which reports it.
    template <Prim P>
    HRESULT TextRun(uint64_t n, DataObject& obj) {
        using T = decltype(Stored<P>(0, 0, false));
        while (n > 0) {
            const size_t block = static_cast<size_t>(std::min<uint64_t>(n, 4096));
            out_.Reserve(block * sizeof(T));
            uint8_t* w = out_.End();
            auto store = [&w](double real, uint32_t integer, bool isReal) {
                if (isReal) integer = static_cast<uint32_t>(ToInteger(real));
                const T v = Stored<P>(real, integer, isReal);
                std::memcpy(w, &v, sizeof v);
                w += sizeof v;
            };
            size_t k = 0;
            while (k < block) {
                k += lex_.ShortNumbers(block - k, store);
                double real;
                uint32_t integer;
                bool isReal;
                if (k == block || lex_.TextNumber(real, integer, isReal) != 1) break;
                store(real, integer, isReal);
                ++k;
            }
            out_.SetSize(static_cast<size_t>(w - out_.data()));
            n -= k;
            if (k < block) {
                HRESULT hr = ReadPrim(P, obj, nullptr);
                if (hr != DXFILE_OK) return hr;
                --n;
            }
        }
        return DXFILE_OK;
    }

    // The members of tpl, appended to out_. spans: top-level members.
    HRESULT ReadMembers(const Template& tpl, DataObject& obj, int depth, std::vector<MemberSpan>* spans) {
        if (depth > kMaxNesting) return FailWhy(lex_.Offset(), "templates nested too deeply", DXFILEERR_BADOBJECT);
        uint32_t local[16] = {};
        std::vector<uint32_t> heap;
        uint32_t* values = local;
        if (tpl.members.size() > 16) {
            heap.assign(tpl.members.size(), 0);
            values = heap.data();
        }
        for (size_t i = 0; i < tpl.members.size(); ++i) {
            const Member& m = tpl.members[i];
            const size_t start = out_.size();
            const Template* sub = nullptr;
            if (m.type == Prim::Template) {
                sub = templates_.ByName(m.typeName);
                if (!sub) return FailWhy(lex_.Offset(), "member type \"" + m.typeName + "\" is not a known template", DXFILEERR_NOTEMPLATE);
            }
            uint64_t count = 1;
            for (const Dim& d : m.dims) {
                count *= d.member >= 0 ? values[d.member] : d.fixed;
                // Each element takes at least one byte of input (or one list
                // element), so a count beyond what is left is a lie.
                if (count > lex_.Remaining() + static_cast<uint64_t>(listLeft_) * 4 + 1 && count > 0)
                    return FailWhy(lex_.Offset(), "array \"" + m.name + "\" of " + std::to_string(count) +
                                                      " elements is larger than the data left",
                                   DXFILEERR_BADARRAYSIZE);
            }
            Prim runType;
            uint32_t perElement;
            HRESULT hr = DXFILE_OK;
            if (!m.dims.empty() && m.type != Prim::String && !sub) {
                hr = ReadRun(m.type, count, obj);
            } else if (sub && Uniform(*sub, runType, perElement)) {
                hr = ReadRun(runType, count * perElement, obj);
            } else if (sub && Counted(*sub) && depth + 1 <= kMaxNesting) {
                hr = ReadCounted(*sub, count, obj);
            } else {
                for (uint64_t k = 0; k < count && hr == DXFILE_OK; ++k)
                    hr = sub ? ReadMembers(*sub, obj, depth + 1, nullptr)
                             : ReadPrim(m.type, obj, m.dims.empty() ? &values[i] : nullptr);
            }
            if (hr != DXFILE_OK) return hr;
            if (spans) spans->push_back({m.name, start, out_.size() - start});
        }
        return DXFILE_OK;
    }

    bool ChildAllowed(const Template& parent, const Template& child) const {
        if (parent.kind == Template::Kind::Open) return true;
        if (parent.kind == Template::Kind::Closed) return false;
        for (const auto& [name, guid] : parent.allowed)
            if (guid ? *guid == child.guid : name == child.name) return true;
        return false;
    }

    // TemplateName [name] { [<guid>] members children }
    HRESULT ParseObject(const Token& typeTok, std::shared_ptr<DataObject>& out, int depth) {
        if (depth > kMaxNesting) return FailWhy(typeTok.offset, "objects nested too deeply", DXFILEERR_BADOBJECT);
        const Template* tpl = templates_.ByName(typeTok.text);
        if (!tpl) return FailWhy(typeTok.offset, "no template \"" + std::string(typeTok.text) + "\" is known", DXFILEERR_NOTEMPLATE);
        auto obj = std::make_shared<DataObject>();
        for (const auto& t : templates_.All())
            if (t.get() == tpl) obj->tpl = t;
        Token t;
        if (!lex_.Next(t)) return LexFail();
        if (t.type == T_NAME) {
            obj->name = std::string(t.text);
            if (!lex_.Next(t)) return LexFail();
        }
        if (t.type == T_GUID) {  // a GUID before the brace, as some writers put it
            obj->id = t.guid;
            if (!lex_.Next(t)) return LexFail();
        }
        if (t.type != T_OBRACE) return Fail(t, "'{' to open \"" + tpl->name + "\"", t);
        Token g;
        if (!lex_.Peek(g)) return LexFail();
        if (g.type == T_GUID) {
            lex_.Next(g);
            obj->id = g.guid;
        }
        listLeft_ = 0;
        out_.SetSize(0);
        HRESULT hr = ReadMembers(*tpl, *obj, 0, &obj->members);
        if (hr != DXFILE_OK) return hr;
        // Large data is handed over; small data is copied and the buffer
        // kept for the next object.
        if (out_.size() >= kHandOverBytes) obj->data = out_.Take();
        else obj->data.Assign(out_.data(), out_.size());
        if (listLeft_ > 0)
            return FailWhy(listOffset_, "the list holds " + std::to_string(listLeft_) + " values more than \"" +
                                            tpl->name + "\" takes", DXFILEERR_PARSEERROR);
        for (;;) {
            if (!lex_.Next(t)) return LexFail();
            if (t.type == T_CBRACE) break;
            if (t.type == T_SEMICOLON || t.type == T_COMMA) continue;
            if (t.type == T_OBRACE) {
                Child c;
                c.kind = Child::Kind::Reference;
                if (!lex_.Next(t)) return LexFail();
                if (t.type == T_NAME) {
                    c.refName = std::string(t.text);
                    if (!lex_.Next(t)) return LexFail();
                }
                if (t.type == T_GUID) {
                    c.refId = t.guid;
                    if (!lex_.Next(t)) return LexFail();
                }
                if (t.type != T_CBRACE || (c.refName.empty() && !c.refId)) return Fail(t, "a reference: a name or GUID and '}'", t);
                obj->children.push_back(std::move(c));
                continue;
            }
            if (t.type == T_NAME) {
                const Template* childTpl = templates_.ByName(t.text);
                if (childTpl && !ChildAllowed(*tpl, *childTpl))
                    return FailWhy(t.offset, "\"" + tpl->name + "\" may not hold a \"" + childTpl->name + "\"",
                                   DXFILEERR_BADOBJECT);
                Child c;
                hr = ParseObject(t, c.data, depth + 1);
                if (hr != DXFILE_OK) return hr;
                obj->children.push_back(std::move(c));
                continue;
            }
            if (t.type == T_EOF) return FailWhy(t.offset, "the file ends inside \"" + tpl->name + "\"", DXFILEERR_PARSEERROR);
            return Fail(t, "a child object, a reference or '}'", t);
        }
        out = std::move(obj);
        return DXFILE_OK;
    }

    Lexer lex_;
    std::string name_;
    TemplateSet& templates_;
    std::string error_;
    // Binary list being consumed.
    uint32_t listLeft_ = 0;
    bool listFloat_ = false;
    const uint8_t* listAt_ = nullptr;
    size_t listOffset_ = 0;
    Token badToken_;
    bool haveBad_ = false;
    std::map<const Template*, std::pair<Prim, uint32_t>> uniform_;
    DataBytes out_;
};

// ---- ParsedFile ------------------------------------------------------------

ParsedFile::ParsedFile(std::vector<uint8_t> bytes, std::string name, const TemplateSet& registered)
    : bytes_(std::move(bytes)), name_(std::move(name)), templates_(registered) {}

ParsedFile::~ParsedFile() = default;

HRESULT ParsedFile::Open() {
    std::string why;
    HRESULT hr = ReadHeader(bytes_.data(), bytes_.size(), header_, why);
    if (hr == DXFILE_OK && header_.compressed) hr = Decompress(bytes_.data(), bytes_.size(), body_, why);
    if (hr != DXFILE_OK) {
        error_ = name_ + ": " + why;
        state_ = hr;
        return hr;
    }
    const uint8_t* body = header_.compressed ? body_.data() : bytes_.data() + 16;
    size_t size = header_.compressed ? body_.size() : bytes_.size() - 16;
    parser_ = std::make_unique<Parser>(body, size, header_, name_, templates_);
    return DXFILE_OK;
}

HRESULT ParsedFile::ParseNext(std::shared_ptr<DataObject>& out) {
    if (state_ != DXFILE_OK) return state_;
    if (!parser_) return DXFILEERR_BADFILE;
    HRESULT hr = parser_->Next(out);
    if (hr == DXFILE_OK) {
        top_.push_back(out);
        return hr;
    }
    state_ = hr;
    error_ = parser_->Error();
    return hr;
}

HRESULT ParsedFile::ParseAll() {
    std::shared_ptr<DataObject> ignored;
    HRESULT hr;
    while ((hr = ParseNext(ignored)) == DXFILE_OK) {
    }
    return hr == DXFILEERR_NOMOREOBJECTS ? DXFILE_OK : hr;
}

namespace {
template <class Pred>
std::shared_ptr<DataObject> Search(const std::vector<std::shared_ptr<DataObject>>& top, Pred pred) {
    for (auto& o : top)
        if (pred(*o)) return o;
    std::vector<const DataObject*> stack;
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const DataObject* o = stack.back();
        stack.pop_back();
        for (auto it = o->children.rbegin(); it != o->children.rend(); ++it) {
            if (it->kind != Child::Kind::Data) continue;
            if (pred(*it->data)) return it->data;
            stack.push_back(it->data.get());
        }
    }
    return nullptr;
}
}  // namespace

std::shared_ptr<DataObject> ParsedFile::FindByName(std::string_view name) const {
    return Search(top_, [&](const DataObject& o) { return o.name == name; });
}

std::shared_ptr<DataObject> ParsedFile::FindById(const GUID& id) const {
    return Search(top_, [&](const DataObject& o) { return o.id && *o.id == id; });
}

HRESULT ParseTemplates(const uint8_t* data, size_t size, TemplateSet& set, std::string& error) {
    FileHeader header;
    HRESULT hr = ReadHeader(data, size, header, error);
    if (hr != DXFILE_OK) return hr;
    std::vector<uint8_t> body;
    if (header.compressed) {
        hr = Decompress(data, size, body, error);
        if (hr != DXFILE_OK) return hr;
    } else {
        body.assign(data + 16, data + size);
    }
    // Declarations go into a copy, so that a failing block changes nothing.
    TemplateSet copy = set;
    ParsedFile::Parser parser(body.data(), body.size(), header, "templates", copy);
    hr = parser.TemplatesOnly();
    if (hr != DXFILE_OK) {
        error = parser.Error();
        return hr;
    }
    set = std::move(copy);
    return DXFILE_OK;
}

}  // namespace kl::xfile
