#include "runs/browser/live_step_report.h"

#include "browser/pane/page_dialogs.h"
#include "browser/pane/page_load_state.h"
#include "browser/profiles/profile_labels.h"
#include "records/workers/step_type.h"
#include "runs/jobs/job_posting_read.h"
#include "runs/advance/live_run_advance.h"
#include "runs/advance/live_step_completion.h"
#include "runs/browser/step_website_scope.h"
#include "runs/browser/website_step_dispatch.h"
#include "store/sqlite/connection.h"

namespace tovik::runs {

Result<> complete_live_step(const platform::shell::AppHandle& app, std::string_view caller_label,
                            const std::optional<std::string>& page_url, const records::LiveStepCompletion& report,
                            std::optional<double> page_left_at) {
    TRY(browser::check_primary_site_pane(caller_label, report.profile_id));
    browser::note_click_reported(report.profile_id);
    StepAttemptIdentity attempt{report.profile_id, report.run_id, report.step_run_id, report.attempt_number};
    std::string step_type;
    {
        store::Database connection = TRY(store::open_database());
        step_type = TRY(accept_live_step_response(connection, attempt));
        TRY(check_reporting_page_scope(connection, report.step_run_id, page_url));
    }
    // A page that asked for a confirmation or an answer while the step was under way got
    // Cancel: it refused the step's action, whatever the step then saw.
    const browser::PageDialogs dialogs = step_type != records::step_types::read_job_postings
                                             ? browser::take_page_dialogs(report.profile_id)
                                             : browser::PageDialogs{};
    if (dialogs.refusal)
        return recover_failed_live_step(app, attempt, Error(*dialogs.refusal));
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
        return complete_step_and_advance(connection, app, attempt,
                                         browser::with_page_alerts(report.output_json, dialogs.alerts));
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
