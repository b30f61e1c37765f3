// A condition's decision in a live run: the condition completes and the later queued
// steps it closes off are skipped, in one transaction.

#include "items/live/control_decisions.h"

#include "items/live_step_store.h"

namespace tovik::items {
namespace {

constexpr const char* k_stop = R"({"controlDecision":{"continue":false},"items":[],"summary":{"matched":0}})";

class ControlDecisionTest : public testing::LiveStepStore {
protected:
    void SetUp() override {
        LiveStepStore::SetUp();
        step_run("done", 1, "extract_links", "completed", R"({"workstreamId":"primary"})");
        step_run("c", 3, "condition", "running", R"({"workstreamId":"primary"})");
        step_run("early", 2, "click", "queued");
    }

    std::string decide(const std::string& settings, const std::string& output, const std::string& step = "c",
                       std::int64_t attempt = 1) {
        auto decided = record_control_decision(db, services(), LiveStepRun{"p1", "r1", step, attempt},
                                               MUST(json::parse(settings)), MUST(json::parse(output)));
        return decided ? "ok" : "error:" + decided.error();
    }
    std::string statuses(std::initializer_list<const char*> ids) {
        std::string text;
        for (const char* id : ids)
            text.append(status_of(id)).append(" ");
        return text;
    }
    std::string skipped_count() {
        auto output = MUST(json::parse(output_of("c")));
        auto& summary = output["summary"];
        return summary.contains("skippedStepCount") ? summary["skippedStepCount"].dump() : "absent";
    }
};

TEST_F(ControlDecisionTest, TheScopeDecidesWhichLaterQueuedStepsAreSkipped) {
    struct Case {
        const char* name;
        const char* settings;
        const char* output;
        const char* statuses;  // p1 p2 other nosnapshot running
        const char* count;
    };
    const Case cases[] = {
        {"continue skips nothing", R"({"whenNoMatch":"finish_task"})",
         R"({"controlDecision":{"continue":true},"items":[{"a":1}],"summary":{}})",
         "queued queued queued queued running ", "absent"},
        {"the workstream scope", R"({"whenNoMatch":"finish_workstream"})", k_stop,
         "skipped skipped queued skipped running ", "3"},
        {"any other scope acts as the workstream", R"({"whenNoMatch":"stop everything"})", k_stop,
         "skipped skipped queued skipped running ", "3"},
        {"no scope at all", "{}", k_stop, "skipped skipped queued skipped running ", "3"},
        {"a text in place of the boolean does not continue", "{}",
         R"({"controlDecision":{"continue":"true"},"items":[],"summary":{}})",
         "skipped skipped queued skipped running ", "3"},
        {"the task scope", R"({"whenNoMatch":"finish_task"})", k_stop, "skipped skipped skipped skipped running ", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        execute("DELETE FROM worker_step_runs WHERE position > 3; UPDATE worker_step_runs SET status='running', "
                "output_json=NULL WHERE id='c'");
        step_run("p1", 4, "sort_items", "queued", R"({"workstreamId":"primary"})");
        step_run("p2", 5, "save_result", "queued", R"({"workstreamId":"primary","incoming":[]})");
        step_run("other", 6, "save_result", "queued", R"({"workstreamId":"second"})");
        step_run("nosnapshot", 7, "limit_items", "queued", std::nullopt);
        step_run("running", 8, "limit_items", "running", R"({"workstreamId":"primary"})");
        ASSERT_EQ(decide(c.settings, c.output), "ok");
        EXPECT_EQ(statuses({"p1", "p2", "other", "nosnapshot", "running"}), c.statuses);
        EXPECT_EQ(status_of("c"), "completed");
        EXPECT_EQ(status_of("early"), "queued") << "an earlier queued step is left alone";
        EXPECT_EQ(skipped_count(), c.count);
    }
    EXPECT_EQ(output_of("p1"),
              R"({"conditionStepRunId":"c","reason":"The condition finished the task because no items qualified.","skipped":true})");
}

TEST_F(ControlDecisionTest, WorkstreamSkipsGiveTheWorkstreamReasonAndNothingLaterCountsZero) {
    step_run("p1", 4, "sort_items", "queued", "{oops");
    ASSERT_EQ(decide("{}", k_stop), "ok");
    EXPECT_EQ(output_of("p1"),
              R"({"conditionStepRunId":"c","reason":"The condition finished this part of the task because no items qualified.","skipped":true})");
    execute("UPDATE worker_step_runs SET status='running' WHERE id='c'; DELETE FROM worker_step_runs WHERE id='p1'");
    ASSERT_EQ(decide("{}", k_stop), "ok");
    EXPECT_EQ(skipped_count(), "0");
}

TEST_F(ControlDecisionTest, RefusalsAndFailuresLeaveEveryStepAsItWas) {
    for (int position = 4; position <= 8; ++position)
        step_run("q" + std::to_string(position), position, "sort_items", "queued");
    step_run("f", 9, "filter_items", "running");
    EXPECT_EQ(decide("{}", k_stop, "f"), "error:Only the current condition may record this decision.");
    EXPECT_EQ(decide("{}", k_stop, "c", 2), "error:Stale live-step response ignored");

    execute("CREATE TEMP TRIGGER refuse_third BEFORE UPDATE ON worker_step_runs WHEN NEW.id='q6' "
            "BEGIN SELECT RAISE(ABORT, 'disk trouble'); END");
    EXPECT_EQ(decide("{}", k_stop), "error:disk trouble");
    EXPECT_EQ(statuses({"q4", "q5", "q6", "q7", "q8", "c"}), "queued queued queued queued queued running ");
    EXPECT_TRUE(db.is_autocommit());
}

}  // namespace
}  // namespace tovik::items
