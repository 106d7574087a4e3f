// The process's start-up and shut-down of the backends; see startup.h.
#include "platform/backend/startup.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/backend/automation/automation.h"
#include "platform/backend/video/video_internal.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"

namespace kl::backend {

namespace {

// Set only once Start has succeeded and cleared by Stop, so the call at exit does nothing after an
// explicit Stop.
bool g_started = false;

// Without a script, a windowed program asks the person at the screen.
int AskPerson(const kl::loop::MessageBoxRequest& box) {
    using namespace kl::loop;
    auto label = [](int id) {
        switch (id) {
            case kCancel: return "Cancel";
            case kAbort: return "Abort";
            case kRetry: return "Retry";
            case kIgnore: return "Ignore";
            case kYes: return "Yes";
            case kNo: return "No";
            default: return "OK";
        }
    };
    std::vector<SDL_MessageBoxButtonData> buttons;
    for (size_t i = 0; i < box.buttons.size(); ++i) {
        const int id = box.buttons[i];
        Uint32 flags = 0;
        // The first button answers the Return key, in line with the fallbacks below, which also
        // choose the first.
        if (i == 0) flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (id == kCancel || id == kNo) flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons.push_back(SDL_MessageBoxButtonData{flags, id, label(id)});
    }
    // Texts are 8-bit; SDL wants UTF-8: Latin-1 bytes are widened as they are.
    auto utf8 = [](const char* s) {
        std::string out;
        // A byte from 0x80 up becomes two: 0xE9 turns into 0xC3 0xA9. Plain ASCII passes through
        // unchanged.
        for (const unsigned char* p = reinterpret_cast<const unsigned char*>(s); *p; ++p) {
            if (*p < 0x80) out += static_cast<char>(*p);
            else out += static_cast<char>(0xC0 | (*p >> 6)), out += static_cast<char>(0x80 | (*p & 0x3F));
        }
        return out;
    };
    // These strings, like `buttons`, must outlive the call below, because SDL's structure only
    // holds pointers into them.
    std::string t = utf8(box.text), c = utf8(box.caption);
    Uint32 kind = box.icon == Icon::Error     ? SDL_MESSAGEBOX_ERROR
                  : box.icon == Icon::Warning ? SDL_MESSAGEBOX_WARNING
                                              : SDL_MESSAGEBOX_INFORMATION;
    SDL_MessageBoxData data{kind, nullptr, c.c_str(), t.c_str(), static_cast<int>(buttons.size()), buttons.data(), nullptr};
    int hit = -1;
    // SDL leaves a negative id when the box is closed without a button. That case and a failed
    // call both print the text and answer with the first button.
    if (SDL_ShowMessageBox(&data, &hit) != 0 || hit < 0) {
        PrintMessageBoxLine(box.text, box.caption);
        return box.buttons.empty() ? kOk : box.buttons.front();
    }
    return hit;
}

// Settings the runtime does not understand would silently mean something
// else (a typing error in KL_DISPLAY opening a full-screen window): they
// end the run instead.
bool CheckSettings() {
    // An empty variable is treated like one that is not set.
    if (const char* d = std::getenv("KL_DISPLAY"); d && *d) {
        std::string v = d;
        if (v != "headless" && v != "window" && v != "fullscreen") {
            std::fprintf(stderr, "KL_DISPLAY=%s: expected headless, window or fullscreen\n", d);
            return false;
        }
    }
    if (const char* c = std::getenv("KL_CLOCK"); c && *c) {
        std::string v = c;
        bool ok = v == "real" || v == "virtual";
        // The prefix has 8 characters, so a length of 9 to 13 leaves one to five digits, enough
        // for 10000 and too few to overflow strtol. virtual:16 passes; virtual:0 and virtual:20000
        // do not.
        if (!ok && v.rfind("virtual:", 0) == 0 && v.size() > 8 && v.size() <= 13) {
            ok = v.find_first_not_of("0123456789", 8) == std::string::npos;
            if (ok) {
                long step = std::strtol(v.c_str() + 8, nullptr, 10);
                ok = step > 0 && step <= 10000;
            }
        }
        if (!ok) {
            std::fprintf(stderr, "KL_CLOCK=%s: expected real, virtual or virtual:<ms per present, 1 to 10000>\n", c);
            return false;
        }
    }
    return true;
}

}  // namespace

// Status 2 means a bad setting or script, 3 that no display could be opened. Each step returns
// before the next begins, so a failure leaves no script playing and no exit handler registered.
int Start() {
    if (!CheckSettings()) return 2;
    const kl::Settings& settings = kl::GetSettings();
    // The script first: a bad line ends the run before anything opens.
    kl::automation::Script script;
    if (!settings.script.empty()) {
        std::string error;
        if (!kl::automation::Load(settings.script, script, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
    }
    if (settings.display != kl::DisplayKind::Headless) {
        const char* x = std::getenv("DISPLAY");
        const char* wl = std::getenv("WAYLAND_DISPLAY");
        std::string why;
        std::unique_ptr<kl::display::Device> device;
        // Either branch can leave the reason in `why`, and the null device then leads to the one
        // message below.
        if ((!x || !*x) && (!wl || !*wl)) why = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        else device = kl::display::OpenSdlDevice(settings.display == kl::DisplayKind::Window, why);
        if (!device) {
            std::fprintf(stderr, "No display to open a window on (%s). Run with KL_DISPLAY=headless to run without one.\n",
                         why.c_str());
            return 3;
        }
        kl::display::SetDevice(std::move(device));
        // Only a run without a script asks the person; with one, Play installs its own answering
        // hook.
        if (settings.script.empty()) kl::loop::SetMessageBoxHook(AskPerson);
    }
    // Comes after the device is set, so the first line that falls due finds the display in place.
    if (!settings.script.empty()) kl::automation::Play(std::move(script));
    g_started = true;
    // A program that ends through ExitProcess still reports its script and
    // closes its window.
    std::atexit([] { Stop(); });
    return 0;
}

void Stop() {
    if (!g_started) return;
    // The script ends before the display closes. It removes the message box hook only if it was
    // playing, so the call below is what takes away AskPerson.
    kl::automation::Stop();
    kl::display::SetDevice(nullptr);
    kl::loop::SetMessageBoxHook(nullptr);
    g_started = false;
}

}  // namespace kl::backend
