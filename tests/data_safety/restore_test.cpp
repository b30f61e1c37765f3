// The restore at start-up: a recorded request applied through its journal, its
// refusals, and the crash test: the process is killed with SIGKILL at every point
// between two durable steps and started again; the store is then the restored one, and
// every replaced file is kept in the rollback folder.

#include "data_safety/workspace_fixture.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "data_safety/backup_creation.h"
#include "data_safety/backup_format.h"
#include "data_safety/crash_points.h"
#include "data_safety/pending_restore.h"
#include "data_safety/restore_request.h"
#include "data_safety/rollback_retention.h"
#include "data_safety/start_up.h"
#include "data_safety/store_occupancy.h"
#include "data_safety/work_folders.h"
#include "platform/file_lock.h"
#include "platform/held_files.h"
#include "store/sqlite/connection.h"

namespace tovik::data_safety {
namespace {

using nlohmann::json;
using testing::leave_hot_journal;
using testing::read_file;
using testing::tree_of;
using testing::write_file;

std::string crash_target;  // set in the child before it works

void kill_at_target(std::string_view point) {
    if (point == crash_target)
        ::raise(SIGKILL);
}

// Runs `work` in a child process that kills itself at `point`; answers whether it did.
bool killed_at(const std::string& point, const std::function<void()>& work) {
    pid_t child = ::fork();
    if (child == 0) {
        crash_target = point;
        set_crash_point_hook(kill_at_target);
        work();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

class RestoreTest : public testing::WorkspaceFixture {
public:
    // A backup of the workspace "saved", then the workspace "changed" (with a stale
    // write-ahead log beside its database) and a recorded request to restore the backup.
    void record_restore() {
        make_workspace("saved");
        m_chosen = MUST(create_local_backup(data_dir(), "backup-1"))["id"].get<std::string>();
        make_workspace("changed");
        MUST(request_local_restore(data_dir(), m_chosen));
        write_file(data_dir() / "tovik.sqlite-wal", "log of changed");
        m_operation = json::parse(read_file(data_dir() / "pending-restore.json"))["operation"];
        m_changed = members();
    }

    std::filesystem::path rollback() const { return data_dir() / ("restore-rollback-" + m_operation); }

    // The files of the restore members, by path relative to `folder`.
    std::map<std::string, std::string> members(std::filesystem::path folder = {}) const {
        if (folder.empty())
            folder = data_dir();
        std::map<std::string, std::string> files;
        for (const char* name :
             {"tovik.sqlite", "tovik.sqlite-journal", "tovik.sqlite-wal", "content-assets", "screenshots"}) {
            if (std::filesystem::is_regular_file(folder / name))
                files[name] = read_file(folder / name);
            else
                for (auto& [path, text] : tree_of(folder / name))
                files[std::string(name) + "/" + path] = text;
        }
        return files;
    }

    // Restored: the backup's data, settled, in place; the replaced data whole in R.
    void expect_restored() {
        EXPECT_EQ(live_worker(), "saved:paused");
        EXPECT_EQ(read_file(data_dir() / "content-assets/images/a.png"), "image of saved");
        EXPECT_EQ(read_file(data_dir() / "screenshots/s.png"), "screenshot of saved");
        EXPECT_TRUE(std::filesystem::is_directory(data_dir() / "candidate-profiles"));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "tovik.sqlite-wal"));
        EXPECT_EQ(members(rollback()), m_changed);
        EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"), restore_success_notice);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        EXPECT_EQ(json::parse(read_file(rollback() / "restore-state.json"))["phase"], "installed");
    }

    std::string m_chosen;
    std::string m_operation;
    std::map<std::string, std::string> m_changed;
};

TEST_F(RestoreTest, ARecordedRestoreIsAppliedAtTheNextStartAndOnlyOnce) {
    record_restore();
    ASSERT_TRUE(apply_pending_restore());
    expect_restored();
    EXPECT_EQ(read_file(rollback() / "staged/manifest.json"),
              json::parse(read_file(rollback() / "restore-state.json"))["manifest"].dump());

    std::filesystem::remove(data_dir() / "recovery-notice.txt");
    ASSERT_TRUE(apply_pending_restore());  // nothing waits any more
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "recovery-notice.txt"));
}

