// Raster font rendering, the FNT and NE writers, and anti-aliased labels;
// see media_font.h.
#include "tools/mkcd/media_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

#include "tools/mkcd/media_draw.h"
#include "tools/mkcd/media_tcvn3.h"

namespace mkcd {

// Turns an outline font into 8-bit Windows raster fonts, and draws anti-aliased UTF-8 labels from
// the same kind of outlines. For a .fon, RenderRasterFont fills a RasterFont with cell-sized
// glyphs, EncodeFnt packs each one into a resource, and EncodeFon wraps those resources in an
// executable container. Labels bypass that chain: MeasureText and DrawText both walk the text
// through ForEachGlyph, so measured and drawn widths agree. Both routes share one cached set of
// FreeType faces, whose pixel size and glyph slot change with use, so the mutex is held through
// each whole rendering pass.
const char* const kSansPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kSansBoldPath = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

namespace {

// One FreeType library and one face per outline file for the whole run;
// access is serialised because FreeType faces are not thread-safe.
struct FreeType {
    FT_Library lib = nullptr;
    std::map<std::string, FT_Face> faces;
    std::mutex mutex;
    FreeType() { FT_Init_FreeType(&lib); }
    // Faces belong to the library, so they are released before it.
    ~FreeType() {
        for (auto& [path, face] : faces) FT_Done_Face(face);
        FT_Done_FreeType(lib);
    }
    // The caller must hold the mutex, since this may change the map. The result is never null: a
    // font that cannot be opened ends the process here instead of being reported through an error
    // argument.
    FT_Face Face(const char* path) {
        auto it = faces.find(path);
        if (it != faces.end()) return it->second;
        FT_Face face = nullptr;
        if (!lib || FT_New_Face(lib, path, 0, &face) != 0) {
            std::fprintf(stderr, "mkcd: cannot open the outline font %s (package fonts-dejavu-core)\n", path);
            std::exit(1);
        }
        faces.emplace(path, face);
        return face;
    }
};

// The instance is built on first use, so no font library is started until something is rendered.
FreeType& Ft() {
    static FreeType ft;
    return ft;
}

// Low byte first, as the Windows formats need. It overwrites bytes in place, so the vector must
// already reach at + 2; Add16 is the variant that grows it.
void Put16(std::vector<uint8_t>& v, size_t at, unsigned x) {
    v[at] = uint8_t(x);
    v[at + 1] = uint8_t(x >> 8);
}
void Put32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    Put16(v, at, x & 0xFFFF);
    Put16(v, at + 2, x >> 16);
}
void Add16(std::vector<uint8_t>& v, unsigned x) {
    v.push_back(uint8_t(x));
    v.push_back(uint8_t(x >> 8));
}
// One length byte, then the characters with no terminator. The length byte limits a string to 255
// characters.
void AddPascal(std::vector<uint8_t>& v, std::string_view s) {
    v.push_back(uint8_t(s.size()));
    v.insert(v.end(), s.begin(), s.end());
}

// Offsets are relative to the pen position on the baseline: left counts rightwards, top counts
// upwards to the first row. All zeros means the glyph did not load.
struct Rendered {
    int left = 0, top = 0, rows = 0, cols = 0, advance = 0;
    std::vector<uint8_t> ink;  // rows x cols
};

// Copies the bitmap out because the face has a single glyph slot, which the next load overwrites.
// The face's pixel size must be set beforehand.
Rendered RenderMono(FT_Face face, char32_t cp) {
    Rendered r;
    if (FT_Load_Char(face, cp, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) != 0) return r;
    const FT_GlyphSlot g = face->glyph;
    r.left = g->bitmap_left;
    r.top = g->bitmap_top;
    r.rows = int(g->bitmap.rows);
    r.cols = int(g->bitmap.width);
    // Advances are in 1/64 pixel; adding 32 rounds to the nearest pixel, so 480 (7.5 pixels) gives
    // 512 >> 6 = 8.
    r.advance = int((g->advance.x + 32) >> 6);
    r.ink.resize(size_t(r.rows) * r.cols);
    // The source packs eight pixels per byte, leftmost in the high bit, with pitch bytes per row.
    // Pixel x = 10 is therefore byte 1, shifted right by 5.
    for (int y = 0; y < r.rows; ++y)
        for (int x = 0; x < r.cols; ++x)
            r.ink[size_t(y) * r.cols + x] = (g->bitmap.buffer[y * g->bitmap.pitch + x / 8] >> (7 - x % 8)) & 1;
    return r;
}

// Only ASCII and the Vietnamese letters decide the font size. Other high bytes are still rendered
// later, but a tall one may be clipped and must not shrink the whole font.
bool CountsForSize(int b) {
    if (b < 0x80) return true;
    for (const auto& l : kTcvn3Letters)
        if (l.code == b) return true;
    return false;
}

}  // namespace

