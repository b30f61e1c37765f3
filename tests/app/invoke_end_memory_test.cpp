// Real tovik-invoke processes whose allocations fail from a durable write of their command
// (a commit, a file named) through their answer and their end, once or for good (memory that
// stays short): each ends by exiting, never by a signal and never by hanging; what it printed
// is what its exit status says; and a call whose work was done answers success or that it
// was saved, never the sentence that says nothing was done; a read never answers that it
// saved, and a call whose answer is a failure leaves none of its work behind where the row
// says so (a restore request). A read is swept over the last allocations of its process.
// The start of a process is swept too, from its first allocation to its first durable write:
// the libraries' and the program's static start before main, OpenSSL's set-up and the
// first touch of each thread's kept objects. The failures come from a preloaded allocator
// (allocation_failure_preload.cpp), so that SQLite's, OpenSSL's and the C library's own
// allocations fail as ours do.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "app/local_worker_rows.h"
#include "app/picture_import_input.h"
#include "app/tool_store_fixture.h"
#include "support/base64.h"
#include "../creative/picture_files.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

// Where the allocations of a call begin to fail: the `at`-th after the `after_sync`-th
// durable write (0: of the process), and whether every later one fails too.
struct FailurePoint {
    std::uint64_t after_sync = 0;
    std::uint64_t at = 0;
    bool lasting = false;
    auto operator<=>(const FailurePoint&) const = default;
};

std::string point_text(const FailurePoint& point) {
    return (point.lasting ? "from the " : "the ") + std::to_string(point.at) + "th allocation after write " +
           std::to_string(point.after_sync);
}

// How a process ended.
struct Ended {
    bool hung = false;
    int signal = 0;  // 0: it exited
    int code = 0;
    std::string out;
    std::string err;
};

// tovik-invoke COMMAND ARGUMENTS on the test's folders with the preloaded allocator set as
// `environment` says; killed after a minute, which counts as a hang.
Ended run_invoke(const InvokeFolders& folders, const std::string& command, const std::string& arguments,
                 const std::vector<std::string>& environment, const std::filesystem::path& output) {
    const std::filesystem::path out = output.string() + ".out";
    const std::filesystem::path err = output.string() + ".err";
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("XDG_DATA_HOME", folders.data_home.c_str(), 1);
        ::setenv("XDG_STATE_HOME", folders.state_home.c_str(), 1);
        for (const std::string& setting : environment)
            ::putenv(const_cast<char*>(setting.c_str()));
        std::FILE* out_file = std::fopen(out.c_str(), "w");
        std::FILE* err_file = std::fopen(err.c_str(), "w");
        if (!out_file || !err_file)
            ::_exit(127);
        ::dup2(::fileno(out_file), STDOUT_FILENO);
        ::dup2(::fileno(err_file), STDERR_FILENO);
        ::execl(TOVIK_INVOKE_PROGRAM, TOVIK_INVOKE_PROGRAM, command.c_str(), arguments.c_str(), nullptr);
        ::_exit(127);
    }
    Ended ended;
    int status = 0;
    if (const std::optional<int> end = wait_for_end_within(child, std::chrono::minutes(1))) {
        status = *end;
    } else {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        ended.hung = true;
    }
    if (WIFSIGNALED(status))
        ended.signal = WTERMSIG(status);
    else
        ended.code = WEXITSTATUS(status);
    ended.out = file_text(out);
    ended.err = file_text(err);
    return ended;
}

class InvokeEnd;

// A swept command: its arguments at the `n`th call (made with the tool's commands where a
// call needs a record of its own), a text that changes when a call's work was done (none for
// a read), and rows that its calls need before the first (none: the task alone).
struct EndCase {
    const char* name;
    const char* command;
    std::function<std::string(InvokeEnd&, std::uint64_t n)> arguments;
    std::function<std::string(InvokeEnd&)> effect;
    const char* rows = nullptr;
    // A call that answers a failure leaves nothing of its work behind, unless it answers
    // that it was saved.
    bool whole = false;
};

class InvokeEnd : public ToolStore, public ::testing::WithParamInterface<EndCase> {
public:
    std::string read_text(const std::string& sql) { return text(sql); }
    std::filesystem::path data_folder() const { return answer_file("app.tovik.desktop"); }
    // The backup that the calls of a row restore, made by its first call's arguments.
    std::string kept_backup;
    // The home of the calls, where the Word export finds its Downloads folder.
    std::filesystem::path home() const { return answer_file("home"); }

    // The answer of a call made without failures, which must succeed.
    nlohmann::json answered(const std::string& command, const std::string& arguments) {
        EXPECT_EQ(invoke(command, arguments), 0) << answer();
        return nlohmann::json::parse(answer(), nullptr, false);
    }

