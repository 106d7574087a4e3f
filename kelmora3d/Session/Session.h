// Session set-up of a shared visit: the session is joined through the lobby
// that started the program or chosen in the "Choose A Connection" dialog,
// before anything else of the visit exists; a receive thread then takes in
// every message for the local visitor until the session is closed.
#pragma once

#include "platform/dplay/dplay.h"
#include "platform/win/win.h"

// The open shared session, held by the start-up for the whole run.
// isHost is also written by the receive thread (the host role can pass to
// this copy); read it through SessionIsHost (Session/Messages.h).
struct SessionInfo {
    IDirectPlay3A* directPlay;  // owned
    HANDLE playerEvent;         // owned; auto-reset, signalled for each message queued for ownPlayer
    DPID ownPlayer;
    bool isHost;
};

// {5BFDB060-06A4-11D0-9C4F-00A0C905425E}: only sessions of this program are listed.
constexpr GUID KELMORA_APP_GUID = {0x5BFDB060, 0x06A4, 0x11D0, {0x9C, 0x4F, 0x00, 0xA0, 0xC9, 0x05, 0x42, 0x5E}};
constexpr DWORD SESSION_FLAGS = DPSESSION_MIGRATEHOST | DPSESSION_KEEPALIVE;  // 0x44
constexpr DWORD SESSION_MAX_PLAYERS = 10;

// 0 when a session is open. The caller closes the session on a failure.
HRESULT OpenSession(HINSTANCE hInstance, SessionInfo* info);
// Stops the receive thread, leaves the session, frees the events. Returns 0.
HRESULT CloseSession(SessionInfo* info);
// "Error" box with the code formatted into format ("...0x%08X").
void ShowSessionError(const char* format, HRESULT hr);

HRESULT JoinFromLobby(SessionInfo* info);
// The dialog; 0 with a session, DPERR_USERCANCEL without.
HRESULT ChooseConnection(HINSTANCE hInstance, SessionInfo* info);
