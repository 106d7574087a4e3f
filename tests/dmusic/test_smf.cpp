// The standard MIDI file reader: timing through tempo maps and SMPTE time,
// running status, merged tracks, and hostile files refused with a reason.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/dmusic/smf.h"

using kl::dmusic::ParseSmf;
using kl::dmusic::Song;

namespace {

using Bytes = std::vector<uint8_t>;

// MIDI files are big-endian, so each field is written high byte first; the casts keep the low
// eight bits. The result is 14 bytes, and a division of 96 becomes 0x00 0x60.
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
    return {'M', 'T', 'h', 'd', 0, 0, 0, 6, static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
            static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), static_cast<uint8_t>(division >> 8),
            static_cast<uint8_t>(division)};
}

// The length is taken from the body as given, and no end-of-track event is added. In a file with
// one track the body therefore starts at offset 22, which the offsets in other tests count on.
void AddTrack(Bytes& f, std::initializer_list<uint8_t> body) {
    uint32_t n = static_cast<uint32_t>(body.size());
    f.insert(f.end(), {'M', 'T', 'r', 'k', static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                       static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)});
    f.insert(f.end(), body);
}

// Uses EXPECT because ASSERT cannot return from a function with a result. After a failure the song
// comes back as the parser left it, so callers assert the number of events before indexing.
Song Parse(const Bytes& f) {
    Song s;
    std::string error;
    EXPECT_TRUE(ParseSmf(f.data(), f.size(), s, error)) << error;
    return s;
}

// The default tempo of 500 000 us a quarter holds for the first 96 ticks, giving 0.5 s. The tempo
// event changes only what follows: 96 more ticks add 1.0 s and the last 48 add 0.5 s.
TEST(Smf, TimesFollowTheTempoMap) {
    // 96 ticks a quarter; 120 bpm, then after one quarter 60 bpm.
    Bytes f = Header(0, 1, 96);
    AddTrack(f, {0x00, 0x90, 60, 100,                    // t=0
                 0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 96: 1 000 000 us a quarter
                 0x00, 0x80, 60, 0,                      // 96 -> 0.5 s
                 0x60, 0x90, 62, 90,                     // 192 -> 1.5 s
                 0x30, 62, 0,                            // running status, 240 -> 2.0 s
                 0x00, 0xFF, 0x2F, 0x00});
    Song s = Parse(f);
    // Four channel messages; the tempo and end-of-track events shape the times but are not stored.
    ASSERT_EQ(s.events.size(), 4u);
    EXPECT_EQ(s.events[0].timeUs, 0u);
    EXPECT_EQ(s.events[1].timeUs, 500000u);
    EXPECT_EQ(s.events[2].timeUs, 1500000u);
    EXPECT_EQ(s.events[3].timeUs, 2000000u);
    // A note-on with velocity 0 is kept as written and not turned into a note-off, and running
    // status has been filled in with the full status byte.
    EXPECT_EQ(s.events[3].status, 0x90);
    EXPECT_EQ(s.events[3].data1, 62);
    EXPECT_EQ(s.events[3].data2, 0);
    EXPECT_EQ(s.lengthUs, 2000000u);
}

TEST(Smf, TracksMergeInTimeAndTempoAppliesToAll) {
    Bytes f = Header(1, 2, 480);
    AddTrack(f, {0x00, 0xFF, 0x51, 0x03, 0x03, 0xD0, 0x90,  // 250 000 us a quarter
                 0x00, 0xFF, 0x2F, 0x00});
    // The delta 0x83 0x60 is 3 * 128 + 96 = 480 ticks, one quarter. The tempo stands in the other
    // track, so 0.25 s here proves that it is shared; the default tempo would give 0.5 s.
    AddTrack(f, {0x83, 0x60, 0xC1, 5,    // 480: program on channel 1
                 0x00, 0xE1, 0x00, 0x40,  // pitch bend centre
                 0x83, 0x60, 0xFF, 0x2F, 0x00});
    Song s = Parse(f);
    ASSERT_EQ(s.events.size(), 2u);
    // Both events fall on tick 480 and must keep their order within the track, program change
    // before pitch bend.
    EXPECT_EQ(s.events[0].status, 0xC1);
    EXPECT_EQ(s.events[0].timeUs, 250000u);
    EXPECT_EQ(s.events[1].status, 0xE1);
    // The end-of-track event comes a quarter after the last message, and the song's length runs to
    // it, not to 0.25 s.
    EXPECT_EQ(s.lengthUs, 500000u);
}