    // A backup's staging folder that a call left behind once it ended (the next start would
    // sweep it): none, whatever the call answered.
    std::string work_folder_left() {
        std::error_code error;
        for (auto it = std::filesystem::directory_iterator(data_folder() / "backups", error);
             !error && it != std::filesystem::directory_iterator(); it.increment(error))
            if (it->path().filename().string().starts_with(".staging-"))
                return it->path().filename().string();
        return {};
    }

protected:
    std::string effect() { return GetParam().effect ? GetParam().effect(*this) : std::string(); }

    // The task the calls read, the row's own rows and the calls' home, with this process's
    // own connections closed after them.
    void prepare_calls() {
        ASSERT_TRUE(
            store().execute_batch(local_worker_sql("reader", {{"create_items", R"({"items":[{"title":"A"}]})"}})));
        if (GetParam().rows) {
            ASSERT_TRUE(store().execute_batch(GetParam().rows));
        }
        std::filesystem::create_directories(home() / "config");
        store::close_idle_connections();
    }

    // What a call's answer says against what it did (`done`: its work is in the store or on
    // disk), and what it left behind; empty when nothing is wrong.
    std::string answer_fault(const Ended& ended, bool done);

    Ended run(std::uint64_t n, std::vector<std::string> environment) {
        return run_with(GetParam().arguments(*this, n), std::move(environment));
    }

    Ended run_with(const std::string& arguments, std::vector<std::string> environment) {
        environment.push_back("HOME=" + home().string());
        environment.push_back("XDG_CONFIG_HOME=" + (home() / "config").string());
        environment.push_back(std::string("LD_PRELOAD=") + TOVIK_ALLOCATION_FAILURE_PRELOAD);
        return run_invoke(folders(), GetParam().command, arguments, environment, answer_file("ended"));
    }

    // The points of a call measured unswept: the first allocations after each durable write,
    // every one where few come before the next write or the end, and then a stride; and the
    // last 200 of the process by a stride. Lasting shortage from a few of them.
    std::vector<FailurePoint> points() {
        const std::filesystem::path report = answer_file("allocations");
        const Ended measured = run(0, {"TOVIK_ALLOCATION_REPORT=" + report.string()});
        EXPECT_EQ(measured.code, 0) << measured.err;
        std::vector<std::uint64_t> syncs;
        std::uint64_t end = 0;
        std::ifstream lines(report);
        for (std::string word; lines >> word;) {
            std::uint64_t count = 0;
            lines >> count;
            if (word == "sync")
                syncs.push_back(count);
            else if (word == "end")
                end = count;
        }
        std::set<FailurePoint> chosen;
        for (std::uint64_t at = end > 200 ? end - 200 : 1; at <= end; at += 4)
            chosen.insert({0, at, false});
        for (std::uint64_t back : {200, 60, 10})
            chosen.insert({0, end > back ? end - back : 1, true});
        for (std::size_t i = 0; i < syncs.size(); ++i) {
            // Writes that follow one another without an allocation between them are one point.
            if (i + 1 < syncs.size() && syncs[i + 1] == syncs[i])
                continue;
            const std::uint64_t gap = (i + 1 < syncs.size() ? syncs[i + 1] : end) - syncs[i];
            const std::uint64_t after = i + 1;
            for (std::uint64_t at = 1; at <= std::min<std::uint64_t>(gap, 40); ++at)
                chosen.insert({after, at, false});
            for (std::uint64_t at = 41; at <= gap; at += std::max<std::uint64_t>(1, gap / 20))
                chosen.insert({after, at, false});
            for (std::uint64_t at : {std::uint64_t{1}, std::max<std::uint64_t>(1, gap / 2)})
                chosen.insert({after, at, true});
        }
        return {chosen.begin(), chosen.end()};
    }
};

const std::string k_memory_line = std::string(k_out_of_memory_text) + "\n";
const std::string k_saved_line = std::string(k_saved_without_memory_text) + "\n";

// Whether standard error ends with one of the two memory sentences as its own last line,
// after nothing but the program's log lines.
bool answered_a_sentence(const std::string& err) {
    const std::string& sentence = err.ends_with(k_memory_line) ? k_memory_line : k_saved_line;
    if (!err.ends_with(sentence))
        return false;
    std::istringstream before(err.substr(0, err.size() - sentence.size()));
    for (std::string line; std::getline(before, line);)
        if (!line.starts_with("[tovik-"))
            return false;
    return err.size() == sentence.size() || err[err.size() - sentence.size() - 1] == '\n';
}

// What is wrong with how a call ended, whatever it was asked: it hung, a signal ended it, it
// exited 0 without an answer, 1 without a sentence as its last line, or with another code.
// Empty when nothing is.
std::string ending_fault(const Ended& ended) {
    if (ended.hung)
        return "hung";
    if (ended.signal != 0)
        return "ended by signal " + std::to_string(ended.signal);
    if (ended.code == 0 && ended.out.empty())
        return "exited 0 without an answer";
    if (ended.code == 1 && !answered_a_sentence(ended.err))
        return "answered " + ended.err;
    if (ended.code != 0 && ended.code != 1)
        return "exited " + std::to_string(ended.code) + ": " + ended.err;
    return {};
}

