// The X-file lexer's colder paths: keywords, GUIDs, binary tokens with
// their bounds checks, and the messages that say where lexing stopped.
// See xlexer.h.
#include "platform/dxfile/xlexer.h"

#include <cctype>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/core/runtime.h"

namespace kl::xfile {

// Decodes binary tokens, resolves the words and GUIDs of the text form, and runs work on a lasting
// pool of helper threads. NextBinary reads a 16-bit code at pos_, has NeedBytes or a list check
// confirm the payload before touching it, and moves pos_ past it. Failures go through Fail, which
// adds the current pos_ to the message, so where pos_ stands at that moment matters. The pool is
// shared by the whole process and serves one run at a time; the calling thread works alongside it
// and waits for every helper before returning.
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

// A decimal beyond double's range: too small reads as (signed) zero, too
// large as infinity, as a correctly rounded parse gives them.
double OutOfRange(const char* first, const char* last, bool negative) {
    // strtod needs a terminating NUL, which the input does not have, so the text is copied, cut to
    // 255 characters.
    char buf[256];
    const size_t n = std::min<size_t>(static_cast<size_t>(last - first), sizeof buf - 1);
    std::memcpy(buf, first, n);
    buf[n] = 0;
    const double v = std::strtod(buf, nullptr);
    // A cut text can come out finite: 1 followed by 400 zeros is read as 1e254. Such a value is
    // replaced by infinity with the number's sign.
    if (v == 0.0 || std::isinf(v)) return v;
    return negative ? -HUGE_VAL : HUGE_VAL;
}

// Fills g only after all five groups have parsed, so malformed text leaves it as it was.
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
            // The longest group has 12 digits, 48 bits, so v cannot overflow.
            v = v << 4 | static_cast<uint64_t>(d);
        }
        return true;
    };
    uint64_t a, b, c, d, e;
    if (!hex(0, 8, a) || !hex(9, 4, b) || !hex(14, 4, c) || !hex(19, 4, d) || !hex(24, 12, e)) return false;
    g.Data1 = static_cast<uint32_t>(a);
    g.Data2 = static_cast<uint16_t>(b);
    g.Data3 = static_cast<uint16_t>(c);
    // The last two groups are stored in the order they are written: a fourth group of 1A2B gives
    // the bytes 1A, 2B.
    g.Data4[0] = static_cast<uint8_t>(d >> 8);
    g.Data4[1] = static_cast<uint8_t>(d);
    // Takes e from its top byte down, shifting by 40 first and by 0 last.
    for (int i = 0; i < 6; ++i) g.Data4[2 + i] = static_cast<uint8_t>(e >> (8 * (5 - i)));
    return true;
}

