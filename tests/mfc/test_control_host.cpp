// Embedded controls through a stand-in player: creation by class id into a
// parent's rectangle, typed dispatch calls as a wrapper class makes them,
// messages reaching the control, failures that zero the result, and the
// control going with its window.
#include "platform/mfc/control_host_shared.h"
#include "platform/core/runtime.h"
#include "tests/win/win_fixture.h"

namespace {

// A fake media player is hosted in a window and driven the way a generated wrapper class drives a
// real one. The fixture registers a factory under this class id; CMediaPlayer2::Create passes the
// same id to CreateControl, and the factory then builds a FakePlayer for the new window. Calls on
// the wrapper arrive at FakePlayer::Invoke, and window messages at OnMessage. Both record what
// happened in g_player, which the tests read and SetUp resets before each fixture test.
constexpr CLSID kPlayerClsid = {0x22D6F312, 0xB0F6, 0x11D0, {0x94, 0xAB, 0x00, 0x80, 0xC7, 0x4C, 0x7E, 0x95}};

// Kept outside the control, so a test can still read it after the control has been destroyed.
struct PlayerState {
    HWND window = nullptr;
    std::string file;
    bool playing = false, enabled = true;
    int timers = 0;
    // Raised by the constructor and lowered by the destructor, so 0 means no control is left.
    int alive = 0;
};
PlayerState g_player;

// Knows the dispids a media player wrapper uses: file name (1026, text),
// play (2001), position (1027) and duration (1003) as doubles, Enabled.
class FakePlayer : public kl::mfc::HostedControl {
public:
    explicit FakePlayer(HWND w) {
        g_player.window = w;
        ++g_player.alive;
    }
    ~FakePlayer() override { --g_player.alive; }
    // A call must match both the id and the kind of access; whatever matches no branch ends as
    // DISP_E_MEMBERNOTFOUND. An Enabled call with the wrong argument count or type ends there as
    // well, whereas the file name has its own error for each.
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<kl::mfc::DispValue>& args, kl::mfc::DispValue& r) override {
        if (id == 1026 && flags == DISPATCH_PROPERTYPUT) {
            // The count is checked first because the next line reads args[0].
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            if (args[0].type != VT_BSTR) return DISP_E_TYPEMISMATCH;
            g_player.file = args[0].text;
            return S_OK;
        }
        if (id == 1026 && flags == DISPATCH_PROPERTYGET) {
            r.type = VT_BSTR;
            r.text = g_player.file;
            return S_OK;
        }
        if (id == 2001 && flags == DISPATCH_METHOD) {
            g_player.playing = true;
            // The timer belongs to the control's window, so its WM_TIMER comes back through
            // OnMessage.
            SetTimer(g_player.window, 1, 40, nullptr);
            return S_OK;
        }
        if ((id == 1027 || id == 1003) && flags == DISPATCH_PROPERTYGET) {
            r.type = VT_R8;
            r.number = id == 1027 ? 1.25 : 3.0;
            return S_OK;
        }
        if (id == DISPID_ENABLED && flags == DISPATCH_PROPERTYPUT && args.size() == 1 && args[0].type == VT_BOOL) {
            g_player.enabled = args[0].flag;
            return S_OK;
        }
        return DISP_E_MEMBERNOTFOUND;
    }
    // Returns true with result set for a message it has handled; for others it returns false and
    // leaves result alone.
    bool OnMessage(UINT message, WPARAM, LPARAM, LRESULT& result) override {
        if (message != WM_TIMER) return false;
        ++g_player.timers;
        result = 0;
        return true;
    }
};

