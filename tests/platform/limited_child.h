#pragma once
// Runs a piece of work in a forked child whose address space may grow only a little, to
// show that the work never makes a large allocation: one that passes the limit fails in
// the child, and an unhandled failure ends it by a signal.

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <functional>
#include <string>

namespace tovik::testing {

// Lets this process's address space grow by `extra_bytes` at most from now on.
inline void limit_address_space(std::uint64_t extra_bytes) {
    long pages = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    // A new large block is then mapped on its own, where the limit counts it, rather than
    // added to the top of the heap.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + extra_bytes;
    const rlimit bound{limit, limit};
    setrlimit(RLIMIT_AS, &bound);
}

// What `work` answered in the child, "threw ..." when it threw, or "ended by signal N"
// when the child did not return.
inline std::string in_limited_child(std::uint64_t extra_bytes, const std::function<std::string()>& work) {
    int ends[2];
    if (pipe(ends) != 0)
        return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        close(ends[0]);
        limit_address_space(extra_bytes);
        // An exception must not leave the child's copy of the test to run on.
        std::string answer;
        try {
            answer = work();
        } catch (const std::exception& error) {
            answer = std::string("threw ") + error.what();
        }
        std::size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t count = write(ends[1], answer.data() + sent, answer.size() - sent);
            if (count <= 0)
                break;
            sent += static_cast<std::size_t>(count);
        }
        _exit(0);
    }
    close(ends[1]);
    std::string answer;
    char buffer[4096];
    for (ssize_t count; (count = read(ends[0], buffer, sizeof buffer)) > 0;)
        answer.append(buffer, static_cast<std::size_t>(count));
    close(ends[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "ended by signal " + std::to_string(WTERMSIG(status));
    return answer;
}

}  // namespace tovik::testing
