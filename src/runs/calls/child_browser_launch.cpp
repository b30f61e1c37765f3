/*
 * Guards a child's browser launch with a generation number that changes whenever a ticket is
 * issued, a launch commits or a preparation failure is recorded. A ticket freezes the child's
 * state; launching and failing both compare it with the store inside an immediate transaction, so
 * the check and the write see the same state. Because a committed launch raises the number, one
 * ticket serves one launch at most, and the failure path can act only if that launch did not
 * commit. Early returns leave the transaction uncommitted, so they keep nothing.
 */
#include "runs/calls/child_browser_launch.h"

#include <nlohmann/json.hpp>

#include "browser/websites/website_origins.h"
#include "json/parse.h"
#include "marketplace/trust_configuration.h"
#include "runs/calls/child_call_scope.h"
#include "runs/control/run_control.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"
#include "task_calls/callables/callable_versions.h"

namespace tovik::runs {

namespace {

struct ChildBinding {
    std::string status;
    std::string control_state;
    std::optional<std::string> current_url;
};

// The join needs the run, its worker and the given profile to agree, so a binding that now belongs
// to another run or profile counts as missing and fails.
Result<ChildBinding> read_child_browser_binding(store::Database& connection, std::string_view child_run_id,
                                                std::string_view profile_id) {
    auto binding = TRY(store::query_row(
        connection,
        "SELECT r.status,b.control_state,b.current_url FROM worker_runs r JOIN browser_runtime_state b ON "
        "b.run_id=r.id AND b.worker_id=r.worker_id WHERE r.id=?1 AND b.profile_id=?2",
        [](const store::Row& row) -> Result<ChildBinding> {
            return ChildBinding{TRY(row.text(0)), TRY(row.text(1)), TRY(row.optional_text(2))};
        },
        child_run_id, profile_id));
    if (!binding)
        return fail("The store answered no value.");
    return std::move(*binding);
}

// Compares which child, task and exact version the call names. The invocation's status is not part
// of it; the ticket check covers that.
bool same_call(const task_calls::TaskCallInvocation& stored, const task_calls::TaskCallInvocation& held) {
    return stored.child_run_id == held.child_run_id && stored.child_profile_id == held.child_profile_id &&
           stored.task_id == held.task_id && stored.version_id == held.version_id &&
           stored.version_digest == held.version_digest;
}

// Both values must fit: "running" with "waiting_for_page" is true, while "completed" with
// "running" is false.
bool has_pending_work(std::string_view status, std::string_view control_state) {
    return status == "running" && (control_state == "waiting_for_page" || control_state == "running");
}

// The child's start address: the first frozen "open_page" step's address, else the start
// page of the called task's own profile.
Result<std::string> child_start_address(store::Database& connection, std::string_view child_run_id,
                                        const called_browser::Profile& profile) {
    // Repaired settings take precedence over the frozen ones, and the id settles equal positions
    // so the same step is chosen each time.
    store::Statement statement = TRY(connection.prepare(
        "SELECT COALESCE(repair_config_json,config_json_snapshot) FROM worker_step_runs WHERE worker_run_id=?1 AND "
        "step_type_snapshot='open_page' ORDER BY position,id"));
    TRY(statement.bind_all(child_run_id));
    while (TRY(statement.step())) {
        auto settings = json::parse(TRY(statement.row().optional_text(0)).value_or(""));
        // Unreadable settings stop the search with an error, even if a later step holds a usable
        // address. Readable settings without a non-empty text address are passed over.
        if (!settings)
            return fail("The child's frozen browser settings are unreadable.");
        if (settings->is_object())
            if (auto url = settings->find("url"); url != settings->end() && url->is_string() &&
                                                  !url->get_ref<const std::string&>().empty())
                return url->get<std::string>();
    }
    return profile.start_url;
}

Result<bool> child_has_current_parent(store::Database& connection, std::string_view profile_id,
                                      std::string_view run_id) {
    // An error and an empty answer both become false, so callers treat a failed role lookup as
    // having no current parent.
    auto role = read_run_call_role(connection, profile_id, run_id, PausedParent::refused);
    return role && *role;
}

}  // namespace

Result<ChildRunControl> read_child_run_control(store::Database& connection, std::string_view child_run_id,
                                               std::string_view profile_id) {
    ChildBinding binding = TRY(read_child_browser_binding(connection, child_run_id, profile_id));
    return ChildRunControl{std::move(binding.status), std::move(binding.control_state)};
}

Result<std::optional<ChildLaunchTicket>> issue_child_launch_ticket(store::Database& connection,
                                                                   const task_calls::TaskCallInvocation& invocation) {
    std::optional<ChildLaunchTicket> none;
    // Immediate mode takes the write lock before the first read, so no other writer can change the
    // child between these checks and the new generation.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    if (!TRY(child_has_current_parent(connection, invocation.child_profile_id, invocation.child_run_id)))
        return none;
    // The caller's copy may be old, so the stored invocation decides whether the ticket is still
    // for the same call.
    task_calls::TaskCallInvocation stored = TRY(task_calls::load_task_call_invocation(connection, invocation.id));
    if (!same_call(stored, invocation))
        return none;
    auto work = TRY(current_child_launch_work(connection, invocation.child_run_id));
    ChildRunControl control = TRY(read_child_run_control(connection, invocation.child_run_id,
                                                         invocation.child_profile_id));
    // Raise first, then read, so the ticket carries the new number. If the store goes from 4 to 5,
    // this ticket holds 5 and an earlier one holding 4 stops matching.
    TRY(next_child_launch_generation(connection, invocation.child_run_id));
    std::int64_t generation = TRY(read_child_launch_generation(connection, invocation.child_run_id));
    TRY(transaction.commit());
    ChildLaunchTicket ticket{invocation.child_run_id, invocation.child_profile_id, invocation.id,
                             std::move(control.status), std::move(control.control_state), std::nullopt, generation};
    if (work)
        ticket.work_digest = work->work_digest;
    return ticket;
}

Result<bool> is_child_launch_ticket_current(store::Database& connection, const ChildLaunchTicket& ticket) {
    // Everything the ticket froze in these tables is compared in one query, and the invocation
    // must still be active. The profile id is tested on both the invocation and the runtime
    // binding.
    bool matches = TRY(store::query_bool(
        connection,
        "SELECT EXISTS(SELECT 1 FROM task_call_launch_generations g JOIN task_call_invocations i ON "
        "i.child_run_id=g.child_run_id JOIN worker_runs r ON r.id=g.child_run_id JOIN browser_runtime_state b ON "
        "b.run_id=r.id AND b.worker_id=r.worker_id WHERE g.child_run_id=?1 AND g.generation=?2 AND i.id=?3 AND "
        "i.child_profile_id=?4 AND i.status='active' AND r.status=?5 AND b.profile_id=?4 AND b.control_state=?6)",
        ticket.child_run_id, ticket.generation, ticket.invocation_id, ticket.child_profile_id, ticket.run_status,
        ticket.control_state));
    if (!matches)
        return false;
    if (!TRY(child_has_current_parent(connection, ticket.child_profile_id, ticket.child_run_id)))
        return false;
    auto work = TRY(current_child_launch_work(connection, ticket.child_run_id));
    // Absence has to match too: a ticket without a digest is current only while there is still no
    // work. Work that appears, disappears or changes makes the ticket stale.
    if (!work)
        return !ticket.work_digest.has_value();
    return ticket.work_digest == work->work_digest;
}

Result<ChildBrowserLaunch> launch_child_browser(store::Database& connection,
                                                const task_calls::TaskCallInvocation& invocation,
                                                const std::optional<std::string>& pane_address,
                                                const ChildLaunchTicket& ticket) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // The ids are compared first, so a ticket for another call is refused without asking the
    // store.
    if (ticket.child_run_id != invocation.child_run_id || ticket.child_profile_id != invocation.child_profile_id ||
        ticket.invocation_id != invocation.id || !TRY(is_child_launch_ticket_current(connection, ticket)))
        return fail(k_child_launch_superseded);
    const std::string& child_run = invocation.child_run_id;
    const std::string& profile_id = invocation.child_profile_id;
    if (!TRY(read_run_call_role(connection, profile_id, child_run, PausedParent::refused)))
        return fail("The child run no longer has a current parent invocation and browser binding.");
    // The ticket check does not look at the task or its version, so those are compared here.
    task_calls::TaskCallInvocation stored = TRY(task_calls::load_task_call_invocation(connection, invocation.id));
    if (!same_call(stored, invocation))
        return fail("The child browser launch no longer matches its invocation.");
    // Loaded by version id and digest, so the checks use the version this call was pinned to
    // rather than the newest one.
    records::Snapshot definition =
        TRY(task_calls::load_pinned_callable_version(
                connection, {invocation.task_id, invocation.version_id, invocation.version_digest}))
            .snapshot;
    // Resolved afresh from the worker's present setup. If another profile has been assigned since
    // the child was created, the launch stops instead of moving the child to it.
    called_browser::Profile requirement = TRY(require_called_worker_profile(connection, definition));
    if (requirement.id != profile_id)
        return fail("The child's assigned browser changed before launch.");
    ChildBinding binding = TRY(read_child_browser_binding(connection, child_run, profile_id));
    records::TrustConfiguration trust = TRY(marketplace::load_marketplace_trust_configuration());
    // The origins of this scope, taken with the child's frozen steps, decide which addresses are
    // allowed in the rest of the launch.
    task_calls::VerifiedCallScope scope = TRY(load_child_call_frozen_steps(connection, child_run, trust));
    const std::string start = TRY(child_start_address(connection, child_run, requirement));
    // Checked even when another target is chosen below, so a child whose start page is outside its
    // websites cannot launch from an allowed pane either.
    TRY(browser::check_address_in_allowed_websites(scope.origins, start));

