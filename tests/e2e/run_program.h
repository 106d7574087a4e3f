// Runs one of the programs for real from a test: headless, on the virtual
// clock, with an automation script, in a Windows directory of its own.
// Collects its exit status and what it printed; a run that outlives its
// time limit is killed and reported as such.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace e2e {

struct Run {
    std::filesystem::path exe;
    std::vector<std::string> args;
    std::string script;                        // written to a file, passed as KL_SCRIPT
    std::map<std::string, std::string> env;    // added to (or replacing) the test's environment
    std::filesystem::path home;                // KL_HOME; a fresh folder when empty
    std::filesystem::path cwd;                 // the working directory; the test's own when empty
    // Only a run that hangs meets it: the whole site under the sanitizers,
    // on two busy cores, takes a good part of a minute.
    int timeoutSeconds = 300;
};

struct Result {
    int exitCode = -1;      // the status, or 128 + signal
    bool timedOut = false;
    std::string out, err;
    std::filesystem::path home;
    // Lines of standard output that start with prefix ("probe camera", "msgbox").
    std::vector<std::string> Lines(const std::string& prefix) const;
};

Result Execute(const Run& run);

}  // namespace e2e
