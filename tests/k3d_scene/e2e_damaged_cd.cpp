// The walkthrough on damaged copies of the demo CD: every model file that
// does not load to its end leaves one log record naming it and the reader's
// reason; a copy from which nothing loads says so in a message box; eight
// copies sharing one Windows directory leave a log of whole records.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/run_program.h"

namespace fs = std::filesystem;

namespace {

// A copy of the CD's walkthrough folder: the program copied (it finds its
// data beside its own path), everything else linked, then damaged.
fs::path CopyOfTheCd(const std::string& name) {
    fs::path from = fs::path(KL_KELMORA3D).parent_path();
    fs::path dir = fs::temp_directory_path() / ("kl_damaged_" + name + "_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    for (const auto& entry : fs::directory_iterator(from)) {
        if (entry.path().filename() == fs::path(KL_KELMORA3D).filename())
            fs::copy_file(entry.path(), dir / entry.path().filename());
        else
            fs::create_symlink(entry.path(), dir / entry.path().filename());
    }
    return dir;
}

void Truncate(const fs::path& file, double fraction) {
    fs::path target = fs::read_symlink(file);
    std::ifstream in(target, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), {});
    fs::remove(file);
    std::ofstream(file, std::ios::binary) << bytes.substr(0, static_cast<size_t>(bytes.size() * fraction));
}

std::string Text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The log's records; fails the test on any line that is not part of a
// whole two-line record.
std::vector<std::string> Records(const std::string& log) {
    std::vector<std::string> records;
    std::istringstream in(log);
    std::string first, second;
    while (std::getline(in, first)) {
        EXPECT_EQ(first.rfind("ERROR: ", 0), 0u) << first;
        EXPECT_TRUE(std::getline(in, second)) << "a record without its second line";
        EXPECT_EQ(second.rfind("**** FILE: ", 0), 0u) << second;
        EXPECT_EQ(second.substr(second.size() - 6), " *****") << second;
        records.push_back(first);
    }
    EXPECT_TRUE(log.empty() || log.back() == '\n');
    return records;
}

e2e::Run RunOn(const fs::path& cd) {
    e2e::Run run;
    run.exe = cd / fs::path(KL_KELMORA3D).filename();
    run.script = "100 probe log\n200 quit\n";
    run.timeoutSeconds = 120;
    return run;
}

TEST(DamagedCd, EachFileThatDidNotLoadIsLoggedOnce) {
    fs::path cd = CopyOfTheCd("files");
    fs::remove(cd / "Thaihoc.x");
    Truncate(cd / "Nhabia.x", 0.5);
    e2e::Result r = e2e::Execute(RunOn(cd));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(r.Lines("msgbox").empty()) << "the rest of the site loaded: " << r.out;
    std::vector<std::string> records = Records(Text(r.home / "KlError.log"));
    ASSERT_EQ(records.size(), 2u) << Text(r.home / "KlError.log");
    EXPECT_NE(records[0].find("Nhabia.x did not load to its end: "), std::string::npos) << records[0];
    EXPECT_NE(records[0].find("offset"), std::string::npos) << records[0];
    EXPECT_NE(records[1].find("Thaihoc.x did not load to its end: "), std::string::npos) << records[1];
    EXPECT_NE(records[1].find("no such file"), std::string::npos) << records[1];
    fs::remove_all(cd);
    fs::remove_all(r.home);
}

TEST(DamagedCd, WithoutTemplatesTheVisitorIsTold) {
    fs::path cd = CopyOfTheCd("templates");
    fs::remove(cd / "Template.inp");
    e2e::Result r = e2e::Execute(RunOn(cd));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> boxes = r.Lines("msgbox");
    ASSERT_EQ(boxes.size(), 1u) << r.out;
    EXPECT_NE(boxes[0].find("Nothing of the site could be loaded."), std::string::npos) << boxes[0];
    EXPECT_NE(boxes[0].find("Template.inp"), std::string::npos) << boxes[0];
    EXPECT_EQ(Records(Text(r.home / "KlError.log")).size(), 8u) << "one record for each model file";
    fs::remove_all(cd);
    fs::remove_all(r.home);
}

TEST(DamagedCd, EightCopiesShareOneWindowsDirectory) {
    // Copy i lacks the first i + 1 model files, so each copy writes a log of
    // its own length; the walkthrough only reads win.ini.
    const char* const files[] = {"Kelmora mon.x", "Kelmora.x", "Nhabia.x", "Thaihoc.x",
                                 "KVC_lower_1.x", "KhuDaiBai2.x", "Honuoc.x", "Lands.x"};
    constexpr size_t kCopies = 8;
    std::vector<fs::path> cds;
    for (size_t i = 0; i < kCopies; i++) {
        cds.push_back(CopyOfTheCd("shared" + std::to_string(i)));
        for (size_t f = 0; f <= i; f++) fs::remove(cds[i] / files[f]);
    }
    fs::path home = fs::temp_directory_path() / ("kl_shared_home_" + std::to_string(::getpid()));
    fs::create_directories(home);
    const std::string ini = "[Kelmora3D]\r\nDisplayMode=Min\r\n";
    std::ofstream(home / "win.ini", std::ios::binary) << ini;
    // One script file for all: a run given its script as text writes it
    // into its home, which the copies share.
    fs::path script = fs::temp_directory_path() / ("kl_shared_script_" + std::to_string(::getpid()) + ".txt");
    std::ofstream(script) << RunOn(cds[0]).script;
    std::vector<e2e::Result> results(kCopies);
    std::vector<std::thread> copies;
    for (size_t i = 0; i < kCopies; i++)
        copies.emplace_back([&, i] {
            e2e::Run run = RunOn(cds[i]);
            run.script.clear();
            run.env["KL_SCRIPT"] = script.string();
            run.env["KL_THREADS"] = "1";  // eight renderers at once: one thread each is plenty
            run.home = home;
            results[i] = e2e::Execute(run);
        });
    for (std::thread& t : copies) t.join();
    for (const e2e::Result& r : results) {
        EXPECT_FALSE(r.timedOut);
        EXPECT_EQ(r.exitCode, 0) << r.err;
    }
    // The log is the whole log of one copy: its records, in order, and
    // nothing of the others (no zero bytes, no record cut or mixed in).
    std::string log = Text(home / "KlError.log");
    EXPECT_EQ(log.find('\0'), std::string::npos);
    std::vector<std::string> records = Records(log);
    ASSERT_GE(records.size(), 1u) << log;
    ASSERT_LE(records.size(), kCopies) << log;
    const fs::path& writer = cds[records.size() - 1];
    for (size_t f = 0; f < records.size(); f++) {
        std::string path = (writer / files[f]).string();  // in the Windows form the program names it
        std::replace(path.begin(), path.end(), '/', '\\');
        EXPECT_EQ(records[f].rfind("ERROR: " + path + " did not load", 0), 0u) << records[f];
    }
    EXPECT_EQ(Text(home / "win.ini"), ini);
    for (const fs::path& cd : cds) fs::remove_all(cd);
    fs::remove_all(home);
    fs::remove(script);
}

}  // namespace
