// A whole run of the media half on a small catalog: every file the
// programs look for is there, in the form they read it, and two runs give
// the same bytes.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <unistd.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_WINFONTS_H

#include "platform/core/bmp.h"
#include "platform/dxfile/dxfile.h"
#include "tools/mkcd/catalog.h"
#include "tools/mkcd/media.h"
#include "tools/mkcd/media_sound.h"
#include "tools/mkcd/media_tcvn3.h"

namespace fs = std::filesystem;

namespace {

// Writes the media for a four-entry catalog twice and runs a table of check functions over the
// result, from byte equality through pictures, sprites, waves, texts, database and music to fonts
// and video. The checks find the files through g_base, which the test sets first, and Cd() names
// the first run. They are plain void functions, so a fatal assertion ends just that check and the
// next one still runs. Two further cases cover a text that cannot be encoded and the wave parser.
// Read returns an empty vector for a file it cannot open.
std::vector<uint8_t> Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary | std::ios::ate);
    if (!f) return {};
    std::vector<uint8_t> v(size_t(f.tellg()));
    f.seekg(0);
    f.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size()));
    return v;
}

// Puts the value together from the low byte up, whatever the byte order of the host: 22 56 00 00
// in hex gives 22050. There is no range check, so callers establish the length first.
uint32_t Le32(const std::vector<uint8_t>& v, size_t at) {
    return uint32_t(v[at]) | uint32_t(v[at + 1]) << 8 | uint32_t(v[at + 2]) << 16 | uint32_t(v[at + 3]) << 24;
}
unsigned Le16(const std::vector<uint8_t>& v, size_t at) { return unsigned(v[at]) | unsigned(v[at + 1]) << 8; }

// The ids matter to the database check: 5 is a multiple of five and must lead with its English
// name, while 1, 7 and 12 lead with the Vietnamese one. The two narrations supply the CONG.WAV and
// DIEN.WAV files that the wave check opens.
Catalog SmallCatalog() {
    Catalog c;
    c.infos.push_back({1, "gate", "Main gate", "Cổng chính", "The gate was raised in the year of the dragon.",
                       "Cổng được dựng vào năm Thìn."});
    c.infos.push_back({5, "stele", "Stele of the first examination", "Bia khoa thi đầu tiên",
                       "It lists thirty-three laureates.", "Bia ghi tên ba mươi ba người đỗ."});
    c.infos.push_back({7, "hall", "Main hall", "Điện chính", "The hall burned once and was rebuilt.",
                       "Điện bị cháy một lần và được dựng lại."});
    c.infos.push_back({12, "something new", "Shed", "Nhà kho", "A shed.", "Nhà kho nhỏ."});
    c.narrations.push_back({"CONG.WAV", 1, "The main gate", "Cổng chính", "You stand before the main gate."});
    c.narrations.push_back({"DIEN.WAV", 7, "The main hall", "Điện chính", "This is the main hall."});
    return c;
}

// One run takes seconds under the sanitizers and CTest runs every case in a
// process of its own, so the checks of a run are steps of one case.
fs::path g_base;
// Meaningful only after the test has set g_base.
fs::path Cd() { return g_base / "a"; }

void CheckTwoRunsWriteTheSameBytes() {
    size_t files = 0;
    for (const auto& e : fs::recursive_directory_iterator(g_base / "a")) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), g_base / "a");
        ASSERT_TRUE(fs::exists(g_base / "b" / rel)) << rel;
        // Comparing inside EXPECT_TRUE keeps a failure down to the path instead of printing both
        // files' bytes.
        EXPECT_TRUE(Read(e.path()) == Read(g_base / "b" / rel)) << rel << " differs between runs";
        ++files;
    }
    // An empty tree would pass the loop without a single comparison, so a minimum count is
    // required.
    EXPECT_GT(files, 100u);
}

