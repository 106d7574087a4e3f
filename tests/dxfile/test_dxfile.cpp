// The X-file reader on small fixtures: every form of one content, the
// declaration features, references, look-ups by name, the data layout and
// hostile input.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "platform/dxfile/dxfile.h"
#include "platform/dxfile/xlexer.h"
#include "tests/dxfile/xbuild.h"

namespace {

// The block starts with a file header of its own because RegisterTemplates reads it like a file.
// The templates differ in what they may hold: Part is open to children of every type, Leaf is
// closed, and Box takes Leaf children. Named puts strings and a nested Vector behind a counted
// array, for the layout tests.
const char kTemplates[] = R"(xof 0302txt 0032
template Vector { <3D82AB5E-62DA-11cf-AB39-0020AF71E433> FLOAT x; FLOAT y; FLOAT z; }
template Part { <11111111-0000-0000-0000-000000000001> DWORD n; array Vector points[n]; WORD flags; [...] }
template Leaf { <11111111-0000-0000-0000-000000000002> DWORD id; }
template Box { <11111111-0000-0000-0000-000000000003> DWORD rows; DWORD cols; array DWORD cells[rows][cols]; [Leaf] }
template Named { <11111111-0000-0000-0000-000000000004> DWORD count; array STRING texts[count]; Vector where; }
)";

const GUID kPart = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 1}};
// The last two groups of a GUID in text fill Data4: the fourth gives bytes 0 and 1, the fifth
// bytes 2 to 7. So the ...02 that ends Leaf's declaration above is Data4[7] here.
const GUID kLeaf = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 2}};
const GUID kBox = {0x11111111, 0, 0, {0, 0, 0, 0, 0, 0, 0, 3}};

// One content in text: a Part with two points and a Leaf child, a Box of
// 2 x 3 cells with a reference to the part.
const char kTextBody[] =
    "Part first { 2; 1.5; 2; 3;, -4; 5.25; 6;; 7; Leaf { 42; } }\n"
    "Box { 2; 3; 1, 2, 3, 4, 5, 6;; { first } }\n";

// Builds the content of kTextBody as binary tokens, and the two must be changed together, since
// the forms are compared dump against dump. The doubles flag has to match the float size in the
// header it is used with. The six reals are exact in both widths, so either way the FLOAT members
// end up with the same bytes.
std::vector<uint8_t> BinaryBody(bool doubles) {
    xbuild::Binary b;
    b.Name("Part").Name("first").Open().Ints({2});
    if (doubles) b.Doubles({1.5, 2, 3, -4, 5.25, 6});
    else b.Floats({1.5, 2, 3, -4, 5.25, 6});
    // The integers after the reals need a list of their own. The first Close ends Leaf and the
    // second ends Part, which makes Leaf a child of Part.
    b.Ints({7}).Name("Leaf").Open().Ints({42}).Close().Close();
    // One list covers several members: 2 and 3 are rows and cols, and the next six values fill
    // cells[2][3]. The braces with just a name inside are a reference to the Part above, not a new
    // object, which is why Box can hold it although its restriction names only Leaf.
    b.Name("Box").Open().Ints({2, 3, 1, 2, 3, 4, 5, 6}).Open().Name("first").Close().Close();
    return b.bytes;
}

// Holds a file object with kTemplates registered and at most one enumerator. Open stores its
// result in en without releasing an earlier one, so a Reader is good for one Open; the tests make
// a new one for each file.
struct Reader {
    IDirectXFile* xf = nullptr;
    IDirectXFileEnumObject* en = nullptr;
    Reader() {
        EXPECT_EQ(DirectXFileCreate(&xf), DXFILE_OK);
        // The length leaves out the NUL that ends the array, so the parser sees the text alone.
        EXPECT_EQ(xf->RegisterTemplates(const_cast<char*>(kTemplates), sizeof kTemplates - 1), DXFILE_OK);
    }
    HRESULT Open(const std::vector<uint8_t>& file) {
        // Many tests pass a temporary vector, which is gone once the statement that calls Open
        // ends. The enumerator therefore has to be independent of these bytes when
        // CreateEnumObject returns, although the objects are walked later. The cast is needed
        // because the struct takes a pointer that is not const.
        DXFILELOADMEMORY mem{const_cast<uint8_t*>(file.data()), static_cast<DWORD>(file.size())};
        return xf->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en);
    }
    ~Reader() {
        // en stays null when Open was never called or failed, so it is tested first. xf needs no
        // test, as every test relies on the constructor having made it.
        if (en) en->Release();
        xf->Release();
    }
};

// GetName takes the size of the buffer in n. An object without a name gives an empty string, not
// an error, so nameless objects can be passed here too. A name that does not fit into 80 bytes
// with its NUL fails the expectation.
std::string Name(IDirectXFileObject* o) {
    char buf[80];
    DWORD n = sizeof buf;
    EXPECT_EQ(o->GetName(buf, &n), DXFILE_OK);
    return buf;
}

// A readable dump through the COM surface: type, name, data bytes, children.
std::string Dump(IDirectXFileData* d, int depth = 0) {
    std::string out(static_cast<size_t>(depth) * 2, ' ');
    const GUID* type = nullptr;
    d->GetType(&type);
    char head[64];
    // The test templates share Data1 and differ in the last GUID byte, so the two are folded into
    // one number: Part shows as 11111110, Leaf as 11111113 and Box as 11111112. Data1 alone would
    // make the types look the same.
    std::snprintf(head, sizeof head, "%08X ", type->Data1 ^ type->Data4[7]);
    out += head + Name(d) + " [";
    DWORD size = 0;
    void* data = nullptr;
    d->GetData(nullptr, &size, &data);
    // The data is dumped byte by byte, so two dumps are equal only if the layouts are too. A
    // STRING member is stored as a pointer, whose bytes change from read to read; dumps of objects
    // with strings must not be compared.
    for (DWORD i = 0; i < size; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<uint8_t*>(data)[i]);
        out += hex;
    }
    out += "]\n";
    IDirectXFileObject* child = nullptr;
    while (d->GetNextObject(&child) == DXFILE_OK) {
        IDirectXFileData* cd = nullptr;
        IDirectXFileDataReference* ref = nullptr;
        // The kind of a child is found by asking for each interface in turn. A successful query
        // adds a reference of its own, so cd or ref is released here and child once more at the
        // end of the loop.
        if (child->QueryInterface(IID_IDirectXFileData, reinterpret_cast<void**>(&cd)) == DXFILE_OK) {
            out += Dump(cd, depth + 1);
            cd->Release();
        } else if (child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)) == DXFILE_OK) {
            IDirectXFileData* target = nullptr;
            EXPECT_EQ(ref->Resolve(&target), DXFILE_OK);
            // Prints the name the reference gives and the name of the object it leads to, so a
            // reference that resolves to the wrong object shows up in the text. The target is not
            // dumped again, so a reference back to a parent cannot recurse without end.
            out += std::string(static_cast<size_t>(depth + 1) * 2, ' ') + "-> " + Name(ref) + " = " + Name(target) + "\n";
            target->Release();
            ref->Release();
        }
        child->Release();
    }
    return out;
}

// Dumps the top-level objects one after another until the walk ends. The code that ended it goes
// to end, which tells a complete file (DXFILEERR_NOMOREOBJECTS) from one that broke off. If the
// file cannot be opened, end is left as the caller set it.
std::string DumpAll(const std::vector<uint8_t>& file, HRESULT* end = nullptr) {
    Reader r;
    if (r.Open(file) != DXFILE_OK) return "open failed";
    std::string out;
    IDirectXFileData* d = nullptr;
    HRESULT hr;
    // hr has to outlive the loop, since the value that stops it is the one handed to the caller.
    while ((hr = r.en->GetNextDataObject(&d)) == DXFILE_OK) {
        out += Dump(d);
        d->Release();
    }
    if (end) *end = hr;
    return out;
}

}  // namespace

// The 32-bit text form is the yardstick: its dump is checked by itself first, then the dump of
// each other form must equal it character for character.
TEST(XFileForms, TextBinaryAndCompressedReadAlike) {
    HRESULT end = 0;
    const std::string text = DumpAll(xbuild::WithHeader("xof 0302txt 0032", kTextBody), &end);
    // Comparing dumps alone would also pass if every form stopped at the same place or failed to
    // open with the same message. These three checks make sure that the yardstick was read to its
    // end, with its names and its reference.
    EXPECT_EQ(end, DXFILEERR_NOMOREOBJECTS);
    EXPECT_NE(text.find("first"), std::string::npos);
    EXPECT_NE(text.find("-> first = first"), std::string::npos);
    // The body without its NUL, as the compressed forms take bytes and not a string.
    const std::vector<uint8_t> body(kTextBody, kTextBody + sizeof kTextBody - 1);
    struct Case { const char* name; std::vector<uint8_t> file; } cases[] = {
        {"text 64", xbuild::WithHeader("xof 0302txt 0064", kTextBody)},
        {"binary 32", xbuild::WithHeader("xof 0302bin 0032", BinaryBody(false))},
        {"binary 64", xbuild::WithHeader("xof 0302bin 0064", BinaryBody(true))},
        {"compressed text", xbuild::Compress("xof 0302tzip0032", body)},
        {"compressed text, tiny blocks", xbuild::Compress("xof 0302tzip0032", body, 7)},
        {"compressed binary", xbuild::Compress("xof 0302bzip0032", BinaryBody(false))},
    };
    // One comparison covers types, names, data bytes, the order of children and the resolved
    // references, since Dump writes them all into the text.
    for (const auto& c : cases) EXPECT_EQ(DumpAll(c.file), text) << c.name;
}

