// Process launching for the end-to-end tests: fork, exec with the settings
// of the automation facility, read both pipes, enforce the time limit.
#include "tests/e2e/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>

namespace e2e {

std::vector<std::string> Result::Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0) lines.push_back(line);
    return lines;
}

Result Execute(const Run& run) {
    static std::atomic<int> counter{0};
    namespace fs = std::filesystem;
    Result result;
    const std::string tag = std::to_string(::getpid()) + "_" + std::to_string(counter++);
    result.home = run.home.empty() ? fs::temp_directory_path() / ("kl_e2e_home_" + tag) : run.home;
    fs::create_directories(result.home);
    // The script goes to a file of this run alone, written whole before the
    // program starts: runs may share a home, and a program that reads a
    // script while another run rewrites it can miss its quit and run on.
    fs::path scriptFile;
    if (!run.script.empty()) {
        scriptFile = fs::temp_directory_path() / ("kl_e2e_script_" + tag + ".txt");
        std::ofstream(scriptFile) << run.script;
    }

    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    env["KL_DISPLAY"] = "headless";
    env["KL_CLOCK"] = "virtual";
    env["KL_HOME"] = result.home.string();
    if (!scriptFile.empty()) env["KL_SCRIPT"] = scriptFile.string();
    else env.erase("KL_SCRIPT");
    for (const auto& [k, v] : run.env) env[k] = v;

    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);
    std::vector<char*> envp;
    for (auto& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{run.exe.string()};
    argStrings.insert(argStrings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (auto& s : argStrings) argv.push_back(s.data());
    argv.push_back(nullptr);

    int outPipe[2], errPipe[2];
    // Close-on-exec, so that a program started from another thread at the
    // same time does not hold this run's pipes open.
    if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return result;
    pid_t pid = fork();
    if (pid == 0) {
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        close(outPipe[0]);
        close(errPipe[0]);
        int devnull = ::open("/dev/null", O_RDONLY);
        dup2(devnull, 0);
        if (!run.cwd.empty() && chdir(run.cwd.c_str()) != 0) _exit(126);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(outPipe[1]);
    close(errPipe[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(run.timeoutSeconds);
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    int open = 2;
    char buf[65536];
    while (open > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0) {
            result.timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000))) < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? result.out : result.err).append(buf, static_cast<size_t>(n));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    int status = 0;
    waitpid(pid, &status, 0);
    std::error_code ec;
    if (!scriptFile.empty()) fs::remove(scriptFile, ec);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace e2e
