/*
 * Moves a repeated group through its iterations by writing ordinary step runs and later collecting
 * their results. expand_repeat_iteration reads the stored item and body of one pending iteration,
 * makes room behind the given position and inserts an input step run followed by the body. Ids
 * built from group, index and body step tie these rows together, so connections can be rewritten
 * without a lookup. complete_repeat_group takes the output of combine_repeat_outputs, stores it on
 * the group's step run and closes the group.
 */
#include "repeat_items/repeat_iterations.h"

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "items/operations/item_lists.h"
#include "items/live/item_provenance.h"
#include "json/parse.h"
#include "json/writer.h"
#include "records/workers/body_steps.h"
#include "records/runs/run_status.h"
#include "run_records/attempt_writes.h"
#include "run_records/step_run_transitions.h"
#include "run_records/step_run_writes.h"
#include "steps/repeat_group_settings.h"
#include "store/app_tables/activity.h"
#include "store/sqlite/query.h"
#include "store/row_readers/repeat_group_row_readers.h"
#include "store/row_readers/row_readers.h"

namespace tovik::repeat_items {
namespace {

constexpr size_t k_largest_combined_output = 8388608;
// Stands in a connection for the current item; in an expanded iteration it names the input step
// run.
constexpr std::string_view k_item_source = "$item";

// Both texts are JSON as start_repeat_group stored them: the single item, and the list of body
// steps with that item's values already bound.
struct PendingIteration {
    std::string input_json;
    std::string body_json;
};

Result<PendingIteration> read_pending_iteration_row(const store::Row& row) {
    return PendingIteration{TRY(row.text(0)), TRY(row.text(1))};
}

// The id follows from its parts alone: group "g1", index 0 and body step "a" give "g1:item:0:a",
// and the input step run is "g1:item:0:$item". Inserts and rewritten connections have to use this
// same function, or the connections would point to no row.
std::string child_step_run_id(std::string_view group, std::int64_t index, std::string_view body_step_id) {
    std::string id(group);
    id.append(":item:").append(std::to_string(index)).append(":").append(body_step_id);
    return id;
}

// The index counts from 0 and the label from 1, so index 0 with "Input" reads "Item 1 · Input".
std::string child_label(std::int64_t index, std::string_view label) {
    std::string text = "Item ";
    text.append(std::to_string(index + 1)).append(" \u00b7 ").append(label);
    return text;
}

// The body steps stored for one iteration.
Result<std::vector<records::BodyStep>> read_stored_body(std::string_view body_json) {
    // The stored text is a bare list, so it is wrapped as "bodySteps" to pass through the same
    // reader as the group's settings.
    nlohmann::json body = TRY(json::parse(body_json));
    return steps::read_body_steps(nlohmann::json{{"bodySteps", std::move(body)}});
}

bool names_body_step(const std::vector<records::BodyStep>& body, std::string_view id) {
    for (const records::BodyStep& step : body)
        if (step.id == id)
            return true;
    return false;
}

// Connections to "$item" or to a body step name the step run of the same iteration.
nlohmann::json rewritten_connections(const records::BodyStep& step, const std::vector<records::BodyStep>& body,
                                     std::string_view group, std::int64_t index) {
    nlohmann::json incoming = nlohmann::json::array();
    // Each connection is copied, so the body step keeps its original ids while the copy is
    // changed.
    for (nlohmann::json connection : step.incoming) {
        auto from = connection.find("fromStepId");
        if (from != connection.end() && from->is_string()) {
            const std::string& source = from->get_ref<const std::string&>();
            // Any other source is a step outside the group and keeps its id. The new id is built
            // completely before the assignment replaces the string that source refers to.
            if (source == k_item_source || names_body_step(body, source))
                *from = child_step_run_id(group, index, source);
        }
        incoming.push_back(std::move(connection));
    }
    return incoming;
}

// The provenance of the item at `index` of the group's input; none when the input cannot
// be read again or holds no entry there.
std::vector<items::ItemProvenance> provenance_of_input_item(store::Database& connection,
                                                            const RepeatGroupServices& services,
                                                            const RepeatGroup& group, std::int64_t index) {
    // A failed lookup of the mode counts as "not a test run" instead of stopping the expansion.
    auto mode = store::query_row(connection, "SELECT execution_mode FROM worker_runs WHERE id=?1",
                                 store::read_text_row, group.run_id);
    bool test_run = mode && *mode && records::is_isolated_test_mode(**mode);
    auto input = services.steps.resolve_connected_step_inputs(connection, group.run_id, group.step_run_id, "items",
                                                               test_run);
    // Errors are dropped on purpose of the empty result: the item itself comes from the
    // iteration's row, so the expansion can go on without provenance.
    if (!input || !*input)
        return {};
    std::vector<items::ItemProvenance> all = items::read_item_provenance_list(**input);
    // With two entries, index 2 yields none. A negative index turns into a very large size_t and
    // yields none as well.
    if (static_cast<size_t>(index) >= all.size())
        return {};
    return {all[static_cast<size_t>(index)]};
}

}  // namespace

// With the group at position 4 and three body steps, later step runs move back by 4, the input
// goes to position 5 and the body to 6, 7 and 8.
Result<> expand_repeat_iteration(store::Database& connection, const RepeatGroupServices& services,
                                 const RepeatGroup& group, std::int64_t index, std::int64_t insert_position,
                                 std::int64_t now) {
    // Asking for 'pending' keeps an iteration from being expanded twice: once it is running, no
    // row is found and the call fails before any write.
    auto pending = TRY(store::query_row(connection,
                                        "SELECT input_json,body_json FROM repeat_item_iterations WHERE "
                                        "parent_step_run_id=?1 AND iteration_index=?2 AND status='pending'",
                                        read_pending_iteration_row, group.step_run_id, index));
    if (!pending)
        return fail("Query returned no rows");
    std::vector<records::BodyStep> body = TRY(read_stored_body(pending->body_json));
    nlohmann::json item = TRY(json::parse(pending->input_json));
    // The row or its plan step id may be missing; the loop context then holds JSON null as
    // "parentPlanStepId".
    auto plan_step = TRY(store::query_row(connection, "SELECT plan_step_id FROM worker_step_runs WHERE id=?1",
                                          store::read_optional_text_row, group.step_run_id));
    nlohmann::json parent_plan_step = plan_step && *plan_step ? nlohmann::json(**plan_step) : nlohmann::json();

    // Room is made before the first insert, so new step runs do not share positions with later
    // ones. The extra 1 is for the input step run.
    TRY(run_records::shift_step_runs_after(connection, group.run_id, insert_position,
                                           static_cast<std::int64_t>(body.size() + 1)));

    auto loop_context = [&](std::string_view body_step_id) {
        return nlohmann::json{{"parentStepRunId", group.step_run_id},
                              {"parentPlanStepId", parent_plan_step},
                              {"iterationIndex", index},
                              {"bodyStepId", body_step_id}};
    };
    auto add_child = TRY(connection.prepare(
        "INSERT INTO repeat_item_children(step_run_id,parent_step_run_id,iteration_index,body_step_id,kind) "
        "VALUES(?1,?2,?3,?4,?5)"));

    // The item travels as a list of one with its index, for example
    // {"items":[item],"iterationIndex":0}, so body steps read it like any other item list.
    nlohmann::json carried = items::attach_item_provenance(
        nlohmann::json{{"items", nlohmann::json::array({item})}, {"iterationIndex", index}},
        provenance_of_input_item(connection, services, group, index));
    nlohmann::json input_contract = {{"nodeType", "repeat_item_input"},
                                     {"accepts", nlohmann::json::array()},
                                     {"produces", nlohmann::json::array({"items"})},
                                     {"incoming", nlohmann::json::array()},
                                     {"loopContext", loop_context(k_item_source)}};
    std::string input_id = child_step_run_id(group.step_run_id, index, k_item_source);
    TRY(run_records::insert_repeat_input_step_run(connection, input_id, group.run_id, insert_position + 1, now,
                                                  child_label(index, "Input"), json::to_text(input_contract),
                                                  json::to_text(carried)));
    TRY(add_child.bind_all(input_id, group.step_run_id, index, k_item_source, "input"));
    TRY(add_child.run());

    for (size_t j = 0; j < body.size(); ++j) {
        const records::BodyStep& step = body[j];
        bool item_step = steps::is_item_step_type(step.step_type);
        // A step accepts items when its type works on items or when it has a connection at all;
        // what it produces depends on its type alone.
        nlohmann::json contract = {
            {"nodeType", step.step_type},
            {"version", 1},
            {"accepts", item_step || !step.incoming.empty() ? nlohmann::json::array({"items"}) : nlohmann::json::array()},
            {"produces", steps::is_item_producing_step_type(step.step_type) ? nlohmann::json::array({"items"})
                                                                             : nlohmann::json::array()},
            {"incoming", rewritten_connections(step, body, group.step_run_id, index)},
            {"loopContext", loop_context(step.id)}};
        std::string id = child_step_run_id(group.step_run_id, index, step.id);
        TRY(run_records::insert_repeat_body_step_run(connection, id, group.run_id,
                                                     insert_position + 2 + static_cast<std::int64_t>(j), step.step_type,
                                                     child_label(index, step.label), json::to_text(step.config),
                                                     json::to_text(contract)));
        // The statement was already run for the input row or the previous body step and needs a
        // reset before it is bound again.
        add_child.reset();
        TRY(add_child.bind_all(id, group.step_run_id, index, step.id, "body"));
        TRY(add_child.run());
    }

    // The iteration is marked running only after all its rows are in place, and the group's
    // current index follows.
    auto running = TRY(connection.prepare("UPDATE repeat_item_iterations SET status='running',started_at=?3 WHERE "
                                          "parent_step_run_id=?1 AND iteration_index=?2"));
    TRY(running.bind_all(group.step_run_id, index, now));
    TRY(running.run());
    auto current = TRY(connection.prepare("UPDATE repeat_item_runs SET current_iteration=?2 WHERE parent_step_run_id=?1"));
    TRY(current.bind_all(group.step_run_id, index));
    return current.run();
}

Result<nlohmann::json> combine_repeat_outputs(store::Database& connection, std::string_view group_step_run_id) {
    // The count comes from the group's row, not from the finished rows, so it also covers items
    // that have no result yet.
    std::int64_t item_count = TRY(store::query_integer(
        connection, "SELECT item_count FROM repeat_item_runs WHERE parent_step_run_id=?1", group_step_run_id));
    auto rows = TRY(store::select_finished_repeat_iterations(connection, group_step_run_id));

    std::int64_t skipped = 0;
    nlohmann::json joined_items = nlohmann::json::array();
    nlohmann::json results = nlohmann::json::array();
    std::vector<items::ItemProvenance> provenance;
    for (auto& [index, status, output_json, error] : rows) {
        // An iteration without stored output appears in the results as an empty object.
        nlohmann::json output = nlohmann::json::object();
        if (output_json) {
            auto parsed = json::parse(*output_json);
            if (!parsed)
                return fail("A repeated item has unreadable output.");
            output = std::move(*parsed);
        }
        // A skipped iteration keeps its entry in "iterationResults", but its items and their
        // provenance are left out of the joined lists.
        if (status == "skipped") {
            ++skipped;
        } else if (output.is_object() && output.contains("items") && output["items"].is_array()) {
            // Provenance is appended in the same row order as the items below, and both are read
            // before output is moved into the results.
            for (items::ItemProvenance& entry : items::read_item_provenance_list(output))
                provenance.push_back(std::move(entry));
            for (const nlohmann::json& item : output["items"])
                joined_items.push_back(item);
        }
        results.push_back({{"iterationIndex", index},
                           {"status", status},
                           {"output", std::move(output)},
                           {"error", error ? nlohmann::json(*error) : nlohmann::json()}});
    }
    // Every finished row that is not skipped counts as completed: 5 rows with 2 skipped give 3.
    nlohmann::json combined = {{"itemCount", item_count},
                               {"completedIterations", static_cast<std::int64_t>(rows.size()) - skipped},
                               {"skippedIterations", skipped},
                               {"iterationResults", std::move(results)},
                               {"items", std::move(joined_items)}};
    combined = items::attach_item_provenance(std::move(combined), provenance);
    // The size is measured with the provenance attached, so provenance counts towards the limit
    // too.
    if (json::to_text(combined).size() > k_largest_combined_output)
        return fail("Repeated results exceed 8 MB. Reduce the item limit or collected output before running this group.");
    return combined;
}

Result<> complete_repeat_group(store::Database& connection, const RepeatGroup& group, std::int64_t now) {
    nlohmann::json combined = TRY(combine_repeat_outputs(connection, group.step_run_id));
    // Completion is accepted only from "iterating", so a group step that was stopped or failed in
    // the meantime is not overwritten.
    if (!TRY(run_records::complete_step_run(
            connection, group.step_run_id,
            {.from = {records::step_run_statuses::iterating}, .at = now, .output_json = json::to_text(combined)})))
        return fail("The repeated group changed before it could finish.");
    TRY(run_records::complete_running_attempts(connection, group.step_run_id, now));
    auto record = TRY(connection.prepare(
        "UPDATE repeat_item_runs SET status='completed',completed_at=?2 WHERE parent_step_run_id=?1"));
    TRY(record.bind_all(group.step_run_id, now));
    TRY(record.run());
    // The activity entry is filed under the worker, whose id is found only through the run.
    auto worker = TRY(store::query_row(connection, "SELECT worker_id FROM worker_runs WHERE id=?1",
                                       store::read_text_row, group.run_id));
    if (!worker)
        return fail("Query returned no rows");
    std::string message = "Repeated group finished: ";
    message.append(json::to_text(combined["completedIterations"])).append(" items completed, ");
    message.append(json::to_text(combined["skippedIterations"])).append(" skipped.");
    return store::record_activity(connection, *worker, group.run_id, "repeat_items_completed", message,
                                  {{"completedIterations", combined["completedIterations"]},
                                   {"itemCount", combined["itemCount"]},
                                   {"skippedIterations", combined["skippedIterations"]},
                                   {"stepRunId", group.step_run_id}});
}

}  // namespace tovik::repeat_items
