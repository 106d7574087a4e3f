// The session service: members, links, host migration, queries and the
// receive queue. See service.h and dplay.h.
#include "platform/dplay/service.h"

#include <poll.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "platform/core/runtime.h"
#include "platform/win/win.h"

namespace kl::dplay {
namespace {

// Runs a peer-to-peer game session over ENet, where each member holds a direct link to the others
// and the one with the lowest id hosts. Public calls lock mutex_, change state and send; a
// background thread (Run) polls the sockets and, under the same mutex, turns arrivals into link,
// member and queue changes. Searches use separate datagram sockets: a host answers on the
// well-known port and names the port of its ENet socket. Initialize must come first, then Create
// or Join from the Idle state, then CreatePlayer before Send or Receive carry anything. Blocking
// calls wait on changed_, which frees the mutex so that the thread can progress.
constexpr uint32_t kJoinWaitMs = 5000;       // for the host's accept
constexpr uint32_t kMeshWaitMs = 3000;       // for the links to the other members
constexpr uint32_t kHelloWaitMs = 5000;      // an unverified link lives this long
constexpr uint32_t kCloseWaitMs = 500;       // for the members to take our leave
constexpr uint32_t kQueryEveryMs = 1000;     // background search
constexpr uint32_t kFoundForgetMs = 3000;    // a session that stopped answering
constexpr uint32_t kPeerTimeoutMinMs = 3000; // keep-alive: a silent member is dropped
constexpr uint32_t kPeerTimeoutMaxMs = 6000;
constexpr size_t kMaxQueueBytes = size_t(16) << 20;
constexpr uint32_t kMaxLogLines = 50;
constexpr uint32_t kFirstId = 2;
constexpr size_t kMaxHeld = 256;  // messages of a newcomer waiting for the host's word  // 0 and 1 mean the system and all players

// Steady, so changes to the wall clock do not disturb timeouts. 32 bits of milliseconds wrap after
// about 49.7 days, so times must be compared by unsigned subtraction (now - then), not by their
// order.
uint32_t NowMs() {
    using namespace std::chrono;
    return uint32_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void InitEnet() {
    // The function-local static makes enet_initialize run once per process, however many services
    // or address parses ask for it.
    static const bool ok = enet_initialize() == 0;
    (void)ok;
}

// The 16 raw bytes serve as the key of found_. The explicit length matters, because a GUID may
// contain zero bytes that would end a C string early.
std::string GuidKey(const GUID& g) { return std::string(reinterpret_cast<const char*>(&g), sizeof g); }

// Fills all 128 bits at random and sets no version or variant bits; the value only has to tell
// sessions apart.
GUID NewGuid() {
    std::random_device rd;
    GUID g;
    uint32_t w[4] = {rd(), rd(), rd(), rd()};
    std::memcpy(&g, w, sizeof g);
    return g;
}

bool SameAddress(const ENetAddress& a, const ENetAddress& b) { return a.host == b.host && a.port == b.port; }

std::string Describe(const ENetAddress& a) {
    char ip[64] = "?";
    enet_address_get_host_ip(&a, ip, sizeof ip);
    return std::string(ip) + ":" + std::to_string(a.port);
}

}  // namespace

// The variable is read again at each call. The whole text must be a number: "4000" gives 4000,
// while "4000x", "0" and "70000" print a notice and fall back to 28760.
uint16_t WellKnownPort() {
    const char* p = std::getenv("KL_NET_PORT");
    if (p && *p) {
        char* end = nullptr;
        long v = std::strtol(p, &end, 10);
        if (*end == 0 && v > 0 && v < 65536) return uint16_t(v);
        std::fprintf(stderr, "KL_NET_PORT=%s: expected a port from 1 to 65535; using 28760\n", p);
    }
    return 28760;
}

// A headless or scripted run stays on this machine unless an address is given, so it neither
// broadcasts nor binds its sockets to other interfaces.
bool LoopbackOnly() {
    const Settings& s = GetSettings();
    return s.display == DisplayKind::Headless || !s.script.empty();
}

bool ParseAddresses(const std::string& list, std::vector<ENetAddress>& out, std::string& why) {
    InitEnet();
    size_t at = 0;
    while (at <= list.size()) {
        size_t comma = list.find(',', at);
        std::string item = list.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        // Stepping past the end after the last item is what ends the loop, since the condition
        // still admits at == size.
        at = comma == std::string::npos ? list.size() + 1 : comma + 1;
        while (!item.empty() && item.front() == ' ') item.erase(item.begin());
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item.empty()) continue;
        ENetAddress a{};
        a.port = WellKnownPort();
        if (size_t colon = item.rfind(':'); colon != std::string::npos) {
            char* end = nullptr;
            long port = std::strtol(item.c_str() + colon + 1, &end, 10);
            // A colon with nothing behind it also lands here, because strtol then returns 0.
            if (*end != 0 || port <= 0 || port > 65535) {
                why = "\"" + item + "\": the port is not a number from 1 to 65535";
                return false;
            }
            a.port = uint16_t(port);
            item.resize(colon);
        }
        if (enet_address_set_host(&a, item.c_str()) != 0) {
            why = "\"" + item + "\": no such host";
            return false;
        }
        out.push_back(a);
    }
    return true;
}

Service::Service() { InitEnet(); }

Service::~Service() {
    // The order matters: Close needs the service thread still running to deliver the goodbye, so
    // stop_ is set only afterwards. Once the thread is joined nobody else uses enumSocket_, and
    // CloseSockets can work without the mutex.
    Close();
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    if (thread_.joinable()) thread_.join();
    CloseSockets();
}

void Service::Log(const char* format, ...) {
    // Caps the output, so that a peer sending rubbish in a loop cannot flood stderr. The last
    // permitted line says that more will be suppressed.
    if (logged_ >= kMaxLogLines) return;
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::fprintf(stderr, "dplay: %s%s\n", text, ++logged_ == kMaxLogLines ? " (further refusals not shown)" : "");
    std::fflush(stderr);
}

// ---- connection and search -------------------------------------------------

HRESULT Service::Initialize(const std::string& address) {
    // Sources are tried in order: the caller's address, KL_NET_HOSTS, loopback for headless or
    // scripted runs, then broadcast. A bad list leaves the service uninitialized, so the call can
    // be repeated with another address.
    std::lock_guard lock(mutex_);
    if (initialized_) return DPERR_ALREADYINITIALIZED;
    std::string why;
    std::vector<ENetAddress> targets;
    const char* hosts = std::getenv("KL_NET_HOSTS");
    if (!address.empty()) {
        if (!ParseAddresses(address, targets, why)) return SetError("InitializeConnection: %s", why.c_str()), DPERR_INVALIDPARAMS;
    } else if (hosts && *hosts) {
        if (!ParseAddresses(hosts, targets, why)) return SetError("KL_NET_HOSTS: %s", why.c_str()), DPERR_INVALIDPARAMS;
    } else if (LoopbackOnly()) {
        ParseAddresses("127.0.0.1", targets, why);
        loopback_ = true;
        // Sockets opened later bind to local_, so a loopback run is also unreachable from other
        // machines, not merely quiet.
        enet_address_set_host_ip(&local_, "127.0.0.1");
    } else {
        ENetAddress a{};
        a.host = ENET_HOST_BROADCAST;
        a.port = WellKnownPort();
        targets.push_back(a);
        broadcast_ = true;
    }
    targets_ = std::move(targets);
    initialized_ = true;
    // The thread starts here rather than in the constructor and runs until the destructor, across
    // any number of sessions.
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
    return DP_OK;
}

void Service::SendQueries() {
    // The search socket is created on first use and then kept, on a port the system picks, so
    // answers to an earlier query still arrive. If creation fails the next query simply tries
    // again.
    if (enumSocket_ == ENET_SOCKET_NULL) {
        enumSocket_ = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
        if (enumSocket_ == ENET_SOCKET_NULL) return;
        enet_socket_set_option(enumSocket_, ENET_SOCKOPT_NONBLOCK, 1);
        if (broadcast_) enet_socket_set_option(enumSocket_, ENET_SOCKOPT_BROADCAST, 1);
        ENetAddress local = local_;
        local.port = 0;
        enet_socket_bind(enumSocket_, &local);
    }
    Message q;
    q.kind = Kind::Query;
    q.guid = desc_.application;
    std::vector<uint8_t> bytes = Encode(q);
    ENetBuffer buf{bytes.data(), bytes.size()};
    for (const ENetAddress& a : targets_) enet_socket_send(enumSocket_, &a, &buf, 1);
    lastQuery_ = NowMs();
}

void Service::TakeAnswers() {
    if (enumSocket_ == ENET_SOCKET_NULL) return;
    uint8_t data[2048];
    // Drains what has arrived; the socket is non-blocking, so n <= 0 ends the loop. The mutex must
    // be held, as found_ is shared with the callers.
    for (;;) {
        ENetAddress from{};
        ENetBuffer buf{data, sizeof data};
        int n = enet_socket_receive(enumSocket_, &from, &buf, 1);
        if (n <= 0) return;
        std::string why;
        std::optional<Message> m = Decode(data, size_t(n), why);
        if (!m || m->kind != Kind::Answer) {
            Log("answer from %s refused: %s", Describe(from).c_str(), m ? "not an answer" : why.c_str());
            continue;
        }
        Found f;
        f.desc = m->desc;
        f.address = from;
        f.address.port = m->port;
        f.seen = NowMs();
        // Keyed by instance, so repeated answers from one session refresh its entry and its seen
        // time instead of adding duplicates.
        found_[GuidKey(m->desc.instance)] = std::move(f);
    }
}

HRESULT Service::EnumSessions(const GUID& application, DWORD timeoutMs, DWORD flags,
                              LPDPENUMSESSIONSCALLBACK2 callback, void* context) {
    if (flags & DPENUMSESSIONS_STOPASYNC) {
        std::lock_guard lock(mutex_);
        asyncSearch_ = false;
        return DP_OK;
    }
    if (!callback) return DPERR_INVALIDPARAMS;
    // Each round collects matches under the mutex, then calls back without it, so the callback may
    // itself call into the service. A blocking search repeats while the callback answers the
    // time-out notice with TRUE, using the timeout it wrote back.
    for (;;) {
        std::vector<Found> list;
        {
            std::unique_lock lock(mutex_);
            if (!initialized_) return DPERR_UNINITIALIZED;
            if (state_ != State::Idle) return DPERR_ALREADYINITIALIZED;
            // Background queries sent by Pump read this too, so the latest search decides which
            // application they ask for.
            desc_.application = application;
            uint32_t start = NowMs();
            if (flags & DPENUMSESSIONS_ASYNC) {
                if (!asyncSearch_) {
                    asyncSearch_ = true;
                    SendQueries();
                }
                // An asynchronous search does not wait: it reports what Pump has gathered, down to
                // answers 3000 ms old. The first call therefore usually finds little and later
                // calls fill the list.
                start = NowMs() - kFoundForgetMs;
            } else {
                asyncSearch_ = false;
                SendQueries();
                uint32_t wait = timeoutMs ? timeoutMs : 1000;
                // Releases the mutex so the service thread can take the answers in. The predicate
                // looks at stop_ alone, so other notifications on changed_ do not cut the search
                // short.
                changed_.wait_for(lock, std::chrono::milliseconds(wait), [&] { return stop_; });
            }
            for (auto it = found_.begin(); it != found_.end();) {
                // The signed difference keeps the test right when the clock wraps. With start at
                // 10000, an entry seen at 9900 gives -100 and is forgotten; one seen at 10050
                // gives 50 and stays.
                if (int32_t(it->second.seen - start) < 0) {
                    it = found_.erase(it);
                    continue;
                }
                const SessionDescWire& d = it->second.desc;
                // A null application on either side matches anything. A maximum of 0 counts as
                // unlimited, so such a session is never treated as full.
                bool appMatches = application == GUID_NULL || d.application == GUID_NULL || d.application == application;
                bool full = d.maxPlayers && d.currentPlayers >= d.maxPlayers;
                if (appMatches && !((flags & DPENUMSESSIONS_AVAILABLE) && full)) list.push_back(it->second);
                ++it;
            }
        }
        for (const Found& f : list) {
            DPSESSIONDESC2 d{};
            d.dwSize = sizeof d;
            d.dwFlags = f.desc.flags;
            d.guidInstance = f.desc.instance;
            d.guidApplication = f.desc.application;
            d.dwMaxPlayers = f.desc.maxPlayers;
            d.dwCurrentPlayers = f.desc.currentPlayers;
            // A local copy gives the callback a mutable string; the pointer is valid only during
            // the call.
            std::string name = f.desc.name;
            d.lpszSessionNameA = name.data();
            DWORD timeout = timeoutMs;
            if (!callback(&d, &timeout, 0, context)) return DP_OK;
        }
        DWORD timeout = timeoutMs;
        BOOL again = callback(nullptr, &timeout, DPESC_TIMEDOUT, context);
        if (!again || (flags & DPENUMSESSIONS_ASYNC)) return DP_OK;
        timeoutMs = timeout;
    }
}

// ---- opening ------------------------------------------------------------

ENetHost* Service::MakeHost() {
    ENetAddress local = local_;
    // Port 0 lets the system choose, so several sessions can run on one machine. Only the query
    // socket needs a port known in advance; this one is announced in the Answer.
    local.port = 0;
    ENetHost* h = enet_host_create(&local, kMaxMembers + 8, 1, 0, 0);
    if (!h) SetError("cannot open a socket for the session");
    return h;
}

bool Service::OpenQuerySocket() {
    // Does nothing when already open, so Pump can call it on every turn. The bind fails while
    // another process holds the port, and querySocket_ then stays null as the sign to retry.
    if (querySocket_ != ENET_SOCKET_NULL) return true;
    ENetSocket s = enet_socket_create(ENET_SOCKET_TYPE_DATAGRAM);
    if (s == ENET_SOCKET_NULL) return false;
    enet_socket_set_option(s, ENET_SOCKOPT_NONBLOCK, 1);
    if (enet_socket_bind(s, &queryAddress_) != 0) {
        enet_socket_destroy(s);
        return false;
    }
    querySocket_ = s;
    return true;
}

HRESULT Service::Create(const DPSESSIONDESC2& d, const std::string& listen) {
    std::lock_guard lock(mutex_);
    if (!initialized_) return DPERR_UNINITIALIZED;
    if (state_ != State::Idle) return DPERR_ALREADYINITIALIZED;
    queryAddress_ = local_;
    queryAddress_.port = WellKnownPort();
    if (!listen.empty()) {
        std::vector<ENetAddress> a;
        std::string why;
        if (!ParseAddresses(listen, a, why) || a.size() != 1)
            return SetError("listen address %s: %s", listen.c_str(), why.c_str()), DPERR_INVALIDPARAMS;
        local_.host = a[0].host;
        queryAddress_ = a[0];
    }
    // The ENet host comes first and is undone if the query socket fails, so an error leaves host_
    // null and the state Idle. A creator must get the query port at once; only an inherited host
    // may wait for it.
    host_ = MakeHost();
    if (!host_) return DPERR_CANTCREATESESSION;
    if (!OpenQuerySocket()) {
        SetError("cannot listen for session queries at %s", Describe(queryAddress_).c_str());
        enet_host_destroy(host_);
        host_ = nullptr;
        return DPERR_CANTCREATESESSION;
    }
    asyncSearch_ = false;
    desc_.instance = NewGuid();
    desc_.application = d.guidApplication;
    desc_.flags = d.dwFlags;
    // Zero or anything at or above the limit becomes kMaxSessionPlayers, so the stored maximum is
    // never 0 and OnJoin can compare against it directly.
    desc_.maxPlayers = d.dwMaxPlayers && d.dwMaxPlayers < kMaxSessionPlayers ? d.dwMaxPlayers : kMaxSessionPlayers;
    desc_.name = BoundName(d.lpszSessionNameA);
    // The creator takes id 2 and hosts. OnJoin counts lastId_ up, so the first joiner becomes 3.
    selfId_ = hostId_ = lastId_ = kFirstId;
    state_ = State::Open;
    return DP_OK;
}

HRESULT Service::Join(const GUID& instance) {
    std::unique_lock lock(mutex_);
    if (!initialized_) return DPERR_UNINITIALIZED;
    if (state_ != State::Idle) return DPERR_ALREADYINITIALIZED;
    auto it = found_.find(GuidKey(instance));
    // Joining needs an earlier search, since found_ is the only source of the host's address.
    if (it == found_.end()) return DPERR_NOSESSIONS;
    Found f = it->second;
    asyncSearch_ = false;
    host_ = MakeHost();
    if (!host_) return DPERR_CANTCREATEPLAYER;
    // Taken over before connecting: the Join message quotes this instance, and OnAccept checks the
    // host's reply against it.
    desc_ = f.desc;
    ENetPeer* peer = enet_host_connect(host_, &f.address, 1, 0);
    if (!peer) {
        enet_host_destroy(host_);
        host_ = nullptr;
        return DPERR_NOCONNECTION;
    }
    enet_peer_timeout(peer, 32, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
    links_[peer] = Link{Role::ToHost, 0, 0, NowMs(), {}};
    state_ = State::Joining;
    // S_FALSE marks "no answer yet". OnMessage, OnAccept or a disconnect replace it from the
    // service thread while the wait below has released the mutex.
    joinResult_ = S_FALSE;
    changed_.wait_for(lock, std::chrono::milliseconds(kJoinWaitMs), [&] { return joinResult_ != S_FALSE || stop_; });
    HRESULT hr = joinResult_ == S_FALSE ? DPERR_TIMEOUT : joinResult_;
    if (hr == DP_OK) {
        // Guaranteed sends reach only linked members: wait for the mesh.
        changed_.wait_for(lock, std::chrono::milliseconds(kMeshWaitMs), [&] {
            return std::none_of(links_.begin(), links_.end(), [](auto& l) { return l.second.role == Role::ToMember; });
        });
        // Success even if some links are still being made after kMeshWaitMs. Those keep trying in
        // the background, and a link that fails is removed through NodeLost.
        return DP_OK;
    }
    // enet_peer_reset drops the peers without events, so the maps must be cleared here by hand.
    // They hold pointers into host_ and have to be emptied before it is destroyed.
    for (auto& [p, link] : links_) enet_peer_reset(p);
    links_.clear();
    members_.clear();
    enet_host_destroy(host_);
    host_ = nullptr;
    state_ = State::Idle;
    return hr;
}

// Repeats 300 ms searches until a session matches or waitMs has passed. Time is checked after a
// search, so waitMs 0 still gives one full try. An empty name takes the first session that
// answers.
HRESULT Service::JoinFirst(const std::string& sessionName, DWORD waitMs) {
    uint32_t start = NowMs();
    for (;;) {
        struct Pick {
            const std::string* name;
            GUID instance{};
            bool found = false;
        } pick{&sessionName};
        // The callback only records its choice; Join runs after EnumSessions has returned.
        // Returning FALSE on the time-out notice ends the round, so this loop and not EnumSessions
        // decides about repeating.
        HRESULT hr = EnumSessions(GUID_NULL, 300, 0,
                                  +[](LPCDPSESSIONDESC2 d, LPDWORD, DWORD flags, LPVOID ctx) -> BOOL {
                                      auto* p = static_cast<Pick*>(ctx);
                                      if (flags & DPESC_TIMEDOUT) return FALSE;
                                      if (!p->name->empty() && *p->name != d->lpszSessionNameA) return TRUE;
                                      p->instance = d->guidInstance;
                                      p->found = true;
                                      return FALSE;
                                  },
                                  &pick);
        if (FAILED(hr)) return hr;
        if (pick.found) return Join(pick.instance);
        if (NowMs() - start >= waitMs) return DPERR_NOSESSIONS;
    }
}

// ---- players and messages ------------------------------------------------

uint32_t Service::CountPlayers() const {
    uint32_t n = hasPlayer_ ? 1 : 0;
    for (const auto& [id, m] : members_) n += m.hasPlayer ? 1 : 0;
    return n;
}

HRESULT Service::CreatePlayer(const std::string& name, HANDLE event, DPID* id) {
    if (!id) return DPERR_INVALIDPARAMS;
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return DPERR_NOCONNECTION;
    // One player per member: the player's id is the member's own id, so there is no second id to
    // give out.
    if (hasPlayer_) return DPERR_CANTCREATEPLAYER;
    hasPlayer_ = true;
    playerName_ = BoundName(name.c_str());
    event_ = event;
    Message m;
    m.kind = Kind::Player;
    m.name = playerName_;
    // Tells the members linked now. Links that come up later learn of the player in OnEvent,
    // OnJoin or VerifyHello, each of which sends the same message.
    SendAll(m);
    *id = selfId_;
    return DP_OK;
}

HRESULT Service::DestroyPlayer(DPID id) {
    std::lock_guard lock(mutex_);
    if (!hasPlayer_ || id != selfId_) return DPERR_INVALIDPLAYER;
    Message m;
    m.kind = Kind::Unplayer;
    SendAll(m);
    hasPlayer_ = false;
    event_ = nullptr;
    // Unread messages were addressed to the player that is gone, so a player created later starts
    // with an empty queue.
    queue_.clear();
    queueBytes_ = 0;
    return DP_OK;
}

HRESULT Service::Send(DPID from, DPID to, const void* data, DWORD size) {
    if (size > kMaxMessageSize) return DPERR_SENDTOOBIG;
    if (!data && size) return DPERR_INVALIDPARAMS;
    std::lock_guard lock(mutex_);
    if (state_ != State::Open) return DPERR_NOCONNECTION;
    if (!hasPlayer_ || from != selfId_) return DPERR_INVALIDPLAYER;
    Message m;
    m.kind = Kind::App;
    m.id = to;
    // The bytes are copied, so the caller may reuse its buffer at once. Null data with size 0 is a
    // legal empty message.
    m.payload.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
    if (to == DPID_ALLPLAYERS) {
        SendAll(m);
        return DP_OK;
    }
    // members_ never holds this copy itself, so sending to one's own id gives DPERR_INVALIDPLAYER,
    // and a broadcast is not echoed to the sender. A member without a finished link is refused as
    // well.
    auto it = members_.find(to);
    if (it == members_.end() || !it->second.hasPlayer || !it->second.peer) return DPERR_INVALIDPLAYER;
    SendTo(it->second.peer, m);
    return DP_OK;
}

HRESULT Service::Receive(DPID* from, DPID* to, DWORD flags, void* data, DWORD* size) {
    if (!from || !to || !size) return DPERR_INVALIDPARAMS;
    if (flags & ~(DPRECEIVE_ALL | DPRECEIVE_PEEK)) return DPERR_INVALIDFLAGS;
    std::lock_guard lock(mutex_);
    if (queue_.empty()) return DPERR_NOMESSAGES;
    // A reference into the queue: the entry may be popped only after its last use below.
    const Queued& q = queue_.front();
    DWORD need = 0;
    size_t nameAt = 0;
    if (q.from != DPID_SYSMSG) {
        need = DWORD(q.payload.size());
    } else if (q.sysType == DPSYS_CREATEPLAYERORGROUP) {
        nameAt = sizeof(DPMSG_CREATEPLAYERORGROUP);
        // The name lies right behind the structure, with its terminator. "Ann" needs the structure
        // size plus 4 bytes.
        need = DWORD(nameAt + q.name.size() + 1);
    } else if (q.sysType == DPSYS_DESTROYPLAYERORGROUP) {
        nameAt = sizeof(DPMSG_DESTROYPLAYERORGROUP);
        need = DWORD(nameAt + q.name.size() + 1);
    } else {
        need = sizeof(DPMSG_HOST);
    }
    // Too small a buffer leaves the message queued and reports the needed size, so callers can ask
    // with null data, allocate, and call again.
    if (!data || *size < need) {
        *size = need;
        return DPERR_BUFFERTOOSMALL;
    }
    *size = need;
    *from = q.from;
    *to = q.to;
    auto* out = static_cast<uint8_t*>(data);
    if (q.from != DPID_SYSMSG) {
        if (need) std::memcpy(out, q.payload.data(), need);
    } else if (q.sysType == DPSYS_HOST) {
        DPMSG_HOST h{DPSYS_HOST};
        std::memcpy(out, &h, sizeof h);
    } else {
        char* name = reinterpret_cast<char*>(out + nameAt);
        std::memcpy(name, q.name.c_str(), q.name.size() + 1);
        // The pointer leads into the caller's own buffer, so it is valid only while that buffer
        // stays where it is. An empty name is given as null.
        DPNAME n{sizeof(DPNAME), 0, q.name.empty() ? nullptr : name, nullptr};
        if (q.sysType == DPSYS_CREATEPLAYERORGROUP) {
            DPMSG_CREATEPLAYERORGROUP c{};
            c.dwType = q.sysType;
            c.dwPlayerType = DPPLAYERTYPE_PLAYER;
            c.dpId = q.player;
            // Counted at the moment of reading, not of queueing, so it may already include players
            // whose own messages are still waiting.
            c.dwCurrentPlayers = CountPlayers();
            c.dpnName = n;
            // Built in a local and copied, because the caller's buffer need not be aligned for the
            // structure.
            std::memcpy(out, &c, sizeof c);
        } else {
            DPMSG_DESTROYPLAYERORGROUP c{};
            c.dwType = q.sysType;
            c.dwPlayerType = DPPLAYERTYPE_PLAYER;
            c.dpId = q.player;
            c.dpnName = n;
            std::memcpy(out, &c, sizeof c);
        }
    }
    if (!(flags & DPRECEIVE_PEEK)) {
        // Must mirror the sum added in Enqueue and come before the pop, which destroys q.
        // Otherwise queueBytes_ drifts and the limit stops fitting the queue.
        queueBytes_ -= q.payload.size() + q.name.size();
        queue_.pop_front();
    }
    return DP_OK;
}

HRESULT Service::GetPlayerName(DPID id, void* data, DWORD* size) {
    if (!size) return DPERR_INVALIDPARAMS;
    std::lock_guard lock(mutex_);
    const std::string* name = nullptr;
    if (hasPlayer_ && id == selfId_) {
        name = &playerName_;
    } else if (auto it = members_.find(id); it != members_.end() && it->second.hasPlayer) {
        name = &it->second.name;
    }
    if (!name) return DPERR_INVALIDPLAYER;
    // Same layout as in Receive: the DPNAME first, the text behind it, and a pointer from one into
    // the other. A buffer too small gets only the needed size.
    DWORD need = DWORD(sizeof(DPNAME) + name->size() + 1);
    if (!data || *size < need) {
        *size = need;
        return DPERR_BUFFERTOOSMALL;
    }
    *size = need;
    char* text = static_cast<char*>(data) + sizeof(DPNAME);
    std::memcpy(text, name->c_str(), name->size() + 1);
    DPNAME n{sizeof(DPNAME), 0, text, nullptr};
    std::memcpy(data, &n, sizeof n);
    return DP_OK;
}

void Service::Enqueue(Queued q) {
    // Without a local player nobody could read the entry, so it is discarded, system messages
    // included.
    if (!hasPlayer_ || state_ != State::Open) return;
    size_t bytes = q.payload.size() + q.name.size();
    // Bounds the memory a game that stops reading can use up. The new message is dropped, not the
    // oldest, so what is already queued stays in order.
    if (queueBytes_ + bytes > kMaxQueueBytes) {
        Log("the receive queue is full (%zu bytes): a message from %u dropped", queueBytes_, q.from);
        return;
    }
    q.to = selfId_;
    queueBytes_ += bytes;
    queue_.push_back(std::move(q));
    if (event_) SetEvent(event_);
}

// ---- leaving ---------------------------------------------------------------

HRESULT Service::Close() {
    // Ends the session but not the service: the thread, the search socket and found_ survive, so a
    // new search, Create or Join may follow. In the Idle state it only stops the background
    // search.
    std::unique_lock lock(mutex_);
    asyncSearch_ = false;
    if (state_ == State::Idle) return DP_OK;
    if (state_ == State::Open) {
        Message bye;
        bye.kind = Kind::Bye;
        SendAll(bye);
    }
    // From here OnEvent ignores incoming messages and turns new connections away, while
    // disconnects still empty links_.
    state_ = State::Closing;
    hasPlayer_ = false;
    event_ = nullptr;
    // The "later" form sends the queued packets first, the Bye among them; a plain disconnect
    // would discard them.
    for (auto& [peer, link] : links_) enet_peer_disconnect_later(peer, 0);
    Flush();
    // The service thread erases links as members confirm. Those that stay silent are reset after
    // 500 ms, so leaving does not hang on a dead peer.
    changed_.wait_for(lock, std::chrono::milliseconds(kCloseWaitMs), [&] { return links_.empty() || stop_; });
    for (auto& [peer, link] : links_) enet_peer_reset(peer);
    links_.clear();
    members_.clear();
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
    if (querySocket_ != ENET_SOCKET_NULL) enet_socket_destroy(querySocket_);
    querySocket_ = ENET_SOCKET_NULL;
    queue_.clear();
    queueBytes_ = 0;
    selfId_ = hostId_ = lastId_ = 0;
    state_ = State::Idle;
    return DP_OK;
}

void Service::CloseSockets() {
    if (enumSocket_ != ENET_SOCKET_NULL) enet_socket_destroy(enumSocket_);
    enumSocket_ = ENET_SOCKET_NULL;
}

// ---- the service thread ----------------------------------------------------

void Service::Run() {
    for (;;) {
        pollfd fds[3];
        nfds_t n = 0;
        {
            // The descriptors are gathered under the mutex, but the poll runs without it, so
            // callers do not wait for an idle network. A socket opened during the poll joins on
            // the next turn, at most about 15 ms later.
            std::lock_guard lock(mutex_);
            if (stop_) return;
            if (host_) fds[n++] = {host_->socket, POLLIN, 0};
            if (querySocket_ != ENET_SOCKET_NULL) fds[n++] = {querySocket_, POLLIN, 0};
            if (enumSocket_ != ENET_SOCKET_NULL) fds[n++] = {enumSocket_, POLLIN, 0};
        }
        // Arrivals wake the poll at once; ENet's resends and keep-alive
        // need a turn now and then besides.
        poll(fds, n, 15);
        std::lock_guard lock(mutex_);
        if (stop_) return;
        Pump();
    }
}

void Service::Pump() {
    if (host_) {
        ENetEvent ev;
        while (host_ && enet_host_service(host_, &ev, 0) > 0) OnEvent(ev);
        Flush();
    }
    AnswerQueries();
    TakeAnswers();
    // Taken after the events are handled, so it is not earlier than the since of any link just
    // made; an earlier value would wrap to a huge age.
    uint32_t now = NowMs();
    if (asyncSearch_ && now - lastQuery_ >= kQueryEveryMs) SendQueries();
    for (auto& [peer, link] : links_) {
        // Covers peers that connect and say nothing as well as those whose Hello the host never
        // confirmed. Marking the link Leaving keeps it from being reported again on the next turn.
        if (link.role == Role::Unverified && now - link.since > kHelloWaitMs) {
            Log("connection from %s closed: it never proved its id", Describe(peer->address).c_str());
            link.role = Role::Leaving;
            enet_peer_disconnect(peer, 0);
        }
    }
    // A host that inherited the role while another copy still held the
    // well-known port keeps trying to take it over.
    if (state_ == State::Open && selfId_ == hostId_ && querySocket_ == ENET_SOCKET_NULL) OpenQuerySocket();
}

void Service::AnswerQueries() {
    if (querySocket_ == ENET_SOCKET_NULL) return;
    uint8_t data[512];
    for (;;) {
        ENetAddress from{};
        ENetBuffer buf{data, sizeof data};
        int n = enet_socket_receive(querySocket_, &from, &buf, 1);
        if (n <= 0) return;
        std::string why;
        std::optional<Message> q = Decode(data, size_t(n), why);
        if (!q || q->kind != Kind::Query) {
            Log("query from %s refused: %s", Describe(from).c_str(), q ? "not a query" : why.c_str());
            continue;
        }
        // The query is still read from the socket, but only an open session's host answers; two
        // answers for one instance would overwrite each other in the searcher's list.
        if (state_ != State::Open || selfId_ != hostId_) continue;
        if (q->guid != GUID_NULL && desc_.application != GUID_NULL && q->guid != desc_.application) continue;
        Message a;
        a.kind = Kind::Answer;
        a.desc = desc_;
        // desc_ does not track the player count, so it is filled in for each answer.
        a.desc.currentPlayers = CountPlayers();
        // The system chose the ENet port, so the socket itself is asked for it.
        ENetAddress mine{};
        enet_socket_get_address(host_->socket, &mine);
        a.port = mine.port;
        std::vector<uint8_t> bytes = Encode(a);
        ENetBuffer out{bytes.data(), bytes.size()};
        enet_socket_send(querySocket_, &from, &out, 1);
    }
}

// Shared by all services in the process and atomic, so it can be read without a service's mutex.
std::atomic<uint64_t> g_wireBytesSent{0};

uint64_t WireBytesSent() { return g_wireBytesSent.load(std::memory_order_relaxed); }

void Service::Flush() {
    if (!host_) return;
    enet_host_flush(host_);
    // Moves ENet's own counter into the total and resets it. Bytes sent by enet_host_service in
    // between are picked up by the next Flush.
    g_wireBytesSent.fetch_add(host_->totalSentData, std::memory_order_relaxed);
    host_->totalSentData = 0;
}

void Service::SendTo(ENetPeer* peer, const Message& m) {
    std::vector<uint8_t> bytes = Encode(m);
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    // A successful send hands the packet to ENet; after a failure it still belongs to us and must
    // be destroyed.
    if (p && enet_peer_send(peer, 0, p) != 0) enet_packet_destroy(p);
    Flush();
}

void Service::SendAll(const Message& m) {
    std::vector<uint8_t> bytes = Encode(m);
    ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
    if (!p) return;
    for (auto& [peer, link] : links_)
        if (link.role == Role::Member) enet_peer_send(peer, 0, p);
    // One packet is shared by all links and ENet counts its references. Zero means no peer took
    // it, either because there are no members or because each send failed, so it is freed here.
    if (p->referenceCount == 0) enet_packet_destroy(p);
    Flush();
}

void Service::Refuse(ENetPeer* peer, const char* why) {
    Log("connection from %s closed: %s", Describe(peer->address).c_str(), why);
    // The link stays in the map as Leaving until the disconnect event erases it, so messages still
    // arriving from it are ignored instead of being taken for a new peer's.
    links_[peer].role = Role::Leaving;
    enet_peer_disconnect(peer, 0);
}

void Service::Drop(const Link& link, const char* why) { Log("message from member %u dropped: %s", link.nodeId, why); }

void Service::OnEvent(const ENetEvent& ev) {
    ENetPeer* peer = ev.peer;
    switch (ev.type) {
    case ENET_EVENT_TYPE_CONNECT: {
        // A peer already in links_ was dialled by us, in Join or OnAccept; an unknown one dialled
        // us.
        auto it = links_.find(peer);
        if (it == links_.end()) {
            // Someone connected to us: a joiner (we host) or a newcomer
            // meeting the mesh. It says who it is in its first message.
            if (state_ != State::Open) {
                enet_peer_disconnect(peer, 0);
                return;
            }
            enet_peer_timeout(peer, 32, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
            links_[peer] = Link{Role::Unverified, 0, 0, NowMs(), {}};
            return;
        }
        Link& link = it->second;
        if (link.role == Role::ToHost) {
            Message j;
            j.kind = Kind::Join;
            j.guid = desc_.instance;
            SendTo(peer, j);
        } else if (link.role == Role::ToMember) {
            link.role = Role::Member;
            // Setting peer makes the member reachable for Send. The Hello must go out first, as
            // the other side closes an unverified link that opens with anything else.
            members_[link.nodeId].peer = peer;
            Message h;
            h.kind = Kind::Hello;
            h.id = selfId_;
            h.guid = desc_.instance;
            SendTo(peer, h);
            if (hasPlayer_) {
                Message p;
                p.kind = Kind::Player;
                p.name = playerName_;
                SendTo(peer, p);
            }
            changed_.notify_all();
        }
        return;
    }
    case ENET_EVENT_TYPE_RECEIVE: {
        auto it = links_.find(peer);
        // A bad message from a confirmed member costs only that message; from a link still proving
        // itself it costs the connection.
        if (it != links_.end() && state_ != State::Closing) {
            std::string why;
            std::optional<Message> m = Decode(ev.packet->data, ev.packet->dataLength, why);
            if (m) {
                OnMessage(peer, it->second, *m);
            } else if (it->second.role == Role::Member) {
                Drop(it->second, why.c_str());
            } else if (it->second.role != Role::Leaving) {
                Refuse(peer, why.c_str());
            }
        }
        // ENet hands over a received packet, so it is destroyed on every path, ignored messages
        // included.
        enet_packet_destroy(ev.packet);
        return;
    }
    case ENET_EVENT_TYPE_DISCONNECT: {
        auto it = links_.find(peer);
        if (it == links_.end()) return;
        // Copied because the entry is erased before its role and id are used.
        Link link = it->second;
        links_.erase(it);
        // A refusal, read before the disconnect, keeps its own code.
        if (link.role == Role::ToHost && state_ == State::Joining && joinResult_ == S_FALSE)
            joinResult_ = DPERR_NOCONNECTION;
        // Links marked Leaving are passed over: after a Bye the member was already removed, and a
        // refused peer never became one.
        if (link.role == Role::Member || link.role == Role::ToMember) NodeLost(link.nodeId);
        changed_.notify_all();
        return;
    }
    default: return;
    }
}

void Service::OnMessage(ENetPeer* peer, Link& link, const Message& m) {
    switch (link.role) {
    case Role::Unverified:
        if (m.kind == Kind::Join) return OnJoin(peer, link, m);
        if (m.kind == Kind::Hello) {
            if (m.guid != desc_.instance) return Refuse(peer, "hello for another session");
            if (link.claimed) return Refuse(peer, "a second hello");
            // Remembered even if it cannot be checked yet; the NodeAdded case looks for this id
            // and finishes the check when the host's word arrives.
            link.claimed = m.id;
            return VerifyHello(peer, link, m.id);
        }
        // A newcomer may speak before the host's word about it arrived.
        if (link.claimed && link.held.size() < kMaxHeld) return link.held.push_back(m);
        return Refuse(peer, link.claimed ? "said too much before its id was confirmed"
                                         : "spoke before saying who it is");
    case Role::ToHost:
        if (state_ != State::Joining) return Refuse(peer, "host message outside a join");
        if (m.kind == Kind::Accept) return OnAccept(peer, link, m);
        if (m.kind == Kind::Refuse) {
            HRESULT code = KL_HR(m.code);
            // The code comes from the other side, so only two known values pass through. Anything
            // else, even a success code, becomes DPERR_GENERIC, and a refusal cannot be read as a
            // completed join.
            joinResult_ = code == DPERR_NONEWPLAYERS || code == DPERR_NOSESSIONS ? code : DPERR_GENERIC;
            changed_.notify_all();
            return;
        }
        return Refuse(peer, "unexpected message during the join");
    case Role::ToMember: return Refuse(peer, "spoke before the link was up");
    case Role::Leaving: return;
    case Role::Member: break;
    }
    auto mi = members_.find(link.nodeId);
    if (mi == members_.end()) return;
    Member& who = mi->second;
    switch (m.kind) {
    case Kind::NodeAdded: {
        // The successor may already host while this copy has not yet seen
        // the old host go.
        if (link.nodeId != hostId_ && link.nodeId != Successor())
            return Drop(link, "announced a member but is not the host");
        // Repeats and our own id are ignored, so an entry that already has a link is not
        // overwritten.
        if (m.id < kFirstId || m.id == selfId_ || members_.count(m.id)) return;
        Member& x = members_[m.id];
        x.address.host = m.ipv4;
        x.address.port = m.port;
        // Each member follows the highest id given out, so whoever inherits the host role
        // continues counting without giving a living member's id to a newcomer.
        lastId_ = std::max(lastId_, m.id);
        for (auto& [p, l] : links_)
            if (l.role == Role::Unverified && l.claimed == m.id) VerifyHello(p, l, m.id);
        return;
    }
    case Kind::Player:
        // A second notice is ignored, so a member already marked by the host's list produces no
        // further system message.
        if (who.hasPlayer) return;  // one player per member
        who.hasPlayer = true;
        who.name = m.name;
        Enqueue(Queued{DPID_SYSMSG, 0, DPSYS_CREATEPLAYERORGROUP, link.nodeId, who.name, {}});
        return;
    case Kind::Unplayer:
        if (!who.hasPlayer) return;
        who.hasPlayer = false;
        Enqueue(Queued{DPID_SYSMSG, 0, DPSYS_DESTROYPLAYERORGROUP, link.nodeId, who.name, {}});
        return;
    case Kind::App:
        if (!who.hasPlayer) return Drop(link, "sent before it made its player");
        // A message for another id is dropped silently; DPID_ALLPLAYERS or our own id is accepted.
        if (m.id != DPID_ALLPLAYERS && m.id != selfId_) return;
        Enqueue(Queued{link.nodeId, 0, 0, 0, {}, m.payload});
        return;
    case Kind::Bye: {
        uint32_t id = link.nodeId;
        link.role = Role::Leaving;  // nothing more is read from it
        // Removes the member at once instead of on disconnect. With the role already Leaving, the
        // later disconnect event does not report it a second time.
        NodeLost(id);
        enet_peer_disconnect(peer, 0);
        return;
    }
    default: return Drop(link, "a kind members do not send one another");
    }
}

void Service::OnJoin(ENetPeer* peer, Link& link, const Message& m) {
    Message r;
    r.kind = Kind::Refuse;
    if (selfId_ != hostId_ || m.guid != desc_.instance) {
        r.code = uint32_t(DPERR_NOSESSIONS);
    } else if (members_.size() + 1 >= desc_.maxPlayers) {
        r.code = uint32_t(DPERR_NONEWPLAYERS);
    }
    if (r.code) {
        Log("join from %s refused: %s", Describe(peer->address).c_str(),
            r.code == uint32_t(DPERR_NONEWPLAYERS) ? "the session is full" : "no such session here");
        SendTo(peer, r);
        // The refusal is still queued, so the disconnect has to wait for it; the joiner then sees
        // the reason before the link ends.
        enet_peer_disconnect_later(peer, 0);
        link.role = Role::Leaving;
        return;
    }
    uint32_t id = ++lastId_;
    Message added;
    added.kind = Kind::NodeAdded;
    added.id = id;
    // This is the newcomer's address as seen from here. VerifyHello on the other members compares
    // it with where the Hello comes from.
    added.ipv4 = peer->address.host;
    added.port = peer->address.port;
    // Sent while the newcomer's link is still Unverified, so SendAll passes it by. Going out
    // before the Accept, it also gives the members a head start on the newcomer's own connections.
    SendAll(added);

    Message a;
    a.kind = Kind::Accept;
    a.id = id;
    a.hostId = selfId_;
    a.desc = desc_;
    a.desc.currentPlayers = CountPlayers();
    // The host lists itself with address 0:0, since the joiner already has a working link to it;
    // OnAccept looks for exactly this entry.
    a.members.push_back(MemberWire{selfId_, 0, 0, hasPlayer_, playerName_});
    for (const auto& [mid, x] : members_)
        a.members.push_back(MemberWire{mid, x.address.host, x.address.port, x.hasPlayer, x.name});
    SendTo(peer, a);

    Member& x = members_[id];
    x.address = peer->address;
    x.peer = peer;
    link.role = Role::Member;
    link.nodeId = id;
    if (hasPlayer_) {
        Message p;
        p.kind = Kind::Player;
        p.name = playerName_;
        SendTo(peer, p);
    }
}

void Service::OnAccept(ENetPeer* peer, Link& link, const Message& m) {
    // The host's word is checked as any other peer's: ids unique and usable,
    // the host among the members, one entry for the host link.
    std::vector<uint32_t> ids{m.id};
    bool hostListed = false;
    for (const MemberWire& x : m.members) {
        ids.push_back(x.id);
        hostListed = hostListed || (x.id == m.hostId && x.ipv4 == 0 && x.port == 0);
    }
    // Sorting puts duplicates side by side and the smallest id first. Own id 4 with members 2 and
    // 3 gives 2, 3, 4: unique, none below kFirstId, and lastId_ becomes 4. An own id of 3 would
    // appear twice and be refused.
    std::sort(ids.begin(), ids.end());
    bool unique = std::adjacent_find(ids.begin(), ids.end()) == ids.end();
    if (!unique || ids.front() < kFirstId || !hostListed || m.desc.instance != desc_.instance) {
        joinResult_ = DPERR_GENERIC;
        changed_.notify_all();
        return Refuse(peer, "the host's member list does not hold together");
    }
    selfId_ = m.id;
    hostId_ = m.hostId;
    lastId_ = ids.back();
    desc_ = m.desc;
    link.role = Role::Member;
    link.nodeId = m.hostId;
    for (const MemberWire& x : m.members) {
        Member& mem = members_[x.id];
        // Players present before us are recorded straight from the list, with no
        // DPSYS_CREATEPLAYERORGROUP in the queue.
        mem.hasPlayer = x.hasPlayer;
        mem.name = x.name;
        if (x.id == m.hostId && x.ipv4 == 0) {
            mem.address = peer->address;
            mem.peer = peer;
            continue;
        }
        mem.address.host = x.ipv4;
        mem.address.port = x.port;
        // Dials from the same ENet host that reached the session host, so the members see the
        // source port the host announced to them. A null peer means ENet had no free slot; the
        // member then stays listed without a link.
        if (ENetPeer* p = enet_host_connect(host_, &mem.address, 1, 0)) {
            enet_peer_timeout(p, 32, kPeerTimeoutMinMs, kPeerTimeoutMaxMs);
            links_[p] = Link{Role::ToMember, x.id, 0, NowMs(), {}};
        }
    }
    state_ = State::Open;
    joinResult_ = DP_OK;
    changed_.notify_all();
}

// Runs when the Hello arrives and again when NodeAdded does, because the two travel on different
// links in either order. The later one finds both parts and completes the link.
void Service::VerifyHello(ENetPeer* peer, Link& link, uint32_t id) {
    auto it = members_.find(id);
    if (it == members_.end()) return;  // the host's word may still be on its way
    Member& x = it->second;
    // Id and address must both fit what the host announced, so a stranger cannot take over a
    // member's place or use a reserved id from elsewhere.
    if (x.peer) return Refuse(peer, "claimed the id of a member already linked");
    if (!SameAddress(x.address, peer->address)) return Refuse(peer, "claimed an id the host gave another address");
    x.peer = peer;
    link.role = Role::Member;
    link.nodeId = id;
    link.claimed = 0;
    // Our CreatePlayer notice went only to members linked at that time, so the new link needs its
    // own.
    if (hasPlayer_) {
        Message p;
        p.kind = Kind::Player;
        p.name = playerName_;
        SendTo(peer, p);
    }
    // Replayed in arrival order, now that the role is Member and OnMessage sends them to the
    // member cases. They are moved out first, so the loop does not depend on the link's own list.
    std::vector<Message> held = std::move(link.held);
    for (const Message& m : held) OnMessage(peer, link, m);
}

uint32_t Service::Successor() const {
    // The lowest id apart from the host, which is who takes over next. With host 2, own id 4 and
    // members 2 and 3, the result is 3. A host with no other members gets ~0u, which matches no
    // real id.
    uint32_t oldest = selfId_ == hostId_ ? ~0u : selfId_;
    for (const auto& [id, x] : members_)
        if (id != hostId_) oldest = std::min(oldest, id);
    return oldest;
}

void Service::NodeLost(uint32_t id) {
    auto it = members_.find(id);
    if (it == members_.end()) return;
    // Copied before the erase because the name is still needed for the system message. Erasing
    // first also keeps the lost host out of the search for the next one.
    Member gone = it->second;
    members_.erase(it);
    if (state_ != State::Open) return;
    if (gone.hasPlayer) Enqueue(Queued{DPID_SYSMSG, 0, DPSYS_DESTROYPLAYERORGROUP, id, gone.name, {}});
    if (id == hostId_) BecomeHostIfOldest();
}

void Service::BecomeHostIfOldest() {
    // No vote is exchanged: members with the same list reach the same lowest id on their own. If
    // host 2 leaves 3 and 4, both pick 3, and 3 alone goes on to open the query socket and queue
    // DPSYS_HOST.
    uint32_t oldest = selfId_;
    for (const auto& [mid, x] : members_) oldest = std::min(oldest, mid);
    hostId_ = oldest;
    if (oldest != selfId_) return;
    queryAddress_ = local_;
    queryAddress_.port = WellKnownPort();
    // Failure is expected while the old host's process still holds the port on the same machine.
    // The role is taken regardless, and Pump retries the socket.
    OpenQuerySocket();
    Enqueue(Queued{DPID_SYSMSG, 0, DPSYS_HOST, 0, {}, {}});
}

}  // namespace kl::dplay
