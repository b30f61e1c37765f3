// Where work may execute: the execution-location columns and their version, the registry,
// the user's connections and a plan's execution requirements, through the dispatcher.

#include "runs/locations/cloud_readiness_schema.h"

#include "run_test_support.h"

namespace tovik::runs {
namespace {

// Covers the schema step by calling it directly on the store, and the registry, connection list
// and plan requirements by sending commands through the dispatcher and reading the JSON they
// answer. Several expectations compare whole dumped objects or joined id lists, so a renamed key,
// an added field or a changed order fails them as surely as a wrong value. The requirements test
// replaces its worker for each case and then goes on using the last one.
class ExecutionLocations : public testing::RunStore {};

TEST_F(ExecutionLocations, TheColumnsAreAddedOnceAndTheVersionKeepsItsFirstTime) {
    sql("INSERT INTO workers (id, name, purpose, status, schedule_type, schedule_config, created_at, updated_at) "
        "VALUES ('w1', 'W', 'p', 'active', 'manual', '{}', 1, 1)");
    add_run({.id = "r1", .worker_id = "w1"});
    // Without the version row and, below, without the column, the store stands as if the step had
    // not run, while r1 remains as an old row that must receive the default.
    sql("DELETE FROM tovik_schema_migrations WHERE version=15");
    // A store whose runs lack one column gets that column, and its old rows the default.
    MUST(db.execute_batch("ALTER TABLE worker_runs DROP COLUMN handoff_state"));
    MUST(apply_cloud_readiness_schema());
    EXPECT_EQ(text("SELECT handoff_state FROM worker_runs WHERE id='r1'"), "not_requested");
    int64_t first = number("SELECT applied_at FROM tovik_schema_migrations WHERE version=15");
    // The exact time depends on when the test runs, so only its form is checked: a multiple of
    // 1000.
    EXPECT_EQ(first % 1000, 0);
    // Plants a time that a second application would not produce by itself. If that application
    // rewrote the row, 1000 would be lost; if it inserted another, the count below would be 2.
    sql("UPDATE tovik_schema_migrations SET applied_at=1000 WHERE version=15");
    MUST(apply_cloud_readiness_schema());
    EXPECT_EQ(text("SELECT COUNT(*)||' '||applied_at||' '||name FROM tovik_schema_migrations WHERE version=15"),
              "1 1000 global_cloud_readiness_contracts");
}

// A command that finds no store (a restore or an import may be putting one in place)
// fails and leaves the place empty.
TEST_F(ExecutionLocations, TheColumnsAreNeverAddedToAStoreThatIsNotThere) {
    auto path = MUST(store::database_file_path());
    std::filesystem::remove(path);
    EXPECT_FALSE(apply_cloud_readiness_schema());
    // Checked apart from the failure, because SQLite's default way of opening a database creates a
    // missing file, and a call could fail after leaving an empty one behind.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(ExecutionLocations, TheRegistryIsTheSameFixedCatalogue) {
    auto answer = call("get_cloud_readiness_registry");
    ASSERT_TRUE(answer.ok) << answer.error;
    const auto& registry = answer.value;
    std::string ids;
    // Joins the ids of the three lists in this order, each followed by a space, so one comparison
    // pins membership, order and the boundaries between lists. That is why the expected text ends
    // in a space.
    for (const char* list : {"executionLocations", "executors", "connectionTypes"})
        for (const auto& entry : registry[list])
            ids += entry["id"].get<std::string>() + " ";
    EXPECT_EQ(ids,
              "local_required local_supported cloud_supported either user_presence_required "
              "desktop_browser desktop_local desktop_ai future_cloud "
              "browser_session oauth api_key manual_handoff local_file ");
    EXPECT_EQ(registry["safetyInvariants"].size(), 5u);
    // nlohmann::json keeps object keys sorted, so dump gives them alphabetically whatever order
    // they were set in. Expected text must be written in that order too.
    EXPECT_EQ(registry["executors"][2].dump(),
              R"({"currentHost":"desktop_app","currentlyAvailable":true,"id":"desktop_ai","name":"Tovik AI adapter",)"
              R"("supportedLocations":["local_supported"]})");
    EXPECT_EQ(registry["connectionTypes"][1].dump(),
              R"({"cloudEligible":"provider_dependent","credentialKind":"oauth_reference","id":"oauth",)"
              R"("implemented":false,"storage":"secure_store_only"})");
    EXPECT_EQ(registry["handoffContract"]["fields"].size(), 8u);
    EXPECT_EQ(registry["schedulerContract"]["missedRunPolicy"], "latest_occurrence_only");
}

TEST_F(ExecutionLocations, ConnectionsListProfilesNewestFirstThenEnabledProvidersOldestFirst) {
    auto empty = call("list_universal_connections");
    ASSERT_TRUE(empty.ok) << empty.error;
    // An empty array is a different JSON value from null, so a caller can iterate over the answer
    // even when nothing is connected.
    EXPECT_EQ(empty.value, nlohmann::json::array());

    add_profile("old");
    add_profile("new");
    // The later updated_at puts this profile ahead of the other one, and the cleared status shows
    // that such a profile is still listed.
    sql("UPDATE browser_profiles SET updated_at=5, site_name='Shop', status='cleared' WHERE id='new'");
    // c1 and c2 have equal times and c2 is inserted first, so c1 coming out ahead can be explained
    // by neither time nor insertion order. c0 is the oldest but disabled, and must be absent from
    // the list.
    sql("INSERT INTO ai_provider_configurations (id, provider_id, display_name, status, secret_reference, base_url, "
        "enabled, created_at, updated_at) VALUES ('c2','openai','Second','ready','slot-2','https://api.openai.com',1,2,2), "
        "('c1','anthropic','First','ready','slot-1','https://api.anthropic.com',1,2,2), "
        "('c0','openai','Off','ready','slot-0','https://api.openai.com',0,1,1)");
    auto answer = call("list_universal_connections");
    ASSERT_TRUE(answer.ok) << answer.error;
    std::string listed;
    for (const auto& connection : answer.value)
        listed += connection["id"].get<std::string>() + " ";
    EXPECT_EQ(listed, "new old c1 c2 ");
    EXPECT_EQ(answer.value[0].dump(),
              R"({"connectionType":"browser_session","credentialStorageLocation":"local_webview_data_store",)"
              R"("displayName":"new","id":"new","localOnly":true,"secretPersistedInSqlite":false,"serviceId":"Shop",)"
              R"("status":"cleared","supportedLocations":["local_required","user_presence_required"]})");
    EXPECT_EQ(answer.value[2].dump(),
              R"({"connectionType":"api_key","credentialStorageLocation":"system_credential_store",)"
              R"("displayName":"First","id":"c1","localOnly":true,"secretPersistedInSqlite":false,)"
              R"("serviceId":"anthropic","status":"ready","supportedLocations":["local_supported"]})");
}

TEST_F(ExecutionLocations, RequirementsFollowTheRecipesCapabilitiesAndStages) {
    struct Case {
        const char* name;
        std::optional<std::string> recipe;
        const char* target;
        const char* flags;  // presence browser file
        const char* support;
    };
    // Needing the user's presence outranks needing this device: submit_form sets both the presence
    // and browser flags (110) and selects user_presence_required, while open_page (010) selects
    // local_required. In these rows the supported list narrows only when the browser flag is set.
    // Entries that are not strings, such as 3 and null, are passed over, and a recipe that does
    // not parse gives the same answer as none.
    const Case cases[] = {
        {"no recipe", std::nullopt, "local_supported", "000", "local_supported cloud_supported either"},
        {"unreadable recipe", "{not json", "local_supported", "000", "local_supported cloud_supported either"},
        {"a browser page", R"({"capabilityRequirements":["browser.open_page",3,null]})", "local_required", "010",
         "local_required user_presence_required"},
        {"a form submission", R"({"capabilityRequirements":["browser.submit_form"]})", "user_presence_required", "110",
         "local_required user_presence_required"},
        {"an approval only", R"({"capabilityRequirements":["approval.request"]})", "user_presence_required", "100",
         "local_supported cloud_supported either"},
        {"a screenshot", R"({"capabilityRequirements":["local.capture_screenshot"]})", "local_required", "001",
         "local_supported cloud_supported either"},
        {"a file anywhere in the name", R"({"capabilityRequirements":["ai.read_file"]})", "local_required", "001",
         "local_supported cloud_supported either"},
        {"browser without the dot", R"({"capabilityRequirements":["browser"]})", "local_supported", "000",
         "local_supported cloud_supported either"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("DELETE FROM workers");
        add_worker({.id = "w1"});
        // A case without a recipe stores no row at all, which is a different path from the stored
        // text that fails to parse.
        if (c.recipe)
            sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
                "updated_at) VALUES ('w1', 1, ?1, 'ready', 1, 1)",
                *c.recipe);
        auto answer = call("get_plan_execution_requirements", R"({"workerId":"w1"})");
        ASSERT_TRUE(answer.ok) << answer.error;
        const auto& resolution = answer.value;
        EXPECT_EQ(resolution["selectedTarget"], c.target);
        EXPECT_EQ(resolution["resolvedTarget"], c.target);
        // The available list holds just the selected target, however many locations the
        // theoretical support names.
        EXPECT_EQ(resolution["currentlyAvailable"], nlohmann::json::array({c.target}));
        std::string flags;
        // Builds the digits in the order the case table uses, so 110 means presence and browser
        // but no file.
        for (const char* key : {"requiresUserPresence", "browserDependency", "localFileDependency"})
            flags += resolution[key].get<bool>() ? "1" : "0";
        EXPECT_EQ(flags, c.flags);
        // Compares two fields of the same answer, so in every case signing in interactively is
        // required exactly when a browser is.
        EXPECT_EQ(resolution["interactiveAuthenticationRequired"], resolution["browserDependency"]);
        std::string support;
        for (const auto& id : resolution["theoreticalSupport"])
            support += (support.empty() ? "" : " ") + id.get<std::string>();
        EXPECT_EQ(support, c.support);
    }
    // Relies on the recipe row left by the last case of the loop; were that case to have no
    // recipe, this update would change nothing. The new recipe repeats a capability and a stage
    // provider on purpose.
    sql("UPDATE worker_recipes SET recipe_json=?1",
        R"({"capabilityRequirements":["browser.open_page","browser.open_page"],"stages":[{"provider":"browser"},)"
        R"({"provider":"openai"},{"provider":"browser"}]})");
    auto answer = call("get_plan_execution_requirements", R"({"workerId":"w1"})");
    // Repeated browser needs collapse into one browser_session, and the openai stage adds no
    // entry.
    EXPECT_EQ(answer.value["connectionRequirements"], nlohmann::json::array({"browser_session"}));
    // Here repeats are kept: the required list gives the recipe's capabilities back as written,
    // unlike the connection list above.
    EXPECT_EQ(answer.value["capabilityResolution"].dump(),
              R"({"required":["browser.open_page","browser.open_page"],"resolvedBy":"desktop_capability_registry"})");
    EXPECT_EQ(answer.value["validation"]["reason"], "Tovik currently executes every responsibility on this device.");
    // An unknown worker is answered with the same default target as a worker without a recipe.
    EXPECT_EQ(call("get_plan_execution_requirements", R"({"workerId":"nobody"})").value["selectedTarget"],
              "local_supported");
}

}  // namespace
}  // namespace tovik::runs
