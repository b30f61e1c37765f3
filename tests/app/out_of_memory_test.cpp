// Every allocation of a command, failed once in turn: the call answers the out-of-memory
// sentence or succeeds, the process answers its next call, a run it drives on goes on or
// fails with a sentence, and the store stays whole. A call that answers the sentence has
// written nothing (every table's rows and the data folder's files are as before; a run it
// recorded ends failed with the sentence), one that succeeds has written what it says,
// and no run is left running. Each sweep runs in a process of its own (built as
// tovik-invoke builds its application), restarted after any call that ended it, so that
// the count of such calls is the figure the test checks.

#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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
#include "app/local_worker_rows.h"
#include "app/program_services.h"
#include "app/setup.h"
#include "app/tool_store_fixture.h"
#include "../creative/picture_files.h"
#include "data_safety/store_occupancy.h"
#include "ipc/blocking_pool.h"
#include "platform/folders.h"
#include "platform/shell/gio_link_opener.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "support/base64.h"

extern char** environ;

namespace tovik::testing {
namespace {

namespace shell = platform::shell;

constexpr const char* k_out_of_memory =
    "There was not enough memory to finish this request. Close other programs and try again.";

// Set in the sweep's own process: the case, the first allocation to fail, the step between
// two failed allocations, and the file the sweep reports to.
constexpr const char* k_case_mark = "TOVIK_SWEEP_CASE";
constexpr const char* k_from_mark = "TOVIK_SWEEP_FROM";
constexpr const char* k_stride_mark = "TOVIK_SWEEP_STRIDE";
constexpr const char* k_report_mark = "TOVIK_SWEEP_REPORT";

// The most calls one sweep makes: a command of more allocations (a backup, a run's
// advance) is swept with a stride, failing every stride-th, so that each sweep takes
// seconds to a minute or two on two cores.
constexpr std::uint64_t k_most_calls = 300;

// The application of the sweep's process, over a headless shell that runs no loop.
struct SweptProgram {
    shell::headless::HeadlessShell* headless = nullptr;
    std::optional<shell::Application> application;

    // The call's answer, as "ok:..." or "error:TEXT", once it and the work it left on the
    // pool have ended; "unanswered" after a minute. With `failing`, the allocations of the
    // call and of that work are counted from one and the `failing`th fails. A call the shell
    // could not even take for want of memory is refused as tovik-invoke refuses it.
    std::string call(const std::string& command, const std::string& arguments, std::uint64_t failing = 0) {
        auto body = MUST(shell::InvokeBody::from_json_text(arguments));
        std::optional<shell::headless::PendingAnswer> answer;
        fail_allocation_once(failing);
        try {
            answer.emplace(
                headless->invoke("workspace-shell", "tovik://localhost/index.html", command, std::move(body)));
        } catch (const std::bad_alloc&) {
        }
        const bool answered = !answer || answer->wait_for(std::chrono::minutes(1));
        if (answered)
            ipc::wait_until_blocking_pool_idle();
        counted = allocations_counted();
        fail_allocation_once(0);
        if (!answer)
            return std::string("error:") + k_out_of_memory;
        if (!answered)
            return "unanswered";
        nlohmann::json value = answer->value();
        if (answer->kind() == shell::AnswerKind::Success)
            return "ok:" + value.dump();
        return "error:" + (value.is_string() ? value.get<std::string>() : value.dump());
    }

