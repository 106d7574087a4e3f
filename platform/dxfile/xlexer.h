// The X-file lexer: one token model for the text and binary forms of the
// body (after decompression). Internal to platform/dxfile; the parser in
// xparse.cpp is its one user.
//
// The paths the parser takes for every token and value (text tokens,
// TextNumber, ShortNumbers, ScanNumber) are defined here so that they
// inline into its loops; keywords, GUIDs and binary tokens live in
// xlexer.cpp.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cctype>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <functional>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define KL_XFILE_AVX2 1
#endif

#include "platform/win/com.h"

namespace kl::xfile {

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

// How a token is named in error messages ("a name", "'{'", ...).
const char* TokName(Tok t);

// The keyword a word spells, in any case, else T_NAME.
Tok KeywordOf(std::string_view word);

// "XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX" into g; false when malformed.
bool ParseGuidText(std::string_view s, GUID& g);

inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// A decimal beyond double's range: too small reads as (signed) zero, too
// large as infinity, as a correctly rounded parse gives them.
double OutOfRange(const char* first, const char* last, bool negative);

// What may stand between two values in text: blanks, separators and NULs.
inline constexpr auto kValueGap = [] {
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

    // Numbers a 64-byte window at a time: the window's bytes are classed
    // once, and the numbers in it are found from the masks, so that finding
    // the next number does not wait on reading the last one. Takes plain
    // numbers ([-] up to eight digits [. up to eight digits]) between blanks
    // and separators, for put(real, integer, isReal), which returns false to
    // leave the number where it is; put is copied in and back out. Stops
    // before anything else (a comment, a letter, a longer number, the last
    // bytes of the input), which the general path then takes, and before a
    // number that starts at offset `limit` or later; the result is what
    // TextNumber gives.
    template <class Put>
    size_t BlockNumbers(size_t max, Put&& put, size_t limit = SIZE_MAX) {
        if (havePeek_ || binary_ || std::endian::native != std::endian::little) return 0;
        const uint8_t* const stop = p_ + std::min(limit, size_);
#if defined(KL_XFILE_AVX2)
        if (kHasAvx2) return BlockNumbersAvx2(max, put, stop);
#endif
        return BlockNumbersIn<Classify>(max, put, stop);
    }

    // BlockNumbers for a long run of numbers of one type, each stored as
    // convert(real, integer, isReal) gives it into out (room for max): the
    // run is cut into stretches that threads read at once, and the
    // stretches are joined where each begins exactly where the one before
    // it ends, the gaps between them being blanks and separators only, so
    // the numbers and the position reached are BlockNumbers' own.
    // marks, when given, receives (count, position after that many
    // numbers) at least every kMarkEvery numbers, for Rewind.
    template <class T, class Convert>
    size_t ManyNumbers(size_t max, uint8_t* out, Convert convert, std::vector<std::pair<size_t, size_t>>* marks = nullptr) {
        StoreSink<T, Convert> first{out, out + max * sizeof(T), convert};
        const size_t start = pos_;
        size_t k = 0;
        // Reads on in this thread up to `upto` numbers or the number at limit.
        const auto run = [&](size_t upto, size_t limit) {
            while (k < upto) {
                const size_t want = std::min(upto - k, kMarkEvery);
                const size_t got = BlockNumbers(want, first, limit);
                k += got;
                if (got && marks) marks->emplace_back(k, pos_);
                if (got < want) break;
            }
        };
        run(std::min(max, kSampleNumbers), SIZE_MAX);
        const int threads = Threads();
        if (k < std::min(max, kSampleNumbers)) return k;
        if (max - k < kParallelNumbers || threads < 2) {
            run(max, SIZE_MAX);
            return k;
        }
        // The stretches, sized from the bytes the first numbers took.
        const double perNumber = static_cast<double>(pos_ - start) / static_cast<double>(k);
        const size_t span =
            std::min(size_ - pos_, static_cast<size_t>(perNumber * static_cast<double>(max - k) * 1.0625) + 4096);
        // More stretches than threads, taken in turn, so that a thread held
        // up elsewhere delays only its own.
        const size_t count = static_cast<size_t>(threads) * kStretchesPerThread;
        std::vector<size_t> bounds(count + 1);
        for (size_t j = 0; j < bounds.size(); ++j) bounds[j] = pos_ + span / count * j;
        bounds.back() = pos_ + span;
        struct Stretch {
            size_t from = SIZE_MAX, to = 0;  // where the reading began and ended
            std::unique_ptr<T[]> values;     // not cleared first: every one read is written
            size_t size = 0;
            std::vector<size_t> marks;  // the position after every kMarkEvery numbers
        };
        std::vector<Stretch> stretches(count);
        const auto isNumber = [](uint8_t c) { return static_cast<unsigned>(c - '0') < 10u || c == '.' || c == '-'; };
        auto read = [&](size_t j) {
            Stretch& st = stretches[j];
            try {
                // From the end of the number the bound falls in, if any.
                size_t at = bounds[j];
                if (isNumber(p_[at - 1]))
                    while (at < size_ && isNumber(p_[at])) ++at;
                Lexer lex(p_, size_, false, doubles_);
                lex.pos_ = at;
                const size_t room =
                    static_cast<size_t>(static_cast<double>(bounds[j + 1] - bounds[j]) / perNumber * 1.25) + kMarkEvery;
                st.values.reset(new T[room]);
                StoreSink<T, Convert> sink{reinterpret_cast<uint8_t*>(st.values.get()),
                                           reinterpret_cast<uint8_t*>(st.values.get() + room), convert};
                while (lex.BlockNumbers(kMarkEvery, sink, bounds[j + 1]) == kMarkEvery) st.marks.push_back(lex.pos_);
                st.size = static_cast<size_t>(reinterpret_cast<T*>(sink.at) - st.values.get());
                st.to = lex.pos_;
                st.from = at;
            } catch (const std::bad_alloc&) {
                st.from = SIZE_MAX;  // not joined
            }
        };
        std::atomic<size_t> next{1};
        const std::function<void(size_t)> task = [&](size_t) {
            for (size_t j; (j = next++) < count;) read(j);
        };
        // This thread reads the first stretch into out itself.
        RunWithHelpers(static_cast<size_t>(threads), task, [&] {
            run(max, bounds[1]);
            task(0);
        });
        // A stretch that stopped short leaves what it did not take between
        // it and the next one, so the next is not joined.
        for (size_t j = 1; j < stretches.size() && k < max; ++j) {
            const Stretch& st = stretches[j];
            if (st.from < pos_ || st.from == SIZE_MAX ||
                !std::all_of(p_ + pos_, p_ + st.from, [](uint8_t c) { return kValueGap[c]; }))
                break;
            size_t take = st.size;
            size_t to = st.to;
            if (take > max - k) {
                // Up to a mark only; the caller reads the rest.
                take = (max - k) / kMarkEvery * kMarkEvery;
                to = take ? st.marks[take / kMarkEvery - 1] : 0;
            }
            if (take == 0) break;
            std::memcpy(out + k * sizeof(T), st.values.get(), take * sizeof(T));
            if (marks) {
                for (size_t m = 0; m < take / kMarkEvery; ++m) marks->emplace_back(k + (m + 1) * kMarkEvery, st.marks[m]);
                marks->emplace_back(k + take, to);
            }
            k += take;
            pos_ = to;
            if (take < st.size) break;
        }
        return k;
    }

    // The threads ManyNumbers uses: KL_THREADS or the cores this process
    // may run on, up to eight.
    static int Threads();

    // Calls task(j) for j from 1 to count - 1 on helper threads (started on
    // first use and kept until exit) while this thread calls main; returns
    // when all are done. A j no helper is left for is not called.
    static void RunWithHelpers(size_t count, const std::function<void(size_t)>& task, const std::function<void()>& main);

    // Back to the position after the first n of the numbers a ManyNumbers
    // call that began at `from` read, using its marks.
    void Rewind(size_t from, size_t n, const std::vector<std::pair<size_t, size_t>>& marks) {
        size_t done = 0;
        pos_ = from;
        for (auto it = marks.rbegin(); it != marks.rend(); ++it)
            if (it->first <= n) {
                done = it->first;
                pos_ = it->second;
                break;
            }
        struct Skip {
            bool operator()(double, uint32_t, bool) { return true; }
        } skip;
        BlockNumbers(n - done, skip);
    }

    // The digit, '.', '-' and gap masks of the 64 bytes at w from each
    // build of the window classes this processor runs (the baseline first),
    // so that tests can hold them to the byte table.
    static std::vector<std::array<uint64_t, 4>> WindowClasses(const uint8_t* w) {
        std::vector<std::array<uint64_t, 4>> builds;
        Classes c = Classify(w);
        builds.push_back({c.digit, c.dot, c.minus, c.gap});
#if defined(KL_XFILE_AVX2)
        if (kHasAvx2) {
            c = ClassifyAvx2(w);
            builds.push_back({c.digit, c.dot, c.minus, c.gap});
        }
#endif
        return builds;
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
    bool Fail(const std::string& why);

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
            t.type = KeywordOf(word);
            if (t.type == T_NAME) t.text = word;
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

    static constexpr ptrdiff_t kWindow = 64;
    // ManyNumbers: numbers read first to size the stretches, the fewest
    // left for which threads are worth starting, and how often a stretch
    // marks its position.
    static constexpr size_t kSampleNumbers = 4096, kParallelNumbers = 65536, kMarkEvery = 256, kStretchesPerThread = 4;

    template <class T, class Convert>
    struct StoreSink {
        uint8_t* at;
        uint8_t* end;
        Convert convert;
        bool operator()(double real, uint32_t integer, bool isReal) {
            if (at == end) return false;
            const T v = convert(real, integer, isReal);
            std::memcpy(at, &v, sizeof v);
            at += sizeof v;
            return true;
        }
    };


    // Bit i of each mask: what byte i of a window is.
    struct Classes {
        uint64_t digit = 0, dot = 0, minus = 0, gap = 0;
    };
    static Classes Classify(const uint8_t* w) {
        Classes c;
#if defined(__SSE2__)
        for (int i = 0; i < 4; ++i) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + 16 * i));
            const __m128i t = _mm_sub_epi8(x, _mm_set1_epi8('0'));
            const auto is = [x](char ch) { return _mm_cmpeq_epi8(x, _mm_set1_epi8(ch)); };
            const auto bits = [i](__m128i m) {
                return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(m))) << (16 * i);
            };
            const __m128i gap = _mm_or_si128(_mm_or_si128(_mm_or_si128(is(' '), is('\n')), _mm_or_si128(is(','), is(';'))),
                                             _mm_or_si128(_mm_or_si128(is('\r'), is('\t')), is('\0')));
            c.digit |= bits(_mm_cmpeq_epi8(_mm_min_epu8(t, _mm_set1_epi8(9)), t));
            c.dot |= bits(is('.'));
            c.minus |= bits(is('-'));
            c.gap |= bits(gap);
        }