void CheckPicturesHaveTheSizesTheProgramsLayOutFor() {
    struct Case {
        const char* file;
        int width, height, bpp;
    } const cases[] = {
        {"dodirozi/ConChuot.bmp", 32, 32, 24},         {"dodirozi/GetInfo.bmp", 32, 32, 24},
        {"dodirozi/Kelmora Logo.bmp", 400, 300, 8},    {"dodirozi/Progress.bmp", 300, 14, 8},
        {"dodirozi/mfc/Khung.bmp", 640, 480, 24},      {"dodirozi/mfc/KhungMask.bmp", 640, 480, 8},
        {"dodirozi/mfc/HomeNormal.bmp", 48, 40, 24},   {"dodirozi/mfc/VolHigh.bmp", 48, 40, 24},
        {"dodirozi/mfc/dialog/VanBia.bmp", 270, 400, 24}, {"dodirozi/mfc/dialog/VanBia_Alpha.BMP", 270, 400, 8},
        {"dodirozi/mfc/dialog/Up_N.bmp", 17, 17, 24},  {"dodirozi/mfc/dialog/Scroll_O.bmp", 17, 24, 24},
        {"dodirozi/Nguoi/Zerin01.bmp", 128, 256, 24},  {"dodirozi/Nguoi/Zerin08.bmp", 128, 256, 24},
        {"KLData/kllogo.bmp", 640, 480, 24},           {"KLData/tranggocvn.bmp", 800, 600, 24},
        {"KLData/tranggoc.bmp", 800, 600, 24},         {"KLData/Nut02.bmp", 570, 180, 24},
        {"KLData/VnEn1.bmp", 103, 35, 24},             {"KLData/Question.bmp", 185, 68, 24},
        {"KLData/Sm.bmp", 200, 100, 24},               {"KLData/About.bmp", 800, 600, 24},
        {"KLData/huongdan.bmp", 800, 600, 24},         {"KLData/TimhieuV/Timhieu.bmp", 800, 600, 24},
        {"KLData/TimhieuE/KTruc3.bmp", 125, 40, 24},
    };
    for (const auto& c : cases) {
        // A missing file reads as empty bytes and so fails in Decode, with its name in the
        // message.
        const auto bytes = Read(Cd() / c.file);
        kl::bmp::Image img;
        std::string error;
        ASSERT_TRUE(kl::bmp::Decode(bytes.data(), bytes.size(), img, &error)) << c.file << ": " << error;
        EXPECT_EQ(img.width, c.width) << c.file;
        EXPECT_EQ(img.height, c.height) << c.file;
        EXPECT_EQ(img.bitsPerPixel, c.bpp) << c.file;
    }
    // The screen takes its palette from the bar, so the logo must share it,
    // and the bar's background fill (index 0) is the screen's black.
    kl::bmp::Image logo, bar;
    ASSERT_TRUE(kl::bmp::Load((Cd() / "dodirozi/Kelmora Logo.bmp").string(), logo));
    ASSERT_TRUE(kl::bmp::Load((Cd() / "dodirozi/Progress.bmp").string(), bar));
    EXPECT_EQ(logo.palette, bar.palette);
    // The mask drops the top byte, so just the 24 colour bits are compared.
    EXPECT_EQ(bar.palette[0] & 0xFFFFFF, 0u);
    // Cursors and sprites are keyed on their top-left colour: white.
    for (const char* f : {"dodirozi/ConChuot.bmp", "dodirozi/GetInfo.bmp", "dodirozi/Nguoi/Zerin05.bmp"}) {
        kl::bmp::Image img;
        ASSERT_TRUE(kl::bmp::Load((Cd() / f).string(), img)) << f;
        EXPECT_EQ(img.pixels[0] & 0xFFFFFF, 0xFFFFFFu) << f;
    }
    // The hand's hot spot (7, 1) is on the fingertip, the arrow's (16, 16) on its centre.
    kl::bmp::Image hand, arrow;
    ASSERT_TRUE(kl::bmp::Load((Cd() / "dodirozi/GetInfo.bmp").string(), hand));
    ASSERT_TRUE(kl::bmp::Load((Cd() / "dodirozi/ConChuot.bmp").string(), arrow));
    // Pixels are indexed as y * 32 + x, so (7, 1) is element 39. It must be drawn while element 7,
    // straight above it, is background, which pins the hot spot to the top edge of the finger: a
    // picture moved by one row fails.
    EXPECT_NE(hand.pixels[1 * 32 + 7] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(hand.pixels[0 * 32 + 7] & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_NE(arrow.pixels[16 * 32 + 16] & 0xFFFFFF, 0xFFFFFFu);
}

void CheckSpritesShowTheFigureFromEightSides() {
    // Opposite views mirror each other's outline (the figure is symmetric),
    // and no two neighbouring pictures are the same.
    std::vector<kl::bmp::Image> views(8);
    for (int k = 0; k < 8; ++k) {
        char name[40];
        // File names count from 01 while the vector counts from 0, so views[2] is Zerin03.bmp.
        std::snprintf(name, sizeof name, "dodirozi/Nguoi/Zerin%02d.bmp", k + 1);
        ASSERT_TRUE(kl::bmp::Load((Cd() / name).string(), views[size_t(k)])) << name;
    }
    // White is the key colour, so a white pixel inside the figure counts as background too.
    auto opaque = [](const kl::bmp::Image& img, int x, int y) { return (img.pixels[size_t(y) * 128 + x] & 0xFFFFFF) != 0xFFFFFF; };
    for (int k = 0; k < 8; ++k) {
        // The modulo closes the circle by comparing the eighth picture with the first.
        EXPECT_FALSE(views[size_t(k)].pixels == views[size_t((k + 1) % 8)].pixels) << k;
        int covered = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 128; ++x) covered += opaque(views[size_t(k)], x, y);
        // At least an eighth of the picture, 4096 of 32768 pixels, has to be covered, so a blank
        // or nearly blank sprite fails.
        EXPECT_GT(covered, 128 * 256 / 8) << k;
    }
    // Pictures 2 (facing left) and 6 (facing right) are mirror outlines.
    int mismatch = 0;
    // Column x is held against 127 - x. Here 2 and 6 are indices from zero, that is Zerin03.bmp
    // and Zerin07.bmp.
    for (int y = 0; y < 256; ++y)
        for (int x = 1; x < 127; ++x) mismatch += opaque(views[2], x, y) != opaque(views[6], 127 - x, y);
    // Allows for small differences at the edges: under 200 of the 126 * 256 = 32256 pixels
    // compared.
    EXPECT_LT(mismatch, 200);
}

void CheckWavesHaveTheCanonicalLayout() {
    for (const char* f : {"dodirozi/BLOCK2.WAV", "dodirozi/STRIKE.WAV", "dodirozi/Gt/CONG.WAV", "dodirozi/Gt/DIEN.WAV"}) {
        SCOPED_TRACE(f);
        const auto w = Read(Cd() / f);
        ASSERT_GT(w.size(), 44u);
        // The size field in bytes 4 to 7 is copied from the file into the expected string, so this
        // line judges the tags alone and the next one the size.
        EXPECT_EQ(std::string(w.begin(), w.begin() + 16), std::string("RIFF", 4) + std::string(w.begin() + 4, w.begin() + 8) + "WAVEfmt ");
        // A RIFF size leaves out the tag and the size field itself, 8 bytes together.
        EXPECT_EQ(Le32(w, 4), w.size() - 8);
        EXPECT_EQ(Le32(w, 16), 16u);
        // Format 1 is PCM, followed by one channel at 22050 Hz. With 16-bit samples a frame is 2
        // bytes, which makes the byte rate 22050 * 2 = 44100.
        EXPECT_EQ(Le16(w, 20), 1u);
        EXPECT_EQ(Le16(w, 22), 1u);
        EXPECT_EQ(Le32(w, 24), 22050u);
        EXPECT_EQ(Le32(w, 28), 44100u);
        EXPECT_EQ(Le16(w, 32), 2u);
        EXPECT_EQ(Le16(w, 34), 16u);
        EXPECT_EQ(std::string(w.begin() + 36, w.begin() + 40), "data");
        // The samples must start at byte 44 and run to the end of the file, with no further chunk
        // behind them.
        EXPECT_EQ(Le32(w, 40), w.size() - 44);
    }
    // The two effects are short and different; narrations are speech of a
    // few seconds in two languages.
    const auto block = Read(Cd() / "dodirozi/BLOCK2.WAV"), strike = Read(Cd() / "dodirozi/STRIKE.WAV");
    // One second is 44100 bytes, so the first effect stays under one second, the second under two,
    // and the narration below must last over three.
    EXPECT_LT(block.size(), 44 + 44100u);
    EXPECT_LT(strike.size(), 44 + 2 * 44100u);
    EXPECT_NE(block, strike);
    EXPECT_GT(Read(Cd() / "dodirozi/Gt/CONG.WAV").size(), 44 + 3 * 44100u);
}

void CheckTextsAreTcvn3WithCrLf() {
    for (const char* f : {"KLData/help.txt", "KLData/helpen.txt", "KLData/TimhieuV/Lichsu.txt", "KLData/TimhieuV/Kientruc.txt",
                          "KLData/TimhieuV/Hoctap.txt", "KLData/TimhieuE/Lichsu.txt", "KLData/TimhieuE/Kientruc.txt",
                          "KLData/TimhieuE/Hoctap.txt", "dodirozi/Database/Kelmora.db"}) {
        SCOPED_TRACE(f);
        const auto t = Read(Cd() / f);
        ASSERT_FALSE(t.empty());
        // The text pages must stay under 64 KB, while the database may grow to just under 1 MB.
        EXPECT_LT(t.size(), std::string(f).find(".txt") != std::string::npos ? 65536u : 1u << 20);
        for (size_t i = 0; i < t.size(); ++i) {
            // The database is exempt because its lines may end in a bare line feed.
            if (t[i] == '\n' && std::string(f).find(".db") == std::string::npos) {
                ASSERT_TRUE(i > 0 && t[i - 1] == '\r') << i;
            }
            if (t[i] >= 0x80) {
                // Only letters of the encoding above 0x7F.
                bool letter = false;
                for (const auto& l : mkcd::kTcvn3Letters) letter = letter || l.code == t[i];
                ASSERT_TRUE(letter) << "byte " << int(t[i]) << " at " << i;
            }
        }
    }
    EXPECT_LT(Read(Cd() / "KLData/help.txt").size(), 5000u);
    EXPECT_LT(Read(Cd() / "KLData/helpen.txt").size(), 5000u);
    // Vietnamese pages are Vietnamese: they use the letters above 0x7F.
    const auto vi = Read(Cd() / "KLData/TimhieuV/Lichsu.txt");
    // English text stored under the Vietnamese name would have hardly a byte above 0x7F and fail
    // here.
    EXPECT_GT(std::count_if(vi.begin(), vi.end(), [](uint8_t b) { return b >= 0x80; }), 100);
    // Together the three Vietnamese pages use every letter of the encoding,
    // so the reader's base-letter widths all meet real text.
    std::vector<uint8_t> pages;
    // The pages are pooled first, since a rare letter need occur in just one of the three.
    for (const char* f : {"KLData/TimhieuV/Lichsu.txt", "KLData/TimhieuV/Kientruc.txt", "KLData/TimhieuV/Hoctap.txt"}) {
        const auto t = Read(Cd() / f);
        pages.insert(pages.end(), t.begin(), t.end());
    }
    for (const auto& l : mkcd::kTcvn3Letters)
        EXPECT_NE(std::find(pages.begin(), pages.end(), uint8_t(l.code)), pages.end()) << "code " << int(uint8_t(l.code));
}

void CheckEveryInfoIdHasItsDatabaseEntry() {
    const auto db = Read(Cd() / "dodirozi/Database/Kelmora.db");
    const std::string text(db.begin(), db.end());
    // With position 0, rfind can match only at the very start, which makes it a prefix test.
    ASSERT_EQ(text.rfind("xof 0302txt ", 0), 0u);
    // The line break before and the brace after the id keep _1 from being found inside _12.
    for (const auto& info : SmallCatalog().infos)
        EXPECT_NE(text.find("\nID _" + std::to_string(info.id) + " {"), std::string::npos) << info.id;
    // Read the way the walkthrough does: its own template registered first,
    // then the entry by name, a count and that many strings.
    static const char kTemplate[] =
        "xof 0302txt 0064 \t\ttemplate ID { \t\t\t<3D82AB43-62DA-11cf-AB39-00F000000001> \t\t\tDWORD dwSize; "
        "\t\t\tDWORD dwNum; \t\t\tarray STRING Datas[dwNum]; \t\t}";
    IDirectXFile* xf = nullptr;
    ASSERT_EQ(DirectXFileCreate(&xf), DXFILE_OK);
    // The size leaves out the literal's closing zero byte.
    ASSERT_EQ(xf->RegisterTemplates((void*)kTemplate, DWORD(sizeof kTemplate - 1)), DXFILE_OK);
    IDirectXFileEnumObject* e = nullptr;
    const std::string path = (Cd() / "dodirozi/Database/Kelmora.db").string();
    // For DXFILELOAD_FROMFILE the source is a file name, kept in a named string so that the
    // pointer stays valid.
    ASSERT_EQ(xf->CreateEnumObject((void*)path.c_str(), DXFILELOAD_FROMFILE, &e), DXFILE_OK);
    for (const auto& info : SmallCatalog().infos) {
        SCOPED_TRACE(info.id);
        IDirectXFileData* d = nullptr;
        ASSERT_EQ(e->GetDataObjectByName(("_" + std::to_string(info.id)).c_str(), &d), DXFILE_OK);
        DWORD size = 0;
        void* data = nullptr;
        ASSERT_EQ(d->GetData(nullptr, &size, &data), DXFILE_OK);
        DWORD count = 0;
        std::memcpy(&count, data, 4);
        // The strings come as pointers directly after the 4-byte count, so three of them take 4 +
        // 3 * 8 = 28 bytes where pointers have 8 bytes.
        ASSERT_EQ(size, 4 + count * sizeof(char*));
        std::string joined;
        for (DWORD i = 0; i < count; ++i) {
            const char* s = nullptr;
            // The pointers start at offset 4 and may be misaligned for their type, so they are
            // copied out rather than read in place.
            std::memcpy(&s, static_cast<char*>(data) + 4 + i * sizeof(char*), sizeof s);
            joined += s;
        }
        std::string name;
        // Multiples of five lead with the English name, the rest with the Vietnamese one. The
        // expected name is encoded first because the file holds TCVN3 bytes, not UTF-8.
        ASSERT_TRUE(mkcd::EncodeTcvn3(info.id % 5 == 0 ? info.nameEn : info.nameVi, name, nullptr));
        EXPECT_EQ(joined.rfind(name + "\r\n", 0), 0u) << joined;
        d->Release();
    }
    e->Release();
    xf->Release();
}

// A standard MIDI file reader just strong enough to check the tunes: every
// event carries its status byte, every track ends with End of Track, notes
// are balanced and stay in the tune's mode.
struct SmfSummary {
    int format = -1, tracks = 0, division = 0;
    double seconds = 0;
    // Keyed by channel, counted from zero. A pitch class is the note number modulo 12, so notes 60
    // and 72 both fall into class 0.
    std::map<int, std::set<int>> pitchClassesByChannel;
    int notes = 0;
};

// Checks the header, walks the tracks event by event, and then turns ticks into seconds with the
// collected tempo changes. On failure it returns false with the reason in why and s partly filled.
// The counters in s are added to, so each file needs a fresh summary.
bool ReadSmf(const std::vector<uint8_t>& f, SmfSummary& s, std::string& why) {
    // MIDI files store numbers high byte first, the reverse of the wave helpers above.
    auto be32 = [&](size_t at) { return uint32_t(f[at]) << 24 | uint32_t(f[at + 1]) << 16 | uint32_t(f[at + 2]) << 8 | f[at + 3]; };
    // The header is 14 bytes: the tag, a length of 6 and three 16-bit numbers. The comma operator
    // sets the reason and returns false in one statement.
    if (f.size() < 14 || std::memcmp(f.data(), "MThd", 4) != 0 || be32(4) != 6) return why = "no MThd", false;
    s.format = f[8] << 8 | f[9];
    const int ntracks = f[10] << 8 | f[11];
    s.division = f[12] << 8 | f[13];
    std::vector<std::pair<uint32_t, uint32_t>> tempos;  // tick, us per beat
    uint32_t lastTick = 0;
    size_t at = 14;
    for (int t = 0; t < ntracks; ++t) {
        if (at + 8 > f.size() || std::memcmp(&f[at], "MTrk", 4) != 0) return why = "no MTrk", false;
        const size_t end = at + 8 + be32(at + 4);
        if (end > f.size()) return why = "track runs past the file", false;
        size_t p = at + 8;
        uint32_t tick = 0;
        bool ended = false;
        std::map<int, int> open;
        while (p < end) {
            uint32_t delta = 0;
            // A delta time holds seven bits per byte, and a set high bit means another byte
            // follows, up to four in all. For example 0x81 0x48 gives 1 * 128 + 72 = 200 ticks.
            for (int k = 0;; ++k) {
                if (p >= end || k == 4) return why = "bad delta", false;
                const uint8_t b = f[p++];
                delta = delta << 7 | (b & 0x7F);
                if (!(b & 0x80)) break;
            }
            tick += delta;
            // Tested before the next status byte is read, so End of Track has to be the last
            // event.
            if (ended) return why = "events after End of Track", false;
            const uint8_t status = f[p++];
            if (status < 0x80) return why = "running status used", false;
            if (status == 0xFF) {
                const uint8_t type = f[p++];
                const uint8_t len = f[p++];
                if (type == 0x2F) ended = true;
                // A tempo event holds three bytes of microseconds per beat, high byte first: 07 A1
                // 20 in hex is 500000, or 120 beats a minute.
                if (type == 0x51) tempos.push_back({tick, uint32_t(f[p]) << 16 | uint32_t(f[p + 1]) << 8 | f[p + 2]});
                p += len;
                continue;
            }
            const int kind = status & 0xF0, ch = status & 0x0F;
            // Program change and channel pressure carry one data byte, the other channel messages
            // two.
            const int len = kind == 0xC0 || kind == 0xD0 ? 1 : 2;
            // A note on with velocity 0 counts as a note off and is handled by the branch below.
            if (kind == 0x90 && f[p + 1] > 0) {
                // Channel and note share one key, so channel 2 with note 60 is 2 * 256 + 60 = 572.
                // A count rather than a flag lets the same note be struck twice, as long as it is
                // released twice.
                ++open[ch << 8 | f[p]];
                ++s.notes;
                s.pitchClassesByChannel[ch].insert(f[p] % 12);
            } else if (kind == 0x80 || (kind == 0x90 && f[p + 1] == 0)) {
                if (--open[ch << 8 | f[p]] < 0) return why = "note off without note on", false;
            }
            p += size_t(len);
        }
        if (!ended) return why = "track without End of Track", false;
        for (const auto& [key, n] : open)
            if (n != 0) return why = "note left on", false;
        // Tracks run side by side, so the longest one decides the length of the tune.
        lastTick = std::max(lastTick, tick);
        at = end;
        ++s.tracks;
    }
    // Tempo changes may come from different tracks, so they are put in time order before the sum.
    std::sort(tempos.begin(), tempos.end());
    // Until the first tempo event the standard's default of 500000 microseconds per beat applies.
    uint32_t prevTick = 0, us = 500000;
    for (const auto& [tk, tempo] : tempos) {
        // Adds the stretch before this change at the tempo in force until then. At 480 ticks per
        // beat and the default tempo, 960 ticks add 960 * 500000 / 480 / 1e6 = 1 second.
        s.seconds += double(std::min(tk, lastTick) - prevTick) * us / s.division / 1e6;
        prevTick = std::min(tk, lastTick);
        us = tempo;
    }
    // The stretch after the last tempo change, or the whole tune if there was none.
    s.seconds += double(lastTick - prevTick) * us / s.division / 1e6;
    return true;
}

void CheckMusicIsTwoWellFormedPentatonicTunesOfSomeMinutes() {
    const mkcd::Tune tunes[] = {mkcd::HanoiTune(), mkcd::QuanHoTune()};
    const char* files[] = {"dodirozi/Midi/hanoipho.mid", "dodirozi/Midi/VNQht.mid"};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(files[i]);
        SmfSummary s;
        std::string why;
        ASSERT_TRUE(ReadSmf(Read(Cd() / files[i]), s, why)) << why;
        EXPECT_EQ(s.format, 1);
        EXPECT_GE(s.tracks, 4);
        // Between two and a half and five minutes.
        EXPECT_GT(s.seconds, 150.0);
        EXPECT_LT(s.seconds, 300.0);
        EXPECT_GT(s.notes, 500);
        // Melodic channels keep to the five notes of the mode.
        std::set<int> mode;
        // The steps of the mode are added to the tonic and folded into one octave: tonic 62 and
        // step 10 make 72, which is class 0.
        for (int m : tunes[i].mode) mode.insert((tunes[i].tonic + m) % 12);
        for (const auto& [ch, classes] : s.pitchClassesByChannel) {
            // Counted from zero, channel 9 is the percussion channel of General MIDI, where note
            // numbers choose drums instead of pitches.
            if (ch == 9) continue;
            for (int pc : classes) EXPECT_TRUE(mode.count(pc)) << "channel " << ch << " pitch class " << pc;
        }
    }
    EXPECT_NE(Read(Cd() / files[0]), Read(Cd() / files[1]));
}

