// Parsing of X files: template declarations, and data objects laid out as
// dxfile.h says, from the tokens of xlexer.h. The header and decompression
// are in xdecompress.cpp.
#include "platform/dxfile/xparse.h"

#include "platform/dxfile/xlexer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kl::xfile {

namespace {
// The length test comes first because this form of std::equal reads as many characters from b as a
// has. The casts to unsigned char are needed because std::toupper is undefined for negative char
// values.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}
}  // namespace

// ---- templates -----------------------------------------------------------

void TemplateSet::Add(TemplatePtr t) {
    // A template whose GUID is already known takes over the old one's slot, so all_ keeps one
    // entry per GUID and ByGuid finds the newest declaration.
    for (auto& existing : all_) {
        if (existing->guid == t->guid) {
            existing = t;
            byName_[t->name] = t;
            return;
        }
    }
    // Two templates may share a name under different GUIDs. Both stay in all_, and byName_ points
    // at the one added last.
    all_.push_back(t);
    byName_[t->name] = t;
}

// Exporters spell standard names in their own case ("TextureFileName" for
// "TextureFilename"): the exact name first, then the latest template whose
// name differs only in case.
const Template* TemplateSet::ByName(std::string_view name) const {
    auto it = byName_.find(name);
    if (it != byName_.end()) return it->second.get();
    for (auto t = all_.rbegin(); t != all_.rend(); ++t)
        if (SameIgnoringCase((*t)->name, name)) return t->get();
    return nullptr;
}

// Returns a borrowed pointer that the set's shared pointer keeps alive, or null when no template
// has this GUID.
const Template* TemplateSet::ByGuid(const GUID& g) const {
    for (auto& t : all_)
        if (t->guid == g) return t.get();
    return nullptr;
}

// ---- data bytes ------------------------------------------------------------

void DataBytes::Grow(size_t k) {
    // Makes room for k more bytes after the n_ in use. This test keeps n_ + k from wrapping.
    if (k > SIZE_MAX / 2 - n_) throw std::bad_alloc();
    // Doubling keeps a long series of small appends cheap, and the maximum covers a single large
    // one. With cap_ 256, n_ 200 and k 100, the need is 300 and the new capacity 512.
    const size_t grown = std::max(cap_ * 2, std::max<size_t>(n_ + k, 256));
    // realloc moves large blocks by remapping pages, not by copying them.
    void* q = std::realloc(p_, grown);
    // A failed realloc leaves the old block alone and p_ has not been changed yet, so the object
    // still holds its bytes when the exception leaves.
    if (!q) throw std::bad_alloc();
    p_ = static_cast<uint8_t*>(q);
    cap_ = grown;
}

// Shrinks the block to the bytes in use and moves it into the result by swapping with an empty
// object, which leaves this one empty and ready for reuse.
DataBytes DataBytes::Take() {
    DataBytes out;
    if (n_ < cap_) {
        // At least one byte is asked for, since realloc with size 0 may free the block. If
        // shrinking fails, the larger block is simply handed on with its old capacity.
        if (void* q = std::realloc(p_, n_ ? n_ : 1)) p_ = static_cast<uint8_t*>(q), cap_ = n_;
    }
    std::swap(out.p_, p_), std::swap(out.n_, n_), std::swap(out.cap_, cap_);
    return out;
}

// Replaces the content with a copy of src. The size is set to 0 first so that Grow counts only the
// n new bytes, not the old content plus n.
void DataBytes::Assign(const uint8_t* src, size_t n) {
    n_ = 0;
    // With nothing to copy, the existing block is kept and memcpy is not called with what may be
    // null pointers.
    if (n == 0) return;
    if (cap_ < n) Grow(n);
    std::memcpy(p_, src, n);
    n_ = n;
}

