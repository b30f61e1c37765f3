/*
 * Opens a child run for a parent's step and sets it going. All records of the call are written in
 * one immediate transaction, and only after its commit is the parent's state published and the
 * child dispatched, since dispatch reads the child through a connection of its own. Dispatch can
 * also be called alone with an existing invocation and picks its path from the stored run. The
 * last function leads from either side of a call to the other.
 */
#include "runs/calls/child_call_start.h"

#include <iostream>
#include <optional>
#include <set>

#include "browser/websites/website_origins.h"
#include "ipc/blocking_pool.h"
#include "marketplace/action_snapshots.h"
#include "marketplace/installation_authority.h"
#include "marketplace/release_authority.h"
#include "marketplace/run_authority.h"
#include "marketplace/trust_configuration.h"
#include "records/engine/json_forms.h"
#include "records/task_calls/task_calls.h"
#include "runs/calls/called_task_browser.h"
#include "runs/calls/child_browser_driver.h"
#include "runs/calls/child_call_scope.h"
#include "runs/control/execution_control_state.h"
#include "runs/fault_points.h"
#include "runs/control/focused_run_state.h"
#include "runs/advance/live_run_advance.h"
#include "runs/calls/task_call_open.h"
#include "runs/calls/task_call_settlement.h"
#include "runs/browser/worker_browser_session.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/connection.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::runs {

namespace {

// Intersects in place: {a, b} with {b, c} allowed becomes {b}. It can only shrink the set.
void keep_only(std::set<std::string>& origins, const std::set<std::string>& allowed) {
    std::erase_if(origins, [&](const std::string& origin) { return !allowed.contains(origin); });
}

// Everything of a start that happens inside its transaction; answers the new invocation.
Result<task_calls::TaskCallInvocation> open_child_call(store::Database& connection,
                                                       const records::TrustConfiguration& trust,
                                                       const OpenInvocationRequest& parent) {
    // The step is looked up by its id and its run together, so the id of a step in another run
    // finds no row and the start is refused.
    auto settings = TRY(store::query_row(
        connection, "SELECT config_json_snapshot FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2",
        [](const store::Row& row) { return row.optional_text(0); }, parent.parent_step_run_id, parent.parent_run_id));
    if (!settings)
        return fail("The store answered no value.");
    auto configuration = records::read_from_text<records::CallConfiguration>(settings->value_or(""));
    if (!configuration)
        return fail("Review this pinned task call: " + configuration.error());
    task_calls::LoadedCallableVersion version =
        TRY(task_calls::load_pinned_callable_version(connection, configuration->target));
    const records::Snapshot& definition = version.snapshot;
    // The parent's authority is read from its run. The child has no run yet, so its authority
    // comes from the installation of its task and plan version, and is frozen onto the run further
    // down.
    auto parent_authority = TRY(marketplace::load_run_website_authority(connection, parent.parent_run_id, trust));
    auto child_authority = TRY(marketplace::load_installation_authority(connection, definition.task_id,
                                                                         definition.plan_version_id, trust));
    // A signed parent calls only the child versions installed with its release, and the
    // child inherits no website the parent's release does not allow.
    std::optional<records::InheritedBrowserAuthority> inherited;
    // Starts with the websites the called version asks for and is only narrowed from here. With
    // {a, b, c} asked for, {a, b} allowed to the parent and {b, c} to the child, {b} remains.
    std::set<std::string> common = definition.permissions.browser_origins;
    if (parent_authority) {
        TRY(marketplace::check_child_version_in_signed_bundle(connection, parent_authority->worker_id,
                                                              parent_authority->payload_digest, *configuration));
        // This keeps the parent's full set, not the narrowed one, because
        // verify_child_call_authority later compares it with the parent's full current authority.
        // Storing the common set here would make that comparison fail whenever the child uses
        // fewer websites.
        inherited = records::InheritedBrowserAuthority{parent_authority->authority_id,
                                                       parent_authority->allowed_origins};
        keep_only(common, parent_authority->allowed_origins);
    }
    if (child_authority)
        keep_only(common, marketplace::allowed_origins(*child_authority));
    // An empty common set alone is no refusal; the call goes on if all_step_settings_valid accepts
    // the definition.
    if (common.empty() && !all_step_settings_valid(definition))
        return fail("The parent and called task have no common reviewed websites. This call cannot use the child's "
                    "browser to expand marketplace permissions.");

    // The copy keeps the parent's fields as the caller gave them; the child's ids, the invocation
    // id and the time are filled in below.
    OpenInvocationRequest request = parent;
    request.child_run_id = store::new_id("child-run");
    CalledWorkerBrowser browser = TRY(resolve_called_worker_browser(connection, definition));
    if (std::holds_alternative<called_browser::Local>(browser)) {
        // The local session takes its name from the run, so the run id must be set first: run X
        // gets the profile id local-run:X, which no other run shares.
        request.child_profile_id = "local-run:" + request.child_run_id;
    } else if (auto* profile = std::get_if<called_browser::Profile>(&browser)) {
        // An existing profile is used only if its start page lies inside the common websites, not
        // merely inside those the child asks for.
        TRY(browser::check_address_in_allowed_websites(common, profile->start_url));
        request.child_profile_id = profile->id;
    } else {
        const std::string& start = std::get<called_browser::ExplicitStart>(browser).url;
        // Checked before the profile is made, so a refused start page ends the call without
        // creating one.
        TRY(browser::check_address_in_allowed_websites(common, start));
        request.child_profile_id = TRY(create_worker_browser_profile(connection, definition.task_id, start)).id;
    }
    request.invocation_id = store::new_id("task-call");
    // Keeps the time at 1 or above: a clock reading of 0 or below is stored as 1, any other
    // reading unchanged.
    request.now = std::max<std::int64_t>(store::now_ms(), 1);
    // The order matters. Opening the invocation provides the child run that the authority is then
    // frozen onto, and the last check reads both back over this same connection, which sees its
    // own uncommitted writes. If that check refuses a step, the error leaves before the commit.
    task_calls::TaskCallInvocation invocation = TRY(open_task_call_invocation(connection, request, inherited, common));
    TRY(marketplace::freeze_run_marketplace_authority(connection, invocation.child_run_id, child_authority));
    TRY(load_child_call_frozen_steps(connection, invocation.child_run_id, trust));
    return invocation;
}

}  // namespace

