// The DirectPlay and lobby objects over the session service. See dplay.h.
#include "platform/dplay/dplay.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/dplay/dplay_shared.h"
#include "platform/dplay/service.h"
#include "platform/core/runtime.h"

namespace kl::dplay {
namespace {

// Wraps the session service in COM objects. A DirectPlay checks what it is given and passes the
// call to the Service it owns, while a Lobby keeps settings read from the environment and in
// Connect turns them into a DirectPlay already in a session. Both describe an address by the same
// connection data, a provider GUID followed by text, which MakeConnection builds and
// InitializeConnection takes apart. The order for a caller is to create the object, initialise its
// connection, then open a session; Connect does all three. The address question is one
// process-wide function pointer shared by the DirectPlay objects.
constexpr const char* kProviderName = "Internet TCP/IP Connection";

// Null until SetAddressAsker is called, and then no question is put.
AddressAsker g_asker = nullptr;

// Whether InitializeConnection without an address asks for one: when a
// module registered the question, and the run is interactive (headless
// and scripted runs look on loopback) unless KL_NET_ASK=1 allows it.
bool ShouldAsk() {
    if (!g_asker) return false;
    const char* ask = std::getenv("KL_NET_ASK");
    if (ask && std::strcmp(ask, "1") == 0) return true;
    return !LoopbackOnly();
}

// Connection data: the provider's GUID, then the address text with its
// terminator (empty: the default search).
std::vector<uint8_t> MakeConnection(const std::string& address) {
    // The extra byte is the terminator, so an empty address still gives 17 bytes: the 16 of the
    // GUID and a zero.
    std::vector<uint8_t> c(sizeof(GUID) + address.size() + 1);
    std::memcpy(c.data(), &DPSPGUID_TCPIP, sizeof(GUID));
    std::memcpy(c.data() + sizeof(GUID), address.c_str(), address.size() + 1);
    return c;
}

// The two string pointers make the difference: with 4-byte pointers the record takes 80 bytes,
// with 8-byte ones 88.
bool DescSizeOk(DWORD size) { return size == sizeof(DPSESSIONDESC2) || size == kDpSessionDescSize32; }

class DirectPlay : public ComObject<DirectPlay, IDirectPlay3A> {
public:
    HRESULT Close() override { return service_.Close(); }
    HRESULT CreatePlayer(LPDPID id, LPDPNAME name, HANDLE event, LPVOID, DWORD, DWORD) override {
        // Only the short name is used, and a null record gives an empty name. The long name, the
        // data and the flags are ignored.
        std::string n = name ? BoundName(name->lpszShortNameA) : std::string();
        return service_.CreatePlayer(n, event, id);
    }
    HRESULT DestroyPlayer(DPID id) override { return service_.DestroyPlayer(id); }
    HRESULT EnumSessions(LPDPSESSIONDESC2 sd, DWORD timeout, LPDPENUMSESSIONSCALLBACK2 cb, LPVOID ctx,
                         DWORD flags) override {
        // Stopping a background search needs no description, so with DPENUMSESSIONS_STOPASYNC a
        // null one passes and GUID_NULL stands in for the application.
        if (!(flags & DPENUMSESSIONS_STOPASYNC) && (!sd || !DescSizeOk(sd->dwSize))) return DPERR_INVALIDPARAMS;
        return service_.EnumSessions(sd ? sd->guidApplication : GUID_NULL, timeout, flags, cb, ctx);
    }
    HRESULT GetPlayerName(DPID id, LPVOID data, LPDWORD size) override {
        return service_.GetPlayerName(id, data, size);
    }
    HRESULT Open(LPDPSESSIONDESC2 sd, DWORD flags) override {
        if (!sd || !DescSizeOk(sd->dwSize)) return DPERR_INVALIDPARAMS;
        // The flags are compared whole, so both bits together, or an extra one, end in
        // DPERR_INVALIDFLAGS.
        if (flags == DPOPEN_CREATE) return service_.Create(*sd, listen_);
        if (flags == DPOPEN_JOIN) return service_.Join(sd->guidInstance);
        return DPERR_INVALIDFLAGS;
    }
    HRESULT Receive(LPDPID from, LPDPID to, DWORD flags, LPVOID data, LPDWORD size) override {
        return service_.Receive(from, to, flags, data, size);
    }
    HRESULT Send(DPID from, DPID to, DWORD, LPVOID data, DWORD size) override {
        // The flags are dropped: a send without DPSEND_GUARANTEED goes the same way as one with
        // it.
        return service_.Send(from, to, data, size);
    }
    HRESULT EnumConnections(LPCGUID, LPDPENUMCONNECTIONSCALLBACK cb, LPVOID ctx, DWORD) override {
        if (!cb) return DPERR_INVALIDPARAMS;
        std::vector<uint8_t> connection = MakeConnection("");
        // DPNAME takes a writable char pointer, so the constant is copied. This string and the
        // connection data are locals, so a callback that wants to keep them must copy them.
        std::string shortName = kProviderName;
        DPNAME name{sizeof(DPNAME), 0, shortName.data(), nullptr};
        // With one provider to list there is nothing to stop, so the callback's answer is not
        // looked at.
        cb(&DPSPGUID_TCPIP, connection.data(), DWORD(connection.size()), &name, 0, ctx);
        return DP_OK;
    }
    HRESULT InitializeConnection(LPVOID connection, DWORD) override {
        if (!connection) return DPERR_INVALIDPARAMS;
        GUID sp;
        // Copied out because the data may sit at any alignment; GetConnectionSettings places it
        // right after text of any length.
        std::memcpy(&sp, connection, sizeof sp);
        if (sp != DPSPGUID_TCPIP) return DPERR_UNSUPPORTED;
        std::string address = BoundName(static_cast<const char*>(connection) + sizeof(GUID));
        // An address in the connection data is used as it is; the question is put only when there
        // is none.
        if (address.empty() && ShouldAsk()) {
            // Blank keeps the default search; KL_NET_HOSTS is the proposal.
            const char* hosts = std::getenv("KL_NET_HOSTS");
            address = hosts ? hosts : "";
            // A refusal returns before the service is touched. Spaces around the answer are
            // trimmed, so one of spaces alone counts as blank.
            if (!g_asker(address)) return DPERR_USERCANCEL;
            while (!address.empty() && address.back() == ' ') address.pop_back();
            while (!address.empty() && address.front() == ' ') address.erase(address.begin());
        }
        return service_.Initialize(address);
    }

