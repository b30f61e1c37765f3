#pragma once
// The page bridge: the one script Tovik runs in every top-level document of a profile's
// website pane, in the pane's isolated script world. It names the document, reports its
// loads, and runs the website steps handed to it; it answers only by sending page
// reports, which the site's own scripts cannot reach.

#include <string>
#include <string_view>

#include "platform/shell/app_handle.h"
#include "platform/shell/shell.h"
#include "support/result.h"

namespace tovik::browser {

// The bridge for `profile_id`, the id written into it as a JSON string literal.
std::string build_page_bridge_script(std::string_view profile_id);

// The website pane of the profile at `address`: the profile's own website data, the
// bridge installed, and every navigation asked of is_navigation_allowed on behalf of
// `app`, which the pane's handlers keep weakly (the pane is the application's own). Fails
// with "Invalid session URL" or the data folder's text.
Result<platform::shell::WindowOptions> create_site_pane(const platform::shell::AppHandle& app,
                                                        std::string_view profile_id, std::string_view label,
                                                        std::string_view address);

}  // namespace tovik::browser
