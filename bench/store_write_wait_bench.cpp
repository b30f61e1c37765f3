// store_write_wait_bench [--million]
//
// How long a save waits for the store while other processes use it, measured from the
// outside of the store: every client is a process of its own that calls the program's
// dispatcher as the page does (this program started again in a role), and the figure is
// the time from the call to its answer.
//
//   SaveBesideListing/100k  `save_worker` every 200 ms beside two processes that list the
//                           tasks without a pause, on 100,000 tasks (and on 1,000,000 with
//                           --million), against the same saves alone;
//   SaveBesideRun           `save_worker` every 200 ms from one process while another
//                           carries a `run_worker` of 2,500 local steps, against the same
//                           saves alone;
//   WriterTurn              what the writers' turn costs a write transaction that finds
//                           nobody waiting: 2,000 turns taken and ended beside the run's
//                           store, the mean of one.
//
// Each line gives the number of saves, how many answered with an error (a busy text
// among them), the median and the longest wait. The task stores are those of
// workers_bench (bench-data/ of the build folder, made on the first run); the run's store
// is made new in bench-data/ on each run. Each store is opened by the program's start
// first (initialize_database), as every process of the program opens it.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/command_registry.h"
#include "app/program_services.h"
#include "app/setup.h"
#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "platform/turn_queue.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "worker_stores.h"

namespace {

using namespace tovik;
using Clock = std::chrono::steady_clock;

// One call through the program's dispatcher; "" on success, else the answer's text.
std::string call(const std::string& command, const std::string& body) {
    auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body.c_str());
    if (!app::command_table(app::start_program_services()).dispatch_command(test_call.call))
        return command + " is not a command of the program";
    if (!test_call.answer->wait())
        return "no answer";
    if (test_call.answer->kind != platform::shell::AnswerKind::Success)
        return test_call.answer->describe();
    return "";
}

const std::string k_save_body =
    R"({"input":{"name":"Saved beside others","purpose":"Measures a save","scheduleType":"manual",)"
    R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";

struct Waits {
    std::vector<double> ms;
    int errors = 0;
    std::string first_error;
};

void print(const char* figure, Waits waits) {
    std::sort(waits.ms.begin(), waits.ms.end());
    const double median = waits.ms.empty() ? 0 : waits.ms[waits.ms.size() / 2];
    const double longest = waits.ms.empty() ? 0 : waits.ms.back();
    std::printf("%-32s saves %3zu  errors %2d  median %9.1f ms  longest %9.1f ms%s%s\n", figure, waits.ms.size(),
                waits.errors, median, longest, waits.first_error.empty() ? "" : "  first error: ",
                waits.first_error.c_str());
    std::fflush(stdout);
}

// Saves every `pause` until `count` saves are made or `until` says to stop.
template <class Until>
Waits save_repeatedly(int count, std::chrono::milliseconds pause, Until until) {
    Waits waits;
    for (int i = 0; i < count && !until(); ++i) {
        const auto started = Clock::now();
        std::string error = call("save_worker", k_save_body);
        waits.ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - started).count());
        if (!error.empty()) {
            ++waits.errors;
            if (waits.first_error.empty())
                waits.first_error = error;
        }
        std::this_thread::sleep_for(pause);
    }
    return waits;
}

// This program again, in `role`, on the data home XDG_DATA_HOME names now.
pid_t start_role(const std::vector<std::string>& role) {
    const pid_t child = ::fork();
    if (child == 0) {
        std::vector<char*> arguments{const_cast<char*>("/proc/self/exe")};
        for (const std::string& part : role)
            arguments.push_back(const_cast<char*>(part.c_str()));
        arguments.push_back(nullptr);
        ::execv("/proc/self/exe", arguments.data());
        ::_exit(127);
    }
    return child;
}

