#pragma once
// The agent server's five tools: their catalogue and the routing of a tool call to the
// work behind it. Every tool outcome, failures included, is a tool call result.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::agents {

class QuestionReadConnection;

// {"tools":[...]}: the five definitions, built afresh on every call.
nlohmann::json mcp_tool_catalogue();

// The result of a `tools/call` with these params, written as compact JSON text (keys in
// ascending order): one text content item, with `structuredContent` on success or
// `isError` true on failure. Nothing when `name` is none of the five tools. `reads`, when
// given, keeps the connections of the question tools.
std::optional<std::string> run_mcp_tool_call(const nlohmann::json& params,
                                             QuestionReadConnection* reads = nullptr);

// Reads the arguments of `read_shared_question`, `suggest_question_answer` or
// `next_matching_question` and runs the tool's work in the application data directory.
// `reads`, when given, keeps the connections the tools use instead of opening their own.
Result<nlohmann::json> call_question_tool(std::string_view name, const nlohmann::json& arguments,
                                          QuestionReadConnection* reads = nullptr);

}  // namespace tovik::agents
