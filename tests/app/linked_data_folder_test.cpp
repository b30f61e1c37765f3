// Two data folders on one store: the first's tovik.sqlite is a symbolic link to the second's.
// A tool carrying a long run through the linked folder is inside the store as much as one in
// the store's own folder: a restore requested in the store's folder meanwhile is left for
// later, calls there go on with the current data, the run's work lands in the live store,
// and the first start after the tool has ended restores. Every process is a real tool call.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/invoke_process.h"
#include "app/local_worker_rows.h"
#include "data_safety/pending_restore.h"
#include "platform/test_environment.h"
#include "store/replacement/recorded_restore.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"

namespace tovik::testing {
namespace {

namespace fs = std::filesystem;

TEST(LinkedDataFolder, ARestoreWaitsForAToolInsideTheStoreThroughALinkedFolder) {
    TemporaryDirectory home;
    const InvokeFolders own{home.path() / "own", home.path() / "own-state"};
    const InvokeFolders linked{home.path() / "linked", home.path() / "linked-state"};
    const fs::path own_dir = own.data_home / "app.tovik.desktop";
    const fs::path linked_dir = linked.data_home / "app.tovik.desktop";
    auto invoke = [&](const InvokeFolders& folders, const std::string& command, const std::string& arguments) {
        return wait_for_exit(start_invoke(folders, command, arguments, home.path() / "answer"));
    };
    auto answer = [&] { return file_text(home.path() / "answer"); };
    auto count = [&](const std::string& sql) {
        auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        return MUST(store::query_integer(connection, sql));
    };

    ASSERT_EQ(invoke(own, "list_workers", "{}"), 0) << answer();
    {
        auto connection = MUST(store::open_database_at(own_dir / "tovik.sqlite", store::OpenMode::ReadWrite));
        ASSERT_TRUE(connection.execute_batch(long_worker_sql("long", 300)));
    }
    ASSERT_EQ(invoke(own, "create_local_backup", "{}"), 0) << answer();
    const auto id_at = answer().find("\"id\":\"") + 6;
    const std::string backup = answer().substr(id_at, answer().find('"', id_at) - id_at);
    ASSERT_TRUE(backup.starts_with("backup-")) << answer();
    fs::create_directories(linked_dir);
    fs::create_symlink(own_dir / "tovik.sqlite", linked_dir / "tovik.sqlite");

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

}  // namespace
}  // namespace tovik::testing
