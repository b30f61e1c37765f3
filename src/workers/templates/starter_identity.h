#pragma once
// A task's starter identity: which built-in template, in which version, it was created
// from. It is stored, never inferred from a name, and it cannot change once the task
// exists. Also the checks that a task with Marketing stages may run on the staged
// executor.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "records/workers/worker_step_inputs.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

struct StarterIdentity {
    std::string template_id;
    uint32_t template_version = 0;
};

// The identity to store when saving worker `worker_id` (which may not exist yet) with the
// requested pair: none or both must be given, a given pair must name a built-in template,
// and an existing worker keeps its stored identity (a request must repeat it exactly).
// Reads the worker row on the caller's connection. Fails with "Choose both a starter
// template and its version.", the template lookup's sentence, "A task's starter identity
// cannot change when editing it. Create a separate task from the other starter.", or the
// store's text.
Result<std::optional<StarterIdentity>> resolve_starter_identity(store::Database& connection,
                                                                std::string_view worker_id,
                                                                std::optional<std::string_view> template_id,
                                                                std::optional<uint32_t> template_version);

// Whether the submitted steps describe the stored ones exactly, position by position: same
// id and type, the submitted label trimmed equal to the stored one, the same enabled flag
// (absent counts as enabled) and settings equal as JSON values (two unreadable texts are
// equal, one unreadable text differs). Pure.
bool worker_steps_unchanged(std::span<const records::WorkerStep> stored,
                            std::span<const records::StepInput> submitted);
inline bool same_worker_steps(std::span<const records::WorkerStep> stored,
                              std::span<const records::StepInput> submitted) {
    return worker_steps_unchanged(stored, submitted);
}

// True: a Marketing task ready for the staged executor; false: not a Marketing task; a
// failure: the sentence that blocks the run (or the store's text of the step read).
// Reads the worker's steps only for a worker of the marketing template.
Result<bool> check_marketing_workflow_readiness(store::Database& connection, const records::Worker& worker,
                                                const records::ResponsibilityPlanDefinition& plan);

// Exactly the six Marketing stages, enabled, in order, with their fixed ids and no actions.
bool is_marketing_stage_plan(std::span<const records::ResponsibilityPlanStep> steps);
// An enabled step of one of the six Marketing stage types.
bool plan_has_marketing_stage(std::span<const records::ResponsibilityPlanStep> steps);
// No enabled step, or one enabled "wait" step whose settings are exactly {"milliseconds":100}.
bool has_only_placeholder_steps(std::span<const records::WorkerStep> steps);

}  // namespace tovik::workers
