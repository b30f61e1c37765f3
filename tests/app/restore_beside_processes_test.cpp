// A restore that a start applies while another process of the program is inside the store:
// a tool carrying a long run, or a process with a write transaction open, reading, or idle
// with the store open, each at the restore's preparation and at its installation (a start
// that prepared it was killed before it moved anything). The start waits for the other
// process a moment, then leaves the restore for a later start and goes on with the store
// whole where it was; the other process ends its work there and answers success; the next
// start finishes the restore. Every store stays sound, the set-aside one included.

#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/local_worker_rows.h"
#include "app/tool_store_fixture.h"
#include "data_safety/crash_points.h"
#include "data_safety/pending_restore.h"
#include "data_safety/backup_list.h"
#include "data_safety/restore_request.h"
#include "data_safety/store_occupancy.h"
#include "data_safety/work_folders.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

enum class Occupation { carrying_a_run, writing, reading, idle };
enum class Moment { preparation, installation };

// In a child process: enters the store of the data folder `home` as the program's
// processes do, takes up `occupation` (all but carrying a run, which a real tool does), says
// so on `ready`, waits for a byte on `go`, ends what it began and writes a row; exits 0 when
// every step worked.
[[noreturn]] void occupy(const fs::path& home, Occupation occupation, int ready, int go) {
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    auto work = [&]() -> Result<> {
        TRY(data_safety::enter_store());
        auto db = TRY(store::open_database());
        std::optional<store::Statement> reading;
        if (occupation == Occupation::writing)
            TRY(db.execute_batch("BEGIN IMMEDIATE; INSERT INTO occupant_rows VALUES('during');"));
        if (occupation == Occupation::reading) {
            TRY(db.execute("BEGIN"));
            reading.emplace(TRY(db.prepare("SELECT id FROM workers")));
            TRY(reading->step());
        }
        if (occupation == Occupation::idle)
            TRY(db.execute_batch("SELECT count(*) FROM workers;"));
        char signal = 'y';
        if (::write(ready, &signal, 1) != 1 || ::read(go, &signal, 1) != 1)
            return fail("The test went away.");
        if (occupation == Occupation::writing)
            TRY(db.execute("COMMIT"));
        if (occupation == Occupation::reading) {
            reading.reset();
            TRY(db.execute("COMMIT"));
        }
        return db.execute_batch("INSERT INTO occupant_rows VALUES('after');");
    };
    ::_exit(work() ? 0 : 1);
}

// The data folder of the program in the data home `home`.
fs::path data_dir_in(const fs::path& home) { return home / "app.tovik.desktop"; }

// The store set aside in `folder` with its journal or its log, copied out into `scratch`
// and opened there, so that a hot journal is rolled back (or the log checkpointed) into the
// copy and never into the file kept.
std::string set_aside_text(const fs::path& folder, const fs::path& scratch, const std::string& sql) {
    const fs::path copy = scratch / "copy";
    fs::remove_all(copy);
    fs::create_directories(copy);
    for (const char* name : {"tovik.sqlite", "tovik.sqlite-journal", "tovik.sqlite-wal"})
        if (fs::exists(folder / name))
            fs::copy_file(folder / name, copy / name);
    auto connection = MUST(store::open_database_at(copy / "tovik.sqlite", store::OpenMode::ReadWrite));
    auto row = store::query_row(connection, sql, [](const store::Row& r) { return r.text(0); });
    if (!row)
        return row.error();
    return row->value_or("(no row)");
}

// Hides the request (and the rollback folder of a prepared restore) of the data home `home`
// while `enter` lets the other process into the store, as it went in before the restore was
// asked for.
void with_restore_hidden(const fs::path& home, const std::string& operation, const std::function<void()>& enter) {
    const fs::path request = data_dir_in(home) / "pending-restore.json";
    const fs::path rollback = data_dir_in(home) / ("restore-rollback-" + operation);
    const bool prepared = fs::exists(rollback);
    fs::rename(request, home / "request");
    if (prepared)
        fs::rename(rollback, home / "rollback");
    enter();
    fs::rename(home / "request", request);
    if (prepared)
        fs::rename(home / "rollback", rollback);
}

class RestoreBesideProcesses : public ToolStore {
protected:
    fs::path data_dir() const { return data_dir_in(m_home.path()); }
};

