// Work that meets a full disk, in tovik-invoke processes over a data folder on a small
// file system of the test's own: a run ends failed in the process that ran it, its reason
// the sentence that a command answers for a full disk (where and what to do), never the
// store's own text; an import that fails leaves no folder it made, the store stays whole,
// and the same work succeeds once room is freed.

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/local_worker_rows.h"
#include "app/picture_import_input.h"
#include "app/program_services.h"
#include "app/store_change_watch.h"
#include "platform/shell/headless/headless_shell.h"
#include "platform/shell/headless/memory_clipboard.h"
#include "platform/shell/headless/recording_link_opener.h"
#include "app/tool_store_fixture.h"
#include "runs/advance/run_end_room.h"
#include "runs/fault_points.h"
#include "runs/start/deterministic_run.h"
#include "../creative/picture_files.h"
#include "support/base64.h"

namespace tovik::testing {
namespace {

constexpr const char* k_disk_full = "database or disk is full";

class FullDisk : public ToolStore {
protected:
    void SetUp() override {
        std::filesystem::create_directories(data_folder());
        if (::mount("tovik-full-disk", data_folder().c_str(), "tmpfs", 0, mount_options()) != 0)
            GTEST_SKIP() << "no file system of the test's own can be mounted here";
        m_mounted = true;
        ToolStore::SetUp();
    }
    void TearDown() override {
        if (m_mounted)
            ::umount2(data_folder().c_str(), MNT_DETACH);
    }

    std::filesystem::path data_folder() const { return m_home.path() / "app.tovik.desktop"; }
    // A command's answer when the store found no room, whichever text SQLite gave.
    std::string no_room_answer() const {
        return "The disk that holds Tovik's data (" + data_folder().string() +
               ") has no room left. Free some space on that disk, then try again.";
    }
    virtual const char* mount_options() const { return "size=16m"; }

