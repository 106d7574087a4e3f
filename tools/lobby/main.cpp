// kllobby: starts copies of the walkthrough for a shared visit on this
// machine, with the lobby's settings in their environment. The first copy
// creates the session, the others join it in turn (each a little after the
// one before, so that visitor numbers follow the order of the copies).
//
//   kllobby [--port P] [--exe PATH] [--session NAME] [--gap MS] N [ARG...]
//
// Each copy gets KL_LOBBY=create|join, KL_LOBBY_ADDRESS (127.0.0.1:P for
// the joiners), KL_LOBBY_SESSION, KL_LOBBY_PLAYER ("visitor1", ...) and
// KL_NET_PORT=P, on top of the environment kllobby itself runs in (so
// KL_DISPLAY, KL_CLOCK and KL_SCRIPT pass through). ARG... replace the
// default command line "/m". kllobby waits for all copies and exits with 0
// when every copy did, else with the first failing copy's status.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

#ifdef KL_KELMORA3D
const char* kDefaultExe = KL_KELMORA3D;
#else
const char* kDefaultExe = "kelmora3d";
#endif

int Usage() {
    std::fprintf(stderr, "usage: kllobby [--port P] [--exe PATH] [--session NAME] [--gap MS] N [ARG...]\n");
    return 2;
}

// The environment of copy i: ours, without lobby settings, plus the copy's.
std::vector<std::string> CopyEnvironment(int i, int port, const std::string& session) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "KL_LOBBY", 8) != 0 && std::strncmp(*e, "KL_NET_PORT=", 12) != 0) env.push_back(*e);
    env.push_back(std::string("KL_LOBBY=") + (i == 0 ? "create" : "join"));
    if (i > 0) env.push_back("KL_LOBBY_ADDRESS=127.0.0.1:" + std::to_string(port));
    env.push_back("KL_LOBBY_SESSION=" + session);
    env.push_back("KL_LOBBY_PLAYER=visitor" + std::to_string(i + 1));
    env.push_back("KL_NET_PORT=" + std::to_string(port));
    return env;
}

}  // namespace

int main(int argc, char** argv) {
    int port = 28760, gapMs = 1500;
    std::string exe = kDefaultExe, session = "Shared visit";
    int at = 1;
    for (; at + 1 < argc && std::strncmp(argv[at], "--", 2) == 0; at += 2) {
        std::string opt = argv[at];
        if (opt == "--port") port = std::atoi(argv[at + 1]);
        else if (opt == "--exe") exe = argv[at + 1];
        else if (opt == "--session") session = argv[at + 1];
        else if (opt == "--gap") gapMs = std::atoi(argv[at + 1]);
        else return Usage();
    }
    if (at >= argc) return Usage();
    int count = std::atoi(argv[at++]);
    if (count < 1 || count > 10 || port <= 0 || port > 65535 || gapMs < 0) return Usage();
    std::vector<std::string> args = {exe};
    if (at < argc) {
        for (; at < argc; ++at) args.push_back(argv[at]);
    } else {
        args.push_back("/m");
    }

    std::vector<pid_t> children;
    for (int i = 0; i < count; ++i) {
        if (i > 0) std::this_thread::sleep_for(std::chrono::milliseconds(gapMs));
        std::vector<std::string> env = CopyEnvironment(i, port, session);
        std::vector<char*> envp, argp;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        for (std::string& a : args) argp.push_back(a.data());
        argp.push_back(nullptr);
        pid_t pid;
        if (int err = posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argp.data(), envp.data())) {
            std::fprintf(stderr, "kllobby: cannot start %s: %s\n", exe.c_str(), std::strerror(err));
            return 1;
        }
        std::fprintf(stderr, "kllobby: copy %d (%s) is process %d\n", i + 1, i == 0 ? "creates" : "joins", int(pid));
        children.push_back(pid);
    }
    int result = 0;
    for (pid_t pid : children) {
        int status = 0;
        waitpid(pid, &status, 0);
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        if (code && !result) result = code;
    }
    return result;
}
