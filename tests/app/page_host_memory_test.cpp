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
#include <variant>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/page_host_process.h"
#include "platform/test_environment.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

// Starts the host with the preloaded allocator armed by SIGUSR2: allocations fail from the
// `at`-th after the signal on, until `shortage_ms` after it.
std::optional<PageHost> start_host(const std::filesystem::path& home, std::uint64_t at, int shortage_ms = 1000) {
    return start_page_host(home, {{"TOVIK_FAIL_ON_SIGNAL", "1"},
                                  {"TOVIK_FAIL_AT", std::to_string(at)},
                                  {"TOVIK_FAIL_FOR_MS", std::to_string(shortage_ms)},
                                  {"LD_PRELOAD", TOVIK_ALLOCATION_FAILURE_PRELOAD}});
}

std::string call(int port, const std::string& command, const std::string& arguments = "{}") {
    return call_page_host(port, command, arguments);
}

// Ends the host by closing its standard input and waits for it: "" when it exited, else
// the signal that ended it.
std::string end_host(const PageHost& host) {
    ::close(host.input);
    int status = 0;
    ::waitpid(host.pid, &status, 0);
    return WIFSIGNALED(status) ? "the host ended by signal " + std::to_string(WTERMSIG(status)) : "";
}

// The arguments of `save_worker` for a long local task: 200 items through `kept_steps`
// steps that keep them all, each step in transactions of its own.
nlohmann::json long_local_task(int kept_steps) {
    nlohmann::json steps = nlohmann::json::array();
    nlohmann::json items = nlohmann::json::array();
    for (int i = 0; i < 200; ++i)
        items.push_back({{"title", "Item " + std::to_string(i)}});
    steps.push_back({{"stepType", "create_items"}, {"label", "List"}, {"configJson", nlohmann::json{{"items", items}}.dump()}});
    for (int i = 0; i < kept_steps; ++i)
        steps.push_back({{"stepType", "limit_items"}, {"label", "Keep " + std::to_string(i)},
                         {"configJson", R"({"maximum":1000})"}});
    return {{"input",
             {{"name", "Long list"}, {"purpose", "Keeps a list"}, {"scheduleType", "manual"}, {"steps", steps}}}};
}

// A task saved in a running host, and what this process reads of its runs from the host's
// store file: `read` answers the first column of `sql` (whose ?1 is the task), "none" for no
// row; `run_state` the newest run's status and error.
struct HostedTask {
    std::string worker;
    std::string start;  // the arguments of a start of the task
    std::filesystem::path store_file;

    std::string read(const std::string& sql) const {
        auto connection = store::open_database_at(store_file, store::OpenMode::ReadWrite);
        if (!connection)
            return std::string("unreadable: ") + connection.error();
        auto value = store::query_row(*connection, sql, [](const store::Row& row) { return row.text(0); }, worker);
        store::close_idle_connections();
        return value && *value ? **value : std::string("none");
    }
    std::string run_state() const {
        return read("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs WHERE worker_id=?1 ORDER BY "
                    "rowid DESC LIMIT 1");
    }
};

// Saves `task` in the host; the save's answer when it was refused.
std::variant<HostedTask, std::string> save_in_host(const PageHost& host, const nlohmann::json& task) {
    const nlohmann::json saved = nlohmann::json::parse(call(host.port, "save_worker", task.dump()), nullptr, false);
    if (!saved.contains("ok"))
        return saved.dump();
    const std::string worker = saved["ok"]["worker"]["id"].get<std::string>();
    return HostedTask{worker, nlohmann::json{{"id", worker}}.dump(),
                      std::filesystem::path(host.data_dir) / "tovik.sqlite"};
}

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
            EXPECT_EQ(end_host(*host), "");
        }
    EXPECT_TRUE(met_shortage) << "no request met the shortage";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