    // Takes all but `kilobytes` of the file system's free room, in one file that free_room()
    // removes. The program may still be writing when it is asked (a run that reads as
    // completed may still be copying its log into the store file, which grows it), so room
    // that was taken between the look and the filling is looked at again.
    void leave_free(std::uint64_t kilobytes) {
        free_room();
        int filled = -1;
        for (int attempt = 0; attempt < 50 && filled != 0; ++attempt) {
            if (attempt > 0) {
                free_room();
                ::usleep(20'000);
            }
            struct statvfs room {};
            ASSERT_EQ(::statvfs(data_folder().c_str(), &room), 0);
            const std::uint64_t available = room.f_bavail * room.f_frsize;
            ASSERT_GT(available, kilobytes * 1024);
            const int fd = ::open(filler().c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
            ASSERT_GE(fd, 0);
            filled = ::posix_fallocate(fd, 0, static_cast<off_t>(available - kilobytes * 1024));
            ::close(fd);
            if (filled != ENOSPC)
                break;
        }
        ASSERT_EQ(filled, 0);
    }
    void free_room() { std::filesystem::remove(filler()); }

    // The steps of a validation run that writes megabytes: 20 items through 2,500 steps.
    static std::vector<WorkerStepRow> long_validation_steps() {
        std::string items;
        for (int i = 0; i < 20; ++i)
            items += std::string(i ? "," : "") + R"({"title":"Item )" + std::to_string(i) + R"("})";
        std::vector<WorkerStepRow> steps = {{"create_items", "{\"items\":[" + items + "]}"}};
        for (int i = 0; i < 2500; ++i)
            steps.push_back({"limit_items", R"({"maximum":1000})"});
        return steps;
    }
    std::filesystem::path filler() const { return data_folder() / "filler"; }

    // The call's answer: "ok" or its error text. The arguments go on standard input, from a
    // file beside the data folder: an import's are past what one program argument may hold.
    std::string call(const std::string& command, const std::string& arguments) {
        const std::filesystem::path input = answer_file("arguments.json");
        std::ofstream(input, std::ios::binary) << arguments;
        const int code = invoke(command, "-", input);
        std::string text = answer();
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        return code == 0 ? "ok" : text;
    }

    bool m_mounted = false;
    platform::shell::headless::HeadlessShell* m_shell = nullptr;
};

// Every command on a disk with a few kilobytes free or none: a write, a read, and a task's
// save each answer, or say that the disk has no room with the data folder and what to do,
// whichever text SQLite gave (its shared memory that cannot grow gives "disk I/O error");
// with room freed each answers again.
TEST_F(FullDisk, ACommandThatFindsNoRoomSaysWhereAndWhatToDo) {
    struct Command {
        const char* command;
        const char* arguments;
    };
    const Command commands[] = {
        {"set_tovik_setting", R"({"key":"notes","value":"v"})"},
        {"list_workers", "{}"},
        {"save_worker", R"({"input":{"name":"Reading list","purpose":"Lists articles","scheduleType":"manual",)"
                        R"("steps":[{"stepType":"create_items","label":"List","configJson":"{\"items\":[]}"}]}})"},
    };
    bool met_no_room = false;
    for (std::uint64_t kilobytes : {64, 32, 16, 8, 0}) {
        for (const Command& c : commands) {
            SCOPED_TRACE(std::string(c.command) + " at " + std::to_string(kilobytes) + " KB free");
            // This process's own connections keep the store's shared memory as it stands.
            store::close_idle_connections();
            leave_free(kilobytes);
            const std::string answered = call(c.command, c.arguments);
            free_room();
            EXPECT_TRUE(answered == "ok" || answered == no_room_answer()) << answered;
            met_no_room = met_no_room || answered == no_room_answer();
            EXPECT_EQ(call(c.command, c.arguments), "ok");
        }
    }
    EXPECT_TRUE(met_no_room) << "no command met the full disk";
}

// Free room from about the size of one step's writes down to next to nothing: each run
// answers, completed or failed with the full disk's sentence, and stands ended; once room is freed
// the next run completes.
TEST_F(FullDisk, ARunThatCannotWriteItsNextRecordEndsFailedInItsOwnProcess) {
    ASSERT_TRUE(store().execute_batch(local_worker_sql(
        "reader", {{"create_items", R"({"items":[{"title":"A"}]})"}, {"limit_items", R"({"maximum":10})"}})));
    // Gives the log its size before the squeeze, as a store in use has.
    ASSERT_EQ(call("run_worker", R"({"id":"reader"})"), "ok");
    for (std::uint64_t kilobytes : {3072, 1024, 400, 200, 100, 48, 20, 4}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB free");
        leave_free(kilobytes);
        const std::string runs_before = text("SELECT ''||COUNT(*) FROM worker_runs");
        const std::string answered = call("run_worker", R"({"id":"reader"})");
        EXPECT_TRUE(answered == "ok" || answered == no_room_answer()) << answered;
        free_room();
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')"), "0");
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_step_runs WHERE status='running'"), "0");
        EXPECT_EQ(text("SELECT status FROM workers WHERE id='reader'"), "active");
        // A run that was recorded before the disk filled stands failed with the full disk's sentence.
        if (answered != "ok" && text("SELECT ''||COUNT(*) FROM worker_runs") != runs_before) {
            EXPECT_EQ(text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs ORDER BY rowid DESC "
                           "LIMIT 1"),
                      "failed: " + no_room_answer());
        }
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(call("run_worker", R"({"id":"reader"})"), "ok");
        EXPECT_EQ(text("SELECT status FROM worker_runs ORDER BY rowid DESC LIMIT 1"), "completed");
    }
}

// A short run that fits in what the disk has free is never the one the room for ending runs
// fails: with little more free than that room, none is made, and the run completes.
TEST_F(FullDisk, AShortRunThatFitsIsNotFailedByMakingTheRoomForItsEnd) {
    ASSERT_TRUE(store().execute_batch(local_worker_sql(
        "reader", {{"create_items", R"({"items":[{"title":"A"}]})"}, {"limit_items", R"({"maximum":10})"}})));
    // Gives the log its size before the squeeze, as a store in use has. Before each row the
    // room is gone, as a run's end that used it leaves the disk.
    ASSERT_EQ(call("run_worker", R"({"id":"reader"})"), "ok");
    ASSERT_EQ(call("start_live_worker", R"({"id":"reader"})"), "ok");
    for (const char* command : {"run_worker", "start_live_worker"}) {
        for (std::uint64_t kilobytes : {580, 300}) {
            SCOPED_TRACE(std::string(command) + " at " + std::to_string(kilobytes) + " KB free");
            std::filesystem::remove(data_folder() / ".run-end-room");
            leave_free(kilobytes);
            EXPECT_EQ(call(command, R"({"id":"reader"})"), "ok");
            EXPECT_EQ(text("SELECT status FROM worker_runs ORDER BY rowid DESC LIMIT 1"), "completed");
            EXPECT_FALSE(std::filesystem::exists(data_folder() / ".run-end-room"));
            free_room();
        }
    }
}

