// Session set-up: the receive thread and its events, the lobby's session,
// and the orderly close. The dialog of ChooseConnection is in
// Session/ChooseConnection.cpp.
#include "Session/Session.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "Session/Messages.h"

namespace {

// Opens a DirectPlay session, runs the thread that takes in its messages, and takes both down
// again. OpenSession makes the events and starts the thread before a player exists, then tries the
// lobby and falls back to the dialog. The thread works on the caller's SessionInfo, so that struct
// must outlive it; CloseSession waits for the thread to end before it releases what the thread
// uses.
HANDLE g_hReceiveThread = nullptr;
DWORD g_dwReceiveThreadId = 0;
HANDLE g_hStopEvent = nullptr;

// Waits for messages for the local player until the stop event.
DWORD WINAPI ReceiveThread(LPVOID param) {
    SessionInfo* info = static_cast<SessionInfo*>(param);
    // When both events are signalled the wait reports the lower index, so queued messages are
    // handled before the stop request.
    HANDLE events[2] = {info->playerEvent, g_hStopEvent};
    for (;;) {
        DWORD which = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // A failed wait ends the thread too, so the loop can't spin on an error.
        if (which != WAIT_OBJECT_0) return 0;
        // The event resets on each wake-up and several messages may share one signal, so
        // DrainMessages has to empty the queue.
        DrainMessages(info);
    }
}

}  // namespace

void ShowSessionError(const char* format, HRESULT hr) {
    char text[200];
    snprintf(text, sizeof text, format, unsigned(hr));
    MessageBox(nullptr, text, "Error", MB_OK);
}

HRESULT OpenSession(HINSTANCE hInstance, SessionInfo* info) {
    // Zeroed fields let CloseSession tell what has been made, whichever later step fails.
    std::memset(info, 0, sizeof *info);
    info->playerEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    g_hStopEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    if (info->playerEvent && g_hStopEvent)
        g_hReceiveThread = CreateThread(nullptr, 0, ReceiveThread, info, 0, &g_dwReceiveThreadId);
    if (!info->playerEvent || !g_hStopEvent || !g_hReceiveThread) {
        CloseSession(info);
        return E_OUTOFMEMORY;
    }

    HRESULT hr = JoinFromLobby(info);
    if (SUCCEEDED(hr)) {
        RegisterSessionProbe(info);
        return 0;
    }
    // A start without a lobby is an ordinary case and goes on to the dialog with no error box.
    if (hr != DPERR_NOTLOBBIED) ShowSessionError("Could not connect using lobby because of error 0x%08X", hr);

    hr = ChooseConnection(hInstance, info);
    if (FAILED(hr)) {
        CloseSession(info);
        return hr;
    }
    RegisterSessionProbe(info);
    return 0;
}

HRESULT JoinFromLobby(SessionInfo* info) {
    IDirectPlayLobbyA* lobby = nullptr;
    IDirectPlay2A* directPlay2 = nullptr;
    std::vector<BYTE> settings;
    HRESULT hr = DirectPlayLobbyCreateA(nullptr, &lobby, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) {
        DWORD size = 0;
        // Called without a buffer, this fails with DPERR_BUFFERTOOSMALL and gives the size to
        // allocate.
        hr = lobby->GetConnectionSettings(0, nullptr, &size);
        if (hr == DPERR_BUFFERTOOSMALL) {
            settings.resize(size);
            hr = lobby->GetConnectionSettings(0, settings.data(), &size);
        }
    }
    // Points into settings, which must not be resized from here on. After a failure it may be
    // null, so it is read only while hr is a success.
    DPLCONNECTION* connection = reinterpret_cast<DPLCONNECTION*>(settings.data());
    if (SUCCEEDED(hr)) {
        // Whatever the lobby said: the host migrates, copies are kept
        // alive, and ten visitors at most.
        connection->lpSessionDesc->dwFlags = SESSION_FLAGS;
        connection->lpSessionDesc->dwMaxPlayers = SESSION_MAX_PLAYERS;
        hr = lobby->SetConnectionSettings(0, 0, connection);
    }
    if (SUCCEEDED(hr)) hr = lobby->Connect(0, &directPlay2, nullptr);
    if (SUCCEEDED(hr))
        hr = directPlay2->QueryInterface(IID_IDirectPlay3A, reinterpret_cast<void**>(&info->directPlay));
    if (SUCCEEDED(hr)) {
        // The receive thread may take messages as soon as the player
        // exists, so the numbering comes first.
        info->isHost = (connection->dwFlags & DPLCONNECTION_CREATESESSION) != 0;
        StartVisitorTable(info->isHost);
        hr = info->directPlay->CreatePlayer(&info->ownPlayer, connection->lpPlayerName, info->playerEvent, nullptr, 0,
                                            0);
    }
    // Drops the connection when CreatePlayer failed, so that the dialog starts with no interface
    // and no player.
    if (FAILED(hr) && info->directPlay) {
        info->directPlay->Release();
        info->directPlay = nullptr;
        info->ownPlayer = 0;
    }
    // info->directPlay has its own reference from QueryInterface and stays valid.
    if (directPlay2) directPlay2->Release();
    if (lobby) lobby->Release();
    return hr;
}

HRESULT CloseSession(SessionInfo* info) {
    UnregisterSessionProbe();
    if (g_hReceiveThread) {
        SetEvent(g_hStopEvent);
        // The thread may still be inside DrainMessages with info, so the interface and the events
        // have to stay until it has ended.
        WaitForSingleObject(g_hReceiveThread, INFINITE);
        CloseHandle(g_hReceiveThread);
        g_hReceiveThread = nullptr;
    }
    if (g_hStopEvent) {
        CloseHandle(g_hStopEvent);
        g_hStopEvent = nullptr;
    }
    if (info->directPlay) {
        if (info->ownPlayer) info->directPlay->DestroyPlayer(info->ownPlayer);
        info->directPlay->Close();
        info->directPlay->Release();
        info->directPlay = nullptr;
        info->ownPlayer = 0;
    }
    // Freed last, since the player signals this event for as long as it exists.
    if (info->playerEvent) {
        CloseHandle(info->playerEvent);
        info->playerEvent = nullptr;
    }
    return 0;
}
