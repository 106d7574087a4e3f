// The X-file writer: text and binary emitters over the same object tree, and
// the MSZIP block compressor (zlib raw deflate).
#include "xwriter.h"

#include <zlib.h>

#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

namespace xw {

// ---- data builder ---------------------------------------------------------

// Every member ends its line in the text form, and so does every struct
// element of an array and every 16th plain array element.

Data& Data::Dword(uint32_t value) {
    // Separators and line breaks are stored as items of their own beside the values, so TextData
    // replays the list in order while BinaryData skips them and keeps the values.
    Push(Op::Dword, value);
    Push(Op::Semicolon);
    Push(Op::Newline);
    return *this;
}

Data& Data::Float(float value) {
    // The float travels as its 32-bit pattern: the binary form writes those bits unchanged, and
    // only the text form turns them into digits.
    Push(Op::Float, std::bit_cast<uint32_t>(value));
    Push(Op::Semicolon);
    Push(Op::Newline);
    return *this;
}

Data& Data::String(std::string_view value) {
    // The item holds the string's index, so the size must be read before the append; the first
    // string gets index 0.
    Push(Op::String, static_cast<uint32_t>(strings_.size()));
    strings_.emplace_back(value);
    Push(Op::Semicolon);
    Push(Op::Newline);
    return *this;
}

Data& Data::FloatStruct(std::initializer_list<float> fields) {
    for (float f : fields) {
        Push(Op::Float, std::bit_cast<uint32_t>(f));
        Push(Op::Semicolon);
    }
    // Each field has already written its own ';', and this one closes the struct: fields 1, 2, 3
    // come out as 1.0;2.0;3.0;; in text.
    Push(Op::Semicolon);
    Push(Op::Newline);
    return *this;
}

Data& Data::DwordArray(const std::vector<uint32_t>& values) {
    for (size_t i = 0; i < values.size(); ++i) {
        Push(Op::Dword, values[i]);
        Push(i + 1 < values.size() ? Op::Comma : Op::Semicolon);
        // One condition covers both breaks, so an array of exactly 16 values ends its line once,
        // not twice; 20 values give lines of 16 and 4. An empty array never enters the loop and
        // leaves no separator.
        if (i + 1 == values.size() || i % 16 == 15) Push(Op::Newline);
    }
    return *this;
}

// Unlike FloatStruct, the values are separated by ',' because they are elements of one array: 1, 2
// gives 1.0,2.0;; where the first ';' ends the array and the second the struct. The caller must
// supply at least count floats.
Data& Data::FloatArrayStruct(const float* values, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        Push(Op::Float, std::bit_cast<uint32_t>(values[i]));
        Push(i + 1 < count ? Op::Comma : Op::Semicolon);
    }
    Push(Op::Semicolon);
    Push(Op::Newline);
    return *this;
}

// The values lie flat, struct after struct, so the array must hold count * width floats. With
// count 2 and width 3, the values 1 to 6 give 1.0;2.0;3.0;, on one line and 4.0;5.0;6.0;; on the
// next.
Data& Data::FloatStructArray(const float* values, size_t count, size_t width) {
    for (size_t i = 0; i < count; ++i) {
        for (size_t k = 0; k < width; ++k) {
            Push(Op::Float, std::bit_cast<uint32_t>(values[i * width + k]));
            Push(Op::Semicolon);
        }
        Push(i + 1 < count ? Op::Comma : Op::Semicolon);
        Push(Op::Newline);
    }
    return *this;
}

Data& Data::TriangleArray(const std::vector<std::array<uint32_t, 3>>& faces) {
    for (size_t i = 0; i < faces.size(); ++i) {
        // Every face carries its own corner count, which the binary form keeps as well: faces
        // (0,1,2) and (2,3,0) add 3,0,1,2,3,2,3,0 to the integer list.
        Push(Op::Dword, 3);
        Push(Op::Semicolon);
        for (int k = 0; k < 3; ++k) {
            Push(Op::Dword, faces[i][k]);
            Push(k < 2 ? Op::Comma : Op::Semicolon);
        }
        Push(i + 1 < faces.size() ? Op::Comma : Op::Semicolon);
        Push(Op::Newline);
    }
    return *this;
}

// ---- emitters -------------------------------------------------------------

class Emitter {
public:
    // Only a reference to the buffer is kept, so the buffer must outlive the emitter; everything
    // is appended after what it already holds.
    explicit Emitter(std::vector<uint8_t>& out) : out_(out) {}

