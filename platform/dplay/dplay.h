// DirectPlay over ENet: peer-to-peer sessions offered through one service
// provider, "Internet TCP/IP Connection". A session is a full mesh of
// copies of a program: the host keeps the player list and hands out player
// ids (never reused); a joiner connects to the host, receives the list and
// connects to every other member. A guaranteed send to all players is a
// reliable send to each member; each sender's messages arrive in order.
// When the host leaves or times out, every survivor drops it and the oldest
// surviving member becomes host; only that one receives DPSYS_HOST. This
// header is all the programs include from it.
//
// Finding sessions: EnumSessions sends a query to the well-known port
// (28760, or KL_NET_PORT) at the addresses of the connection; hosts answer
// with their description. A connection with no address means the local
// network's broadcast, except that KL_NET_HOSTS (host[:port],...) replaces
// that default, and headless or scripted runs (KL_DISPLAY=headless or
// KL_SCRIPT) use 127.0.0.1 and listen on loopback only.
//
// Ownership: DirectPlayCreate, CoCreateInstance(CLSID_DirectPlay),
// DirectPlayLobbyCreateA and IDirectPlayLobby::Connect hand out one
// reference for the caller. Releasing the last reference closes the session
// as Close does. Receive and GetPlayerName copy into the caller's buffer;
// nothing handed out points into the object. The event given to
// CreatePlayer stays the caller's: it is signalled whenever a message for
// the local player is queued, from the service's own thread, and never
// after DestroyPlayer or Close have returned.
//
// Players: one local player per object (a second CreatePlayer fails with
// DPERR_CANTCREATEPLAYER). Messages reach the local player only once it
// exists; system messages (from DPID_SYSMSG) announce players created and
// destroyed after this copy joined, and the host role passing to it.
//
// Peers are not trusted: every datagram is checked against its size and
// kind before it is read; a message is attributed to the member whose
// connection carried it, never to an id it names; names are cut to
// kMaxPlayerName bytes and terminated; a member's message that breaks the
// protocol is dropped, a connection that never proves which member it is
// is closed, and each refusal is reported on standard error ("dplay: ...").
//
// Result codes: DP_OK; DPERR_INVALIDPARAMS for null or ill-sized records;
// DPERR_UNINITIALIZED before InitializeConnection; DPERR_ALREADYINITIALIZED
// for a second one; DPERR_NOSESSIONS when Open(DPOPEN_JOIN) names a session
// not found by EnumSessions; DPERR_NONEWPLAYERS when the session is full
// (dwMaxPlayers, at most kMaxSessionPlayers); DPERR_TIMEOUT when the host
// does not answer; DPERR_NOCONNECTION before Open; DPERR_INVALIDPLAYER for
// an id that is not (or no longer) in the session; DPERR_BUFFERTOOSMALL
// with the size needed written back; DPERR_NOMESSAGES when nothing is
// queued; DPERR_SENDTOOBIG beyond kMaxMessageSize; DPERR_NOTLOBBIED when
// the program was not started by the lobby.
#pragma once

#include "platform/win/com.h"
#include "platform/win/types.h"

// ---- identifiers -------------------------------------------------------------

using DPID = DWORD;
using LPDPID = DPID*;

constexpr DPID DPID_SYSMSG = 0;
constexpr DPID DPID_ALLPLAYERS = 0;
constexpr DPID DPID_UNKNOWN = 0xFFFFFFFF;