    // The allocations the last call counted.
    std::uint64_t counted = 0;
};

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

WrittenState written_state() {
    WrittenState state;
    const std::filesystem::path folder = sweep_data_folder();
    sqlite3* handle = nullptr;
    if (sqlite3_open_v2((folder / "tovik.sqlite").c_str(), &handle, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        sqlite3_close(handle);
        state.tables["(store)"] = "unreadable";
        return state;
    }
    sqlite3_busy_timeout(handle, 10000);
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
    sqlite3_close(handle);
    std::error_code error;
    for (auto entry = std::filesystem::recursive_directory_iterator(folder, error);
         !error && entry != std::filesystem::recursive_directory_iterator(); entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        const std::string relative = std::filesystem::relative(entry->path(), folder).string();
        // A backup that fails leaves its staging folder, which no list shows and the next
        // start removes: the one residue a failed backup may leave. The writers' queue
        // holds no data: its ring of lock files is made as turns first use them.
        if (!entry->is_regular_file() || name.starts_with("tovik.sqlite") || name.ends_with(".lock") ||
            relative.starts_with("backups/.staging-") || relative.starts_with(".tovik.sqlite.writer-turns/"))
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
    auto connection = MUST(store::open_database());
    RunCounts counts;
    counts.running = MUST(store::query_integer(
        connection, "SELECT COUNT(*) FROM worker_runs WHERE status IN ('queued','running')"));
    counts.running += MUST(store::query_integer(connection, "SELECT COUNT(*) FROM workers WHERE status='running'"));
    counts.running +=
        MUST(store::query_integer(connection, "SELECT COUNT(*) FROM worker_step_runs WHERE status='running'"));
    counts.failed_for_memory = MUST(store::query_integer(
        connection, "SELECT COUNT(*) FROM worker_runs WHERE status='failed' AND error_summary=?1", k_out_of_memory));
    counts.all = MUST(store::query_integer(connection, "SELECT COUNT(*) FROM worker_runs"));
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
    if (answer.starts_with("ok:")) {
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

store::Database sweep_store() { return MUST(store::open_database()); }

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
             return nlohmann::json{{"input",
                                    {{"workerId", "reader"},
                                     {"planStepId", "image-1"},
                                     {"stepType", "image_generation"},
                                     {"inputMode", "user_supplied"},
                                     {"originalFilename", "photo.png"},
                                     {"mimeType", "image/png"},
                                     {"dataBase64", ""}}}}
                 .dump();
         },
         Writes::each_call, [] { return std::string(); }, picture_import},
        {"BackgroundAdvance", "start_live_worker", [](SweptProgram&) { return std::string(R"({"id":"lister"})"); },
         Writes::each_call,
         [] {
             auto connection = sweep_store();
             auto run = MUST(store::query_row(
                 connection,
                 "SELECT status||' '||COALESCE(error_summary,'') FROM worker_runs WHERE worker_id='lister' "
                 "ORDER BY rowid DESC LIMIT 1",
                 [](const store::Row& row) { return row.text(0); }));
             const std::string state = run.value_or("none");
             if (state.starts_with("completed ") || state == std::string("failed ") + k_out_of_memory)
                 return std::string();
             return "the run stands " + state;
         }},
    };
    return cases;
}

// The sweep's own process: builds the application as tovik-invoke does, measures how many
// allocations the command makes, then fails each (or each stride-th) in turn, writing a
// line per call to the report: "total N", "at N" before the call, "bad N WHAT" after one
// whose answer or aftermath is not as it must be.
void run_sweep_process() {
    const std::string name = std::getenv(k_case_mark);
    const SweepCase* found = nullptr;
    for (const SweepCase& c : sweep_cases())
        if (name == c.name)
            found = &c;
    ASSERT_NE(found, nullptr);
    std::ofstream report(std::getenv(k_report_mark), std::ios::app);
    auto say = [&](const std::string& line) { report << line << std::endl; };

    MUST(data_safety::enter_store());
    MUST(app::initialize_database());
    auto backend = std::make_unique<shell::headless::HeadlessShell>(shell::headless::PostedTasks::never_run);
    SweptProgram program;
    program.headless = backend.get();
    app::ApplicationParts parts{std::move(backend), std::make_unique<shell::GioLinkOpener>(),
                                std::make_unique<shell::headless::MemoryClipboard>()};
    program.application.emplace(MUST(app::build_application(std::move(parts), app::start_program_services(), nullptr)));

    const std::string prepared = found->prepare(program);
    auto arguments_at = [&](std::uint64_t call) { return found->varied ? found->varied(prepared, call) : prepared; };
    const std::string measured = program.call(found->command, arguments_at(0), UINT64_MAX);
    const std::uint64_t total = program.counted;
    ASSERT_TRUE(measured.starts_with("ok:")) << measured;
    const std::uint64_t from = std::strtoull(std::getenv(k_from_mark), nullptr, 10);
    std::uint64_t stride = std::strtoull(std::getenv(k_stride_mark), nullptr, 10);
    if (stride == 0)
        stride = std::max<std::uint64_t>(1, (total + k_most_calls - 1) / k_most_calls);
    say("total " + std::to_string(total) + " " + std::to_string(stride));
    for (std::uint64_t nth = from; nth <= total; nth += stride) {
        say("at " + std::to_string(nth));
        const WrittenState before = written_state();
        const RunCounts runs_before = run_counts();
        const std::string answer = program.call(found->command, arguments_at(nth), nth);
        std::string wrong;
        if (!answer.starts_with("ok:") && answer != std::string("error:") + k_out_of_memory)
            wrong = "answered " + answer;
        else if (std::string after = found->after(); !after.empty())
            wrong = after;
        else if (std::string written = wrong_writes(*found, answer, before, runs_before); !written.empty())
            wrong = written;
        else if (std::string next = program.call("get_tovik_setting", R"({"key":"view"})"); next != "ok:null")
            wrong = "the next call answered " + next;
        if (!wrong.empty())
            say("bad " + std::to_string(nth) + " " + wrong);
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

// Starts the sweep's process from allocation `from`, and answers how it ended: its exit
// code, or -1 for a signal.
int start_sweep(const std::string& name, std::uint64_t from, std::uint64_t stride, const std::string& report) {
    const std::string program = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=Sweeps/OutOfMemory.AnswersTheSentenceOrSucceedsAtEveryAllocation/" + name;
    std::vector<std::string> added = {std::string(k_case_mark) + "=" + name,
                                      std::string(k_from_mark) + "=" + std::to_string(from),
                                      std::string(k_stride_mark) + "=" + std::to_string(stride),
                                      std::string(k_report_mark) + "=" + report};
    std::vector<char*> environment;
    for (char** entry = environ; *entry; ++entry)
        environment.push_back(*entry);
    for (std::string& line : added)
        environment.push_back(line.data());
    environment.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), filter.data(), nullptr};
    pid_t child = 0;
    if (::posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, environment.data()) != 0)
        return -2;
    int status = 0;
    if (::waitpid(child, &status, 0) != child)
        return -2;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
    std::uint64_t from = 1;
    std::uint64_t stride = 0;
    std::uint64_t total = 0;
    std::uint64_t calls = 0;
    std::vector<std::string> ended;  // the allocations whose failure ended the process
    std::vector<std::string> wrong;
    while (true) {
        std::remove(report.c_str());
        const int code = start_sweep(GetParam().name, from, stride, report);
        std::ifstream lines(report);
        std::string last_at;
        bool done = false;
        for (std::string line; std::getline(lines, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            if (word == "total")
                words >> total >> stride;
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
        from = std::stoull(last_at) + stride;
    }
    std::string ended_list;
    for (const std::string& at : ended)
        ended_list += at + "\n";
    std::string wrong_list;
    for (const std::string& line : wrong)
        wrong_list += line + "\n";
    std::printf("%s: %llu allocations, %llu calls with a stride of %llu, %zu ended the process, %zu wrong\n",
                GetParam().name, static_cast<unsigned long long>(total), static_cast<unsigned long long>(calls),
                static_cast<unsigned long long>(stride), ended.size(), wrong.size());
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
