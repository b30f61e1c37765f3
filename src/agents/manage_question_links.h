#pragma once
// The user's side of recurring question links: listing them, connecting a question for
// seven days (optionally letting its answers continue the workflow) and disconnecting.

#include <cstdint>
#include <filesystem>

#include <nlohmann/json_fwd.hpp>

#include "records/runs/question_answer_inputs.h"
#include "support/result.h"

namespace tovik::agents {

// "list" answers {"links":[{"automatic","expiresAt","question","revision","workerName"}]};
// "connect" {"code","expiresAt"}; "disconnect" {"disconnected":true}; or the sentence of
// the first refusal, with nothing changed. Opens its own question-store connection.
Result<nlohmann::json> manage_agent_question_link(const std::filesystem::path& data_dir,
                                                  const records::LinkInput& input, std::int64_t now_ms);

}  // namespace tovik::agents