// A data folder that never held a run, its disk down to a few hundred kilobytes before the
// first: the room for ending runs was made with the store, so each first run that meets the
// full disk stands ended once its call has, failed with the full disk's sentence (or
// completed), never left running for a later call to fail as though Tovik had closed; with
// room freed the next run of each kind completes.
TEST_F(FullDisk, AFolderThatNeverHeldARunEndsItsFirstRunWithTheNoRoomSentence) {
    EXPECT_TRUE(std::filesystem::exists(data_folder() / ".run-end-room"));
    std::vector<WorkerStepRow> steps = long_validation_steps();
    steps.resize(20);
    bool met_full_disk = false;
    for (const char* command : {"run_worker", "start_live_worker"})
        for (std::uint64_t kilobytes : {512, 384, 256, 128}) {
            SCOPED_TRACE(std::string(command) + " at " + std::to_string(kilobytes) + " KB free");
            const std::string worker = std::string("first-") + command + "-" + std::to_string(kilobytes);
            ASSERT_TRUE(store().execute_batch(local_worker_sql(worker, steps)));
            store::close_idle_connections();
            leave_free(kilobytes);
            const std::string arguments = R"({"id":")" + worker + R"("})";
            const std::string answered = call(command, arguments);
            EXPECT_TRUE(answered == "ok" || answered == no_room_answer()) << answered;
            EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')"), "0");
            const std::string run = text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs WHERE "
                                         "worker_id=?1",
                                         worker);
            met_full_disk = met_full_disk || run == "failed: " + no_room_answer();
            EXPECT_TRUE(run == "completed: " || run == "failed: " + no_room_answer() || run == "(no row)") << run;
            free_room();
            EXPECT_EQ(call(command, arguments), "ok");
            EXPECT_EQ(text("SELECT status FROM worker_runs WHERE worker_id=?1 ORDER BY rowid DESC LIMIT 1", worker),
                      "completed");
            EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE error_summary LIKE 'Tovik closed%'"), "0");
            EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        }
    EXPECT_TRUE(met_full_disk) << "no first run met the full disk";
}

// The room kept for ending runs cannot be had (a folder stands in its place), so a run that
// meets the full disk may not even be failed: run in this process, it is failed with the
// full disk's sentence by the process's next run, before that run starts, which then completes.
TEST_F(FullDisk, ARunWhoseEndCannotBeWrittenIsFailedAtItsProcesssNextRun) {
    ASSERT_TRUE(store().execute_batch(local_worker_sql(
        "reader", {{"create_items", R"({"items":[{"title":"A"}]})"}, {"limit_items", R"({"maximum":10})"}})));
    // The room made with the store is taken away first.
    std::filesystem::remove(data_folder() / ".run-end-room");
    std::filesystem::create_directory(data_folder() / ".run-end-room");
    ASSERT_TRUE(runs::run_worker("reader"));
    bool left_running = false;
    for (std::uint64_t kilobytes : {400, 300, 200, 150, 100, 48, 20}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB free");
        const std::string runs_before = text("SELECT ''||COUNT(*) FROM worker_runs");
        leave_free(kilobytes);
        const auto answered = runs::run_worker("reader");
        free_room();
        const std::string running = text("SELECT ''||COUNT(*) FROM worker_runs WHERE status='running'");
        left_running = left_running || running != "0";
        const bool recorded = text("SELECT ''||COUNT(*) FROM worker_runs") != runs_before;
        const std::string last_before = text("SELECT id FROM worker_runs ORDER BY rowid DESC LIMIT 1");
        ASSERT_TRUE(runs::run_worker("reader"));
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')"), "0");
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_step_runs WHERE status='running'"), "0");
        if (!answered) {
            EXPECT_EQ(answered.error(), k_disk_full);
        }
        if (!answered && recorded) {
            EXPECT_EQ(text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs WHERE id=?1", last_before),
                      "failed: " + no_room_answer());
        }
        EXPECT_EQ(text("SELECT status FROM worker_runs ORDER BY rowid DESC LIMIT 1"), "completed");
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    }
    EXPECT_TRUE(left_running) << "no free size left a run that its own process had to fail later";
}

// Runs of both engines over a data folder whose free room (the parameter, in KiB) runs from
// a little to more than the run writes: whatever the disk leaves, the run stands ended once
// its process has, and the same run ends as it does with room once room is freed.
class FullDiskRuns : public FullDisk, public ::testing::WithParamInterface<std::uint64_t> {
protected:
    const char* mount_options() const override { return "size=64m"; }

