// The system's dialog face: "MS Shell Dlg" (and the names dialogs use for
// it) is DejaVu Sans, rendered by FreeType at 96 dots per inch one bit per
// pixel, so dialogs and their controls draw crisp text of the size the
// window system would give them. Each size is rendered once into the same
// run form as the raster fonts and kept for the process.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>

#include <strings.h>

#include "platform/gdi/font_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/core/runtime.h"

namespace kl::gdi {
namespace {

constexpr const char* kFaces[] = {"MS Shell Dlg", "MS Shell Dlg 2", "MS Sans Serif"};
constexpr const char* kFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/dejavu",
                                    "/usr/local/share/fonts/dejavu"};
constexpr int kMaxPixels = 200;

bool IsDialogFace(const char* name) {
    for (const char* f : kFaces)
        if (strcasecmp(f, name) == 0) return true;
    return false;
}

std::filesystem::path FontFile(bool bold) {
    const char* file = bold ? "DejaVuSans-Bold.ttf" : "DejaVuSans.ttf";
    for (const char* folder : kFolders) {
        std::filesystem::path p = std::filesystem::path(folder) / file;
        std::error_code ec;
        if (std::filesystem::exists(p, ec)) return p;
    }
    return {};
}

// The character height (em size) in pixels that a LOGFONT height asks for:
// negative heights are character heights, positive ones cell heights,
// zero the dialog default of 8 points.
int EmPixels(FT_Face face, LONG height) {
    if (height < 0) return std::min<int>(-height, kMaxPixels);
    if (height == 0) return 11;
    const double cell = double(face->ascender - face->descender) / face->units_per_EM;
    return std::clamp(int(std::lround(height / cell)), 1, kMaxPixels);
}

std::shared_ptr<const FontFace> Render(FT_Face face, int em, bool bold) {
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(em))) return nullptr;
    auto f = std::make_shared<FontFace>();
    f->name = "MS Shell Dlg";
    const FT_Size_Metrics& m = face->size->metrics;
    f->ascent = int((m.ascender + 63) >> 6);
    const int descent = int((-m.descender + 63) >> 6);
    f->height = f->ascent + descent;
    f->internalLeading = std::max(0, f->height - em);
    f->weight = bold ? FW_BOLD : FW_NORMAL;
    f->pitchAndFamily = VARIABLE_PITCH | FF_SWISS;
    f->firstChar = 32;
    f->lastChar = 255;
    f->defaultChar = '?';
    for (int c = 0; c < 256; ++c) {
        Glyph& g = f->glyphs[size_t(c)];
        // Bytes are Latin-1 code points; controls draw nothing.
        if (c < 32 || (c >= 0x7F && c < 0xA0)) continue;
        if (FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME)) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bm = slot->bitmap;
        g.advance = int((slot->advance.x + 32) >> 6);
        if (bm.pixel_mode != FT_PIXEL_MODE_MONO) continue;
        for (int y = 0; y < int(bm.rows); ++y) {
            const int row = f->ascent - slot->bitmap_top + y;
            if (row < 0 || row >= f->height) continue;
            const uint8_t* bits = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            for (int x = 0; x < int(bm.width);) {
                while (x < int(bm.width) && !((bits[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
                if (x >= int(bm.width)) break;
                const int start = x;
                while (x < int(bm.width) && ((bits[x >> 3] >> (7 - (x & 7))) & 1)) ++x;
                // Glyphs start at the pen position; a stroke left of it is cut.
                const int x0 = std::max(0, slot->bitmap_left + start), x1 = slot->bitmap_left + x;
                if (x1 <= x0) continue;
                g.runs.push_back(GlyphRun{int16_t(row), int16_t(x0), int16_t(x1)});
                g.extent = std::max(g.extent, x1);
            }
        }
    }
    f->glyphs[0] = Glyph{};
    int widest = 0;
    for (const Glyph& g : f->glyphs) widest = std::max(widest, g.advance);
    f->maxWidth = widest;
    f->avgWidth = f->glyphs['x'].advance;
    return f;
}

}  // namespace

std::shared_ptr<const FontFace> SystemDialogFace(const LOGFONT& log) {
    char name[LF_FACESIZE + 1] = {};
    std::memcpy(name, log.lfFaceName, LF_FACESIZE);
    if (!IsDialogFace(name)) return nullptr;
    const bool bold = log.lfWeight >= FW_SEMIBOLD;
    static std::mutex mutex;
    static std::map<std::pair<int, bool>, std::shared_ptr<const FontFace>> cache;
    static FT_Library library = nullptr;
    static FT_Face faces[2] = {nullptr, nullptr};
    std::lock_guard lock(mutex);
    if (!library && FT_Init_FreeType(&library)) return nullptr;
    FT_Face& face = faces[bold ? 1 : 0];
    if (!face) {
        const std::filesystem::path file = FontFile(bold);
        if (file.empty() || FT_New_Face(library, file.c_str(), 0, &face)) {
            face = nullptr;
            kl::SetError("font %s: DejaVu Sans is not installed (fonts-dejavu-core)", name);
            return nullptr;
        }
    }
    const int em = EmPixels(face, log.lfHeight);
    auto& slot = cache[{em, bold}];
    if (!slot) slot = Render(face, em, bold);
    return slot;
}

}  // namespace kl::gdi
