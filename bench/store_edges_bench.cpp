// store_edges_bench [TOOL]
//
// The store at its edges, measured from the outside through tool processes (TOOL, the
// tovik-invoke of this build unless another is given, so that an older build can be
// measured the same way), each case on a store made new in bench-data/ of the build folder:
//
//   LogBesideReader     a sqlite3 process holds a read snapshot while a run of 2,500 local
//                       steps commits, and ends half way: the log's largest size beside it,
//                       beside the run once it has ended, and once the run's process ended.
//   SavesThenCopy       three saves, each a process of its own, then a copy of the store
//                       file alone: how many of them it holds.
//   QueuedSaves         four saves started 0.3 s apart beside a sqlite3 process holding
//                       "BEGIN IMMEDIATE" for 20 s: when each ended, from its own start.
//   StoppedHolder       a save beside a process of the program stopped (SIGSTOP) while it
//                       held the writers' turn and the write lock: how long it took.
//   ReadBesideOldReader a read-only call on a store still in the rollback-journal mode
//                       while another program holds a read open on it: how long it took.
//   StoppedDraw         beside a process stopped inside its draw of a writers' turn (holding
//                       the queue's `next`), 1, 3 and 10 saves started together (when each
//                       ended), then a list, then a live run of 500 local steps in one call.
//   StoppedStart        beside a tool call stopped (SIGSTOP) at a moment of its start (in a
//                       draw, in a turn, in its repair's commit), in the checkpoint that
//                       empties the log as it ends, or where it first makes the store's shared
//                       memory: 1, 3 and 10 saves started together and a list (when each
//                       ended, and how: exit 1 for the store's busy text).
//
// A second argument names the one case to measure.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <thread>
#include <vector>

#include "app/local_worker_rows.h"
#include "store/foreign_store_lock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "platform/held_draw.h"
#include "store/stopped_holder.h"

#include <sqlite3.h>

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

const std::string k_save =
    R"({"input":{"name":"Saved at the edge","purpose":"Measures a save","scheduleType":"manual",)"
    R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";

