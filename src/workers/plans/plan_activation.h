#pragma once
// Applying a plan draft: in one immediate transaction the draft is checked to be current,
// validated strictly, written into the worker's executable steps, made the active version
// with a record of what changed, and the worker's refreshed detail is read.

#include <span>
#include <string>
#include <string_view>

#include "records/workers/plan_draft_inputs.h"
#include "records/workers/worker_detail.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The whole activation. The detail is read inside the transaction just before it commits,
// so the command never answers an error for an activation that did commit; any failure
// leaves the store as it was and the draft a draft. Fails with the live-run guard's
// sentence, "This plan draft is no longer available", "This task changed after the draft
// was opened. Reopen it before applying changes so newer work is preserved.", "Answer or
// cancel the open question for “{title}” before removing it.", the text of the plan check,
// the step writer, the create-items check, the wait check of an active task
// (`check_waits_can_start`), the detail read, or the store's text.
// With `opened_revision` (the draft's revision as the editor opened it) a draft saved
// since is refused as `check_draft_revision` says.
// Requires: no transaction open on `connection`.
Result<records::WorkerDetail> activate_plan_draft(store::Database& connection,
                                                  const records::SavePlanDraftInput& input,
                                                  const std::optional<std::string>& opened_revision = std::nullopt);

// "Added {n} step(s) · Removed {n} step(s) · Updated {n} step(s)" with the parts that are
// not zero, or "No changes". Pure.
std::string summarize_plan_changes(std::span<const records::ResponsibilityPlanStep> previous,
                                   std::span<const records::ResponsibilityPlanStep> next);

// Whether the worker is active on a schedule other than "manual"; the store's text (its
// no-row text for an unknown worker included) on failure.
Result<bool> worker_runs_on_schedule(store::Database& connection, std::string_view worker_id);

}  // namespace tovik::workers
