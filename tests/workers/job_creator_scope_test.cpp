// The upgrade that gives interview-made job workers back the search scope chosen in the
// interview, run by the upgrade list over a store seeded as an older version left it.

#include <string>

#include <gtest/gtest.h>

#include "workers/worker_test_support.h"

namespace tovik::workers {
namespace {

using nlohmann::json;

// The starting settings of each score step a test seeds. The criterion `old` serves as a marker in
// the printed steps: `["old"]` means the upgrade left the step alone, `["Analyst"]` means it took
// the role fact of the bound profile, and `[]` means it emptied the list.
constexpr const char* k_score_config = R"({"criteriaSource":"candidate_profile","fields":["title"],"criteria":["old"]})";

class JobCreatorScope : public testing::WorkerStore {
protected:
    // An interview-made job worker with a candidate score step, a submit step and a title
    // step, and an active plan whose steps bind them.
    void add_job_worker(const std::string& id, const std::string& next_action, bool score_enabled = true) {
        // The worker row comes first and its pointer to the active plan last, when the version row
        // it names is in the store. `active_plan` joins on that pointer and would find nothing
        // without it.
        add_worker({.id = id, .template_id = "job-application-assistant", .template_version = 1});
        // The recipe's `nextAction` is the interview answer the upgrade goes by. With equal steps
        // and plans, `save` and `score` here are what lead to different results below.
        sql("INSERT INTO worker_recipes (worker_id, recipe_version, recipe_json, availability_state, created_at, "
            "updated_at) VALUES (?1, 1, ?2, 'available', 1, 1)",
            id, json{{"startingPath", "interview.JOBS"}, {"inputs", {{"answers", {{"nextAction", next_action}}}}}}.dump());
        // Step ids are built from the worker id, so `save` gets `save-score`, `save-submit` and
        // `save-open` at positions 0, 1 and 2, and several workers can share one store.
        add_step(id + "-score", id, 0, "score_items", k_score_config, score_enabled);
        add_step(id + "-submit", id, 1, "submit_job_applications", "{}", true);
        add_step(id + "-open", id, 2, "open_page", R"({"url":"https://example.com"})", true);
        // The plan repeats what the step rows say about switches and settings, because the upgrade
        // has to change both copies alike. The page step has no `configuration` key at all.
        json plan = {{"steps",
                      {{{"id", "n1"}, {"workerStepIds", {id + "-score"}}, {"enabled", score_enabled},
                        {"configuration", json::parse(k_score_config)}},
                       {{"id", "n2"}, {"workerStepIds", {id + "-submit"}}, {"enabled", true}, {"configuration", json::object()}},
                       {{"id", "n3"}, {"workerStepIds", {id + "-open"}}, {"enabled", true}}}}};
        sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, source, "
            "created_at) VALUES (?1, ?2, 1, 'active', ?3, 'legacy_adapter', 1)",
            id + "-v1", id, plan.dump());
        sql("UPDATE workers SET active_plan_version_id=?2 WHERE id=?1", id, id + "-v1");
    }

    // Binds a worker to one shared profile whose role fact is `Analyst`. The profile and the fact
    // are inserted with OR IGNORE, so a second worker in the same test adds just its own link row.
    void bind_profile_with_role(const std::string& worker_id) {
        sql("INSERT OR IGNORE INTO candidate_profiles (id, label, original_filename, mime_type, stored_path, "
            "content_hash, byte_size, created_at, updated_at) VALUES ('p', 'Me', 'cv.pdf', 'application/pdf', '', 'h', "
            "1, 1, 1)");
        sql("INSERT OR IGNORE INTO candidate_profile_facts (id, candidate_profile_id, fact_type, value, created_at, "
            "updated_at) VALUES ('f', 'p', 'role', 'Analyst', 1, 1)");
        // No columns are named here, so the values depend on the order and number of the table's
        // columns.
        sql("INSERT INTO worker_candidate_profiles VALUES (?1, 'p', 1, 1, 1)", worker_id);
    }

    // Takes away the record of version 53 and runs the upgrade list again, so that this upgrade
    // meets the rows the test has just seeded. The rows must therefore be added before the call.
    void upgrade_again() {
        sql("DELETE FROM tovik_schema_migrations WHERE version=53");
        MUST(upgrade::migrate_database(db));
    }

