/*
 * Provides the item lists that cross a task call, in both directions. On the way down,
 * load_task_call_item_input takes the value frozen for a child's step, and trace_input_items
 * relates it to the parent output it came from. On the way up, reconcile_call_output proves a call
 * step's stored output before its items are handed on. reconcile_completed_source_output chooses
 * between that proof and a plain item list, and tracing an input goes through the same choice, so
 * a parent source that is itself a call step is proven as well.
 */
#include "task_calls/invocations/call_items.h"

#include "items/live/item_provenance.h"
#include "items/live/provenance_carry.h"
#include "json/parse.h"
#include "json/value_equality.h"
#include "json/value_helpers.h"
#include "records/workers/step_type.h"
#include "store/sqlite/query.h"
#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/callable_versions.h"
#include "task_calls/invocations/frozen_invocation.h"
#include "task_calls/invocations/invocation.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

using tovik::json::text_member;

// The child's items related to the parent source step's items, when the frozen provenance
// names a whole recorded output of the parent; `object` unchanged otherwise.
Result<nlohmann::json> trace_input_items(store::Database& connection, const nlohmann::json& input,
                                         nlohmann::json object) {
    const nlohmann::json* provenance = find_member(input, "provenance");
    if (!provenance)
        return object;
    const std::string* run = text_member(*provenance, "runId");
    const std::string* step_run = text_member(*provenance, "stepRunId");
    const std::string* output_key = text_member(*provenance, "outputKey");
    // Incomplete provenance is not a failure; the items just stay unrelated to a parent step.
    if (!run || !step_run || !output_key)
        return object;
    // Evidence may come only from the run that made this call. A missing parentRunId is compared
    // as empty text.
    const std::string* parent = text_member(input, "parentRunId");
    if ((parent ? *parent : std::string()) != *run)
        return fail("The child's input evidence belongs to another parent run");
    auto output_text = TRY(store::query_row(
        connection, "SELECT output_json FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2 AND status='completed'",
        [](const store::Row& row) { return row.optional_text(0); }, *step_run, *run));
    // The outer optional is empty when no completed step run matches, the inner one when its
    // output is NULL. Both leave the items untraced, whereas text that does not parse is a
    // failure.
    if (!output_text || !*output_text)
        return object;
    auto output = json::parse(**output_text);
    if (!output)
        return fail("The parent input receipt is unreadable");
    // A pointer with text selects a part of the output, and the entries of that part need not be
    // the output's items.
    const std::string* pointer = text_member(*provenance, "pointer");
    if (pointer && !pointer->empty())
        return object;
    nlohmann::json source = TRY(reconcile_child_output(connection, *run, *step_run, *output_key, *output));
    // The items cross the call unchanged, so each keeps the provenance of the same item there.
    return items::apply_item_operation_with_provenance(records::step_types::filter_items.id(), items::ItemCarry::pooled,
                                                       nlohmann::json::object(), source, std::move(object));
}

// An empty `output` means a NULL column, which is reported apart from a missing row.
struct CallReceipt {
    std::string invocation_id;
    std::optional<std::string> output;
};

// Relies on the column order of the SELECT in reconcile_call_output: id, then output_json.
Result<CallReceipt> read_call_receipt(const store::Row& row) {
    return CallReceipt{TRY(row.text(0)), TRY(row.optional_text(1))};
}