// The cases run side by side, each on a store of its own, so that the start of each waits
// for its other process while the others are made ready.
TEST_F(RestoreBesideProcesses, TheStoreIsReplacedOnlyWhenNoOtherProcessIsInside) {
    struct Case {
        const char* name;
        Occupation occupation;
        Moment moment;
    };
    const Case cases[] = {
        {"carrying a run, at the preparation", Occupation::carrying_a_run, Moment::preparation},
        {"carrying a run, at the installation", Occupation::carrying_a_run, Moment::installation},
        {"a write transaction open, at the preparation", Occupation::writing, Moment::preparation},
        {"a write transaction open, at the installation", Occupation::writing, Moment::installation},
        {"reading, at the preparation", Occupation::reading, Moment::preparation},
        {"reading, at the installation", Occupation::reading, Moment::installation},
        {"idle with the store open, at the preparation", Occupation::idle, Moment::preparation},
        {"idle with the store open, at the installation", Occupation::idle, Moment::installation},
    };
    struct Side {
        CaseStore store;
        fs::path rollback;
        pid_t other = -1;
        int ready[2] = {-1, -1};
        int go[2] = {-1, -1};
        pid_t next_start = -1;
    };
    std::vector<std::unique_ptr<Side>> sides;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Side& side = *sides.emplace_back(std::make_unique<Side>());
        const fs::path home = side.store.home();
        auto invoke_here = [&](const std::string& command, const std::string& arguments) {
            return wait_for_exit(
                start_invoke(side.store.folders(), command, arguments, side.store.answer_file("answer")));
        };
        auto answer_here = [&] { return file_text(side.store.answer_file("answer")); };
        ASSERT_EQ(side.store.made(), 0) << answer_here();
        ASSERT_TRUE(side.store.store().execute_batch(long_worker_sql("long", 250)));
        ASSERT_EQ(invoke_here("create_local_backup", "{}"), 0) << answer_here();
        const std::string made = answer_here();
        const auto id_at = made.find("\"id\":\"") + 6;
        const std::string backup = made.substr(id_at, made.find('"', id_at) - id_at);
        ASSERT_TRUE(backup.starts_with("backup-")) << made;
        ASSERT_TRUE(side.store.store().execute_batch("CREATE TABLE occupant_rows(step TEXT NOT NULL);"));

        ASSERT_EQ(invoke_here("request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer_here();
        EXPECT_EQ(answer_here(), nlohmann::json(data_safety::restore_at_next_start_text).dump() + "\n");
        const std::string operation = side.store.text("SELECT json_extract(?1, '$.operation')",
                                                      file_text(data_dir_in(home) / "pending-restore.json"));
        side.rollback = data_dir_in(home) / ("restore-rollback-" + operation);
        if (c.moment == Moment::installation) {
            pid_t start = ::fork();
            if (start == 0) {
                ::setenv("XDG_DATA_HOME", home.c_str(), 1);
                data_safety::set_crash_point_hook([](std::string_view point) {
                    if (point == "restore-renamed")
                        ::raise(SIGKILL);
                });
                (void)data_safety::apply_pending_restore();
                ::_exit(0);
            }
            int status = 0;
            ::waitpid(start, &status, 0);
            ASSERT_TRUE(WIFSIGNALED(status));
            ASSERT_TRUE(fs::exists(side.rollback / "restore-state.json"));
        }

        // The other process goes in and takes up its work.
        ASSERT_EQ(::pipe(side.ready), 0);
        ASSERT_EQ(::pipe(side.go), 0);
        with_restore_hidden(home, operation, [&] {
            if (c.occupation == Occupation::carrying_a_run) {
                side.other = start_run_carrier(side.store.folders(), "long", side.store.answer_file("carrier"),
                                               RunReached::running);
                return;
            }
            side.other = ::fork();
            if (side.other == 0)
                occupy(home, c.occupation, side.ready[1], side.go[0]);
            char signal = 0;
            EXPECT_EQ(::read(side.ready[0], &signal, 1), 1);
        });
        ASSERT_EQ(side.store.text("SELECT status FROM worker_runs WHERE worker_id=?1", "long"),
                  c.occupation == Occupation::carrying_a_run ? "running" : "(no row)");

        // The next start meets it there; it waits for the other process a moment, while the
        // next case is made ready.
        side.next_start = start_invoke(side.store.folders(), "list_workers", "{}", side.store.answer_file("answer"));
    }

    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        Side& side = *sides[n];
        const fs::path live_store = side.store.store_file();
        ASSERT_EQ(wait_for_exit(side.next_start), 0) << file_text(side.store.answer_file("answer"));
        const std::string answered = file_text(side.store.answer_file("answer"));
        const bool left_for_later = fs::exists(data_dir_in(side.store.home()) / "pending-restore.json");
        if (c.occupation != Occupation::carrying_a_run || left_for_later) {
            EXPECT_TRUE(left_for_later);
            EXPECT_TRUE(answered.starts_with(std::string(data_safety::restore_deferred_notice) + "\n")) << answered;
            EXPECT_TRUE(fs::exists(live_store));
            EXPECT_EQ(side.store.text("PRAGMA integrity_check"), "ok");
            for (const char* member : {"tovik.sqlite", "tovik.sqlite-journal", "content-assets", "screenshots"})
                EXPECT_FALSE(fs::exists(side.rollback / member)) << member;
        }
    }

    for (std::size_t n = 0; n < std::size(cases); ++n) {
        const Case& c = cases[n];
        SCOPED_TRACE(c.name);
        Side& side = *sides[n];
        const fs::path data = data_dir_in(side.store.home());
        // It ends its work and answers success, and the start after it restores.
        if (c.occupation == Occupation::carrying_a_run) {
            EXPECT_EQ(wait_for_exit(side.other), 0) << file_text(side.store.answer_file("carrier"));
            EXPECT_TRUE(file_text(side.store.answer_file("carrier")).starts_with("{"))
                << file_text(side.store.answer_file("carrier"));
        } else {
            EXPECT_EQ(::write(side.go[1], "x", 1), 1);
            EXPECT_EQ(wait_for_exit(side.other), 0);
        }
        for (int fd : {side.ready[0], side.ready[1], side.go[0], side.go[1]})
            ::close(fd);
        ASSERT_EQ(wait_for_exit(start_invoke(side.store.folders(), "list_workers", "{}",
                                             side.store.answer_file("answer"))),
                  0)
            << file_text(side.store.answer_file("answer"));
        EXPECT_TRUE(file_text(side.store.answer_file("answer")).starts_with("["))
            << file_text(side.store.answer_file("answer"));
        EXPECT_FALSE(fs::exists(data / "pending-restore.json"));
        EXPECT_TRUE(file_text(data / "recovery-notice.txt").starts_with("Backup restored and verified."));
        EXPECT_EQ(side.store.text("PRAGMA integrity_check"), "ok");
        EXPECT_EQ(side.store.text("SELECT CAST(count(*) AS TEXT) FROM sqlite_master WHERE name='occupant_rows'"), "0");
        EXPECT_EQ(set_aside_text(side.rollback, side.store.home(), "PRAGMA integrity_check"), "ok");
        if (c.occupation == Occupation::carrying_a_run)
            EXPECT_EQ(set_aside_text(side.rollback, side.store.home(),
                                     "SELECT status FROM worker_runs WHERE worker_id='long'"),
                      "completed");
        else
            EXPECT_EQ(set_aside_text(side.rollback, side.store.home(),
                                     "SELECT group_concat(step, ',') FROM occupant_rows"),
                      c.occupation == Occupation::writing ? "during,after" : "after");
    }
}

