// The session service behind one DirectPlay object: a member of a full-mesh
// session on its own ENet host, the host's answers on the well-known port,
// the search for sessions, and the queue of messages for the local player.
// A thread of its own services the sockets; every call from the object
// takes the same lock, so ENet is only ever used by one thread at a time.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <enet/enet.h>

#include "platform/dplay/dplay.h"
#include "platform/dplay/wire.h"

namespace kl::dplay {

// The well-known port: KL_NET_PORT, else 28760.
uint16_t WellKnownPort();
// Whether the run is headless or scripted: searches default to loopback and
// everything listens on loopback only.
bool LoopbackOnly();
// "host[:port],..." into addresses (the port defaults to the well-known
// one); false with a reason for a name that does not resolve.
bool ParseAddresses(const std::string& list, std::vector<ENetAddress>& out, std::string& why);

// Bytes all session objects of this process have put on the wire (ENet's
// own headers, acknowledgements and keep-alive included), for benchmarks.
uint64_t WireBytesSent();

class Service {
public:
    Service();
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // address: "host[:port],..." or empty for the default search.
    HRESULT Initialize(const std::string& address);
    HRESULT EnumSessions(const GUID& application, DWORD timeoutMs, DWORD flags, LPDPENUMSESSIONSCALLBACK2 callback,
                         void* context);
    // listen: where the host answers queries ("host[:port]"), empty for the
    // default (all addresses, loopback in headless runs).
    HRESULT Create(const DPSESSIONDESC2& desc, const std::string& listen);
    HRESULT Join(const GUID& instance);
    // The lobby's join: looks for a session at the connection's addresses
    // (named sessionName, or any) for up to waitMs and joins it.
    HRESULT JoinFirst(const std::string& sessionName, DWORD waitMs);
    HRESULT CreatePlayer(const std::string& name, HANDLE event, DPID* id);
    HRESULT DestroyPlayer(DPID id);
    HRESULT Send(DPID from, DPID to, const void* data, DWORD size);
    HRESULT Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size);
    HRESULT GetPlayerName(DPID id, void* data, DWORD* size);
    HRESULT Close();

private:
    enum class State { Idle, Joining, Open, Closing };
    enum class Role { Unverified, ToHost, ToMember, Member, Leaving };
    struct Link {
        Role role = Role::Unverified;
        uint32_t nodeId = 0;   // ToMember, Member: whom it carries
        uint32_t claimed = 0;  // Unverified: the id a Hello named, waiting for the host's word
        uint32_t since = 0;
        std::vector<Message> held;  // what it said after its Hello, read once the host's word came
    };
    struct Member {
        ENetAddress address{};
        ENetPeer* peer = nullptr;  // once linked
        bool hasPlayer = false;
        std::string name;
    };
    struct Found {
        SessionDescWire desc;
        ENetAddress address{};  // where its host takes members
        uint32_t seen = 0;
    };
    struct Queued {
        DPID from = 0, to = 0;
        DWORD sysType = 0;  // from DPID_SYSMSG: DPSYS_*
        DPID player = 0;    // the player a system message is about
        std::string name;
        std::vector<uint8_t> payload;
    };

    void Run();
    void Pump();
    void OnEvent(const ENetEvent& ev);
    void OnMessage(ENetPeer* peer, Link& link, const Message& m);
    void OnJoin(ENetPeer* peer, Link& link, const Message& m);
    void OnAccept(ENetPeer* peer, Link& link, const Message& m);
    void VerifyHello(ENetPeer* peer, Link& link, uint32_t id);
    void NodeLost(uint32_t id);
    // The member that takes over when the host goes: the oldest of the rest.
    uint32_t Successor() const;
    void BecomeHostIfOldest();
    void AnswerQueries();
    void TakeAnswers();
    void SendQueries();
    bool OpenQuerySocket();
    // A connection that has not proved who it is and breaks the protocol is
    // closed; a member's bad message is dropped. Both are reported.
    void Refuse(ENetPeer* peer, const char* why);
    void Drop(const Link& link, const char* why);
    void SendTo(ENetPeer* peer, const Message& m);
    void SendAll(const Message& m);
    void Flush();
    void Enqueue(Queued q);
    ENetHost* MakeHost();
    void CloseSockets();
    void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
    uint32_t CountPlayers() const;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::thread thread_;
    bool stop_ = false;
    uint32_t logged_ = 0;

    bool initialized_ = false;
    std::vector<ENetAddress> targets_;
    bool broadcast_ = false;
    bool loopback_ = false;
    ENetAddress local_{ENET_HOST_ANY, 0};  // where this copy's sockets listen

    ENetSocket enumSocket_ = ENET_SOCKET_NULL;
    bool asyncSearch_ = false;
    uint32_t lastQuery_ = 0;
    std::map<std::string, Found> found_;  // by instance GUID bytes

    State state_ = State::Idle;
    HRESULT joinResult_ = S_OK;
    ENetHost* host_ = nullptr;
    ENetSocket querySocket_ = ENET_SOCKET_NULL;
    ENetAddress queryAddress_{};
    SessionDescWire desc_;
    uint32_t selfId_ = 0, hostId_ = 0, lastId_ = 0;
    std::map<uint32_t, Member> members_;  // everyone but this copy
    std::map<ENetPeer*, Link> links_;

    bool hasPlayer_ = false;
    std::string playerName_;
    HANDLE event_ = nullptr;
    std::deque<Queued> queue_;
    size_t queueBytes_ = 0;
};

}  // namespace kl::dplay