std::string InvokeEnd::answer_fault(const Ended& ended, bool done) {
    const bool writes = static_cast<bool>(GetParam().effect);
    if (ended.code == 0 && writes && !done)
        return "answered success with nothing done";
    if (ended.code == 1 && !ended.out.empty())
        return "printed an answer and exited 1";
    if (ended.code == 1 && done && ended.err.ends_with(k_memory_line))
        return "answered that nothing was done after its work was saved";
    if (ended.code == 1 && !writes && ended.err.ends_with(k_saved_line))
        return "a read answered that it was saved";
    if (ended.code == 1 && done && GetParam().whole && !ended.err.ends_with(k_saved_line))
        return "answered a failure and left its work behind: " + ended.err;
    if (const std::string left = work_folder_left(); !left.empty())
        return "left its work folder " + left;
    return {};
}

TEST_P(InvokeEnd, FromItsWorkSavedToItsExitTheProcessAnswersAndExitsAsItsAnswerSays) {
    ASSERT_TRUE(store().execute_batch(local_worker_sql("reader", {{"create_items", R"({"items":[{"title":"A"}]})"}})));
    if (GetParam().rows) {
        ASSERT_TRUE(store().execute_batch(GetParam().rows));
    }
    std::filesystem::create_directories(home() / "config");
    const bool writes = static_cast<bool>(GetParam().effect);
    std::string wrong;
    std::uint64_t calls = 0;
    std::uint64_t n = 1;
    for (const FailurePoint& point : points()) {
        ++calls;
        const std::string arguments = GetParam().arguments(*this, n++);
        const std::string before = effect();
        const Ended ended = run_with(arguments, {"TOVIK_FAIL_AFTER_SYNC=" + std::to_string(point.after_sync),
                                      "TOVIK_FAIL_AT=" + std::to_string(point.at),
                                      std::string("TOVIK_FAIL_LASTING=") + (point.lasting ? "1" : "0")});
        const bool done = writes && effect() != before;
        std::string fault = ending_fault(ended);
        if (fault.empty())
            fault = answer_fault(ended, done);
        if (!fault.empty())
            wrong += point_text(point) + ": " + fault + "\n";
    }
    std::printf("%s: %llu calls\n", GetParam().name, static_cast<unsigned long long>(calls));
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    // The next call of a process without failures answers as ever.
    EXPECT_EQ(invoke("list_workers", "{}"), 0) << answer();
}

// The count of the first line of an allocation report that begins with `word` ("thread":
// the allocation at which the process started its first thread; "end": its last); 0 when
// there is none.
std::uint64_t reported(const std::filesystem::path& report, std::string_view word) {
    std::ifstream lines(report);
    for (std::string head; lines >> head;) {
        std::uint64_t count = 0;
        lines >> count;
        if (head == word)
            return count;
    }
    return 0;
}

std::uint64_t first_thread_start(const std::filesystem::path& report) { return reported(report, "thread"); }

// The number of durable writes that an allocation report lists.
std::uint64_t durable_writes(const std::filesystem::path& report) {
    std::uint64_t writes = 0;
    std::ifstream lines(report);
    for (std::string word; lines >> word;) {
        std::uint64_t count = 0;
        lines >> count;
        writes += word == "sync" ? 1 : 0;
    }
    return writes;
}

// The store's companions, which SQLite removes once its last connection has closed: a call
// that ended leaves none, whatever it answered.
std::string companions_left(const std::filesystem::path& data_folder) {
    std::string left;
    for (const char* companion : {"tovik.sqlite-wal", "tovik.sqlite-shm", "tovik.sqlite-journal"})
        if (std::filesystem::exists(data_folder / companion))
            left += std::string(left.empty() ? "" : ", ") + companion;
    return left;
}

// Memory that runs out for good just before a call's first thread (the blocking pool's,
// where its work would run) and at that thread's start: the call answers the memory
// sentence and exits 1, and leaves neither the store's log nor its shared memory behind.
TEST_P(InvokeEnd, ShortageFromJustBeforeTheFirstThreadIsAnsweredAndLeavesNothingBehind) {
    ASSERT_NO_FATAL_FAILURE(prepare_calls());
    std::uint64_t n = 1;
    ASSERT_EQ(run(n++, {}).code, 0);
    const std::filesystem::path report = answer_file("allocations");
    ASSERT_EQ(run(n++, {"TOVIK_ALLOCATION_REPORT=" + report.string()}).code, 0);
    const std::uint64_t thread_start = first_thread_start(report);
    ASSERT_GT(thread_start, 30u) << "the call started no thread";
    std::string wrong;
    for (std::uint64_t at = thread_start - 30; at <= thread_start + 1; ++at) {
        const std::string arguments = GetParam().arguments(*this, n++);
        const std::string before = effect();
        // This process's own connections (its reads) are closed while the call runs and before
        // its companions are looked at: any open connection keeps them.
        store::close_idle_connections();
        const Ended ended =
            run_with(arguments, {"TOVIK_FAIL_AT=" + std::to_string(at), "TOVIK_FAIL_LASTING=1"});
        const bool done = static_cast<bool>(GetParam().effect) && effect() != before;
        std::string fault = ending_fault(ended);
        if (fault.empty())
            fault = answer_fault(ended, done);
        store::close_idle_connections();
        if (fault.empty())
            if (const std::string left = companions_left(data_folder()); !left.empty())
                fault = "left " + left;
        if (!fault.empty())
            wrong += "from the " + std::to_string(at) + "th allocation (the thread's start at " +
                     std::to_string(thread_start) + "): " + fault + "\n";
    }
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(invoke("list_workers", "{}"), 0) << answer();
}

