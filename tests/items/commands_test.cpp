// The result commands through the dispatcher, JSON in and JSON out.

#include "items/commands.h"

#include <gtest/gtest.h>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "store/connection.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::items {
namespace {

const std::string workspace_url = "tovik://localhost/index.html";

class ResultCommandsTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;

    void SetUp() override {
        register_commands(table);
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_database(path);
        MUST(upgrade::migrate_database(db));
        MUST(db.execute_batch(R"sql(
INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) VALUES
    ('w1', 'Bike Deals', 'Finds bikes', 'active', 'manual', '{}', 1, 1),
    ('w2', 'Rentals', 'Finds flats', 'active', 'manual', '{}', 1, 1);
INSERT INTO worker_runs (id, worker_id, status, started_at, trigger_type, execution_mode, created_at) VALUES
    ('r1', 'w1', 'completed', 1, 'manual', 'live', 1), ('r2', 'w2', 'completed', 2, 'manual', 'live', 2);
INSERT INTO worker_results (id, worker_id, worker_run_id, title, is_saved, is_dismissed, created_at,
    buyer_update_at) VALUES
    ('a', 'w1', 'r1', 'Trek bike', 0, 1, 10, 40),
    ('b', 'w1', 'r1', 'Cargo bike', 0, 0, 20, NULL),
    ('c', 'w2', 'r2', 'Flat', 0, 0, 30, NULL);
)sql"));
    }

    std::string call(const char* command, const char* body, std::string label = "workspace-shell",
                     std::optional<std::string> url = workspace_url) {
        auto test_call = ipc::testing::make_call(std::move(label), std::move(url), command, body);
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        test_call.answer->wait();
        return test_call.answer->describe();
    }

    // The ids of a listing answer, in order.
    std::string ids(const char* command, const char* body) {
        std::string answer = call(command, body);
        if (!answer.starts_with("ok:"))
            return answer;
        nlohmann::json value = nlohmann::json::parse(answer.substr(3));
        const nlohmann::json& list = value.is_array() ? value : value.at("items");
        std::string text;
        for (const nlohmann::json& result : list)
            text += result.at("id").get<std::string>() + " ";
        return text;
    }
};

TEST_F(ResultCommandsTest, ListingAndMarks) {
    // The feed orders by the latest news: a's buyer update (40) comes before c's finding (30).
    EXPECT_EQ(ids("list_worker_results", R"({"workerId":null})"), "a c b ");
    EXPECT_EQ(ids("list_worker_results", nullptr), "a c b ");
    EXPECT_EQ(ids("list_worker_results", R"({"workerId":"w1"})"), "a b ");

    struct Case {
        const char* body;
        std::string answer;
    } const cases[] = {
        {R"({"id":"a"})", "error:Choose a result action."},
        {R"({"id":"a","isSaved":null,"isDismissed":null})", "error:Choose a result action."},
        {R"({"id":"zzz","isSaved":true})", "error:Result not found"},
        {R"({"id":"a","isSaved":"yes"})",
         "error:invalid args `isSaved` for command `update_result_state`: invalid type: string \"yes\", expected a boolean"},
        {R"({"isSaved":true})",
         "error:invalid args `id` for command `update_result_state`: command update_result_state missing required key id"},
        {R"({"id":"a","isSaved":true})", "ok:null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(call("update_result_state", c.body), c.answer);
    }
    // Saving leaves the archived mark as it was and marks the result seen.
    std::string listed = call("list_worker_results", R"({"workerId":"w1"})");
    EXPECT_NE(listed.find(R"("id":"a","isDismissed":true,"isNew":false,"isSaved":true)"), std::string::npos) << listed;
}

TEST_F(ResultCommandsTest, HistorySearchAnswersPagesOnlyToTheWorkspace) {
    EXPECT_EQ(ids("search_result_history", R"({"query":" bike ","scope":"all"})"), "b a ");
    EXPECT_EQ(ids("search_result_history", R"({"query":"","scope":"archived","workerId":"w1"})"), "a ");
    std::string page = call("search_result_history", R"({"query":"flat","scope":"all","before":null})");
    EXPECT_NE(page.find(R"("nextCursor":null,"summary":{"total":1})"), std::string::npos) << page;
    EXPECT_EQ(ids("search_result_history", R"({"query":"","scope":"all","before":{"createdAt":20,"id":"b"}})"), "a ");

    struct Case {
        const char* body;
        std::string label;
        std::optional<std::string> url;
        std::string answer;
    } const cases[] = {
        {R"({"query":"","scope":"all"})", "focused-shell-1", workspace_url,
         "error:This action is available only from the local Tovik workspace."},
        {R"({"query":"","scope":"all"})", "workspace-shell", std::nullopt,
         "error:The local workspace caller could not be verified."},
        {R"({"query":"","scope":"everything"})", "workspace-shell", workspace_url,
         "error:invalid args `scope` for command `search_result_history`: unknown variant `everything`, expected one "
         "of `all`, `saved`, `archived`"},
        {R"({"scope":"all"})", "workspace-shell", workspace_url,
         "error:invalid args `query` for command `search_result_history`: command search_result_history missing "
         "required key query"},
        {R"({"query":"","scope":"all","before":{"id":"b"}})", "workspace-shell", workspace_url,
         "error:invalid args `before` for command `search_result_history`: missing field `createdAt`"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(call("search_result_history", c.body, c.label, c.url), c.answer);
        // The export reads no cursor; it refuses the rest alike.
        if (std::string_view(c.body).find("before") != std::string_view::npos)
            continue;
        std::string export_answer = c.answer;
        for (size_t at; (at = export_answer.find("search_result")) != std::string::npos;)
            export_answer.replace(at, 6, "export");
        EXPECT_EQ(call("export_result_history", c.body, c.label, c.url), export_answer);
    }
}

// GLib reads HOME and the user-dirs file once per process, so the export through the
// Downloads folder runs in a fresh process of its own.
TEST_F(ResultCommandsTest, ExportWritesIntoTheDownloadsFolder) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tovik::testing::TempFolder home;
    std::filesystem::create_directories(home.path() / "config");
    tovik::testing::ScopedEnvironment home_variable{"HOME", home.path().string()};
    tovik::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    EXPECT_EXIT(
        {
            std::string answer = call("export_result_history", R"({"query":"bike","scope":"all","workerId":"w1"})");
            bool written = false;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(home.path() / "Downloads", ignored))
                written = answer.find(entry.path().filename().string()) != std::string::npos;
            bool right = written && answer.starts_with(R"(ok:{"count":2,"fileName":"Tovik-findings_)");
            if (!right)
                std::fprintf(stderr, "%s\n", answer.c_str());
            std::filesystem::remove_all(home.path(), ignored);
            std::filesystem::remove_all(folder.path(), ignored);
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace tovik::items
