/*
 * Turns a saved library release into a draft worker with its steps, an active first plan version
 * and, where the package offers a reusable interface, a published callable version. The outermost
 * function opens the transaction and compares the release with what the user reviewed; the release
 * installer then checks the package, installs the bundled children and last the main task.
 * Children and main task go through the same install function, which differs only in whether an
 * origin is given. The functions that take a connection do not begin or commit a transaction
 * themselves, so the caller's must cover the whole sequence.
 */
#include "marketplace/library_installation.h"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "json/parse.h"
#include "json/writer.h"
#include "library/bundle_calls.h"
#include "library/installed_bundle_calls.h"
#include "library/package_callable_definition.h"
#include "library/portable_plan.h"
#include "library/task_package_validation.h"
#include "marketplace/library_releases.h"
#include "marketplace/signed_downloads/signed_bundle_members.h"
#include "records/engine/json_forms.h"
#include "run_records/worker_records.h"
#include "steps/vocabulary.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/text_checks/secret_scans.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"
#include "task_calls/plan_calls/reusable_calls.h"
#include "workers/definition/worker_queries.h"
#include "workers/plans/plan_validation.h"
#include "workers/views/worker_detail.h"

namespace tovik::marketplace {
namespace {

// A taken name gets the first free number from 2 up: if "Mail" and "Mail 2" exist, the result is
// "Mail 3". The name is only looked up, not reserved, so the lookup and the later insert belong in
// one transaction. After 999 it gives up with a sentence for the user.
Result<std::string> choose_worker_name(store::Database& connection, const std::string& name) {
    if (!TRY(workers::worker_name_exists(connection, name)))
        return name;
    for (int n = 2; n <= 999; ++n) {
        std::string numbered = name + " " + std::to_string(n);
        if (!TRY(workers::worker_name_exists(connection, numbered)))
            return numbered;
    }
    return fail("Tovik could not choose a unique name for this task.");
}

// From each action's portable identity to a new step id, in step order; a later action
// with the same identity takes the entry over.
library::ActionIdentities build_step_map(const std::vector<records::PortableMarketplaceStep>& steps) {
    library::ActionIdentities map;
    for (const records::PortableMarketplaceStep& step : steps)
        map.insert_or_assign(step.portable_id, store::new_id("step"));
    return map;
}

// The new step ids that enabled plan steps list: only these actions run, so every other
// action is installed switched off whatever the package said.
std::set<std::string> planned_action_ids(const records::ResponsibilityPlanDefinition& plan) {
    std::set<std::string> ids;
    for (const records::ResponsibilityPlanStep& step : plan.steps)
        if (step.enabled)
            ids.insert(step.worker_step_ids.begin(), step.worker_step_ids.end());
    return ids;
}

// A failed read and an absent release give the same sentence, so the store's own error does not
// reach the user here.
Result<std::string> read_active_package_text(store::Database& connection, std::string_view package_id,
                                             uint32_t version) {
    auto text = read_active_release_text(connection, package_id, version);
    if (!text || !*text)
        return fail("This marketplace task is no longer available.");
    return std::move(**text);
}

// Writes one row per bundled child, recording the exact task, version and digest the main worker
// was installed with. A package without children writes nothing.
Result<> save_bundle_pins(store::Database& connection, std::string_view worker_id, std::string_view package_id,
                          uint32_t version, const library::InstalledChildren& children) {
    for (const auto& [member, pin] : children) {
        store::Statement statement = TRY(connection.prepare(
            "INSERT INTO task_library_bundle_pins(worker_id,package_id,package_version,member_id,child_task,"
            "child_version,child_digest) VALUES(?1,?2,?3,?4,?5,?6,?7)"));
        TRY(statement.bind_all(worker_id, package_id, static_cast<int64_t>(version), member, pin.task_id,
                               pin.version_id, pin.digest));
        TRY(statement.run());
    }
    return {};
}

}  // namespace

// Installs one task, either a release's main task or a bundled child. The plan is built and
// checked before the first insert, so a package refused by those checks leaves no rows. An origin
// marks the main task: without one, no installation row and no activity entry is written.
Result<InstalledTask> install_portable_task(store::Database& connection, const records::PortableMarketplaceTask& task,
                                            const std::optional<InstallationOrigin>& origin) {
    // An unsupported step refuses the whole task, even when that step is switched off in the
    // package.
    for (const records::PortableMarketplaceStep& step : task.steps)
        if (!steps::is_supported_step_type(step.step_type))
            return fail(step.label + " uses an action this version of Tovik does not support.");
    std::string name = TRY(choose_worker_name(connection, task.name));
    std::string worker_id = store::new_id("worker");
    std::string plan_version_id = store::new_id("plan");
    int64_t installed_at = store::now_ms();
    // The worker, plan and step ids are made before any row exists, because the plan and the
    // callable definition below must already name them.
    library::ActionIdentities step_map = build_step_map(task.steps);
    records::ResponsibilityPlanDefinition plan =
        TRY(library::plan_from_portable_task(task, worker_id, name, step_map));
    const task_calls::PlanServices& services = workers::plan_services();
    task_calls::ResolvedCalls calls = TRY(task_calls::check_reusable_calls(connection, plan, services));
    // Passes on the calls resolved just above, so the two steps must stay in this order.
    TRY(workers::validate_worker_plan(plan, workers::PlannedSteps::switch_off, &calls));
    // Built now but published only at the end. It carries plan_version_id, so the same id must be
    // used for the plan row below.
    std::optional<records::Snapshot> snapshot;
    if (task.reusable_interface)
        snapshot = TRY(library::build_package_callable_definition(task.steps, plan, step_map, plan_version_id,
                                                                  *task.reusable_interface));

    // The worker row comes first because the step, plan and installation rows all carry its id.
    TRY(run_records::insert_library_draft_worker(connection, worker_id, name, task.purpose, task.description,
                                                 installed_at, plan_version_id));
    std::set<std::string> planned = planned_action_ids(plan);
    for (const records::PortableMarketplaceStep& step : task.steps) {
        auto id = step_map.find(step.portable_id);
        if (id == step_map.end())
            return fail("The package step map is incomplete.");
        // Both conditions are needed: a step the package enables but that only a disabled plan
        // step lists is stored switched off, and so is a listed step the package disabled.
        bool enabled = step.enabled && planned.contains(id->second);
        // The last value, ?8, fills both created_at and updated_at, so a new step starts with
        // equal times.
        store::Statement insert = TRY(connection.prepare(
            "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
            "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8)"));
        TRY(insert.bind_all(id->second, worker_id, step.position, step.step_type, step.label,
                            tovik::json::to_text(step.config), enabled, installed_at));
        TRY(insert.run());
    }
    // The placeholders are not in column order: validation_state takes ?5 and both times take ?4,
    // so the bound values run id, worker, plan, time, validation state.
    store::Statement version = TRY(connection.prepare(
        "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,status,plan_json,change_summary,source,"
        "actor,validation_state,created_at,activated_at) VALUES(?1,?2,1,'active',?3,'Installed from your task "
        "library.','marketplace_install','user',?5,?4,?4)"));
    TRY(version.bind_all(plan_version_id, worker_id, records::serialize_plan_definition(plan), installed_at,
                         plan.validation_state));
    TRY(version.run());
    if (origin) {
        store::Statement installation = TRY(connection.prepare(
            "INSERT INTO task_library_installations(worker_id,package_id,package_version,reviewed_digest,"
            "installed_at) VALUES(?1,?2,?3,?4,?5)"));
        TRY(installation.bind_all(worker_id, origin->package_id, static_cast<int64_t>(origin->version),
                                  origin->digest, installed_at));
        TRY(installation.run());
        nlohmann::json metadata = {{"marketplacePackageId", origin->package_id},
                                   {"marketplacePackageVersion", origin->version},
                                   {"setupRequirements", task.setup_requirements}};
        TRY(store::record_activity(connection, worker_id, std::nullopt, "marketplace_task_installed",
                                   "Task added as a disconnected draft.", metadata));
    }
    // callable stays empty for a task without a reusable interface. That is fine for a main task,
    // but the release installer refuses a child in that state.
    InstalledTask installed{worker_id, std::nullopt};
    if (snapshot)
        installed.callable = TRY(task_calls::publish_callable_version(connection, installed_at, *snapshot, services));
    return installed;
}

// Needs a transaction held by the caller: children are written before the main task, so a later
// failure returns with their rows already inserted on this connection.
Result<std::string> install_library_release(store::Database& connection, std::string_view package_id,
                                            uint32_t version) {
    std::string text = TRY(read_active_package_text(connection, package_id, version));
    auto value = tovik::json::parse(text);
    if (!value)
        return fail("This marketplace package is unreadable.");
    // Runs on the parsed JSON as stored, before it is read into records, so the check sees the
    // package's fields as they were saved.
    if (!store::json_has_no_secret_fields(*value))
        return fail("This marketplace package contains a local account, file, or secret reference and was blocked.");
    auto read = records::read_from_value<records::PortableMarketplaceTask>(*value);
    if (!read)
        return fail("This marketplace package uses an unsupported format.");
    records::PortableMarketplaceTask task = std::move(*read);
    TRY(library::validate_task_package(task));
    // The digest covers the stored text byte for byte, not a rewritten form: a change in spacing
    // or key order alone would give another value. It is saved with the installation and passed on
    // to the membership rows.
    InstallationOrigin origin{std::string(package_id), version, support::sha256_hex(text)};

    // Maps each child's bundle key, derived from its position in the package, to the pin of the
    // version just published. The children go first because the check and the rows below need
    // these pins.
    library::InstalledChildren children;
    for (size_t index = 0; index < task.children.size(); ++index) {
        InstalledTask child = TRY(install_portable_task(connection, task.children[index], std::nullopt));
        // A child is reached through its published version, so one without a callable has no pin
        // to record and ends the installation.
        if (!child.callable)
            return fail("A bundled child could not be installed as a reusable version.");
        children.emplace(library::bundle_child_key(index), child.callable->pin);
    }
    TRY(library::check_bundled_children_installed(task, children));
    InstalledTask main = TRY(install_portable_task(connection, task, origin));
    // Waits for the main task because each pin row is stored under its new worker id.
    TRY(save_bundle_pins(connection, main.worker_id, package_id, version, children));
    // Only hosted identities, which come from signed imports alone, get a membership.
    TRY(write_signed_bundle_members(connection, main.worker_id, package_id, version, origin.digest, children));
    return std::move(main.worker_id);
}

Result<records::WorkerDetail> install_library_package(store::Database& connection, std::string_view package_id,
                                                      uint32_t version) {
    // Reads the detail on the same connection, which is how it can see rows that are not committed
    // yet.
    return workers::load_worker_detail(connection, TRY(install_library_release(connection, package_id, version)));
}

// The reviewed digest is compared with the release's current fingerprint inside the write
// transaction, so no other connection can change the release between the comparison and the
// installation. The argument is only compared; the digest that gets stored is computed from the
// package text.
Result<records::WorkerDetail> install_marketplace_task(std::string_view package_id, uint32_t version,
                                                       std::string_view reviewed_digest) {
    store::Database connection = TRY(store::open_database());
    // Immediate, not the connection's default: the installation writes, and a deferred
    // transaction that reads first can fail to take the write lock it needs later.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    library::SavedRelease release = TRY(load_active_library_release(connection, package_id, version));
    if (release.fingerprint != reviewed_digest)
        return fail("This release changed since you reviewed it. Open its details again before installing.");
    // The detail is loaded before the commit, so a worker whose detail cannot be read is not
    // installed: the early return never reaches the commit.
    records::WorkerDetail detail = TRY(install_library_package(connection, package_id, version));
    TRY(transaction.commit());
    return detail;
}

}  // namespace tovik::marketplace