// Reads one object of fixed-size members and one with strings, and checks sizes and offsets by
// hand. Loaders copy this memory straight into structs, so a padding byte anywhere would shift
// what follows it.
TEST(XFileLayout, MembersPackedInOrderWithNestedTemplatesAndStrings) {
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032",
                                        "Part p { 2; 1;2;3;, 4;5;6;; 9; }\n"
                                        "Named n { 3; \"ab\", \"\", \"xyz\"; 0.5; 1.5; 2.5; }\n")),
              DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
    DWORD size = 0;
    void* data = nullptr;
    ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
    ASSERT_EQ(size, 4u + 2 * 12 + 2);  // DWORD, two Vectors, WORD: no padding
    float p[6];
    // Skips the DWORD n. The values are copied out with memcpy because members are packed and need
    // not lie at an address that suits their type. p[3] is then the x of the second point, which
    // is 4.
    std::memcpy(p, static_cast<uint8_t*>(data) + 4, sizeof p);
    EXPECT_EQ(p[3], 4.0f);
    // Asking for a member by name gives its own address and size: flags is the two bytes at offset
    // 28, after 4 + 24.
    EXPECT_EQ(d->GetData("flags", &size, &data), DXFILE_OK);
    ASSERT_EQ(size, 2u);
    uint16_t flags;
    std::memcpy(&flags, data, 2);
    EXPECT_EQ(flags, 9);
    EXPECT_EQ(d->GetData("nothing", &size, &data), DXFILEERR_NOTFOUND);
    d->Release();

    ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
    ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
    // Strings are stored as pointers inside the packed data, so with 8-byte pointers the size is 4
    // + 24 + 12 = 40. The pointers begin at offset 4, where they are not aligned, hence the memcpy
    // below.
    ASSERT_EQ(size, 4 + 3 * sizeof(char*) + 12);
    const char* s[3];
    std::memcpy(s, static_cast<uint8_t*>(data) + 4, sizeof s);
    EXPECT_STREQ(s[0], "ab");
    // An empty string must come back as a pointer to a NUL, not as a null pointer; EXPECT_STREQ
    // tells the two apart.
    EXPECT_STREQ(s[1], "");
    EXPECT_STREQ(s[2], "xyz");
    ASSERT_EQ(d->GetData("where", &size, &data), DXFILE_OK);
    float where[3];
    std::memcpy(where, data, 12);
    EXPECT_EQ(where[2], 2.5f);
    d->Release();
}

// A binary string ends with its separator as a DWORD (the documented form)
// or as a two-byte token (as some writers put it); both read alike, mixed in
// one file, and the objects after them stay in step.
TEST(XFileLayout, BinaryStringsEndInEitherTerminatorForm) {
    using End = xbuild::Binary::End;
    // Each case names the terminator form of the three strings one by one. The mixed case switches
    // form twice inside a single array, so a reader that settles on one form from the first string
    // fails it.
    const struct {
        const char* name;
        End first, second, third;
    } cases[] = {
        {"documented", End::Dword, End::Dword, End::Dword},
        {"two-byte", End::Word, End::Word, End::Word},
        {"mixed", End::Word, End::Dword, End::Word},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        xbuild::Binary b;
        b.Name("Named").Name("n").Open().Ints({3});
        // The empty string in the middle has no characters of its own, so its terminator follows
        // its length directly.
        b.String("ab", 19, c.first).String("", 19, c.second).String("xyz", 20, c.third);
        b.Floats({0.5f, 1.5f, 2.5f}).Close();
        // The Leaf is there to show the reader's position. A terminator read two bytes too short
        // or too long moves everything after it, and then either the floats, the name Leaf or the
        // value 42 comes out wrong.
        b.Name("Leaf").Open().Ints({42}).Close();
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302bin 0032", b.bytes)), DXFILE_OK);
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(d->GetData("texts", &size, &data), DXFILE_OK);
        ASSERT_EQ(size, 3 * sizeof(char*));
        const char* texts[3];
        std::memcpy(texts, data, sizeof texts);
        EXPECT_STREQ(texts[0], "ab");
        EXPECT_STREQ(texts[1], "");
        EXPECT_STREQ(texts[2], "xyz");
        ASSERT_EQ(d->GetData("where", &size, &data), DXFILE_OK);
        float where[3];
        std::memcpy(where, data, sizeof where);
        EXPECT_EQ(where[2], 2.5f);
        d->Release();
        ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
        // The Leaf was written without a name, so it must not pick up "n" or a string from the
        // object before it.
        EXPECT_EQ(Name(d), "");
        ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
        uint32_t id;
        std::memcpy(&id, data, 4);
        EXPECT_EQ(id, 42u);
        d->Release();
        EXPECT_EQ(r.en->GetNextDataObject(&d), DXFILEERR_NOMOREOBJECTS);
    }
}

// Text numbers of every shape the scanner tells apart: short runs, runs
// of eight digits or more on either side of the point, leading zeros,
// signs, exponents, more digits than 64 bits hold. Each reads as its
// correctly rounded value, in DOUBLE and (rounded again) in FLOAT members,
// also when it ends the file.
TEST(XFileNumbers, TextNumbersReadAsTheirCorrectlyRoundedValues) {
    // Some values sit on an edge. 9007199254740993 is 2^53 + 1, halfway between two doubles, and
    // rounds to the even one, 9007199254740992. 1e400 is beyond the largest double and gives
    // infinity, 1e-400 gives zero, and -0.0 and -1e-400 must keep their sign.
    const char* numbers[] = {
        "0", "7", "-3", "+12", "1234567", "12345678", "2147483647", "-2147483648", "0.5", ".25", "5.", "-0.0",
        "0000012.5000000", "1.1234567", "1.12345678", "0.000000123456789", "12345678.125", "3.14159265358979323846",
        "123456789012345678901234", "9007199254740993", "1e3", "2.5E-3", "-7e+2", "1e400", "6.02e23", "-1.5e-10",
        "0.1", "0.3", "0.7", "2.7", "0.30000000000000004", "1234567.1234567", "99999999.99999999",
        "4294967295", "3000000000", "1e-400", "-1e-400", "-1e400",
    };
    const size_t n = sizeof numbers / sizeof *numbers;
    const char* gaps[] = {",", " ,\n", ";\t", ",\r\n"};
    std::string list;
    // The first number has no gap before it; number i follows gaps[i % 4], so the second one comes
    // after " ,\n".
    for (size_t i = 0; i < n; ++i) list += std::string(i ? gaps[i % 4] : "") + numbers[i];
    // The file declares both templates itself, so this test needs nothing beyond the reader's own
    // parsing of declarations. The same list is read twice, once into DOUBLE and once into FLOAT.
    // The closing brace follows the last number after a single separator and is the last byte of
    // the file.
    const std::string body =
        "template Reals { <11111111-0000-0000-0000-000000000005> DWORD n; array DOUBLE d[n]; }\n"
        "template Singles { <11111111-0000-0000-0000-000000000006> DWORD n; array FLOAT f[n]; }\n"
        "Reals {" + std::to_string(n) + ";" + list + ";;}\nSingles{" + std::to_string(n) + ";" + list + ";}";
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK);
    // Objects come back in file order, so the first pass gets Reals and the second Singles.
    for (bool single : {false, true}) {
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(d->GetData(single ? "f" : "d", &size, &data), DXFILE_OK);
        ASSERT_EQ(size, n * (single ? 4 : 8));
        for (size_t i = 0; i < n; ++i) {
            // strtod gives the expected value from the very text that was written, so a new number
            // can be added to the list without working out its bits.
            const double want = std::strtod(numbers[i], nullptr);
            if (single) {
                float got;
                std::memcpy(&got, static_cast<uint8_t*>(data) + i * 4, 4);
                // The expected float is the double rounded once more, not the decimal rounded
                // straight to float. The two can differ in the last bit in rare cases, and the
                // reader is held to the first.
                const float wantSingle = static_cast<float>(want);
                EXPECT_EQ(std::memcmp(&got, &wantSingle, 4), 0) << numbers[i] << " read as " << got;
            } else {
                double got;
                std::memcpy(&got, static_cast<uint8_t*>(data) + i * 8, 8);
                // Compares bits instead of using ==, under which 0.0 and -0.0 would be equal and a
                // lost sign would go unseen.
                EXPECT_EQ(std::memcmp(&got, &want, 8), 0) << numbers[i] << " read as " << got;
            }
        }
        d->Release();
    }
}

