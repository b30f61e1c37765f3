// Recovering a failed source read through the dispatcher: the run's page shown again, or
// its source page reopened and the read queued again in place.

#include "runs/recovery/source_read_retry.h"

#include <algorithm>
#include <future>

#include "browser/live_run_services.h"
#include "ipc/window_labels.h"
#include "runs/advance/live_step_completion.h"
#include "steps/step_type_table.h"
#include "run_test_support.h"

namespace tovik::runs {
namespace {

// The tests share one starting state: the page opening completed on its first attempt, the read
// after it failed on its second, and the run is marked failed.
class SourceReadRetry : public testing::RunStore {
protected:
    void SetUp() override {
        // The three replaced answers stand in for the parts a live pane would supply. The set is
        // installed outside this object, so TearDown has to put an empty one back, or these
        // answers would outlast the test.
        browser::LiveRunServices services = testing::with_run_authorities();
        services.accept_live_step_response = testing::accept_pane_report;
        services.has_open_task_call = [](store::Database&, std::string_view) -> Result<bool> { return false; };
        services.reads_items_from_page = steps::reads_items_from_page;
        browser::install_live_run_services(std::move(services));
        MUST(headless_shell().create_window(
            {.label = "workspace-shell", .url = "tovik://localhost/index.html", .title = "Tovik", .size = {1200, 800}}));

        add_worker({.id = "w1", .status = "needs_attention"});
        add_profile("p1");
        sql("UPDATE workers SET browser_profile_id='p1'");
        add_step("st-open", "w1", 0, "open_page", R"({"url":"https://shop.example.com/"})", true, "Open");
        add_step("st-read", "w1", 1, "extract_text", R"({"selector":"h2"})", true, "Read");
        add_run({.id = "r1", .worker_id = "w1", .status = "failed"});
        sql("UPDATE worker_runs SET runtime_kind='browser'");
        add_runtime("p1", "w1", "r1", "needs_attention");
        add_step_run("sr-open", "r1", "st-open", 0, "completed", "Open");
        add_step_run("sr-read", "r1", "st-read", 1, "failed", "Read");
        // The same address stands in the opening's settings, in its output and in the read's
        // expectedPageUrl below, so the page that can be reopened is the page the read expects.
        sql("UPDATE worker_step_runs SET step_type_snapshot='open_page',attempt_count=1,completed_at=5,"
            "config_json_snapshot='{\"url\":\"https://shop.example.com/\"}',"
            "output_json='{\"url\":\"https://shop.example.com/\"}' WHERE id='sr-open'");
        // Attempt 2 is also the default that recover() sends. A request naming another attempt is
        // refused as out of date.
        sql("UPDATE worker_step_runs SET step_type_snapshot='extract_text',attempt_count=2,"
            "config_json_snapshot='{\"selector\":\"h2\",\"expectedPageUrl\":\"https://shop.example.com/\"}' "
            "WHERE id='sr-read'");
    }

    void TearDown() override { browser::install_live_run_services({}); }

    // Calls the command off this thread while this thread does the shell's main-thread work.
    std::string recover(const std::string& action, std::int64_t attempt = 2) {
        nlohmann::json body = {{"profileId", "p1"}, {"workerId", "w1"},   {"runId", "r1"},
                               {"stepRunId", "sr-read"}, {"attempt", attempt}, {"action", action}};
        auto& shell = headless_shell();
        // The lambda borrows body by reference, which holds because this function does not return
        // before the answer is ready.
        auto answer = std::async(std::launch::async, [&] { return call_with_app("recover_source_read", body.dump()); });
        // Waiting in short slices lets posted shell work run in between. A plain get() here would
        // block the thread that the command's window work needs, and neither side would finish.
        while (answer.wait_for(std::chrono::milliseconds(2)) != std::future_status::ready)
            shell.run_posted();
        auto outcome = answer.get();
        // Success and refusal come back as one string: a command that returns nothing reads
        // "null", a refused one reads as its error sentence.
        return outcome.ok ? outcome.value.dump() : outcome.error;
    }

    // Puts the step runs in order of position, then the run, as in "sr-open completed 1 | sr-read
    // failed 2 / failed", so one comparison covers statuses and attempts together.
    std::string state() {
        return rows("SELECT id||' '||status||' '||attempt_count AS line FROM worker_step_runs ORDER BY position") +
               " / " + text("SELECT status FROM worker_runs");
    }
};

// The run's evidence carries the offer as its record, keys in declared order.
TEST_F(SourceReadRetry, TheEvidenceOffersTheFailedRead) {
    auto evidence = call("get_worker_run_evidence", R"({"workerId":"w1","runId":"r1"})");
    ASSERT_TRUE(evidence.ok) << evidence.error;
    // Searched as text, because parsing would lose the order of the keys. The second closing brace
    // also requires the offer to be the last member of the object holding it.
    EXPECT_NE(evidence.text.find(R"("sourceRecovery":{"profileId":"p1","runId":"r1","stepRunId":"sr-read",)"
                                 R"("attempt":2,"url":"https://shop.example.com/","canReopen":true}})"),
              std::string::npos)
        << evidence.text;
}

TEST_F(SourceReadRetry, RefusalsChangeNothing) {
    const std::string before = state();
    EXPECT_EQ(recover("reopen"), "Choose a source recovery action.");
    EXPECT_EQ(recover("retry", 1), "This source retry is no longer available. Review the current run.");
    // state() does not include the execution mode, so this change leaves the comparison with the
    // earlier state valid.
    sql("UPDATE worker_runs SET execution_mode='test_step'");
    EXPECT_EQ(recover("review"), "This source retry is no longer available. Review the current run.");
    EXPECT_EQ(state(), before);
    // No browser pane was opened either: the workspace window is still alone.
    EXPECT_EQ(headless_shell().labels(), std::vector<std::string>{"workspace-shell"});
}

TEST_F(SourceReadRetry, AReviewShowsTheRunsPage) {
    EXPECT_EQ(recover("review"), "null");
    // The run's browser: both panes over the workspace window.
    auto labels = headless_shell().labels();
    // Sorted so that the check does not depend on the order in which the shell lists its windows.
    std::sort(labels.begin(), labels.end());
    EXPECT_EQ(labels, (std::vector<std::string>{ipc::focused_shell_label("p1"), ipc::focused_site_label("p1"),
                                                "workspace-shell"}));
    EXPECT_EQ(state(), "sr-open completed 1 | sr-read failed 2 / failed");
}

TEST_F(SourceReadRetry, ARetryReopensTheSourcePageAndQueuesTheReadAgain) {
    EXPECT_EQ(recover("retry"), "null");
    // The page opening runs again as its next attempt, sent to the source page; the read
    // waits behind it.
    EXPECT_EQ(state(), "sr-open running 2 | sr-read queued 2 / running");
    auto loads = headless_shell().loads();
    ASSERT_FALSE(loads.empty());
    EXPECT_EQ(loads.back().url, "https://shop.example.com/");
    // The read still counts attempt 2, the number sent here, so it is the changed state of the run
    // and its steps that refuses the second request.
    EXPECT_EQ(recover("retry"), "This source retry is no longer available. Review the current run.");
}

}  // namespace
}  // namespace tovik::runs
