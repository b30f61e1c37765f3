// The allocations of a command, failed once in turn (those of `operator new`, of SQLite
// and of OpenSSL alike): the call answers the out-of-memory sentence or succeeds (or, once
// its work has committed, says that it was saved), the process answers its next call, a run
// it drives on goes on or fails with a sentence, and the store stays whole. A call that
// answers the sentence has written nothing (every table's rows and the data folder's files
// are as before; a run it recorded ends failed with the sentence), one that succeeds has
// written what it says, and no run is left running. Each sweep runs in a process of its own (built as
// tovik-invoke builds its application), restarted after any call that ended it, so that
// the count of such calls is the figure the test checks.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include "app/application.h"
#include "app/fail_once_allocation.h"
#include "app/test_program_process.h"
#include "app/local_worker_rows.h"
#include "app/picture_import_input.h"
#include "app/program_services.h"
#include "app/setup.h"
#include "app/tool_store_fixture.h"
#include "../creative/picture_files.h"
#include "data_safety/store_occupancy.h"
#include "ipc/blocking_pool.h"
#include "store/sqlite/enclosing_transaction.h"
#include "store/sqlite/query.h"
#include "platform/folders.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "support/base64.h"
#include "support/out_of_memory.h"

namespace tovik::testing {
namespace {

namespace shell = platform::shell;

constexpr const char* k_out_of_memory =
    "There was not enough memory to finish this request. Close other programs and try again.";
// The answer of work that was saved when memory ran out as its answer was made.
const std::string k_saved_answer = std::string("error:") + k_saved_without_memory_text;

// Set in the sweep's own process: the case, the file that lists the points still to sweep
// (none: the process chooses them), and the file the sweep reports to.
constexpr const char* k_case_mark = "TOVIK_SWEEP_CASE";
constexpr const char* k_points_mark = "TOVIK_SWEEP_POINTS";
constexpr const char* k_report_mark = "TOVIK_SWEEP_REPORT";

// The allocations a sweep fails, each in a call of its own: those where a failure finds
// the most to get wrong in full, the rest by a stride. Every allocation from a few before
// each durable write (a commit) to well after it, where work that has committed can still
// answer as though it had not, the last of a call, and each of its application's end;
// elsewhere about as many again, evenly spread, so that every region of the call is met.
constexpr std::uint64_t k_before_commit = 3;
constexpr std::uint64_t k_after_commit = 40;
constexpr std::uint64_t k_last_of_call = 60;
constexpr std::uint64_t k_strided_points = 60;

// Whether a swept call's count of allocations goes on through the end of its application,
// as the one call of a tovik-invoke process does.
enum class CallEnd { answer, application_end };

// The application of the sweep's process, over a headless shell that runs no loop.
struct SweptProgram {
    shell::headless::HeadlessShell* headless = nullptr;
    std::optional<shell::Application> application;

    // Builds the application as tovik-invoke does.
    void start() {
        auto backend = std::make_unique<shell::headless::HeadlessShell>(shell::headless::PostedTasks::never_run);
        headless = backend.get();
        app::ApplicationParts parts{std::move(backend), std::make_unique<shell::GioLinkOpener>(),
                                    std::make_unique<shell::headless::MemoryClipboard>()};
        application.emplace(MUST(app::build_application(std::move(parts), app::start_program_services(), nullptr)));
    }

