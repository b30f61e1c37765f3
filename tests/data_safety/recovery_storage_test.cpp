// Recovery storage and the safe diagnostic summary through the dispatcher behind a
// headless shell, against a temporary data directory.

#include <filesystem>
#include <stdexcept>
#include <utility>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "data_safety/crash_points.h"
#include "data_safety/workspace_fixture.h"
#include "json/writer.h"

namespace tovik::data_safety::testing {
namespace {

using nlohmann::json;

// The same sentence is the error of both cleanup commands and the cleanupBlockedReason in the
// inventory, where the test below spells it out inside the expected JSON.
constexpr const char* unsupported = "Recovery cleanup is not supported on this platform.";

class RecoveryStorageTest : public WorkspaceFixture {
protected:
    // Builds a store with just the tables that the diagnostics count. The old file is removed
    // first because one test calls this twice, and CREATE TABLE fails on a table that exists.
    // Without with_handoffs one counted table is missing.
    void make_counted_tables(bool with_handoffs) {
        std::filesystem::remove(database());
        auto db = MUST(store::Database::open_with_flags(database(), SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
        std::string sql;
        for (const char* table : {"workers", "worker_runs", "worker_step_runs", "worker_results", "browser_profiles",
                                  "job_application_queue"})
            sql.append("CREATE TABLE ").append(table).append("(id TEXT PRIMARY KEY, prompt TEXT);");
        if (with_handoffs)
            sql.append("CREATE TABLE marketing_handoffs(id TEXT PRIMARY KEY);");
        // Two workers and one run, so the expected counts are 2, 1 and 0 for the other tables. The
        // prompts stand for private text that must not show up in the summary.
        sql.append("INSERT INTO workers VALUES('w1','secret prompt'),('w2','another');"
                   "INSERT INTO worker_runs VALUES('r1',NULL);");
        MUST(db.execute_batch(sql));
    }
};

TEST_F(RecoveryStorageTest, TheInventoryIsEmptyAndCleanupIsRefusedWhateverTheFolderHolds) {
    // Leftovers that look like recovery storage. They must neither be listed nor removed, which
    // the comparison of the whole tree at the end confirms.
    write_file(data_dir() / "restore-staging-1/tovik.sqlite", "left over");
    write_file(data_dir() / ".staging-2/x", "left over");
    auto before = tree_of(data_dir());
    auto inventory = call("list_recovery_storage");
    ASSERT_TRUE(inventory.ok);
    // Comparing the written text and not the parsed value also fixes the order of the keys.
    EXPECT_EQ(tovik::json::to_text(inventory.value),
              R"({"cleanupBlockedReason":"Recovery cleanup is not supported on this platform.",)"
              R"("cleanupOperations":[],"completedCleanupOperations":[],"items":[],"totalBytes":0})");
    // An empty list, and below it a repeated identity, get the same refusal as ordinary input: the
    // platform's answer comes before any judgement of the identities.
    EXPECT_EQ(call("preview_recovery_cleanup", {{"ids", json::array()}}), (Answer{false, unsupported}));
    EXPECT_EQ(call("preview_recovery_cleanup", {{"ids", {"a", "a"}}}), (Answer{false, unsupported}));
    EXPECT_EQ(call("cleanup_recovery_storage", {{"input", {{"ids", {"x"}}, {"expectedDigest", "d"}}}}),
              (Answer{false, unsupported}));
    // The input may also be an array with the fields in order, identities first and digest second.
    EXPECT_EQ(call("cleanup_recovery_storage", {{"input", {json::array({"x"}), "d"}}}), (Answer{false, unsupported}))
        << "the positional form";
    EXPECT_EQ(tree_of(data_dir()), before);
}

// Rows that pair bad arguments with the window "elsewhere" show the order: they answer with the
// argument error, not with the refusal of the caller. The last row has nothing wrong in its
// arguments and so reaches the caller check.
TEST_F(RecoveryStorageTest, ArgumentsAreReadBeforeTheCallerIsChecked) {
    struct Case {
        const char* name;
        const char* command;
        json args;
        const char* label;
        std::string expected_start;
    };
    const std::vector<Case> cases = {
        {"ids missing", "preview_recovery_cleanup", json::object(), "elsewhere",
         "invalid args `ids` for command `preview_recovery_cleanup`"},
        {"ids not strings", "preview_recovery_cleanup", {{"ids", {1}}}, "workspace-shell",
         "invalid args `ids` for command `preview_recovery_cleanup`"},
        {"digest missing", "cleanup_recovery_storage", {{"input", {{"ids", json::array()}}}}, "elsewhere",
         "invalid args `input` for command `cleanup_recovery_storage`"},
        {"extra key", "cleanup_recovery_storage",
         {{"input", {{"ids", json::array()}, {"expectedDigest", "d"}, {"more", 1}}}}, "elsewhere",
         "invalid args `input` for command `cleanup_recovery_storage`"},
        {"another window", "list_recovery_storage", json::object(), "elsewhere",
         "This action is available only from the local Tovik workspace."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = call(c.command, c.args, c.label);
        EXPECT_FALSE(answer.ok);
        // Only the start is compared, since an argument error goes on with details of what was
        // wrong. A value that is not a string would make get throw and fail the test.
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(c.expected_start)) << answer.value.dump();
    }
}

TEST_F(RecoveryStorageTest, DiagnosticsCountRowsAndReportHealthWithoutPrivateContent) {
    make_counted_tables(true);
    auto summary = call("get_safe_diagnostics");
    ASSERT_TRUE(summary.ok) << summary.value.dump();
    // The expected text is the complete summary, so a prompt or any other added field would break
    // the comparison.
    EXPECT_EQ(tovik::json::to_text(summary.value),
              R"({"appVersion":"0.1.0","counts":{"browser_profiles":0,"job_application_queue":0,)"
              R"("marketing_handoffs":0,"worker_results":0,"worker_runs":1,"worker_step_runs":0,"workers":2},)"
              R"("databaseHealthy":true,"includesPrivateContent":false,"platform":"linux"})");

    // A missing counted table fails the whole command with SQLite's own message; the summary is
    // not given with that count left out.
    make_counted_tables(false);
    EXPECT_EQ(call("get_safe_diagnostics"), (Answer{false, "no such table: marketing_handoffs"}));
    std::filesystem::remove(database());
    // The wording of this failure is left open. What matters is that asking for diagnostics does
    // not create an empty store where none was.
    auto missing = call("get_safe_diagnostics");
    EXPECT_FALSE(missing.ok);
    EXPECT_FALSE(std::filesystem::exists(database())) << "the store is never created";
    // The store is still missing here, yet the answer is about the caller, so a foreign window
    // learns nothing of the store's state.
    EXPECT_EQ(call("get_safe_diagnostics", json::object(), "elsewhere"),
              (Answer{false, "This action is available only from the local Tovik workspace."}));
}

// Runs last in this file: a broken lock stays broken for the rest of the process. A
// backup whose work ends abnormally answers its fixed sentence; from then on every
// operation under the lock answers "Recovery is unavailable", while the two readers that
// take no lock keep working.
TEST_F(RecoveryStorageTest, AWorkThatEndsAbnormallyBreaksTheLockForEveryLaterOperation) {
    make_workspace("current");
    write_file(data_dir() / "recovery-notice.txt", "restored");
    // The hook runs inside the backup at its named points. Throwing at this one ends the work
    // after the database was copied, while the lock is held.
    set_crash_point_hook([](std::string_view point) {
        if (point == "backup-database-copied")
            throw std::runtime_error("fault inside the backup");
    });
    // The exception does not escape the command; the caller gets a plain error answer.
    EXPECT_EQ(call("create_local_backup"), (Answer{false, "Backup creation was interrupted."}));
    // The hook is global to the process. It is cleared so that the refusals below come from the
    // lock alone and no later backup throws here again.
    set_crash_point_hook(nullptr);

    const Answer unavailable{false, "Recovery is unavailable"};
    // Each row carries well-formed arguments. Arguments are read first, so a malformed one would
    // answer with its own error and say nothing about the lock.
    const std::pair<const char*, json> later[] = {
        {"create_local_backup", json::object()},
        {"list_local_backups", json::object()},
        {"verify_local_backup", {{"id", "backup-1"}}},
        {"delete_local_backup", {{"id", "backup-1"}}},
        {"request_local_restore", {{"id", "backup-1"}}},
        {"list_recovery_storage", json::object()},
        {"preview_recovery_cleanup", {{"ids", json::array()}}},
        {"cleanup_recovery_storage", {{"input", {{"ids", json::array()}, {"expectedDigest", "d"}}}}},
        {"acknowledge_recovery_notice", {{"expected", "restored"}}},
    };
    for (const auto& [command, args] : later) {
        SCOPED_TRACE(command);
        EXPECT_EQ(call(command, args), unavailable);
    }
    // The refused restore request must not have been recorded, or the next start would act on it.
    EXPECT_FALSE(std::filesystem::exists(data_dir() / "pending-restore.json"));
    EXPECT_EQ(call("get_recovery_notice"), (Answer{true, "restored"}));
    // Diagnostics need only get past the lock here; their content is covered by the test above.
    EXPECT_NE(call("get_safe_diagnostics"), unavailable);
}

}  // namespace
}  // namespace tovik::data_safety::testing
