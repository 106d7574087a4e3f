// The standard MIDI file reader. See smf.h.
#include "platform/dmusic/smf.h"

#include <algorithm>
#include <cstdio>

namespace kl::dmusic {
namespace {

// Turns the bytes of a MIDI file into channel messages timed in microseconds. ParseSmf checks the
// header and walks the chunks; ReadTrack puts each track's messages and tempo changes, with
// absolute ticks, into two lists shared by the tracks. Ticks become times only after the last
// track is read and both lists are sorted, because a tempo change in one track also governs
// messages in the others. Reads go through a cursor that keeps pos at or below size, so size - pos
// cannot wrap. A failed read writes its reason to the caller's string and returns false up the
// chain.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos;
    std::string& error;

    bool Fail(const char* what, size_t at) {
        char buf[160];
        if (at < size) std::snprintf(buf, sizeof buf, "offset %zu: expected %s, found 0x%02X", at, what, data[at]);
        else std::snprintf(buf, sizeof buf, "offset %zu: expected %s, found the end of the data", at, what);
        error = buf;
        return false;
    }
    bool Byte(uint8_t& b, const char* what) {
        if (pos >= size) return Fail(what, pos);
        b = data[pos++];
        return true;
    }
    bool Be(int bytes, uint32_t& v, const char* what) {
        // A short read is reported at size, where the data ran out, and leaves v and pos as they
        // were.
        if (size - pos < static_cast<size_t>(bytes)) return Fail(what, size);
        v = 0;
        for (int i = 0; i < bytes; ++i) v = (v << 8) | data[pos++];
        return true;
    }
    // A variable-length quantity: at most four bytes, 28 bits.
    bool Vlq(uint32_t& v, const char* what) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            if (!Byte(b, what)) return false;
            // Seven bits a byte, highest first, until a byte with a clear top bit: 0x81 0x48 gives
            // (1 << 7) | 0x48 = 200.
            v = (v << 7) | (b & 0x7F);
            if (!(b & 0x80)) return true;
        }
        return Fail("a variable-length number of at most 4 bytes", pos - 1);
    }
    bool Skip(uint32_t n, const char* what) {
        // Compares n with what is left instead of adding it to pos, so a huge length cannot wrap.
        if (size - pos < n) return Fail(what, size);
        pos += n;
        return true;
    }
};

struct TickEvent {
    uint64_t tick;
    MidiEvent ev;
};
struct Tempo {
    uint64_t tick;
    uint32_t usPerQuarter;
};

// A delta adds less than 2^28 and the sum is checked after each one, so a tick stays far from
// wrapping 64 bits.
constexpr uint64_t kMaxTick = uint64_t(1) << 40;

// Holds for channel messages only (0x80 to 0xEF): program change and channel pressure carry one
// data byte, the others two.
int DataBytes(uint8_t status) {
    uint8_t kind = status & 0xF0;
    return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// Reads one MTrk chunk's events from r.pos to end.
bool ReadTrack(Reader& r, size_t end, std::vector<TickEvent>& events, std::vector<Tempo>& tempos,
               uint64_t& endTick) {
    // A second cursor that ends with the track, so an event cannot run into the next chunk. r.pos
    // stays put; ParseSmf moves it.
    Reader t{r.data, end, r.pos, r.error};
    uint64_t tick = 0;
    uint8_t running = 0;
    while (t.pos < t.size) {
        uint32_t delta = 0;
        if (!t.Vlq(delta, "a delta time")) return false;
        tick += delta;
        if (tick > kMaxTick) return t.Fail("a song of a sane length", t.pos);
        uint8_t b = 0;
        if (!t.Byte(b, "an event")) return false;
        if (b < 0x80) {
            // running is zero at the track's start and after a system-exclusive or meta event, so
            // a data byte there has no status to borrow.
            if (!running) return t.Fail("a status byte", t.pos - 1);
            --t.pos;  // running status: b is the first data byte
            b = running;
        }
        if (b < 0xF0) {
            running = b;
            // The second byte stays 0 for one-byte messages: C0 05 is stored as 0xC0, 5, 0.
            uint8_t d[2] = {0, 0};
            for (int i = 0; i < DataBytes(b); ++i) {
                if (!t.Byte(d[i], "a data byte")) return false;
                if (d[i] & 0x80) return t.Fail("a data byte", t.pos - 1);
            }
            // The list is shared, so the cap counts the messages of the whole file, not of one
            // track.
            if (events.size() >= kMaxSmfEvents) return t.Fail("fewer events", t.pos);
            events.push_back({tick, {0, b, d[0], d[1]}});
        } else if (b == 0xF0 || b == 0xF7) {
            running = 0;
            uint32_t len = 0;
            if (!t.Vlq(len, "a system-exclusive length") || !t.Skip(len, "system-exclusive data")) return false;
        } else if (b == 0xFF) {
            running = 0;
            uint8_t type = 0;
            uint32_t len = 0;
            if (!t.Byte(type, "a meta event type") || !t.Vlq(len, "a meta event length")) return false;
            // Skip checks the length and moves past the data; at keeps its start so the tempo
            // bytes can then be read directly.
            size_t at = t.pos;
            if (!t.Skip(len, "meta event data")) return false;
            if (type == 0x51 && len == 3) {
                // Microseconds a quarter note, high byte first: 07 A1 20 gives 500000, which is
                // 120 beats a minute.
                uint32_t us = (uint32_t(t.data[at]) << 16) | (uint32_t(t.data[at + 1]) << 8) | t.data[at + 2];
                if (us == 0) return t.Fail("a tempo above zero", at);
                tempos.push_back({tick, us});
            } else if (type == 0x2F) {
                break;
            }
        } else {
            return t.Fail("a channel, system-exclusive or meta event", t.pos - 1);
        }
    }
    // The longest track sets the song's length, and the delta before its end marker counts, so
    // closing silence is kept.
    endTick = std::max(endTick, tick);
    return true;
}

}  // namespace

