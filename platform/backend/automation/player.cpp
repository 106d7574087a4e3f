// The script player: carries out the lines that fell due at every present
// (a clock listener) and message pump (a pump hook), tells GetMessage when
// the next line is due, answers message boxes, and holds the "log" probe.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>

#include "platform/backend/automation/automation.h"
#include "platform/backend/display.h"
#include "platform/core/bmp.h"
#include "platform/core/input.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"

namespace fs = std::filesystem;

namespace kl::automation {

namespace {

// Lines before `next` have been handed to Carry and the rest still wait. One cursor is enough
// because the parser refuses times that go backwards. `used` runs parallel to script.lines and
// matters only for answer lines, which a message box can take ahead of their time.
struct Player {
    Script script;
    size_t next = 0;
    std::vector<bool> used;  // answer lines already taken by a message box
    std::optional<int> pending;  // an answer line carried out, not yet taken
    fs::path startDir;
    int pumpHook = 0, clockListener = 0;
    bool playing = false;
    // Should a carried-out line lead to a present or a pump, the nested RunDue returns at once and
    // the outer loop keeps the order.
    bool running = false;  // inside RunDue
};

// Allocated on first use and not deleted, so it is still there when an atexit handler calls Stop,
// whatever the order of static destruction.
Player& P() {
    static Player* p = new Player;
    return *p;
}

void Shot(const std::string& file) {
    std::vector<uint8_t> bgr;
    int w = 0, h = 0;
    if (!kl::display::Snapshot(bgr, w, h)) {
        // Nothing shown yet: the screen is black at the mode's size.
        int bits;
        // w and h come from the mode here; at 640x480 the black picture is 921600 bytes, three per
        // pixel.
        kl::display::GetMode(w, h, bits);
        bgr.assign(size_t(w) * size_t(h) * 3, 0);
    }
    std::vector<uint8_t> bmp = kl::bmp::Encode24FromBgr(w, h, bgr.data());
    // Relative names are resolved against the directory noted by Play, so the program changing its
    // working directory later does not move the shots.
    fs::path path = fs::path(file).is_absolute() ? fs::path(file) : P().startDir / file;
    if (!kl::WriteFileAtomic(path, std::string_view(reinterpret_cast<const char*>(bmp.data()), bmp.size()))) {
        std::fprintf(stderr, "%s:%d: shot %s: %s\n", P().script.file.c_str(), 0, path.c_str(), kl::GetError());
        std::fflush(stderr);
    }
}

constexpr int kVkLShift = 0xA0, kDikLShift = 0x2A;

// Works byte by byte: a byte with a key becomes a press and a release, any other a text event
// holding just that byte.
void TypeText(const std::string& text) {
    using namespace kl::input;
    for (unsigned char c : text) {
        int vk = 0;
        bool shift = false;
        if (CharToVk(c, vk, shift)) {
            // Shift goes down before the key and up after it, so it is held for this one character
            // only.
            if (shift) Push(KeyEvent(true, kVkLShift, kDikLShift));
            Push(KeyEvent(true, vk, VkToDik(vk)));
            Push(KeyEvent(false, vk, VkToDik(vk)));
            if (shift) Push(KeyEvent(false, kVkLShift, kDikLShift));
        } else {
            Push(TextEvent(std::string(1, static_cast<char>(c))));
        }
    }
}

void Carry(size_t index) {
    Player& p = P();
    const Line& l = p.script.lines[index];
    using namespace kl::input;
    switch (l.action) {
        case Action::Key: Push(KeyEvent(l.down, l.vk, l.dik)); break;
        case Action::Text: TypeText(l.text); break;
        case Action::MouseMove: Push(MoveEvent(l.x, l.y)); break;
        case Action::MouseAt: Push(AtEvent(l.x, l.y)); break;
        case Action::MouseButton: Push(ButtonEvent(l.right ? Button::Right : Button::Left, l.down)); break;
        case Action::Shot: Shot(l.text); break;
        case Action::Probe:
            std::printf("%s\n", kl::RunProbe(l.text).c_str());
            std::fflush(stdout);
            break;
        case Action::Answer:
            // A box may have taken this line early, and then nothing is left to do. Otherwise the
            // value waits in `pending`, which holds one answer: a later answer line replaces one
            // not yet taken.
            if (!p.used[index]) p.pending = l.answer;
            p.used[index] = true;
            break;
        case Action::Quit: Push(PlainEvent(EventType::Quit)); break;
    }
}

// An answer already carried out goes first; failing that, the nearest unused answer line ahead,
// whatever its time. A box opened at 500 ms can thus take the answer due at 800, and at 800 Carry
// finds it used.
int AnswerBox(const kl::loop::MessageBoxRequest& box) {
    Player& p = P();
    kl::loop::PrintMessageBoxLine(box.text, box.caption);
    const int first = box.buttons.empty() ? kl::loop::kOk : box.buttons.front();
    std::optional<int> answer;
    if (p.pending) {
        answer = p.pending;
        p.pending.reset();
    } else {
        for (size_t i = p.next; i < p.script.lines.size(); ++i) {
            if (p.script.lines[i].action == Action::Answer && !p.used[i]) {
                p.used[i] = true;
                answer = p.script.lines[i].answer;
                break;
            }
        }
    }
    if (!answer) return first;
    // An answer that does not fit the box's buttons is spent all the same; the next box does not
    // see it again.
    if (std::find(box.buttons.begin(), box.buttons.end(), *answer) == box.buttons.end()) {
        std::fprintf(stderr, "%s: the message box \"%s\" has no such button; it takes its first\n", p.script.file.c_str(),
                     box.caption);
        std::fflush(stderr);
        return first;
    }
    return *answer;
}

}  // namespace

void RunDue() {
    Player& p = P();
    if (!p.playing || p.running) return;
    p.running = true;
    // Read once, so every line of this pass is measured against the same moment; lines with equal
    // times run in script order.
    uint32_t now = kl::clock::Now();
    while (p.next < p.script.lines.size() && p.script.lines[p.next].time <= now) Carry(p.next++);
    p.running = false;
}

size_t LinesDone() { return P().next; }

void Play(Script script) {
    // Ends an earlier playback first, so that its leftover lines are reported and its hooks
    // removed before the state is overwritten.
    Stop();
    Player& p = P();
    p.script = std::move(script);
    p.next = 0;
    p.used.assign(p.script.lines.size(), false);
    p.pending.reset();
    std::error_code ec;
    // The error_code form does not throw; on failure startDir is empty and relative shot names
    // stay relative.
    p.startDir = fs::current_path(ec);
    p.playing = true;
    p.pumpHook = kl::loop::AddPumpHook([] { RunDue(); });
    p.clockListener = kl::clock::Subscribe([](uint32_t) { RunDue(); });
    kl::loop::SetNextEventHook([]() -> std::optional<uint32_t> {
        const Player& q = P();
        // With no line left there is no time to offer, and the hook says so with nullopt.
        if (!q.playing || q.next >= q.script.lines.size()) return std::nullopt;
        return q.script.lines[q.next].time;
    });
    kl::loop::SetMessageBoxHook(AnswerBox);
    kl::RegisterProbe("log", LogProbe);
}

void Stop() {
    Player& p = P();
    // Makes a second call, or one before any Play, do nothing; Play itself relies on this.
    if (!p.playing) return;
    size_t left = p.script.lines.size() - p.next;
    if (left) {
        std::fprintf(stderr, "%s: %zu line%s never fell due (the first at %u ms, line %d; the clock ended at %u ms)\n",
                     p.script.file.c_str(), left, left == 1 ? "" : "s", p.script.lines[p.next].time,
                     p.script.lines[p.next].number, kl::clock::Now());
        std::fflush(stderr);
    }
    kl::loop::RemovePumpHook(p.pumpHook);
    kl::clock::Unsubscribe(p.clockListener);
    kl::loop::SetNextEventHook(nullptr);
    kl::loop::SetMessageBoxHook(nullptr);
    p.playing = false;
}

std::string LogProbe() {
    std::vector<uint8_t> bytes;
    fs::path log = kl::GetSettings().home / "KlError.log";
    // A log that cannot be read gives the same answer as one without records.
    if (!kl::ReadFileBytes(log.string(), bytes, 64u << 20)) return "records=0 last=\"\"";
    std::string text(bytes.begin(), bytes.end());
    size_t records = 0;
    std::string last;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        std::string line = text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("ERROR: ", 0) == 0) {
            ++records;
            last = line;
        }
        // A last line without a newline has been counted by now. Leaving here is necessary: npos +
        // 1 wraps to 0 and the scan would start again.
        if (end == std::string::npos) break;
        pos = end + 1;
    }
    return "records=" + std::to_string(records) + " last=" + kl::loop::QuoteForLine(last.c_str());
}

}  // namespace kl::automation
