#pragma once
// The layout of a plan: the workstreams its steps belong to and the connections between
// them, completed where a plan lacks them; and the fixed plan of a Marketing assistant.

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Fills in, in place, what the plan lacks: a "primary" workstream and step workstreams,
// and connections derived from the steps' ports when it has none. A Marketing assistant
// plan gets its three workstreams, its planned nodes and its fixed connections instead.
// Never removes anything. The connection and worker serve the making of planned nodes
// (their latest run state is read on the caller's connection). Fails with the text of the
// step builder or of a custom node the port derivation refuses.
Result<> complete_plan_layout(store::Database& connection, const records::Worker& worker,
                              records::ResponsibilityPlanDefinition& plan);

// Whether completing the layout of `plan` reads the store and the worker (a Marketing
// assistant plan's planned nodes do); otherwise the completed layout follows from the plan
// alone.
bool plan_layout_reads_store(const records::ResponsibilityPlanDefinition& plan);

// The first plan of a worker of the template "marketing-assistant": the six core steps,
// linked to the stages of the worker's recipe, laid out and checked strictly. Reads the
// recipe; writes nothing. Fails with the store's text or the text of a step it calls.
Result<records::ResponsibilityPlanDefinition> build_marketing_assistant_plan(store::Database& connection,
                                                                             const records::Worker& worker);

}  // namespace tovik::workers