    // Prints each step as its switch followed directly by its criteria, in position order. `0[] 0
    // 1` reads as: score step off with an empty list, submit step off, page step on. The inner
    // SELECT sets the order in which the entries are joined.
    std::string steps_of(const std::string& worker_id) {
        return text("SELECT group_concat(is_enabled||COALESCE(json_extract(config_json,'$.criteria'),''),' ') FROM "
                    "(SELECT * FROM worker_steps WHERE worker_id=?1 ORDER BY position)",
                    worker_id);
    }
    // Follows the worker's pointer rather than a fixed id, so after a repair it returns the new
    // version's plan and not that of `-v1`.
    json active_plan(const std::string& worker_id) {
        return json::parse(text("SELECT plan_json FROM responsibility_plan_versions v JOIN workers w "
                                "ON w.active_plan_version_id=v.id WHERE w.id=?1",
                                worker_id));
    }
    bool recorded() { return number("SELECT COUNT(*) FROM tovik_schema_migrations WHERE version=53") == 1; }
};

TEST_F(JobCreatorScope, TheInterviewAnswerDecidesWhichStagesStayOn) {
    // Four starting points: the answer `save`, the answer `score` with a profile, `score` without
    // a profile, and `score` with the score step already off.
    add_job_worker("save", "save");
    add_job_worker("score", "score");
    bind_profile_with_role("score");
    add_job_worker("bare", "score");
    add_job_worker("off", "score", false);
    bind_profile_with_role("off");
    upgrade_again();
    EXPECT_TRUE(recorded());

    // Steps that are not job stages (the page step's null criteria) are never written.
    EXPECT_EQ(steps_of("save"), "0[] 0 1");
    // The score step stays on with the profile's role as its criterion, while the submit step goes
    // off here too.
    EXPECT_EQ(steps_of("score"), R"(1["Analyst"] 0 1)");
    // Without a profile there is no role to score against, so the step ends switched off with an
    // empty list.
    EXPECT_EQ(steps_of("bare"), "0[] 0 1");
    // A step that was off is not switched on, yet it still receives the profile's criterion.
    EXPECT_EQ(steps_of("off"), R"(0["Analyst"] 0 1)");
    // The seeded time of 1 shows that the row was not rewritten, not even with equal values.
    // Joining it to an empty string turns the number into text for the helper.
    EXPECT_EQ(text("SELECT ''||updated_at FROM worker_steps WHERE id='save-open'"), "1");

    json plan = active_plan("save");
    EXPECT_EQ(plan["steps"][0]["enabled"], false);
    EXPECT_EQ(plan["steps"][0]["configuration"]["criteria"], json::array());
    EXPECT_EQ(plan["steps"][1]["enabled"], false);
    EXPECT_EQ(plan["steps"][2]["enabled"], true);
    EXPECT_EQ(active_plan("score")["steps"][0]["configuration"]["criteria"], json({"Analyst"}));
    // The old plan is not edited in place: it is superseded, and version 2 names it as its parent.
    EXPECT_EQ(text("SELECT status FROM responsibility_plan_versions WHERE id='save-v1'"), "superseded");
    EXPECT_EQ(text("SELECT version_number||' '||parent_version_id||' '||source||' '||actor||' '||change_summary FROM "
                   "responsibility_plan_versions v JOIN workers w ON w.active_plan_version_id=v.id WHERE w.id='save'"),
              "2 save-v1 job_scope_repair system Restored the search scope selected in the interview.");

    // Once recorded, a later upgrade changes nothing.
    sql("UPDATE worker_steps SET is_enabled=1 WHERE id='save-submit'");
    // The submit step was switched on by hand just before. With version 53 recorded, the upgrade
    // must not switch it off again.
    MUST(upgrade::migrate_database(db));
    EXPECT_EQ(steps_of("save"), "0[] 1 1");
}

// Each worker answers `save` and would be repaired, but carries one sign that it has moved on: an
// edit in its activity, an installation row, an open draft, or a plan without `steps`.
TEST_F(JobCreatorScope, EditedInstalledAndChangedWorkersAreLeftAlone) {
    add_job_worker("edited", "save");
    add_activity("a1", "edited", "worker_updated", "Edited", 1);
    add_job_worker("installed", "save");
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, installed_at) "
        "VALUES ('installed', 'pkg', 1, 1)");
    add_job_worker("drafted", "save");
    sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, created_at) "
        "VALUES ('d', 'drafted', 2, 'draft', '{}', 1)");
    add_job_worker("unreadable", "save");
    sql("UPDATE responsibility_plan_versions SET plan_json='{\"nodes\":[]}' WHERE id='unreadable-v1'");
    upgrade_again();
    for (const char* worker : {"edited", "installed", "drafted", "unreadable"}) {
        SCOPED_TRACE(worker);
        EXPECT_EQ(steps_of(worker), R"(1["old"] 1 1)");
    }
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions WHERE source='job_scope_repair'"), 0);
    // Workers passed over for these reasons do not hold back the record, unlike a worker with a
    // live run.
    EXPECT_TRUE(recorded());
}

// A paused run counts as live. The free worker is repaired on the first pass although the version
// stays unrecorded.
TEST_F(JobCreatorScope, AWorkerWithALiveRunDefersTheRecordUntilItEnds) {
    add_job_worker("busy", "save");
    add_job_worker("free", "save");
    add_run({.id = "r", .worker_id = "busy", .status = "paused"});
    upgrade_again();
    EXPECT_FALSE(recorded());
    EXPECT_EQ(steps_of("busy"), R"(1["old"] 1 1)");
    EXPECT_EQ(steps_of("free"), "0[] 0 1");

    sql("UPDATE worker_runs SET status='completed'");
    // No record has to be deleted first, since the version was never recorded. This pass visits
    // both workers, and the total of two repair versions shows that `free` did not get a second
    // one.
    MUST(upgrade::migrate_database(db));
    EXPECT_TRUE(recorded());
    EXPECT_EQ(steps_of("busy"), "0[] 0 1");
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions WHERE source='job_scope_repair'"), 2);
}

}  // namespace
}  // namespace tovik::workers
