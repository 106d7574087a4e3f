// The demonstration program driven by scripts, headless: mouse at the
// controls, clicks and keys, read back through the "dialog" probe and the
// program's own lines. The controls' places come from the same templates
// made here in-process. Two screen shots are compared with the reference
// pictures kept beside this file (KL_UPDATE_REFERENCE=1 writes them anew).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/core/bmp.h"
#include "platform/gdi/gdi.h"
#include "platform/mfc/mfc.h"
#include "tests/e2e/run_program.h"
#include "tests/mfc/dialog_demo/demo_dialogs.h"
#include "tests/win/win_fixture.h"

namespace {

// Used twice: LayoutOf loads the font into this process, and the quality test hands the same path
// to the program as an argument.
const std::string kFont = std::string(KL_BINARY_DIR) + "/cd/dodirozi/Glancer.fon";

// Where the program's controls are: the same dialog made here.
struct Layout {
    // Screen coordinates from GetWindowRect, as are the rectangles in items, which are keyed by
    // control id. itemHeight stays 0 for a dialog that has no kSessions list.
    RECT window{};
    std::map<int, RECT> items;
    int itemHeight = 0;
    // An id the dialog lacks makes at() throw, which fails the test instead of sending the mouse
    // to a made-up place.
    POINT Centre(int id) const {
        const RECT& r = items.at(id);
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
};

class DialogDemoTest : public WinTest {
protected:
    // Creates the dialog modeless, measures it and destroys it again before the program runs. The
    // font is loaded before Create because a dialog template is measured in dialog units, which
    // scale with the dialog's font; loaded later, it could not affect the places found here.
    Layout LayoutOf(UINT id) {
        demo::RegisterDialogs();
        AddFontResource(kFont.c_str());
        CDialog d;
        Layout l;
        // EXPECT, not ASSERT: the fatal form needs a function returning void, and this one returns
        // the layout.
        EXPECT_TRUE(d.Create(id));
        d.GetWindowRect(&l.window);
        // Walks the direct children in sibling order. Should two share an id, the later one
        // replaces the earlier in items, so only controls with an id of their own can be looked up
        // reliably.
        for (HWND c = GetWindow(d.m_hWnd, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            RECT r;
            GetWindowRect(c, &r);
            l.items[GetDlgCtrlID(c)] = r;
        }
        if (HWND list = GetDlgItem(d.m_hWnd, demo::kSessions))
            l.itemHeight = int(SendMessage(list, LB_GETITEMHEIGHT, 0, 0));
        d.DestroyWindow();
        return l;
    }

    // Takes up the times t to t + 20: Click(300, p) moves at 300, presses at 310 and releases at
    // 320. The next event in a script has to come later than that, as the probe at 350 does.
    static std::string Click(int t, POINT p) {
        std::ostringstream s;
        s << t << " mouse at " << p.x << " " << p.y << "\n"
          << t + 10 << " mouse down left\n"
          << t + 20 << " mouse up left\n";
        return s.str();
    }
    static std::string Key(int t, const char* key) {
        return std::to_string(t) + " key down " + key + "\n" + std::to_string(t + 10) + " key up " + key + "\n";
    }

    // Runs the program to its end and returns what it printed. It runs in home_, so a shot named
    // without a directory lands where ComparePicture looks for it. A timeout or a non-zero exit
    // code is recorded as a failure, but the result still comes back so the caller's checks can
    // show more.
    e2e::Result RunDemo(const std::string& args, const std::string& script) {
        e2e::Run run;
        run.exe = KL_DIALOG_DEMO;
        // Arguments are split at white space with no quoting, so a single argument cannot contain
        // a space.
        std::istringstream words(args);
        for (std::string w; words >> w;) run.args.push_back(w);
        run.script = script;
        run.cwd = home_;
        run.timeoutSeconds = 60;
        e2e::Result r = e2e::Execute(run);
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r;
    }

    // The dialog's part of a shot against the kept picture.
    void ComparePicture(const std::filesystem::path& shot, const RECT& part, const char* name) {
        kl::bmp::Image screen;
        std::string error;
        ASSERT_TRUE(kl::bmp::Load(shot.string(), screen, &error)) << error;
        // The right and bottom edges are exclusive, as usual for a RECT: left 10 and right 110
        // give a width of 100.
        const int w = part.right - part.left, h = part.bottom - part.top;
        std::vector<uint32_t> pixels(size_t(w) * size_t(h));
        // Copies the part row by row out of the full screen, so it has to lie wholly inside the
        // shot. With part.left 10 and part.top 20, pixel (3, 2) comes from column 13 of row 22.
        // The mask drops the top byte, leaving only the colour to be compared.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                pixels[size_t(y) * w + x] = screen.pixels[size_t(part.top + y) * screen.width + part.left + x] & 0xFFFFFF;
        const std::filesystem::path kept = std::filesystem::path(KL_SOURCE_DIR) / "tests/mfc/reference" / name;
        // GTEST_SKIP returns from here and marks the test skipped. The tests call this function
        // last, so their other checks have already run by then.
        if (std::getenv("KL_UPDATE_REFERENCE")) {
            std::vector<uint8_t> bytes = kl::bmp::Encode24(w, h, pixels.data());
            std::ofstream(kept, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
            GTEST_SKIP() << "wrote " << kept;
        }
        kl::bmp::Image reference;
        ASSERT_TRUE(kl::bmp::Load(kept.string(), reference, &error)) << error;
        // Both sizes must match before the loop below, which indexes the reference by the shot's
        // pixel count.
        ASSERT_EQ(reference.width, w);
        ASSERT_EQ(reference.height, h);
        int differ = 0;
        for (size_t i = 0; i < pixels.size(); ++i) differ += (reference.pixels[i] & 0xFFFFFF) != pixels[i];
        EXPECT_EQ(differ, 0) << name << ": pixels that differ from the kept picture";
    }
};

// A match anywhere in a line is enough, so callers need not know what stands before or after the
// part.
bool Has(const std::vector<std::string>& lines, const std::string& part) {
    for (const auto& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

TEST_F(DialogDemoTest, GalleryByMouseAndKeys) {
    const Layout l = LayoutOf(demo::kGallery);
    // A list entry has no window of its own, so its place is worked out from the list's rectangle.
    // With rows 16 pixels high, the middle of the second row is 2 + 16 + 8 = 26 pixels below the
    // top.
    const RECT list = l.items.at(demo::kSessions);
    // The second entry of the sorted list: Bell Tower, Lake Pavilion, Main Hall.
    const POINT pavilion{(list.left + list.right) / 2, list.top + 2 + l.itemHeight + l.itemHeight / 2};
    std::string s = "100 probe dialog\n";
    // Maximum first, then Minimum: the probe at 350 must show that the second click cleared the
    // first choice as well as setting its own.
    s += Click(200, l.Centre(demo::kMax));
    s += Click(300, l.Centre(demo::kMin));
    s += "350 probe dialog\n";
    s += Click(400, l.Centre(demo::kProviders));  // open
    s += Key(500, "DOWN");                       // Internet TCP/IP Connection
    s += Key(600, "ENTER");                      // chosen, closed; the dialog stays
    s += Click(700, pavilion);
    s += Click(800, l.Centre(demo::kDisabled));
    s += Click(900, l.Centre(demo::kSmooth));
    s += "2000 probe dialog\n";  // after several refills
    // Taken in the same state as the third probe, before the click on OK closes the dialog.
    s += "2050 shot gallery.bmp\n";
    s += Click(2100, l.Centre(IDOK));
    // The dialog is closed by now, so this key and the click after it must reach the owner window.
    // F5 is reported there by its key code, 116.
    s += Key(2300, "F5");
    s += Click(2400, POINT{5, 5});
    s += "2500 probe dialog\n2600 quit\n";
    const e2e::Result r = RunDemo("gallery", s);
    const auto probes = r.Lines("probe dialog");
    // Fatal, because the probes are indexed below. They are the ones at 100, 350, 2000 and 2500.
    ASSERT_EQ(probes.size(), 4u) << r.out;
    // Each item reads id:kind:state:text. The state is e or d for enabled or disabled, then a
    // number where the kind has one: 1 for a chosen radio button or a ticked box, the selected
    // index for the combo and the list, -1 for no selection.
    EXPECT_NE(probes[0].find("id=300 caption=\"Every Kind Of Control\" items=100:static:e:\"One control of each kind.\\nA "
                             "second line of text.\",65535:group:e:\"Quality\",1011:radio:e0:\"Minimum\",1012:radio:e1:"
                             "\"Medium\",1014:radio:e0:\"Maximum\",1020:check:e0:\"Smooth\",1003:combo:e0:\"<Select a "
                             "service provider>\",1004:list:e-1:\"\",1030:button:d:\"Disabled\",1:button:e:\"OK\",2:button:"
                             "e:\"Cancel\""),
              std::string::npos)
        << probes[0];
    EXPECT_NE(probes[1].find("1011:radio:e1:\"Minimum\",1012:radio:e0:\"Medium\",1014:radio:e0:"), std::string::npos)
        << "exactly one choice: " << probes[1];
    // Indexes count from 0, so e1 is the second entry in both: one DOWN from the combo's first
    // line, and the list row that was clicked.
    EXPECT_NE(probes[2].find("1020:check:e1:\"Smooth\",1003:combo:e1:\"Internet TCP/IP Connection\",1004:list:e1:\"Lake "
                             "Pavilion\""),
              std::string::npos)
        << "the list keeps its selection through the refills: " << probes[2];
    EXPECT_NE(probes[3].find("id=none"), std::string::npos) << probes[3];
    EXPECT_TRUE(Has(r.Lines("provider"), "provider data=11"));
    EXPECT_TRUE(Has(r.Lines("session"), "session changed"));
    // Exactly one line, so OK was acted on once, and it carries the values set by all the earlier
    // clicks and keys.
    const auto chosen = r.Lines("chosen");
    ASSERT_EQ(chosen.size(), 1u) << r.out;
    EXPECT_NE(chosen[0].find("radio=1011 smooth=1 provider=11 session=\"Lake Pavilion\""), std::string::npos) << chosen[0];
    EXPECT_TRUE(Has(r.Lines("result"), "result=1"));
    EXPECT_TRUE(Has(r.Lines("owner"), "owner key 116")) << "the owner has the keyboard back: " << r.out;
    EXPECT_TRUE(Has(r.Lines("owner"), "owner click 5,5")) << "and the mouse";
    ComparePicture(home_ / "gallery.bmp", l.window, "gallery.bmp");
}

TEST_F(DialogDemoTest, FirstRunQualityDialogInTheRasterFont) {
    const Layout l = LayoutOf(demo::kQuality);
    std::string s = "100 probe dialog\n";
    // Neither Esc nor the click may close this dialog: its Cancel button is disabled, and the
    // second probe must still find id 301.
    s += Key(200, "ESC");
    s += Click(300, l.Centre(IDCANCEL));
    // Taken before DOWN moves the choice, so the picture shows the stored one.
    s += "400 shot quality.bmp\n";
    s += Key(500, "DOWN");  // the focus starts on the stored choice, Good
    s += "600 probe dialog\n";
    s += Key(700, "ENTER");
    const e2e::Result r = RunDemo("quality first " + kFont, s);
    const auto probes = r.Lines("probe dialog");
    ASSERT_EQ(probes.size(), 2u) << r.out << r.err;
    // The literal is split after \xF9 because a hex escape takes in every hex digit that follows,
    // and the "a" would be read as one.
    EXPECT_NE(probes[0].find("id=301 caption=\"L\\xF9" "a ch\\xE4n c\\xCAu h\\xD7nh\""), std::string::npos) << probes[0];
    EXPECT_NE(probes[0].find("1013:radio:e1:\"T\\xE8t (c\\xE3 card 3D)\""), std::string::npos) << probes[0];
    EXPECT_NE(probes[0].find("2:button:d:\"Cancel\""), std::string::npos) << probes[0];
    EXPECT_NE(probes[1].find("id=301"), std::string::npos) << "Esc and clicks on the disabled Cancel did nothing";
    // DOWN moved the choice as well as the focus: 1013 is cleared and 1014 set, which ENTER then
    // confirms as Max.
    EXPECT_NE(probes[1].find("1013:radio:e0:"), std::string::npos) << probes[1];
    EXPECT_NE(probes[1].find("1014:radio:e1:"), std::string::npos) << probes[1];
    EXPECT_TRUE(Has(r.Lines("quality"), "quality value=Max")) << r.out;
    EXPECT_TRUE(Has(r.Lines("result"), "result=1"));
    EXPECT_FALSE(Has(r.Lines("no font"), "no font"));
    ComparePicture(home_ / "quality.bmp", l.window, "quality.bmp");
}

TEST_F(DialogDemoTest, EnterAndEscSwallowedWhereTheDialogSaysSo) {
    const Layout l = LayoutOf(demo::kSwallow);
    std::string s = Key(100, "ENTER") + Key(200, "ESC") + "300 probe dialog\n" + Click(400, l.Centre(demo::kClose));
    const e2e::Result r = RunDemo("swallow", s);
    const auto ignored = r.Lines("ignored");
    // Compares the whole list, so each key must be reported once and in order: ENTER as command 1
    // (IDOK), ESC as command 2 (IDCANCEL).
    EXPECT_EQ(ignored, (std::vector<std::string>{"ignored command 1", "ignored command 2"}));
    const auto probes = r.Lines("probe dialog");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_NE(probes[0].find("id=302"), std::string::npos);
    // The result is 1001, not 1 or 2, so it was the click on kClose that ended the dialog and
    // neither of the swallowed keys.
    EXPECT_TRUE(Has(r.Lines("result"), "result=1001"));
}

}  // namespace
