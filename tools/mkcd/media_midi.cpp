// The two background tunes: composed from a seed in a pentatonic mode and
// written as format-1 standard MIDI files; see media_sound.h.
//
// A tune is an introduction of two bars, a number of eight-bar sections and
// a two-bar close. Sections alternate between two themes made of two-bar
// phrases (A A' B A''); the themes come back varied (grace notes, a changed
// cadence, the colour instrument doubling an octave up), over a zither
// arpeggio, a slow bass and a wood block. Long melody notes get a gentle
// vibrato through the pitch wheel, as a bamboo flute player would bend them.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "tools/mkcd/media_sound.h"

namespace mkcd {

namespace {

constexpr int kTicks = 480;    // per beat
constexpr int kEighth = kTicks / 2;
constexpr int kBar = 4 * kTicks;

struct Rng {
    uint32_t s;
    explicit Rng(uint32_t seed) : s(seed ? seed : 1) {}
    uint32_t Next() {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        return s;
    }
    int Below(int n) { return int(Next() % uint32_t(n)); }
    bool Chance(int percent) { return Below(100) < percent; }
};

struct Note {
    int degree;
    int eighths;
};
using Phrase = std::vector<Note>;

struct Event {
    uint32_t tick;
    int order;  // at one tick: note-offs first, then controls, then note-ons
    std::vector<uint8_t> bytes;
};

class Track {
public:
    explicit Track(int channel) : ch_(channel) {}
    void Raw(uint32_t tick, int order, std::vector<uint8_t> b) { events_.push_back({tick, order, std::move(b)}); }
    void Program(uint32_t tick, int program) { Raw(tick, 1, {uint8_t(0xC0 | ch_), uint8_t(program)}); }
    void Control(uint32_t tick, int cc, int value) { Raw(tick, 1, {uint8_t(0xB0 | ch_), uint8_t(cc), uint8_t(value)}); }
    void Bend(uint32_t tick, int value) {  // value -8192..8191
        const int v = std::clamp(value + 8192, 0, 16383);
        Raw(tick, 1, {uint8_t(0xE0 | ch_), uint8_t(v & 0x7F), uint8_t(v >> 7)});
    }
    void Play(uint32_t tick, uint32_t length, int note, int velocity) {
        if (note < 0 || note > 127 || length == 0) return;
        Raw(tick, 2, {uint8_t(0x90 | ch_), uint8_t(note), uint8_t(std::clamp(velocity, 1, 127))});
        Raw(tick + length, 0, {uint8_t(0x80 | ch_), uint8_t(note), 64});
    }
    void Name(const std::string& name) {
        std::vector<uint8_t> b = {0xFF, 0x03, uint8_t(name.size())};
        b.insert(b.end(), name.begin(), name.end());
        Raw(0, 0, b);
    }
    std::vector<uint8_t> Chunk() const {
        std::vector<Event> ev = events_;
        std::stable_sort(ev.begin(), ev.end(), [](const Event& a, const Event& b) {
            return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
        });
        std::vector<uint8_t> body;
        uint32_t last = 0;
        for (const Event& e : ev) {
            PutVlq(body, e.tick - last);
            last = e.tick;
            body.insert(body.end(), e.bytes.begin(), e.bytes.end());  // every event with its status byte
        }
        PutVlq(body, kTicks);
        body.insert(body.end(), {0xFF, 0x2F, 0x00});
        std::vector<uint8_t> chunk = {'M', 'T', 'r', 'k'};
        for (int s = 24; s >= 0; s -= 8) chunk.push_back(uint8_t(body.size() >> s));
        chunk.insert(chunk.end(), body.begin(), body.end());
        return chunk;
    }

private:
    static void PutVlq(std::vector<uint8_t>& v, uint32_t x) {
        uint8_t buf[5];
        int n = 0;
        do {
            buf[n++] = uint8_t(x & 0x7F);
            x >>= 7;
        } while (x);
        while (n--) v.push_back(uint8_t(buf[n] | (n ? 0x80 : 0)));
    }
    int ch_;
    std::vector<Event> events_;
};

// Two-bar rhythms in eighths (16 each); the last note of a phrase is long.
const std::vector<std::vector<int>> kRhythms = {
    {4, 2, 2, 8}, {2, 2, 4, 2, 2, 4}, {3, 1, 2, 2, 8}, {6, 2, 4, 4}, {2, 2, 2, 2, 2, 2, 4},
    {4, 4, 2, 2, 4}, {3, 1, 4, 2, 6}, {2, 4, 2, 8}, {1, 1, 2, 4, 8},
};

class Composer {
public:
    explicit Composer(const Tune& t) : t_(t), rng_(t.seed) {}