namespace {

// What may stand between two values, as writers put it: separators, blanks,
// CR LF, comments (holding numbers that must not be read) and NULs.
const std::string kGaps[] = {
    ",", ";", " ,\n", ";\r\n", ",\r\n# a comment, 1;2\r\n", "; // a note 3.5\n", "\t,\t", std::string(",\0", 2),
    "  ;;  \n", ",\n// 7\n# 8\n",
};

// list[i] joined by the gaps in turn, starting with the gap after `from`.
std::string Joined(const std::vector<std::string>& list, size_t from) {
    // Number i is preceded by kGaps[(from + i) % 10] and the first by nothing. With from = 9 the
    // first gap used is entry 0, the plain comma. Raising from by one moves each gap to the number
    // before, so ten values of from in a row put every gap before every number but the first.
    std::string out;
    for (size_t i = 0; i < list.size(); ++i)
        out += (i ? kGaps[(from + i) % std::size(kGaps)] : std::string()) + list[i];
    return out;
}

}  // namespace

// The same numbers at every offset of the file within 64 bytes and as the
// last bytes before the closing brace, so runs of digits and separators
// fall across every load boundary and at the end of the buffer.
TEST(XFileNumbers, NumbersReadAlikeAtEveryOffsetWithCommentsAndCrLf) {
    const std::vector<std::string> numbers = {
        "0", "7", "-3", "+12", "1234567", "12345678", "0.5", ".25", "5.", "-0.0", "1.1234567", "1.12345678",
        "12345678.125", "1e3", "2.5E-3", "27.000000", "-0.291871", "1234567.1234567", "0.000000", "99999999.9",
    };
    const char* kDecl =
        "template Reals { <11111111-0000-0000-0000-000000000005> DWORD n; array DOUBLE d[n]; }\n"
        "template Singles { <11111111-0000-0000-0000-000000000006> DWORD n; array FLOAT f[n]; }\n";
    // Each added blank moves the objects one byte on, so 64 steps cover every position in a
    // 64-byte block; the other eight repeat positions with different gaps, because pad also picks
    // where the gaps start.
    for (size_t pad = 0; pad < 72; ++pad) {
        // Singles starts its gaps three further on than Reals, so within one file the same number
        // stands after a different gap in each list.
        const std::string body = kDecl + std::string(pad, ' ') + "Reals{" + std::to_string(numbers.size()) + ";" +
                                 Joined(numbers, pad) + ";;}\nSingles{" + std::to_string(numbers.size()) + ";" +
                                 Joined(numbers, pad + 3) + ";}";
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK) << "pad " << pad;
        for (bool single : {false, true}) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << "pad " << pad;
            DWORD size = 0;
            void* data = nullptr;
            ASSERT_EQ(d->GetData(single ? "f" : "d", &size, &data), DXFILE_OK);
            // The size is checked before any value, as an early stop or a number split in two
            // would otherwise make the loop compare the wrong elements or read past the data.
            ASSERT_EQ(size, numbers.size() * (single ? 4 : 8)) << "pad " << pad;
            for (size_t i = 0; i < numbers.size(); ++i) {
                const double want = std::strtod(numbers[i].c_str(), nullptr);
                if (single) {
                    float got;
                    std::memcpy(&got, static_cast<uint8_t*>(data) + i * 4, 4);
                    const float wantSingle = static_cast<float>(want);
                    EXPECT_EQ(std::memcmp(&got, &wantSingle, 4), 0) << numbers[i] << " read as " << got << ", pad " << pad;
                } else {
                    double got;
                    std::memcpy(&got, static_cast<uint8_t*>(data) + i * 8, 8);
                    EXPECT_EQ(std::memcmp(&got, &want, 8), 0) << numbers[i] << " read as " << got << ", pad " << pad;
                }
            }
            d->Release();
        }
    }
}

// Counted runs (a count, then that many indices, as faces are written) at
// every offset, with every kind of gap, ending right before the brace.
TEST(XFileNumbers, CountedRunsReadAlikeAtEveryOffset) {
    // A Face is itself a counted array, so the size of Faces is known only after each count has
    // been read. Nested templates are laid out in place without padding, which turns the whole
    // object into a plain run of DWORDs.
    const char* kDecl =
        "template Face { <11111111-0000-0000-0000-000000000007> DWORD n; array DWORD idx[n]; }\n"
        "template Faces { <11111111-0000-0000-0000-000000000008> DWORD count; array Face faces[count]; }\n";
    // The words are what values must turn into, one for one. In the second case -1 wraps to
    // 4294967295 and 2.9 is cut to 2. In the third, the 0 is a face without indices, and the 1
    // right after it has to be read as the next count, not as an index.
    struct Case {
        const char* name;
        std::vector<std::string> values;  // the count of faces, then each face
        std::vector<uint32_t> words;
    } cases[] = {
        {"triangles and a quad", {"3", "3", "10", "11", "12", "4", "0", "1", "2", "3", "3", "1234567", "7654321", "9"},
         {3, 3, 10, 11, 12, 4, 0, 1, 2, 3, 3, 1234567, 7654321, 9}},
        {"long, negative and real indices", {"2", "2", "4294967295", "-1", "3", "2.9", "12345678", "+5"},
         {2, 2, 4294967295u, 4294967295u, 3, 2, 12345678, 5}},
        {"an empty face", {"2", "0", "1", "8"}, {2, 0, 1, 8}},
    };
    for (const Case& c : cases) {
        for (size_t pad = 0; pad < 72; ++pad) {
            const std::string body = kDecl + std::string(pad, ' ') + "Faces{" + Joined(c.values, pad) + ";;}";
            Reader r;
            ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK) << c.name << ", pad " << pad;
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << c.name << ", pad " << pad;
            DWORD size = 0;
            void* data = nullptr;
            ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
            // The vector takes its length from the object, not from the expected list, so that a
            // run of the wrong length shows as a difference in the comparison.
            std::vector<uint32_t> got(size / 4);
            // An object without data may come with no address at all, and memcpy must not be given
            // a null pointer, even for zero bytes.
            if (size) std::memcpy(got.data(), data, got.size() * 4);
            EXPECT_EQ(got, c.words) << c.name << ", pad " << pad;
            d->Release();
        }
    }
}

namespace {

// Long arrays, so that the numbers are read a 64-byte window at a time:
// shapes the windows take (up to eight digits on either side of the point)
// and the ones they leave to the general path (nine digits, mantissas of
// 2^53 and more, exponents, '+', a bare point, a number longer than a
// window), between gaps that include comments, NULs and a run of blanks
// longer than a window. '|' joins numbers with no gap between them.
const std::vector<std::string> kWindowReals = {
    "0", "7", "-3", "12345678", "123456789", "-99999999", "0.5", "27.000000", "-0.291871", "12345678.12345678",
    "99999999.99999999", "90071992.54740993", "90071992.54740991", "1e3", "2.5E-3", "+12", ".25", "5.", "-0.0",
    "0.000000", "1.12345678", "1.123456789", "00000001", "-00000000.00000001", "316.000000", "4294967296",
    "0." + std::string(70, '0') + "1", "-12.5", "1.5|.25", "1|-2", "2.5|-7", "3.|.5",
};
// These go into DWORDs, so the interesting values are those that change on the way: 4294967296 is
// 2^32 and wraps to 0, -1.5 is cut to -1 and becomes 4294967295, and 1e3 must give 1000 although
// it is not written as an integer.
const std::vector<std::string> kWindowInts = {
    "0", "7", "-3", "12345678", "123456789", "4294967295", "-2147483648", "99999999", "+12", "00000001", "2.9",
    "-1.5", "1e3", "4294967296", "65535", "3", "1|-2",
};
const std::vector<std::string> kWindowGaps = {
    ",", ";", " ,\n", ";\r\n", ",\r\n# a comment, 1;2\r\n", "; // 3.5\n", "\t,\t", std::string(",\0", 2),
    std::string(70, ' ') + ",", ",",
};

// Appends an entry of a number pool to out, its '|' taken out; each number
// it joins goes on numbers.
void AppendEntry(const std::string& entry, std::string& out, std::vector<std::string>& numbers) {
    // Taking the smaller of find's result and the size turns "not found" into the end of the
    // entry. For "1.5|.25" the first pass takes 0 to 3, the second 4 to 7, and at = 8 ends the
    // loop. The output is then 1.5.25, which the reader has to part at the second point.
    for (size_t at = 0, bar; at <= entry.size(); at = bar + 1) {
        bar = std::min(entry.find('|', at), entry.size());
        numbers.push_back(entry.substr(at, bar - at));
        out += numbers.back();
    }
}

// count entries of pool, each followed by gap (i * 7 + from) % gaps; the
// numbers they hold are appended to numbers.
std::string WindowList(const std::vector<std::string>& pool, size_t count, size_t from, std::vector<std::string>& numbers) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // The steps 7 and 5 share no factor with the sizes they are reduced by: 10 gaps, 32 reals
        // and 17 integers. So the list passes through the whole pool and all the gaps before
        // either repeats. An entry added to or taken from a pool must keep this so, or part of it
        // is never used.
        if (i) out += kWindowGaps[(i * 7 + from) % kWindowGaps.size()];
        const std::string& entry = pool[(i * 5 + from) % pool.size()];
        AppendEntry(entry, out, numbers);
    }
    return out;
}

}  // namespace

