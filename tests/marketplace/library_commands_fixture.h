/*
 * Runs the marketplace and worker commands against a store private to each test, and lets the test
 * read and edit that same store with SQL. `SetUp` creates the store and fills the command table,
 * so a derived fixture must call it before anything else. Requests go through `call`, and `ok` and
 * `refusal` sort its answer by prefix. The SQL helpers open a connection per call and so see what
 * the commands have committed. A test usually builds a task, stores it with `add_release` and
 * passes the digest it gets back to `install`.
 */
#pragma once
// A data directory with a migrated store and the library commands called through the
// dispatcher, JSON in and JSON out; releases are put into the library as rows, as
// publishing or an import would leave them. `dump()` is the whole store as text, to show
// that a refused command changed nothing.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "marketplace/commands.h"
#include "records/marketplace/portable_task.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "support/crypto.h"
#include "upgrade/upgrade_list.h"
#include "workers/commands.h"

namespace tovik::marketplace::testing {

// Builds an enabled plan step whose `actions` are the portable ids of entries in the task's own
// `steps`; an id there must be spelled as the action spells it.
inline records::ResponsibilityPlanStep shown_step(const std::string& id, int64_t order, const std::string& type,
                                                  std::vector<std::string> actions, const std::string& title) {
    records::ResponsibilityPlanStep step;
    step.id = id;
    step.display_type = type;
    step.title = title;
    step.description = "Does " + id;
    step.configuration_summary = "Summary";
    step.configuration = nlohmann::json::object();
    step.enabled = true;
    step.order = order;
    step.approval_policy = "automatic";
    step.worker_step_ids = std::move(actions);
    return step;
}

// Opens the deals page and collects its offers; each action shown by one plan step.
inline records::PortableMarketplaceTask deals_task(const std::string& url = "https://example.com/deals") {
    records::PortableMarketplaceTask task;
    task.schema_version = 1;
    task.name = "Watch deals";
    task.purpose = "Reads the deals page.";
    task.category = "research";
    task.release_notes = "First release.";
    task.evidence = nlohmann::json::object();
    // Actions and plan steps have separate ids: the plan step "visit" shows the action "open" and
    // "read" shows "links". Tests refer to actions and plan steps by these ids and by position, so
    // changing them here changes what those tests see.
    task.steps = {{"open", 0, "open_page", "Open deals", nlohmann::json{{"url", url}}, true},
                  {"links", 1, "extract_links", "Collect offers", nlohmann::json{{"selector", "a.offer"}}, true}};
    task.plan.version = 1;
    task.plan.worker_id = "portable";
    task.plan.title = "Watch deals";
    task.plan.validation_state = "valid";
    task.plan.steps = {shown_step("visit", 0, "search_collect", {"open"}, "Open the deals page"),
                       shown_step("read", 1, "extract", {"links"}, "Collect the offers")};
    return task;
}

class LibraryCommandsTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    // Declared after `folder` because its initialiser reads the folder's path; members are built
    // in declaration order and destroyed in reverse.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;

    void SetUp() override {
        // The path below the data directory must be the one that `store::open_database()` works
        // out from XDG_DATA_HOME, since the helpers below open the store without naming a file.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        marketplace::register_commands(table);
        workers::register_commands(table);
    }

    // Answers the command's result as one string starting with "ok:" or "error:". The body's text
    // is a local that stays alive until the answer has arrived, because the call is given only a
    // pointer to it.
    std::string call(const char* command, const nlohmann::json& body) {
        std::string text = body.dump();
        auto test_call = ipc::testing::make_call("workspace-shell", ipc::testing::workspace_url, command, text.c_str());
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        return test_call.answer->describe();
    }
    // An answer that is not a success marks the test as failed and gives a null value, so the test
    // goes on; reading a string out of that null then throws.
    nlohmann::json ok(const char* command, const nlohmann::json& body) {
        std::string answer = call(command, body);
        EXPECT_TRUE(answer.starts_with("ok:")) << answer;
        return answer.starts_with("ok:") ? nlohmann::json::parse(answer.substr(3)) : nlohmann::json();
    }
    // The refusal's text, or the whole answer when the command did not fail.
    std::string refusal(const char* command, const nlohmann::json& body) {
        // A success keeps its "ok:" prefix, so it cannot be mistaken for an expected refusal and
        // shows up in full in the failure message.
        std::string answer = call(command, body);
        return answer.starts_with("error:") ? answer.substr(6) : answer;
    }

