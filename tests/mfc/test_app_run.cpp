// Runs the small class-library program for real, headless under a script
// and the virtual clock (and in a window under Xvfb when it is installed),
// and checks what it printed, its exit status and its screen shot.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/core/bmp.h"

namespace fs = std::filesystem;

namespace {

// Each test starts the real program through a shell and judges it from outside, by exit status,
// stdout, stderr and, in one case, a saved picture. SetUp makes a private folder, WriteScript puts
// the input script there, and Env builds the command prefix that names the folder and the script.
// Shell runs the finished line, waits for it to end and returns a RunResult, whose texts
// ExpectInOrder then searches. TearDown deletes the folder, so a test must read its files before
// it returns.
struct RunResult {
    int status = -1;
    std::string out, err;
};

// Runs a shell command line; stdout and stderr come back separately.
RunResult Shell(const std::string& command, const fs::path& dir) {
    // popen gives one pipe, which carries stdout, so stderr goes through a file in dir; dir must
    // already exist.
    fs::path errFile = dir / "stderr.txt";
    std::string line = command + " 2>" + errFile.string();
    RunResult r;
    FILE* p = ::popen(line.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    // pclose waits for the command to finish, so the stderr file is complete when it is read
    // below.
    int st = ::pclose(p);
    // A shell ended by a signal has no exit code; -1 stands in, outside the 0 to 255 a real exit
    // gives.
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    std::ifstream e(errFile);
    r.err.assign(std::istreambuf_iterator<char>(e), {});
    return r;
}

class AppRun : public ::testing::Test {
protected:
    void SetUp() override {
        // Test name plus process id keeps tests running in parallel processes out of each other's
        // folder.
        dir_ = fs::temp_directory_path() / ("kl_app_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                            "_" + std::to_string(::getpid()));
        // Process ids get reused, so a folder left by an earlier run may still be there.
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Started from another folder, with its own settings only.
    std::string Env(const std::string& display, const std::string& script, const std::string& unset = "") const {
        // An inherited KL_SCRIPT is dropped first, so a test that passes no script really runs
        // without one. The string ends in a space because callers append the program, or further
        // settings, directly.
        return "cd / && env -u KL_SCRIPT " + unset + " KL_HOME=" + (dir_ / "home").string() +
               " KL_CLOCK=virtual KL_DISPLAY=" + display + (script.empty() ? "" : " KL_SCRIPT=" + script) +
               " LSAN_OPTIONS=suppressions=" KL_SOURCE_DIR "/tests/mfc/lsan.supp ";
    }
    std::string WriteScript(const std::string& text) const {
        fs::path p = dir_ / "run.kls";
        // The temporary stream closes at the end of this statement, so the script is on disk
        // before the program starts.
        std::ofstream(p) << text;
        return p.string();
    }
    fs::path dir_;
};

// Lines must appear in this order (others may come between).
void ExpectInOrder(const std::string& out, std::initializer_list<const char*> lines) {
    size_t pos = 0;
    for (const char* l : lines) {
        size_t at = out.find(std::string(l), pos);
        // The assertion leaves only this helper; the calling test carries on with its next line.
        ASSERT_NE(at, std::string::npos) << "missing, or out of order: " << l << "\n--- output:\n" << out;
        // The next search starts one character past the start of this match, so several entries
        // may match within one printed line. It also keeps "destroy" honest: if only "ncdestroy"
        // were printed, "destroy" would match inside it and the following search for "ncdestroy"
        // would fail.
        pos = at + 1;
    }
}

}  // namespace

// F1 at 100 draws the frame that the shot at 260 saves, and the typed "m" opens the message box
// that the scripted NO closes.
TEST_F(AppRun, ScriptedHeadlessRunOfItsOwnLoop) {
    fs::path shot = dir_ / "shot.bmp";
    std::string script = WriteScript(
        "100 key down F1\n100 key up F1\n120 probe windows\n140 text \"m\"\n140 answer NO\n"
        "200 mouse at 30 40\n200 mouse down left\n200 mouse up left\n260 shot " + shot.string() + "\n300 quit\n");
    RunResult r = Shell(Env("headless", script) + HELLO_APP + " /m x", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    std::string exeDir = fs::path(HELLO_APP).parent_path().string();
    // The program prints its folder with backslashes, so the expected path is turned the same way.
    std::replace(exeDir.begin(), exeDir.end(), '/', '\\');
    // Times are given as prefixes: "t=12" accepts 120 to 129. 112 is VK_F1, 109 is 'm', and 7 is
    // IDNO.
    ExpectInOrder(r.out, {"cmdline=[/m x]", ("cwd=" + exeDir + "\n").c_str(), "create", "activateapp 1", "timer 5 t=",
                          "keydown 112", "probe windows t=12", " count=1 w0=0:Afx:", ":\"Hello\":0,0,640,480",
                          "char 109", "msgbox caption=\"Hello\" text=\"Sure?\"", "answer 7", "lbuttondown 30,40",
                          "close", "destroy", "ncdestroy", "loop ended t=30", "exit"});
    kl::bmp::Image img;
    std::string error;
    ASSERT_TRUE(kl::bmp::Load(shot.string(), img, &error)) << error;
    EXPECT_EQ(img.width, 320);
    EXPECT_EQ(img.height, 240);
    EXPECT_EQ(img.bitsPerPixel, 24);
    // Pixel (15,15) lies inside the red square, which covers 10 to 19 both ways; pixel 0 is the
    // blue background. The mask leaves out the top byte.
    EXPECT_EQ(img.pixels[15 * 320 + 15] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(img.pixels[0] & 0xFFFFFF, 0x0000FFu);
}

TEST_F(AppRun, TwoRunsPrintTheSame) {
    std::string script = WriteScript("0 probe windows\n50 text \"ab\"\n90 probe log\n150 quit\n");
    RunResult a = Shell(Env("headless", script) + HELLO_APP, dir_);
    RunResult b = Shell(Env("headless", script) + HELLO_APP, dir_);
    EXPECT_EQ(a.status, 0);
    // The whole text is compared, including the tick counts the program prints, so this holds only
    // while time comes from the virtual clock.
    EXPECT_EQ(a.out, b.out);
    ExpectInOrder(a.out, {"cmdline=[]", "probe windows t=0 count=1", "char 97", "char 98", "probe log t=", " records=0 last=\"\""});
}

// The 50 ms timer must fire before the quit at 80. "loop ended" is printed only after the
// program's own loop, so its absence shows that "/run" skipped that loop.
TEST_F(AppRun, LibraryMessageLoopEndsWhenTheMainWindowGoes) {
    std::string script = WriteScript("80 quit\n");
    RunResult r = Shell(Env("headless", script) + HELLO_APP + " /run", dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectInOrder(r.out, {"cmdline=[/run]", "create", "timer 5 t=5", "close", "destroy", "ncdestroy", "exit"});
    EXPECT_EQ(r.out.find("loop ended"), std::string::npos);
}

TEST_F(AppRun, BadScriptStopsBeforeAnythingRuns) {
    std::string script = WriteScript("0 probe windows\n10 key down NOSUCHKEY\n20 quit\n");
    RunResult r = Shell(Env("headless", script) + HELLO_APP, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find(script + ":2: unknown key 'NOSUCHKEY'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("create"), std::string::npos) << "nothing half-done";
}

TEST_F(AppRun, WithoutADisplayItSaysToRunHeadless) {
    // Both display variables are removed so that the window request fails on a desktop machine
    // too.
    RunResult r = Shell(Env("window", "", "-u DISPLAY -u WAYLAND_DISPLAY") + HELLO_APP, dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("KL_DISPLAY=headless"), std::string::npos) << r.err;
    EXPECT_EQ(r.out.find("create"), std::string::npos);
}

TEST_F(AppRun, RealWindowUnderXvfbClosesOnQuit) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    std::string script = WriteScript("100 probe windows\n200 quit\n");
    // The leading "cd / && " is cut off because xvfb-run must be given the env command itself;
    // left in, it would run just "cd /" and the program would start outside the virtual display.
    RunResult r = Shell("xvfb-run -a -s '-screen 0 800x600x24' " + Env("window", script).substr(std::string("cd / && ").size()) +
                      HELLO_APP,
                  dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectInOrder(r.out, {"create", "probe windows t=10", " count=1 ", "close", "destroy", "exit"});
}

// The shell strips the quotes first: '/m ' arrives as one argument and keeps its space, while /m
// and x arrive as two and are joined by a single space.
TEST_F(AppRun, CommandLineTailIsTheArgumentsAsGiven) {
    std::string script = WriteScript("0 quit\n");
    struct Case {
        const char* args;    // as the shell passes them
        const char* expect;  // m_lpCmdLine
    } cases[] = {
        {"/m", "cmdline=[/m]\n"},     {"/M", "cmdline=[/M]\n"},           {"'/m '", "cmdline=[/m ]\n"},
        {"/mx", "cmdline=[/mx]\n"},   {"'' ", "cmdline=[]\n"},            {"/m  x", "cmdline=[/m x]\n"},
    };
    for (const auto& c : cases) {
        RunResult r = Shell(Env("headless", script) + HELLO_APP + " " + c.args, dir_);
        EXPECT_EQ(r.status, 0) << c.args;
        // rfind from position 0 is a starts-with test, so the command line must be the first thing
        // printed.
        EXPECT_EQ(r.out.rfind(c.expect, 0), 0u) << c.args << " -> " << r.out.substr(0, r.out.find('\n'));
    }
}

TEST_F(AppRun, UnknownSettingsEndTheRunWithWhy) {
    struct Case {
        const char* env;
        const char* expect;
    } cases[] = {
        {"KL_DISPLAY=headles", "KL_DISPLAY=headles: expected headless, window or fullscreen"},
        {"KL_CLOCK=virtual:0", "KL_CLOCK=virtual:0: expected real, virtual or virtual:<ms"},
        {"KL_CLOCK=fast", "KL_CLOCK=fast: expected"},
    };
    for (const auto& c : cases) {
        // The bad setting follows those from Env, and env lets the last assignment of a name win,
        // so it replaces the good value.
        RunResult r = Shell(Env("headless", "") + c.env + " " + HELLO_APP, dir_);
        EXPECT_NE(r.status, 0) << c.env;
        EXPECT_NE(r.err.find(c.expect), std::string::npos) << c.env << ": " << r.err;
        EXPECT_EQ(r.out.find("create"), std::string::npos);
    }
}
