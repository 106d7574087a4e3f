// Fuzz target: any bytes as WIN.INI; reads and a write must not crash, and
// the write must keep the file readable with the value written.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/runtime.h"
#include "platform/win/win.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path home = [] {
        auto p = std::filesystem::temp_directory_path() / ("kl_fuzz_profile_" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        ::setenv("KL_HOME", p.c_str(), 1);
        kl::ReloadSettings();
        return p;
    }();
    {
        std::ofstream out(home / "win.ini", std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    char buf[256];
    GetProfileString("Kelmora3D", "DisplayMode", "", buf, sizeof buf);
    GetProfileString("Kelmora3D", nullptr, "", buf, sizeof buf);
    GetProfileString(nullptr, nullptr, "", buf, sizeof buf);
    if (!WriteProfileString("Kelmora3D", "DisplayMode", "Max")) std::abort();
    if (GetProfileString("Kelmora3D", "DisplayMode", "", buf, sizeof buf) != 3 || std::string(buf) != "Max") std::abort();
    return 0;
}
