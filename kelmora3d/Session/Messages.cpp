// The messages of a shared visit, the visitor table and the figures.
#include "Session/Messages.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "DMain.h"
#include "ErrorLog.h"
#include "Globals.h"
#include "Mfc/CWinMain.h"
#include "Session/Chat.h"
#include "platform/ext/klext.h"

namespace {

// A hex escape takes in all the hex digits after it. A changed text with a digit or a letter from
// a to f right behind an escape needs the literal split there.
const char kJoinText[] = "\"%s\" \xAE\xB7 tham gia v\xB5o tr\xDF ch\xACi";
const char kLeaveText[] = "\"%s\" \xAE\xB7 ra kh\xE1i tr\xDF ch\xACi";
const char kHostQuitText[] = "M\xB8y ch\xF1 tho\xB8t ra r\xE5i";
const char kUnknownName[] = "unknown";

constexpr int kMaxPlayers = 64;       // players heard of during one run
constexpr int kMaxRefusalLines = 20;  // log records of refused messages per run

// Entries stay after a player leaves, marked gone, so that a number it owned can still be
// recognised as abandoned.
struct KnownPlayer {
    DPID id;
    bool gone;
};

// Everything both threads touch, under one lock.
struct VisitorTable {
    CRITICAL_SECTION lock;
    // The highest number handed out so far, not the number of visitors present. It does not fall
    // when someone leaves.
    int visitorCount = 0;
    // 0 until this copy knows its number. The host is 1 from the start.
    int ownIndex = 0;
    VisitorPose poses[MAX_VISITORS + 1] = {};  // by number, 1..10
    DPID owner[MAX_VISITORS + 1] = {};          // the player that first sent poses for the number
    DPID hostPlayer = 0;                        // whom counts are taken from; 0 until the first
    KnownPlayer players[kMaxPlayers] = {};
    int playerCount = 0;
    char refusals[8][160] = {};                 // waiting for the application thread's log
    int refusalsWaiting = 0;
    int refusalsLogged = 0;
    VisitorTable() { InitializeCriticalSection(&lock); }
    ~VisitorTable() { DeleteCriticalSection(&lock); }
};

VisitorTable& Table() {
    static VisitorTable table;
    return table;
}

// Application thread only: the picture each figure shows, -1 for none.
int g_anFigurePicture[MAX_VISITORS + 1] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

// Holds the table's lock for its scope, so the early returns in the handlers release it too.
// Refuse's arguments are formatted before that happens.
struct Locked {
    VisitorTable& t;
    Locked() : t(Table()) { EnterCriticalSection(&t.lock); }
    ~Locked() { LeaveCriticalSection(&t.lock); }
};

// Under the lock: a refused message, logged by the next UpdateFigures.
void Refuse(VisitorTable& t, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Refuse(VisitorTable& t, const char* format, ...) {
    // Waiting records count towards the run's limit: with 15 logged and 5 waiting, the next one is
    // dropped. At most 8 wait between two calls of UpdateFigures.
    if (t.refusalsLogged + t.refusalsWaiting >= kMaxRefusalLines || t.refusalsWaiting >= 8) return;
    va_list args;
    va_start(args, format);
    vsnprintf(t.refusals[t.refusalsWaiting], sizeof t.refusals[0], format, args);
    va_end(args);
    ++t.refusalsWaiting;
}

// The pointer leads into the table, so it may be used only while the lock is held.
KnownPlayer* FindPlayer(VisitorTable& t, DPID id) {
    for (int i = 0; i < t.playerCount; ++i)
        if (t.players[i].id == id) return &t.players[i];
    return nullptr;
}

// A known id is left as it is, including its gone mark. Once the table is full, a new id is not
// recorded.
void NotePlayer(VisitorTable& t, DPID id) {
    if (!FindPlayer(t, id) && t.playerCount < kMaxPlayers) t.players[t.playerCount++] = {id, false};
}

// An id that was not recorded counts as still here.
bool IsGone(VisitorTable& t, DPID id) {
    KnownPlayer* p = FindPlayer(t, id);
    return p && p->gone;
}

// After the host's player left: the oldest visitor still here hosts now,
// the one with the lowest number (numbers are handed out in order of
// arrival, as the host role passes). This copy learns it is host from
// DPSYS_HOST.
void FollowHostChange(SessionInfo* info, VisitorTable& t) {
    t.hostPlayer = 0;
    // For example, with own number 3, the player of 1 gone and the player of 2 present, player 2
    // becomes the host. Were 2 gone as well, the loop would reach 3 and choose this copy.
    for (int i = 1; i <= MAX_VISITORS; ++i) {
        if (i == t.ownIndex) {
            t.hostPlayer = info->ownPlayer;
            return;
        }
        if (t.owner[i] && !IsGone(t, t.owner[i])) {
            t.hostPlayer = t.owner[i];
            return;
        }
    }
}

// The player that hosts once the current host leaves: the oldest visitor
// left besides it; 0 when that is this copy.
DPID Successor(VisitorTable& t) {
    for (int i = 1; i <= MAX_VISITORS; ++i) {
        if (i == t.ownIndex) return 0;
        DPID p = t.owner[i];
        if (p && p != t.hostPlayer && !IsGone(t, p)) return p;
    }
    return 0;
}

// A name from the session, or "unknown".
void PlayerName(SessionInfo* info, DPID id, char* out, size_t size) {
    // Written first, so the early returns below leave a usable name.
    lstrcpyn(out, kUnknownName, int(size));
    if (!info->directPlay) return;
    DWORD need = 0;
    // The call without a buffer asks for the size, so "buffer too small" is the expected answer.
    // The size covers the DPNAME and the strings behind it.
    if (info->directPlay->GetPlayerName(id, nullptr, &need) != DPERR_BUFFERTOOSMALL || need < sizeof(DPNAME)) return;
    std::vector<BYTE> buffer(need);
    if (FAILED(info->directPlay->GetPlayerName(id, buffer.data(), &need))) return;
    const DPNAME* name = reinterpret_cast<const DPNAME*>(buffer.data());
    // The name points into the local buffer and must be copied out before that is freed.
    if (name->lpszShortNameA && name->lpszShortNameA[0]) lstrcpyn(out, name->lpszShortNameA, int(size));
}

// The short name a system message carries, if it lies inside the message.
void MessageName(const DPNAME& name, const BYTE* data, DWORD size, char* out, size_t outSize) {
    lstrcpyn(out, kUnknownName, int(outSize));
    const char* s = name.lpszShortNameA;
    const char* begin = reinterpret_cast<const char*>(data);
    // The pointer comes out of the message and is not followed until it is known to lie within the
    // message's bytes.
    if (!s || s < begin || s >= begin + size) return;
    size_t n = strnlen(s, size_t(begin + size - s));
    // A terminator must come before the message ends. With 60 bytes and a name at offset 50, ten
    // bytes without a zero leave "unknown" in place.
    if (n == size_t(begin + size - s) || n == 0) return;
    lstrcpyn(out, s, int(outSize));
}

// The join or leave text with a name; cut to 99 characters like every line.
void AddFormattedLine(const char* format, const char* name) {
    char line[CHAT_LINE_SIZE * 2];
    snprintf(line, sizeof line, format, name);
    AddChatLine(line);
}

// " name> text": AddChatLine cuts it to 99 characters.
std::string ChatLineOf(const char* name, const char* text) { return std::string(" ") + name + "> " + text; }

bool Finite(const D3DVECTOR& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void HandleSystemMessage(SessionInfo* info, const BYTE* data, DWORD size) {
    DWORD type;
    std::memcpy(&type, data, sizeof type);
    char name[CHAT_LINE_SIZE];
    if (type == DPSYS_CREATEPLAYERORGROUP && size >= sizeof(DPMSG_CREATEPLAYERORGROUP)) {
        DPMSG_CREATEPLAYERORGROUP m;
        std::memcpy(&m, data, sizeof m);
        // The structure is a copy, but its name pointer still leads into data, so the check is
        // made against data.
        MessageName(m.dpnName, data, size, name, sizeof name);
        AddFormattedLine(kJoinText, name);
        CountMessage count = {};
        bool send = false;
        {
            Locked l;
            NotePlayer(l.t, m.dpId);
            if (info->isHost) {
                count.dwType = MSG_COUNT;
                // The host starts at 1, so the first arrival makes the count 2. The newcomer takes
                // that first count as its own number.
                count.dwCount = DWORD(++l.t.visitorCount);
                send = true;
            }
        }
        // Sent after the lock is released, so the application thread does not wait for the network
        // to reach the table.
        if (send) info->directPlay->Send(info->ownPlayer, DPID_ALLPLAYERS, DPSEND_GUARANTEED, &count, sizeof count);
    } else if (type == DPSYS_DESTROYPLAYERORGROUP && size >= sizeof(DPMSG_DESTROYPLAYERORGROUP)) {
        DPMSG_DESTROYPLAYERORGROUP m;
        std::memcpy(&m, data, sizeof m);
        MessageName(m.dpnName, data, size, name, sizeof name);
        AddFormattedLine(kLeaveText, name);
        Locked l;
        NotePlayer(l.t, m.dpId);
        // Marked before the host is replaced. Otherwise FollowHostChange could choose the leaving
        // player again.
        if (KnownPlayer* p = FindPlayer(l.t, m.dpId)) p->gone = true;
        if (m.dpId == l.t.hostPlayer) FollowHostChange(info, l.t);
    } else if (type == DPSYS_HOST) {
        AddChatLine(kHostQuitText);
        Locked l;
        // Changed under the lock because SessionIsHost reads it from under the same lock.
        info->isHost = true;
        l.t.hostPlayer = info->ownPlayer;
    }
}

void HandleChat(SessionInfo* info, DPID from, const BYTE* data, DWORD size) {
    const char* text = reinterpret_cast<const char*>(data) + 48;
    // The text starts at byte 48, so 49 bytes hold just an empty one. The size test comes first,
    // because size - 48 would wrap for a shorter message.
    if (size < 49 || !std::memchr(text, 0, size - 48)) {
        Locked l;
        return Refuse(l.t, "chat message of %u bytes from player %u without a terminated text", size, from);
    }
    {
        Locked l;
        NotePlayer(l.t, from);
    }
    char name[CHAT_LINE_SIZE];
    // The name is fetched and the line added without the table's lock. The chat ring has its own.
    PlayerName(info, from, name, sizeof name);
    AddChatLine(ChatLineOf(name, text).c_str());
}

void HandlePose(DPID from, const BYTE* data, DWORD size) {
    Locked l;
    VisitorTable& t = l.t;
    if (size != sizeof(PoseMessage)) return Refuse(t, "pose of %u bytes from player %u", size, from);
    PoseMessage m;
    std::memcpy(&m, data, sizeof m);
    NotePlayer(t, from);
    if (m.dwIndex < 1 || m.dwIndex > MAX_VISITORS) return;  // no number yet, or one without a figure
    if (!Finite(m.position) || !Finite(m.direction) || !Finite(m.up))
        return Refuse(t, "pose for number %u from player %u is not finite", m.dwIndex, from);
    DWORD i = m.dwIndex;
    // If player A first sends for 2, it owns 2. A later pose from A for 3 is refused, and so is
    // one from B for 2. Ownership outlasts the player, so a number is not reused within a session.
    if (t.owner[i] == 0) {
        // A number is taken by the first player that sends poses for it;
        // a player keeps to one number, and this copy's own is its own.
        for (int j = 1; j <= MAX_VISITORS; ++j)
            if (t.owner[j] == from) return Refuse(t, "player %u sent poses for %u after %d", from, i, j);
        if (int(i) == t.ownIndex) return Refuse(t, "player %u sent poses for this visitor's number %u", from, i);
        t.owner[i] = from;
    } else if (t.owner[i] != from) {
        return Refuse(t, "player %u sent poses for number %u of player %u", from, i, t.owner[i]);
    }
    // Position and orientation are stored together under the lock, so UpdateFigures does not see
    // half of a new pose.
    t.poses[i] = {m.position, m.direction, m.up};
}

void HandleCount(SessionInfo* info, DPID from, const BYTE* data, DWORD size) {
    Locked l;
    VisitorTable& t = l.t;
    if (size != sizeof(CountMessage)) return Refuse(t, "count of %u bytes from player %u", size, from);
    // The host does its own counting in HandleSystemMessage.
    if (info->isHost) return;
    CountMessage m;
    std::memcpy(&m, data, sizeof m);
    NotePlayer(t, from);
    // A newcomer takes the host from its first count, the one for its own
    // arrival; after that counts come from the host only.
    if (t.hostPlayer == 0 && t.ownIndex == 0) t.hostPlayer = from;
    // The host's successor may count before this copy heard the host go.
    if (from != t.hostPlayer && from != Successor(t))
        return Refuse(t, "count %u from player %u, who is not the host", m.dwCount, from);
    // At a count of 3, another 3 or a late 2 is dropped, while 5 is taken. The upper bound keeps
    // the conversion to int positive.
    if (m.dwCount <= DWORD(t.visitorCount) || m.dwCount > 0x7FFFFFFF) return;  // the count never falls
    t.visitorCount = int(m.dwCount);
    // The first count accepted becomes this visitor's number: a newcomer that hears 4 is number 4.
    // Later counts only raise the total.
    if (t.ownIndex == 0) t.ownIndex = t.visitorCount;
}

void AppendFloat(std::string& s, float v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g", double(v));
    s += buf;
}

}  // namespace

// Prepares the table for a new session and must run before the own player exists. The refusal
// counters are kept, since their limit is per run.
void StartVisitorTable(bool isHost) {
    Locked l;
    VisitorTable& t = l.t;
    t.visitorCount = isHost ? 1 : 0;
    t.ownIndex = isHost ? 1 : 0;
    std::memset(t.poses, 0, sizeof t.poses);
    std::memset(t.owner, 0, sizeof t.owner);
    t.hostPlayer = 0;
    // Lookups stop at playerCount, so the old entries need no clearing.
    t.playerCount = 0;
    for (int& p : g_anFigurePicture) p = -1;
}

bool SessionIsHost(const SessionInfo* info) {
    Locked l;
    return info->isHost;
}

void HandleMessage(SessionInfo* info, DPID from, const BYTE* data, DWORD size) {
    // Ensures that the type can be read, here and in HandleSystemMessage. Each handler checks the
    // rest of its size itself.
    if (size < 4) return;
    // System messages have their own type numbers, so they are separated by sender before the
    // switch compares types.
    if (from == DPID_SYSMSG) return HandleSystemMessage(info, data, size);
    DWORD type;
    std::memcpy(&type, data, sizeof type);
    switch (type) {
    case MSG_CHAT: return HandleChat(info, from, data, size);
    case MSG_POSE: return HandlePose(from, data, size);
    case MSG_COUNT: return HandleCount(info, from, data, size);
    default: return;
    }
}

void DrainMessages(SessionInfo* info) {
    if (!info->directPlay) return;
    std::vector<BYTE> buffer(256);
    for (;;) {
        DPID from = 0, to = 0;
        // Goes in as the room available and comes back as the message's size, so it is set afresh
        // on each round.
        DWORD size = DWORD(buffer.size());
        HRESULT hr = info->directPlay->Receive(&from, &to, DPRECEIVE_ALL, buffer.data(), &size);
        if (hr == DPERR_BUFFERTOOSMALL) {
            // A message that did not fit stays in the queue. The buffer grows to the size reported
            // and the same message is received again.
            buffer.resize(size);
            continue;
        }
        // An empty queue also arrives here as a failure code, which is the normal way out.
        if (FAILED(hr)) return;
        HandleMessage(info, from, buffer.data(), size);
    }
}

void SendOwnPose(SessionInfo* info) {
    if (!info->directPlay || !g_pBody) return;
    PoseMessage m = {};
    m.dwType = MSG_POSE;
    {
        Locked l;
        // Still 0 before the first count. Receivers ignore such a pose, so sending early does no
        // harm to the numbering.
        m.dwIndex = DWORD(l.t.ownIndex);
    }
    g_pBody->GetPosition(g_pScene, &m.position);
    g_pBody->GetOrientation(g_pScene, &m.direction, &m.up);
    info->directPlay->Send(info->ownPlayer, DPID_ALLPLAYERS, DPSEND_GUARANTEED, &m, sizeof m);
}

// Chooses one of eight pictures, 45 degrees apart, from the direction the figure faces relative to
// the line of sight. Angles are measured from +z towards +x.
int FigurePicture(const D3DVECTOR& me, const D3DVECTOR& position, const D3DVECTOR& direction) {
    double bearing = std::atan2(double(position.x) - me.x, double(position.z) - me.z);
    double heading = std::atan2(double(direction.x), double(direction.z));
    // The factor is 1 / (2 pi), turning the angle into turns between -1 and 1. Adding 1 keeps it
    // from going negative, so adding 0.5 and truncating rounds to the nearest picture. A figure
    // straight ahead facing away gives 8.5, so 8 % 8 = 0; one facing the viewer gives 4.5, so 4.
    return int(8.0 * ((bearing - heading) * 0.15915494580678602 + 1.0) + 0.5) % 8;
}

void UpdateFigures() {
    int count, own;
    VisitorPose poses[MAX_VISITORS + 1];
    char refusals[8][160];
    int refusalCount;
    bool lastRefusal;
    {
        Locked l;
        count = l.t.visitorCount;
        own = l.t.ownIndex;
        // Poses and refusals are copied out, so the logging and scene calls below run without
        // holding up the receive thread.
        std::memcpy(poses, l.t.poses, sizeof poses);
        refusalCount = l.t.refusalsWaiting;
        std::memcpy(refusals, l.t.refusals, sizeof refusals);
        l.t.refusalsWaiting = 0;
        // Moves the batch from waiting to logged. The sum that Refuse tests stays the same.
        l.t.refusalsLogged += refusalCount;
        // True for one batch only: once 20 are logged Refuse accepts no more, so refusalCount is 0
        // from then on.
        lastRefusal = refusalCount && l.t.refusalsLogged >= kMaxRefusalLines;
    }
    for (int i = 0; i < refusalCount; ++i) REPORT_TEXT(refusals[i]);
    if (lastRefusal) REPORT_TEXT("further refused session messages are not logged");
    // Comes after the logging, so refusals are recorded even while there is no body.
    if (!g_pBody) return;

    D3DVECTOR me;
    if (REPORT_FAILED(g_pBody->GetPosition(g_pScene, &me))) return;
    for (int i = 1; i <= MAX_VISITORS; ++i) {
        // Visitor numbers start at 1, the frames at 0.
        IDirect3DRMFrame3* figure = g_apFigureFrames[i - 1];
        if (!figure) continue;
        // A reference, so the assignments below update the record for the next frame.
        int& shown = g_anFigurePicture[i];
        if (i == own || i > count) {
            // This copy's own number (learnt after its figure may have
            // been drawn) shows nothing.
            if (shown >= 0 && g_apFigureSprites[shown]) figure->DeleteVisual(g_apFigureSprites[shown]);
            shown = -1;
            continue;
        }
        const VisitorPose& p = poses[i];
        if (REPORT_FAILED(figure->SetPosition(g_pScene, p.position.x, p.position.y + 0.25f, p.position.z))) continue;
        // A number that never sent a pose has no orientation to take.
        bool oriented = p.direction.x || p.direction.y || p.direction.z;
        // On failure the old picture stays and the figure is tried again at the next call.
        if (oriented && REPORT_FAILED(figure->SetOrientation(g_pScene, p.direction.x, p.direction.y, p.direction.z,
                                                             p.up.x, p.up.y, p.up.z)))
            continue;
        int k = FigurePicture(me, p.position, p.direction);
        // Pictures are swapped only on a change, so a visual is not added twice to the same frame.
        if (k == shown) continue;
        if (shown >= 0 && g_apFigureSprites[shown]) figure->DeleteVisual(g_apFigureSprites[shown]);
        if (g_apFigureSprites[k]) figure->AddVisual(g_apFigureSprites[k]);
        // Recorded even when the sprite is missing, which is why the removals test the sprite
        // pointer as well.
        shown = k;
    }
}

HRESULT SendChatLine(SessionInfo* info) {
    const char* text = g_szChatLine + CHAT_PROMPT_LENGTH;
    char name[CHAT_LINE_SIZE];
    PlayerName(info, info->ownPlayer, name, sizeof name);
    // The line enters the visitor's own log before the connection is tested, so it shows even when
    // sending fails.
    AddChatLine(ChatLineOf(name, text).c_str());
    size_t length = strnlen(text, CHAT_INPUT_SIZE);
    // The text goes in at byte 48 and at least four zero bytes follow it, which supply the
    // terminator HandleChat looks for. For "hi" the message is 54 bytes, with the text in 48 and
    // 49.
    std::vector<BYTE> message(52 + length, 0);
    DWORD type = MSG_CHAT;
    std::memcpy(message.data(), &type, sizeof type);
    std::memcpy(message.data() + 48, text, length);
    if (!info->directPlay) return DPERR_NOCONNECTION;
    return info->directPlay->Send(info->ownPlayer, DPID_ALLPLAYERS, DPSEND_GUARANTEED, message.data(),
                                  DWORD(message.size()));
}

int GetOtherVisitors(D3DVECTOR out[MAX_VISITORS]) {
    Locked l;
    int n = 0;
    // The count can pass the number of figures: at 12 visitors the loop ends at 10, which also
    // keeps out within bounds. A visitor that has sent no pose is given at the origin.
    for (int i = 1; i <= l.t.visitorCount && i <= MAX_VISITORS; ++i)
        if (i != l.t.ownIndex) out[n++] = l.t.poses[i].position;
    return n;
}

void RegisterSessionProbe(SessionInfo* info) {
    // The lambda keeps the info pointer, so UnregisterSessionProbe must be called before info goes
    // away.
    KlRegisterProbe("session", [info] {
        char name[CHAT_LINE_SIZE];
        // Asked for before the lock is taken, so the DirectPlay call does not run under it.
        PlayerName(info, info->ownPlayer, name, sizeof name);
        std::string s;
        Locked l;
        VisitorTable& t = l.t;
        // Starts at 1 for this copy's own player. Known players that have not left are added.
        int players = 1;
        for (int i = 0; i < t.playerCount; ++i) players += t.players[i].gone ? 0 : 1;
        char head[96];
        snprintf(head, sizeof head, "host=%d own=%d count=%d players=%d name=", info->isHost ? 1 : 0, t.ownIndex,
                 t.visitorCount, players);
        s = head + ProbeQuote(name) + " poses=";
        bool first = true;
        for (int i = 1; i <= MAX_VISITORS; ++i) {
            // Lists only numbers for which a pose was accepted, so this copy's own does not
            // appear.
            if (!t.owner[i]) continue;
            if (!first) s += ",";
            first = false;
            s += std::to_string(i) + ":";
            AppendFloat(s, t.poses[i].position.x), s += ",";
            AppendFloat(s, t.poses[i].position.y), s += ",";
            AppendFloat(s, t.poses[i].position.z);
        }
        return s;
    });
}

void UnregisterSessionProbe() { KlUnregisterProbe("session"); }
