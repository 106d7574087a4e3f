// The X-file model and parser behind the COM objects of dxfile.h:
// templates, data objects and their children, read from the text or binary
// token stream (after decompression). Internal to platform/dxfile.
//
// A ParsedFile is filled object by object (ParseNext) so that an error in a
// later object surfaces only when the caller walks that far, as the reader's
// contract says. Every failure sets `error` with the file, the offset and
// what was expected and found.
#pragma once

#include <cstdint>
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
// name (the latest declaration of a name wins).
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

struct DataObject {
    TemplatePtr tpl;
    std::string name;
    std::optional<GUID> id;
    std::vector<uint8_t> data;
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
    ParsedFile(std::vector<uint8_t> bytes, std::string name, const TemplateSet& registered);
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
    std::vector<uint8_t> bytes_;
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