bool RenderRasterFont(const char* outlinePath, std::string_view faceName, int cellHeight, int weight,
                      RasterFont& out, std::string* error) {
    if (cellHeight < 6 || cellHeight > 64) {
        if (error) *error = "cell height out of range";
        return false;
    }
    FreeType& ft = Ft();
    // Held to the end, because the pixel size chosen below must still be set on the shared face
    // when the final glyphs are rendered.
    std::lock_guard lock(ft.mutex);
    FT_Face face = ft.Face(outlinePath);

    // The largest pixel size whose letters (with stacked Vietnamese marks)
    // and descenders all fit the cell.
    int px = cellHeight, top = 0, bottom = 0;
    // Tallest rise and deepest descent are gathered separately, as they may come from different
    // letters. In a 16-pixel cell, a rise of 14 and a descent of 4 need 18 rows, so the next
    // smaller size is tried.
    for (; px > 4; --px) {
        FT_Set_Pixel_Sizes(face, 0, FT_UInt(px));
        top = 0;
        bottom = 0;
        for (int b = 0x21; b <= 0xFF; ++b) {
            if (!CountsForSize(b)) continue;
            const Rendered r = RenderMono(face, Tcvn3ToUnicode(uint8_t(b)));
            if (r.rows == 0) continue;
            top = std::max(top, r.top);
            // Rows below the baseline: 13 rows with top 10 leave 3. A glyph wholly above the
            // baseline gives a negative value, which the maximum ignores.
            bottom = std::max(bottom, r.rows - r.top);
        }
        if (top + bottom <= cellHeight) break;
    }
    out = RasterFont{};
    out.face = std::string(faceName);
    out.height = cellHeight;
    // The deepest descender rests on the cell's last row and spare rows go to the top. A 16-row
    // cell with bottom 3 has its baseline at 13.
    out.ascent = cellHeight - bottom;
    out.internalLeading = std::max(0, cellHeight - px);
    // Converts pixels at 96 dpi to points, with 48 added to round to nearest: 13 pixels gives (936
    // + 48) / 96 = 10.
    out.points = (px * 72 + 48) / 96;
    out.weight = weight;
    out.glyphs.resize(size_t(out.lastChar - out.firstChar + 1));
    for (int b = out.firstChar; b <= out.lastChar; ++b) {
        const Rendered r = RenderMono(face, Tcvn3ToUnicode(uint8_t(b)));
        RasterGlyph& g = out.glyphs[size_t(b - out.firstChar)];
        // A glyph that reaches left of its origin is shifted right so that
        // no ink is lost; the cell is as wide as the advance or the ink.
        const int shift = std::max(0, -r.left);
        // With left -2, 9 columns and advance 7, shift is 2 and the width is max(1, 9, 9) = 9. The
        // minimum of 1 keeps a glyph that failed to load from having a zero-width cell.
        g.width = std::max({1, r.advance + shift, r.left + shift + r.cols});
        g.ink.assign(size_t(cellHeight) * g.width, 0);
        for (int y = 0; y < r.rows; ++y) {
            const int row = out.ascent - r.top + y;
            if (row < 0 || row >= cellHeight) continue;  // a filler glyph taller than the letters
            for (int x = 0; x < r.cols; ++x) {
                const int col = r.left + shift + x;
                if (col >= 0 && col < g.width && r.ink[size_t(y) * r.cols + x]) g.ink[size_t(row) * g.width + col] = 1;
            }
        }
    }
    return true;
}

