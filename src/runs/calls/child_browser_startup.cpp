/*
 * Moves a child's waiting browser start-up forward in the store and in its website pane. The three
 * steps that act on a start-up (open, complete, fail) each take an immediate transaction and run
 * the same check first, so check and write stand together. Completing and failing both take the
 * row out of 'waiting', so whichever commits first makes the other answer false. The watchdog
 * relies on this: it goes through the same failing path and does nothing once the start-up has
 * moved on.
 */
#include "runs/calls/child_browser_startup.h"

#include <atomic>

#include <nlohmann/json.hpp>

#include "browser/pane/run_browser.h"
#include "browser/pane/time_limits.h"
#include "browser/websites/website_origins.h"
#include "runs/calls/child_call_scope.h"
#include "runs/control/focused_run_state.h"
#include "runs/control/run_control.h"
#include "runs/calls/task_call_settlement.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "support/url.h"

namespace tovik::runs {

namespace {

// Milliseconds; read when a watchdog is armed.
std::atomic<std::int64_t> g_startup_time_limit_ms{
    std::chrono::milliseconds(browser::k_child_browser_startup_time_limit).count()};

// The child's websites, as a started child may use them now.
Result<std::set<std::string>> child_websites(store::Database& connection, std::string_view child_run_id,
                                             const char* no_scope) {
    // The scope is worked out afresh on each call, so a marketplace authority that changed since
    // the launch counts at the next step.
    auto scope = TRY(resolve_child_call_authority(connection, child_run_id));
    if (!scope)
        return fail(no_scope);
    return std::move(scope->origins);
}

}  // namespace

// False means the start-up is out of date and the caller has nothing to do; an error means the
// scope, the target or the store refused. The row test comes first, so a start-up that has already
// moved on ends here before any authority is loaded.
Result<bool> verify_child_browser_startup(store::Database& connection, const TaskCallBrowserStartup& startup) {
    // Every identifying value must match the stored row, and the profile's binding must still
    // belong to this run and wait for its page. A row set to 'superseded' by a newer launch fails
    // here even though its ids still match.
    bool waiting = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM task_call_browser_startups s JOIN worker_runs r ON r.id=s.child_run_id JOIN "
        "browser_runtime_state b ON b.run_id=r.id AND b.worker_id=r.worker_id WHERE s.child_run_id=?1 AND "
        "s.invocation_id=?2 AND s.profile_id=?3 AND s.launch_id=?4 AND s.work_digest=?5 AND s.target_url=?6 AND "
        "s.status='waiting' AND r.status='running' AND b.profile_id=s.profile_id AND "
        "b.control_state='waiting_for_page')",
        startup.child_run_id, startup.invocation_id, startup.profile_id, startup.launch_id, startup.work_digest,
        startup.target_url));
    if (!waiting)
        return false;
    // A failed read and a missing role are both answered with false here, while the calls that
    // follow pass their errors on.
    auto role = read_run_call_role(connection, startup.profile_id, startup.child_run_id, PausedParent::refused);
    if (!role || !*role)
        return false;
    std::set<std::string> websites =
        TRY(child_websites(connection, startup.child_run_id, "The child has no verified website scope."));
    TRY(browser::check_address_in_allowed_websites(websites, startup.target_url));
    // The digest is rebuilt from the child's present step rows. If a step had attempt count 0 at
    // launch and has 1 now, the digests differ and the start-up is no longer current. No
    // launchable work at all also gives false.
    auto work = TRY(current_child_launch_work(connection, startup.child_run_id));
    return work && work->work_digest == startup.work_digest;
}

Result<bool> open_child_run_in_browser_pane(const platform::shell::AppHandle& app,
                                            const TaskCallBrowserStartup& startup) {
    constexpr const char* k_pane_closed = "The child's website pane is no longer open.";
    // Tested before the write lock is taken. The pane can still close afterwards, which is why the
    // answer of the load call below is tested as well.
    if (!TRY(browser::is_site_pane_open(app, startup.profile_id)))
        return fail(k_pane_closed);
    store::Database connection = TRY(store::open_database());
    // The transaction keeps other writers out between the check and the navigation request.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(verify_child_browser_startup(connection, startup)))
        return false;
    auto target = support::Url::parse(startup.target_url);
    if (!target)
        return fail(target.error());
    // This only asks for the navigation. The start-up stays 'waiting' until
    // complete_child_browser_startup accepts the page that is shown.
    if (!TRY(browser::load_in_site_pane(app, startup.profile_id, target->href())))
        return fail(k_pane_closed);
    TRY(transaction.commit());
    return true;
}

