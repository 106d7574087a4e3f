// Shared visits for real: copies of the walkthrough started as the lobby
// tool starts them (headless, virtual clock, a well-known port of this
// test's own on loopback), watched through their session and chat probes
// while they run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/core/bmp.h"
#include "tests/net/free_port.h"

namespace fs = std::filesystem;

namespace {

// The sanitizer build runs slower: real-time waits grow. Script times stay,
// since the virtual clock slows down with the frames.
constexpr int kSlow = KL_SANITIZED ? 4 : 1;

extern "C" char** environ;

// The session and chat probes every 250 ms up to end, the script's own
// lines merged in by time, and a quit at end.
std::string Script(int endMs, const std::multimap<int, std::string>& lines) {
    std::multimap<int, std::string> all = lines;
    for (int t = 250; t < endMs; t += 250) {
        all.emplace(t, "probe session");
        all.emplace(t, "probe chat");
    }
    all.emplace(endMs, "quit");
    std::ostringstream s;
    for (const auto& [t, line] : all) s << t << " " << line << "\n";
    return s.str();
}

// One copy of the walkthrough, running while the test watches its output.
class Copy {
public:
    // lobby: "create", "join" or "" for none (the dialog then chooses).
    Copy(const std::string& name, int port, const std::string& lobby, const std::string& script,
         const std::vector<std::string>& extraEnv = {})
        : name_(name) {
        dir_ = DirOf(name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
        std::ofstream(dir_ / "script.txt") << script;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "KL_", 3) != 0) env.push_back(*e);
        env.push_back("KL_DISPLAY=headless");
        // The test's own settings first: the first of a name counts.
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        // Long steps: the visit's seconds pass in few frames.
        env.push_back("KL_CLOCK=virtual:100");
        env.push_back("KL_HOME=" + (dir_ / "home").string());
        env.push_back("KL_SCRIPT=" + (dir_ / "script.txt").string());
        env.push_back("KL_NET_PORT=" + std::to_string(port));
        if (!lobby.empty()) {
            env.push_back("KL_LOBBY=" + lobby);
            // A joiner takes the session at the address, whatever its name.
            if (lobby == "join") env.push_back("KL_LOBBY_ADDRESS=127.0.0.1:" + std::to_string(port));
            if (lobby == "create") env.push_back("KL_LOBBY_SESSION=" + name + "'s visit");
            env.push_back("KL_LOBBY_PLAYER=" + name);
        }
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::string exe = KL_KELMORA3D, arg = "/m";
        char* argv[] = {exe.data(), arg.data(), nullptr};
        std::string out = (dir_ / "out.txt").string(), err = (dir_ / "err.txt").string();
        pid_ = fork();
        if (pid_ == 0) {
            freopen(out.c_str(), "w", stdout);
            freopen(err.c_str(), "w", stderr);
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
    }
    ~Copy() {
        Kill();
        fs::remove_all(dir_);
    }
    // Waits (real time) for a probe line that contains every part; with no
    // time, looks once.
    bool WaitFor(const std::vector<std::string>& parts, int seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kSlow);
        for (bool first = true; first || std::chrono::steady_clock::now() < until; first = false) {
            // Whether it had ended before the read: then the read saw its last lines.
            const bool ended = Exited();
            std::ifstream in(dir_ / "out.txt");
            for (std::string line; std::getline(in, line);) {
                bool all = true;
                for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
                if (all) return true;
            }
            if (ended) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    int Wait(int seconds = 60) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kSlow);
        while (!Exited() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return Exited() ? status_ : -1;
    }
    void Kill() {
        if (pid_ > 0 && !Exited()) {
            kill(pid_, SIGKILL);
            int s;
            waitpid(pid_, &s, 0);
            exited_ = true;
        }
    }
    std::string Output() const {
        std::ifstream in(dir_ / "out.txt");
        std::ifstream err(dir_ / "err.txt");
        std::stringstream s;
        s << name_ << " out:\n" << in.rdbuf() << name_ << " err:\n" << err.rdbuf();
        return s.str();
    }
    // The folder a copy of this name keeps its files in.
    static fs::path DirOf(const std::string& name) {
        return fs::temp_directory_path() / ("kl_e2e_visit_" + std::to_string(getpid()) + "_" + name);
    }
    bool HasLog() const { return fs::exists(dir_ / "home" / "KlError.log"); }
    std::string Log() const {
        std::ifstream in(dir_ / "home" / "KlError.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    bool Exited() {
        if (exited_) return true;
        int s;
        if (waitpid(pid_, &s, WNOHANG) == pid_) {
            exited_ = true;
            status_ = WIFEXITED(s) ? WEXITSTATUS(s) : 128 + WTERMSIG(s);
        }
        return exited_;
    }
    std::string name_;
    fs::path dir_;
    pid_t pid_ = -1;
    bool exited_ = false;
    int status_ = -1;
};

const std::string kJoin = " \\xAE\\xB7 tham gia v\\xB5o tr\\xDF ch\\xACi\"";
const std::string kLeave = " \\xAE\\xB7 ra kh\\xE1i tr\\xDF ch\\xACi\"";
const std::string kHostQuit = "\"M\\xB8y ch\\xF1 tho\\xB8t ra r\\xE5i\"";

// Host A, then B, then C: the numbering, the poses, a chat line, B's
// leave and a newcomer after it, the host killed and its successor
// numbering the next newcomer. A copy joins before it loads the site, so
// the host's count shows each join early and the others load meanwhile.
TEST(SharedVisit, NumbersPosesChatLeaveAndHostChange) {
#if KL_SANITIZED
    // Several copies each render the whole site at full speed: under the
    // sanitizers on a small machine their clocks crawl past any wait. The
    // service and the messages are checked under the sanitizers by their own
    // loopback, table and fuzz tests; this run is made in the optimised build.
    GTEST_SKIP() << "several copies of the whole walkthrough run in the optimised build";
#endif
    const int port = nettest::FreeLoopbackPort();
    const int kLong = 600000;  // copies the test ends itself
    Copy a("alice", port, "create", Script(kLong, {{1000, "key down UP"}, {2500, "key up UP"}}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=1 players=1 name=\"alice\""})) << a.Output();

