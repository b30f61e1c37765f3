#pragma once
// The agent server started with "--mcp": newline-delimited JSON-RPC 2.0 on two file
// descriptors, one message per line of at most 65,536 bytes, each reply one compact line.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "support/result.h"

namespace tovik::agents {

// Where the handshake stands. It only moves forward and lives as long as the server.
enum class McpConnectionState { uninitialized, initializing, ready };

// The longest line the server keeps; longer lines are read and thrown away.
inline constexpr std::size_t max_mcp_line_bytes = 65536;

// Serves until `input` ends (success) or a read or write fails (that failure's text).
// Handles one message at a time on the calling thread; the descriptors stay open. The
// store connection that shared-question reads keep is closed after a second without input.
Result<> run_mcp_server(int input, int output);

// Serves standard input and output; on failure prints "Tovik agent connection ended: "
// and the failure on standard error. Answers the exit status (0, or 1 on failure).
int serve_agent_connection();

class QuestionReadConnection;

// One parsed message; notifications (no `id`) give no reply. Updates `state`. `reads`,
// when given, keeps the connections of the question tools (the server passes its own). A
// tool call's result is the text reply_line_for_mcp_message writes, read back.
std::optional<nlohmann::json> handle_mcp_message(const nlohmann::json& message,
                                                 McpConnectionState& state,
                                                 QuestionReadConnection* reads = nullptr);

// The reply written as the compact line the server sends (handle_mcp_message's reply as
// the writer writes it), or nothing for a notification. The tool catalogue's text is
// written once per process, and a tool call's result is written from the tool's answer.
std::optional<std::string> reply_line_for_mcp_message(const nlohmann::json& message,
                                                      McpConnectionState& state,
                                                      QuestionReadConnection* reads = nullptr);

// {"error":{"code":..,"message":..},"id":..,"jsonrpc":"2.0"}.
nlohmann::json make_jsonrpc_error(const nlohmann::json& id, int code, std::string_view message);

}  // namespace tovik::agents
