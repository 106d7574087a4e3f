// The automation facility: a script of timed input events, probes, shots,
// message-box answers and a quit, played on the program's own clock
// (KL_SCRIPT, KL_CLOCK). One line each:
//
//   <ms> key down|up <KEY>      UP DOWN LEFT RIGHT LCTRL RCTRL LSHIFT RSHIFT ESC ENTER
//                               TAB BACKSPACE SPACE PGUP PGDN F1..F12 KP_PLUS KP_MINUS A..Z 0..9
//   <ms> text "<characters>"    typed: key presses (with shift) where a key types the
//                               character, the character alone otherwise; \" \\ \r \n \t
//                               and \xHH escapes
//   <ms> mouse move <dx> <dy>   relative counts; the pointer moves with them
//   <ms> mouse at <x> <y>       the pointer to a screen position (counts: the difference)
//   <ms> mouse down|up left|right
//   <ms> shot <file.bmp>        the screen at the display mode's size, 24-bit; a relative
//                               name is taken from the folder the process started in
//   <ms> probe <what>           camera | windows | sounds | music | session | log
//   <ms> answer OK|CANCEL|YES|NO
//   <ms> quit                   WM_CLOSE to the main window (WM_QUIT when there is none)
//
// '#' starts a comment (outside quotes); blank lines are skipped. Times
// never go back from one line to the next. The whole script is parsed
// before anything runs; a bad line is reported as "<file>:<line>: <what>".
//
// A line falls due when kl::clock::Now() reaches its time and is carried
// out at the next present or message pump. Message boxes print
// `msgbox caption="..." text="..."` and take the answer of the earliest
// answer line not yet used, whether or not its time has come (so a script
// may name the answer before or after the event that opens the box); with
// none left, their first button. Probes and message boxes print one line
// each on standard output, flushed at once.
//
// The probes of this module:
//   probe windows t=<ms> count=<n> w0=<depth>:<class>:"<title>":<l>,<t>,<r>,<b> w1=...
//       every visible window, top-level ones (depth 0) each followed by its
//       children in child order; rectangles in screen coordinates
//   probe log t=<ms> records=<n> last="<first line of the last record>"
//       the error log KlError.log in the Windows directory
// The others print "none" until their module registers them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kl::automation {

enum class Action { Key, Text, MouseMove, MouseAt, MouseButton, Shot, Probe, Answer, Quit };

struct Line {
    uint32_t time = 0;
    int number = 0;  // in the file, from 1
    Action action = Action::Quit;
    bool down = false;     // key, mouse button
    int vk = 0, dik = 0;   // key
    bool right = false;    // mouse button
    int x = 0, y = 0;      // mouse move / at
    std::string text;      // text, shot file, probe name
    int answer = 0;        // IDOK ...
};

struct Script {
    std::string file;
    std::vector<Line> lines;
};

// Parses a whole script. On failure returns false and error holds
// "<file>:<line>: <what is wrong>".
bool Parse(const std::string& text, const std::string& file, Script& out, std::string& error);
// Reads and parses the file.
bool Load(const std::string& path, Script& out, std::string& error);

// Starts playing: from now on pumps, presents, GetMessage waits and
// message boxes follow the script. Also registers the "log" probe (the
// window system registers "windows"). Replaces a script already playing.
void Play(Script script);
// Stops playing; lines that never fell due are reported on stderr.
void Stop();
// Carries out every line whose time has come (what the hooks call).
void RunDue();
// How many lines have been carried out so far.
size_t LinesDone();

// The probe of this module, registered by Play (also callable directly).
std::string LogProbe();

}  // namespace kl::automation
