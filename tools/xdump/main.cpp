// xdump: prints the tree of data objects of an X file, one object a line,
// indented by depth: template name and GUID, object name, every member's
// value, then its children and references. The standard templates are
// registered first, then "Template.inp" when the file's own folder holds
// one (as the walkthrough's folder does), then each --templates FILE, whose
// declarations replace earlier ones of the same GUID. Exit status 1 with a
// message when the file cannot be read.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/dxfile/xparse.h"
#include "platform/core/runtime.h"

using namespace kl::xfile;

namespace {

std::string GuidText(const GUID& g) {
    // The text takes 36 characters, 32 hex digits and 4 hyphens, plus the terminating NUL.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X", g.Data1, g.Data2, g.Data3,
                  g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
    return buf;
}

// Walks an object's raw data with a single cursor, at_, guided by the template. Nested templates
// advance the same cursor, so a Printer serves one object and one call of Members from outside.
class Printer {
public:
    Printer(const TemplateSet& templates, const DataObject& obj) : templates_(templates), obj_(obj) {}

    std::string Members(const Template& tpl) {
        std::string out;
        // Holds the integer members read so far, by index, because later array members may take
        // their size from them. A nested template gets its own list, since its dimensions index
        // its own members.
        std::vector<uint32_t> values(tpl.members.size(), 0);
        for (size_t i = 0; i < tpl.members.size(); ++i) {
            const Member& m = tpl.members[i];
            uint64_t count = 1;
            // A negative d.member means a fixed size. If member 0 was read as 8 and an array's
            // only dimension names member 0, count is 8. Several dimensions multiply, so 4 by 4
            // prints as one flat list of 16.
            for (const Dim& d : m.dims) count *= d.member >= 0 ? values[static_cast<size_t>(d.member)] : d.fixed;
            if (!out.empty()) out += ' ';
            out += m.name + '=';
            if (!m.dims.empty()) out += '[';
            for (uint64_t k = 0; k < count && ok_; ++k) {
                if (k) out += ',';
                // Only a scalar member records its value for later dimensions; array elements pass
                // null and leave the slot at 0.
                out += Value(m, m.dims.empty() ? &values[i] : nullptr);
            }
            if (!m.dims.empty()) out += ']';
        }
        return out;
    }

private:
    template <class T>
    T Take() {
        T v{};
        // Running out of data yields a zero value and clears ok_, which stops this loop and those
        // of all later members. Their names still appear, with nothing after the '='.
        if (at_ + sizeof v > obj_.data.size()) {
            ok_ = false;
            return v;
        }
        // Copied rather than read through a cast pointer, because members follow one another
        // without padding and may be unaligned.
        std::memcpy(&v, obj_.data.data() + at_, sizeof v);
        at_ += sizeof v;
        return v;
    }

    std::string Value(const Member& m, uint32_t* integer) {
        char buf[64];
        switch (m.type) {
            case Prim::Word: case Prim::SWord: {
                auto v = Take<uint16_t>();
                if (integer) *integer = v;
                std::snprintf(buf, sizeof buf, m.type == Prim::SWord ? "%d" : "%u",
                              m.type == Prim::SWord ? static_cast<int>(static_cast<int16_t>(v)) : static_cast<int>(v));
                return buf;
            }
            case Prim::Dword: case Prim::SDword: {
                auto v = Take<uint32_t>();
                if (integer) *integer = v;
                if (m.type == Prim::SDword) std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(v));
                else std::snprintf(buf, sizeof buf, "%u", v);
                return buf;
            }
            case Prim::Char: case Prim::UChar: case Prim::Byte: {
                auto v = Take<uint8_t>();
                if (integer) *integer = v;
                // CHAR is signed in the format; UCHAR and BYTE are not.
                if (m.type == Prim::Char) std::snprintf(buf, sizeof buf, "%d", static_cast<int>(static_cast<int8_t>(v)));
                else std::snprintf(buf, sizeof buf, "%u", v);
                return buf;
            }
            case Prim::ULongLong: {
                auto v = Take<uint64_t>();
                std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
                return buf;
            }
            // Nine significant digits identify a 32-bit float exactly, and 17 do the same for a
            // double.
            case Prim::Float: std::snprintf(buf, sizeof buf, "%.9g", Take<float>()); return buf;
            case Prim::Double: std::snprintf(buf, sizeof buf, "%.17g", Take<double>()); return buf;
            case Prim::String: {
                // The data holds a pointer to the characters, not the characters themselves, so
                // the cursor advances by the size of a pointer whatever the string's length. A
                // null pointer prints as an empty string.
                const char* s = Take<const char*>();
                return std::string("\"") + (s ? s : "") + "\"";
            }
            case Prim::Template: {
                const Template* sub = templates_.ByName(m.typeName);
                // The size of an unknown template cannot be known, so the cursor stays where it
                // is.
                if (!sub) return "?";
                return "(" + Members(*sub) + ")";
            }
        }
        return "?";
    }