namespace {

// Maps a type keyword to its Prim. The three string keywords share one Prim. On false p is left as
// it was, and ParseTemplate then tries the token as a template name.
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

// The types a member must have to serve as an array size or as the count of a Counted template.
bool IsInteger(Prim p) {
    return p == Prim::Word || p == Prim::Dword || p == Prim::Char || p == Prim::UChar || p == Prim::Byte ||
           p == Prim::SWord || p == Prim::SDword || p == Prim::ULongLong;
}

// Limits the recursion of both ReadMembers and ParseObject. A template may have members of its own
// type, so the input alone decides how deep the calls would go.
constexpr int kMaxNesting = 64;
// Text runs of this many numbers, or faces, are read by Lexer::ManyNumbers
// on several threads.
constexpr uint64_t kManyNumbers = 65536, kManyFaces = 16384;
// ParseObject gives away its buffer from this size on, and copies anything smaller.
constexpr size_t kHandOverBytes = 64 * 1024;

// A number read where an integer belongs: NaN becomes 0, and values beyond
// 64 bits are clamped, so hostile numbers cannot trigger undefined casts.
int64_t ToInteger(double v) {
    // NaN is the one value that does not equal itself.
    if (!(v == v)) return 0;
    // 9.2e18 lies just below 2^63, about 9.223e18, so whatever passes both tests fits an int64_t
    // and the cast is defined. The fraction is cut off: -3.7 gives -3.
    if (v >= 9.2e18) return INT64_MAX;
    if (v <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(v);
}

// A number as a member of type P holds it, from what NextNumber gives.
template <Prim P>
auto Stored(double real, uint32_t integer, bool isReal) {
    // Integers narrow by keeping the low bits: 70000 stored as a Word becomes 4464, and -1.0
    // becomes 65535. Signed members have the same bits, so callers use Word for SWord and Dword
    // for SDword. Float and Double take real even when the input was an integer, so real must be
    // set in both cases.
    if constexpr (P == Prim::Word) return static_cast<uint16_t>(isReal ? ToInteger(real) : integer);
    else if constexpr (P == Prim::Dword) return isReal ? static_cast<uint32_t>(ToInteger(real)) : integer;
    else if constexpr (P == Prim::Byte) return static_cast<uint8_t>(isReal ? ToInteger(real) : integer);
    else if constexpr (P == Prim::ULongLong) return static_cast<uint64_t>(isReal ? ToInteger(real) : integer);
    else if constexpr (P == Prim::Float) return static_cast<float>(real);
    else return real;
}

// Where the scanners put numbers of type P: into reserved room at w.
template <Prim P>
struct RunSink {
    // Where the next value goes. The sink does not check for room, so the caller reserves enough
    // beforehand and afterwards works out the new buffer size from how far w has moved.
    uint8_t* w;
    bool operator()(double real, uint32_t integer, bool isReal) {
        if (isReal) integer = static_cast<uint32_t>(ToInteger(real));
        const auto v = Stored<P>(real, integer, isReal);
        // Copied with memcpy because members are packed without padding, so w need not be aligned
        // for the type.
        std::memcpy(w, &v, sizeof v);
        w += sizeof v;
        return true;
    }
};

// Elements of a Counted template (a count, then that many values of P)
// for the block scanner: up to `most` of them, with counts up to kMaxCount
// so that their size check cannot fail; room for them is reserved at w.
template <Prim P>
struct CountedSink {
    static constexpr uint32_t kMaxCount = 64;
    uint8_t* w;
    // `whole` counts the finished elements. An element that has its count but not yet all its
    // values shows up in `left` instead.
    uint64_t most, whole = 0;
    uint32_t left = 0;  // values the element being read still needs
    bool operator()(double real, uint32_t integer, bool isReal) {
        // With left at 0 the next number is a count. For the input 3;0,1,2; the 3 is stored and
        // left becomes 3, then three values bring left back to 0 and whole to 1.
        if (left == 0) {
            // Refusals happen only between elements. A real or a large count is left for
            // ReadCounted's slower paths, which convert it and check it against the input left.
            if (whole == most || isReal || integer > kMaxCount) return false;
            std::memcpy(w, &integer, 4);
            w += 4;
            left = integer;
            // A count of 0 is a complete element by itself.
            whole += left == 0;
            return true;
        }
        RunSink<P> run{w};
        run(real, integer, isReal);
        w = run.w;
        whole += --left == 0;
        return true;
    }
};

}  // namespace

// ---- the parser ------------------------------------------------------------

class ParsedFile::Parser {
public:
    // The template set is held by reference, so each declaration parsed changes the caller's set
    // at once. The caller must keep the set alive as long as the parser.
    Parser(const uint8_t* data, size_t size, const FileHeader& h, std::string name, TemplateSet& templates)
        : lex_(data, size, h.binary, h.doubles), name_(std::move(name)), templates_(templates) {}

    const std::string& Error() const { return error_; }

