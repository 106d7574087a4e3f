// The session service's own messages: what members say to each other over
// ENet and what hosts and seekers say on the well-known UDP port. Every
// message is one datagram or packet; Decode checks its size and kind before
// reading a field and cuts names to kMaxPlayerName, so whatever a peer sends
// comes back either as a well-formed Message or as a reason for refusing it.
// Little-endian throughout.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"

namespace kl::dplay {

enum class Kind : uint8_t {
    Query = 1,     // seeker -> well-known port: which sessions of this application?
    Answer = 2,    // host -> seeker: one session and where to join it
    Join = 3,      // joiner -> host
    Accept = 4,    // host -> joiner: its id and the members
    Refuse = 5,    // host -> joiner: why not (an HRESULT)
    NodeAdded = 6, // host -> members: a newcomer and its address
    Hello = 7,     // newcomer -> member: the id the host gave it
    Player = 8,    // member -> members: its player and name
    Unplayer = 9,  // member -> members: its player is gone
    App = 10,      // member -> members: an application message
    Bye = 11,      // member -> members: leaving
};

constexpr uint32_t kProtocolMagic = 0x4B4C4450;  // "PDLK": every message starts with it
constexpr uint32_t kMaxMembers = kMaxSessionPlayers;

struct SessionDescWire {
    GUID instance{};
    GUID application{};
    uint32_t flags = 0;
    uint32_t maxPlayers = 0;
    uint32_t currentPlayers = 0;
    std::string name;
};

struct MemberWire {
    uint32_t id = 0;
    uint32_t ipv4 = 0;  // as ENet keeps it (network order in memory)
    uint16_t port = 0;
    bool hasPlayer = false;
    std::string name;
};

struct Message {
    Kind kind = Kind::Query;
    GUID guid{};                  // Query: application; Join, Hello: instance
    SessionDescWire desc;         // Answer, Accept
    uint16_t port = 0;            // Answer: the host's member port
    uint32_t id = 0;              // Accept: yours; NodeAdded, Hello: the newcomer; App: addressee
    uint32_t hostId = 0;          // Accept
    uint32_t code = 0;            // Refuse
    uint32_t ipv4 = 0;            // NodeAdded
    std::vector<MemberWire> members;  // Accept
    std::string name;             // Player
    std::vector<uint8_t> payload; // App
};

std::vector<uint8_t> Encode(const Message& m);
// Nullopt, with the reason in why, for anything that is not exactly one
// well-formed message.
std::optional<Message> Decode(const uint8_t* data, size_t size, std::string& why);

// Names as the service keeps them: at most kMaxPlayerName bytes, stopped at
// the first NUL.
std::string BoundName(const char* s);

}  // namespace kl::dplay
