#include "runs/browser/live_step_report.h"

#include "browser/pane/page_load_state.h"
#include "browser/profiles/profile_labels.h"
#include "records/workers/step_type.h"
#include "run_records/page_action_records.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_completion.h"
#include "runs/browser/step_website_scope.h"
#include "runs/browser/website_step_dispatch.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/clock.h"

namespace tovik::runs {

namespace {

// Settles the durable record of the reported page action before anything else of the
// report is done, so that a process that ends while the step waits for the load it began
// leaves a record of what reached the website. A record this cannot write (a busy store)
// stays "about to be made", which every reader takes for an action that may have reached
// the website: the report itself goes on.
// An action recorded as sending nothing is watched a while longer (a form may submit a
// moment after its click); a request that came while its record was written is its own.
void settle_page_action(const records::LiveStepCompletion& report, std::optional<double> page_left_at,
                        std::optional<bool> action_made) {
    using run_records::WebsiteReach;
    if (!action_made) {
        browser::end_page_action(report.profile_id);
        return;
    }
    std::optional<WebsiteReach> reach;
    if (*action_made)
        reach = page_left_at                                            ? WebsiteReach::navigation
                : browser::page_action_sent_request(report.profile_id) ? WebsiteReach::request
                                                                        : WebsiteReach::nothing;
    auto connection = store::open_database();
    if (!connection) {
        browser::end_page_action(report.profile_id);
        return;
    }
    auto settled = run_records::note_page_action_settled(
        *connection, report.step_run_id, report.attempt_number,
        *action_made ? run_records::PageActionState::made : run_records::PageActionState::not_made, reach,
        store::now_ms());
    if (reach != WebsiteReach::nothing) {
        browser::end_page_action(report.profile_id);
        return;
    }
    if (settled && *settled &&
        browser::watch_quiet_page_action(report.profile_id, {report.step_run_id, report.attempt_number}))
        (void)run_records::note_page_action_request_after(*connection, report.step_run_id, report.attempt_number,
                                                          store::now_ms());
}

}  // namespace

Result<> complete_live_step(const platform::shell::AppHandle& app, std::string_view caller_label,
                            const std::optional<std::string>& page_url, const records::LiveStepCompletion& report,
                            std::optional<double> page_left_at, std::optional<bool> action_made) {
    TRY(browser::check_primary_site_pane(caller_label, report.profile_id));
    browser::note_click_reported(report.profile_id);
    settle_page_action(report, page_left_at, action_made);
    StepAttemptIdentity attempt{report.profile_id, report.run_id, report.step_run_id, report.attempt_number};
    std::string step_type;
    {
        store::Database connection = TRY(store::open_database());
        step_type = TRY(accept_live_step_response(connection, attempt));
        TRY(check_reporting_page_scope(connection, report.step_run_id, page_url));
    }
    // A step that sent the page elsewhere (a click that posts a form) ends with the load it
    // began: a load that fails is its step's failure, not the next step's, and a retry
    // makes the action again.
    if (step_type != records::step_types::read_job_postings && report.success && page_left_at) {
        browser::note_page_leaving(report.profile_id, *page_left_at);
        if (auto failed = browser::wait_for_page_load(report.profile_id, k_load_under_way_limit)) {
            browser::forget_failure_of_kept_page(report.profile_id);
            return recover_failed_live_step(app, attempt, Error(failed->sentence));
        }
    }
    // A step that succeeded completes and moves its run on, its next step admitted in the
    // same commit.
    if (step_type != records::step_types::read_job_postings && report.success) {
        store::Database connection = TRY(store::open_database());
        return complete_step_and_advance(connection, app, attempt, report.output_json);
    }
    if (step_type == records::step_types::read_job_postings) {
        if (!report.queue_item_id)
            return fail("The posting response has no queue item identity");
        // A failure report carries no posting: it reaches the store as an empty record
        // with the page's error, so the posting is marked for attention.
        if (report.success)
            return complete_job_posting_read(app, attempt, *report.queue_item_id, report.output_json, std::nullopt);
        return complete_job_posting_read(app, attempt, *report.queue_item_id, std::string("{}"),
                                         report.error_message);
    }
    return recover_failed_live_step(app, attempt, report.error_message.value_or("Step failed"));
}

}  // namespace tovik::runs
