// A website step of a browser run: the approval a click waits for, its review and one-time
// approval, its admission as an attempt, and the page's report of it through the
// dispatcher, accepted only from the profile's own pane for the current attempt.

#include "runs/advance/step_admission.h"
#include "runs/advance/live_run_advance.h"
#include "runs/browser/website_action_approval.h"
#include "runs/browser/website_step_dispatch.h"

#include <nlohmann/json.hpp>

#include "browser/pane/page_load_state.h"
#include "browser/pane/pane_operations.h"
#include "ipc/window_labels.h"
#include "run_records/kept_page_writes.h"
#include "store/sqlite/connection.h"
#include "approval_press.h"
#include "run_test_support.h"

namespace tovik::runs {
namespace {

class WebsiteStep : public testing::RunStore {
protected:
    void SetUp() override {
        add_worker({.id = "w1", .status = "running"});
        add_profile("p1");
        add_run({.id = "r1", .worker_id = "w1", .status = "running"});
        sql("UPDATE worker_runs SET runtime_kind='browser' WHERE id='r1'");
        add_runtime("p1", "w1", "r1");
        add_step("st-open", "w1", 0, "open_page", R"({"url":"https://shop.example/"})", true, "Open");
        add_step("st-press", "w1", 1, "click", R"({"selector":"#buy"})", true, "Press");
        add_step_run("sr-open", "r1", "st-open", 0, "completed");
        add_step_run("sr-press", "r1", "st-press", 1, "queued");
        sql("UPDATE worker_step_runs SET step_type_snapshot='click', label_snapshot='Press', "
            "config_json_snapshot='{\"selector\":\"#buy\"}' WHERE id='sr-press'");
    }

    std::string admit() {
        AdmissionOutcome outcome = begin_step_attempt(db, "p1", "r1");
        if (auto* step = std::get_if<AdmittedStep>(&outcome))
            return "admitted " + step->step_run_id + " #" + std::to_string(step->attempt_number);
        if (auto* failed = std::get_if<admission::Failed>(&outcome))
            return "failed " + failed->message;
        if (std::holds_alternative<admission::Waiting>(outcome))
            return "waiting";
        return std::holds_alternative<admission::Finished>(outcome) ? "finished" : "idle";
    }

    // The steps handed to the website pane's bridge so far.
    std::size_t jobs_sent() {
        std::size_t sent = 0;
        for (const auto& script : headless_shell().scripts())
            sent += script.script.find("__tovikExecuteStep") != std::string::npos ? 1 : 0;
        return sent;
    }

    // The card of the waiting click as the pane named its page, read and pressed.
    ApprovalPress card_press() {
        sql("UPDATE worker_step_runs SET approval_page_json='{\"element\":\"Buy\",\"kind\":\"button\",\"namedAt\":5,"
            "\"url\":\"https://shop.example/\"}' WHERE id='sr-press' AND approval_page_json IS NULL");
        return *testing::read_card_press("sr-press");
    }

    std::string state() {
        return text("SELECT r.status||' '||b.control_state||' '||w.status||' '||sr.status||' '||"
                    "COALESCE(sr.approval_state,'-') FROM worker_runs r JOIN browser_runtime_state b ON b.run_id=r.id "
                    "JOIN workers w ON w.id=r.worker_id JOIN worker_step_runs sr ON sr.id='sr-press'");
    }

    workers::testing::Answer call_from(const std::string& label, const std::string& url, const std::string& command,
                                       const nlohmann::json& body) {
        auto test_call = ipc::testing::make_call(label, url, command, body.dump().c_str());
        test_call.call.app = app();
        EXPECT_TRUE(table.dispatch_command(test_call.call));
        EXPECT_TRUE(test_call.answer->wait());
        workers::testing::Answer answer;
        answer.ok = test_call.answer->kind == platform::shell::AnswerKind::Success;
        answer.value = test_call.answer->value();
        if (!answer.ok)
            answer.error = answer.value.is_string() ? answer.value.get<std::string>() : answer.value.dump();
        return answer;
    }

    std::string review(const nlohmann::json& expected, const std::string& label = ipc::focused_shell_label("p1")) {
        auto answer = call_from(label, "tovik://localhost/src/browser.html", "read_browser_action_review",
                                {{"profileId", "p1"}, {"runId", "r1"}, {"expected", expected}});
        return answer.ok ? answer.value.get<std::string>() : answer.error;
    }

    std::string report(int64_t attempt, const std::string& label = ipc::focused_site_label("p1"),
                       const std::string& page = "https://shop.example/cart") {
        nlohmann::json input = {{"profileId", "p1"},   {"runId", "r1"},           {"stepRunId", "sr-press"},
                                {"attemptNumber", attempt}, {"success", true}, {"outputJson", R"({"clicked":true})"}};
        auto answer = call_from(label, page, "complete_live_step", {{"input", input}});
        return answer.ok ? "handled" : answer.error;
    }
};

TEST_F(WebsiteStep, AClickWaitsForItsApprovalIsApprovedOnceAndCompletesFromThePage) {
    EXPECT_EQ(admit(), "waiting");
    EXPECT_EQ(state(), "paused approval_required needs_attention approval_required pending");
    EXPECT_EQ(text("SELECT message||' '||metadata_json FROM activity_events WHERE event_type='step_approval_requested'"),
              R"(Approval requested before “Press”. {"authorizationScope":"this_run_only","stepRunId":"sr-press","stepType":"click"})");
    int64_t requested = number("SELECT approval_requested_at FROM worker_step_runs WHERE id='sr-press'");
    nlohmann::json expected = {{"stepRunId", "sr-press"}, {"attemptCount", 0}, {"repairRevision", 0},
                               {"requestedAt", requested}};

    EXPECT_EQ(review(expected), "Click #buy");
    nlohmann::json stale = expected;
    stale["attemptCount"] = 1;
    EXPECT_EQ(review(stale), "This website action has changed. Review the current step.");
    EXPECT_EQ(review(expected, "workspace-shell"), "Use this session's Tovik browser controls to manage its run.");

    records::BrowserActionApproval approval{"sr-press", 0, 0, requested};
    records::BrowserActionApproval null_time{"sr-press", 0, 0, std::nullopt};
    EXPECT_EQ(decide_pending_website_action(db, "p1", "r1", null_time, card_press()).error(),
              "The website action has changed. Review the current step before approving it.");
    MUST(decide_pending_website_action(db, "p1", "r1", approval, card_press()));
    EXPECT_EQ(state(), "running running running queued approved");
    EXPECT_EQ(text("SELECT approval_authorization FROM worker_step_runs WHERE id='sr-press'"), "explicit_focused_browser");
    EXPECT_EQ(text("SELECT message FROM activity_events WHERE event_type='step_approval_granted'"),
              "One-time approval granted for “Press”.");
    EXPECT_EQ(decide_pending_website_action(db, "p1", "r1", approval, card_press()).error(),
              "The website action has changed. Review the current step before approving it.");

    EXPECT_EQ(admit(), "admitted sr-press #1");
    EXPECT_EQ(admit(), "idle") << "the running step keeps the run where it is";

    EXPECT_EQ(report(1, "workspace-shell"), "Only this profile's primary website pane can report execution or page state.");
    EXPECT_EQ(report(2), "Stale live-step response ignored");
    EXPECT_EQ(report(0), "Stale live-step response ignored");
    EXPECT_EQ(report(1), "handled");
    EXPECT_EQ(text("SELECT status||' '||output_json FROM worker_step_runs WHERE id='sr-press'"),
              R"(completed {"clicked":true})");
    EXPECT_EQ(text("SELECT status FROM worker_step_attempts WHERE worker_step_run_id='sr-press'"), "completed");
    // The page's report advanced the run, which had nothing left and finished.
    EXPECT_EQ(text("SELECT r.status||' '||b.control_state FROM worker_runs r JOIN browser_runtime_state b ON "
                   "b.run_id=r.id"),
              "completed idle");
    EXPECT_EQ(report(1), "Stale live-step response ignored");
}

// Admission asks nobody while the pane's last load failed, and the dispatch refuses an
// action that is not approved whatever that load state is by then: the failure still
// standing fails the step with its sentence, and a load that cleared it (a page's own script
// can make one between the two) sends the action back to ask for approval, its step saying
// nothing of a refusal nobody made. An approval that names no page asks again, saying so.
// Nothing reaches the page unless the approval stands on a named page.
TEST_F(WebsiteStep, TheDispatchSendsNoWebsiteActionThatIsNotApproved) {
    const std::string site = ipc::focused_site_label("p1");
    MUST(headless_shell().create_window({.label = site, .url = "https://shop.example/cart", .title = "Cart",
                                         .size = {1200, 800}}));
    const platform::shell::PageLoadFailure not_found{
        "https://shop.example/cart", platform::shell::LoadFailureCause::http_error, 404, "Not Found", ""};
    enum class Load { failed, failed_then_cleared, loaded };
    struct Case {
        const char* name;
        const char* approval_state;  // of the queued step before admission
        Load load;
        std::string dispatched;      // the dispatch's answer
        std::size_t scripts_sent;
        std::string after;           // state() once the dispatch is done
        const char* page = nullptr;  // the page the approval named
        std::string step_message = "-";  // the step run's message once the dispatch is done
    } cases[] = {
        {"the failure still stands", "not_required", Load::failed, "The page answered 404 Not Found.", 0,
         "running running running running not_required"},
        {"a load cleared the failure", "not_required", Load::failed_then_cleared, "ok", 0,
         "paused approval_required needs_attention approval_required pending"},
        {"a stale approval is undone by a load too", "pending", Load::failed_then_cleared, "ok", 0,
         "paused approval_required needs_attention approval_required pending"},
        {"approved", "approved", Load::loaded, "ok", 1, "running running running running approved",
         R"({"element":null,"kind":null,"namedAt":5,"url":"https://shop.example/cart"})"},
        {"approved on no named page", "approved", Load::loaded, "ok", 0,
         "paused approval_required needs_attention approval_required pending", nullptr, k_approved_page_unnamed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sql("UPDATE worker_step_runs SET status='queued', attempt_count=0, approval_state=?1, "
            "approval_requested_at=NULL, error_message=NULL, approval_page_json=?2 WHERE id='sr-press'",
            c.approval_state, c.page ? std::optional<std::string>(c.page) : std::nullopt);
        sql("DELETE FROM worker_step_attempts");
        sql("UPDATE worker_runs SET status='running' WHERE id='r1'");
        sql("UPDATE browser_runtime_state SET control_state='running'");
        sql("UPDATE workers SET status='running'");
        browser::forget_page_loads("p1");
        if (c.load != Load::loaded)
            browser::note_page_load_failed("p1", not_found);

        AdmissionOutcome outcome = begin_step_attempt(db, "p1", "r1");
        auto* step = std::get_if<AdmittedStep>(&outcome);
        ASSERT_NE(step, nullptr);
        if (c.load == Load::failed_then_cleared) {
            browser::note_page_load_started("p1");
            browser::note_page_load_finished("p1");
        }
        const std::size_t scripts_before = jobs_sent();
        const StepAttemptIdentity attempt{"p1", "r1", step->step_run_id, step->attempt_number};
        const nlohmann::json settings = nlohmann::json::parse(step->settings);
        Result<> dispatched = off_main([&] { return dispatch_website_step(db, app(), attempt, *step, settings); });
        EXPECT_EQ(dispatched ? "ok" : std::string(dispatched.error()), c.dispatched);
        EXPECT_EQ(jobs_sent() - scripts_before, c.scripts_sent);
        EXPECT_EQ(state(), c.after);
        if (c.load == Load::failed_then_cleared) {
            EXPECT_EQ(text("SELECT status||' '||error_message FROM worker_step_attempts"),
                      std::string("failed ") + k_action_not_approved);
        }
        EXPECT_EQ(text("SELECT COALESCE(error_message,'-') FROM worker_step_runs WHERE id='sr-press'"),
                  c.step_message);
    }
    browser::forget_page_loads("p1");
}

TEST_F(WebsiteStep, AReportFromAPageOutsideTheStepsWebsitesIsRefused) {
    // The click runs inside a repeated group that declares one website.
    add_step_run("sr-group", "r1", "st-group", 2, "iterating");
    sql("INSERT INTO repeat_item_runs (parent_step_run_id, worker_run_id, profile_id, attempt_number, config_json, "
        "item_count, failure_policy, status, created_at) VALUES ('sr-group', 'r1', 'p1', 1, "
        "'{\"allowedWebsiteOrigins\":[\"https://shop.example\"]}', 1, 'pause', 'active', 1)");
    sql("INSERT INTO repeat_item_iterations (parent_step_run_id, iteration_index, input_json, body_json, status) "
        "VALUES ('sr-group', 0, '{}', '[]', 'running')");
    sql("INSERT INTO repeat_item_children (step_run_id, parent_step_run_id, iteration_index, body_step_id, kind) "
        "VALUES ('sr-press', 'sr-group', 0, 'press', 'body')");
    sql("UPDATE worker_step_runs SET status='running', attempt_count=1, approval_state='approved' WHERE id='sr-press'");

    const std::string site = ipc::focused_site_label("p1");
    EXPECT_EQ(report(1, site, "https://elsewhere.example/cart"),
              "This page is outside this task's allowed websites. Review its website permissions before continuing.");
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-press'"), "running")
        << "the step waits for a report from its own websites";
    EXPECT_EQ(report(1, site, "https://shop.example/cart"), "handled");
    EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-press'"), "completed");
}

// A pane operation that the closing program refused leaves the attempt running for the next
// start's recovery; a failure that merely reads like that refusal (a page's report, say)
// fails the step while the program closes all the same.
TEST_F(WebsiteStep, OnlyAPaneOperationThatTheClosingProgramRefusedLeavesTheAttemptRunning) {
    EXPECT_EQ(admit(), "waiting");
    records::BrowserActionApproval approval{
        "sr-press", 0, 0, number("SELECT approval_requested_at FROM worker_step_runs WHERE id='sr-press'")};
    MUST(decide_pending_website_action(db, "p1", "r1", approval, card_press()));
    ASSERT_EQ(admit(), "admitted sr-press #1");
    const StepAttemptIdentity attempt{"p1", "r1", "sr-press", 1};

    headless_shell().exit(0);
    Result<> refused = off_main([&] {
        return browser::run_pane_operation(app(), std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                           [](browser::PaneCompletion<void> done) { done({}); });
    });
    struct Case {
        const char* name;
        Error failure;
        std::string step;  // the step run's status afterwards
    } cases[] = {
        {"the pane operation", refused.error(), "running"},
        {"a page's report in its words", Error(std::string(browser::k_pane_unavailable)), "failed"},
    };
    ASSERT_FALSE(refused);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.failure, browser::k_pane_unavailable);
        MUST(recover_failed_live_step(app(), attempt, c.failure));
        EXPECT_EQ(text("SELECT status FROM worker_step_runs WHERE id='sr-press'"), c.step);
    }
}

TEST_F(WebsiteStep, AnotherActiveRunOrAStepTestChangeWhatApprovalDoes) {
    EXPECT_EQ(admit(), "waiting");
    int64_t requested = number("SELECT approval_requested_at FROM worker_step_runs WHERE id='sr-press'");
    records::BrowserActionApproval approval{"sr-press", 0, 0, requested};
    add_run({.id = "r-other", .worker_id = "w1", .status = "waiting", .started_at = 2000});
    EXPECT_EQ(decide_pending_website_action(db, "p1", "r1", approval, card_press()).error(),
              "Another run already owns this task. Stop or finish it before approving this action.");
    sql("DELETE FROM worker_runs WHERE id='r-other'");

    sql("UPDATE worker_runs SET execution_mode='test_step' WHERE id='r1'");
    sql("UPDATE workers SET status='active'");
    MUST(decide_pending_website_action(db, "p1", "r1", approval, card_press()));
    EXPECT_EQ(state(), "running running active queued approved");
}

// A card always names its page: a naming that meets a store another program holds is kept
// with the pane's writes, not dropped with a line in the log, and once the store is free it
// names the page the pane shows and the card is published with it.
TEST_F(WebsiteStep, AnApprovalsPageThatMetABusyStoreIsNamedOnceTheStoreIsFree) {
    MUST(headless_shell().create_window({.label = ipc::focused_site_label("p1"), .url = "https://shop.example/cart",
                                         .title = "Cart", .size = {1200, 800}}));
    EXPECT_EQ(admit(), "waiting");
    const std::string page = "SELECT COALESCE(json_extract(approval_page_json,'$.url'),'-') FROM worker_step_runs "
                             "WHERE id='sr-press'";
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(50));
    auto holder = MUST(store::open_database());
    MUST(holder.execute_batch("BEGIN IMMEDIATE;"));
    off_main([&] {
        name_pending_approval_page(app(), "p1", "r1");
        return 0;
    });
    EXPECT_EQ(text(page), "-");
    EXPECT_TRUE(run_records::has_kept_page_writes("p1"));
    MUST(holder.execute_batch("COMMIT;"));
    store::set_busy_timeout_for_tests(std::chrono::milliseconds(5000));

    const std::size_t states = events("focused-run-state").size();
    for (const std::string& pane : run_records::begin_writing_kept_page_writes())
        while (auto next = run_records::next_kept_page_write(pane))
            MUST(off_main([&] { return next->write(app()); }));
    EXPECT_EQ(text(page), "https://shop.example/cart");
    EXPECT_GT(number("SELECT json_extract(approval_page_json,'$.namedAt') FROM worker_step_runs WHERE id='sr-press'"),
              0);
    auto published = wait_for_events("focused-run-state", states + 1);
    ASSERT_GT(published.size(), states);
    EXPECT_EQ(published.back()["approvalPage"]["url"], "https://shop.example/cart");
}

// An approval asked while the run's pane was not there (its window still opening, or its page
// process gone) names no page, so no press can count for it; once the pane reports a page,
// the card is named on it and shown again.
TEST_F(WebsiteStep, AnApprovalAskedBeforeItsPaneHadAPageIsNamedOnceThePageComes) {
    EXPECT_EQ(admit(), "waiting");
    const std::string page = "SELECT COALESCE(json_extract(approval_page_json,'$.url'),'-') FROM worker_step_runs "
                             "WHERE id='sr-press'";
    off_main([&] {
        name_pending_approval_page(app(), "p1", "r1");
        return 0;
    });
    EXPECT_EQ(text(page), "-");

    MUST(headless_shell().create_window({.label = ipc::focused_site_label("p1"), .url = "https://shop.example/cart",
                                         .title = "Cart", .size = {1200, 800}}));
    const std::size_t states = events("focused-run-state").size();
    off_main([&] {
        follow_pending_approval_to_page(app(), "p1", "https://shop.example/cart");
        return 0;
    });
    EXPECT_EQ(text(page), "https://shop.example/cart");
    auto published = wait_for_events("focused-run-state", states + 1);
    ASSERT_GT(published.size(), states);
    EXPECT_EQ(published.back()["approvalPage"]["url"], "https://shop.example/cart");
}

}  // namespace
}  // namespace tovik::runs
