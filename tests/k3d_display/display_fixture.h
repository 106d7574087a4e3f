// Shared by the in-process display tests: the walkthrough's display set up
// for real on the demo CD (headless), with a WIN.INI value of the test's
// choosing, and taken down again after each case.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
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
    // The destructor runs when the static below is destroyed at normal process exit. It deletes
    // the links and not the files they point to, so the CD folder is left whole.
    struct Folder {
        std::string path;
        ~Folder() { std::filesystem::remove_all(path); }
    };
    // The lambda runs on the first call only; later calls return the stored path. The process id
    // in the folder name keeps test programs running side by side out of each other's folders.
    static const Folder folder{[] {
        auto dir = std::filesystem::temp_directory_path() / ("kl_display_cd_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const auto& entry : std::filesystem::directory_iterator(std::string(KL_CD_DIR) + "/dodirozi")) {
            std::string ext = entry.path().extension().string();
            if (ext == ".x" || ext == ".X") continue;
            // The link stores the entry's path as it was iterated, so KL_CD_DIR has to be absolute
            // for the links to resolve from the temporary folder.
            std::filesystem::create_symlink(entry.path(), dir / entry.path().filename());
        }
        return dir.string();
    }()};
    return folder.path;
}

// The back buffer's pixels as 0xRRGGBB, read through a lock.
struct Pixels {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;
    // Rows are stored top to bottom without padding; x and y are not range-checked.
    uint32_t At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

// Expects a 16-bit surface laid out 5-6-5. The pixels are copied out, so the result stays valid
// after the unlock.
inline Pixels Read(LPDIRECTDRAWSURFACE surface) {
    Pixels p;
    DDSURFACEDESC desc{};
    desc.dwSize = sizeof desc;
    EXPECT_EQ(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr), DD_OK);
    p.width = int(desc.dwWidth);
    p.height = int(desc.dwHeight);
    p.rgb.resize(size_t(p.width) * size_t(p.height));
    EXPECT_EQ(desc.ddpfPixelFormat.dwRGBBitCount, 16u);
    for (int y = 0; y < p.height; ++y) {
        // lPitch counts bytes and may exceed width * 2, so the row is stepped to in bytes before
        // the cast to 16-bit pixels.
        auto* row = reinterpret_cast<const uint16_t*>(static_cast<const uint8_t*>(desc.lpSurface) + y * desc.lPitch);
        for (int x = 0; x < p.width; ++x) {
            uint32_t v = row[x];
            uint32_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
            // Scales each channel to 0..255, rounding down: 0x8410 splits into 16, 32, 16 and
            // gives 131, 129, 131, or 0x838183, while full channels give exactly 255.
            p.rgb[size_t(y) * size_t(p.width) + size_t(x)] = (r * 255 / 31) << 16 | (g * 255 / 63) << 8 | (b * 255 / 31);
        }
    }
    surface->Unlock(nullptr);
    return p;
}

// Each case calls Start itself, since it picks the mode; TearDown then runs even when Start
// stopped halfway.
class DisplayTest : public ::testing::Test {
protected:
    // Starts the display with DisplayMode = value (null: no value), on the
    // whole site or on the folder without model files.
    void Start(const char* value, bool wholeSite = false) {
        // A failed ASSERT here returns from Start only, and the calling case carries on.
        home_ = std::filesystem::temp_directory_path() / ("kl_display_" + std::to_string(getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        // The environment is set before the settings are reloaded, and the profile value is
        // written after that, into a home folder just emptied of any earlier case's values.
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
        // These globals outlive a case, so they are put back to known values before the display is
        // set up.
        g_bQuit = false;
        g_fViewScale = 1.0f;
        g_bDither = g_bBilinear = false;

        // The window comes first because SetUpDisplay takes its handle.
        window_ = new CWinMain;
        ASSERT_TRUE(window_->CreateEx(WS_EX_TOPMOST, AfxRegisterWndClass(CS_HREDRAW | CS_VREDRAW), "Kelmora3D",
                                      WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr));
        ASSERT_TRUE(SetUpDisplay(nullptr, SW_SHOW, window_->m_hWnd));
        ASSERT_TRUE(ApplyViewSize());
    }

    void TearDown() override {
        // Cleared before anything is released, so the flag never claims a scene that is partly
        // gone.
        g_bSceneReady = false;
        // The null checks cover a Start that failed early, and clearing each pointer keeps the
        // next TearDown from releasing it twice.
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
            // Destroyed after the display that was given its handle; the fixture owns the object
            // and deletes it last.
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

    // SendMessage returns after the handler has run, so a case can check the effect at once. No
    // WM_CHAR follows from this; Char sends that separately.
    LRESULT Key(UINT key) { return SendMessage(window_->m_hWnd, WM_KEYDOWN, key, 0); }
    // The BYTE cast stops sign extension where char is signed: 0xE9 arrives as 233.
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
