// Canonical waves, the two effects and espeak-ng narrations; see media_sound.h.
#include "tools/mkcd/media_sound.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

// Makes speech and two sound effects as mono 16-bit samples, and converts between samples and WAV
// bytes. The Synth functions fill an array of doubles and scale it with ToPcm. Speak runs
// espeak-ng once per part through RunEspeak, reads each result with ParseWave and joins the
// samples. CanonicalWave16 turns samples into bytes and CanonicalWave puts the header in front. No
// state is kept between calls; environ hands this process's environment to espeak-ng.
extern char** environ;

namespace mkcd {

namespace {

// Works byte by byte, so alignment and host byte order do not matter; the caller must first check
// that four bytes are there.
uint32_t Get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
unsigned Get16(const uint8_t* p) { return unsigned(p[0]) | unsigned(p[1]) << 8; }

constexpr double kPi = 3.14159265358979323846;

// Scales so that the loudest sample lands on peak: with 0.85 it becomes 27852. A peak above 1
// would not fit int16_t.
std::vector<int16_t> ToPcm(const std::vector<double>& x, double peak) {
    // The tiny floor keeps an all-zero input from dividing by zero.
    double m = 1e-9;
    for (double s : x) m = std::max(m, std::fabs(s));
    std::vector<int16_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i) out[i] = int16_t(std::lround(x[i] / m * peak * 32767));
    return out;
}

// A small deterministic noise source (xorshift), the same on every system.
struct Noise {
    // Must never be 0: xorshift maps 0 to 0, and the noise would stay at -1.
    uint32_t s;
    explicit Noise(uint32_t seed) : s(seed) {}
    double operator()() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        // The top 24 bits, 0 to 2^24 - 1, divided by 2^23 and shifted down give values from -1 up
        // to just below 1.
        return (s >> 8) / double(1u << 23) - 1.0;
    }
};

}  // namespace