bool ParseSmf(const uint8_t* data, size_t size, Song& song, std::string& error) {
    song = Song{};
    error.clear();
    if (!data) size = 0;
    Reader r{data, size, 0, error};
    uint32_t id = 0, len = 0, format = 0, tracks = 0, division = 0;
    if (!r.Be(4, id, "\"MThd\"")) return false;
    if (id != 0x4D546864) return r.Fail("\"MThd\"", 0);
    if (!r.Be(4, len, "a header length")) return false;
    if (len < 6) return r.Fail("a header length of at least 6", 4);
    size_t headerEnd = r.pos + len;
    if (headerEnd > size || headerEnd < r.pos) return r.Fail("the rest of the header", size);
    // The two header checks above guarantee these six bytes, so the results need no test.
    r.Be(2, format, "");
    r.Be(2, tracks, "");
    r.Be(2, division, "");
    if (format > 2) return r.Fail("format 0, 1 or 2", 9);
    if (division == 0) return r.Fail("a time division above zero", 12);
    r.pos = headerEnd;

    // Metrical time: ticks a quarter note, with tempo; SMPTE: ticks a
    // second, tempo ignored.
    const bool smpte = division & 0x8000;
    double ticksPerSecond = 0;
    if (smpte) {
        // The high byte is the negated frame rate: 0xE7 is -25, and with 40 ticks a frame that
        // makes 1000 ticks a second.
        int fps = -static_cast<int8_t>(division >> 8);
        int perFrame = division & 0xFF;
        if (fps != 24 && fps != 25 && fps != 29 && fps != 30) return r.Fail("24, 25, 29 or 30 frames a second", 12);
        if (perFrame == 0) return r.Fail("ticks per frame above zero", 13);
        ticksPerSecond = (fps == 29 ? 29.97 : fps) * perFrame;
    }

    std::vector<TickEvent> events;
    std::vector<Tempo> tempos;
    uint64_t endTick = 0;
    uint32_t found = 0;
    // A tail too short for a chunk header ends the walk, and fewer tracks than the header promises
    // are accepted if there is at least one.
    while (found < tracks && size - r.pos >= 8) {
        r.Be(4, id, "");
        r.Be(4, len, "");
        // A chunk that claims more than is left is read to the end of the data.
        size_t end = size - r.pos < len ? size : r.pos + len;
        if (id == 0x4D54726B) {  // "MTrk"
            ++found;
            if (!ReadTrack(r, end, events, tempos, endTick)) return false;
        }  // other chunks are skipped
        r.pos = end;
    }
    if (found == 0) return r.Fail("a track chunk \"MTrk\"", r.pos);

    // Stable, so messages on the same tick keep track order, and of two tempos on one tick the
    // later read wins.
    std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) { return a.tick < b.tick; });
    std::stable_sort(tempos.begin(), tempos.end(), [](const Tempo& a, const Tempo& b) { return a.tick < b.tick; });

    // Ticks to microseconds through the tempo map.
    const uint32_t perQuarter = division;
    // The caller holds the place in the tempo map, so ticks must not fall from one call to the
    // next. With 480 ticks a quarter at 500000 and a change to 250000 at tick 480, tick 960 gives
    // 500000 + 250000 = 750000.
    auto toUs = [&](uint64_t tick, size_t& ti, uint64_t& baseTick, uint64_t& baseUs, uint32_t& us) -> uint64_t {
        if (smpte) return static_cast<uint64_t>(static_cast<long double>(tick) * 1e6L / ticksPerSecond);
        while (ti < tempos.size() && tempos[ti].tick <= tick) {
            baseUs += static_cast<uint64_t>(static_cast<unsigned __int128>(tempos[ti].tick - baseTick) * us / perQuarter);
            baseTick = tempos[ti].tick;
            us = tempos[ti].usPerQuarter;
            ++ti;
        }
        return baseUs + static_cast<uint64_t>(static_cast<unsigned __int128>(tick - baseTick) * us / perQuarter);
    };
    size_t ti = 0;
    uint64_t baseTick = 0, baseUs = 0;
    // The MIDI default of 120 beats a minute, in force until the first tempo change.
    uint32_t us = 500000;
    song.events.reserve(events.size());
    for (const TickEvent& e : events) {
        MidiEvent m = e.ev;
        m.timeUs = toUs(e.tick, ti, baseTick, baseUs, us);
        if (m.timeUs > kMaxSongUs) {
            error = "the song lasts more than six hours";
            return false;
        }
        song.events.push_back(m);
    }
    song.lengthUs = toUs(endTick, ti, baseTick, baseUs, us);
    // Checked again because silence after the last message can pass the limit by itself.
    if (song.lengthUs > kMaxSongUs) {
        error = "the song lasts more than six hours";
        song.events.clear();
        return false;
    }
    return true;
}

}  // namespace kl::dmusic
