// Writing X files: data objects with their members, child objects and
// references, in the text form, the binary token form, or either of them
// MSZIP-compressed.
//
// An Object is built in memory (type, optional name, its data members in
// template order, children) and Write turns a list of top-level objects into
// the bytes of one file. The writer knows nothing about templates: the data
// builder is told the shape of every member (scalar, struct, array), which is
// all the text form needs for its separators, and the binary form keeps only
// the values.
//
// Forms written (the 16-byte header is "xof 0302" + form + "0032"):
//  - "txt ": members end with ';', array elements are separated by ',' and
//    the array ends with ';'; a struct member ends with one more ';' after its
//    fields; an empty array writes nothing. Floats are written in the
//    shortest fixed notation that reads back to the same 32-bit value, always
//    with a decimal point. A reference is "{ name }".
//  - "bin ": 16-bit little-endian tokens. A data object is NAME(type)
//    [NAME(name)] '{' data children '}'; a reference '{' NAME(target) '}'.
//    Runs of DWORDs go into one INTEGER_LIST (token 6, DWORD count, DWORDs),
//    runs of floats into one FLOAT_LIST (token 7, DWORD count, 32-bit floats);
//    a string is STRING (token 2, DWORD length, the bytes without NUL)
//    followed by its terminator as the format documents it: a DWORD holding
//    the separator token, ';' (0x14) or ',' (0x13).
//  - "tzip"/"bzip": the header, a DWORD with the size of the whole file once
//    decompressed (the 16 header bytes included), then blocks of at most
//    32768 uncompressed bytes, each: WORD uncompressed size of the block, WORD
//    compressed size of the block counting the 2-byte "CK" signature, "CK",
//    and the block as raw deflate data ending in a final block. Each block is
//    compressed on its own (no dictionary carried over), which a decoder that
//    keeps the window across blocks reads the same.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xw {

enum class Format { Text, Binary, TextZip, BinaryZip };

// The data members of one object, in template order.
class Data {
public:
    Data& Dword(uint32_t value);
    Data& Float(float value);
    Data& String(std::string_view value);
    // A struct member made of floats only (Vector, ColorRGB, ColorRGBA).
    Data& FloatStruct(std::initializer_list<float> fields);
    // An array of DWORDs or floats.
    Data& DwordArray(const std::vector<uint32_t>& values);
    // A struct member holding one float array (Matrix4x4: array FLOAT m[16]).
    Data& FloatArrayStruct(const float* values, size_t count);
    // An array of structs of `width` floats each (Vector: 3, Coords2d: 2).
    Data& FloatStructArray(const float* values, size_t count, size_t width);
    // An array of MeshFace structs holding triangles: "3;a,b,c;".
    Data& TriangleArray(const std::vector<std::array<uint32_t, 3>>& faces);

private:
    friend class Emitter;
    enum class Op : uint8_t { Dword, Float, String, Semicolon, Comma, Newline };
    struct Item {
        Op op;
        uint32_t bits;  // DWORD value, float bits, or string index
    };
    void Push(Op op, uint32_t bits = 0) { items_.push_back({op, bits}); }
    std::vector<Item> items_;
    std::vector<std::string> strings_;
};

struct Object {
    std::string type;      // template name; empty for a reference
    std::string name;      // object name (may be empty); the target of a reference
    Data data;
    std::vector<Object> children;

    static Object Reference(std::string target) {
        Object o;
        o.name = std::move(target);
        return o;
    }
    bool IsReference() const { return type.empty(); }
};

// The bytes of a whole file holding the top-level objects in order.
std::vector<uint8_t> Write(const std::vector<Object>& objects, Format format);

// Compresses a complete uncompressed file (header included) into the MSZIP
// form; the header's form field becomes "tzip" or "bzip".
std::vector<uint8_t> Compress(const std::vector<uint8_t>& file);

}  // namespace xw
