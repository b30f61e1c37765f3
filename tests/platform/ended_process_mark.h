#pragma once
// The mark id of a process that took its mark in a folder and then was killed: what a
// record of a carrier that has ended names.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "platform/process_marks.h"

namespace tovik::testing {

// Forks a child that holds its mark in `folder`, reads its id and kills it; "" when the
// child could not be made or could not take its mark.
inline std::string ended_process_mark_id(const std::filesystem::path& folder) {
    int ids[2];
    if (::pipe(ids) != 0)
        return "";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ids[0]);
        if (platform::hold_this_process_mark(folder)) {
            const std::string id = platform::this_process_mark_id();
            (void)!::write(ids[1], id.data(), id.size());
        }
        ::close(ids[1]);
        ::pause();
        ::_exit(0);
    }
    ::close(ids[1]);
    std::string id;
    char c = 0;
    while (::read(ids[0], &c, 1) == 1)
        id += c;
    ::close(ids[0]);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    return id;
}

}  // namespace tovik::testing
