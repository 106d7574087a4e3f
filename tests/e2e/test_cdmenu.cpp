// The launcher run for real, headless on the virtual clock: on the demo CD
// the introduction video and its skipping, the menu against its reference
// picture, the first-run and the stored quality, the language switch and
// the exit question; on a copy of the CD whose walkthrough is a stand-in
// that notes its arguments, the tour dialog.
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <unistd.h>

#include "platform/core/bmp.h"
#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

const fs::path kCd = fs::path(KL_CDMENU).parent_path();

// A click at a screen position (the menu lies at 0, 0): press and release
// 20 ms apart.
std::string Click(uint32_t at, int x, int y) {
    std::ostringstream s;
    s << at << " mouse at " << x << " " << y << "\n" << at << " mouse down left\n" << at + 20 << " mouse up left\n";
    return s.str();
}
std::string Key(uint32_t at, const char* key) {
    std::ostringstream s;
    s << at << " key down " << key << "\n" << at + 20 << " key up " << key << "\n";
    return s.str();
}
// The exit button, then the question's Yes.
std::string Leave(uint32_t at) { return Click(at, 640, 500) + Click(at + 200, 340, 310); }

struct Launcher {
    fs::path home;
    // Folders named after the process too: other test runs on this machine
    // use the same names.
    explicit Launcher(const std::string& name)
        : home(fs::temp_directory_path() / ("kl_e2e_cdmenu_" + name + "_" + std::to_string(::getpid()))) {
        fs::remove_all(home);
        fs::create_directories(home);
    }
    ~Launcher() { fs::remove_all(home); }
    void StoreQuality(const std::string& value) const {
        std::ofstream(home / "win.ini") << "[Kelmora3D]\r\nDisplayMode=" << value << "\r\n";
    }
    std::string StoredQuality() const {
        std::ifstream in(home / "win.ini");
        std::stringstream s;
        s << in.rdbuf();
        const std::string text = s.str();
        const size_t at = text.find("DisplayMode=");
        if (at == std::string::npos) return "(none)";
        const size_t end = text.find_first_of("\r\n", at);
        return text.substr(at + 12, end - at - 12);
    }
    std::string Shot(const char* name) const { return (home / name).string(); }
    e2e::Result Run(const std::string& script, const fs::path& exe = KL_CDMENU) const {
        e2e::Run run;
        run.exe = exe;
        run.home = home;
        run.script = script;
        run.timeoutSeconds = 120;
        e2e::Result r = e2e::Execute(run);
        EXPECT_FALSE(r.timedOut) << r.out << r.err;
        return r;
    }
};

kl::bmp::Image LoadShot(const std::string& path) {
    kl::bmp::Image image;
    std::string error;
    EXPECT_TRUE(kl::bmp::Load(path, image, &error)) << error;
    return image;
}

std::string Field(const std::string& line, const std::string& key) {
    const size_t at = line.find(" " + key + "=");
    if (at == std::string::npos) return "";
    const size_t start = at + key.size() + 2;
    return line.substr(start, line.find(' ', start) - start);
}

// The id of the active dialog at each "probe dialog" line.
std::vector<std::string> DialogIds(const e2e::Result& r) {
    std::vector<std::string> ids;
    for (const auto& line : r.Lines("probe dialog")) ids.push_back(Field(line, "id"));
    return ids;
}

// The colour a 24-bit pixel gets on the 16-bit screen.
uint32_t As565(uint32_t c) {
    const uint32_t r = (c >> 19) & 31, g = (c >> 10) & 63, b = (c >> 3) & 31;
    return (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
}

// True when the shot's rectangle shows the part of a picture of the CD that
// starts at (sx, sy), within the 16-bit screen's rounding.
bool ShowsPart(const kl::bmp::Image& shot, int x, int y, int w, int h, const std::string& file, int sx, int sy) {
    kl::bmp::Image face;
    if (!kl::bmp::Load((kCd / "KLData" / file).string(), face)) return false;
    for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i) {
            const uint32_t want = As565(face.pixels[size_t((sy + j) * face.width + sx + i)]);
            const uint32_t got = shot.pixels[size_t((y + j) * shot.width + x + i)];
            for (int k = 0; k < 24; k += 8)
                if (std::abs(int((got >> k) & 255) - int((want >> k) & 255)) > 8) return false;
        }
    return true;
}