    // The call's answer, as "ok:..." or "error:TEXT", once it and the work it left on the
    // pool have ended; "unanswered" after a minute. With `failing`, the allocations of the
    // call and of that work are counted from one and the `failing`th fails; with
    // CallEnd::application_end the application ends after the call, its allocations are the
    // ones counted instead (the call's own vary by a few from one call to the next, which
    // would move a point off the end), and a new one is built for the next call. A call the shell could not even take for want of memory is
    // refused as tovik-invoke refuses it.
    std::string call(const std::string& command, const std::string& arguments, std::uint64_t failing = 0,
                     CallEnd end = CallEnd::answer) {
        auto body = MUST(shell::InvokeBody::from_json_text(arguments));
        std::optional<shell::headless::PendingAnswer> answer;
        fail_allocation_once(end == CallEnd::application_end ? 0 : failing);
        try {
            answer.emplace(
                headless->invoke("workspace-shell", "tovik://localhost/index.html", command, std::move(body)));
        } catch (const std::bad_alloc&) {
        }
        const bool answered = !answer || answer->wait_for(std::chrono::minutes(1));
        if (answered)
            ipc::wait_until_blocking_pool_idle();
        if (answered && end == CallEnd::application_end) {
            fail_allocation_once(failing);
            application.reset();
        }
        stop_failing_allocations();
        counted = allocations_counted();
        commits = allocations_at_commits();
        fail_allocation_once(0);
        if (!application)
            start();
        if (!answer)
            return std::string("error:") + k_out_of_memory;
        if (!answered)
            return "unanswered";
        nlohmann::json value = answer->value();
        if (answer->kind() == shell::AnswerKind::Success)
            return "ok:" + value.dump();
        return "error:" + (value.is_string() ? value.get<std::string>() : value.dump());
    }

    // The allocations the last call counted, and the count at each of its durable writes.
    std::uint64_t counted = 0;
    std::vector<std::uint64_t> commits;
};

// A point of a sweep: the allocation to fail, and whether the call goes on through its
// application's end.
struct SweepPoint {
    std::uint64_t nth = 0;
    CallEnd end = CallEnd::answer;
    auto operator<=>(const SweepPoint&) const = default;
};

// The points of a call of `total` allocations whose durable writes came at `commits`, and
// of the application's end after it, of `ending_total` allocations, in order.
std::vector<SweepPoint> sweep_points(std::uint64_t total, std::uint64_t ending_total,
                                     const std::vector<std::uint64_t>& commits) {
    std::set<SweepPoint> points;
    auto add = [&](std::uint64_t from, std::uint64_t to, std::uint64_t last, CallEnd end) {
        for (std::uint64_t nth = std::max<std::uint64_t>(from, 1); nth <= std::min(to, last); ++nth)
            points.insert({nth, end});
    };
    for (std::uint64_t commit : commits)
        add(commit > k_before_commit ? commit - k_before_commit : 1, commit + k_after_commit, total, CallEnd::answer);
    add(total > k_last_of_call ? total - k_last_of_call + 1 : 1, total, total, CallEnd::answer);
    add(1, ending_total, ending_total, CallEnd::application_end);
    const std::uint64_t stride = std::max<std::uint64_t>(1, total / k_strided_points);
    for (std::uint64_t nth = 1; nth <= total; nth += stride)
        points.insert({nth, CallEnd::answer});
    return {points.begin(), points.end()};
}

std::string point_text(const SweepPoint& point) {
    return std::to_string(point.nth) + (point.end == CallEnd::application_end ? "e" : "");
}

SweepPoint point_from_text(const std::string& text) {
    return {std::stoull(text), text.ends_with("e") ? CallEnd::application_end : CallEnd::answer};
}

// What a successful call of the swept command writes: nothing (a read), something at each
// call, or something that a repeat of the same call may leave as it was.
enum class Writes { nothing, each_call, maybe };

// The swept command: the work before it (unswept), which answers its arguments, what its
// calls write, and what must hold after each call besides its answer (empty when it holds).
// With `varied`, the `n`th call (0 for the measuring one) takes varied(arguments, n) instead.
struct SweepCase {
    const char* name;
    const char* command;
    std::function<std::string(SweptProgram&)> prepare;
    Writes writes;
    std::function<std::string()> after = [] { return std::string(); };
    std::function<std::string(const std::string&, std::uint64_t)> varied;
};

// What the store and the data folder hold: each table's rows, and each file's path and
// size under the data folder (the store's own files and locks aside), so that two states
// can be compared after a call.
struct WrittenState {
    std::map<std::string, std::string> tables;  // table name -> its rows, in rowid order
    std::map<std::string, std::uintmax_t> files;
    bool operator==(const WrittenState&) const = default;
};

std::filesystem::path sweep_data_folder() { return MUST(platform::app_data_dir()); }

// One connection for all of the process's looks at the store, so that each look does not
// read the store's schema again: that reading cost more than most calls. Null when the store
// cannot be read.
sqlite3* look_connection() {
    static sqlite3* handle = nullptr;
    if (!handle) {
        if (sqlite3_open_v2((sweep_data_folder() / "tovik.sqlite").c_str(), &handle, SQLITE_OPEN_READONLY,
                            nullptr) != SQLITE_OK) {
            sqlite3_close(handle);
            handle = nullptr;
            return nullptr;
        }
        sqlite3_busy_timeout(handle, 10000);
    }
    return handle;
}

// The first column of the first row that `sql`, given `bound` as ?1 when it names one,
// reads through the looks' connection, as text; `missing` without a row. A store that cannot
// be read ends the sweep's process, as a failed look always has.
std::string look_text(const char* sql, const char* bound = nullptr, const std::string& missing = "") {
    sqlite3* handle = look_connection();
    sqlite3_stmt* reading = nullptr;
    if (!handle || sqlite3_prepare_v2(handle, sql, -1, &reading, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "The sweep could not read the store: %s\n", handle ? sqlite3_errmsg(handle) : sql);
        std::abort();
    }
    if (bound)
        sqlite3_bind_text(reading, 1, bound, -1, SQLITE_TRANSIENT);
    std::string value = missing;
    const int stepped = sqlite3_step(reading);
    if (stepped == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(reading, 0);
        value = text ? reinterpret_cast<const char*>(text) : "";
    } else if (stepped != SQLITE_DONE) {
        std::fprintf(stderr, "The sweep could not read the store: %s\n", sqlite3_errmsg(handle));
        std::abort();
    }
    sqlite3_finalize(reading);
    return value;
}

WrittenState written_state() {
    WrittenState state;
    const std::filesystem::path folder = sweep_data_folder();
    sqlite3* handle = look_connection();
    if (!handle) {
        state.tables["(store)"] = "unreadable";
        return state;
    }
    std::vector<std::string> names;
    sqlite3_stmt* listing = nullptr;
    sqlite3_prepare_v2(handle, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name", -1, &listing,
                       nullptr);
    while (listing && sqlite3_step(listing) == SQLITE_ROW)
        names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(listing, 0)));
    sqlite3_finalize(listing);
    for (const std::string& name : names) {
        std::string rows;
        sqlite3_stmt* reading = nullptr;
        const std::string sql = "SELECT * FROM \"" + name + "\"";
        sqlite3_prepare_v2(handle, sql.c_str(), -1, &reading, nullptr);
        while (reading && sqlite3_step(reading) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(reading); ++column) {
                const unsigned char* value = sqlite3_column_text(reading, column);
                rows += value ? reinterpret_cast<const char*>(value) : "\x01";
                rows += '\x02';
            }
            rows += '\x03';
        }
        sqlite3_finalize(reading);
        state.tables[name] = std::move(rows);
    }
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::string relative = std::filesystem::relative(entry->path(), folder).string();
        // The writers' queue holds no data: its lock files are made as turns first use them.
        if (!entry->is_regular_file() || name.starts_with("tovik.sqlite") || name.ends_with(".lock") ||
            relative.starts_with(".tovik.sqlite.writer-turns/"))
            continue;
        state.files[relative] = entry->file_size(error);
    }
    return state;
}