    int NoteOf(int degree, int base) const {
        const int n = int(t_.mode.size());
        const int oct = degree >= 0 ? degree / n : -((-degree + n - 1) / n);
        return base + 12 * oct + t_.mode[size_t(degree - oct * n)];
    }

    Phrase MakePhrase(int start, int low, int high, bool endOnTonic) {
        const auto& rhythm = kRhythms[size_t(rng_.Below(int(kRhythms.size())))];
        Phrase p;
        int d = start;
        for (size_t i = 0; i < rhythm.size(); ++i) {
            if (i) {
                // Mostly steps of the mode, some skips, few repeats.
                static const int kSteps[] = {-2, -1, -1, -1, 1, 1, 1, 2, -1, 1, 0, 2};
                d += kSteps[rng_.Below(12)];
                // Turn back at the edges of the range instead of sticking to them.
                if (d < low) d = low + (low - d);
                if (d > high) d = high - (d - high);
            }
            p.push_back({d, rhythm[i]});
        }
        // Cadence: the tonic, its octave, or the fifth of the mode.
        const int n = int(t_.mode.size());
        int target = endOnTonic ? 0 : (rng_.Chance(50) ? 3 : 0);
        int best = p.back().degree;
        int bestDist = 1000;
        for (int o = -1; o <= 2; ++o) {
            const int cand = target + o * n;
            if (cand < low || cand > high) continue;
            const int dist = std::abs(cand - p[p.size() - 2].degree);
            if (dist < bestDist) bestDist = dist, best = cand;
        }
        p.back().degree = best;
        return p;
    }

    Phrase Vary(const Phrase& p, bool endOnTonic) {
        Phrase v = p;
        // Change one inner note by a step and, if asked, close on the tonic.
        if (v.size() > 2) {
            const size_t i = 1 + size_t(rng_.Below(int(v.size()) - 2));
            v[i].degree += rng_.Chance(50) ? 1 : -1;
        }
        if (endOnTonic) {
            const int n = int(t_.mode.size());
            const int last = v.back().degree;
            v.back().degree = (last >= n / 2 + n) ? n : (last >= -n / 2 ? 0 : -n);
            if (v.back().degree < 0) v.back().degree = 0;
        }
        return v;
    }

