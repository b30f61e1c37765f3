// Campaign programs through the dispatcher: saving with its versions and refusals, the
// edit base, the external reference of a mirrored program, listing by worker, status
// changes with the slot schedules they start and stop, and the marketing mirror.

#include <gtest/gtest.h>

#include <string>

#include <nlohmann/json.hpp>

#include "campaign_store_support.h"
#include "campaigns/marketing_campaign_programs.h"
#include "campaigns/slot_schedules.h"
#include "marketing/campaigns/campaign_policies.h"
#include "marketing/content_commands.h"
#include "marketing/tables/marketing_store.h"
#include "store/sqlite/transaction.h"

namespace tovik::campaigns {
namespace {

using nlohmann::json;
using testing::custom_assignment;
using testing::definition;
using testing::slot;

// The first test spells out this same time and zone in its reordered input and its expected stored
// text, so a change here has to be made there too.
json daily() { return {{"kind", "daily"}, {"time", "09:00"}, {"timezone", "Europe/Paris"}}; }

// Each test starts with the worker w1 already in place, because a save whose definition names an
// unknown worker is refused. Tests that need another worker add it themselves before saving.
class CampaignPrograms : public testing::CampaignStore {
protected:
    CampaignPrograms() { add_task("w1"); }

    // The worker is taken as JSON rather than a string so that a test can pass null for an
    // assignment nobody has yet. A null worker can be saved in a draft but not activated, while an
    // empty string is refused even in a draft.
    json one_slot(const json& worker = "w1") {
        return definition(json::array({slot("s1", daily(), json::array({custom_assignment("a1", worker)}))}));
    }
};

TEST_F(CampaignPrograms, ASaveAddsAVersionOnlyWhenTheStoredTextChanges) {
    json input = blueprint(one_slot());
    const std::string id = save(input);
    // The prefix is 9 characters long, so a generated id has 41.
    ASSERT_EQ(id.size(), std::string("campaign_").size() + 32);
    // With the id set, the saves below update this program instead of creating another.
    input["id"] = id;
    // The same definition with its keys in another order and unknown keys is the same text.
    input["definition"] = json::parse(R"({"slots":[{"assignments":[{"taskKind":"custom","id":"a1","workerId":"w1",
        "decisions":{"approvalPolicy":"always_ask","goal":"Find a bike"},"dependsOn":[]}],"title":"Part s1","id":"s1",
        "schedule":{"timezone":"Europe/Paris","time":"09:00","kind":"daily"}}],"name":"ignored",
        "sharedDecisions":{"city":"Lyon"},"summary":"Weekly bike search."})");
    // The name is stored trimmed and is kept apart from the versioned definition, so this save
    // renames the program while its version number stays 1.
    input["name"] = "  Bikes  ";
    auto second = call("save_campaign_blueprint", json{{"input", input}}.dump());
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(second.value["versionNumber"], 1);
    EXPECT_EQ(second.value["name"], "Bikes");
    EXPECT_EQ(second.value["scheduleError"], nullptr);
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_program_versions"), 1);

    // Each goal alters the stored text, so these two saves add versions 2 and 3.
    for (const char* goal : {"Find a helmet", "Find a lock"}) {
        input["definition"]["slots"][0]["assignments"][0]["decisions"]["goal"] = goal;
        save(input);
    }
    auto got = call("get_campaign_blueprint", json{{"id", id}}.dump());
    ASSERT_TRUE(got.ok) << got.error;
    // A version id is the program id followed by -v and the number, and the latest save becomes
    // the active version.
    EXPECT_EQ(got.value["activeVersionId"], id + "-v3");
    EXPECT_EQ(got.value["versionNumber"], 3);
    EXPECT_EQ(got.value["externalKind"], nullptr);
    EXPECT_EQ(got.value["definition"]["slots"][0]["assignments"][0]["decisions"]["goal"], "Find a lock");
    // Version 1 is still as first written after two later saves. The stored form has sorted keys,
    // filled-in defaults such as customFields and inheritDefaults, and no unknown keys such as the
    // definition's name. That form is what lets the reordered input above compare equal, so
    // altering it would make unchanged definitions look new.
    EXPECT_EQ(text("SELECT definition_json FROM campaign_program_versions WHERE version_number=1"),
              R"({"sharedDecisions":{"city":"Lyon"},"slots":[{"assignments":[{"customFields":[],"decisionVariants":[],)"
              R"("decisions":{"approvalPolicy":"always_ask","goal":"Find a bike"},"dependsOn":[],"id":"a1",)"
              R"("taskKind":"custom","workerId":"w1"}],"id":"s1","inheritDefaults":true,"schedule":{"kind":"daily",)"
              R"("time":"09:00","timezone":"Europe/Paris"},"title":"Part s1"}],"summary":"Weekly bike search."})");
}