// Header and glyph table are reserved as zeros first and patched last, once the bitmap offsets and
// total size are known. The font must hold a glyph for every code from firstChar to lastChar.
std::vector<uint8_t> EncodeFnt(const RasterFont& f) {
    const int count = f.lastChar - f.firstChar + 1;
    constexpr size_t kHeader = 118;               // FNT 2.0 header
    const size_t tableSize = size_t(count + 1) * 4;  // width and offset per glyph, plus the sentinel
    std::vector<uint8_t> v(kHeader + tableSize, 0);

    // Glyph bitmaps: columns of 8 pixels, each column's rows top to bottom.
    std::vector<uint8_t> bits;
    std::vector<uint32_t> offsets;
    int maxWidth = 0, widthBytes = 0;
    auto addGlyph = [&](const RasterGlyph& g) {
        // Offsets count from the start of the resource. v must not grow until every glyph is
        // added, since its size is the base: with 224 glyphs, 118 + 225 * 4 = 1018 is the first
        // offset.
        offsets.push_back(uint32_t(v.size() + bits.size()));
        // Width rounds up to whole bytes, so a 9-pixel glyph takes two columns of height bytes
        // each; the unused low bits of the second stay 0.
        const int cols = (g.width + 7) / 8;
        widthBytes += cols;
        for (int c = 0; c < cols; ++c)
            for (int y = 0; y < f.height; ++y) {
                uint8_t byte = 0;
                for (int k = 0; k < 8; ++k) {
                    const int x = c * 8 + k;
                    if (x < g.width && g.ink[size_t(y) * g.width + x]) byte |= uint8_t(0x80 >> k);
                }
                bits.push_back(byte);
            }
        maxWidth = std::max(maxWidth, g.width);
    };
    for (const auto& g : f.glyphs) addGlyph(g);
    addGlyph(f.glyphs[0]);  // the sentinel entry: a blank as wide as the space

    const size_t faceOffset = v.size() + bits.size();
    const size_t total = faceOffset + f.face.size() + 1;
    v.insert(v.end(), bits.begin(), bits.end());
    v.insert(v.end(), f.face.begin(), f.face.end());
    v.push_back(0);

    const char copyright[] = "Generated for the Kelmora demo CD from DejaVu Sans";
    Put16(v, 0x00, 0x0200);
    Put32(v, 0x02, uint32_t(total));
    // The text field runs from 0x06 up to 0x42, which is 60 bytes; the limit protects the fields
    // after it.
    std::memcpy(&v[0x06], copyright, std::min(sizeof copyright, size_t(60)));
    Put16(v, 0x42, 0);             // raster
    Put16(v, 0x44, unsigned(f.points));
    Put16(v, 0x46, 96);
    Put16(v, 0x48, 96);
    Put16(v, 0x4A, unsigned(f.ascent));
    Put16(v, 0x4C, unsigned(f.internalLeading));
    Put16(v, 0x4E, 0);
    v[0x50] = 0;                   // italic
    v[0x51] = 0;                   // underline
    v[0x52] = 0;                   // strike-out
    Put16(v, 0x53, unsigned(f.weight));
    v[0x55] = 0;                   // ANSI_CHARSET: the bytes are TCVN3 all the same
    Put16(v, 0x56, 0);             // variable pitch
    Put16(v, 0x58, unsigned(f.height));
    v[0x5A] = 0x21;                // variable pitch, FF_SWISS
    const int xIndex = 'x' - f.firstChar;
    Put16(v, 0x5B, unsigned(f.glyphs[size_t(xIndex)].width));
    Put16(v, 0x5D, unsigned(maxWidth));
    v[0x5F] = uint8_t(f.firstChar);
    v[0x60] = uint8_t(f.lastChar);
    v[0x61] = uint8_t('?' - f.firstChar);  // default char, relative to the first
    v[0x62] = uint8_t(' ' - f.firstChar);  // break char, relative to the first
    // Total bytes across one row of all glyphs, sentinel included, rounded up to even: 225 becomes
    // 226.
    Put16(v, 0x63, unsigned((widthBytes + 1) & ~1));
    Put32(v, 0x65, 0);             // no device name
    Put32(v, 0x69, uint32_t(faceOffset));
    Put32(v, 0x6D, 0);
    Put32(v, 0x71, offsets[0]);
    v[0x75] = 0;
    // Runs to count inclusive to write the sentinel. Entry i sits at 118 + 4 * i, so 'A', index
    // 33, is at 250.
    for (int i = 0; i <= count; ++i) {
        const int w = i < count ? f.glyphs[size_t(i)].width : f.glyphs[0].width;
        Put16(v, kHeader + size_t(i) * 4, unsigned(w));
        Put16(v, kHeader + size_t(i) * 4 + 2, offsets[size_t(i)]);
    }
    return v;
}

