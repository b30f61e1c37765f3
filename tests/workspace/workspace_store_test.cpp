// The workspace opener and the helpers every workspace command shares: the tables made on
// first use, the column upgrades of older thread tables, the marking of interrupted sends
// and user turns, the checks that come before the store is opened, and identifiers that
// stay distinct however fast records are made.

#include <regex>
#include <set>
#include <thread>

#include "workspace/record_helpers.h"
#include "workspace/workspace_fixture.h"

namespace tovik::workspace {
namespace {

using testing::WorkspaceCommandsTest;

// Checks what happens around the commands' own work: making and upgrading the schema, marking
// stale sends and turns, refusing bad arguments and making ids. Most tests send a cheap list
// command just to have the store opened, then look at the file with SQL, since the answers do not
// show these effects. Where a test needs an older table or no file at all, it must arrange or
// check that around the first opening. The names here are quoted and joined by commas, ready to go
// inside an SQL IN list.
constexpr const char* k_workspace_tables =
    "'threads','turns','send_attempts','sync_audits','workspaces','projects','assets','timeline_events',"
    "'integrations','automation_rules','automation_runs','entity_links','tags','entity_tags','locations',"
    "'entity_locations','attached_resources','status_definitions','entity_statuses','checklist_templates',"
    "'checklist_template_items','checklists','checklist_items','reminders','saved_views','templates'";

TEST_F(WorkspaceCommandsTest, FirstCommandMakesTheTablesAndUpgradesTheMainSchema) {
    // Reading the tags is enough to bring about the whole schema; no record has to be made first.
    EXPECT_EQ(call("list_tags"), "ok:[]");
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name IN (") +
                    k_workspace_tables + ")"),
              26);
    // The 40 indexes of the records and three for reads they leave without one.
    EXPECT_EQ(count(std::string("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND sql IS NOT NULL "
                                "AND tbl_name IN (") +
                    k_workspace_tables + ")"),
              43);
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_table_info('turns') WHERE name IN "
                    "('attempt_id','sync_state','provider_node_id','provider_created_at')"),
              4);
    // The main schema's migrations leave their records in this table, so a count above zero shows
    // that they ran for the same file.
    EXPECT_GT(count("SELECT COUNT(*) FROM tovik_schema_migrations"), 0);
    // A checklist can refer to a workspace, a project and a template, each through its own foreign
    // key.
    EXPECT_EQ(count("SELECT COUNT(*) FROM pragma_foreign_key_list('checklists')"), 3);
}

TEST_F(WorkspaceCommandsTest, OlderThreadsTableGainsItsColumns) {
    // Must come before any command, because the schema work is done once for a file. Opening the
    // connection creates the file, which then holds a threads table without the origin and project
    // name columns.
    execute(
        "CREATE TABLE threads (id TEXT PRIMARY KEY, service TEXT NOT NULL, remote_thread_id TEXT NOT NULL, "
        "title TEXT NOT NULL, last_updated INTEGER NOT NULL, UNIQUE (service, remote_thread_id));"
        "INSERT INTO threads VALUES ('t1', 'chat', 'r1', 'Old thread', 5);");
    // The old row survives the upgrade: it now reads "imported" as its origin and null as its
    // project name.
    EXPECT_EQ(call("list_cached_threads"),
              R"(ok:[{"id":"t1","service":"chat","remote_thread_id":"r1","title":"Old thread","last_updated":5,)"
              R"("origin_kind":"imported","project_name":null}])");
}

