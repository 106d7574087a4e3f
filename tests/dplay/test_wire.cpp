// The service's message codec: every kind survives a round trip, and no cut,
// extended or out-of-range form of one is read as a message.
#include <gtest/gtest.h>

#include "platform/dplay/wire.h"

using namespace kl::dplay;

namespace {

// The positions matter: the range test picks Query, Answer and Accept by index 0, 1 and 2, so new
// samples belong after those. Resetting m before each new kind keeps fields of the previous sample
// from leaking in.
std::vector<Message> Samples() {
    std::vector<Message> v;
    Message m;
    m.kind = Kind::Query;
    m.guid = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    v.push_back(m);
    m = {};
    m.kind = Kind::Answer;
    m.desc = {{9, 9, 9, {9}}, {1, 1, 1, {1}}, 0x44, 10, 3, "Session of Kim"};
    m.port = 40000;
    v.push_back(m);
    m = {};
    m.kind = Kind::Accept;
    m.id = 5;
    m.hostId = 2;
    m.desc = {{9, 9, 9, {9}}, {}, 0x44, 10, 2, "s"};
    // One member with a player and a name, one without either, so both flag values are encoded.
    // The first has the host's id with address and port zero, which must decode here although a
    // zero port in an Answer is refused.
    m.members = {{2, 0, 0, true, "host"}, {4, 0x0100007F, 5000, false, ""}};
    v.push_back(m);
    m = {};
    m.kind = Kind::Refuse;
    m.code = 0x8877014A;
    v.push_back(m);
    m = {};
    m.kind = Kind::NodeAdded;
    m.id = 7, m.ipv4 = 0x0100007F, m.port = 1234;
    v.push_back(m);
    m = {};
    m.kind = Kind::Hello;
    m.id = 7;
    v.push_back(m);
    m = {};
    m.kind = Kind::Player;
    m.name = "visitor";
    v.push_back(m);
    m = {};
    m.kind = Kind::App;
    m.id = 0;
    m.payload = {10, 0, 0, 0, 1, 2, 3};
    v.push_back(m);
    for (Kind k : {Kind::Join, Kind::Unplayer, Kind::Bye}) {
        m = {};
        m.kind = k;
        v.push_back(m);
    }
    return v;
}

TEST(DplayWire, EveryKindRoundTripsAndEveryCutOrExtensionIsRefused) {
    for (const Message& m : Samples()) {
        std::vector<uint8_t> bytes = Encode(m);
        std::string why;
        std::optional<Message> back = Decode(bytes.data(), bytes.size(), why);
        ASSERT_TRUE(back) << int(m.kind) << ": " << why;
        // Comparing encoded bytes checks all that is on the wire without needing an equality
        // operator for Message.
        EXPECT_EQ(Encode(*back), bytes) << int(m.kind);
        // App carries the rest of the packet, so only its header can be cut.
        size_t minimum = m.kind == Kind::App ? 9 : bytes.size();
        // Cuts run from the empty packet to one byte short. For App they stop at 8, since 9 bytes
        // (magic 4, kind 1, id 4) already form a whole header.
        for (size_t n = 0; n < minimum; ++n)
            EXPECT_FALSE(Decode(bytes.data(), n, why)) << int(m.kind) << " cut to " << n;
        if (m.kind != Kind::App) {
            // This alters bytes, so it has to come after the cuts, which need the original
            // encoding.
            bytes.push_back(0);
            EXPECT_FALSE(Decode(bytes.data(), bytes.size(), why)) << int(m.kind) << " with a byte more";
            EXPECT_NE(why.find("left over"), std::string::npos) << why;
        }
    }
}

// Each case spoils one field of an otherwise valid message, so a refusal can be traced to that
// field.
TEST(DplayWire, FieldsOutsideTheirRangeAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    Message accept = Samples()[2];
    std::vector<uint8_t> tooMany = Encode(accept);
    // The member count byte follows id, host id and the description.
    size_t countAt = 4 + 1 + 4 + 4 + 16 + 16 + 12 + 1 + 1;
    // With the one-letter name "s" the sum gives offset 59; a longer name in the Accept sample
    // would shift it.
    tooMany[countAt] = uint8_t(kMaxMembers + 1);
    std::vector<uint8_t> badFlag = Encode(accept);
    // Skips the count byte, then id 4, address 4 and port 2 of the first member: 59 + 1 + 10 = 70,
    // its player flag, where only 0 and 1 are used.
    badFlag[countAt + 1 + 10] = 2;
    Message answer = Samples()[1];
    answer.port = 0;
    Message bigMax = answer;
    // The copy was taken after the port was zeroed, so a valid port goes back in to leave the
    // maximum as the only fault.
    bigMax.port = 1;
    bigMax.desc.maxPlayers = kMaxSessionPlayers + 1;
    std::vector<uint8_t> unknown = Encode(Samples()[0]);
    unknown[4] = 99;
    std::vector<uint8_t> magic = Encode(Samples()[0]);
    magic[0] ^= 1;
    Message bigApp;
    bigApp.kind = Kind::App;
    bigApp.payload.resize(kMaxMessageSize + 1);
    const Case cases[] = {
        {"member count beyond a session", tooMany},
        {"player flag 2", badFlag},
        {"member port 0", Encode(answer)},
        {"maximum beyond the limit", Encode(bigMax)},
        {"unknown kind", unknown},
        {"wrong magic", magic},
        {"oversized application message", Encode(bigApp)},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_FALSE(Decode(c.bytes.data(), c.bytes.size(), why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
}

TEST(DplayWire, NamesAreBoundedAndStopAtTheirTerminator) {
    Message m;
    m.kind = Kind::Player;
    m.name = std::string(300, 'x');
    std::vector<uint8_t> bytes = Encode(m);
    std::string why;
    std::optional<Message> back = Decode(bytes.data(), bytes.size(), why);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name.size(), kMaxPlayerName);
    // The explicit length 5 keeps the zero byte and "cd" in the string; built from the literal
    // alone it would already end at "ab" and test nothing.
    m.name = std::string("ab\0cd", 5);
    bytes = Encode(m);
    back = Decode(bytes.data(), bytes.size(), why);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, "ab");
    EXPECT_EQ(BoundName(std::string(400, 'y').c_str()).size(), kMaxPlayerName);
    EXPECT_EQ(BoundName(nullptr), "");
}

}  // namespace