// Every case starts from a blueprint that would save and replaces one or two of its top-level
// keys, so the expected error can be traced to that change.
TEST_F(CampaignPrograms, RefusedSavesLeaveNothing) {
    // This sits exactly on the limit: 120 bytes are accepted at the end of the test, and one more
    // byte is refused in the table.
    const std::string name_120(120, 'n');
    struct Case {
        const char* name;
        json change;
        std::string error;
    };
    // The base case sends no id, so there is no stored program the base could match, and it gets
    // the same answer as a stale edit. The worker cases leave the status alone, which shows that
    // references are checked on every save and not only on activation.
    const Case cases[] = {
        {"status", {{"status", "Active"}}, "Choose a supported campaign status"},
        {"creation mode", {{"creationMode", "typed"}}, "Choose how this campaign was created"},
        {"blank name", {{"name", "   "}}, "Give the campaign a name under 120 characters"},
        {"name of 121 bytes", {{"name", name_120 + "n"}}, "Give the campaign a name under 120 characters"},
        {"definition", {{"definition", json::array()}}, "A campaign must have a structured definition"},
        {"activation checks", {{"status", "active"}, {"definition", definition(json::array())}},
         "Add at least one scheduled campaign slot before activation"},
        {"deleted worker", {{"definition", one_slot("gone")}}, "A Campaign references a Task that no longer exists"},
        {"empty worker id", {{"definition", one_slot("")}}, "A Campaign references a Task that no longer exists"},
        {"base of a new program", {{"base", {{"name", "Bike search"}, {"versionId", "x-v1"}, {"status", "draft"}}}},
         "This campaign changed while you were editing. Reopen it to review the latest version."},
        {"definition missing", {{"definition", nullptr}}, "A campaign must have a structured definition"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        json input = blueprint(one_slot());
        // Whole values are replaced, not merged. The last case therefore sends a definition key
        // holding null rather than leaving the key out.
        for (auto& [key, value] : c.change.items())
            input[key] = value;
        auto answer = call("save_campaign_blueprint", json{{"input", input}}.dump());
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
    }
    // The count is taken after all the cases, so a program row left behind by any one of them
    // would show up here.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_programs"), 0);
    // This is the accepted side of two refusals above: a name of exactly 120 bytes, and a null
    // worker where the empty id was turned away.
    json input = blueprint(one_slot());
    input["name"] = name_120;
    input["definition"] = one_slot(nullptr);
    EXPECT_FALSE(save(input).empty());
    // An input without a required field fails while it is being read. Only the field's name is
    // looked for in the message, so the rest of the wording may change.
    auto unread = call("save_campaign_blueprint", R"({"input":{"name":"x","status":"draft"}})");
    EXPECT_FALSE(unread.ok);
    EXPECT_NE(unread.error.find("creationMode"), std::string::npos) << unread.error;
}

TEST_F(CampaignPrograms, AStaleEditIsRefusedAndTheCurrentOneSaves) {
    json input = blueprint(one_slot());
    const std::string id = save(input);
    input["id"] = id;
    // The base records the name, version and status the editor started from. It matches the stored
    // program for the next save, which then moves the active version on to -v2.
    input["base"] = {{"name", "Bike search"}, {"versionId", id + "-v1"}, {"status", "draft"}};
    input["definition"]["summary"] = "Second";
    save(input);
    // The base still names -v1 while -v2 is active. The summary is new text, so the refusal comes
    // from the base and not from an unchanged definition.
    input["definition"]["summary"] = "Third, from the same starting point";
    auto stale = call("save_campaign_blueprint", json{{"input", input}}.dump());
    EXPECT_EQ(stale.error, "This campaign changed while you were editing. Reopen it to review the latest version.");
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_program_versions"), 2);
}

TEST_F(CampaignPrograms, AnExternalReferenceFindsTheProgramItMirrors) {
    json input = blueprint(one_slot(), "draft", "legacy_adapter");
    input["externalKind"] = "marketing_campaign";
    input["externalId"] = "mc1";
    const std::string id = save(input);
    const auto created = number("SELECT created_at FROM campaign_programs");
    // The input still has no id, so the second save can find its program only through the external
    // kind and id. Without that match a second program would appear.
    input["name"] = "Renamed";
    EXPECT_EQ(save(input), id);
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_programs"), 1);
    EXPECT_EQ(number("SELECT created_at FROM campaign_programs"), created);
    EXPECT_EQ(text("SELECT name FROM campaign_programs"), "Renamed");
}

TEST_F(CampaignPrograms, ALegacyProgramSavedActiveIsPausedWhenItCannotRun) {
    // The only assignment has no worker, which is enough to block activation. The creation mode
    // then decides the outcome: the guided save is refused outright, while the legacy one is
    // stored as paused with the same message in scheduleError.
    json not_ready = definition(json::array({slot("s1", daily(), json::array({custom_assignment("a1", nullptr)}))}));
    auto guided = call("save_campaign_blueprint", json{{"input", blueprint(not_ready, "active", "guided")}}.dump());
    EXPECT_EQ(guided.error, "Choose an existing Task for each assignment in Part s1");
    auto legacy = call("save_campaign_blueprint", json{{"input", blueprint(not_ready, "active", "legacy_adapter")}}.dump());
    ASSERT_TRUE(legacy.ok) << legacy.error;
    EXPECT_EQ(legacy.value["status"], "paused");
    EXPECT_EQ(legacy.value["scheduleError"], "Choose an existing Task for each assignment in Part s1");
    // A program that was stored as paused gets no slot schedule rows, even though the caller asked
    // for active.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_slot_schedule_state"), 0);
}

TEST_F(CampaignPrograms, ListingKeepsTheNewestFirstAndFiltersByWorker) {
    add_task("w2");
    const std::string first = save(blueprint(one_slot()));
    const std::string second = save(blueprint(one_slot("w2")));
    // The two saves may fall on the same clock value, so the first is pushed back to 1 to make the
    // order certain.
    sql("UPDATE campaign_programs SET updated_at=1 WHERE id=?1", first);
    // A program whose active version row is gone is neither listed nor found.
    sql("INSERT INTO campaign_programs(id,name,status,active_version_id,created_at,updated_at) "
        "VALUES('orphan','Orphan','draft','missing',1,9999999999999)");
    // An unreadable definition does not drop its program from the list or fail the call; the
    // program comes back with an empty object as its definition.
    sql("UPDATE campaign_program_versions SET definition_json='not json' WHERE campaign_id=?1", second);
    auto all = call("list_campaign_blueprints", R"({"workerId":null})");
    ASSERT_TRUE(all.ok) << all.error;
    // The orphan has by far the highest updated_at, so it would stand first if it were listed at
    // all.
    ASSERT_EQ(all.value.size(), 2u);
    EXPECT_EQ(all.value[0]["id"], second);
    EXPECT_EQ(all.value[0]["definition"], json::object());
    EXPECT_EQ(all.value[1]["id"], first);
    auto by_worker = call("list_campaign_blueprints", R"({"workerId":"w1"})");
    ASSERT_EQ(by_worker.value.size(), 1u);
    EXPECT_EQ(by_worker.value[0]["id"], first);
    // A worker that no program uses gives an empty array, not an error.
    EXPECT_EQ(call("list_campaign_blueprints", R"({"workerId":"nobody"})").value, json::array());
    EXPECT_EQ(call("get_campaign_blueprint", R"({"id":"orphan"})").error, "Campaign not found");
}

TEST_F(CampaignPrograms, StatusChangesStartAndStopTheSlotSchedules) {
    // One timed slot and one manual slot, because activation treats them differently.
    json two_slots = definition(json::array({slot("s1", daily(), json::array({custom_assignment("a1", "w1")})),
                                             slot("s2", {{"kind", "manual"}}, json::array({custom_assignment("a1", "w1")}))}));
    const std::string id = save(blueprint(two_slots));
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_slot_schedule_state"), 0);
    auto set = [&](const char* status) {
        return call("set_campaign_status", json{{"input", {{"id", id}, {"status", status}}}}.dump());
    };
    auto active = set("active");
    ASSERT_TRUE(active.ok) << active.error;
    EXPECT_EQ(active.value["status"], "active");
    // Both slots get a row, but only the daily one gets a next run. The manual slot's next_run_at
    // is NULL, which the query prints as 1.
    EXPECT_EQ(rows("SELECT slot_id||' '||(next_run_at IS NULL) AS line FROM campaign_slot_schedule_state "
                   "ORDER BY slot_id"),
              "s1 0 | s2 1");
    // 42 is a marker that no computed time would match. Setting active on a program that is
    // already active must leave it, or a repeated request would move a run that is already due.
    sql("UPDATE campaign_slot_schedule_state SET next_run_at=42 WHERE slot_id='s1'");
    ASSERT_TRUE(set("active").ok);
    EXPECT_EQ(number("SELECT next_run_at FROM campaign_slot_schedule_state WHERE slot_id='s1'"), 42);
    // Only the first pass starts from an active program and removes rows. The other two move
    // between inactive statuses and must not bring any back.
    for (const char* status : {"paused", "draft", "completed"}) {
        SCOPED_TRACE(status);
        auto changed = set(status);
        ASSERT_TRUE(changed.ok) << changed.error;
        EXPECT_EQ(changed.value["status"], status);
        EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_slot_schedule_state"), 0);
    }
    // The rows were deleted on leaving active, so the marker is gone and the next run is computed
    // afresh. This also shows that a completed program can be activated again.
    ASSERT_TRUE(set("active").ok);
    EXPECT_NE(number("SELECT next_run_at FROM campaign_slot_schedule_state WHERE slot_id='s1'"), 42);
}

TEST_F(CampaignPrograms, StatusRefusalsChangeNothing) {
    const std::string draft = save(blueprint(one_slot(nullptr)));
    const std::string broken = save(blueprint(one_slot()));
    // The definition is damaged directly in the table because a save would not accept it.
    sql("UPDATE campaign_program_versions SET definition_json='{' WHERE campaign_id=?1", broken);
    struct Case {
        std::string id;
        const char* status;
        const char* error;
    };
    // The first case shows that the status is matched with its exact letter case, and before the
    // draft's missing worker is reported. The last one shows that an unknown id is refused for a
    // status that needs no activation checks as well.
    for (const Case& c : {Case{draft, "Active", "Choose a supported Campaign status"},
                          Case{draft, "active", "Choose an existing Task for each assignment in Part s1"},
                          Case{broken, "active", "Campaign definition could not be read"},
                          Case{"nobody", "active", "Campaign not found"},
                          Case{"nobody", "completed", "Campaign not found"}}) {
        SCOPED_TRACE(c.error);
        auto answer = call("set_campaign_status", json{{"input", {{"id", c.id}, {"status", c.status}}}}.dump());
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.error, c.error);
    }
    // Both programs keep the draft status they were saved with.
    EXPECT_EQ(rows("SELECT status AS line FROM campaign_programs ORDER BY id"), "draft | draft");
}

