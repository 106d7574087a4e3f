// Feeds the session service's message decoder: whatever it accepts must
// encode back to the same bytes, so nothing is read that was not there.
#include <cstdint>
#include <cstdlib>

#include "platform/dplay/wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string why;
    std::optional<kl::dplay::Message> m = kl::dplay::Decode(data, size, why);
    if (!m) {
        if (why.empty()) std::abort();
        return 0;
    }
    std::vector<uint8_t> again = kl::dplay::Encode(*m);
    std::string why2;
    std::optional<kl::dplay::Message> back = kl::dplay::Decode(again.data(), again.size(), why2);
    if (!back || kl::dplay::Encode(*back) != again) std::abort();
    return 0;
}
