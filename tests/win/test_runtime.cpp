// Path resolution, the virtual clock's rules, probes and COM creation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "platform/win/com.h"
#include "platform/core/runtime.h"

namespace fs = std::filesystem;

// Each case gets a folder tree of its own and runs with root_/mfc as the current folder, so
// "dialog\\Up_N.bmp" starts from there and "..\\template.INP" reaches the file one level up. The
// names on disk have mixed case on purpose: the cases ask for them in other spellings.
class PathTest : public ::testing::Test {
protected:
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("kl_paths_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                             "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Clears whatever an earlier run left under the same name, so the file count in
        // AtomicWriteReplacesWholeFile starts from a known state.
        fs::remove_all(root_);
        fs::create_directories(root_ / "mfc" / "Dialog");
        std::ofstream(root_ / "mfc" / "Dialog" / "Up_N.bmp") << "BM";
        std::ofstream(root_ / "Template.inp") << "xof";
        // Must be read before the change of folder below, since TearDown goes back to it.
        old_ = fs::current_path();
        fs::current_path(root_ / "mfc");
    }
    void TearDown() override {
        // Leave the tree before deleting it; otherwise the process would stay in a folder that no
        // longer exists and later relative paths would fail.
        fs::current_path(old_);
        fs::remove_all(root_);
    }
    fs::path root_, old_;
};

TEST_F(PathTest, ResolvesWindowsFormsCaseInsensitively) {
    struct Case { const char* in; const char* expect; } cases[] = {
        {"dialog\\Up_N.bmp", "mfc/Dialog/Up_N.bmp"},
        {"DIALOG\\UP_N.BMP", "mfc/Dialog/Up_N.bmp"},
        {"dialog/up_n.bmp", "mfc/Dialog/Up_N.bmp"},
        {"..\\template.INP", "Template.inp"},
        {".\\Dialog\\\\Up_N.bmp", "mfc/Dialog/Up_N.bmp"},
    };
    for (const auto& c : cases) {
        auto p = kl::ResolvePath(c.in);
        ASSERT_TRUE(p) << c.in;
        // Both sides are made canonical because the temporary folder may be reached through a link
        // and the result may still hold "." or ".." steps.
        EXPECT_EQ(fs::weakly_canonical(*p), fs::weakly_canonical(root_ / c.expect)) << c.in;
    }
    // A missing file in a real folder and a real file name under a missing folder both give an
    // empty result.
    EXPECT_FALSE(kl::ResolvePath("dialog\\missing.bmp"));
    EXPECT_FALSE(kl::ResolvePath("nodir\\Up_N.bmp"));
}

TEST_F(PathTest, WritePathKeepsNewNameAndNeedsExistingFolders) {
    // The folder part is matched to the existing "Dialog", while the last part keeps the caller's
    // spelling, as no file has that name yet.
    auto p = kl::ResolvePathForWrite("DIALOG\\New.txt");
    ASSERT_TRUE(p);
    EXPECT_EQ(p->filename(), "New.txt");
    EXPECT_EQ(fs::weakly_canonical(p->parent_path()), fs::weakly_canonical(root_ / "mfc" / "Dialog"));
    EXPECT_FALSE(kl::ResolvePathForWrite("nodir\\New.txt"));
}

TEST_F(PathTest, ReadFileBytesHonoursLimitAndReportsWhy) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(kl::ReadFileBytes("dialog\\up_n.bmp", bytes));
    EXPECT_EQ(bytes, (std::vector<uint8_t>{'B', 'M'}));
    // The file holds two bytes, so a limit of 1 refuses it. The error text is checked right after
    // its own call, before the next failure sets another.
    EXPECT_FALSE(kl::ReadFileBytes("dialog\\up_n.bmp", bytes, 1));
    EXPECT_NE(std::string(kl::GetError()).find("limit"), std::string::npos);
    EXPECT_FALSE(kl::ReadFileBytes("gone.bmp", bytes));
    EXPECT_NE(std::string(kl::GetError()).find("gone.bmp"), std::string::npos);
    // "dialog" does exist, but as a folder, so finding the name is not enough for a read to
    // succeed.
    EXPECT_FALSE(kl::ReadFileBytes("dialog", bytes));
}