// The shape of a generated wrapper class.
class CMediaPlayer2 : public CWnd {
public:
    // The window class name and the last parameter are ignored, as the class id decides what is
    // created.
    BOOL Create(LPCSTR, LPCSTR name, DWORD style, const RECT& rect, CWnd* parent, UINT id, void* = nullptr) override {
        return CreateControl(kPlayerClsid, name, style, rect, parent, id);
    }
    void SetFileName(LPCSTR name) {
        // Holds one type code for each argument that follows parms in the call, here a single
        // string.
        static BYTE parms[] = VTS_BSTR;
        // The wrapper writes its ids in hex: 0x402 is the 1026 that Invoke tests for, 0x7d1 is
        // 2001, 0x403 is 1027 and 0x3eb is 1003.
        InvokeHelper(0x402, DISPATCH_PROPERTYPUT, VT_EMPTY, nullptr, parms, name);
    }
    void Play() { InvokeHelper(0x7d1, DISPATCH_METHOD, VT_EMPTY, nullptr, nullptr); }
    double GetCurrentPosition() {
        double result;
        InvokeHelper(0x403, DISPATCH_PROPERTYGET, VT_R8, &result, nullptr);
        return result;
    }
    double GetDuration() {
        // Left unset because GetProperty fills it either way: with the converted value, or with
        // zero when the call fails.
        double result;
        GetProperty(0x3eb, VT_R8, &result);
        return result;
    }
    void SetEnabled(BOOL enabled) { SetProperty(DISPID_ENABLED, VT_BOOL, enabled); }
};

class ControlHostTest : public WinTest {
protected:
    void SetUp() override {
        WinTest::SetUp();
        // Clears what the previous test recorded, before a new control can write to it.
        g_player = PlayerState{};
        kl::mfc::RegisterControlClass(kPlayerClsid, [](HWND w) { return std::make_unique<FakePlayer>(w); });
        ASSERT_TRUE(parent_.CreateEx(0, nullptr, "", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr));
    }
    void TearDown() override {
        kl::mfc::UnregisterControlClass(kPlayerClsid);
        WinTest::TearDown();
    }
    CWnd parent_;
};

TEST_F(ControlHostTest, WrapperCallsReachTheControlInItsWindow) {
    CMediaPlayer2 player;
    ASSERT_TRUE(player.Create(nullptr, "", WS_VISIBLE, RECT{160, 120, 480, 360}, &parent_, 1000));
    EXPECT_EQ(g_player.window, player.m_hWnd);
    // The lookup has to return the wrapper object itself, not a second CWnd for the same handle.
    EXPECT_EQ(parent_.GetDlgItem(1000), &player);
    EXPECT_EQ(kl::mfc::ControlOf(player.m_hWnd) != nullptr, true);
    RECT r;
    player.GetWindowRect(&r);
    // The parent is a borderless popup at 0,0, so the child's rectangle reads the same in screen
    // coordinates.
    EXPECT_EQ(r.left, 160);
    EXPECT_EQ(r.bottom, 360);

    player.SetFileName("Logo.avi");
    EXPECT_EQ(g_player.file, "Logo.avi");
    player.Play();
    EXPECT_TRUE(g_player.playing);
    EXPECT_DOUBLE_EQ(player.GetCurrentPosition(), 1.25);
    EXPECT_DOUBLE_EQ(player.GetDuration(), 3.0);
    player.SetEnabled(FALSE);
    EXPECT_FALSE(g_player.enabled);

    // Results convert to the type asked for.
    LONG whole = -1;
    // The player answers with the double 3.0, which becomes the whole number 3; below, 1.25
    // becomes a true BOOL.
    player.GetProperty(1003, VT_I4, &whole);
    EXPECT_EQ(whole, 3);
    BOOL nonZero = FALSE;
    player.GetProperty(1027, VT_BOOL, &nonZero);
    EXPECT_TRUE(nonZero);

    // The timer the control set on its window reaches the control.
    kl::clock::AdvanceBy(50);
    // The 50 ms just added pass the 40 ms timer once and stop short of 80, so pumping delivers one
    // tick.
    Pump();
    EXPECT_EQ(g_player.timers, 1);
}

