// The desk in the real walkthrough, headless on the demo CD: Esc opens it
// over the frozen frame, the stele slides in on its curve, the frozen scene
// shows through wherever the masks are clear, the arrows, the thumb and
// the tooltips work, Esc resumes the walk where it was and Home ends it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/core/bmp.h"
#include "platform/win/types.h"
#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

struct Win {
    int depth;
    std::string cls;
    RECT r;
};

struct Probe {
    int t = 0;
    std::vector<Win> windows;
};

std::vector<Probe> WindowProbes(const e2e::Result& result) {
    static const std::regex entry(R"re(w\d+=(\d+):(.*?):"[^"]*":(-?\d+),(-?\d+),(-?\d+),(-?\d+))re");
    std::vector<Probe> out;
    for (const std::string& line : result.Lines("probe windows")) {
        Probe p;
        p.t = std::stoi(line.substr(line.find("t=") + 2));
        for (std::sregex_iterator it(line.begin(), line.end(), entry), end; it != end; ++it) {
            const auto& m = *it;
            p.windows.push_back({std::stoi(m[1]), m[2],
                                 RECT{std::stoi(m[3]), std::stoi(m[4]), std::stoi(m[5]), std::stoi(m[6])}});
        }
        out.push_back(p);
    }
    return out;
}

// The desk's children: the taskbar and the dialog lie at the top (the
// dialog right of the left edge); a tooltip lies lower, beside the pointer.
std::optional<RECT> Dialog(const Probe& p) {
    for (const Win& w : p.windows)
        if (w.depth == 2 && w.r.top == 0 && w.r.left > 0) return w.r;
    return std::nullopt;
}
std::optional<RECT> Tooltip(const Probe& p) {
    for (const Win& w : p.windows)
        if (w.depth == 2 && w.r.top > 0) return w.r;
    return std::nullopt;
}
// Depth 3 under the taskbar: its buttons; depth 4: up, down, thumb.
std::vector<RECT> AtDepth(const Probe& p, int depth, const char* cls) {
    std::vector<RECT> out;
    for (const Win& w : p.windows)
        if (w.depth == depth && w.cls == cls) out.push_back(w.r);
    return out;
}
bool DeskOpen(const Probe& p) {
    for (const Win& w : p.windows)
        if (w.depth == 1) return true;
    return false;
}

kl::bmp::Image Picture(const fs::path& path) {
    kl::bmp::Image image;
    std::string error;
    EXPECT_TRUE(kl::bmp::Load(path.string(), image, &error)) << path << ": " << error;
    return image;
}

// Whether a mask drawn for 640x480 and scaled by (sx, sy) is surely 0 at
// screen pixel (x, y) of a picture placed at (left, top): every design
// pixel near the ones it is smoothed from is 0 (or outside the picture).
bool ClearAt(const kl::bmp::Image& mask, double sx, double sy, int left, int top, int x, int y) {
    const int x0 = int(std::floor((x - left) / sx)) - 1, x1 = int(std::ceil((x - left + 1) / sx)) + 1;
    const int y0 = int(std::floor((y - top) / sy)) - 1, y1 = int(std::ceil((y - top + 1) / sy)) + 1;
    for (int v = std::max(0, y0); v <= std::min(mask.height - 1, y1); ++v)
        for (int u = std::max(0, x0); u <= std::min(mask.width - 1, x1); ++u)
            if (mask.indices[size_t(v) * size_t(mask.width) + size_t(u)] != 0) return false;
    return true;
}

fs::path OutDir() {
    fs::path out = fs::path(KL_BINARY_DIR) / "tests" / "k3d_desk" / "out";
    fs::create_directories(out);
    return out;
}

e2e::Result RunWalkthrough(const std::string& script, const char* displayMode) {
    e2e::Run run;
    run.exe = KL_KELMORA3D;
    run.home = fs::temp_directory_path() / (std::string("kl_e2e_desk_") + displayMode + std::to_string(::getpid()));
    fs::remove_all(run.home);
    fs::create_directories(run.home);
    std::ofstream(run.home / "win.ini") << "[Kelmora3D]\r\nDisplayMode=" << displayMode << "\r\n";
    run.script = script;
    e2e::Result r = e2e::Execute(run);
    fs::remove_all(run.home);
    return r;
}

// At 640x480, after the slide: the tooltips of the four buttons, the down
// arrow held to the text's end, the thumb dragged past both ends of its
// track and back, Esc to the walk and back, and Home pressed while its
// tooltip shows (which ends the program).
struct Hover {
    const char* name;
    int x, y;
    bool tooltip;
    int at;
} const kHovers[] = {{"Home", 94, 445, true, 1800},
                    {"Map", 150, 445, true, 2800},
                    {"Option", 209, 445, false, 3800},
                    {"Volume", 269, 445, true, 4800}};

std::string InteractionScript() {
    std::ostringstream s;
    s << "1600 shot " << (OutDir() / "help_top.bmp").string() << "\n";
    for (const Hover& h : kHovers)
        s << h.at << " mouse at " << h.x << " " << h.y << "\n"
          << h.at + 400 << " probe windows\n" << h.at + 600 << " probe windows\n"
          << h.at + 700 << " mouse at 300 200\n" << h.at + 800 << " probe windows\n";
    // The down arrow held until the text's end.
    s << "5800 mouse at 587 291\n5850 mouse down left\n";
    for (int t = 5850; t < 17000; t += 10) s << t << " probe windows\n";
    s << "17000 mouse up left\n";
    // The thumb dragged above the track, below it, and back.
    s << "18100 mouse at 587 271\n18200 mouse down left\n18300 mouse at 587 30\n18500 probe windows\n"
      << "18600 mouse at 587 470\n18800 probe windows\n18850 shot " << (OutDir() / "help_end.bmp").string() << "\n"
      << "18900 mouse at 587 400\n19000 probe windows\n19100 mouse up left\n";
    // Esc back to the walk, Esc to the desk again, and Home pressed while its
    // tooltip shows.
    s << "19200 key down ESC\n19220 key up ESC\n19400 probe camera\n19450 probe windows\n19450 probe log\n"
      << "19500 key down ESC\n19520 key up ESC\n20200 mouse at 94 445\n20900 mouse down left\n"
      << "20920 mouse up left\n";
    return s.str();
}

void CheckInteraction(const e2e::Result& r) {
    const std::vector<Probe> probes = WindowProbes(r);
    auto at = [&](int t) -> const Probe& {
        for (const Probe& p : probes)
            if (p.t >= t) return p;
        return probes.back();
    };

    for (const Hover& h : kHovers) {
        EXPECT_FALSE(Tooltip(at(h.at + 400))) << h.name << ": not before 500 ms";
        auto tip = Tooltip(at(h.at + 600));
        EXPECT_EQ(bool(tip), h.tooltip) << h.name;
        if (tip) {
            EXPECT_EQ(tip->left, h.x + 15) << h.name;
            EXPECT_EQ(tip->top, h.y + 6) << h.name;
        }
        EXPECT_FALSE(Tooltip(at(h.at + 800))) << h.name << ": gone when the pointer left";
    }

    // Holding the down arrow: a line every 80 ms plus the step's animation,
    // until the last line; the thumb shows each step.
    const RECT down = AtDepth(at(5850), 4, "BUTTON")[1];
    std::vector<int> moves;
    int thumbTop = AtDepth(at(5850), 4, "BUTTON")[2].top, thumbBottom = 0;
    for (const Probe& p : probes) {
        if (p.t < 5850 || p.t >= 17000) continue;
        const RECT thumb = AtDepth(p, 4, "BUTTON")[2];
        if (thumb.top != thumbTop) moves.push_back(p.t);
        thumbTop = thumb.top;
        thumbBottom = thumb.bottom;
    }
    ASSERT_GT(moves.size(), 30u) << r.out.substr(0, 3000);
    EXPECT_LT(moves.front() - 5850, 40) << "the first step at the press";
    for (size_t i = 1; i < moves.size(); ++i) {
        EXPECT_GE(moves[i] - moves[i - 1], 80) << i;
        EXPECT_LE(moves[i] - moves[i - 1], 80 + 50) << i;
    }
    EXPECT_EQ(thumbBottom, down.top) << "the thumb at the end of the track";
    EXPECT_LT(moves.back(), 16500) << "the scrolling stopped at the end";

    // The thumb stays at the track's ends while the pointer is beyond them,
    // and follows at once when dragged back.
    const RECT up = AtDepth(at(18500), 4, "BUTTON")[0];
    EXPECT_EQ(AtDepth(at(18500), 4, "BUTTON")[2].top, up.bottom);
    EXPECT_EQ(AtDepth(at(18800), 4, "BUTTON")[2].bottom, down.top);
    EXPECT_EQ(AtDepth(at(19000), 4, "BUTTON")[2].bottom, down.top - 70);

    // Esc: the walk resumes where it was, with the desk gone.
    const auto cameras = r.Lines("probe camera");
    ASSERT_EQ(cameras.size(), 2u) << r.out;
    EXPECT_EQ(cameras[0].substr(cameras[0].find("pos=")), cameras[1].substr(cameras[1].find("pos=")));
    EXPECT_FALSE(DeskOpen(at(19450)));
    ASSERT_EQ(r.Lines("probe log").size(), 1u);
    EXPECT_NE(r.Lines("probe log")[0].find("records=0"), std::string::npos) << "nothing failed on the desk";
}

TEST(DeskE2E, OnTheDemoCdInEachMode) {
    struct Mode {
        const char* value;
        int width, height;
    } const modes[] = {{"Auto", 640, 480}, {"Good", 800, 600}, {"Max", 1024, 768}};
    const fs::path cd = fs::path(KL_KELMORA3D).parent_path();
    const kl::bmp::Image frameMask = Picture(cd / "mfc" / "KhungMask.bmp");
    const kl::bmp::Image steleMask = Picture(cd / "mfc" / "dialog" / "VanBia_Alpha.BMP");
    const kl::bmp::Image stele = Picture(cd / "mfc" / "dialog" / "VanBia.bmp");
    for (const Mode& m : modes) {
        const fs::path before = OutDir() / (std::string("frozen_") + m.value + ".bmp");
        const fs::path desk = OutDir() / (std::string("desk_") + m.value + ".bmp");
        std::ostringstream script;
        // The shot comes first: it shows the frame the desk then freezes.
        // The desk opens soon after the first frames: 3D frames are the
        // slow part of a run under the sanitizers.
        const bool interact = std::string(m.value) == "Auto";
        script << "390 probe camera\n400 shot " << before.string() << "\n400 key down ESC\n";
        for (int t = 400; t <= 960; ++t) script << t << " probe windows\n" << (t == 420 ? "420 key up ESC\n" : "");
        script << "1100 shot " << desk.string() << "\n" << (interact ? InteractionScript() : "1200 quit\n");
        e2e::Result r = RunWalkthrough(script.str(), m.value);
        ASSERT_FALSE(r.timedOut) << m.value;
        EXPECT_EQ(r.exitCode, 0) << m.value << r.err;
        EXPECT_TRUE(r.Lines("msgbox").empty()) << m.value << r.out;

        const double sx = m.width / 640.0, sy = m.height / 480.0;
        const float W = float(int(float(stele.width) * float(sx)));
        auto expectedLeft = [&](int t) {
            return int(std::trunc(620.0f * float(sx) - std::pow(0.002f * float(t), 0.3f) * W));
        };
        const std::vector<Probe> probes = WindowProbes(r);
        Probe settled;  // the last probe of the slide's span, the stele in place
        for (const Probe& p : probes)
            if (p.t <= 960) settled = p;
        std::optional<int> t0;
        int checked = 0, nearest = 1000;
        RECT last{};
        for (const Probe& p : probes) {
            if (p.t > 960) break;
            auto dialog = Dialog(p);
            if (!dialog) continue;
            if (!t0) t0 = p.t;
            const int t = p.t - *t0;
            EXPECT_EQ(dialog->top, 0) << m.value << " t=" << t;
            if (t < 500) {
                EXPECT_EQ(dialog->left, expectedLeft(t)) << m.value << " t=" << t;
                ++checked;
                if (std::abs(t - 250) < std::abs(nearest - 250)) nearest = t;
            }
            last = *dialog;
        }
        ASSERT_TRUE(t0) << m.value << ": the dialog never showed\n" << r.out.substr(0, 2000);
        EXPECT_GT(checked, 100) << m.value;
        EXPECT_LE(std::abs(nearest - 250), 1) << m.value << ": a step 250 ms in";
        EXPECT_EQ(expectedLeft(0), int(620 * sx)) << "the first step at the right edge of the design";
        EXPECT_EQ(last.left, expectedLeft(500)) << m.value << ": where the slide ends";

        // The taskbar's buttons at their scaled design places.
        const std::vector<RECT> buttons = AtDepth(settled, 3, "BUTTON");
        ASSERT_EQ(buttons.size(), 4u) << m.value;
        EXPECT_EQ(buttons[0].left, int(70 * sx)) << m.value;
        EXPECT_EQ(buttons[0].top, int(425 * sy)) << m.value;

        // The help text on the stele: white letters inside the text view.
        const std::vector<RECT> views = AtDepth(settled, 3, "STATIC");
        ASSERT_EQ(views.size(), 2u) << m.value << ": the text view and the scroll bar";
        const kl::bmp::Image shownDesk = Picture(desk);
        int letters = 0;
        for (int y = int(views[0].top); y < int(views[0].bottom); ++y)
            for (int x = int(views[0].left); x < int(views[0].right); ++x)
                letters += shownDesk.pixels[size_t(y) * size_t(m.width) + size_t(x)] == 0xFFFFFF;
        EXPECT_GT(letters, 1000) << m.value;

        // Where both masks are clear the frozen frame is there, pixel for pixel.
        const kl::bmp::Image frozen = Picture(before), shown = Picture(desk);
        ASSERT_EQ(shown.width, m.width);
        int clear = 0, changed = 0;
        for (int y = 0; y < m.height; ++y)
            for (int x = 0; x < m.width; ++x) {
                if (!ClearAt(frameMask, sx, sy, 0, 0, x, y) ||
                    !ClearAt(steleMask, sx, sy, int(last.left), 0, x, y))
                    continue;
                ++clear;
                const size_t i = size_t(y) * size_t(m.width) + size_t(x);
                changed += frozen.pixels[i] != shown.pixels[i];
            }
        EXPECT_GT(clear, m.width * m.height / 3) << m.value;
        EXPECT_EQ(changed, 0) << m.value << ": " << changed << " of " << clear << " clear pixels changed";
        // And the desk is really there: the frame's band differs from the scene.
        EXPECT_NE(frozen.pixels[size_t(m.height - 20) * size_t(m.width) + 5],
                  shown.pixels[size_t(m.height - 20) * size_t(m.width) + 5]);
        if (interact) CheckInteraction(r);
    }
}


}  // namespace
