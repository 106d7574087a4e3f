// The walkthrough's error log, result-code texts and error box.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "ErrorLog.h"
#include "platform/core/runtime.h"
#include "platform/dmusic/dmusic.h"
#include "platform/dsound/dsound.h"

namespace fs = std::filesystem;

namespace {

// Exercises the error log through a real file: the fixture gives a test its own temporary
// directory, points KL_HOME at it, and reads KlError.log back as text once the log is closed. The
// tests below the fixture need no directory. They look codes up in ErrorText directly, or capture
// standard output to see the box that ShowError prints on the headless display.
class ErrorLogTest : public ::testing::Test {
protected:
    void UseHome(const std::string& home) {
        ::setenv("KL_HOME", home.c_str(), 1);
        // The reload must follow setenv, so that the settings are read with the new home.
        kl::ReloadSettings();
    }
    void SetUp() override {
        // Test name and process id keep parallel runs apart; anything left under the same name is
        // deleted before use.
        home_ = fs::temp_directory_path() / ("kl_errlog_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
                                             std::to_string(::getpid()));
        fs::remove_all(home_);
        fs::create_directories(home_);
        UseHome(home_.string());
    }
    void TearDown() override {
        // The tests have closed the log by now, so this also relies on closing twice being
        // harmless.
        CloseErrorLog();
        fs::remove_all(home_);
    }
    std::string Log() {
        // A log that was never created reads as an empty string.
        std::ifstream in(home_ / "KlError.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path home_;
};

TEST_F(ErrorLogTest, EachRunKeepsOnlyItsOwnRecords) {
    OpenErrorLog();
    ReportError(KL_HR(0x887601C2), "HFrame", 12);
    CloseErrorLog();
    OpenErrorLog();
    ReportError(E_OUTOFMEMORY, "Common", 345);
    ReportError(KL_HR(0x12345678), "rmfull", 7);
    CloseErrorLog();
    // Comparing the whole text shows that reopening dropped the HFrame record, and that the second
    // run's records stand in call order.
    EXPECT_EQ(Log(),
              "ERROR: Not enough memory to carry out the call.\n**** FILE: Common, LINE: 345 *****\n"
              "ERROR: Unrecognized error value.\n**** FILE: rmfull, LINE: 7 *****\n");
}

TEST_F(ErrorLogTest, TrailingSeparatorGivesOneBackslash) {
    UseHome(home_.string() + "/");
    OpenErrorLog();
    ReportError(E_FAIL, "HFrame", 1);
    CloseErrorLog();
    EXPECT_NE(Log().find("LINE: 1 *****"), std::string::npos);
}

TEST_F(ErrorLogTest, ReportsWithoutAnOpenLogAreDropped) {
    UseHome((home_ / "no" / "such" / "dir\x01").string());
    ::chmod(home_.c_str(), 0500);  // nothing can be created below
    OpenErrorLog();
    ReportError(E_FAIL, "HFrame", 1);  // must neither crash nor write elsewhere
    CloseErrorLog();
    ::chmod(home_.c_str(), 0700);
    // The directory is writable again, so here it is the closed log alone that keeps the record
    // out.
    ReportError(E_FAIL, "HFrame", 2);
    EXPECT_FALSE(fs::exists(home_ / "KlError.log"));
}

TEST(ErrorText, KnownUnknownAndZero) {
    // The codes are unsigned because values from 0x80000000 up do not fit a signed HRESULT without
    // a cast. 0x88760001 shares its upper half with 0x88760313 yet has no text, so a match needs
    // the whole code.
    struct Case { uint32_t code; const char* text; } cases[] = {
        {0, "No error."},
        {0x887601C2, "The surface's memory was lost; restore the surface."},  // surface lost
        {0x88760313, "The file could not be opened."},                         // retained mode: file not found
        {0x80004005, "Something went wrong that has no code of its own."},
        {0x88760001, "Unrecognized error value."},
        {0xFFFFFFFF, "Unrecognized error value."},
        {1, "Unrecognized error value."},
    };
    for (const auto& c : cases) EXPECT_STREQ(ErrorText(static_cast<HRESULT>(c.code)), c.text) << std::hex << c.code;
}

// Every failure the sound and music modules can return reads as itself in
// the log, first of all a machine without a sound device.
TEST(ErrorText, SoundAndMusicCodes) {
    EXPECT_STREQ(ErrorText(DSERR_NODRIVER), "No sound device or driver is available; the visit runs silently.");
    const HRESULT codes[] = {DSERR_ALLOCATED, DSERR_CONTROLUNAVAIL, DSERR_INVALIDCALL, DSERR_PRIOLEVELNEEDED,
                             DSERR_BADFORMAT, DSERR_NODRIVER, DSERR_ALREADYINITIALIZED, DSERR_BUFFERLOST,
                             DSERR_OTHERAPPHASPRIO, DSERR_UNINITIALIZED, DMUS_E_DRIVER_FAILED, DMUS_E_NOSYNTHSINK,
                             DMUS_E_ALREADY_INITED, DMUS_E_NOT_FOUND, DMUS_E_NOT_INIT, DMUS_E_SET_UNSUPPORTED,
                             DMUS_E_LOADER_NOCLASSID, DMUS_E_LOADER_BADPATH, DMUS_E_LOADER_FAILEDOPEN,
                             DMUS_E_LOADER_FORMATNOTSUPPORTED, DMUS_E_LOADER_NOFILENAME, DMUS_E_INVALIDFILE};
    // Checks only that each code has some text of its own, not which one.
    for (HRESULT c : codes)
        EXPECT_STRNE(ErrorText(c), "Unrecognized error value.") << std::hex << static_cast<uint32_t>(c);
}

TEST(ShowError, FormatsCutsAndShowsTheBox) {
    ::setenv("KL_DISPLAY", "headless", 1);
    kl::ReloadSettings();
    testing::internal::CaptureStdout();
    ShowError("Cannot load file: %s\n", "Nguoi\\Zerin01.bmp");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("msgbox caption=\"Error message\""), std::string::npos) << out;
    EXPECT_NE(out.find("Zerin01.bmp"), std::string::npos) << out;

    // Of the 600 characters, a run of 253 must be found and a run of 254 must not, so the message
    // is cut at exactly 253.
    std::string longText(600, 'x');
    testing::internal::CaptureStdout();
    ShowError("%s", longText.c_str());
    out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(std::string(253, 'x')), std::string::npos);
    EXPECT_EQ(out.find(std::string(254, 'x')), std::string::npos);
}

}  // namespace