TEST_F(CampaignPrograms, AnUnchangedSlotKeepsItsNextRunAcrossVersions) {
    json input = blueprint(definition(json::array({slot("keep", daily(), json::array({custom_assignment("a1", "w1")})),
                                                   slot("move", daily(), json::array({custom_assignment("a1", "w1")})),
                                                   slot("drop", daily(), json::array({custom_assignment("a1", "w1")}))})),
                           "active");
    // Storing the returned id in the input turns the later save into a new version of the same
    // program.
    input["id"] = save(input);
    // All three rows get the marker 7, so after the next save a 7 means the time was kept and
    // another number means it was recomputed.
    sql("UPDATE campaign_slot_schedule_state SET next_run_at=7");
    auto& slots = input["definition"]["slots"];
    // This changes the definition, and so the version, but not the slot's schedule. Its next run
    // has to survive.
    slots[0]["assignments"][0]["decisions"]["goal"] = "Other Tasks, same schedule";
    slots[1]["schedule"]["time"] = "10:00";
    // Index 2 is the slot called drop; the new slot then takes its place. As slots is a reference
    // into input, these edits are part of what gets saved.
    slots.erase(2);
    slots.push_back(slot("new", {{"kind", "manual"}}, json::array({custom_assignment("a1", "w1")})));
    save(input);
    // Comparing next_run_at with 7 gives 1 for keep and 0 for move, whose time went from 09:00 to
    // 10:00. It gives NULL for the manual slot, printed as none. The dropped slot has no row, and
    // all the remaining rows point at version 2, including the one whose time was kept.
    EXPECT_EQ(rows("SELECT slot_id||' '||coalesce(next_run_at=7,'none')||' '||campaign_version_id AS line FROM "
                   "campaign_slot_schedule_state ORDER BY slot_id"),
              "keep 1 " + input["id"].get<std::string>() + "-v2 | move 0 " + input["id"].get<std::string>() +
                  "-v2 | new none " + input["id"].get<std::string>() + "-v2");
}

