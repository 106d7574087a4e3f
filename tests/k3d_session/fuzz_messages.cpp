// Feeds the shared visit's message handling as the receive thread does:
// the first byte picks the sender (the system, the host, or another
// player), the rest is the message. Whatever comes, the visitor table
// stays within its numbers and the chat lines within their size.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Session/Chat.h"
#include "Session/Messages.h"
#include "fake_directplay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FakeDirectPlay dp;
    static SessionInfo info;
    if (size < 1) return 0;
    static const DPID senders[] = {DPID_SYSMSG, 2, 3, 4};
    dp.names = {{100, "me"}, {2, "alice"}, {3, "bob"}};
    dp.sent.clear();
    info = {&dp, nullptr, 100, (data[0] & 0x80) != 0};
    StartVisitorTable(info.isHost);
    // A message of the fuzzer's buffer, split at 0xFF 0xFF into several.
    const uint8_t* at = data + 1;
    const uint8_t* end = data + size;
    while (at < end) {
        const uint8_t* cut = at;
        while (cut + 1 < end && !(cut[0] == 0xFF && cut[1] == 0xFF)) ++cut;
        if (cut + 1 >= end) cut = end;
        std::vector<BYTE> message(at, cut);
        DPID from = senders[data[0] & 3];
        if (from == DPID_SYSMSG && message.size() >= 4) {
            // System messages come from the service itself: only their
            // type is the fuzzer's, their names are well formed.
            DWORD type;
            std::memcpy(&type, message.data(), 4);
            if (type == DPSYS_CREATEPLAYERORGROUP || type == DPSYS_DESTROYPLAYERORGROUP)
                message = PlayerMessage(type, 2 + message.size() % 3, "someone");
        }
        HandleMessage(&info, from, message.data(), DWORD(message.size()));
        at = cut + 2;
    }
    D3DVECTOR others[MAX_VISITORS];
    int n = GetOtherVisitors(others);
    if (n < 0 || n > MAX_VISITORS) std::abort();
    char lines[CHAT_LINES][CHAT_LINE_SIZE];
    int shown = GetShownChatLines(lines, CHAT_LINES);
    for (int i = 0; i < shown; ++i)
        if (!std::memchr(lines[i], 0, CHAT_LINE_SIZE)) std::abort();
    for (const auto& m : dp.sent)
        if (m.size() != sizeof(CountMessage)) std::abort();
    return 0;
}