void CheckFontsAndVideoAreInPlace() {
    // The walkthrough's font has the text view's size; the launcher's the
    // dialog's, the text pages' and the bold About and help size.
    struct Case {
        const char* file;
        std::vector<int> heights, weights;
    } const cases[] = {{"dodirozi/Glancer.fon", {13}, {400}}, {"KLData/klfont.fon", {13, 16, 18}, {400, 400, 700}}};
    FT_Library lib = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto v = Read(Cd() / c.file);
        ASSERT_GT(v.size(), 0x100u);
        for (size_t i = 0; i < c.heights.size(); ++i) {
            FT_Face face = nullptr;
            // FreeType does not copy the memory it is given, so v has to outlive the face.
            ASSERT_EQ(FT_New_Memory_Face(lib, v.data(), FT_Long(v.size()), FT_Long(i), &face), 0);
            EXPECT_EQ(face->num_faces, FT_Long(c.heights.size()));
            EXPECT_STREQ(face->family_name, "Glancer");
            FT_WinFNT_HeaderRec h;
            ASSERT_EQ(FT_Get_WinFNT_Header(face, &h), 0);
            EXPECT_EQ(h.pixel_height, c.heights[i]);
            EXPECT_EQ(h.weight, c.weights[i]);
            FT_Done_Face(face);
        }
    }
    FT_Done_FreeType(lib);
    const auto avi = Read(Cd() / "KLData/Logo.avi");
    ASSERT_GT(avi.size(), 12u);
    EXPECT_EQ(std::string(avi.begin(), avi.begin() + 4), "RIFF");
    // The form type follows the RIFF tag and size. No frame is decoded here.
    EXPECT_EQ(std::string(avi.begin() + 8, avi.begin() + 12), "AVI ");
}

