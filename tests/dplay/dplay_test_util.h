// Session objects for tests: each case listens on a well-known port of its
// own on loopback, and members are driven from the test thread with
// bounded waits.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/dplay/dplay.h"
#include "platform/win/win.h"
#include "tests/net/free_port.h"

namespace dptest {

// Sets KL_NET_PORT to a free port of its own and returns it.
inline int UsePort() {
    int port = nettest::FreeLoopbackPort();
    setenv("KL_NET_PORT", std::to_string(port).c_str(), 1);
    return port;
}

// The application of the tests' sessions.
constexpr GUID kApp = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};

// How long a test waits for something that must happen: an answer to a
// search, a message, a closed link. Sessions run in real time and the
// machine may be busy, so waits end on the event; only a failing test waits
// this long.
constexpr DWORD kPatienceMs = 30000;

inline std::chrono::steady_clock::time_point Deadline(DWORD ms = kPatienceMs) {
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
}

struct Received {
    HRESULT hr = DPERR_NOMESSAGES;
    DPID from = 0, to = 0;
    std::vector<uint8_t> data;
    DWORD Type() const {
        DWORD t = 0;
        if (data.size() >= 4) std::memcpy(&t, data.data(), 4);
        return t;
    }
    std::string Name() const;  // of a create or destroy message
};

// One copy of a program: a session object, its player and its event.
class Peer {
public:
    Peer() {
        EXPECT_EQ(DirectPlayCreate(nullptr, &dp, nullptr), DP_OK);
        event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    }
    ~Peer() {
        if (dp) {
            dp->Close();
            dp->Release();
        }
        CloseHandle(event);
    }
    HRESULT Init(const char* address = "") {
        std::vector<uint8_t> c;
        dp->EnumConnections(&kApp,
                            [](LPCGUID, LPVOID conn, DWORD size, LPCDPNAME, DWORD, LPVOID ctx) -> BOOL {
                                auto* v = static_cast<std::vector<uint8_t>*>(ctx);
                                v->assign(static_cast<uint8_t*>(conn), static_cast<uint8_t*>(conn) + size);
                                return TRUE;
                            },
                            &c, 0);
        // The address replaces the connection's empty one.
        c.resize(sizeof(GUID));
        c.insert(c.end(), address, address + std::strlen(address) + 1);
        return dp->InitializeConnection(c.data(), 0);
    }
    HRESULT Host(const char* session, DWORD maxPlayers = 10) {
        DPSESSIONDESC2 d{};
        d.dwSize = kDpSessionDescSize32;
        d.dwFlags = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;
        d.guidApplication = kApp;
        d.dwMaxPlayers = maxPlayers;
        d.lpszSessionNameA = const_cast<char*>(session);
        return dp->Open(&d, DPOPEN_CREATE);
    }
    // Sessions found by one synchronous search.
    std::vector<DPSESSIONDESC2> Find(DWORD flags = DPENUMSESSIONS_AVAILABLE, DWORD ms = 300) {
        found.clear();
        names.clear();
        DPSESSIONDESC2 d{};
        d.dwSize = sizeof d;
        d.guidApplication = kApp;
        dp->EnumSessions(&d, ms,
                         [](LPCDPSESSIONDESC2 s, LPDWORD, DWORD f, LPVOID ctx) -> BOOL {
                             if (f & DPESC_TIMEDOUT) return FALSE;
                             auto* self = static_cast<Peer*>(ctx);
                             self->found.push_back(*s);
                             self->found.back().lpszSessionNameA = nullptr;  // lives during the call only
                             self->names.push_back(s->lpszSessionNameA);
                             return TRUE;
                         },
                         this, flags);
        return found;
    }
    // Searches until some session answers: one search lasts a fixed time,
    // and an answer from a host that is slow to run can miss it.
    std::vector<DPSESSIONDESC2> FindSome(DWORD flags = DPENUMSESSIONS_AVAILABLE) {
        const auto until = Deadline();
        for (;;) {
            std::vector<DPSESSIONDESC2> s = Find(flags);
            if (!s.empty() || std::chrono::steady_clock::now() > until) return s;
        }
    }
    HRESULT JoinFirst() {
        std::vector<DPSESSIONDESC2> s = FindSome();
        if (s.empty()) return DPERR_NOSESSIONS;
        DPSESSIONDESC2 d{};
        d.dwSize = kDpSessionDescSize32;
        d.guidInstance = s[0].guidInstance;
        return dp->Open(&d, DPOPEN_JOIN);
    }
    HRESULT MakePlayer(const char* name) {
        DPNAME n{sizeof n, 0, const_cast<char*>(name), nullptr};
        return dp->CreatePlayer(&id, &n, event, nullptr, 0, 0);
    }
    HRESULT SendAll(const std::string& text) {
        return dp->Send(id, DPID_ALLPLAYERS, DPSEND_GUARANTEED, const_cast<char*>(text.data()), DWORD(text.size()));
    }
    Received Next() {
        Received r;
        DWORD size = 0;
        r.hr = dp->Receive(&r.from, &r.to, DPRECEIVE_ALL, nullptr, &size);
        if (r.hr != DPERR_BUFFERTOOSMALL) return r;
        r.data.resize(size);
        r.hr = dp->Receive(&r.from, &r.to, DPRECEIVE_ALL, r.data.data(), &size);
        return r;
    }
    // The next message within ms, waiting on the player event.
    Received Wait(DWORD ms = kPatienceMs) {
        const auto until = Deadline(ms);
        for (;;) {
            Received r = Next();
            if (r.hr != DPERR_NOMESSAGES || std::chrono::steady_clock::now() > until) return r;
            WaitForSingleObject(event, 20);
        }
    }
    // Skips messages until a system message of that type arrives.
    Received WaitSystem(DWORD type, DWORD ms = kPatienceMs) {
        const auto until = Deadline(ms);
        while (std::chrono::steady_clock::now() < until) {
            Received r = Wait(100);
            if (r.hr == DP_OK && r.from == DPID_SYSMSG && r.Type() == type) return r;
        }
        return {};
    }

    LPDIRECTPLAY3A dp = nullptr;
    HANDLE event = nullptr;
    DPID id = 0;
    std::vector<DPSESSIONDESC2> found;  // by the last Find
    std::vector<std::string> names;
};

inline std::string Received::Name() const {
    const DPNAME* n = nullptr;
    if (Type() == DPSYS_CREATEPLAYERORGROUP)
        n = &reinterpret_cast<const DPMSG_CREATEPLAYERORGROUP*>(data.data())->dpnName;
    if (Type() == DPSYS_DESTROYPLAYERORGROUP)
        n = &reinterpret_cast<const DPMSG_DESTROYPLAYERORGROUP*>(data.data())->dpnName;
    return n && n->lpszShortNameA ? n->lpszShortNameA : "";
}

}  // namespace dptest
