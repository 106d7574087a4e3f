// The script parser: one line at a time, each field checked, the first bad
// line reported with its number. See automation.h for the format.
#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/backend/automation/automation.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"

namespace kl::automation {

namespace {

constexpr size_t kMaxScriptBytes = 16u << 20;

// Windows virtual keys (VK_*) and DirectInput scan codes (DIK_*) by their
// numbers: the script sits below the window system that names them.
struct KeyCode {
    int vk, dik;
};

// Built on the first call and shared afterwards. The lookup is case-sensitive, so a script must
// write UP, not up.
const std::map<std::string, KeyCode>& Keys() {
    static const std::map<std::string, KeyCode> keys = [] {
        std::map<std::string, KeyCode> k = {
            {"UP", {0x26, 0xC8}},      {"DOWN", {0x28, 0xD0}},    {"LEFT", {0x25, 0xCB}},
            {"RIGHT", {0x27, 0xCD}},   {"LCTRL", {0xA2, 0x1D}},   {"RCTRL", {0xA3, 0x9D}},
            {"LSHIFT", {0xA0, 0x2A}},  {"RSHIFT", {0xA1, 0x36}},  {"ESC", {0x1B, 0x01}},
            {"ENTER", {0x0D, 0x1C}},   {"TAB", {0x09, 0x0F}},     {"BACKSPACE", {0x08, 0x0E}},
            {"SPACE", {0x20, 0x39}},   {"PGUP", {0x21, 0xC9}},    {"PGDN", {0x22, 0xD1}},
            {"KP_PLUS", {0x6B, 0x4E}}, {"KP_MINUS", {0x6D, 0x4A}},
        };
        // Listed one by one because the scan codes jump after F10, from 0x44 to 0x57. The virtual
        // keys have no gap: F1 is 0x70 and F12 is 0x7B.
        const int fdik[12] = {0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x57, 0x58};
        for (int i = 0; i < 12; ++i) k[std::string("F").append(std::to_string(i + 1))] = {0x70 + i, fdik[i]};
        // Scan codes follow the keyboard's rows from left to right, while a letter's virtual key
        // is its capital ASCII code. E, at index 2 of this row, gets 0x45 and 0x10 + 2 = 0x12.
        const char* rows = "QWERTYUIOP";
        for (int i = 0; rows[i]; ++i) k[std::string(1, rows[i])] = {rows[i], 0x10 + i};
        rows = "ASDFGHJKL";
        for (int i = 0; rows[i]; ++i) k[std::string(1, rows[i])] = {rows[i], 0x1E + i};
        rows = "ZXCVBNM";
        for (int i = 0; rows[i]; ++i) k[std::string(1, rows[i])] = {rows[i], 0x2C + i};
        for (int i = 1; i <= 9; ++i) k[std::to_string(i)] = {'0' + i, 0x01 + i};
        // Zero sits to the right of 9 on the keyboard, so its scan code follows 9's 0x0A and it
        // cannot join the loop.
        k["0"] = {'0', 0x0B};
        return k;
    }();
    return keys;
}

// Splits a line into words; a word in double quotes keeps its spaces and
// has its escapes resolved. '#' outside quotes ends the line.
bool Words(const std::string& line, std::vector<std::string>& words, std::vector<bool>& quoted, std::string& error) {
    // `words` and `quoted` grow together, one entry each per word. On failure `error` holds only
    // the reason; Parse puts the file and line in front.
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == '#') break;
        // The cast matters for bytes from 0x80 up: isspace is undefined for negative values other
        // than EOF, and char may be signed.
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        std::string w;
        // A quote is special only where a word starts. Within a bare word it is an ordinary
        // character, so ab"c is one word; a closing quote ends its word even with no space after
        // it.
        if (c == '"') {
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d != '\\') {
                    w += d;
                    continue;
                }
                // A backslash as the line's last character leaves `closed` false and is reported
                // as a missing closing quote.
                if (i >= line.size()) break;
                char e = line[i++];
                switch (e) {
                    case 'n': w += '\n'; break;
                    case 'r': w += '\r'; break;
                    case 't': w += '\t'; break;
                    case '"': w += '"'; break;
                    case '\\': w += '\\'; break;
                    case 'x': {
                        auto hex = [](char h) { return std::isxdigit(static_cast<unsigned char>(h)) != 0; };
                        // `i` already stands past the x, so both digits must lie at i and i + 1.
                        // For \x41 they give 0x41, the letter A.
                        if (i + 2 > line.size() || !hex(line[i]) || !hex(line[i + 1])) {
                            error = "\\x needs two hex digits";
                            return false;
                        }
                        w += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
                        i += 2;
                        break;
                    }
                    default: error = std::string("unknown escape \\") + e; return false;
                }
            }
            if (!closed) {
                error = "the quoted text has no closing quote";
                return false;
            }
            // Pushed even when nothing stood between the quotes, so the word still counts towards
            // the number an action expects.
            words.push_back(w);
            quoted.push_back(true);
        } else {
            while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i])) && line[i] != '#') w += line[i++];
            words.push_back(w);
            quoted.push_back(false);
        }
    }
    return true;
}