    // The status and reason of the worker's last run, read from the file.
    std::string last_run(const std::string& worker) {
        return text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs WHERE worker_id=?1 ORDER BY "
                    "rowid DESC LIMIT 1",
                    worker);
    }
};

TEST_P(FullDiskRuns, NoRunStandsRunningOnceItsProcessHasEnded) {
    // A validation run of 2,500 steps, the same with a last step that fails its check, and a
    // live run that passes 1,000 items through 60 steps: each writes megabytes.
    std::vector<WorkerStepRow> validated = long_validation_steps();
    std::vector<WorkerStepRow> checked = validated;
    checked.push_back({"save_result", R"({"monitorMode":"Changes"})"});
    ASSERT_TRUE(store().execute_batch(local_worker_sql("validated", validated)));
    ASSERT_TRUE(store().execute_batch(local_worker_sql("checked", checked)));
    ASSERT_TRUE(store().execute_batch(long_worker_sql("live", 60)));
    // Each kind with what its call answers, and its run ends with, when the disk has room.
    const std::string check_sentence = "Choose whether to save changed links or all matching links.";
    struct Kind {
        const char* command;
        const char* worker;
        std::string answer;
        std::string run;
    };
    const Kind kinds[] = {{"run_worker", "validated", "ok", "completed: "},
                          {"run_worker", "checked", "Step 2501: " + check_sentence, "failed: " + check_sentence},
                          {"start_live_worker", "live", "ok", "completed: "}};
    // A run of each with room first, as a store in use has had: the log has its size, and
    // the room kept for ending runs is made.
    for (const Kind& kind : kinds) {
        ASSERT_EQ(call(kind.command, std::string(R"({"id":")") + kind.worker + R"("})"), kind.answer);
        ASSERT_EQ(last_run(kind.worker), kind.run);
    }
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(std::string(kind.worker) + " at " + std::to_string(GetParam()) + " KiB free");
        const std::string arguments = std::string(R"({"id":")") + kind.worker + R"("})";
        const std::string runs_before = text("SELECT ''||COUNT(*) FROM worker_runs");
        leave_free(GetParam());
        const std::string answered = call(kind.command, arguments);
        EXPECT_TRUE(answered == kind.answer || answered == no_room_answer()) << answered;
        // Read from the file before any later start could repair it: the process has ended.
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')"), "0");
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_step_runs WHERE status='running'"), "0");
        // Nor is a note left for a repair of a run that stands ended.
        const std::filesystem::path notes = data_folder() / ".run-end-notes";
        EXPECT_TRUE(!std::filesystem::exists(notes) || std::filesystem::is_empty(notes));
        if (text("SELECT ''||COUNT(*) FROM worker_runs") != runs_before) {
            const std::string last = last_run(kind.worker);
            if (last != kind.run) {
                EXPECT_EQ(last, "failed: " + no_room_answer());
            }
            // A run that ended as it does with room is never answered as a full disk.
            if (last == kind.run && std::string_view(kind.command) == "run_worker") {
                EXPECT_EQ(answered, kind.answer);
            }
        }
        free_room();
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(call(kind.command, arguments), kind.answer);
        EXPECT_EQ(last_run(kind.worker), kind.run);
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE error_summary LIKE 'Tovik closed%'"), "0");
    }
}

INSTANTIATE_TEST_SUITE_P(FreeRoom, FullDiskRuns, ::testing::Values(100, 580, 3000, 6000, 12000));

class FullDiskProcesses : public FullDisk {
protected:
    const char* mount_options() const override { return "size=128m"; }

    // `command` with `arguments` in one process for each of `workers`, all started before
    // any is waited for; their answers ("ok" or the error text) in the order of `workers`.
    std::vector<std::string> call_together(const char* command, const std::vector<std::string>& workers) {
        std::vector<pid_t> started;
        for (const std::string& worker : workers)
            started.push_back(start_invoke(folders(), command, R"({"id":")" + worker + R"("})",
                                           answer_file("answer-" + worker)));
        std::vector<std::string> answers;
        for (std::size_t i = 0; i < workers.size(); ++i) {
            const int code = wait_for_exit(started[i]);
            std::string text = file_text(answer_file("answer-" + workers[i]));
            while (!text.empty() && text.back() == '\n')
                text.pop_back();
            answers.push_back(code == 0 ? "ok" : text);
        }
        return answers;
    }

    // The runs' state read from the file: what stands open, and the end of each run recorded
    // after the `after`th row.
    std::string open_runs() {
        return text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')") + " runs, " +
               text("SELECT ''||COUNT(*) FROM worker_step_runs WHERE status IN ('queued','running')") + " steps open";
    }
    std::string run_ends(const std::string& after) {
        return text("SELECT COALESCE(group_concat(status||': '||COALESCE(error_summary,''),' | '),'') FROM "
                    "(SELECT status,error_summary FROM worker_runs WHERE rowid>?1 ORDER BY rowid)",
                    after);
    }
    std::string last_rowid() { return text("SELECT ''||COALESCE(MAX(rowid),0) FROM worker_runs"); }

    // Every ended run but each task's last (whose rows size the room its next run keeps),
    // and the room they took given back to the disk: the rows of a pair of these runs take
    // megabytes, and rounds that kept them all would fill the small disk with history before
    // the free room a round sets was ever reached. The file is made as small as its rows, as
    // it was when the rounds began: pages left free inside it would take the next runs'
    // rows without the disk's room, so that no run would meet the full disk at all.
    void forget_older_runs() {
        ASSERT_TRUE(store().execute_batch(
            "DELETE FROM worker_runs WHERE status NOT IN ('queued','running') AND rowid NOT IN "
            "(SELECT MAX(rowid) FROM worker_runs GROUP BY worker_id); VACUUM"));
    }
};

// Two processes whose long runs fill the disk together: the room for ending runs is kept
// for the ends of both, the first to meet the full disk gives it up, and the second finds it
// gone and still ends its run in the room freed. Once both have ended, neither run stands
// open, each completed or failed with the full disk's sentence, no note is left, and with room
// freed both run again.
TEST_F(FullDiskProcesses, TwoRunsThatMeetTheFullDiskTogetherBothStandEnded) {
    const std::vector<WorkerStepRow> steps = long_validation_steps();
    ASSERT_TRUE(store().execute_batch(local_worker_sql("first", steps)));
    ASSERT_TRUE(store().execute_batch(local_worker_sql("second", steps)));
    const std::vector<std::string> both_ran = {"ok", "ok"};
    // With room, as a store in use has had: the log has its size and the room is made, the
    // second time for the rows that the runs' ends write again.
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(call_together("run_worker", {"first", "second"}), both_ran);
    ASSERT_TRUE(std::filesystem::exists(data_folder() / ".run-end-room"));
    const std::string both_failed = "failed: " + no_room_answer() + " | failed: " + no_room_answer();
    bool both_met_it = false;
    // Whether both runs meet the full disk depends on how their processes are scheduled: the
    // first to fail gives up the room, and a second that is still far from its end may then
    // complete in it. The sizes are tried again, a few rounds at most, until one had both
    // fail, each on a store of the same size; every round checks what the code promises
    // either way.
    for (int round = 0; round < 3 && !both_met_it; ++round) {
        for (std::uint64_t kilobytes : {12000, 6000, 3000}) {
            SCOPED_TRACE("round " + std::to_string(round) + ", " + std::to_string(kilobytes) + " KiB free");
            forget_older_runs();
            const std::string before = last_rowid();
            leave_free(kilobytes);
            for (const std::string& answered : call_together("run_worker", {"first", "second"}))
                EXPECT_TRUE(answered == "ok" || answered == no_room_answer()) << answered;
            EXPECT_EQ(open_runs(), "0 runs, 0 steps open");
            const std::string ends = run_ends(before);
            both_met_it = both_met_it || ends == both_failed;
            EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE rowid>?1 AND "
                           "status||': '||COALESCE(error_summary,'') NOT IN ('completed: ',?2)",
                           before, "failed: " + no_room_answer()),
                      "0")
                << ends;
            const std::filesystem::path notes = data_folder() / ".run-end-notes";
            EXPECT_TRUE(!std::filesystem::exists(notes) || std::filesystem::is_empty(notes));
            free_room();
            EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
            const std::string before_rerun = last_rowid();
            EXPECT_EQ(call_together("run_worker", {"first", "second"}), both_ran);
            EXPECT_EQ(run_ends(before_rerun), "completed:  | completed: ");
        }
    }
    EXPECT_TRUE(both_met_it) << "no free size had both runs meet the full disk";
}