// The tables and files that differ between two states, one name per line.
std::string state_changes(const WrittenState& before, const WrittenState& after) {
    std::string changes;
    for (const auto& [name, rows] : after.tables)
        if (auto found = before.tables.find(name); found == before.tables.end() || found->second != rows)
            changes += " table " + name;
    std::set<std::string> files;
    for (const auto& [path, size] : before.files)
        files.insert(path);
    for (const auto& [path, size] : after.files)
        files.insert(path);
    for (const std::string& path : files)
        if (!before.files.contains(path) || !after.files.contains(path) ||
            before.files.at(path) != after.files.at(path))
            changes += " file " + path;
    return changes;
}

// The runs, step runs and tasks left running, the runs that failed with the memory
// sentence, and all runs.
struct RunCounts {
    std::int64_t running = 0;
    std::int64_t failed_for_memory = 0;
    std::int64_t all = 0;
};

RunCounts run_counts() {
    auto count = [](const char* sql, const char* bound = nullptr) { return std::stoll(look_text(sql, bound)); };
    RunCounts counts;
    counts.running = count("SELECT COUNT(*) FROM worker_runs WHERE status IN ('queued','running')");
    counts.running += count("SELECT COUNT(*) FROM workers WHERE status='running'");
    counts.running += count("SELECT COUNT(*) FROM worker_step_runs WHERE status='running'");
    counts.failed_for_memory =
        count("SELECT COUNT(*) FROM worker_runs WHERE status='failed' AND error_summary=?1", k_out_of_memory);
    counts.all = count("SELECT COUNT(*) FROM worker_runs");
    return counts;
}

