#include "runs/jobs/job_posting_read.h"

#include <variant>

#include "browser/pane/navigation_state.h"
#include "browser/pane/page_step_jobs.h"
#include "browser/pane/time_limits.h"
#include "runs/jobs/job_posting_claim.h"
#include "runs/jobs/job_posting_store.h"
#include "runs/advance/live_run_advance.h"
#include "runs/jobs/posting_read_watchdog.h"
#include "store/sqlite/connection.h"

namespace tovik::runs {

namespace {

// The attempt fails by the step's saved choice (its posting goes back to the queue);
// the run then waits for whatever that choice started.
Result<bool> fail_posting_attempt(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                  const Error& failure) {
    TRY(recover_failed_live_step(app, attempt, failure));
    return true;
}

}  // namespace

Result<bool> continue_with_next_browser_step(const platform::shell::AppHandle& app,
                                             const StepAttemptIdentity& attempt) {
    posting_claim::Navigate next;
    Result<std::optional<browser::PreparedNavigation>> navigation = std::optional<browser::PreparedNavigation>{};
    {
        store::Database connection = TRY(store::open_database());
        auto claim = claim_next_job_posting(connection, attempt);
        // A queued address that is no web page fails the attempt like a refused navigation:
        // answered only to this caller (a page's report or a time limit), it would leave the
        // step running with nothing left to end it.
        if (!claim && !claim.error().is(ErrorKind::invalid_address))
            return fail(claim.error());
        if (!claim) {
            navigation = fail(claim.error());
        } else {
            if (std::holds_alternative<posting_claim::Wait>(*claim))
                return true;
            if (std::holds_alternative<posting_claim::StepCompleted>(*claim))
                return false;
            next = std::get<posting_claim::Navigate>(std::move(*claim));
            navigation = browser::begin_step_navigation(
                connection, browser::NavigationRequest{attempt.runtime_id, attempt.run_id, attempt.step_run_id,
                                                       attempt.attempt_number, next.queue_item_id, next.address});
        }
    }
    if (!navigation)
        return fail_posting_attempt(app, attempt, navigation.error());
    // Not started: the attempt ended meanwhile, or the run was paused and the posting went
    // back to the queue.
    if (!*navigation)
        return true;
    auto sent = browser::check_step_browser_session(app, attempt.runtime_id, **navigation);
    if (!sent)
        return fail_posting_attempt(app, attempt, sent.error());
    if (*sent)
        arm_posting_read_watchdog(app, attempt, next.queue_item_id);
    return true;
}

Result<> complete_job_posting_read(const platform::shell::AppHandle& app, const StepAttemptIdentity& attempt,
                                   std::string_view queue_item_id, const std::optional<std::string>& output_json,
                                   const std::optional<std::string>& error) {
    {
        store::Database connection = TRY(store::open_database());
        TRY(store_job_posting_read(connection, attempt, queue_item_id, output_json, error));
    }
    // The read is stored: the next posting is claimed as a write of its own, in the pane's
    // order, so that a busy store keeps it rather than losing the step's way on, and one
    // that cannot be claimed fails the step rather than leave it running.
    browser::end_in_pane_order(app, attempt.runtime_id, [attempt](const platform::shell::AppHandle& later) -> Result<> {
        auto going_on = continue_with_next_browser_step(later, attempt);
        if (!going_on && !going_on.error().is(ErrorKind::busy))
            return recover_failed_live_step(later, attempt, going_on.error());
        if (TRY(std::move(going_on)))
            return {};
        return advance_live_run(later, attempt.runtime_id, attempt.run_id);
    });
    return {};
}

}  // namespace tovik::runs
