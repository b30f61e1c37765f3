// The result commands through the dispatcher, JSON in and JSON out.

#include "items/commands.h"

#include <atomic>
#include <fstream>
#include <map>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include "ipc/call_harness.h"
#include "ipc/command_table.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/migrated_store.h"
#include "store/temp_folder.h"
#include "store/test_database.h"
#include "upgrade/upgrade_list.h"

namespace tovik::items {
namespace {

// Sends commands by name, with JSON bodies, through the dispatcher and compares the answer text,
// which is "ok:" with JSON or "error:" with a message. The store is a real file in a temporary
// data folder; the commands find it through the environment, and the tests add rows through
// connections of their own. Most checks therefore cover argument reading, the store and the exact
// wording of the answer together. The exports run in a child process, and a table of cases may
// depend on what its earlier rows changed.
const std::string workspace_url = "tovik://localhost/index.html";

// Every test gets its own folder, store and command table, so marks and drafts written by one test
// do not reach the next.
class ResultCommandsTest : public ::testing::Test {
protected:
    tovik::testing::TempFolder folder;
    // Declared after the folder because its initial value uses the folder's path. Members are
    // destroyed in reverse order, so this one goes before the folder does.
    tovik::testing::ScopedEnvironment data_home{"XDG_DATA_HOME", folder.path().string()};
    ipc::CommandTable table;