TEST(Launcher, TheVideoPlaysAt640AndEndsInTheMenuAt800WithTheFirstRunQuality) {
    Launcher l("first");
    const std::string script = "1000 probe video\n1000 probe windows\n1000 shot " + l.Shot("video.bmp") + "\n" +
                               "4300 probe video\n4300 probe windows\n4300 probe dialog\n" + Key(4400, "ESC") +
                               "4500 probe dialog\n" + Key(4600, "ENTER") + "4700 probe dialog\n" +
                               "4800 shot " + l.Shot("menu.bmp") + "\n" + Key(4900, "ESC") + Key(4950, "ENTER") +
                               "5000 probe windows\n" + Click(5100, 640, 500) + "5300 probe dialog\n" +
                               Click(5400, 340, 310);
    e2e::Result r = l.Run(script);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    const auto video = r.Lines("probe video");
    ASSERT_EQ(video.size(), 2u) << r.out;
    EXPECT_EQ(Field(video[0], "playing"), "1") << video[0];
    EXPECT_EQ(Field(video[0], "dur"), "4.000") << video[0];
    EXPECT_NE(video[0].find("file=\"Logo.avi\""), std::string::npos);
    EXPECT_NE(video[1].find(" none"), std::string::npos) << video[1];
    const auto windows = r.Lines("probe windows");
    ASSERT_EQ(windows.size(), 3u) << r.out;
    EXPECT_NE(windows[0].find("w0=0:#32770:\"\":0,0,640,480 w1=1:KlControlSite:\"\":160,120,480,360"),
              std::string::npos)
        << windows[0];
    EXPECT_NE(windows[1].find("w0=0:#32770:\"\":0,0,800,600"), std::string::npos) << windows[1];
    kl::bmp::Image video1s = LoadShot(l.Shot("video.bmp"));
    EXPECT_EQ(video1s.width, 640);
    EXPECT_EQ(video1s.height, 480);
    EXPECT_TRUE(ShowsPart(video1s, 0, 0, 640, 100, "kllogo.bmp", 0, 0));  // the background around the video

    // First run: the quality dialog over the menu, Medium checked and Cancel
    // disabled, so that Esc leaves it open; Enter takes Medium.
    const auto dialogs = r.Lines("probe dialog");
    ASSERT_EQ(dialogs.size(), 4u) << r.out;
    EXPECT_EQ(Field(dialogs[0], "id"), "135") << dialogs[0];
    EXPECT_NE(dialogs[0].find("1012:radio:e1"), std::string::npos) << dialogs[0];
    EXPECT_NE(dialogs[0].find("2:button:d:\"Cancel\""), std::string::npos) << dialogs[0];
    EXPECT_EQ(Field(dialogs[1], "id"), "135");
    EXPECT_EQ(Field(dialogs[2], "id"), "102");
    EXPECT_EQ(l.StoredQuality(), "Medium");
    // Esc and Enter in the menu do nothing; the exit question's Yes ends it.
    EXPECT_NE(windows[2].find("count=1 w0=0:#32770:\"\":0,0,800,600"), std::string::npos) << windows[2];
    EXPECT_EQ(Field(dialogs[3], "id"), "132");
    EXPECT_EQ(r.Lines("probe").size(), 9u);

    kl::bmp::Image menu = LoadShot(l.Shot("menu.bmp"));
    ASSERT_EQ(menu.width, 800);
    ASSERT_EQ(menu.height, 600);
    EXPECT_TRUE(ShowsPart(menu, 0, 0, 800, 390, "tranggocvn.bmp", 0, 0));
    EXPECT_TRUE(ShowsPart(menu, 126, 433, 75, 127, "Nut01.bmp", 6, 43));
    EXPECT_TRUE(ShowsPart(menu, 608, 426, 73, 133, "Nut01.bmp", 488, 36));
    EXPECT_TRUE(ShowsPart(menu, 697, 564, 103, 17, "VnEn1.bmp", 0, 0));   // English: face 0
    EXPECT_TRUE(ShowsPart(menu, 697, 582, 103, 17, "VnEn2.bmp", 0, 18));  // Vietnamese: selected
    EXPECT_TRUE(ShowsPart(menu, 704, 536, 90, 26, "config1.bmp", 0, 0));

    // The whole menu against the reference kept with the tests.
    const std::string reference = std::string(KL_SOURCE_DIR) + "/tests/e2e/reference/cdmenu_menu.bmp.gz";
    gzFile gz = gzopen(reference.c_str(), "rb");
    ASSERT_TRUE(gz) << reference;
    std::vector<uint8_t> bytes(4 << 20);
    const int n = gzread(gz, bytes.data(), unsigned(bytes.size()));
    gzclose(gz);
    kl::bmp::Image want;
    ASSERT_TRUE(kl::bmp::Decode(bytes.data(), size_t(std::max(n, 0)), want));
    EXPECT_EQ(want.pixels, menu.pixels);
}