    auto allowed = [&](const std::string& address) {
        return browser::check_address_in_allowed_websites(scope.origins, address).has_value();
    };
    // The target falls back in order. An open pane on an allowed page keeps that page; an open
    // pane elsewhere gives the start address, even if the recorded address would be allowed. With
    // no pane, the recorded address is used when allowed, else the start address.
    std::string target = start;
    bool pane_outside = false;
    if (pane_address) {
        if (allowed(*pane_address))
            target = *pane_address;
        else
            pane_outside = true;
    } else if (binding.current_url && allowed(*binding.current_url)) {
        target = *binding.current_url;
    }
    TRY(browser::check_address_in_allowed_websites(scope.origins, target));

    std::optional<ChildLaunchWork> work;
    // Work is looked up only for a running child in one of the two matching control states.
    // Otherwise the launch goes on without a start-up.
    if (has_pending_work(binding.status, binding.control_state))
        work = TRY(current_child_launch_work(connection, child_run));
    // Uses up the ticket. A second launch with it is refused as superseded, and a later attempt to
    // fail the preparation with it answers false.
    TRY(next_child_launch_generation(connection, child_run));
    // A clock reading below zero is stored as zero.
    const std::int64_t now = std::max<std::int64_t>(store::now_ms(), 0);
    ChildBrowserLaunch launch{std::move(requirement), std::nullopt, false};
    if (!work) {
        // With a pane open and no work waiting, the recorded address is left alone. The control
        // state is not touched in either case.
        if (!pane_address)
            TRY(store::execute(connection,
                               "UPDATE browser_runtime_state SET current_url=?3,updated_at=?4 WHERE profile_id=?1 AND "
                               "run_id=?2",
                               profile_id, child_run, target, now));
    } else {
        // Each launch gets a fresh id, and the digest ties the start-up to the step that was
        // pending when it was recorded.
        TaskCallBrowserStartup startup{store::new_id("child-browser-launch"), child_run, profile_id, invocation.id,
                                       work->work_digest, target};
        // There is one row per child. A repeated launch overwrites the earlier start-up, including
        // its id and creation time, and sets it back to waiting.
        TRY(store::execute(
            connection,
            "INSERT INTO task_call_browser_startups(child_run_id,invocation_id,profile_id,launch_id,work_digest,"
            "target_url,status,created_at,updated_at) VALUES(?1,?2,?3,?4,?5,?6,'waiting',?7,?7) "
            "ON CONFLICT(child_run_id) DO UPDATE SET invocation_id=excluded.invocation_id,"
            "profile_id=excluded.profile_id,launch_id=excluded.launch_id,work_digest=excluded.work_digest,"
            "target_url=excluded.target_url,status='waiting',created_at=excluded.created_at,"
            "updated_at=excluded.updated_at",
            child_run, invocation.id, profile_id, startup.launch_id, startup.work_digest, target, now));
        // Written in the same transaction as the start-up row, so a child is not left waiting for
        // a page without a record of which page.
        TRY(store::execute(connection,
                           "UPDATE browser_runtime_state SET current_url=?3,control_state='waiting_for_page',"
                           "updated_at=?4 WHERE profile_id=?1 AND run_id=?2",
                           profile_id, child_run, target, now));
        launch.startup = std::move(startup);
        // Set only alongside a start-up; without one, a pane outside the websites is not sent
        // anywhere by this launch.
        launch.navigate_pane = pane_outside;
    }
    TRY(transaction.commit());
    return launch;
}

