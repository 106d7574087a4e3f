// The video control: a child window that plays a video file (AVI, or
// anything else FFmpeg reads) scaled into its rectangle, with its sound
// through the platform mixer. It stands in for the media player control that
// dialogs host by class id and drive through dispatch ids; the class
// library's control-creation path creates it, and the programs reach it only
// through that path. This is the one header of platform/media.
//
// Contracts worth knowing before use:
//  - Everything belongs to the application thread. Nothing blocks: the
//    control decodes on its own window timer, a little at each tick, while
//    the owner's message loop runs.
//  - Time is the platform clock (GetTickCount's clock, virtual under
//    KL_CLOCK=virtual): a video of 3 s ends when that clock has moved 3 s
//    since Play, on any machine. Pictures are those of the clock's time;
//    the sound is kept in step with them.
//  - Ownership: the control belongs to its window. DestroyWindow of the
//    window (or of its parent) deletes it; the Player pointer is dead after.
//  - A file that cannot be read or decoded makes PutFileName fail with
//    E_FAIL (the reason in the platform's error text), and Play fail with
//    E_UNEXPECTED; the window stays black and position and duration read 0.
//    Damaged parts of a readable file are skipped.
//  - Position and duration are seconds. While playing, the position is the
//    clock's time since Play, at most the duration; once the file has
//    played to its end the position equals the duration. A file whose
//    container states no length reports duration 0 until it ends, then its
//    content's length.
//  - Enabled false makes the window ignore the mouse and keyboard (they
//    reach the parent); playback goes on.
//  - The probe "video" of the automation script describes the control
//    created last that still lives:
//    `probe video t=<ms> playing=0|1 pos=<s> dur=<s> file="<name>"`, or
//    `none` when there is no control.
#pragma once

#include <memory>
#include <string>

#include "platform/win/com.h"
#include "platform/win/types.h"

namespace kl::media {

// The class id the control is registered under:
// {22D6F312-B0F6-11D0-94AB-0080C74C7E95}.
constexpr CLSID kPlayerClsid = {0x22D6F312, 0xB0F6, 0x11D0, {0x94, 0xAB, 0x00, 0x80, 0xC7, 0x4C, 0x7E, 0x95}};

// Dispatch ids the control answers.
constexpr LONG kDispFileName = 1026;         // property, string
constexpr LONG kDispPlay = 2001;             // method
constexpr LONG kDispCurrentPosition = 1027;  // property, double (get)
constexpr LONG kDispDuration = 1003;         // property, double (get)
constexpr LONG kDispEnabled = -514;          // stock property, boolean

// Kinds of dispatch call (the values of the dispatch interface's flags).
constexpr WORD kInvokeMethod = 1;
constexpr WORD kInvokeGet = 2;
constexpr WORD kInvokePut = 4;

// A dispatch argument or result.
struct DispValue {
    enum class Kind { Empty, Bool, Double, String } kind = Kind::Empty;
    bool boolean = false;
    double number = 0;
    std::string text;
};

class Player {
public:
    // Creates the control and its window: a child of parent (WS_CHILD is
    // added to style) at rect in the parent's client coordinates, with the
    // control id. Null when the window cannot be made.
    static Player* Create(HWND parent, const RECT& rect, UINT id, DWORD style);
    // The control owning a window; null for other windows.
    static Player* FromWindow(HWND hwnd);

    HWND Window() const { return hwnd_; }

    // Opens the file (a Windows-form name, relative to the current folder)
    // and shows nothing yet. S_OK or E_FAIL.
    HRESULT PutFileName(const char* name);
    const std::string& FileName() const { return fileName_; }
    // Starts playing from the beginning. E_UNEXPECTED without a file that
    // opened.
    HRESULT Play();
    double CurrentPosition() const;
    double Duration() const;
    bool Playing() const { return playing_; }
    HRESULT PutEnabled(bool enabled);

    // The dispatch entry: one of the ids above with the matching call kind
    // (a put takes arg, a get fills result). DISP_E_MEMBERNOTFOUND for
    // other ids or kinds, DISP_E_TYPEMISMATCH for an argument of the wrong
    // kind; otherwise the result of the call.
    HRESULT Invoke(LONG dispId, WORD kind, const DispValue* arg, DispValue* result);

private:
    struct Playback;
    Player() = default;
    ~Player();
    static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void Tick();
    void Paint(HDC dc) const;
    void Draw();
    void End();

    HWND hwnd_ = nullptr;
    std::string fileName_;
    std::unique_ptr<Playback> playback_;
    bool playing_ = false, ended_ = false;
};

constexpr HRESULT DISP_E_MEMBERNOTFOUND = KL_HR(0x80020003);
constexpr HRESULT DISP_E_TYPEMISMATCH = KL_HR(0x80020005);

}  // namespace kl::media