void stop(pid_t child) {
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

void open_as_the_program_does() {
    if (auto opened = app::initialize_database(); !opened) {
        std::fprintf(stderr, "The store could not be opened: %s\n", opened.error().c_str());
        std::exit(1);
    }
}

void save_beside_listing(const bench::StoreShape& shape, const char* alone_figure, const char* beside_figure) {
    bench::use_store(shape);
    open_as_the_program_does();
    print(alone_figure, save_repeatedly(20, std::chrono::milliseconds(100), [] { return false; }));
    std::vector<pid_t> listers{start_role({"list"}), start_role({"list"})};
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    print(beside_figure, save_repeatedly(30, std::chrono::milliseconds(200), [&] { return Clock::now() > deadline; }));
    for (pid_t lister : listers)
        stop(lister);
}

std::string long_worker_sql(int steps) {
    std::string sql =
        "INSERT INTO workers(id,name,purpose,status,created_at,updated_at) VALUES('long','Long run','Sort',"
        "'active',1,1);INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,"
        "created_at,updated_at) VALUES('long-0','long',0,'create_items','Make','{\"items\":[{\"title\":\"A\"},"
        "{\"title\":\"B\"}]}',1,1,1)";
    for (int position = 1; position < steps; ++position) {
        const std::string number = std::to_string(position);
        sql += ",('long-" + number + "','long'," + number + ",'limit_items','Keep " + number +
               "','{\"maximum\":1000}',1,1,1)";
    }
    return sql + ";";
}

void save_beside_run() {
    const auto home = bench::bench_data_folder() / ("RunBeside-" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    std::filesystem::create_directories(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    open_as_the_program_does();
    {
        auto db = MUST(store::open_database());
        MUST(db.execute_batch(long_worker_sql(2500)));
    }
    print("SaveAlone (small store)", save_repeatedly(20, std::chrono::milliseconds(100), [] { return false; }));
    const auto started = Clock::now();
    const pid_t runner = start_role({"run", "long"});
    int status = 0;
    bool ended = false;
    auto run_ended = [&] {
        if (!ended && ::waitpid(runner, &status, WNOHANG) == runner)
            ended = true;
        return ended;
    };
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Waits waits = save_repeatedly(1000, std::chrono::milliseconds(200), run_ended);
    while (!run_ended())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const double run_s = std::chrono::duration<double>(Clock::now() - started).count();
    print("SaveBesideRun (2,500 steps)", std::move(waits));
    auto db = MUST(store::open_database());
    const std::string run =
        MUST(store::query_row(db,
                              "SELECT COALESCE((SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs "
                              "WHERE worker_id='long'),'no run')",
                              [](const store::Row& row) { return row.text(0); }))
            .value_or("no run");
    std::printf("%-32s %s (exit %d) in %.1f s\n", "  the run", run.c_str(),
                WIFEXITED(status) ? WEXITSTATUS(status) : -1, run_s);
    const auto folder = home / "app.tovik.desktop" / ".tovik.sqlite.writer-turns";
    constexpr int turns = 2000;
    const auto turns_started = Clock::now();
    for (int i = 0; i < turns; ++i)
        (void)platform::QueuedTurn::wait_for_turn(folder, std::chrono::seconds(5));
    std::printf("%-32s %.1f us a turn\n", "WriterTurn (nobody waiting)",
                std::chrono::duration<double, std::micro>(Clock::now() - turns_started).count() / turns);
    std::filesystem::remove_all(home);
}

int list_role() {
    while (true) {
        std::string error = call("list_workers", R"({"status":null})");
        if (!error.empty()) {
            std::fprintf(stderr, "list_workers: %s\n", error.c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

int run_role(const std::string& worker) {
    auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, "run_worker",
                                             (R"({"id":")" + worker + R"("})").c_str());
    app::command_table(app::start_program_services()).dispatch_command(test_call.call);
    if (!test_call.answer->wait() || test_call.answer->kind != platform::shell::AnswerKind::Success) {
        std::fprintf(stderr, "run_worker: %s\n", test_call.answer->describe().c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "list")
        return list_role();
    if (arguments.size() == 2 && arguments[0] == "run")
        return run_role(arguments[1]);
    const bool million = std::find(arguments.begin(), arguments.end(), "--million") != arguments.end();
    save_beside_listing(bench::k_hundred_thousand_workers, "SaveAlone/100k", "SaveBesideListing/100k");
    if (million)
        save_beside_listing(bench::k_million_workers, "SaveAlone/1M", "SaveBesideListing/1M");
    save_beside_run();
    return 0;
}