Result<bool> fail_child_launch_preparation(store::Database& connection, const ChildLaunchTicket& ticket,
                                           std::string_view message) {
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    // Judged by the state frozen in the ticket; the next check proves that this state still holds.
    if (!has_pending_work(ticket.run_status, ticket.control_state))
        return false;
    if (!TRY(is_child_launch_ticket_current(connection, ticket)))
        return false;
    // A current ticket may have been issued without work. There is then no step to fail, so
    // nothing is recorded.
    auto work = TRY(current_child_launch_work(connection, ticket.child_run_id));
    if (!work)
        return false;
    // Carries the ticket's own generation, the one the failed launch ran under, not the number
    // raised below.
    nlohmann::json metadata = {{"attemptStarted", false},
                               {"failurePhase", "browser_preparation"},
                               {"invocationId", ticket.invocation_id},
                               {"launchGeneration", ticket.generation},
                               {"stepRunId", work->step_run_id}};
    TRY(record_child_browser_startup_failure(connection, ticket.child_run_id, ticket.child_profile_id,
                                             work->step_run_id, work->step_label, message, metadata));
    // Raised in the same transaction as the failure, so calling again with this ticket answers
    // false instead of recording it twice.
    TRY(next_child_launch_generation(connection, ticket.child_run_id));
    TRY(transaction.commit());
    return true;
}

}  // namespace tovik::runs