// Numbers in arrays long enough for the window scanner, at every offset of
// a window: DOUBLE and FLOAT as their correctly rounded values, DWORD as
// the integer (or the real, cut toward zero) they give.
TEST(XFileNumbers, LongArraysReadAlikeAtEveryWindowOffset) {
    const char* kDecl =
        "template Reals { <11111111-0000-0000-0000-000000000005> DWORD n; array DOUBLE d[n]; }\n"
        "template Singles { <11111111-0000-0000-0000-000000000006> DWORD n; array FLOAT f[n]; }\n"
        "template Words { <11111111-0000-0000-0000-00000000000A> DWORD n; array DWORD w[n]; }\n";
    for (size_t pad = 0; pad < 64; ++pad) {
        // An entry with a bar adds two numbers, so a list of 150 entries holds more than 150 of
        // them. The counts written into the file are therefore taken from these vectors, and the
        // lists must be built before the body is put together.
        std::vector<std::string> numbers[3];
        const std::string lists[3] = {WindowList(kWindowReals, 150, pad, numbers[0]),
                                      WindowList(kWindowReals, 150, pad + 1, numbers[1]),
                                      WindowList(kWindowInts, 150, pad, numbers[2])};
        const std::string body = kDecl + std::string(pad, ' ') + "Reals{" + std::to_string(numbers[0].size()) + ";" +
                                 lists[0] + ";;}\nSingles{" + std::to_string(numbers[1].size()) + ";" + lists[1] +
                                 ";}\nWords{" + std::to_string(numbers[2].size()) + ";" + lists[2] + ";}";
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK) << "pad " << pad;
        for (int kind = 0; kind < 3; ++kind) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << "pad " << pad;
            DWORD size = 0;
            void* data = nullptr;
            // The three objects were written in the order Reals, Singles, Words, and kind follows
            // it. Each has its own member name and element size: 8 bytes for DOUBLE, 4 for the
            // other two.
            ASSERT_EQ(d->GetData(kind == 0 ? "d" : kind == 1 ? "f" : "w", &size, &data), DXFILE_OK);
            ASSERT_EQ(size, numbers[kind].size() * (kind == 0 ? 8 : 4)) << "pad " << pad;
            const auto* bytes = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < numbers[kind].size(); ++i) {
                const std::string& token = numbers[kind][i];
                const double want = std::strtod(token.c_str(), nullptr);
                if (kind == 0) {
                    EXPECT_EQ(std::memcmp(bytes + i * 8, &want, 8), 0) << token << ", pad " << pad;
                } else if (kind == 1) {
                    const float wantSingle = static_cast<float>(want);
                    EXPECT_EQ(std::memcmp(bytes + i * 4, &wantSingle, 4), 0) << token << ", pad " << pad;
                } else {
                    // Goes through int64_t because converting a negative double straight to an
                    // unsigned type is undefined in C++. The first cast cuts toward zero, the
                    // second keeps the low 32 bits: -3 becomes 4294967293, and 4294967296 becomes
                    // 0.
                    const auto wantWord = static_cast<uint32_t>(static_cast<int64_t>(want));
                    EXPECT_EQ(std::memcmp(bytes + i * 4, &wantWord, 4), 0) << token << ", pad " << pad;
                }
            }
            d->Release();
        }
    }
}

// Decimals of up to eight digits on either side of the point, drawn at
// random and near powers of two, where the quotient by a power of ten is
// made without dividing: each reads as strtod reads it.
TEST(XFileNumbers, DecimalsReadAsTheirCorrectlyRoundedValues) {
    // The fixed values come first: exact powers of two, and neighbours just below and above one,
    // such as 0.12499999 and 0.12500001 around 1/8, where the result changes its exponent.
    std::vector<std::string> numbers = {"0.5", "0.25", "0.125", "1.000000", "2.0", "1024.0", "0.0000001",
                                        "0.99999999", "1.00000001", "0.12499999", "0.12500001", "4095.9999",
                                        "4096.0001", "0.00000001", "99999999.9999999", "1.5", "0.1", "0.3"};
    // The seed is fixed, so each run tests the same numbers and a failure can be repeated.
    std::mt19937_64 random(7);
    for (int i = 0; i < 20000; ++i) {
        // Draws one to eight digits for each side. With whole = 2, part = 3 and the digits 40712,
        // the point goes in at index 2 and gives 40.712. Leading zeros are kept, as in 00.5, since
        // the reader has to accept them too.
        const int whole = 1 + static_cast<int>(random() % 8), part = 1 + static_cast<int>(random() % 8);
        std::string s;
        for (int d = 0; d < whole + part; ++d) s += static_cast<char>('0' + random() % 10);
        s.insert(static_cast<size_t>(whole), ".");
        // One more draw decides the sign, so about half the numbers are negative.
        numbers.push_back((random() & 1) ? "-" + s : s);
    }
    std::string list;
    for (const std::string& s : numbers) list += (list.empty() ? "" : ",") + s;
    const std::string body = "template Reals { <11111111-0000-0000-0000-000000000005> DWORD n; array DOUBLE d[n]; }\n"
                             "Reals{" + std::to_string(numbers.size()) + ";" + list + ";;}";
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
    DWORD size = 0;
    void* data = nullptr;
    ASSERT_EQ(d->GetData("d", &size, &data), DXFILE_OK);
    ASSERT_EQ(size, numbers.size() * 8);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const double want = std::strtod(numbers[i].c_str(), nullptr);
        // The output names just the number, which is enough to try it alone.
        EXPECT_EQ(std::memcmp(static_cast<uint8_t*>(data) + i * 8, &want, 8), 0) << numbers[i];
    }
    d->Release();
}

// Long runs of text faces, which the window scanner reads face by face: a
// count too large for it, an empty face, a real count, a comment inside a
// face and a face cut by the end of a window must read as the general path
// reads them.
TEST(XFileNumbers, LongTextFacesReadAlikeAtEveryWindowOffset) {
    // Both outer templates end in a DWORD named after. It follows the last face or key directly,
    // so a reader that goes one element too far takes it for another count.
    const char* kDecl =
        "template Face { <11111111-0000-0000-0000-000000000007> DWORD n; array DWORD idx[n]; }\n"
        "template Faces { <11111111-0000-0000-0000-000000000008> DWORD count; array Face faces[count]; DWORD after; }\n"
        "template Keys { <11111111-0000-0000-0000-00000000000B> DWORD n; array FLOAT v[n]; }\n"
        "template KeyRun { <11111111-0000-0000-0000-00000000000C> DWORD count; array Keys keys[count]; DWORD after; }\n";
    std::string faces, keys;
    // The expected words are built along with the text, value by value, so the two cannot drift
    // apart when the pattern below is changed.
    std::vector<uint32_t> want, wantKeys;  // counts, then indices or float bits
    const size_t n = 120;
    for (size_t i = 0; i < n; ++i) {
        // The odd faces come at intervals without a common factor, so they meet different
        // neighbours along the run. The first match wins: at i = 34 both 34 % 29 == 5 and 34 % 31
        // == 3 hold, and the face gets 70 indices. Face 3 is empty, face 2 is a quad, and the rest
        // are triangles.
        const uint32_t count = i % 29 == 5 ? 70 : i % 31 == 3 ? 0 : i % 17 == 2 ? 4 : 3;
        // The last separator also carries the value of after. Some of the others put a comment
        // between two faces, whose 9 must not be read as a count.
        const char* sep = i + 1 == n ? ";; 2;" : i % 13 == 4 ? ";, # 9\n" : ";,\n";
        // Where i % 23 == 7 the count is written as a real, 3.0, and stands for three indices
        // whatever count says. This applies to the faces alone; the keys of the same i use count,
        // which is why the two loops below have different limits.
        faces += (i % 23 == 7 ? "3.0" : std::to_string(count)) + ";";
        keys += std::to_string(count) + ";";
        want.push_back(i % 23 == 7 ? 3 : count);
        wantKeys.push_back(count);
        const uint32_t taken = i % 23 == 7 ? 3 : count;
        for (uint32_t k = 0; k < taken; ++k) {
            // The value tells where it came from: 2037 is index 1 of face 2. A word that ends up
            // in the wrong place can so be traced by its number.
            const uint32_t v = static_cast<uint32_t>(i * 1000 + k * 37);
            // The last index gets no gap because the separator of the face follows it. In faces
            // with i % 11 == 6 a comment stands after the second index, so the face goes on behind
            // it.
            const std::string gap = k + 1 == taken ? "" : k == 1 && i % 11 == 6 ? ", // 5\n" : ",";
            faces += std::to_string(v) + gap;
            want.push_back(v);
        }
        for (uint32_t k = 0; k < count; ++k) {
            const std::string value = std::to_string(i) + "." + std::to_string(k * 7 % 1000000);
            // In runs with i % 9 == 1 a line break alone parts the values, without a comma. The
            // part after the point grows with k: for i = 2 and k = 3 the text is 2.21.
            keys += value + (k + 1 == count ? "" : i % 9 == 1 ? "\r\n" : ",");
            const float f = static_cast<float>(std::strtod(value.c_str(), nullptr));
            // Floats are kept as their bits, so that the counts and the values of the keys fit
            // into one list of words that is compared at once.
            uint32_t bits;
            std::memcpy(&bits, &f, 4);
            wantKeys.push_back(bits);
        }
        faces += sep;
        keys += sep;
    }
    want.push_back(2);  // after the faces, which must not read as one more
    wantKeys.push_back(2);
    for (size_t pad = 0; pad < 64; ++pad) {
        const std::string body = kDecl + std::string(pad, ' ') + "Faces{" + std::to_string(n) + ";" + faces +
                                 "}\nKeyRun{" + std::to_string(n) + ";" + keys + "}";
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK) << "pad " << pad;
        for (bool floats : {false, true}) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << "pad " << pad;
            DWORD size = 0;
            void* data = nullptr;
            ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
            const std::vector<uint32_t>& words = floats ? wantKeys : want;
            // The leading 4 bytes are the count of faces, which want leaves out; the copy below
            // skips it in the same way.
            ASSERT_EQ(size, 4 + words.size() * 4) << "pad " << pad;
            std::vector<uint32_t> got(words.size());
            std::memcpy(got.data(), static_cast<const uint8_t*>(data) + 4, got.size() * 4);
            EXPECT_EQ(got, words) << (floats ? "keys" : "faces") << ", pad " << pad;
            d->Release();
        }
    }
}