TEST_F(CampaignPrograms, MarketingCampaignsAreMirroredOnceAndFollowTheirData) {
    MUST(marketing::tables::ensure_marketing_schema(db));
    // The schedule type says daily but the config says weekdays. The mirrored slot is expected to
    // follow the kind in the config.
    add_worker({.id = "mw", .status = "active", .schedule_type = "daily",
                .schedule_config = R"({"time":"08:00","timezone":"UTC","kind":"weekdays"})"});
    sql("INSERT INTO marketing_profiles(worker_id,goal,audience,formats_json,created_at,updated_at) "
        "VALUES('mw','Sell bikes','Cyclists','not json',1,1)");
    sql("INSERT INTO marketing_campaigns(id,worker_id,name,status,cta_mode,created_at,updated_at) "
        "VALUES('mc1','mw','Spring','paused','suggest',1,1)");
    // One policy is an empty object and the other cannot be parsed. Both must fall back to default
    // decisions, as must the profile's unreadable formats. There is no WHERE clause because mc1 is
    // the only campaign at this point.
    sql("UPDATE marketing_campaigns SET copy_policy_json='{}', visual_policy_json='{'");
    // A campaign whose worker has no profile is left alone.
    add_worker({.id = "bare"});
    sql("INSERT INTO marketing_campaigns(id,worker_id,name,created_at,updated_at) VALUES('mc2','bare','Bare',1,1)");

    // This call also mirrors the marketing campaigns. Running it twice must not add a second
    // program for mc1.
    ASSERT_TRUE(reset_running_campaign_occurrences());
    ASSERT_TRUE(reset_running_campaign_occurrences());
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_programs"), 1);
    auto listed = call("list_campaign_blueprints", R"({"workerId":"mw"})");
    ASSERT_EQ(listed.value.size(), 1u);
    const json& program = listed.value[0];
    // A paused marketing campaign is mirrored as a draft program.
    EXPECT_EQ(program["status"], "draft");
    EXPECT_EQ(program["creationMode"], "legacy_adapter");
    EXPECT_EQ(program["externalId"], "mc1");
    const json& slot_value = program["definition"]["slots"][0];
    EXPECT_EQ(slot_value["schedule"], json({{"kind", "weekdays"}, {"time", "08:00"}, {"timezone", "UTC"}}));
    const json& decisions = slot_value["assignments"][0]["decisions"];
    // These values come from the fallbacks: both policies lack usable choices, and the unreadable
    // formats leave the platform list empty.
    EXPECT_EQ(decisions["copyMode"], "prepare");
    EXPECT_EQ(decisions["imageMode"], "reference_preferred");
    EXPECT_EQ(decisions["imageDirection"], "");
    EXPECT_EQ(decisions["platforms"], json::array());
    EXPECT_EQ(program["definition"]["summary"], "Ongoing marketing for Cyclists");

    // Active with its posting destinations chosen, the program runs on the worker's schedule.
    sql("UPDATE marketing_campaigns SET status='active', cta_mode='link' WHERE id='mc1'");
    sql("UPDATE marketing_profiles SET formats_json='[\"instagram_post\"]'");
    // This mirrors a single worker's campaigns directly. The changed link mode and formats alter
    // the definition, so the existing program gains version 2 rather than a twin.
    ASSERT_TRUE(mirror_worker_marketing_campaign_programs(db, "mw"));
    EXPECT_EQ(rows("SELECT version_number||' '||creation_mode AS line FROM campaign_program_versions ORDER BY 1"),
              "1 legacy_adapter | 2 legacy_adapter");
    // The dash stands for a NULL schedule_error, meaning activation met no obstacle this time.
    EXPECT_EQ(text("SELECT status||' '||coalesce(schedule_error,'-') FROM campaign_programs"), "active -");
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_slot_schedule_state"), 1);
}

