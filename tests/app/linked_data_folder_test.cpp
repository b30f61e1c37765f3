// Two data folders on one store: the first's tovik.sqlite is a symbolic link to the second's
// (or, refused, a hard link).
// A tool carrying a long run through the linked folder is inside the store as much as one in
// the store's own folder: a restore requested in the store's folder meanwhile is left for
// later, calls there go on with the current data, the run's work lands in the live store,
// and the first start after the tool has ended restores. Every process is a real tool call.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>
#include <algorithm>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "agents/question_sharing.h"
#include "app/agent_server_process.h"
#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "data_safety/linked_files.h"
#include "data_safety/pending_restore.h"
#include "data_safety/restore_request.h"
#include "platform/file_lock.h"
#include "platform/test_environment.h"
#include "store/replacement/recorded_restore.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/database.h"
#include "store/sqlite/query.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

// Two data folders, "own" with the store and "linked", whose store the test links to own's,
// and tool calls in either, one at a time.
class LinkedDataFolder : public ::testing::Test {
protected:
    int invoke(const InvokeFolders& folders, const std::string& command, const std::string& arguments) {
        return wait_for_exit(start_invoke(folders, command, arguments, home.path() / "answer"));
    }
    std::string answer() const { return file_text(home.path() / "answer"); }
    // Makes a backup in own's folder, then links linked's store to own's; answers the
    // backup's id ("" when none was made).
    std::string backup_and_link() {
        if (invoke(own, "create_local_backup", "{}") != 0)
            return "";
        const auto id_at = answer().find("\"id\":\"") + 6;
        const std::string backup = answer().substr(id_at, answer().find('"', id_at) - id_at);
        fs::create_directories(linked_dir);
        fs::create_symlink(own_dir / "tovik.sqlite", linked_dir / "tovik.sqlite");
        return backup;
    }

    TemporaryDirectory home;
    const InvokeFolders own{home.path() / "own", home.path() / "own-state"};
    const InvokeFolders linked{home.path() / "linked", home.path() / "linked-state"};
    const fs::path own_dir = own.data_home / "app.tovik.desktop";
    const fs::path linked_dir = linked.data_home / "app.tovik.desktop";
};

