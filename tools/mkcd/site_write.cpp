// WriteSite: turns the site built in memory into files in the walkthrough's
// folder and hands the catalog on to the media half.
#include <cstdio>
#include <exception>
#include <fstream>

#include "map_draw.h"
#include "platform/core/bmp.h"
#include "site.h"
#include "texture_gen.h"

namespace {

bool WriteFile(const std::filesystem::path& path, const void* data, size_t size) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    // Closing before the test flushes the buffer, so an error that shows only on the last write,
    // such as a full disk, is still reported.
    out.close();
    if (!out) {
        std::fprintf(stderr, "mkcd: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    return WriteFile(path, bytes.data(), bytes.size());
}

}  // namespace

// Files are written one by one and a failure stops the run, leaving the earlier ones in place. The
// catalog is replaced only after the template and all models are written, so a failure before that
// leaves the caller's copy untouched.
bool WriteSite(const std::filesystem::path& dodirozi, Catalog& catalog, const SiteOptions& options) {
    try {
        const Site s = BuildSite(options);
        const std::string& templates = TemplateText();
        if (!WriteFile(dodirozi / "Template.inp", templates.data(), templates.size())) return false;

        size_t triangles = 0;
        for (const site::ModelFile& f : s.files) {
            // Collected only to count triangles for the closing message; the model file itself is
            // made from f.
            std::vector<site::WorldTri> tris;
            site::CollectWorld(f, tris);
            triangles += tris.size();
            const std::vector<uint8_t> bytes = xw::Write(site::ToObjects(f, s.materials), f.format);
            if (!WriteFile(dodirozi / f.fileName, bytes)) return false;
        }

        // This must come before the texture loop, which appends an entry for each picture written;
        // assigning afterwards would lose them.
        catalog = s.catalog;
        for (const site::Picture& p : site::MakeTextures()) {
            if (!WriteFile(dodirozi / p.file, kl::bmp::Encode24(p.width, p.height, p.pixels.data()))) return false;
            catalog.textures.push_back({p.file, p.width, p.height, p.transparent});
        }

        constexpr int kMapSize = 160;
        const std::vector<uint32_t> map = site::DrawMap(s, kMapSize);
        // The stream does not create folders, so the map folder must already exist or this write
        // fails.
        if (!WriteFile(dodirozi / "map" / "map.bmp", kl::bmp::Encode24(kMapSize, kMapSize, map.data()))) return false;

        std::printf("mkcd: site of %zu triangles in %zu model files, %zu info ids, %zu narrations\n", triangles,
                    s.files.size(), catalog.infos.size(), catalog.narrations.size());
        return true;
    } catch (const std::exception& e) {
        // Catches what building, encoding or drawing throws; a failed WriteFile has already
        // printed its own message and returned false.
        std::fprintf(stderr, "mkcd: writing the site failed: %s\n", e.what());
        return false;
    }
}

bool WriteTopView(const std::filesystem::path& file) {
    const Site s = BuildSite({});
    int w = 0, h = 0;
    // DrawTopView sets w and h, so it has to run before they are passed to the encoder. Exceptions
    // here go on to the caller, unlike in WriteSite.
    const std::vector<uint32_t> view = site::DrawTopView(s, 2.0f, w, h);
    return WriteFile(file, kl::bmp::Encode24(w, h, view.data()));
}