// The named output of a settled call step, proven against its receipt and pinned version.
Result<nlohmann::json> reconcile_call_output(store::Database& connection, std::string_view run_id,
                                             std::string_view source_step_run_id, std::string_view output_key,
                                             const nlohmann::json& stored) {
    auto receipt = TRY(store::query_row(connection,
                                        "SELECT id,output_json FROM task_call_invocations WHERE parent_step_run_id=?1 "
                                        "AND parent_run_id=?2 AND status='completed'",
                                        read_call_receipt, source_step_run_id, run_id));
    // One message covers an unknown step run, a step of another run and a call that has not
    // completed, since the query tells none of them apart.
    if (!receipt)
        return fail("The child output has not been reconciled successfully");
    if (!receipt->output)
        return fail("The child output receipt is unreadable");
    auto settled = json::parse(*receipt->output);
    if (!settled)
        return fail("The child output receipt is unreadable");
    // The step run and the call each hold a copy of the result. They are compared as parsed
    // values, so spacing in the receipt's text makes no difference.
    if (!json::values_equal(*settled, stored))
        return fail("The child output differs from its settled receipt");
    TaskCallInvocation invocation = TRY(load_task_call_invocation(connection, receipt->invocation_id));
    // The outputs are read from the version this call pinned, so a later version of the task does
    // not change which names and types are accepted.
    LoadedCallableVersion version = TRY(load_pinned_callable_version(
        connection, {invocation.task_id, invocation.version_id, invocation.version_digest}));
    // Points into `version`, which must stay alive and unmoved while the port is in use.
    const records::OutputPort* port = nullptr;
    for (const records::OutputPort& candidate : version.snapshot.interface.outputs)
        if (candidate.name == output_key) {
            port = &candidate;
            break;
        }
    if (!port)
        return fail("The pinned child version does not declare this output");
    const nlohmann::json* items = find_member(stored, output_key);
    if (!items || !items->is_array())
        return fail("The selected child output did not return an item list");
    // Being an array is not enough; the list must also fit the type the port declares.
    TRY(check_typed_value(port->data_type, *items));
    // The list is stored under items whatever the output is called: an output named leads gives
    // its list as items, with leads kept as the outputKey of callSource.
    nlohmann::json reconciled = {
        {"items", *items},
        {"callSource",
         {{"childRunId", invocation.child_run_id}, {"invocationId", invocation.id}, {"outputKey", output_key}}}};
    // If the plan step behind the port has several completed runs in the child, the one with the
    // highest position is used.
    auto child_output = TRY(store::query_row(
        connection,
        "SELECT output_json FROM worker_step_runs WHERE worker_run_id=?1 AND plan_step_id=?2 AND status='completed' "
        "ORDER BY position DESC LIMIT 1",
        [](const store::Row& row) { return row.optional_text(0); }, invocation.child_run_id, port->source.step_id));
    // Items can be matched with the child step's items only when the port takes that step's whole
    // items list. A port with the pointer /0, another output key, or a step without stored output
    // still returns its list, but without a child source.
    bool traceable = port->source.output_key == "items" && (!port->source.pointer || port->source.pointer->empty()) &&
                     child_output && *child_output;
    if (!traceable)
        return items::attach_item_provenance(std::move(reconciled), {});
    auto source = json::parse(**child_output);
    if (!source)
        return fail("The child source evidence is unreadable");
    // Relates the items to the child step's items in the way trace_input_items relates a child's
    // input to its parent's.
    return items::apply_item_operation_with_provenance(records::step_types::filter_items.id(), items::ItemCarry::pooled,
                                                       nlohmann::json::object(), *source, std::move(reconciled));
}

}  // namespace

// The answer is empty when the run is not a child, or when nothing was injected for this step and
// key. A frozen record that cannot be loaded or verified is a failure instead.
Result<std::optional<nlohmann::json>> load_child_injected_input(store::Database& connection,
                                                                std::string_view child_run_id,
                                                                std::string_view step_id, std::string_view input_key) {
    auto id = TRY(store::query_row(
        connection, "SELECT id FROM task_call_invocations WHERE child_run_id=?1",
        [](const store::Row& row) { return row.text(0); }, child_run_id));
    if (!id)
        return std::optional<nlohmann::json>{};
    TaskCallInvocation invocation = TRY(load_task_call_invocation(connection, *id));
    records::FrozenInvocation frozen = TRY(load_verified_frozen_invocation(connection, invocation));
    for (const records::InjectedInput& injected : frozen.injected_inputs) {
        // Both must match, as one step can take several inputs and one key can occur on several
        // steps. The first match is returned.
        if (injected.step_id != step_id || injected.input_key != input_key)
            continue;
        // Provenance is filed under the input's declared name, not the step's key, so injected
        // inputs with the same name share one entry. Without an entry the member is still present,
        // as null.
        const nlohmann::json* provenance = find_member(frozen.provenance, injected.input_name);
        return std::optional<nlohmann::json>(
            nlohmann::json{{"value", injected.value},
                           {"inputName", injected.input_name},
                           {"invocationId", invocation.id},
                           {"parentRunId", invocation.parent_run_id},
                           {"provenance", provenance ? *provenance : nlohmann::json(nullptr)}});
    }
    return std::optional<nlohmann::json>{};
}