namespace {

// Arrays long enough to be read in stretches by several threads: plain
// numbers, with now and then what a stretch cannot take (a comment, one
// full of numbers as long as a stretch, a long run of blanks, an exponent,
// '+', nine digits, two numbers with no gap between them), so that
// stretches begin and end inside comments, numbers and gaps. '|' joins
// numbers as in WindowList.
std::string StretchList(const std::vector<std::string>& plain, const std::vector<std::string>& odd, size_t count,
                        uint64_t seed, std::vector<std::string>& numbers, uint64_t oddEvery = 20000) {
    const std::string gaps[] = {",", ";", " ,\n", ";\r\n", "\t,\t", std::string(",\0", 2)};
    // Grows to more than 100000 characters on a single line, all of it inside one comment; the
    // line break that ends it is added where the gap is put together. A scan that starts in the
    // middle sees what looks like ordinary numbers.
    std::string numbersInComment = ",\n#";
    while (numbersInComment.size() < 100000) numbersInComment += " 1, 2; 3.5,";
    const std::string oddGaps[] = {",\n# 1, 2; 3\n", "; // 4.5\n", std::string(70, ' ') + ",", numbersInComment + "\n"};
    // The seed fixes the whole list, so a failure reported with its seed can be built again.
    std::mt19937_64 random(seed);
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        // One entry in oddEvery is odd on average: with 150000 entries and 20000 that is seven or
        // eight a list, and about as many odd gaps. Zero turns both off, and it is tested first
        // because a remainder by zero is undefined.
        const bool oddOne = oddEvery && random() % oddEvery == 0;
        if (i) out += oddEvery && random() % oddEvery == 0 ? oddGaps[random() % std::size(oddGaps)] : gaps[random() % std::size(gaps)];
        const std::string& entry = oddOne ? odd[random() % odd.size()] : plain[random() % plain.size()];
        // Adds to numbers as well as to the text, so an odd entry with a bar counts as two.
        AppendEntry(entry, out, numbers);
    }
    return out;
}

}  // namespace

TEST(XFileNumbers, ArraysReadInStretchesReadAlike) {
    const std::vector<std::string> plainReals = {"0", "7", "-3", "12345678", "0.5", "27.000000", "-0.291871",
                                                 "12345678.12345678", "316.000000", "-12.5", "00000001", "1.12345678"};
    // These are kept apart from the plain numbers because they must stay rare. Between two of them
    // there have to be long runs of ordinary numbers, or the fast way of reading would hardly be
    // used.
    const std::vector<std::string> oddReals = {"1e3", "+12", "123456789", ".25", "1.5|.25", "1|-2", "99999999.99999999"};
    const std::vector<std::string> plainInts = {"0", "7", "-3", "12345678", "99999999", "65535", "3", "100489"};
    const std::vector<std::string> oddInts = {"1e3", "+12", "4294967295", "2.9", "1|-2"};
    const char* kDecl =
        "template Reals { <11111111-0000-0000-0000-000000000005> DWORD n; array DOUBLE d[n]; }\n"
        "template Words { <11111111-0000-0000-0000-00000000000D> DWORD n; array DWORD w[n]; DWORD m; array DWORD more[m]; }\n";
    // After the words, more of them that the last stretch reads on into.
    std::string more = "3000;";
    // The values are simply 0 to 2999, so the check below can compare each with its index.
    for (int i = 0; i < 3000; ++i) more += std::to_string(i) + (i + 1 < 3000 ? "," : ";");
    for (uint64_t seed = 1; seed <= 8; ++seed) {
        std::vector<std::string> numbers[2];
        const std::string reals = StretchList(plainReals, oddReals, 150000, seed, numbers[0]);
        // Odd ones in every other run of words only, so that all stretches
        // join and the last one, read on into `more`, is cut at a mark.
        const std::string words = StretchList(plainInts, oddInts, 150000, seed + 10, numbers[1], seed % 2 ? 20000 : 0);
        // The count is that of the numbers, not of the entries; m and the values of more follow
        // the words within the same object, parted by a single separator.
        const std::string body = kDecl + std::string("Reals{") + std::to_string(numbers[0].size()) + ";" + reals +
                                 ";;}\nWords{" + std::to_string(numbers[1].size()) + ";" + words + ";" + more + "}";
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK);
        for (int kind = 0; kind < 2; ++kind) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << "seed " << seed;
            DWORD size = 0;
            void* data = nullptr;
            ASSERT_EQ(d->GetData(kind == 0 ? "d" : "w", &size, &data), DXFILE_OK);
            ASSERT_EQ(size, numbers[kind].size() * (kind == 0 ? 8 : 4)) << "seed " << seed;
            // Words has a second array after the first. It is checked here for numbers that the
            // first array took or left over, and then w is fetched again, because size and data
            // now describe more.
            if (kind == 1) {
                ASSERT_EQ(d->GetData("more", &size, &data), DXFILE_OK);
                ASSERT_EQ(size, 3000u * 4);
                for (uint32_t i = 0; i < 3000; ++i) EXPECT_EQ(static_cast<const uint32_t*>(data)[i], i) << "seed " << seed;
                ASSERT_EQ(d->GetData("w", &size, &data), DXFILE_OK);
            }
            const auto* bytes = static_cast<const uint8_t*>(data);
            size_t wrong = 0;
            for (size_t i = 0; i < numbers[kind].size(); ++i) {
                const double want = std::strtod(numbers[kind][i].c_str(), nullptr);
                const auto wantWord = static_cast<uint32_t>(static_cast<int64_t>(want));
                const bool same = kind == 0 ? std::memcmp(bytes + i * 8, &want, 8) == 0
                                            : std::memcmp(bytes + i * 4, &wantWord, 4) == 0;
                // Reports at most five wrong numbers for each array. One slip early in the array
                // would shift everything after it and otherwise print a failure for each of some
                // 150000 elements.
                if (!same && wrong++ < 5) ADD_FAILURE() << numbers[kind][i] << " at " << i << ", seed " << seed;
            }
            d->Release();
        }
    }
}

// Long runs of faces, read in stretches and cut back to whole faces: quads
// and empty faces among the triangles (so that the words read for
// triangles are too many or too few), comments inside faces, real and
// large counts, and a member after the faces that must not be taken.
TEST(XFileNumbers, FacesReadInStretchesReadAlike) {
    const char* kDecl =
        "template Face { <11111111-0000-0000-0000-000000000007> DWORD n; array DWORD idx[n]; }\n"
        "template Faces { <11111111-0000-0000-0000-000000000008> DWORD count; array Face faces[count]; "
        "array DWORD after[3]; }\n";
    // The seed also sets the share of empty faces through 30 * seed below: 10 in 400 for seed 1,
    // 40 for seed 2 and 70 for seed 3.
    for (uint64_t seed : {1, 2, 3}) {
        std::mt19937_64 random(seed);
        const size_t n = 60000;
        std::string text = kDecl + std::string("Faces{") + std::to_string(n) + ";\n";
        std::vector<uint32_t> want;
        for (size_t i = 0; i < n; ++i) {
            const uint64_t kind = random() % 400;
            // Taking four words a face as the guess, each 400 faces gain on average 18 from the
            // quads and 67 from the face of 70, and lose 3 for each empty one. That is 55 words
            // more than guessed for seed 1, but 35 fewer for seed 2 and 125 fewer for seed 3, so
            // both kinds of miss occur.
            const uint32_t count = kind == 0 ? 70 : kind < 20 ? 4 : kind < 30 * seed ? 0 : 3;
            text += (kind == 1 ? "3.0" : std::to_string(count)) + ";";
            // Kind 1 falls in the range of the quads but is written as 3.0, so it has three
            // indices and not the four that count says.
            const uint32_t taken = kind == 1 ? 3 : count;
            want.push_back(taken);
            for (uint32_t k = 0; k < taken; ++k) {
                const auto v = static_cast<uint32_t>(random() % 200000);
                // A comment inside a face is rare, one in 20000 gaps between indices, so that most
                // of the text stays plain.
                text += std::to_string(v) + (k + 1 == taken ? "" : random() % 20000 == 0 ? ", # 7\n" : ",");
                want.push_back(v);
            }
            text += i + 1 == n ? ";;\n" : ";,\n";
        }
        // The three values of after are 3 each, so they look like the start of one more triangle.
        // They belong to the expected words, at the very end.
        text += "3; 3; 3;}";
        want.insert(want.end(), {3, 3, 3});
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", text)), DXFILE_OK);
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << "seed " << seed;
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
        ASSERT_EQ(size, 4 + want.size() * 4) << "seed " << seed;
        std::vector<uint32_t> got(want.size());
        std::memcpy(got.data(), static_cast<const uint8_t*>(data) + 4, got.size() * 4);
        // The vectors are compared with == inside EXPECT_TRUE, so a failure gives just the seed;
        // EXPECT_EQ would try to describe two lists of some 200000 words.
        EXPECT_TRUE(got == want) << "seed " << seed;
        d->Release();
    }
}

