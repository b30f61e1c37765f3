// The check a run start makes of the worker's active plan.

#include "workers/plans/plan_run_check.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"
#include "workers/plans/plan_versions.h"

namespace tovik::workers {
namespace {

// The worker has four enabled actions and no plan yet. Tests that need a plan let
// ensure_active_plan_version derive one from these rows, so rows and plan agree until a test
// changes one of them.
class PlanRunCheck : public testing::PlanStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .template_id = "website-monitor", .template_version = 1});
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/"})");
        add_step("pause", "w1", 1, "wait", R"({"milliseconds":100})");
        add_step("links", "w1", 2, "extract_links", "{}");
        add_step("save", "w1", 3, "save_result", "{}");
    }
};

// Having no plan is a successful answer with no version id and no step mapping, not an error. A
// call_task action makes a plan necessary, but only while it is enabled: the same row passes when
// added switched off and is refused once is_enabled is 1.
TEST_F(PlanRunCheck, AWorkerWithoutAPlanRunsWithoutOneUnlessItCallsATask) {
    auto verified = MUST(verify_active_plan_for_run(db, "w1"));
    EXPECT_FALSE(verified.plan_version_id.has_value());
    EXPECT_TRUE(verified.plan_step_ids.empty());
    add_step("call", "w1", 4, "call_task", "{}", false);
    EXPECT_TRUE(verify_active_plan_for_run(db, "w1"));
    sql("UPDATE worker_steps SET is_enabled=1 WHERE id='call'");
    EXPECT_EQ(verify_active_plan_for_run(db, "w1").error(), "Apply a reviewed plan before running a reusable call.");
}

TEST_F(PlanRunCheck, MapsEveryActionToItsPlanStep) {
    auto active = MUST(ensure_active_plan_version(db, worker("w1")));
    auto verified = MUST(verify_active_plan_for_run(db, "w1"));
    EXPECT_EQ(verified.plan_version_id, active.id);
    // Four actions map to three plan steps. The wait has no plan step of its own and belongs to
    // the step of the page opened before it, so both open and pause lead to plan-open.
    EXPECT_EQ(verified.plan_step_ids, (std::map<std::string, std::string>{{"open", "plan-open"},
                                                                          {"pause", "plan-open"},
                                                                          {"links", "plan-links"},
                                                                          {"save", "plan-save"}}));
    ASSERT_TRUE(verified.plan.has_value());
    EXPECT_EQ(verified.plan->validation_state, "valid");
}

// The check's answer still holds while the active version and its stored text are the
// ones it read, and no longer once either changed (the steps are the caller's to compare).
TEST_F(PlanRunCheck, AnAnswerHoldsWhileTheActiveVersionKeepsTheTextItChecked) {
    auto active = MUST(ensure_active_plan_version(db, worker("w1")));
    // Taken from the table as stored rather than serialized again, because the check keeps and
    // compares the stored text itself.
    const std::string original = text("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1", active.id);
    auto verified = MUST(verify_active_plan_for_run(db, "w1"));
    ASSERT_TRUE(verified.checked_text);
    EXPECT_EQ(*verified.checked_text, original);
    EXPECT_TRUE(MUST(verified_plan_still_holds(db, "w1", verified)));

    sql("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", active.id,
        text("SELECT json_set(?1,'$.steps[1].title','Pause again')", original));
    EXPECT_FALSE(MUST(verified_plan_still_holds(db, "w1", verified)));
    // Putting the original text back makes the old answer hold again. What counts is the content
    // of the row, not whether it was written in between.
    sql("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", active.id, original);
    EXPECT_TRUE(MUST(verified_plan_still_holds(db, "w1", verified)));

    sql("UPDATE responsibility_plan_versions SET status='superseded' WHERE id=?1", active.id);
    // The new version has exactly the same text as the old one, so the refusal below can only come
    // from the changed version id.
    sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, created_at) "
        "VALUES ('p2', 'w1', 2, 'active', ?1, 1)",
        original);
    sql("UPDATE workers SET active_plan_version_id='p2' WHERE id='w1'");
    EXPECT_FALSE(MUST(verified_plan_still_holds(db, "w1", verified)));
    // A default answer has no version and no checked text, so it does not hold for a worker with
    // an active plan.
    EXPECT_FALSE(MUST(verified_plan_still_holds(db, "w1", VerifiedRunPlan{})));
}