// Where a run's end cannot be written while its process runs (the room for ending runs
// cannot be had: a folder stands in its place), the process fails the run as it ends, once
// its connections are closed and the log emptied has given room back: the run stands
// failed with the full disk's sentence before any later start could repair it. The store has pages
// left free by deleted rows, as one in use has, so that the log's pages fit back into the
// store file without growing it and emptying the log gives its room back to the disk.
TEST_F(FullDiskProcesses, ARunWhoseEndCannotBeWrittenIsFailedAsItsProcessEnds) {
    ASSERT_TRUE(store().execute_batch(local_worker_sql(
        "reader", {{"create_items", R"({"items":[{"title":"A"}]})"}, {"limit_items", R"({"maximum":10})"}})));
    ASSERT_TRUE(store().execute_batch("CREATE TABLE deleted_rows(value BLOB); INSERT INTO deleted_rows "
                                      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i+1 FROM n WHERE i<1000) "
                                      "SELECT randomblob(4000) FROM n; DROP TABLE deleted_rows"));
    // The room made with the store is taken away first.
    std::filesystem::remove(data_folder() / ".run-end-room");
    std::filesystem::create_directory(data_folder() / ".run-end-room");
    ASSERT_EQ(call("run_worker", R"({"id":"reader"})"), "ok");
    for (std::uint64_t kilobytes : {400, 300, 200, 150, 100, 48, 20}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KiB free");
        const std::string runs_before = text("SELECT ''||COUNT(*) FROM worker_runs");
        leave_free(kilobytes);
        const std::string answered = call("run_worker", R"({"id":"reader"})");
        EXPECT_TRUE(answered == "ok" || answered == no_room_answer()) << answered;
        EXPECT_EQ(open_runs(), "0 runs, 0 steps open");
        if (answered != "ok" && text("SELECT ''||COUNT(*) FROM worker_runs") != runs_before) {
            EXPECT_EQ(text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs ORDER BY rowid DESC "
                           "LIMIT 1"),
                      "failed: " + no_room_answer());
        }
        free_room();
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(call("run_worker", R"({"id":"reader"})"), "ok");
    }
}