// The write ends of the pipes through which a child stopped at a point of its work tells it
// is there and is told to go on.
int g_at_point = -1;
int g_go_on = -1;
const char* g_stop_point = "";

// A restore request and a removal of the same backup, in two processes at once: the one
// that comes second, while the first is under way (stopped at a point of its work), is
// refused with a sentence that says why, and the first goes on and answers that it was done.
// Only one of the two is done: a restore recorded is applied by the next start, a backup
// removed is never named by a request.
TEST_F(RestoreBesideProcesses, ARestoreRequestAndARemovalOfItsBackupAtOnceDoOnlyOne) {
    enum class First { request, removal };
    struct Case {
        const char* name;
        First first;
        const char* point;
        const char* second_command;
        const char* refusal;
    } const cases[] = {
        {"the request first", First::request, "restore-request-verified", "delete_local_backup",
         data_safety::backup_in_use_text},
        {"the removal first", First::removal, "backup-removal-claimed", "request_local_restore",
         data_safety::backup_being_removed_text},
        {"the removal first, its backup already out of the list", First::removal, "backup-removal-renamed",
         "request_local_restore", data_safety::backup_being_removed_text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(data_dir() / "recovery-notice.txt");
        ASSERT_EQ(invoke("create_local_backup", "{}"), 0) << answer();
        const std::string made = answer();
        const auto id_at = made.find("\"id\":\"") + 6;
        const std::string backup = made.substr(id_at, made.find('"', id_at) - id_at);
        ASSERT_TRUE(backup.starts_with("backup-")) << made;

        int at_point[2];
        int go_on[2];
        ASSERT_EQ(::pipe(at_point), 0);
        ASSERT_EQ(::pipe(go_on), 0);
        const pid_t first = ::fork();
        if (first == 0) {
            g_at_point = at_point[1];
            g_go_on = go_on[0];
            g_stop_point = c.point;
            data_safety::set_crash_point_hook([](std::string_view point) {
                char signal = 'y';
                if (point == g_stop_point && (::write(g_at_point, &signal, 1) != 1 || ::read(g_go_on, &signal, 1) != 1))
                    ::_exit(3);
            });
            const Result<> done = c.first == First::request ? data_safety::request_local_restore(data_dir(), backup)
                                                            : data_safety::delete_local_backup(data_dir(), backup);
            if (!done)
                std::fprintf(stderr, "%s\n", done.error().c_str());
            ::_exit(done ? 0 : 1);
        }
        char signal = 0;
        ASSERT_EQ(::read(at_point[0], &signal, 1), 1);

        EXPECT_NE(invoke(c.second_command, R"({"id":")" + backup + "\"}"), 0);
        EXPECT_NE(answer().find(c.refusal), std::string::npos) << answer();

        ASSERT_EQ(::write(go_on[1], &signal, 1), 1);
        EXPECT_EQ(wait_for_exit(first), 0);
        for (int fd : {at_point[0], at_point[1], go_on[0], go_on[1]})
            ::close(fd);

        if (c.first == First::request) {
            EXPECT_TRUE(std::filesystem::exists(data_dir() / "backups" / backup));
            ASSERT_EQ(invoke("list_workers", "{}"), 0) << answer();
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
            EXPECT_EQ(file_text(data_dir() / "recovery-notice.txt"), data_safety::restore_success_notice);
        } else {
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups" / backup));
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
            ASSERT_EQ(invoke("list_workers", "{}"), 0) << answer();
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "recovery-notice.txt"));
        }
    }
}

