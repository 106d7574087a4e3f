// The messages of a shared visit over the open session: every frame each
// copy sends its visitor's pose; the host hands out visitor numbers with
// count messages; chat lines go to everyone. Other visitors are drawn as
// flat figures whose picture follows the angle they are seen from.
//
// The receive thread (DrainMessages) writes the visitor table, the
// numbering and the host flag; the application thread reads them every
// frame. All of it is kept under one lock.
//
// Peers are not trusted: a message is read only once its size fits its
// type; a visitor number belongs to the player that first sent poses for
// it (and each player to one number); a count is taken only from the
// current host and never falls. What is refused is logged by the
// application thread.
#pragma once

#include "Session/Session.h"
#include "platform/d3drm/d3drm.h"

#define MAX_VISITORS 10

enum { MSG_CHAT = 0, MSG_POSE = 10, MSG_COUNT = 12 };

struct ChatMessage {  // 52 + length of text
    DWORD dwType;     // MSG_CHAT
    BYTE reserved[44];
    char szText[4];   // NUL-terminated, then 3 spare bytes
};
struct PoseMessage {  // 52
    DWORD dwType;     // MSG_POSE
    DWORD dwIndex;    // the sender's ownIndex (0 while it has none)
    DWORD dwReserved;
    D3DVECTOR position, direction, up;
    DWORD dwReserved2;
};
struct CountMessage {  // 52
    DWORD dwType;      // MSG_COUNT
    DWORD dwReserved;
    DWORD dwCount;     // the new visitorCount
    BYTE reserved[40];
};
static_assert(sizeof(ChatMessage) == 52 && sizeof(PoseMessage) == 52 && sizeof(CountMessage) == 52);

struct VisitorPose {
    D3DVECTOR position, direction, up;
};

// Numbering at the start of a session: a host is number 1 of 1, a joiner
// waits for its number.
void StartVisitorTable(bool isHost);
bool SessionIsHost(const SessionInfo* info);

void SendOwnPose(SessionInfo* info);
void UpdateFigures();
HRESULT SendChatLine(SessionInfo* info);
void DrainMessages(SessionInfo* info);

// One received message (from a player, or the system's), as DrainMessages
// hands it on.
void HandleMessage(SessionInfo* info, DPID from, const BYTE* data, DWORD size);

// For the map overlay: the visitor count, this visitor's number, and the
// positions of the others (numbers 1 to 10 except ownIndex) into out;
// returns how many.
int GetOtherVisitors(D3DVECTOR out[MAX_VISITORS]);
// Picture 0..7 of a figure at position, facing direction, seen from me.
int FigurePicture(const D3DVECTOR& me, const D3DVECTOR& position, const D3DVECTOR& direction);

// The "session" probe: registered while the session is open.
void RegisterSessionProbe(SessionInfo* info);
void UnregisterSessionProbe();
