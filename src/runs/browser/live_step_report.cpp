#include "runs/browser/live_step_report.h"

#include <iostream>
#include <stop_token>
#include <utility>

#include <nlohmann/json.hpp>

#include "browser/pane/late_page_requests.h"
#include "browser/pane/page_dialogs.h"
#include "browser/pane/page_load_state.h"
#include "browser/pane/step_output.h"
#include "browser/profiles/profile_labels.h"
#include "platform/shell/shell.h"
#include "records/workers/step_type.h"
#include "records/workers/website_step_types.h"
#include "run_records/kept_page_writes.h"
#include "run_records/page_action_records.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_completion.h"
#include "runs/browser/page_load_resume.h"
#include "runs/browser/step_website_scope.h"
#include "runs/browser/website_action_approval.h"
#include "runs/browser/website_step_dispatch.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::runs {

namespace {

// What the page reported, as the store is to be told it: the step's outcome once any load
// the step began has ended.
struct StepOutcome {
    bool success = false;
    std::optional<std::string> output_json;
    std::optional<std::string> error_message;
    // The bridge did nothing: the page was no longer the one the approval named.
    bool approved_page_changed = false;
};

// Writes the page's report of a posting-reading step. A failure report carries no posting:
// it reaches the store as an empty record with the page's error, so the posting is marked
// for attention.
Result<> write_posting_outcome(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                               const std::string& queue_item_id, const StepOutcome& outcome) {
    if (outcome.success)
        return complete_job_posting_read(app, attempt, queue_item_id, outcome.output_json, std::nullopt);
    return complete_job_posting_read(app, attempt, queue_item_id, std::string("{}"), outcome.error_message);
}

// Writes the outcome of the step: a success completes it and moves its run on (its next
// step admitted in the same commit), a failure applies the step's failure choice.
Result<> write_step_outcome(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                            const std::string& step_type, const std::optional<std::string>& queue_item_id,
                            const StepOutcome& outcome) {
    if (step_type == records::step_types::read_job_postings)
        return write_posting_outcome(app, attempt, *queue_item_id, outcome);
    if (outcome.approved_page_changed) {
        store::Database connection = TRY(store::open_database());
        if (!TRY(ask_website_action_approval_again(connection, attempt.step_run_id, attempt.attempt_number,
                                                   k_approved_page_changed)))
            return {};
        return advance_live_run(app, attempt.runtime_id, attempt.run_id);
    }
    if (!outcome.success)
        return recover_failed_live_step(app, attempt, outcome.error_message.value_or("Step failed"));
    store::Database connection = TRY(store::open_database());
    return complete_step_and_advance(connection, app, attempt, outcome.output_json);
}

// Writes the outcome; a success whose output the store refused (an item list it cannot
// read) is the step's failure with that sentence, while the attempt is still the current
// one, as the page would have reported it had it known. A posting's refused report changes
// nothing: the reader's own watch settles a posting that no report completes.
Result<> write_report(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                      const std::string& step_type, const std::optional<std::string>& queue_item_id,
                      const StepOutcome& outcome) {
    auto written = write_step_outcome(app, attempt, step_type, queue_item_id, outcome);
    if (written || !outcome.success || step_type == records::step_types::read_job_postings ||
        written.error().is(ErrorKind::busy) || written.error().is(ErrorKind::closing))
        return written;
    {
        store::Database connection = TRY(store::open_database());
        if (!accept_live_step_response(connection, attempt))
            return written;
    }
    return write_step_outcome(app, attempt, step_type, queue_item_id,
                              StepOutcome{false, std::nullopt, std::string(written.error())});
}

// Settles the durable record of the reported page action before anything else of the
// report is done, so that a process that ends while the step waits for the load it began
// leaves a record of what reached the website. A record that meets a busy store is kept,
// ahead of the report, and written in order once the store is free; until then it stays
// "about to be made", which every reader takes for an action that may have reached the
// website.
// An action recorded as sending nothing is watched while the run stays on its page (a form
// may submit a moment after its click, or when a timer of the page says); a request that
// came while its record was written is its own.
void settle_page_action(const platform::shell::AppHandle& app, const records::LiveStepCompletion& report,
                        std::optional<double> page_left_at, std::optional<bool> action_made) {
    using run_records::WebsiteReach;
    if (!action_made) {
        browser::end_page_action(report.profile_id);
        return;
    }
    std::optional<WebsiteReach> reach;
    if (*action_made)
        reach = page_left_at && browser::page_action_sent_form(report.profile_id) ? WebsiteReach::form
                : page_left_at                                                      ? WebsiteReach::address
                : browser::page_action_sent_request(report.profile_id)             ? WebsiteReach::request
                                                                                    : WebsiteReach::nothing;
    const run_records::PageActionState state =
        *action_made ? run_records::PageActionState::made : run_records::PageActionState::not_made;
    auto settled = run_records::write_or_keep_page_write(
        app, report.profile_id, {},
        [step_run = report.step_run_id, attempt = report.attempt_number, state, reach,
         at = store::now_ms()](const platform::shell::AppHandle&) -> Result<> {
            store::Database connection = TRY(store::open_database());
            TRY(run_records::note_page_action_settled(connection, step_run, attempt, state, reach, at));
            return {};
        });
    if (!settled)
        std::cerr << "[tovik-browser] a page action's record could not be settled: " << settled.error() << '\n';
    if (reach != WebsiteReach::nothing) {
        browser::end_page_action(report.profile_id);
        return;
    }
    if (!browser::watch_quiet_page_action(report.profile_id, {report.step_run_id, report.attempt_number}))
        return;
    auto noted = browser::note_request_after_quiet_actions(
        app, report.profile_id, {{report.step_run_id, report.attempt_number}}, browser::LateRequest::request);
    if (!noted)
        std::cerr << "[tovik-browser] a later request of a page could not be noted: " << noted.error() << '\n';
}

}  // namespace