// Saving a marketing campaign's policies rewrites its program before the answer comes back,
// with the mirror the application installs; a save that changes nothing adds no version.
TEST_F(CampaignPrograms, SavingAMarketingCampaignsPoliciesMirrorsItsProgramAtOnce) {
    MUST(marketing::tables::ensure_marketing_schema(db));
    marketing::register_content_commands(table);
    // The hook is handed the worker and not the campaign, so one save mirrors all of that worker's
    // campaigns.
    marketing::install_campaign_policies_saved([](store::Database& connection, std::string_view worker_id) {
        return mirror_worker_marketing_campaign_programs(connection, worker_id);
    });
    // The hook outlives the test body unless it is removed. A destructor does that even when a
    // failed ASSERT returns early, so later tests do not run with it still installed.
    struct Uninstall {
        ~Uninstall() { marketing::install_campaign_policies_saved(nullptr); }
    } uninstall;
    add_worker({.id = "mw", .status = "active", .schedule_type = "daily",
                .schedule_config = R"({"time":"08:00","timezone":"UTC","kind":"daily"})"});
    sql("INSERT INTO marketing_profiles(worker_id,goal,audience,formats_json,created_at,updated_at) "
        "VALUES('mw','Sell bikes','Cyclists','[\"instagram_post\"]',1,1)");
    // The id is bound once and used twice, so mc2 is named Spring mc2.
    for (const char* id : {"mc1", "mc2"})
        sql("INSERT INTO marketing_campaigns(id,worker_id,name,status,cta_mode,created_at,updated_at) "
            "VALUES(?1,'mw','Spring '||?1,'active','suggest',1,1)",
            std::string(id));

    auto save_policies = [&](const json& choice) {
        auto answer = call("save_marketing_campaign_policies", choice.dump());
        EXPECT_TRUE(answer.ok) << answer.error;
    };
    // The save also renames the campaign, so Summer in the program's name proves that the mirror
    // ran after the new values were stored.
    const json choice = {{"campaignId", "mc1"}, {"copyMode", "use_own"}, {"visualMode", "fresh_generation"},
                         {"visualInstructions", "Bright studio light"}, {"allowOnImageText", false},
                         {"campaignName", "Summer"}};
    save_policies(choice);
    // Both campaigns of the worker are mirrored; the saved one carries its new choices.
    EXPECT_EQ(rows("SELECT external_id||' '||name||' '||status AS line FROM campaign_programs ORDER BY 1"),
              "mc1 Summer active | mc2 Spring mc2 active");
    auto listed = call("list_campaign_blueprints", R"({"workerId":"mw"})");
    ASSERT_TRUE(listed.ok) << listed.error;
    json decisions;
    // The program is looked up by its external id because both were mirrored by the same save and
    // their order in the list is not what this test is about.
    for (const json& program : listed.value)
        if (program["externalId"] == "mc1")
            decisions = program["definition"]["slots"][0]["assignments"][0]["decisions"];
    // The policy names differ from the program's: visualMode arrives as imageMode and
    // visualInstructions as imageDirection.
    EXPECT_EQ(decisions["copyMode"], "use_own");
    EXPECT_EQ(decisions["imageMode"], "fresh_generation");
    EXPECT_EQ(decisions["imageDirection"], "Bright studio light");
    // One row for the single slot of each of the two active programs.
    EXPECT_EQ(number("SELECT COUNT(*) FROM campaign_slot_schedule_state"), 2);

    // The same choices are sent again and must add nothing; only the changed copy mode after them
    // does. Three saves therefore leave mc1 with two versions and mc2, mirrored each time without
    // a change, with one.
    save_policies(choice);
    json changed = choice;
    changed["copyMode"] = "none";
    save_policies(changed);
    EXPECT_EQ(rows("SELECT c.external_id||' '||v.version_number AS line FROM campaign_program_versions v JOIN "
                   "campaign_programs c ON c.id=v.campaign_id ORDER BY 1"),
              "mc1 1 | mc1 2 | mc2 1");
}

