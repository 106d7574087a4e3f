// Fuzz target: the script parser takes any bytes without crashing, and a
// failure always names a line.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/backend/automation/automation.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kl::automation::Script s;
    std::string error;
    if (!kl::automation::Parse(std::string(reinterpret_cast<const char*>(data), size), "f", s, error) &&
        error.rfind("f:", 0) != 0)
        std::abort();
    return 0;
}