TEST(Smf, SmpteTimeAndSkippedEvents) {
    // 25 frames a second, 40 ticks a frame: 1000 ticks a second.
    Bytes f = Header(0, 1, static_cast<uint16_t>((0xE7 << 8) | 40));
    // In the division, 0xE7 is -25 as a signed byte, the SMPTE form. The delta 0x87 0x68 is 7 *
    // 128 + 104 = 1000 ticks, one second whatever the tempo.
    AddTrack(f, {0x00, 0xF0, 0x03, 0x7E, 0x7F, 0xF7,  // system exclusive, skipped
                 0x87, 0x68, 0x90, 64, 64,            // 1000 ticks
                 0x00, 0xFF, 0x03, 0x02, 'h', 'i',    // a track name
                 0x00, 0xFF, 0x2F, 0x00});
    // Bytes after the end of the track and chunks of other kinds are ignored.
    f.insert(f.end(), {'X', 'Y', 'Z', 'W', 0, 0, 0, 1, 0x55});
    Song s = Parse(f);
    ASSERT_EQ(s.events.size(), 1u);
    EXPECT_EQ(s.events[0].timeUs, 1000000u);
}

TEST(Smf, HostileFilesAreRefusedWithAReason) {
    // Wraps one track body in an otherwise good file, so that the body or the division is the only
    // thing at fault.
    auto one = [](std::initializer_list<uint8_t> body, uint16_t division = 96) {
        Bytes f = Header(0, 1, division);
        AddTrack(f, body);
        return f;
    };
    // The reason is a fragment that the error must contain, not the whole text. In "data byte
    // first" the delta is at offset 22, so the stray 0x40 is at 23. In "over six hours" the
    // largest four-byte delta, 268 435 455 ticks of 0.5 s, far exceeds the 21 600 s allowed.
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    } cases[] = {
        {"empty", {}, "expected \"MThd\""},
        {"not MIDI", {'R', 'I', 'F', 'F', 0, 0, 0, 0}, "expected \"MThd\""},
        {"short header", {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1}, "rest of the header"},
        {"header length under 6", {'M', 'T', 'h', 'd', 0, 0, 0, 2, 0, 0}, "at least 6"},
        {"format 3", Header(3, 1, 96), "format 0, 1 or 2"},
        {"zero division", Header(0, 1, 0), "time division"},
        {"bad SMPTE rate", Header(0, 1, static_cast<uint16_t>((0xE0 << 8) | 4)), "frames a second"},
        {"no track", Header(0, 1, 96), "track chunk"},
        {"data byte first", one({0x00, 0x40, 0x40}), "offset 23: expected a status byte, found 0x40"},
        {"status inside data", one({0x00, 0x90, 0x40, 0x90}), "expected a data byte, found 0x90"},
        {"cut inside an event", one({0x00, 0x90, 0x40}), "found the end of the data"},
        {"five-byte delta", one({0x81, 0x81, 0x81, 0x81, 0x01, 0x90, 1, 1}), "at most 4 bytes"},
        {"sysex past the end", one({0x00, 0xF0, 0x7F}), "system-exclusive data"},
        {"meta past the end", one({0x00, 0xFF, 0x01, 0x40, 'a'}), "meta event data"},
        {"zero tempo", one({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}), "tempo above zero"},
        {"system common in a file", one({0x00, 0xF2, 0, 0}), "channel, system-exclusive or meta"},
        {"over six hours", one({0xFF, 0xFF, 0xFF, 0x7F, 0xFF, 0x2F, 0x00}, 1), "six hours"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Song s;
        std::string error;
        // For the empty case data() may be a null pointer with size 0, and the parser still has to
        // answer with a reason.
        EXPECT_FALSE(ParseSmf(c.file.data(), c.file.size(), s, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
    }
}

TEST(Smf, TrackLongerThanTheFileIsReadToTheEnd) {
    Bytes f = Header(0, 1, 96);
    AddTrack(f, {0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0});
    // Offset 21 is the low byte of the track length, changed from 8 to 64. The body has no
    // end-of-track event either, so the track stops where the file does and the length comes from
    // the last message, 96 ticks or 0.5 s.
    f[21] = 0x40;  // claims 64 bytes
    Song s = Parse(f);
    EXPECT_EQ(s.events.size(), 2u);
    EXPECT_EQ(s.lengthUs, 500000u);
}

}  // namespace