// What is wrong with what a call left, given the states before and after it and its
// answer; empty when it is as it must be. A call that answers the sentence writes nothing,
// save that a run it recorded may stand failed with the sentence; one that succeeds has
// written, where each of its calls writes.
std::string wrong_writes(const SweepCase& swept, const std::string& answer, const WrittenState& before,
                         const RunCounts& runs_before) {
    const WrittenState after = written_state();
    const RunCounts runs = run_counts();
    if (runs.running != 0)
        return "a run or its task is left running";
    const std::string changes = state_changes(before, after);
    if (answer.starts_with("ok:") || answer == k_saved_answer) {
        if (swept.writes == Writes::nothing && !changes.empty())
            return "a read wrote:" + changes;
        if (swept.writes == Writes::each_call && changes.empty())
            return "answered success with nothing written";
        return {};
    }
    const bool only_a_failed_run = runs.all == runs_before.all + 1 &&
                                   runs.failed_for_memory == runs_before.failed_for_memory + 1;
    if (!changes.empty() && !only_a_failed_run)
        return "wrote while answering the sentence:" + changes;
    return {};
}

const std::string k_worker_steps = R"([
    {"stepType":"create_items","label":"List the articles","configJson":"{\"items\":[{\"title\":\"A\"}]}"},
    {"stepType":"limit_items","label":"Keep ten","configJson":"{\"maximum\":10}"}])";

// A résumé to import, of a text of its own at each call (the same file again would be the
// profile already imported).
std::string resume_import(const std::string& prepared, std::uint64_t call) {
    nlohmann::json arguments = nlohmann::json::parse(prepared);
    arguments["input"]["dataBase64"] = support::encode_base64("Ada Baker, baker since " + std::to_string(call) + ".");
    return arguments.dump();
}

// A picture to import: 64 pixels high, and of a width that differs from one call to the
// next, so that each call imports a new version rather than finding the one it has.
std::string picture_import(const std::string& prepared, std::uint64_t call) {
    nlohmann::json arguments = nlohmann::json::parse(prepared);
    arguments["input"]["dataBase64"] =
        support::encode_base64(make_png(64 + static_cast<std::uint32_t>(call % 64), 64));
    return arguments.dump();
}

// The profile the candidate cases use, made once.
std::string career_profile(SweptProgram& program) {
    const std::string made = program.call("create_candidate_career_profile", "{}");
    EXPECT_TRUE(made.starts_with("ok:")) << made;
    return nlohmann::json::parse(made.substr(3))["id"].get<std::string>();
}