// Tables are built with blank resource entries, because positions depend on the sizes of
// everything before the resources. Once header and tables are in v, place() appends each resource
// and fills its entry.
std::vector<uint8_t> EncodeFon(const std::vector<RasterFont>& fonts, std::string_view moduleName) {
    constexpr int kShift = 4;  // resources aligned to 16 bytes
    constexpr size_t kNe = 0x80;
    std::vector<std::vector<uint8_t>> fnts;
    for (const auto& f : fonts) fnts.push_back(EncodeFnt(f));

    // The MZ header and a DOS stub that says what the file is.
    std::vector<uint8_t> v(kNe, 0);
    v[0] = 'M';
    v[1] = 'Z';
    Put16(v, 0x02, unsigned(kNe));   // bytes in the last page
    Put16(v, 0x04, 1);               // pages
    Put16(v, 0x08, 4);               // header paragraphs
    Put16(v, 0x0C, 0xFFFF);
    Put16(v, 0x10, 0xB8);            // sp
    Put16(v, 0x18, 0x40);            // relocation table offset
    Put32(v, 0x3C, uint32_t(kNe));
    const uint8_t stub[] = {0x0E, 0x1F, 0xBA, 0x0E, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x01, 0x4C, 0xCD, 0x21};
    std::memcpy(&v[0x40], stub, sizeof stub);
    const char msg[] = "This is a Windows font file.\r\n$";
    // The message directly follows the 14 stub bytes, and its '$' is the DOS end-of-string mark.
    // Together they end at 64 + 14 + 31 = 109, inside the 128 bytes before the NE header.
    std::memcpy(&v[0x40 + sizeof stub], msg, sizeof msg - 1);

    // Tables after the 64-byte NE header, offsets relative to it.
    std::vector<uint8_t> t;
    const size_t rsrcTab = 0x40;
    Add16(t, kShift);
    // Skips the 8-byte type block (id, count, two reserved words) to the first 12-byte entry. This
    // must be taken before the Add16 calls below enlarge t.
    const size_t fontDirEntry = t.size() + 8;
    Add16(t, 0x8007);  // RT_FONTDIR
    Add16(t, 1);
    Add16(t, 0), Add16(t, 0);
    for (int k = 0; k < 6; ++k) Add16(t, 0);  // filled below
    const size_t fontEntries = t.size() + 8;
    Add16(t, 0x8008);  // RT_FONT
    Add16(t, unsigned(fonts.size()));
    Add16(t, 0), Add16(t, 0);
    for (size_t i = 0; i < fonts.size(); ++i)
        for (int k = 0; k < 6; ++k) Add16(t, 0);
    Add16(t, 0);  // end of types
    // Resource names are addressed from the start of the resource table, which is also the start
    // of t, so this size serves directly as the offset.
    const size_t fontDirName = t.size();
    AddPascal(t, "FONTDIR");
    t.push_back(0);  // end of resource names
    const size_t resTab = t.size();
    std::string module(moduleName);
    // The cast keeps bytes above 0x7F from reaching toupper as negative values, which it does not
    // accept.
    std::transform(module.begin(), module.end(), module.begin(), [](char c) { return char(std::toupper(uint8_t(c))); });
    AddPascal(t, module);
    Add16(t, 0);
    t.push_back(0);
    const size_t modTab = t.size();  // no module references
    const size_t impTab = t.size();
    t.push_back(0);
    const size_t entTab = t.size();
    Add16(t, 0);
    const size_t entLen = 2;

    std::vector<uint8_t> ne(0x40, 0);
    std::vector<uint8_t> nres;
    std::string description = "FONTRES 100,96,96 : " + (fonts.empty() ? std::string("Font") : fonts[0].face);
    for (size_t i = 0; i < fonts.size(); ++i) description += (i ? ", " : " ") + std::to_string(fonts[i].points);
    AddPascal(nres, description.substr(0, 255));
    Add16(nres, 0);
    nres.push_back(0);

    // An absolute file position, unlike the other table offsets in this header, which count from
    // the header's start and so add only 0x40.
    const size_t nresOffset = kNe + ne.size() + t.size();
    ne[0] = 'N';
    ne[1] = 'E';
    ne[2] = 5;
    ne[3] = 10;
    Put16(ne, 0x04, unsigned(0x40 + entTab));
    Put16(ne, 0x06, unsigned(entLen));
    Put16(ne, 0x0C, 0x8000);  // a library module
    Put16(ne, 0x20, unsigned(nres.size()));
    // The segment table is empty, so it can share its offset with the resource table that starts
    // there.
    Put16(ne, 0x22, 0x40);    // no segments
    Put16(ne, 0x24, unsigned(rsrcTab));
    Put16(ne, 0x26, unsigned(0x40 + resTab));
    Put16(ne, 0x28, unsigned(0x40 + modTab));
    Put16(ne, 0x2A, unsigned(0x40 + impTab));
    Put32(ne, 0x2C, uint32_t(nresOffset));
    Put16(ne, 0x32, kShift);
    ne[0x36] = 2;             // Windows
    Put16(ne, 0x3E, 0x0300);  // expected Windows version

    // FONTDIR: the count, then per font its ordinal, the first 113 bytes of
    // its header, an empty device name and the face name.
    std::vector<uint8_t> dir;
    Add16(dir, unsigned(fonts.size()));
    for (size_t i = 0; i < fonts.size(); ++i) {
        // Ordinals start at 1 and must match the resource ids 0x8001 + i given below, whose high
        // bit marks a numeric id.
        Add16(dir, unsigned(i + 1));
        // 113 is 0x71, so the copy stops just before the bitmap offset field.
        dir.insert(dir.end(), fnts[i].begin(), fnts[i].begin() + 113);
        dir.push_back(0);
        dir.insert(dir.end(), fonts[i].face.begin(), fonts[i].face.end());
        dir.push_back(0);
    }

    v.insert(v.end(), ne.begin(), ne.end());
    v.insert(v.end(), t.begin(), t.end());
    v.insert(v.end(), nres.begin(), nres.end());
    // Pads with zeros to the next multiple of 16, for example 0x123 to 0x130, since resource
    // positions are stored in 16-byte units.
    auto align = [&] { v.resize((v.size() + (1u << kShift) - 1) & ~size_t((1u << kShift) - 1), 0); };
    auto place = [&](const std::vector<uint8_t>& res, size_t entryInTable, unsigned flags, unsigned id) {
        align();
        const size_t at = kNe + 0x40 + entryInTable;
        Put16(v, at, unsigned(v.size() >> kShift));
        // Length is also in 16-byte units, rounded up so the tail is covered: 1000 bytes become 63
        // units.
        Put16(v, at + 2, unsigned((res.size() + (1u << kShift) - 1) >> kShift));
        Put16(v, at + 4, flags);
        Put16(v, at + 6, id);
        v.insert(v.end(), res.begin(), res.end());
    };
    place(dir, fontDirEntry, 0x0C50, unsigned(fontDirName));  // named "FONTDIR"
    for (size_t i = 0; i < fonts.size(); ++i) place(fnts[i], fontEntries + i * 12, 0x1C30, unsigned(0x8001 + i));
    align();
    return v;
}