    std::vector<uint8_t> Compose() {
        Track meta(0), melody(0), zither(1), bass(2), colour(3), drums(9);
        meta.Name(t_.title);
        const uint32_t usPerBeat = uint32_t(60000000 / t_.tempo);
        meta.Raw(0, 0, {0xFF, 0x51, 0x03, uint8_t(usPerBeat >> 16), uint8_t(usPerBeat >> 8), uint8_t(usPerBeat)});
        meta.Raw(0, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
        melody.Name("Flute");
        zither.Name("Zither");
        bass.Name("Bass");
        colour.Name("Colour");
        drums.Name("Wood block");
        struct Setup {
            Track* t;
            int program, volume, pan;
        } const setups[] = {{&melody, t_.melodyProgram, 108, 64}, {&zither, t_.zitherProgram, 78, 44},
                            {&bass, t_.bassProgram, 80, 64}, {&colour, t_.colourProgram, 70, 86}, {&drums, 0, 56, 72}};
        for (const auto& s : setups) {
            if (s.t != &drums) s.t->Program(0, s.program);
            s.t->Control(0, 7, s.volume);
            s.t->Control(0, 10, s.pan);
            s.t->Control(0, 91, 72);  // reverb: the tunes are played in a temple court
            s.t->Control(0, 93, 18);
        }
        // Two themes: the first low and calm, the second higher.
        std::vector<Phrase> themeA, themeB;
        themeA.push_back(MakePhrase(2, -2, 6, false));
        themeA.push_back(Vary(themeA[0], false));
        themeA.push_back(MakePhrase(4, 0, 8, false));
        themeA.push_back(Vary(themeA[0], true));
        themeB.push_back(MakePhrase(5, 2, 9, false));
        themeB.push_back(MakePhrase(6, 2, 9, false));
        themeB.push_back(Vary(themeB[0], false));
        themeB.push_back(MakePhrase(4, 0, 7, true));

        static const int kRoots[][2] = {{0, 0}, {0, 3}, {3, 0}, {4, 3}, {0, 4}, {3, 3}};
        uint32_t tick = 0;
        // Introduction: the zither alone, a triangle at the start.
        drums.Play(0, kTicks, 81, 50);
        for (int bar = 0; bar < 2; ++bar) Accompany(zither, bass, drums, tick + uint32_t(bar) * kBar, 0, bar == 0, false);
        tick += 2 * kBar;

        for (int s = 0; s < t_.sections; ++s) {
            const bool second = s % 2 == 1;
            const auto& theme = second ? themeB : themeA;
            const bool doubled = s >= 2 && s % 3 != 0;
            for (size_t ph = 0; ph < 4; ++ph) {
                Phrase p = s >= 2 ? Vary(theme[ph], ph == 3) : theme[ph];
                PlayPhrase(melody, p, tick, s >= 2);
                if (doubled && (ph % 2 == 1 || second)) PlayColour(colour, p, tick);
                const auto& roots = kRoots[size_t(rng_.Below(6))];
                for (int bar = 0; bar < 2; ++bar) {
                    const int root = ph == 3 && bar == 1 ? 0 : roots[bar];
                    Accompany(zither, bass, drums, tick + uint32_t(bar) * kBar, root, bar == 0 && ph == 0, s > 0);
                }
                tick += 2 * kBar;
            }
        }
        // Close: slower, a last long tonic over the zither's final chord.
        const uint32_t slow = uint32_t(usPerBeat * 5 / 4);
        meta.Raw(tick, 1, {0xFF, 0x51, 0x03, uint8_t(slow >> 16), uint8_t(slow >> 8), uint8_t(slow)});
        melody.Play(tick, 2 * kBar - kEighth, NoteOf(0, t_.tonic), 78);
        bass.Play(tick, 2 * kBar, NoteOf(0, t_.tonic - 24), 70);
        for (int k = 0; k < 6; ++k) zither.Play(tick + uint32_t(k) * kEighth / 2, 2 * kBar - uint32_t(k) * kEighth / 2,
                                                NoteOf(k, t_.tonic - 12), 60 - 4 * k);
        drums.Play(tick, kTicks, 81, 44);
        tick += 2 * kBar;
        meta.Raw(tick, 0, {0xFF, 0x01, 0x00});  // keep the tempo track as long as the music

        std::vector<uint8_t> file = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 6, uint8_t(kTicks >> 8), uint8_t(kTicks & 0xFF)};
        for (const Track* t : {&meta, &melody, &zither, &bass, &colour, &drums}) {
            const auto c = t->Chunk();
            file.insert(file.end(), c.begin(), c.end());
        }
        return file;
    }

private:
    void PlayPhrase(Track& melody, const Phrase& p, uint32_t start, bool ornaments) {
        uint32_t at = start;
        for (size_t i = 0; i < p.size(); ++i) {
            const uint32_t len = uint32_t(p[i].eighths) * kEighth;
            const int note = NoteOf(p[i].degree, t_.tonic);
            const int velocity = 84 + (i == 0 ? 8 : 0) - int(i) * 2 + rng_.Below(6);
            uint32_t begin = at;
            if (ornaments && len >= 2 * kEighth && rng_.Chance(30)) {
                // A grace note from the upper neighbour.
                melody.Play(at, kEighth / 4, NoteOf(p[i].degree + 1, t_.tonic), velocity - 10);
                begin += kEighth / 4;
            }
            melody.Play(begin, at + len - begin - 20, note, velocity);
            if (len >= 4 * kEighth) {
                // Vibrato on the second half of a long note, then back to centre.
                for (uint32_t k = len / 2; k + 40 < len; k += 40) {
                    const double depth = 350.0 * std::min(1.0, double(k - len / 2) / (len / 4.0));
                    melody.Bend(at + k, int(std::lround(depth * std::sin(double(k - len / 2) / 40.0 * 0.9))));
                }
                melody.Bend(at + len - 10, 0);
            }
            at += len;
        }
    }

