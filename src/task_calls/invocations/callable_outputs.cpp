/*
 * Selects one receipt by step and output key, narrows its value by an optional pointer, and uses
 * that selection to fill a finished child's output ports. resolve_source_receipt keeps two
 * outcomes apart: an empty result when no value is there, and a failure when the receipts do not
 * fit the request. check_callable_outputs asks it once for each declared port and lets the port's
 * required flag decide whether an empty result is acceptable.
 */
#include "task_calls/invocations/callable_outputs.h"

#include "task_calls/callables/callable_limits.h"
#include "task_calls/callables/callable_snapshot_checks.h"
#include "task_calls/invocations/json_pointer.h"

namespace tovik::task_calls {

namespace {

// Each lookup scans the whole list, so this cap bounds the work done for one port.
constexpr std::size_t k_most_receipts = 10'000;
// 8 MiB, for all outputs of the child together.
constexpr std::size_t k_largest_outputs = 8'388'608;

}  // namespace

Result<std::optional<ResolvedSource>> resolve_source_receipt(std::string_view selected_run_id,
                                                             std::span<const SourceReceipt> receipts,
                                                             std::string_view step_id, std::string_view output_key,
                                                             const std::optional<std::string>& pointer) {
    TRY(check_stable_identifier(selected_run_id, "Source run"));
    if (receipts.size() > k_most_receipts)
        return fail("Too many source receipts were supplied.");
    const SourceReceipt* found = nullptr;
    for (const SourceReceipt& receipt : receipts) {
        if (receipt.step_id != step_id || receipt.output_key != output_key)
            continue;
        // The scan goes on after a match to find duplicates. The run is not compared yet, so two
        // receipts for the same step and key are ambiguous even when they name different runs.
        if (found)
            return fail("The selected data source is ambiguous.");
        found = &receipt;
    }
    if (!found)
        return std::optional<ResolvedSource>{};
    // Tested after the choice rather than used as a filter, so a matching receipt from another run
    // or an unfinished step is refused instead of passing for a missing value.
    if (found->run_id != selected_run_id || !found->completed)
        return fail("Inputs and outputs must come from completed steps in the explicitly selected run.");
    TRY(check_stable_identifier(found->step_run_id, "Source step run"));
    const nlohmann::json* value = &found->value;
    // With {"a":{"b":3}} recorded, the pointer /a/b yields 3, /a/c yields an empty result, and no
    // pointer yields the whole object.
    if (pointer) {
        TRY(check_data_pointer(*pointer));
        value = find_by_pointer(found->value, *pointer);
        if (!value)
            return std::optional<ResolvedSource>{};
    }
    nlohmann::json provenance = {{"outputKey", output_key},
                                 {"pointer", pointer ? nlohmann::json(*pointer) : nlohmann::json(nullptr)},
                                 {"runId", found->run_id},
                                 {"stepId", step_id},
                                 {"stepRunId", found->step_run_id}};
    // `value` points into the caller's receipts, so the result takes its own copy.
    return std::optional<ResolvedSource>(ResolvedSource{*value, std::move(provenance)});
}

Result<CallableOutputs> check_callable_outputs(const records::Snapshot& callee, std::string_view child_run_id,
                                               std::span<const SourceReceipt> receipts) {
    TRY(check_callable_snapshot(callee));
    CallableOutputs result;
    for (const records::OutputPort& port : callee.interface.outputs) {
        auto resolved = TRY(resolve_source_receipt(child_run_id, receipts, port.source.step_id,
                                                   port.source.output_key, port.source.pointer));
        if (!resolved) {
            if (port.required)
                return fail("The child did not produce its required " + port.name + " output.");
            // Skipping both assignments keeps the outputs and the provenance under the same set of
            // names.
            continue;
        }
        TRY(check_typed_value(port.data_type, resolved->value));
        result.outputs[port.name] = std::move(resolved->value);
        result.provenance[port.name] = std::move(resolved->provenance);
    }
    TRY(check_value_bounds(result.outputs, k_largest_outputs, "Callable outputs"));
    return result;
}

}  // namespace tovik::task_calls
