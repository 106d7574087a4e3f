// The display: frames of every layout converted exactly, the mode's size
// kept, and the snapshot the screen shots are made from.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/backend/display.h"
#include "platform/core/input.h"
#include "platform/backend/video/video_internal.h"
#include "platform/win/win.h"

using kl::display::FrameView;
using kl::display::PixelLayout;

namespace {

// Checks the display's pixel conversion, its snapshot and virtual mode changes, the letterbox
// arithmetic, and the key tables of the input module. The conversion, letterbox and key tests work
// from their arguments alone, while the snapshot and settings tests change a mode that the whole
// process shares. Those two therefore call ResetForTest first, to start from a known mode with
// nothing shown, and again last, so that the next test does not inherit their size. A mode set
// through either the display module or the Win32 call is read back with GetSystemMetrics.
struct Case {
    const char* name;
    PixelLayout layout;
    std::vector<uint8_t> pixel;  // one pixel's bytes as stored
    uint32_t expect;             // 0x00RRGGBB
};

// Entries past the third are zero. The palette case stores index 1, so it must come out as
// 0x12AB34.
const uint32_t kPalette[256] = {0x000000, 0x12AB34, 0xFFFFFF};

// Low byte first whatever the host's byte order: 0x7C00 becomes 00 7C.
std::vector<uint8_t> Le16(uint16_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

}  // namespace

TEST(DisplayConvert, EveryLayoutGivesTheRightColour) {
    // A layout given by depth alone has zero masks and must behave like the usual ones for that
    // depth. In the low-steps case 0x0841 holds red 1, green 2 and blue 1: 1 of 31 and 2 of 63
    // both scale to 8 of 255, hence 0x080808.
    const Case cases[] = {
        {"8-bit palette", {8, 0, 0, 0, kPalette}, {1}, 0x12AB34},
        {"8-bit without palette is grey", {8, 0, 0, 0, nullptr}, {0x80}, 0x808080},
        {"555 red", {15, 0x7C00, 0x03E0, 0x001F, nullptr}, Le16(0x7C00), 0xFF0000},
        {"555 blue", {15, 0x7C00, 0x03E0, 0x001F, nullptr}, Le16(0x001F), 0x0000FF},
        {"555 default masks", {15}, Le16(0x03E0), 0x00FF00},
        {"565 green", {16, 0xF800, 0x07E0, 0x001F, nullptr}, Le16(0x07E0), 0x00FF00},
        {"565 low steps", {16, 0xF800, 0x07E0, 0x001F, nullptr}, Le16(0x0841), 0x080808},
        {"565 default masks", {16}, Le16(0xF800), 0xFF0000},
        {"24-bit", {24}, {0x11, 0x22, 0x33}, 0x332211},
        {"32-bit ignores the top byte", {32}, Le32(0xAA112233), 0x112233},
        {"32-bit in BGR order", {32, 0x000000FF, 0x0000FF00, 0x00FF0000, nullptr}, Le32(0x00332211), 0x112233},
    };
    for (const auto& c : cases) {
        // A 2x2 frame with a padded pitch, the pixel at (1, 1), shown into 3x3.
        const int bpp = int(c.pixel.size());
        // bpp counts bytes here, not bits. The three spare bytes make a 16-bit row 7 bytes long,
        // so the second row is found only by stepping with the pitch; the pixel at (1, 1) then
        // starts at byte 7 + 2 = 9.
        const int pitch = 2 * bpp + 3;
        std::vector<uint8_t> bytes(size_t(pitch) * 2, 0);
        std::memcpy(&bytes[size_t(pitch) + size_t(bpp)], c.pixel.data(), c.pixel.size());
        FrameView f{bytes.data(), 2, 2, pitch, c.layout};
        // The filler differs from every expected value, so an output pixel that is never written
        // shows up. In the 3x3 output, index 4 is (1, 1), while 2 and 8 are (2, 0) and (2, 2),
        // both beyond the 2x2 frame.
        std::vector<uint32_t> out(9, 0xDEADBEEF);
        kl::display::ConvertToXrgb(f, out.data(), 3, 3);
        EXPECT_EQ(out[4], c.expect) << c.name;
        EXPECT_EQ(out[2], 0u) << c.name << ": outside the frame is black";
        EXPECT_EQ(out[8], 0u) << c.name;
    }
}

TEST(Display, SnapshotIsTheLastFrameAtTheModesSize) {
    kl::display::ResetForTest();
    std::vector<uint8_t> bgr;
    int w = 0, h = 0;
    EXPECT_FALSE(kl::display::Snapshot(bgr, w, h)) << "nothing shown yet";
    kl::display::SetMode(320, 240, 16);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    // Blue everywhere except one red pixel at x 7, y 5, so a swapped channel order or a flipped
    // picture fails the checks below.
    std::vector<uint16_t> frame(320 * 240, 0x001F);
    frame[5 * 320 + 7] = 0xF800;
    kl::display::Show(FrameView{frame.data(), 320, 240, 640, PixelLayout{16, 0xF800, 0x07E0, 0x001F, nullptr}});
    ASSERT_TRUE(kl::display::Snapshot(bgr, w, h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 240);
    ASSERT_EQ(bgr.size(), 320u * 240u * 3u);
    EXPECT_EQ(bgr[0], 0xFF);  // blue first
    EXPECT_EQ(bgr[2], 0x00);
    // The snapshot has three bytes per pixel, top row first: (1600 + 7) * 3 = 4821 is the blue
    // byte of the red pixel, and its red byte is two further on.
    const size_t at = (5 * 320 + 7) * 3;
    EXPECT_EQ(bgr[at + 2], 0xFF);
    EXPECT_EQ(bgr[at + 0], 0x00);

    // The pointer is clamped to the current mode, so 1000 becomes 320 - 1.
    kl::input::SetPointerPos(1000, 1000);
    POINT p;
    GetCursorPos(&p);
    EXPECT_EQ(p.x, 319) << "the pointer stays on the screen";
    kl::display::ResetForTest();
}

TEST(InputTables, KeysMapBothWaysAndTypeTheirCharacters) {
    struct Case {
        int vk, dik;
    } cases[] = {{VK_ESCAPE, 0x01}, {'A', 0x1E}, {'1', 0x02}, {VK_RETURN, 0x1C}, {VK_LCONTROL, 0x1D},
                 {VK_RCONTROL, 0x9D}, {VK_UP, 0xC8}, {VK_NEXT, 0xD1}, {VK_F11, 0x57}, {VK_ADD, 0x4E}};
    for (const auto& c : cases) {
        EXPECT_EQ(kl::input::VkToDik(c.vk), c.dik) << c.vk;
        EXPECT_EQ(kl::input::DikToVk(c.dik), c.vk) << c.dik;
    }
    // Kept out of the table because it works one way only: 0x1D maps back to VK_LCONTROL, not to
    // VK_CONTROL.
    EXPECT_EQ(kl::input::VkToDik(VK_CONTROL), 0x1D) << "a generic modifier is its left key";
    // A round trip: the key and shift state found for a character must type that same character
    // again.
    for (unsigned char ch : std::string("aZ0!? \r")) {
        int vk = 0;
        bool shift = false;
        ASSERT_TRUE(kl::input::CharToVk(ch, vk, shift)) << ch;
        EXPECT_EQ(kl::input::VkToChar(vk, shift), ch) << ch;
    }
    int vk;
    bool shift;
    EXPECT_FALSE(kl::input::CharToVk(0xB8, vk, shift)) << "8-bit letters have no key";
}

TEST(DisplaySettings, ModesAreOfferedAndChangedVirtually) {
    kl::display::ResetForTest();
    DEVMODE m;
    ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &m));
    EXPECT_EQ(m.dmPelsWidth, 640u);
    int count = 0;
    bool has800 = false;
    // Mode numbers run from 0 without gaps, and the first one past the end makes the call fail,
    // which ends the loop.
    while (EnumDisplaySettings(nullptr, DWORD(count), &m)) {
        has800 = has800 || (m.dmPelsWidth == 800 && m.dmPelsHeight == 600 && m.dmBitsPerPel == 16);
        ++count;
    }
    EXPECT_EQ(count, 18);
    EXPECT_TRUE(has800);