Result<bool> complete_child_browser_startup(store::Database& connection, const TaskCallBrowserStartup& startup,
                                            std::string_view page_address) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(verify_child_browser_startup(connection, startup)))
        return false;
    std::set<std::string> websites =
        TRY(child_websites(connection, startup.child_run_id, "The child has no website scope."));
    // The check above covered the start-up's target, not the page that was reached. If the target
    // is on an allowed website but redirects to one outside the set, the error leaves before any
    // write and the start-up keeps waiting.
    TRY(browser::check_address_in_allowed_websites(websites, page_address));
    const std::int64_t now = store::now_ms();
    // Binding and start-up row change in one transaction. Afterwards both the 'waiting' and the
    // 'waiting_for_page' conditions of the check fail, so a second report of the same page answers
    // false.
    TRY(store::execute(connection,
                       "UPDATE browser_runtime_state SET current_url=?3,control_state='running',updated_at=?4 "
                       "WHERE profile_id=?1 AND run_id=?2",
                       startup.profile_id, startup.child_run_id, page_address, now));
    TRY(store::execute(connection, "UPDATE task_call_browser_startups SET status='ready',updated_at=?2 WHERE launch_id=?1",
                       startup.launch_id, now));
    TRY(transaction.commit());
    return true;
}

Result<bool> fail_child_browser_startup(store::Database& connection, const TaskCallBrowserStartup& startup,
                                        std::string_view message) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(verify_child_browser_startup(connection, startup)))
        return false;
    // Read again because the check answers only yes or no, while the failure needs the id and
    // label of the step. Both reads are in one transaction, so they see the same rows.
    auto work = TRY(current_child_launch_work(connection, startup.child_run_id));
    if (!work)
        return false;
    nlohmann::json metadata = {{"attemptStarted", false},
                               {"failurePhase", "browser_startup"},
                               {"invocationId", startup.invocation_id},
                               {"launchId", startup.launch_id},
                               {"stepRunId", work->step_run_id}};
    // Step, run, binding and start-up row must fail together. An error in any of these writes
    // returns before the commit, so the start-up is not marked failed on its own.
    TRY(record_child_browser_startup_failure(connection, startup.child_run_id, startup.profile_id, work->step_run_id,
                                             work->step_label, message, metadata));
    TRY(store::execute(connection,
                       "UPDATE task_call_browser_startups SET status='failed',updated_at=?2 WHERE launch_id=?1",
                       startup.launch_id, store::now_ms()));
    TRY(transaction.commit());
    return true;
}

void spawn_child_call_task(const platform::shell::AppHandle& app, const TaskCallBrowserStartup& startup) {
    // The start-up is captured by value because the callback runs after this function has
    // returned. The limit is read here, so a later change does not touch a wait that is already
    // armed.
    browser::arm_pane_time_limit(
        app, startup.profile_id, std::chrono::milliseconds(g_startup_time_limit_ms.load()),
        [startup](const platform::shell::AppHandle& later) -> Result<> {
            bool failed = false;
            {
                // The inner block ends the connection before the state is published and the call
                // is settled.
                auto connection = TRY(store::open_database());
                failed = TRY(fail_child_browser_startup(connection, startup, browser::k_child_browser_startup_timed_out));
            }
            // False is the usual outcome when the page arrived in time or a newer launch replaced
            // this one; nothing is published or settled then.
            if (!failed)
                return {};
            emit_focused_run_state(later, startup.profile_id, startup.child_run_id);
            (void)settle_task_call_child_run(later, startup.child_run_id);
            return {};
        });
}

void set_child_browser_startup_time_limit(std::chrono::milliseconds limit) {
    g_startup_time_limit_ms.store(limit.count());
}

}  // namespace tovik::runs