    // Declarations up to the next data object, then the object.
    HRESULT Next(std::shared_ptr<DataObject>& out) {
        // Templates met on the way are added to the set before the object that follows is read, so
        // an object can use a template declared just above it. The end of input between objects
        // gives DXFILEERR_NOMOREOBJECTS, which ParseAll turns into success.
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
        // Works like Next, but a data object is an error here and the end of input is the success
        // case.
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
    // For the cases where the lexer itself could not read a token; the message is the lexer's own.
    // Use Fail when a token was read but is of the wrong kind.
    HRESULT LexFail() {
        error_ = name_ + ": " + lex_.Error();
        return DXFILEERR_PARSEERROR;
    }
    // `at` supplies the position and `found` what was read, which gives messages such as: mesh.x:
    // offset 40: expected '{', found "Foo".
    HRESULT Fail(const Token& at, const std::string& expected, const Token& found, HRESULT code = DXFILEERR_PARSEERROR) {
        error_ = name_ + ": offset " + std::to_string(at.offset) + ": expected " + expected + ", found " +
                 (found.type == T_NAME ? "\"" + std::string(found.text) + "\"" : TokName(found.type));
        return code;
    }
    HRESULT FailWhy(size_t offset, const std::string& why, HRESULT code) {
        error_ = name_ + ": offset " + std::to_string(offset) + ": " + why;
        return code;
    }
    // False means either that the lexer failed or that the token has another type; t is whatever
    // Next left in it.
    bool Expect(Tok type, Token& t) {
        if (!lex_.Next(t)) return false;
        return t.type == type;
    }

    // template Name { <guid> members [restriction] }
    HRESULT ParseTemplate() {
        // The template is built apart and added only after its closing brace, so a declaration
        // that fails part way does not enter the set.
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
            // A type that is no keyword must name a template. The template's own name is accepted
            // too, because it is not in the set until its declaration ends.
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
                // Peek leaves the token after the last ']' for the outer loop. A declaration such
                // as array FLOAT m[4][4] yields two fixed sizes, which ReadMembers multiplies to
                // 16.
                while (lex_.Peek(d) && d.type == T_OBRACKET) {
                    lex_.Next(d);
                    if (!lex_.Next(d)) return LexFail();
                    Dim dim;
                    if (d.type == T_INTEGER) {
                        dim.fixed = d.integer;
                    } else if (d.type == T_NAME) {
                        // The current member is not in the list yet, so only earlier ones can
                        // match. They must be single integers, since ReadMembers records values
                        // for members without dimensions and looks sizes up there by index. If
                        // names repeat, the latest match wins.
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
        // From here on later members and objects can name this template.
        templates_.Add(tpl);
        return DXFILE_OK;
    }

    // [...] or [Name <guid>, Name, ...]
    HRESULT ParseRestriction(Template& tpl) {
        Token t;
        if (!lex_.Next(t)) return LexFail();
        if (t.type == T_DOT) {
            // The first dot has been read by the test above, so two more complete the ellipsis.
            for (int i = 0; i < 2; ++i)
                if (!Expect(T_DOT, t)) return Fail(t, "'...'", t);
            if (!Expect(T_CBRACKET, t)) return Fail(t, "']'", t);
            tpl.kind = Template::Kind::Open;
            return DXFILE_OK;
        }
        // An empty pair of brackets also ends up here with no entries, and ChildAllowed then
        // refuses each child.
        tpl.kind = Template::Kind::Restricted;
        // At the top of the loop t is the next token still to be judged, so each branch reads one
        // ahead before going round again. Commas between names are skipped but not required.
        for (;;) {
            if (t.type == T_CBRACKET) return DXFILE_OK;
            if (t.type == T_COMMA) {
                if (!lex_.Next(t)) return LexFail();
                continue;
            }
            if (t.type != T_NAME) return Fail(t, "a template name in the restriction", t);
            std::pair<std::string, std::optional<GUID>> entry{std::string(t.text), std::nullopt};
            if (!lex_.Next(t)) return LexFail();
            // The GUID is optional. With one, ChildAllowed compares GUIDs; without one, it
            // compares names.
            if (t.type == T_GUID) {
                entry.second = t.guid;
                if (!lex_.Next(t)) return LexFail();
            }
            tpl.allowed.push_back(std::move(entry));
        }
    }

    // Values of members come one by one, from single tokens or from lists.
    bool NextNumber(double& real, uint32_t& integer, bool& isReal, size_t& offset) {
        // Numbers still left in an open binary list come first. The list stays open between calls,
        // so one list can feed several members, nested templates and array elements. After that
        // come plain text numbers, then whole tokens.
        if (listLeft_ > 0) {
            if (listFloat_) {
                // A float list holds 8-byte values in files of doubles and 4-byte ones otherwise,
                // so the step through it must match.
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
            // Numbers from a list all report the offset where the list starts.
            offset = listOffset_;
            return true;
        }
        offset = lex_.Offset();
        if (lex_.TextNumber(real, integer, isReal) == 1) {
            // Callers get a usable integer for reals too: 3.0 gives 3, and -1.0 gives 4294967295.
            if (isReal) integer = static_cast<uint32_t>(ToInteger(real));
            return true;
        }
        Token t;
        for (;;) {
            // Returning with haveBad_ unset tells ValueFail that the lexer failed, not that a
            // wrong token was found.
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
        // Opens the list by setting the shared list state, then calls itself once so that the
        // branch at the top delivers the first value.
        if ((t.type == T_INTEGER_LIST || t.type == T_FLOAT_LIST) && t.count > 0) {
            listFloat_ = t.type == T_FLOAT_LIST;
            listLeft_ = t.count;
            listAt_ = t.list;
            listOffset_ = t.offset;
            return NextNumber(real, integer, isReal, offset);
        }
        // An empty list holds no value, so the search goes on with the next token.
        if (t.type == T_INTEGER_LIST || t.type == T_FLOAT_LIST) return NextNumber(real, integer, isReal, offset);
        // Keeps the unexpected token for ValueFail, which knows what was expected in its place.
        badToken_ = t;
        haveBad_ = true;
        return false;
    }

    // Call this only after NextNumber has returned false. It clears haveBad_ so that a later
    // failure is not blamed on an old token.
    HRESULT ValueFail(const char* expected) {
        if (!haveBad_) return LexFail();
        haveBad_ = false;
        return Fail(badToken_, expected, badToken_);
    }

    template <class T>
    void Put(T v) {
        // Reserve must come before End, since growing may move the buffer. The value is copied as
        // bytes because End need not be aligned for T.
        out_.Reserve(sizeof v);
        std::memcpy(out_.End(), &v, sizeof v);
        out_.SetSize(out_.size() + sizeof v);
    }
    void Append(const uint8_t* src, size_t k) {
        // src must lie outside out_, because Reserve may move the buffer. The callers pass bytes
        // of a binary list.
        out_.Reserve(k);
        std::memcpy(out_.End(), src, k);
        out_.SetSize(out_.size() + k);
    }

    // Reads one value and appends it to out_ in the member's own width. integerOut, when given,
    // receives a number as 32-bit integer for use as an array size; for strings it is not written.
    HRESULT ReadPrim(Prim p, DataObject& obj, uint32_t* integerOut) {
        if (p == Prim::String) {
            // A string is a token of its own, so it cannot start while an open list has numbers
            // left.
            if (listLeft_ > 0) return FailWhy(listOffset_, "a string where the list still holds numbers", DXFILEERR_PARSEERROR);
            Token t;
            for (;;) {
                if (!lex_.Next(t)) return LexFail();
                if (t.type != T_COMMA && t.type != T_SEMICOLON) break;
            }
            if (t.type != T_STRING) return Fail(t, "a string", t);
            // The member data holds only a char pointer. The characters, with a terminating zero
            // added, belong to obj.strings, and moving the unique_ptr into it does not change
            // their address. The data is therefore good only as long as the object's strings are.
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
            // Signed and unsigned types of one width share a case because their stored bits are
            // the same.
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
        // The answer is worked out once per template and cached, since ReadMembers asks for it
        // each time it meets a member of that type. A count of 0 marks a template that is not
        // uniform.
        auto it = uniform_.find(&t);
        if (it == uniform_.end()) {
            Prim first = Prim::String;
            uint64_t count = 0;
            bool ok = !t.members.empty();
            for (const Member& m : t.members) {
                // `first` is compared only once count is above 0, as it holds no member's type
                // before that. Three FLOAT members give Float and 3; one FLOAT array of [4][4]
                // gives Float and 16.
                if (m.type == Prim::Template || m.type == Prim::String || (count && m.type != first)) ok = false;
                uint64_t k = 1;
                for (const Dim& d : m.dims) {
                    // A size taken from another member varies from element to element, so no fixed
                    // n exists.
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
        // The array's single dimension must refer to member 0, the count itself. A fixed size or a
        // second dimension sends the template through ReadMembers.
        if (t.members.size() != 2) return false;
        const Member& c = t.members[0];
        const Member& a = t.members[1];
        return c.dims.empty() && IsInteger(c.type) && a.type != Prim::Template && a.type != Prim::String &&
               a.dims.size() == 1 && a.dims[0].member == 0;
    }

    // n elements of a Counted template, as ReadMembers reads them.
    HRESULT ReadCounted(const Template& t, uint64_t n, DataObject& obj) {
        // Tries the quickest way first: whole elements copied from a binary list, then text read
        // on several threads, then the block scanner, and last one element by hand. Each way
        // appends the same bytes to out_, and the loop may switch between them from one element to
        // the next.
        const Prim countType = t.members[0].type;
        const Member& array = t.members[1];
        // The bytes of an integer list match the element's layout only when both the count and the
        // values are 4 bytes wide, so other widths take the slow path.
        const bool dwordCount = countType == Prim::Dword || countType == Prim::SDword;
        const bool dwordArray = array.type == Prim::Dword || array.type == Prim::SDword;
        const bool textFaces = !lex_.Binary() && dwordCount && (dwordArray || array.type == Prim::Float);
        for (uint64_t k = 0; k < n; ++k) {
            if (listLeft_ > 0 && !listFloat_ && dwordCount && dwordArray) {
                // Elements that lie wholly in a binary integer list are the
                // list's bytes as they stand: find how far they go, copy once.
                const uint8_t* at = listAt_;
                uint32_t left = listLeft_;
                uint64_t whole = k;
                // Walking count by count waits on each load; elements of one
                // size (triangles) are checked a group at a time instead.
                if (const uint32_t c = Le32(at); c < left) {
                    // An element is its count plus c values, 4 words for a triangle. c is less
                    // than left, so adding 1 cannot overflow.
                    const uint32_t stride = c + 1;
                    constexpr uint32_t kGroup = 16;
                    // Both limits matter: the group may not run past the n elements wanted, nor
                    // its reads past the end of the list. For triangles a group is 64 words, or
                    // 256 bytes.
                    while (n - whole >= kGroup && left / stride >= kGroup) {
                        bool same = true;
                        for (uint32_t i = 0; i < kGroup; ++i) same &= Le32(at + size_t(i) * stride * 4) == c;
                        // A group of mixed sizes is left for the loop below, which goes element by
                        // element.
                        if (!same) break;
                        at += size_t(kGroup) * stride * 4;
                        left -= kGroup * stride;
                        whole += kGroup;
                    }
                }
                // An element fits if its count is less than the words left, as the count takes one
                // itself. In the list 3,0,1,2,3,5 the first element passes with 3 < 6; then 2
                // words are left, 3 < 2 fails, and the element that runs on into another list is
                // left to the code further down.
                for (uint32_t c; whole < n && left > 0 && (c = Le32(at)) < left; ++whole) {
                    at += (static_cast<size_t>(c) + 1) * 4;
                    left -= c + 1;
                }
                if (whole > k) {
                    Append(listAt_, static_cast<size_t>(at - listAt_));
                    listAt_ = at;
                    listLeft_ = left;
                    // The elements k to whole - 1 are done, and the loop's own ++k moves on to the
                    // next.
                    k = whole - 1;
                    continue;
                }
            }
            if (textFaces && dwordArray && n - k >= kManyFaces && Lexer::Threads() > 1) {
                // Zero means that no whole element was found and the lexer is back where it
                // started, so the next way is tried from the same place.
                if (const uint64_t whole = ManyFaces(n - k)) {
                    k += whole - 1;
                    continue;
                }
            }
            if (textFaces) {
                uint32_t pending = 0;
                const uint64_t whole = dwordArray ? TextCounted<Prim::Dword>(n - k, pending)
                                                  : TextCounted<Prim::Float>(n - k, pending);
                // The scanner stopped inside an element whose count and first values are already
                // in out_, so only the missing values are read. With k 10, whole 5 and pending 2,
                // elements 10 to 14 are done, ReadRun finishes 15, and k becomes 15 before ++k.
                if (pending) {
                    HRESULT hr = ReadRun(array.type, pending, obj);
                    if (hr != DXFILE_OK) return hr;
                    k += whole;
                    continue;
                }
                if (whole) {
                    k += whole - 1;
                    continue;
                }
            }
            // One element by hand. This also takes what the quicker ways refused, such as large
            // counts, counts written as reals, and counts that are not 4 bytes wide.
            uint32_t count;
            double real;
            bool isReal;
            if (listLeft_ > 0 && !listFloat_ && dwordCount) {
                // Takes the count straight from the open list. Its values may lie in the same list
                // or in later ones, which ReadRun handles.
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
            // Each count comes from the input, so it is checked before ReadRun reserves room for
            // it. With 10 bytes left and no open list, a count of 11 passes and 12 is refused.
            if (count > lex_.Remaining() + static_cast<uint64_t>(listLeft_) * 4 + 1 && count > 0)
                return FailWhy(lex_.Offset(), "array \"" + array.name + "\" of " + std::to_string(count) +
                                                  " elements is larger than the data left",
                               DXFILEERR_BADARRAYSIZE);
            HRESULT hr = ReadRun(array.type, count, obj);
            if (hr != DXFILE_OK) return hr;
        }
        return DXFILE_OK;
    }

    // Up to n elements of a Counted template of DWORD count and values from
    // text, for long runs: ManyNumbers reads words for n triangles (more or
    // fewer elements are left to the next call), and the whole elements
    // among them are kept. Returns how many.
    uint64_t ManyFaces(uint64_t n) {
        // Every number but the last takes two bytes at least.
        const size_t words = static_cast<size_t>(std::min<uint64_t>(n * 4, lex_.Remaining() / 2 + 1));
        // Numbers are written beyond the end of out_ and become part of it only at the SetSize
        // below. Nothing in between may reserve, or `at` would no longer be valid.
        out_.Reserve(words * 4);
        uint8_t* const at = out_.End();
        // Rewind needs the starting offset, together with the marks gathered during the read, to
        // find its way back to a given number.
        const size_t from = lex_.Offset();
        std::vector<std::pair<size_t, size_t>> marks;
        const size_t got = lex_.ManyNumbers<uint32_t>(words, at, [](double real, uint32_t integer, bool isReal) {
            return Stored<Prim::Dword>(real, isReal ? static_cast<uint32_t>(ToInteger(real)) : integer, isReal);
        }, &marks);
        size_t used = 0;
        uint64_t whole = 0;
        while (whole < n && used < got) {
            uint32_t count;
            std::memcpy(&count, at + used * 4, 4);
            // Stops at an element whose values were not all read. With the words
            // 3,0,1,2,3,2,1,0,3,5 two elements are whole and used is 8; for the next, 3 is more
            // than the 1 word after it. As used is less than got, the subtraction cannot wrap.
            if (count > got - used - 1) break;
            // Elements of one size are checked sixteen at a time, as in
            // binary lists.
            const size_t stride = static_cast<size_t>(count) + 1;
            constexpr size_t kGroup = 16;
            // Dividing by the stride makes sure that sixteen elements of this size fit in what was
            // read, so the counts looked at below all lie inside it.
            if (n - whole >= kGroup && (got - used) / stride >= kGroup) {
                bool same = true;
                for (size_t i = 1; i < kGroup; ++i) {
                    uint32_t c;
                    std::memcpy(&c, at + (used + i * stride) * 4, 4);
                    same &= c == count;
                }
                if (same) {
                    used += kGroup * stride;
                    whole += kGroup;
                    continue;
                }
            }
            used += stride;
            ++whole;
        }
        // Puts the lexer back after the last number kept, so that the cut-off element is read
        // again from its count. Without this its first numbers would be lost.
        if (used < got) lex_.Rewind(from, used, marks);
        out_.SetSize(out_.size() + used * 4);
        return whole;
    }

    // Up to n elements of a Counted template of DWORD count and P values
    // from text, by the block scanner: the elements it reads whole, and in
    // pending the values an element it stopped inside still needs. Counts
    // are taken only when small, so that their size check cannot fail.
    template <Prim P>
    uint64_t TextCounted(uint64_t n, uint32_t& pending) {
        using T = decltype(Stored<P>(0, 0, false));
        // At most 256 elements a call, which bounds the reservation below. For DWORD values it is
        // 256 * (4 + 64 * 4), or 66560 bytes.
        CountedSink<P> sink{nullptr, std::min<uint64_t>(n, 256)};
        out_.Reserve(static_cast<size_t>(sink.most) * (4 + CountedSink<P>::kMaxCount * sizeof(T)));
        sink.w = out_.End();
        // No limit on the count of numbers is needed, because the sink refuses the next count once
        // it has `most` elements.
        lex_.BlockNumbers(SIZE_MAX, sink);
        // The new size includes the part of an unfinished element already written. The caller must
        // read the pending values next, before anything else is appended.
        out_.SetSize(static_cast<size_t>(sink.w - out_.data()));
        pending = sink.left;
        return sink.whole;
    }

    // n values of one numeric type; whole runs of a binary list are copied.
    HRESULT ReadRun(Prim p, uint64_t n, DataObject& obj) {
        // Text goes to the TextRun for the stored width. The loop below serves binary files.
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
            // Bytes can be copied as they stand only if list and member agree in kind and width. A
            // WORD array from an integer list, or floats from a list of doubles, are converted one
            // by one by ReadPrim.
            if (listLeft_ > 0 && ((dword && !listFloat_) || (flt && listFloat_ && !lex_.Doubles()))) {
                // A run may span several lists. For 10 values from two lists of 6, the first 6 are
                // copied, ReadPrim opens the second list and takes one, and the last 3 are copied.
                // The 3 values over stay open for the next member.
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
            if (n >= kManyNumbers && Lexer::Threads() > 1) {
                // Every number but the last takes two bytes at least.
                const size_t most = static_cast<size_t>(std::min<uint64_t>(n, lex_.Remaining() / 2 + 1));
                out_.Reserve(most * sizeof(T));
                // May deliver fewer numbers than asked for. Those it gives are kept, and the block
                // code below goes on from where it stopped.
                const size_t got = lex_.ManyNumbers<T>(most, out_.End(), [](double real, uint32_t integer, bool isReal) {
                    if (isReal) integer = static_cast<uint32_t>(ToInteger(real));
                    return Stored<P>(real, integer, isReal);
                });
                out_.SetSize(out_.size() + got * sizeof(T));
                n -= got;
                if (n == 0) break;
            }
            // Works in blocks of at most 4096 numbers, so the room reserved at a time stays small
            // however large n is.
            const size_t block = static_cast<size_t>(std::min<uint64_t>(n, 4096));
            out_.Reserve(block * sizeof(T));
            RunSink<P> store{out_.End()};
            size_t k = 0;
            while (k < block) {
                k += lex_.BlockNumbers(block - k, store);
                // What the windows do not take (an exponent, a sign '+', the
                // last bytes) comes a few numbers at a time.
                k += lex_.ShortNumbers(std::min<size_t>(block - k, 8), store);
                double real;
                uint32_t integer;
                bool isReal;
                // The test for a full block must come first, since TextNumber would otherwise take
                // a number that belongs to the next block or member.
                if (k == block || lex_.TextNumber(real, integer, isReal) != 1) break;
                store(real, integer, isReal);
                ++k;
            }
            // Must happen before ReadPrim below, which appends at the end of out_ and would
            // overwrite the numbers just stored.
            out_.SetSize(static_cast<size_t>(store.w - out_.data()));
            n -= k;
            // The scanners stopped early, so at least one value is still due. ReadPrim either
            // reads it as a token, after which scanning resumes, or returns the error.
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
        // Reads the members in declared order and packs their values into out_ without padding.
        // Nested templates that no quicker way covers call this again with depth + 1.
        if (depth > kMaxNesting) return FailWhy(lex_.Offset(), "templates nested too deeply", DXFILEERR_BADOBJECT);
        // Holds the values of the single integer members read so far, by member index, so that
        // later array sizes can refer to them. Templates of up to 16 members need no heap memory.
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
                // Looked up by name at each read, so the member uses whatever template that name
                // stands for now.
                sub = templates_.ByName(m.typeName);
                if (!sub) return FailWhy(lex_.Offset(), "member type \"" + m.typeName + "\" is not a known template", DXFILEERR_NOTEMPLATE);
            }
            // A member without dimensions is read once. With several the sizes multiply, and a 0
            // among them means that nothing is read and the member's span has length 0.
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
            // Number arrays, uniform templates and counted templates each have a quick way that
            // yields the same bytes as the general loop. Strings are kept out because ReadRun
            // handles only numbers.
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
            // The span is an offset and a length in the object's data, not a pointer, so it still
            // holds after the data moves out of out_.
            if (spans) spans->push_back({m.name, start, out_.size() - start});
        }
        return DXFILE_OK;
    }

    // An open parent takes any child and a closed one none. For a restricted parent, an entry with
    // a GUID is matched by GUID alone, so a child of the same name but another GUID is refused.
    bool ChildAllowed(const Template& parent, const Template& child) const {
        if (parent.kind == Template::Kind::Open) return true;
        if (parent.kind == Template::Kind::Closed) return false;
        for (const auto& [name, guid] : parent.allowed)
            if (guid ? *guid == child.guid : SameIgnoringCase(name, child.name)) return true;
        return false;
    }

    // TemplateName [name] { [<guid>] members children }
    HRESULT ParseObject(const Token& typeTok, std::shared_ptr<DataObject>& out, int depth) {
        // Reads the header, then the members, then the children, calling itself for each nested
        // object. `out` is set only when the closing brace has been read, so a failed object does
        // not reach the caller.
        if (depth > kMaxNesting) return FailWhy(typeTok.offset, "objects nested too deeply", DXFILEERR_BADOBJECT);
        const Template* tpl = templates_.ByName(typeTok.text);
        if (!tpl) return FailWhy(typeTok.offset, "no template \"" + std::string(typeTok.text) + "\" is known", DXFILEERR_NOTEMPLATE);
        auto obj = std::make_shared<DataObject>();
        // ByName gives a plain pointer. The matching shared pointer is stored so that the template
        // lives as long as the object does.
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
        // Only looks ahead, because without a GUID this token already belongs to the first member.
        // A GUID found here replaces one given before the brace.
        if (!lex_.Peek(g)) return LexFail();
        if (g.type == T_GUID) {
            lex_.Next(g);
            obj->id = g.guid;
        }
        // The list state and out_ are shared by all objects of this parser, so they are reset
        // before the members are read.
        listLeft_ = 0;
        out_.SetSize(0);
        HRESULT hr = ReadMembers(*tpl, *obj, 0, &obj->members);
        if (hr != DXFILE_OK) return hr;
        // Large data is handed over; small data is copied and the buffer
        // kept for the next object.
        if (out_.size() >= kHandOverBytes) obj->data = out_.Take();
        else obj->data.Assign(out_.data(), out_.size());
        // A list may not run on past the members into the children, so values left over mean that
        // the data does not match the template.
        if (listLeft_ > 0)
            return FailWhy(listOffset_, "the list holds " + std::to_string(listLeft_) + " values more than \"" +
                                            tpl->name + "\" takes", DXFILEERR_PARSEERROR);
        for (;;) {
            if (!lex_.Next(t)) return LexFail();
            if (t.type == T_CBRACE) break;
            if (t.type == T_SEMICOLON || t.type == T_COMMA) continue;
            // An inner brace without a type name is a reference in one of the forms { Name }, {
            // <guid> } or { Name <guid> }. It is only recorded here, not looked up, so the target
            // may come later in the file.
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
                // A child whose template is unknown passes this test, and the nested ParseObject
                // then reports it.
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

    // Moves on through the input over successive calls of Next, so the parser goes through its
    // data once.
    Lexer lex_;
    std::string name_;
    TemplateSet& templates_;
    std::string error_;
    // Binary list being consumed.
    uint32_t listLeft_ = 0;
    bool listFloat_ = false;
    // The next unread value of the open list. It points at the bytes the list token refers to and
    // holds no copy of them.
    const uint8_t* listAt_ = nullptr;
    size_t listOffset_ = 0;
    Token badToken_;
    bool haveBad_ = false;
    // Results of Uniform by template address: the type and the numbers per element, or String and
    // 0 for templates that are not uniform.
    std::map<const Template*, std::pair<Prim, uint32_t>> uniform_;
    // Collects the member data of the object being read. Small objects leave its memory in place
    // for the next one.
    DataBytes out_;
};

// ---- ParsedFile ------------------------------------------------------------

ParsedFile::ParsedFile(DataBytes bytes, std::string name, const TemplateSet& registered)
    : bytes_(std::move(bytes)), name_(std::move(name)), templates_(registered) {}

ParsedFile::ParsedFile(const std::vector<uint8_t>& bytes, std::string name, const TemplateSet& registered)
    : name_(std::move(name)), templates_(registered) {
    // Copies the caller's bytes, so the vector may go away afterwards. The other constructor takes
    // over its buffer without copying.
    bytes_.Assign(bytes.data(), bytes.size());
}

// Defined here because destroying the parser_ pointer needs the complete Parser class, which only
// this source file has.
ParsedFile::~ParsedFile() = default;

// Checks the header, unpacks the body if needed and sets up the parser, but reads no object yet. A
// failure is kept in state_, so later ParseNext calls return it as well.
HRESULT ParsedFile::Open() {
    std::string why;
    HRESULT hr = ReadHeader(bytes_.data(), bytes_.size(), header_, why);
    if (hr == DXFILE_OK && header_.compressed) hr = Decompress(bytes_.data(), bytes_.size(), body_, why);
    if (hr != DXFILE_OK) {
        error_ = name_ + ": " + why;
        state_ = hr;
        return hr;
    }
    // An uncompressed body starts after the 16 bytes of the header and is used in place, so bytes_
    // must hold at least that much here.
    const uint8_t* body = header_.compressed ? body_.data() : bytes_.data() + 16;
    size_t size = header_.compressed ? body_.size() : bytes_.size() - 16;
    // The parser gets a pointer into bytes_ or body_ and a reference to templates_, so these must
    // stay put while parser_ exists. templates_ is this file's own copy, so its declarations do
    // not reach the registered set.
    parser_ = std::make_unique<Parser>(body, size, header_, name_, templates_);
    return DXFILE_OK;
}

HRESULT ParsedFile::ParseNext(std::shared_ptr<DataObject>& out) {
    // The first result other than DXFILE_OK is final: the end of the objects and errors alike are
    // returned again without reading on. Without a call to Open there is no parser, which gives
    // DXFILEERR_BADFILE.
    if (state_ != DXFILE_OK) return state_;
    if (!parser_) return DXFILEERR_BADFILE;
    HRESULT hr = parser_->Next(out);
    if (hr == DXFILE_OK) {
        // Kept so that FindByName and FindById can search it. They see only the objects parsed so
        // far.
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
    // Objects that ParseNext has already returned stay in top_, so this can finish a file that was
    // begun one object at a time.
    while ((hr = ParseNext(ignored)) == DXFILE_OK) {
    }
    return hr == DXFILEERR_NOMOREOBJECTS ? DXFILE_OK : hr;
}

namespace {
template <class Pred>
std::shared_ptr<DataObject> Search(const std::vector<std::shared_ptr<DataObject>>& top, Pred pred) {
    // Top-level objects are all tested before any nested one, so a match at the top wins over one
    // inside an earlier object.
    for (auto& o : top)
        if (pred(*o)) return o;
    // Nested objects are walked with a stack of their own instead of recursion. The plain pointers
    // are good for the length of the search because the objects in `top` own their children.
    std::vector<const DataObject*> stack;
    for (auto it = top.rbegin(); it != top.rend(); ++it) stack.push_back(it->get());
    while (!stack.empty()) {
        const DataObject* o = stack.back();
        stack.pop_back();
        for (auto it = o->children.rbegin(); it != o->children.rend(); ++it) {
            // A reference carries only a name or an id and no object, so there is nothing to test
            // or go into.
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
    // Objects without an id do not match, whatever id is asked for.
    return Search(top_, [&](const DataObject& o) { return o.id && *o.id == id; });
}

// Adds the templates of a complete X file image, header included, to the set. The parsing runs in
// TemplatesOnly, so a data object in the input makes the whole call fail.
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
        // The parser is local, so its message is copied out before returning.
        error = parser.Error();
        return hr;
    }
    // Reached only when all declarations have been read, so the caller's set takes on the whole
    // block or stays as it was.
    set = std::move(copy);
    return DXFILE_OK;
}

}  // namespace kl::xfile
