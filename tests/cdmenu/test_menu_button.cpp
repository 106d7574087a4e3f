// The launcher's bitmap buttons on a picture of their own: faces painted
// from their source corner, clicks as press and release inside, a release
// outside cancelling, the hover face, both edges inside, the sticky and
// press variants, and faces that do not load.
//
// Face n (1, 2, 3) of the fixture's buttons is a 160 x 200 picture whose
// pixel (x, y) is RGB(x, y, 40 n), so a painted pixel tells which face and
// which part of it was drawn.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "MenuButton.h"
#include "platform/core/bmp.h"
#include "tests/win/win_fixture.h"

namespace fs = std::filesystem;

namespace {

constexpr UINT kClick = 0x8001;
constexpr int kOwnerX = 50, kOwnerY = 40;

class LauncherButton : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        dir_ = home_ / "faces";
        fs::create_directories(dir_);
        std::vector<uint32_t> px(160 * 200);
        for (int face = 1; face <= 3; ++face) {
            for (int y = 0; y < 200; ++y)
                for (int x = 0; x < 160; ++x) px[size_t(y * 160 + x)] = uint32_t(x) << 16 | uint32_t(y) << 8 | uint32_t(40 * face);
            auto bytes = kl::bmp::Encode24(160, 200, px.data());
            std::ofstream(dir_ / ("Nut0" + std::to_string(face) + ".bmp"), std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        }
        fs::current_path(dir_);
        WNDCLASS wc{};
        wc.lpfnWndProc = DefWindowProc;
        wc.lpszClassName = "ButtonOwner";
        RegisterClass(&wc);
        owner_ = CreateWindowEx(0, "ButtonOwner", "", WS_POPUP | WS_VISIBLE, kOwnerX, kOwnerY, 800, 600, nullptr,
                                nullptr, nullptr, nullptr);
        picture_ = CreateCompatibleDC(nullptr);
        bitmap_ = CreateBitmap(800, 600, 1, 32, nullptr);
        old_ = SelectObject(picture_, bitmap_);
        PatBlt(picture_, 0, 0, 800, 600, WHITENESS);
    }
    void TearDown() override {
        SelectObject(picture_, old_);
        DeleteObject(bitmap_);
        DeleteDC(picture_);
        fs::current_path(fs::temp_directory_path());
        WinTest::TearDown();
    }
    // The pointer at a client position of the owner, then the button told.
    template <class Button, class Fn>
    void At(Button& b, int x, int y, WPARAM flags, Fn update) {
        SetCursorPos(kOwnerX + x, kOwnerY + y);
        (b.*update)(flags);
    }
    int Clicks() {
        int n = 0;
        MSG m;
        while (PeekMessage(&m, owner_, kClick, kClick, PM_REMOVE)) ++n;
        return n;
    }
    // Which face shows at a client position of the picture: 1..3, or 0 for
    // the untouched white.
    int FaceAt(int x, int y) {
        COLORREF c = GetPixel(picture_, x, y);
        return c == 0xFFFFFF ? 0 : int(GetBValue(c)) / 40;
    }
    fs::path dir_;
    HWND owner_ = nullptr;
    HDC picture_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
};

TEST_F(LauncherButton, ShowsThePartOfEachFaceFromItsSourceCorner) {
    MenuButton b;
    b.Create(kClick, "Nut0", owner_, picture_, 126, 433, 75, 127, 6, 43);
    EXPECT_EQ(GetPixel(picture_, 126, 433), RGB(6, 43, 40));
    EXPECT_EQ(GetPixel(picture_, 126 + 74, 433 + 126), RGB(6 + 74, 43 + 126, 40));
    EXPECT_EQ(GetPixel(picture_, 126 + 75, 433), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(picture_, 126, 433 + 127), 0xFFFFFFu);
    EXPECT_EQ(GetPixel(picture_, 125, 433), 0xFFFFFFu);
    b.DrawFace(2);
    EXPECT_EQ(GetPixel(picture_, 130, 440), RGB(10, 50, 120));

    MenuButton sized;  // no size given: the first face's, from (0, 0)
    sized.Create(kClick, "Nut0", owner_, picture_, 400, 10, 0, 0, 6, 43);
    EXPECT_EQ(sized.Width(), 160);
    EXPECT_EQ(sized.Height(), 200);
    EXPECT_EQ(GetPixel(picture_, 400, 10), RGB(0, 0, 40));
    EXPECT_EQ(GetPixel(picture_, 559, 209), RGB(159, 199, 40));
}

TEST_F(LauncherButton, AClickIsAPressAndAReleaseBothInside) {
    MenuButton b;
    b.Create(kClick, "Nut0", owner_, picture_, 100, 100, 50, 50, 0, 0);
    struct Step {
        int x, y;
        WPARAM flags;
        int face, clicks;
    } steps[] = {
        {10, 10, 0, 1, 0},             // outside: face 0 (file 1)
        {120, 120, 0, 3, 0},           // hover face
        {120, 120, MK_LBUTTON, 2, 0},  // pressed
        {125, 125, MK_LBUTTON, 2, 0},  // moving while pressed changes nothing
        {125, 125, 0, 3, 1},           // released inside: the click
        {125, 125, 0, 3, 0},           // a further move does not click again
        {10, 10, 0, 1, 0},             // leaving: face 0
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << s.x << "," << s.y << " flags " << s.flags);
        At(b, s.x, s.y, s.flags, &MenuButton::Update);
        EXPECT_EQ(FaceAt(110, 110), s.face);
        EXPECT_EQ(Clicks(), s.clicks);
    }
}