TEST_F(LinkedDataFolder, ARestoreWaitsForAToolInsideTheStoreThroughALinkedFolder) {
    auto count = [&](const std::string& sql) {
        auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        return MUST(store::query_integer(connection, sql));
    };

    ASSERT_EQ(invoke(own, "list_workers", "{}"), 0) << answer();
    {
        auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        ASSERT_TRUE(connection.execute_batch(long_worker_sql("long", 300)));
    }
    const std::string backup = backup_and_link();
    ASSERT_TRUE(backup.starts_with("backup-")) << answer();

    // The run through the linked folder; the run's rows are read through the store's own folder.
    const pid_t carrier = start_run_carrier(linked, "long", home.path() / "carrier", RunReached::running);
    ASSERT_GT(carrier, 0);
    // The tool's process ends with the test however the test ends.
    struct Ended {
        pid_t pid;
        bool waited = false;
        ~Ended() {
            if (waited || pid <= 0)
                return;
            ::kill(pid, SIGKILL);
            (void)wait_for_exit(pid);
        }
    } carrier_ends{carrier};
    ASSERT_EQ(run_state(own, "long").substr(0, 7), "running");
    ASSERT_EQ(invoke(own, "request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
    EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_after_others_text).dump() + "\n");
    EXPECT_EQ(store::recorded_restore(own_dir), store::RecordedRestore::left_for_later);
    // A call in the store's folder leaves it for later while the run goes on.
    ASSERT_EQ(invoke(own, "list_workers", "{}"), 0) << answer();
    EXPECT_TRUE(fs::exists(own_dir / "pending-restore.json"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM workers WHERE id='long'"), 1);

    // The run ends in the live store.
    carrier_ends.waited = true;
    EXPECT_EQ(wait_for_exit(carrier), 0) << file_text(home.path() / "carrier");
    EXPECT_EQ(run_state(own, "long").substr(0, 9), "completed");
    EXPECT_TRUE(fs::exists(own_dir / "pending-restore.json"));

    // Nobody is inside now: the next start restores the backup, made before the run.
    ASSERT_EQ(invoke(own, "list_workers", "{}"), 0) << answer();
    EXPECT_FALSE(fs::exists(own_dir / "pending-restore.json"));
    EXPECT_EQ(count("SELECT COUNT(*) FROM worker_runs WHERE worker_id='long'"), 0);
}

// A restore is recorded beside the store's real file, so a process that reaches the store
// through a linked data folder sees it as one in the store's own folder does. With a
// restore recorded in the store's folder (nobody inside), an agent server in the linked
// folder refuses a read and an answer, as beside the store; the linked folder cannot record
// a restore of its own (its backups and files are not the store's); its first call, one more
// process inside the store, leaves the restore for later and goes on with the current data,
// after which that agent server reads again but still stores no answer the restore would
// erase; and the next start in the store's folder restores. A request that an older build
// recorded in the linked folder itself is seen there too, and its start sets it aside.
TEST_F(LinkedDataFolder, ARestoreRecordedBesideTheStoreIsSeenThroughALinkedFolder) {
    const std::string restoring(agents::restoring_text);

    ASSERT_EQ(invoke(own, "list_workers", "{}"), 0) << answer();
    {
        auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        share_a_question_with_agents(connection, own_dir);
    }
    const std::string backup = backup_and_link();
    ASSERT_TRUE(backup.starts_with("backup-")) << answer();

    // An older build's request in the linked folder itself.
    {
        std::ofstream(linked_dir / "pending-restore.json")
            << R"({"id":")" << backup << R"(","operation":"17","rollbackBackupId":"backup-1-older"})";
        EXPECT_EQ(store::recorded_restore(linked_dir), store::RecordedRestore::waiting_for_a_start);
        AgentServer agent(linked);
        ASSERT_TRUE(agent.initialize());
        EXPECT_NE(agent.read_shared_question().find(restoring), std::string::npos);
    }
    ASSERT_EQ(invoke(linked, "list_workers", "{}"), 0) << answer();
    EXPECT_FALSE(fs::exists(linked_dir / "pending-restore.json"));
    EXPECT_TRUE(fs::exists(linked_dir / "failed-restore-17.json"));
    EXPECT_EQ(store::recorded_restore(linked_dir), store::RecordedRestore::none);

    ASSERT_EQ(invoke(own, "request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
    EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_at_next_start_text).dump() + "\n");
    EXPECT_FALSE(fs::exists(linked_dir / "pending-restore.json"));
    EXPECT_EQ(store::recorded_restore(linked_dir), store::RecordedRestore::waiting_for_a_start);
    {
        AgentServer agent(linked);
        ASSERT_TRUE(agent.initialize());
        const std::string read = agent.read_shared_question();
        EXPECT_NE(read.find(restoring), std::string::npos) << read;
        const std::string suggested = agent.suggest_answer("Lisbon");
        EXPECT_NE(suggested.find(restoring), std::string::npos) << suggested;
    }
    EXPECT_NE(invoke(linked, "request_local_restore", R"({"id":")" + backup + "\"}"), 0);
    EXPECT_NE(answer().find(data_safety::restore_through_linked_store_text(fs::canonical(own_dir))), std::string::npos)
        << answer();

    // The linked folder's first call is inside the store: the restore waits for it.
    ASSERT_EQ(invoke(linked, "list_workers", "{}"), 0) << answer();
    EXPECT_TRUE(answer().starts_with("[")) << answer();
    EXPECT_EQ(store::recorded_restore(own_dir), store::RecordedRestore::left_for_later);
    EXPECT_EQ(store::recorded_restore(linked_dir), store::RecordedRestore::left_for_later);
    {
        AgentServer agent(linked);
        ASSERT_TRUE(agent.initialize());
        const std::string read = agent.read_shared_question();
        EXPECT_NE(read.find("Which city?"), std::string::npos) << read;
        const std::string suggested = agent.suggest_answer("Lisbon");
        EXPECT_NE(suggested.find(restoring), std::string::npos) << suggested;
    }
    {
        auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        EXPECT_EQ(MUST(store::query_integer(connection, "SELECT COUNT(*) FROM agent_question_grants WHERE "
                                                        "request_id='q1' AND suggestion_json IS NULL")),
                  1);
        ASSERT_TRUE(connection.execute_batch("INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
                                             "VALUES('after','After the backup','Gone','active',2,2)"));
    }

    // Nobody is inside now: the next start in the store's folder restores.
    ASSERT_EQ(invoke(own, "list_workers", "{}"), 0) << answer();
    EXPECT_EQ(answer().find("After the backup"), std::string::npos) << answer();
    EXPECT_EQ(store::recorded_restore(own_dir), store::RecordedRestore::none);
    EXPECT_EQ(store::recorded_restore(linked_dir), store::RecordedRestore::none);
}

// A second data folder reaches the store of the first by a link: its store file, its whole
// data folder (which records no restore itself), or the XDG_DATA_HOME above it. A restore
// requested in the first folder, then
// a call in the linked folder, then one in the first: the linked call goes on with the
// current data and leaves the request as it stands (nothing set aside, no failure notice),
// and the call in the first folder applies the restore, once.
TEST_F(LinkedDataFolder, ARestoreRequestedInTheStoresFolderIsAppliedThereOnceWhateverTheLink) {
    enum class Link { store_file, data_folder, data_home };
    struct Case {
        const char* name;
        Link link;
    } const cases[] = {
        {"the store file a link", Link::store_file},
        {"the data folder a link", Link::data_folder},
        {"XDG_DATA_HOME a link", Link::data_home},
    };
    auto save = [](const std::string& name) {
        return R"({"input":{"name":")" + name +
               R"(","purpose":"Around a restore","scheduleType":"manual","steps":[{"stepType":"create_items",)"
               R"("label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";
    };
    auto entries_named = [](const fs::path& folder, std::string_view prefix) {
        int found = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            found += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
        return found;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = home.path() / c.name;
        const InvokeFolders real{root / "real", root / "real-state"};
        const InvokeFolders other{root / "other", root / "other-state"};
        const fs::path real_dir = real.data_home / "app.tovik.desktop";
        ASSERT_EQ(invoke(real, "save_worker", save("Before the backup")), 0) << answer();
        switch (c.link) {
        case Link::store_file:
            fs::create_directories(other.data_home / "app.tovik.desktop");
            fs::create_symlink(real_dir / "tovik.sqlite", other.data_home / "app.tovik.desktop" / "tovik.sqlite");
            break;
        case Link::data_folder:
            fs::create_directories(other.data_home);
            fs::create_directory_symlink(real_dir, other.data_home / "app.tovik.desktop");
            break;
        case Link::data_home:
            fs::create_directory_symlink(real.data_home, other.data_home);
            break;
        }
        ASSERT_EQ(invoke(real, "create_local_backup", "{}"), 0) << answer();
        const auto id_at = answer().find("\"id\":\"") + 6;
        const std::string backup = answer().substr(id_at, answer().find('"', id_at) - id_at);
        ASSERT_EQ(invoke(real, "save_worker", save("After the backup")), 0) << answer();
        // A folder that is a link records no restore of its own: the restore would set aside
        // and replace the entries of the real folder through the link.
        if (c.link == Link::data_folder) {
            EXPECT_NE(invoke(other, "request_local_restore", R"({"id":")" + backup + "\"}"), 0);
            EXPECT_NE(answer().find(data_safety::restore_through_linked_folder_text(fs::canonical(real_dir))),
                      std::string::npos)
                << answer();
        }
        ASSERT_EQ(invoke(real, "request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
        EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_at_next_start_text).dump() + "\n");

        // A home that is a link names the real folder itself by another path: its start
        // applies the restore, as the real path's does. Another folder leaves it.
        const InvokeFolders& applying = c.link == Link::data_home ? other : real;
        if (c.link != Link::data_home) {
            ASSERT_EQ(invoke(other, "list_workers", "{}"), 0) << answer();
            EXPECT_NE(answer().find("After the backup"), std::string::npos) << answer();
            EXPECT_EQ(answer().find("Backup verification stopped"), std::string::npos) << answer();
            EXPECT_NE(store::recorded_restore(real_dir), store::RecordedRestore::none);
            EXPECT_EQ(entries_named(real_dir, "failed-restore-"), 0);
        }

        ASSERT_EQ(invoke(applying, "list_workers", "{}"), 0) << answer();
        EXPECT_EQ(answer().find("After the backup"), std::string::npos) << answer();
        EXPECT_NE(answer().find("Before the backup"), std::string::npos) << answer();
        EXPECT_EQ(store::recorded_restore(real_dir), store::RecordedRestore::none);
        EXPECT_EQ(file_text(real_dir / "recovery-notice.txt"), data_safety::restore_success_notice);

        // Applied once: the next calls of either folder find the restored data as it is.
        ASSERT_EQ(invoke(other, "list_workers", "{}"), 0) << answer();
        EXPECT_EQ(answer().find("After the backup"), std::string::npos) << answer();
        ASSERT_EQ(invoke(real, "list_workers", "{}"), 0) << answer();
        EXPECT_EQ(entries_named(real_dir, "restore-rollback-"), 1);
        EXPECT_EQ(entries_named(real_dir, "failed-restore-"), 0);
    }
}