#else
        for (int i = 0; i < kWindow; ++i) {
            const uint64_t bit = uint64_t(1) << i;
            if (static_cast<unsigned>(w[i] - '0') < 10u) c.digit |= bit;
            if (w[i] == '.') c.dot |= bit;
            if (w[i] == '-') c.minus |= bit;
            if (kValueGap[w[i]]) c.gap |= bit;
        }
#endif
        return c;
    }

    // BlockNumbers with the classes of a window from classify; inlined into
    // the build for each instruction set.
    template <Classes (*classify)(const uint8_t*), class Put>
    [[gnu::always_inline]] size_t BlockNumbersIn(size_t max, Put& sink, const uint8_t* stop) {
        // A copy the loop keeps in registers: stores through the sink's
        // byte pointer would otherwise reload its state every number.
        Put put = sink;
        const uint8_t* const end = p_ + size_;
        const uint8_t* q = p_ + pos_;  // after the last number taken
        const uint8_t* base = q;
        size_t k = 0;
        // The digit loads reach 8 bytes past the window; what is left after
        // a number also bounds the counts callers take here.
        while (k < max && end - base >= 2 * kWindow) {
            const Classes c = classify(base);
            const uint64_t number = c.digit | c.dot | c.minus;
            const uint64_t other = ~(number | c.gap);
            uint64_t starts = number & ~(number << 1);
            // bit e: the gap after a number; none at or past the first
            // unusual byte
            uint64_t ends = ~number & (number << 1) & ((other & (0 - other)) - 1);
            while (ends) {
                const unsigned s = static_cast<unsigned>(std::countr_zero(starts));
                const unsigned e = static_cast<unsigned>(std::countr_zero(ends));
                starts &= starts - 1;
                ends &= ends - 1;
                if (base + s >= stop) goto done;
                const bool negative = (c.minus >> s) & 1;
                const unsigned a = s + negative;
                const unsigned whole = static_cast<unsigned>(std::countr_zero(~(c.digit >> a)));
                const unsigned point = a + whole;
                if (whole - 1 > 7u) goto done;
                double real;
                uint32_t integer;
                bool isReal;
                if (point == e) {
                    const uint64_t m = Digits(base + a, whole);
                    integer = static_cast<uint32_t>(negative ? 0 - m : m);
                    real = negative ? -static_cast<double>(m) : static_cast<double>(m);
                    isReal = false;
                } else {
                    const unsigned f = point + 1;
                    const unsigned part = static_cast<unsigned>(std::countr_zero(~(c.digit >> f)));
                    if (!((c.dot >> point) & 1) || f + part != e || part - 1 > 7u) goto done;
                    const uint64_t m = Digits(base + a, whole) * kPow10Int[part] + Digits(base + f, part);
                    if (m >> 53) goto done;  // not exact as a double: from_chars rounds it
                    const double v = DividedByPow10(m, part);
                    real = negative ? -v : v;
                    integer = 0;
                    isReal = true;
                }
                if (!put(real, integer, isReal)) goto done;
                q = base + e;
                if (++k == max) goto done;
            }
            // A number running past the window starts the next one; a window
            // of gaps is passed whole.
            if (other || (starts & 1)) break;
            base += starts ? std::countr_zero(starts) : kWindow;
        }
    done:
        sink = put;
        pos_ = static_cast<size_t>(q - p_);
        return k;
    }