TEST(Launcher, EscOrAClickDuringTheVideoGoesStraightToTheMenu) {
    for (const std::string& skip : {Key(500, "ESC"), Click(500, 10, 10)}) {
        Launcher l("skip");
        l.StoreQuality("Good");
        e2e::Result r = l.Run(skip + "700 probe video\n700 probe windows\n700 probe dialog\n" + Leave(800));
        EXPECT_EQ(r.exitCode, 0);
        ASSERT_EQ(r.Lines("probe video").size(), 1u) << r.out;
        EXPECT_NE(r.Lines("probe video")[0].find(" none"), std::string::npos) << r.out;
        EXPECT_NE(r.Lines("probe windows")[0].find("count=1 w0=0:#32770:\"\":0,0,800,600"), std::string::npos)
            << r.out;
        EXPECT_EQ(DialogIds(r), std::vector<std::string>{"102"});  // a value is stored: no quality dialog
    }
}

TEST(Launcher, TheQualityButtonShowsTheStoredChoiceAndOkOrCancelDecide) {
    struct Case {
        const char* stored;
        const char* keys;  // after the dialog opened
        const char* checked;
        const char* after;
    } cases[] = {
        {"Good", "DOWN ENTER", "1013:radio:e1", "Max"},
        {"Good", "DOWN ESC", "1013:radio:e1", "Good"},
        {"good", "ENTER", "1013:radio:e0", "good"},  // not exactly one of the four: nothing checked, nothing written
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.stored) + " then " + c.keys);
        Launcher l("quality");
        l.StoreQuality(c.stored);
        std::string script = Key(300, "ESC") + Click(500, 740, 548) + "700 probe dialog\n";
        uint32_t t = 800;
        std::istringstream keys(c.keys);
        for (std::string k; keys >> k; t += 100) script += Key(t, k.c_str());
        script += std::to_string(t) + " probe dialog\n" + Leave(t + 100);
        e2e::Result r = l.Run(script);
        const auto dialogs = r.Lines("probe dialog");
        ASSERT_EQ(dialogs.size(), 2u) << r.out;
        EXPECT_EQ(Field(dialogs[0], "id"), "135");
        EXPECT_NE(dialogs[0].find(c.checked), std::string::npos) << dialogs[0];
        EXPECT_NE(dialogs[0].find("2:button:e:\"Cancel\""), std::string::npos) << dialogs[0];
        EXPECT_EQ(Field(dialogs[1], "id"), "102");
        EXPECT_EQ(l.StoredQuality(), c.after);
    }
}

