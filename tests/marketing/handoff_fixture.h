/*
 * Builds a complete store, media folder and Downloads folder under one temporary folder for each
 * test. The state lives in the SQLite file and not in an open connection: each helper opens the
 * store anew through the data folder set in the environment, so what one helper commits is seen by
 * the next and by the commands under test. SetUp has to finish before any helper is used. Commands
 * go through the command table and come back as one line of text that starts with the outcome.
 */
#pragma once
// A store with one approved marketing draft whose campaign item carries one approved image
// saved in the managed media folder, the handoff commands in a table, and helpers to
// schedule reminders, change approvals and call commands from the workspace page.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "marketing/approved_draft_rows.h"
#include "ipc/command_table.h"
#include "marketing/handoffs/handoff_commands.h"
#include "marketing/handoffs/handoff_reminders.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "store/time_and_ids/clock.h"
#include "support/crypto.h"
#include "upgrade/upgrade_list.h"

namespace tovik::testing {

class HandoffFixture : public ::testing::Test {
protected:
    TempFolder folder;
    // Must come after folder, whose path it uses, and be in place before the store is opened,
    // because open_database() is given no path.
    ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    std::filesystem::path data_dir = folder.path() / "app.tovik.desktop";
    // Inside the data folder, while Downloads lies outside it.
    std::filesystem::path media_dir = data_dir / "content-assets";
    std::filesystem::path downloads = folder.path() / "Downloads";
    ipc::CommandTable table;

    void SetUp() override {
        // Creates the data folder on the way, which the store file below needs.
        std::filesystem::create_directories(media_dir);
        std::filesystem::create_directories(downloads);
        {
            // The block closes this connection at once; the helpers open their own.
            store::Database db = tovik::testing::create_current_database(data_dir / "tovik.sqlite");
        }
        save_media("a1.png", k_png_bytes);
        // The worker comes first because the draft rows refer to it and run() enforces foreign
        // keys. The rows record the SHA-1 of the bytes saved above, so file and fingerprint agree
        // at the start.
        run("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
            "VALUES ('w1', 'Bakery', '', 'active', 'manual', '{}', 1, 1);" +
            approved_draft_rows(media_dir / "a1.png"));
        marketing::handoffs::register_handoff_commands(table);
    }

    void save_media(const std::string& name, const std::string& bytes) {
        // Replaces a file of the same name. The stream is a temporary, so the bytes are written
        // out and the file closed before the method returns.
        std::ofstream(media_dir / name, std::ios::binary) << bytes;
    }
    void run(const std::string& sql) {
        // Foreign keys are on, so a statement that refers to a missing row fails the test instead
        // of leaving a broken store.
        store::Database db = MUST(marketing::tables::open_database_with_foreign_keys());
        MUST(db.execute_batch(sql));
    }
    std::string text(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(sql));
        // No row and an empty text both answer "".
        return MUST(statement.step()) ? MUST(statement.row().text(0)) : "";
    }
    // Approves a new version of the draft, which withdraws every earlier approval.
    void reapprove_draft(const std::string& version, const std::string& content) {
        // Both values go into the SQL as they are, so neither may contain a single quote.
        run("INSERT INTO marketing_draft_versions (id, draft_id, version_number, origin, content, created_at) "
            "VALUES ('" + version + "', 'd1', 2, 'user', '" + content + "', 2);"
            "UPDATE marketing_drafts SET current_version_id='" + version + "', approved_version_id='" + version +
            "' WHERE id='d1';");
    }
    // A reminder for d1 at `at` (ms), through the scheduling work; answers its id.
    std::string schedule(std::int64_t at, const std::string& request_id = "schedule-request-0001") {
        store::Database db = MUST(marketing::tables::open_database_with_foreign_keys());
        records::ScheduleMarketingHandoffInput input{"d1", at, std::nullopt, request_id};
        MUST(marketing::handoffs::insert_scheduled_marketing_handoff(db, input));
        // Looks the reminder up by request id, so a test that schedules several needs a different
        // one for each.
        return text("SELECT handoff_id FROM marketing_handoff_requests WHERE request_id='" + request_id + "'");
    }
    std::string call(const char* command, const nlohmann::json& body,
                     const std::string& label = "workspace-shell") {
        auto test_call = ipc::testing::make_call(label, ipc::testing::workspace_url, command, body.dump().c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        // Waits until the command has answered, so its effects can be checked right after the
        // call.
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    }
    nlohmann::json ok(const char* command, const nlohmann::json& body) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        // Strips "ok:" and parses the rest. After an error the failure is recorded and a null
        // value returned, so the test goes on.
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
    }
    static std::int64_t now() { return store::now_ms(); }
};

}  // namespace tovik::testing
