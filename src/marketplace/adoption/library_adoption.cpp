/*
 * Replaces the original task's active plan with the merged one inside a single immediate
 * transaction. The request is first looked up among the receipts; if it is new, the review is
 * rebuilt, the answers are merged, and the action rows, plan version, release record, bundle pins,
 * events and receipt are written in that order. The steps share one connection, the new version id
 * and one timestamp, and several rely on what an earlier one wrote or has not yet overwritten.
 * Every failure returns before the commit, so a partial adoption is never kept.
 */
#include "marketplace/adoption/library_adoption.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "json/writer.h"
#include "marketplace/installation_records.h"
#include "marketplace/library_plan_updates.h"
#include "marketplace/signed_plan_release.h"
#include "records/task_calls/task_calls.h"
#include "run_records/worker_records.h"
#include "steps/callable_configuration.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/connection.h"
#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "store/sqlite/transaction.h"
#include "store/time_and_ids/clock.h"
#include "store/time_and_ids/ids.h"
#include "support/crypto.h"
#include "workers/plans/plan_change_records.h"
#include "workers/plans/plan_versions.h"
#include "workers/views/worker_detail.h"

namespace tovik::marketplace::adoption {
namespace {

// All three parts must agree: two versions of the same child task are different pins.
bool same_pin(const records::CallableVersionPin& left, const records::CallableVersionPin& right) {
    return left.task_id == right.task_id && left.version_id == right.version_id && left.digest == right.digest;
}

// The trial's pins, each member moved to the child the merged plan calls for its content:
// the original's child when the plan kept the original's call, the trial's otherwise; a
// member the plan does not call, or calls through two children, keeps the trial's pin.
Result<BundlePins> adopted_bundle_pins(const LibraryAdoptionReview& review, const AdoptedPlan& adopted) {
    // Calls are gathered in plan order and include switched-off steps, since a disabled call still
    // names the child it would run.
    std::vector<records::CallableVersionPin> calls;
    for (const records::ResponsibilityPlanStep& step : adopted.plan.steps)
        if (step.display_type == "call_task")
            calls.push_back(TRY(steps::check_callable_configuration(step.configuration)).target);
    // A binding's `content` is the member id the release itself uses, so this asks whether a
    // called child is an installed copy of that member on either side.
    auto has_binding = [&](const records::CallableVersionPin& pin, const std::string& content) {
        return std::ranges::any_of(review.bindings, [&](const InstallationBinding& binding) {
            return binding.content == content && same_pin(binding.pin, pin);
        });
    };
    BundlePins pins = review.trial_pins;
    // Example: member m is installed as child A with the original and as child B with the trial,
    // so the bindings are (A, m) and (B, m). If the merged plan calls only A, the pin for m moves
    // from B to A. If it calls both or neither, it stays B.
    for (auto& [member, pin] : pins) {
        auto bound = std::ranges::find_if(review.bindings,
                                          [&](const InstallationBinding& binding) { return same_pin(binding.pin, pin); });
        // Bindings come only from call steps in the two release plans, so a member that neither
        // plan calls directly has none and keeps its pin.
        if (bound == review.bindings.end())
            continue;
        const std::string& content = bound->content;
        auto first = std::ranges::find_if(calls, [&](const auto& call) { return has_binding(call, content); });
        if (first == calls.end())
            continue;
        // Several calls to the same child are no conflict; only a different pin for the same
        // member counts as a second child.
        bool two_children = std::any_of(first + 1, calls.end(), [&](const records::CallableVersionPin& call) {
            return !same_pin(call, *first) && has_binding(call, content);
        });
        if (!two_children)
            pin = *first;
    }
    return pins;
}

// The join matches a receipt only while its plan version is still a task's active one. Once
// another version has become active, the lookup comes back empty and the request goes through the
// full review again.
Result<std::optional<std::string>> earlier_adoption(store::Database& connection, std::string_view request_digest) {
    return store::query_row(
        connection,
        "SELECT w.id FROM task_library_adoption_receipts r JOIN workers w ON w.active_plan_version_id=r.plan_version_id "
        "WHERE r.request_digest=?1",
        [](const store::Row& row) { return row.text(0); }, request_digest);
}

// Binds `args` in order to ?1, ?2 and so on, so the argument order at each call must follow the
// numbering in its SQL.
template <class... Args>
Result<> run(store::Database& connection, std::string_view sql, const Args&... args) {
    store::Statement statement = TRY(connection.prepare(sql));
    TRY(statement.bind_all(args...));
    return statement.run();
}

Result<> write_adopted_steps(store::Database& connection, const LibraryTaskState& original, const AdoptedPlan& adopted,
                             int64_t now) {
    const std::string& worker = original.worker_id;
    // Moves the old positions out of the way and switches everything off in one go: 0, 1, 2 become
    // -1, -2, -3. Positions handed out below start at 0, so none meets an old one while the rows
    // are rewritten one by one. Actions that the merge dropped are already off after this.
    TRY(run(connection, "UPDATE worker_steps SET position=-1-position,is_enabled=0 WHERE worker_id=?1", worker));
    for (const records::WorkerStep& step : adopted.steps) {
        // An action the original already had gets only its position, switch and time updated; its
        // label and configuration are not written. Changed content therefore has to arrive under a
        // new id, which takes the insert branch.
        if (std::ranges::find(original.steps, step.id, &records::WorkerStep::id) != original.steps.end())
            TRY(run(connection,
                    "UPDATE worker_steps SET position=?3,is_enabled=?4,updated_at=?5 WHERE worker_id=?1 AND id=?2",
                    worker, step.id, step.position, step.is_enabled, now));
        else
            TRY(run(connection,
                    "INSERT INTO worker_steps(id,worker_id,position,step_type,label,config_json,is_enabled,created_at,"
                    "updated_at) VALUES(?1,?2,?3,?4,?5,?6,?7,?8,?8)",
                    step.id, worker, step.position, step.step_type, step.label, step.config_json, step.is_enabled,
                    now));
    }
    // The original's actions the merge left out stay, switched off, behind the adopted
    // ones in their former order, so undoing the adoption can bring them back.
    std::vector<const records::WorkerStep*> dropped;
    for (const records::WorkerStep& step : original.steps)
        if (std::ranges::find(adopted.steps, step.id, &records::WorkerStep::id) == adopted.steps.end())
            dropped.push_back(&step);
    // Sorts by the positions loaded with the review, before the update above negated them; the
    // stored values would now give the reverse order.
    std::ranges::stable_sort(dropped, {}, [](const records::WorkerStep* step) { return step->position; });
    // Example: the original has a, b, c, d and the merge keeps a and c and adds x. Those three
    // take 0 to 2, then b gets 3 and d gets 4.
    int64_t position = static_cast<int64_t>(adopted.steps.size());
    for (const records::WorkerStep* step : dropped)
        TRY(run(connection, "UPDATE worker_steps SET position=?3,updated_at=?4 WHERE worker_id=?1 AND id=?2", worker,
                step->id, position++, now));
    return {};
}

// Adds one row per member under the new package version and leaves rows of other versions alone;
// an empty map writes nothing.
Result<> save_bundle_pins(store::Database& connection, std::string_view worker_id, std::string_view package_id,
                          int64_t version, const BundlePins& pins) {
    for (const auto& [member, pin] : pins)
        TRY(run(connection,
                "INSERT INTO task_library_bundle_pins(worker_id,package_id,package_version,member_id,child_task,"
                "child_version,child_digest) VALUES(?1,?2,?3,?4,?5,?6,?7)",
                worker_id, package_id, version, member, pin.task_id, pin.version_id, pin.digest));
    return {};
}

}  // namespace

std::string adoption_request_digest(std::string_view trial_worker_id, std::string_view reviewed_digest,
                                    const UpdateAnswers& answers) {
    // An array keeps the three parts apart: joined as bare text, "ab" with "c" and "a" with "bc"
    // would give the same digest.
    nlohmann::json request = nlohmann::json::array({trial_worker_id, reviewed_digest, answers});
    return support::sha256_hex(json::to_text(request));
}

Result<records::WorkerDetail> adopt_library_update(std::string_view trial_worker_id, std::string_view reviewed_digest,
                                                   const UpdateAnswers& answers,
                                                   const std::optional<records::TrustConfiguration>& trust) {
    store::Database connection = TRY(store::open_database());
    // Immediate takes the write lock at the start, so no other connection can change the store
    // between the review's reads and the writes that depend on them.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string request_digest = adoption_request_digest(trial_worker_id, reviewed_digest, answers);
    // Has to come before the review is rebuilt. After an adoption the original is already at the
    // target version, so the review would refuse the repeated request as no longer newer.
    if (std::optional<std::string> worker = TRY(earlier_adoption(connection, request_digest)))
        return workers::load_worker_detail(connection, *worker);

    LibraryAdoptionReview review = TRY(build_library_adoption_review(connection, trial_worker_id, trust));
    AdoptedPlan adopted = TRY(merge_library_update(connection, review, reviewed_digest, answers));
    const LibraryTaskState& original = review.original;
    const std::string& worker = original.worker_id;
    std::string version_id = store::new_id("plan");
    // Runs before the action rows are rewritten, while `worker_steps` still holds the positions
    // and switches of the plan being replaced.
    TRY(workers::record_plan_action_snapshots(connection, worker, original.active_plan_version.id, version_id));
    int64_t now = store::now_ms();
    TRY(write_adopted_steps(connection, original, adopted, now));
    int64_t number = TRY(workers::next_plan_version_number(connection, worker));
    // Only hosted packages carry a signed release. The binding joins the trial's release details
    // to the original's worker id and the new version id, because it is the original that now runs
    // this release.
    if (review.hosted_release) {
        const records::PreparedAuthority& authority = review.hosted_release->authority;
        SignedPlanBinding binding{worker,
                                  authority.package_id,
                                  authority.package_version,
                                  authority.payload_digest,
                                  authority.review_digest,
                                  authority.license_digest,
                                  review.hosted_release->manifest.creator_id};
        TRY(bind_restored_signed_release(connection, worker, version_id, binding));
    }
    std::string summary = "Adopted library version " + std::to_string(review.trial.package_version) + ".";
    // The old version steps down before the new one is inserted as 'active', so the task never has
    // two active versions, not even between statements.
    TRY(run(connection, "UPDATE responsibility_plan_versions SET status='superseded' WHERE id=?1",
            original.active_plan_version.id));
    std::string plan_text = json::to_text(records::responsibility_plan_definition_to_json_value(adopted.plan));
    TRY(run(connection,
            "INSERT INTO responsibility_plan_versions(id,worker_id,version_number,parent_version_id,status,plan_json,"
            "change_summary,source,actor,validation_state,created_at,activated_at)\n"
            "        VALUES(?1,?2,?3,?4,'active',?5,?6,'library_update','user',?7,?8,?8)",
            version_id, worker, number, original.active_plan_version.id, plan_text, summary,
            adopted.plan.validation_state, now));
    // The task is pointed at the new version only once that version's row exists.
    TRY(run_records::set_active_plan_version(connection, worker, version_id, now));
    TRY(record_library_plan_update(connection, worker, version_id,
                                   {review.package_id, original.package_version, original.reviewed_digest,
                                    review.trial.package_version, review.trial.reviewed_digest}));
    TRY(save_bundle_pins(connection, worker, review.package_id, review.trial.package_version,
                         TRY(adopted_bundle_pins(review, adopted))));
    // The old plan comes from the review held in memory, so the updates above do not affect the
    // comparison.
    TRY(workers::record_plan_change_events(connection, worker, version_id, original.active_plan_version.plan,
                                           adopted.plan, "library_update"));
    nlohmann::json metadata = {{"fromVersion", original.package_version},
                               {"planVersionId", version_id},
                               {"toVersion", review.trial.package_version},
                               {"trialWorkerId", trial_worker_id}};
    TRY(store::record_activity(connection, worker, std::nullopt, "library_update", summary, metadata));
    // Written in the same transaction as the plan version it names, so a receipt exists only if
    // the adoption was committed.
    TRY(run(connection, "INSERT INTO task_library_adoption_receipts(request_digest,plan_version_id) VALUES(?1,?2)",
            request_digest, version_id));
    // Read before the commit, on the connection that already sees the new rows. If loading fails,
    // the whole adoption is rolled back instead of being kept while the caller gets an error.
    records::WorkerDetail detail = TRY(workers::load_worker_detail(connection, worker));
    TRY(transaction.commit());
    return detail;
}

}  // namespace tovik::marketplace::adoption