TEST(Launcher, EnglishAndBackReloadTheMenuPictureWithOneLanguageSelected) {
    Launcher l("language");
    l.StoreQuality("Medium");
    const std::string script = Key(300, "ESC") + Click(500, 740, 572) + "700 shot " + l.Shot("en.bmp") + "\n" +
                               Click(800, 740, 572) + "1000 shot " + l.Shot("en2.bmp") + "\n" +
                               Click(1100, 740, 590) + "1300 shot " + l.Shot("vn.bmp") + "\n" +
                               Click(1400, 740, 548) + "1600 probe dialog\n" + Key(1700, "ESC") + Leave(1800);
    e2e::Result r = l.Run(script);
    EXPECT_EQ(r.exitCode, 0);
    for (const char* english : {"en.bmp", "en2.bmp"}) {
        SCOPED_TRACE(english);
        kl::bmp::Image en = LoadShot(l.Shot(english));
        EXPECT_TRUE(ShowsPart(en, 0, 0, 800, 390, "tranggoc.bmp", 0, 0));
        EXPECT_TRUE(ShowsPart(en, 697, 564, 103, 17, "VnEn2.bmp", 0, 0));
        EXPECT_TRUE(ShowsPart(en, 697, 582, 103, 17, "VnEn1.bmp", 0, 18));
    }
    kl::bmp::Image vn = LoadShot(l.Shot("vn.bmp"));
    EXPECT_TRUE(ShowsPart(vn, 0, 0, 800, 390, "tranggocvn.bmp", 0, 0));
    EXPECT_TRUE(ShowsPart(vn, 697, 564, 103, 17, "VnEn1.bmp", 0, 0));
    EXPECT_TRUE(ShowsPart(vn, 697, 582, 103, 17, "VnEn2.bmp", 0, 18));
    // Back in Vietnamese, the quality dialog speaks Vietnamese.
    ASSERT_EQ(r.Lines("probe dialog").size(), 1u);
    EXPECT_NE(r.Lines("probe dialog")[0].find("1011:radio:e0:\"T\\xE8i thi\\xD3u"), std::string::npos)
        << r.Lines("probe dialog")[0];
}

TEST(Launcher, EnglishQualityTextsKeepTheVietnameseTitle) {
    Launcher l("english_quality");
    l.StoreQuality("Min");
    e2e::Result r = l.Run(Key(300, "ESC") + Click(500, 740, 572) + Click(700, 740, 548) + "900 probe dialog\n" +
                          Key(1000, "ESC") + Leave(1100));
    ASSERT_EQ(r.Lines("probe dialog").size(), 1u) << r.out;
    const std::string d = r.Lines("probe dialog")[0];
    EXPECT_NE(d.find("caption=\"L\\xF9a ch\\xE4n c\\xCAu h\\xD7nh\""), std::string::npos) << d;
    EXPECT_NE(d.find("1015:static:e:\"Select configuration of rendering (depend on computer)\\n\""), std::string::npos);
    EXPECT_NE(d.find("1011:radio:e1:\"Minimum (No 3D Card)\""), std::string::npos) << d;
    EXPECT_NE(d.find("1014:radio:e0:\"Very good (3D card, high speed computer)\""), std::string::npos) << d;
}

