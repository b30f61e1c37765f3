// The plan version store: the first plan of a worker, the repair of its active version,
// the open draft, and versions loaded for display.

#include "workers/plans/plan_versions.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using testing::plan_of;
using testing::plan_step;

// Starts each test with a worker that has two enabled steps and no plan, so the first request for
// an active version has to build one from those steps. Tests that need particular versions add
// their own rows and reuse the step "links" to attach runs.
class PlanVersions : public testing::PlanStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1"});
        add_step("open", "w1", 0, "open_page", R"({"url":"https://example.com/"})", true, "Open the shop");
        add_step("links", "w1", 1, "extract_links", R"({"selector":"a"})", true, "Collect offers");
    }
};

// The plan is derived from the worker's steps: two worker steps give two plan steps, each named
// after its origin, so "open" becomes "plan-open". The version is active from the moment it is
// created and has no parent. The worker's pointer and one change event are written along with it.
TEST_F(PlanVersions, AWorkerWithoutAPlanGetsItsFirstActiveVersion) {
    records::ResponsibilityPlanVersion version = MUST(ensure_active_plan_version(db, worker("w1")));
    EXPECT_EQ(version.version_number, 1);
    EXPECT_EQ(version.status, "active");
    EXPECT_EQ(version.source, "legacy_adapter");
    EXPECT_EQ(version.actor, "system");
    EXPECT_EQ(version.change_summary, "Created an understandable plan from the existing task.");
    EXPECT_FALSE(version.parent_version_id.has_value());
    EXPECT_EQ(version.activated_at, version.created_at);
    ASSERT_EQ(version.plan->steps.size(), 2u);
    EXPECT_EQ(version.plan->steps[0].id, "plan-open");
    EXPECT_EQ(text("SELECT active_plan_version_id FROM workers WHERE id='w1'"), version.id);
    EXPECT_EQ(text("SELECT event_type||' '||metadata_json FROM plan_change_events WHERE plan_version_id=?1", version.id),
              R"(migration_adapted {"source":"legacy_adapter","stepCount":2,"templateId":null,"templateVersion":null})");

    // Asking again answers the same version and writes nothing.
    EXPECT_EQ(MUST(ensure_active_plan_version(db, worker("w1"))).id, version.id);
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 1);
    EXPECT_EQ(number("SELECT COUNT(*) FROM plan_change_events"), 1);
}

TEST_F(PlanVersions, TheFirstVersionIsWrittenInOneTransaction) {
    // The trigger makes the event insert fail, whatever has been written by then. The version row
    // and the worker's pointer must both be undone, or the worker would be left with a plan whose
    // creation was never recorded.
    sql("CREATE TRIGGER refuse_events BEFORE INSERT ON plan_change_events BEGIN SELECT RAISE(ABORT, 'events are "
        "read-only'); END");
    auto version = ensure_active_plan_version(db, worker("w1"));
    ASSERT_FALSE(version);
    EXPECT_EQ(version.error(), "events are read-only");
    // Autocommit is back on only when no transaction is open, so this shows that the failure path
    // ended its transaction instead of leaving it to the next caller.
    EXPECT_TRUE(db.is_autocommit());
    EXPECT_EQ(number("SELECT COUNT(*) FROM responsibility_plan_versions"), 0);
    EXPECT_EQ(text("SELECT active_plan_version_id FROM workers WHERE id='w1'"), "null");
}

TEST_F(PlanVersions, AMissingPointerIsRepairedFromTheNewestActiveRow) {
    auto plan = MUST(ensure_active_plan_version(db, worker("w1"))).plan;
    // Number 3 makes the repair recognisable: a plan created afresh would carry number 1.
    sql("UPDATE responsibility_plan_versions SET version_number=3");
    std::string id = text("SELECT id FROM responsibility_plan_versions");
    // The pointer now names a version that does not exist, while the active row is still there.
    // The repair must find that row by worker and status and write its id back.
    sql("UPDATE workers SET active_plan_version_id='plan_gone' WHERE id='w1'");
    EXPECT_EQ(MUST(ensure_active_plan_version(db, worker("w1"))).version_number, 3);
    EXPECT_EQ(text("SELECT active_plan_version_id FROM workers WHERE id='w1'"), id);
}

