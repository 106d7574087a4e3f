// The session service on loopback: finding, hosting and joining, players and
// their system messages, guaranteed ordered sends, the player limit, host
// migration, and peers that do not keep to the protocol.
#include <enet/enet.h>

#include <algorithm>
#include <map>
#include <memory>

#include "dplay_test_util.h"
#include "platform/win/com.h"

using namespace dptest;

namespace {

std::string Text(const Received& r) { return std::string(r.data.begin(), r.data.end()); }

TEST(DplayConnection, OneProviderAndItsOrderOfCalls) {
    UsePort();
    Peer a;
    int count = 0;
    std::string name;
    a.dp->EnumConnections(&kApp,
                          [](LPCGUID sp, LPVOID, DWORD, LPCDPNAME n, DWORD, LPVOID ctx) -> BOOL {
                              EXPECT_TRUE(*sp == DPSPGUID_TCPIP);
                              *static_cast<std::string*>(ctx) = n->lpszShortNameA;
                              return TRUE;
                          },
                          &name, 0);
    count = name.empty() ? 0 : 1;
    EXPECT_EQ(count, 1);
    EXPECT_EQ(name, "Internet TCP/IP Connection");
    EXPECT_EQ(a.Host("early"), DPERR_UNINITIALIZED);
    EXPECT_EQ(a.Init(), DP_OK);
    EXPECT_EQ(a.Init(), DPERR_ALREADYINITIALIZED);
    EXPECT_EQ(a.SendAll("x"), DPERR_NOCONNECTION);
    DPSESSIONDESC2 bad{};
    bad.dwSize = 12;
    EXPECT_EQ(a.dp->Open(&bad, DPOPEN_CREATE), DPERR_INVALIDPARAMS);
    DPSESSIONDESC2 unknown{};
    unknown.dwSize = sizeof unknown;
    EXPECT_EQ(a.dp->Open(&unknown, DPOPEN_JOIN), DPERR_NOSESSIONS);

    // COM hands out the same kind of object.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    IDirectPlay3A* viaCom = nullptr;
    EXPECT_EQ(CoCreateInstance(CLSID_DirectPlay, nullptr, CLSCTX_INPROC_SERVER, IID_IDirectPlay3A,
                               reinterpret_cast<void**>(&viaCom)),
              S_OK);
    ASSERT_NE(viaCom, nullptr);
    viaCom->Release();
    CoUninitialize();
}

TEST(DplaySession, HostAndJoinerSeeEachOtherAndExchangeInOrder) {
    UsePort();
    Peer a, b;
    ASSERT_EQ(a.Init(), DP_OK);
    ASSERT_EQ(a.Host("Hall"), DP_OK);
    ASSERT_EQ(a.MakePlayer("alice"), DP_OK);
    EXPECT_EQ(a.MakePlayer("again"), DPERR_CANTCREATEPLAYER);

    ASSERT_EQ(b.Init(), DP_OK);
    std::vector<DPSESSIONDESC2> found = b.FindSome();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(b.names, std::vector<std::string>{"Hall"});
    EXPECT_EQ(found[0].dwMaxPlayers, 10u);
    EXPECT_EQ(found[0].dwCurrentPlayers, 1u);
    EXPECT_EQ(found[0].dwFlags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
    ASSERT_EQ(b.JoinFirst(), DP_OK);
    ASSERT_EQ(b.MakePlayer("bob"), DP_OK);
    EXPECT_NE(a.id, b.id);

    Received created = a.WaitSystem(DPSYS_CREATEPLAYERORGROUP);
    ASSERT_EQ(created.hr, DP_OK);
    EXPECT_EQ(created.Name(), "bob");
    EXPECT_EQ(reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(created.data.data())->dpId, b.id);
    // The joiner hears of nobody: alice was there before it came.
    EXPECT_EQ(b.Next().hr, DPERR_NOMESSAGES);

    // Names, with the buffer-size answer first.
    DWORD size = 0;
    EXPECT_EQ(b.dp->GetPlayerName(a.id, nullptr, &size), DPERR_BUFFERTOOSMALL);
    std::vector<uint8_t> buf(size);
    ASSERT_EQ(b.dp->GetPlayerName(a.id, buf.data(), &size), DP_OK);
    EXPECT_STREQ(reinterpret_cast<DPNAME*>(buf.data())->lpszShortNameA, "alice");
    EXPECT_EQ(b.dp->GetPlayerName(12345, buf.data(), &size), DPERR_INVALIDPLAYER);

    // Every message arrives, once, in the order sent; from the right player.
    constexpr int kCount = 500;
    for (int i = 0; i < kCount; ++i) ASSERT_EQ(b.SendAll("m" + std::to_string(i)), DP_OK);
    for (int i = 0; i < kCount; ++i) {
        Received r = a.Wait();
        ASSERT_EQ(r.hr, DP_OK) << i;
        EXPECT_EQ(r.from, b.id);
        EXPECT_EQ(r.to, a.id);
        ASSERT_EQ(Text(r), "m" + std::to_string(i));
    }
    // A small buffer leaves the message queued.
    ASSERT_EQ(a.SendAll("twelve bytes"), DP_OK);
    DPID from, to;
    char small[4];
    size = sizeof small;
    for (auto until = Deadline();
         b.dp->Receive(&from, &to, DPRECEIVE_PEEK, small, &size) == DPERR_NOMESSAGES &&
         std::chrono::steady_clock::now() < until;)
        WaitForSingleObject(b.event, 20), size = sizeof small;
    EXPECT_EQ(size, 12u);
    EXPECT_EQ(Text(b.Next()), "twelve bytes");

    EXPECT_EQ(b.dp->Send(a.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, small, 1), DPERR_INVALIDPLAYER)
        << "a copy speaks only for its own player";
    std::vector<uint8_t> huge(kMaxMessageSize + 1);
    EXPECT_EQ(b.dp->Send(b.id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, huge.data(), DWORD(huge.size())),
              DPERR_SENDTOOBIG);

    // Leaving: the other side hears the name of who left.
    ASSERT_EQ(b.dp->Close(), DP_OK);
    Received left = a.WaitSystem(DPSYS_DESTROYPLAYERORGROUP);
    ASSERT_EQ(left.hr, DP_OK);
    EXPECT_EQ(left.Name(), "bob");
    EXPECT_EQ(a.dp->GetPlayerName(b.id, buf.data(), &size), DPERR_INVALIDPLAYER);
}

TEST(DplaySession, FullSessionRefusesAndIsNotListedAsAvailable) {
    UsePort();
    Peer a, b, c;
    ASSERT_EQ(a.Init(), DP_OK);
    ASSERT_EQ(a.Host("Small", 2), DP_OK);
    ASSERT_EQ(a.MakePlayer("a"), DP_OK);
    ASSERT_EQ(b.Init(), DP_OK);
    ASSERT_EQ(b.JoinFirst(), DP_OK);
    ASSERT_EQ(b.MakePlayer("b"), DP_OK);
    ASSERT_EQ(a.WaitSystem(DPSYS_CREATEPLAYERORGROUP).hr, DP_OK);

    ASSERT_EQ(c.Init(), DP_OK);
    EXPECT_TRUE(c.Find(DPENUMSESSIONS_AVAILABLE).empty());
    std::vector<DPSESSIONDESC2> all = c.FindSome(DPENUMSESSIONS_ALL);
    ASSERT_EQ(all.size(), 1u);
    DPSESSIONDESC2 d{};
    d.dwSize = sizeof d;
    d.guidInstance = all[0].guidInstance;
    EXPECT_EQ(c.dp->Open(&d, DPOPEN_JOIN), DPERR_NONEWPLAYERS);
}

TEST(DplaySession, AsynchronousSearchReportsWhatAnsweredAndKeepsLooking) {
    UsePort();
    Peer a, b;
    ASSERT_EQ(b.Init(), DP_OK);
    struct Seen {
        int sessions = 0, timeouts = 0;
    };
    auto search = [&](Seen& s) {
        DPSESSIONDESC2 d{};
        d.dwSize = sizeof d;
        d.guidApplication = kApp;
        return b.dp->EnumSessions(&d, 0,
                                  [](LPCDPSESSIONDESC2 sd, LPDWORD, DWORD f, LPVOID ctx) -> BOOL {
                                      auto* seen = static_cast<Seen*>(ctx);
                                      (f & DPESC_TIMEDOUT) ? ++seen->timeouts : ++seen->sessions;
                                      EXPECT_EQ(sd == nullptr, (f & DPESC_TIMEDOUT) != 0);
                                      return TRUE;
                                  },
                                  &s, DPENUMSESSIONS_AVAILABLE | DPENUMSESSIONS_ASYNC);
    };
    Seen first;
    EXPECT_EQ(search(first), DP_OK);
    EXPECT_EQ(first.sessions, 0);
    EXPECT_EQ(first.timeouts, 1);

    ASSERT_EQ(a.Init(), DP_OK);
    ASSERT_EQ(a.Host("Late"), DP_OK);
    Seen later;
    for (auto until = Deadline(); later.sessions == 0 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        later = {};
        search(later);
    }
    EXPECT_EQ(later.sessions, 1) << "the background search found the new host";
}

TEST(DplaySession, MeshCarriesEveryoneAndTheOldestSurvivorBecomesHost) {
    UsePort();
    Peer a, b, c;
    ASSERT_EQ(a.Init(), DP_OK);
    ASSERT_EQ(a.Host("Mesh"), DP_OK);
    ASSERT_EQ(a.MakePlayer("a"), DP_OK);
    for (Peer* p : {&b, &c}) {
        ASSERT_EQ(p->Init(), DP_OK);
        ASSERT_EQ(p->JoinFirst(), DP_OK);
    }
    ASSERT_EQ(b.MakePlayer("b"), DP_OK);
    ASSERT_EQ(c.MakePlayer("c"), DP_OK);
    // b hears of c, c of nobody (it joined after b, before b's player?
    // either way each copy hears of every player made after it joined).
    ASSERT_EQ(b.WaitSystem(DPSYS_CREATEPLAYERORGROUP).Name(), "c");

    // c's message reaches a and b directly.
    ASSERT_EQ(c.SendAll("hello"), DP_OK);
    for (Peer* p : {&a, &b}) {
        Received r;
        do r = p->Wait(); while (r.hr == DP_OK && r.from == DPID_SYSMSG);
        EXPECT_EQ(Text(r), "hello");
        EXPECT_EQ(r.from, c.id);
    }

    // The host leaves: both survivors drop it; only b, the oldest, hosts.
    a.dp->Close();
    EXPECT_EQ(b.WaitSystem(DPSYS_DESTROYPLAYERORGROUP).Name(), "a");
    EXPECT_EQ(b.WaitSystem(DPSYS_HOST).hr, DP_OK);
    EXPECT_EQ(c.WaitSystem(DPSYS_DESTROYPLAYERORGROUP).Name(), "a");
    EXPECT_EQ(c.WaitSystem(DPSYS_HOST, 500).hr, DPERR_NOMESSAGES);

    // A newcomer finds the session at the well-known port again, now answered
    // by b, and gets an id never handed out before.
    Peer d;
    ASSERT_EQ(d.Init(), DP_OK);
    std::vector<DPSESSIONDESC2> found = d.FindSome();
    ASSERT_EQ(found.size(), 1u);
    ASSERT_EQ(d.JoinFirst(), DP_OK);
    ASSERT_EQ(d.MakePlayer("d"), DP_OK);
    EXPECT_GT(d.id, c.id);
    EXPECT_EQ(b.WaitSystem(DPSYS_CREATEPLAYERORGROUP).Name(), "d");
    EXPECT_EQ(c.WaitSystem(DPSYS_CREATEPLAYERORGROUP).Name(), "d");
    ASSERT_EQ(d.SendAll("after"), DP_OK);
    Received r;
    do r = c.Wait(); while (r.hr == DP_OK && r.from == DPID_SYSMSG);
    EXPECT_EQ(Text(r), "after");
}

// A raw ENet client at a member's port: whatever it says, it is not taken
// for a member, and the session's members hear nothing of it.
TEST(DplayUntrusted, StrangersCannotSpeakForMembers) {
    const int port = UsePort();
    Peer a, b;
    ASSERT_EQ(a.Init(), DP_OK);
    ASSERT_EQ(a.Host("Guarded"), DP_OK);
    ASSERT_EQ(a.MakePlayer("a"), DP_OK);
    ASSERT_EQ(b.Init(), DP_OK);
    ASSERT_EQ(b.JoinFirst(), DP_OK);
    ASSERT_EQ(b.MakePlayer("b"), DP_OK);
    ASSERT_EQ(a.WaitSystem(DPSYS_CREATEPLAYERORGROUP).hr, DP_OK);

    // Where a takes members: ask as a seeker does.
    ENetSocket q = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    ENetAddress wk{};
    enet_address_set_host_ip(&wk, "127.0.0.1");
    wk.port = uint16_t(port);
    // Garbage on the well-known port gets no answer.
    uint8_t junk[] = {1, 2, 3};
    ENetBuffer jb{junk, sizeof junk};
    enet_socket_send(q, &wk, &jb, 1);
    uint8_t query[] = {0x50, 0x44, 0x4C, 0x4B, 1, 0x11, 0x11, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33, 1, 2, 3, 4, 5, 6, 7, 8};
    ENetBuffer qb{query, sizeof query};
    enet_socket_send(q, &wk, &qb, 1);
    enet_uint32 cond = ENET_SOCKET_WAIT_RECEIVE;
    ASSERT_EQ(enet_socket_wait(q, &cond, kPatienceMs), 0);
    uint8_t answer[512];
    ENetBuffer ab{answer, sizeof answer};
    ENetAddress from{};
    int n = enet_socket_receive(q, &from, &ab, 1);
    ASSERT_GT(n, 2);
    ENetAddress member = wk;
    member.port = uint16_t(answer[n - 2] | answer[n - 1] << 8);
    enet_socket_destroy(q);

    ENetHost* stranger = enet_host_create(nullptr, 1, 1, 0, 0);
    ASSERT_NE(stranger, nullptr);
    ENetPeer* link = enet_host_connect(stranger, &member, 1, 0);
    ENetEvent ev;
    ASSERT_GT(enet_host_service(stranger, &ev, kPatienceMs), 0);
    ASSERT_EQ(ev.type, ENET_EVENT_TYPE_CONNECT);
    auto send = [&](std::vector<uint8_t> bytes) {
        enet_peer_send(link, 0, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    };
    // An application message as if it came from b: kind App, to all.
    send({0x50, 0x44, 0x4C, 0x4B, 10, 0, 0, 0, 0, 'h', 'i'});
    // A hello that claims b's id: b is linked already, and from elsewhere.
    std::vector<uint8_t> hello = {0x50, 0x44, 0x4C, 0x4B, 7};
    for (int i = 0; i < 4; ++i) hello.push_back(uint8_t(b.id >> (8 * i)));
    hello.resize(hello.size() + 16);
    send(hello);
    enet_host_flush(stranger);
    bool closed = false;
    for (auto until = Deadline(); !closed && std::chrono::steady_clock::now() < until;)
        while (enet_host_service(stranger, &ev, 20) > 0) closed = closed || ev.type == ENET_EVENT_TYPE_DISCONNECT;
    EXPECT_TRUE(closed) << "the stranger's connection is closed";
    enet_host_destroy(stranger);
    EXPECT_EQ(a.Wait(300).hr, DPERR_NOMESSAGES) << "nothing reached the host's player";

    // b's own messages still arrive.
    ASSERT_EQ(b.SendAll("still here"), DP_OK);
    EXPECT_EQ(Text(a.Wait()), "still here");
}

}  // namespace

namespace {

// A short form of the ten-player soak (bench_session runs the long one):
// every copy sends to all others each frame; every message arrives, once,
// in each sender's order.
TEST(DplaySession, TenPlayersLoseAndReorderNothing) {
    UsePort();
    constexpr int kCopies = 10, kFrames = 60;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < kCopies; ++i) {
        peers.push_back(std::make_unique<Peer>());
        Peer& p = *peers.back();
        ASSERT_EQ(p.Init(), DP_OK);
        ASSERT_EQ(i == 0 ? p.Host("Ten") : p.JoinFirst(), DP_OK) << i;
        ASSERT_EQ(p.MakePlayer(("p" + std::to_string(i)).c_str()), DP_OK);
    }
    Peer eleventh;
    ASSERT_EQ(eleventh.Init(), DP_OK);
    EXPECT_TRUE(eleventh.Find().empty()) << "a full session is not available";

    // Each copy counts, per sender, the next frame number it expects.
    std::vector<std::map<DPID, int>> expect(kCopies);
    auto drain = [&](int i) {
        for (Received r = peers[i]->Next(); r.hr == DP_OK; r = peers[i]->Next()) {
            if (r.from == DPID_SYSMSG) continue;
            int frame = std::stoi(Text(r));
            EXPECT_EQ(frame, expect[i][r.from]) << "copy " << i << " from " << r.from;
            expect[i][r.from] = frame + 1;
        }
    };
    for (int f = 0; f < kFrames; ++f) {
        for (int i = 0; i < kCopies; ++i) {
            ASSERT_EQ(peers[i]->SendAll(std::to_string(f)), DP_OK);
            drain(i);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    auto complete = [&] {
        for (int i = 0; i < kCopies; ++i) {
            if (expect[i].size() != kCopies - 1) return false;
            for (auto& [from, next] : expect[i])
                if (next != kFrames) return false;
        }
        return true;
    };
    for (auto until = Deadline(); !complete() && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (int i = 0; i < kCopies; ++i) drain(i);
    }
    EXPECT_TRUE(complete());
}

}  // namespace