// A copy of the CD whose walkthrough notes how it was started.
struct CdCopy {
    fs::path root;
    CdCopy() : root(fs::temp_directory_path() / ("kl_e2e_cdmenu_cd_" + std::to_string(::getpid()))) {
        fs::remove_all(root);
        fs::create_directories(root / "dodirozi");
        fs::copy_file(KL_CDMENU, root / "cdmenu");
        // A copy, not a link: ".." from the launcher's folder must lead here.
        fs::copy(kCd / "KLData", root / "KLData", fs::copy_options::recursive);
        std::ofstream(root / "dodirozi" / "kelmora3d")
            << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > \"$(dirname \"$0\")/started\"\n";
        fs::permissions(root / "dodirozi" / "kelmora3d", fs::perms::owner_all);
    }
    ~CdCopy() { fs::remove_all(root); }
    // What the stand-in noted ("count|arg|..."); the launcher does not wait
    // for it, so a start is waited for (a while when one is expected).
    std::string Started(bool expected) const {
        const fs::path f = root / "dodirozi" / "started";
        for (int i = 0; i < (expected ? 400 : 4) && !fs::exists(f); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream in(f);
        std::string s;
        std::getline(in, s);
        return fs::exists(f) ? s : "(not started)";
    }
};

TEST(Launcher, TheTourStartsTheWalkthroughAloneOrSharedAndAClickOutsideCloses) {
    CdCopy cd;
    struct Case {
        int x, y;
        const char* started;
        const char* after;  // the dialog then active
    } cases[] = {{400, 283, "0|", "102"},               // Single
                 {400, 318, "1|/m|", "102"},            // Multi
                 {100, 100, "(not started)", "102"},    // left of and above the picture
                 {520, 300, "(not started)", "102"},    // right of it
                 {310, 345, "(not started)", "138"}};   // on the picture, beside the buttons
    for (const Case& c : cases) {
        SCOPED_TRACE(c.started);
        fs::remove(cd.root / "dodirozi" / "started");
        Launcher l("tour_" + std::to_string(c.x) + "_" + std::to_string(c.y));
        l.StoreQuality("Medium");
        e2e::Result r = l.Run(Key(300, "ESC") + Click(500, 160, 500) + "700 probe dialog\n700 probe windows\n" +
                                  Click(800, c.x, c.y) + "1000 probe dialog\n" + Click(1100, 100, 100) + Leave(1200),
                              cd.root / "cdmenu");
        EXPECT_EQ(DialogIds(r), (std::vector<std::string>{"138", c.after})) << "exit " << r.exitCode << "\n" << r.out << r.err;
        EXPECT_NE(r.Lines("probe windows")[0].find(":300,250,500,350"), std::string::npos) << r.out;
        EXPECT_EQ(cd.Started(c.started[0] != '('), c.started);
    }
}

}  // namespace

