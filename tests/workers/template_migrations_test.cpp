// The upgrade steps of the built-in templates: the stored catalogue, the content
// migrations of existing template workers and the starter identity of older tasks.

#include "workers/templates/template_migrations.h"

#include <gtest/gtest.h>

#include "records/engine/json_forms.h"
#include "workers/plan_store_support.h"
#include "workers/templates/templates.h"

namespace tovik::workers {
namespace {

using testing::plan_of;
using testing::plan_step;

// Runs single template upgrades on a store that is already upgraded and checks the rows they
// leave. migrate() first removes the version's mark so that the upgrade runs again, which lets a
// test prepare old workers, steps and plans and then apply several versions in turn. steps(),
// nodes() and identity() flatten the results into one line of text. Tests that need a plan store
// it with add_version() and link it with point_at() before they migrate.
class TemplateMigrations : public testing::PlanStore {
protected:
    TemplateMigrations() : PlanStore(tovik::testing::NewStore::upgraded) {}

    // Runs one migration again, as on a file that had not received it yet.
    void migrate(int version) {
        sql("DELETE FROM tovik_schema_migrations WHERE version=?1", version);
        auto applied = version == 52 ? apply_stable_task_starter_identity(db)
                                     : apply_template_content_migration(db, version);
        // A failed ASSERT leaves this helper but not the calling test, which goes on with its own
        // checks.
        ASSERT_TRUE(applied) << applied.error();
        EXPECT_EQ(number("SELECT COUNT(*) FROM tovik_schema_migrations WHERE version=?1", version), 1);
    }

    std::string steps(const std::string& worker_id) {
        // The subquery sorts the rows before group_concat joins them. Positions are printed as
        // stored, so a gap stays visible, as in "0 save_result 1 | 2 read_job_postings 1".
        return text("SELECT group_concat(row, ' | ') FROM (SELECT position||' '||step_type||' '||is_enabled AS row "
                    "FROM worker_steps WHERE worker_id=?1 ORDER BY position)",
                    worker_id);
    }

    std::string nodes(const std::string& version_id) {
        // Nodes are listed in their stored sequence but numbered by their own order field, so a
        // mismatch between the two shows up in the text.
        std::string listed;
        for (const auto& node : stored_plan(version_id).steps)
            listed += (listed.empty() ? "" : " | ") + std::to_string(node.order) + " " + node.display_type;
        return listed;
    }

    std::string identity(const std::string& worker_id) {
        // Joining with NULL gives NULL in SQL, so a worker lacking either its template id or its
        // version reads as "none".
        return text("SELECT COALESCE(template_id||' '||template_version,'none') FROM workers WHERE id=?1", worker_id);
    }
};

TEST_F(TemplateMigrations, TheCatalogueIsStoredOncePerVersion) {
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_template_definitions"), 7);
    EXPECT_EQ(text("SELECT definition_json FROM responsibility_template_definitions WHERE id='website-monitor'"),
              records::write_text(MUST(find_starter_template("website-monitor", 1))));
    // The stored rows are marked and then seeded again. All 7 keep the edit, so seeding neither
    // overwrites a stored template nor adds a second copy.
    sql("UPDATE responsibility_template_definitions SET created_at=5, name='Edited'");
    ASSERT_TRUE(seed_template_definitions(db));
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_template_definitions WHERE created_at=5 AND "
                     "name='Edited'"),
              7);
}