// Accepts a decimal number within min and max, both included, and writes `out` only on success.
bool Number(const std::string& w, long min, long max, long& out) {
    // Digits only (after an optional minus): no NUL bytes, no spaces, no "+".
    size_t start = !w.empty() && w[0] == '-' ? 1 : 0;
    // Refuses an empty word and a lone minus, and caps the length at 12 characters with the sign.
    if (w.size() <= start || w.size() > 12) return false;
    for (size_t i = start; i < w.size(); ++i)
        if (w[i] < '0' || w[i] > '9') return false;
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old value would make a
    // good number fail. Twelve characters can still overflow where long has 32 bits.
    errno = 0;
    long v = std::strtol(w.c_str(), &end, 10);
    if (errno || *end || v < min || v > max) return false;
    out = v;
    return true;
}

// Needs at least one word, since w[0] is read at once. Only the fields that belong to the action
// are filled in; the others keep their defaults.
bool ParseLine(const std::vector<std::string>& w, const std::vector<bool>& quoted, Line& line, std::string& error) {
    long t;
    // The upper limit is 2147483647 ms, nearly 25 days, which fits a long of 32 bits as well.
    if (!Number(w[0], 0, 0x7FFFFFFF, t)) {
        error = "expected a time in milliseconds, found '" + w[0] + "'";
        return false;
    }
    line.time = static_cast<uint32_t>(t);
    if (w.size() < 2) {
        error = "expected an action after the time";
        return false;
    }
    const std::string& a = w[1];
    // `n` counts the time and the action too: 100 key down UP is four words.
    auto want = [&](size_t n, const char* form) {
        if (w.size() == n) return true;
        error = std::string(w.size() < n ? "too few" : "too many") + " words: expected '<ms> " + form + "'";
        return false;
    };
    if (a == "key") {
        if (!want(4, "key down|up <KEY>")) return false;
        // The comma expression stores the message and then yields false as the result; the later
        // checks use the same form.
        if (w[2] != "down" && w[2] != "up") return error = "expected down or up, found '" + w[2] + "'", false;
        auto it = Keys().find(w[3]);
        if (it == Keys().end()) return error = "unknown key '" + w[3] + "'", false;
        line.action = Action::Key;
        line.down = w[2] == "down";
        line.vk = it->second.vk;
        line.dik = it->second.dik;
        return true;
    }
    if (a == "text") {
        if (!want(3, "text \"<characters>\"")) return false;
        // The words alone no longer show whether quotes were there, which is why Words hands over
        // `quoted` beside them.
        if (!quoted[2]) return error = "the text must be in double quotes", false;
        line.action = Action::Text;
        line.text = w[2];
        return true;
    }
    if (a == "mouse") {
        if (w.size() < 3) return error = "expected move, at, down or up after mouse", false;
        if (w[2] == "move" || w[2] == "at") {
            if (!want(5, w[2] == "move" ? "mouse move <dx> <dy>" : "mouse at <x> <y>")) return false;
            long x, y;
            // Relative movement may be negative, a screen position may not: -5 is fine after move
            // and refused after at.
            long lo = w[2] == "move" ? -100000 : 0;
            if (!Number(w[3], lo, 100000, x) || !Number(w[4], lo, 100000, y))
                return error = std::string("expected two ") + (w[2] == "move" ? "counts" : "screen positions (0 or more)") +
                               ", found '" + w[3] + " " + w[4] + "'",
                       false;
            line.action = w[2] == "move" ? Action::MouseMove : Action::MouseAt;
            line.x = static_cast<int>(x);
            line.y = static_cast<int>(y);
            return true;
        }
        if (w[2] == "down" || w[2] == "up") {
            if (!want(4, "mouse down|up left|right")) return false;
            if (w[3] != "left" && w[3] != "right") return error = "expected left or right, found '" + w[3] + "'", false;
            line.action = Action::MouseButton;
            line.down = w[2] == "down";
            line.right = w[3] == "right";
            return true;
        }
        return error = "expected move, at, down or up after mouse, found '" + w[2] + "'", false;
    }
    if (a == "shot") {
        if (!want(3, "shot <file.bmp>")) return false;
        const std::string& f = w[2];
        // The length test comes first because the suffix is found by stepping back four
        // characters. It also asks for a name before the suffix: .bmp alone is refused, a.BMP
        // passes.
        if (f.size() < 5 || strcasecmp(f.c_str() + f.size() - 4, ".bmp") != 0)
            return error = "expected a file name ending in .bmp, found '" + f + "'", false;
        line.action = Action::Shot;
        line.text = f;
        return true;
    }
    if (a == "probe") {
        if (!want(3, "probe <what>")) return false;
        // Checking the name here stops a misspelt probe before the run instead of in the middle of
        // it. A new probe needs an entry here and in the message below.
        static const char* known[] = {"camera", "windows", "sounds", "music", "session", "log",
                                      "info", "dialog", "chat", "video"};
        bool ok = false;
        for (const char* k : known) ok = ok || w[2] == k;
        if (!ok) return error = "unknown probe '" + w[2] + "' (camera, windows, sounds, music, session, log, info, dialog, chat, video)", false;
        line.action = Action::Probe;
        line.text = w[2];
        return true;
    }
    if (a == "answer") {
        if (!want(3, "answer OK|CANCEL|YES|NO")) return false;
        // The values are the button ids that AnswerBox compares with the buttons of the box on
        // screen.
        static const std::map<std::string, int> answers = {{"OK", kl::loop::kOk}, {"CANCEL", kl::loop::kCancel}, {"YES", kl::loop::kYes}, {"NO", kl::loop::kNo}};
        auto it = answers.find(w[2]);
        if (it == answers.end()) return error = "expected OK, CANCEL, YES or NO, found '" + w[2] + "'", false;
        line.action = Action::Answer;
        line.answer = it->second;
        return true;
    }
    if (a == "quit") {
        if (!want(2, "quit")) return false;
        line.action = Action::Quit;
        return true;
    }
    error = "unknown action '" + a + "' (key, text, mouse, shot, probe, answer, quit)";
    return false;
}

}  // namespace

