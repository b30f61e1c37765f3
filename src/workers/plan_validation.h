#pragma once
// The check a plan passes before it is stored as a new version.

#include "records/plan_definition.h"
#include "store/database.h"
#include "support/result.h"

namespace tovik::workers {

// Applies the strict rules that concern each step on its own, normalising the plan as it
// goes (a default "primary" workstream, each step's order, version and required
// capability): identities, known step types and capabilities, availability for
// production, single steps, required steps left on, titles, custom nodes and each node's
// settings. Steps that call another task are refused, because their called versions
// cannot be resolved yet. The rules over the whole graph (workstreams, timing, data flow,
// connections, loops and template requirements) are not part of this program yet and are
// not applied. Answers the first failure sentence.
Result<> validate_plan_with_reusable_calls(store::Database& connection, records::ResponsibilityPlanDefinition& plan);

}  // namespace tovik::workers