    // B types late enough for C, which loads meanwhile, to have loaded: the
    // start-up empties the chat log once the site is in.
    Copy b("bob", port, "join",
           Script(40000, {{30000, "key down ENTER"},
                          {30100, "key up ENTER"},
                          {30200, "text \"hello all\""},
                          {30300, "key down ENTER"},
                          {30400, "key up ENTER"}}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=2"})) << a.Output();
    Copy c("carol", port, "join", Script(kLong, {}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=3 players=3"})) << a.Output();
    EXPECT_TRUE(b.WaitFor({"probe session", "host=0 own=2 count=3"})) << b.Output();
    EXPECT_TRUE(c.WaitFor({"probe session", "host=0 own=3 count=3"})) << c.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat", "\"\\\"bob\\\"" + kJoin, "\"\\\"carol\\\"" + kJoin})) << a.Output();
    // Every copy has the two others' poses; A walked forward along x.
    EXPECT_TRUE(a.WaitFor({"poses=2:5.7,0.745,28.35,3:5.7,0.745,28.35"})) << a.Output();
    EXPECT_TRUE(b.WaitFor({"poses=1:7.", ",3:5.7,0.745,28.35"})) << b.Output();
    EXPECT_TRUE(c.WaitFor({"poses=1:7.", ",2:5.7,0.745,28.35"})) << c.Output();

    // B's line: on B from its own echo, on the others as it arrives.
    EXPECT_TRUE(b.WaitFor({"probe chat", "\" bob> hello all\" input=\"\""})) << b.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat", "\" bob> hello all\""})) << a.Output();
    EXPECT_TRUE(c.WaitFor({"probe chat", "\" bob> hello all\""})) << c.Output();

    // B leaves; its figure stays where it stood; the next newcomer is 4.
    EXPECT_EQ(b.Wait(), 0) << b.Output();
    EXPECT_EQ(b.Log(), "");
    EXPECT_TRUE(a.WaitFor({"probe chat", "\"\\\"bob\\\"" + kLeave})) << a.Output();
    EXPECT_TRUE(c.WaitFor({"probe chat", "\"\\\"bob\\\"" + kLeave})) << c.Output();
    EXPECT_TRUE(a.WaitFor({"players=2", "poses=2:5.7,0.745,28.35,3:"})) << a.Output();
    Copy d("dave", port, "join", Script(kLong, {}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=4"})) << a.Output();
    // The start-up empties the chat log once the site is loaded: D must be
    // loaded to show what comes next.
    ASSERT_TRUE(d.WaitFor({"probe session", "host=0 own=4 count=4"})) << d.Output();

    // A dies without a word: C, the oldest left, hosts and numbers the next.
    a.Kill();
    EXPECT_TRUE(c.WaitFor({"probe chat", kHostQuit})) << c.Output();
    EXPECT_TRUE(c.WaitFor({"probe session", "host=1 own=3"})) << c.Output();
    Copy e("erin", port, "join", Script(kLong, {}));
    EXPECT_TRUE(c.WaitFor({"probe session", "host=1 own=3 count=5"})) << c.Output() << e.Output();
    EXPECT_TRUE(d.WaitFor({"probe session", "host=0 own=4 count=5"})) << d.Output();
    EXPECT_TRUE(d.WaitFor({"probe chat", "\"\\\"alice\\\"" + kLeave})) << d.Output();
    EXPECT_TRUE(e.WaitFor({"probe session", "host=0 own=5 count=5"})) << e.Output();
}

// One visitor alone in its session: its own lines show at once, ten quick
// ones leave the last nine, and twenty seconds after the last none.
TEST(SharedVisit, ChatLinesOfTheVisitorItself) {
    std::multimap<int, std::string> lines;
    for (int i = 0; i < 10; ++i) {
        int t = 1000 + 500 * i;
        lines.emplace(t, "key down ENTER");
        lines.emplace(t + 100, "key up ENTER");
        lines.emplace(t + 200, "text \"line " + std::to_string(i) + "\"");
        lines.emplace(t + 300, "key down ENTER");
        lines.emplace(t + 400, "key up ENTER");
    }
    Copy a("alice", nettest::FreeLoopbackPort(), "create", Script(27000, lines));
    EXPECT_EQ(a.Wait(), 0) << a.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat", "lines=9 \" alice> line 1\"", "\" alice> line 9\" input=\"\""}))
        << a.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat t=26", "lines=0 input=\"\""})) << a.Output();
    EXPECT_EQ(a.Log(), "");
}