// The rows of every table of the store that `file` is open on, as "table count" lines:
// equal for two files that hold the same commits of these calls.
std::string row_counts(store::Database& file) {
    std::vector<std::string> tables;
    {
        auto listed = file.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
        if (!listed)
            return "unreadable: " + listed.error();
        while (listed->step().value_or(false))
            tables.push_back(listed->row().text(0).value_or(""));
    }
    std::string counts;
    for (const std::string& table : tables)
        counts += table + " " +
                  std::to_string(store::query_integer(file, "SELECT COUNT(*) FROM \"" + table + "\"").value_or(-1)) +
                  "\n";
    return counts;
}

// The same for a copy of the store file alone, opened read only (so that no log of its own is
// made) in a folder of its own.
std::string row_counts_of_copy(const std::filesystem::path& copy) {
    auto file = store::Database::open_with_flags(copy, SQLITE_OPEN_READONLY);
    if (!file)
        return "unreadable: " + file.error();
    return row_counts(*file);
}

// Memory that runs out for good from each durable write of a call on, to its end: once the
// call has ended, whatever it answered, neither the store's log nor its index is left beside
// the store, and a copy of the store file alone holds every row that the store holds, the
// call's commits among them.
using InvokeCommits = InvokeEnd;

TEST_P(InvokeCommits, OnceTheCallHasEndedUnderLastingShortageTheStoreFileAloneHoldsEveryCommit) {
    ASSERT_NO_FATAL_FAILURE(prepare_calls());
    std::uint64_t n = 1;
    const std::filesystem::path report = answer_file("allocations");
    ASSERT_EQ(run(n++, {"TOVIK_ALLOCATION_REPORT=" + report.string()}).code, 0);
    const std::uint64_t writes = durable_writes(report);
    ASSERT_GT(writes, 0u);
    std::filesystem::create_directories(answer_file("copy"));
    const std::filesystem::path copy = answer_file("copy") / "tovik.sqlite";
    std::string wrong;
    bool done_once = false;
    for (std::uint64_t after = 1; after <= writes; ++after)
        for (const std::uint64_t at : {1, 20}) {
            const FailurePoint point{after, at, true};
            const std::string arguments = GetParam().arguments(*this, n++);
            const std::string before = effect();
            // This process's own connections are closed while the call runs: an open one
            // would keep the log, and the call's close would not be the store's last.
            store::close_idle_connections();
            const Ended ended = run_with(arguments, {"TOVIK_FAIL_AFTER_SYNC=" + std::to_string(after),
                                                     "TOVIK_FAIL_AT=" + std::to_string(at), "TOVIK_FAIL_LASTING=1"});
            std::string fault = ending_fault(ended);
            if (const std::string left = companions_left(data_folder()); !left.empty())
                fault += " left " + left;
            std::filesystem::copy_file(data_folder() / "tovik.sqlite", copy,
                                       std::filesystem::copy_options::overwrite_existing);
            const bool done = effect() != before;
            done_once = done_once || done;
            store::close_idle_connections();
            std::string whole;
            {
                auto connection = store();
                whole = row_counts(connection);
            }
            if (const std::string alone = row_counts_of_copy(copy); alone != whole)
                fault += " a copy of the store file alone held\n" + alone + "where the store held\n" + whole;
            store::close_idle_connections();
            if (!fault.empty())
                wrong += point_text(point) + ":" + fault + "\n";
        }
    EXPECT_TRUE(done_once) << "no call's work was done";
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

// An export into a Downloads folder that is not there yet, whose memory runs out once or for
// good at points after its first thread's start up to its end: a call that answers a failure
// leaves no empty Downloads folder behind (one that holds the export's file stays).
using InvokeExport = InvokeEnd;

TEST_P(InvokeExport, AFailedExportLeavesNoEmptyDownloadsFolder) {
    if (GetParam().rows) {
        ASSERT_TRUE(store().execute_batch(GetParam().rows));
    }
    std::filesystem::create_directories(home() / "config");
    store::close_idle_connections();
    const std::filesystem::path downloads = home() / "Downloads";
    const std::filesystem::path report = answer_file("allocations");
    ASSERT_EQ(run(0, {"TOVIK_ALLOCATION_REPORT=" + report.string()}).code, 0);
    const std::uint64_t thread_start = first_thread_start(report);
    const std::uint64_t end = reported(report, "end");
    ASSERT_GT(end, thread_start);
    std::string wrong;
    bool failed_once = false;
    const std::uint64_t stride = std::max<std::uint64_t>(1, (end - thread_start) / 60);
    for (std::uint64_t at = thread_start + 1; at <= end; at += stride)
        for (const bool lasting : {false, true}) {
            std::filesystem::remove_all(downloads);
            const Ended ended = run_with(GetParam().arguments(*this, 0),
                                         {"TOVIK_FAIL_AT=" + std::to_string(at),
                                          std::string("TOVIK_FAIL_LASTING=") + (lasting ? "1" : "0")});
            std::string fault = ending_fault(ended);
            std::error_code error;
            if (fault.empty() && ended.code != 0 && std::filesystem::is_directory(downloads, error) &&
                std::filesystem::is_empty(downloads, error))
                fault = "left an empty Downloads folder";
            failed_once = failed_once || ended.code != 0;
            if (!fault.empty())
                wrong += (lasting ? "from the " : "the ") + std::to_string(at) + "th allocation: " + fault + "\n";
        }
    EXPECT_TRUE(failed_once) << "no call failed";
    EXPECT_TRUE(wrong.empty()) << wrong;
}

std::string count_of(InvokeEnd& tool, const char* table);

// The marks of run carriers left in the store's folder (a carrier that ended removes its
// own, however its call ended).
std::string carrier_marks_left(const std::filesystem::path& data_folder) {
    std::string left;
    std::error_code error;
    for (auto it = std::filesystem::directory_iterator(data_folder / ".run-carriers", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error))
        left += (left.empty() ? "" : ", ") + it->path().filename().string();
    return left;
}

// A 20-step run whose memory runs out for good from a point of its call on (the first
// allocations after each durable write, and points sampled over the whole call), or at one
// allocation alone: the call ends its own run before it exits, with the memory kept for a
// process's last work (failed with the memory sentence, or completed where the shortage met
// nothing of it), so that no run stands running once the call has ended; the call exits as
// its last line says, leaves no carrier's mark behind, and the next start of the task (the
// next point's call) is not refused.
using InvokeRunEnd = InvokeEnd;

TEST_P(InvokeRunEnd, ACallUnderShortageEndsItsOwnRunBeforeItExits) {
    std::vector<WorkerStepRow> steps = {{"create_items", R"({"items":[{"title":"A"},{"title":"B"}]})"}};
    for (int step = 1; step < 20; ++step)
        steps.push_back({"limit_items", R"({"maximum":1000})"});
    ASSERT_TRUE(store().execute_batch(local_worker_sql("reader", steps)));
    store::close_idle_connections();
    const std::filesystem::path report = answer_file("allocations");
    ASSERT_EQ(run(0, {"TOVIK_ALLOCATION_REPORT=" + report.string()}).code, 0);
    const std::uint64_t writes = durable_writes(report);
    const std::uint64_t before_main = reported(report, "main");
    const std::uint64_t end = reported(report, "end");
    ASSERT_GT(writes, 0u);
    ASSERT_GT(end, before_main);
    std::vector<FailurePoint> points;
    for (std::uint64_t after = 1; after <= writes; ++after)
        for (const std::uint64_t at : {1, 200})
            points.push_back({after, at, true});
    constexpr std::uint64_t k_samples = 12;
    for (std::uint64_t sample = 1; sample <= k_samples; ++sample) {
        const std::uint64_t at = before_main + (end - before_main) * sample / (k_samples + 1);
        points.push_back({0, at, true});
        if (sample % 3 == 0)
            points.push_back({0, at, false});
    }
    const std::string memory_failure = std::string("failed: ") + k_out_of_memory_text;
    std::string wrong;
    bool met_run = false;
    for (const FailurePoint& point : points) {
        const std::string runs_before = count_of(*this, "worker_runs");
        store::close_idle_connections();
        const Ended ended = run_with(GetParam().arguments(*this, 0),
                                     {"TOVIK_FAIL_AFTER_SYNC=" + std::to_string(point.after_sync),
                                      "TOVIK_FAIL_AT=" + std::to_string(point.at),
                                      std::string("TOVIK_FAIL_LASTING=") + (point.lasting ? "1" : "0")});
        std::string fault = ending_fault(ended);
        if (const std::string left = text("SELECT COALESCE(group_concat(id,' '),'') FROM worker_runs WHERE status IN "
                                          "('running','queued')");
            !left.empty())
            fault += " left the run " + left + " running";
        if (count_of(*this, "worker_runs") != runs_before) {
            met_run = true;
            if (const std::string state =
                    text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs ORDER BY rowid DESC LIMIT 1");
                state != memory_failure && state != "completed: ")
                fault += " ended its run " + state;
        }
        if (const std::string marks = carrier_marks_left(data_folder()); !marks.empty())
            fault += " left the carrier mark " + marks;
        store::close_idle_connections();
        if (!fault.empty())
            wrong += point_text(point) + ":" + fault + "\n";
    }
    std::printf("%s: %zu calls\n", GetParam().name, points.size());
    EXPECT_TRUE(met_run) << "no point met a run";
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    // The task starts again, its runs no longer in the way.
    EXPECT_EQ(invoke(GetParam().command, GetParam().arguments(*this, 0)), 0) << answer();
}

std::string count_of(InvokeEnd& tool, const char* table) {
    return tool.read_text(std::string("SELECT CAST(COUNT(*) AS TEXT) FROM ") + table);
}

// A job task whose result has an approved tailored résumé.
constexpr const char* k_job_rows =
    "INSERT INTO workers(id,name,purpose,template_id,template_version,created_at,updated_at) "
    "VALUES ('jobs','Jobs','p','job-application-assistant',1,1,1);"
    "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,execution_mode,created_at) "
    "VALUES ('jobs-run','jobs','completed',1,'manual','live',1);"
    "INSERT INTO worker_results(id,worker_id,worker_run_id,title,source_url,metadata_json,created_at) "
    "VALUES ('job1','jobs','jobs-run','Data analyst','https://boards.greenhouse.io/acme/1',"
    "'{\"resultKind\":\"job_match\"}',1);"
    "INSERT INTO candidate_profiles(id,label,original_filename,mime_type,stored_path,content_hash,byte_size,"
    "created_at,updated_at) VALUES ('p1','Me','cv.pdf','application/pdf','x','h1',1,1,1);"
    "INSERT INTO worker_candidate_profiles VALUES ('jobs','p1',1,1,1);"
    "INSERT INTO tailored_resumes(id,worker_id,worker_run_id,result_id,candidate_profile_id,job_title,status,"
    "selected_entry_ids_json,selection_notes_json,rendered_html,created_at,updated_at) VALUES ('tr1','jobs',"
    "'jobs-run','job1','p1','Data analyst','approved','[]','[]','<article class=\"tailored-resume-document\">"
    "<h1>Ada Baker</h1></article>',1,1);"
    "INSERT INTO tailored_resume_versions(id,tailored_resume_id,version_number,origin,resume_json,rendered_html,"
    "created_at) VALUES ('tr1-v1','tr1',1,'ai','{}','<article class=\"tailored-resume-document\"><h1>Ada Baker"
    "</h1></article>',1);"
    "UPDATE tailored_resumes SET current_version_id='tr1-v1' WHERE id='tr1';";

// Whether a restore is recorded for the next start.
std::string restore_recorded(InvokeEnd& tool) {
    return std::filesystem::exists(tool.data_folder() / "pending-restore.json") ? "recorded" : "none";
}

const EndCase k_end_cases[] = {
    {"ReadingCommand", "list_workers", [](InvokeEnd&, std::uint64_t) { return std::string("{}"); }, nullptr},
    // Reads whose snapshots commit before their answers are made.
    {"TaskPage", "get_worker", [](InvokeEnd&, std::uint64_t) { return std::string(R"({"id":"reader"})"); }, nullptr},
    {"JobDocuments", "get_job_documents",
     [](InvokeEnd&, std::uint64_t) { return std::string(R"({"workerId":"jobs","resultId":"job1"})"); }, nullptr,
     k_job_rows},
    // A restore of one backup, made before the first call; a call without failures before
    // each applies the restore that the last one recorded, as every start does.
    {"RestoreRequest", "request_local_restore",
     [](InvokeEnd& tool, std::uint64_t) {
         if (tool.kept_backup.empty())
             tool.kept_backup = tool.answered("create_local_backup", "{}").value("id", "");
         tool.answered("list_workers", "{}");
         return nlohmann::json{{"id", tool.kept_backup}}.dump();
     },
     restore_recorded, nullptr, true},
    {"Setting", "set_tovik_setting",
     [](InvokeEnd&, std::uint64_t n) { return R"({"key":"notes","value":"v)" + std::to_string(n) + R"("})"; },
     [](InvokeEnd& tool) { return tool.read_text("SELECT value_json FROM app_settings WHERE key='notes'"); }},
    {"Worker", "save_worker",
     [](InvokeEnd&, std::uint64_t) {
         return std::string(R"({"input":{"name":"Reading list","purpose":"Lists articles","scheduleType":"manual",)"
                            R"("steps":[{"stepType":"create_items","label":"List","configJson":"{\"items\":[{\"title\":\"A\"}]}"}]}})");
     },
     [](InvokeEnd& tool) { return count_of(tool, "workers"); }},
    {"MarketingSource", "add_marketing_source",
     [](InvokeEnd&, std::uint64_t n) {
         return R"({"input":{"workerId":"reader","sourceType":"description","label":"About us )" +
                std::to_string(n) + R"(","content":"We bake bread every morning."}})";
     },
     [](InvokeEnd& tool) { return count_of(tool, "marketing_sources"); }},
    // A live run of the task: the call answers once the run has begun, and the run goes on
    // in the process's background until it ends.
    {"LiveRun", "start_live_worker", [](InvokeEnd&, std::uint64_t) { return std::string(R"({"id":"reader"})"); },
     [](InvokeEnd& tool) { return count_of(tool, "worker_runs"); }},
    // A run of the task to its end within the call.
    {"Run", "run_worker", [](InvokeEnd&, std::uint64_t) { return std::string(R"({"id":"reader"})"); },
     [](InvokeEnd& tool) { return count_of(tool, "worker_runs"); }},
    {"Preference", "save_preference",
     [](InvokeEnd&, std::uint64_t n) { return R"({"key":"theme","value":"dark )" + std::to_string(n) + R"("})"; },
     [](InvokeEnd& tool) { return file_text(tool.data_folder() / "preferences.json"); }},
    {"Backup", "create_local_backup", [](InvokeEnd&, std::uint64_t) { return std::string("{}"); },
     [](InvokeEnd& tool) {
         std::error_code error;
         std::size_t made = 0;
         for (auto it = std::filesystem::directory_iterator(tool.data_folder() / "backups", error);
              !error && it != std::filesystem::directory_iterator(); it.increment(error))
             made += it->path().filename().string().starts_with(".") ? 0 : 1;
         return std::to_string(made);
     }},
    // Each call answers a question of its own, asked through the tool before the call.
    {"Answer", "answer_information_request",
     [](InvokeEnd& tool, std::uint64_t n) {
         const nlohmann::json asked = tool.answered(
             "request_worker_information",
             nlohmann::json{{"input", {{"workerId", "reader"}, {"question", "Which city " + std::to_string(n) + "?"}}}}
                 .dump());
         return nlohmann::json{{"input",
                                {{"id", asked.value("id", "")},
                                 {"answerJson", R"("Paris")"},
                                 {"remember", false},
                                 {"reviewRevision", asked.value("reviewRevision", "")}}}}
             .dump();
     },
     [](InvokeEnd& tool) {
         return tool.read_text("SELECT CAST(COUNT(*) AS TEXT) FROM worker_information_requests WHERE status!='open'");
     }},
    // A picture of its own for each call, which a new version of the step's media keeps.
    {"Picture", "import_step_media_input",
     [](InvokeEnd&, std::uint64_t n) {
         const std::string picture = make_png(64, 64) + std::to_string(n);
         return nlohmann::json{{"input", picture_import_input(support::encode_base64(picture))}}.dump();
     },
     [](InvokeEnd& tool) { return count_of(tool, "creative_artifact_versions"); }},
    // A résumé of its own for each call, kept as a candidate profile.
    {"Resume", "import_candidate_profile",
     [](InvokeEnd&, std::uint64_t n) {
         return nlohmann::json{{"input",
                                {{"originalFilename", "cv.txt"},
                                 {"mimeType", "text/plain"},
                                 {"dataBase64", support::encode_base64("Ada Baker, analyst " + std::to_string(n))}}}}
             .dump();
     },
     [](InvokeEnd& tool) { return count_of(tool, "candidate_profiles"); }},
    // Each export writes one more copy of the reviewed résumé into the home's Downloads.
    {"WordExport", "export_job_document",
     [](InvokeEnd&, std::uint64_t) {
         return std::string(R"({"document":{"kind":"resume","id":"tr1","workerId":"jobs","resultId":"job1",)"
                            R"("versionNumber":1}})");
     },
     [](InvokeEnd& tool) {
         std::error_code error;
         std::size_t written = 0;
         for (auto it = std::filesystem::directory_iterator(tool.home() / "Downloads", error);
              !error && it != std::filesystem::directory_iterator(); it.increment(error))
             written += it->path().extension() == ".docx" ? 1 : 0;
         return std::to_string(written);
     },
     k_job_rows},
};

