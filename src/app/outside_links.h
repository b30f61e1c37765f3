#pragma once
// Opening links outside the program: the check every such link passes, and the shell
// command by which the link opener's page script asks for one (open_external is the
// command the workspace page calls itself).

#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/shell/invoke_call.h"
#include "support/result.h"

namespace tovik::app {

// Refuses every address but http, https and mailto: the system's default handler would
// otherwise start programs for file addresses and desktop entries, and hand telephone and
// other addresses to whatever program claims them.
Result<> check_external_link(std::string_view url);

// Hands `url` to the application's link opener once check_external_link allows it, written
// as the address parser writes it (so without the spaces around it). Fails
// with that check's sentence or the opener's text. Any thread.
Result<> open_outside_link(const platform::shell::AppHandle& app, std::string_view url);

// Answers a call of platform::shell::k_open_link_command that the window capabilities
// granted: reads `url` as every command reads its arguments, opens it on the blocking pool
// with open_outside_link and answers null or the failure's text. Main thread.
void answer_open_link_call(platform::shell::InvokeCall& call);

}  // namespace tovik::app