// A restore requested through a home folder that is a link to the real one (XDG_DATA_HOME
// a link) answers that the next start or call restores it: so does the next start through
// either path, once, without leaving the restore for another process that is not there.
TEST_F(LinkedDataFolder, ARestoreRequestedThroughALinkedHomeIsAppliedByAStartThroughEitherPath) {
    enum class Path { real, linked };
    struct Case {
        const char* name;
        Path applied_through;
    } const cases[] = {{"applied through the real path", Path::real}, {"applied through the link", Path::linked}};
    const std::string save =
        R"({"input":{"name":"After the backup","purpose":"Around a restore","scheduleType":"manual",)"
        R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path root = home.path() / c.name;
        const InvokeFolders real{root / "real", root / "real-state"};
        const InvokeFolders through_link{root / "linked", root / "linked-state"};
        const fs::path real_dir = real.data_home / "app.tovik.desktop";
        ASSERT_EQ(invoke(real, "list_workers", "{}"), 0) << answer();
        fs::create_directory_symlink(real.data_home, through_link.data_home);
        ASSERT_EQ(invoke(through_link, "create_local_backup", "{}"), 0) << answer();
        const auto id_at = answer().find("\"id\":\"") + 6;
        const std::string backup = answer().substr(id_at, answer().find('"', id_at) - id_at);
        ASSERT_EQ(invoke(real, "save_worker", save), 0) << answer();

        ASSERT_EQ(invoke(through_link, "request_local_restore", R"({"id":")" + backup + "\"}"), 0) << answer();
        EXPECT_EQ(answer(), nlohmann::json(data_safety::restore_at_next_start_text).dump() + "\n");

        ASSERT_EQ(invoke(c.applied_through == Path::real ? real : through_link, "list_workers", "{}"), 0) << answer();
        EXPECT_EQ(answer().find("After the backup"), std::string::npos) << answer();
        EXPECT_EQ(store::recorded_restore(real_dir), store::RecordedRestore::none);
        EXPECT_FALSE(fs::exists(real_dir / store::restore_left_for_later_file));
        EXPECT_EQ(file_text(real_dir / "recovery-notice.txt"), data_safety::restore_success_notice);
        // Applied once: the other path's next call finds the restored data as it is.
        ASSERT_EQ(invoke(c.applied_through == Path::real ? through_link : real, "list_workers", "{}"), 0)
            << answer();
        EXPECT_EQ(answer().find("After the backup"), std::string::npos) << answer();
        EXPECT_EQ(file_text(real_dir / "recovery-notice.txt"), data_safety::restore_success_notice);
    }
}