std::string g_tool = TOVIK_INVOKE_PROGRAM;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A data folder of its own for one case, made new.
struct Home {
    explicit Home(const std::string& name) : path(std::filesystem::path(TOVIK_BENCH_DATA) / ("edges-" + name)) {
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    std::filesystem::path store() const { return path / "app.tovik.desktop" / "tovik.sqlite"; }
    std::uintmax_t log_size() const {
        std::error_code error;
        const auto size = std::filesystem::file_size(store().string() + "-wal", error);
        return error ? 0 : size;
    }
    std::filesystem::path path;
};

// Starts the tool; with `stop_at`, preloaded to stop at that moment (app/stop_point_preload.cpp).
pid_t start_tool(const Home& home, const std::string& command, const std::string& arguments,
                 const std::string& stop_at = {}) {
    const pid_t child = ::fork();
    if (child == 0) {
        if (!stop_at.empty()) {
            ::setenv("LD_PRELOAD", TOVIK_STOP_POINT_PRELOAD, 1);
            ::setenv("TOVIK_TEST_STOP_AT", stop_at.c_str(), 1);
        }
        ::setenv("XDG_DATA_HOME", home.path.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (home.path / "state").c_str(), 1);
        std::FILE* out = std::fopen((home.path / (command + ".out")).c_str(), "w");
        if (out == nullptr)
            ::_exit(127);
        ::dup2(::fileno(out), STDOUT_FILENO);
        ::dup2(::fileno(out), STDERR_FILENO);
        ::execl(g_tool.c_str(), g_tool.c_str(), command.c_str(), arguments.c_str(), nullptr);
        ::_exit(127);
    }
    return child;
}

int wait_tool(pid_t child) {
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int run_tool(const Home& home, const std::string& command, const std::string& arguments) {
    return wait_tool(start_tool(home, command, arguments));
}

double mib(std::uintmax_t bytes) { return static_cast<double>(bytes) / (1 << 20); }

void log_beside_reader() {
    Home home("log");
    run_tool(home, "list_workers", "{}");
    std::vector<testing::WorkerStepRow> steps = {{"create_items", R"({"items":[{"title":"A"},{"title":"B"}]})"}};
    for (int i = 1; i < 2500; ++i)
        steps.push_back({"limit_items", R"({"maximum":1000})"});
    {
        auto db = MUST(store::open_database_at(home.store(), store::OpenMode::ReadWrite));
        MUST(db.execute_batch(testing::local_worker_sql("long", steps)));
    }
    store::close_idle_connections();
    std::optional<testing::SnapshotReader> reader;
    reader.emplace(home.store(), home.path);
    while (!reader->reads())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const pid_t run = start_tool(home, "run_worker", R"({"id":"long"})");
    std::uintmax_t largest = 0;
    std::uintmax_t largest_after = 0;
    std::optional<Clock::time_point> reader_ended;
    int status = 0;
    while (::waitpid(run, &status, WNOHANG) != run) {
        const std::uintmax_t size = home.log_size();
        if (!reader_ended) {
            largest = std::max(largest, size);
            // The reader ends half way, while the run goes on.
            if (size > (std::uintmax_t{48} << 20)) {
                reader.reset();
                reader_ended = Clock::now();
            }
        } else if (Clock::now() - *reader_ended > std::chrono::seconds(1)) {
            largest_after = std::max(largest_after, size);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    reader.reset();
    std::printf("%-22s largest beside the reader %.1f MiB; beside the run from 1 s after the reader ended %.1f "
                "MiB; once every process ended %.1f MiB\n",
                "LogBesideReader", mib(largest), mib(largest_after), mib(home.log_size()));
}

// Three saves, each a process of its own, then a copy of the store file alone.
void saves_then_copy() {
    Home home("copy");
    run_tool(home, "list_workers", "{}");
    for (int n = 0; n < 3; ++n)
        run_tool(home, "save_worker", k_save);
    const auto copy = home.path / "copy.sqlite";
    std::filesystem::copy_file(home.store(), copy, std::filesystem::copy_options::overwrite_existing);
    auto copied = MUST(store::Database::open_with_flags(copy, SQLITE_OPEN_READONLY));
    const auto saves = MUST(store::query_integer(copied, "SELECT count(*) FROM workers WHERE name='Saved at the edge'"));
    std::printf("%-22s a copy of the store file alone holds %lld of 3 saves; log %.1f MiB\n", "SavesThenCopy",
                static_cast<long long>(saves), mib(home.log_size()));
}

void queued_saves() {
    Home home("queued");
    run_tool(home, "list_workers", "{}");
    testing::LockHolder holder(home.store(), home.path, std::chrono::seconds(20));
    while (!holder.settled())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::vector<std::pair<pid_t, Clock::time_point>> calls;
    for (int n = 0; n < 4; ++n) {
        calls.emplace_back(start_tool(home, "save_worker", k_save), Clock::now());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    std::printf("%-22s", "QueuedSaves");
    for (auto& [pid, started] : calls) {
        const int code = wait_tool(pid);
        std::printf(" %.2f s (exit %d)", seconds_since(started), code);
    }
    std::printf("\n");
}

void stopped_holder() {
    Home home("stopped");
    run_tool(home, "list_workers", "{}");
    testing::StoppedHolder holder(home.store());
    const auto started = Clock::now();
    const int code = run_tool(home, "save_worker", k_save);
    std::printf("%-22s %.2f s (exit %d)\n", "StoppedHolder", seconds_since(started), code);
}

void read_beside_old_reader() {
    Home home("rollback");
    run_tool(home, "list_workers", "{}");
    {
        auto db = MUST(store::open_database_at(home.store(), store::OpenMode::ReadWrite));
        MUST(db.execute_batch("PRAGMA journal_mode = DELETE"));
    }
    store::close_idle_connections();
    testing::SnapshotReader reader(home.store(), home.path);
    while (!reader.reads())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::printf("%-22s", "ReadBesideOldReader");
    for (int n = 0; n < 3; ++n) {
        const auto started = Clock::now();
        const int code = run_tool(home, "list_workers", "{}");
        std::printf(" %.2f s (exit %d)", seconds_since(started), code);
    }
    std::printf("\n");
}

void stopped_draw() {
    Home home("stopped-draw");
    run_tool(home, "list_workers", "{}");
    std::vector<testing::WorkerStepRow> steps;
    for (int n = 0; n < 500; ++n)
        steps.push_back(n == 0 ? testing::WorkerStepRow{"create_items", R"({"items":[{"title":"One"}]})"}
                               : testing::WorkerStepRow{"limit_items", R"({"maximum":10})"});
    {
        auto db = MUST(store::open_database_at(home.store(), store::OpenMode::ReadWrite));
        MUST(db.execute_batch(testing::local_worker_sql("long", steps)));
    }
    store::close_idle_connections();
    for (const int saves : {1, 3, 10}) {
        testing::HeldDraw holder(home.store().parent_path() / ".tovik.sqlite.writer-turns",
                                 testing::HeldDraw::Holder::stopped);
        std::vector<pid_t> calls;
        const auto started = Clock::now();
        for (int n = 0; n < saves; ++n)
            calls.push_back(start_tool(home, "save_worker", k_save));
        std::printf("%-22s %2d saves:", "StoppedDraw", saves);
        // Each as it ends, so that its own time is measured.
        std::vector<double> took(calls.size());
        for (std::size_t ended = 0; ended < calls.size(); ++ended) {
            int status = 0;
            const pid_t pid = ::waitpid(-1, &status, 0);
            for (std::size_t n = 0; n < calls.size(); ++n)
                if (calls[n] == pid)
                    took[n] = seconds_since(started);
        }
        for (const double seconds : took)
            std::printf(" %.2f", seconds);
        std::printf(" s\n");
        if (saves == 10) {
            auto begun = Clock::now();
            int code = run_tool(home, "list_workers", "{}");
            std::printf("%-22s a list then: %.2f s (exit %d)\n", "StoppedDraw", seconds_since(begun), code);
            begun = Clock::now();
            code = run_tool(home, "start_live_worker", R"({"id":"long"})");
            std::printf("%-22s a live run of 500 steps: %.2f s (exit %d)\n", "StoppedDraw", seconds_since(begun),
                        code);
        }
        holder.let_go();
        // A save with nobody stuck, so that the next round begins with a queue that knows of
        // no stuck holder.
        run_tool(home, "save_worker", k_save);
    }
}

void stopped_start() {
    Home home("stopped-start");
    run_tool(home, "list_workers", "{}");
    {
        auto db = MUST(store::open_database_at(home.store(), store::OpenMode::ReadWrite));
        MUST(db.execute_batch(testing::long_worker_sql("long")));
    }
    store::close_idle_connections();
    const testing::InvokeFolders folders{home.path, home.path / "state"};
    for (const char* moment : {"start-draw", "start-turn", "start-commit", "checkpoint", "shared-memory"}) {
        for (const int saves : {1, 3, 10}) {
            if (std::string_view(moment) == "start-commit") {
                // A run whose carrier was killed, for the stopped call's start to repair.
                auto db = MUST(store::open_database_at(home.store(), store::OpenMode::ReadWrite));
                MUST(db.execute_batch("DELETE FROM worker_runs; UPDATE workers SET status='active'"));
                const pid_t carrier = testing::start_run_carrier(folders, "long", home.path / "carrier.out",
                                                                 testing::RunReached::running_after_a_step);
                ::kill(carrier, SIGKILL);
                wait_tool(carrier);
            }
            store::close_idle_connections();
            const pid_t stopped = start_tool(home, "save_worker", k_save, moment);
            int status = 0;
            ::waitpid(stopped, &status, WUNTRACED);
            if (!WIFSTOPPED(status)) {
                std::printf("%-22s %s: the call did not stop there\n", "StoppedStart", moment);
                continue;
            }
            std::vector<pid_t> calls;
            const auto started = Clock::now();
            for (int n = 0; n < saves; ++n)
                calls.push_back(start_tool(home, "save_worker", k_save));
            calls.push_back(start_tool(home, "list_workers", "{}"));
            std::vector<double> took(calls.size());
            std::vector<int> codes(calls.size());
            for (std::size_t ended = 0; ended < calls.size(); ++ended) {
                const pid_t pid = ::waitpid(-1, &status, 0);
                for (std::size_t n = 0; n < calls.size(); ++n)
                    if (calls[n] == pid) {
                        took[n] = seconds_since(started);
                        codes[n] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                    }
            }
            std::printf("%-22s %-13s %2d saves:", "StoppedStart", moment, saves);
            for (std::size_t n = 0; n + 1 < calls.size(); ++n)
                std::printf(" %.2f%s", took[n], codes[n] == 0 ? "" : " (exit 1)");
            std::printf(" s; the list %.2f s%s\n", took.back(), codes.back() == 0 ? "" : " (exit 1)");
            ::kill(stopped, SIGCONT);
            wait_tool(stopped);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1)
        g_tool = argv[1];
    const std::string only = argc > 2 ? argv[2] : "";
    std::printf("tool: %s\n", g_tool.c_str());
    const std::pair<const char*, void (*)()> cases[] = {
        {"LogBesideReader", log_beside_reader}, {"SavesThenCopy", saves_then_copy},
        {"QueuedSaves", queued_saves},          {"StoppedHolder", stopped_holder},
        {"ReadBesideOldReader", read_beside_old_reader}, {"StoppedDraw", stopped_draw},
        {"StoppedStart", stopped_start},
    };
    for (const auto& [name, measure] : cases)
        if (only.empty() || only == name)
            measure();
    return 0;
}
