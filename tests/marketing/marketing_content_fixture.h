/*
 * Gives each test its own SQLite store, reached both through the dispatcher and through plain SQL.
 * SetUp creates the store file first, then opens the marketing store once, registers the commands
 * and adds worker "w1", which the row writers assume. A command goes through call(), which waits
 * for the answer as text; ok() and refusal() check which kind it is and strip its prefix. The row
 * writers all go through run(), and every SQL helper opens a connection of its own, so what one
 * commits is visible to the next and to the commands.
 */
#pragma once
// A migrated store in a temporary data directory with the marketing content commands in a
// dispatcher, called JSON in, JSON out, and small writers of the rows the commands read:
// workers, drafts with versions, runs with step runs, creatives, connections and jobs.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "marketing/content_commands.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "marketing/tables/marketing_store.h"
#include "upgrade/upgrade_list.h"

namespace tovik::testing {

// Row writers and SQL helpers paste their arguments into the statement unescaped. An id, status or
// JSON text containing an apostrophe would end the SQL literal early, so test values must not
// contain one.
class MarketingContentFixture : public ::testing::Test {
protected:
    // Must stay ahead of data_home, whose initializer calls folder.path(): members are built in
    // the order they are declared and destroyed in reverse, so the folder also outlives the
    // environment setting.
    TempFolder folder;
    // store::open_database() takes no path. Pointing the data directory at the temporary folder is
    // what leads it to this test's store and not to the one of the user running the tests.
    ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;

    void SetUp() override {
        // Has to be the path the store works out from XDG_DATA_HOME; otherwise the helpers would
        // open a different file from the one created here.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        // SQLite creates a missing database file but not its missing directories.
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        // As at start-up, where the marketing recovery opens the marketing store right after
        // the upgrade list: its one-time steps run on the empty store, not on the rows below.
        MUST(marketing::tables::open_database_with_foreign_keys());
        marketing::register_content_commands(table);
        // The creative, run and job writers have "w1" fixed in their SQL, and add_draft uses it by
        // default, so this row has to exist before any of them is used.
        add_worker("w1");
    }