// ---- labels --------------------------------------------------------------

namespace {

// Calls fn for each loaded glyph with its pen position, then once with a null glyph and the final
// pen, which is the text width. Text that fails to decode produces no calls at all. fn runs with
// the mutex held, so it must not measure or draw text itself, and the glyph it receives is valid
// only during that call.
template <typename Fn>
void ForEachGlyph(std::string_view utf8, const TextStyle& style, Fn fn) {
    std::u32string cps;
    if (!DecodeUtf8(utf8, cps)) return;
    FreeType& ft = Ft();
    std::lock_guard lock(ft.mutex);
    FT_Face face = ft.Face(style.outlinePath ? style.outlinePath : kSansPath);
    FT_Set_Pixel_Sizes(face, 0, FT_UInt(style.pixelSize));
    int pen = 0;
    FT_UInt prev = 0;
    for (char32_t cp : cps) {
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        // Index 0 stands for a missing glyph, and prev is also 0 at the start, so neither case is
        // kerned.
        if (prev && index && FT_HAS_KERNING(face)) {
            FT_Vector k;
            if (FT_Get_Kerning(face, prev, index, FT_KERNING_DEFAULT, &k) == 0) pen += int(k.x >> 6);
        }
        // A glyph that fails to load takes no room, and prev keeps the last one that was drawn.
        if (FT_Load_Glyph(face, index, FT_LOAD_RENDER) != 0) continue;
        fn(pen, face->glyph);
        pen += int((face->glyph->advance.x + 32) >> 6);
        prev = index;
    }
    fn(pen, nullptr);
}

}  // namespace

