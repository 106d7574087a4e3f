// A clean desktop for each case: no windows, empty queues, the virtual
// clock at 0, nothing held, a Windows directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/core/input.h"
#include "platform/core/loop.h"
#include "platform/core/runtime.h"
#include "platform/win/win.h"
#include "platform/win/window_shared.h"

class WinTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        home_ = std::filesystem::temp_directory_path() /
                (std::string("kl_win_") + info->test_suite_name() + "_" + info->name() + "_" + std::to_string(::getpid()));
        std::filesystem::remove_all(home_);
        std::filesystem::create_directories(home_);
        ::setenv("KL_HOME", home_.c_str(), 1);
        ::setenv("KL_CLOCK", "virtual", 1);
        ::setenv("KL_DISPLAY", "headless", 1);
        ::unsetenv("KL_SCRIPT");
        kl::ReloadSettings();
        kl::clock::ResetForTest();
        kl::win::ResetForTest();
        kl::input::ResetForTest();
    }
    void TearDown() override {
        kl::win::ResetForTest();
        std::filesystem::remove_all(home_);
    }

    // Takes every waiting message, dispatching each.
    int Pump() {
        MSG m;
        int n = 0;
        while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessage(&m);
            ++n;
        }
        return n;
    }

    std::filesystem::path home_;
};

// A window class whose procedure records every message it gets.
struct Recorded {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
inline std::vector<Recorded> g_log;
inline LRESULT RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_log.push_back({h, m, w, l});
    return DefWindowProc(h, m, w, l);
}
inline void RegisterRecorder(const char* name = "Rec") {
    WNDCLASS wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = name;
    RegisterClass(&wc);
}
// The messages of one window, in order, leaving out the ones in skip.
inline std::vector<UINT> MessagesOf(HWND h, std::vector<UINT> only = {}) {
    std::vector<UINT> out;
    for (const auto& r : g_log) {
        if (h && r.hwnd != h) continue;
        if (!only.empty() && std::find(only.begin(), only.end(), r.message) == only.end()) continue;
        out.push_back(r.message);
    }
    return out;
}