TEST_F(CampaignPrograms, TheOpenerAddsTheLaterColumnsToOlderTablesAndKeepsTheirRows) {
    // The first two tables are simply missing when the database is opened again, while the third
    // is put back below in a narrower form that already holds a row.
    sql("DROP TABLE campaign_slot_schedule_state");
    sql("DROP TABLE campaign_manual_requests");
    sql("DROP TABLE campaign_occurrence_task_runs");
    // These seven columns take positions 0 to 6, so the check for cid 7 and above lists exactly
    // the columns the opener added.
    sql("CREATE TABLE campaign_occurrence_task_runs (occurrence_id TEXT NOT NULL, assignment_id TEXT NOT NULL, "
        "worker_id TEXT, worker_run_id TEXT, status TEXT NOT NULL DEFAULT 'planned', created_at INTEGER NOT NULL, "
        "updated_at INTEGER NOT NULL, PRIMARY KEY (occurrence_id, assignment_id))");
    sql("INSERT INTO campaign_occurrence_task_runs(occurrence_id,assignment_id,created_at,updated_at) "
        "VALUES('o','a',1,1)");
    auto opened = open_campaign_database();
    ASSERT_TRUE(opened) << opened.error();
    EXPECT_EQ(rows("SELECT name AS line FROM pragma_table_info('campaign_occurrence_task_runs') WHERE cid>=7"),
              "decisions_json | depends_on_json | input_snapshot_json | error_message | completed_at | carrier_id");
    // The old row gets the defaults of the new columns: an empty object, an empty array and
    // another empty object, then two NULLs printed as dashes.
    EXPECT_EQ(text("SELECT decisions_json||depends_on_json||input_snapshot_json||coalesce(error_message,'-')||"
                   "coalesce(completed_at,'-') FROM campaign_occurrence_task_runs"),
              "{}[]{}--");
    // The count includes the two dropped tables, so it also proves that they were created again.
    EXPECT_EQ(number("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'campaign%' AND type='table'"), 6);
    // SQLite refuses to add a column that already exists, so opening a database that is already up
    // to date has to work without repeating those changes.
    EXPECT_TRUE(open_campaign_database());
}

}  // namespace
}  // namespace tovik::campaigns