// The parts of a process's start whose allocations a call's test fails one at a time (by a
// stride through the larger parts): the allocations before main (the libraries' start and the
// program's static data, of which none is ours), what follows up to the call's first
// durable write, OpenSSL's set-up at the first digest of a call that needs one (a backup's), and, densely, the allocations around
// each registration of a thread-local object's destructor (the first touch of such an object
// on a thread), which the C library cannot survive failing: none is ours.
enum class StartPart { before_main, open_ssl_set_up, up_to_first_write, thread_local_first_touch };

struct StartCase {
    const char* name;
    StartPart part;
    const char* command = "set_tovik_setting";
    const char* arguments = R"({"key":"notes","value":"v"})";
};
// A case prints as its name, so that CTest knows it by the same name in every build.
void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

// OpenSSL's set-up makes about 5,500 allocations; the part taken for it has room to spare.
constexpr std::uint64_t k_open_ssl_allocations = 6000;

class InvokeStart : public ToolStore, public ::testing::WithParamInterface<StartCase> {
protected:
    Ended call(std::vector<std::string> environment) {
        environment.push_back("HOME=" + answer_file("home").string());
        environment.push_back(std::string("LD_PRELOAD=") + TOVIK_ALLOCATION_FAILURE_PRELOAD);
        return run_invoke(folders(), GetParam().command, GetParam().arguments, environment, answer_file("ended"));
    }
};