TEST_F(RestoreTest, SettlingPausesWorkersAndCancelsUnfinishedRuns) {
    record_restore();
    ASSERT_TRUE(apply_pending_restore());
    auto db = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READONLY));
    auto run = MUST(db.prepare("SELECT status, resume_at IS NULL, completed_at % 1000, error_summary FROM worker_runs"));
    ASSERT_TRUE(MUST(run.step()));
    EXPECT_EQ(MUST(run.row().text(0)), "cancelled");
    EXPECT_EQ(MUST(run.row().integer(1)), 1);
    EXPECT_EQ(MUST(run.row().integer(2)), 0);
    EXPECT_EQ(MUST(run.row().text(3)),
              "Backup restored; historical execution will not be replayed. Review external outcomes before "
              "starting a new run.");
}

// A damaged backup or an unusable request before anything changed: the request is set
// aside, the failure notice written, and the start goes on with the current data.
TEST_F(RestoreTest, FailuresBeforeCurrentDataChangedSetTheRequestAside) {
    struct Case {
        const char* name;
        std::function<void(RestoreTest&)> spoil;
    };
    const Case cases[] = {
        {"a byte flipped in the chosen backup",
         [](RestoreTest& t) {
             auto file = t.data_dir() / "backups" / t.m_chosen / "screenshots/s.png";
             auto text = read_file(file);
             text[1] ^= 4;
             write_file(file, text);
         }},
        {"a file missing from the chosen backup",
         [](RestoreTest& t) { std::filesystem::remove(t.data_dir() / "backups" / t.m_chosen / "content-assets/images/a.png"); }},
        {"a manifest from a newer version",
         [](RestoreTest& t) {
             auto file = t.data_dir() / "backups" / t.m_chosen / "manifest.json";
             auto manifest = json::parse(read_file(file));
             manifest["version"] = 2;
             write_file(file, manifest.dump(2));
         }},
        {"an identity against the rule",
         [](RestoreTest& t) {
             write_file(t.data_dir() / "pending-restore.json",
                        json{{"id", "backup_1"}, {"operation", t.m_operation}, {"rollbackBackupId", "backup-2"}}.dump());
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        record_restore();
        c.spoil(*this);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(apply_pending_restore());
        std::string stderr_text = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(stderr_text.starts_with("Backup verification stopped: ")) << stderr_text;
        EXPECT_EQ(members(), m_changed);
        EXPECT_EQ(live_worker(), "changed:active");
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        EXPECT_TRUE(std::filesystem::exists(data_dir() / ("failed-restore-" + m_operation + ".json")));
        EXPECT_FALSE(std::filesystem::exists(rollback()));
        EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"), restore_failure_notice);
    }
}

TEST_F(RestoreTest, RequestsThatCannotBeTrustedStopTheStartAndStay) {
    struct Case {
        const char* name;
        std::string request;
        std::string text;
    };
    const Case cases[] = {
        {"an operation with a letter", R"({"id":"backup-1","operation":"12a","rollbackBackupId":"backup-2"})",
         "Invalid restore identity"},
        {"not JSON", "{", "EOF while parsing an object at line 1 column 1"},
        {"no operation", R"({"id":"backup-1"})", "Restore operation is missing"},
    };
    make_workspace("current");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(data_dir() / "pending-restore.json", c.request);
        auto applied = apply_pending_restore();
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), c.text);
        EXPECT_EQ(read_file(data_dir() / "pending-restore.json"), c.request);
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "recovery-notice.txt"));
        EXPECT_EQ(live_worker(), "current:active");
    }
}

TEST_F(RestoreTest, AJournalThatDoesNotMatchStopsWithEverythingKept) {
    record_restore();
    ASSERT_TRUE(killed_at("restore-renamed", [] { (void)apply_pending_restore(); }));
    auto journal_path = rollback() / "restore-state.json";
    auto journal = json::parse(read_file(journal_path));
    journal["phase"] = "halfway";
    write_file(journal_path, journal.dump());
    auto applied = apply_pending_restore();
    ASSERT_FALSE(applied);
    EXPECT_EQ(applied.error(), "Unknown restore journal phase; originals are preserved.");
    EXPECT_EQ(members(), m_changed);
    EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
}

