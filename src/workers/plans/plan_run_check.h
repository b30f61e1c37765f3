#pragma once
// The check every run start makes first: the worker's active plan is readable, belongs to
// the worker, passes the strict plan check and matches the worker's executable steps. It
// answers the plan the run follows, so the run and its step runs can be stamped with the
// version and the plan step each carries out.

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/workers/plan_definition.h"
#include "records/workers/worker_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::workers {

struct VerifiedRunPlan {
    std::optional<std::string> plan_version_id;  // none: the worker has no active plan
    std::map<std::string, std::string> plan_step_ids;  // worker step id -> plan step id
    std::optional<records::ResponsibilityPlanDefinition> plan;  // as the strict check normalised it
    // The stored text the check read, kept when the check depended on that text and the
    // worker's steps alone (the plan calls no other task, whose installed versions are read
    // from the store): the same text with the same steps is the same plan, checked.
    std::shared_ptr<const std::string> checked_text;
};

// Reads only, on the caller's connection inside whatever transaction the caller holds (a
// run start holds its immediate one). A worker without an active plan runs without one,
// unless an enabled step calls another task: "Apply a reviewed plan before running a
// reusable call.". Other refusals: "The active plan is unreadable: " + the reader's text,
// "The active plan belongs to a different task.", "Review this task's plan before running
// it: " + the plan check's sentence, the step identity check's sentence, the store's text.
Result<VerifiedRunPlan> verify_active_plan_for_run(store::Database& connection, std::string_view worker_id);

// The same check against `actions`, every step of the worker (enabled or not) as the
// caller has just read them on this connection, for a caller that needs them itself.
Result<VerifiedRunPlan> verify_active_plan_for_run(store::Database& connection, std::string_view worker_id,
                                                   const std::vector<records::WorkerStep>& actions);

// Whether `earlier`, the check's answer for steps that the caller has since read again
// and found unchanged, still answers it without checking again: the worker's active
// version is still the one `earlier` checked and holds the same text, and that check read
// nothing else (see VerifiedRunPlan::checked_text). When not, the caller checks again.
Result<bool> verified_plan_still_holds(store::Database& connection, std::string_view worker_id,
                                       const VerifiedRunPlan& earlier);

}  // namespace tovik::workers