TEST_P(InvokeStart, AnAllocationFailingAnywhereInTheStartEndsTheCallByItsExitWithASentence) {
    const std::filesystem::path report = answer_file("allocations");
    const Ended measured = call({"TOVIK_ALLOCATION_REPORT=" + report.string()});
    ASSERT_EQ(measured.code, 0) << measured.err;
    std::uint64_t before_main = 0;
    std::uint64_t first_write = 0;
    std::uint64_t crypto_open = 0;
    std::vector<std::uint64_t> thread_local_registrations;
    std::ifstream lines(report);
    for (std::string word; lines >> word;) {
        std::uint64_t count = 0;
        lines >> count;
        if (word == "main")
            before_main = count;
        else if (word == "sync" && first_write == 0)
            first_write = count;
        else if (word == "crypto")
            crypto_open = count;
        else if (word == "tls" && count > before_main)
            thread_local_registrations.push_back(count);
    }
    ASSERT_GT(before_main, 0u);
    ASSERT_GT(first_write, before_main);
    // The stretches of the part, each swept by a stride: the last allocations before the
    // first write (where the first transaction begins) one in three, the rest more sparsely.
    struct Stretch {
        std::uint64_t from, to, stride;
    };
    std::vector<Stretch> stretches;
    switch (GetParam().part) {
    case StartPart::before_main:
        stretches = {{1, before_main, 1}};
        break;
    case StartPart::open_ssl_set_up:
        ASSERT_GT(crypto_open, before_main) << GetParam().command << " opened no libcrypto";
        stretches = {{crypto_open + 1, crypto_open + k_open_ssl_allocations, 13}};
        break;
    case StartPart::up_to_first_write:
        stretches = {{before_main + 1, first_write, 61}};
        break;
    case StartPart::thread_local_first_touch:
        // The call's threads keep their objects without such destructors (thread_kept.h).
        EXPECT_EQ(thread_local_registrations.size(), 0u)
            << "a thread-local destructor registered after main, at allocation " << thread_local_registrations[0];
        for (std::uint64_t registered : thread_local_registrations)
            stretches.push_back({registered - 2, registered + 3, 1});
        break;
    }
    if (stretches.empty()) {
        std::printf("%s: nothing to sweep\n", GetParam().name);
        return;
    }
    std::string wrong;
    std::uint64_t calls = 0;
    for (const Stretch& stretch : stretches)
        for (std::uint64_t at = stretch.from; at <= stretch.to; at += stretch.stride) {
            ++calls;
            const Ended ended = call({"TOVIK_FAIL_AT=" + std::to_string(at)});
            const std::string fault = ending_fault(ended);
            if (!fault.empty())
                wrong += "the " + std::to_string(at) + "th allocation: " + fault + "\n";
        }
    const std::uint64_t from = stretches.front().from;
    const std::uint64_t to = stretches.back().to;
    std::printf("%s: allocations %llu to %llu, %llu calls\n", GetParam().name, static_cast<unsigned long long>(from),
                static_cast<unsigned long long>(to), static_cast<unsigned long long>(calls));
    EXPECT_TRUE(wrong.empty()) << wrong;
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    EXPECT_EQ(invoke("list_workers", "{}"), 0) << answer();
}