// The window's long-lived command path: a live run that meets the full disk stands ended
// (or, where not even its end could be written, is ended by the next start once room is
// freed), so the next start of the task is never refused as though a run still went on.
class FullDiskLongLived : public FullDisk {
protected:
    const char* mount_options() const override { return "size=64m"; }

    // The application of the window's command path over the headless shell, kept in m_shell.
    std::optional<platform::shell::Application> long_lived_application() {
        app::ApplicationParts parts;
        auto backend = std::make_unique<platform::shell::headless::HeadlessShell>();
        m_shell = backend.get();
        parts.backend = std::move(backend);
        parts.link_opener = std::make_unique<platform::shell::headless::RecordingLinkOpener>();
        parts.clipboard = std::make_unique<platform::shell::headless::MemoryClipboard>();
        return MUST(app::build_application(std::move(parts), app::start_program_services(), {}));
    }
};

TEST_F(FullDiskLongLived, ALiveRunNeverKeepsTheNextStartOut) {
    ASSERT_TRUE(store().execute_batch(long_worker_sql("live", 60)));
    std::optional<platform::shell::Application> application = long_lived_application();
    // The start's answer, "ok" or its error text; then the run, driven on the process's
    // pool, is waited for (at most a minute) until it no longer stands running.
    auto start = [&] {
        auto answer = m_shell->invoke("workspace-shell", "tovik://localhost/index.html", "start_live_worker",
                                      MUST(platform::shell::InvokeBody::from_json_text(R"({"id":"live"})")));
        if (!answer.wait_for(std::chrono::minutes(1)))
            return std::string("no answer");
        if (answer.kind() != platform::shell::AnswerKind::Success)
            return answer.value().dump();
        for (int i = 0; i < 6000 && text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')") != "0";
             ++i)
            ::usleep(10'000);
        return std::string("ok");
    };
    auto last_run = [&] {
        return text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs ORDER BY rowid DESC LIMIT 1");
    };
    ASSERT_EQ(start(), "ok");
    ASSERT_EQ(last_run(), "completed: ");
    for (std::uint64_t kilobytes : {400, 3000}) {
        SCOPED_TRACE(std::to_string(kilobytes) + " KB free");
        leave_free(kilobytes);
        const std::string answered = start();
        EXPECT_TRUE(answered == "ok" || answered == "\"" + no_room_answer() + "\"") << answered;
        const std::string squeezed = last_run();
        free_room();
        EXPECT_EQ(start(), "ok");
        EXPECT_EQ(last_run(), "completed: ");
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE status IN ('queued','running')"), "0");
        EXPECT_TRUE(squeezed == "completed: " || squeezed == "failed: " + no_room_answer() ||
                    squeezed == "running: ")
            << squeezed;
        EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs WHERE status='failed' AND error_summary!=?1", no_room_answer()),
                  "0");
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    }
    application.reset();
}