namespace {

TEST(Launcher, AMissingOrDamagedVideoNeverKeepsTheMenuAway) {
    CdCopy cd;
    const fs::path logo = cd.root / "KLData" / "Logo.avi";
    std::vector<char> whole(fs::file_size(logo));
    std::ifstream(logo, std::ios::binary).read(whole.data(), std::streamsize(whole.size()));
    struct Case {
        const char* name;
        size_t keep;       // bytes of the real file kept (0 with garbage: none)
        bool garbage;
        bool exists;
    } cases[] = {{"missing", 0, false, false},
                 {"not a video", 0, true, true},
                 {"header only", 4096, false, true},
                 {"cut in the middle", whole.size() / 2, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(logo);
        if (c.exists) {
            std::ofstream out(logo, std::ios::binary);
            if (c.garbage) out << std::string(5000, 'x');
            else out.write(whole.data(), std::streamsize(c.keep));
        }
        Launcher l("damaged");
        l.StoreQuality("Medium");
        e2e::Result r = l.Run("4000 probe windows\n4000 probe video\n" + Leave(4100), cd.root / "cdmenu");
        EXPECT_EQ(r.exitCode, 0) << r.err;
        ASSERT_EQ(r.Lines("probe windows").size(), 1u) << r.out;
        EXPECT_NE(r.Lines("probe windows")[0].find("count=1 w0=0:#32770:\"\":0,0,800,600"), std::string::npos)
            << r.out;
        EXPECT_NE(r.Lines("probe video")[0].find(" none"), std::string::npos) << r.out;
    }
}

}  // namespace

namespace {

// The page area of two shots differs somewhere.
bool Differ(const kl::bmp::Image& a, const kl::bmp::Image& b, int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (a.pixels[size_t(y * a.width + x)] != b.pixels[size_t(y * b.width + x)]) return true;
    return false;
}

// The fields of a "probe pages" line: the current page and the page starts.
struct PagesProbe {
    int page = -1;
    long length = -1;
    std::vector<long> starts;
};
PagesProbe ParsePages(const std::string& line) {
    PagesProbe p;
    const std::string page = Field(line, "page"), length = Field(line, "length");
    if (!page.empty()) p.page = std::stoi(page);
    if (!length.empty()) p.length = std::stol(length);
    std::stringstream starts(Field(line, "starts"));
    for (std::string item; std::getline(starts, item, ',');) p.starts.push_back(std::stol(item));
    return p;
}

TEST(Launcher, TextPagesTurnToTheLastPageAndBackAndATabStartsItsTextAtItsFirstPage) {
#if KL_SANITIZED
    // Every slide paints the screen some 300 times; under the sanitizers a
    // slide takes half a minute. The text-page unit tests turn every page
    // there; this run is for the optimised builds.
    GTEST_SKIP() << "page turns on the screen are too slow under the sanitizers";
#endif
    Launcher l("pages");
    l.StoreQuality("Good");
    constexpr int kTurns = 8;  // more than the history text's pages after the first
    constexpr int kNextX = 505, kPrevX = 440, kButtonY = 565, kTabY = 50;
    constexpr int kHistoryTabX = 408, kArchitectureTabX = 543;
    // Every turn slides for about a third of a second; 600 ms apart they
    // have all ended before the next line.
    uint32_t t = 500;
    std::string s = Key(300, "ESC") + Click(t, 282, 480);
    auto probe = [&](const std::string& shot) {
        s += std::to_string(t + 400) + " probe pages\n";
        if (!shot.empty()) s += std::to_string(t + 400) + " shot " + l.Shot(shot.c_str()) + "\n";
        t += 600;
    };
    probe("h0.bmp");  // 0: the history text opens
    s += Click(t, kArchitectureTabX, kTabY);
    probe("k0.bmp");  // 1: the architecture text from the first page
    s += Click(t, kHistoryTabX, kTabY);
    probe("h0again.bmp");  // 2: back to history
    for (int i = 1; i <= kTurns; ++i) {
        s += Click(t, kNextX, kButtonY);
        probe("next" + std::to_string(i) + ".bmp");  // 3 .. 2 + kTurns
    }
    for (int i = 1; i <= 2; ++i) {
        s += Click(t, kPrevX, kButtonY);
        probe(i == 2 ? "back.bmp" : "");  // 3 + kTurns, 4 + kTurns
    }
    s += Click(t, kArchitectureTabX, kTabY);
    probe("k0after.bmp");  // 5 + kTurns
    s += Click(t, kNextX, kButtonY);
    probe("k1.bmp");  // 6 + kTurns
    s += Click(t, 350, kButtonY) + std::to_string(t + 300) + " probe dialog\n" + Leave(t + 400);

    e2e::Result r = l.Run(s);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(DialogIds(r), (std::vector<std::string>{"102"}));  // home: back in the menu
    std::vector<PagesProbe> p;
    for (const auto& line : r.Lines("probe pages")) p.push_back(ParsePages(line));
    ASSERT_EQ(p.size(), size_t(7 + kTurns)) << r.out;
    auto shot = [&](const std::string& name) { return LoadShot(l.Shot(name.c_str())); };
    constexpr int x0 = 140, y0 = 100, x1 = 760, y1 = 500;

    // The history text, as the CD holds it, on its first page.
    EXPECT_EQ(p[0].page, 0);
    EXPECT_EQ(p[0].length, long(fs::file_size(kCd / "KLData" / "TimhieuV" / "Lichsu.txt")));
    EXPECT_EQ(p[1].length, long(fs::file_size(kCd / "KLData" / "TimhieuV" / "Kientruc.txt")));
    const kl::bmp::Image h0 = shot("h0.bmp");
    EXPECT_TRUE(Differ(h0, shot("k0.bmp"), x0, y0, x1, y1));
    EXPECT_FALSE(Differ(h0, shot("h0again.bmp"), x0, y0, x1, y1));

    // Next turns one page at a time to the last one, then does nothing.
    int last = 0;
    kl::bmp::Image before = h0;
    for (int i = 1; i <= kTurns; ++i) {
        const PagesProbe& q = p[size_t(2 + i)];
        const kl::bmp::Image now = shot("next" + std::to_string(i) + ".bmp");
        if (q.page == last + 1) {
            last = q.page;
            EXPECT_TRUE(Differ(before, now, x0, y0, x1, y1)) << "turn " << i;
        } else {
            EXPECT_EQ(q.page, last) << "turn " << i;
            EXPECT_FALSE(Differ(before, now, x0, y0, x1, y1)) << "turn " << i;
        }
        before = now;
    }
    EXPECT_GE(last, 4);  // five pages at least
    EXPECT_LT(last, kTurns);  // and the last reached before the turns ran out
    const PagesProbe& atEnd = p[size_t(2 + kTurns)];
    ASSERT_EQ(atEnd.starts.size(), size_t(last + 2));
    for (int k = 1; k <= last; ++k) EXPECT_GT(atEnd.starts[size_t(k)], atEnd.starts[size_t(k - 1)]);
    EXPECT_LT(atEnd.starts[size_t(last)], atEnd.length);   // the last page has text
    EXPECT_GE(atEnd.starts[size_t(last + 1)], atEnd.length);  // and nothing follows it

    // Prev comes back a page at a time, to the pages Next showed.
    EXPECT_EQ(p[size_t(3 + kTurns)].page, last - 1);
    EXPECT_EQ(p[size_t(4 + kTurns)].page, last - 2);
    EXPECT_FALSE(Differ(shot("next" + std::to_string(last - 2) + ".bmp"), shot("back.bmp"), x0, y0, x1, y1));

    // From page 3 or later, the architecture tab starts its text at page 0,
    // laid out afresh: its page 1 begins where its page 0 ended, as on a
    // first visit.
    EXPECT_GE(last - 2, 3);
    const PagesProbe& switched = p[size_t(5 + kTurns)];
    EXPECT_EQ(switched.page, 0);
    EXPECT_EQ(switched.length, p[1].length);
    EXPECT_EQ(switched.starts, p[1].starts);
    ASSERT_EQ(switched.starts.size(), 2u);
    EXPECT_FALSE(Differ(shot("k0.bmp"), shot("k0after.bmp"), x0, y0, x1, y1));
    const PagesProbe& second = p[size_t(6 + kTurns)];
    EXPECT_EQ(second.page, 1);
    ASSERT_GE(second.starts.size(), 3u);
    EXPECT_EQ(second.starts[1], switched.starts[1]);
    EXPECT_TRUE(Differ(shot("k0after.bmp"), shot("k1.bmp"), x0, y0, x1, y1));
}

TEST(Launcher, AboutOpensOnItsFirstPageAndHelpFollowsTheLanguage) {
    Launcher l("about");
    l.StoreQuality("Good");
    e2e::Result r = l.Run(Key(300, "ESC") + Click(500, 525, 480) + "700 shot " + l.Shot("a1.bmp") + "\n" +
                          Click(800, 505, 568) + "1000 shot " + l.Shot("a2.bmp") + "\n" + Click(1100, 440, 568) +
                          "1300 shot " + l.Shot("a3.bmp") + "\n" + Click(1400, 360, 568) +
                          Click(1600, 405, 480) + "1800 shot " + l.Shot("hv.bmp") + "\n" + Click(1900, 750, 529) +
                          Click(2100, 740, 572) + Click(2300, 405, 480) + "2500 shot " + l.Shot("he.bmp") + "\n" +
                          "2500 probe dialog\n" + Click(2600, 750, 529) + Leave(2800));
    EXPECT_EQ(r.exitCode, 0);
    kl::bmp::Image a1 = LoadShot(l.Shot("a1.bmp")), a2 = LoadShot(l.Shot("a2.bmp")), a3 = LoadShot(l.Shot("a3.bmp"));
    EXPECT_TRUE(ShowsPart(a1, 479, 550, 60, 36, "AbNext3.bmp", 0, 0));  // lit
    EXPECT_TRUE(ShowsPart(a2, 479, 550, 60, 36, "AbNext1.bmp", 0, 0));  // no longer lit
    EXPECT_TRUE(Differ(a1, a2, 120, 100, 680, 500));
    EXPECT_FALSE(Differ(a1, a3, 120, 100, 680, 500));
    kl::bmp::Image vn = LoadShot(l.Shot("hv.bmp")), en = LoadShot(l.Shot("he.bmp"));
    EXPECT_TRUE(Differ(vn, en, 50, 40, 620, 560));
    EXPECT_FALSE(ShowsPart(en, 50, 40, 570, 520, "huongdan.bmp", 50, 40));  // text drawn on it
    EXPECT_EQ(DialogIds(r), std::vector<std::string>{"131"});
}

}  // namespace