TEST(MediaRun, WritesEverythingTheProgramsReadTheSameOnEveryRun) {
    // The process id keeps test processes running at the same time out of each other's folder.
    g_base = fs::temp_directory_path() / ("mkcd_media_test_" + std::to_string(::getpid()));
    fs::remove_all(g_base);
    const Catalog c = SmallCatalog();
    for (const char* run : {"a", "b"}) {
        fs::create_directories(g_base / run / "dodirozi");
        fs::create_directories(g_base / run / "KLData");
        ASSERT_TRUE(WriteMedia(g_base / run, c)) << run;
    }
    struct Step {
        const char* name;
        void (*check)();
    } const steps[] = {
        {"TwoRunsWriteTheSameBytes", CheckTwoRunsWriteTheSameBytes},
        {"PicturesHaveTheSizesTheProgramsLayOutFor", CheckPicturesHaveTheSizesTheProgramsLayOutFor},
        {"SpritesShowTheFigureFromEightSides", CheckSpritesShowTheFigureFromEightSides},
        {"WavesHaveTheCanonicalLayout", CheckWavesHaveTheCanonicalLayout},
        {"TextsAreTcvn3WithCrLf", CheckTextsAreTcvn3WithCrLf},
        {"EveryInfoIdHasItsDatabaseEntry", CheckEveryInfoIdHasItsDatabaseEntry},
        {"MusicIsTwoWellFormedPentatonicTunesOfSomeMinutes", CheckMusicIsTwoWellFormedPentatonicTunesOfSomeMinutes},
        {"FontsAndVideoAreInPlace", CheckFontsAndVideoAreInPlace},
    };
    for (const Step& step : steps) {
        // Puts the step's name into its failure messages, since the steps share one test case.
        SCOPED_TRACE(step.name);
        step.check();
    }
    fs::remove_all(g_base);
}