// A live run of a long local task, under way in the host, meets memory that runs out for two
// seconds from a point of its work on: once memory is back, the host itself ends the run
// (failed with the memory sentence, or completed where the shortage met nothing of it),
// with no other process involved, and the next start of the task is taken. Before, a run
// whose end could not be written stayed running for as long as the host lived, and every
// later start answered that the task already had a live run.
TEST(PageHostUnderShortage, ALiveRunMetByShortageIsEndedByItsOwnProcessOnceMemoryReturns) {
    const nlohmann::json task = long_local_task(3000);
    const std::string memory_failure = std::string("failed: ") + k_out_of_memory_text;
    std::string wrong;
    bool met_shortage = false;
    for (std::uint64_t at : {1, 200, 3000, 20000}) {
        SCOPED_TRACE("from the " + std::to_string(at) + "th allocation after the signal");
        TemporaryDirectory home;
        std::filesystem::create_directories(home.path() / "config");
        std::optional<PageHost> host = start_host(home.path(), at, 2000);
        ASSERT_TRUE(host);
        auto saved = save_in_host(*host, task);
        ASSERT_TRUE(std::holds_alternative<HostedTask>(saved)) << std::get<std::string>(saved);
        const HostedTask& hosted = std::get<HostedTask>(saved);
        const std::string& start = hosted.start;
        // The run's state and its completed steps, read from the host's store file by this
        // process.
        auto run_state = [&] { return hosted.run_state(); };
        auto completed_steps = [&] {
            return std::atoi(hosted.read("SELECT ''||COUNT(*) FROM worker_step_runs s JOIN worker_runs r ON "
                                  "r.id=s.worker_run_id WHERE r.worker_id=?1 AND s.status='completed'")
                                 .c_str());
        };
        ASSERT_TRUE(call(host->port, "start_live_worker", start).starts_with(R"({"ok":)"));
        // The run is under way in the host's background when memory runs out.
        for (int i = 0; i < 500 && run_state() == "running: " && completed_steps() < 20; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(host->pid, SIGUSR2);
        store::close_idle_connections();
        // Two seconds of shortage, then the run is ended within a bound that leaves room for
        // the rest of the run on loaded cores.
        std::string state = run_state();
        for (int i = 0; i < 1200 && state == "running: "; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            state = run_state();
        }
        met_shortage = met_shortage || state == memory_failure;
        if (state != memory_failure && state != "completed: ")
            wrong += "from the " + std::to_string(at) + "th allocation the run stood '" + state + "'\n";
        // The task starts again in the same host, its run no longer in the way.
        const std::string again = call(host->port, "start_live_worker", start);
        if (!again.starts_with(R"({"ok":)"))
            wrong += "from the " + std::to_string(at) + "th allocation the next start answered '" + again + "'\n";
        store::close_idle_connections();
        EXPECT_EQ(end_host(*host), "");
    }
    EXPECT_TRUE(met_shortage) << "no run met the shortage";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

// A validation run (`run_worker`, the window's own command path) of a long local task meets
// memory that runs out for two seconds, 0.05 to 0.3 s into its call: the answer says what was
// done (the run's result, or that it was saved once the run was written, never the sentence
// that says nothing was), the host itself ends the run once memory is back (failed with the
// memory sentence, or completed), as it ends its live runs, and the next run of the task is
// taken. Before, the run stood running for as long as the host lived, and every later run
// of the task answered that it already had a run in progress.
TEST(PageHostUnderShortage, AValidationRunMetByShortageIsEndedByItsOwnProcessOnceMemoryReturns) {
    const nlohmann::json task = long_local_task(1500);
    const std::string memory_failure = std::string("failed: ") + k_out_of_memory_text;
    const std::string memory_answer = std::string(R"({"error":")") + k_out_of_memory_text + "\"}";
    const std::string saved_answer = std::string(R"({"error":")") + k_saved_without_memory_text + "\"}";
    std::string wrong;
    bool met_shortage = false;
    for (const int delay_ms : {50, 150, 300}) {
        const std::string row = "a shortage " + std::to_string(delay_ms) + " ms into the call";
        SCOPED_TRACE(row);
        TemporaryDirectory home;
        std::filesystem::create_directories(home.path() / "config");
        std::optional<PageHost> host = start_host(home.path(), 1, 2000);
        ASSERT_TRUE(host);
        auto saved = save_in_host(*host, task);
        ASSERT_TRUE(std::holds_alternative<HostedTask>(saved)) << std::get<std::string>(saved);
        const HostedTask& hosted = std::get<HostedTask>(saved);
        const std::string& start = hosted.start;
        auto run_state = [&] { return hosted.run_state(); };
        std::string answer;
        std::thread caller([&] { answer = call(host->port, "run_worker", start); });
        std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
        ::kill(host->pid, SIGUSR2);
        caller.join();
        const std::string state_at_answer = run_state();
        if (answer == memory_answer && state_at_answer != "none")
            wrong += row + " answered that nothing was done, and its run stood '" + state_at_answer + "'\n";
        else if (!answer.starts_with(R"({"ok":)") && answer != saved_answer && answer != memory_answer)
            wrong += row + " answered '" + answer + "'\n";
        // Once memory is back the run is ended, within a bound that leaves room for loaded cores.
        std::string state = run_state();
        for (int i = 0; i < 300 && state == "running: "; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            state = run_state();
        }
        met_shortage = met_shortage || state == memory_failure;
        if (state != memory_failure && state != "completed: " && state != "none")
            wrong += row + ": the run stood '" + state + "'\n";
        // The task runs again in the same host, its run no longer in the way.
        std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        const std::string again = call(host->port, "run_worker", start);
        if (!again.starts_with(R"({"ok":)"))
            wrong += row + ": the next run answered '" + again.substr(0, 300) + "'\n";
        EXPECT_EQ(end_host(*host), "");
    }
    EXPECT_TRUE(met_shortage) << "no run met the shortage";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

}  // namespace
}  // namespace tovik::testing