    void PlayColour(Track& colour, const Phrase& p, uint32_t start) {
        uint32_t at = start;
        for (const Note& n : p) {
            const uint32_t len = uint32_t(n.eighths) * kEighth;
            colour.Play(at, std::min<uint32_t>(len, 3 * kEighth), NoteOf(n.degree, t_.tonic + 12), 56);
            at += len;
        }
    }

    void Accompany(Track& zither, Track& bass, Track& drums, uint32_t bar, int root, bool accent, bool withDrums) {
        static const int kPattern[] = {0, 3, 5, 3, 6, 5, 3, 5};
        for (int k = 0; k < 8; ++k) {
            const int velocity = (k % 2 == 0 ? 58 : 48) + (k == 0 && accent ? 10 : 0);
            zither.Play(bar + uint32_t(k) * kEighth, kEighth * 3, NoteOf(root + kPattern[k], t_.tonic - 12), velocity);
        }
        bass.Play(bar, kBar * 3 / 2 / 2, NoteOf(root, t_.tonic - 24), 72);
        bass.Play(bar + kBar / 2, kBar / 2 - 30, NoteOf(root + 3, t_.tonic - 24), 60);
        if (withDrums) {
            drums.Play(bar, kEighth, 77, 52);
            drums.Play(bar + 2 * kTicks, kEighth, 76, 40);
            drums.Play(bar + 3 * kTicks + kEighth, kEighth, 76, 30);
        }
    }

    const Tune& t_;
    Rng rng_;
};

}  // namespace

Tune HanoiTune() {
    Tune t;
    t.title = "Morning at the Kelmora court";
    t.seed = 20261;
    t.tempo = 72;
    t.mode = {0, 2, 5, 7, 9};  // the northern mode: do re fa sol la
    t.tonic = 67;
    t.melodyProgram = 73;      // flute
    t.zitherProgram = 107;     // koto
    t.bassProgram = 45;        // pizzicato strings
    t.colourProgram = 15;      // dulcimer
    t.sections = 7;
    return t;
}

Tune QuanHoTune() {
    Tune t;
    t.title = "Evening songs by the pond";
    t.seed = 77003;
    t.tempo = 80;
    t.mode = {0, 3, 5, 7, 10};  // the southern, plaintive mode
    t.tonic = 64;
    t.melodyProgram = 77;       // shakuhachi
    t.zitherProgram = 107;      // koto
    t.bassProgram = 42;         // cello
    t.colourProgram = 46;       // harp
    t.sections = 8;
    return t;
}

std::vector<uint8_t> ComposeMidi(const Tune& tune) { return Composer(tune).Compose(); }

}  // namespace mkcd
