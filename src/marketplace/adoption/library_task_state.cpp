/*
 * Reads what one installed task looks like now and refuses a task whose records do not fit
 * together. The loader goes from the installation row to the active plan version it names, then to
 * the worker's actions, and returns a state only when every check on the way has passed. The pin
 * check is separate: it reads the child versions stored for one installed package version. Both
 * work on the caller's connection.
 */
#include "marketplace/adoption/library_task_state.h"

#include <optional>

#include "store/sqlite/statement.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/action_identities.h"
#include "workers/plans/plan_versions.h"

namespace tovik::marketplace::adoption {
namespace {

// The two optional columns may be null in the store; the loader refuses either one, with a
// different sentence for each.
struct InstalledSide {
    std::string name;
    std::string schedule_type;
    std::string schedule_config;
    std::optional<std::string> active_plan_version_id;
    int64_t package_version = 0;
    std::optional<std::string> reviewed_digest;
};

Result<InstalledSide> read_installed_side(store::Database& connection, std::string_view worker_id,
                                          std::string_view package_id) {
    // The package row must match the installed version as well as the id, so an installation whose
    // package row carries another version yields no row.
    store::Statement statement = TRY(connection.prepare(
        "SELECT w.name,w.schedule_type,w.schedule_config,w.active_plan_version_id,i.package_version,i.reviewed_digest\n"
        "         FROM workers w JOIN marketplace_effective_installations i ON i.worker_id=w.id\n"
        "         JOIN task_marketplace_packages p ON p.id=i.package_id AND p.version=i.package_version\n"
        "         WHERE w.id=?1 AND p.id=?2 AND ((p.visibility='downloaded' AND p.id LIKE 'hosted:%') OR "
        "(p.visibility='private' AND p.id NOT LIKE 'hosted:%' AND NOT EXISTS\n"
        "         (SELECT 1 FROM task_marketplace_signed_receipts r WHERE r.package_id=p.id AND "
        "r.package_version=p.version)))"));
    TRY(statement.bind_all(worker_id, package_id));
    if (!TRY(statement.step()))
        return fail("no row");
    const store::Row& row = statement.row();
    return InstalledSide{TRY(row.text(0)),          TRY(row.text(1)),    TRY(row.text(2)),
                         TRY(row.optional_text(3)), TRY(row.integer(4)), TRY(row.optional_text(5))};
}

}  // namespace

Result<LibraryTaskState> load_library_task_state(store::Database& connection, std::string_view worker_id,
                                                 std::string_view package_id) {
    auto side = read_installed_side(connection, worker_id, package_id);
    // A store error, the reader's "no row" and a task without an active plan all end in this one
    // sentence.
    if (!side || !side->active_plan_version_id)
        return fail("The selected task could not be matched to its library release.");
    LibraryTaskState state;
    state.active_plan_version = TRY(workers::load_plan_version(connection, *side->active_plan_version_id));
    const records::ResponsibilityPlanVersion& version = state.active_plan_version;
    // The version was found only through the id on the worker's row, so its own owner, the owner
    // inside the plan and its status are each checked before it is relied on.
    if (version.worker_id != worker_id || version.plan->worker_id != worker_id || version.status != "active")
        return fail("The active task plan could not be verified.");
    state.steps = TRY(workers::load_worker_steps(connection, worker_id));
    TRY(workers::validate_plan_action_identities(version.plan, state.steps));
    if (!side->reviewed_digest)
        return fail("This installation has no release fingerprint.");
    state.worker_id = std::string(worker_id);
    state.name = std::move(side->name);
    state.schedule_type = std::move(side->schedule_type);
    state.schedule_config = std::move(side->schedule_config);
    state.reviewed_digest = std::move(*side->reviewed_digest);
    state.package_version = static_cast<int32_t>(side->package_version);
    return state;
}

Result<BundlePins> verify_installed_bundle_pins(store::Database& connection, std::string_view worker_id,
                                                std::string_view package_id, int64_t version, size_t child_count) {
    store::Statement statement = TRY(connection.prepare(
        "SELECT member_id,child_task,child_version,child_digest FROM task_library_bundle_pins WHERE worker_id=?1 "
        "AND package_id=?2 AND package_version=?3"));
    TRY(statement.bind_all(worker_id, package_id, version));
    BundlePins pins;
    while (TRY(statement.step())) {
        const store::Row& row = statement.row();
        // A member id that occurs twice keeps the last row read.
        pins.insert_or_assign(TRY(row.text(0)),
                              records::CallableVersionPin{TRY(row.text(1)), TRY(row.text(2)), TRY(row.text(3))});
    }
    // With a child_count of 2, child-1 and child-2 must both be there. Extra pins are not refused
    // and stay in the result, and a count of 0 accepts even an empty set.
    for (size_t index = 1; index <= child_count; ++index)
        if (!pins.contains("child-" + std::to_string(index)))
            return fail("An installed member is missing.");
    return pins;
}

}  // namespace tovik::marketplace::adoption
