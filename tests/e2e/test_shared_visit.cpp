// Shared visits for real: copies of the walkthrough started as the lobby
// tool starts them (headless, virtual clock, a well-known port of this
// test's own on loopback), watched through their session and chat probes
// while they run.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/net/free_port.h"

namespace fs = std::filesystem;

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define KL_SLOW_BUILD 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KL_SLOW_BUILD 1
#endif
#endif
// The sanitizer build runs slower: real-time waits grow. Script times stay,
// since the virtual clock slows down with the frames.
#ifdef KL_SLOW_BUILD
constexpr int kSlow = 4;
#else
constexpr int kSlow = 1;
#endif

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
    Copy(const std::string& name, int port, bool create, const std::string& script) : name_(name) {
        dir_ = fs::temp_directory_path() / ("kl_e2e_visit_" + std::to_string(getpid()) + "_" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_ / "home");
        std::ofstream(dir_ / "script.txt") << script;
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "KL_", 3) != 0) env.push_back(*e);
        env.push_back("KL_DISPLAY=headless");
        // Long steps: the visit's seconds pass in few frames.
        env.push_back("KL_CLOCK=virtual:100");
        env.push_back("KL_HOME=" + (dir_ / "home").string());
        env.push_back("KL_SCRIPT=" + (dir_ / "script.txt").string());
        env.push_back("KL_NET_PORT=" + std::to_string(port));
        env.push_back(std::string("KL_LOBBY=") + (create ? "create" : "join"));
        if (!create) env.push_back("KL_LOBBY_ADDRESS=127.0.0.1:" + std::to_string(port));
        env.push_back("KL_LOBBY_SESSION=Shared visit");
        env.push_back("KL_LOBBY_PLAYER=" + name);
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
    // Waits (real time) for a probe line that contains every part.
    bool WaitFor(const std::vector<std::string>& parts, int seconds = 30) {
        auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds * kSlow);
        while (std::chrono::steady_clock::now() < until) {
            std::ifstream in(dir_ / "out.txt");
            for (std::string line; std::getline(in, line);) {
                bool all = true;
                for (const std::string& p : parts) all = all && line.find(p) != std::string::npos;
                if (all) return true;
            }
            if (Exited()) return false;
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
    const int port = nettest::FreeLoopbackPort();
    const int kLong = 600000;  // copies the test ends itself
    Copy a("alice", port, true, Script(kLong, {{1000, "key down UP"}, {2500, "key up UP"}}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=1 players=1 name=\"alice\""})) << a.Output();

    Copy b("bob", port, false,
           Script(12000, {{5000, "key down ENTER"},
                          {5100, "key up ENTER"},
                          {5200, "text \"hello all\""},
                          {5300, "key down ENTER"},
                          {5400, "key up ENTER"}}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=2"})) << a.Output();
    Copy c("carol", port, false, Script(kLong, {}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=3 players=3"})) << a.Output();
    EXPECT_TRUE(b.WaitFor({"probe session", "host=0 own=2 count=3"})) << b.Output();
    EXPECT_TRUE(c.WaitFor({"probe session", "host=0 own=3 count=3"})) << c.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat", "\"\\\"bob\\\"" + kJoin, "\"\\\"carol\\\"" + kJoin})) << a.Output();
    // Every copy has the two others' poses; A walked forward along x.
    EXPECT_TRUE(a.WaitFor({"poses=2:5.7,0.745,28.35,3:5.7,0.745,28.35"})) << a.Output();
    EXPECT_TRUE(b.WaitFor({"poses=1:7.", ",3:5.7,0.745,28.35"})) << b.Output();
    EXPECT_TRUE(c.WaitFor({"poses=1:7.", ",2:5.7,0.745,28.35"})) << c.Output();

    // B's line: on B at once, on the others as it arrives.
    EXPECT_TRUE(b.WaitFor({"probe chat t=55", "\" bob> hello all\" input=\"\""})) << b.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat", "\" bob> hello all\""})) << a.Output();
    EXPECT_TRUE(c.WaitFor({"probe chat", "\" bob> hello all\""})) << c.Output();

    // B leaves; its figure stays where it stood; the next newcomer is 4.
    EXPECT_EQ(b.Wait(), 0) << b.Output();
    EXPECT_EQ(b.Log(), "");
    EXPECT_TRUE(a.WaitFor({"probe chat", "\"\\\"bob\\\"" + kLeave})) << a.Output();
    EXPECT_TRUE(c.WaitFor({"probe chat", "\"\\\"bob\\\"" + kLeave})) << c.Output();
    EXPECT_TRUE(a.WaitFor({"players=2", "poses=2:5.7,0.745,28.35,3:"})) << a.Output();
    Copy d("dave", port, false, Script(kLong, {}));
    ASSERT_TRUE(a.WaitFor({"probe session", "host=1 own=1 count=4"})) << a.Output();

    // A dies without a word: C, the oldest left, hosts and numbers the next.
    a.Kill();
    EXPECT_TRUE(c.WaitFor({"probe chat", kHostQuit})) << c.Output();
    EXPECT_TRUE(c.WaitFor({"probe session", "host=1 own=3"})) << c.Output();
    Copy e("erin", port, false, Script(kLong, {}));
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
    Copy a("alice", nettest::FreeLoopbackPort(), true, Script(27000, lines));
    EXPECT_EQ(a.Wait(), 0) << a.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat", "lines=9 \" alice> line 1\"", "\" alice> line 9\" input=\"\""}))
        << a.Output();
    EXPECT_TRUE(a.WaitFor({"probe chat t=26", "lines=0 input=\"\""})) << a.Output();
    EXPECT_EQ(a.Log(), "");
}

}  // namespace
