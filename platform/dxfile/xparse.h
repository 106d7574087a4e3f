// The X-file model and parser behind the COM objects of dxfile.h:
// templates, data objects and their children, read from the text or binary
// token stream. Internal to platform/dxfile: the header and decompression
// are in xdecompress.cpp, the tokens in xlexer.h, the parser in xparse.cpp.
//
// A ParsedFile is filled object by object (ParseNext) so that an error in a
// later object surfaces only when the caller walks that far, as the reader's
// contract says. Every failure sets `error` with the file, the offset and
// what was expected and found.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dxfile/dxfile.h"

namespace kl::xfile {

enum class Prim : uint8_t { Word, Dword, Float, Double, Char, UChar, Byte, SWord, SDword, ULongLong, String, Template };

struct Dim {
    uint32_t fixed = 0;
    int member = -1;  // index of an earlier member of the same template giving the size
};

struct Member {
    Prim type = Prim::Dword;
    std::string typeName;  // for Prim::Template
    std::string name;
    std::vector<Dim> dims;  // empty: not an array
};

struct Template {
    enum class Kind { Closed, Open, Restricted };
    std::string name;
    GUID guid{};
    std::vector<Member> members;
    Kind kind = Kind::Closed;
    std::vector<std::pair<std::string, std::optional<GUID>>> allowed;  // Restricted
};
using TemplatePtr = std::shared_ptr<const Template>;

// Templates by GUID (a later registration replaces an earlier one) and by
// name (the latest declaration of a name wins; a name found nowhere exactly
// is looked up again ignoring case).
class TemplateSet {
public:
    void Add(TemplatePtr t);
    const Template* ByName(std::string_view name) const;
    const Template* ByGuid(const GUID& g) const;
    const std::vector<TemplatePtr>& All() const { return all_; }

private:
    std::vector<TemplatePtr> all_;
    std::map<std::string, TemplatePtr, std::less<>> byName_;
};

struct DataObject;

struct Child {
    enum class Kind { Data, Reference };
    Kind kind = Kind::Data;
    std::shared_ptr<DataObject> data;  // Kind::Data
    std::string refName;               // Kind::Reference
    std::optional<GUID> refId;
};

struct MemberSpan {
    std::string name;
    size_t offset = 0, size = 0;
};

// An object's data bytes. Built in a malloc'd block that grows and shrinks
// with realloc, so that large meshes are handed over without a copy.
class DataBytes {
public:
    DataBytes() = default;
    DataBytes(DataBytes&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) { o.p_ = nullptr, o.n_ = o.cap_ = 0; }
    DataBytes& operator=(DataBytes&& o) noexcept {
        std::swap(p_, o.p_), std::swap(n_, o.n_), std::swap(cap_, o.cap_);
        return *this;
    }
    DataBytes(const DataBytes&) = delete;
    DataBytes& operator=(const DataBytes&) = delete;
    ~DataBytes() { std::free(p_); }

    uint8_t* data() { return p_; }
    const uint8_t* data() const { return p_; }
    size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }

    // Room for k more bytes at End(); std::bad_alloc when memory runs out.
    void Reserve(size_t k) {
        if (cap_ - n_ < k) Grow(k);
    }
    uint8_t* End() { return p_ + n_; }
    void SetSize(size_t n) { n_ = n; }
    // Gives away the bytes, trimmed to their size, and starts empty.
    DataBytes Take();
    void Assign(const uint8_t* src, size_t n);

private:
    void Grow(size_t k);
    uint8_t* p_ = nullptr;
    size_t n_ = 0, cap_ = 0;
};

struct DataObject {
    TemplatePtr tpl;
    std::string name;
    std::optional<GUID> id;
    DataBytes data;
    std::vector<MemberSpan> members;                // top-level members of the template
    std::vector<std::unique_ptr<char[]>> strings;   // targets of STRING pointers in data
    std::vector<Child> children;
};

struct FileHeader {
    bool binary = false;
    bool compressed = false;
    bool doubles = false;  // float size 64
};

// Checks the 16-byte header. Returns DXFILE_OK or the reader's code.
HRESULT ReadHeader(const uint8_t* data, size_t size, FileHeader& header, std::string& error);

// Undoes the MSZIP compression: out receives the token stream or text that
// follows the header.
HRESULT Decompress(const uint8_t* data, size_t size, std::vector<uint8_t>& out, std::string& error);

class ParsedFile {
public:
    // bytes: the whole file; name: for messages. Templates registered with
    // the reader are visible; templates the file declares are added.
    ParsedFile(DataBytes bytes, std::string name, const TemplateSet& registered);
    ParsedFile(const std::vector<uint8_t>& bytes, std::string name, const TemplateSet& registered);
    ~ParsedFile();

    // Checks the header and prepares the body. DXFILE_OK or the code.
    HRESULT Open();
    // Parses up to the next top-level data object (declarations on the way
    // are registered). DXFILEERR_NOMOREOBJECTS at the end; a parse error
    // code otherwise, and then every later call returns the same code.
    HRESULT ParseNext(std::shared_ptr<DataObject>& out);
    // Parses the whole remaining file (for look-ups by name and references).
    HRESULT ParseAll();

    const std::vector<std::shared_ptr<DataObject>>& TopLevel() const { return top_; }
    const TemplateSet& Templates() const { return templates_; }
    // Finds a data object anywhere in the parsed part, top level first.
    std::shared_ptr<DataObject> FindByName(std::string_view name) const;
    std::shared_ptr<DataObject> FindById(const GUID& id) const;
    const std::string& Error() const { return error_; }

    class Parser;  // the token-level parser, shared with ParseTemplates

private:
    DataBytes bytes_;
    std::vector<uint8_t> body_;  // decompressed body, when compressed
    std::string name_;
    TemplateSet templates_;
    FileHeader header_;
    std::unique_ptr<Parser> parser_;
    std::vector<std::shared_ptr<DataObject>> top_;
    HRESULT state_ = DXFILE_OK;
    std::string error_;
};

// Parses a block of template declarations (RegisterTemplates) into set.
HRESULT ParseTemplates(const uint8_t* data, size_t size, TemplateSet& set, std::string& error);

}  // namespace kl::xfile