// Every build of the scanner's window classes agrees with the byte table
// for every byte value at every place in a window.
TEST(XFileNumbers, WindowClassesMatchTheByteTable) {
    std::mt19937_64 random(5);
    // Half the random bytes come from this set, because bytes drawn from all 256 values would
    // seldom be digits or separators and the masks would stay almost empty.
    const std::string common = "0123456789.-+,; \n\r\t#/eE";
    // The first four rounds lay out the 256 byte values in order, 64 a round: byte 5 of round 2 is
    // 133. So each value is seen at least once whatever the random rounds bring.
    for (int round = 0; round < 2000; ++round) {
        uint8_t w[64];
        for (int i = 0; i < 64; ++i)
            w[i] = round < 4 ? static_cast<uint8_t>(round * 64 + i)
                   : random() % 2 ? static_cast<uint8_t>(common[random() % common.size()])
                                  : static_cast<uint8_t>(random());
        // One mask for each class, in the order digits, points, minus signs and separators, with
        // bit i standing for byte i. The order has to match what WindowClasses returns.
        std::array<uint64_t, 4> want{};
        for (int i = 0; i < 64; ++i) {
            const uint64_t bit = uint64_t(1) << i;
            if (w[i] >= '0' && w[i] <= '9') want[0] |= bit;
            if (w[i] == '.') want[1] |= bit;
            if (w[i] == '-') want[2] |= bit;
            // The view is given its length of 7, as the NUL at the end is a separator too and
            // would be lost if the literal were taken as a C string. Characters such as '+', '#',
            // '/' and 'e' belong to none of the four classes and leave their bit clear in each
            // mask.
            if (std::string_view(",; \n\r\t\0", 7).find(static_cast<char>(w[i])) != std::string_view::npos) want[3] |= bit;
        }
        const auto builds = kl::xfile::Lexer::WindowClasses(w);
        for (size_t b = 0; b < builds.size(); ++b) ASSERT_EQ(builds[b], want) << "build " << b << ", round " << round;
    }
}

// Counted runs in binary integer lists: runs of equal faces are copied a
// group at a time, so a different face, a list that ends inside a face and
// words after the last face that look like faces must each land where they
// belong.
TEST(XFileNumbers, CountedRunsInBinaryListsCopyAsTheyStand) {
    const char* kDecl =
        "template Face { <11111111-0000-0000-0000-000000000007> DWORD n; array DWORD idx[n]; }\n"
        "template Faces { <11111111-0000-0000-0000-000000000009> DWORD count; array Face faces[count]; array DWORD tail[64]; }\n";
    // Makes n triangles of four words each: the count 3 and three indices that rise with the face.
    // Neighbouring faces thus have the same shape but different contents, and a face copied twice
    // or left out shows.
    auto triangles = [](uint32_t n, uint32_t from) {
        std::vector<uint32_t> w;
        for (uint32_t i = 0; i < n; ++i) w.insert(w.end(), {3, from + i, from + i + 1, from + i + 2});
        return w;
    };
    auto join = [](std::vector<std::vector<uint32_t>> parts) {
        std::vector<uint32_t> w;
        for (auto& p : parts) w.insert(w.end(), p.begin(), p.end());
        // The tail array is declared with 64 elements, so exactly that many are added. Since each
        // is 3, any group of four looks like a triangle; only the count of faces tells the reader
        // where to stop.
        w.insert(w.end(), 64, 3);  // the tail, which looks like more triangles
        return w;
    };
    // The names take a group as 16 faces: 37 is two groups and five more, 32 exactly two. Cuts are
    // positions in words, where face k starts at 1 + 4k. So 71 falls after the count and first
    // index of face 17, 73 just before face 18, and 130 after the count of face 32.
    struct Case {
        const char* name;
        std::vector<uint32_t> words;  // count, faces, then the tail
        std::vector<size_t> cuts;     // where one list ends and the next begins
    } cases[] = {
        {"whole groups and a rest", join({{37}, triangles(37, 0)}), {}},
        {"exactly two groups", join({{32}, triangles(32, 5)}), {}},
        {"a quad inside a group", join({{41}, triangles(20, 0), {4, 9, 8, 7, 6}, triangles(20, 50)}), {}},
        {"an empty face and a point", join({{35}, triangles(17, 0), {0, 1, 6}, triangles(16, 9)}), {}},
        {"lists that end inside faces", join({{40}, triangles(40, 100)}), {71, 73, 130}},
        {"a list that ends after the count", join({{18}, triangles(18, 1)}), {1}},
    };
    for (const Case& c : cases) {
        xbuild::Binary b;
        b.Name("Faces").Open();
        // Each list runs from the end of the previous one up to its cut, and the last takes the
        // rest, so the lists together hold the words once and in order. The cuts must rise for
        // this to work.
        size_t from = 0;
        for (size_t cut : c.cuts) {
            b.Ints(std::vector<uint32_t>(c.words.begin() + from, c.words.begin() + cut));
            from = cut;
        }
        b.Ints(std::vector<uint32_t>(c.words.begin() + from, c.words.end())).Close();
        Reader r;
        // A binary file cannot carry the declarations as text, so they are registered beforehand,
        // under a text header of 16 bytes. The joined string is a temporary that dies with this
        // statement; the templates must have been taken from it by then.
        ASSERT_EQ(r.xf->RegisterTemplates(const_cast<char*>((std::string("xof 0302txt 0032") + kDecl).c_str()),
                                          static_cast<DWORD>(16 + std::strlen(kDecl))),
                  DXFILE_OK);
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302bin 0032", b.bytes)), DXFILE_OK) << c.name;
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK) << c.name;
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
        std::vector<uint32_t> got(size / 4);
        if (size) std::memcpy(got.data(), data, got.size() * 4);
        EXPECT_EQ(got, c.words) << c.name;
        d->Release();
    }
}

TEST(XFileDeclarations, FileTemplatesRestrictionsArraysAndTolerance) {
    Reader r;
    // Declared in the file itself, a 2-D array sized by two members, comments,
    // missing and doubled separators as exporters write them.
    const char* body =
        "// a comment\n# another\n"
        "template Grid { <22222222-0000-0000-0000-000000000001> DWORD w; DWORD h; array WORD v[h][w]; }\n"
        "Grid g { 3; 2; 1 2 3,, 4;5 6 ;; }\n"
        "Box b { 1; 1; 5;; Leaf { 1; } }\n";
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", body)), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
    DWORD size;
    void* data;
    ASSERT_EQ(d->GetData("v", &size, &data), DXFILE_OK);
    // With w = 3 and h = 2 the array holds 2 x 3 WORDs, 12 bytes. The separators between the six
    // values differ from one to the next, and v[5] being 6 shows that none was skipped or counted
    // as a value.
    ASSERT_EQ(size, 12u);
    uint16_t v[6];
    std::memcpy(v, data, 12);
    EXPECT_EQ(v[5], 6);
    d->Release();
    ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);  // Box may hold a Leaf
    d->Release();

    struct Case { const char* name; const char* body; HRESULT code; } bad[] = {
        {"restricted template holds another", "Box { 1; 1; 5;; Part { 0; 1; } }", DXFILEERR_BADOBJECT},
        {"closed template holds a child", "Leaf { 1; Leaf { 2; } }", DXFILEERR_BADOBJECT},
        {"unknown template", "Gadget { 1; }", DXFILEERR_NOTEMPLATE},
        {"array size not a member", "template T { <22222222-0000-0000-0000-000000000002> array DWORD a[nope]; }", DXFILEERR_BADARRAYSIZE},
        {"too few values", "Leaf { }", DXFILEERR_PARSEERROR},
        {"unterminated object", "Leaf { 1; ", DXFILEERR_PARSEERROR},
        {"string where a number belongs", "Leaf { \"x\"; }", DXFILEERR_PARSEERROR},
        {"bad GUID", "template T { <1234> DWORD a; }", DXFILEERR_PARSEERROR},
    };
    for (const auto& c : bad) {
        // end starts as 0 and is left so if the file does not open. A case therefore passes only
        // when the file opens and the fault comes up during the walk; that goes for the broken
        // template declarations too.
        HRESULT end = 0;
        DumpAll(xbuild::WithHeader("xof 0302txt 0032", c.body), &end);
        EXPECT_EQ(end, c.code) << c.name;
    }
}

