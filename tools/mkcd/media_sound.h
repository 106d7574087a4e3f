// Waves and music of the CD.
//
//  - Waves are written in the canonical 44-byte layout the walkthrough reads
//    (RIFF, "fmt " of 16 bytes, "data", then the samples; nothing else).
//  - The two collision effects are synthesised here; narrations are spoken
//    by espeak-ng (Debian's package) at generation time, in Vietnamese and
//    English, and rewritten canonically (espeak's own header is not trusted).
//  - The two background tunes are composed here, deterministically, in
//    pentatonic modes for traditional General MIDI instruments, and written
//    as standard MIDI files (format 1, no running status).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mkcd {

constexpr int kWaveRate = 22050;

// A mono or stereo PCM wave in the canonical layout.
std::vector<uint8_t> CanonicalWave(int rate, int channels, int bits, const std::vector<uint8_t>& samples);
std::vector<uint8_t> CanonicalWave16(int rate, const std::vector<int16_t>& mono);

struct PcmWave {
    int rate = 0, channels = 0, bits = 0;
    std::vector<uint8_t> samples;
};
// Reads any RIFF WAVE with a PCM "fmt " and a "data" chunk (chunks in any
// order, unknown ones skipped, sizes checked against the bytes present).
bool ParseWave(const std::vector<uint8_t>& file, PcmWave& out, std::string* error);

// The effects: a dull knock on stone, and a bright metal strike.
std::vector<int16_t> SynthBlock();
std::vector<int16_t> SynthStrike();

struct SpeechJob {
    std::string voice;  // espeak-ng voice: "vi", "en"
    std::string text;   // UTF-8
};
// Speaks the parts in order, each in its voice, with a short pause between,
// into one mono 16-bit wave at kWaveRate. Several calls may run at once.
bool Speak(const std::vector<SpeechJob>& parts, std::vector<int16_t>& out, std::string* error);

// ---- music ---------------------------------------------------------------

struct Tune {
    std::string title;
    uint32_t seed = 1;
    int tempo = 72;                    // beats per minute
    std::vector<int> mode;             // semitones of the pentatonic mode above the tonic
    int tonic = 62;                    // MIDI note of the melody's tonic
    int melodyProgram = 77, zitherProgram = 107, bassProgram = 42, colourProgram = 15;
    int sections = 6;                  // eight-bar sections
};
Tune HanoiTune();
Tune QuanHoTune();
// A format-1 standard MIDI file of the tune.
std::vector<uint8_t> ComposeMidi(const Tune& tune);

}  // namespace mkcd
