#pragma once
// The base policy each built-in skill starts from before the caller's and the step's
// limits are folded in. Pure, any thread.

#include <optional>
#include <string>
#include <string_view>

#include "records/ai/ai_policy_records.h"

namespace tovik::ai::execution {

// The grounded-writing policy of seller message drafts: draft only, review required, its
// eight scope layers (the acceptance session's only when `acceptance_session` is set).
records::AiPolicy message_draft_ai_policy(bool acceptance_session);

// The message composer gets the grounded-writing policy, the three marketing skills the
// draft-only marketing policy, every other skill the default system policy.
records::AiPolicy skill_base_ai_policy(std::string_view skill_id,
                                       const std::optional<std::string>& acceptance_session_id);

}  // namespace tovik::ai::execution
