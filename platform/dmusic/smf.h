// Standard MIDI files read from memory into one time-ordered list of channel
// messages in microseconds, for dmusic's sequencer. Formats 0, 1 and 2 (the
// tracks of every format are merged), metrical or SMPTE time, tempo changes,
// running status; system-exclusive and other meta events are skipped.
//
// The input is hostile: every read is bounded, sizes are checked, the
// number of events and the length of the song are capped, and a failure
// says where and what was expected.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kl::dmusic {

struct MidiEvent {
    uint64_t timeUs;
    uint8_t status;  // 0x80..0xEF
    uint8_t data1, data2;
};

struct Song {
    std::vector<MidiEvent> events;  // by time; ties in track order, then file order
    uint64_t lengthUs = 0;          // to the last track's end
};

constexpr size_t kMaxSmfEvents = size_t(1) << 21;
constexpr uint64_t kMaxSongUs = uint64_t(6) * 3600 * 1000000;  // six hours

// False with a reason ("offset 22: expected a data byte, found 0x90").
bool ParseSmf(const uint8_t* data, size_t size, Song& song, std::string& error);

}  // namespace kl::dmusic
