// A child process saving one revision of a seller message draft after another is killed
// with SIGKILL at random moments; after each kill the store opens, and the draft has
// either its old current version or the new one, whole: no half-written version, no gap
// in the numbers, and the current version is always the newest accepted one.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "grounding/handwritten_drafts.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/row_readers/row_readers.h"
#include "store/sqlite/statement.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::grounding {
namespace {

using nlohmann::json;

// A grounded text that names its revision in letters (figures would be claims of their
// own), long enough to span several pages of the store.
std::string revision_body(std::size_t number) {
    std::string tag;
    for (std::size_t n = number; n > 0; n /= 26)
        tag.insert(tag.begin(), static_cast<char>('a' + n % 26));
    std::string body = "Hi, is the Cargo bike still available? Ref " + tag + ".";
    while (body.size() < 1000)
        body += " Is the Cargo bike still available?";
    return body;
}

[[noreturn]] void keep_revising(const std::string& draft_id) {
    store::Database connection = MUST(store::open_database());
    auto highest = store::query_integer(connection, "SELECT MAX(version_number) FROM message_draft_versions");
    if (!highest)
        _exit(3);
    for (std::size_t number = static_cast<std::size_t>(*highest) + 1;; ++number) {
        auto edited = edit_message_draft(connection, records::EditMessageDraftInput{draft_id, revision_body(number), {}});
        if (!edited)
            _exit(3);
    }
}

struct VersionRow {
    std::int64_t number = 0;
    std::string id;
    std::string body;
    std::string status;
};

TEST(MessageDraftCrashTest, AKilledRevisionLeavesTheOldVersionOrTheNewOneWhole) {
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
    std::filesystem::create_directories(path.parent_path());
    std::string draft_id;
    {
        store::Database db = tovik::testing::create_database(path);
        MUST(upgrade::migrate_database(db));
        MUST(db.execute_batch(
            "INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
            "VALUES ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1);"));
        records::DeterministicMessageDraftInput input;
        input.draft.worker_id = "w1";
        input.draft.intent = "initial_inquiry";
        input.draft.channel = "Marketplace";
        input.draft.subject = "Cargo bike";
        input.strategy = "fixed_message";
        input.message = revision_body(1);
        draft_id = MUST(create_deterministic_message_draft(db, input)).id;
    }

    std::mt19937 random(20240611);
    std::uniform_int_distribution<int> delay_us(0, 5000);
    std::int64_t highest_seen = 1;
    for (int round = 0; round < 25; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0)
            keep_revising(draft_id);
        // The kill comes at a random moment after the child has saved at least one
        // revision, so every round kills it in the middle of its stream of saves however
        // slowly a busy machine lets it start.
        for (int tries = 0; tries < 20000; ++tries) {
            auto saved = [&] {
                store::Database db = MUST(store::open_database());
                return MUST(store::query_integer(db, "SELECT COALESCE(MAX(version_number),0) FROM message_draft_versions"));
            }();
            if (saved > highest_seen)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::this_thread::sleep_for(std::chrono::microseconds(delay_us(random)));
        ASSERT_EQ(kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped on its own with " << WEXITSTATUS(status);

        store::Database db = MUST(store::open_database());
        EXPECT_EQ(MUST(store::query_row(db, "PRAGMA integrity_check", store::read_text_row)), "ok");
        store::Statement statement = MUST(db.prepare(
            "SELECT version_number,id,message_body,validation_status FROM message_draft_versions WHERE draft_id=?1 "
            "ORDER BY version_number"));
        MUST(statement.bind_all(draft_id));
        std::vector<VersionRow> versions;
        while (MUST(statement.step()))
            versions.push_back({MUST(statement.row().integer(0)), MUST(statement.row().text(1)),
                                MUST(statement.row().text(2)), MUST(statement.row().text(3))});
        ASSERT_FALSE(versions.empty());
        for (std::size_t i = 0; i < versions.size(); ++i) {
            EXPECT_EQ(versions[i].number, static_cast<std::int64_t>(i + 1));
            EXPECT_EQ(versions[i].body, revision_body(i + 1));
            EXPECT_EQ(versions[i].status, "grounded_review_required");
        }
        EXPECT_GT(versions.back().number, highest_seen);
        highest_seen = versions.back().number;
        EXPECT_EQ(MUST(store::query_row(db, "SELECT current_version_id FROM message_drafts WHERE id=?1",
                                        store::read_text_row, draft_id)),
                  versions.back().id);
    }
}

}  // namespace
}  // namespace tovik::grounding