int MeasureText(std::string_view utf8, const TextStyle& style) {
    // Stays 0 when the text cannot be decoded, as the closing call never comes.
    int width = 0;
    ForEachGlyph(utf8, style, [&](int pen, FT_GlyphSlot g) {
        if (!g) width = pen;
    });
    return width;
}

void DrawText(Canvas& canvas, int x, int baselineY, std::string_view utf8, const TextStyle& style) {
    ForEachGlyph(utf8, style, [&](int pen, FT_GlyphSlot g) {
        if (!g) return;
        const FT_Bitmap& bm = g->bitmap;
        for (unsigned r = 0; r < bm.rows; ++r)
            for (unsigned c = 0; c < bm.width; ++c) {
                const uint8_t a = bm.buffer[int(r) * bm.pitch + int(c)];
                // Canvas rows grow downwards while bitmap_top counts upwards, hence the
                // subtraction: baseline 20 and top 10 start at row 10. Coverage 0 to 255 becomes
                // an opacity from 0 to 1.
                if (a) canvas.blend(x + pen + g->bitmap_left + int(c), baselineY - g->bitmap_top + int(r), style.color, a / 255.0);
            }
    });
}

void DrawTextCentred(Canvas& canvas, int left, int width, int centreY, std::string_view utf8, const TextStyle& style) {
    // Measuring finishes and releases the mutex before DrawText takes it again. For size 14 the
    // baseline lands 490 / 100 = 4 pixels below centreY; text wider than the box spills over both
    // sides.
    const int w = MeasureText(utf8, style);
    // Centre on the x-height band: the baseline sits a third of the size
    // below the centre line.
    DrawText(canvas, left + (width - w) / 2, centreY + style.pixelSize * 35 / 100, utf8, style);
}

}  // namespace mkcd