// "Choose A Connection" without a lobby, on the real clock (the list is
// refreshed by a timer while the answers arrive in real time): the
// placeholder first, Host once a provider is chosen, Join once sessions
// are listed, the selection kept across refreshes, a join through it.
TEST(SharedVisit, TheConnectionDialogHostsAndJoins) {
    const int p1 = nettest::FreeLoopbackPort(), p2 = nettest::FreeLoopbackPort();
    Copy alpha("alpha", p1, "create", Script(600000, {}));
    Copy beta("beta", p2, "create", Script(600000, {}));
    ASSERT_TRUE(alpha.WaitFor({"probe session", "host=1"})) << alpha.Output();
    ASSERT_TRUE(beta.WaitFor({"probe session", "host=1"})) << beta.Output();

    const std::string hosts = "KL_NET_HOSTS=127.0.0.1:" + std::to_string(p1) + ",127.0.0.1:" + std::to_string(p2);
    auto key = [](int t, const char* k) {
        return std::multimap<int, std::string>{{t, std::string("key down ") + k}, {t + 50, std::string("key up ") + k}};
    };
    std::multimap<int, std::string> lines = {{300, "probe dialog"}, {650, "probe dialog"}, {1800, "probe dialog"},
                                             {2200, "probe dialog"}, {3400, "probe dialog"}, {9000, "probe session"},
                                             {9500, "quit"}};
    for (auto step : {key(500, "DOWN"), key(1900, "TAB"), key(2000, "DOWN"), key(3500, "TAB"), key(3600, "TAB"),
                      key(3700, "SPACE")})
        lines.insert(step.begin(), step.end());
    std::ostringstream script;
    for (const auto& [t, line] : lines) script << t << " " << line << "\n";
    Copy guest("guest", nettest::FreeLoopbackPort(), "", script.str(), {"KL_CLOCK=real", hosts});

    const std::string placeholder = "1003:combo:e0:\"<Select a service provider>\"";
    EXPECT_TRUE(guest.WaitFor({"probe dialog t=", "id=103 caption=\"Choose A Connection\"", placeholder,
                               "1005:button:d:\"Host\"", "1006:button:d:\"Join\""}))
        << guest.Output();
    EXPECT_TRUE(guest.WaitFor({"probe dialog t=6", "1003:combo:e1:\"Internet TCP/IP Connection\"",
                               "1005:button:e:\"Host\""}))
        << guest.Output();
    EXPECT_TRUE(guest.WaitFor({"probe dialog t=18", "1004:list:e0:", "1006:button:e:\"Join\""})) << guest.Output();
    EXPECT_TRUE(guest.WaitFor({"probe dialog t=22", "1004:list:e1:\"beta's visit\""})) << guest.Output();
    EXPECT_TRUE(guest.WaitFor({"probe dialog t=34", "1004:list:e1:\"beta's visit\""})) << guest.Output();
    // Join is enabled exactly while sessions are listed.
    EXPECT_FALSE(guest.WaitFor({"probe dialog", "1004:list:e-1:", "1006:button:e:"}, 0)) << guest.Output();
    EXPECT_FALSE(guest.WaitFor({"probe dialog", "1004:list:e0:", "1006:button:d:"}, 0)) << guest.Output();
    // Join took beta's session: beta numbers the guest.
    EXPECT_TRUE(beta.WaitFor({"probe session", "host=1 own=1 count=2"})) << beta.Output();
    EXPECT_TRUE(guest.WaitFor({"probe session", "host=0 own=2 count=2"})) << guest.Output();
    EXPECT_EQ(guest.Wait(), 0) << guest.Output();
    EXPECT_TRUE(alpha.WaitFor({"probe session", "count=1 players=1"}));

    // Host in the dialog; and a dialog closed with Esc ends the program
    // with status 0 before its log exists.
    std::multimap<int, std::string> hostLines = {{1000, "probe session"}, {1500, "quit"}};
    for (auto step : {key(300, "DOWN"), key(400, "TAB"), key(500, "TAB"), key(600, "SPACE")})
        hostLines.insert(step.begin(), step.end());
    std::ostringstream hostScript;
    for (const auto& [t, line] : hostLines) hostScript << t << " " << line << "\n";
    Copy hoster("hoster", nettest::FreeLoopbackPort(), "", hostScript.str(), {"KL_CLOCK=real"});
    Copy closer("closer", nettest::FreeLoopbackPort(), "", "300 probe dialog\n500 key down ESC\n550 key up ESC\n",
                {"KL_CLOCK=real"});
    EXPECT_EQ(closer.Wait(), 0) << closer.Output();
    EXPECT_TRUE(closer.WaitFor({"probe dialog", "id=103"})) << closer.Output();
    EXPECT_FALSE(closer.HasLog());
    EXPECT_TRUE(hoster.WaitFor({"probe session", "host=1 own=1 count=1 players=1"})) << hoster.Output();
    EXPECT_EQ(hoster.Wait(), 0) << hoster.Output();
}

