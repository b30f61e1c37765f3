#pragma once
// Whether one frozen action of a callable task stays inside what the callable declared
// (supported step type, declared capability, approval of website changes, declared website
// origins, bounded retries and repetitions), and how many attempts it may make. Pure.

#include <cstdint>
#include <string_view>

#include "records/task_calls/permission_requirements.h"
#include "records/marketplace/portable_task.h"
#include "support/result.h"

namespace tovik::task_calls {

enum class ActionNesting {
    top_level,      // an action of the snapshot
    repeated_body,  // a body action of a repeated group: no call or group inside
};

// The capability a callable action of that step type needs, or "unsupported".
std::string_view capability_for_step_type(std::string_view step_type);

// Whether some step type that callables support needs that capability.
bool is_callable_capability(std::string_view capability_id);

// The action's attempt budget (its retry count; for a repeated group its own retries plus
// its item limit times the sum of its body actions' budgets), or the first refusal.
Result<uint64_t> check_callable_action(const records::ActionSnapshot& action,
                                       const records::PermissionRequirements& permissions, ActionNesting nesting);

}  // namespace tovik::task_calls
