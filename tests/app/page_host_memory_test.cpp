// The page test host, a process that lives on and serves one request after another, whose
// memory runs out for good from a point of a request's work on and comes back a second
// later: the request is answered, its work done or the memory sentence, however its work
// failed to start, and the next request is answered as ever. The failures come from the
// preloaded allocator (allocation_failure_preload.cpp), armed by a signal just before the
// request is sent to the idle host.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "app/page_host_process.h"
#include "platform/test_environment.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

// Starts the host with the preloaded allocator armed by SIGUSR2: allocations fail from the
// `at`-th after the signal on, until a second after it.
std::optional<PageHost> start_host(const std::filesystem::path& home, std::uint64_t at) {
    return start_page_host(home, {{"TOVIK_FAIL_ON_SIGNAL", "1"},
                                  {"TOVIK_FAIL_AT", std::to_string(at)},
                                  {"TOVIK_FAIL_FOR_MS", "1000"},
                                  {"LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD}});
}

std::string call(int port, const std::string& command) { return call_page_host(port, command); }

TEST(PageHostUnderShortage, ARequestMetByShortageIsAnsweredOnceMemoryReturns) {
    const std::string memory_answer = std::string(R"({"error":")") + k_out_of_memory_text + "\"}";
    std::string wrong;
    bool met_shortage = false;
    for (const char* command : {"create_local_backup", "list_local_backups"})
        for (std::uint64_t at : {1, 40, 300, 2000, 12000}) {
            SCOPED_TRACE(std::string(command) + " from the " + std::to_string(at) + "th allocation");
            TemporaryDirectory home;
            std::filesystem::create_directories(home.path() / "config");
            std::optional<PageHost> host = start_host(home.path(), at);
            ASSERT_TRUE(host);
            ASSERT_EQ(call(host->port, "list_workers"), R"({"ok":[]})");
            // The host is idle: the allocations the signal counts from are the request's.
            ::kill(host->pid, SIGUSR2);
            const std::string answer = call(host->port, command);
            met_shortage = met_shortage || answer == memory_answer;
            if (!answer.starts_with(R"({"ok":)") && answer != memory_answer)
                wrong += std::string(command) + " from the " + std::to_string(at) + "th allocation answered '" +
                         answer + "'\n";
            // The next request is answered as ever, once memory is back.
            std::this_thread::sleep_for(std::chrono::milliseconds(1100));
            EXPECT_EQ(call(host->port, "list_workers"), R"({"ok":[]})");
            ::close(host->input);
            int status = 0;
            ::waitpid(host->pid, &status, 0);
            EXPECT_FALSE(WIFSIGNALED(status)) << "the host ended by signal " << WTERMSIG(status);
        }
    EXPECT_TRUE(met_shortage) << "no request met the shortage";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace tovik::testing
