#pragma once
// A plan as a callable version freezes it: the run read-backs that belong to this
// device's history (latest status, run and result, the open clarification, the browser
// profile) are taken off its steps. Pure; any thread.

#include <nlohmann/json_fwd.hpp>

namespace tovik::task_calls {

// `plan` with `browserProfileId`, `latestStatus`, `latestRunId`, `latestResultId` and
// `unresolvedClarificationId` removed from each object of its "steps" list; every other
// member is kept as it is.
nlohmann::json strip_plan_read_backs(nlohmann::json plan);

// The applied plan as an author's callable source freezes it: the plan's own
// `browserProfileId` removed, and `latestStatus`, `latestRunId`, `latestResultId` and
// `unresolvedClarificationId` removed from each object of its "steps" list.
nlohmann::json strip_plan_run_state(nlohmann::json plan);

}  // namespace tovik::task_calls