// With KL_NET_ASK=1 a scripted run asks for the address as an interactive
// one does: choosing the provider opens the address question; typed text
// (a slip mended with Backspace) and OK make the search look there and
// list the host's session; Cancel leaves the connection dialog open with
// no provider working.
TEST(SharedVisit, TheAddressQuestionAnswersOrCancels) {
    const int port = nettest::FreeLoopbackPort();
    Copy host("host", port, "create", Script(600000, {}));
    ASSERT_TRUE(host.WaitFor({"probe session", "host=1"})) << host.Output();

    const std::string address = "127.0.0.1:" + std::to_string(port);
    auto key = [](int t, const char* k) {
        return std::multimap<int, std::string>{{t, std::string("key down ") + k}, {t + 50, std::string("key up ") + k}};
    };
    auto run = [&](const std::string& name, const std::multimap<int, std::string>& steps) {
        std::multimap<int, std::string> lines = {{300, "probe dialog"}, {1000, "probe dialog"}, {1300, "probe dialog"},
                                                 {4000, "probe dialog"}, {4500, "quit"}};
        lines.insert(steps.begin(), steps.end());
        std::ostringstream script;
        for (const auto& [t, line] : lines) script << t << " " << line << "\n";
        return std::make_unique<Copy>(name, nettest::FreeLoopbackPort(), "", script.str(),
                                      std::vector<std::string>{"KL_CLOCK=real", "KL_NET_ASK=1"});
    };
    std::multimap<int, std::string> okSteps = {{1100, "text \"" + address + "9\""}};
    for (auto step : {key(500, "DOWN"), key(1150, "BACKSPACE"), key(1400, "ENTER")}) okSteps.insert(step.begin(), step.end());
    std::multimap<int, std::string> cancelSteps = {{1100, "text \"10.0.0.1\""}};
    for (auto step : {key(500, "DOWN"), key(1400, "ESC")}) cancelSteps.insert(step.begin(), step.end());
    auto ok = run("asker", okSteps);
    auto cancel = run("canceller", cancelSteps);

    const std::string question = "id=30200 caption=\"Locate Session\" items=30201:static:e:";
    for (Copy* c : {ok.get(), cancel.get()}) {
        EXPECT_TRUE(c->WaitFor({"probe dialog t=3", "id=103 caption=\"Choose A Connection\""})) << c->Output();
        EXPECT_TRUE(c->WaitFor({"probe dialog t=1", question, "30202:edit:e:\"\",1:button:e:\"OK\",2:button:e:\"Cancel\""}))
            << c->Output();
    }
    EXPECT_TRUE(ok->WaitFor({"probe dialog t=13", question, "30202:edit:e:\"" + address + "\""})) << ok->Output();
    EXPECT_TRUE(ok->WaitFor({"probe dialog t=4", "id=103", "1005:button:e:\"Host\"", "1006:button:e:\"Join\""}))
        << ok->Output();
    EXPECT_TRUE(cancel->WaitFor({"probe dialog t=13", question, "30202:edit:e:\"10.0.0.1\""})) << cancel->Output();
    EXPECT_TRUE(cancel->WaitFor({"probe dialog t=4", "id=103", "1003:combo:e1:", "1004:list:e-1:\"\"",
                                 "1005:button:d:\"Host\""}))
        << cancel->Output();
    EXPECT_EQ(ok->Wait(), 0) << ok->Output();
    EXPECT_EQ(cancel->Wait(), 0) << cancel->Output();
    EXPECT_FALSE(cancel->HasLog()) << cancel->Log();
}

