// The launcher's start-up pieces that need no dialog: the DirectX check and
// the installer it starts, and display changes with their retries.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CHelpDialog.h"
#include "CMenuDialog.h"
#include "resource.h"
#include "platform/core/loop.h"
#include "platform/win/kernel_internal.h"
#include "platform/win/window_shared.h"
#include "tests/win/win_fixture.h"

namespace fs = std::filesystem;

namespace {

class LauncherStart : public WinTest {
protected:
    void TearDown() override {
        kl::win::SetDirectXVersionForTest(0x00040007, 0x700);
        kl::loop::SetMessageBoxHook(nullptr);
        fs::current_path(fs::temp_directory_path());
        WinTest::TearDown();
    }
};

TEST_F(LauncherStart, DirectXBelowSixStartsTheInstallerFromTheCd) {
    EXPECT_TRUE(DirectXPresent());
    kl::win::SetDirectXVersionForTest(0x00040006, 0);
    EXPECT_TRUE(DirectXPresent());
    kl::win::SetDirectXVersionForTest(0x00040005, 0);
    EXPECT_FALSE(DirectXPresent());

    // The CD's layout: the launcher runs in KLData, the installer lies in
    // ..\DirectX7 (here a script that leaves a mark).
    const fs::path cd = home_ / "cd";
    fs::create_directories(cd / "KLData");
    fs::create_directories(cd / "DirectX7");
    const fs::path mark = cd / "installer_started";
    {
        std::ofstream s(cd / "DirectX7" / "DxSetup");
        s << "#!/bin/sh\ntouch '" << mark.string() << "'\n";
    }
    fs::permissions(cd / "DirectX7" / "DxSetup", fs::perms::owner_all);
    fs::current_path(cd / "KLData");
    std::string text, caption;
    kl::loop::Icon icon = kl::loop::Icon::Information;
    kl::loop::SetMessageBoxHook([&](const kl::loop::MessageBoxRequest& box) {
        text = box.text, caption = box.caption, icon = box.icon;
        return box.buttons.front();
    });
    StartDirectXInstaller();
    EXPECT_EQ(text, "You must Install DirectX, then restart your computer!!!");
    EXPECT_EQ(caption, "Warning!");
    EXPECT_EQ(icon, kl::loop::Icon::Warning);
    for (int i = 0; i < 100 && !fs::exists(mark); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(mark));
}

TEST_F(LauncherStart, DisplayChangesRetryWithLessUntilOneWorks) {
    struct Case {
        DWORD width, height, bits, hz;
        DWORD wantWidth, wantHeight, wantBits;
    } cases[] = {
        {640, 480, 16, 85, 640, 480, 16},
        {800, 600, 16, 85, 800, 600, 16},
        {1024, 768, 24, 60, 1024, 768, 16},  // no 24-bit modes: the size alone, the depth kept
        {123, 45, 16, 85, 1024, 768, 16},    // no such size: the last try fails, nothing changes
    };
    for (const Case& c : cases) {
        ChangeDisplay(c.width, c.height, c.bits, c.hz);
        DEVMODE now{};
        now.dmSize = sizeof now;
        ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &now));
        EXPECT_EQ(now.dmPelsWidth, c.wantWidth) << c.width;
        EXPECT_EQ(now.dmPelsHeight, c.wantHeight);
        EXPECT_EQ(now.dmBitsPerPel, c.wantBits);
    }
}

}  // namespace

namespace {

// The menu without a video: it changes the display to 800 x 600 at once,
// and when it goes it puts back the settings it found.
TEST_F(LauncherStart, TheMenuShowsTheHandOverTheLanguagesAndRestoresTheDisplayWhenItGoes) {
    RegisterLauncherResources();
    WriteProfileString("Kelmora3D", "DisplayMode", "Medium");
    fs::create_directories(home_ / "KLData");
    fs::current_path(home_ / "KLData");
    ChangeDisplay(1024, 768, 32, 60);
    CMenuDialog menu;
    ASSERT_TRUE(menu.Create(IDD_CDMENU_DIALOG));
    DEVMODE now{};
    now.dmSize = sizeof now;
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &now);
    EXPECT_EQ(now.dmPelsWidth, 800u);
    EXPECT_EQ(now.dmPelsHeight, 600u);
    EXPECT_EQ(now.dmBitsPerPel, 16u);
    RECT r{};
    menu.GetWindowRect(&r);
    EXPECT_EQ(r.right - r.left, 800);
    // The hand over a language button, the arrow elsewhere.
    menu.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(740, 572));
    EXPECT_EQ(kl::win::CurrentCursor(), LoadCursor(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDC_HANDCURSOR)));
    menu.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(400, 200));
    EXPECT_EQ(kl::win::CurrentCursor(), LoadCursor(nullptr, IDC_ARROW));
    menu.DestroyWindow();
    EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &now);
    EXPECT_EQ(now.dmPelsWidth, 1024u);
    EXPECT_EQ(now.dmPelsHeight, 768u);
    EXPECT_EQ(now.dmBitsPerPel, 32u);
}

}  // namespace

namespace {

// Help reads at most 5,000 bytes of its file and always ends the text; a
// missing file is no text.
TEST_F(LauncherStart, HelpTakesALongFileInPartAndAMissingOneAsNoText) {
    RegisterLauncherResources();
    fs::current_path(home_);
    std::string text;
    while (text.size() < 6000) text += "word ";
    std::ofstream("help.txt", std::ios::binary) << text;
    for (bool vietnamese : {true, false}) {
        CHelpDialog help(vietnamese);
        ASSERT_TRUE(help.Create(IDD_HELP));
        EXPECT_EQ(help.TextLength(), vietnamese ? 5000u : 0u);
        help.DestroyWindow();
    }
}

}  // namespace