Result<> start_child_call_run(const platform::shell::AppHandle& app, std::string_view parent_profile_id,
                              std::string_view parent_run_id, std::string_view parent_step_run_id,
                              std::int64_t parent_attempt) {
    // Declared outside the block so that it outlives the connection and transaction, which end
    // before anything is published.
    task_calls::TaskCallInvocation invocation;
    {
        store::Database connection = TRY(store::open_database());
        records::TrustConfiguration trust = TRY(marketplace::load_marketplace_trust_configuration());
        auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
        OpenInvocationRequest parent;
        parent.parent_run_id = parent_run_id;
        parent.parent_step_run_id = parent_step_run_id;
        parent.parent_profile_id = parent_profile_id;
        parent.parent_attempt = parent_attempt;
        invocation = TRY(open_child_call(connection, trust, parent));
        fault_point(connection, "call.opened");
        TRY(transaction.commit());
    }
    emit_focused_run_state(app, invocation.parent_profile_id, invocation.parent_run_id);
    // The call is already committed here, so an error from dispatch reaches the caller but does
    // not undo the invocation or the child run.
    return dispatch_child_call_run(app, invocation);
}

Result<> dispatch_child_call_run(const platform::shell::AppHandle& app,
                                 const task_calls::TaskCallInvocation& invocation) {
    bool local = false;
    {
        store::Database connection = TRY(store::open_database());
        // A run that is not found gives an empty value, which does not equal "completed" and so
        // goes on to the session test. For a completed child only the settling remains, so
        // dispatching it again does not drive its browser a second time.
        auto status = TRY(store::query_row(
            connection, "SELECT status FROM worker_runs WHERE id=?1",
            [](const store::Row& row) { return row.text(0); }, invocation.child_run_id));
        if (status == "completed")
            return settle_task_call_child_run(app, invocation.child_run_id);
        local = TRY(run_owns_execution_session(connection, invocation.child_profile_id, invocation.child_run_id));
    }
    if (!local) {
        // The launch waits for window work of the main thread, and a synchronous run control
        // dispatches from the main thread itself: the drive always runs on the blocking pool.
        ipc::run_blocking(app, [app, invocation] {
            // The app handle and the invocation are captured by value because this runs after
            // dispatch has returned. Nobody waits for the result, so an error is only written to
            // the error stream, and the success returned below means scheduled, not launched.
            if (auto driven = drive_task_call_child_browser(app, invocation); !driven)
                std::cerr << "[tovik-browser] " << driven.error() << '\n';
        });
        return {};
    }
    publish_focused_run_state(app, invocation.child_profile_id, invocation.child_run_id);
    return {};
}

Result<LinkedCallRun> resolve_linked_call_run(store::Database& connection, std::string_view profile_id,
                                              std::string_view run_id, std::string_view invocation_id) {
    task_calls::TaskCallInvocation invocation = TRY(task_calls::load_task_call_invocation(connection, invocation_id));
    LinkedCallRun linked;
    // Run and profile must both match the same side. The parent's pair leads to the child and the
    // child's pair to the parent; a parent run combined with the child's profile matches neither
    // and is refused.
    if (run_id == invocation.parent_run_id && profile_id == invocation.parent_profile_id) {
        linked.profile_id = invocation.child_profile_id;
        linked.run_id = invocation.child_run_id;
    } else if (run_id == invocation.child_run_id && profile_id == invocation.child_profile_id) {
        linked.profile_id = invocation.parent_profile_id;
        linked.run_id = invocation.parent_run_id;
    } else {
        return fail("This invocation does not belong to the run shown in this browser.");
    }
    // Each side needs a binding that joins its profile to its run and agrees on the worker. If a
    // newer run has taken over either profile, that side finds no row and the link is refused, so
    // the window is not led to a session that now shows other work.
    bool still_bound = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM execution_runtime_bindings b JOIN worker_runs r ON r.id=b.run_id AND "
        "r.worker_id=b.worker_id WHERE b.profile_id=?1 AND r.id=?2) AND EXISTS(SELECT 1 FROM "
        "execution_runtime_bindings b JOIN worker_runs r ON r.id=b.run_id AND r.worker_id=b.worker_id WHERE "
        "b.profile_id=?3 AND r.id=?4)",
        profile_id, run_id, linked.profile_id, linked.run_id));
    if (!still_bound)
        return fail("A linked execution session now belongs to a newer run. View the recorded run history instead.");
    linked.worker_id = TRY(store::query_row(
                               connection, "SELECT worker_id FROM worker_runs WHERE id=?1",
                               [](const store::Row& row) { return row.text(0); }, linked.run_id))
                           .value_or("");
    // Asked for the linked side, not for the run the window shows, since the two can differ: a
    // parent in a browser profile may have a child in a local session.
    linked.local = TRY(run_owns_execution_session(connection, linked.profile_id, linked.run_id));
    return linked;
}

}  // namespace tovik::runs
