#pragma once
// The gate in front of the dispatcher: decides from facts a page cannot forge (the label
// of the calling web view, the URL loaded in it, the shape of the argument body) whether
// a call may reach its command. The verdict only judges; the invoke handler answers a
// refused call and hands an allowed one to the dispatcher. Every refusal has the same answer.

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

enum class OriginVerdict {
    allowed,
    refused,  // the page may not make the call; its answer is refusal_text
};

// Judges whether the page that sent `call` may make it: its window label, the page's
// address and the shape of its body, and for a browser-controls page also whether the
// body names that page's own profile or worker. Reads the call and answers nothing, so a
// caller can judge a call before deciding what to do with it. Any thread.
OriginVerdict command_origin_verdict(const platform::shell::InvokeCall& call);

// The invoke handler, which both judges and dispatches: a call the verdict allows goes to
// `table`'s dispatcher and the handler returns what the dispatcher returns (false, the
// call unanswered, for a name the table does not hold); a refused call is answered with
// refusal_text at once and reported as handled (true). On the thread the call arrived on
// (platform::shell::CallArrival): the main thread for every call of the window's pages.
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