// After a crash, a next start that finds the rollback folder trusts nothing it did not
// check: each row spoils one thing and the start stops with the row's sentence, keeping
// the request for the next start and every replaced file in the rollback folder.
TEST_F(RestoreTest, AResumedRestoreStopsAtAnythingItCannotTrust) {
    struct Case {
        const char* name;
        const char* killed_at;
        std::function<void(RestoreTest&)> spoil;
        const char* text;
    };
    auto edit_journal = [](RestoreTest& t, const std::function<void(json&)>& edit) {
        auto path = t.rollback() / "restore-state.json";
        auto journal = json::parse(read_file(path));
        edit(journal);
        write_file(path, journal.dump());
    };
    const Case cases[] = {
        {"a file added to an installed folder", "restore-installed-content-assets",
         [](RestoreTest& t) { write_file(t.data_dir() / "content-assets/new.png", "new"); },
         "Staged files do not match the verified restore manifest."},
        {"a byte changed in the staged copy", "restore-renamed",
         [](RestoreTest& t) {
             auto file = t.rollback() / "staged/screenshots/s.png";
             auto text = read_file(file);
             text[0] ^= 1;
             write_file(file, text);
         },
         "Staged restore content changed; original files remain preserved."},
        {"a journal of another request", "restore-renamed",
         [&](RestoreTest& t) { edit_journal(t, [](json& journal) { journal["id"] = "backup-9"; }); },
         "Restore journal is unreadable; preserved originals have not been discarded."},
        {"an original that is no restore member", "restore-renamed",
         [&](RestoreTest& t) { edit_journal(t, [](json& journal) { journal["originals"].push_back("BrowserProfiles"); }); },
         "Unexpected original member in restore journal."},
        {"a rollback folder without its journal", "restore-renamed",
         [](RestoreTest& t) { std::filesystem::remove(t.rollback() / "restore-state.json"); },
         "An unfinished restore staging folder needs review; current and rollback files are preserved."},
        {"a store created where the staged one goes", "restore-set-aside-tovik.sqlite",
         [](RestoreTest& t) { write_file(t.database(), "someone else's store"); },
         "Unexpected data appeared during restore; originals are preserved."},
        {"a set-aside original gone", "restore-set-aside-tovik.sqlite-wal",
         [](RestoreTest& t) { std::filesystem::remove(t.rollback() / "tovik.sqlite-wal"); },
         "An original restore member is missing; recovery stopped."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        record_restore();
        ASSERT_TRUE(killed_at(c.killed_at, [] { (void)apply_pending_restore(); }));
        c.spoil(*this);
        auto applied = apply_pending_restore();
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), c.text);
        EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "recovery-notice.txt"));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / ("failed-restore-" + m_operation + ".json")));
    }
}

std::string first_text(const std::filesystem::path& database, const char* sql) {
    auto db = MUST(store::Database::open_with_flags(database, SQLITE_OPEN_READWRITE));
    auto query = db.prepare(sql);
    if (!query)
        return query.error();
    auto row = query->step();
    if (!row)
        return row.error();
    return *row ? MUST(query->row().text(0)) : "";
}

