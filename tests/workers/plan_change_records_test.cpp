// What is kept when a plan is replaced: one event per changed step and the steps as they
// stood, with an override when they changed since the version's first snapshot.

#include "workers/plans/plan_change_records.h"

#include <gtest/gtest.h>

#include "workers/plan_store_support.h"

namespace tovik::workers {
namespace {

using testing::plan_of;
using testing::plan_step;

class PlanChangeRecords : public testing::PlanStore {
protected:
    // A chain of three versions: `v2` is the one in force that gets replaced, and `v3` is the
    // draft that takes its place.
    void SetUp() override {
        add_worker({.id = "w1"});
        add_version("v1", "w1", 1, "superseded", plan_of({}));
        add_version("v2", "w1", 2, "active", plan_of({}), "v1");
        add_version("v3", "w1", 3, "draft", plan_of({}), "v2");
    }
    // Prints each event as step, type and metadata, in the order of insertion. An event about the
    // whole plan has no step id and shows `-`.
    std::string events(const std::string& version) {
        return text("SELECT group_concat(event, ' | ') FROM (SELECT COALESCE(step_id,'-')||' '||event_type||' '||"
                    "metadata_json AS event FROM plan_change_events WHERE plan_version_id=?1 ORDER BY rowid)",
                    version);
    }
};

// Steps are matched by id. `old-id` and `new-id` have the same type, yet they are recorded as one
// step removed and one added.
TEST_F(PlanChangeRecords, OneEventPerChangeInPlanOrder) {
    auto kept = plan_step("kept", "filter_items");
    auto renamed = plan_step("old-id", "sort_items");
    auto previous = plan_of({kept, renamed});
    // Three separate changes to one step give three events: disabled, reordered from 0 to 4, and
    // updated for the new title. Each event carries the new title.
    kept.enabled = false;
    kept.order = 4;
    kept.title = "Kept, renamed";
    auto added = plan_step("new-id", "sort_items");
    added.order = 1;
    auto next = plan_of({kept, added});
    next.template_id = "website-monitor";
    next.template_version = 1;

    ASSERT_TRUE(record_plan_change_events(db, "w1", "v3", previous, next, "plan_editor"));
    EXPECT_EQ(events("v3"),
              R"(kept step_disabled {"source":"plan_editor","title":"Kept, renamed"} | )"
              R"(kept step_reordered {"from":0,"source":"plan_editor","title":"Kept, renamed","to":4} | )"
              R"(kept step_configuration_updated {"source":"plan_editor","title":"Kept, renamed"} | )"
              R"(new-id step_added {"displayType":"sort_items","order":1,"source":"plan_editor","title":"new-id"} | )"
              R"(old-id step_removed {"displayType":"sort_items","source":"plan_editor","title":"old-id"} | )"
              R"(- plan_activated {"source":"plan_editor","stepCount":2,"templateId":"website-monitor","templateVersion":1})");
    // The events of one replacement share a single time, so `created_at` cannot put them in order;
    // `events` sorts by row id for that reason.
    EXPECT_EQ(number("SELECT COUNT(DISTINCT created_at) FROM plan_change_events"), 1);
}

TEST_F(PlanChangeRecords, AnUnchangedPlanStillRecordsItsActivation) {
    auto plan = plan_of({plan_step("a", "filter_items")});
    // Equal plans give no step events. The template fields are written as null because this plan
    // names no template.
    ASSERT_TRUE(record_plan_change_events(db, "w1", "v3", plan, plan, "undo"));
    EXPECT_EQ(events("v3"), R"(- plan_activated {"source":"undo","stepCount":1,"templateId":null,"templateVersion":null})");
}

TEST_F(PlanChangeRecords, SnapshotsKeepTheFirstStateAndOverridesTheLaterOne) {
    add_step("s1", "w1", 0, "wait", R"({"milliseconds":100})");
    // The first replacement of v2 keeps the steps; no override without an earlier snapshot.
    ASSERT_TRUE(record_plan_action_snapshots(db, "w1", "v2", "v3"));
    // Kept to compare with later, when the steps have changed. The settings are stored as a string
    // within the JSON, which is why their quotes are escaped.
    std::string first = text("SELECT settings_json FROM plan_action_snapshots WHERE plan_version_id='v2'");
    EXPECT_EQ(first, R"([{"id":"s1","workerId":"w1","position":0,"stepType":"wait","label":"Step",)"
                     R"("configJson":"{\"milliseconds\":100}","isEnabled":true,"createdAt":1,"updatedAt":1}])");
    EXPECT_EQ(number("SELECT COUNT(*) FROM plan_rollback_action_overrides"), 0);

    // Replaced again with the same steps: nothing new.
    add_version("v4", "w1", 4, "draft", plan_of({}), "v2");
    // The steps equal those in the snapshot of `v2`, so `v4` needs no override.
    ASSERT_TRUE(record_plan_action_snapshots(db, "w1", "v2", "v4"));
    EXPECT_EQ(number("SELECT COUNT(*) FROM plan_rollback_action_overrides"), 0);

    // Replaced after the steps changed: the snapshot stays, the change plan gets an override.
    sql("UPDATE worker_steps SET config_json='{\"milliseconds\":900}'");
    add_version("v5", "w1", 5, "draft", plan_of({}), "v2");
    // The statement above changed the settings and not `updated_at`, so the difference in settings
    // is enough to cause an override. It is filed under `v5`, the replacing version, and holds 900
    // while the snapshot of `v2` keeps 100.
    ASSERT_TRUE(record_plan_action_snapshots(db, "w1", "v2", "v5"));
    EXPECT_EQ(text("SELECT settings_json FROM plan_action_snapshots WHERE plan_version_id='v2'"), first);
    EXPECT_NE(text("SELECT settings_json FROM plan_rollback_action_overrides WHERE change_plan_id='v5'")
                  .find(R"(milliseconds\":900)"),
              std::string::npos);
    // There can be one override for each replacing version. Recording the same pair a second time
    // returns the database's own message as the error.
    EXPECT_EQ(record_plan_action_snapshots(db, "w1", "v2", "v5").error(),
              "UNIQUE constraint failed: plan_rollback_action_overrides.change_plan_id");
}

}  // namespace
}  // namespace tovik::workers