const std::vector<SweepCase>& sweep_cases() {
    static const std::vector<SweepCase> cases = {
        {"ReadingCommand", "list_workers", [](SweptProgram&) { return std::string("{}"); }, Writes::nothing},
        {"WritingCommand", "save_worker",
         [](SweptProgram&) {
             return nlohmann::json{{"input",
                                    {{"name", "Reading list"},
                                     {"purpose", "Lists articles"},
                                     {"scheduleType", "manual"},
                                     {"steps", nlohmann::json::parse(k_worker_steps)}}}}
                 .dump();
         },
         Writes::each_call},
        {"ProfileFacts", "save_candidate_profile_facts",
         [](SweptProgram& program) {
             return nlohmann::json{{"input",
                                    {{"candidateProfileId", career_profile(program)},
                                     {"facts", {{{"factType", "full_name"}, {"value", "Ada Baker"}},
                                                {{"factType", "email"}, {"value", "ada@example.com"}}}}}}}
                 .dump();
         },
         Writes::maybe},
        {"ProfileBinding", "bind_worker_candidate_profile",
         [](SweptProgram& program) {
             return nlohmann::json{{"workerId", "reader"}, {"candidateProfileId", career_profile(program)}}.dump();
         },
         Writes::maybe},
        {"Backup", "create_local_backup", [](SweptProgram&) { return std::string("{}"); }, Writes::each_call},
        {"ValidationRun", "run_worker", [](SweptProgram&) { return std::string(R"({"id":"reader"})"); },
         Writes::each_call},
        // A live run first gives the task its active plan, so that the validation run checks
        // the plan and reads each step's contract from it.
        {"ValidationRunOfAPlan", "run_worker",
         [](SweptProgram& program) {
             const std::string started = program.call("start_live_worker", R"({"id":"lister"})");
             EXPECT_TRUE(started.starts_with("ok:")) << started;
             return std::string(R"({"id":"lister"})");
         },
         Writes::each_call},
        {"MarketingSource", "add_marketing_source",
         [](SweptProgram&) {
             return nlohmann::json{{"input",
                                    {{"workerId", "reader"},
                                     {"sourceType", "description"},
                                     {"label", "About us"},
                                     {"content", "We bake bread every morning."}}}}
                 .dump();
         },
         Writes::each_call},
        {"ResumeImport", "import_candidate_profile",
         [](SweptProgram&) {
             return nlohmann::json{{"input",
                                    {{"originalFilename", "cv.txt"},
                                     {"mimeType", "text/plain"},
                                     {"dataBase64", ""}}}}
                 .dump();
         },
         Writes::each_call, [] { return std::string(); }, resume_import},
        {"PictureImport", "import_step_media_input",
         [](SweptProgram&) {
             return nlohmann::json{{"input", picture_import_input("")}}.dump();
         },
         Writes::each_call, [] { return std::string(); }, picture_import},
        {"BackgroundAdvance", "start_live_worker", [](SweptProgram&) { return std::string(R"({"id":"lister"})"); },
         Writes::each_call,
         [] {
             const std::string state =
                 look_text("SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs WHERE worker_id='lister' "
                           "ORDER BY rowid DESC LIMIT 1",
                           nullptr, "none");
             if (state.starts_with("completed ") || state == std::string("failed ") + k_out_of_memory)
                 return std::string();
             return "the run stands " + state;
         }},
    };
    return cases;
}

// The sweep's own process: builds the application as tovik-invoke does, measures how many
// allocations the command makes (and where its commits come), then fails each point's in
// turn, writing a line per call to the report: "points P..." once chosen, "at P" before
// the call, "bad P WHAT" after one whose answer or aftermath is not as it must be. A
// process started again after one that a call ended is given the points still to sweep.
// An enclosing transaction's begin that runs out of memory at any of its allocations leaves
// the connection as it found it: outside any transaction, and not recorded as enclosed, so
// that the next operation on it begins its own.
TEST(EnclosingTransactionUnderFailingAllocation, ABeginThatRunsOutOfMemoryLeavesNoTransactionOpen) {
    TemporaryDirectory folder;
    store::Database connection = MUST(store::open_database_at(folder.path() / "t.sqlite", store::OpenMode::ReadWriteCreate));
    MUST(connection.execute("CREATE TABLE t(x INTEGER)"));
    for (std::uint64_t nth = 1; nth <= 40; ++nth) {
        SCOPED_TRACE("allocation " + std::to_string(nth));
        fail_allocation_once(nth);
        bool began = false;
        try {
            auto whole = store::EnclosingTransaction::begin(connection);
            began = whole.has_value();
        } catch (const std::bad_alloc&) {
        }
        const bool failed = allocation_failed();
        fail_allocation_once(0);
        EXPECT_TRUE(connection.is_autocommit());
        EXPECT_FALSE(store::is_enclosed(connection));
        if (!failed) {
            EXPECT_TRUE(began);
            break;
        }
    }
}

