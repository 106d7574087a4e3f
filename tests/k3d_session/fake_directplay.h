// A session object for the message handling's tests: it records what is
// sent, knows the names of a few players, and queues nothing.
#pragma once

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/dplay/dplay.h"

// Stands in for the session service so that message handling can run without a network. Name
// lookups are answered from the map the test fills, sent messages are copied for the test to
// inspect, and the other methods return fixed results. PlayerMessage builds the bytes of a join or
// leave message, which a test hands to HandleMessage itself, since Receive reports an empty queue.
class FakeDirectPlay : public IDirectPlay3A {
public:
    std::map<DPID, std::string> names;
    std::vector<std::vector<BYTE>> sent;

    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    // No reference count is kept and Release does not delete, so the object can live as a static
    // or as a member of a fixture.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    HRESULT Close() override { return DP_OK; }
    HRESULT CreatePlayer(LPDPID, LPDPNAME, HANDLE, LPVOID, DWORD, DWORD) override { return DP_OK; }
    HRESULT DestroyPlayer(DPID) override { return DP_OK; }
    HRESULT EnumSessions(LPDPSESSIONDESC2, DWORD, LPDPENUMSESSIONSCALLBACK2, LPVOID, DWORD) override { return DP_OK; }
    // A null or too small buffer gets DPERR_BUFFERTOOSMALL and the size needed; a second call with
    // that much room gets the DPNAME with its text right behind it. For "bob" that is
    // sizeof(DPNAME) + 4.
    HRESULT GetPlayerName(DPID id, LPVOID data, LPDWORD size) override {
        auto it = names.find(id);
        if (it == names.end()) return DPERR_INVALIDPLAYER;
        DWORD need = DWORD(sizeof(DPNAME) + it->second.size() + 1);
        if (!data || *size < need) return *size = need, DPERR_BUFFERTOOSMALL;
        char* text = static_cast<char*>(data) + sizeof(DPNAME);
        std::memcpy(text, it->second.c_str(), it->second.size() + 1);
        DPNAME n{sizeof(DPNAME), 0, text, nullptr};
        std::memcpy(data, &n, sizeof n);
        return DP_OK;
    }
    HRESULT Open(LPDPSESSIONDESC2, DWORD) override { return DP_OK; }
    HRESULT Receive(LPDPID, LPDPID, DWORD, LPVOID, LPDWORD) override { return DPERR_NOMESSAGES; }
    HRESULT Send(DPID, DPID, DWORD, LPVOID data, DWORD size) override {
        sent.emplace_back(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
        return DP_OK;
    }
    HRESULT EnumConnections(LPCGUID, LPDPENUMCONNECTIONSCALLBACK, LPVOID, DWORD) override { return DP_OK; }
    HRESULT InitializeConnection(LPVOID, DWORD) override { return DP_OK; }
};

// System messages as the session service delivers them: the name inside
// the same buffer.
inline std::vector<BYTE> PlayerMessage(DWORD type, DPID id, const char* name) {
    size_t at = type == DPSYS_CREATEPLAYERORGROUP ? sizeof(DPMSG_CREATEPLAYERORGROUP)
                                                  : sizeof(DPMSG_DESTROYPLAYERORGROUP);
    std::vector<BYTE> b(at + std::strlen(name) + 1);
    std::memcpy(b.data() + at, name, std::strlen(name) + 1);
    // The pointer aims into b's own storage, which stays in place when b is returned or moved. A
    // copy of the vector would still point into the original.
    DPNAME n{sizeof(DPNAME), 0, reinterpret_cast<char*>(b.data() + at), nullptr};
    if (type == DPSYS_CREATEPLAYERORGROUP) {
        DPMSG_CREATEPLAYERORGROUP m{};
        m.dwType = type, m.dwPlayerType = DPPLAYERTYPE_PLAYER, m.dpId = id, m.dpnName = n;
        std::memcpy(b.data(), &m, sizeof m);
    } else {
        DPMSG_DESTROYPLAYERORGROUP m{};
        m.dwType = type, m.dwPlayerType = DPPLAYERTYPE_PLAYER, m.dpId = id, m.dpnName = n;
        std::memcpy(b.data(), &m, sizeof m);
    }
    return b;
}
