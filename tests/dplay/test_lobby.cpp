// The lobby: settings from the environment, the not-lobbied answer without
// them, and a create and a join through Connect.
#include <cstdlib>

#include "dplay_test_util.h"

using namespace dptest;

namespace {

// The environment outlives a test, so each test clears these before it sets its own and again at
// the end. A LobbyPtr is built after the variables it is meant to see have been set.
void ClearLobby() {
    for (const char* v : {"KL_LOBBY", "KL_LOBBY_ADDRESS", "KL_LOBBY_SESSION", "KL_LOBBY_PLAYER"}) unsetenv(v);
}

struct LobbyPtr {
    LPDIRECTPLAYLOBBYA p = nullptr;
    LobbyPtr() { EXPECT_EQ(DirectPlayLobbyCreateA(nullptr, &p, nullptr, nullptr, 0), DP_OK); }
    ~LobbyPtr() { p->Release(); }
    // The usual two calls: the first, without a buffer, must answer DPERR_BUFFERTOOSMALL and give
    // the size, the second fills the block. Any other first answer goes back in hr with an empty
    // vector. The result has to outlive every pointer taken into it.
    std::vector<uint8_t> Settings(HRESULT& hr) {
        DWORD size = 0;
        hr = p->GetConnectionSettings(0, nullptr, &size);
        if (hr != DPERR_BUFFERTOOSMALL) return {};
        std::vector<uint8_t> buf(size);
        hr = p->GetConnectionSettings(0, buf.data(), &size);
        return buf;
    }
};

TEST(DplayLobby, WithoutTheEnvironmentTheProgramIsNotLobbied) {
    ClearLobby();
    LobbyPtr lobby;
    DWORD size = 0;
    EXPECT_EQ(lobby.p->GetConnectionSettings(0, nullptr, &size), DPERR_NOTLOBBIED);
    LPDIRECTPLAY2A dp = nullptr;
    EXPECT_EQ(lobby.p->Connect(0, &dp, nullptr), DPERR_NOTLOBBIED);
    // A value that is neither "create" nor "join" counts as not lobbied, the same as no value at
    // all.
    setenv("KL_LOBBY", "maybe", 1);
    LobbyPtr odd;
    EXPECT_EQ(odd.p->GetConnectionSettings(0, nullptr, &size), DPERR_NOTLOBBIED);
    ClearLobby();
}

TEST(DplayLobby, CreateAndJoinThroughConnect) {
    // Comes first because it sets the port that host and seeker use; the number is needed again
    // for the guest's address.
    const int port = UsePort();
    ClearLobby();
    setenv("KL_LOBBY", "create", 1);
    setenv("KL_LOBBY_SESSION", "Lobby visit", 1);
    setenv("KL_LOBBY_PLAYER", "host person", 1);
    LobbyPtr hostLobby;
    HRESULT hr;
    std::vector<uint8_t> block = hostLobby.Settings(hr);
    ASSERT_EQ(hr, DP_OK);
    // This points into block, and its player name is still used for CreatePlayer further down, so
    // block must stay alive and unresized until then.
    auto* c = reinterpret_cast<DPLCONNECTION*>(block.data());
    EXPECT_EQ(c->dwFlags, DPLCONNECTION_CREATESESSION);
    EXPECT_STREQ(c->lpSessionDesc->lpszSessionNameA, "Lobby visit");
    EXPECT_STREQ(c->lpPlayerName->lpszShortNameA, "host person");
    EXPECT_TRUE(c->guidSP == DPSPGUID_TCPIP);
    // What the program writes back is what Connect uses.
    c->lpSessionDesc->dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
    c->lpSessionDesc->dwMaxPlayers = 10;
    ASSERT_EQ(hostLobby.p->SetConnectionSettings(0, 0, c), DP_OK);
    LPDIRECTPLAY2A hostDp = nullptr;
    ASSERT_EQ(hostLobby.p->Connect(0, &hostDp, nullptr), DP_OK);
    IDirectPlay3A* host3 = nullptr;
    ASSERT_EQ(hostDp->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<void**>(&host3)), S_OK);
    // QueryInterface gave host3 a reference of its own, so the session stays open when the older
    // interface is released.
    hostDp->Release();
    HANDLE ev = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    DPID hostId = 0;
    ASSERT_EQ(host3->CreatePlayer(&hostId, c->lpPlayerName, ev, nullptr, 0, 0), DP_OK);

    // A seeker of any application sees the session with the written flags.
    ClearLobby();
    Peer seeker;
    ASSERT_EQ(seeker.Init(), DP_OK);
    std::vector<DPSESSIONDESC2> found = seeker.FindSome();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].dwFlags, DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE);
    EXPECT_EQ(found[0].dwMaxPlayers, 10u);

    // The guest gets an address and no session name, which ClearLobby removed, so Connect has to
    // find the session from the address alone.
    setenv("KL_LOBBY", "join", 1);
    setenv("KL_LOBBY_ADDRESS", ("127.0.0.1:" + std::to_string(port)).c_str(), 1);
    setenv("KL_LOBBY_PLAYER", "guest", 1);
    LobbyPtr joinLobby;
    std::vector<uint8_t> jblock = joinLobby.Settings(hr);
    ASSERT_EQ(hr, DP_OK);
    EXPECT_EQ(reinterpret_cast<DPLCONNECTION*>(jblock.data())->dwFlags, DPLCONNECTION_JOINSESSION);
    LPDIRECTPLAY2A guestDp = nullptr;
    ASSERT_EQ(joinLobby.p->Connect(0, &guestDp, nullptr), DP_OK);
    DPNAME guest{sizeof guest, 0, const_cast<char*>("guest"), nullptr};
    DPID guestId = 0;
    ASSERT_EQ(guestDp->CreatePlayer(&guestId, &guest, nullptr, nullptr, 0, 0), DP_OK);

    bool heard = false;
    // Other messages may reach the host first, so the loop reads on until a system message
    // announces a new player. When nothing is queued it sleeps on the player event for at most 20
    // ms, which keeps the deadline in force even if the event is never set.
    for (auto until = Deadline(); !heard && std::chrono::steady_clock::now() < until;) {
        std::vector<uint8_t> buf(512);
        DWORD size = DWORD(buf.size());
        DPID from, to;
        if (host3->Receive(&from, &to, DPRECEIVE_ALL, buf.data(), &size) == DP_OK)
            heard = from == DPID_SYSMSG &&
                    reinterpret_cast<DPMSG_GENERIC*>(buf.data())->dwType == DPSYS_CREATEPLAYERORGROUP;
        else
            WaitForSingleObject(ev, 20);
    }
    EXPECT_TRUE(heard);
    // The guest leaves before the host, and the event is closed last because the host's player was
    // created with it.
    guestDp->Release();
    host3->Release();
    CloseHandle(ev);
    ClearLobby();
}

}  // namespace
