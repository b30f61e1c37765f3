#pragma once
// Choosing one recorded value among the receipts a caller read, and holding a finished
// child's recorded values to the callee's declared output ports. Pure; any thread.

#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "records/task_calls/callable_snapshot.h"
#include "support/result.h"
#include "task_calls/invocations/source_receipts.h"

namespace tovik::task_calls {

struct ResolvedSource {
    nlohmann::json value;
    nlohmann::json provenance;  // {outputKey, pointer, runId, stepId, stepRunId}
};

// The one completed receipt of `selected_run_id` for the node and key, narrowed by
// `pointer`; nothing when no receipt matches or the pointer names nothing.
Result<std::optional<ResolvedSource>> resolve_source_receipt(std::string_view selected_run_id,
                                                             std::span<const SourceReceipt> receipts,
                                                             std::string_view step_id, std::string_view output_key,
                                                             const std::optional<std::string>& pointer);

struct CallableOutputs {
    nlohmann::json outputs = nlohmann::json::object();     // value by output name
    nlohmann::json provenance = nlohmann::json::object();  // provenance by output name
};

// Every output port of the callee filled from the child run's receipts and checked against
// its declared type; an optional port without a value is left out, a required one refused.
Result<CallableOutputs> check_callable_outputs(const records::Snapshot& callee, std::string_view child_run_id,
                                               std::span<const SourceReceipt> receipts);

}  // namespace tovik::task_calls