Result<> complete_live_step(const platform::shell::AppHandle& app, std::string_view caller_label,
                            const std::optional<std::string>& page_url, const records::LiveStepCompletion& report,
                            std::optional<double> page_left_at, ApprovedPage approved_page,
                            std::optional<bool> action_made) {
    TRY(browser::check_primary_site_pane(caller_label, report.profile_id));
    browser::note_click_reported(report.profile_id);
    settle_page_action(app, report, page_left_at, action_made);
    StepAttemptIdentity attempt{report.profile_id, report.run_id, report.step_run_id, report.attempt_number};
    std::string step_type;
    {
        store::Database connection = TRY(store::open_database());
        step_type = TRY(accept_live_step_response(connection, attempt));
        TRY(check_reporting_page_scope(connection, report.step_run_id, page_url));
    }
    if (step_type == records::step_types::read_job_postings && !report.queue_item_id)
        return fail("The posting response has no queue item identity");
    StepOutcome outcome{report.success, report.output_json, report.error_message,
                        !report.success && approved_page == ApprovedPage::changed &&
                            records::is_website_changing_step_type(step_type)};
    // A page that asked for a confirmation, an answer or a file while a step's action was
    // under way got Cancel: it refused the action, whatever the step then saw. A step with no
    // action (a read, a wait) has none to refuse: what the page asked is kept in its output,
    // as the words of its alerts and what its refused prints and permissions asked for are.
    const browser::PageDialogs dialogs = step_type != records::step_types::read_job_postings
                                             ? browser::take_page_dialogs(report.profile_id)
                                             : browser::PageDialogs{};
    const bool acts = records::is_website_changing_step_type(step_type);
    if (dialogs.refusal && acts)
        outcome = StepOutcome{false, std::nullopt, *dialogs.refusal};
    else if (outcome.success)
        outcome.output_json = browser::with_page_requests(
            browser::with_page_questions(
                browser::with_page_alerts(outcome.output_json, dialogs.alerts, dialogs.alerts_left_out),
                acts ? std::vector<std::string>{} : dialogs.questions),
            dialogs.requests);
    // A step that sent the page elsewhere (a click that posts a form) ends with the load it
    // began: a load that fails is its step's failure, not the next step's, and a retry
    // makes the action again. An answer that holds no page by design (204, 205) leaves the
    // page where it was, which is what the website meant: the action was made and says so.
    if (step_type != records::step_types::read_job_postings && outcome.success && page_left_at) {
        browser::note_page_leaving(report.profile_id, *page_left_at);
        const std::stop_token closing = app.valid() ? app.shell().closing() : std::stop_token{};
        if (auto failed = browser::wait_for_page_load(report.profile_id, k_load_under_way_limit, closing)) {
            // The page's web process ended while the action's page was on its way: the action
            // was made and its record says what it sent; the run goes through the rule of
            // gone pages, as the pane's own word of the end takes it, and the action is not
            // failed as one that a retry could make again.
            if (failed->page_process_ended)
                return fail_run_after_page_load_failure(app, report.profile_id, *failed);
            browser::forget_failure_of_kept_page(report.profile_id);
            if (failed->page_stayed.empty())
                outcome = StepOutcome{false, std::nullopt, failed->sentence};
            else
                outcome.output_json = browser::with_output_member(outcome.output_json, "pageStayed",
                                                                  failed->page_stayed);
        }
    }
    // Another program holding the store keeps the report, behind the pane's earlier writes,
    // for the scheduler's next tick, as an in-program step's work is, so that what the page
    // did is told once and the page is not asked to do it again.
    return write_or_keep_report(app, attempt,
                                [attempt, step_type, queue_item = report.queue_item_id,
                                 outcome = std::move(outcome)](const platform::shell::AppHandle& later) {
                                    return write_report(later, attempt, step_type, queue_item, outcome);
                                });
}

}  // namespace tovik::runs
