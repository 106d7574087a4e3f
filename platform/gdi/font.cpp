// Raster fonts: .fon executables and bare .fnt files read through
// FreeType's Windows FNT driver (one face index per size), the registry of
// added font files, and CreateFont's matching over it as GDI does for
// raster fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include <algorithm>
#include <cctype>
#include <tuple>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/font_internal.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/core/runtime.h"

namespace kl::gdi {
namespace {

// Raster fonts are small; anything beyond these is not one.
constexpr size_t kMaxFontFileBytes = size_t(16) << 20;
// Sizes past this count are ignored by LoadFontFile; they do not make the file fail.
constexpr int kMaxFaces = 64;
// Bounds the cell height, glyph bitmap sides and advances alike, which also keeps run coordinates
// well within int16_t.
constexpr int kMaxCellSide = 255;

FT_Library Library() {
    // Started on the first call and kept for the life of the process. A failed start is remembered
    // as null and not tried again, so callers must test the result.
    static FT_Library library = [] {
        FT_Library lib = nullptr;
        if (FT_Init_FreeType(&lib)) lib = nullptr;
        return lib;
    }();
    return library;
}

bool EqualNoCase(const std::string& a, const char* b) {
    const size_t n = std::strlen(b);
    if (a.size() != n) return false;
    // The lengths are already known to match, so one index serves both strings. The casts are
    // needed because tolower is undefined for negative char values.
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// The glyph's set pixels as runs, from FreeType's one-bit bitmap.
bool ReadGlyph(FT_Face face, FT_UInt index, int cellHeight, Glyph& out) {
    // FreeType returns zero for success, so a nonzero result is the failure here and in the other
    // calls.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT)) return false;
    const FT_GlyphSlot slot = face->glyph;
    const FT_Bitmap& bm = slot->bitmap;
    if (slot->format != FT_GLYPH_FORMAT_BITMAP || bm.pixel_mode != FT_PIXEL_MODE_MONO) return false;
    if (int(bm.width) > kMaxCellSide || int(bm.rows) > kMaxCellSide) return false;
    // FreeType gives the advance in 1/64 pixel: 512 becomes 8 pixels.
    out.advance = int(slot->advance.x >> 6);
    if (out.advance < 0 || out.advance > kMaxCellSide) return false;
    out.runs.clear();
    out.extent = 0;
    // Bitmap rows below the font's cell height are dropped, so no run lies outside the cell.
    const int rows = std::min<int>(int(bm.rows), cellHeight);
    for (int y = 0; y < rows; ++y) {
        // Rows are pitch bytes apart, which may be more than the width needs. The signed offset
        // also allows a negative pitch.
        const uint8_t* row = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
        int x = 0;
        const int w = int(bm.width);
        // Bits are read from the highest down, and a run's end is exclusive. A row byte of
        // 01110010 gives runs 1 to 4 and 6 to 7. Blank pixels at the end of a row make no run.
        while (x < w) {
            while (x < w && !((row[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
            if (x >= w) break;
            const int start = x;
            while (x < w && ((row[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
            out.runs.push_back(GlyphRun{int16_t(y), int16_t(start), int16_t(x)});
            // Ends as one past the rightmost set pixel over all rows, and stays 0 for a blank
            // glyph such as a space.
            out.extent = std::max(out.extent, x);
        }
    }
    return true;
}

// Copies what it needs out of the open FreeType face and leaves closing it to LoadFontFile. On
// failure it returns null with the reason in error.
std::shared_ptr<const FontFace> LoadFace(FT_Face face, std::string& error) {
    FT_WinFNT_HeaderRec h;
    if (FT_Get_WinFNT_Header(face, &h)) {
        error = "not a Windows raster font";
        return nullptr;
    }
    // The steps below depend on these checks: glyph indices are counted from first_char, and a
    // range with first above last would hold no characters.
    if (h.pixel_height == 0 || h.pixel_height > kMaxCellSide || h.ascent > h.pixel_height ||
        h.first_char > h.last_char) {
        error = "font header: cell height " + std::to_string(h.pixel_height) + ", ascent " +
                std::to_string(h.ascent) + ", characters " + std::to_string(h.first_char) + "-" +
                std::to_string(h.last_char) + " are not a usable raster font";
        return nullptr;
    }
    auto f = std::make_shared<FontFace>();
    f->name = face->family_name ? face->family_name : "";
    f->height = h.pixel_height;
    f->ascent = h.ascent;
    f->internalLeading = std::min<int>(h.internal_leading, h.pixel_height);
    f->externalLeading = std::min<int>(h.external_leading, kMaxCellSide);
    // A header weight of zero means unstated, and MatchFont needs a real number to compare.
    f->weight = h.weight ? h.weight : FW_NORMAL;
    f->charset = h.charset;
    f->pitchAndFamily = h.pitch_and_family;
    f->italic = h.italic != 0;
    f->underline = h.underline != 0;
    f->strikeOut = h.strike_out != 0;
    f->firstChar = h.first_char;
    f->lastChar = h.last_char;
    // The header stores the default and break characters as offsets from first_char: first 32 with
    // default 96 is character 128. The caps keep the sums within the font's last character and
    // within a byte.
    f->defaultChar = uint8_t(std::min<int>(h.first_char + h.default_char, h.last_char));
    f->breakChar = uint8_t(std::min<int>(h.first_char + h.break_char, 255));
    // Glyph index i + 1 is character first_char + i; index 0 is the
    // font's default character, which codes outside the font draw.
    Glyph fallback;
    if (!ReadGlyph(face, 0, f->height, fallback)) {
        error = "default character cannot be read";
        return nullptr;
    }
    // Fills all 256 entries, so any byte can index the table without a range check. Codes outside
    // the font get a copy of the fallback.
    for (int c = 0; c < 256; ++c) {
        if (c < h.first_char || c > h.last_char) {
            f->glyphs[size_t(c)] = fallback;
            continue;
        }
        // With first_char 32, character 65 is glyph index 34. One unreadable glyph rejects the
        // whole face.
        if (!ReadGlyph(face, FT_UInt(c - h.first_char + 1), f->height, f->glyphs[size_t(c)])) {
            error = "glyph of character " + std::to_string(c) + " cannot be read";
            return nullptr;
        }
    }
    int widest = 0;
    for (const Glyph& g : f->glyphs) widest = std::max(widest, g.advance);
    // Reading the 'x' entry works even if the font lacks that character, as the loop above has
    // filled it with the fallback.
    f->avgWidth = h.avg_width ? h.avg_width : f->glyphs['x'].advance;
    // The header's maximum may be too small, so the widest advance found is the lower limit.
    f->maxWidth = h.max_width ? std::max<int>(h.max_width, widest) : widest;
    return f;
}

// The path is the canonical one and serves as the key for spotting repeats and for removal. The
// faces are shared with any Font that was matched to them.
struct Registered {
    std::filesystem::path path;
    std::vector<std::shared_ptr<const FontFace>> faces;
};

// Returned by reference because AddFontResource and RemoveFontResource change the list in place.
std::vector<Registered>& Registry() {
    static std::vector<Registered> registry;
    return registry;
}

}  // namespace

// All or nothing: if one size fails, the sizes already read are dropped and the result is empty,
// with the reason in error.
std::vector<std::shared_ptr<const FontFace>> LoadFontFile(const uint8_t* data, size_t size, std::string& error) {
    std::vector<std::shared_ptr<const FontFace>> faces;
    FT_Library lib = Library();
    if (!lib) {
        error = "the font engine did not start";
        return faces;
    }
    if (!data || size == 0) {
        error = "empty file";
        return faces;
    }
    if (size > kMaxFontFileBytes) {
        error = "file of " + std::to_string(size) + " bytes is larger than a raster font can be";
        return faces;
    }
    FT_Face face = nullptr;
    // Face 0 is opened first because it tells how many there are. FreeType reads from data without
    // copying it, so the buffer must outlive each open face; the FontFace results no longer need
    // it.
    FT_Error err = FT_New_Memory_Face(lib, data, FT_Long(size), 0, &face);
    if (err) {
        error = "not a font file FreeType can read (error " + std::to_string(err) + ")";
        return faces;
    }
    const long count = std::min<long>(face->num_faces, kMaxFaces);
    for (long i = 0; i < count; ++i) {
        // Face 0 is already open on the first pass. Later passes close the previous face before
        // opening the next, so one is open at a time.
        if (i > 0) {
            FT_Done_Face(face);
            face = nullptr;
            if (FT_New_Memory_Face(lib, data, FT_Long(size), i, &face)) {
                error = "size " + std::to_string(i) + " cannot be opened";
                faces.clear();
                return faces;
            }
        }
        std::shared_ptr<const FontFace> f = LoadFace(face, error);
        if (!f) {
            // Puts the index of the failing size in front of LoadFace's own message.
            error = "size " + std::to_string(i) + ": " + error;
            FT_Done_Face(face);
            faces.clear();
            return faces;
        }
        faces.push_back(std::move(f));
    }
    FT_Done_Face(face);
    return faces;
}

std::shared_ptr<const FontFace> DefaultFace() { return BuiltInFace(); }

std::shared_ptr<const FontFace> MatchFont(const LOGFONT& log, bool& overstrike) {
    overstrike = false;
    // One byte longer than the field and zeroed, so the name is terminated even when lfFaceName
    // fills all its bytes.
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, log.lfFaceName, LF_FACESIZE);
    std::vector<std::shared_ptr<const FontFace>> candidates;
    for (const Registered& r : Registry())
        for (const auto& f : r.faces)
            if (name[0] && EqualNoCase(f->name, name)) candidates.push_back(f);
    std::shared_ptr<const FontFace> best;
    // Reached when no added font has the name, and also when the name is empty, since an empty
    // name matches nothing above.
    if (candidates.empty()) {
        best = SystemDialogFace(log);
        if (!best) best = BuiltInFace();
    } else {
        // Nearest height (cell height when positive, character height when
        // negative, a default of 12 when zero), then width, then weight;
        // ties go to the smaller size.
        auto heightOf = [&](const FontFace& f) {
            // A positive 16 is compared with the full cell. A request of -13 fits a cell of 16
            // with internal leading 3 exactly, since 16 - 3 - 13 is 0.
            if (log.lfHeight > 0) return std::abs(f.height - log.lfHeight);
            if (log.lfHeight < 0) return std::abs((f.height - f.internalLeading) + log.lfHeight);
            return std::abs(f.height - 12);
        };
        auto key = [&](const FontFace& f) {
            const int weight = log.lfWeight ? log.lfWeight : FW_NORMAL;
            // Tuples compare from left to right, so a later field counts only when the earlier
            // ones are equal. A request for 14 is 2 away from both 12 and 16; with equal width and
            // weight terms, the 12 wins. A requested width of zero leaves width out.
            return std::make_tuple(heightOf(f), log.lfWidth ? std::abs(f.avgWidth - log.lfWidth) : 0,
                                   std::abs(f.weight - weight), f.height, f.avgWidth);
        };
        best = candidates[0];
        // The strict comparison keeps the earlier candidate on a full tie, so the order in which
        // fonts were added decides.
        for (const auto& f : candidates)
            if (key(*f) < key(*best)) best = f;
    }
    // Marks a bold request met by a lighter face: 700 asked with a face of 400 sets it, while a
    // face of 600 or more does not.
    overstrike = log.lfWeight >= FW_SEMIBOLD && best->weight < FW_SEMIBOLD;
    return best;
}

// The result holds a plain pointer, not a share in the face. It must not outlive the selected
// font's hold on it, and the second case needs BuiltInFace to keep its own reference.
TextFont FontOf(Dc& dc) {
    if (dc.state.font && dc.state.font->face) return TextFont{dc.state.font->face.get(), dc.state.font->overstrike};
    return TextFont{BuiltInFace().get(), false};
}

}  // namespace kl::gdi

using namespace kl::gdi;

int AddFontResource(LPCSTR file) {
    if (!file) return 0;
    const auto path = kl::ResolvePath(file);
    if (!path) {
        kl::SetError("AddFontResource: %s: no such file", file);
        return 0;
    }
    std::error_code ec;
    // Resolving to one canonical form lets different spellings of a path find the same entry.
    const auto canonical = std::filesystem::weakly_canonical(*path, ec);
    // Adding a file again returns its count of sizes without reading it or storing a second entry,
    // so a single removal is enough.
    for (const Registered& r : Registry())
        if (r.path == canonical) return int(r.faces.size());
    std::vector<uint8_t> bytes;
    if (!kl::ReadFileBytes(file, bytes, kMaxFontFileBytes + 1)) {
        kl::SetError("AddFontResource: %s: %s", file, kl::GetError());
        return 0;
    }
    std::string error;
    auto faces = LoadFontFile(bytes.data(), bytes.size(), error);
    if (faces.empty()) {
        kl::SetError("AddFontResource: %s: %s", file, error.c_str());
        return 0;
    }
    Registry().push_back(Registered{canonical, std::move(faces)});
    // The count must come from the stored entry, because faces was moved from on the line above.
    return int(Registry().back().faces.size());
}

BOOL RemoveFontResource(LPCSTR file) {
    if (!file) return FALSE;
    const auto path = kl::ResolvePath(file);
    if (!path) return FALSE;
    std::error_code ec;
    const auto canonical = std::filesystem::weakly_canonical(*path, ec);
    auto& reg = Registry();
    for (auto it = reg.begin(); it != reg.end(); ++it)
        if (it->path == canonical) {
            // Fonts created from it keep their faces; new ones no longer match.
            reg.erase(it);
            // Returns at once because erase has invalidated the iterator. Paths are unique in the
            // list, so there is no second entry to find.
            return TRUE;
        }
    return FALSE;
}

HFONT CreateFontIndirect(const LOGFONT* log) {
    if (!log) return nullptr;
    auto f = std::make_unique<Font>();
    f->log = *log;
    // Ends the stored name inside its own array, before matching, so later readers of the log can
    // treat it as a string.
    f->log.lfFaceName[LF_FACESIZE - 1] = 0;
    // The font takes a share in the face, which keeps it alive after RemoveFontResource drops the
    // registry's entry.
    f->face = MatchFont(f->log, f->overstrike);
    return static_cast<HFONT>(AddObject(std::move(f)));
}

HFONT CreateFont(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                 DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                 DWORD pitchAndFamily, LPCSTR faceName) {
    // Zeroing matters twice: a null faceName leaves an empty name, which sends MatchFont to its
    // fallbacks, and strncpy, which adds no terminator to a name that is too long, leaves the last
    // byte zero.
    LOGFONT log{};
    log.lfHeight = height;
    log.lfWidth = width;
    log.lfEscapement = escapement;
    log.lfOrientation = orientation;
    log.lfWeight = weight;
    log.lfItalic = BYTE(italic);
    log.lfUnderline = BYTE(underline);
    log.lfStrikeOut = BYTE(strikeOut);
    log.lfCharSet = BYTE(charSet);
    log.lfOutPrecision = BYTE(outPrecision);
    log.lfClipPrecision = BYTE(clipPrecision);
    log.lfQuality = BYTE(quality);
    log.lfPitchAndFamily = BYTE(pitchAndFamily);
    if (faceName) std::strncpy(log.lfFaceName, faceName, LF_FACESIZE - 1);
    return CreateFontIndirect(&log);
}