TEST_F(TemplateMigrations, OnlyTheOldestRedditWorkerIsRebuiltAndEquipped) {
    // Without a matching worker the migration adds no browser profile.
    migrate(4);
    EXPECT_EQ(number("SELECT COUNT(*) FROM browser_profiles"), 0);

    add_worker({.id = "newer", .template_id = "reddit-researcher", .template_version = 1});
    add_step("mine", "newer", 0, "wait", "{}");
    // Creation time decides, not the order of insertion: 50 makes the first worker added the
    // younger one, so its wait step stays while the other's click step is replaced.
    sql("UPDATE workers SET created_at=50 WHERE id='newer'");
    add_worker({.id = "older", .template_id = "reddit-researcher", .template_version = 1});
    add_step("gone", "older", 0, "click", "{}");
    migrate(4);
    EXPECT_EQ(steps("older"), "0 open_page 1 | 1 wait 1 | 2 check_session 1 | 3 extract_links 1 | 4 save_result 1");
    EXPECT_EQ(steps("newer"), "0 wait 1");
    EXPECT_EQ(text("SELECT schedule_type||' '||schedule_config||' '||browser_profile_id FROM workers WHERE id='older'"),
              R"(daily {"time":"09:00","timezone":"America/Los_Angeles"} profile_reddit_researcher)");
    EXPECT_GT(number("SELECT next_run_at FROM workers WHERE id='older'"), 0);
    EXPECT_EQ(text("SELECT name FROM browser_profiles"), "Personal Reddit");

    // Unreadable JSON must not stop the upgrade: version 5 writes a new config in its place. It
    // also adds the screenshot step at 5, behind the steps at 0 to 4, and running it again below
    // adds no second one.
    sql("UPDATE worker_steps SET config_json='{not json' WHERE worker_id='older' AND step_type='extract_links'");
    migrate(5);
    EXPECT_EQ(text("SELECT config_json FROM worker_steps WHERE worker_id='older' AND step_type='extract_links'"),
              R"({"canonicalize":true,"selector":"[data-testid='post-title']"})");
    EXPECT_EQ(text("SELECT position||' '||label FROM worker_steps WHERE step_type='capture_screenshot'"),
              "5 Capture Reddit results page");
    migrate(5);
    EXPECT_EQ(number("SELECT COUNT(*) FROM worker_steps WHERE step_type='capture_screenshot'"), 1);
}

// Two steps are put in after the saving step without two steps ever sharing a position:
// moving the later steps one by one would meet the next step's position.
TEST_F(TemplateMigrations, QueueStepsAreInsertedBehindTheLastSave) {
    add_worker({.id = "jobs", .template_id = "job-application-assistant", .template_version = 1});
    add_step("open", "jobs", 0, "open_page", "{}");
    add_step("links", "jobs", 1, "extract_links", "{}");
    add_step("save", "jobs", 2, "save_result", "{}");
    add_step("resume", "jobs", 3, "prepare_tailored_resumes", "{}");
    add_step("shot", "jobs", 4, "capture_screenshot", "{}");
    add_worker({.id = "queued", .template_id = "job-application-assistant", .template_version = 1});
    add_step("q-save", "queued", 0, "save_result", "{}");
    add_step("q-queue", "queued", 1, "queue_job_matches", "{}");
    add_worker({.id = "nosave", .template_id = "job-application-assistant", .template_version = 1});
    add_step("n-open", "nosave", 0, "open_page", "{}");

    // In "jobs" the save is at 2, so the new steps take 3 and 4 and the old steps there move up by
    // two, to 5 and 6.
    migrate(45);
    EXPECT_EQ(steps("jobs"), "0 open_page 1 | 1 extract_links 1 | 2 save_result 1 | 3 queue_job_matches 1 | "
                             "4 read_job_postings 1 | 5 prepare_tailored_resumes 1 | 6 capture_screenshot 1");
    // The existing queue step still moves by two, from 1 to 3, and is not added again. The reading
    // step goes in at 2, which leaves position 1 empty.
    EXPECT_EQ(steps("queued"), "0 save_result 1 | 2 read_job_postings 1 | 3 queue_job_matches 1");
    // With no save to insert behind, the steps stay as they were.
    EXPECT_EQ(steps("nosave"), "0 open_page 1");

    // The two application steps arrive switched off at 6 and 7, right behind the resumes, and push
    // the screenshot from 6 to 8.
    migrate(46);
    EXPECT_EQ(steps("jobs"), "0 open_page 1 | 1 extract_links 1 | 2 save_result 1 | 3 queue_job_matches 1 | "
                             "4 read_job_postings 1 | 5 prepare_tailored_resumes 1 | 6 prepare_job_applications 0 | "
                             "7 submit_job_applications 0 | 8 capture_screenshot 1");
}

