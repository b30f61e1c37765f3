#pragma once
// Which window of a profile may report what its website pane shows.

#include <optional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace tovik::browser {

// Accepts a report only from the profile's own website pane.
Result<> check_primary_site_pane(std::string_view webview_label, std::string_view profile_id);

// Accepts a call only from the profile's browser-controls window showing its own page,
// tovik://localhost/src/browser.html; every other caller, and a page address that does not
// read, gets "Use this session's Tovik browser controls to manage its run.".
Result<> require_session_controls_caller(std::string_view webview_label, const std::optional<std::string>& page_url,
                                         std::string_view profile_id);

}  // namespace tovik::browser