// A colour's 16-bit levels within a level of another's (the display has 16
// bits; the pictures 24).
bool Close565(uint32_t a, uint32_t b) {
    return std::abs(int(a >> 19 & 31) - int(b >> 19 & 31)) <= 1 && std::abs(int(a >> 10 & 63) - int(b >> 10 & 63)) <= 1 &&
           std::abs(int(a >> 3 & 31) - int(b >> 3 & 31)) <= 1;
}

kl::bmp::Image LoadBmp(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    kl::bmp::Image image;
    EXPECT_TRUE(kl::bmp::Decode(bytes.data(), bytes.size(), image)) << f;
    return image;
}

// How well the pictures of the demo CD's figure match a 640x480 shot of the
// figure standing straight ahead at the given distance. A picture is drawn
// with its own texels on a rectangle whose size the distance gives (the
// view's half-height is half its distance, the picture one unit high and
// half as wide, hung from a quarter unit above the eye): the placement is
// looked for around that one (the eye bobs and sways) as the one where some
// picture matches best. At it, the shares of its texels the shot shows: of
// each picture's whole figure, and of the texels where it differs from the
// picture seen from the opposite side (the face against the hair, ...).
struct FigureMatch {
    std::vector<double> whole, turned;
};

FigureMatch FigureInShot(const fs::path& shot, double distance) {
    const fs::path folder = fs::path(KL_KELMORA3D).parent_path() / "Nguoi";
    kl::bmp::Image s = LoadBmp(shot);
    std::vector<kl::bmp::Image> pictures;
    for (int k = 0; k < 8; ++k) {
        char name[16];
        snprintf(name, sizeof name, "Zerin%02d.bmp", k + 1);
        pictures.push_back(LoadBmp(folder / name));
        if (pictures.back().width != 128 || pictures.back().height != 256) return {};
    }
    if (s.width != 640 || s.height != 480) return {};
    auto texel = [&](int k, int x, int y) { return pictures[size_t(k)].pixels[size_t(y) * 128 + x]; };
    auto share = [&](int k, double h, double t, double cx, int step, bool turnedOnly) {
        int hits = 0, all = 0;
        for (int y = 0; y < 256; y += step)
            for (int x = 0; x < 128; x += step) {
                uint32_t c = texel(k, x, y);
                if (c == 0xFFFFFF || (turnedOnly && c == texel((k + 4) % 8, x, y))) continue;
                ++all;
                int sx = int(cx + (x - 64) * h / 256.0), sy = int(t + y * h / 256.0);
                if (sx >= 0 && sy >= 0 && sx < s.width && sy < s.height)
                    hits += Close565(s.pixels[size_t(sy) * s.width + sx], c);
            }
        return all ? double(hits) / all : 0.0;
    };
    const double height = 480.0 / distance, top = 240.0 - 0.25 / distance * 480.0;
    double best = -1, bh = 0, bt = 0, bx = 0;
    for (int k = 0; k < 8; ++k)
        for (double h = height * 0.85; h <= height * 1.15; h += 1.5)
            for (double t = top - 40; t <= top + 40; t += 1.5)
                for (double cx = 312; cx <= 328; cx += 1.5) {
                    double v = share(k, h, t, cx, 6, false);
                    if (v > best) best = v, bh = h, bt = t, bx = cx;
                }
    FigureMatch m;
    for (int k = 0; k < 8; ++k) {
        m.whole.push_back(share(k, bh, bt, bx, 1, false));
        m.turned.push_back(share(k, bh, bt, bx, 1, true));
    }
    return m;
}