TEST_F(TemplateMigrations, ResumeAndCoverLetterStepsAndTheirNodes) {
    add_worker({.id = "jobs", .template_id = "job-application-assistant", .template_version = 1});
    add_step("shot", "jobs", 0, "capture_screenshot", "{}");
    add_step("apply", "jobs", 1, "prepare_job_applications", "{}");
    auto capture = plan_step("capture", "capture_record");
    auto apply = plan_step("apply-node", "website_action");
    apply.title = "Prepare each application";
    add_version("v1", "jobs", 1, "active", plan_of({capture, apply}, "jobs"));
    point_at("jobs", "v1");

    // Version 43 appends the disabled step and its node at the end; moving them into place is left
    // to version 44 below.
    migrate(43);
    EXPECT_EQ(steps("jobs"), "0 capture_screenshot 1 | 1 prepare_job_applications 1 | 2 prepare_tailored_resumes 0");
    // back() refers into a temporary plan, but auto copies the step, so it can still be used after
    // this line.
    auto resume = stored_plan("v1").steps.back();
    EXPECT_EQ(resume.display_type, "compose_tailored_resume");
    EXPECT_FALSE(resume.enabled);
    EXPECT_EQ(resume.configuration_summary, "Add your career history to turn this on");
    EXPECT_EQ(resume.validation_state, "setup_required");
    EXPECT_EQ(resume.worker_step_ids.size(), 1u);

    // Steps and nodes are reordered separately. The resume comes first in both, but the screenshot
    // step moves to the end while the capture_record node stays ahead of website_action.
    migrate(44);
    EXPECT_EQ(steps("jobs"), "0 prepare_tailored_resumes 0 | 1 prepare_job_applications 1 | 2 capture_screenshot 1");
    EXPECT_EQ(nodes("v1"), "0 compose_tailored_resume | 1 capture_record | 2 website_action");

    // The cover letter goes directly before the applications in both lists: at 1 among the steps,
    // but at 2 among the nodes, where capture_record follows the resume.
    migrate(51);
    EXPECT_EQ(steps("jobs"), "0 prepare_tailored_resumes 0 | 1 prepare_tailored_cover_letters 0 | "
                             "2 prepare_job_applications 1 | 3 capture_screenshot 1");
    EXPECT_EQ(nodes("v1"), "0 compose_tailored_resume | 1 capture_record | 2 compose_cover_letter | 3 website_action");
}

TEST_F(TemplateMigrations, TheJobTaskMapFollowsTheSteps) {
    add_worker({.id = "jobs", .template_id = "job-application-assistant", .template_version = 1});
    add_step("save", "jobs", 0, "save_result", "{}");
    add_step("queue", "jobs", 1, "queue_job_matches", "{}");
    add_step("submit", "jobs", 2, "submit_job_applications", "{}", false);
    // This node is given no step id here. Version 47 moves it from 0 to the end, behind the nodes
    // for the steps at 0, 1 and 2.
    auto unlinked = plan_step("note", "notify");
    unlinked.order = 0;
    auto save = plan_step("keep", "save_findings");
    save.worker_step_ids = {"save"};
    save.order = 1;
    add_version("v1", "jobs", 1, "active", plan_of({unlinked, save}, "jobs"));
    point_at("jobs", "v1");

    migrate(47);
    EXPECT_EQ(nodes("v1"), "0 save_findings | 1 website_action | 2 website_action | 3 notify");
    auto plan = stored_plan("v1");
    EXPECT_EQ(plan.steps[1].title, "Queue matching jobs");
    EXPECT_EQ(plan.steps[2].approval_policy, "automatic_with_confirmed_rules");
    EXPECT_EQ(plan.steps[2].validation_state, "setup_required");

    // Index 2 is the node of the submit step, which is switched off. Forced to "valid" here, it
    // must be set back by version 48, while the queue node at index 1 stays valid.
    sql("UPDATE responsibility_plan_versions SET plan_json=json_set(plan_json,'$.steps[2].validationState','valid')");
    migrate(48);
    EXPECT_EQ(stored_plan("v1").steps[2].validation_state, "setup_required");
    EXPECT_EQ(stored_plan("v1").steps[1].validation_state, "valid");
}