// The data folder that the fault point below fills, whether it has filled it, and the read
// it holds open from then on until the test lets it go.
std::filesystem::path g_folder_to_fill;
std::atomic<bool> g_filled{false};
std::optional<store::Database> g_reader;

// At the first finish of a run, before its commit: the room kept for ending runs is taken
// away and the disk filled to its last few kilobytes, so that the finish of a run whose every
// step completed meets the full disk with no room left to give up.
void fill_disk_at_first_finish(store::Database&, std::string_view point) {
    if (point != "finish.before_commit" || g_filled.exchange(true))
        return;
    std::filesystem::remove(runs::run_end_room_file(g_folder_to_fill));
    // A read held open keeps the store's log from starting again at its beginning, so that
    // the finish's commit must grow it.
    if (auto reader = store::Database::open_with_flags(g_folder_to_fill / "tovik.sqlite", SQLITE_OPEN_READONLY)) {
        g_reader.emplace(std::move(*reader));
        (void)g_reader->execute_batch("BEGIN; SELECT COUNT(*) FROM workers;");
    }
    struct statvfs room {};
    if (::statvfs(g_folder_to_fill.c_str(), &room) != 0)
        return;
    const std::uint64_t available = room.f_bavail * room.f_frsize;
    const int fd = ::open((g_folder_to_fill / "filler").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        (void)::posix_fallocate(fd, 0, static_cast<off_t>(available > 8192 ? available - 8192 : 0));
        ::close(fd);
    }
}

