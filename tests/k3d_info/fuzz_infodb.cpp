// Hostile information databases: any bytes as "Database\Kelmora.db", looked
// up for a few ids. The text buffer must stay NUL-terminated inside its size.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Globals.h"
#include "LoadDBFile/Loadxdb.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path dir = [] {
        auto d = std::filesystem::temp_directory_path() / ("kl_fuzz_infodb_" + std::to_string(getpid()));
        std::filesystem::create_directories(d / "Database");
        std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", d.c_str());
        return d;
    }();
    if (std::FILE* f = std::fopen((dir / "Database" / "Kelmora.db").c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    for (DWORD id : {12u, 1u, 0xFFFFFFFFu}) {
        LoadInfoText("Kelmora.db", id);
        if (std::memchr(g_infoText, 0, INFO_TEXT_SIZE) == nullptr) std::abort();
    }
    return 0;
}