TEST_F(ControlHostTest, FailedCallsZeroTheResultAndSayWhy) {
    CMediaPlayer2 player;
    ASSERT_TRUE(player.Create(nullptr, "", 0, RECT{0, 0, 10, 10}, &parent_, 1000));
    struct Case {
        const char* name;
        DISPID id;
        VARTYPE type;
        const char* reason;
    };
    // 0x80020003 is DISP_E_MEMBERNOTFOUND, the player's answer to id 77. The other two rows reach
    // a property that exists and fail on the result type asked for.
    for (const Case& c : {Case{"unknown dispid", 77, VT_R8, "0x80020003"},
                          Case{"text into a number", 1026, VT_R8, "does not convert"},
                          Case{"text result", 1026, VT_BSTR, "text results"}}) {
        // Starts at 9 so that a zero afterwards proves the failed call wrote it.
        double value = 9;
        player.GetProperty(c.id, c.type, c.type == VT_BSTR ? nullptr : &value);
        if (c.type != VT_BSTR) {
            EXPECT_EQ(value, 0) << c.name;
        }
        EXPECT_NE(std::string(kl::GetError()).find(c.reason), std::string::npos) << c.name << ": " << kl::GetError();
    }
    // A window that hosts no control must fail the same way, with a zeroed result and a reason.
    CWnd plain;
    ASSERT_TRUE(plain.CreateEx(0, nullptr, "", WS_CHILD, 0, 0, 5, 5, parent_.m_hWnd, nullptr));
    double position = 9;
    plain.GetProperty(1027, VT_R8, &position);
    EXPECT_EQ(position, 0);
    EXPECT_NE(std::string(kl::GetError()).find("no embedded control"), std::string::npos);
}

TEST_F(ControlHostTest, TheControlGoesWithItsWindow) {
    auto* player = new CMediaPlayer2;
    ASSERT_TRUE(player->Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 32, 32}, &parent_, 1000));
    EXPECT_EQ(g_player.alive, 1);
    // The handle is saved first, because the lookup after the window has gone needs the old value.
    HWND h = player->m_hWnd;
    player->DestroyWindow();
    EXPECT_EQ(g_player.alive, 0);
    EXPECT_EQ(kl::mfc::ControlOf(h), nullptr);
    // Destroying the window ends the control but not the wrapper object, which the test still
    // owns.
    delete player;
}

TEST_F(ControlHostTest, CreationFailsCleanlyWithoutAControl) {
    // Small distinct numbers show the field order and zero padding in the message: 1, 2, 3 print
    // as 00000001-0002-0003.
    constexpr CLSID kOther = {1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    CWnd none;
    EXPECT_FALSE(none.CreateControl(kOther, "", WS_VISIBLE, RECT{0, 0, 5, 5}, &parent_, 5));
    EXPECT_NE(std::string(kl::GetError()).find("{00000001-0002-0003-0405-060708090A0B}"), std::string::npos);

    // Takes the place of the factory from SetUp and returns no control, so creation fails after
    // the id has been found.
    kl::mfc::RegisterControlClass(kPlayerClsid, [](HWND) { return std::unique_ptr<kl::mfc::HostedControl>(); });
    CMediaPlayer2 refused;
    EXPECT_FALSE(refused.Create(nullptr, "", WS_VISIBLE, RECT{0, 0, 5, 5}, &parent_, 1000));
    EXPECT_EQ(refused.m_hWnd, nullptr);
    // The window made to hold the control must not stay behind as a child of the parent.
    EXPECT_EQ(GetDlgItem(parent_.m_hWnd, 1000), nullptr) << "the site window went again";
}

TEST(ControlHost, ClassIdsReadFromText) {
    CLSID c{};
    ASSERT_TRUE(kl::mfc::ParseClsid("{22D6F312-B0F6-11D0-94AB-0080C74C7E95}", c));
    EXPECT_TRUE(c == kPlayerClsid);
    EXPECT_EQ(kl::mfc::ClsidText(c), "{22D6F312-B0F6-11D0-94AB-0080C74C7E95}");
    // In turn: empty, no braces, one digit short, a wrong separator, and a letter that is not a
    // hex digit in text of the right length.
    for (const char* bad : {"", "22D6F312-B0F6-11D0-94AB-0080C74C7E95", "{22D6F312-B0F6-11D0-94AB-0080C74C7E9}",
                            "{22D6F312+B0F6-11D0-94AB-0080C74C7E95}", "{22D6F312-B0F6-11D0-94AB-0080C74C7EZ5}"})
        EXPECT_FALSE(kl::mfc::ParseClsid(bad, c)) << bad;
}

}  // namespace