// Two data folders whose tovik.sqlite is one file under two names (the second a hard link to
// the first): SQLite would keep a log and locks beside each name, and processes using both
// would corrupt it. A call through either name is refused with the sentence that names the
// file and says to copy the store instead, and neither writes anything to it or beside it.
TEST_F(LinkedDataFolder, AStoreFileWithASecondNameIsRefusedThroughEitherName) {
    const InvokeFolders& first = own;
    const InvokeFolders& second = linked;
    const fs::path first_store = own_dir / "tovik.sqlite";
    const fs::path second_store = linked_dir / "tovik.sqlite";
    const std::string save =
        R"({"input":{"name":"Saved twice","purpose":"Saves through two names","scheduleType":"manual",)"
        R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";
    ASSERT_EQ(invoke(first, "save_worker", save), 0) << answer();
    fs::create_directories(second_store.parent_path());
    fs::create_hard_link(first_store, second_store);
    const std::string bytes = file_text(first_store);

    for (int round = 0; round < 2; ++round) {
        for (const auto& [folders, store] : {std::pair{first, first_store}, std::pair{second, second_store}}) {
            SCOPED_TRACE(store.string());
            for (const char* command : {"save_worker", "list_workers"}) {
                SCOPED_TRACE(command);
                EXPECT_NE(invoke(folders, command, command == std::string("save_worker") ? save : "{}"), 0);
                EXPECT_NE(answer().find(store::store_with_second_name_text(store)), std::string::npos) << answer();
            }
        }
    }
    EXPECT_EQ(file_text(first_store), bytes);
    for (const fs::path& store : {first_store, second_store})
        for (const char* companion : {"-wal", "-shm", "-journal"})
            EXPECT_FALSE(fs::exists(store.string() + companion)) << store << companion;

    // Once the store has one name again, its own folder uses it as before.
    fs::remove(second_store);
    ASSERT_EQ(invoke(first, "save_worker", save), 0) << answer();
    auto connection = MUST(store::open_database_at(first_store, store::OpenMode::ReadWrite));
    EXPECT_EQ(MUST(store::query_integer(connection, "SELECT COUNT(*) FROM workers WHERE name='Saved twice'")), 2);
    EXPECT_EQ(MUST(store::query_row(connection, "PRAGMA integrity_check", [](const store::Row& row) {
                  return row.text(0);
              })).value_or(""),
              "ok");
}

