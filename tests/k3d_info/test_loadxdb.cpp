// LoadInfoText on small databases of its own: entry names, joining, the
// size cut, the database's own template and the registered one, and the
// messages for what is missing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "Globals.h"
#include "LoadDBFile/Loadxdb.h"

namespace fs = std::filesystem;

namespace {

// Entries in the form the demo CD writes: the file declares ID as a count
// and that many strings.
const char kOwnTemplate[] =
    "xof 0302txt 0032\n"
    "template ID {\n <3D82AB43-62DA-11cf-AB39-00F000000001>\n DWORD nStrings;\n array STRING Datas[nStrings];\n}\n"
    "template Point {\n <3D82AB43-62DA-11cf-AB39-00F000000077>\n FLOAT x;\n FLOAT y;\n FLOAT z;\n}\n"
    "ID _12 {\n 3;\n \"The west \",\n \"stele\",\n \"\xB8 house\";\n}\n"
    "ID _-2147483648 {\n 1;\n \"far\";\n}\n"
    "ID _5 {\n 0;\n}\n"
    "Point _9 {\n 1.0; 2.0; 3.0;\n}\n";

class LoadInfoTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("kl_infodb_" + std::to_string(getpid()) + "_" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "Database");
        std::snprintf(g_szAppDir, sizeof g_szAppDir, "%s", dir_.string().c_str());
        std::strcpy(g_infoText, "previous");
    }
    void TearDown() override { fs::remove_all(dir_); }
    void Write(const std::string& name, const std::string& text) {
        std::ofstream(dir_ / "Database" / name, std::ios::binary) << text;
    }
    // Runs the load with standard output captured: the message boxes print
    // their lines there.
    HRESULT Load(const char* file, DWORD id, std::string* boxes = nullptr) {
        testing::internal::CaptureStdout();
        HRESULT hr = LoadInfoText(file, id);
        std::string out = testing::internal::GetCapturedStdout();
        if (boxes) *boxes = out;
        return hr;
    }
    fs::path dir_;
};

TEST_F(LoadInfoTextTest, EntriesAreFoundByTheirSignedIdAndJoined) {
    Write("Kelmora.db", kOwnTemplate);
    std::string boxes;
    EXPECT_EQ(Load("Kelmora.db", 12, &boxes), 0);
    // Three strings, nothing between them, one NUL after; 8-bit bytes kept.
    EXPECT_EQ(std::string(g_infoText), "The west stele\xB8 house");
    EXPECT_EQ(std::strlen(g_infoText), 21u);
    EXPECT_EQ(boxes, "");

    EXPECT_EQ(Load("Kelmora.db", 2147483648u), 0);
    EXPECT_STREQ(g_infoText, "far");

    EXPECT_EQ(Load("Kelmora.db", 5), 0);
    EXPECT_STREQ(g_infoText, "");
}

TEST_F(LoadInfoTextTest, WhatIsMissingIsShownAndTheTextKept) {
    Write("Kelmora.db", kOwnTemplate);
    std::string boxes;
    EXPECT_EQ(Load("Kelmora.db", 7, &boxes), 0);
    EXPECT_NE(boxes.find("text=\"***ID: '_7': "), std::string::npos) << boxes;
    EXPECT_STREQ(g_infoText, "previous");

    // The file named as the caller gave it, not its path.
    EXPECT_NE(Load("Missing.db", 12, &boxes), 0);
    EXPECT_NE(boxes.find("text=\"Cannot open x file: Missing.db\\n"), std::string::npos) << boxes;
    EXPECT_STREQ(g_infoText, "previous");

    // An object whose data are no strings cannot be read: no message.
    EXPECT_EQ(Load("Kelmora.db", 9, &boxes), E_FAIL);
    EXPECT_EQ(boxes, "");
    EXPECT_STREQ(g_infoText, "previous");
}

TEST_F(LoadInfoTextTest, ADatabaseWithoutItsOwnTemplateIsReadWithTheRegisteredOne) {
    // A size, a count, then the strings.
    Write("Plain.db", "xof 0302txt 0032\nID _3 {\n 99;\n 2;\n \"one \",\n \"two\";\n}\n");
    EXPECT_EQ(Load("Plain.db", 3), 0);
    EXPECT_STREQ(g_infoText, "one two");
}

TEST_F(LoadInfoTextTest, ALongTextIsCutToTheBuffer) {
    std::string a(9000, 'a'), b(9000, 'b');
    Write("Long.db", std::string(kOwnTemplate) + "ID _1 {\n 2;\n \"" + a + "\",\n \"" + b + "\";\n}\n");
    EXPECT_EQ(Load("Long.db", 1), 0);
    ASSERT_EQ(std::strlen(g_infoText), size_t(INFO_TEXT_SIZE - 1));
    EXPECT_EQ(std::string(g_infoText, 9000), a);
    EXPECT_EQ(g_infoText[INFO_TEXT_SIZE - 2], 'b');
}

}  // namespace