// A transaction ended by an exception that unwinds through it (memory that ran out in its
// work) rolls back allocating nothing of ours: a destructor whose allocation failed then
// would end the process by std::terminate. The one allocation made to fail is the first
// after the work's failure.
TEST(EnclosingTransactionUnderFailingAllocation, AnEndReachedByUnwindingAllocatesNothing) {
    TemporaryDirectory folder;
    store::Database connection = MUST(store::open_database_at(folder.path() / "t.sqlite", store::OpenMode::ReadWriteCreate));
    MUST(connection.execute("CREATE TABLE t(x INTEGER)"));
    struct WorkFailed {};
    bool unwound = false;
    try {
        auto whole = MUST(store::EnclosingTransaction::begin(connection));
        MUST(connection.execute("INSERT INTO t VALUES(1)"));
        fail_allocation_once(1);
        throw WorkFailed{};
    } catch (const WorkFailed&) {
        unwound = true;
    }
    const bool failed = allocation_failed();
    fail_allocation_once(0);
    EXPECT_TRUE(unwound);
    EXPECT_FALSE(failed) << "the end allocated";
    EXPECT_TRUE(connection.is_autocommit());
    EXPECT_EQ(MUST(store::query_integer(connection, "SELECT COUNT(*) FROM t")), 0);
}

void run_sweep_process() {
    const std::string name = std::getenv(k_case_mark);
    const SweepCase* found = nullptr;
    for (const SweepCase& c : sweep_cases())
        if (name == c.name)
            found = &c;
    ASSERT_NE(found, nullptr);
    ASSERT_TRUE(count_library_allocations());
    std::ofstream report(std::getenv(k_report_mark), std::ios::app);
    auto say = [&](const std::string& line) { report << line << std::endl; };

    MUST(data_safety::enter_store());
    MUST(app::initialize_database());
    SweptProgram program;
    program.start();

    const std::string prepared = found->prepare(program);
    auto arguments_at = [&](std::uint64_t call) { return found->varied ? found->varied(prepared, call) : prepared; };
    // Every process makes a first call, unswept, which fills the statement caches that every
    // later call finds filled, so that a point names the same allocation in each process.
    const std::string warmed = program.call(found->command, arguments_at(0));
    ASSERT_TRUE(warmed.starts_with("ok:")) << warmed;
    std::vector<SweepPoint> points;
    if (const char* given = std::getenv(k_points_mark)) {
        std::ifstream listed(given);
        for (std::string word; listed >> word;)
            points.push_back(point_from_text(word));
    } else {
        const std::string measured = program.call(found->command, arguments_at(1), UINT64_MAX);
        ASSERT_TRUE(measured.starts_with("ok:")) << measured;
        const std::uint64_t total = program.counted;
        const std::vector<std::uint64_t> commits = program.commits;
        const std::string ending =
            program.call(found->command, arguments_at(2), UINT64_MAX, CallEnd::application_end);
        ASSERT_TRUE(ending.starts_with("ok:")) << ending;
        points = sweep_points(total, program.counted, commits);
        std::string listed = "points";
        for (const SweepPoint& point : points)
            listed += " " + point_text(point);
        say("total " + std::to_string(total) + " " + std::to_string(program.counted) + " " +
            std::to_string(commits.size()));
        say(listed);
    }
    for (const SweepPoint& point : points) {
        say("at " + point_text(point));
        const WrittenState before = written_state();
        const RunCounts runs_before = run_counts();
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = program.call(found->command, arguments_at(3 + point.nth * 2 + (point.end == CallEnd::application_end ? 1 : 0)),
                         point.nth, point.end);
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started).count();
        if (took > 1000)
            std::fprintf(stderr, "SLOW %s %lld ms\n", point_text(point).c_str(), static_cast<long long>(took));
        std::string wrong;
        if (!answer.starts_with("ok:") && answer != std::string("error:") + k_out_of_memory &&
            answer != k_saved_answer)
            wrong = "answered " + answer;
        else if (std::string after = found->after(); !after.empty())
            wrong = after;
        else if (std::string written = wrong_writes(*found, answer, before, runs_before); !written.empty())
            wrong = written;
        else if (std::string next = program.call("get_tovik_setting", R"({"key":"view"})"); next != "ok:null")
            wrong = "the next call answered " + next;
        if (!wrong.empty())
            say("bad " + point_text(point) + " " + wrong);
        if (answer == "unanswered")
            std::_Exit(3);
    }
    say("done");
    ipc::finish_blocking_work(ipc::QueuedWork::run);
}

// The sweep's own process uses the store of the test that started it.
class OutOfMemory : public ToolStore, public ::testing::WithParamInterface<SweepCase> {
protected:
    void SetUp() override {
        if (!std::getenv(k_case_mark))
            ToolStore::SetUp();
    }
};

