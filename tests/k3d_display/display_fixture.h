// Shared by the in-process display tests: the walkthrough's display set up
// for real on the demo CD (headless), with a WIN.INI value of the test's
// choosing, and taken down again after each case.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "CFrame/CFrame.h"
#include "Common.h"
#include "DInput.h"
#include "DMain.h"
#include "DSound/DxSound.h"
#include "DXLib/DeviceLayer.h"
#include "DXLib/rmfull.h"
#include "HFrame.h"
#include "Mfc/CWinMain.h"
#include "Session/Chat.h"
#include "platform/core/runtime.h"

namespace k3ddisplay {

inline std::filesystem::path OutDir() {
    auto dir = std::filesystem::path(KL_BINARY_DIR) / "tests" / "k3d_display" / "out";
    std::filesystem::create_directories(dir);
    return dir;
}

// The demo CD's program folder without its model files: the display starts
// on an empty site in a fraction of the time. Made once per process.
inline std::string SiteFreeFolder() {
    struct Folder {
        std::string path;
        ~Folder() { std::filesystem::remove_all(path); }
    };
    static const Folder folder{[] {
        auto dir = std::filesystem::temp_directory_path() / ("kl_display_cd_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KL_CD_DIR) + "/dodirozi")) {
            std::string ext = entry.path().extension().string();
            if (ext == ".x" || ext == ".X") continue;
            std::filesystem::create_symlink(entry.path(), dir / entry.path().filename());
        }
        return dir.string();
    }()};
    return folder.path;
}

class DisplayTest : public ::testing::Test {
protected:
    // Starts the display with DisplayMode = value (null: no value), on the
    // whole site or on the folder without model files.
    void Start(const char* value, bool wholeSite = false) {
        home_ = std::filesystem::temp_directory_path() / ("kl_display_" + std::to_string(getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        setenv("KL_HOME", home_.c_str(), 1);
        setenv("KL_CLOCK", "virtual", 1);
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        if (value) {
            ASSERT_TRUE(WriteProfileString("Kelmora3D", "DisplayMode", value));
        }

        std::string appDir = wholeSite ? std::string(KL_CD_DIR) + "/dodirozi" : SiteFreeFolder();
        ASSERT_TRUE(SetCurrentDirectory(appDir.c_str()));
        lstrcpyn(g_szAppDir, appDir.c_str(), MAX_PATH);
        g_bQuit = false;
        g_fViewScale = 1.0f;
        g_bDither = g_bBilinear = false;

        window_ = new CWinMain;
        ASSERT_TRUE(window_->CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), "Kelmora3D",
                                      WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr));
        ASSERT_TRUE(SetUpDisplay(nullptr, SW_SHOW, window_->m_hWnd));
        ASSERT_TRUE(ApplyViewSize());
    }

    void TearDown() override {
        g_bSceneReady = false;
        if (g_pSceneRecord) {
            DestroyRecordTree(g_pSceneRecord);
            g_pSceneRecord = nullptr;
        }
        ReleaseScene();
        if (g_pMapImage) {
            g_pMapImage->Release();
            g_pMapImage = nullptr;
        }
        if (g_pCamera) {
            g_pCamera->Release();
            g_pCamera = nullptr;
        }
        if (g_pBody) {
            g_pBody->Release();
            g_pBody = nullptr;
        }
        ReleaseInput();
        ReleaseSound();
        TearDownDisplay();
        if (window_) {
            window_->DestroyWindow();
            delete window_;
            window_ = nullptr;
        }
        g_bQuit = false;
        g_bChatActive = g_bSendPending = false;
        unsetenv("KL_HOME");
        unsetenv("KL_CLOCK");
        kl::ReloadSettings();
        std::filesystem::remove_all(home_);
    }

    LRESULT Key(UINT key) { return SendMessage(window_->m_hWnd, WM_KEYDOWN, key, 0); }
    LRESULT Char(char c) { return SendMessage(window_->m_hWnd, WM_CHAR, WPARAM(BYTE(c)), 0); }

    std::string ModeName() const {
        return std::to_string(g_nScreenWidth) + "x" + std::to_string(g_nScreenHeight) + "x" +
               std::to_string(g_nScreenDepth);
    }
    std::string DriverName() const { return g_dl.drivers[g_dl.nCurrentDriver].szName; }

    CWinMain* window_ = nullptr;
    std::filesystem::path home_;
};

}  // namespace k3ddisplay
