#pragma once
// The agent's side of a single shared question: reading it and saving one suggested
// answer for the user to review, and the check of that suggestion.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "agents/question_sharing.h"
#include "support/result.h"

namespace tovik::agents {

class QuestionReadConnection;

// Without `answer`: {"answerType","choices","question","suggestionReceived"}. With one
// (JSON null is an answer): saves it and answers {"status"} "awaiting_user_review" or
// "awaiting_workflow_resume". Takes the agent-side lock and opens its own connection; the
// read or the saving goes through the connections `reads` keeps instead when one is given.
// Requires: `code` has the sharing-code form.
Result<nlohmann::json> handle_shared_question(const std::filesystem::path& data_dir, std::string_view code,
                                              const std::optional<nlohmann::json>& answer, std::int64_t now_ms,
                                              QuestionReadConnection* reads = nullptr);

// Nothing when the answer fits the question's type and choices, else the sentence.
Result<> check_agent_suggestion(const nlohmann::json& answer, const ShareableQuestion& question);

}  // namespace tovik::agents