// The x of the camera in the first camera probe of a copy's output whose
// time starts so.
double CameraX(const std::string& output, const std::string& time) {
    size_t at = output.find("probe camera " + time);
    if (at == std::string::npos) return 0;
    at = output.find("pos=", at);
    return at == std::string::npos ? 0 : std::atof(output.c_str() + at + 4);
}

// A stands still at the start (x = 5.7, facing +x); B steps back and sees A's back, then walks
// past A and turns round to face it: the figure shows picture 0 from behind
// and picture 4 from the front.
TEST(SharedVisit, AFigureShowsThePictureItsAngleGives) {
#if KL_SANITIZED
    // Several copies each render the whole site at full speed: under the
    // sanitizers on a small machine their clocks crawl past any wait. The
    // service and the messages are checked under the sanitizers by their own
    // loopback, table and fuzz tests; this run is made in the optimised build.
    GTEST_SKIP() << "several copies of the whole walkthrough run in the optimised build";
#endif
    const int port = nettest::FreeLoopbackPort();
    Copy a("alice", port, "create", Script(600000, {}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=1"})) << a.Output();
    const std::string back = (Copy::DirOf("bob") / "back.bmp").string();
    const std::string front = (Copy::DirOf("bob") / "front.bmp").string();
    Copy b("bob", port, "join",
           "2000 key down DOWN\n4000 key up DOWN\n5500 probe camera\n5500 shot " + back +
               "\n6000 key down UP\n9000 key up UP\n10000 mouse move 1257 0\n10500 probe camera\n10500 shot " +
               front + "\n11000 quit\n");
    ASSERT_EQ(b.Wait(), 0) << b.Output();
    // The picture the angle gives covers the figure, and where it differs
    // from the figure's other side the shot shows it, not the other side.
    auto expect = [&](const FigureMatch& m, int picture) {
        ASSERT_EQ(m.whole.size(), 8u);
        std::string all;
        for (int k = 0; k < 8; ++k) all += std::to_string(m.whole[k]) + "/" + std::to_string(m.turned[k]) + " ";
        EXPECT_GT(m.whole[size_t(picture)], 0.75) << all << b.Output();
        EXPECT_GT(m.turned[size_t(picture)], 0.6) << all;
        EXPECT_LT(m.turned[size_t(picture + 4) % 8], 0.3) << all;
    };
    expect(FigureInShot(back, 5.7 - CameraX(b.Output(), "t=55")), 0);
    expect(FigureInShot(front, CameraX(b.Output(), "t=105") - 5.7), 4);
}

}  // namespace