TEST_F(PlanVersions, UnknownVersionsAndWorkersAnswerTheStoreText) {
    EXPECT_EQ(load_plan_version(db, "plan_nope").error(), "Query returned no rows");
    // This worker exists only in memory. Its id has no row in the store, and the store's own error
    // text reaches the caller unchanged.
    records::Worker ghost;
    ghost.id = "ghost";
    EXPECT_EQ(ensure_active_plan_version(db, ghost).error(), "Query returned no rows");
}

TEST_F(PlanVersions, ASavedDraftWinsOverANewerScratchDraft) {
    EXPECT_FALSE(MUST(find_open_plan_draft(db, "w1")).has_value());
    auto plan = plan_of({plan_step("search", "search_collect")});
    // The saved draft has both the lower number and the earlier time, so neither order would pick
    // it. Apart from id, number and time, the two rows differ only in their change summary.
    add_version("saved", "w1", 1, "draft", plan, std::nullopt, 100, "Saved task draft", "plan_editor");
    add_version("scratch", "w1", 2, "draft", plan, std::nullopt, 200, "Draft changes", "plan_editor");
    auto draft = MUST(find_open_plan_draft(db, "w1"));
    ASSERT_TRUE(draft.has_value());
    EXPECT_EQ(draft->id, "saved");
    EXPECT_TRUE(draft->saved);
    sql("DELETE FROM responsibility_plan_versions WHERE id='saved'");
    // With the saved draft gone the scratch one is found, and its saved flag tells the caller
    // which kind it got.
    EXPECT_EQ(MUST(find_open_plan_draft(db, "w1"))->id, "scratch");
    EXPECT_FALSE(MUST(find_open_plan_draft(db, "w1"))->saved);
    EXPECT_TRUE(MUST(worker_has_plan_draft(db, "w1")));
    // Counts from the highest number in use, not from the number of rows: one row is left,
    // numbered 2, so the next is 3.
    EXPECT_EQ(MUST(next_plan_version_number(db, "w1")), 3);
}

TEST_F(PlanVersions, OnlyReadingStepsShowTheirLatestResult) {
    auto collect = plan_step("collect", "extract");
    // Runs are recorded against worker steps, so a plan step can show a latest status only through
    // the ids listed here.
    collect.worker_step_ids = {"links"};
    auto keep = plan_step("keep", "filter_items");
    keep.worker_step_ids = {"filter"};
    add_step("filter", "w1", 2, "filter_items");
    add_version("v1", "w1", 1, "active", plan_of({collect, keep}));
    add_run({.id = "r1", .worker_id = "w1"});
    add_step_run("sr1", "r1", "links", 1, "completed");
    add_step_run("sr2", "r1", "filter", 2, "completed");
    // The result belongs to run r1 as a whole, and both steps took part in that run. Only the step
    // type decides that "collect" shows it and "keep" does not, although "keep" still shows the
    // run.
    add_result("found", "w1", "r1", 10);

    auto version = MUST(load_plan_version(db, "v1"));
    EXPECT_EQ(version.plan->steps[0].latest_status, "completed");
    EXPECT_EQ(version.plan->steps[0].latest_result_id, "found");
    EXPECT_EQ(version.plan->steps[1].latest_run_id, "r1");
    EXPECT_FALSE(version.plan->steps[1].latest_result_id.has_value());
    // Loading completes the layout in the answer only.
    EXPECT_EQ(version.plan->workstreams.size(), 1u);
    // The row is read directly and still has no workstreams, so loading a version does not write
    // its completed form back.
    EXPECT_TRUE(stored_plan("v1").workstreams.empty());
}