// Starts the sweep's process, with the points of `points` when it names a file, and
// answers how it ended: its exit code, or -1 for a signal.
int start_sweep(const std::string& name, const std::string& points, const std::string& report) {
    std::vector<std::string> added = {std::string(k_case_mark) + "=" + name,
                                      std::string(k_report_mark) + "=" + report};
    if (!points.empty())
        added.push_back(std::string(k_points_mark) + "=" + points);
    return run_test_program("Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/" + name,
                            std::move(added));
}

TEST_P(OutOfMemory, AnswersTheSentenceOrSucceedsAtEveryAllocation) {
    if (std::getenv(k_case_mark)) {
        run_sweep_process();
        return;
    }
    ASSERT_TRUE(store().execute_batch(local_worker_sql("reader", {{"create_items", R"({"items":[{"title":"A"}]})"}}) +
                                      local_worker_sql("lister", {{"create_items", R"({"items":[{"title":"A"}]})"},
                                                                  {"limit_items", R"({"maximum":1})"}})));
    const std::string report = answer_file("sweep").string();
    const std::string remaining = answer_file("remaining").string();
    std::string points_file;  // empty: the first process chooses the points
    std::vector<std::string> points;
    std::string totals;
    std::uint64_t calls = 0;
    std::vector<std::string> ended;  // the points whose failure ended the process
    std::vector<std::string> wrong;
    while (true) {
        std::remove(report.c_str());
        const int code = start_sweep(GetParam().name, points_file, report);
        std::ifstream lines(report);
        std::string last_at;
        bool done = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "total")
                std::getline(words, totals);
            else if (word == "points")
                for (std::string point; words >> point;)
                    points.push_back(point);
            else if (word == "at")
                (words >> last_at, ++calls);
            else if (word == "bad")
                wrong.push_back(line.substr(4));
            else if (word == "done")
                done = true;
        }
        if (done && code == 0)
            break;
        ASSERT_FALSE(last_at.empty()) << "the sweep's process ended with " << code << " before its first call";
        ended.push_back(last_at + (code == -1 ? " (signal)" : " (exit " + std::to_string(code) + ")"));
        // The next process sweeps the points after the one that ended this one.
        auto next = std::find(points.begin(), points.end(), last_at);
        ASSERT_NE(next, points.end());
        points.erase(points.begin(), next + 1);
        if (points.empty())
            break;
        std::ofstream listed(remaining, std::ios::trunc);
        for (const std::string& point : points)
            listed << point << "\n";
        points_file = remaining;
    }
    std::string ended_list;
    for (const std::string& at : ended)
        ended_list += at + "\n";
    std::string wrong_list;
    for (const std::string& line : wrong)
        wrong_list += line + "\n";
    std::printf("%s: allocations of the call and of its application's end, and commits:%s; %llu calls, %zu ended the process, "
                "%zu wrong\n",
                GetParam().name, totals.c_str(), static_cast<unsigned long long>(calls), ended.size(), wrong.size());
    EXPECT_TRUE(ended.empty()) << "calls that ended the process, by the allocation that failed:\n" << ended_list;
    EXPECT_TRUE(wrong.empty()) << wrong_list;
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
}

// tovik-invoke with its address space bounded at `limit` bytes, the arguments read from
// `input` on standard input: "exit N: OUTPUT", or "signal N" when a signal ended it.
std::string invoke_under_limit(const InvokeFolders& folders, std::uint64_t limit, const std::string& command,
                               const std::filesystem::path& input, const std::filesystem::path& output) {
    const pid_t child = start_invoke(folders, command, "-", output, input, limit);
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return "not waited for";
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "exit " + std::to_string(WEXITSTATUS(status)) + ": " + file_text(output);
}

using InvokeUnderLimit = ToolStore;

