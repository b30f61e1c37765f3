#pragma once
// The two actions on one recorded AI request: its inspector detail as indented JSON
// text, and a replay that runs it again from its stored sanitized output.

#include <functional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "records/ai/ai_skill_request.h"
#include "records/ai/ai_skill_result.h"
#include "store/sqlite/database.h"
#include "support/result.h"

namespace tovik::ai {

// Runs one AI skill request on the given connection and answers its `AiSkillResult`, or
// an error text. The execution coordinator lives above the
// inspector's files, so the replay takes it as an argument.
using AiSkillRunner =
    std::function<Result<records::AiSkillResult>(store::Database&, const records::AiSkillRequest&)>;

struct InspectorReplayServices {
    AiSkillRunner run_ai_execution;
    AiSkillRunner run_missing_information_detector;  // for "missing-information-detector"
};

// The detail of `load_ai_inspector_request` written with two-space indentation, members
// in ascending key order, no line break at the end.
Result<std::string> export_ai_inspector_request(store::Database& connection, std::string_view request_id);

// Rebuilds the source request from its input snapshot and its newest replay record's
// context with provider kind "replay" and operation id "replay:" + the source operation
// (or the request id), and runs it; answers the new result unchanged. "This request does
// not have an exact sanitized replay record" without a replay record.
Result<records::AiSkillResult> replay_ai_inspector_request(store::Database& connection, std::string_view request_id,
                                                          const InspectorReplayServices& services);

}  // namespace tovik::ai
