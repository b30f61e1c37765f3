// Source read recovery: which failed reads of a live run can be reopened in place, and the
// retry that puts the page opening, the waits and the read back in the queue.

#include "browser/live_run_fixture.h"
#include "browser/pane/source_recovery.h"
#include "steps/step_type_table.h"

namespace tovik::browser {
namespace {

constexpr const char* k_changed = "This failed read has changed. Reopen its run and review the source before retrying.";

class SourceRecoveryTest : public testing::LiveRunTest {
protected:
    void customise(LiveRunServices& services) override {
        services.has_open_task_call = [this](store::Database&, std::string_view) -> Result<bool> { return m_open_call; };
        services.reads_items_from_page = steps::reads_items_from_page;
    }

    void SetUp() override {
        LiveRunTest::SetUp();
        sql("UPDATE worker_runs SET status='failed', execution_mode='live' WHERE id=?1", run);
        add_step_run("sr_open", 1, "open_page", R"({"url":"https://shop.example.com"})", "completed");
        sql("UPDATE worker_step_runs SET output_json='{\"url\":\"https://shop.example.com/\"}', completed_at=77 WHERE id='sr_open'");
        add_step_run("sr_wait", 2, "wait", R"({"milliseconds":2000})", "completed");
        add_step_run("sr_read", 3, "extract_text", R"({"expectedPageUrl":"https://shop.example.com/"})", "failed", 2);
    }

    std::optional<ReopenRunPageRequest> find() {
        auto connection = connect();
        return MUST(find_source_recovery(connection, worker, run));
    }

    Result<> retry(std::int64_t attempt = 2) {
        auto connection = connect();
        return retry_failed_source_read(connection, worker, profile, run, "sr_read", attempt,
                                        [](store::Database& c, std::string_view, std::string_view run_id) -> Result<> {
                                            TRY(c.execute("UPDATE worker_step_runs SET status='queued' WHERE status='failed'"));
                                            auto s = TRY(c.prepare("UPDATE worker_runs SET status='running' WHERE id=?1"));
                                            TRY(s.bind_all(run_id));
                                            return s.run();
                                        });
    }

    std::string statuses() {
        return text_of("SELECT group_concat(id || ':' || status, ' ') FROM (SELECT id, status FROM worker_step_runs ORDER BY position)");
    }

    bool m_open_call = false;
};

TEST_F(SourceRecoveryTest, AReadAfterOpeningAndWaitingCanBeReopened) {
    auto request = find();
    ASSERT_TRUE(request);
    EXPECT_TRUE(request->can_reopen);
    EXPECT_EQ(request->previous_source_step_ids, (std::vector<std::string>{"sr_open", "sr_wait"}));
    EXPECT_EQ(serialize_reopen_run_page_request(*request),
              (nlohmann::json{{"profileId", profile}, {"runId", run}, {"stepRunId", "sr_read"}, {"attempt", 2},
                              {"url", "https://shop.example.com/"}, {"canReopen", true}}));
}

TEST_F(SourceRecoveryTest, OnlyOpeningAndPlainWaitsLeadToAReopen) {
    struct Case {
        const char* name;
        std::string change;
        std::string outcome;  // "reopen", "review" (offered, not reopenable) or "none"
    } cases[] = {
        {"a long wait", R"(UPDATE worker_step_runs SET config_json_snapshot='{"milliseconds":120001}' WHERE id='sr_wait')", "review"},
        {"a fractional wait", R"(UPDATE worker_step_runs SET config_json_snapshot='{"milliseconds":2.5}' WHERE id='sr_wait')", "review"},
        {"a click in between", "UPDATE worker_step_runs SET step_type_snapshot='click' WHERE id='sr_wait'", "review"},
        {"another page opened", R"(UPDATE worker_step_runs SET config_json_snapshot='{"url":"https://shop.example.com/x"}' WHERE id='sr_open')", "review"},
        {"a repaired opening", "UPDATE worker_step_runs SET repair_config_json='{}' WHERE id='sr_open'", "review"},
        {"the first key decides",
         R"(UPDATE worker_step_runs SET config_json_snapshot='{"expectedPageUrl":null,"craigslistSearch":"https://shop.example.com/"}' WHERE id='sr_read')",
         "none"},
        {"keys that disagree",
         R"(UPDATE worker_step_runs SET config_json_snapshot='{"expectedPageUrl":"https://shop.example.com/","redditSearchUrl":"https://other.example.com/"}' WHERE id='sr_read')",
         "none"},
        {"a binding", R"(UPDATE worker_step_runs SET config_json_snapshot='{"expectedPageUrl":"https://shop.example.com/?q={{item.name}}"}' WHERE id='sr_read')", "none"},
        {"an article brief", R"(UPDATE worker_step_runs SET config_json_snapshot='{"expectedPageUrl":"https://shop.example.com/","articleBrief":{}}' WHERE id='sr_read')", "none"},
        {"two failed steps", "UPDATE worker_step_runs SET status='failed' WHERE id='sr_wait'", "none"},
        {"a newer live run",
         "INSERT INTO worker_runs (id,worker_id,status,started_at,trigger_type,created_at,execution_mode) VALUES ('run_2','worker_1','completed',5,'manual',5,'live')",
         "none"},
        {"not a live run", "UPDATE worker_runs SET execution_mode='validation'", "none"},
        {"the browser bound elsewhere", "UPDATE browser_runtime_state SET run_id=NULL", "none"},
        {"a failed link read", "UPDATE worker_step_runs SET step_type_snapshot='extract_links' WHERE id='sr_read'",
         "reopen"},
        {"a failed click", "UPDATE worker_step_runs SET step_type_snapshot='click' WHERE id='sr_read'", "none"},
        {"a failed page opening", "UPDATE worker_step_runs SET step_type_snapshot='open_page' WHERE id='sr_read'",
         "none"},
        {"a failed read with no type", "UPDATE worker_step_runs SET step_type_snapshot=NULL WHERE id='sr_read'", "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto connection = connect();
        MUST(connection.execute("SAVEPOINT s"));
        MUST(connection.execute_batch(c.change));
        auto request = MUST(find_source_recovery(connection, worker, run));
        std::string outcome = !request ? "none" : request->can_reopen ? "reopen" : "review";
        EXPECT_EQ(outcome, c.outcome);
        MUST(connection.execute("ROLLBACK TO s"));
        MUST(connection.execute("RELEASE s"));
    }
    m_open_call = true;
    EXPECT_EQ(find(), std::nullopt);
    // A program that never said which step types read a page offers no retry.
    m_open_call = false;
    LiveRunServices without_types;
    without_types.has_open_task_call = [](store::Database&, std::string_view) -> Result<bool> { return false; };
    install_live_run_services(std::move(without_types));
    EXPECT_EQ(find(), std::nullopt);
}

TEST_F(SourceRecoveryTest, ARetryRequeuesTheSourceStepsAndKeepsTheirOutputsInTheLog) {
    ASSERT_TRUE(retry());
    EXPECT_EQ(statuses(), "sr_open:queued sr_wait:queued sr_read:queued");
    EXPECT_EQ(text_of("SELECT status FROM worker_runs WHERE id=?1", run), "running");
    EXPECT_EQ(text_of("SELECT IFNULL(output_json,'none') || ' ' || IFNULL(completed_at,'none') FROM worker_step_runs WHERE id='sr_open'"),
              "none none");
    EXPECT_EQ(text_of("SELECT event_type || ' ' || worker_id || ' ' || message FROM activity_events"),
              "source_reopened_for_retry worker_1 Requested the saved source again before retrying its collection.");
    EXPECT_EQ(nlohmann::json::parse(text_of("SELECT metadata_json FROM activity_events")),
              nlohmann::json::parse(R"({"stepRunId":"sr_read","failedAttempt":2,"previousSourceSteps":[
                  {"stepRunId":"sr_open","attempt":1,"outputJson":"{\"url\":\"https://shop.example.com/\"}","completedAt":77},
                  {"stepRunId":"sr_wait","attempt":1,"outputJson":null,"completedAt":null}]})"));
}

TEST_F(SourceRecoveryTest, AStaleOrRefusedRetryChangesNothing) {
    const std::string before = statuses();
    EXPECT_EQ(retry(1).error(), k_changed);
    sql("UPDATE worker_step_runs SET step_type_snapshot='click' WHERE id='sr_wait'");
    EXPECT_EQ(retry().error(), k_changed);
    sql("UPDATE worker_step_runs SET step_type_snapshot='wait' WHERE id='sr_wait'");

    auto connection = connect();
    auto refused = retry_failed_source_read(connection, worker, profile, run, "sr_read", 2,
                                            [](store::Database& c, std::string_view, std::string_view) -> Result<> {
                                                TRY(c.execute("UPDATE worker_runs SET status='running'"));
                                                return fail("This run can no longer be retried.");
                                            });
    EXPECT_EQ(refused.error(), "This run can no longer be retried.");
    EXPECT_EQ(statuses(), before);
    EXPECT_EQ(text_of("SELECT status FROM worker_runs WHERE id=?1", run), "failed");
    EXPECT_EQ(text_of("SELECT COUNT(*) || '' FROM activity_events"), "0");
}

}  // namespace
}  // namespace tovik::browser