// A setting of each size is written from standard input and read back, each call under
// each bound: it answers, or ends with the sentence, never with a signal. A write that
// answers the sentence has left the stored setting as it was; one that answers has stored
// the new value.
TEST_F(InvokeUnderLimit, EachCallAnswersOrSaysTheSentence) {
    auto stored_setting = [this] {
        return text("SELECT length(value_json)||' bytes at '||updated_at FROM app_settings WHERE key='notes'");
    };
    constexpr std::uint64_t mib = 1024 * 1024;
    const std::string sentence = std::string("exit 1: ") + k_out_of_memory + "\n";
    std::string table;
    bool any_wrong = false;
    for (std::uint64_t body_mib : {0, 16, 96}) {
        const std::filesystem::path setting = answer_file("setting.json");
        const std::filesystem::path reading = answer_file("reading.json");
        {
            std::ofstream file(setting, std::ios::binary);
            file << R"({"key":"notes","value":")" << std::string(body_mib * mib, 'x') << R"("})";
            std::ofstream(reading, std::ios::binary) << R"({"key":"notes"})";
        }
        for (std::uint64_t limit_mib : {200, 400, 800}) {
            for (const auto& [command, input] : {std::pair{"set_tovik_setting", setting}, std::pair{"get_tovik_setting", reading}}) {
                const bool writing = command == std::string("set_tovik_setting");
                const std::string before = stored_setting();
                // The clock's millisecond moves on, so that a write is told apart from none.
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
                const std::string ended =
                    invoke_under_limit(folders(), limit_mib * mib, command, input, answer_file("limited"));
                const bool answered = ended.starts_with("exit 0: ");
                const std::string after = stored_setting();
                const bool wrong = (!answered && ended != sentence) || (writing && answered == (after == before)) ||
                                   (!writing && after != before);
                any_wrong = any_wrong || wrong;
                table += std::to_string(body_mib) + " MiB body, " + std::to_string(limit_mib) + " MiB bound, " +
                         command + ": " + (answered ? std::string("answered") : ended.substr(0, 200)) +
                         (wrong ? ", stored " + before + " before and " + after + " after" : std::string()) + "\n";
            }
        }
    }
    std::printf("%s", table.c_str());
    EXPECT_FALSE(any_wrong) << table;
}

// A backup under bounds around the one where OpenSSL's libcrypto, opened at the backup's
// first digest, no longer finds room to be mapped: each call answers, or ends with the
// sentence as its last line, never with a signal (the failed load once aborted it).
TEST_F(InvokeUnderLimit, ABackupAnswersOrSaysTheSentenceWhereOpenSslCannotBeLoaded) {
    constexpr std::uint64_t mib = 1024 * 1024;
    const std::filesystem::path arguments = answer_file("backup.json");
    std::ofstream(arguments, std::ios::binary) << "{}";
    std::string table;
    bool any_wrong = false;
    for (std::uint64_t limit_mib : {70, 75, 80, 85, 90, 100}) {
        const std::string ended =
            invoke_under_limit(folders(), limit_mib * mib, "create_local_backup", arguments, answer_file("limited"));
        const bool answered = ended.starts_with("exit 0: ");
        const bool sentence = ended.starts_with("exit 1: ") && ended.ends_with(std::string(k_out_of_memory) + "\n");
        any_wrong = any_wrong || (!answered && !sentence);
        table += std::to_string(limit_mib) + " MiB bound: " +
                 (answered ? std::string("answered") : sentence ? std::string("the sentence") : ended.substr(0, 300)) +
                 "\n";
    }
    std::printf("%s", table.c_str());
    EXPECT_FALSE(any_wrong) << table;
}

// Names the case in a failure's heading.
void PrintTo(const SweepCase& c, std::ostream* out) { *out << c.name; }

INSTANTIATE_TEST_SUITE_P(Sweeps, OutOfMemory, ::testing::ValuesIn(sweep_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Comparing a value with a text makes a value of the text first, which allocates: that
// allocation failing is an exception the caller's guard meets, as any other is, and never
// the end of the process (the sweeps met it once, inside a run's advance).
TEST(JsonUnderFailingAllocation, ComparingAValueWithATextThrowsRatherThanEndingTheProcess) {
    const nlohmann::json value = "items";
    for (std::uint64_t nth : {1, 2}) {
        fail_allocation_once(nth);
        bool threw = false;
        try {
            (void)(value == "items");
            (void)("items" != value);
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        fail_allocation_once(0);
        EXPECT_TRUE(threw) << "allocation " << nth;
    }
}

}  // namespace
}  // namespace tovik::testing
