// Builds X files for the tests: binary token streams token by token, and
// the compressed form of any body, so that one content can be given in
// every form the reader takes.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/com.h"

namespace xbuild {

class Binary {
public:
    Binary& Tok(uint16_t t) { Put16(t); return *this; }
    Binary& Name(const std::string& s) { Put16(1); Put32(static_cast<uint32_t>(s.size())); Raw(s); return *this; }
    // A string record ended by its separator (20 ';', 19 ','): a DWORD, as
    // the format documents it, or the two-byte token some writers put.
    enum class End { Dword, Word };
    Binary& String(const std::string& s, uint16_t terminator = 20, End form = End::Dword) {
        Put16(2); Put32(static_cast<uint32_t>(s.size())); Raw(s);
        if (form == End::Dword) Put32(terminator);
        else Put16(terminator);
        return *this;
    }
    Binary& Int(uint32_t v) { Put16(3); Put32(v); return *this; }
    Binary& Guid(const GUID& g) {
        Put16(5); Put32(g.Data1); Put16(g.Data2); Put16(g.Data3);
        bytes.insert(bytes.end(), g.Data4, g.Data4 + 8);
        return *this;
    }
    Binary& Ints(const std::vector<uint32_t>& v) {
        Put16(6); Put32(static_cast<uint32_t>(v.size()));
        for (uint32_t x : v) Put32(x);
        return *this;
    }
    Binary& Floats(const std::vector<float>& v) {
        Put16(7); Put32(static_cast<uint32_t>(v.size()));
        for (float f : v) { uint32_t u; std::memcpy(&u, &f, 4); Put32(u); }
        return *this;
    }
    Binary& Doubles(const std::vector<double>& v) {
        Put16(7); Put32(static_cast<uint32_t>(v.size()));
        for (double d : v) { uint64_t u; std::memcpy(&u, &d, 8); Put32(static_cast<uint32_t>(u)); Put32(static_cast<uint32_t>(u >> 32)); }
        return *this;
    }
    Binary& Open() { return Tok(10); }
    Binary& Close() { return Tok(11); }
    Binary& Semi() { return Tok(20); }

    std::vector<uint8_t> bytes;

private:
    void Put16(uint32_t v) { bytes.push_back(v & 0xFF); bytes.push_back((v >> 8) & 0xFF); }
    void Put32(uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back((v >> (8 * i)) & 0xFF); }
    void Raw(const std::string& s) { bytes.insert(bytes.end(), s.begin(), s.end()); }
};

inline std::vector<uint8_t> WithHeader(const char* header16, const void* body, size_t size) {
    std::vector<uint8_t> out(16 + size);
    std::memcpy(out.data(), header16, 16);
    if (size) std::memcpy(out.data() + 16, body, size);
    return out;
}
inline std::vector<uint8_t> WithHeader(const char* header16, const std::vector<uint8_t>& body) {
    return WithHeader(header16, body.data(), body.size());
}
inline std::vector<uint8_t> WithHeader(const char* header16, const std::string& body) {
    return WithHeader(header16, body.data(), body.size());
}

// The compressed form: size of the whole uncompressed file, then blocks of
// at most blockSize bytes, each "CK" + raw deflate primed with the output
// so far.
inline std::vector<uint8_t> Compress(const char* header16, const std::vector<uint8_t>& body, size_t blockSize = 32768) {
    std::vector<uint8_t> out(header16, header16 + 16);
    uint32_t total = static_cast<uint32_t>(body.size() + 16);
    for (int i = 0; i < 4; ++i) out.push_back((total >> (8 * i)) & 0xFF);
    for (size_t at = 0; at < body.size(); at += blockSize) {
        size_t n = std::min(blockSize, body.size() - at);
        z_stream z{};
        deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
        if (at > 0) {
            size_t dict = std::min<size_t>(at, 32768);
            deflateSetDictionary(&z, body.data() + at - dict, static_cast<uInt>(dict));
        }
        std::vector<uint8_t> block(deflateBound(&z, static_cast<uLong>(n)) + 16);
        z.next_in = const_cast<Bytef*>(body.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = block.data();
        z.avail_out = static_cast<uInt>(block.size());
        deflate(&z, Z_FINISH);
        size_t written = block.size() - z.avail_out;
        deflateEnd(&z);
        uint32_t in = static_cast<uint32_t>(written + 2);
        out.push_back(n & 0xFF); out.push_back((n >> 8) & 0xFF);
        out.push_back(in & 0xFF); out.push_back((in >> 8) & 0xFF);
        out.push_back('C'); out.push_back('K');
        out.insert(out.end(), block.begin(), block.begin() + static_cast<long>(written));
    }
    return out;
}

}  // namespace xbuild
