#pragma once
// Opening a task call: the parent's call attempt checked, the pinned version loaded, the
// parent's values bound and frozen, the root's budget charged, and the child run with its
// step runs, the invocation and the child's runtime written, all in the caller's
// transaction.

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "records/marketplace/run_authority_records.h"
#include "store/sqlite/database.h"
#include "support/result.h"
#include "task_calls/invocations/invocation.h"

namespace tovik::runs {

struct OpenInvocationRequest {
    std::string invocation_id;
    std::string child_run_id;
    std::string parent_run_id;
    std::string parent_step_run_id;
    std::string parent_profile_id;
    std::string child_profile_id;  // the child's browser profile, or "local-run:" and the child run id
    std::int64_t parent_attempt = 0;
    std::int64_t now = 0;
};

// The new invocation, or the one this parent step already owns while it is active or
// settled. Every check comes before the first write; a refusal is a sentence and the
// caller rolls everything back. `website_scope` bounds the websites of the child's
// actions. Requires: the caller's immediate transaction.
Result<task_calls::TaskCallInvocation> open_task_call_invocation(
    store::Database& connection, const OpenInvocationRequest& request,
    const std::optional<records::InheritedBrowserAuthority>& inherited, const std::set<std::string>& website_scope);

}  // namespace tovik::runs