    // "ok:<json>" or "error:<text>".
    std::string call(const char* command, const nlohmann::json& body) {
        auto test_call =
            ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, body.dump().c_str());
        // EXPECT is used because the fatal ASSERT macros work only in functions returning void. A
        // failed dispatch is therefore recorded and the lines below still run.
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        // The answer may come after dispatch_command has returned, so it is read only once it has
        // been waited for.
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    }
    // On a refusal this records a failure with the command and its answer, then returns a null
    // value. The test carries on, so later checks on that result can fail as well; the first
    // failure is the one to read.
    nlohmann::json ok(const char* command, const nlohmann::json& body) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << command << ": " << answer;
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
    }
    // The refusal text of a call that must fail.
    std::string refusal(const char* command, const nlohmann::json& body) {
        // If the call succeeded, the whole answer is returned with its "ok:" prefix, so a
        // comparison in the test fails and shows what came back.
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("error:")) << command << ": " << answer;
        return answer.starts_with("error:") ? answer.substr(6) : answer;
    }

    // Accepts several statements separated by semicolons, which the row writers use to insert a
    // parent row and its dependants in one call.
    void run(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }
    std::string text(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(sql));
        if (!MUST(statement.step()))
            return "<none>";
        auto value = MUST(statement.row().optional_text(0));
        return value.value_or("<null>");
    }
    // Takes the integer as it is, so the query needs no || '' to turn it into text.
    std::int64_t count(const std::string& sql) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, sql));
    }

    void add_worker(const std::string& id) {
        run("INSERT INTO workers(id,name,purpose,created_at,updated_at) VALUES('" + id + "','Shop','Boot shop',1,1)");
    }
    // A draft with one version "<id>-v1"; `approved` makes that version the approved one.
    void add_draft(const std::string& id, bool approved, const std::string& worker = "w1",
                   const std::string& format = "linkedin_post", std::int64_t created_at = 10) {
        // Tests and add_job rely on this naming: draft "d1" has version "d1-v1" and cites
        // "src-w1-v1".
        std::string version = id + "-v1";
        std::string at = std::to_string(created_at);
        // Every draft cites one approved source version that says what the draft says, so
        // its claims are grounded.
        run("INSERT OR IGNORE INTO marketing_sources(id,worker_id,source_type,label,current_version_id,created_at,"
            "updated_at) VALUES('src-" + worker + "','" + worker + "','manual','Shop notes','src-" + worker + "-v1',1,1);"
            "INSERT OR IGNORE INTO marketing_source_versions(id,source_id,version_number,content,content_hash,"
            "provenance_json,created_at) VALUES('src-" + worker + "-v1','src-" + worker + "',1,"
            "'Warm boots for winter.','h','{}',1)");
        // NULL is written without quotes, so an unapproved draft has no approved version at all,
        // not the text "NULL". Status and approved version are set together and cannot disagree.
        run("INSERT INTO marketing_drafts(id,worker_id,format,title,status,current_version_id,approved_version_id,"
            "created_at,updated_at) VALUES('" + id + "','" + worker + "','" + format + "','Warm boots','" +
            (approved ? "approved" : "review_required") + "','" + version + "'," +
            (approved ? "'" + version + "'" : "NULL") + "," + at + "," + at + ");"
            "INSERT INTO marketing_draft_versions(id,draft_id,version_number,origin,content,source_refs_json,created_at) "
            "VALUES('" + version + "','" + id + "',1,'ai_generated','Warm boots for winter.','[\"src-" + worker +
            "-v1\"]'," + at + ")");
    }
    // An approved creative artifact of the worker at version "<id>-v1".
    void add_creative(const std::string& id, const std::string& media_type, const std::string& status = "approved") {
        std::string version = id + "-v1";
        // Any status other than "approved" leaves the approved version NULL while the current
        // version is still set.
        run("INSERT INTO creative_artifacts(id,worker_id,media_type,status,current_version_id,approved_version_id,"
            "title,created_at,updated_at) VALUES('" + id + "','w1','" + media_type + "','" + status + "','" + version +
            "'," + (status == "approved" ? "'" + version + "'" : "NULL") + ",'Photo " + id + "',1,77);"
            "INSERT INTO creative_artifact_versions(id,artifact_id,version_number,created_at) VALUES('" + version +
            "','" + id + "',1,1)");
    }
    // A marketing run of execution `execution` with an occurrence in campaign "c1".
    void add_marketing_run(const std::string& run_id, const std::string& execution) {
        // Campaign "c1" is shared by repeated calls, hence OR IGNORE. The occurrence number is one
        // above the highest so far: 1 in an empty table, then 2. The execution is inserted before
        // the occurrence and the run that name it.
        run("INSERT OR IGNORE INTO marketing_campaigns(id,worker_id,name,created_at,updated_at) "
            "VALUES('c1','w1','Ongoing campaign',1,1);"
            "INSERT INTO marketing_workflow_executions(id,worker_id,trigger_type,status,current_stage,started_at,"
            "created_at,updated_at) VALUES('" + execution + "','w1','manual','running','marketing_drafts',5,5,5);"
            "INSERT INTO marketing_campaign_occurrences(id,campaign_id,workflow_execution_id,sequence_number,"
            "created_at,updated_at) VALUES('occ-" + execution + "','c1','" + execution + "',(SELECT "
            "COALESCE(MAX(sequence_number),0)+1 FROM marketing_campaign_occurrences),5,5);"
            "INSERT INTO worker_runs(id,worker_id,status,started_at,trigger_type,created_at,workflow_execution_id) "
            "VALUES('" + run_id + "','w1','running',5,'manual',5,'" + execution + "')");
    }
    void add_step_run(const std::string& id, const std::string& run_id, const std::string& status,
                      const std::string& approval_state, const std::string& plan_step = "stage",
                      const std::string& output = "{}", std::int64_t completed_at = 0) {
        // A completed_at of 0 stands for "not completed" and is stored as NULL, so a step that
        // finished at time 0 cannot be written with this helper.
        run("INSERT INTO worker_step_runs(id,worker_run_id,worker_step_id,position,status,started_at,completed_at,"
            "output_json,plan_step_id,step_type_snapshot,approval_state) VALUES('" + id + "','" + run_id +
            "','step',1,'" + status + "',5," + (completed_at ? std::to_string(completed_at) : "NULL") + ",'" +
            output + "','" + plan_step + "','marketing_drafts','" + approval_state + "')");
    }
    void add_connection(const std::string& id, const std::string& status, int enabled,
                        const std::string& capabilities, std::int64_t updated_at = 1) {
        run("INSERT INTO marketing_social_connections(id,provider_id,display_name,status,enabled,capabilities_json,"
            "created_at,updated_at) VALUES('" + id + "','linkedin_pages','Shop page','" + status + "'," +
            std::to_string(enabled) + ",'" + capabilities + "',1," + std::to_string(updated_at) + ")");
    }
    void add_job(const std::string& id, const std::string& draft, const std::string& connection,
                 std::int64_t scheduled_for, const std::string& authorization, const std::string& status = "scheduled") {
        run("INSERT INTO marketing_publication_jobs(id,worker_id,draft_id,draft_version_id,connection_id,provider_id,"
            "scheduled_for,status,authorization_json,idempotency_key,created_at,updated_at) VALUES('" + id + "','w1','" +
            draft + "','" + draft + "-v1','" + connection + "','linkedin_pages'," + std::to_string(scheduled_for) +
            ",'" + status + "','" + authorization + "','key-" + id + "',1,1)");
    }
};

}  // namespace tovik::testing
