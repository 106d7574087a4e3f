// The hooks of the message loop and the message boxes' answers; see loop.h.
#include "platform/core/loop.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace kl::loop {

namespace {

struct Hooks {
    int nextId = 1;
    std::vector<std::pair<int, std::function<void()>>> pump;
    bool inPump = false;
    NextEventHook nextEvent;
    WaitHook wait;
    MessageBoxHook messageBox;
};

Hooks& H() {
    static Hooks* h = new Hooks;
    return *h;
}

}  // namespace

int AddPumpHook(std::function<void()> hook) {
    Hooks& h = H();
    int id = h.nextId++;
    h.pump.emplace_back(id, std::move(hook));
    return id;
}

void RemovePumpHook(int id) {
    auto& v = H().pump;
    v.erase(std::remove_if(v.begin(), v.end(), [&](auto& p) { return p.first == id; }), v.end());
}

void RunPumpHooks() {
    Hooks& h = H();
    if (h.inPump) return;
    h.inPump = true;
    // By index, without a copy: this runs at every PeekMessage. A hook that
    // adds or removes hooks only shifts which ones run this time.
    for (size_t i = 0; i < h.pump.size(); ++i) {
        auto fn = h.pump[i].second;  // kept alive should it remove itself
        fn();
    }
    h.inPump = false;
}

void SetNextEventHook(NextEventHook hook) { H().nextEvent = std::move(hook); }

std::optional<uint32_t> NextEventDue() { return H().nextEvent ? H().nextEvent() : std::nullopt; }

void SetWaitHook(WaitHook hook) { H().wait = std::move(hook); }

bool Wait(uint32_t timeoutMs) {
    if (!H().wait) return false;
    H().wait(timeoutMs);
    return true;
}

void SetMessageBoxHook(MessageBoxHook hook) { H().messageBox = std::move(hook); }

int AskMessageBox(const MessageBoxRequest& request) {
    if (H().messageBox) return H().messageBox(request);
    PrintMessageBoxLine(request.text, request.caption);
    return request.buttons.empty() ? kOk : request.buttons.front();
}

std::string QuoteForLine(const char* text) {
    std::string out = "\"";
    for (const char* p = text ? text : ""; *p; ++p) {
        if (*p == '"' || *p == '\\') out += '\\', out += *p;
        else if (*p == '\r') out += "\\r";
        else if (*p == '\n') out += "\\n";
        else out += *p;
    }
    return out + "\"";
}

void PrintMessageBoxLine(const char* text, const char* caption) {
    std::printf("msgbox caption=%s text=%s\n", QuoteForLine(caption).c_str(), QuoteForLine(text).c_str());
    std::fflush(stdout);
}

void ResetForTest() {
    Hooks& h = H();
    h.pump.clear();
    h.inPump = false;
    h.nextEvent = nullptr;
    h.wait = nullptr;
    h.messageBox = nullptr;
}

}  // namespace kl::loop
