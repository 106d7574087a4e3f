// What platform/dplay offers the modules above it: the question for an
// address. InitializeConnection without an address asks the user where to
// look for sessions through a function a module above registers (platform/mfc
// registers its dialog at start-up); dplay itself shows no window.
#pragma once

#include <string>

namespace kl::dplay {

// Shows the question with address holding the proposal (KL_NET_HOSTS, or
// blank); true with what the user typed, false when the user cancelled.
using AddressAsker = bool (*)(std::string& address);

// Registers the asker (nullptr removes it).
void SetAddressAsker(AddressAsker asker);

}  // namespace kl::dplay
