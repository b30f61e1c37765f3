#pragma once
// The web processes of WebKit that a test program started, read from /proc, for the tests
// that end a page's web process under its step.

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace tovik::testing {

// The web processes of WebKit that this program started (directly or through a sandbox).
inline std::set<pid_t> web_processes() {
    std::map<pid_t, pid_t> parents;
    std::set<pid_t> web;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t closing = line.rfind(')');
        if (closing == std::string::npos)
            continue;
        std::istringstream rest(line.substr(closing + 2));
        char state = 0;
        pid_t parent = 0;
        rest >> state >> parent;
        const pid_t pid = std::stoi(name);
        parents[pid] = parent;
        std::ifstream comm(entry.path() / "comm");
        std::string command;
        std::getline(comm, command);
        if (command.starts_with("WebKitWebProces") && state != 'Z')
            web.insert(pid);
    }
    std::set<pid_t> ours;
    for (pid_t pid : web)
        for (pid_t up = pid; up > 1 && parents.contains(up); up = parents[up])
            if (parents[up] == ::getpid()) {
                ours.insert(pid);
                break;
            }
    return ours;
}

// Field `number` of the process's /proc stat line after its command (1: its state), as a
// number; 0 once it has gone.
inline long long stat_field(pid_t pid, int number) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t closing = line.rfind(')');
    if (closing == std::string::npos)
        return 0;
    std::istringstream rest(line.substr(closing + 2));
    std::string field;
    for (int i = 1; i <= number && rest >> field; ++i)
        if (i == number)
            return i == 1 ? 0 : std::stoll(field);
    return 0;
}

// Whether the process started more than two seconds ago: WebKit ends the program when a web
// process it is still starting ends before it has told WebKit its id.
inline bool started_long_ago(pid_t pid) {
    std::ifstream uptime("/proc/uptime");
    double up = 0;
    uptime >> up;
    const double started = static_cast<double>(stat_field(pid, 20)) / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return started > 0 && up - started > 2.0;
}

}  // namespace tovik::testing
