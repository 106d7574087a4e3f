// The device layer's choices on lists of our own: the sorted mode choice
// against the configured maximum, the driver rule with and without a
// configured name, the driver-step conditions, and the profile value's table.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Common.h"
#include "DXLib/DeviceLayer.h"
#include "DXLib/rmfull.h"
#include "platform/core/runtime.h"

namespace {

// Checks the choices behind the display set-up without opening a display: a sorted list of modes
// is searched for the largest one within a maximum, a list of drivers for the one that suits a
// colour depth, and the profile value is turned into those limits. The helpers build mode and
// driver lists by hand, so that an expected mode or index follows from the list in the test. The
// last test writes a real win.ini in a temporary folder and reads the result from g_dlConfig.
std::vector<DLMode> Modes(std::initializer_list<std::array<int, 3>> list) {
    std::vector<DLMode> m;
    for (auto& v : list) m.push_back({v[0], v[1], v[2], FALSE});
    return m;
}

std::string Describe(const DLMode& m) {
    return std::to_string(m.w) + "x" + std::to_string(m.h) + "x" + std::to_string(m.bpp);
}

// Every mode of the virtual display, in the order it lists them.
const auto kVirtualDisplay = {
    std::array<int, 3>{320, 240, 8}, {400, 300, 8}, {512, 384, 8}, {640, 480, 8}, {800, 600, 8}, {1024, 768, 8},
    {320, 240, 16}, {400, 300, 16}, {512, 384, 16}, {640, 480, 16}, {800, 600, 16}, {1024, 768, 16},
    {320, 240, 32}, {400, 300, 32}, {512, 384, 32}, {640, 480, 32}, {800, 600, 32}, {1024, 768, 32},
};

TEST(ModeChoice, SortsByDepthThenWidthThenHeightDescending) {
    // Two modes differ in height alone, 640x480x16 and 640x400x16, and the widest one comes last
    // because its depth of 8 is compared before its size.
    auto modes = Modes({{640, 480, 16}, {640, 400, 16}, {1024, 768, 8}, {320, 240, 32}, {800, 600, 16}});
    DL_SortModes(modes.data(), int(modes.size()));
    std::vector<std::string> order;
    for (auto& m : modes) order.push_back(Describe(m));
    EXPECT_EQ(order, (std::vector<std::string>{"320x240x32", "800x600x16", "640x480x16", "640x400x16", "1024x768x8"}));
}

TEST(ModeChoice, TakesTheLargestModeWithinTheMaximum) {
    struct Case {
        const char* name;
        std::vector<DLMode> modes;
        int maxW, maxH, maxBpp;
        std::string expected;
    } cases[] = {
        {"Min", Modes(kVirtualDisplay), 400, 300, 16, "400x300x16"},
        {"Auto", Modes(kVirtualDisplay), 640, 480, 16, "640x480x16"},
        {"Good", Modes(kVirtualDisplay), 800, 600, 16, "800x600x16"},
        {"Max", Modes(kVirtualDisplay), 1024, 768, 16, "1024x768x16"},
        {"Min without 400x300", Modes({{320, 240, 16}, {640, 480, 16}, {512, 384, 16}, {320, 240, 8}}), 400, 300, 16,
         "320x240x16"},
        {"a wider but lower mode does not replace", Modes({{400, 240, 16}, {320, 300, 16}}), 400, 300, 16,
         "400x240x16"},
        {"nothing fits: the first sorted mode", Modes({{640, 480, 16}, {800, 600, 32}}), 400, 300, 16,
         "800x600x32"},
    };
    for (auto& c : cases) {
        // Sorting comes first because DL_ChooseMode relies on the order: when nothing fits it
        // falls back to index 0. In that case's list 800x600x32 sorts ahead by depth and is
        // returned although it exceeds 400x300x16.
        DL_SortModes(c.modes.data(), int(c.modes.size()));
        int i = DL_ChooseMode(c.modes.data(), int(c.modes.size()), c.maxW, c.maxH, c.maxBpp);
        ASSERT_GE(i, 0) << c.name;
        EXPECT_EQ(Describe(c.modes[size_t(i)]), c.expected) << c.name;
    }
    // An empty list has no first mode to fall back to, so the answer is -1.
    EXPECT_EQ(DL_ChooseMode(nullptr, 0, 640, 480, 16), -1);
}

DLDriver Driver(const char* name, bool hardware, D3DCOLORMODEL model, DWORD depths) {
    // The empty braces zero the fields not set below; the name must fit szName, as strcpy does not
    // check.
    DLDriver d{};
    std::strcpy(d.szName, name);
    d.bIsHardware = hardware;
    d.colorModel = model;
    d.dwRenderDepths = depths;
    return d;
}

TEST(DriverChoice, FollowsTheRuleAndTheConfiguredNameOnce) {
    const DWORD d16 = DDBD_16, d8 = DDBD_8, all = DDBD_8 | DDBD_16 | DDBD_32;
    std::vector<DLDriver> software = {Driver("RGB Emulation", false, D3DCOLOR_RGB, d16 | DDBD_32),
                                      Driver("Ramp Emulation", false, D3DCOLOR_MONO, all)};
    std::vector<DLDriver> noRamp = {Driver("RGB Emulation", false, D3DCOLOR_RGB, d16),
                                    Driver("MMX Emulation", false, D3DCOLOR_RGB, d16)};
    std::vector<DLDriver> withHardware = {Driver("Ramp Emulation", false, D3DCOLOR_MONO, all),
                                          Driver("Accelerator", true, D3DCOLOR_RGB, d16),
                                          Driver("Accelerator 8", true, D3DCOLOR_RGB, d8)};
    // Expected values are list indices. Hardware outranks mono lighting, so withHardware gives 1
    // at 16 bits, not the Ramp driver at 0. Asking for Accelerator 8 there also gives 1, because
    // that driver renders only at 8 bits and the rule takes over.
    struct Case {
        const char* name;
        const std::vector<DLDriver>* drivers;
        DWORD depths;
        const char* wanted;
        int expected;
    } cases[] = {
        {"mono lighting wins between software drivers", &software, d16, "", 1},
        {"only drivers of the depth count", &software, d8, "", 1},
        {"configured name", &software, d16, "Ramp Emulation", 1},
        {"configured name over the rule", &software, d16, "RGB Emulation", 0},
        {"Min without a Ramp Emulation driver: the rule", &noRamp, d16, "Ramp Emulation", 0},
        {"names compare exactly", &software, d16, "ramp emulation", 1},
        {"hardware over software", &withHardware, d16, "", 1},
        {"a name that cannot render at the depth is passed over", &withHardware, d16, "Accelerator 8", 1},
        {"no driver for the depth", &noRamp, d8, "", -1},
    };
    for (auto& c : cases) {
        char wanted[40];
        // DL_ChooseDriver empties the name it is given, so each case passes a writable copy of its
        // literal.
        std::strcpy(wanted, c.wanted);
        EXPECT_EQ(DL_ChooseDriver(c.drivers->data(), int(c.drivers->size()), c.depths, wanted), c.expected) << c.name;
        if (c.expected >= 0) {
            EXPECT_STREQ(wanted, "") << c.name << ": the name applies to one choice only";
        }
    }
    char wanted[40] = "RGB Emulation";
    // Both calls share one buffer: the first obeys the name and gives 0, and the second finds it
    // empty and gives 1, the mono driver.
    EXPECT_EQ(DL_ChooseDriver(software.data(), 2, d16, wanted), 0);
    EXPECT_EQ(DL_ChooseDriver(software.data(), 2, d16, wanted), 1) << "the second choice ignores the name";
}

TEST(DriverChoice, StepsOnlyWithinTheFirstFiveDrivers) {
    struct Case {
        int current, count, direction;
        bool allowed;
    } cases[] = {
        {0, 2, -1, false}, {1, 2, -1, true}, {0, 2, +1, true}, {1, 2, +1, false},
        {4, 6, +1, false}, {3, 6, +1, true}, {4, 5, -1, true},
    };
    // Only indices 0 to 4 can be stepped to: from 4 of 6 a step up is refused although driver 5
    // exists, while 3 of 6 may still go up to 4.
    for (auto& c : cases)
        EXPECT_EQ(CanChangeDriver(c.current, c.count, c.direction), c.allowed)
            << "index " << c.current << " of " << c.count << ", direction " << c.direction;
}

TEST(DisplayConfig, ProfileValueGivesMaximumModeDriverAndSmoothing) {
    auto home = std::filesystem::temp_directory_path() / ("kl_display_config_" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    // KL_HOME must be set before the reload so that the profile calls use this folder; the process
    // id in its name keeps parallel runs apart.
    setenv("KL_HOME", home.c_str(), 1);
    kl::ReloadSettings();
    struct Case {
        const char* value;  // null: no value in WIN.INI
        int width, height;
        const char* driver;
        bool smooth;
    } cases[] = {
        {"Min", 400, 300, "Ramp Emulation", false}, {"Good", 800, 600, "", true}, {"Max", 1024, 768, "", true},
        {"Auto", 640, 480, "", false},              {"Medium", 640, 480, "", false}, {"min", 640, 480, "", false},
        {"", 640, 480, "", false},                  {nullptr, 640, 480, "", false},
        {"MaxGood", 640, 480, "", false},
    };
    for (auto& c : cases) {
        // The old file goes first, so that a null value really means no entry and not the one from
        // the row before.
        std::filesystem::remove(home / "win.ini");
        if (c.value) {
            ASSERT_TRUE(WriteProfileString("Kelmora3D", "DisplayMode", c.value));
        }
        const char* label = c.value ? c.value : "(absent)";
        // The call returns the smoothing choice and fills g_dlConfig, which the lines below read.
        // MaxGood and min get the default values, so the value is compared whole and with its
        // case.
        EXPECT_EQ(ReadDisplayConfig(), c.smooth) << label;
        EXPECT_EQ(g_dlConfig.nMaxWidth, c.width) << label;
        EXPECT_EQ(g_dlConfig.nMaxHeight, c.height) << label;
        EXPECT_EQ(g_dlConfig.nMaxDepth, 16) << label;
        EXPECT_STREQ(g_dlConfig.szWantedDriver, c.driver) << label;
    }
    // A value longer than the 100-character buffer is cut, and so is no choice.
    std::string longValue = "Max" + std::string(300, 'x');
    ASSERT_TRUE(WriteProfileString("Kelmora3D", "DisplayMode", longValue.c_str()));
    EXPECT_FALSE(ReadDisplayConfig());
    EXPECT_EQ(g_dlConfig.nMaxWidth, 640);
    EXPECT_EQ(std::strlen(g_szDisplayMode), 99u);
    unsetenv("KL_HOME");
    kl::ReloadSettings();
    std::filesystem::remove_all(home);
}

}  // namespace
