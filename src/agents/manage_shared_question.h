#pragma once
// The user's side of a single shared question: its sharing state, a new 24-hour code,
// and stopping the sharing, each checked against what the user last saw.

#include <cstdint>
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "records/runs/question_answer_inputs.h"
#include "support/result.h"

namespace tovik::agents {

// "status", "share" or "revoke" on the request of `input`, in one transaction on a
// question-store connection of its own in `data_dir`. Answers {"agentMayContinue"
// (only with a matching link), "canAuthorizeAgentAnswer", "code" (share only),
// "expiresAt", "linkExpiresAt", "linkRevision", "question", "questionDigest", "revision",
// "suggestion"} or the sentence of the first refusal; nothing is changed on a refusal.
Result<nlohmann::json> manage_agent_question(const std::filesystem::path& data_dir, const records::Manage& input,
                                             std::int64_t now_ms);

}  // namespace tovik::agents
