/*
 * Lets a condition step end part or all of a live run. The report is accepted first, then later
 * queued steps are skipped if the decision doesn't continue, then the output goes through the live
 * item action and is stored as the step completes. The order matters because the count of skipped
 * steps is part of that stored output. It all shares one transaction, so no step stays skipped
 * unless the condition itself completes.
 */
#include "items/live/control_decisions.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/live/live_item_actions.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/step_type.h"
#include "run_records/step_run_transitions.h"
#include "store/time_and_ids/clock.h"
#include "store/sqlite/query.h"
#include "store/sqlite/transaction.h"

namespace tovik::items {
namespace {

constexpr std::string_view k_workstream_reason =
    "The condition finished this part of the task because no items qualified.";
constexpr std::string_view k_task_reason = "The condition finished the task because no items qualified.";

// The workstream named by a contract snapshot; "primary" when it names none or cannot be read.
std::string workstream_of(std::string_view contract_json) {
    // Unreadable or silent contracts share the name "primary", so steps that name no workstream
    // are treated as belonging together.
    auto contract = json::parse(contract_json);
    if (contract && contract->is_object()) {
        auto found = contract->find("workstreamId");
        if (found != contract->end() && found->is_string())
            return found->get<std::string>();
    }
    return "primary";
}

struct QueuedStep {
    std::string id;
    std::string contract_json;
};

Result<QueuedStep> read_queued_step_row(const store::Row& row) { return QueuedStep{TRY(row.text(0)), TRY(row.text(1))}; }

struct ConditionPlace {
    std::int64_t position = 0;
    std::string contract_json;
};

Result<ConditionPlace> read_condition_place_row(const store::Row& row) {
    return ConditionPlace{TRY(row.integer(0)), TRY(row.text(1))};
}

// Only a boolean true continues. A missing decision, a decision of the wrong shape or the text
// "true" all count as stopping, and later steps are then skipped.
bool decides_to_continue(const nlohmann::json& output) {
    if (!output.is_object())
        return false;
    auto decision = output.find("controlDecision");
    if (decision == output.end() || !decision->is_object())
        return false;
    auto go_on = decision->find("continue");
    return go_on != decision->end() && go_on->is_boolean() && go_on->get<bool>();
}

// The wider scope needs the exact text "finish_task"; any other setting limits the skipping to the
// condition's own workstream.
bool finishes_task(const nlohmann::json& settings) {
    if (!settings.is_object())
        return false;
    auto scope = settings.find("whenNoMatch");
    return scope != settings.end() && scope->is_string() && scope->get_ref<const std::string&>() == "finish_task";
}

// Skips the later queued step runs the decision closes off and answers how many updates ran.
Result<std::int64_t> skip_closed_steps(store::Database& connection, const LiveStepRun& step, bool whole_task) {
    // The run id is checked along with the step id, so a step from a different run yields no row
    // and the decision fails.
    auto place = TRY(store::query_row(
        connection,
        "SELECT position,COALESCE(contract_json_snapshot,'{}') FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2",
        read_condition_place_row, step.step_run_id, step.run_id));
    if (!place)
        return fail("Query returned no rows");
    std::string workstream = workstream_of(place->contract_json);
    // Only steps behind the condition that are still queued are listed; earlier, running and
    // finished ones are left as they are.
    auto listing = TRY(connection.prepare(
        "SELECT id,COALESCE(contract_json_snapshot,'{}') FROM worker_step_runs WHERE worker_run_id=?1 AND "
        "position>?2 AND status='queued' ORDER BY position"));
    TRY(listing.bind_all(step.run_id, place->position));
    std::vector<QueuedStep> later = TRY(store::list_rows(listing, read_queued_step_row));

    std::string_view reason = whole_task ? k_task_reason : k_workstream_reason;
    std::int64_t skipped = 0;
    for (const QueuedStep& queued : later) {
        if (!whole_task && workstream_of(queued.contract_json) != workstream)
            continue;
        nlohmann::json skipped_output = {
            {"conditionStepRunId", step.step_run_id}, {"reason", reason}, {"skipped", true}};
        // Counted only when the call answers true, so the total can be lower than the number of
        // steps tried.
        if (TRY(run_records::skip_queued_step_run(connection, queued.id, store::now_ms(),
                                                  json::to_text(skipped_output))))
            ++skipped;
    }
    return skipped;
}

}  // namespace

Result<> record_control_decision(store::Database& connection, const RunStepServices& services,
                                 const LiveStepRun& step, const nlohmann::json& settings, nlohmann::json output) {
    // An immediate transaction takes SQLite's write lock at the start, so no other connection can
    // change the queued steps between the listing and the skipping.
    auto transaction = TRY(store::Transaction::begin(connection, store::TransactionKind::Immediate));
    std::string step_type =
        TRY(services.accept_live_step_response(connection, step.profile_id, step.run_id, step.step_run_id, step.attempt));
    if (step_type != records::step_types::condition)
        return fail("Only the current condition may record this decision.");
    if (!decides_to_continue(output)) {
        std::int64_t skipped = TRY(skip_closed_steps(connection, step, finishes_task(settings)));
        // Indexing a JSON array or string by key would throw, so an output or summary that is not
        // an object is replaced by an empty one before the count is written. Other members of an
        // object output are kept.
        if (!output.is_object())
            output = nlohmann::json::object();
        if (!output["summary"].is_object())
            output["summary"] = nlohmann::json::object();
        output["summary"]["skippedStepCount"] = skipped;
    }
    auto stored = TRY(apply_live_item_action(connection, services, step.run_id, step.step_run_id,
                                             records::step_types::condition.id(), json::to_text(output)));
    // The step must still be running at this point. If the completion does not take effect, the
    // early return leaves the transaction uncommitted and the skips are undone with it.
    if (!TRY(run_records::complete_step_run(
            connection, step.step_run_id,
            {.from = {records::step_run_statuses::running}, .at = store::now_ms(), .output_json = stored})))
        return fail("Only the current condition may record this decision.");
    return transaction.commit();
}

}  // namespace tovik::items