// A restore request and a removal of the same backup started at the same moment, each a tool
// call of its own, again and again: the one refused says why, naming the other operation (or,
// once the removal had ended before the request looked, that the backup is gone); a restore
// recorded is applied by the next start, the removal's own when it came after the request,
// and no request is left naming a backup that is gone.
TEST_F(RestoreBesideProcesses, ARestoreRequestAndARemovalStartedTogetherDoOnlyOneAndTheOtherNamesIt) {
    const std::string gone = "The backup manifest is missing or inaccessible.";
    int restored = 0;
    int removed = 0;
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE(round);
        std::filesystem::remove(data_dir() / "recovery-notice.txt");
        ASSERT_EQ(invoke("create_local_backup", "{}"), 0) << answer();
        const std::string made = answer();
        const auto id_at = made.find("\"id\":\"") + 6;
        const std::string backup = made.substr(id_at, made.find('"', id_at) - id_at);
        const std::string id = R"({"id":")" + backup + "\"}";
        // The two orders alternate in which process is started first.
        const bool request_first = round % 2 == 0;
        const fs::path request_answer = m_home.path() / "request-answer";
        const fs::path removal_answer = m_home.path() / "removal-answer";
        pid_t request = -1;
        pid_t removal = -1;
        if (request_first)
            request = start_invoke(folders(), "request_local_restore", id, request_answer);
        removal = start_invoke(folders(), "delete_local_backup", id, removal_answer);
        if (!request_first)
            request = start_invoke(folders(), "request_local_restore", id, request_answer);
        const bool request_done = wait_for_exit(request) == 0;
        const bool removal_done = wait_for_exit(removal) == 0;
        ASSERT_TRUE(request_done || removal_done) << file_text(request_answer) << file_text(removal_answer);
        if (request_done && removal_done) {
            // The removal's call came after the request was recorded, and its start applied the
            // restore before it removed the backup, which no request then named.
            ++restored;
            ++removed;
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
            EXPECT_EQ(file_text(data_dir() / "recovery-notice.txt"), data_safety::restore_success_notice);
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups" / backup));
        } else if (request_done) {
            ++restored;
            EXPECT_TRUE(file_text(removal_answer).find(data_safety::backup_in_use_text) != std::string::npos ||
                        file_text(removal_answer).find("This backup is selected for the pending restore.") !=
                            std::string::npos)
                << file_text(removal_answer);
            ASSERT_EQ(invoke("list_workers", "{}"), 0) << answer();
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
            EXPECT_EQ(file_text(data_dir() / "recovery-notice.txt"), data_safety::restore_success_notice);
        } else {
            ++removed;
            const std::string refused = file_text(request_answer);
            EXPECT_TRUE(refused.find(data_safety::backup_being_removed_text) != std::string::npos ||
                        refused.find(gone) != std::string::npos)
                << refused;
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups" / backup));
            EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        }
    }
    std::printf("restored %d, removed %d\n", restored, removed);
}

}  // namespace
}  // namespace tovik::testing
