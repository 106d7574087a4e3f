// Encoding and checked decoding of the session service's messages.
#include "platform/dplay/wire.h"

#include <cstdio>
#include <cstring>

namespace kl::dplay {
namespace {

// Turns a Message into bytes and back. Encode appends fields through a Writer; Decode takes them
// off again through a Reader, whose first failure sticks, so a case can read all its fields in a
// row and leave the verdict to one check at the end. The two switches must list the same fields in
// the same order for each Kind, and WriteDesc and ReadDesc are such a pair as well. Each call
// builds its own Writer or Reader, so nothing is shared between calls.
class Writer {
public:
    void U8(uint8_t v) { out_.push_back(v); }
    // The low byte goes first: 0x1234 is sent as 34 12. The comma operator fixes the order of the
    // two calls.
    void U16(uint16_t v) { U8(uint8_t(v)), U8(uint8_t(v >> 8)); }
    void U32(uint32_t v) { U16(uint16_t(v)), U16(uint16_t(v >> 16)); }
    // Sixteen bytes: the three numbers in little-endian order, then Data4 as it stands.
    // Reader::Guid counts on exactly this size.
    void Guid(const GUID& g) {
        U32(g.Data1), U16(g.Data2), U16(g.Data3);
        for (uint8_t b : g.Data4) U8(b);
    }
    // A length byte (names are at most 255 bytes) and the bytes.
    void Name(const std::string& s) {
        // A longer name is cut, not refused, and the same n serves the length byte and the copy,
        // so the two cannot disagree.
        size_t n = s.size() < kMaxPlayerName ? s.size() : kMaxPlayerName;
        U8(uint8_t(n));
        out_.insert(out_.end(), s.begin(), s.begin() + long(n));
    }
    // No length is written, so this can only be the last field of a message; the packet's end
    // marks where it stops.
    void Bytes(const std::vector<uint8_t>& b) { out_.insert(out_.end(), b.begin(), b.end()); }
    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
};

// Reads fields while they fit; the first read past the end marks the whole
// message bad, later reads return zeros.
class Reader {
public:
    Reader(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool Ok() const { return ok_; }
    // Zero after a failure, so a size check that follows a failed read does not trigger.
    size_t Left() const { return ok_ ? n_ - at_ : 0; }
    size_t At() const { return at_; }
    // Compares k with what is left instead of adding it to at_, which could wrap for a huge k; at_
    // never passes n_, so the subtraction cannot. With 10 bytes and at_ at 8, a U32 fails with "at
    // offset 8 needs 4 bytes, 2 left".
    bool Need(size_t k, const char* what) {
        if (ok_ && n_ - at_ >= k) return true;
        if (ok_) std::snprintf(why_, sizeof why_, "%s at offset %zu needs %zu bytes, %zu left", what, at_, k, n_ - at_);
        ok_ = false;
        return false;
    }
    uint8_t U8(const char* what) { return Need(1, what) ? p_[at_++] : 0; }
    uint16_t U16(const char* what) {
        if (!Need(2, what)) return 0;
        uint16_t v = uint16_t(p_[at_] | p_[at_ + 1] << 8);
        at_ += 2;
        return v;
    }
    uint32_t U32(const char* what) {
        if (!Need(4, what)) return 0;
        // Each byte is widened before the shift: as a plain int, a top byte of 0x80 or more
        // shifted by 24 would run into the sign bit.
        uint32_t v = uint32_t(p_[at_]) | uint32_t(p_[at_ + 1]) << 8 | uint32_t(p_[at_ + 2]) << 16 |
                     uint32_t(p_[at_ + 3]) << 24;
        at_ += 4;
        return v;
    }
    GUID Guid(const char* what) {
        GUID g{};
        // Checked as a whole first, so a cut GUID comes back as zeros and not half filled.
        if (!Need(16, what)) return g;
        g.Data1 = U32(what), g.Data2 = U16(what), g.Data3 = U16(what);
        for (uint8_t& b : g.Data4) b = U8(what);
        return g;
    }
    // A name of a length byte and that many bytes, stopped at a NUL.
    std::string Name(const char* what) {
        // If the length byte itself is missing, n is 0, but Need still fails because the reader is
        // already bad.
        size_t n = U8(what);
        if (!Need(n, what)) return {};
        std::string s(reinterpret_cast<const char*>(p_ + at_), n);
        at_ += n;
        // at_ has already moved past the full length, so the cut shortens the text and not the
        // field: five bytes "ab", NUL, "cd" give "ab", and the next field starts after all five.
        if (size_t z = s.find('\0'); z != std::string::npos) s.resize(z);
        return s;
    }
    std::vector<uint8_t> Rest() {
        std::vector<uint8_t> v(p_ + at_, p_ + n_);
        at_ = n_;
        return v;
    }
    // For values that fit but are not allowed. Like Need, it keeps the first reason.
    void Fail(const char* text) {
        if (ok_) std::snprintf(why_, sizeof why_, "%s", text);
        ok_ = false;
    }
    const char* Why() const { return why_; }

private:
    const uint8_t* p_;
    size_t n_;
    size_t at_ = 0;
    bool ok_ = true;
    char why_[160] = "";
};

void WriteDesc(Writer& w, const SessionDescWire& d) {
    w.Guid(d.instance), w.Guid(d.application);
    w.U32(d.flags), w.U32(d.maxPlayers), w.U32(d.currentPlayers);
    w.Name(d.name);
}

SessionDescWire ReadDesc(Reader& r) {
    SessionDescWire d;
    d.instance = r.Guid("session instance");
    d.application = r.Guid("session application");
    d.flags = r.U32("session flags");
    d.maxPlayers = r.U32("session maximum");
    d.currentPlayers = r.U32("session players");
    d.name = r.Name("session name");
    if (d.maxPlayers > kMaxSessionPlayers) r.Fail("session maximum beyond the limit");
    return d;
}

}  // namespace

// Stops looking after kMaxPlayerName bytes, so a longer text needs no NUL within reach. Null gives
// an empty name.
std::string BoundName(const char* s) {
    if (!s) return {};
    size_t n = 0;
    while (n < kMaxPlayerName && s[n]) ++n;
    return std::string(s, n);
}

// Sends just the fields that belong to m.kind; whatever else is set in m is left out. A Bye is
// five bytes, the magic and the kind.
std::vector<uint8_t> Encode(const Message& m) {
    Writer w;
    w.U32(kProtocolMagic);
    w.U8(uint8_t(m.kind));
    switch (m.kind) {
    case Kind::Query: w.Guid(m.guid); break;
    case Kind::Answer: WriteDesc(w, m.desc), w.U16(m.port); break;
    case Kind::Join: w.Guid(m.guid); break;
    case Kind::Accept:
        w.U32(m.id), w.U32(m.hostId);
        WriteDesc(w, m.desc);
        w.U8(uint8_t(m.members.size()));
        for (const MemberWire& x : m.members) {
            w.U32(x.id), w.U32(x.ipv4), w.U16(x.port), w.U8(x.hasPlayer ? 1 : 0);
            w.Name(x.name);
        }
        break;
    case Kind::Refuse: w.U32(m.code); break;
    case Kind::NodeAdded: w.U32(m.id), w.U32(m.ipv4), w.U16(m.port); break;
    case Kind::Hello: w.U32(m.id), w.Guid(m.guid); break;
    case Kind::Player: w.Name(m.name); break;
    case Kind::Unplayer: break;
    case Kind::App: w.U32(m.id), w.Bytes(m.payload); break;
    case Kind::Bye: break;
    }
    return w.Take();
}

std::optional<Message> Decode(const uint8_t* data, size_t size, std::string& why) {
    Reader r(data, size);
    // A datagram too short for the magic reads as 0 and ends up here too; Ok() tells the two
    // reasons apart.
    if (r.U32("magic") != kProtocolMagic) {
        why = r.Ok() ? "not a session message (wrong magic)" : r.Why();
        return std::nullopt;
    }
    Message m;
    uint8_t kind = r.U8("kind");
    // Kind has a fixed underlying type, so any byte may be cast to it; values without a case reach
    // default.
    m.kind = Kind(kind);
    switch (m.kind) {
    case Kind::Query: m.guid = r.Guid("application"); break;
    case Kind::Answer:
        m.desc = ReadDesc(r);
        m.port = r.U16("member port");
        if (r.Ok() && m.port == 0) r.Fail("member port 0");
        break;
    case Kind::Join: m.guid = r.Guid("instance"); break;
    case Kind::Accept: {
        m.id = r.U32("your id");
        m.hostId = r.U32("host id");
        m.desc = ReadDesc(r);
        uint8_t count = r.U8("member count");
        if (count > kMaxMembers) r.Fail("more members than a session holds");
        // Stops at the first member that does not read well. A half-read one may be in the list by
        // then, but the final check discards the whole message.
        for (uint8_t i = 0; i < count && r.Ok(); ++i) {
            MemberWire x;
            x.id = r.U32("member id");
            x.ipv4 = r.U32("member address");
            x.port = r.U16("member port");
            uint8_t has = r.U8("member player flag");
            if (has > 1) r.Fail("member player flag not 0 or 1");
            x.hasPlayer = has == 1;
            x.name = r.Name("member name");
            m.members.push_back(std::move(x));
        }
        break;
    }
    case Kind::Refuse: m.code = r.U32("code"); break;
    case Kind::NodeAdded:
        m.id = r.U32("newcomer id");
        m.ipv4 = r.U32("newcomer address");
        m.port = r.U16("newcomer port");
        break;
    case Kind::Hello:
        m.id = r.U32("your id");
        m.guid = r.Guid("instance");
        break;
    case Kind::Player: m.name = r.Name("player name"); break;
    case Kind::Unplayer:
    case Kind::Bye: break;
    case Kind::App:
        m.id = r.U32("addressee");
        // The addressee is already consumed, so the limit applies to the payload alone.
        if (r.Left() > kMaxMessageSize) r.Fail("application message beyond the size limit");
        m.payload = r.Rest();
        break;
    default: r.Fail("unknown kind"); break;
    }
    // Catches messages longer than their kind allows: a Bye of six bytes leaves one over and is
    // refused.
    if (r.Ok() && r.Left() != 0) {
        char text[96];
        std::snprintf(text, sizeof text, "%zu bytes left over after the message (kind %u)", r.Left(), kind);
        r.Fail(text);
    }
    if (!r.Ok()) {
        why = r.Why();
        return std::nullopt;
    }
    return m;
}

}  // namespace kl::dplay
