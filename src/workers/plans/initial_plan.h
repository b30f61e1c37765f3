#pragma once
// The first plan of a worker that has none: built from its template, recipe and current
// executable steps, so that a task made before plans existed (or just saved from its
// definition) gets a plan a person can read and that matches what will run.

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// Builds the plan of `worker` (reads its steps and its recipe on the caller's connection,
// inside whatever transaction the caller holds; writes nothing). A worker of the template
// "marketing-assistant" gets the fixed marketing plan instead of one made from its steps.
// The plan comes back laid out (workstreams, connections), renumbered, normalised by the
// strict plan check and checked against the worker's steps; the caller stores it.
// Fails with the store's text, "“{label}” uses an action this version of Tovik cannot
// represent safely: {type}.", "Missing plan definition for {type}", a settings sentence of
// a step that cannot be read, or the refusal of the plan check or the step identity check.
Result<records::ResponsibilityPlanDefinition> build_initial_worker_plan(store::Database& connection,
                                                                        const records::Worker& worker);

}  // namespace tovik::workers
