// The chat ring and its overlay.
#include "Session/Chat.h"

#include <cstdio>
#include <cstring>

#include "Common.h"
#include "Mfc/CWinMain.h"
#include "platform/ext/klext.h"

namespace {

// A ring of CHAT_LINES; chatHead is written next, chatTail is the oldest
// shown. Adding a line that catches up with the tail pushes the tail on, so
// at most nine lines show.
struct ChatLog {
    // Guards the fields below it. The functions here take it before touching them and release it
    // before any drawing.
    CRITICAL_SECTION lock;
    char lines[CHAT_LINES][CHAT_LINE_SIZE];
    int chatHead = 0;
    int chatTail = 0;
    DWORD lastChatTick = 0;
    ChatLog() {
        InitializeCriticalSection(&lock);
        std::memset(lines, 0, sizeof lines);
    }
    ~ChatLog() { DeleteCriticalSection(&lock); }
};

// The static is built on the first call, so the lock is initialised before anyone can enter it.
ChatLog& Log() {
    static ChatLog log;
    return log;
}

// Draws the text in black one pixel right and down, then in white on top. The order matters, since
// the later text covers the earlier.
void ShadowedText(HDC hdc, int x, int y, const char* text) {
    int n = int(std::strlen(text));
    SetTextColor(hdc, RGB(0, 0, 0));
    TextOut(hdc, x + 1, y + 1, text, n);
    SetTextColor(hdc, RGB(255, 255, 255));
    TextOut(hdc, x, y, text, n);
}

// Expires the lines 20 s after the last one and copies what remains.
int TakeShownLines(char out[][CHAT_LINE_SIZE], int maxLines) {
    ChatLog& log = Log();
    EnterCriticalSection(&log.lock);
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms. Moving the tail up to the head empties the ring without touching the texts.
    if (GetTickCount() - log.lastChatTick > CHAT_SHOW_MS) log.chatTail = log.chatHead;
    int n = 0;
    // Equal indices mean an empty ring. With tail 8 and head 1 this copies slots 8, 9 and 0. A
    // small maxLines leaves out the newest lines.
    for (int i = log.chatTail; i != log.chatHead && n < maxLines; i = (i + 1) % CHAT_LINES)
        std::memcpy(out[n++], log.lines[i], CHAT_LINE_SIZE);
    LeaveCriticalSection(&log.lock);
    return n;
}

}  // namespace

void AddChatLine(const char* text) {
    ChatLog& log = Log();
    EnterCriticalSection(&log.lock);
    // A null text becomes an empty line, and lstrcpyn terminates what it cuts.
    lstrcpyn(log.lines[log.chatHead], text ? text : "", CHAT_LINE_SIZE);
    log.lastChatTick = GetTickCount();
    log.chatHead = (log.chatHead + 1) % CHAT_LINES;
    // With head 9 and tail 0, the head wraps to 0 and meets the tail, which moves to 1. Slots 1 to
    // 9 then show. Without this step the full ring would look empty.
    if (log.chatHead == log.chatTail) log.chatTail = (log.chatTail + 1) % CHAT_LINES;
    LeaveCriticalSection(&log.lock);
}

void ResetChatLog(DWORD now) {
    ChatLog& log = Log();
    EnterCriticalSection(&log.lock);
    log.chatHead = log.chatTail = 0;
    log.lastChatTick = now;
    LeaveCriticalSection(&log.lock);
}

int GetShownChatLines(char lines[][CHAT_LINE_SIZE], int maxLines) { return TakeShownLines(lines, maxLines); }

void DrawChatOverlay(HDC hdc) {
    char lines[CHAT_LINES][CHAT_LINE_SIZE];
    // Works on a copy, so the receive thread can add lines while the text is drawn.
    int n = TakeShownLines(lines, CHAT_LINES);
    SetBkMode(hdc, TRANSPARENT);
    for (int i = 0; i < n; ++i) ShadowedText(hdc, 0, 60 + 15 * i, lines[i]);
    if (g_bChatActive) {
        // At most 99 characters are copied, so the caret and the terminator still fit in 101
        // bytes.
        char input[CHAT_LINE_SIZE + 1];
        lstrcpyn(input, g_szChatLine, CHAT_LINE_SIZE);
        if (g_bCaretVisible) std::strcat(input, "|");
        ShadowedText(hdc, 0, g_nScreenHeight - 40, input);
    }
}

std::string ProbeQuote(const char* text) {
    std::string s = "\"";
    // Read as unsigned, a byte such as 0xE1 is 225 and takes the \xNN branch instead of comparing
    // as a negative number.
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c == '"' || *c == '\\') {
            s += '\\';
            s += char(*c);
        } else if (*c == '\n') {
            s += "\\n";
        } else if (*c == '\r') {
            s += "\\r";
        } else if (*c == '\t') {
            s += "\\t";
        } else if (*c < 0x20 || *c >= 0x7F) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", *c);
            s += hex;
        } else {
            s += char(*c);
        }
    }
    return s + "\"";
}

void RegisterChatProbe() {
    KlRegisterProbe("chat", [] {
        char lines[CHAT_LINES][CHAT_LINE_SIZE];
        // This is the overlay's own path, so reading the probe also expires old lines.
        int n = TakeShownLines(lines, CHAT_LINES);
        std::string s = "lines=" + std::to_string(n);
        for (int i = 0; i < n; ++i) s += " " + ProbeQuote(lines[i]);
        return s + " input=" + ProbeQuote(g_bChatActive ? g_szChatLine : "");
    });
}