    // Text form.
    void Text(const Object& o, int depth) {
        Indent(depth);
        // An empty type makes the object a reference, so any data or children set on it are not
        // written.
        if (o.IsReference()) {
            Put("{ ");
            Put(o.name);
            Put(" }\n");
            return;
        }
        Put(o.type);
        if (!o.name.empty()) {
            Put(" ");
            Put(o.name);
        }
        Put(" {\n");
        TextData(o.data, depth + 1);
        for (const Object& child : o.children) Text(child, depth + 1);
        Indent(depth);
        Put("}\n");
    }

    // Binary form.
    void Binary(const Object& o) {
        if (o.IsReference()) {
            Token(kOBrace);
            Name(o.name);
            Token(kCBrace);
            return;
        }
        Name(o.type);
        if (!o.name.empty()) Name(o.name);
        Token(kOBrace);
        // Members must come before the children, as in Text; each object starts its own value
        // lists, so a run never crosses a brace.
        BinaryData(o.data);
        for (const Object& child : o.children) Binary(child);
        Token(kCBrace);
    }

private:
    enum : uint16_t {
        kName = 1, kString = 2, kIntegerList = 6, kFloatList = 7,
        kOBrace = 0x0A, kCBrace = 0x0B, kComma = 0x13, kSemicolon = 0x14,
    };

    void Put(std::string_view s) { out_.insert(out_.end(), s.begin(), s.end()); }
    void Indent(int depth) { out_.insert(out_.end(), static_cast<size_t>(depth), ' '); }

    void PutFloat(float f) {
        // Fixed notation of a float can be long: the largest finite one needs 39 digits and the
        // smallest ones need more than 40 characters, which still fits.
        char buf[64];
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::fixed);
        if (ec != std::errc()) throw std::runtime_error("float does not format");
        std::string_view s(buf, static_cast<size_t>(end - buf));
        // Negative zero would format as -0; dropping the sign makes it 0.0 in text, while the
        // binary form keeps the sign bit.
        if (s == "-0") s = "0";
        Put(s);
        // Whole numbers format without a point, so 1 becomes 1.0 and a reader can tell it from an
        // integer.
        if (s.find('.') == std::string_view::npos) Put(".0");
    }

    void TextData(const Data& d, int depth) {
        if (d.items_.empty()) return;
        using Op = Data::Op;
        bool lineStart = true;
        for (size_t i = 0; i < d.items_.size(); ++i) {
            const Data::Item& it = d.items_[i];
            if (it.op == Op::Newline) {
                Put("\n");
                lineStart = true;
                continue;
            }
            // Indentation waits for the first item after a line break, so the break that ends the
            // last member leaves no stray spaces before a child or the closing brace.
            if (lineStart) {
                Indent(depth);
                lineStart = false;
            }
            switch (it.op) {
            case Op::Dword: Put(std::to_string(it.bits)); break;
            case Op::Float: PutFloat(std::bit_cast<float>(it.bits)); break;
            case Op::String:
                Put("\"");
                Put(d.strings_[it.bits]);
                Put("\"");
                break;
            case Op::Semicolon: Put(";"); break;
            case Op::Comma: Put(","); break;
            case Op::Newline: break;
            }
        }
        if (!lineStart) Put("\n");
    }

    void BinaryData(const Data& d) {
        using Op = Data::Op;
        const auto& items = d.items_;
        size_t i = 0;
        while (i < items.size()) {
            const Op op = items[i].op;
            if (op == Op::Semicolon || op == Op::Comma || op == Op::Newline) {
                ++i;
                continue;
            }
            if (op == Op::String) {
                const std::string& s = d.strings_[items[i].bits];
                Token(kString);
                Dword32(static_cast<uint32_t>(s.size()));
                Put(s);
                const bool comma = i + 1 < items.size() && items[i + 1].op == Op::Comma;  // the separator follows at once
                // The terminator in the documented form: the separator as a DWORD.
                Dword32(comma ? kComma : kSemicolon);
                ++i;
                continue;
            }
            // A run of values of one kind, separators between them skipped.
            std::vector<uint32_t> run;
            // A run may span several members: Dword(2) followed by DwordArray of 5 and 6 becomes
            // one integer list with count 3 and values 2, 5, 6. It ends only at a value of another
            // kind, and i then resumes there.
            size_t j = i;
            while (j < items.size()) {
                if (items[j].op == op) {
                    run.push_back(items[j].bits);
                } else if (items[j].op != Op::Semicolon && items[j].op != Op::Comma && items[j].op != Op::Newline) {
                    break;
                }
                ++j;
            }
            // Separators and strings were handled above, so op is Dword or Float here; a new value
            // kind in Op would need its own branch or be written as floats.
            Token(op == Op::Dword ? kIntegerList : kFloatList);
            Dword32(static_cast<uint32_t>(run.size()));
            for (uint32_t v : run) Dword32(v);
            i = j;
        }
    }

    void Token(uint16_t t) {
        // Low byte first, whatever the host's byte order: the semicolon token 0x14 is written as
        // 14 00.
        out_.push_back(static_cast<uint8_t>(t));
        out_.push_back(static_cast<uint8_t>(t >> 8));
    }
    void Dword32(uint32_t v) {
        for (int k = 0; k < 4; ++k) out_.push_back(static_cast<uint8_t>(v >> (8 * k)));
    }
    void Name(std::string_view s) {
        Token(kName);
        Dword32(static_cast<uint32_t>(s.size()));
        Put(s);
    }

    std::vector<uint8_t>& out_;
};

