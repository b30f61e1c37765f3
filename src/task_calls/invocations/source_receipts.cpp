/*
 * Reads one output value of a plan node from the step runs recorded for it. The step runs are
 * first compared with the action membership frozen in the run's plan, then with the position bound
 * and for completion, and only then are the last step run's contract and output parsed. A broken
 * rule is a failure, while a result that is not there yet comes back as an empty optional.
 */
#include "task_calls/invocations/source_receipts.h"

#include <vector>

#include "store/sqlite/query.h"
#include "store/sqlite/statement.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

constexpr std::size_t k_largest_recorded_plan = 8'388'608;
constexpr std::size_t k_largest_recorded_output = 8'388'608;
constexpr std::size_t k_largest_contract = 262'144;

// One recorded step run of the node. `output` is empty when the column is null, whereas a null
// contract arrives as `{}` through the query's COALESCE.
struct NodeStepRun {
    std::string id;
    std::string status;
    std::optional<std::string> output;
    std::int64_t position = 0;
    std::string contract;
    std::string worker_step_id;
};

Result<NodeStepRun> read_node_step_run(const store::Row& row) {
    return NodeStepRun{TRY(row.text(0)),    TRY(row.text(1)), TRY(row.optional_text(2)),
                       TRY(row.integer(3)), TRY(row.text(4)), TRY(row.text(5))};
}

// The node's frozen action membership in the run's plan, or nothing.
Result<std::optional<nlohmann::json>> frozen_membership(store::Database& connection, std::string_view run_id,
                                                        std::string_view step_id) {
    // The optional is nested: the outer one is empty when the run has no row, which is a failure,
    // and the inner one when the row holds no plan, which only means that no membership is known.
    auto plan_text = TRY(store::query_row(
        connection, "SELECT plan_json_snapshot FROM worker_runs WHERE id=?1",
        [](const store::Row& row) { return row.optional_text(0); }, run_id));
    if (!plan_text)
        return fail("The source run is missing.");
    if (!*plan_text)
        return std::optional<nlohmann::json>{};
    nlohmann::json plan = TRY(read_recorded_json(**plan_text, k_largest_recorded_plan));
    const nlohmann::json* steps = find_member(plan, "steps");
    if (!steps || !steps->is_array())
        return std::optional<nlohmann::json>{};
    for (const nlohmann::json& node : *steps) {
        const nlohmann::json* id = find_member(node, "id");
        if (!id || !id->is_string() || id->get_ref<const std::string&>() != step_id)
            continue;
        const nlohmann::json* members = find_member(node, "workerStepIds");
        if (!members || !members->is_array())
            return std::optional<nlohmann::json>{};
        return std::optional<nlohmann::json>(*members);
    }
    return std::optional<nlohmann::json>{};
}

// Holds the step runs to the frozen list by count and by order. For a membership of [a, b], runs
// [b, a] and the single run [a] are both refused. A lone run passes without comparison when the
// list is absent or has fewer than two entries.
Result<> check_membership(const std::vector<NodeStepRun>& runs, const std::optional<nlohmann::json>& membership) {
    std::size_t count = runs.size();
    if (count >= 2 && !membership)
        return fail("The grouped source has no frozen action membership");
    if (count < 2 && (!membership || membership->size() < 2))
        return {};
    bool same = membership->size() == count;
    for (std::size_t i = 0; same && i < count; ++i) {
        const nlohmann::json& entry = (*membership)[i];
        same = entry.is_string() && entry.get_ref<const std::string&>() == runs[i].worker_step_id;
    }
    if (!same)
        return fail("The grouped source is missing or has reordered action receipts. Review its run before continuing.");
    return {};
}

// A contract without a `produces` array declares nothing, so the `{}` that stands in for a null
// contract leads to a refusal.
bool declares_output(const nlohmann::json& contract, std::string_view output_key) {
    const nlohmann::json* produces = find_member(contract, "produces");
    if (!produces || !produces->is_array())
        return false;
    for (const nlohmann::json& key : *produces)
        if (key.is_string() && key.get_ref<const std::string&>() == output_key)
            return true;
    return false;
}

}  // namespace

Result<std::optional<SourceReceipt>> read_source_receipt(store::Database& connection, std::string_view run_id,
                                                         std::string_view step_id, std::string_view output_key,
                                                         SourceOrder order, std::int64_t bound) {
    auto statement = TRY(connection.prepare(
        "SELECT id,status,output_json,position,COALESCE(contract_json_snapshot,'{}'),worker_step_id FROM "
        "worker_step_runs WHERE worker_run_id=?1 AND plan_step_id=?2 ORDER BY position,id"));
    TRY(statement.bind_all(run_id, step_id));
    std::vector<NodeStepRun> runs = TRY(store::list_rows(statement, read_node_step_run));
    // Membership comes before the status test, so a group with a lost or reordered step run is
    // refused even while some of its runs are unfinished.
    TRY(check_membership(runs, TRY(frozen_membership(connection, run_id, step_id))));
    // One step run at or past the bound is enough: with a bound of 5, a group at positions 4 and 5
    // is refused. For SourceOrder::any the bound is not looked at.
    if (order == SourceOrder::before_position)
        for (const NodeStepRun& run : runs)
            if (run.position >= bound)
                return fail("Callable inputs must come from an earlier completed node in this run");
    if (runs.empty())
        return std::optional<SourceReceipt>{};
    // A single unfinished step run holds back the whole node, even when the last one has already
    // recorded an output.
    for (const NodeStepRun& run : runs)
        if (run.status != "completed")
            return std::optional<SourceReceipt>{};
    // The query orders by position and then id, so the back of the list is the node's last step
    // run; the empty list has returned above.
    const NodeStepRun& last = runs.back();
    nlohmann::json contract = TRY(read_recorded_json(last.contract, k_largest_contract));
    if (!declares_output(contract, output_key))
        return fail("The frozen source contract does not declare its " + std::string(output_key) + " output port");
    if (!last.output)
        return std::optional<SourceReceipt>{};
    nlohmann::json output = TRY(read_recorded_json(*last.output, k_largest_recorded_output));
    const nlohmann::json* value = nullptr;
    // An output recorded as a bare array is itself the `items` value. It has no members, so a
    // lookup by name would find nothing in it.
    if (output_key == "items" && output.is_array())
        value = &output;
    else
        value = find_member(output, output_key);
    if (!value)
        return std::optional<SourceReceipt>{};
    return std::optional<SourceReceipt>(
        SourceReceipt{std::string(run_id), last.id, std::string(step_id), std::string(output_key), *value, true});
}

}  // namespace tovik::task_calls