TEST_F(WorkspaceCommandsTest, InterruptedSendsAndUserTurnsAreAbandoned) {
    // This first call makes the tables; they are still empty, so there is nothing to mark yet.
    ok("list_tags");
    // Read after the first call and before the second, so a row marked by the second has an update
    // time of at least this value.
    const std::int64_t now = MUST(workspace_now_ms());
    // One, four, six and ten minutes ago, in that order; the rows below pick their age by index.
    const std::string minutes_ago[] = {std::to_string(now - 60'000), std::to_string(now - 240'000),
                                       std::to_string(now - 360'000), std::to_string(now - 600'000)};
    // The rows lie on both sides of each rule. Streaming sends of four and six minutes show that
    // the limit falls between those ages, and the ten-minute "local_pending" send shows that age
    // alone is not enough. The old user turns differ in their attempt: live, empty, unknown or
    // stale. The young turn and the assistant's turn have no attempt but must be left alone.
    execute("INSERT INTO threads (id, service, remote_thread_id, title, last_updated) VALUES ('t', 's', 'r', 'T', 1);"
            "INSERT INTO send_attempts (id, thread_id, service, status, created_at, updated_at, last_error) VALUES "
            "('stale', 't', 's', 'streaming', 1, " + minutes_ago[2] + ", NULL),"
            "('stale_with_error', 't', 's', 'sending', 1, " + minutes_ago[2] + ", 'Timed out'),"
            "('recent', 't', 's', 'streaming', 1, " + minutes_ago[1] + ", NULL),"
            "('pending', 't', 's', 'local_pending', 1, " + minutes_ago[3] + ", NULL),"
            "('live', 't', 's', 'accepted', 1, " + minutes_ago[0] + ", NULL);"
            "INSERT INTO turns (id, thread_id, role, created_at, attempt_id, sync_state) VALUES "
            "('backed', 't', 'user', " + minutes_ago[3] + ", 'live', 'provider_pending'),"
            "('unbacked', 't', 'user', " + minutes_ago[3] + ", '', 'provider_pending'),"
            "('missing', 't', 'user', " + minutes_ago[3] + ", 'nowhere', 'provider_pending'),"
            "('send_abandoned', 't', 'user', " + minutes_ago[3] + ", 'stale', 'provider_pending'),"
            "('young', 't', 'user', " + minutes_ago[0] + ", NULL, 'provider_pending'),"
            "('assistant', 't', 'assistant', " + minutes_ago[3] + ", NULL, 'provider_pending');");
    // This second opening does the marking, so unlike the schema work it is not limited to the
    // first command on a file.
    ok("list_tags");

    // An error already stored is kept, and the restart text fills in where there was none. An
    // empty string in this table stands for no error.
    struct Case {
        const char* id;
        const char* status;
        const char* last_error;
        bool touched;
    } const sends[] = {
        {"stale", "abandoned", "Brindle Cove restarted before this send completed.", true},
        {"stale_with_error", "abandoned", "Timed out", true},
        {"recent", "streaming", "", false},
        {"pending", "local_pending", "", false},
        {"live", "accepted", "", false},
    };
    for (const Case& send : sends) {
        SCOPED_TRACE(send.id);
        const std::string where = std::string(" FROM send_attempts WHERE id='") + send.id + "'";
        // The query yields 1 when both the status and the error match. COALESCE turns a null error
        // into an empty string, since comparing with null would give null and not a number.
        EXPECT_EQ(count(std::string("SELECT status='") + send.status + "' AND COALESCE(last_error,'')='" +
                        send.last_error + "'" + where),
                  1);
        // Untouched rows keep times at least a minute older than `now`, so this comparison
        // separates them clearly from rows that were just marked.
        EXPECT_EQ(count("SELECT updated_at>=" + std::to_string(now) + where), send.touched ? 1 : 0);
    }
    // "send_abandoned" depends on the order of the work: its send is stale but still streaming
    // when the call begins, and both must be abandoned by the end of that one call.
    const std::pair<const char*, const char*> turns[] = {
        {"backed", "provider_pending"},           {"unbacked", "provider_abandoned"},
        {"missing", "provider_abandoned"},        {"send_abandoned", "provider_abandoned"},
        {"young", "provider_pending"},            {"assistant", "provider_pending"},
    };
    for (const auto& [id, state] : turns) {
        SCOPED_TRACE(id);
        EXPECT_EQ(count(std::string("SELECT sync_state='") + state + "' FROM turns WHERE id='" + id + "'"), 1);
    }
}