    template <class... Args>
    void sql(const std::string& text, const Args&... args) {
        // Arguments are bound in order to ?1, ?2 and so on, and a number may appear more than once
        // in the text. The connection lives only for this call.
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(text));
        MUST(statement.bind_all(args...));
        MUST(statement.run());
    }
    template <class... Args>
    std::string text(const std::string& query, const Args&... args) {
        store::Database db = MUST(store::open_database());
        store::Statement statement = MUST(db.prepare(query));
        MUST(statement.bind_all(args...));
        // Reads the first column of the first row only. SQL NULL becomes "null" and an empty
        // result "no row", so a failed comparison tells the two apart.
        return MUST(statement.step()) ? MUST(statement.row().optional_text(0)).value_or("null") : "no row";
    }
    template <class... Args>
    int64_t count(const std::string& query, const Args&... args) {
        store::Database db = MUST(store::open_database());
        return MUST(store::query_integer(db, query, args...));
    }

    // Puts a release text into the library and answers its package digest.
    std::string add_release(const std::string& id, uint32_t version, const std::string& package_json,
                            const std::string& status = "active", const std::string& visibility = "private",
                            int64_t updated_at = 10) {
        // The text is stored as given, without being parsed, which lets tests put in packages that
        // are broken. The name, summary and category columns are fixed and do not follow the
        // package text.
        sql("INSERT INTO task_marketplace_packages(id,version,visibility,category,name,summary,status,package_json,"
            "created_at,updated_at) VALUES(?1,?2,?3,'research','Watch deals','Reads the deals page.',?4,?5,1,?6)",
            id, static_cast<int64_t>(version), visibility, status, package_json, updated_at);
        // The digest covers the exact stored text, so even one added space gives another one.
        return support::sha256_hex(package_json);
    }
    std::string add_release(const std::string& id, uint32_t version, const records::PortableMarketplaceTask& task) {
        return add_release(id, version, records::serialize_portable_marketplace_task(task));
    }

    nlohmann::json install(const std::string& id, uint32_t version, const std::string& digest) {
        // Goes through `ok`, so a refused installation fails the test; tests that expect a refusal
        // send the command through `refusal` instead.
        return ok("install_marketplace_task", {{"packageId", id}, {"version", version}, {"reviewedDigest", digest}});
    }

    // Every row of every table, each written with SQL quoting, sorted within its table.
    std::string dump() {
        store::Database db = MUST(store::open_database());
        std::vector<std::string> tables;
        store::Statement names =
            MUST(db.prepare("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"));
        while (MUST(names.step()))
            tables.push_back(MUST(names.row().text(0)));
        std::string out;
        for (const std::string& table_name : tables) {
            std::string columns;
            store::Statement info = MUST(db.prepare("SELECT name FROM pragma_table_info(?1)"));
            MUST(info.bind_all(table_name));
            // Joins the columns into one SQL expression, such as quote("id")||','||quote("name"),
            // so each row comes back as a single text. quote() writes NULL as the word NULL, where
            // a bare NULL would turn the whole joined row into NULL, and it keeps the text '1'
            // distinct from the number 1.
            while (MUST(info.step()))
                columns += (columns.empty() ? "" : "||','||") + ("quote(\"" + MUST(info.row().text(0)) + "\")");
            std::vector<std::string> rows;
            store::Statement select = MUST(db.prepare("SELECT " + columns + " FROM \"" + table_name + "\""));
            while (MUST(select.step()))
                rows.push_back(MUST(select.row().text(0)));
            // The select has no ORDER BY, so SQLite promises no row order; sorting makes two dumps
            // of the same contents equal.
            std::ranges::sort(rows);
            // The name is written for an empty table too, so a table that appears or disappears
            // also shows.
            out += table_name + "\n";
            for (const std::string& row : rows)
                out += "  " + row + "\n";
        }
        return out;
    }
};

}  // namespace tovik::marketplace::testing