Result<std::optional<CallValue>> load_task_call_item_input(store::Database& connection, std::string_view run_id,
                                                           std::string_view step_run_id, std::string_view input_key) {
    // Asked first, so that a run that is no child gets an empty answer and not the failure below
    // for a missing step run.
    if (!TRY(store::query_bool(connection, "SELECT EXISTS(SELECT 1 FROM task_call_invocations WHERE child_run_id=?1)",
                               run_id)))
        return std::optional<CallValue>{};
    auto plan_step = TRY(store::query_row(
        connection, "SELECT plan_step_id FROM worker_step_runs WHERE worker_run_id=?1 AND id=?2",
        [](const store::Row& row) { return row.optional_text(0); }, run_id, step_run_id));
    if (!plan_step)
        return fail("The step run of this input is missing.");
    // The row exists but names no plan step. Injected inputs are found by plan step, so there can
    // be none for it.
    if (!*plan_step)
        return std::optional<CallValue>{};
    auto input = TRY(load_child_injected_input(connection, run_id, **plan_step, input_key));
    if (!input)
        return std::optional<CallValue>{};
    // Refers into `input`, which must not be moved from before the return below has copied the
    // items.
    const nlohmann::json& items = (*input)["value"];
    if (!items.is_array())
        return fail("The child's declared item input is not an array");
    nlohmann::json object = items::attach_item_provenance(nlohmann::json{{"items", items}}, {});
    object = TRY(trace_input_items(connection, *input, std::move(object)));
    // Added after tracing, so the injected record is not part of what the item operation works on.
    object["callInput"] = *input;
    return std::optional<CallValue>(CallValue{items.get<std::vector<nlohmann::json>>(), std::string(run_id),
                                              std::string(step_run_id), std::move(object)});
}

// For callers that do not know the source step's type: it is looked up here, and the step must
// have completed in this run.
Result<nlohmann::json> reconcile_child_output(store::Database& connection, std::string_view run_id,
                                              std::string_view source_step_run_id, std::string_view output_key,
                                              const nlohmann::json& stored) {
    auto step_type = TRY(store::query_row(
        connection,
        "SELECT COALESCE(step_type_snapshot,'') FROM worker_step_runs WHERE id=?1 AND worker_run_id=?2 AND "
        "status='completed'",
        [](const store::Row& row) { return row.text(0); }, source_step_run_id, run_id));
    // A step run without a type snapshot reads as empty text and goes on; only a missing or
    // uncompleted one fails here.
    if (!step_type)
        return fail("The selected source step has not completed in this run.");
    return reconcile_completed_source_output(connection, run_id, source_step_run_id, *step_type, output_key, stored);
}

// The caller vouches that the step has completed and is of the given type, as neither is looked up
// here for a plain source. A call step is still proven against its receipt.
Result<nlohmann::json> reconcile_completed_source_output(store::Database& connection, std::string_view run_id,
                                                         std::string_view source_step_run_id,
                                                         std::string_view source_step_type,
                                                         std::string_view output_key, nlohmann::json stored) {
    if (source_step_type == records::step_types::call_task)
        return reconcile_call_output(connection, run_id, source_step_run_id, output_key, stored);
    if (output_key != "items")
        return fail("The selected source does not declare this named item output");
    const nlohmann::json* items = find_member(stored, "items");
    // Two shapes pass and are returned unchanged, a bare array and an object with an items list,
    // so callers must handle both.
    if (stored.is_array() || (items && items->is_array()))
        return stored;
    return fail("The connected source did not return an item list. Review its output before continuing.");
}

}  // namespace tovik::task_calls