TEST_F(TemplateMigrations, ListingDetailsAreInspectedBeforeSaving) {
    add_worker({.id = "buyer", .template_id = "marketplace-buyer", .template_version = 1});
    // The location is a number rather than text, so the new step's config gets an empty location,
    // while the budget "300" is carried over.
    add_recipe("buyer", R"({"inputs":{"answers":{"budget":"300","location":7}}})");
    add_step("links", "buyer", 0, "extract_links", "{}");
    add_step("save", "buyer", 1, "save_result", "{}");
    add_step("ask", "buyer", 2, "prepare_marketplace_messages", "{}");
    auto plan = plan_of({plan_step("collect", "extract"), plan_step("keep", "save_findings")}, "buyer");
    plan.steps[1].order = 1;
    add_version("v1", "buyer", 1, "active", plan);
    point_at("buyer", "v1");

    // The inspection takes position 1 from the save, among the steps and among the nodes, and what
    // followed moves up by one.
    migrate(37);
    EXPECT_EQ(steps("buyer"), "0 extract_links 1 | 1 inspect_listing_details 1 | 2 save_result 1 | "
                              "3 prepare_marketplace_messages 1");
    EXPECT_EQ(text("SELECT config_json FROM worker_steps WHERE step_type='inspect_listing_details'"),
              R"({"budget":"300","kind":"marketplace","location":""})");
    EXPECT_EQ(nodes("v1"), "0 extract | 1 inspect_listing_details | 2 save_findings");
}

TEST_F(TemplateMigrations, OlderTasksGetTheIdentityTheirEvidenceProves) {
    // This recipe alone is not enough: "queue" and "no-evidence" share it, and of these two just
    // the one with a queue_job_matches step gets the identity.
    const std::string jobs_recipe =
        R"({"id":"r","version":1,"name":"R","purpose":"P","startingPath":"interview.jobs","stages":[],)"
        R"("approvalPolicy":"ask_first","availabilityState":"ready"})";
    add_worker({.id = "queue"});
    add_recipe("queue", jobs_recipe);
    add_step("q", "queue", 0, "queue_job_matches", "{}");
    add_worker({.id = "no-evidence"});
    add_recipe("no-evidence", jobs_recipe);
    add_step("o", "no-evidence", 0, "open_page", "{}");
    // Recipe and step match those of "queue", but the library installation row below keeps the
    // starter identity away.
    add_worker({.id = "installed"});
    add_recipe("installed", jobs_recipe);
    add_step("i", "installed", 0, "queue_job_matches", "{}");
    sql("INSERT INTO task_library_installations (worker_id, package_id, package_version, installed_at) VALUES "
        "('installed', 'pkg', 1, 1)");
    // There is no recipe here: the linked plan names the template and its version, and the worker
    // has an application step.
    add_worker({.id = "planned"});
    add_step("p", "planned", 0, "prepare_job_applications", "{}");
    auto plan = plan_of({plan_step("search", "search_collect"), plan_step("collect", "extract")}, "planned");
    plan.template_id = "job-application-assistant";
    plan.template_version = 1;
    add_version("pv", "planned", 1, "active", plan);
    point_at("planned", "pv");
    add_worker({.id = "dangling"});
    add_recipe("dangling", jobs_recipe);
    add_step("d", "dangling", 0, "queue_job_matches", "{}");
    // The active plan id leads to no stored version. That blocks the identity even though the same
    // recipe and step are enough for "queue".
    sql("UPDATE workers SET active_plan_version_id='plan_missing' WHERE id='dangling'");

    migrate(52);
    EXPECT_EQ(identity("queue"), "job-application-assistant 1");
    EXPECT_EQ(identity("no-evidence"), "none");
    EXPECT_EQ(identity("installed"), "none");
    EXPECT_EQ(identity("planned"), "job-application-assistant 1");
    EXPECT_EQ(identity("dangling"), "none");
}

}  // namespace
}  // namespace tovik::workers