#if defined(KL_XFILE_AVX2)
    // The same with AVX2 classes and BMI bit operations, where the
    // processor has them.
    // Each byte's class from two table look-ups, by its low and its high
    // four bits: a class bit survives the AND only where both tables have
    // it. Digits are bit 7, '.' bit 6, '-' bit 5; gaps are bits 0 to 2, one
    // for each high half they come in (0x00 0x09 0x0A 0x0D; ' ' ','; ';').
    [[gnu::target("avx2,bmi,bmi2")]] static Classes ClassifyAvx2(const uint8_t* w) {
        const __m256i low = _mm256_setr_epi8(
            char(0x83), char(0x80), char(0x80), char(0x80), char(0x80), char(0x80), char(0x80), char(0x80), char(0x80),
            char(0x81), 0x01, 0x04, 0x02, 0x21, 0x40, 0, char(0x83), char(0x80), char(0x80), char(0x80), char(0x80),
            char(0x80), char(0x80), char(0x80), char(0x80), char(0x81), 0x01, 0x04, 0x02, 0x21, 0x40, 0);
        const __m256i high = _mm256_setr_epi8(0x01, 0, 0x62, char(0x84), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0,
                                              0x62, char(0x84), 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        const __m256i nibble = _mm256_set1_epi8(0x0F);
        Classes c;
        for (int i = 0; i < 2; ++i) {
            const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + 32 * i));
            const __m256i cls =
                _mm256_and_si256(_mm256_shuffle_epi8(low, _mm256_and_si256(x, nibble)),
                                 _mm256_shuffle_epi8(high, _mm256_and_si256(_mm256_srli_epi16(x, 4), nibble)));
            const __m256i noGap = _mm256_cmpeq_epi8(_mm256_and_si256(cls, _mm256_set1_epi8(0x07)), _mm256_setzero_si256());
            const int shift = 32 * i;
            c.digit |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(cls))) << shift;
            c.dot |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(cls, 1)))) << shift;
            c.minus |= static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(_mm256_slli_epi16(cls, 2)))) << shift;
            c.gap |= static_cast<uint64_t>(static_cast<uint32_t>(~_mm256_movemask_epi8(noGap))) << shift;
        }
        return c;
    }
    // flatten: the classes are built inline, in registers; a call for each
    // window would pass them through memory.
    template <class Put>
    [[gnu::target("avx2,bmi,bmi2"), gnu::flatten]] size_t BlockNumbersAvx2(size_t max, Put& put, const uint8_t* stop) {
        return BlockNumbersIn<ClassifyAvx2>(max, put, stop);
    }
    static inline const bool kHasAvx2 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2");
    }();
