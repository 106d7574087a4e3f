// mkcd: writes the demo CD image, deterministically, into the folder given.
//
//   mkcd <cd folder> [--dense]
//   mkcd --topview <file.bmp>
//
// The image is laid out as the launcher and the walkthrough expect it:
// <cd>/KLData/... for the launcher, <cd>/dodirozi/ for the walkthrough's data
// (the programs themselves are built into it by their own targets). The site
// half writes the models, textures and the map, the media half everything
// else; then every model file and every picture is read back, and the run
// fails naming the first file that does not load. --dense makes a heavier
// site for benchmarks.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "catalog.h"
#include "media.h"
#include "site.h"
#include "site_check.h"

namespace fs = std::filesystem;

static bool MakeFolders(const fs::path& root) {
    static const char* const kFolders[] = {
        "KLData",
        "dodirozi",
        "dodirozi/Nguoi",
        "dodirozi/map",
        "dodirozi/mfc",
        "dodirozi/mfc/dialog",
        "dodirozi/Midi",
        "dodirozi/Gt",
        "dodirozi/Database",
    };
    for (const char* folder : kFolders) {
        std::error_code ec;
        fs::create_directories(root / folder, ec);
        if (ec) {
            std::fprintf(stderr, "mkcd: cannot create %s: %s\n", (root / folder).c_str(), ec.message().c_str());
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: mkcd <cd folder> [--dense] | --topview <file.bmp>\n");
        return 2;
    }
    if (std::strcmp(argv[1], "--topview") == 0) return argc == 3 && WriteTopView(argv[2]) ? 0 : 1;
    SiteOptions options;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--dense") == 0) {
            options.dense = true;
        } else {
            std::fprintf(stderr, "mkcd: unknown option %s\n", argv[i]);
            return 2;
        }
    }
    const auto start = std::chrono::steady_clock::now();
    const fs::path root = argv[1];
    if (!MakeFolders(root)) return 1;

    Catalog catalog;
    if (!WriteSite(root / "dodirozi", catalog, options)) return 1;
    const auto siteDone = std::chrono::steady_clock::now();
    if (!WriteMedia(root, catalog)) return 1;
    const auto mediaDone = std::chrono::steady_clock::now();
    if (!CheckCd(root, catalog)) return 1;
    const auto end = std::chrono::steady_clock::now();

    using ms = std::chrono::milliseconds;
    std::printf("mkcd: site %lld ms, media %lld ms, check %lld ms\n",
                static_cast<long long>(std::chrono::duration_cast<ms>(siteDone - start).count()),
                static_cast<long long>(std::chrono::duration_cast<ms>(mediaDone - siteDone).count()),
                static_cast<long long>(std::chrono::duration_cast<ms>(end - mediaDone).count()));
    return 0;
}