TEST_F(PlanVersions, EveryLoadShowsTheStepsAsTheyStandAndThePlanAsStored) {
    auto collect = plan_step("collect", "extract");
    collect.worker_step_ids = {"links"};
    add_version("v1", "w1", 1, "active", plan_of({collect}));
    // Gives the text to compare with. The plan is copied out as a plain value and assigned back,
    // so what is written comes from its fields and not from anything the loaded version carried
    // along.
    auto fresh_text = [&] {
        // The version as a load that kept nothing would write it.
        records::ResponsibilityPlanVersion version = MUST(load_plan_version(db, "v1"));
        records::ResponsibilityPlanDefinition plan = *version.plan;
        version.plan = plan;
        return records::write_text(version);
    };

    auto first = MUST(load_plan_version(db, "v1"));
    EXPECT_FALSE(first.plan->steps[0].latest_status.has_value());
    // A holder's edit is its own: the next load shows the plan as stored.
    first.plan.edit().title = "Edited in memory";

    add_run({.id = "r1", .worker_id = "w1"});
    // Added after the first load and without touching the plan row. An answer kept from that load
    // would still show no status.
    add_step_run("sr1", "r1", "links", 1, "failed");
    auto second = MUST(load_plan_version(db, "v1"));
    EXPECT_EQ(second.plan->steps[0].latest_status, "failed");
    EXPECT_EQ(second.plan->steps[0].latest_run_id, "r1");
    // The edit went through the first holder's plan. If loads shared one object, the new title
    // would appear here.
    EXPECT_NE(second.plan->title, "Edited in memory");
    EXPECT_EQ(records::write_text(second), fresh_text());

    // The same run changes its status in place. Run id and row count stay as they were, so a check
    // of those alone would miss the change.
    sql("UPDATE worker_step_runs SET status='completed'");
    add_result("found", "w1", "r1", 10);
    auto third = MUST(load_plan_version(db, "v1"));
    EXPECT_EQ(third.plan->steps[0].latest_status, "completed");
    EXPECT_EQ(third.plan->steps[0].latest_result_id, "found");
    EXPECT_EQ(records::write_text(third), fresh_text());

    // A plan rewritten in place is read again.
    collect.title = "Collect every offer";
    // The version id stays the same while its text changes, so a plan kept by id alone would be
    // out of date. The run details must still be added to the newly read plan.
    sql("UPDATE responsibility_plan_versions SET plan_json=?1 WHERE id='v1'",
        records::serialize_plan_definition(plan_of({collect})));
    auto rewritten = MUST(load_plan_version(db, "v1"));
    EXPECT_EQ(rewritten.plan->steps[0].title, "Collect every offer");
    EXPECT_EQ(rewritten.plan->steps[0].latest_status, "completed");
    EXPECT_EQ(records::write_text(rewritten), fresh_text());
}

TEST_F(PlanVersions, BrowserEditorDraftsAreNumberedAboveTheHighest) {
    auto base = MUST(ensure_active_plan_version(db, worker("w1")));
    // The base is version 1, so the draft becomes 2. It records the base as its parent and leaves
    // the worker's active version where it was, as checked below.
    std::string id = MUST(insert_plan_version(db, "w1", base, base.plan, "Picked a new target"));
    auto draft = MUST(load_plan_version(db, id));
    EXPECT_EQ(draft.version_number, 2);
    EXPECT_EQ(draft.status, "draft");
    EXPECT_EQ(draft.source, "browser_editor");
    EXPECT_EQ(draft.parent_version_id, base.id);
    EXPECT_EQ(draft.change_summary, "Picked a new target");
    EXPECT_EQ(MUST(query_plan_version_number(db, id, "w1")), 2);
    // The version exists but belongs to w1. Asking for it under another worker answers as if there
    // were no such row, so an id alone does not give access to a plan.
    EXPECT_EQ(query_plan_version_json(db, id, "w2").error(), "Query returned no rows");
    EXPECT_EQ(MUST(active_plan_of_worker(db, "w1"))->version_id, base.id);
    // A worker without an active plan is an ordinary empty answer here, whereas
    // ensure_active_plan_version fails for a worker it cannot find.
    EXPECT_FALSE(MUST(active_plan_of_worker(db, "nobody")).has_value());
}

}  // namespace
}  // namespace tovik::workers