// A start that finds the text and the steps an earlier check passed is given that check's
// answer, naming the version it reads now; any other text or steps are checked afresh.
TEST_F(PlanRunCheck, TheSameTextAndStepsAreCheckedOnceAndAnyChangeAgain) {
    auto active = MUST(ensure_active_plan_version(db, worker("w1")));
    const std::string original = text("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1", active.id);
    const VerifiedRunPlan first = MUST(verify_active_plan_for_run(db, "w1"));
    const VerifiedRunPlan again = MUST(verify_active_plan_for_run(db, "w1"));
    EXPECT_EQ(again.plan_version_id, first.plan_version_id);
    EXPECT_EQ(again.plan_step_ids, first.plan_step_ids);
    ASSERT_TRUE(again.plan && again.checked_text);
    // The plans are compared through their serialized form, which covers the stored fields in one
    // comparison.
    EXPECT_EQ(records::serialize_plan_definition(*again.plan), records::serialize_plan_definition(*first.plan));
    EXPECT_EQ(*again.checked_text, original);

    sql("UPDATE responsibility_plan_versions SET status='superseded' WHERE id=?1", active.id);
    sql("INSERT INTO responsibility_plan_versions (id, worker_id, version_number, status, plan_json, created_at) "
        "VALUES ('p2', 'w1', 2, 'active', ?1, 1)",
        original);
    sql("UPDATE workers SET active_plan_version_id='p2' WHERE id='w1'");
    // The text and steps are those already checked, but the version id is new. An answer reused
    // from the earlier check must not bring the old id along.
    EXPECT_EQ(MUST(verify_active_plan_for_run(db, "w1")).plan_version_id, "p2");

    // Every field of a step is part of what was checked: each change below is refused by
    // the plan's own check, with the same plan text.
    const char* changes[] = {
        "UPDATE worker_steps SET config_json='{\"url\":\"https://example.org/\"}' WHERE id='open'",
        "UPDATE worker_steps SET position=9 WHERE id='links'",
        "UPDATE worker_steps SET step_type='wait' WHERE id='links'",
    };
    // The plan text stays the same throughout the loop while one field of one row differs, so an
    // answer remembered by text alone would wrongly pass.
    for (const char* change : changes) {
        SCOPED_TRACE(change);
        // Undoes each change before the next one. ROLLBACK TO restores the rows but leaves the
        // savepoint open, so RELEASE is needed to end it.
        sql("SAVEPOINT change");
        sql(change);
        EXPECT_FALSE(verify_active_plan_for_run(db, "w1").has_value());
        sql("ROLLBACK TO change");
        sql("RELEASE change");
        // With the rows back as they were, the check passes again; the refusal in between leaves
        // nothing behind that blocks a later start.
        EXPECT_TRUE(verify_active_plan_for_run(db, "w1").has_value());
    }
    // Now the steps stay and the text changes. A title of one blank counts as no title, so the
    // plan is refused with the reason appended to the run check's own opening words.
    sql("UPDATE responsibility_plan_versions SET plan_json=?1 WHERE id='p2'",
        text("SELECT json_set(?1,'$.steps[1].title',' ')", original));
    EXPECT_EQ(verify_active_plan_for_run(db, "w1").error(),
              "Review this task's plan before running it: Every plan step needs a clear title and description");
}

TEST_F(PlanRunCheck, RefusesAPlanThatNoLongerFits) {
    auto active = MUST(ensure_active_plan_version(db, worker("w1")));
    // Replaces the whole stored text. The changed plans below are built from the original, so one
    // defect does not carry over into the next case.
    auto set_plan = [&](const std::string& json) {
        sql("UPDATE responsibility_plan_versions SET plan_json=?2 WHERE id=?1", active.id, json);
    };
    std::string original = text("SELECT plan_json FROM responsibility_plan_versions WHERE id=?1", active.id);

    set_plan("{broken");
    // rfind with position 0 tests for a prefix. The rest of the message is the reader's own
    // description of the broken JSON and is not pinned.
    EXPECT_EQ(verify_active_plan_for_run(db, "w1").error().rfind("The active plan is unreadable: ", 0), 0u);
    set_plan(text("SELECT json_set(?1,'$.workerId','w2')", original));
    EXPECT_EQ(verify_active_plan_for_run(db, "w1").error(), "The active plan belongs to a different task.");
    set_plan(text("SELECT json_set(?1,'$.steps[1].title',' ')", original));
    EXPECT_EQ(verify_active_plan_for_run(db, "w1").error(),
              "Review this task's plan before running it: Every plan step needs a clear title and description");
    // The intact plan goes back first, so that the extra row is the one thing left to refuse. It
    // is enabled and listed by no plan step.
    set_plan(original);
    add_step("stray", "w1", 9, "wait", "{}");
    EXPECT_EQ(verify_active_plan_for_run(db, "w1").error(),
              "The task contains enabled actions that are not shown in its applied plan. Review and apply the "
              "complete task before running or sharing it.");
}

}  // namespace
}  // namespace tovik::workers
