// wsprintf and wvsprintf (the Windows subset of printf, at most 1024
// bytes), and the lstr* string helpers.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "platform/win/kernel_internal.h"

using namespace kl::win;

// Formats text into a caller's buffer by walking the format once: plain characters are copied, and
// each conversion is built as a string, then padded and emitted through one bounded writer.
// wsprintf only wraps its arguments for this function. No buffer size is passed, so the caller
// must provide room for the result, up to 1024 bytes with the terminator. The string helpers below
// stand alone and accept null pointers.
int wvsprintf(LPSTR buffer, LPCSTR format, va_list args) {
    constexpr size_t kMax = 1024;
    if (!buffer) return 0;
    if (!format) {
        buffer[0] = 0;
        return 0;
    }
    size_t n = 0;
    auto put = [&](char c) {
        // Stops at 1023 characters, keeping the last byte for the terminator; the rest is dropped
        // silently and not counted in the return value.
        if (n + 1 < kMax) buffer[n++] = c;
    };
    for (const char* p = format; *p; ++p) {
        if (*p != '%') {
            put(*p);
            continue;
        }
        const char* start = p++;
        bool left = false, zero = false, alt = false;
        // Flags come in any order, and a leading zero is taken here, so "%08x" gives zero padding
        // and width 8.
        for (;; ++p) {
            if (*p == '-') left = true;
            else if (*p == '0') zero = true;
            else if (*p == '#') alt = true;
            else break;
        }
        int width = 0;
        while (*p >= '0' && *p <= '9') width = width * 10 + (*p++ - '0');
        // -1 means no precision was given; a lone '.' means 0.
        int precision = -1;
        if (*p == '.') {
            precision = 0;
            ++p;
            while (*p >= '0' && *p <= '9') precision = precision * 10 + (*p++ - '0');
        }
        while (*p == 'l' || *p == 'h') ++p;  // both 32-bit, as on the original platform
        std::string body;
        bool numeric = true;
        switch (*p) {
            case 'c': body.assign(1, static_cast<char>(va_arg(args, int))); numeric = false; break;
            case 'd':
            case 'i': {
                int32_t v = va_arg(args, int32_t);
                body = std::to_string(v);
                break;
            }
            case 'u': body = std::to_string(va_arg(args, uint32_t)); break;
            case 'x':
            case 'X': {
                char tmp[16];
                std::snprintf(tmp, sizeof tmp, *p == 'x' ? "%x" : "%X", va_arg(args, uint32_t));
                body = tmp;
                if (alt) body = (*p == 'x' ? "0x" : "0X") + body;
                break;
            }
            case 's': {
                const char* s = va_arg(args, const char*);
                body = s ? s : "(null)";
                // For strings, precision is a maximum: "%.3s" of "abcdef" gives "abc".
                if (precision >= 0 && body.size() > static_cast<size_t>(precision)) body.resize(static_cast<size_t>(precision));
                numeric = false;
                break;
            }
            case '%': put('%'); continue;
            // Stepping back lets the loop's ++p land on the terminator again instead of running
            // past it.
            case 0: --p; numeric = false; for (const char* q = start; *q; ++q) put(*q); continue;
            // No argument is consumed here, so the next conversion reads the one passed for this.
            default:
                // Unknown conversions come out as written.
                for (const char* q = start; q <= p; ++q) put(*q);
                continue;
        }
        // For numbers, precision is a minimum digit count that excludes the sign: "%.5d" of -42
        // gives "-00042".
        if (numeric && precision >= 0) {
            bool neg = !body.empty() && body[0] == '-';
            std::string digits = neg ? body.substr(1) : body;
            while (digits.size() < static_cast<size_t>(precision)) digits = "0" + digits;
            body = (neg ? "-" : "") + digits;
        }
        size_t len = body.size();
        size_t pad = width > 0 && static_cast<size_t>(width) > len ? static_cast<size_t>(width) - len : 0;
        // Zeros go after the sign: "%06d" of -42 has pad 3 and becomes "-00042". Left alignment or
        // a precision turns this off, leaving spaces.
        if (!left && zero && numeric && precision < 0) {
            size_t signAt = (!body.empty() && body[0] == '-') ? 1 : 0;
            body.insert(signAt, pad, '0');
            pad = 0;
        }
        if (!left) for (size_t i = 0; i < pad; ++i) put(' ');
        for (char c : body) put(c);
        if (left) for (size_t i = 0; i < pad; ++i) put(' ');
    }
    buffer[n] = 0;
    return static_cast<int>(n);
}

int wsprintf(LPSTR buffer, LPCSTR format, ...) {
    va_list args;
    va_start(args, format);
    int n = wvsprintf(buffer, format, args);
    va_end(args);
    return n;
}

int lstrlen(LPCSTR s) { return s ? static_cast<int>(std::strlen(s)) : 0; }

LPSTR lstrcpy(LPSTR dst, LPCSTR src) {
    if (!dst) return nullptr;
    return std::strcpy(dst, src ? src : "");
}

// The size counts the terminator: 4 with "abcdef" stores "abc". A size of zero or less leaves dst
// untouched.
LPSTR lstrcpyn(LPSTR dst, LPCSTR src, int size) {
    if (!dst || size <= 0) return dst;
    CopyOut(src ? src : "", dst, static_cast<size_t>(size));
    return dst;
}

// dst must already hold a terminated string, with room for both.
LPSTR lstrcat(LPSTR dst, LPCSTR src) {
    if (!dst) return nullptr;
    return std::strcat(dst, src ? src : "");
}

int lstrcmp(LPCSTR a, LPCSTR b) { return std::strcmp(a ? a : "", b ? b : ""); }

int lstrcmpi(LPCSTR a, LPCSTR b) {
    const unsigned char* x = reinterpret_cast<const unsigned char*>(a ? a : "");
    const unsigned char* y = reinterpret_cast<const unsigned char*>(b ? b : "");
    for (;; ++x, ++y) {
        int cx = std::tolower(*x), cy = std::tolower(*y);
        // Equal bytes continue until both strings end together; a shorter string sorts first
        // because its terminator is 0.
        if (cx != cy || !cx) return cx < cy ? -1 : cx > cy ? 1 : 0;
    }
}