// Does not use Reader, since its constructor would already have registered a Leaf with the same
// GUID.
TEST(XFileDeclarations, RegisteringTwiceReplacesByGuid) {
    IDirectXFile* xf = nullptr;
    ASSERT_EQ(DirectXFileCreate(&xf), DXFILE_OK);
    std::string one = "xof 0302txt 0032 template Leaf { <11111111-0000-0000-0000-000000000002> DWORD id; }";
    std::string two = "xof 0302txt 0032 template Leaf { <11111111-0000-0000-0000-000000000002> DWORD id; DWORD more; }";
    ASSERT_EQ(xf->RegisterTemplates(one.data(), static_cast<DWORD>(one.size())), DXFILE_OK);
    ASSERT_EQ(xf->RegisterTemplates(two.data(), static_cast<DWORD>(two.size())), DXFILE_OK);
    // A failing block leaves the registered set as it was.
    std::string broken = "xof 0302txt 0032 template Leaf { <11111111-0000-0000-0000-000000000002> DWORD }";
    // The declaration breaks off after DWORD. The size checked below also shows that this Leaf did
    // not replace the good one before the fault was found.
    EXPECT_NE(xf->RegisterTemplates(broken.data(), static_cast<DWORD>(broken.size())), DXFILE_OK);
    auto file = xbuild::WithHeader("xof 0302txt 0032", "Leaf { 1; 2; }");
    DXFILELOADMEMORY mem{file.data(), static_cast<DWORD>(file.size())};
    IDirectXFileEnumObject* en = nullptr;
    ASSERT_EQ(xf->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(en->GetNextDataObject(&d), DXFILE_OK);
    DWORD size;
    void* data;
    d->GetData(nullptr, &size, &data);
    // Two DWORDs make 8 bytes, so the second declaration is in force; the first would have given
    // 4.
    EXPECT_EQ(size, 8u);
    const GUID* type;
    d->GetType(&type);
    EXPECT_TRUE(*type == kLeaf);
    d->Release();
    en->Release();
    xf->Release();
}

// The look-ups run before the first step of the walk, so the enumerator has to find objects nobody
// has fetched yet.
TEST(XFileLookup, ByNameExactlyAndByGuid) {
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032",
                                        "Leaf _12 { 12; } Leaf _12a { 13; } Leaf _X { 1; } Leaf _x { 2; }\n"
                                        "Leaf g { <33333333-0000-0000-0000-000000000009> 5; }\n")),
              DXFILE_OK);
    // Pairs of names that are easily confused: _1 is the start of _12 and must not match it, and
    // _X and _x are two objects. The empty name finds nothing.
    struct Case { const char* name; HRESULT code; uint32_t id; } cases[] = {
        {"_12", DXFILE_OK, 12}, {"_x", DXFILE_OK, 2}, {"_X", DXFILE_OK, 1}, {"_1", DXFILEERR_NOTFOUND, 0}, {"", DXFILEERR_NOTFOUND, 0},
    };
    for (const auto& c : cases) {
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(r.en->GetDataObjectByName(c.name, &d), c.code) << c.name;
        // d was set to null above, and this relies on its still being null when the name was not
        // found.
        if (!d) continue;
        DWORD size;
        void* data;
        d->GetData(nullptr, &size, &data);
        uint32_t id;
        std::memcpy(&id, data, 4);
        EXPECT_EQ(id, c.id) << c.name;
        d->Release();
    }
    IDirectXFileData* d = nullptr;
    // An object can carry a GUID of its own, written first inside its braces. It names this one
    // object and is not the GUID of its template.
    ASSERT_EQ(r.en->GetDataObjectById({0x33333333, 0, 0, {0, 0, 0, 0, 0, 0, 0, 9}}, &d), DXFILE_OK);
    GUID id;
    d->GetId(&id);
    EXPECT_EQ(id.Data1, 0x33333333u);
    // A look-up does not disturb the walk.
    IDirectXFileData* first = nullptr;
    ASSERT_EQ(r.en->GetNextDataObject(&first), DXFILE_OK);
    EXPECT_EQ(Name(first), "_12");
    first->Release();
    d->Release();
}

// Template names as exporters spell them: an exact name first, then one that
// differs only in case, in objects, members and restrictions; object names
// stay exact.
TEST(XFileLookup, TemplateNamesExactlyThenIgnoringCase) {
    // In the first case pair is two Vectors, 24 bytes, and box is rows, cols and one cell, 12
    // bytes; its child does not count. In the second the file adds a LEAF of 8 bytes beside the
    // registered Leaf of 4. LEAF and Leaf each match exactly, while leaf matches both by case
    // alone and gets the one declared later.
    const struct {
        const char* name;
        const char* body;
        std::vector<DWORD> sizes;  // of the objects in order
    } cases[] = {
        {"objects, members and restrictions",
         "template Pair { <11111111-0000-0000-0000-000000000008> vector a; VECTOR b; }\n"
         "LEAF { 1; } leaf Lower { 2; } pair { 1; 2; 3;; 4; 5; 6;; } box { 1; 1; 5;; lEaF { 6; } }\n",
         {4, 4, 24, 12}},
        {"an exact name first, else the later of two",
         "template LEAF { <11111111-0000-0000-0000-000000000007> DWORD a; DWORD b; }\n"
         "LEAF { 1; 2; } Leaf { 3; } leaf { 4; 5; }\n",
         {8, 4, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Reader r;
        ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", c.body)), DXFILE_OK);
        // The size of the data shows which template was used, as the candidates in a case differ
        // in length.
        for (DWORD expected : c.sizes) {
            IDirectXFileData* d = nullptr;
            ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
            DWORD size = 0;
            void* data = nullptr;
            d->GetData(nullptr, &size, &data);
            EXPECT_EQ(size, expected);
            d->Release();
        }
        IDirectXFileData* d = nullptr;
        EXPECT_EQ(r.en->GetNextDataObject(&d), DXFILEERR_NOMOREOBJECTS);
    }
    // Object names stay exact.
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", "leaf Lower { 2; }")), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(r.en->GetDataObjectByName("Lower", &d), DXFILE_OK);
    const GUID* type = nullptr;
    d->GetType(&type);
    EXPECT_TRUE(*type == kLeaf);
    d->Release();
    // The type name leaf was accepted for Leaf, but the object is called Lower and nothing else.
    EXPECT_EQ(r.en->GetDataObjectByName("lower", &d), DXFILEERR_NOTFOUND);
}

TEST(XFileLookup, NamesNeedABigEnoughBufferAndReferencesMustResolve) {
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032",
                                        "Part a_rather_long_name { 0; 0; { missing } { <11111111-0000-0000-0000-0000000000FF> } }")),
              DXFILE_OK);
    IDirectXFileData* d = nullptr;
    ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
    char small[4];
    DWORD n = sizeof small;
    EXPECT_EQ(d->GetName(small, &n), DXFILEERR_BADVALUE);
    // The name has 18 characters, and n comes back as the size needed with the NUL, so a caller
    // can ask again with a buffer that fits.
    EXPECT_EQ(n, 19u);
    IDirectXFileObject* child = nullptr;
    // One reference goes by name and one by GUID, and neither target exists. The object itself is
    // read without complaint; the error comes when a reference is resolved.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(d->GetNextObject(&child), DXFILE_OK);
        IDirectXFileDataReference* ref = nullptr;
        ASSERT_EQ(child->QueryInterface(IID_IDirectXFileDataReference, reinterpret_cast<void**>(&ref)), DXFILE_OK);
        // Starts as an address that is not null, so the check below proves that Resolve itself
        // clears the pointer when it fails. It is never followed.
        IDirectXFileData* target = reinterpret_cast<IDirectXFileData*>(&n);
        EXPECT_EQ(ref->Resolve(&target), DXFILEERR_BADDATAREFERENCE);
        EXPECT_EQ(target, nullptr);
        ref->Release();
        child->Release();
    }
    EXPECT_EQ(d->GetNextObject(&child), DXFILEERR_NOMOREOBJECTS);
    d->Release();
}

TEST(XFileHostile, BadHeadersTruncationAndLyingCounts) {
    // Faults in the header or the compression show when opening, the others at the first object;
    // where open fails, walk is not looked at. Bodies with NUL bytes are given their length, or
    // they would end at the first. The 4 billion points would need over 51 billion bytes. Part
    // takes children of every type, so the nested Parts fail for their depth and not for a
    // restriction.
    struct Case { const char* name; std::vector<uint8_t> file; HRESULT open; HRESULT walk; } cases[] = {
        {"empty", {}, DXFILEERR_BADFILETYPE, 0},
        {"not xof", xbuild::WithHeader("xyz 0302txt 0032", ""), DXFILEERR_BADFILETYPE, 0},
        {"version 2", xbuild::WithHeader("xof 0202txt 0032", ""), DXFILEERR_BADFILEVERSION, 0},
        {"float size 16", xbuild::WithHeader("xof 0302txt 0016", ""), DXFILEERR_BADFILEFLOATSIZE, 0},
        {"unknown compression", xbuild::WithHeader("xof 0302lzip0032", ""), DXFILEERR_BADFILECOMPRESSIONTYPE, 0},
        {"compressed, no blocks", xbuild::WithHeader("xof 0302tzip0032", std::string("\x40\0\0\0", 4)), DXFILEERR_BADFILE, 0},
        {"compressed, huge size claim", xbuild::WithHeader("xof 0302tzip0032", std::string("\xff\xff\xff\xff", 4)), DXFILEERR_BADFILE, 0},
        {"4 billion points in a small file", xbuild::WithHeader("xof 0302txt 0032", "Part { 4294967295; 1;2;3;; }"), DXFILE_OK, DXFILEERR_BADARRAYSIZE},
        {"binary list past the end", xbuild::WithHeader("xof 0302bin 0032", std::string("\x01\x00\x04\x00\x00\x00Leaf\x0a\x00\x06\x00\xff\xff\xff\x0f", 18)), DXFILE_OK, DXFILEERR_PARSEERROR},
        {"binary unknown token", xbuild::WithHeader("xof 0302bin 0032", std::string("\x63\x00", 2)), DXFILE_OK, DXFILEERR_PARSEERROR},
        {"deep nesting", xbuild::WithHeader("xof 0302txt 0032", [] { std::string s; for (int i = 0; i < 200; ++i) s += "Part { 0; 0; "; return s; }()), DXFILE_OK, DXFILEERR_BADOBJECT},
    };
    for (const auto& c : cases) {
        Reader r;
        EXPECT_EQ(r.Open(c.file), c.open) << c.name;
        if (c.open != DXFILE_OK) continue;
        IDirectXFileData* d = nullptr;
        EXPECT_EQ(r.en->GetNextDataObject(&d), c.walk) << c.name;
        // A failed call must leave no object behind; the caller would not release one.
        EXPECT_EQ(d, nullptr);
    }
}