const StartCase k_start_cases[] = {
    {"BeforeMain", StartPart::before_main},
    {"OpenSslSetUp", StartPart::open_ssl_set_up, "create_local_backup", "{}"},
    {"UpToTheFirstWrite", StartPart::up_to_first_write},
    {"ThreadLocalFirstTouch", StartPart::thread_local_first_touch},
};

INSTANTIATE_TEST_SUITE_P(Parts, InvokeStart, ::testing::ValuesIn(k_start_cases),
                         [](const auto& info) { return std::string(info.param.name); });

void PrintTo(const EndCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Commands, InvokeEnd, ::testing::ValuesIn(k_end_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The swept commands that run the task.
std::vector<EndCase> run_cases() {
    std::vector<EndCase> chosen;
    for (const EndCase& c : k_end_cases)
        if (std::string_view(c.name) == "LiveRun" || std::string_view(c.name) == "Run")
            chosen.push_back(c);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Runs, InvokeRunEnd, ::testing::ValuesIn(run_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The swept commands that write, but the restore's request, whose work is a record that
// the next start applies rather than a commit.
std::vector<EndCase> writing_cases() {
    std::vector<EndCase> chosen;
    for (const EndCase& c : k_end_cases)
        if (c.effect && std::string_view(c.name) != "RestoreRequest")
            chosen.push_back(c);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Writes, InvokeCommits, ::testing::ValuesIn(writing_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The swept commands that write into the Downloads folder.
std::vector<EndCase> downloads_cases() {
    std::vector<EndCase> chosen;
    for (const EndCase& c : k_end_cases)
        if (std::string_view(c.name) == "WordExport")
            chosen.push_back(c);
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Exports, InvokeExport, ::testing::ValuesIn(downloads_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovik::testing
