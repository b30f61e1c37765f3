#pragma once
// The plan editor's draft: opening it next to the active version, saving it any number of
// times and discarding it; and the composition of the edited plan that saving and
// activation share. A draft is tied to the active version it was opened from, and saving
// it is refused once another version became active.

#include <optional>
#include <string>
#include <string_view>

#include "records/workers/plan_draft_inputs.h"
#include "records/workers/plan_version.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

// The worker's open draft, or a new one ("Draft changes", source 'plan_editor') holding
// its active version's plan; a worker without a plan first gets its active version. One
// immediate transaction. Fails with "Task not found", the store's text or the text of the
// first plan. Requires: no transaction open on `connection`; main thread or any other.
Result<records::ResponsibilityPlanVersion> begin_plan_edit(store::Database& connection, std::string_view worker_id);

// Stores the edited plan in the draft ("Saved task draft") after the permissive plan check,
// in one immediate transaction; the draft as read back. Fails with "This plan draft is no
// longer available", "This task changed after the draft was opened. Reopen it before
// saving so newer changes are preserved.", the check's sentence, or a store or JSON text.
// With `opened_revision` (the draft's revision as the editor opened it) a draft saved
// since is not written over (`check_draft_revision`).
// Requires: no transaction open on `connection`.
Result<records::ResponsibilityPlanVersion> save_plan_draft(
    store::Database& connection, const records::SavePlanDraftInput& input,
    const std::optional<std::string>& opened_revision = std::nullopt);

// Deletes the worker's draft (one guarded statement). Fails with "This plan draft is no
// longer available" when there was no such draft, or the store's text. With
// `opened_revision` a draft saved since is not deleted (`check_draft_revision`), in one
// immediate transaction with the check.
Result<> cancel_plan_edit(store::Database& connection, std::string_view worker_id, std::string_view draft_version_id,
                          const std::optional<std::string>& opened_revision = std::nullopt);

// The candidate plan: the parent's identity and template, the edited steps, the edited
// workstreams unless empty and the edited connections when given, state "draft". Pure.
records::ResponsibilityPlanDefinition compose_draft_plan(const records::ResponsibilityPlanDefinition& parent,
                                                         const records::SavePlanDraftInput& input);

}  // namespace tovik::workers