    const TemplateSet& templates_;
    const DataObject& obj_;
    size_t at_ = 0;
    bool ok_ = true;
};

void Print(const TemplateSet& templates, const DataObject& obj, int depth) {
    std::string line(static_cast<size_t>(depth) * 2, ' ');
    line += obj.tpl->name + " <" + GuidText(obj.tpl->guid) + ">";
    if (!obj.name.empty()) line += " \"" + obj.name + "\"";
    if (obj.id) line += " id=<" + GuidText(*obj.id) + ">";
    // A new Printer for each object starts the cursor at the beginning of that object's data.
    std::string members = Printer(templates, obj).Members(*obj.tpl);
    if (!members.empty()) line += " " + members;
    std::printf("%s\n", line.c_str());
    for (const Child& c : obj.children) {
        if (c.kind == Child::Kind::Data) {
            Print(templates, *c.data, depth + 1);
        } else {
            // A reference is printed by name or id and not followed, so its target's contents are
            // not repeated here and references cannot cause endless recursion.
            std::string ref(static_cast<size_t>(depth + 1) * 2, ' ');
            ref += "-> reference";
            if (!c.refName.empty()) ref += " \"" + c.refName + "\"";
            if (c.refId) ref += " <" + GuidText(*c.refId) + ">";
            std::printf("%s\n", ref.c_str());
        }
    }
}

int Usage() {
    std::fprintf(stderr,
                 "usage: xdump [--templates FILE]... FILE\n"
                 "  the Template.inp beside FILE, when there is one, is registered before any --templates\n");
    // Status 2 marks a wrong command line, apart from the 1 used for failures.
    return 2;
}

// "Template.inp" in the folder of `file`, in any letter case, or empty.
std::filesystem::path TemplatesBeside(const char* file) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path dir = fs::path(file).parent_path();
    // A bare file name such as "model.x" has no parent path, so the current folder is searched.
    if (dir.empty()) dir = ".";
    // With ec given, a folder that cannot be opened yields an empty range, and the result is the
    // same as finding no such file.
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::string name = entry.path().filename().string();
        // tolower needs a value in the unsigned char range; a plain char may be negative for
        // non-ASCII letters.
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (name == "template.inp" && entry.is_regular_file(ec)) return entry.path();
    }
    return {};
}

// Adds one file's declarations to the shared set and prints its own error message, so callers only
// need to stop on false.
bool Register(const std::string& path, TemplateSet& templates) {
    std::vector<uint8_t> bytes;
    if (!kl::ReadFileBytes(path.c_str(), bytes)) {
        std::fprintf(stderr, "xdump: %s\n", kl::GetError());
        return false;
    }
    std::string why;
    HRESULT hr = ParseTemplates(bytes.data(), bytes.size(), templates, why);
    if (hr != DXFILE_OK) {
        std::fprintf(stderr, "xdump: %s: %s (0x%08X)\n", path.c_str(), why.c_str(), static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    TemplateSet templates;
    std::string why;
    if (ParseTemplates(reinterpret_cast<const uint8_t*>(kStandardTemplates), kStandardTemplatesSize, templates, why) !=
        DXFILE_OK) {
        std::fprintf(stderr, "xdump: standard templates: %s\n", why.c_str());
        return 1;
    }
    const char* file = nullptr;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--templates") == 0) {
            if (++i >= argc) return Usage();
            // Collected now and registered after the loop, so --templates may stand before or
            // after FILE, and the one beside FILE still goes first.
            extra.push_back(argv[i]);
        } else if (!file) {
            file = argv[i];
        } else {
            return Usage();
        }
    }
    if (!file) return Usage();
    const std::filesystem::path beside = TemplatesBeside(file);
    if (!beside.empty() && !Register(beside.string(), templates)) return 1;
    for (const std::string& t : extra)
        if (!Register(t, templates)) return 1;
    std::vector<uint8_t> bytes;
    if (!kl::ReadFileBytes(file, bytes)) {
        std::fprintf(stderr, "xdump: %s\n", kl::GetError());
        return 1;
    }
    ParsedFile parsed(std::move(bytes), file, templates);
    HRESULT hr = parsed.Open();
    std::shared_ptr<DataObject> obj;
    while (hr == DXFILE_OK && (hr = parsed.ParseNext(obj)) == DXFILE_OK) Print(parsed.Templates(), *obj, 0);
    // The loop leaves on the first status that is not DXFILE_OK, including a failed Open. Running
    // out of objects is the normal end; with any other status, the objects read before it have
    // already been printed.
    if (hr != DXFILEERR_NOMOREOBJECTS) {
        std::fprintf(stderr, "xdump: %s (0x%08X)\n", parsed.Error().c_str(), static_cast<unsigned>(hr));
        return 1;
    }
    return 0;
}