// A site text the encoding cannot hold stops the run with a message naming
// the entry and the character, instead of a '?' on the CD.
TEST(MediaRun, RefusesATextTheEncodingLacks) {
    const fs::path dir = fs::temp_directory_path() / ("mkcd_media_bad_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "dodirozi");
    fs::create_directories(dir / "KLData");
    Catalog c;
    // The name starts with a capital letter, U+1EA4, that the encoding has no code for. The
    // message must give both this code point and the entry name _3, formed from the id.
    c.infos.push_back({3, "pond", "Pond", "Ấn pond", "A pond.", "Hồ."});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(WriteMedia(dir, c));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("entry _3"), std::string::npos) << err;
    EXPECT_NE(err.find("U+1EA4"), std::string::npos) << err;
    fs::remove_all(dir);
}

// ParseWave is what reads espeak's output: chunks in any order, an open data
// size, and clear refusals.
TEST(Wave, ParsesWhatSpeechToolsWriteAndRefusesTheRest) {
    std::vector<uint8_t> pcm = {1, 0, 2, 0, 3, 0};
    // Three 16-bit mono samples behind a 44-byte header, 50 bytes in all.
    auto canonical = mkcd::CanonicalWave(22050, 1, 16, pcm);
    mkcd::PcmWave w;
    std::string why;
    ASSERT_TRUE(mkcd::ParseWave(canonical, w, &why)) << why;
    EXPECT_EQ(w.samples, pcm);
    // An extra LIST chunk before the data, and a data size left open.
    std::vector<uint8_t> extra(canonical.begin(), canonical.begin() + 36);
    // The chunk declares 3 bytes and is followed by a zero, because RIFF pads chunks to an even
    // length. A reader that forgets the padding looks for the next tag one byte too early.
    const uint8_t list[] = {'L', 'I', 'S', 'T', 3, 0, 0, 0, 'a', 'b', 'c', 0};
    extra.insert(extra.end(), list, list + sizeof list);
    // The declared size 0x7FFFFFFF is far more than what follows, so the parser has to take the
    // bytes that are there.
    const uint8_t data[] = {'d', 'a', 't', 'a', 0xFF, 0xFF, 0xFF, 0x7F};
    extra.insert(extra.end(), data, data + sizeof data);
    extra.insert(extra.end(), pcm.begin(), pcm.end());
    ASSERT_TRUE(mkcd::ParseWave(extra, w, &why)) << why;
    EXPECT_EQ(w.samples, pcm);
    // A case first cuts the canonical wave to a length and then may overwrite one byte, with -1
    // meaning no overwrite. The offset must lie below the cut. A cut at 44 keeps the header
    // without samples, and one at 30 leaves 10 of the 16 format bytes.
    struct Bad {
        size_t cut;
        int patchAt;
        uint8_t value;
        const char* reason;
    } const bad[] = {
        {4, -1, 0, "RIFF"},          // cut inside the header
        {44, 8, 'X', "RIFF"},         // not WAVE
        {44, 20, 3, "PCM"},           // float samples
        {44, 36, 'x', "data"},        // no data chunk
        {44, 34, 12, "unsupported"},  // 12-bit samples
        {30, -1, 0, "fmt"},           // fmt chunk cut short
    };
    for (const Bad& b : bad) {
        auto v = canonical;
        v.resize(b.cut);
        if (b.patchAt >= 0) v[size_t(b.patchAt)] = b.value;
        EXPECT_FALSE(mkcd::ParseWave(v, w, &why)) << b.reason;
        // Looks for one telling word, so the rest of the message can be reworded without breaking
        // the test.
        EXPECT_NE(why.find(b.reason), std::string::npos) << why;
    }
}

}  // namespace