// `out` is emptied first. After a failure it holds the lines accepted before the bad one, so it
// should be used only when this returns true.
bool Parse(const std::string& text, const std::string& file, Script& out, std::string& error) {
    out = Script{};
    out.file = file;
    std::istringstream in(text);
    std::string raw;
    int number = 0;
    uint32_t last = 0;
    while (std::getline(in, raw)) {
        // Blank and comment lines count too, so the number matches what an editor shows.
        ++number;
        // getline removes only the newline; this drops the carriage return of a CRLF file.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        std::vector<std::string> words;
        std::vector<bool> quoted;
        std::string what;
        Line line;
        line.number = number;
        // The order of the tests keeps ParseLine away from a line without words, such as a blank
        // one or a pure comment.
        if (!Words(raw, words, quoted, what) || (!words.empty() && !ParseLine(words, quoted, line, what))) {
            error = file + ":" + std::to_string(number) + ": " + what;
            return false;
        }
        if (words.empty()) continue;
        // Equal times are allowed and keep their order: 0, 100, 100 passes, while 100 then 50 is
        // refused. The player's single cursor depends on this.
        if (line.time < last) {
            error = file + ":" + std::to_string(number) + ": time " + std::to_string(line.time) +
                    " is before the previous line's " + std::to_string(last);
            return false;
        }
        last = line.time;
        out.lines.push_back(std::move(line));
    }
    return true;
}

bool Load(const std::string& path, Script& out, std::string& error) {
    std::vector<uint8_t> bytes;
    // The path serves as the file name in every message, both here and in Parse.
    if (!kl::ReadFileBytes(path, bytes, kMaxScriptBytes)) {
        error = path + ": cannot read the script: " + kl::GetError();
        return false;
    }
    return Parse(std::string(bytes.begin(), bytes.end()), path, out, error);
}

}  // namespace kl::automation