    // The lobby's create: where the host answers queries.
    void SetListen(std::string listen) { listen_ = std::move(listen); }
    Service& service() { return service_; }

private:
    Service service_;
    std::string listen_;
};

}  // namespace

void SetAddressAsker(AddressAsker asker) { g_asker = asker; }

namespace {

// The new object starts with one reference and QueryInterface adds the caller's. Release drops the
// first, which also destroys the object when the interface asked for is not supported.
HRESULT MakeDirectPlay(REFIID riid, void** out) {
    auto* dp = new DirectPlay;
    HRESULT hr = dp->QueryInterface(riid, out);
    dp->Release();
    return hr;
}

// The settings a lobby-started program finds in its environment.
struct LobbySettings {
    // While false, the Lobby methods answer DPERR_NOTLOBBIED.
    bool present = false;
    bool create = false;
    std::string address, session, player;
    // Not read from the environment: both stay 0 until SetConnectionSettings is given a
    // description.
    DWORD sessionFlags = 0, maxPlayers = 0;
};

LobbySettings ReadLobbyEnvironment() {
    LobbySettings s;
    const char* mode = std::getenv("KL_LOBBY");
    if (!mode || !*mode) return s;
    // An unknown mode is reported and then treated as if the lobby had not started the program.
    if (std::strcmp(mode, "create") != 0 && std::strcmp(mode, "join") != 0) {
        std::fprintf(stderr, "KL_LOBBY=%s: expected create or join\n", mode);
        return s;
    }
    auto get = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? BoundName(v) : std::string();
    };
    s.present = true;
    s.create = std::strcmp(mode, "create") == 0;
    s.address = get("KL_LOBBY_ADDRESS");
    s.session = get("KL_LOBBY_SESSION");
    s.player = get("KL_LOBBY_PLAYER");
    return s;
}

// The environment is read once, at construction. SetConnectionSettings changes this object's copy
// only, so another Lobby starts again from the environment.
class Lobby : public ComObject<Lobby, IDirectPlayLobbyA> {
public:
    Lobby() : settings_(ReadLobbyEnvironment()) {}

    HRESULT GetConnectionSettings(DWORD, LPVOID data, LPDWORD size) override {
        if (!size) return DPERR_INVALIDPARAMS;
        if (!settings_.present) return DPERR_NOTLOBBIED;
        const LobbySettings& s = settings_;
        // The three records come first and the texts after them, so text of odd length cannot
        // unalign a record. With session "abc" and player "Jo", playerAt is sessionAt + 4 and
        // addressAt is playerAt + 3.
        size_t descAt = sizeof(DPLCONNECTION), nameAt = descAt + sizeof(DPSESSIONDESC2);
        size_t sessionAt = nameAt + sizeof(DPNAME), playerAt = sessionAt + s.session.size() + 1;
        size_t addressAt = playerAt + s.player.size() + 1;
        std::vector<uint8_t> address = MakeConnection(s.address);
        DWORD need = DWORD(addressAt + address.size());
        if (!data || *size < need) {
            *size = need;
            return DPERR_BUFFERTOOSMALL;
        }
        *size = need;
        auto* base = static_cast<uint8_t*>(data);
        auto* c = reinterpret_cast<DPLCONNECTION*>(base);
        auto* d = reinterpret_cast<DPSESSIONDESC2*>(base + descAt);
        auto* n = reinterpret_cast<DPNAME*>(base + nameAt);
        // Leaves each field not set below at zero or null, among them the application GUID, the
        // password and the long name. The address is outside this range because its copy fills it
        // whole.
        std::memset(base, 0, addressAt);
        std::memcpy(base + sessionAt, s.session.c_str(), s.session.size() + 1);
        std::memcpy(base + playerAt, s.player.c_str(), s.player.size() + 1);
        std::memcpy(base + addressAt, address.data(), address.size());
        d->dwSize = sizeof *d;
        d->dwFlags = s.sessionFlags;
        d->dwMaxPlayers = s.maxPlayers;
        // The pointers lead into the caller's own buffer, so a copy of the block made elsewhere
        // still points at the first one.
        d->lpszSessionNameA = reinterpret_cast<char*>(base + sessionAt);
        n->dwSize = sizeof *n;
        n->lpszShortNameA = reinterpret_cast<char*>(base + playerAt);
        c->dwSize = sizeof *c;
        c->dwFlags = s.create ? DPLCONNECTION_CREATESESSION : DPLCONNECTION_JOINSESSION;
        c->lpSessionDesc = d;
        c->lpPlayerName = n;
        c->guidSP = DPSPGUID_TCPIP;
        c->lpAddress = base + addressAt;
        c->dwAddressSize = DWORD(address.size());
        return DP_OK;
    }