// A `cp -al` snapshot of a live data folder whose store link alone was broken (the store
// copied, its log and the log's shared memory still linked to the live folder's): a call
// in either folder would write its commits into the other store's log, or index its own
// log by the other's, and a checkpoint would lose commits. While the live folder's log is
// open, the log, its shared memory, or all three files linked: every call in either folder
// is refused with the sentence that names the linked file (all of them in one, when more
// than one is linked) and what to copy, and the linked files' bytes stay as they were.
TEST_F(LinkedDataFolder, AStoreWhoseFilesBesideItHaveASecondNameIsRefusedInEitherFolder) {
    struct Case {
        const char* name;
        std::vector<std::string> linked_suffixes;  // "" is the store file itself
        std::string named_suffix;
        store::SecondName second = store::SecondName::hard_link;
    } const cases[] = {
        {"the log", {"-wal"}, "-wal"},
        {"the shared memory", {"-shm"}, "-shm"},
        {"all three", {"", "-wal", "-shm"}, ""},
        {"the log a symbolic link", {"-wal"}, "-wal", store::SecondName::symbolic_link},
    };
    const std::string save =
        R"({"input":{"name":"Saved beside","purpose":"Saves beside a snapshot","scheduleType":"manual",)"
        R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";
    ASSERT_EQ(invoke(own, "save_worker", save), 0) << answer();
    const fs::path own_store = own_dir / "tovik.sqlite";
    const fs::path linked_store = linked_dir / "tovik.sqlite";
    // The live folder's connection, as a window's: its log and shared memory stay beside the
    // store, the log holding a commit that the store file does not.
    auto live = MUST(store::open_database_at(own_store, store::OpenMode::ReadWrite));
    ASSERT_TRUE(live.execute_batch("INSERT INTO workers(id,name,purpose,status,created_at,updated_at) "
                                   "VALUES('live','Live','In the log','active',1,1)"));
    ASSERT_TRUE(fs::exists(own_store.string() + "-wal") && fs::exists(own_store.string() + "-shm"));

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(linked_dir);
        fs::create_directories(linked_dir);
        if (std::ranges::find(c.linked_suffixes, "") == c.linked_suffixes.end())
            fs::copy_file(own_store, linked_store);
        std::vector<std::pair<fs::path, std::string>> linked_bytes;
        for (const std::string& suffix : c.linked_suffixes) {
            if (c.second == store::SecondName::symbolic_link)
                fs::create_symlink(own_store.string() + suffix, linked_store.string() + suffix);
            else
                fs::create_hard_link(own_store.string() + suffix, linked_store.string() + suffix);
            linked_bytes.emplace_back(own_store.string() + suffix, file_text(own_store.string() + suffix));
        }
        for (const auto& [folders, store_dir] : {std::pair{linked, linked_dir}, std::pair{own, own_dir}}) {
            SCOPED_TRACE(store_dir.string());
            // The folder whose file a symbolic link names has a file of one name of its own.
            if (c.second == store::SecondName::symbolic_link && store_dir == own_dir)
                continue;
            // The store's own name is named as given; a file beside it as SQLite names it,
            // beside the store's real file.
            const fs::path named = c.named_suffix.empty()
                                       ? store_dir / "tovik.sqlite"
                                       : fs::canonical(store_dir) / ("tovik.sqlite" + c.named_suffix);
            // More than one file linked: one sentence names them all.
            std::vector<fs::path> all_linked;
            for (const std::string& suffix : c.linked_suffixes)
                all_linked.push_back(suffix.empty() ? store_dir / "tovik.sqlite"
                                                    : fs::canonical(store_dir) / ("tovik.sqlite" + suffix));
            const std::string refusal = all_linked.size() > 1
                                            ? data_safety::linked_files_text(store_dir, {}, all_linked)
                                            : store::store_with_second_name_text(named, c.second);
            for (const char* command : {"save_worker", "list_workers"}) {
                SCOPED_TRACE(command);
                EXPECT_NE(invoke(folders, command, command == std::string("save_worker") ? save : "{}"), 0);
                EXPECT_NE(answer().find(refusal), std::string::npos) << answer();
            }
        }
        for (const auto& [file, bytes] : linked_bytes)
            EXPECT_EQ(file_text(file), bytes) << file;
    }
    EXPECT_EQ(store::store_with_second_name_text(own_dir / "tovik.sqlite-wal"),
              "The store file " + (own_dir / "tovik.sqlite-wal").string() +
                  " has more than one name (a hard link), and Tovik cannot keep its processes apart on such a file. "
                  "Copy the data folder without links (cp -a rather than cp -al), or copy the store and the files "
                  "beside it (tovik.sqlite, tovik.sqlite-wal, tovik.sqlite-shm, tovik.sqlite-journal, where there "
                  "are any) to each data folder instead of linking them; nothing was written to them.");

    // Once the snapshot is gone, the live folder goes on with every commit of its log.
    fs::remove_all(linked_dir);
    ASSERT_EQ(invoke(own, "save_worker", save), 0) << answer();
    EXPECT_EQ(MUST(store::query_integer(live, "SELECT COUNT(*) FROM workers WHERE name IN ('Saved beside','Live')")), 3);
    EXPECT_EQ(MUST(store::query_row(live, "PRAGMA integrity_check", [](const store::Row& row) {
                  return row.text(0);
              })).value_or(""),
              "ok");
}

}  // namespace
}  // namespace tovik::testing