// {D1EB6D20-8923-11D0-9D97-00A0C90A43CB}
constexpr CLSID CLSID_DirectPlay = {0xD1EB6D20, 0x8923, 0x11D0, {0x9D, 0x97, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
// {133EFE41-32DC-11D0-9CFB-00A0C90A43CB}
constexpr IID IID_IDirectPlay3A = {0x133EFE41, 0x32DC, 0x11D0, {0x9C, 0xFB, 0x00, 0xA0, 0xC9, 0x0A, 0x43, 0xCB}};
// The one service provider: {36E95EE0-8577-11CF-960C-0080C7534E82}
constexpr GUID DPSPGUID_TCPIP = {0x36E95EE0, 0x8577, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0x53, 0x4E, 0x82}};

// ---- result codes --------------------------------------------------------------

#define MAKE_DPHRESULT(code) KL_HR(0x88770000u + (code))

constexpr HRESULT DP_OK = S_OK;
constexpr HRESULT DPERR_ALREADYINITIALIZED = MAKE_DPHRESULT(5);
constexpr HRESULT DPERR_BUFFERTOOSMALL = MAKE_DPHRESULT(30);
constexpr HRESULT DPERR_CANTCREATEPLAYER = MAKE_DPHRESULT(60);
constexpr HRESULT DPERR_CANTCREATESESSION = MAKE_DPHRESULT(70);
constexpr HRESULT DPERR_GENERIC = E_FAIL;
constexpr HRESULT DPERR_INVALIDFLAGS = MAKE_DPHRESULT(120);
constexpr HRESULT DPERR_INVALIDOBJECT = MAKE_DPHRESULT(130);
constexpr HRESULT DPERR_INVALIDPARAMS = E_INVALIDARG;
constexpr HRESULT DPERR_INVALIDPLAYER = MAKE_DPHRESULT(150);
constexpr HRESULT DPERR_NOCONNECTION = MAKE_DPHRESULT(170);
constexpr HRESULT DPERR_NOMEMORY = E_OUTOFMEMORY;
constexpr HRESULT DPERR_NOMESSAGES = MAKE_DPHRESULT(190);
constexpr HRESULT DPERR_NOSESSIONS = MAKE_DPHRESULT(220);
constexpr HRESULT DPERR_SENDTOOBIG = MAKE_DPHRESULT(230);
constexpr HRESULT DPERR_TIMEOUT = MAKE_DPHRESULT(240);
constexpr HRESULT DPERR_UNSUPPORTED = E_NOTIMPL;
constexpr HRESULT DPERR_USERCANCEL = MAKE_DPHRESULT(280);
constexpr HRESULT DPERR_UNINITIALIZED = MAKE_DPHRESULT(320);
constexpr HRESULT DPERR_NONEWPLAYERS = MAKE_DPHRESULT(330);
constexpr HRESULT DPERR_NOTLOBBIED = MAKE_DPHRESULT(1070);

// ---- limits --------------------------------------------------------------------

constexpr DWORD kMaxSessionPlayers = 64;   // whatever dwMaxPlayers asks
constexpr DWORD kMaxPlayerName = 255;      // bytes, without the terminator
constexpr DWORD kMaxMessageSize = 65536;   // one application message
constexpr DWORD kDpSessionDescSize32 = 80; // DPSESSIONDESC2 on the 32-bit platform

// ---- records -------------------------------------------------------------------

struct DPNAME {
    DWORD dwSize;
    DWORD dwFlags;
    LPSTR lpszShortNameA;
    LPSTR lpszLongNameA;
};
using LPDPNAME = DPNAME*;
using LPCDPNAME = const DPNAME*;

// dwSize may be sizeof(DPSESSIONDESC2) or kDpSessionDescSize32.
struct DPSESSIONDESC2 {
    DWORD dwSize;
    DWORD dwFlags;
    GUID guidInstance;
    GUID guidApplication;
    DWORD dwMaxPlayers;      // 0: kMaxSessionPlayers
    DWORD dwCurrentPlayers;
    LPSTR lpszSessionNameA;
    LPSTR lpszPasswordA;     // not used
    DWORD dwReserved1;
    DWORD dwReserved2;
    DWORD dwUser1;
    DWORD dwUser2;
    DWORD dwUser3;
    DWORD dwUser4;
};
using LPDPSESSIONDESC2 = DPSESSIONDESC2*;
using LPCDPSESSIONDESC2 = const DPSESSIONDESC2*;

// DPSESSIONDESC2::dwFlags (the service always migrates the host and keeps
// members alive; the flags are carried for the programs that read them).
constexpr DWORD DPSESSION_NEWPLAYERSDISABLED = 0x00000001;
constexpr DWORD DPSESSION_MIGRATEHOST = 0x00000004;
constexpr DWORD DPSESSION_KEEPALIVE = 0x00000040;

// Received system messages. Names in them point into the same buffer.
constexpr DWORD DPSYS_CREATEPLAYERORGROUP = 0x0003;
constexpr DWORD DPSYS_DESTROYPLAYERORGROUP = 0x0005;
constexpr DWORD DPSYS_HOST = 0x0101;
constexpr DWORD DPPLAYERTYPE_PLAYER = 0x00000001;

struct DPMSG_GENERIC {
    DWORD dwType;
};
struct DPMSG_CREATEPLAYERORGROUP {
    DWORD dwType;
    DWORD dwPlayerType;
    DPID dpId;
    DWORD dwCurrentPlayers;
    LPVOID lpData;
    DWORD dwDataSize;
    DPNAME dpnName;
    DPID dpIdParent;
    DWORD dwFlags;
};
struct DPMSG_DESTROYPLAYERORGROUP {
    DWORD dwType;
    DWORD dwPlayerType;
    DPID dpId;
    LPVOID lpLocalData;
    DWORD dwLocalDataSize;
    LPVOID lpRemoteData;
    DWORD dwRemoteDataSize;
    DPNAME dpnName;
    DPID dpIdParent;
    DWORD dwFlags;
};
struct DPMSG_HOST {
    DWORD dwType;
};

// ---- flags ---------------------------------------------------------------------

constexpr DWORD DPOPEN_JOIN = 0x00000001;
constexpr DWORD DPOPEN_CREATE = 0x00000002;
constexpr DWORD DPSEND_GUARANTEED = 0x00000001;
constexpr DWORD DPRECEIVE_ALL = 0x00000001;
constexpr DWORD DPRECEIVE_PEEK = 0x00000008;
constexpr DWORD DPENUMSESSIONS_AVAILABLE = 0x00000001;
constexpr DWORD DPENUMSESSIONS_ALL = 0x00000002;
constexpr DWORD DPENUMSESSIONS_ASYNC = 0x00000010;
constexpr DWORD DPENUMSESSIONS_STOPASYNC = 0x00000020;
constexpr DWORD DPESC_TIMEDOUT = 0x00000001;

// EnumConnections: once per provider. The connection data is opaque: hand
// it to InitializeConnection as it is (a copy will do).
using LPDPENUMCONNECTIONSCALLBACK = BOOL (*)(LPCGUID lpguidSP, LPVOID lpConnection, DWORD dwConnectionSize,
                                             LPCDPNAME lpName, DWORD dwFlags, LPVOID lpContext);
// EnumSessions: once per session found, then once with lpThisSD null and
// DPESC_TIMEDOUT. The description is valid during the call only.
using LPDPENUMSESSIONSCALLBACK2 = BOOL (*)(LPCDPSESSIONDESC2 lpThisSD, LPDWORD lpdwTimeOut, DWORD dwFlags,
                                           LPVOID lpContext);

// ---- the session ---------------------------------------------------------------

struct IDirectPlay2A : IUnknown {
    // Leaves the session: the local player is destroyed, the members are
    // told and disconnected. The object may Open again.
    virtual HRESULT Close() = 0;
    // The local player, announced to every member. hEvent (may be null) is
    // signalled whenever a message for it is queued. Data is not kept.
    virtual HRESULT CreatePlayer(LPDPID lpidPlayer, LPDPNAME lpPlayerName, HANDLE hEvent, LPVOID lpData,
                                 DWORD dwDataSize, DWORD dwFlags) = 0;
    virtual HRESULT DestroyPlayer(DPID idPlayer) = 0;
    // Lists the sessions of lpsd->guidApplication (GUID_NULL: all) that
    // answer at the connection's addresses. Synchronous: waits dwTimeout ms
    // (0: one second), reports, and repeats while the time-out callback
    // answers TRUE. DPENUMSESSIONS_ASYNC: reports at once the sessions that
    // answered in the last few seconds and keeps querying every second in
    // the background until DPENUMSESSIONS_STOPASYNC, Open or Close.
    // DPENUMSESSIONS_AVAILABLE leaves out full sessions.
    virtual HRESULT EnumSessions(LPDPSESSIONDESC2 lpsd, DWORD dwTimeout, LPDPENUMSESSIONSCALLBACK2 lpEnumCallback,
                                 LPVOID lpContext, DWORD dwFlags) = 0;
    // Name of a player of the session: a DPNAME followed by its strings.
    virtual HRESULT GetPlayerName(DPID idPlayer, LPVOID lpData, LPDWORD lpdwDataSize) = 0;
    // DPOPEN_CREATE: a new session of the description (name, application,
    // flags, dwMaxPlayers); a new instance GUID is made. DPOPEN_JOIN: the
    // session of lpsd->guidInstance as last listed by EnumSessions; waits
    // (up to a few seconds) until connected to every member.
    virtual HRESULT Open(LPDPSESSIONDESC2 lpsd, DWORD dwFlags) = 0;
    // Takes the next queued message (DPRECEIVE_ALL; with DPRECEIVE_PEEK it
    // stays queued). A buffer too small (or null) gets DPERR_BUFFERTOOSMALL
    // and the size needed; the message stays queued.
    virtual HRESULT Receive(LPDPID lpidFrom, LPDPID lpidTo, DWORD dwFlags, LPVOID lpData, LPDWORD lpdwDataSize) = 0;
    // From the local player to one player or DPID_ALLPLAYERS (not back to
    // itself); every send is guaranteed.
    virtual HRESULT Send(DPID idFrom, DPID idTo, DWORD dwFlags, LPVOID lpData, DWORD dwDataSize) = 0;
};
using LPDIRECTPLAY2A = IDirectPlay2A*;

struct IDirectPlay3A : IDirectPlay2A {
    static constexpr GUID iid = IID_IDirectPlay3A;
    virtual HRESULT EnumConnections(LPCGUID lpguidApplication, LPDPENUMCONNECTIONSCALLBACK lpEnumCallback,
                                    LPVOID lpContext, DWORD dwFlags) = 0;
    // Chooses the provider and the addresses sessions are looked for at.
    virtual HRESULT InitializeConnection(LPVOID lpConnection, DWORD dwFlags) = 0;
};
using LPDIRECTPLAY3A = IDirectPlay3A*;

// A new session object (lpGUIDSP: null or DPSPGUID_TCPIP).
HRESULT DirectPlayCreate(LPGUID lpGUIDSP, LPDIRECTPLAY3A* lplpDP, IUnknown* pUnk);

// ---- the lobby -----------------------------------------------------------------

// A program started by the lobby tool finds its connection settings in its
// environment: KL_LOBBY=create|join, KL_LOBBY_ADDRESS=host[:port] (join:
// where the host is; create: where to listen, default all addresses, or
// loopback when headless), KL_LOBBY_SESSION, KL_LOBBY_PLAYER. The session
// description's application is GUID_NULL: a session created so answers
// queries for any application.
constexpr DWORD DPLCONNECTION_JOINSESSION = 0x00000001;
constexpr DWORD DPLCONNECTION_CREATESESSION = 0x00000002;

struct DPLCONNECTION {
    DWORD dwSize;
    DWORD dwFlags;
    LPDPSESSIONDESC2 lpSessionDesc;
    LPDPNAME lpPlayerName;
    GUID guidSP;
    LPVOID lpAddress;
    DWORD dwAddressSize;
};
using LPDPLCONNECTION = DPLCONNECTION*;

struct IDirectPlayLobbyA : IUnknown {
    static constexpr GUID iid = {0x26C66A70, 0xB367, 0x11CF, {0xA0, 0x24, 0x00, 0xAA, 0x00, 0x61, 0x65, 0x7E}};
    // The settings as one block: the DPLCONNECTION, then what it points to.
    // Null or too small a buffer: DPERR_BUFFERTOOSMALL and the size needed.
    virtual HRESULT GetConnectionSettings(DWORD dwAppID, LPVOID lpData, LPDWORD lpdwDataSize) = 0;
    // Replaces the settings Connect uses (the session description's flags,
    // maximum and name, the player name).
    virtual HRESULT SetConnectionSettings(DWORD dwFlags, DWORD dwAppID, LPDPLCONNECTION lpConn) = 0;
    // Creates or joins the session the settings name; a joiner looks for
    // the host for up to ten seconds. The session object comes with one
    // reference; the local player is the caller's to create.
    virtual HRESULT Connect(DWORD dwFlags, LPDIRECTPLAY2A* lplpDP, IUnknown* pUnk) = 0;
};
using LPDIRECTPLAYLOBBYA = IDirectPlayLobbyA*;

HRESULT DirectPlayLobbyCreateA(LPGUID lpGUIDDSP, LPDIRECTPLAYLOBBYA* lplpDPL, IUnknown* lpUnk, LPVOID lpData,
                               DWORD dwDataSize);

namespace kl::dplay {
// Registers CLSID_DirectPlay with COM; every program that includes this
// header runs it once before main.
int RegisterClasses();
inline const int g_classesRegistered = RegisterClasses();
}  // namespace kl::dplay
