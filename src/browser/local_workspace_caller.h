#pragma once
// The check that commands acting on the user's account, backups, libraries or exports
// make before any work: the call must come from the workspace page in the workspace
// window, and from nowhere else.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::browser {

// Accepts a call from the web view labelled "workspace-shell" whose page is
// tovik://localhost/index.html or tovik://localhost/ (any query or fragment) without
// user name, password or port. `page_url` is the page the call came from; without one
// the answer is "The local workspace caller could not be verified.", and every other
// caller gets "This action is available only from the local Tovik workspace.".
Result<> require_local_workspace_caller(std::string_view webview_label,
                                        const std::optional<std::string>& page_url);

}  // namespace tovik::browser