#endif

    static constexpr double kScale[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8};
    static constexpr uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

    // m / 10^k correctly rounded, as the division gives it, for m < 2^53 and
    // k from 1 to 8, without waiting on a divider. q = m * 10^-k is within
    // 1.5 units in the last place of the quotient, so the quotient rounds to
    // q or a neighbour; which one follows from the remainder
    // m * 2^-e - S * 10^k (q = S * 2^e), exact and small enough for 64-bit
    // arithmetic. The quotient is never halfway between two doubles, as
    // that would make it exact. Below a power of two the doubles are closer
    // together, so an inexact q there is left to the divider.
    static double DividedByPow10(uint64_t m, unsigned k) {
        static constexpr double kInverse[] = {1e0, 1e-1, 1e-2, 1e-3, 1e-4, 1e-5, 1e-6, 1e-7, 1e-8};
        const double q = static_cast<double>(m) * kInverse[k];
        uint64_t bits = std::bit_cast<uint64_t>(q);
        const uint64_t significand = (bits & ((uint64_t(1) << 52) - 1)) | (uint64_t(1) << 52);
        const unsigned shift = 1075 - static_cast<unsigned>(bits >> 52);  // -e
        // twice the remainder, modulo 2^64, against twice half a unit: 10^k
        const uint64_t scaled = shift < 64 ? (2 * m) << shift : 0;
        const auto twice = static_cast<int64_t>(scaled - 2 * significand * kPow10Int[k]);
        const auto half = static_cast<int64_t>(kPow10Int[k]);
        if (twice == 0 || m == 0) return q;
        if (significand == uint64_t(1) << 52) return static_cast<double>(m) / kScale[k];
        bits += (twice > half) - (twice < -half);
        return std::bit_cast<double>(bits);
    }

    // The value of the n digits (1 to 8) at q; the 8 bytes at q are readable.
    static uint64_t Digits(const uint8_t* q, unsigned n) {
        uint64_t v;
        std::memcpy(&v, q, 8);
        uint64_t x = (v ^ 0x3030303030303030ull) << (8 * (8 - n));
        x = x * 10 + (x >> 8);
        x = (((x & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
             (((x >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >> 32;
        return static_cast<uint32_t>(x);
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

    bool NeedBytes(size_t n);

    bool NextBinary(Token& t);
    void SkipStringTerminator();

    const uint8_t* p_;
    size_t size_;
    size_t pos_ = 0;
    bool binary_, doubles_;
    bool havePeek_ = false;
    Token peek_;
    std::string error_;
};

}  // namespace kl::xfile