// An error is not forgotten: asked again, the walk gives the same code instead of trying the text
// after the fault or reporting a normal end.
TEST(XFileHostile, ABadObjectEndsTheWalkAfterTheGoodOnes) {
    Reader r;
    ASSERT_EQ(r.Open(xbuild::WithHeader("xof 0302txt 0032", "Leaf a { 1; } Leaf b { 2; } Leaf c { oops }")), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(r.en->GetNextDataObject(&d), DXFILE_OK);
        d->Release();
    }
    EXPECT_EQ(r.en->GetNextDataObject(&d), DXFILEERR_PARSEERROR);
    EXPECT_EQ(r.en->GetNextDataObject(&d), DXFILEERR_PARSEERROR);
    // The objects read before the fault are still found by name.
    ASSERT_EQ(r.en->GetDataObjectByName("b", &d), DXFILE_OK);
    d->Release();
}

TEST(XFileLoad, FromFileByWindowsNameAndMissingFile) {
    namespace fs = std::filesystem;
    // The process id in the name keeps test programs that run at the same time out of each other's
    // directories.
    fs::path dir = fs::temp_directory_path() / ("kl_dxfile_load_" + std::to_string(::getpid()));
    fs::create_directories(dir / "Models");
    // The stream is a temporary, closed and flushed at the end of the statement, so the file is
    // complete before it is read. Its name differs in case from the one asked for below.
    std::ofstream(dir / "Models" / "Tiny.X") << "xof 0302txt 0032 Leaf { 3; }";
    fs::path old = fs::current_path();
    // The names below are relative, so the directory has to be current. This holds for the whole
    // process and must be undone before the directory is removed; the checks in between are
    // EXPECTs, which let the cleanup run after a failure.
    fs::current_path(dir);
    Reader r;
    // Asks with a backslash and in lower case for what is Models/Tiny.X on disk. The enumerator
    // goes into r.en, so the Reader releases it.
    EXPECT_EQ(r.xf->CreateEnumObject(const_cast<char*>("models\\tiny.x"), DXFILELOAD_FROMFILE, &r.en), DXFILE_OK);
    IDirectXFileEnumObject* none = nullptr;
    EXPECT_EQ(r.xf->CreateEnumObject(const_cast<char*>("models\\gone.x"), DXFILELOAD_FROMFILE, &none), DXFILEERR_FILENOTFOUND);
    EXPECT_EQ(none, nullptr);
    fs::current_path(old);
    fs::remove_all(dir);
}

TEST(XFileStandard, StandardTemplatesReadAnExporterFile) {
    IDirectXFile* xf = nullptr;
    ASSERT_EQ(DirectXFileCreate(&xf), DXFILE_OK);
    ASSERT_EQ(xf->RegisterTemplates(const_cast<char*>(kStandardTemplates), kStandardTemplatesSize), DXFILE_OK);
    // Three objects stand at the top: Header, Material and Frame. The material list is nested in
    // the mesh inside the frame and refers to M by name, which leads from there back to a
    // top-level object read earlier.
    auto file = xbuild::WithHeader("xof 0302txt 0032",
                                   "Header { 1; 0; 1; }\n"
                                   "Material M { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; TextureFilename { \"a.bmp\"; } }\n"
                                   "Frame F { FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n"
                                   "  Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3; 0,1,2;;\n"
                                   "    MeshNormals { 1; 0;0;1;; 1; 3; 0,0,0;; }\n"
                                   "    MeshTextureCoords { 3; 0;0;, 1;0;, 0;1;; }\n"
                                   "    MeshMaterialList { 1; 1; 0;; { M } } } }\n");
    DXFILELOADMEMORY mem{file.data(), static_cast<DWORD>(file.size())};
    IDirectXFileEnumObject* en = nullptr;
    ASSERT_EQ(xf->CreateEnumObject(&mem, DXFILELOAD_FROMMEMORY, &en), DXFILE_OK);
    IDirectXFileData* d = nullptr;
    int objects = 0;
    HRESULT hr;
    while ((hr = en->GetNextDataObject(&d)) == DXFILE_OK) {
        ++objects;
        const GUID* type;
        d->GetType(&type);
        if (*type == TID_D3DRMFrame) {
            // Dump goes down from Frame through Mesh to MeshMaterialList, so finding this text
            // shows that the whole chain was read and the reference resolved.
            EXPECT_NE(Dump(d).find("-> M = M"), std::string::npos);
        }
        d->Release();
    }
    EXPECT_EQ(hr, DXFILEERR_NOMOREOBJECTS);
    // Nested objects are not counted: the mesh and its parts are reached as children, not by
    // GetNextDataObject.
    EXPECT_EQ(objects, 3);
    en->Release();
    xf->Release();
}

#ifdef KL_XDUMP
TEST(XDump, PrintsTheSameTreeForEveryForm) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kl_xdump_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string text = std::string("xof 0302txt 0032\n") + kTemplates + kTextBody;
    // Opens in binary mode, so the bytes reach the disk as they are, which the binary and
    // compressed forms need.
    auto write = [&](const char* name, const std::vector<uint8_t>& bytes) {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
    };
    write("templates.x", std::vector<uint8_t>(kTemplates, kTemplates + sizeof kTemplates - 1));
    write("text.x", xbuild::WithHeader("xof 0302txt 0032", kTextBody));
    write("binary.x", xbuild::WithHeader("xof 0302bin 0032", BinaryBody(false)));
    write("zip.x", xbuild::Compress("xof 0302tzip0032", std::vector<uint8_t>(kTextBody, kTextBody + sizeof kTextBody - 1)));
    // Runs the program on one file with the test templates and returns what it printed. A status
    // of 0 from pclose means that it ended normally with exit code 0; a crash or an error code
    // fails the check under the name of the file.
    auto run = [&](const char* name) {
        std::string cmd = std::string(KL_XDUMP) + " --templates " + (dir / "templates.x").string() + " " + (dir / name).string();
        FILE* p = popen(cmd.c_str(), "r");
        std::string out;
        char buf[4096];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        EXPECT_EQ(pclose(p), 0) << name;
        return out;
    };
    const std::string expect = run("text.x");
    // The text output is checked against a line written out by hand before it serves as the
    // yardstick for the other two forms.
    EXPECT_NE(expect.find("Part <11111111-0000-0000-0000-000000000001> \"first\" n=2 points=[(x=1.5 y=2 z=3),(x=-4 y=5.25 z=6)] flags=7"), std::string::npos) << expect;
    EXPECT_NE(expect.find("  -> reference \"first\""), std::string::npos);
    EXPECT_EQ(run("binary.x"), expect);
    EXPECT_EQ(run("zip.x"), expect);
    write("bad.x", xbuild::WithHeader("xof 0302txt 0032", "Leaf { x }"));
    std::string cmd = std::string(KL_XDUMP) + " " + (dir / "bad.x").string() + " 2>/dev/null";
    // The exit code alone tells a script that the file was bad; the message is sent away to keep
    // the test's own output readable.
    EXPECT_NE(std::system(cmd.c_str()), 0);
    fs::remove_all(dir);
}

// Without options xdump takes the Template.inp beside the file (in any
// letter case, as on a CD), and prints CHAR signed, UCHAR unsigned.
TEST(XDump, TakesTheTemplatesBesideTheFileAndSignsChars) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("kl_xdump_beside_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "TEMPLATE.INP") << "xof 0302txt 0032\n"
                                          "template Signs { <11111111-0000-0000-0000-000000000009> CHAR c; UCHAR u; }\n";
    // Both values have their top bit set when stored in a byte, so a wrong sign shows at once: -5
    // would be printed as 251, and 250 as -6.
    std::ofstream(dir / "model.x") << "xof 0302txt 0032\nSigns s { -5; 250; }\n";
    // Error output is joined to the normal output, so the exact comparison below also fails if the
    // program prints a warning.
    std::string cmd = std::string(KL_XDUMP) + " " + (dir / "model.x").string() + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << out;
    EXPECT_EQ(out, "Signs <11111111-0000-0000-0000-000000000009> \"s\" c=-5 u=250\n");
    fs::remove_all(dir);
}
#endif
