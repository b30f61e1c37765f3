/*
 * Finds the items behind one named input of a step run. The step's contract snapshot yields one
 * saved connection, the connection names a plan step and an output, and the newest matching step
 * run supplies the stored text. That text is parsed, checked by the kind of source and reduced to
 * an item list. Each stage needs the one before it, and the first that fails ends the lookup with
 * its own sentence.
 */
#include "runs/local/connected_inputs.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "json/parse.h"
#include "records/workers/step_type.h"
#include "runs/locations/execution_modes.h"
#include "store/sqlite/query.h"
#include "task_calls/invocations/call_items.h"

namespace tovik::runs {

namespace {

// What the lookup needs to know of the asking step: its contract text, the position its source
// must come before, and the mode that decides whether an earlier run may stand in.
struct StepPlace {
    std::string contract;
    std::int64_t position = 0;
    std::string execution_mode;
};

Result<StepPlace> read_step_place_row(const store::Row& row) {
    return StepPlace{TRY(row.text(0)), TRY(row.integer(1)), TRY(row.text(2))};
}

// One candidate source, filled by column index, so both queries below must select in this order.
// `output` is empty when nothing was stored; `step_type` is empty when neither the snapshot nor
// the joined step has one, and such a source is treated as an ordinary one, not as a task call.
struct SourceRow {
    std::string run_id;
    std::string step_run_id;
    std::string status;
    std::optional<std::string> output;
    std::int64_t position = 0;
    std::optional<std::string> step_type;
};

Result<SourceRow> read_source_row(const store::Row& row) {
    return SourceRow{TRY(row.text(0)),          TRY(row.text(1)),    TRY(row.text(2)),
                     TRY(row.optional_text(3)), TRY(row.integer(4)), TRY(row.optional_text(5))};
}

bool is_nonempty_text(const nlohmann::json& value) { return value.is_string() && !value.get<std::string>().empty(); }

// The one connection of the contract that feeds `input_key`.
Result<nlohmann::json> saved_connection(const nlohmann::json& contract, std::string_view input_key) {
    // Matches are collected rather than stopping at the first, so that a duplicate is noticed: two
    // entries for "first_items" are refused just as none are. The pointers refer into `contract`,
    // which must outlive them.
    std::vector<const nlohmann::json*> found;
    if (contract.is_object() && contract.contains("incoming") && contract["incoming"].is_array())
        for (const nlohmann::json& entry : contract["incoming"])
            if (entry.is_object() && entry.contains("inputKey") && entry["inputKey"] == input_key)
                found.push_back(&entry);
    if (found.size() != 1) {
        std::string key(input_key);
        std::ranges::replace(key, '_', ' ');
        return fail("The " + key + " input needs exactly one saved source connection");
    }
    const nlohmann::json& connection = *found.front();
    // A missing field reads as null and fails the same test as a number or "". The caller relies
    // on this when it takes both fields as strings without checking again.
    if (!is_nonempty_text(connection.value("fromStepId", nlohmann::json())))
        return fail("The saved source connection has no step identity");
    if (!is_nonempty_text(connection.value("outputKey", nlohmann::json())))
        return fail("The saved source connection must name its item-list output");
    return connection;
}

// The value whose items the step uses: a task call's named output once the call settled it
// against its receipt, any other source's item list as it was stored.
Result<nlohmann::json> reconcile_source_output(store::Database& connection, const SourceRow& source,
                                               std::string_view output_key, nlohmann::json output) {
    if (source.step_type == records::step_types::call_task)
        return task_calls::reconcile_child_output(connection, source.run_id, source.step_run_id, output_key, output);
    // Sources other than task calls have a single output, named "items", so a connection asking
    // for another name cannot be met.
    if (output_key != "items")
        return fail("The selected source does not declare this named item output");
    // Two shapes pass, a bare array and an object whose "items" is an array. An empty array passes
    // too, while {"items": null} is refused.
    bool item_list = output.is_array() || (output.is_object() && output.contains("items") && output["items"].is_array());
    if (!item_list)
        return fail("The connected source did not return an item list. Review its output before continuing.");
    return output;
}

// The type saved with the step run wins over the step's present type, so changing the step later
// does not change how its old output is read.
constexpr std::string_view k_source_columns =
    "source.status,source.output_json,source.position,COALESCE(source.step_type_snapshot,step.step_type)";

}  // namespace

Result<ConnectedStepInput> resolve_connected_step_input(store::Database& connection, std::string_view run_id,
                                                        std::string_view step_run_id, std::string_view input_key,
                                                        EarlierRuns earlier) {
    // Both ids must match, so a step run that belongs to another run gives no row instead of its
    // contract.
    auto place = TRY(store::query_row(
        connection,
        "SELECT COALESCE(sr.contract_json_snapshot,'{}'),sr.position,r.execution_mode FROM worker_step_runs sr JOIN "
        "worker_runs r ON r.id=sr.worker_run_id WHERE sr.id=?1 AND sr.worker_run_id=?2",
        read_step_place_row, step_run_id, run_id));
    if (!place)
        return fail("Query returned no rows");
    auto contract = json::parse(place->contract);
    if (!contract)
        return fail("This run has an unreadable input connection. Start a new run after reviewing the task.");
    nlohmann::json saved = TRY(saved_connection(*contract, input_key));
    std::string from = saved["fromStepId"].get<std::string>();
    std::string output_key = saved["outputKey"].get<std::string>();

    std::string columns(k_source_columns);
    // A plan step can have several rows in one run; the one with the highest position is taken.
    auto source = TRY(store::query_row(
        connection,
        "SELECT source.worker_run_id,source.id," + columns +
            " FROM worker_step_runs source LEFT JOIN worker_steps step ON step.id=source.worker_step_id WHERE "
            "source.worker_run_id=?1 AND source.plan_step_id=?2 ORDER BY source.position DESC LIMIT 1",
        read_source_row, run_id, from));
    if (source) {
        // Once this run has a row for the source, that row decides, even in a test: an unfinished
        // source is an error and never leads to an earlier run. The position must be strictly
        // lower, so for a step at 3 a source at 2 passes and one at 3 fails.
        if (source->status != "completed" || source->position >= place->position)
            return fail("The connected source has not completed before this step. Complete or repair the source first.");
        if (!source->output)
            return fail("The connected source has no recorded output. Retry the source step.");
    } else if (earlier == EarlierRuns::allowed && is_isolated_test_mode(place->execution_mode)) {
        // Candidates share the worker and the plan version and started before this run. The newest
        // start wins, then the higher run id, then the higher position. The query already demands
        // a stored output, so no separate check for one follows.
        source = TRY(store::query_row(
            connection,
            "SELECT prior_run.id,source.id," + columns +
                " FROM worker_runs current_run JOIN worker_runs prior_run ON prior_run.worker_id=current_run.worker_id "
                "AND prior_run.started_at<current_run.started_at AND prior_run.plan_version_id=current_run.plan_version_id "
                "JOIN worker_step_runs source ON source.worker_run_id=prior_run.id AND source.plan_step_id=?2 LEFT JOIN "
                "worker_steps step ON step.id=source.worker_step_id WHERE current_run.id=?1 AND "
                "prior_run.status='completed' AND prior_run.execution_mode IN ('live','campaign') AND "
                "source.status='completed' AND source.output_json IS NOT NULL ORDER BY prior_run.started_at DESC,"
                "prior_run.id DESC,source.position DESC LIMIT 1",
            read_source_row, run_id, from));
        if (!source)
            return fail("No completed run of this task version supplies the connected input. Run the source steps first.");
    } else {
        return fail("The connected source did not produce items in this run. Run the source steps first.");
    }
    auto parsed = json::parse(*source->output);
    if (!parsed)
        return fail("The connected source returned unreadable data. Retry the source step.");
    nlohmann::json value = TRY(reconcile_source_output(connection, *source, output_key, std::move(*parsed)));
    // The list is taken before `value` is moved into the result; the other way round it would be
    // read from an emptied value.
    items::ItemList list = items::output_items_array(value);
    return ConnectedStepInput{std::move(list), std::move(value), source->run_id, source->step_run_id};
}

}  // namespace tovik::runs