TEST_F(LauncherButton, AReleaseOutsideCancelsAndAPressOutsideNeverArms) {
    MenuButton b;
    b.Create(kClick, "Nut0", owner_, picture_, 100, 100, 50, 50, 0, 0);
    // Pressed inside, moved out, released out: nothing, face 0.
    At(b, 120, 120, 0, &MenuButton::Update);
    At(b, 120, 120, MK_LBUTTON, &MenuButton::Update);
    At(b, 300, 300, MK_LBUTTON, &MenuButton::Update);
    At(b, 300, 300, 0, &MenuButton::Update);
    EXPECT_EQ(Clicks(), 0);
    EXPECT_EQ(FaceAt(110, 110), 1);
    // Pressed outside, moved in, released in: nothing, the hover face.
    At(b, 300, 300, MK_LBUTTON, &MenuButton::Update);
    At(b, 120, 120, MK_LBUTTON, &MenuButton::Update);
    At(b, 120, 120, 0, &MenuButton::Update);
    EXPECT_EQ(Clicks(), 0);
    EXPECT_EQ(FaceAt(110, 110), 3);
    // Out and back in while pressed does not re-arm.
    At(b, 120, 120, MK_LBUTTON, &MenuButton::Update);
    At(b, 300, 300, MK_LBUTTON, &MenuButton::Update);
    At(b, 120, 120, MK_LBUTTON, &MenuButton::Update);
    At(b, 120, 120, 0, &MenuButton::Update);
    EXPECT_EQ(Clicks(), 1);  // armed by the first press, kept through the trip
}

TEST_F(LauncherButton, BothEdgesCountAsInside) {
    MenuButton b;
    b.Create(kClick, "Nut0", owner_, picture_, 100, 100, 50, 40, 0, 0);
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{100, 100, true}, {150, 140, true}, {150, 100, true}, {100, 140, true},
                 {99, 120, false}, {151, 120, false}, {120, 99, false}, {120, 141, false}};
    for (const Case& c : cases) EXPECT_EQ(b.HitTest(c.x, c.y), c.inside) << c.x << "," << c.y;
    // Read from the system pointer against the owner's corner.
    At(b, 150, 140, MK_LBUTTON, &MenuButton::Update);
    At(b, 150, 140, 0, &MenuButton::Update);
    EXPECT_EQ(Clicks(), 1);
}

TEST_F(LauncherButton, StickyStaysSelectedAndPressReportsThePress) {
    StickyButton s;
    s.Create(kClick, "Nut0", owner_, picture_, 100, 100, 50, 50, 0, 0);
    At(s, 120, 120, 0, &StickyButton::UpdateSticky);
    EXPECT_EQ(FaceAt(110, 110), 1);  // no hover face
    At(s, 120, 120, MK_LBUTTON, &StickyButton::UpdateSticky);
    At(s, 300, 300, 0, &StickyButton::UpdateSticky);
    EXPECT_EQ(FaceAt(110, 110), 1);  // cancelled, not selected: face 0
    EXPECT_FALSE(s.selected);
    At(s, 120, 120, MK_LBUTTON, &StickyButton::UpdateSticky);
    EXPECT_EQ(FaceAt(110, 110), 2);
    At(s, 120, 120, 0, &StickyButton::UpdateSticky);
    EXPECT_TRUE(s.selected);
    EXPECT_EQ(FaceAt(110, 110), 3);
    EXPECT_EQ(Clicks(), 1);
    At(s, 120, 120, MK_LBUTTON, &StickyButton::UpdateSticky);
    At(s, 300, 300, 0, &StickyButton::UpdateSticky);
    EXPECT_EQ(FaceAt(110, 110), 3);  // cancelled, selected: stays lit
    EXPECT_EQ(Clicks(), 0);

    PressButton p;
    p.Create(kClick, "Nut0", owner_, picture_, 300, 100, 50, 50, 0, 0);
    PatBlt(picture_, 300, 100, 50, 50, WHITENESS);
    At(p, 310, 110, MK_LBUTTON, &PressButton::UpdatePress);
    EXPECT_TRUE(p.selected);
    EXPECT_EQ(Clicks(), 1);
    At(p, 320, 110, MK_LBUTTON, &PressButton::UpdatePress);  // held: no second message
    At(p, 320, 110, 0, &PressButton::UpdatePress);
    At(p, 10, 10, MK_LBUTTON, &PressButton::UpdatePress);    // pressed outside
    EXPECT_EQ(Clicks(), 0);
    EXPECT_EQ(FaceAt(310, 110), 0);  // it paints nothing
}

TEST_F(LauncherButton, FacesThatDoNotLoadLeaveThePicture) {
    MenuButton b;
    b.Create(kClick, "Missing", owner_, picture_, 100, 100, 0, 0, 0, 0);
    EXPECT_EQ(b.Width(), 0);
    MenuButton c;
    c.Create(kClick, "Missing", owner_, picture_, 100, 100, 50, 50, 0, 0);
    At(c, 120, 120, MK_LBUTTON, &MenuButton::Update);
    At(c, 120, 120, 0, &MenuButton::Update);
    EXPECT_EQ(FaceAt(110, 110), 0);
    EXPECT_EQ(Clicks(), 1);  // still a button
}

}  // namespace