namespace {

struct Keyword {
    const char* word;
    Tok tok;
};
// STRING and LPSTR give the same token. BYTE and ULONGLONG have codes that NextBinary rejects, so
// they come from text alone.
constexpr Keyword kKeywords[] = {
    {"template", T_TEMPLATE}, {"array", T_ARRAY},   {"WORD", T_WORD},     {"DWORD", T_DWORD},
    {"FLOAT", T_FLOAT},       {"DOUBLE", T_DOUBLE}, {"CHAR", T_CHAR},     {"UCHAR", T_UCHAR},
    {"SWORD", T_SWORD},       {"SDWORD", T_SDWORD}, {"VOID", T_VOID},     {"STRING", T_LPSTR},
    {"LPSTR", T_LPSTR},       {"UNICODE", T_UNICODE}, {"CSTRING", T_CSTRING}, {"BYTE", T_BYTE},
    {"ULONGLONG", T_ULONGLONG},
};

// Lengths must match first, so "WORDS" is not taken for WORD. The casts matter because toupper is
// undefined for negative char values.
bool EqualNoCase(std::string_view a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

Tok KeywordOf(std::string_view word) {
    for (const auto& k : kKeywords)
        if (EqualNoCase(word, k.word)) return k.tok;
    return T_NAME;
}

// Worked out once and then fixed for the process. The number includes the calling thread, as
// RunWithHelpers starts one helper fewer than its count.
int Lexer::Threads() {
    static const int threads = kl::WorkerThreads(8);
    return threads;
}

namespace {

// The helper threads behind Lexer::RunWithHelpers. Each run is a new
// generation that every helper takes part in, so none can miss one.
class Helpers {
public:
    static Helpers& Get() {
        static Helpers helpers;
        return helpers;
    }

    // run_ is held until the run is over, so neither task nor main may start another run. An
    // exception leaving task on a helper ends the process, while one from main is passed on to the
    // caller.
    void Run(size_t count, const std::function<void(size_t)>& task, const std::function<void()>& main) {
        std::lock_guard<std::mutex> one(run_);
        {
            std::lock_guard<std::mutex> lock(m_);
            // Helpers are added, never removed; a count of 4 needs helpers 1 to 3.
            while (threads_.size() + 1 < count) {
                try {
                    // seen is taken before generation_ goes up below, so a thread that is slow to
                    // start still finds this run new.
                    threads_.emplace_back([this, j = threads_.size() + 1, seen = generation_] { Loop(j, seen); });
                } catch (const std::system_error&) {
                    // Carries on with the helpers there are; task must cope with indexes that are
                    // never called.
                    break;
                }
            }
            task_ = &task;
            count_ = count;
            // Counts every helper, also those without work: after a run with 8, a run with 3 still
            // waits for all 7 to check in.
            pending_ = threads_.size();
            ++generation_;
        }
        wake_.notify_all();
        std::exception_ptr failure;
        try {
            main();
        } catch (...) {
            // Held back until the helpers are done, because they still use task and whatever it
            // refers to in the caller's frame.
            failure = std::current_exception();
        }
        std::unique_lock<std::mutex> lock(m_);
        done_.wait(lock, [this] { return pending_ == 0; });
        if (failure) std::rethrow_exception(failure);
    }

    ~Helpers() {
        {
            std::lock_guard<std::mutex> lock(m_);
            // Set under the lock, so a helper about to wait cannot miss the wake-up.
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& t : threads_) t.join();
    }

private:
    // Holds m_ except while the task runs. A helper cannot skip a generation, since Run does not
    // return before each has counted itself off.
    void Loop(size_t j, uint64_t seen) {
        std::unique_lock<std::mutex> lock(m_);
        for (;;) {
            wake_.wait(lock, [&] { return stop_ || generation_ != seen; });
            if (stop_) return;
            seen = generation_;
            if (j < count_) {
                // Copied under the lock; what it points to stays alive until pending_ reaches 0.
                const auto* task = task_;
                lock.unlock();
                (*task)(j);
                lock.lock();
            }
            if (--pending_ == 0) done_.notify_all();
        }
    }

    // run_ admits one caller at a time and is taken before m_, which guards the fields below once
    // helpers exist.
    std::mutex run_, m_;
    std::condition_variable wake_, done_;
    std::vector<std::thread> threads_;
    const std::function<void(size_t)>* task_ = nullptr;
    size_t count_ = 0, pending_ = 0;
    uint64_t generation_ = 0;
    bool stop_ = false;
};

}  // namespace

void Lexer::RunWithHelpers(size_t count, const std::function<void(size_t)>& task, const std::function<void()>& main) {
    Helpers::Get().Run(count, task, main);
}

// Returns false so that callers can report and leave in one statement.
bool Lexer::Fail(const std::string& why) {
    error_ = why + " at offset " + std::to_string(pos_);
    return false;
}

bool Lexer::NeedBytes(size_t n) {
    // Compares with what is left instead of adding n to pos_, so a huge length from the file
    // cannot wrap around.
    if (size_ - pos_ < n) return Fail("token cut short: " + std::to_string(n) + " bytes needed, " +
                                      std::to_string(size_ - pos_) + " left");
    return true;
}

// A string record ends with its separator, ';' or ',': a DWORD as the
// format documents it, or a two-byte token as some writers put it. No token
// is 0, so a zero WORD after the separator is the rest of the DWORD. A
// string without a separator leaves the next token where it is.
void Lexer::SkipStringTerminator() {
    if (size_ - pos_ < 2) return;
    const uint16_t sep = p_[pos_] | p_[pos_ + 1] << 8;
    if (sep != T_SEMICOLON && sep != T_COMMA) return;
    pos_ += 2;
    // With T_SEMICOLON, 14 00 00 00 is skipped whole, while in 14 00 0A 00 the last two bytes stay
    // as the next token, T_OBRACE.
    if (size_ - pos_ >= 2 && p_[pos_] == 0 && p_[pos_ + 1] == 0) pos_ += 2;
}

// Text and lists are not copied: the token points into the input, which must outlive it. A single
// byte left over is an error, not the end.
bool Lexer::NextBinary(Token& t) {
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
            if (type == T_STRING) SkipStringTerminator();
            return true;
        }
        case T_INTEGER:
            if (!NeedBytes(4)) return false;
            t.type = T_INTEGER;
            t.integer = Le32(p_ + pos_);
            // Both fields hold the value, so a reader wanting a real need not convert; a double
            // holds any 32-bit integer exactly.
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
            // Dividing avoids an overflow in n * elem: with 40 bytes left and 8-byte elements, 5
            // fit and 6 fail.
            if (n > (size_ - pos_) / elem) return Fail("list of " + std::to_string(n) + " elements runs past the end");
            t.type = static_cast<Tok>(type);
            t.count = n;
            // The elements stay raw and may be unaligned, so readers have to assemble or copy
            // them.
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
            // Steps back so that the message gives the offset of the token itself.
            pos_ -= 2;
            return Fail("unknown binary token " + std::to_string(type));
    }
}

}  // namespace kl::xfile