// The argument reader refuses first, then the first blank required text in parameter
// order; neither opens the store, so no file is made.
TEST_F(WorkspaceCommandsTest, RefusalsComeBeforeTheStoreIsOpened) {
    // Each row gives a command, its body and the exact error. A missing key and an explicit null
    // have different texts. The integer 9223372036854775808 is one more than a signed 64-bit value
    // can hold, so it is an invalid value and not an invalid type. Numbers are not taken for
    // booleans, nor strings for numbers. Of three blank texts the first is named, and the thread
    // upsert has one message for its three.
    struct Case {
        const char* command;
        const char* body;
        const char* answer;
    } const cases[] = {
        {"create_tag", R"({"name":" \t\u3000 "})", "error:name is required"},
        {"create_tag", R"({})",
         "error:invalid args `name` for command `create_tag`: command create_tag missing required key name"},
        {"create_tag", R"({"name":null})",
         "error:invalid args `name` for command `create_tag`: invalid type: null, expected a string"},
        {"create_tag", R"({"name":"a","color":7})",
         "error:invalid args `color` for command `create_tag`: invalid type: integer `7`, expected a string"},
        {"create_integration", R"({"workspaceId":" ","name":" ","kind":" "})", "error:workspace_id is required"},
        {"create_integration", R"({"workspaceId":"w","name":"n","kind":" "})", "error:kind is required"},
        {"create_reminder", R"({"workspaceId":"w","entityType":"e","entityId":"i","title":"t","dueAt":1.5})",
         "error:invalid args `dueAt` for command `create_reminder`: invalid type: floating point `1.5`, expected i64"},
        {"create_reminder", R"({"workspaceId":"w","entityType":"e","entityId":"i","title":"t","dueAt":"5"})",
         "error:invalid args `dueAt` for command `create_reminder`: invalid type: string \"5\", expected i64"},
        {"create_reminder", R"({"workspaceId":"w","entityType":"e","entityId":"i","title":"t","dueAt":null})",
         "error:invalid args `dueAt` for command `create_reminder`: invalid type: null, expected i64"},
        {"create_timeline_event", R"({"projectId":"p","eventType":"e","title":"t","eventAt":9223372036854775808})",
         "error:invalid args `eventAt` for command `create_timeline_event`: invalid value: integer "
         "`9223372036854775808`, expected i64"},
        {"create_checklist_item", R"({"checklistId":"c","title":"t","required":1})",
         "error:invalid args `required` for command `create_checklist_item`: invalid type: integer `1`, expected a "
         "boolean"},
        {"create_location", R"({"name":"n","latitude":"1"})",
         "error:invalid args `latitude` for command `create_location`: invalid type: string \"1\", expected f64"},
        {"upsert_cached_thread_metadata", R"({"service":"s","remoteThreadId":"r","title":"  "})",
         "error:service, remote_thread_id, and title are required"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(call(c.command, c.body), c.answer);
    }
    // The set-up made the folder but not the file, so a file here would mean that some refusal
    // came after the store was opened.
    EXPECT_FALSE(std::filesystem::exists(store_path()));
}

// The schema is made once per process for each file: a later command finds its work done
// and does not repeat it, not even to put back an index that went missing.
TEST_F(WorkspaceCommandsTest, SchemaRunsOncePerFile) {
    // Makes the schema for this test's file. The folder is new for each test, so work done for an
    // earlier file does not count for this one.
    ok("list_tags");
    // The index serves as a marker: if the schema were run again, it would come back.
    execute("DROP INDEX idx_locations_name");
    // Reads the very table that lost its index, and must still succeed without it.
    ok("list_locations");
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name='idx_locations_name'"), 0);
}

TEST(WorkspaceRecordIds, TenThousandMadeAsFastAsPossibleAreDistinct) {
    // The given prefix, an underscore and forty lowercase hexadecimal digits; the match has to
    // cover the whole id.
    const std::regex form("workspace_[0-9a-f]{40}");
    // A set drops repeats, so a size below the number of ids made reveals a collision.
    std::set<std::string> ids;
    for (int i = 0; i < 10'000; ++i)
        ids.insert(MUST(new_workspace_record_id("workspace")));
    EXPECT_EQ(ids.size(), 10'000u);
    // One id, the smallest in the set, stands for the form of the rest.
    EXPECT_TRUE(std::regex_match(*ids.begin(), form)) << *ids.begin();

    // Two threads racing for the same ticks of the clock.
    std::vector<std::string> first, second;
    // Each thread fills its own vector, so the id maker is the one thing they share and no lock is
    // needed here.
    std::thread other([&] {
        for (int i = 0; i < 5'000; ++i)
            second.push_back(MUST(new_workspace_record_id("tag")));
    });
    for (int i = 0; i < 5'000; ++i)
        first.push_back(MUST(new_workspace_record_id("tag")));
    // The other thread writes to `second` until it ends, so the vector may not be read before this
    // join.
    other.join();
    std::set<std::string> both(first.begin(), first.end());
    both.insert(second.begin(), second.end());
    // 5,000 from each side remain distinct after merging, which rules out repeats within a thread
    // as well as between the two.
    EXPECT_EQ(both.size(), 10'000u);
}

// Records of one kind made back to back through the dispatcher each keep a row (each call
// opens its own connection, so a thousand show it without the tens of seconds ten thousand
// take; the identifiers' own race is the test above).
TEST_F(WorkspaceCommandsTest, RecordsMadeBackToBackAreAllStored) {
    // The same link is sent each time, so the rows differ by id and the store must accept links
    // that are otherwise equal.
    std::set<std::string> ids;
    for (int i = 0; i < 1'000; ++i)
        ids.insert(create("create_entity_link", R"({"sourceType":"a","sourceId":"1","targetType":"b",)"
                                                R"("targetId":"2","relationshipType":"same"})"));
    // A failed create answers an empty id; removing it keeps a failure from being counted as a
    // record.
    ids.erase("");
    EXPECT_EQ(ids.size(), 1'000u);
    // The row count is compared as well as the ids, because an answered id alone does not prove
    // that its row was kept.
    EXPECT_EQ(count("SELECT COUNT(*) FROM entity_links"), 1'000);
}

TEST(WorkspaceTexts, TrimmedByUnicodeWhiteSpace) {
    // The no-break space, the ideographic space and the line break go from the ends, while the two
    // spaces inside the text stay.
    EXPECT_EQ(MUST(required_workspace_text("\u00a0 inner  space\u3000\n", "name")), "inner  space");
    // Text made up of white space is refused, and the second argument supplies the field name in
    // the error.
    EXPECT_EQ(required_workspace_text("\u2028\t", "entity_type").error(), "entity_type is required");
    // For optional text, blanks and an absent value both come out as no value, which is why
    // commands treat a blank filter or parent id as not given.
    EXPECT_EQ(optional_workspace_text(std::string(" \u0085 ")), std::nullopt);
    EXPECT_EQ(optional_workspace_text(std::nullopt), std::nullopt);
    EXPECT_EQ(optional_workspace_text(std::string(" red ")), std::optional<std::string>("red"));
}

}  // namespace
}  // namespace tovik::workspace