static void PutHeader(std::vector<uint8_t>& out, const char* form) {
    // The form must be exactly four characters, hence the trailing space in "txt " and "bin "; 8 +
    // 4 + 4 gives the 16 bytes that Compress copies and skips.
    const std::string header = std::string("xof 0302") + form + "0032";
    out.insert(out.end(), header.begin(), header.end());
}

std::vector<uint8_t> Write(const std::vector<Object>& objects, Format format) {
    std::vector<uint8_t> out;
    const bool text = format == Format::Text || format == Format::TextZip;
    PutHeader(out, text ? "txt " : "bin ");
    if (text) out.push_back('\n');
    Emitter emitter(out);
    for (const Object& o : objects) {
        if (text) {
            out.push_back('\n');
            emitter.Text(o, 0);
        } else {
            emitter.Binary(o);
        }
    }
    if (format == Format::TextZip || format == Format::BinaryZip) return Compress(out);
    return out;
}

std::vector<uint8_t> Compress(const std::vector<uint8_t>& file) {
    if (file.size() < 16) throw std::runtime_error("X file shorter than its header");
    std::vector<uint8_t> out(file.begin(), file.begin() + 16);
    // Any form other than "txt " is labelled "bzip", so the input must be an uncompressed file as
    // Write builds it.
    const bool text = std::memcmp(file.data() + 8, "txt ", 4) == 0;
    std::memcpy(out.data() + 8, text ? "tzip" : "bzip", 4);
    const uint32_t total = static_cast<uint32_t>(file.size());
    for (int k = 0; k < 4; ++k) out.push_back(static_cast<uint8_t>(total >> (8 * k)));

    constexpr size_t kBlock = 32768;
    std::vector<uint8_t> packed(compressBound(kBlock) + 64);
    // The header stays outside the blocks. A file of 40000 bytes has 39984 to pack, giving blocks
    // of 32768 and 7216; a file of just the header gives no block.
    for (size_t at = 16; at < file.size(); at += kBlock) {
        const size_t n = std::min(kBlock, file.size() - at);
        // Zeroed fields make zlib use its default allocators, which it reads during
        // initialisation. A fresh stream per block is what keeps the blocks independent.
        z_stream z{};
        // Raw deflate (negative window bits), best compression, fixed memory
        // level: the output depends only on the input bytes.
        if (deflateInit2(&z, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw std::runtime_error("deflateInit2 failed");
        z.next_in = const_cast<Bytef*>(file.data() + at);
        z.avail_in = static_cast<uInt>(n);
        z.next_out = packed.data();
        z.avail_out = static_cast<uInt>(packed.size());
        const int rc = deflate(&z, Z_FINISH);
        // avail_out now holds the unused room, so the difference is the packed length. The stream
        // is released before rc is checked, so the throw below does not leak it.
        const size_t packedSize = packed.size() - z.avail_out;
        deflateEnd(&z);
        if (rc != Z_STREAM_END) throw std::runtime_error("deflate did not finish a block");
        // The stored size counts the "CK" bytes too: 1000 packed bytes are recorded as 1002. The
        // sum must fit the 16-bit field, hence the check that follows.
        const uint32_t withSignature = static_cast<uint32_t>(packedSize + 2);
        if (withSignature > 0xFFFF) throw std::runtime_error("compressed block too large");
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(n >> 8));
        out.push_back(static_cast<uint8_t>(withSignature));
        out.push_back(static_cast<uint8_t>(withSignature >> 8));
        out.push_back('C');
        out.push_back('K');
        out.insert(out.end(), packed.begin(), packed.begin() + static_cast<ptrdiff_t>(packedSize));
    }
    return out;
}

}  // namespace xw
