#pragma once
// The gate in front of the dispatcher: decides from facts a page cannot forge (the label
// of the calling web view, the URL loaded in it, the shape of the argument body) whether
// a call may reach its command. Every refusal has the same answer.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/invoke_call.h"
#include "support/url.h"

namespace tovik::ipc {

class CommandTable;

inline constexpr std::string_view refusal_text =
    "This page cannot use that Tovik command. Use the local Tovik controls.";
inline constexpr std::string_view workspace_window_label = "workspace-shell";

// The invoke handler: admits the call to `table`, answering what the dispatcher answers,
// or refuses it (answered at once, reported as handled). Main thread.
bool check_command_origin(platform::shell::InvokeCall& call, const CommandTable& table);

// The application's own pages: "tovik://localhost" with no user name, password or port.
bool is_app_page_origin(const support::Url& url);

// The decoded value of a query parameter, or nothing when it is missing or repeated.
std::optional<std::string> read_page_query_value(const support::Url& url, std::string_view name);

// Whether the browser-controls page of `profile` (working for `worker`, maybe empty)
// may send this command with this body.
bool focused_shell_command_allowed(std::string_view command, const nlohmann::json& body,
                                   std::string_view profile, std::string_view worker);

}  // namespace tovik::ipc