std::vector<uint8_t> CanonicalWave(int rate, int channels, int bits, const std::vector<uint8_t>& samples) {
    const unsigned align = unsigned(channels * bits / 8);
    std::vector<uint8_t> v(44 + samples.size());
    // Writes the low bytes of x in little-endian order, whatever the host uses.
    auto put = [&](size_t at, uint32_t x, int bytes) {
        for (int k = 0; k < bytes; ++k) v[at + size_t(k)] = uint8_t(x >> (8 * k));
    };
    std::memcpy(&v[0], "RIFF", 4);
    // The RIFF size leaves out its own 8-byte header: 44 - 8 = 36, plus the samples.
    put(4, uint32_t(36 + samples.size()), 4);
    std::memcpy(&v[8], "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);  // PCM
    put(22, uint32_t(channels), 2);
    put(24, uint32_t(rate), 4);
    // Bytes per second: 22050 Hz mono 16-bit has align 2, so 44100.
    put(28, uint32_t(rate) * align, 4);
    put(32, align, 2);
    put(34, uint32_t(bits), 2);
    std::memcpy(&v[36], "data", 4);
    put(40, uint32_t(samples.size()), 4);
    std::copy(samples.begin(), samples.end(), v.begin() + 44);
    return v;
}

std::vector<uint8_t> CanonicalWave16(int rate, const std::vector<int16_t>& mono) {
    std::vector<uint8_t> bytes(mono.size() * 2);
    for (size_t i = 0; i < mono.size(); ++i) {
        // Going through uint16_t keeps the two's-complement bits: -2 is 0xFFFE and is stored as FE
        // FF.
        bytes[2 * i] = uint8_t(uint16_t(mono[i]));
        bytes[2 * i + 1] = uint8_t(uint16_t(mono[i]) >> 8);
    }
    return CanonicalWave(rate, 1, 16, bytes);
}

// Walks the chunks once and checks the format at the end. On failure out may be partly filled;
// error may be null.
bool ParseWave(const std::vector<uint8_t>& f, PcmWave& out, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (f.size() < 12 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
        return fail("offset 0: expected RIFF....WAVE");
    bool haveFmt = false, haveData = false;
    size_t at = 12;
    // A chunk header needs 8 bytes; a shorter tail is ignored.
    while (at + 8 <= f.size()) {
        const uint32_t size = Get32(&f[at + 4]);
        const size_t body = at + 8;
        // espeak writing to a pipe leaves the data size open (0x7FFFFFFF):
        // the data then runs to the end of the file.
        const size_t avail = f.size() - body;
        const size_t len = std::min<size_t>(size, avail);
        if (std::memcmp(&f[at], "fmt ", 4) == 0) {
            // The fields read below lie within these 16 bytes, so this check covers them all.
            if (len < 16) return fail("offset " + std::to_string(at) + ": fmt chunk shorter than 16 bytes");
            if (Get16(&f[body]) != 1) return fail("offset " + std::to_string(body) + ": format tag is not PCM");
            out.channels = int(Get16(&f[body + 2]));
            out.rate = int(Get32(&f[body + 4]));
            out.bits = int(Get16(&f[body + 14]));
            haveFmt = true;
        } else if (std::memcmp(&f[at], "data", 4) == 0) {
            out.samples.assign(f.begin() + long(body), f.begin() + long(body + len));
            haveData = true;
        }
        // The chunk claims more than the file holds, so no further header can follow it.
        if (size > avail) break;
        // Chunks start at even offsets: a body at 20 with size 5 is followed by a pad byte, and
        // the next header is at 26.
        at = body + size + (size & 1);
    }
    if (!haveFmt) return fail("no fmt chunk");
    if (!haveData) return fail("no data chunk");
    if (out.channels < 1 || out.channels > 2 || (out.bits != 8 && out.bits != 16) || out.rate < 4000 || out.rate > 96000)
        return fail("unsupported format: " + std::to_string(out.channels) + " channels, " + std::to_string(out.bits) +
                    " bits, " + std::to_string(out.rate) + " Hz");
    // Drops an incomplete last frame: 10 bytes of 16-bit stereo, 4 per frame, become 8. The check
    // above rules out a zero divisor.
    out.samples.resize(out.samples.size() / size_t(out.channels * out.bits / 8) * size_t(out.channels * out.bits / 8));
    return true;
}

std::vector<int16_t> SynthBlock() {
    // A body hitting a stone wall: a low thump whose pitch falls, a short
    // burst of filtered noise for the scrape, and a hollow second knock.
    const int n = kWaveRate * 35 / 100;
    std::vector<double> x(size_t(n), 0.0);
    Noise noise(0xB10C2);
    double lp = 0, phase = 0;
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kWaveRate;
        // The pitch falls from 145 Hz towards 55 Hz.
        const double f = 55 + 90 * std::exp(-t * 28);
        // Phase is summed step by step because f changes; sin(2 * pi * f * t) would bend the pitch
        // differently.
        phase += 2 * kPi * f / kWaveRate;
        double s = std::sin(phase) * std::exp(-t * 14);
        // One-pole low-pass filter: each sample moves lp 18% of the way to the new noise value.
        lp += (noise() - lp) * 0.18;
        s += lp * 2.2 * std::exp(-t * 40);
        const double t2 = t - 0.07;
        // The second knock starts after 70 ms, at the zero of its sine, so it enters without a
        // jump.
        if (t2 > 0) s += 0.45 * std::sin(2 * kPi * 95 * t2) * std::exp(-t2 * 30);
        x[size_t(i)] = s;
    }
    return ToPcm(x, 0.85);
}

std::vector<int16_t> SynthStrike() {
    // A bronze strike: inharmonic partials with their own decays, a bright
    // click at the attack.
    const int n = kWaveRate * 7 / 10;
    std::vector<double> x(size_t(n), 0.0);
    // Each row is frequency in Hz, level, and decay rate per second; higher partials are weaker
    // and die sooner.
    const double partials[][3] = {{520, 1.0, 6}, {1187, 0.6, 9}, {1730, 0.45, 12}, {2513, 0.3, 16}, {3280, 0.2, 22}};
    Noise noise(0x57121CE);
    for (int i = 0; i < n; ++i) {
        const double t = double(i) / kWaveRate;
        double s = 0;
        for (const auto& p : partials) s += p[1] * std::sin(2 * kPi * p[0] * t) * std::exp(-t * p[2]);
        s += noise() * 0.8 * std::exp(-t * 180);
        // Fades in over half a millisecond, about 11 samples, so the noise does not start with a
        // step.
        x[size_t(i)] = s * std::min(1.0, t * 2000);
    }
    return ToPcm(x, 0.8);
}

namespace {

bool RunEspeak(const std::string& voice, const std::string& text, std::vector<uint8_t>& wav, std::string* error) {
    // mkdtemp fills in the X's with a unique name, which keeps calls running at the same time
    // apart.
    char dir[] = "/tmp/mkcd-speak-XXXXXX";
    if (!mkdtemp(dir)) {
        if (error) *error = "cannot make a temporary folder";
        return false;
    }
    const std::string textPath = std::string(dir) + "/text.txt", wavPath = std::string(dir) + "/out.wav";
    {
        // The enclosing block closes the stream, so the text is on disk before espeak-ng opens it.
        std::ofstream t(textPath, std::ios::binary);
        t << text;
    }
    // Fixed speed, pitch, amplitude and word gap: the same bytes every run.
    const char* argv[] = {"espeak-ng", "-v", voice.c_str(), "-s", "140", "-p", "45", "-a", "150", "-g", "2",
                          "-w", wavPath.c_str(), "-f", textPath.c_str(), nullptr};
    pid_t pid = 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Drops what espeak-ng prints on standard output; its error output still shows.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const int rc = posix_spawnp(&pid, "espeak-ng", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: pid is valid only when rc is 0, and status only after waitpid returned
    // it.
    bool ok = rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (ok) {
        std::ifstream w(wavPath, std::ios::binary);
        wav.assign(std::istreambuf_iterator<char>(w), std::istreambuf_iterator<char>());
        ok = !wav.empty();
    }
    // Runs on success and failure alike; the files go first because rmdir needs an empty folder.
    std::remove(textPath.c_str());
    std::remove(wavPath.c_str());
    rmdir(dir);
    if (!ok && error)
        *error = rc != 0 ? "cannot start espeak-ng (package espeak-ng)" : "espeak-ng failed for voice " + voice;
    return ok;
}

}  // namespace

// Stops at the first part that fails, leaving earlier parts in out, so use out only when this
// returns true.
bool Speak(const std::vector<SpeechJob>& parts, std::vector<int16_t>& out, std::string* error) {
    out.clear();
    for (size_t k = 0; k < parts.size(); ++k) {
        std::vector<uint8_t> file;
        if (!RunEspeak(parts[k].voice, parts[k].text, file, error)) return false;
        PcmWave w;
        std::string why;
        if (!ParseWave(file, w, &why)) {
            if (error) *error = "espeak-ng output: " + why;
            return false;
        }
        if (w.rate != kWaveRate || w.channels != 1 || w.bits != 16) {
            if (error) *error = "espeak-ng output is not 22050 Hz mono 16-bit";
            return false;
        }
        // 13230 zero samples, 0.6 s, before every part but the first.
        if (k) out.insert(out.end(), size_t(kWaveRate * 6 / 10), 0);  // a breath between the languages
        for (size_t i = 0; i + 1 < w.samples.size(); i += 2)
            out.push_back(int16_t(uint16_t(w.samples[i] | (w.samples[i + 1] << 8))));
    }
    // A quarter second of silence ends the wave; with no parts it is the whole result.
    out.insert(out.end(), size_t(kWaveRate / 4), 0);
    return true;
}

}  // namespace mkcd