namespace tovik::testing {
namespace {

// A file of the writers' queue beside the store replaced by a symbolic link to a file
// elsewhere, or given a second name (a hard link): the queue never opens its files through a
// link, so its writers would go unordered while the link stands, and a hard-linked file is
// shared with whatever other store names it. A call that would write, and this process's
// next connection, are refused with the sentence that names the file and the kind of link;
// the file elsewhere stays as it was, and once the link is gone the call saves.
TEST_F(LinkedDataFolder, AWritersQueueFileWithASecondNameIsRefusedByName) {
    const std::string save =
        R"({"input":{"name":"Queued","purpose":"Saves in turn","scheduleType":"manual",)"
        R"("steps":[{"stepType":"create_items","label":"Make one","configJson":"{\"items\":[{\"title\":\"One\"}]}"}]}})";
    ASSERT_EQ(invoke(own, "save_worker", save), 0) << answer();
    const fs::path queue = own_dir / ".tovik.sqlite.writer-turns";
    ASSERT_TRUE(fs::exists(queue / "next") && fs::exists(queue / "turns"));
    struct Case {
        const char* file;
        platform::LockFileLink link;
    } const cases[] = {
        {"next", platform::LockFileLink::symbolic_link},
        {"turns", platform::LockFileLink::symbolic_link},
        {"next", platform::LockFileLink::hard_link},
        {"turns", platform::LockFileLink::hard_link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.link == platform::LockFileLink::hard_link ? " hard" : " symbolic"));
        const fs::path named = queue / c.file;
        const fs::path elsewhere = home.path() / "elsewhere";
        { std::ofstream(elsewhere) << "kept"; }
        fs::remove(named);
        if (c.link == platform::LockFileLink::symbolic_link)
            fs::create_symlink(elsewhere, named);
        else
            fs::create_hard_link(elsewhere, named);
        const std::string sentence = platform::lock_file_with_second_name_text(named, c.link);
        EXPECT_NE(invoke(own, "save_worker", save), 0);
        EXPECT_NE(answer().find(sentence), std::string::npos) << answer();
        auto connection = store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite);
        ASSERT_FALSE(connection.has_value());
        EXPECT_EQ(connection.error(), sentence);
        EXPECT_EQ(file_text(elsewhere), "kept");

        fs::remove(named);
        fs::remove(elsewhere);
        EXPECT_EQ(invoke(own, "save_worker", save), 0) << answer();
    }
    auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
    EXPECT_EQ(MUST(store::query_integer(connection, "SELECT COUNT(*) FROM workers WHERE name = 'Queued'")), 5);
}

}  // namespace
}  // namespace tovik::testing