TEST_F(PathTest, AtomicWriteReplacesWholeFile) {
    fs::path f = root_ / "win.ini";
    // The first text is longer than the second, so a tail left over from it would show up in the
    // comparison below.
    ASSERT_TRUE(kl::WriteFileAtomic(f, "first version, longer"));
    ASSERT_TRUE(kl::WriteFileAtomic(f, "second"));
    std::ifstream in(f);
    std::string s((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(s, "second");
    int files = 0;
    for (auto& e : fs::directory_iterator(root_)) files += e.is_regular_file();
    EXPECT_EQ(files, 2);  // Template.inp and win.ini, no temporary left
}

// The times run 0, 1 (repeated read), 26 (present adds 25), 51 and 76 for the subscriber. The
// present after Unsubscribe must not reach it, so seen stays at two entries.
TEST(VirtualClock, ReadsAdvanceOnlyWhenRepeatedAndPresentsStep) {
    ::setenv("KL_CLOCK", "virtual:25", 1);
    kl::ReloadSettings();
    kl::clock::ResetForTest();
    EXPECT_EQ(kl::clock::Read(), 0u);
    EXPECT_EQ(kl::clock::Read(), 1u);  // a read after a read
    EXPECT_EQ(kl::clock::Now(), 1u);   // Now never advances
    kl::clock::Present();
    EXPECT_EQ(kl::clock::Read(), 26u);  // first read after a present
    std::vector<uint32_t> seen;
    int id = kl::clock::Subscribe([&](uint32_t now) { seen.push_back(now); });
    kl::clock::Present();
    kl::clock::Present();
    kl::clock::Unsubscribe(id);
    kl::clock::Present();
    EXPECT_EQ(seen, (std::vector<uint32_t>{51, 76}));
    ::unsetenv("KL_CLOCK");
    // Settings are read again once the variable is gone, so that later tests do not inherit the
    // virtual clock.
    kl::ReloadSettings();
}

// KL_HOME is taken as it stands, XDG_STATE_HOME gets "/kelmora3d" added, and HOME gets
// "/.local/state/kelmora3d". Each stronger variable is removed before the next one is tried, as it
// would hide it.
TEST(Settings, HomeFollowsTheDocumentedOrder) {
    ::setenv("KL_HOME", "/tmp/klhome", 1);
    kl::ReloadSettings();
    EXPECT_EQ(kl::GetSettings().home, "/tmp/klhome");
    ::unsetenv("KL_HOME");
    ::setenv("XDG_STATE_HOME", "/tmp/xdg", 1);
    kl::ReloadSettings();
    EXPECT_EQ(kl::GetSettings().home, "/tmp/xdg/kelmora3d");
    ::unsetenv("XDG_STATE_HOME");
    ::setenv("HOME", "/tmp/user", 1);
    kl::ReloadSettings();
    EXPECT_EQ(kl::GetSettings().home, "/tmp/user/.local/state/kelmora3d");
}

TEST(Probes, UnknownProbeSaysNoneAndRegisteredOneSpeaks) {
    EXPECT_EQ(kl::RunProbe("session").substr(0, 14), "probe session ");
    EXPECT_NE(kl::RunProbe("session").find(" none"), std::string::npos);
    kl::RegisterProbe("music", [] { return std::string("playing=hanoipho.mid"); });
    EXPECT_NE(kl::RunProbe("music").find("playing=hanoipho.mid"), std::string::npos);
    // The registration would outlive this test and its probe would still answer in later ones.
    kl::UnregisterProbe("music");
}

namespace {
struct ITest : IUnknown {
    static constexpr GUID iid = {0x1234, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
    virtual int Value() = 0;
};
// Constructions minus destructions, which lets the test see that the last Release really deletes
// the object.
int g_alive = 0;
struct TestObject : kl::ComObject<TestObject, ITest> {
    TestObject() { ++g_alive; }
    ~TestObject() override { --g_alive; }
    int Value() override { return 7; }
};
constexpr CLSID kTestClass = {0x99, 9, 9, {9, 9, 9, 9, 9, 9, 9, 9}};
// The new object starts with one reference and QueryInterface adds the caller's. Releasing the
// first leaves the caller as sole owner or, when the interface is refused, deletes the object.
HRESULT MakeTest(REFIID riid, void** out) {
    auto* o = new TestObject;
    HRESULT hr = o->QueryInterface(riid, out);
    o->Release();
    return hr;
}
}  // namespace

TEST(Com, CreationNeedsInitAndCountsReferences) {
    kl::RegisterComClass(kTestClass, MakeTest);
    ITest* t = nullptr;
    EXPECT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, ITest::iid, reinterpret_cast<void**>(&t)),
              CO_E_NOTINITIALIZED);
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    // S_FALSE still counts as a successful initialization, hence the two CoUninitialize calls at
    // the end.
    EXPECT_EQ(CoInitialize(nullptr), S_FALSE);
    ASSERT_EQ(CoCreateInstance(kTestClass, nullptr, CLSCTX_INPROC_SERVER, ITest::iid, reinterpret_cast<void**>(&t)), S_OK);
    EXPECT_EQ(t->Value(), 7);
    IUnknown* u = nullptr;
    ASSERT_EQ(t->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&u)), S_OK);
    // Starts non-null so that the check below proves a refused QueryInterface clears the pointer.
    void* none = &u;
    EXPECT_EQ(t->QueryInterface(GUID_NULL, &none), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    // t and u each hold a reference to the same object: this release leaves 1 and the object
    // alive, the next leaves 0 and deletes it.
    EXPECT_EQ(u->Release(), 1u);
    EXPECT_EQ(g_alive, 1);
    EXPECT_EQ(t->Release(), 0u);
    EXPECT_EQ(g_alive, 0);
    EXPECT_EQ(CoCreateInstance(GUID_NULL, nullptr, CLSCTX_INPROC_SERVER, ITest::iid, reinterpret_cast<void**>(&t)),
              REGDB_E_CLASSNOTREG);
    CoUninitialize();
    CoUninitialize();
}

namespace {
struct ICompanion : IUnknown {
    static constexpr GUID iid = {0x5678, 1, 2, {8, 7, 6, 5, 4, 3, 2, 1}};
};
struct Companion : kl::ComObject<Companion, ICompanion> {};
struct Host : kl::ComObject<Host, ITest> {
    int Value() override { return 1; }
    // Hands over a new object with its first reference, which becomes the caller's. The cast
    // matters because a void pointer must carry the address of the interface itself.
    void* ExtraInterface(REFIID riid) {
        return riid == ICompanion::iid ? static_cast<ICompanion*>(new Companion) : nullptr;
    }
};
}  // namespace

TEST(Com, ACompanionFromExtraInterfaceLeavesTheHostsCountAlone) {
    auto* host = new Host;
    ICompanion* c = nullptr;
    ASSERT_EQ(host->QueryInterface(ICompanion::iid, reinterpret_cast<void**>(&c)), S_OK);
    // The companion counts for itself: the host stays at 1, and a single Release takes the
    // companion to 0.
    EXPECT_EQ(host->RefCount(), 1u);
    EXPECT_EQ(c->Release(), 0u);
    EXPECT_EQ(host->Release(), 0u);
}
