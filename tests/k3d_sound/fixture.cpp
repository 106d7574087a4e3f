// The shared fixture of the sound modules' tests, and the stand-in for the
// program's error log that records what was reported.
#include "fixture.h"

#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "ErrorLog.h"
#include "platform/dsound/internal.h"
#include "platform/core/runtime.h"

// Records what the sound modules report, builds wave and MIDI files in memory, and gives each test
// its own folder with program time under its control. The error-log functions defined here append
// to g_reports instead of writing a log, and SetUp clears that record. SetUp also makes the new
// folder both the current directory and g_szAppDir, so files written below dir are found by the
// modules' relative names; TearDown steps out again before deleting it.
ReportLog g_reports;
char g_szAppDir[MAX_PATH];

void OpenErrorLog() {}
void CloseErrorLog() {}
void ReportError(HRESULT code, const char*, int) { g_reports.codes.push_back(code); }
void ReportText(const char* text, const char*, int) { g_reports.texts.push_back(text); }
const char* ErrorText(HRESULT) { return "error"; }
// A text longer than 255 characters is recorded cut to that length.
void ShowError(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    g_reports.messages.push_back(text);
}

namespace {
// Writes the low byte first, as RIFF files need, and drops anything above 16 bits.
void Put16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x));
    v.push_back(static_cast<uint8_t>(x >> 8));
}
void Put32(std::vector<uint8_t>& v, uint32_t x) {
    Put16(v, x & 0xFFFF);
    Put16(v, x >> 16);
}
void PutTag(std::vector<uint8_t>& v, const char* tag) {
    for (int i = 0; i < 4; ++i) v.push_back(static_cast<uint8_t>(tag[i]));
}
}  // namespace

// The header takes its fields from the spec even where they contradict each other or the samples,
// which is how tests get malformed files.
std::vector<uint8_t> MakeWave(const WaveSpec& s) {
    uint32_t frames = static_cast<uint32_t>(s.rate * s.seconds);
    // For 16-bit stereo this is 2 * 16 / 8 = 4 bytes a frame. The division drops a remainder, so
    // 12-bit mono would give 1.
    uint32_t align = s.blockAlign >= 0 ? static_cast<uint32_t>(s.blockAlign) : s.channels * s.bits / 8u;
    std::vector<uint8_t> samples;
    for (uint32_t i = 0; i < frames; ++i) {
        double x = 0.5 * std::sin(2 * 3.14159265358979 * 440.0 * i / (s.rate ? s.rate : 1));
        for (int c = 0; c < s.channels; ++c) {
            // 8-bit wave samples are unsigned around 128, while 16-bit ones are signed around 0.
            if (s.bits == 8) samples.push_back(static_cast<uint8_t>(128 + std::lround(x * 127)));
            else Put16(samples, static_cast<uint16_t>(static_cast<int16_t>(std::lround(x * 32767))));
        }
    }
    uint32_t dataSize = s.dataSize >= 0 ? static_cast<uint32_t>(s.dataSize) : static_cast<uint32_t>(samples.size());
    std::vector<uint8_t> v;
    v.reserve(44 + samples.size());
    PutTag(v, "RIFF");
    // The RIFF size leaves out its own first 8 bytes, hence 44 - 8 = 36. It follows the real
    // samples even when the spec overrides the data size.
    Put32(v, 36 + static_cast<uint32_t>(samples.size()));
    PutTag(v, "WAVE");
    PutTag(v, "fmt ");
    Put32(v, 16);
    Put16(v, 1);
    Put16(v, s.channels);
    Put32(v, s.rate);
    Put32(v, s.rate * align);
    Put16(v, align);
    Put16(v, s.bits);
    PutTag(v, "data");
    Put32(v, dataSize);
    v.insert(v.end(), samples.begin(), samples.end());
    // Cutting comes last, so the sizes in the header still describe the whole file. A value beyond
    // the end would pad with zeros instead.
    if (s.truncateTo) v.resize(s.truncateTo);
    return v;
}

void WriteFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    // Makes subfolders such as Gt or Midi on first use; without them the stream would fail to open
    // and write nothing.
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> MakeMidi(double seconds, int note) {
    // 480 ticks a beat, 500000 us a beat: 960 ticks a second.
    uint32_t ticks = static_cast<uint32_t>(seconds * 960);
    std::vector<int> track = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // tempo
                              0x00, 0xC0, 0x00,                          // program 0
                              0x00, 0x90, note, 100};
    // Delta time as a variable-length quantity.
    int vlq[4];
    int n = 0;
    // The groups of 7 bits are collected lowest first and written in reverse, with the high bit
    // set on all but the last byte. Half a second is 480 ticks, which gives 0x83 0x60. Four groups
    // hold up to 2^28 - 1 ticks.
    vlq[n++] = ticks & 0x7F;
    while (ticks >>= 7) vlq[n++] = static_cast<int>(0x80 | (ticks & 0x7F));
    while (n) track.push_back(vlq[--n]);
    // The delta time just written belongs to this note-off, so the note sounds for the whole
    // length before the end-of-track event follows.
    for (int b : {0x80, note, 0, 0x00, 0xFF, 0x2F, 0x00}) track.push_back(b);
    // Taken after the last event is in, because the track header must state the full length.
    uint32_t len = static_cast<uint32_t>(track.size());
    // Big-endian header: length 6, format 0, one track, 480 ticks a beat.
    std::vector<int> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0, 'M', 'T', 'r', 'k',
                             static_cast<int>(len >> 24), static_cast<int>((len >> 16) & 0xFF),
                             static_cast<int>((len >> 8) & 0xFF), static_cast<int>(len & 0xFF)};
    file.insert(file.end(), track.begin(), track.end());
    return std::vector<uint8_t>(file.begin(), file.end());
}

void ProgramFolder::SetUp() {
    // The variable has to be set before the settings are read again, and the clock is reset after
    // that so that the test starts at 0.
    setenv("KL_CLOCK", "virtual", 1);
    kl::ReloadSettings();
    kl::clock::ResetForTest();
    g_reports.Clear();
    previous_ = std::filesystem::current_path();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char tmpl[] = "/tmp/k3d_sound_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
    std::filesystem::current_path(dir);
    std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", dir.c_str());
}

void ProgramFolder::TearDown() {
    std::filesystem::current_path(previous_);
    std::error_code ec;
    // With an error code passed in, a folder that cannot be removed does not throw out of the
    // teardown.
    std::filesystem::remove_all(dir, ec);
    unsetenv("KL_CLOCK");
    kl::ReloadSettings();
}

void ProgramFolder::Advance(int ms) {
    // Time moves in whole steps, so ms is rounded up: 50 takes three presents and moves 60 ms.
    for (int t = 0; t < ms; t += 20) kl::clock::Present();
}

std::string ProgramFolder::Sounds() { return kl::dsound::SoundsProbe(); }