// Two long live runs of one long-lived process (the window's command path, with its store
// watch), the disk filled as the first of them finishes: a run whose every step completed
// is never failed for its finish, which waits for room and is written once room is back;
// the other run stands ended then too, completed or failed with the full disk's sentence.
TEST_F(FullDiskLongLived, TwoLongLiveRunsThatMeetTheFullDiskEndOnceRoomIsBack) {
    const std::vector<WorkerStepRow> steps = long_validation_steps();
    const std::string step_count = std::to_string(steps.size());
    ASSERT_TRUE(store().execute_batch(local_worker_sql("first", steps) + local_worker_sql("second", steps)));
    std::optional<platform::shell::Application> application = long_lived_application();
    app::follow_store_changes(application->handle());
    g_folder_to_fill = data_folder();
    g_filled = false;
    runs::set_fault_point_observer(fill_disk_at_first_finish);
    // Each run as "status: reason | completed steps".
    auto run_of = [&](const char* worker) {
        return text("SELECT r.status||': '||COALESCE(r.error_summary,'')||' | '||(SELECT COUNT(*) FROM "
                    "worker_step_runs sr WHERE sr.worker_run_id=r.id AND sr.status='completed') FROM worker_runs r "
                    "WHERE r.worker_id=?1",
                    worker);
    };
    auto wait_until = [&](const std::string& sql) {
        for (int i = 0; i < 1200 && text(sql) != "1"; ++i)
            ::usleep(50'000);
    };
    for (const char* worker : {"first", "second"}) {
        auto answer = m_shell->invoke("workspace-shell", "tovik://localhost/index.html", "start_live_worker",
                                      MUST(platform::shell::InvokeBody::from_json_text(std::string(R"({"id":")") +
                                                                                       worker + R"("})")));
        ASSERT_TRUE(answer.wait_for(std::chrono::minutes(1)));
        ASSERT_EQ(answer.kind(), platform::shell::AnswerKind::Success) << answer.value().dump();
    }
    // Until a run has completed every step and met the full disk at its finish, and then a
    // while, in which a finish that was failed rather than kept waiting would show.
    const std::string completed_steps =
        "(SELECT COUNT(*) FROM worker_step_runs sr WHERE sr.worker_run_id=r.id AND sr.status='completed')";
    wait_until("SELECT ''||EXISTS(SELECT 1 FROM worker_runs r WHERE r.status!='completed' AND " + completed_steps + "=" +
               step_count + ")");
    ::usleep(2'000'000);
    EXPECT_TRUE(g_filled.load()) << "no run reached its finish";
    // A finish that fitted in the log's room completed; one that met the full disk waits.
    for (const char* worker : {"first", "second"})
        EXPECT_NE(run_of(worker), "failed: " + no_room_answer() + " | " + step_count) << worker;
    g_reader.reset();
    free_room();
    wait_until("SELECT ''||(COUNT(*)=0) FROM worker_runs WHERE status IN ('queued','running')");
    runs::set_fault_point_observer(nullptr);
    for (const char* worker : {"first", "second"}) {
        const std::string run = run_of(worker);
        EXPECT_TRUE(run == "completed:  | " + step_count || run.starts_with("failed: " + no_room_answer() + " | "))
            << worker << ": " << run;
        EXPECT_NE(run, "failed: " + no_room_answer() + " | " + step_count) << worker;
    }
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
    application.reset();
}

// A long live run carried by a tool call meets the full disk in its middle: it ends failed
// with the full disk's sentence, the store stays whole, and once room is freed a retry from another
// call carries it on from the step that failed to its end, with no step made twice.
TEST_F(FullDiskLongLived, ALiveRunThatMeetsTheFullDiskIsRetriedToItsEndOnceRoomIsFreed) {
    std::vector<WorkerStepRow> steps = long_validation_steps();
    ASSERT_TRUE(store().execute_batch(local_worker_sql("live", steps)));
    const std::string step_count = std::to_string(steps.size());
    const pid_t carrier = start_run_carrier(folders(), "live", answer_file("live"), RunReached::running_after_a_step);
    ASSERT_EQ(run_state(folders(), "live"), "running 1");
    leave_free(4);
    EXPECT_EQ(wait_for_exit(carrier), 0) << file_text(answer_file("live"));
    const std::string run_id = text("SELECT id FROM worker_runs WHERE worker_id='live'");
    EXPECT_EQ(text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs WHERE id=?1", run_id),
              "failed: " + no_room_answer());
    const std::string done_before =
        text("SELECT ''||COUNT(*) FROM worker_step_runs WHERE worker_run_id=?1 AND status='completed'", run_id);
    EXPECT_LT(std::stoi(done_before), static_cast<int>(steps.size())) << "the run ended before the disk filled";
    EXPECT_EQ(text("PRAGMA integrity_check"), "ok");

    free_room();
    EXPECT_EQ(call("control_local_run", R"({"runId":")" + run_id + R"(","action":"retry"})"), "ok");
    EXPECT_EQ(text("SELECT status||': '||COALESCE(error_summary,'') FROM worker_runs WHERE id=?1", run_id),
              "completed: ");
    // Every step ran once: the completed ones were kept, and only the step that met the
    // full disk was tried a second time.
    EXPECT_EQ(text("SELECT COUNT(*)||' '||SUM(status='completed')||' '||COUNT(DISTINCT worker_step_id) FROM "
                   "worker_step_runs WHERE worker_run_id=?1",
                   run_id),
              step_count + " " + step_count + " " + step_count);
    EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_step_attempts WHERE worker_run_id=?1 AND attempt_number>1", run_id),
              "1");
    EXPECT_EQ(text("SELECT ''||COUNT(*) FROM worker_runs"), "1");
}

// A résumé and a picture imported where their file does not fit: the import fails and
// leaves none of the folders it made; with room freed it succeeds.
TEST_F(FullDisk, AnImportThatFailsLeavesNoFolderItMade) {
    ASSERT_TRUE(store().execute_batch(local_worker_sql("reader", {{"create_items", R"({"items":[{"title":"A"}]})"}})));
    const std::string big(2 * 1024 * 1024, 'r');
    struct Case {
        const char* name;
        const char* command;
        nlohmann::json input;
        const char* folder;
    };
    // The picture is a sound one with a megabyte after its end, which decoders pass over.
    const std::string picture = make_png(64, 64) + std::string(1024 * 1024, 'p');
    const Case cases[] = {
        {"résumé", "import_candidate_profile",
         {{"originalFilename", "cv.txt"}, {"mimeType", "text/plain"}, {"dataBase64", support::encode_base64(big)}},
         "candidate-profiles"},
        {"picture", "import_step_media_input", picture_import_input(support::encode_base64(picture)), "content-assets"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        leave_free(256);
        const std::string answered = call(c.command, nlohmann::json{{"input", c.input}}.dump());
        EXPECT_NE(answered, "ok");
        EXPECT_FALSE(std::filesystem::exists(data_folder() / c.folder)) << answered;
        free_room();
        EXPECT_EQ(text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(call(c.command, nlohmann::json{{"input", c.input}}.dump()), "ok");
        EXPECT_TRUE(std::filesystem::exists(data_folder() / c.folder));
    }
}

}  // namespace
}  // namespace tovik::testing