    DEVMODE want{};
    want.dmSize = sizeof want;
    want.dmFields = DM_PELSWIDTH | DM_PELSHEIGHT | DM_BITSPERPEL | DM_DISPLAYFREQUENCY;
    want.dmPelsWidth = 800;
    want.dmPelsHeight = 600;
    want.dmBitsPerPel = 16;
    want.dmDisplayFrequency = 85;
    EXPECT_EQ(ChangeDisplaySettings(&want, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800);
    // Only the width changes, so the refusal is due to the size and not to another field.
    want.dmPelsWidth = 801;
    EXPECT_EQ(ChangeDisplaySettings(&want, 0), DISP_CHANGE_BADMODE);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 800) << "a refused mode changes nothing";
    EXPECT_EQ(ChangeDisplaySettings(nullptr, 0), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640) << "null restores the mode found at start";
    // Read while the start mode is active, then passed back whole after a switch to 320x240, as a
    // program does that restores the desktop on exit.
    DEVMODE saved;
    ASSERT_TRUE(EnumDisplaySettings(nullptr, ENUM_CURRENT_SETTINGS, &saved));
    want.dmPelsWidth = 320;
    want.dmPelsHeight = 240;
    ASSERT_EQ(ChangeDisplaySettings(&want, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(ChangeDisplaySettings(&saved, CDS_UPDATEREGISTRY), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640) << "the record saved at start restores its mode";
    kl::display::ResetForTest();
}

TEST(DisplayLetterbox, FramesFitWithTheirAspectKept) {
    // The smaller of the two scales wins and the rest is split evenly. For 1920x1080 the scale is
    // 1080 / 480 = 2.25, so the width is 1440 and each bar (1920 - 1440) / 2 = 240. An output of
    // no size must give an empty box.
    struct Case {
        int fw, fh, ow, oh;
        kl::display::Box expect;
    } cases[] = {
        {640, 480, 1920, 1080, {240, 0, 1440, 1080}},  // bars left and right
        {640, 480, 1280, 1024, {0, 32, 1280, 960}},    // bars above and below
        {800, 600, 1600, 1200, {0, 0, 1600, 1200}},    // a whole multiple
        {320, 240, 640, 480, {0, 0, 640, 480}},
        {640, 480, 0, 0, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto b = kl::display::Letterbox(c.fw, c.fh, c.ow, c.oh);
        EXPECT_EQ(b.x, c.expect.x) << c.ow << "x" << c.oh;
        EXPECT_EQ(b.y, c.expect.y);
        EXPECT_EQ(b.w, c.expect.w);
        EXPECT_EQ(b.h, c.expect.h);
    }
    int fx, fy;
    // The box's last pixel must map to the frame's last, not one past it: 1439 * 640 / 1440 is
    // 639.5, cut to 639.
    kl::display::BoxToFrame({240, 0, 1440, 1080}, 640, 480, 240 + 1439, 1079, fx, fy);
    EXPECT_EQ(fx, 639);
    EXPECT_EQ(fy, 479);
    kl::display::BoxToFrame({240, 0, 1440, 1080}, 640, 480, 100, 0, fx, fy);
    EXPECT_LT(fx, 0) << "a point on the bar lies outside the frame (the pointer is clamped later)";
}