// The restored file is never touched by the journal of the store it replaces: the
// journal goes into the rollback folder with its store, which it still recovers there.
TEST_F(RestoreTest, ARestoreBesideAHotJournalKeepsTheJournalWithItsStore) {
    make_workspace("saved");
    m_chosen = MUST(create_local_backup(data_dir(), "backup-1"))["id"].get<std::string>();
    make_workspace("changed");
    MUST(request_local_restore(data_dir(), m_chosen));
    m_operation = json::parse(read_file(data_dir() / "pending-restore.json"))["operation"];
    leave_hot_journal(database());

    auto applied = apply_pending_restore();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "tovik.sqlite-journal"));
    EXPECT_EQ(first_text(database(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(live_worker(), "saved:paused");
    EXPECT_EQ(first_text(database(), "SELECT CAST(count(*) AS TEXT) FROM sqlite_master WHERE name='filler'"), "0");

    auto recovered = m_home.path() / "recovered";
    std::filesystem::create_directories(recovered);
    for (const char* name : {"tovik.sqlite", "tovik.sqlite-journal"})
        std::filesystem::copy_file(rollback() / name, recovered / name);
    EXPECT_EQ(first_text(recovered / "tovik.sqlite", "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(first_text(recovered / "tovik.sqlite", "SELECT name || ':' || status FROM workers"), "changed:active");
}

// An installation that must stop finds out before it moves anything: the data directory
// keeps its store and every member where it was, and the rollback folder holds none.
TEST_F(RestoreTest, AnInstallationThatMustStopMovesNothing) {
    struct Case {
        const char* name;
        std::function<void(RestoreTest&)> spoil;
        const char* text;
    };
    const Case cases[] = {
        {"an original folder gone", [](RestoreTest& t) { std::filesystem::remove_all(t.data_dir() / "screenshots"); },
         "An original restore member is missing; recovery stopped."},
        {"a folder made where a staged one goes",
         [](RestoreTest& t) { std::filesystem::create_directories(t.data_dir() / "candidate-profiles"); },
         "Unexpected data appeared during restore; originals are preserved."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        record_restore();
        ASSERT_TRUE(killed_at("restore-renamed", [] { (void)apply_pending_restore(); }));
        c.spoil(*this);
        const auto before = members();
        auto applied = apply_pending_restore();
        ASSERT_FALSE(applied);
        EXPECT_EQ(applied.error(), c.text);
        EXPECT_EQ(members(), before);
        EXPECT_EQ(live_worker(), "changed:active");
        EXPECT_EQ(members(rollback()), (std::map<std::string, std::string>{}));
        EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    }
}

// The store's journal belongs to the store as it is when the installation begins: one that
// the preparation saw and that ended with its transaction is not waited for, and one that
// was made since goes aside with its store, which it still recovers there.
TEST_F(RestoreTest, TheStoresJournalGoesAsideAsItIsWhenTheInstallationBegins) {
    struct Case {
        const char* name;
        bool journal_at_preparation;
        bool journal_at_installation;
    };
    const Case cases[] = {
        {"a journal gone with its transaction", true, false},
        {"a journal made since the preparation", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        record_restore();
        const auto journal = data_dir() / "tovik.sqlite-journal";
        if (c.journal_at_preparation)
            write_file(journal, "");
        ASSERT_TRUE(killed_at("restore-renamed", [] { (void)apply_pending_restore(); }));
        std::filesystem::remove(journal);
        if (c.journal_at_installation) {
            // SQLite takes a store with a log beside it for one in write-ahead-log mode,
            // which keeps no rollback journal: the log goes first, ended as the journal did.
            std::filesystem::remove(data_dir() / "tovik.sqlite-wal");
            leave_hot_journal(database());
        }
        auto applied = apply_pending_restore();
        ASSERT_TRUE(applied) << applied.error();
        EXPECT_EQ(live_worker(), "saved:paused");
        EXPECT_FALSE(std::filesystem::exists(journal));
        EXPECT_EQ(std::filesystem::exists(rollback() / "tovik.sqlite-journal"), c.journal_at_installation);
        auto recovered = m_home.path() / "recovered";
        std::filesystem::remove_all(recovered);
        std::filesystem::create_directories(recovered);
        for (const char* name : {"tovik.sqlite", "tovik.sqlite-journal"})
            if (std::filesystem::exists(rollback() / name))
                std::filesystem::copy_file(rollback() / name, recovered / name);
        EXPECT_EQ(first_text(recovered / "tovik.sqlite", "PRAGMA integrity_check"), "ok");
        EXPECT_EQ(first_text(recovered / "tovik.sqlite", "SELECT name || ':' || status FROM workers"),
                  "changed:active");
    }
}

// A restore waits a bounded moment for the other processes inside the store. While one
// stays, a start that has moved nothing yet leaves the request for a later start, says so,
// and goes on with the current data; one that had begun to move members stops. The start
// after the other process has left finishes the restore.
TEST_F(RestoreTest, ARestoreWaitsForTheProcessesInsideTheStore) {
    struct Case {
        const char* name;
        const char* killed_at;  // an earlier start's, or none
        bool goes_on;
    };
    const Case cases[] = {
        {"before the preparation", nullptr, true},
        {"prepared, nothing moved", "restore-renamed", true},
        {"the store set aside", "restore-set-aside-tovik.sqlite", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        record_restore();
        if (c.killed_at) {
            ASSERT_TRUE(killed_at(c.killed_at, [] { (void)apply_pending_restore(); }));
        }
        const auto before = members();
        int entered[2];
        int leave[2];
        ASSERT_EQ(::pipe(entered), 0);
        ASSERT_EQ(::pipe(leave), 0);
        pid_t inside = ::fork();
        if (inside == 0) {
            char signal = enter_store() ? 'y' : 'n';
            (void)!::write(entered[1], &signal, 1);
            (void)!::read(leave[0], &signal, 1);
            ::_exit(0);
        }
        char signal = 0;
        ASSERT_EQ(::read(entered[0], &signal, 1), 1);
        ASSERT_EQ(signal, 'y');

        ::testing::internal::CaptureStderr();
        auto applied = apply_pending_restore(std::chrono::milliseconds(300));
        const std::string said = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(members(), before);
        EXPECT_TRUE(std::filesystem::exists(data_dir() / "pending-restore.json"));
        if (c.goes_on) {
            EXPECT_TRUE(applied) << applied.error();
            EXPECT_EQ(said, std::string(restore_deferred_notice) + "\n");
            EXPECT_EQ(read_file(data_dir() / "recovery-notice.txt"), restore_deferred_notice);
        } else {
            ASSERT_FALSE(applied);
            EXPECT_EQ(applied.error(), store_in_use_during_restore_text);
        }

        (void)!::write(leave[1], "x", 1);
        ::waitpid(inside, nullptr, 0);
        for (int fd : {entered[0], entered[1], leave[0], leave[1]})
            ::close(fd);
        auto finished = apply_pending_restore(std::chrono::milliseconds(300));
        ASSERT_TRUE(finished) << finished.error();
        expect_restored();
    }
}

// A backslash is a character of a file name here: a managed file named with one is
// backed up, verified and restored under that same name.
TEST_F(RestoreTest, AManagedFileNamedWithABackslashIsBackedUpAndRestoredAsItIs) {
    make_workspace("saved");
    write_file(data_dir() / "screenshots/a\\b.png", "named with a backslash");
    auto made = call("create_local_backup");
    ASSERT_TRUE(made.ok) << made.value.dump();
    m_chosen = made.value["id"];
    auto listed = json::parse(read_file(data_dir() / "backups" / m_chosen / "manifest.json"))["files"];
    EXPECT_TRUE(std::ranges::any_of(listed, [](const json& entry) { return entry["path"] == "screenshots/a\\b.png"; }))
        << listed.dump();
    EXPECT_EQ(call("verify_local_backup", {{"id", m_chosen}}).value["verified"], true);

    make_workspace("changed");
    MUST(request_local_restore(data_dir(), m_chosen));
    m_operation = json::parse(read_file(data_dir() / "pending-restore.json"))["operation"];
    auto applied = apply_pending_restore();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_EQ(live_worker(), "saved:paused");
    EXPECT_EQ(read_file(data_dir() / "screenshots/a\\b.png"), "named with a backslash");
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "screenshots/a"));
}

std::atomic<bool> agent_call_ended{false};
std::atomic<bool> prepared_after_agent_call{false};

// An agent call that holds the question-sharing lock keeps the restore waiting until it
// ends; the restore then goes on by itself.
TEST_F(RestoreTest, ARestoreWaitsForRunningAgentCalls) {
    record_restore();
    auto agent_lock = platform::FileLock::acquire(data_dir() / ".agent-questions.lock", platform::LockMode::Shared,
                                                  platform::LockWait::DontWait, platform::LockFileOpen::CreateIfMissing);
    ASSERT_TRUE(agent_lock.has_value());
    std::thread agent_call([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        agent_call_ended = true;
        agent_lock->release();
    });
    set_crash_point_hook([](std::string_view point) {
        if (point == "restore-prepared")
            prepared_after_agent_call = agent_call_ended.load();
    });
    auto applied = apply_pending_restore();
    set_crash_point_hook(nullptr);
    agent_call.join();
    ASSERT_TRUE(applied) << applied.error();
    EXPECT_TRUE(prepared_after_agent_call.load());
    expect_restored();
}

TEST_F(RestoreTest, NoConnectionOfTheProcessKeepsTheStoreThatWentAside) {
    make_workspace("saved");
    std::string chosen = backup();
    make_workspace("changed");
    // The program's operations leave their connections kept for the next one.
    {
        auto db = MUST(store::open_database());
        MUST(db.execute("SELECT count(*) FROM workers"));
    }
    invoke("request_local_restore", {{"id", chosen}});
    EXPECT_EQ(m_shell->run_event_loop({}), restart_exit_code);
    m_operation = json::parse(read_file(data_dir() / "pending-restore.json"))["operation"];
    ASSERT_TRUE(apply_pending_restore());
    ASSERT_TRUE(std::filesystem::exists(rollback() / "tovik.sqlite"));
    EXPECT_EQ(tovik::testing::files_held_open_under(rollback()), std::vector<std::string>());
    EXPECT_EQ(live_worker(), "saved:paused");
}

// Every point between two durable steps of a restore.
TEST_F(RestoreTest, AKillAtAnyPointLeadsTheNextStartToTheRestoredStore) {
    const char* points[] = {"restore-prepared",
                            "restore-renamed",
                            "restore-set-aside-tovik.sqlite",
                            "restore-set-aside-tovik.sqlite-wal",
                            "restore-set-aside-content-assets",
                            "restore-set-aside-screenshots",
                            "restore-installed-tovik.sqlite",
                            "restore-installed-content-assets",
                            "restore-installed-screenshots",
                            "restore-installed-candidate-profiles",
                            "restore-journal-installed",
                            "restore-notice-written",
                            "restore-request-removed"};
    for (const char* point : points) {
        SCOPED_TRACE(point);
        std::filesystem::remove_all(data_dir());
        std::filesystem::create_directories(data_dir());
        record_restore();
        ASSERT_TRUE(killed_at(point, [] { (void)apply_pending_restore(); }));

        // At the kill: every replaced file is either still in place or kept in R.
        auto live = members();
        auto kept = members(rollback());
        for (const auto& [path, text] : m_changed) {
            bool in_place = live.contains(path) && live[path] == text;
            bool in_rollback = kept.contains(path) && kept[path] == text;
            EXPECT_TRUE(in_place != in_rollback) << path;
        }

        auto restarted = apply_pending_restore();
        ASSERT_TRUE(restarted) << restarted.error();
        expect_restored();
    }
}

// A kill while a backup is assembled leaves only its staging folder, which no list
// shows; the next backup is made under a new identity.
TEST_F(RestoreTest, AKillDuringABackupLeavesNoHalfBackup) {
    make_workspace("current");
    const std::pair<const char*, std::string> kills[] = {{"backup-database-copied", "backup-10"},
                                                         {"backup-staged", "backup-20"}};
    for (const auto& [point, id] : kills) {
        SCOPED_TRACE(point);
        ASSERT_TRUE(killed_at(point, [&] { (void)create_local_backup(data_dir(), id); }));
        EXPECT_TRUE(std::filesystem::exists(data_dir() / "backups" / (".staging-" + id)));
        EXPECT_FALSE(std::filesystem::exists(data_dir() / "backups" / id));
        EXPECT_EQ(live_worker(), "current:active");
    }
    ASSERT_TRUE(killed_at("backup-renamed", [&] { (void)create_local_backup(data_dir(), "backup-30"); }));
    EXPECT_EQ(call("verify_local_backup", {{"id", "backup-30"}}).value["verified"], true);
    auto listed = call("list_local_backups").value;
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["id"], "backup-30");
}

// The next start removes what interrupted backups, imports and restore preparations
// left, and nothing else: not a look-alike name, not a file or a link of such a name,
// and not a work folder that a running process still claims.
TEST_F(RestoreTest, TheNextStartRemovesOnlyTheLeftoversOfInterruptedWork) {
    make_workspace("current");
    ASSERT_TRUE(killed_at("backup-database-copied", [&] { (void)create_local_backup(data_dir(), "backup-10"); }));
    MUST(create_local_backup(data_dir(), "backup-1"));
    write_file(data_dir() / ".tmpAb3dE9/.tmpXy7Zq2", "half an import");
    write_file(data_dir() / "restore-staging-123-456/staged/tovik.sqlite", "half a restore");
    std::filesystem::create_directories(data_dir() / "backups/.staging-backup-11");
    auto running = MUST(claim_work_folder(data_dir() / "backups/.staging-backup-11"));

    const char* kept[] = {"backups/.staging-x/a",          "backups/.staging-backup-12",
                          ".tmpAb3dE9x/a",                 ".tmpAb3-E9/a",
                          ".tmpQwErTy",                    "restore-staging-12a-1/a",
                          "restore-staging-123/a",         "restore-rollback-123/a",
                          "screenshots/.staging-backup-14/a", "outside/a"};
    for (const char* path : kept)
        write_file(data_dir() / path, "not a leftover");
    std::filesystem::create_directory_symlink(data_dir() / "outside", data_dir() / "backups/.staging-backup-13");
    std::filesystem::create_directory_symlink(data_dir() / "outside", data_dir() / ".tmpLnk123");

    ASSERT_TRUE(prepare_data_directory());
    for (const char* gone : {"backups/.staging-backup-10", ".tmpAb3dE9", "restore-staging-123-456"}) {
        SCOPED_TRACE(gone);
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(data_dir() / gone)));
    }
    for (const char* path : kept) {
        SCOPED_TRACE(path);
        EXPECT_EQ(read_file(data_dir() / path), "not a leftover");
    }
    EXPECT_TRUE(std::filesystem::is_symlink(data_dir() / "backups/.staging-backup-13"));
    EXPECT_TRUE(std::filesystem::is_symlink(data_dir() / ".tmpLnk123"));
    EXPECT_TRUE(std::filesystem::is_directory(data_dir() / "backups/.staging-backup-11"));
    EXPECT_EQ(call("verify_local_backup", {{"id", "backup-1"}}).value["verified"], true);
    EXPECT_EQ(live_worker(), "current:active");
}

// Every finished restore leaves its rollback folder, the whole store of its time among it:
// a start keeps the latest restore's, as the success notice promises, and removes the
// older ones. A folder of a restore that did not finish stays for review, and nothing is
// removed while a restore is recorded.
TEST_F(RestoreTest, AStartKeepsOnlyTheRollbackFolderOfTheLatestFinishedRestore) {
    record_restore();
    ASSERT_TRUE(prepare_data_directory());
    const auto first = rollback();
    ASSERT_TRUE(std::filesystem::is_directory(first));
    write_file(data_dir() / "restore-rollback-5/restore-state.json", R"({"phase":"installing"})");
    write_file(data_dir() / ".removing-restore-rollback-3/tovik.sqlite", "half removed");

    MUST(request_local_restore(data_dir(), m_chosen));
    m_operation = json::parse(read_file(data_dir() / "pending-restore.json"))["operation"];
    m_changed = members();
    // Recorded and not yet applied: every folder stays.
    remove_older_restore_rollbacks(data_dir());
    EXPECT_TRUE(std::filesystem::is_directory(first));

    ASSERT_TRUE(prepare_data_directory());
    expect_restored();
    EXPECT_NE(rollback(), first);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(data_dir() / ".removing-restore-rollback-3"));
    EXPECT_EQ(read_file(data_dir() / "restore-rollback-5/restore-state.json"), R"({"phase":"installing"})");

    // The next start keeps what this one kept.
    ASSERT_TRUE(prepare_data_directory());
    EXPECT_EQ(members(rollback()), m_changed);
}

}  // namespace
}  // namespace tovik::data_safety

