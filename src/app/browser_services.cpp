/*
 * Fills the browser's table of callbacks with functions from the marketplace, run, step and task
 * call areas, so that the browser code needs no include of theirs. Functions that already fit
 * their slot are assigned directly, and lambdas adapt the rest. The lambdas capture nothing, so
 * the returned struct depends on no object that must outlive it.
 */
#include "app/browser_services.h"

#include "marketplace/run_authority.h"
#include "runs/calls/child_call_scope.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_step_completion.h"
#include "runs/browser/page_load_resume.h"
#include "runs/browser/website_action_approval.h"
#include "steps/step_type_table.h"
#include "task_calls/invocations/open_task_call.h"

namespace tovik::app {

browser::LiveRunServices browser_services() {
    browser::LiveRunServices services;
    services.signed_release_authority = marketplace::signed_release_browser_authority;
    services.child_call_authority = runs::child_call_browser_authority;
    // Only the presence of an open call is answered, not the call itself. A failed lookup stays an
    // error, so it is not mistaken for "no open call".
    services.has_open_task_call = [](store::Database& connection, std::string_view run_id) -> Result<bool> {
        return TRY(task_calls::find_open_task_call_for_run(connection, run_id)).has_value();
    };
    // The browser passes plain views and a number; they are gathered here into the identity the
    // run engine expects. The texts are copied into owned strings, so the identity does not depend
    // on the caller's buffers.
    services.accept_live_step_response = [](store::Database& connection, std::string_view profile_id,
                                            std::string_view run_id, std::string_view step_run_id,
                                            std::int64_t attempt_number) -> Result<std::string> {
        return runs::accept_live_step_response(
            connection, runs::StepAttemptIdentity{std::string(profile_id), std::string(run_id),
                                                  std::string(step_run_id), attempt_number});
    };
    services.resume_run_after_page_load = runs::resume_run_after_page_load;
    services.fail_run_after_page_load_failure = runs::fail_run_after_page_load_failure;
    services.follow_step_to_moved_page = runs::follow_step_to_moved_page;
    services.reads_items_from_page = steps::reads_items_from_page;
    // A card whose page could not be named when it was asked (no page shown then) is named
    // before it is shown again: the controls ask for the state whenever they are laid out.
    services.announce_run_state = [](const platform::shell::AppHandle& app, std::string_view profile_id,
                                     std::string_view run_id) {
        // Naming must come before the emit: in the other order the state would go out while the
        // approval still lacked its page.
        runs::name_pending_approval_page(app, profile_id, run_id);
        runs::emit_focused_run_state(app, profile_id, run_id);
    };
    return services;
}

}  // namespace tovik::app
