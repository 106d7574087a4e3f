// The walkthrough started and stopped for real, headless: the command line,
// the error log's life, the working directory, and a real window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

e2e::Run Walkthrough(std::vector<std::string> args = {}) {
    e2e::Run run;
    run.exe = KL_KELMORA3D;
    run.args = std::move(args);
    run.script = "500 probe windows\n500 quit\n";
    return run;
}

TEST(Spine, QuitEndsTheRunCleanlyAndTheLogStartsEmpty) {
    e2e::Run run = Walkthrough();
    // A folder of this process: runs of the suite side by side share /tmp.
    run.home = fs::temp_directory_path() / ("kl_e2e_spine_log_" + std::to_string(getpid()));
    fs::create_directories(run.home);
    std::ofstream(run.home / "KlError.log") << "ERROR: from an earlier run\n";
    e2e::Result r = e2e::Execute(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    ASSERT_EQ(r.Lines("probe windows").size(), 1u) << r.out;
    EXPECT_NE(r.out.find("\"Kelmora3D\":0,0,640,480"), std::string::npos) << r.out;
    EXPECT_EQ(fs::file_size(r.home / "KlError.log"), 0u);
    fs::remove_all(run.home);
}

TEST(Spine, OnlyExactlySlashMAsksForASharedVisit) {
    // A shared visit opens its session first; started without a lobby and
    // with no session chosen, such a run ends before its window and its log
    // exist. The
    // runs use a copy of the program in a folder without the CD's data, so
    // every other run stops quickly at display set-up, after the log and the
    // window were made, with its start-up message.
    const fs::path bare = fs::temp_directory_path() / ("kl_e2e_spine_bare_" + std::to_string(getpid()));
    fs::remove_all(bare);
    fs::create_directories(bare);
    fs::copy_file(KL_KELMORA3D, bare / "kelmora3d");
    struct Case { std::vector<std::string> args; bool shared; } cases[] = {
        {{"/m"}, true}, {{"/M"}, false}, {{"/m "}, false}, {{"/mx"}, false}, {{"/m", "x"}, false}, {{}, false},
    };
    for (const auto& c : cases) {
        e2e::Run run = Walkthrough(c.args);
        run.exe = bare / "kelmora3d";
        e2e::Result r = e2e::Execute(run);
        std::string label = c.args.empty() ? "(none)" : "'" + c.args[0] + "'" + (c.args.size() > 1 ? " +" : "");
        ASSERT_FALSE(r.timedOut) << label;
        EXPECT_EQ(r.exitCode, 0) << label << r.err;
        EXPECT_EQ(fs::exists(r.home / "KlError.log"), !c.shared) << label;
        const bool startupMessage = r.out.find("Cannot initialize application, exit...") != std::string::npos;
        EXPECT_EQ(startupMessage, !c.shared) << label << r.out;
        fs::remove_all(r.home);
    }
    fs::remove_all(bare);
}

TEST(Spine, StartedFromElsewhereItWorksInItsOwnFolder) {
    e2e::Run run = Walkthrough();
    run.cwd = "/";
    e2e::Result r = e2e::Execute(run);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Lines("probe windows").size(), 1u);
    fs::remove_all(r.home);
}

TEST(Spine, ABadScriptStopsBeforeAnythingRuns) {
    e2e::Run run = Walkthrough();
    run.script = "100 probe windows\n200 jump\n";
    e2e::Result r = e2e::Execute(run);
    EXPECT_NE(r.exitCode, 0);
    EXPECT_NE(r.err.find(":2:"), std::string::npos) << r.err;
    EXPECT_TRUE(r.Lines("probe").empty());
    EXPECT_FALSE(fs::exists(r.home / "KlError.log"));
    fs::remove_all(r.home);
}

TEST(Spine, ShowsARealWindowUnderAnXServer) {
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    e2e::Run run = Walkthrough();
    run.exe = "/usr/bin/xvfb-run";
    run.args = {"-a", "-s", "-screen 0 800x600x24", KL_KELMORA3D};
    run.env["KL_DISPLAY"] = "window";
    // The X and sound libraries a real window brings load and unload helper
    // modules whose leaks the checker can no longer attribute; our own code
    // is leak-checked by the headless runs.
    run.env["ASAN_OPTIONS"] = "detect_leaks=0";
    run.script = "300 probe windows\n600 quit\n";
    e2e::Result r = e2e::Execute(run);
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.Lines("probe windows").size(), 1u) << r.out << r.err;
    fs::remove_all(r.home);
}

}  // namespace