    HRESULT SetConnectionSettings(DWORD, DWORD, LPDPLCONNECTION c) override {
        if (!c || c->dwSize < sizeof(DPLCONNECTION)) return DPERR_INVALIDPARAMS;
        if (!settings_.present) return DPERR_NOTLOBBIED;
        if (!(c->dwFlags & (DPLCONNECTION_CREATESESSION | DPLCONNECTION_JOINSESSION))) return DPERR_INVALIDFLAGS;
        // When both bits are set, creating wins.
        settings_.create = (c->dwFlags & DPLCONNECTION_CREATESESSION) != 0;
        if (c->lpSessionDesc) {
            if (!DescSizeOk(c->lpSessionDesc->dwSize)) return DPERR_INVALIDPARAMS;
            settings_.sessionFlags = c->lpSessionDesc->dwFlags;
            settings_.maxPlayers = c->lpSessionDesc->dwMaxPlayers;
            settings_.session = BoundName(c->lpSessionDesc->lpszSessionNameA);
        }
        // A null name record keeps the player name already held, as a null description keeps the
        // session's values. The provider and address in c are not read.
        if (c->lpPlayerName) settings_.player = BoundName(c->lpPlayerName->lpszShortNameA);
        return DP_OK;
    }

    HRESULT Connect(DWORD, LPDIRECTPLAY2A* out, IUnknown* outer) override {
        if (!out) return DPERR_INVALIDPARAMS;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (!settings_.present) return DPERR_NOTLOBBIED;
        // Adopt takes over the reference that new made, so a return on failure releases the object
        // and leaves the caller's pointer null.
        ComPtr<DirectPlay> dp = ComPtr<DirectPlay>::Adopt(new DirectPlay);
        HRESULT hr;
        if (settings_.create) {
            // For a host the address setting says where to listen, so it goes to Create below and
            // the connection itself gets none.
            hr = dp->service().Initialize("");
            DPSESSIONDESC2 d{};
            d.dwSize = sizeof d;
            d.dwFlags = settings_.sessionFlags;
            d.dwMaxPlayers = settings_.maxPlayers;
            // Borrowed from settings_ for the length of the Create call.
            d.lpszSessionNameA = settings_.session.data();
            if (SUCCEEDED(hr)) hr = dp->service().Create(d, settings_.address);
        } else {
            hr = dp->service().Initialize(settings_.address);
            // A joiner has no instance GUID yet, so the session is looked up by its name, for at
            // most 10000 ms.
            if (SUCCEEDED(hr)) hr = dp->service().JoinFirst(settings_.session, 10000);
        }
        if (FAILED(hr)) return hr;
        *out = dp.Detach();
        return DP_OK;
    }

private:
    LobbySettings settings_;
};

}  // namespace

int RegisterClasses() {
    // The local static registers the class on the first call only, however many follow. Its value
    // exists so that a variable's initialiser can make that call.
    static const int once = [] {
        RegisterComClass(CLSID_DirectPlay, &MakeDirectPlay);
        return 1;
    }();
    return once;
}

}  // namespace kl::dplay

HRESULT DirectPlayCreate(LPGUID sp, LPDIRECTPLAY3A* out, IUnknown* outer) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    // Null and GUID_NULL both stand for the one provider. The GUID is only checked here, so the
    // caller still has to call InitializeConnection.
    if (sp && *sp != DPSPGUID_TCPIP && *sp != GUID_NULL) return DPERR_UNSUPPORTED;
    return kl::dplay::MakeDirectPlay(IID_IDirectPlay3A, reinterpret_cast<void**>(out));
}

// Succeeds even when the lobby did not start the program; that shows only in the object's methods.
// The reference made by new is the caller's.
HRESULT DirectPlayLobbyCreateA(LPGUID, LPDIRECTPLAYLOBBYA* out, IUnknown* outer, LPVOID, DWORD) {
    if (!out) return DPERR_INVALIDPARAMS;
    *out = nullptr;
    if (outer) return CLASS_E_NOAGGREGATION;
    *out = new kl::dplay::Lobby;
    return DP_OK;
}