    void SetUp() override {
        register_commands(table);
        // This must be the place where open_database looks under the data home, since seed and the
        // commands open the store without naming a path.
        std::filesystem::path path = folder.path() / "app.tovik.desktop" / "tovik.sqlite";
        // SQLite creates a missing database file but not the folders above it.
        std::filesystem::create_directories(path.parent_path());
        store::Database db = tovik::testing::create_current_database(path);
        // The times are chosen so that orders differ: by creation the newest first is c, b, a,
        // while the buyer update at 40 lifts a to the front of the feed. Result a is also the one
        // archived row, which the scope and restore checks rely on.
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

    // The default label and address are those of the workspace, which the history commands insist
    // on. Tests of refused callers pass others.
    std::string call(const char* command, const char* body, std::string label = "workspace-shell",
                     std::optional<std::string> url = workspace_url) {
        auto test_call = ipc::testing::make_call(std::move(label), std::move(url), command, body);
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        // The answer may arrive after the dispatch has returned, so it has to be waited for before
        // it is described.
        test_call.answer->wait();
        return test_call.answer->describe();
    }

    // Opens the store for this one batch and keeps no connection in the fixture. A caller that
    // builds its SQL can pass c_str() of a temporary, which lives until the call is over.
    void seed(const char* sql) {
        store::Database db = MUST(store::open_database());
        MUST(db.execute_batch(sql));
    }

    // The ids of a listing answer, in order.
    std::string ids(const char* command, const char* body) {
        // A refusal is returned as it is, so a failed comparison shows the error message instead
        // of a JSON parse failure.
        std::string answer = call(command, body);
        if (!answer.starts_with("ok:"))
            return answer;
        nlohmann::json value = nlohmann::json::parse(answer.substr(3));
        // The lists answer with a bare array, the history search with an object that holds the
        // array under "items".
        const nlohmann::json& list = value.is_array() ? value : value.at("items");
        std::string text;
        // Each id is followed by a space, so three results give "a c b " and an empty list gives
        // an empty text.
        for (const nlohmann::json& result : list)
            text += result.at("id").get<std::string>() + " ";
        return text;
    }
};

TEST_F(ResultCommandsTest, ListingAndMarks) {
    // The feed orders by the latest news: a's buyer update (40) comes before c's finding (30).
    EXPECT_EQ(ids("list_worker_results", R"({"workerId":null})"), "a c b ");
    // A call without a body means the same as a null workerId: results of all workers.
    EXPECT_EQ(ids("list_worker_results", nullptr), "a c b ");
    EXPECT_EQ(ids("list_worker_results", R"({"workerId":"w1"})"), "a b ");

    // An absent mark and a null mark both mean "leave it", so a call with neither asks for nothing
    // and is refused. The last row is the one that succeeds, and the check after the loop depends
    // on it.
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
    // Result a began archived and the call named only isSaved. Matching the raw text also pins the
    // order of the keys in the answer.
    EXPECT_NE(listed.find(R"("isNew":false,"isSaved":true,"isDismissed":true)"), std::string::npos) << listed;
}

TEST_F(ResultCommandsTest, HistorySearchAnswersPagesOnlyToTheWorkspace) {
    // The blanks around the query are ignored. History goes by creation time, so b (20) comes
    // before a (10), although the feed puts a first for its buyer update.
    EXPECT_EQ(ids("search_result_history", R"({"query":" bike ","scope":"all"})"), "b a ");
    EXPECT_EQ(ids("search_result_history", R"({"query":"","scope":"archived","workerId":"w1"})"), "a ");
    // A null cursor asks for the first page. One match fits on it, so there is no next cursor.
    std::string page = call("search_result_history", R"({"query":"flat","scope":"all","before":null})");
    EXPECT_NE(page.find(R"("nextCursor":null,"summary":{"total":1})"), std::string::npos) << page;
    // The cursor names the last row already shown. From b at 20 the search goes on to older rows,
    // which leaves a at 10 and skips both b and the newer c.
    EXPECT_EQ(ids("search_result_history", R"({"query":"","scope":"all","before":{"createdAt":20,"id":"b"}})"), "a ");

    // The first two rows vary the caller and the rest vary the arguments. A wrong window and a
    // missing address get different messages.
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
        // The expected export refusal is made from the search one by swapping the command name.
        // Messages without the name, such as those about the caller, stay as they are.
        std::string export_answer = c.answer;
        // Looks from the start again after each swap, because the name can occur twice in one
        // message. It ends because a swapped name no longer matches.
        for (size_t at; (at = export_answer.find("search_result")) != std::string::npos;)
            export_answer.replace(at, 6, "export");
        EXPECT_EQ(call("export_result_history", c.body, c.label, c.url), export_answer);
    }
}

// Atomic because a connection may be opened on a thread other than the test's. The test compares
// two readings, so the absolute number does not matter.
std::atomic<int> connections_opened = 0;

// Called by SQLite for every connection opened in the process, as an automatic extension.
int count_opened_connection(sqlite3*, const char**, const struct sqlite3_api_routines*) {
    ++connections_opened;
    // Any other code would make the opening of the connection fail.
    return SQLITE_OK;
}

// A search that reads the text index (a text of three characters or more that no task name
// holds) leaves its connection to the store's pool, which hands it to the next command
// instead of opening another: the next command then starts with the schema read and the
// store's pages in the connection's cache.
TEST_F(ResultCommandsTest, ASearchThroughTheTextIndexLeavesItsConnectionToTheNextCommand) {
    // The text has five characters and neither "Bike Deals" nor "Rentals" contains it, so this
    // search goes through the index. It matches the title of b alone.
    const char* indexed_search = R"({"query":"cargo","scope":"all"})";
    const struct {
        const char* name;
        const char* command;
        const char* body;
    } next_calls[] = {
        {"the same search again", "search_result_history", indexed_search},
        {"a search of one character", "search_result_history", R"({"query":"c","scope":"all"})"},
        {"the result list", "list_worker_results", R"({"workerId":null})"},
    };
    // Empties the pool first, so the connections handed on below come from the searches of this
    // test and not from earlier work.
    store::close_idle_connections();
    // SQLite registers the hook as a function without parameters but calls it with three, hence
    // the cast.
    auto entry = reinterpret_cast<void (*)()>(count_opened_connection);
    sqlite3_auto_extension(entry);
    for (const auto& c : next_calls) {
        SCOPED_TRACE(c.name);
        // Repeated in every round, so each of the next calls directly follows an indexed search.
        EXPECT_EQ(ids("search_result_history", indexed_search), "b ");
        // Read after the search, so a connection the search itself had to open is not counted
        // against the next command.
        const int opened_before = connections_opened;
        EXPECT_TRUE(call(c.command, c.body).starts_with("ok:"));
        EXPECT_EQ(connections_opened - opened_before, 0);
    }
    // The registration holds for the whole process; left in place, it would go on counting in
    // later tests.
    sqlite3_cancel_auto_extension(entry);
}

// GLib reads HOME and the user-dirs file once per process, so the export through the
// Downloads folder runs in a fresh process of its own.
TEST_F(ResultCommandsTest, ExportWritesIntoTheDownloadsFolder) {
    // In this style the child starts the test program afresh and runs this test from its
    // beginning, which gives GLib a process that has not read HOME yet.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tovik::testing::TempFolder home;
    // The config folder stays empty, so no user-dirs file of the real user can send the export
    // elsewhere than Downloads under the temporary home.
    std::filesystem::create_directories(home.path() / "config");
    tovik::testing::ScopedEnvironment home_variable{"HOME", home.path().string()};
    tovik::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    // The child exports the two results of w1, looks for a file in Downloads whose name appears in
    // the answer, and reports through its exit code. It removes both folders by hand because
    // std::exit does not run the destructors of local objects.
    EXPECT_EXIT(
        {
            std::string answer = call("export_result_history", R"({"query":"bike","scope":"all","workerId":"w1"})");
            bool written = false;
            std::error_code ignored;
            for (const auto& entry : std::filesystem::directory_iterator(home.path() / "Downloads", ignored))
                written = answer.find(entry.path().filename().string()) != std::string::npos;
            bool right = written && answer.starts_with(R"(ok:{"fileName":"Tovik-findings_)") &&
                         answer.ends_with(R"(.csv","count":2})");
            if (!right)
                std::fprintf(stderr, "%s\n", answer.c_str());
            std::filesystem::remove_all(home.path(), ignored);
            std::filesystem::remove_all(folder.path(), ignored);
            std::exit(right ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// The value columns of worker_results that hold text (every TEXT column but the keys), as
// the schema declares them.
std::vector<std::string> result_text_columns() {
    store::Database db = MUST(store::open_database());
    std::vector<std::string> columns;
    // Reading the names from the schema brings a newly added TEXT column into the test by itself.
    // The underscore is escaped because LIKE takes a bare one as any character, which would also
    // drop a name such as "paid".
    auto statement = MUST(db.prepare("SELECT name FROM pragma_table_info('worker_results') WHERE type='TEXT' AND "
                                     "pk=0 AND name NOT LIKE '%\\_id' ESCAPE '\\'"));
    while (MUST(statement.step()))
        columns.push_back(MUST(statement.row().text(0)));
    return columns;
}

// An older store or a hand edit can leave a text as a BLOB, which a column of TEXT affinity
// keeps as it is: every reader of results reads it as the text it holds, and answers what
// it answers for the same row stored as TEXT.
TEST_F(ResultCommandsTest, ATextColumnStoredAsABlobIsReadAsText) {
    // Fills five more text columns of b besides its title, so that the conversion below has real
    // values to work on, among them JSON that the readers must parse.
    seed(R"sql(
UPDATE worker_results SET source_url='https://bikes.example/cargo', content='Long tail, two seats',
    metadata_json='{"resultKind":"website_monitor","item":{"price":"$450"}}', fingerprint='cargo-1',
    buyer_watch_json='{"state":"watching"}' WHERE id='b';
UPDATE worker_results SET content='Road bike' WHERE id='a';
)sql");
    // The readers cover both lists, searches by title and by content, the archived scope and the
    // shortlist. "two seats" occurs in the content of b and in no title.
    const struct {
        const char* command;
        const char* body;
    } readers[] = {
        {"list_worker_results", R"({"workerId":null})"},
        {"list_worker_results", R"({"workerId":"w1"})"},
        {"search_result_history", R"({"query":"","scope":"all"})"},
        {"search_result_history", R"({"query":"cargo","scope":"all"})"},
        {"search_result_history", R"({"query":"two seats","scope":"all","workerId":"w1"})"},
        {"search_result_history", R"({"query":"","scope":"archived"})"},
        {"buyer_shortlist_page", R"({"workerId":"w1","query":"","savedOnly":false,"selectedIds":[]})"},
    };
    // These answers are taken while the columns still hold TEXT and are the standard for the
    // second round.
    std::vector<std::string> as_text;
    for (const auto& reader : readers)
        as_text.push_back(call(reader.command, reader.body));
    const std::vector<std::string> columns = result_text_columns();
    // Guards against a schema query that finds too little: with no columns nothing would be
    // converted, and the comparison would pass without testing anything. Six is the title and the
    // five columns filled above.
    ASSERT_GE(columns.size(), 6u);
    for (const std::string& column : columns)
        seed(("UPDATE worker_results SET " + column + "=CAST(" + column + " AS BLOB) WHERE " + column +
              " IS NOT NULL").c_str());
    {
        // The block lets go of this connection before the readers run.
        store::Database db = MUST(store::open_database());
        // Confirms that the conversion took hold: the titles of a, b and c must be stored as
        // BLOBs, or the comparison would be of TEXT with TEXT.
        auto statement = MUST(db.prepare("SELECT count(*) FROM worker_results WHERE typeof(title)='blob'"));
        ASSERT_TRUE(MUST(statement.step()));
        ASSERT_EQ(MUST(statement.row().integer(0)), 3);
    }
    for (std::size_t i = 0; i < std::size(readers); ++i) {
        SCOPED_TRACE(std::string(readers[i].command) + " " + readers[i].body);
        // Two equal error messages would satisfy the comparison below, so the first answer must be
        // a success.
        EXPECT_TRUE(as_text[i].starts_with("ok:")) << as_text[i];
        EXPECT_EQ(call(readers[i].command, readers[i].body), as_text[i]);
    }

    // The export, in a fresh process for GLib's Downloads folder (as above): the file
    // written from the BLOBs is the file written once they are TEXT again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    tovik::testing::TempFolder home;
    std::filesystem::create_directories(home.path() / "config");
    tovik::testing::ScopedEnvironment home_variable{"HOME", home.path().string()};
    tovik::testing::ScopedEnvironment config{"XDG_CONFIG_HOME", (home.path() / "config").string()};
    // The child repeats the whole test up to here, so its own store holds BLOBs when it exports
    // first. It then casts the columns back to TEXT and exports again. Both counts must be 3 and
    // the files equal byte for byte, and the file must contain the content of b, so two empty
    // files would not pass.
    EXPECT_EXIT(
        {
            const auto exported = [&] {
                std::string answer = call("export_result_history", R"({"query":"","scope":"all"})");
                std::string file;
                std::error_code ignored;
                for (const auto& entry : std::filesystem::directory_iterator(home.path() / "Downloads", ignored))
                    if (answer.find(entry.path().filename().string()) != std::string::npos) {
                        // Opened as binary so that line endings are compared as they were written.
                        std::ifstream in(entry.path(), std::ios::binary);
                        file.assign(std::istreambuf_iterator<char>(in), {});
                        // Removing the file keeps the second export from being confused with the
                        // first.
                        std::filesystem::remove(entry.path(), ignored);
                    }
                // Keeps the answer from "count" onward, which leaves out the file name, since that
                // may differ between the two exports.
                return std::pair(answer.substr(answer.find("\"count\"")), file);
            };
            const auto from_blobs = exported();
            for (const std::string& column : columns)
                seed(("UPDATE worker_results SET " + column + "=CAST(" + column + " AS TEXT)").c_str());
            const auto from_text = exported();
            const bool same = from_blobs == from_text && from_text.first == "\"count\":3}" &&
                              from_text.second.find("Long tail, two seats") != std::string::npos;
            if (!same)
                std::fprintf(stderr, "%s\n%s\n%s\n%s\n", from_blobs.first.c_str(), from_blobs.second.c_str(),
                             from_text.first.c_str(), from_text.second.c_str());
            std::error_code ignored;
            std::filesystem::remove_all(home.path(), ignored);
            std::filesystem::remove_all(folder.path(), ignored);
            std::exit(same ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(ResultCommandsTest, FeedListsMessageDraftsAndCreativeUpdates) {
    // Some JSON columns are broken on purpose, to show that one bad column does not cost the row.
    // Of the five artifacts, three should be left out: the one whose plan step ends in -SOURCE,
    // the text one, and the one without a current version.
    seed(R"sql(
INSERT INTO message_drafts (id, worker_id, result_id, destination_type, destination_label, intent, status,
    grounding_status, source_summary, approved_input_json, current_version_id, dismissed, created_at, updated_at)
VALUES ('d1', 'w1', 'b', 'marketplace', 'Marketplace', 'initial_inquiry', 'ready', 'grounded', 'From the listing',
        '{}', 'v2', 0, 1, 50),
       ('d2', 'w2', NULL, 'marketplace', 'Marketplace', 'initial_inquiry', 'setup_required', 'provider_not_configured',
        '', '{}', NULL, 1, 1, 60);
INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, validation_status,
    validation_json, source_refs_json, user_modified, created_at)
VALUES ('v1', 'd1', 1, 'ai_generated', 'Is it still available?', 'passed', 'not json', '[{"kind":"result"}]', 0, 2),
       ('v2', 'd1', 2, 'user_edit', 'Hello, is it still available?', 'passed', '{"ok":true}', '{broken', 1, 3);
INSERT INTO creative_artifacts (id, worker_id, plan_step_id, media_type, status, current_version_id, title,
    created_at, updated_at)
VALUES ('img', 'w1', 'step-1', 'image', 'review_required', 'iv1', 'Spring sale', 1, 10),
       ('vid', NULL, NULL, 'video', 'approved', 'vv1', NULL, 1, 20),
       ('src', 'w1', 'step-1-SOURCE', 'image', 'review_required', 'sv1', NULL, 1, 30),
       ('txt', 'w1', 'step-2', 'text', 'review_required', 'tv1', NULL, 1, 40),
       ('bare', 'w1', 'step-3', 'image', 'review_required', NULL, NULL, 1, 50);
INSERT INTO creative_artifact_versions (id, artifact_id, version_number, model_id, dimensions_json, duration_ms,
    usage_json, created_at)
VALUES ('iv1', 'img', 2, 'gpt-image-2', '{"width":1024,"height":768}', NULL, 'oops', 5),
       ('vv1', 'vid', 1, NULL, 'oops', 8000, '{"estimatedCostUsd":0.4}', 5),
       ('sv1', 'src', 1, NULL, NULL, NULL, '{}', 5),
       ('tv1', 'txt', 1, NULL, NULL, NULL, '{}', 5);
)sql");

    std::string drafts = call("list_message_drafts", R"({"workerId":null})");
    // Draft d2 was updated at 60 and d1 at 50, so d2 comes first. It is listed although it is
    // dismissed.
    ASSERT_TRUE(drafts.starts_with(R"(ok:[{"id":"d2","workerId":"w2","workerRunId":null,)")) << drafts;
    nlohmann::json list = nlohmann::json::parse(drafts.substr(3));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_TRUE(list[0]["dismissed"].get<bool>());
    // A draft without versions has an empty array, not null.
    EXPECT_EQ(list[0]["versions"], nlohmann::json::array());
    const nlohmann::json& versions = list[1]["versions"];
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0]["id"], "v2");  // newest first
    EXPECT_EQ(versions[0]["validationJson"], nlohmann::json({{"ok", true}}));
    EXPECT_EQ(versions[0]["sourceRefs"], nlohmann::json::array());  // unreadable column falls back alone
    EXPECT_TRUE(versions[0]["userModified"].get<bool>());
    // The unreadable validation of v1 becomes an empty object, while the source refs of the same
    // row are still read.
    EXPECT_EQ(versions[1]["validationJson"], nlohmann::json::object());
    EXPECT_EQ(versions[1]["sourceRefs"][0]["kind"], "result");

    std::string one = call("list_message_drafts", R"({"workerId":"w1"})");
    ASSERT_TRUE(one.starts_with("ok:")) << one;
    // With w1 named, d2 of the other worker drops out.
    EXPECT_EQ(nlohmann::json::parse(one.substr(3)).size(), 1u);

    std::string creative = call("list_creative_updates", "null");
    ASSERT_TRUE(creative.starts_with("ok:")) << creative;
    nlohmann::json updates = nlohmann::json::parse(creative.substr(3));
    ASSERT_EQ(updates.size(), 2u);  // no source, text or version-less artifacts
    // The order is by update time, newest first: vid at 20, then img at 10.
    EXPECT_EQ(updates[0]["id"], "vid");
    // This artifact belongs to no worker, so the name of the app stands in.
    EXPECT_EQ(updates[0]["workerName"], "Tovik");
    // Unreadable dimensions become null, whereas the unreadable usage of the other artifact
    // becomes an empty object.
    EXPECT_EQ(updates[0]["dimensions"], nullptr);
    EXPECT_EQ(updates[0]["durationMs"], 8000);
    EXPECT_EQ(updates[1]["title"], "Spring sale");
    EXPECT_EQ(updates[1]["workerName"], "Bike Deals");
    // The number comes from the current version row, which is 2 for img.
    EXPECT_EQ(updates[1]["version"], 2);
    EXPECT_EQ(updates[1]["dimensions"]["width"], 1024);
    EXPECT_EQ(updates[1]["usage"], nlohmann::json::object());
}

TEST_F(ResultCommandsTest, MessageDraftSendAndDismiss) {
    // Most drafts here are set up to meet one particular refusal. The pair ok and old shares
    // result b, which allows one active draft at a time, and ok also has a newer version that
    // failed validation but is not its current one.
    seed(R"sql(
INSERT INTO message_drafts (id, worker_id, result_id, destination_type, destination_label, listing_url, intent,
    status, grounding_status, source_summary, approved_input_json, current_version_id, dismissed, send_supported,
    created_at, updated_at)
VALUES ('ok', 'w1', 'b', 'marketplace', 'Marketplace', 'https://m.example/1', 'initial_inquiry', 'ready',
        'grounded_review_required', '', '{}', 'ok1', 0, 0, 1, 1),
       ('old', 'w1', 'b', 'marketplace', 'Marketplace', NULL, 'initial_inquiry', 'dismissed', 'grounded', '', '{}',
        'old1', 1, 0, 1, 1),
       ('claim', 'w1', NULL, 'marketplace', 'Marketplace', NULL, 'initial_inquiry', 'ready', 'unsupported_claim', '',
        '{}', 'c1', 0, 0, 1, 1),
       ('empty', 'w1', NULL, 'marketplace', 'Marketplace', NULL, 'initial_inquiry', 'ready', 'grounded', '', '{}',
        NULL, 0, 0, 1, 1),
       ('sent', 'w1', NULL, 'marketplace', 'Marketplace', NULL, 'initial_inquiry', 'ready', 'grounded', '', '{}',
        's1', 0, 0, 1, 1),
       ('sender', 'w1', NULL, 'marketplace', 'Marketplace', NULL, 'initial_inquiry', 'ready', 'grounded', '', '{}',
        'x1', 0, 1, 1, 1);
INSERT INTO message_draft_versions (id, draft_id, version_number, origin, message_body, validation_status,
    validation_json, created_at)
VALUES ('ok1', 'ok', 1, 'ai_generated', 'Is it "still" available?', 'grounded', '{}', 1),
       ('ok2', 'ok', 2, 'ai_generated', 'Failed rewrite', 'unsupported_claim', '{}', 2),
       ('old1', 'old', 1, 'ai_generated', 'Older', 'grounded', '{}', 1),
       ('c1', 'claim', 1, 'ai_generated', 'It is new', 'unsupported_claim', '{}', 1),
       ('s1', 'sent', 1, 'ai_generated', 'Sent once', 'grounded', '{}', 1),
       ('x1', 'sender', 1, 'ai_generated', 'Hi', 'grounded', '{}', 1);
INSERT INTO message_send_attempts (id, draft_id, version_id, user_initiated, destination_fingerprint, status,
    created_at) VALUES ('a1', 'sent', 's1', 1, 'f', 'sent', 1);
)sql");

    struct Case {
        const char* name;
        const char* command;
        const char* body;
        const char* answer;
    };
    // The rows run in order on one store. Restoring old is refused while ok is active; archiving
    // ok then makes ok unsendable and lets the same restore succeed. The first row shows that the
    // user's consent is checked before the draft is looked up.
    const Case cases[] = {
        {"not the user's action, even for a missing draft", "request_message_send",
         R"({"id":"nope","userInitiated":false})", "error:Sending requires an explicit user action"},
        {"missing", "request_message_send", R"({"id":"nope","userInitiated":true})", "error:Message draft not found"},
        {"archived", "request_message_send", R"({"id":"old","userInitiated":true})", "error:Message draft not found"},
        {"not grounded", "request_message_send", R"({"id":"claim","userInitiated":true})",
         "error:Resolve the draft's validation issue before sending"},
        {"no version", "request_message_send", R"({"id":"empty","userInitiated":true})",
         "error:The draft has no message version"},
        {"already sent", "request_message_send", R"({"id":"sent","userInitiated":true})",
         "error:This exact draft version has already been sent"},
        {"claims a sender", "request_message_send", R"({"id":"sender","userInitiated":true})",
         "error:The deterministic marketplace sender is not enabled in this build"},
        {"the current version, not the newer failed one", "request_message_send",
         R"({"id":"ok","userInitiated":true})",
         R"(ok:{"mode":"copy_required","message":"Tovik cannot send on this marketplace yet. The reviewed message was copied so you can open the listing and send it yourself.","destinationUrl":"https://m.example/1","messageBody":"Is it \"still\" available?"})"},
        {"restore beside an active draft of the result", "dismiss_message_draft", R"({"id":"old","dismissed":false})",
         "error:A newer active draft already exists for this result. Dismiss it before restoring this version."},
        {"dismiss a missing draft", "dismiss_message_draft", R"({"id":"nope","dismissed":true})",
         "error:Message draft not found"},
        {"archive", "dismiss_message_draft", R"({"id":"ok","dismissed":true})", "ok:null"},
        {"archived cannot be sent", "request_message_send", R"({"id":"ok","userInitiated":true})",
         "error:Message draft not found"},
        {"restore once the other is archived", "dismiss_message_draft", R"({"id":"old","dismissed":false})", "ok:null"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(call(c.command, c.body), c.answer);
    }
    std::string drafts = call("list_message_drafts", R"({"workerId":"w1"})");
    nlohmann::json list = nlohmann::json::parse(drafts.substr(3));
    // Keyed by id, so the check does not depend on the order of the list.
    std::map<std::string, std::string> statuses;
    for (const nlohmann::json& draft : list)
        statuses[draft["id"].get<std::string>()] = draft["status"].get<std::string>();
    // A restored draft comes back for review rather than as "ready".
    EXPECT_EQ(statuses["old"], "ready_for_review");
    EXPECT_EQ(statuses["ok"], "dismissed");
}

}  // namespace
}  // namespace tovik::items
