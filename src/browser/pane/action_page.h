#pragma once
// The page a website action would act on, as a person sees it: the address the pane shows
// and the element the action's settings find there, read by the page bridge. An approval
// names it, and the action is made only while the page still is that one.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "platform/shell/app_handle.h"
#include "support/result.h"

namespace tovik::browser {

// The page of the action whose settings are `settings` in the website pane of `profile_id`,
// as the JSON text of an object: `url` (the pane's address), `element` (the element's label
// or text as the page shows it, or null when the page does not show the element or its
// bridge is not ready) and `kind` ("button", "link", "field", "checkbox", "option" or
// "element"; null with `element`). Nothing when the pane is not open or shows no address.
// Fails with the pane operation's text. Requires: not the main thread.
Result<std::optional<std::string>> read_action_page(const platform::shell::AppHandle& app, std::string_view profile_id,
                                                    const nlohmann::json& settings);

}  // namespace tovik::browser
